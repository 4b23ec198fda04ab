/*
 * Drives the updater's main window: it turns clicks, tray events and messages from a second start
 * into calls on the update session, and puts what the session reports on the widgets. DoCreate
 * fixes the order of the start: languages, the single-instance check, the session, then
 * initialise, which stops at the licence or begins the run. The session calls back through the
 * functions of sessionFront and through observer methods such as setRunState. Fetching the version
 * list and the main run at start are posted as events, so they begin from the event loop. Handlers
 * check for a session, since widgets can signal before it exists.
 */
#include "installer/ui/VendaloreUpdater.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QMargins>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <system_error>

#include "installer/InstallerStartInfo.h"
#include "installer/PackageModel.h"
#include "installer/ui/DownloadListView.h"
#include "installer/ui/InstallerLanguages.h"
#include "installer/ui/InstallerPictures.h"
#include "installer/ui/LicenceView.h"
#include "installer/ui/PackageTreeView.h"
#include "installer/ui/PageStack.h"
#include "lib/common/WideRegistry.h"
#include "lib/common/commonFunctions.h"
#include "lib/common/vdExceptionHooks.h"
#include "lib/common/vdLocaleInfo.h"
#include "lib/controls/CoolHintForm.h"
#include "lib/controls/OnlineSupport.h"
#include "lib/controls/vdImageList.h"
#include "lib/controls/vdScreenFit.h"
#include "lib/controls/vdTrayIcon.h"
#include "lib/integration/ui/ExceptDlg.h"
#include "lib/integration/vdLocUtils.h"
#include "platform/CodePage.h"
#include "platform/Identity.h"
#include "platform/SpecialFolders.h"

namespace vd {
namespace fs = std::filesystem;

namespace {

// A message posted to the form, carrying the numbers the Windows program posted.
class TUpdaterMessageEvent : public QEvent {
 public:
  TUpdaterMessageEvent(unsigned message, std::uintptr_t wParam, std::intptr_t lParam)
      : QEvent(eventType()), message(message), wParam(wParam), lParam(lParam) {}

  // The number is reserved with Qt once, on first use, and kept for the life of the process.
  // event() compares against the same number, which is what makes its cast to this class valid.
  static QEvent::Type eventType() {
    static const int type = QEvent::registerEventType();
    return static_cast<QEvent::Type>(type);
  }

  unsigned message;
  std::uintptr_t wParam;
  std::intptr_t lParam;
};

// Compared with the difference of two TDateTime values, which count in days.
constexpr int kRefreshDays = 20;

// Runs an event handler of the form: a silent abort ends it quietly, any other error is reported, and
// nothing travels on into Qt's event loop.
template <class Handler>
void guarded(Handler&& handler) {
  // EAbort has its own clause ahead of the general one, so that a deliberate stop shows no
  // message. The report is made inside the catch block, while the exception is still the current
  // one.
  try {
    handler();
  } catch (const EAbort&) {
  } catch (...) {
    reportExceptionTakeCurrent();
  }
}

// Restores the cursor however the language switch ends.
class TBusyCursor {
 public:
  // The override cursor belongs to the GUI application object, so without one there is nothing to
  // set or restore.
  TBusyCursor() {
    if (QGuiApplication::instance() != nullptr) QGuiApplication::setOverrideCursor(Qt::WaitCursor);
  }
  ~TBusyCursor() {
    if (QGuiApplication::instance() != nullptr) QGuiApplication::restoreOverrideCursor();
  }
  // Qt keeps override cursors on a stack, where each set needs exactly one restore. A copy would
  // restore a second time and take off someone else's cursor.
  TBusyCursor(const TBusyCursor&) = delete;
  TBusyCursor& operator=(const TBusyCursor&) = delete;
};

}  // namespace

// ---- Construction -----------------------------------------------------------------------------------------

TVendaloreUpdater::TVendaloreUpdater(TUpdaterServices services, QWidget* owner)
    : TvdForm(owner),
      services_(std::move(services)),
      programFolder_(platform::specialFolder(platform::SpecialFolder::program)),
      ui_(*this) {
  setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                 Qt::WindowCloseButtonHint);
  setWindowTitle(QStringLiteral("Vendalore Update"));
  setFixedSize(kUpdaterClientWidth, kUpdaterClientHeight);
  setObjectName(QStringLiteral("VendaloreUpdater"));

