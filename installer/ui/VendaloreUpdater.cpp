#include "installer/ui/VendaloreUpdater.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <limits>
#include <system_error>

#include "installer/InstallerIntegration.h"
#include "installer/InstallerStartInfo.h"
#include "installer/PackageModel.h"
#include "installer/ProcessKiller.h"
#include "installer/update/QERNVersionDownloadAdapter.h"
#include "installer/ui/DownloadListView.h"
#include "installer/ui/InstallerLanguages.h"
#include "installer/ui/InstallerPictures.h"
#include "installer/ui/LicenceView.h"
#include "installer/ui/PackageTreeView.h"
#include "installer/package/vdufPackage.h"
#include "lib/common/WideRegistry.h"
#include "lib/common/commonFunctions.h"
#include "lib/common/tools.h"
#include "lib/common/vdDateUtils.h"
#include "lib/common/vdDebugMode.h"
#include "lib/common/vdDispatcher.h"
#include "lib/common/vdExceptionHooks.h"
#include "lib/common/vdLocaleInfo.h"
#include "lib/controls/CoolHintForm.h"
#include "lib/controls/OnlineSupport.h"
#include "lib/controls/vdImageList.h"
#include "lib/controls/vdTrayIcon.h"
#include "lib/integration/RegMailClient.h"
#include "lib/integration/ui/ExceptDlg.h"
#include "lib/integration/jewishTime.h"
#include "lib/integration/registerExtension.h"
#include "lib/integration/vdLocUtils.h"
#include "platform/CodePage.h"
#include "platform/Identity.h"
#include "platform/NamedMutex.h"
#include "platform/SpecialFolders.h"
#include "platform/WindowMessages.h"
#include "qern/src/QERNInit.h"

namespace vd {
namespace fs = std::filesystem;

namespace {

// A message posted to the form, carrying the numbers the Windows program posted.
class TUpdaterMessageEvent : public QEvent {
 public:
  TUpdaterMessageEvent(unsigned message, std::uintptr_t wParam, std::intptr_t lParam)
      : QEvent(eventType()), message(message), wParam(wParam), lParam(lParam) {}

  static QEvent::Type eventType() {
    static const int type = QEvent::registerEventType();
    return static_cast<QEvent::Type>(type);
  }

  unsigned message;
  std::uintptr_t wParam;
  std::intptr_t lParam;
};

constexpr int kClientWidth = 537;
constexpr int kClientHeight = 416;
constexpr int kButtonPanelHeight = 44;
constexpr int kDescriptionWidth = 170;
constexpr int kStatusFontPixels = 13;
constexpr int kRefreshDays = 20;
constexpr std::int64_t kMinimumClientSize = 2000000;
constexpr int kTrayDelayMs = 300;
constexpr std::uint32_t kBrowserEmulation = 8888;

constexpr char16_t kLoginKey[] = u"\\Software\\Vendalore\\login";
constexpr char16_t kLicenceValue[] = u"licenceReaded";
constexpr char16_t kSessionValue[] = u"session";
constexpr const char16_t* kBrowserEmulationKeys[] = {
    u"\\SOFTWARE\\Microsoft\\Internet Explorer\\Main\\FeatureControl\\FEATURE_BROWSER_EMULATION",
    u"\\SOFTWARE\\Wow6432Node\\Microsoft\\Internet Explorer\\Main\\FeatureControl\\FEATURE_BROWSER_EMULATION",
};

QString fromSystem(std::string_view text) { return QString::fromStdU16String(platform::toWide(text)); }
QString fromWide(std::u16string_view text) { return QString::fromStdU16String(std::u16string(text)); }

// Runs an event handler of the form: a silent abort ends it quietly, any other error is reported, and
// nothing travels on into Qt's event loop.
template <class Handler>
void guarded(Handler&& handler) {
  try {
    handler();
  } catch (const EAbort&) {
  } catch (...) {
    reportExceptionTakeCurrent();
  }
}

// The number in the per-user value "licenceReaded"; 0 when it is missing or no number.
int readLicenceAccepted() {
  try {
    TWideRegistry registry;
    if (!registry.OpenKeyReadOnly(kLoginKey) || !registry.ValueExists(kLicenceValue)) return 0;
    return parseInteger(platform::fromWide(registry.ReadString(kLicenceValue))).value_or(0);
  } catch (const ERegistryException&) {
    return 0;
  }
}

void storeLicenceAccepted() {
  try {
    TWideRegistry registry;
    if (registry.OpenKey(kLoginKey, true)) registry.WriteString(kLicenceValue, u"1");
  } catch (const ERegistryException&) {
  }
}

std::string readSession() {
  try {
    TWideRegistry registry;
    if (!registry.OpenKeyReadOnly(kLoginKey) || !registry.ValueExists(kSessionValue)) return {};
    return platform::fromWide(registry.ReadString(kSessionValue));
  } catch (const ERegistryException&) {
    return {};
  }
}

// Restores the cursor however the language switch ends.
class TBusyCursor {
 public:
  TBusyCursor() {
    if (QGuiApplication::instance() != nullptr) QGuiApplication::setOverrideCursor(Qt::WaitCursor);
  }
  ~TBusyCursor() {
    if (QGuiApplication::instance() != nullptr) QGuiApplication::restoreOverrideCursor();
  }
  TBusyCursor(const TBusyCursor&) = delete;
  TBusyCursor& operator=(const TBusyCursor&) = delete;
};

QPushButton* makeButton(const QString& caption, QWidget* parent) {
  auto* button = new QPushButton(caption, parent);
  button->setAutoDefault(false);
  button->setMinimumWidth(84);
  return button;
}

}  // namespace

// ---- Construction -----------------------------------------------------------------------------------------

TVendaloreUpdater::TVendaloreUpdater(TUpdaterServices services, QWidget* owner)
    : TvdForm(owner), services_(std::move(services)) {
  programFolder_ = platform::specialFolder(platform::SpecialFolder::program);
  setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                 Qt::WindowCloseButtonHint);
  setWindowTitle(QStringLiteral("Vendalore Update"));
  setFixedSize(kClientWidth, kClientHeight);
  setObjectName(QStringLiteral("VendaloreUpdater"));

  TInstallerWindowParams params;
  CreateParams(params);
  if (!params.icon.empty()) {
    QPixmap icon;
    if (icon.loadFromData(params.icon.data(), static_cast<uint>(params.icon.size()))) setWindowIcon(icon);
  }
  buildWidgets();
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    move(screen->availableGeometry().center() - rect().center());
  }
}

TVendaloreUpdater::~TVendaloreUpdater() {
  // No report of the framework's broadcast, the unpacking or the hint may reach a form that is going.
  listener_.reset();
  if (run_ != nullptr) setUnpackProgress({});
  if (hint_ != nullptr) CloseCoolHint();
  run_.reset();
}

void TVendaloreUpdater::buildWidgets() {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  // The pages, by index; the tab headers of the Windows form are never shown, so a stack serves.
  pages_ = new QStackedWidget(this);
  pages_->addWidget(buildWelcomePage());
  pages_->addWidget(buildPackagesPage());
  pages_->addWidget(buildInstallationPage());
  pages_->addWidget(new QWidget(pages_));  // the sheet that is never shown
  layout->addWidget(pages_, 1);
  layout->addWidget(buildButtonPanels());
  connect(pages_, &QStackedWidget::currentChanged, this, [this](int page) { guarded([&] { enteringPage(page); }); });

  fetchingPanel_ = new QFrame(this);
  fetchingPanel_->setFrameShape(QFrame::Box);
  fetchingPanel_->setAutoFillBackground(true);
  auto* fetchingLayout = new QVBoxLayout(fetchingPanel_);
  fetchingLayout->setContentsMargins(24, 14, 24, 14);
  fetchingLayout->addWidget(new QLabel(QStringLiteral("Downloading installation informations"), fetchingPanel_));
  fetchingPanel_->adjustSize();
  fetchingPanel_->hide();

  // The notification-area icon: still on its first frame, turning while downloading.
  auto* frames = new TvdImageList(16, 16, this);
  for (const QPixmap& frame : trayAnimationFrames()) frames->Add(frame);
  tray_ = new TvdTrayIcon(this);
  tray_->SetMainForm(this);
  tray_->SetIcons(frames);
  tray_->SetHint("Vendalore Update");
  tray_->SetDelay(kTrayDelayMs);
  tray_->SetVisibility(tv(tvVisibleTaskBar) | tv(tvAutoHide));
  tray_->OnClick = [this](TvdTrayIcon*) { guarded([&] { trayClicked(); }); };
  tray_->Loaded();

  hintImages_ = new TvdImageList(32, 32, this);
  hintImages_->Add(hintPicture());
}

QWidget* TVendaloreUpdater::buildWelcomePage() {
  auto* page = new QWidget();
  auto* layout = new QVBoxLayout(page);
  layout->setContentsMargins(16, 12, 16, 6);
  layout->setSpacing(6);

  logo_ = new QLabel(page);
  logo_->setPixmap(installerLogo());
  layout->addWidget(logo_);

  auto* welcome = new QLabel(QStringLiteral("<b>Welcome to Vendalore Installation Program.</b><br>"
                                            "Please choose the language of the installation."),
                             page);
  welcome->setWordWrap(true);
  layout->addWidget(welcome);

  auto* languageRow = new QHBoxLayout();
  auto* languageLabel = new QLabel(QStringLiteral("Language:"), page);
  languageLabel->setMinimumWidth(70);
  languageBox_ = new QComboBox(page);
  languageBox_->setMinimumWidth(220);
  languageLabel->setBuddy(languageBox_);
  languageRow->addWidget(languageLabel);
  languageRow->addWidget(languageBox_);
  languageRow->addStretch(1);
  layout->addLayout(languageRow);
  connect(languageBox_, &QComboBox::currentIndexChanged, this,
          [this](int index) { guarded([&] { languageChanged(index, !fillingLanguages_); }); });

  companyText_ = new QLabel(QStringLiteral("Next, you need to access to your company on Vendalore server. Choose "
                                           "your company from the list, or create a new connection."),
                            page);
  companyText_->setWordWrap(true);
  layout->addWidget(companyText_);
  companyRow_ = new QWidget(page);
  auto* companyLayout = new QHBoxLayout(companyRow_);
  companyLayout->setContentsMargins(0, 0, 0, 0);
  companyLabel_ = new QLabel(QStringLiteral("Company:"), companyRow_);
  companyLabel_->setMinimumWidth(70);
  companyBox_ = new QComboBox(companyRow_);
  companyBox_->setMinimumWidth(220);
  companyLabel_->setBuddy(companyBox_);
  newConnectionButton_ = makeButton(QStringLiteral("New Connection"), companyRow_);
  companyLayout->addWidget(companyLabel_);
  companyLayout->addWidget(companyBox_);
  companyLayout->addWidget(newConnectionButton_);
  companyLayout->addStretch(1);
  layout->addWidget(companyRow_);
  connect(companyBox_, &QComboBox::activated, this, [this](int index) { guarded([&] { companyChanged(index); }); });
  connect(newConnectionButton_, &QPushButton::clicked, this, [this] { guarded([&] { newConnectionClicked(); }); });
  companyText_->hide();
  companyRow_->hide();

  licenceView_ = new TLicenceView(page);
  licenceView_->setMinimumHeight(120);
  layout->addWidget(licenceView_, 1);
  licenceCheck_ = new QCheckBox(QStringLiteral("I agree with licence"), page);
  layout->addWidget(licenceCheck_);
  connect(licenceCheck_, &QCheckBox::clicked, this, [this](bool checked) { guarded([&] { licenceCheckClicked(checked); }); });
  licenceView_->hide();
  licenceCheck_->hide();

  layout->addStretch(0);
  welcomeStretch_ = new QWidget(page);
  layout->addWidget(welcomeStretch_, 1);
  forceCheck_ = new QCheckBox(QStringLiteral("Force Check for New Version"), page);
  layout->addWidget(forceCheck_);
  return page;
}