  // CreateParams names the icon; when it cannot be loaded, the window keeps the icon it has.
  TInstallerWindowParams params;
  CreateParams(params);
  if (const QIcon icon = iconFromResource(params.icon); !icon.isNull()) setWindowIcon(icon);
  connectWidgets();
  // Comes last because it fits the form at once, over the fixed size set above. The condition
  // stops later fits once the program is ending, so a second instance that made itself 0 by 0 is
  // not enlarged again.
  screenFit_ =
      new TScreenFit(*this, QSize(kUpdaterClientWidth, kUpdaterClientHeight), [this] { return !terminating_; });
}

void TVendaloreUpdater::fitToScreen() { screenFit_->fit(); }

void TVendaloreUpdater::fitInto(const QRect& available) { screenFit_->fitInto(available); }

TVendaloreUpdater::~TVendaloreUpdater() {
  // No report of the framework's broadcast, the session or the hint may reach a form that is going.
  if (instance_ != nullptr) instance_->stopListening();
  // The hint posts its answer to this form, so it must close while the form still stands.
  if (hint_ != nullptr) CloseCoolHint();
  {
    // The tree reads the session's package model whenever it lays its rows out, also while the form's
    // widgets are hidden on the way out.
    const QSignalBlocker quiet(ui_.packageTree);
    // The widgets are deleted by the QWidget base after this body, so the tree outlives the
    // session. It has to let go of the model first, or a late layout would read freed rows.
    ui_.packageTree->setPackageModel(nullptr);
  }
  // Reset by hand, not left to the members' destruction: the session holds functions that capture
  // this form, and observes into it and its download list, which are all still whole here.
  session_.reset();
}

// Every handler runs inside guarded. Signals that also fire when code changes a widget need a flag
// or a check in their handler; clicked and activated come from the person only.
void TVendaloreUpdater::connectWidgets() {
  connect(ui_.pages, &QStackedWidget::currentChanged, this, [this](int page) { guarded([&] { enteringPage(page); }); });
  ui_.tray->OnClick = [this](TvdTrayIcon*) { guarded([&] { trayClicked(); }); };
  // Fires during the filling of the box too, and the flag tells the handler which case it is.
  connect(ui_.languageBox, &QComboBox::currentIndexChanged, this,
          [this](int index) { guarded([&] { languageChanged(index, !fillingLanguages_); }); });
  connect(ui_.companyBox, &QComboBox::activated, this, [this](int index) { guarded([&] { companyChanged(index); }); });
  connect(ui_.newConnectionButton, &QPushButton::clicked, this, [this] {
    guarded([&] {
      if (session_ != nullptr) session_->newConnection();
    });
  });
  connect(ui_.licenceCheck, &QCheckBox::clicked, this,
          [this](bool checked) { guarded([&] { licenceCheckClicked(checked); }); });
  connect(ui_.packageTree, &TPackageTreeView::checkClicked, this, [this] {
    guarded([&] {
      updateDownloadSize();
      updateNext();
    });
  });
  connect(ui_.packageTree, &TPackageTreeView::packageSelected, this, [this] { guarded([&] { packageSelected(); }); });
  // Lets eventFilter see the installation page's size changes and keep the status label over the
  // whole page.
  ui_.pages->widget(2)->installEventFilter(this);
  connect(ui_.helpButton, &QPushButton::clicked, this, [this] { guarded([&] { helpClicked(); }); });
  connect(ui_.runHelpButton, &QPushButton::clicked, this, [this] { guarded([&] { helpClicked(); }); });
  connect(ui_.backButton, &QPushButton::clicked, this, [this] { guarded([&] { backClicked(); }); });
  connect(ui_.nextButton, &QPushButton::clicked, this, [this] { guarded([&] { nextClicked(); }); });
  connect(ui_.exitButton, &QPushButton::clicked, this, [this] { guarded([&] { terminateApplication(); }); });
  connect(ui_.cancelButton, &QPushButton::clicked, this, [this] {
    guarded([&] {
      if (session_ != nullptr) session_->cancel();
    });
  });
}