QWidget* TVendaloreUpdater::buildPackagesPage() {
  auto* page = new QWidget();
  auto* layout = new QHBoxLayout(page);
  layout->setContentsMargins(8, 8, 8, 4);
  packageTree_ = new TPackageTreeView(page);
  packageTree_->setIconSize(QSize(16, 16));
  layout->addWidget(packageTree_, 1);
  connect(packageTree_, &TPackageTreeView::checkClicked, this, [this] { guarded([&] { packageChecksChanged(); }); });
  connect(packageTree_, &TPackageTreeView::packageSelected, this, [this] { guarded([&] { packageSelected(); }); });

  auto* side = new QFrame(page);
  side->setFrameShape(QFrame::StyledPanel);
  side->setFixedWidth(kDescriptionWidth);
  auto* sideLayout = new QVBoxLayout(side);
  descriptionLabel_ = new QLabel(side);
  descriptionLabel_->setWordWrap(true);
  descriptionLabel_->setAlignment(Qt::AlignTop | Qt::AlignLeft);
  sideLayout->addWidget(descriptionLabel_, 1);
  downloadSizeLabel_ = new QLabel(side);
  downloadSizeLabel_->setWordWrap(true);
  sideLayout->addWidget(downloadSizeLabel_);
  layout->addWidget(side);
  return page;
}

QWidget* TVendaloreUpdater::buildInstallationPage() {
  auto* page = new QWidget();
  auto* layout = new QVBoxLayout(page);
  layout->setContentsMargins(8, 8, 8, 4);
  progressBar_ = new QProgressBar(page);
  progressBar_->setTextVisible(false);
  progressBar_->resize(300, 18);
  downloadList_ = new TDownloadListView(progressBar_, page);
  layout->addWidget(downloadList_);

  statusLabel_ = new QLabel(page);
  QFont font = statusLabel_->font();
  font.setBold(true);
  font.setPixelSize(kStatusFontPixels);
  statusLabel_->setFont(font);
  statusLabel_->setAlignment(Qt::AlignCenter);
  statusLabel_->setWordWrap(true);
  statusLabel_->setAutoFillBackground(true);
  statusLabel_->hide();
  page->installEventFilter(this);
  return page;
}

QWidget* TVendaloreUpdater::buildButtonPanels() {
  // One of the two panels shows at a time, in the same place.
  auto* bottom = new QStackedWidget(this);
  bottom->setFixedHeight(kButtonPanelHeight);
  buttonPanels_ = bottom;

  normalPanel_ = new QWidget(bottom);
  auto* normal = new QHBoxLayout(normalPanel_);
  normal->setContentsMargins(10, 6, 10, 8);
  helpButton_ = makeButton(QStringLiteral("Get &Help"), normalPanel_);
  backButton_ = makeButton(QStringLiteral("Back"), normalPanel_);
  nextButton_ = makeButton(QStringLiteral("&Next"), normalPanel_);
  nextButton_->setDefault(true);
  exitButton_ = makeButton(QStringLiteral("&Exit"), normalPanel_);
  normal->addWidget(helpButton_);
  normal->addStretch(1);
  normal->addWidget(backButton_);
  normal->addWidget(nextButton_);
  normal->addSpacing(12);
  normal->addWidget(exitButton_);
  bottom->addWidget(normalPanel_);

  runPanel_ = new QWidget(bottom);
  auto* running = new QHBoxLayout(runPanel_);
  running->setContentsMargins(10, 6, 10, 8);
  runHelpButton_ = makeButton(QStringLiteral("Get &Help"), runPanel_);
  cancelButton_ = makeButton(QStringLiteral("Cancel"), runPanel_);
  running->addWidget(runHelpButton_);
  running->addStretch(1);
  running->addWidget(cancelButton_);
  bottom->addWidget(runPanel_);
  bottom->setCurrentWidget(normalPanel_);

  connect(helpButton_, &QPushButton::clicked, this, [this] { guarded([&] { helpClicked(); }); });
  connect(runHelpButton_, &QPushButton::clicked, this, [this] { guarded([&] { helpClicked(); }); });
  connect(backButton_, &QPushButton::clicked, this, [this] { guarded([&] { backClicked(); }); });
  connect(nextButton_, &QPushButton::clicked, this, [this] { guarded([&] { nextClicked(); }); });
  connect(exitButton_, &QPushButton::clicked, this, [this] { guarded([&] { terminateApplication(); }); });
  connect(cancelButton_, &QPushButton::clicked, this, [this] { guarded([&] { cancelClicked(); }); });
  return bottom;
}

// ---- Start ------------------------------------------------------------------------------------------------

void TVendaloreUpdater::DoCreate() {
  constructing_ = false;
  try {
    supportTitle = u"Vendalore Installer";
    setQERNApplicationModule("Installer");
    fillLanguageList();
    outlookInstalled_ = [this] {
      try {
        return services_.outlookInstalled ? services_.outlookInstalled() : isOutlookInstalled();
      } catch (...) {
        return false;
      }
    }();
    setBrowserEmulation();
    if (!takeSingleInstance()) return;

    listener_ = std::make_unique<platform::MessageListener>([this](const platform::WindowMessage& message) {
      if (message.message == 0 || message.message != QERNFrameworkMessage()) return;
      const std::uintptr_t wParam = message.wParam;
      const std::intptr_t lParam = message.lParam;
      QMetaObject::invokeMethod(
          this, [this, wParam, lParam] { guarded([&] { frameworkMessage(wParam, lParam); }); }, Qt::QueuedConnection);
    });

    readCommandLine();
    partnerName_ = readPartnerName(commandLine_);
    createRun();

    if (!terminating_) {
      tray_->SetActive(flags_.background);
      setVisible(!flags_.background);
    }
    if (flags_.forceVersion) {
      if (!handleForceVersion()) return;
    } else {
      const std::optional<TDateTime> refreshed = lastVersionRefresh();
      if (!refreshed.has_value() || Now() - *refreshed >= kRefreshDays) forceCheck_->setChecked(true);
    }
    if (!terminating_) initialise();
    registerMailClient();
  } catch (const EAbort&) {
    // A stop without a message: the program ends through the application's termination.
  }
}

bool TVendaloreUpdater::takeSingleInstance() {
  instanceMutex_ = std::make_unique<platform::NamedMutex>(platform::NamedMutex::create(kInstallerMutexName));
  if (instanceMutex_->isOpen() && !instanceMutex_->alreadyExisted()) {
    setDaylightSavingToRegistry(Now());
    return true;
  }
  // The first instance shows itself; this one goes without being seen.
  instanceMutex_.reset();
  sendMessageToProcesses(1, 0);
  setWindowFlag(Qt::FramelessWindowHint, true);
  setFixedSize(0, 0);
  hide();
  terminateApplication();
  return false;
}

void TVendaloreUpdater::setBrowserEmulation() {
  for (const char16_t* key : kBrowserEmulationKeys) {
    try {
      TWideRegistry registry;
      registry.SetRootKey(platform::RegRoot::LocalMachine);
      if (!registry.OpenKey(key, false)) continue;
      const std::uint32_t value = kBrowserEmulation;
      registry.PutData(u"Vendalore.exe", &value, sizeof value, rdInteger);
    } catch (const ERegistryException&) {
    }
  }
}

void TVendaloreUpdater::readCommandLine() {
  commandLine_.parse(services_.arguments);
  flags_ = commandLine_.flags();
  flags_.background = flags_.registration || flags_.background;
  commandLine_.setBackgroundMode(flags_.background);
  if (flags_.debug) setDebugMode(true);
  languageId_ = commandLine_.languageId();
  updateMode_ = flags_.update;
}

void TVendaloreUpdater::createRun() {
  media_ = std::make_unique<TMediaNeeds>(services_.mediaProbes, flags_.forceWmf, flags_.forceFlash);
  link_ = std::make_unique<TRegistrationLink>(commandLine_, *this, *media_);
  if (services_.makeDownloader) {
    downloader_ = services_.makeDownloader(*downloadList_);
  } else {
    auto adapter = std::make_unique<TQERNVersionDownloadAdapter>(downloadList_);
    adapter->setOnProgress([this](int index, int count, std::int64_t position, std::int64_t total) {
      if (run_ != nullptr) run_->downloadProgress(index, count, position, total);
    });
    downloader_ = std::move(adapter);
  }

  TPackageContext context;
  context.programFolder = programFolder_;
  context.languageCode = languageCode_;
  context.registrationMode = flags_.registration;
  context.outlookInstalled = outlookInstalled_;
  context.preferredPackagesMode = commandLine_.isPreferedPackagesMode();
  context.isPreferred = [this](std::string_view id) { return commandLine_.isPreferedPackage(id); };
  context.media = media_.get();
  model_ = std::make_unique<TPackageModel>(std::move(context), getApplicationWorkingDir(), downloader_.get());
  packageTree_->setModel(model_.get());

  integration_ = services_.integration != nullptr ? std::move(services_.integration) : makeInstallerIntegration();
  TDownloadRunSettings settings;
  settings.programFolder = programFolder_;
  run_ = std::make_unique<TDownloadRun>(std::move(settings), *this, *downloader_, *model_, *integration_, *link_,
                                        std::move(services_.runHooks));
  syncRunSettings();
}

void TVendaloreUpdater::syncRunSettings() {
  if (run_ == nullptr) return;
  TDownloadRunSettings& settings = run_->settings();
  settings.ownFileName = ownFileName_;
  settings.host = host_;
  settings.port = port_;
  settings.database = database_;
  settings.companySelected = companyBox_->currentIndex() >= 0;
  settings.clientPath = clientPath_;
  settings.clientParameters = commandLine_.clientParameters();
  settings.flags = flags_;
  settings.preferredPackagesMode = commandLine_.isPreferedPackagesMode();
  TPackageContext& context = model_->context();
  context.languageCode = languageCode_;
  context.firstInstallation = firstInstallation_;
  context.registrationMode = flags_.registration;
  context.preferredPackagesMode = settings.preferredPackagesMode;
}

void TVendaloreUpdater::leaveBackgroundMode() {
  flags_.background = false;
  commandLine_.setBackgroundMode(false);
  syncRunSettings();
}