// ---- Start ------------------------------------------------------------------------------------------------

void TVendaloreUpdater::DoCreate() {
  // Until now enteringPage ignored page changes.
  constructing_ = false;
  try {
    supportTitle = u"Vendalore Installer";
    fillLanguageList();
    setBrowserEmulation();
    // Comes before the session is made, so a second start leaves without having opened one.
    if (!takeSingleInstance()) return;
    instance_->listen([this](std::uintptr_t wParam, std::intptr_t lParam) {
      // Queued, so the message is handled from the form's event loop and not inside the listener's
      // callback. Qt drops the call if the form is destroyed first.
      QMetaObject::invokeMethod(
          this, [this, wParam, lParam] { guarded([&] { frameworkMessage(wParam, lParam); }); }, Qt::QueuedConnection);
    });
    createSession();

    // The session may have ended the program through its front while it started; then neither the
    // icon nor the window is to appear. Otherwise a background run starts with the icon alone and
    // an ordinary one with the window alone.
    if (!terminating_) {
      ui_.tray->SetActive(flags().background);
      setVisible(!flags().background);
    }
    if (flags().forceVersion) {
      // A forced version that cannot be prepared ends the start here, before the licence and the
      // companies are looked at.
      if (!session_->prepareForcedVersion()) return;
      ui_.forceCheck->setChecked(true);
    } else {
      const std::optional<TDateTime> refreshed = lastVersionRefresh();
      // No stored date, or one 20 or more days old, ticks the check; at 19.5 days the box is left
      // as it is.
      if (!refreshed.has_value() || Now() - *refreshed >= kRefreshDays) ui_.forceCheck->setChecked(true);
    }
    if (!terminating_) initialise();
    session_->registerMailClient();
  } catch (const EAbort&) {
    // A stop without a message: the program ends through the application's termination.
  }
}

// Returning false makes DoCreate stop before createSession. As session_ is then still null,
// terminateApplication goes straight to endProgram.
bool TVendaloreUpdater::takeSingleInstance() {
  instance_ = std::make_unique<TInstallerInstance>();
  if (instance_->take()) return true;
  // The first instance shows itself; this one goes without being seen.
  setWindowFlag(Qt::FramelessWindowHint, true);
  setFixedSize(0, 0);
  hide();
  terminateApplication();
  return false;
}

// Works once only, because the integration and the run hooks are moved out of services_. The
// observers and the language are set before start(), so that nothing it reports is missed and it
// already knows the language.
void TVendaloreUpdater::createSession() {
  TUpdateSessionOptions options;
  options.arguments = services_.arguments;
  options.programFolder = programFolder_;
  options.ownFileName = services_.ownFileName;
  options.makeDownloader = services_.makeDownloader;
  options.integration = std::move(services_.integration);
  options.runHooks = std::move(services_.runHooks);
  options.tlsAvailable = services_.tlsAvailable;
  options.outlookInstalled = services_.outlookInstalled;
  options.mediaProbes = services_.mediaProbes;
  session_ = std::make_unique<TUpdateSession>(std::move(options), sessionFront());
  session_->addObserver(*this);
  session_->addObserver(*ui_.downloadList);
  session_->setLanguageCode(languageCode_);
  session_->start();
  // Calls of setVisible made before the session existed were not passed on, so the present state
  // is told here.
  session_->formShown(isVisible());
  ui_.packageTree->setPackageModel(session_->model());
}