bool TVendaloreUpdater::handleForceVersion() {
  // Names relative to the current folder, as the client that asked for it started us.
  const fs::path client = kClientFileName;
  std::error_code ec;
  fs::remove(client, ec);
  while (fs::exists(client, ec)) {
    if (!ask("installer.stopClient", u"Please stop Vendalore.exe")) {
      terminateApplication();
      closeForm();
      return false;
    }
    fs::remove(client, ec);
  }
  deleteFilesInDirectory("languages", "*.*");
  deleteFilesInDirectory(fs::path("languages") / "build", "*.*");
  forceCheck_->setChecked(true);
  return true;
}

void TVendaloreUpdater::registerMailClient() {
  const std::u16string client = (programFolder_ / kClientFileName).u16string();
  const std::u16string runProgram = (programFolder_ / kRunProgramFileName).u16string();
  InstallMailClient(platform::RegRoot::LocalMachine, runProgram, u"%1", u"Vendalore", u"@" + client + u",-1", client,
                    0);
  PatchAssociations();
}

void TVendaloreUpdater::initialise() {
  if (flags_.registration) {
    licenceAccepted_ = 1;
  } else {
    licenceAccepted_ = readLicenceAccepted();
    if (licenceAccepted_ == 0) {
      showLicenceView();
      showPage(0);
      backButton_->setEnabled(false);
      show();
      return;
    }
  }

  std::error_code ec;
  fs::current_path(programFolder_, ec);
  ownFileName_ = services_.ownFileName.empty() ? platform::executablePath().filename().string() : services_.ownFileName;
  connectionName_ = readSession();

  if (!loadCompanyConnections(false)) return;
  companyControlsWanted_ = companies_.size() != 1;
  updateCompanyControls();

  const fs::path client = programFolder_ / kClientFileName;
  const std::uintmax_t clientSize = fs::is_regular_file(client, ec) ? fs::file_size(client, ec) : 0;
  firstInstallation_ = !fs::is_regular_file(client, ec) || clientSize < static_cast<std::uintmax_t>(kMinimumClientSize) ||
                       companies_.empty();
  modeWord_ = firstInstallation_ ? "Install" : "Update";
  setWindowTitle(fromSystem("Vendalore " + modeWord_));
  syncRunSettings();

  if (updateMode_ && flags_.background) {
    reloadPackageTree();
    showPage(2);
  } else if (updateMode_) {
    showPage(1);
  } else {
    showPage(0);
  }

  host_ = commandLine_.valueOr("host", host_);
  port_ = commandLine_.valueOr("port", port_);
  database_ = commandLine_.valueOr("db", database_);
  clientPath_ = commandLine_.valueOr("sender", clientPath_.empty() ? kClientFileName : clientPath_);
  syncRunSettings();

  if (flags_.continueRun) {
    showPage(2);
    run_->installDownloads();
  } else if (flags_.registration) {
    if (services_.runOnlineRegistration) services_.runOnlineRegistration(*link_);
    link_->setPartnerName(partnerName_);
    link_->showStatus(true, u"Prepared to download... (press \"Continue\")", 0, false, false);
  } else if (flags_.background) {
    if (updateMode_) {
      if (recordStart()) {
        show();
      } else {
        postMessage(kUpdaterCommandMessage, kStartMainRun);
      }
    } else {
      show();
    }
  }

  switchLanguageNow(languageId_);
  setUnpackProgress([this](const std::string& target, int64_t done, int64_t total) {
    guarded([&] { unpackProgress(target, done, total); });
  });
  updateNext();
}

// ---- Languages --------------------------------------------------------------------------------------------

void TVendaloreUpdater::fillLanguageList() {
  const std::vector<TInstallerLanguage> languages = installerLanguages();
  fillingLanguages_ = true;
  languageBox_->clear();
  for (const TInstallerLanguage& language : languages) {
    languageBox_->addItem(fromWide(language.name), language.locale);
  }
  languageBox_->setCurrentIndex(-1);
  languageBox_->setCurrentIndex(defaultLanguageIndex(languages));
  fillingLanguages_ = false;
}

void TVendaloreUpdater::languageChanged(int index, bool byUser) {
  if (index < 0) return;
  languageCode_ = windowsLanguageAbbreviation(languageBox_->itemData(index).toInt());
  if (model_ != nullptr) model_->context().languageCode = languageCode_;
  // The "lang" attribute decides which packages are checked by default.
  if (byUser && model_ != nullptr) reloadPackageTree();
  if (licenceViewShown()) loadLicenceText();
}

void TVendaloreUpdater::switchLanguage(int locale) { switchLanguageNow(locale); }

void TVendaloreUpdater::switchLanguageNow(int locale) {
  const TUpdaterLocalizer& localizer = services_.localizer;
  if (!localizer.initialized) return;
  TBusyCursor busy;
  int language = locale == 0 ? static_cast<int>(userDefaultLCID()) : locale;
  const std::string code = windowsLanguageAbbreviation(language);
  if (!code.empty()) {
    const fs::path compiled =
        localizer.buildFolder / (platform::executablePath().stem().string() + "." + code);
    DeleteInvalidDllVersion(compiled.u16string());
  }
  if (!localizer.offers || !localizer.offers(language)) {
    language = localizer.defaultLanguage ? localizer.defaultLanguage() : 0;
  }
  if (link_ != nullptr && link_->isLanguageEnabled(language)) {
    if (localizer.switchTo) localizer.switchTo(language);
    link_->languageChanged(language);
  }
}

// ---- Company connections ------------------------------------------------------------------------------------

bool TVendaloreUpdater::loadCompanyConnections(bool takeValues) {
  if (flags_.registration) return true;
  fillingCompanies_ = true;
  companyBox_->clear();
  companies_.clear();
  fillingCompanies_ = false;
  std::error_code ec;
  if (!fs::exists(programFolder_ / kConnectionsFileName, ec)) {
    leaveBackgroundMode();
    if (runConnectionWizard().empty()) {
      terminateApplication();
      throw EAbort("");
    }
  }
  companies_ = loadConnections(programFolder_);
  fillingCompanies_ = true;
  int selected = companies_.empty() ? -1 : 0;
  for (size_t i = 0; i < companies_.size(); ++i) {
    companyBox_->addItem(fromSystem(companies_[i].name));
    if (companies_[i].name == connectionName_) selected = static_cast<int>(i);
  }
  companyBox_->setCurrentIndex(selected);
  fillingCompanies_ = false;
  if (companies_.empty() && flags_.background) leaveBackgroundMode();
  if (takeValues || host_.empty()) takeCompanyValues(selected);
  syncRunSettings();
  return true;
}

void TVendaloreUpdater::takeCompanyValues(int index) {
  if (index < 0 || index >= static_cast<int>(companies_.size())) return;
  const TCompanyConnection& company = companies_[static_cast<size_t>(index)];
  host_ = company.host.value_or(host_);
  port_ = company.port.value_or(port_);
  database_ = company.database.value_or(database_);
}

void TVendaloreUpdater::companyChanged(int index) {
  if (fillingCompanies_ || index < 0) return;
  connectionName_ = companies_.at(static_cast<size_t>(index)).name;
  takeCompanyValues(index);
  syncRunSettings();
}

std::string TVendaloreUpdater::runConnectionWizard() {
  if (!services_.newConnection || downloader_ == nullptr) return {};
  return services_.newConnection(*downloader_);
}

void TVendaloreUpdater::newConnectionClicked() {
  const std::string name = runConnectionWizard();
  if (name.empty()) return;
  connectionName_ = name;
  loadCompanyConnections(true);
}

void TVendaloreUpdater::showCompanyControls() {
  companyControlsWanted_ = true;
  updateCompanyControls();
}

void TVendaloreUpdater::updateCompanyControls() {
  const bool shown = companyControlsWanted_ && !licenceViewShown();
  companyText_->setVisible(shown);
  companyRow_->setVisible(shown);
}

// ---- Licence ----------------------------------------------------------------------------------------------

bool TVendaloreUpdater::licenceViewShown() const { return !licenceView_->isHidden(); }

void TVendaloreUpdater::showLicenceView() {
  licenceShown_ = true;
  licenceView_->show();
  licenceCheck_->show();
  licenceCheck_->setChecked(licenceAccepted_ == 1);
  forceCheck_->hide();
  welcomeStretch_->hide();
  updateCompanyControls();
  setNextEnabled(licenceAccepted_ == 1);
  loadLicenceText();
}

void TVendaloreUpdater::hideLicenceView() {
  licenceView_->hide();
  licenceCheck_->hide();
  forceCheck_->show();
  welcomeStretch_->show();
  updateCompanyControls();
}

void TVendaloreUpdater::loadLicenceText() { licenceView_->showLicence(programFolder_, languageCode_); }

void TVendaloreUpdater::licenceCheckClicked(bool checked) {
  licenceAccepted_ = checked ? 1 : 0;
  setNextEnabled(checked);
}

// ---- Pages ------------------------------------------------------------------------------------------------

int TVendaloreUpdater::pageIndex() const { return pages_->currentIndex(); }

QWidget* TVendaloreUpdater::page(int index) const { return pages_->widget(index); }

void TVendaloreUpdater::showPage(int page) {
  if (page < 0 || page > 2) return;
  pages_->setCurrentIndex(page);
}

void TVendaloreUpdater::enteringPage(int page) {
  if (constructing_ || run_ == nullptr) return;
  const bool shift = services_.shiftHeld ? services_.shiftHeld()
                                         : (QGuiApplication::queryKeyboardModifiers() & Qt::ShiftModifier) != 0;
  if (page > 0 && (versionListNeedsFetch() || (backWasDisabled_ && shift))) {
    postMessage(kUpdaterCommandMessage, kFetchVersionInformation);
  }
  if (page == 1 && model_->packages().empty()) reloadPackageTree();
  updateNext();
  backButton_->setEnabled(page > 0);
  backWasDisabled_ = page == 0;
}

bool TVendaloreUpdater::versionListNeedsFetch() const {
  const fs::path list = model_->versionListPath();
  std::error_code ec;
  if (!fs::is_regular_file(list, ec) || fs::file_size(list, ec) == 0) return true;
  return forceCheck_->isChecked();
}

void TVendaloreUpdater::nextClicked() {
  if (run_ == nullptr) return;
  if (licenceViewShown()) {
    // The licence is being confirmed.
    hideLicenceView();
    storeLicenceAccepted();
    initialise();
    if (!terminating_ && companies_.size() == 1 && pageIndex() == 0) showPage(1);
    return;
  }
  const int page = pageIndex();
  if (page == 2) {
    if (runState_ == TRunState::idle && !runBusy_) runExclusively([this] { run_->downloadAndInstall(1); });
    return;
  }
  showPage(page + 1);
}

void TVendaloreUpdater::backClicked() {
  const int page = pageIndex();
  if (page > 0) showPage(page - 1);
  if (licenceShown_) showLicenceView();
}

void TVendaloreUpdater::setNextEnabled(bool enabled) { nextButton_->setEnabled(enabled); }