// The functions capture this form, so the session that holds them must not outlive it; the
// destructor sees to that.
TUpdateSessionFront TVendaloreUpdater::sessionFront() {
  TUpdateSessionFront front;
  front.bringToFront = [this] { runBringsToFront(); };
  // endProgram, not terminateApplication: the latter asks the session again and would go round in
  // a circle.
  front.terminateApplication = [this] { endProgram(); };
  // activeWindow knows this program's windows only and gives null when none is active; restoring
  // then does nothing.
  front.rememberForegroundWindow = [this] { foregroundWindow_ = QApplication::activeWindow(); };
  front.restoreForegroundWindow = [this] {
    if (foregroundWindow_ == nullptr) return;
    foregroundWindow_->raise();
    foregroundWindow_->activateWindow();
  };
  front.newConnection = services_.newConnection;
  front.switchLanguage = [this](int locale) { switchLanguageNow(locale); };
  return front;
}

// Can run twice: from DoCreate, where a licence not yet accepted stops it, and from nextClicked
// once the acceptance is stored. The second pass reads the stored answer and goes on to the
// companies.
void TVendaloreUpdater::initialise() {
  if (flags().registration) {
    licenceAccepted_ = 1;
  } else {
    licenceAccepted_ = readLicenceAccepted();
    if (licenceAccepted_ == 0) {
      showLicenceView();
      showPage(0);
      // Set directly, because showing page 0 when it is already current emits no change and
      // enteringPage would not run.
      ui_.backButton->setEnabled(false);
      show();
      return;
    }
  }

  session_->prepare();
  // With exactly one company there is nothing to choose. With none the row is needed for its New
  // Connection button, with several for the list.
  ui_.showCompanyControls(session_->companies().size() != 1);
  switch (session_->begin()) {
    case TSessionStart::registration:
      if (services_.runOnlineRegistration) services_.runOnlineRegistration(*session_->link());
      session_->announceRegistration();
      break;
    case TSessionStart::showForm:
      show();
      break;
    case TSessionStart::startMainRun:
      // Posted, so the run starts only after the language switch below and the rest of DoCreate
      // are done.
      postMessage(kUpdaterCommandMessage, kStartMainRun);
      break;
    case TSessionStart::nothing:
      break;
  }
  switchLanguageNow(session_->commandLine().languageId());
  updateNext();
}