void TVendaloreUpdater::updateNext() {
  const int page = pageIndex();
  if (page == 0) {
    setNextEnabled(licenceAccepted_ == 1);
  } else {
    setNextEnabled(model_ != nullptr && (model_->downloadSize() > 0 || model_->removals()));
  }
  QString caption = QStringLiteral("&Next");
  if (page == 2 && model_ != nullptr) {
    if (!model_->downloadsAllPresent()) {
      caption = QStringLiteral("&Download");
    } else if (!model_->removals()) {
      caption = QStringLiteral("&Install");
    } else if (model_->somethingToUpdate()) {
      caption = QStringLiteral("&Update");
    } else {
      caption = QStringLiteral("&Unistall");
    }
  }
  nextButton_->setText(caption);
}

void TVendaloreUpdater::cancelClicked() {
  if (run_ != nullptr) run_->cancelClicked();
}

void TVendaloreUpdater::helpClicked() {
  getSupport(u"Installer : " + platform::toWide(database_) + u"@" + platform::toWide(host_));
}

// ---- Packages ---------------------------------------------------------------------------------------------

void TVendaloreUpdater::reloadPackageTree() {
  if (model_ == nullptr) return;
  model_->reloadTree();
  packageTree_->rebuild();
  updateDownloadSize();
  updateNext();
}

void TVendaloreUpdater::packageChecksChanged() {
  updateDownloadSize();
  updateNext();
}

void TVendaloreUpdater::packageSelected() {
  const TPackageTreeNode* node = packageTree_->selectedNode();
  descriptionLabel_->setText(node != nullptr && node->package != nullptr ? fromSystem(node->package->description())
                                                                         : QString());
}

void TVendaloreUpdater::updateDownloadSize() {
  downloadSizeLabel_->setText(model_ != nullptr ? fromSystem(model_->downloadSizeText()) : QString());
}

// ---- Run state ----------------------------------------------------------------------------------------------

void TVendaloreUpdater::setRunState(TRunState state) {
  runState_ = state;
  const bool running = state != TRunState::idle;
  buttonPanels_->setCurrentWidget(running ? runPanel_ : normalPanel_);
  downloadList_->setVisible(state == TRunState::idle || state == TRunState::downloading);
  switch (state) {
    case TRunState::idle:
    case TRunState::downloading:
      statusLabel_->hide();
      break;
    case TRunState::installing:
      statusLabel_->setText(QStringLiteral("Installing ..."));
      break;
    case TRunState::waitingForClient:
      statusLabel_->setText(
          fromSystem("Waiting for " + (run_ != nullptr ? run_->clientName() : std::string()) + " to terminate ..."));
      break;
    case TRunState::fetchingVersionList:
      break;
  }
  if (state == TRunState::installing || state == TRunState::waitingForClient ||
      state == TRunState::fetchingVersionList) {
    placeStatusLabel();
    statusLabel_->show();
    statusLabel_->raise();
    if (!progressBar_->isHidden()) progressBar_->raise();
  }
  if (state == TRunState::fetchingVersionList) {
    fetchingPanel_->adjustSize();
    fetchingPanel_->move((width() - fetchingPanel_->width()) / 2, (height() - fetchingPanel_->height()) / 2);
    fetchingPanel_->show();
    fetchingPanel_->raise();
  } else {
    fetchingPanel_->hide();
  }
  tray_->SetAnimated(state == TRunState::downloading);
  if (state != TRunState::downloading) tray_->SetIconIndex(0);
  updateNext();
}

void TVendaloreUpdater::placeStatusLabel() { statusLabel_->setGeometry(page(2)->rect()); }

bool TVendaloreUpdater::eventFilter(QObject* watched, QEvent* event) {
  if (watched == page(2) && event->type() == QEvent::Resize) placeStatusLabel();
  return TvdForm::eventFilter(watched, event);
}

void TVendaloreUpdater::unpackProgress(const std::string& targetName, int64_t done, int64_t total) {
  if (total < 0) {
    statusLabel_->setText(fromSystem("Updating " + fs::path(targetName).filename().string()));
    progressBar_->hide();
  } else {
    const QWidget* installation = page(2);
    progressBar_->move((installation->width() - progressBar_->width()) / 2,
                       installation->height() / 2 + progressBar_->height());
    int shift = 0;
    while ((total >> shift) > std::numeric_limits<int>::max()) ++shift;
    progressBar_->setRange(0, static_cast<int>(total >> shift));
    progressBar_->setValue(static_cast<int>(std::clamp<int64_t>(done, 0, total) >> shift));
    progressBar_->show();
    progressBar_->raise();
    statusLabel_->setText(fromSystem("Decompressing " + targetName));
  }
  processMessages();
}

// ---- The run's host ---------------------------------------------------------------------------------------

bool TVendaloreUpdater::formVisible() { return isVisible(); }

void TVendaloreUpdater::bringToFront() {
  if (isMinimized()) {
    showNormal();
  } else {
    show();
  }
  raise();
  activateWindow();
  setFocus();
}

void TVendaloreUpdater::processMessages() {
  QCoreApplication::processEvents(QEventLoop::AllEvents);
  vdDispatcher().processPending();
}

void TVendaloreUpdater::terminateApplication() {
  terminating_ = true;
  if (services_.terminateApplication) {
    services_.terminateApplication();
    return;
  }
  QCoreApplication::exit(0);
  // The form may end the program before the loop runs; the loop then ends as soon as it starts.
  QMetaObject::invokeMethod(QCoreApplication::instance(), [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
}

void TVendaloreUpdater::closeForm() { hide(); }

void TVendaloreUpdater::showInstallHint(std::u16string_view text) {
  const QPoint point = GetPosVDTray(tray_->Shell().Geometry());
  // The answer comes while the hint's button is being clicked; it is handled once that click is over, so
  // that closing the hint does not pull it away under its own handler.
  TCoolHintTarget target = TCoolHintTarget::Window(
      [this](unsigned message, std::uintptr_t wParam, std::intptr_t lParam) { postMessage(message, wParam, lParam); });
  hint_ = ShowCoolHintHere(std::move(target), point.x(), point.y(), 0, hintImages_, platform::fromWide(text));
}

TCoolHintForm* TVendaloreUpdater::installHint() const { return hint_; }

void TVendaloreUpdater::closeInstallHint() {
  if (hint_ == nullptr) return;
  hint_ = nullptr;
  CloseCoolHint();
}

void TVendaloreUpdater::rememberForegroundWindow() { foregroundWindow_ = QApplication::activeWindow(); }

void TVendaloreUpdater::restoreForegroundWindow() {
  if (foregroundWindow_ == nullptr) return;
  foregroundWindow_->raise();
  foregroundWindow_->activateWindow();
}

bool TVendaloreUpdater::tlsAvailable() { return services_.tlsAvailable ? services_.tlsAvailable() : true; }

// ---- The registration link's host ----------------------------------------------------------------------------

void TVendaloreUpdater::startRegistrationRun() {
  runExclusively([this] { registrationRun(); });
}

void TVendaloreUpdater::registrationRun() {
  link_->showStatus(false, u"", 0, false, false);
  host_ = link_->host();
  port_ = link_->port();
  database_ = link_->database();
  syncRunSettings();
  if (!database_.empty()) storeConnection(programFolder_, database_, host_, port_, database_);
  loadCompanyConnections(false);
  std::error_code ec;
  if (flags_.registration || !fs::exists(model_->versionListPath(), ec)) run_->fetchVersionInformation();
  run_->downloadAndInstall(0);
  reloadPackageTree();
  run_->downloadAndInstall(1);
}

void TVendaloreUpdater::endRegistration() {
  flags_.registration = false;
  syncRunSettings();
  run_->stopDownloads();
  terminateApplication();
}

void TVendaloreUpdater::startClient(std::string_view extraParameters) { run_->startClient(extraParameters); }

void TVendaloreUpdater::restartWindows() {
  constexpr unsigned EWX_REBOOT = 0x2;
  constexpr unsigned EWX_FORCE = 0x4;
  WindowsExit(EWX_REBOOT | EWX_FORCE);
}

// ---- Messages ---------------------------------------------------------------------------------------------

void TVendaloreUpdater::postMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) {
  QCoreApplication::postEvent(this, new TUpdaterMessageEvent(message, wParam, lParam));
}

bool TVendaloreUpdater::event(QEvent* event) {
  if (event->type() != TUpdaterMessageEvent::eventType()) return TvdForm::event(event);
  const auto* message = static_cast<TUpdaterMessageEvent*>(event);
  if (runBusy_) {
    // A run waits for the network while messages go on; a second command must not start a run inside the
    // first (the downloader serves one at a time), so it waits for the first to end.
    deferred_.push_back({message->message, message->wParam, message->lParam});
    return true;
  }
  runExclusively([&] { handleMessage(message->message, message->wParam, message->lParam); });
  return true;
}

void TVendaloreUpdater::runExclusively(const std::function<void()>& step) {
  if (runBusy_) {
    step();
    return;
  }
  runBusy_ = true;
  guarded(step);
  runBusy_ = false;
  std::vector<TDeferredMessage> waiting;
  waiting.swap(deferred_);
  for (const TDeferredMessage& next : waiting) postMessage(next.message, next.wParam, next.lParam);
}

void TVendaloreUpdater::handleMessage(unsigned message, std::uintptr_t wParam, std::intptr_t /*lParam*/) {
  if (run_ == nullptr || terminating_) return;
  if (message == kUpdaterCommandMessage) {
    if (wParam == kFetchVersionInformation) {
      if (run_->fetchVersionInformation()) {
        // The check asked for has been made; leaving it on would fetch (and reset the package tree) again
        // on every page change.
        forceCheck_->setChecked(false);
      }
    } else if (wParam == kStartMainRun) {
      run_->downloadAndInstall(1);
    }
  } else if (message == kHintAnswerMessage) {
    run_->hintAnswered(wParam);
    // Whatever was answered, the question is over; the hint goes with it.
    closeInstallHint();
  }
}

bool TVendaloreUpdater::frameworkMessage(std::uintptr_t wParam, std::intptr_t lParam) {
  if (wParam != 1) return false;
  if (lParam == 0) {
    bringToFront();
    if (runState_ == TRunState::idle && run_ != nullptr) {
      loadCompanyConnections(false);
      reloadPackageTree();
    }
  }
  return true;
}

void TVendaloreUpdater::trayClicked() {
  if (!flags_.registration) bringToFront();
}

void TVendaloreUpdater::closeEvent(QCloseEvent* event) {
  terminateApplication();
  event->accept();
}

void TVendaloreUpdater::reject() { guarded([&] { terminateApplication(); }); }

void TVendaloreUpdater::changeEvent(QEvent* event) {
  TvdForm::changeEvent(event);
  if (event->type() != QEvent::WindowStateChange) return;
  const auto* change = static_cast<QWindowStateChangeEvent*>(event);
  if (isMinimized()) {
    tray_->SetActive(true);
    QMetaObject::invokeMethod(this, [this] { hide(); }, Qt::QueuedConnection);
  } else if ((change->oldState() & Qt::WindowMinimized) != 0) {
    tray_->SetActive(false);
  }
}

}  // namespace vd