// The flag is set before anything else, so that posted messages still in the queue are ignored and
// the form is no longer fitted to the screen. A supplied terminateApplication replaces Qt's exit
// altogether.
void TVendaloreUpdater::endProgram() {
  terminating_ = true;
  if (services_.terminateApplication) {
    services_.terminateApplication();
    return;
  }
  QCoreApplication::exit(0);
  // The form may end the program before the loop runs; the loop then ends as soon as it starts.
  QMetaObject::invokeMethod(QCoreApplication::instance(), [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
}

// With a session the request goes through it, and the way back to endProgram is the function given
// in sessionFront. Before there is a session the form ends the program itself.
void TVendaloreUpdater::terminateApplication() {
  if (session_ != nullptr) {
    session_->terminateApplication();
  } else {
    endProgram();
  }
}

// ---- Languages --------------------------------------------------------------------------------------------

void TVendaloreUpdater::fillLanguageList() {
  // Filling changes the current index and so calls languageChanged. With the flag set that call
  // still records the language code but does not reload the packages.
  fillingLanguages_ = true;
  fillLanguageBox(*ui_.languageBox);
  fillingLanguages_ = false;
}

void TVendaloreUpdater::languageChanged(int index, bool byUser) {
  // An emptied combo box reports index -1, which stands for no language.
  if (index < 0) return;
  languageCode_ = windowsLanguageAbbreviation(ui_.languageBox->itemData(index).toInt());
  // Has to precede the reload, which works with the session's language code.
  if (session_ != nullptr) session_->setLanguageCode(languageCode_);
  // The "lang" attribute decides which packages are checked by default.
  if (byUser && session_ != nullptr) session_->reloadPackageTree();
  if (ui_.licenceShown()) loadLicenceText();
}

// Settles on a language in three steps: the one asked for, or the user's own when the locale is 0;
// the default when that one is not offered; then the switch, if the registration link has it
// enabled. Without a link no switch takes place.
void TVendaloreUpdater::switchLanguageNow(int locale) {
  const TUpdaterLocalizer& localizer = services_.localizer;
  if (!localizer.initialized) return;
  TBusyCursor busy;
  int language = locale == 0 ? static_cast<int>(userDefaultLCID()) : locale;
  const std::string code = windowsLanguageAbbreviation(language);
  if (!code.empty()) {
    // For a program file with the stem "app" and the code "DEU" the path ends in "app.DEU". It is
    // checked for the language asked for, before any fallback to the default.
    const fs::path compiled =
        localizer.buildFolder / (platform::executablePath().stem().string() + "." + code);
    DeleteInvalidDllVersion(compiled.u16string());
  }
  if (!localizer.offers || !localizer.offers(language)) {
    language = localizer.defaultLanguage ? localizer.defaultLanguage() : 0;
  }
  TRegistrationLink* registration = link();
  if (registration != nullptr && registration->isLanguageEnabled(language)) {
    // The texts are switched before the registration hears of it, so it already finds the new
    // language in place.
    if (localizer.switchTo) localizer.switchTo(language);
    registration->languageChanged(language);
  }
}

// ---- Companies and licence ----------------------------------------------------------------------------------

void TVendaloreUpdater::companiesChanged() {
  // While the flag is set companyChanged returns at once, so refilling the box is not taken for a
  // choice of company.
  fillingCompanies_ = true;
  ui_.companyBox->clear();
  for (const TCompanyConnection& company : session_->companies()) ui_.companyBox->addItem(qFromSystem(company.name));
  // Comes after the items are added, because an index beyond the list would not be accepted.
  ui_.companyBox->setCurrentIndex(session_->selectedCompany());
  fillingCompanies_ = false;
}

void TVendaloreUpdater::companyChanged(int index) {
  if (fillingCompanies_ || index < 0 || session_ == nullptr) return;
  session_->chooseCompany(index);
}

void TVendaloreUpdater::modeDecided() { setWindowTitle(qFromSystem("Vendalore " + session_->modeWord())); }

void TVendaloreUpdater::showLicenceView() {
  // Remembers that this start went through the licence and stays set after the view is hidden, so
  // backClicked can bring it up again. Whether it shows at the moment is told by
  // ui_.licenceShown().
  licenceShown_ = true;
  ui_.showLicence(true, licenceAccepted_ == 1);
  setNextEnabled(licenceAccepted_ == 1);
  loadLicenceText();
}

void TVendaloreUpdater::hideLicenceView() { ui_.showLicence(false, licenceAccepted_ == 1); }

// Depends on languageCode_, so languageChanged calls it again while the licence is in view.
void TVendaloreUpdater::loadLicenceText() { ui_.licenceView->showLicence(programFolder_, languageCode_); }

// Keeps the answer in memory only; it is stored when Next confirms it.
void TVendaloreUpdater::licenceCheckClicked(bool checked) {
  licenceAccepted_ = checked ? 1 : 0;
  setNextEnabled(checked);
}

// ---- Pages ------------------------------------------------------------------------------------------------

int TVendaloreUpdater::pageIndex() const { return ui_.pages->currentIndex(); }

QWidget* TVendaloreUpdater::page(int index) const { return ui_.pages->widget(index); }

void TVendaloreUpdater::showPage(int page) {
  // Keeps the unused fourth sheet, index 3, out of reach, and makes a step past either end do
  // nothing.
  if (page < 0 || page > 2) return;
  ui_.pages->setCurrentIndex(page);
}

void TVendaloreUpdater::enteringPage(int page) {
  if (constructing_ || run() == nullptr) return;
  const bool shift = services_.shiftHeld ? services_.shiftHeld()
                                         : (QGuiApplication::queryKeyboardModifiers() & Qt::ShiftModifier) != 0;
  // backWasDisabled_ still tells whether the page entered before was page 0. So Shift forces a
  // fetch when going from page 0 to 1, but not from 1 to 2, where the list is fetched only if the
  // session needs it.
  if (page > 0 && (session_->versionListNeedsFetch(ui_.forceCheck->isChecked()) || (backWasDisabled_ && shift))) {
    // Posted, so the page change is finished before the fetch begins.
    postMessage(kUpdaterCommandMessage, kFetchVersionInformation);
  }
  // Fills the tree on the first visit; later visits keep the person's ticks.
  if (page == 1 && model()->packages().empty()) session_->reloadPackageTree();
  updateNext();
  ui_.backButton->setEnabled(page > 0);
  // Must stay below the test above, which needs the value from the previous page.
  backWasDisabled_ = page == 0;
}

void TVendaloreUpdater::nextClicked() {
  if (run() == nullptr) return;
  if (ui_.licenceShown()) {
    // The licence is being confirmed.
    hideLicenceView();
    // Stored before initialise, which reads the acceptance back and would otherwise stop at the
    // licence again.
    storeLicenceAccepted();
    initialise();
    // With a single company the welcome page has nothing more to ask, so it is skipped. Page 0 is
    // tested because initialise may already have moved on or ended the program.
    if (!terminating_ && companies().size() == 1 && pageIndex() == 0) showPage(1);
    return;
  }
  const int page = pageIndex();
  if (page == 2) {
    // Next starts the work on the last page, and both tests keep a second click from starting it
    // twice.
    if (runState_ == TRunState::idle && !session_->busy()) session_->downloadAndInstall(1);
    return;
  }
  showPage(page + 1);
}

void TVendaloreUpdater::backClicked() {
  const int page = pageIndex();
  if (page > 0) showPage(page - 1);
  if (licenceShown_) showLicenceView();
}

void TVendaloreUpdater::setNextEnabled(bool enabled) { ui_.nextButton->setEnabled(enabled); }

// Called after anything that changes the page, the ticks or the run state. On page 0 Next depends
// on the licence; on the others there must be something to download or remove, so a size of 0 with
// no removals disables it.
void TVendaloreUpdater::updateNext() {
  const int page = pageIndex();
  const TPackageModel* packages = model();
  if (page == 0) {
    setNextEnabled(licenceAccepted_ == 1);
  } else {
    setNextEnabled(packages != nullptr && (packages->downloadSize() > 0 || packages->removals()));
  }
  QString caption = QStringLiteral("&Next");
  if (page == 2 && packages != nullptr) {
    // The first case that holds wins. Files still to be fetched come before all else; with all
    // present, no removals means an installation, removals beside updates an update, and removals
    // alone the last caption.
    if (!packages->downloadsAllPresent()) {
      caption = QStringLiteral("&Download");
    } else if (!packages->removals()) {
      caption = QStringLiteral("&Install");
    } else if (packages->somethingToUpdate()) {
      caption = QStringLiteral("&Update");
    } else {
      caption = QStringLiteral("&Unistall");
    }
  }
  ui_.nextButton->setText(caption);
}

// Before a session exists both names are empty and the subject reads "Installer : @"; otherwise
// the database stands before the sign and the host after it.
void TVendaloreUpdater::helpClicked() {
  const std::string database = session_ != nullptr ? session_->database() : std::string();
  const std::string host = session_ != nullptr ? session_->host() : std::string();
  getSupport(u"Installer : " + platform::toWide(database) + u"@" + platform::toWide(host));
}

// ---- Packages ---------------------------------------------------------------------------------------------

void TVendaloreUpdater::reloadPackageTree() {
  if (session_ != nullptr) session_->reloadPackageTree();
}

void TVendaloreUpdater::packageTreeReloaded() {
  // The rows are rebuilt first; the size and the Next button then follow from the same reloaded
  // model.
  ui_.packageTree->rebuild();
  updateDownloadSize();
  updateNext();
}

void TVendaloreUpdater::packageSelected() {
  const TPackageTreeNode* node = ui_.packageTree->selectedNode();
  // A node without a package clears the text, so the description of the previous choice does not
  // stay.
  ui_.descriptionLabel->setText(node != nullptr && node->package != nullptr ? qFromSystem(node->package->description())
                                                                            : QString());
}

void TVendaloreUpdater::updateDownloadSize() {
  ui_.downloadSizeLabel->setText(model() != nullptr ? qFromSystem(model()->downloadSizeText()) : QString());
}

// ---- Run state and installation -----------------------------------------------------------------------------

void TVendaloreUpdater::setRunState(TRunState state) {
  // Stored first, as nextClicked and frameworkMessage judge by it whether the form is idle.
  runState_ = state;
  ui_.showRunState(state, run() != nullptr ? run()->clientName() : std::string());
  updateNext();
  // A background run that was to come forward shows itself here, since the person has to close the
  // client.
  if (showWhenWorking_ && state == TRunState::waitingForClient) bringToFront();
}

bool TVendaloreUpdater::eventFilter(QObject* watched, QEvent* event) {
  if (watched == page(2) && event->type() == QEvent::Resize) ui_.placeStatusLabel();
  return TvdForm::eventFilter(watched, event);
}

// The session calls this as its observer; guarded keeps an error in the display from reaching the
// unpacking.
void TVendaloreUpdater::unpackProgress(const std::string& targetName, int64_t done, int64_t total) {
  guarded([&] {
    ui_.showUnpackProgress(targetName, done, total);
    if (showWhenWorking_) bringToFront();
  });
}

// A hidden background run only notes the wish. It is met once the run waits for the client or
// unpacks an entry; a visible form comes forward at once.
void TVendaloreUpdater::runBringsToFront() {
  if (!isVisible() && flags().background) {
    showWhenWorking_ = true;
    return;
  }
  bringToFront();
}

void TVendaloreUpdater::bringToFront() {
  // Cleared first, so that later progress reports do not pull the form forward again.
  showWhenWorking_ = false;
  // show() would leave a minimised window minimised.
  if (isMinimized()) {
    showNormal();
  } else {
    show();
  }
  raise();
  activateWindow();
  setFocus();
}

// The answer goes from the hint's button through postMessage and event() to handleMessage, which
// hands it to the session's hintAnswered.
void TVendaloreUpdater::installHintRequested(std::u16string_view text) {
  const QPoint point = GetPosVDTray(ui_.tray->Shell().Geometry());
  // The answer comes while the hint's button is being clicked; it is handled once that click is over, so
  // that closing the hint does not pull it away under its own handler.
  TCoolHintTarget target = TCoolHintTarget::Window(
      [this](unsigned message, std::uintptr_t wParam, std::intptr_t lParam) { postMessage(message, wParam, lParam); });
  hint_ = ShowCoolHintHere(std::move(target), point.x(), point.y(), 0, ui_.hintImages, platform::fromWide(text));
  // The switcher and the taskbar show the question with the program's icon.
  if (hint_ != nullptr) hint_->setWindowIcon(windowIcon());
}

TCoolHintForm* TVendaloreUpdater::installHint() const { return hint_; }

void TVendaloreUpdater::installHintClosed() {
  if (hint_ == nullptr) return;
  // Forgotten before it is closed, so that a call coming back during the closing finds no hint and
  // returns.
  hint_ = nullptr;
  CloseCoolHint();
}

// ---- Messages ---------------------------------------------------------------------------------------------

void TVendaloreUpdater::postMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) {
  // Qt takes the event over and deletes it after delivery, so it must be made with new.
  QCoreApplication::postEvent(this, new TUpdaterMessageEvent(message, wParam, lParam));
}

bool TVendaloreUpdater::event(QEvent* event) {
  if (event->type() != TUpdaterMessageEvent::eventType()) return TvdForm::event(event);
  const auto* message = static_cast<TUpdaterMessageEvent*>(event);
  // An error is reported inside guarded, and the event counts as handled either way.
  guarded([&] { handleMessage(message->message, message->wParam, message->lParam); });
  return true;
}

void TVendaloreUpdater::handleMessage(unsigned message, std::uintptr_t wParam, std::intptr_t /*lParam*/) {
  // Messages may still be queued when the program starts to end; they are dropped here.
  if (run() == nullptr || terminating_) return;
  // Each command is a step of the session; one that comes while a step runs waits for it.
  if (message == kUpdaterCommandMessage) {
    if (wParam == kFetchVersionInformation) {
      session_->fetchVersionInformation([this](bool fetched) {
        // The check asked for has been made; leaving it on would fetch (and reset the package tree) again
        // on every page change.
        if (fetched) ui_.forceCheck->setChecked(false);
      });
    } else if (wParam == kStartMainRun) {
      session_->downloadAndInstall(1);
    }
  } else if (message == kHintAnswerMessage) {
    session_->hintAnswered(wParam);
  }
}

// show(), hide() and showNormal() all come through this override, so the session hears of each
// change. It is told isVisible(), the state reached, and not the one asked for.
void TVendaloreUpdater::setVisible(bool visible) {
  TvdForm::setVisible(visible);
  // A background run that nobody watches asks from the notification area; one that is seen asks here.
  if (session_ != nullptr) session_->formShown(isVisible());
}

// Only a wParam of 1 is taken as handled. An lParam of 0 with it brings the form forward and, when
// nothing runs, loads the companies and then the packages again; during a run both lists are left
// alone.
bool TVendaloreUpdater::frameworkMessage(std::uintptr_t wParam, std::intptr_t lParam) {
  if (wParam != 1) return false;
  if (lParam == 0) {
    bringToFront();
    if (runState_ == TRunState::idle && session_ != nullptr) {
      session_->loadCompanyConnections(false);
      session_->reloadPackageTree();
    }
  }
  return true;
}

void TVendaloreUpdater::trayClicked() {
  // While the install question waits beside the icon, a click on the icon is the person turning to it.
  if (hint_ != nullptr && hint_->isVisible()) {
    hint_->BringForward();
    return;
  }
  if (!flags().registration) bringToFront();
}

void TVendaloreUpdater::closeEvent(QCloseEvent* event) {
  // Closing the window ends the program and does not merely hide the form.
  terminateApplication();
  event->accept();
}

// In a Qt dialog the Escape key arrives here; it ends the program just as closing the window does.
void TVendaloreUpdater::reject() { guarded([&] { terminateApplication(); }); }

void TVendaloreUpdater::changeEvent(QEvent* event) {
  TvdForm::changeEvent(event);
  if (event->type() != QEvent::WindowStateChange) return;
  const auto* change = static_cast<QWindowStateChangeEvent*>(event);
  if (isMinimized()) {
    ui_.tray->SetActive(true);
    // Queued, so the window is hidden only after Qt has finished with the change of state it is
    // reporting. The icon is switched on before that, which leaves the person a way back.
    QMetaObject::invokeMethod(this, [this] { hide(); }, Qt::QueuedConnection);
  } else if ((change->oldState() & Qt::WindowMinimized) != 0) {
    // Only a return from the minimised state switches the icon off; other state changes leave it
    // alone.
    ui_.tray->SetActive(false);
  }
}

}  // namespace vd
