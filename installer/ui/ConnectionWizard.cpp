/*
 * Builds a six-page notebook and drives it from button clicks and two coroutine steps. nextClick
 * decides by page: the Info and Server pages lead to connectToServer and the listDatabases step,
 * the Login page starts testLogin, and the last page stores the connection and closes with mrOk.
 * Both steps go through beginWait, which shows the Connecting page, and end in waitEnded, which
 * sorts a stop from a success or an error. The network call runs on a worker with copied values,
 * while the pages change only in the step itself. stopping_ tells a resumed step to leave the
 * pages alone.
 */
#include "installer/ui/ConnectionWizard.h"

#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>
#include <filesystem>

#include "installer/CompanyConnections.h"
#include "installer/update/ConnectionTester.h"
#include "lib/common/tools.h"
#include "lib/common/vdExceptions.h"
#include "lib/common/vdRtlStringLists.h"
#include "lib/controls/OnlineSupport.h"
#include "lib/controls/vdFormPtr.h"
#include "lib/controls/vdWizard.h"
#include "lib/controls/vdWizardHeader.h"
#include "lib/integration/ui/ExceptDlg.h"
#include "platform/CodePage.h"
#include "platform/ShellOpen.h"
#include "platform/SpecialFolders.h"

namespace vd {

namespace {

// Thrown when a connect or a login test is started before setTester; proxyClick does nothing in
// that case.
constexpr char kNoTesterText[] = "The connection wizard has no connection to test";

// The platform conversions alone decide how narrow strings are encoded, so text passes between Qt
// and std::string through this pair; QString::fromStdString would read the bytes as UTF-8.
QString qText(const std::string& text) { return QString::fromStdU16String(platform::toWide(text)); }
std::string text8(const QString& text) { return platform::fromWide(text.toStdU16String()); }

// Runs a handler of a control. An exception that escapes it goes where the application's unhandled
// exceptions go (the exception dialog) instead of crossing Qt's signal code.
template <class Handler>
void guardedStep(Handler&& handler) {
  try {
    handler();
  } catch (...) {
    ApplicationHandleException(std::current_exception());
  }
}

QLabel* wrappedLabel(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setWordWrap(true);
  return label;
}

// The header's 32-pixel pictures, one per page number (the last for the error).
QPixmap headerPicture(int page) {
  static constexpr QStyle::StandardPixmap kPictures[] = {
      QStyle::SP_MessageBoxInformation, QStyle::SP_DriveNetIcon,      QStyle::SP_BrowserReload,
      QStyle::SP_DirHomeIcon,           QStyle::SP_DialogApplyButton, QStyle::SP_DialogYesButton,
      QStyle::SP_MessageBoxCritical,
  };
  // A number outside the table takes its nearest end: with seven pictures, 9 becomes 6, the error
  // picture, and -1 becomes 0.
  const int index = std::clamp(page, 0, static_cast<int>(std::size(kPictures)) - 1);
  return QApplication::style()->standardIcon(kPictures[index]).pixmap(32, 32);
}

}  // namespace

// Only the settings are kept here. The controls and the database list are made in DoCreate, so
// before it has run the control accessors return null and databases() must not be called.
TfrmConnectionWizard::TfrmConnectionWizard(QWidget* owner, TConnectionWizardSettings settings)
    : TvdForm(owner), settings_(std::move(settings)) {
  setObjectName(QStringLiteral("frmConnectionWizard"));
}

TfrmConnectionWizard::~TfrmConnectionWizard() {
  // A step that still waits stops, and its worker ends, before the pages it would fill go.
  stopping_ = true;
  steps_.clear();
}

void TfrmConnectionWizard::setTester(IConnectionTester* tester) {
  tester_ = tester;
}

void TfrmConnectionWizard::DoCreate() {
  databases_ = std::make_unique<TStringList>();
  // Set before names are added: databases() and the company page read the list by index and rely
  // on its order.
  databases_->SetSorted(true);

  setWindowTitle(QStringLiteral("Vendalore initialization wizard"));
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::CustomizeWindowHint);
  setProperty("HelpKeyword", QString::fromLatin1(kConnectionWizardHelpKeyword));
  setFixedSize(504, 388);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 8);
  layout->setSpacing(6);

  header_ = new TvdWizardHeader(this);
  header_->setFixedHeight(57);
  // One caption for each TConnectionWizardPage value in enum order, then the seventh, index 6, for
  // kConnectionErrorHeader. A new page shifts these along with the pictures in headerPicture.
  header_->SetCaptions({u"New Database Setup", u"Choose a server", u"Connecting to the server", u"Select your company",
                        u"Confirm successful access", u"Congratulations", u"Error Has Occured"});
  header_->SetComments(
      {u"", u"Choose a server from the list or enter the server name", u"Connecting to server.....",
       u"Select your company database", u""});
  layout->addWidget(header_);

  notebook_ = new TWizard(this);
  buildPages();
  notebook_->Loaded();
  auto* pageFrame = new QHBoxLayout;
  pageFrame->setContentsMargins(16, 4, 16, 0);
  pageFrame->addWidget(notebook_);
  layout->addLayout(pageFrame, 1);
  // Signals connected in buildPages lead to updateNextButton, which uses nextButton_. Until the
  // buttons exist, nothing may select a company row or change the name field.
  layout->addWidget(buildButtons());
}

// A radio button whose text wraps: the button, and beside it its caption as a label that a click on it
// passes on to the button.
QRadioButton* TfrmConnectionWizard::radioChoice(const QString& text, QWidget* page, QBoxLayout* layout) {
  auto* row = new QHBoxLayout;
  auto* button = new QRadioButton(page);
  // The button itself carries no text, so the caption is given to it as its accessible name for
  // screen readers.
  button->setAccessibleName(text);
  auto* caption = wrappedLabel(text, page);
  caption->setBuddy(button);
  caption->installEventFilter(this);
  // eventFilter finds the button through this map when the caption is clicked; a caption without
  // an entry would ignore clicks.
  captionButtons_[caption] = button;
  row->addWidget(button, 0, Qt::AlignTop);
  row->addWidget(caption, 1);
  layout->addLayout(row);
  return button;
}

// Adds the pages in the order of TConnectionWizardPage, because goTo and the switches over
// pageIndex() use the enum values as notebook indexes. A page put in between needs its enum value
// at the same place.
void TfrmConnectionWizard::buildPages() {
  const TConnectionWizardSettings& settings = settings_;

  // 0 "Info"
  QWidget* info = notebook_->AddPage(u"Info");
  auto* infoLayout = new QVBoxLayout(info);
  infoLayout->addWidget(wrappedLabel(
      QStringLiteral("The following steps will connect you to the Vendalore server.  To connect, you need the server "
                     "address, the registered company name, your login/user name and password.  If you don't have "
                     "any of these items, please ask your vendor or network administrator for assistance."),
      info));
  infoLayout->addSpacing(12);
  infoLayout->addWidget(new QLabel(QStringLiteral("What kind of company do you want to setup?"), info));
  serverKind_ = new QButtonGroup(info);
  publicServer_ = radioChoice(QStringLiteral("Public Server - when you are not sure, use this option"), info,
                              infoLayout);
  privateServer_ = radioChoice(
      QStringLiteral("Private Server - this is for customers who have their own server inside the company"), info,
      infoLayout);
  serverKind_->addButton(publicServer_);
  serverKind_->addButton(privateServer_);
  infoLayout->addStretch(1);

  // 1 "Server"
  QWidget* server = notebook_->AddPage(u"Server");
  auto* serverLayout = new QVBoxLayout(server);
  hostBox_ = new QComboBox(server);
  hostBox_->setEditable(true);
  // The settings' servers go in before the fixed addresses, since index 0 is selected below and
  // connectToServer gets the box's current text. With an empty publicServers the preselected host
  // would be localhost.
  for (const std::string& host : settings.publicServers) hostBox_->addItem(qText(host));
  for (const char* host : {"localhost", "192.168.1.1", "10.0.0.1"}) hostBox_->addItem(QString::fromLatin1(host));
  hostBox_->setCurrentIndex(0);
  serverLayout->addWidget(hostBox_);
  serverLayout->addWidget(wrappedLabel(
      QStringLiteral("If connecting to a company operated server you should obtain the server address from your "
                     "Network Administrator.\n\nOtherwise just continue."),
      server));
  auto* portRow = new QHBoxLayout;
  portRow->addWidget(new QLabel(QStringLiteral("Server port"), server));
  portEdit_ = new QLineEdit(server);
  portEdit_->setMaximumWidth(80);
  portRow->addWidget(portEdit_);
  portRow->addStretch(1);
  serverLayout->addLayout(portRow);
  serverLayout->addWidget(wrappedLabel(
      QStringLiteral("A server port is also provided by your Network Administrator. For the public Vendalore server "
                     "it will always be 7111."),
      server));
  auto* proxyRow = new QHBoxLayout;
  proxyButton_ = new QPushButton(QStringLiteral("Proxy Settings"), server);
  proxyRow->addWidget(proxyButton_);
  proxyRow->addWidget(wrappedLabel(
      QStringLiteral("If you are not connected dirrectly to the Internet, but you are using Proxy, you must enter "
                     "Proxy values here."),
      server),
      1);
  serverLayout->addLayout(proxyRow);
  serverLayout->addStretch(1);
  connect(proxyButton_, &QPushButton::clicked, this, [this] { guardedStep([&] { proxyClick(); }); });

  // 2 "Connecting"
  QWidget* connecting = notebook_->AddPage(u"Connecting");
  auto* connectingLayout = new QVBoxLayout(connecting);
  statusLabel_ = wrappedLabel(QString(), connecting);
  QPalette maroon = statusLabel_->palette();
  maroon.setColor(QPalette::WindowText, QColor(128, 0, 0));
  statusLabel_->setPalette(maroon);
  statusLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  connectingLayout->addWidget(statusLabel_);
  connectingLayout->addStretch(1);

  // 3 "Database"
  QWidget* databasePage = notebook_->AddPage(u"Database");
  auto* databaseLayout = new QVBoxLayout(databasePage);
  databaseLayout->addWidget(wrappedLabel(
      QStringLiteral("Type the name (or part of the name) of your Company and system will find your company "
                     "database."),
      databasePage));
  filterEdit_ = new QLineEdit(databasePage);
  // Lets eventFilter see the Down key before the edit field does, so the user can step from the
  // filter into the list.
  filterEdit_->installEventFilter(this);
  databaseLayout->addWidget(filterEdit_);
  databaseLayout->addWidget(new QLabel(QStringLiteral("From this list pick an existing company:"), databasePage));
  companyList_ = new QListWidget(databasePage);
  databaseLayout->addWidget(companyList_, 1);
  databaseLayout->addWidget(wrappedLabel(
      QStringLiteral("If you have problems finding your company, click on \"Get Help\" to contact your support "
                     "center."),
      databasePage));
  // textEdited reports typing only, not clear() or setText(); code that changes the filter has to
  // call fillCompanyList itself, as listDatabases does.
  connect(filterEdit_, &QLineEdit::textEdited, this, [this] { guardedStep([&] { fillCompanyList(); }); });
  connect(companyList_, &QListWidget::currentRowChanged, this, [this] { guardedStep([&] { updateNextButton(); }); });
  // A double click has already made the item current, so it can share nextClick, which reads the
  // current item.
  connect(companyList_, &QListWidget::itemDoubleClicked, this, [this] { guardedStep([&] { nextClick(); }); });

  // 4 "login"
  QWidget* login = notebook_->AddPage(u"login");
  auto* loginLayout = new QVBoxLayout(login);
  loginLayout->addWidget(wrappedLabel(
      QStringLiteral("This is the final step.\n\nEnter your user name and password to initialize your connection to "
                     "the server."),
      login));
  auto* loginGrid = new QGridLayout;
  userEdit_ = new QLineEdit(login);
  passwordEdit_ = new QLineEdit(login);
  passwordEdit_->setEchoMode(QLineEdit::Password);
  loginGrid->addWidget(new QLabel(QStringLiteral("User name"), login), 0, 0);
  loginGrid->addWidget(userEdit_, 0, 1);
  loginGrid->addWidget(new QLabel(QStringLiteral("Password"), login), 1, 0);
  loginGrid->addWidget(passwordEdit_, 1, 1);
  loginLayout->addLayout(loginGrid);
  loginLayout->addStretch(1);

  // 5 "final"
  QWidget* final = notebook_->AddPage(u"final");
  auto* finalLayout = new QVBoxLayout(final);
  finalLayout->addWidget(new QLabel(QStringLiteral("You have successfully connected to the Vendalore server."), final));
  finalLayout->addSpacing(8);
  finalLayout->addWidget(new QLabel(QStringLiteral("Please enter a name for this \"company\":"), final));
  nameEdit_ = new QLineEdit(final);
  finalLayout->addWidget(nameEdit_);
  finalLayout->addStretch(1);
  // Escaped because the address is put into markup twice, as the link target and as its visible
  // text. linkClick opens settings_.webSite itself, not the target reported by the label.
  const QString site = qText(settings.webSite).toHtmlEscaped();
  linkLabel_ = new QLabel(QStringLiteral("<a href=\"%1\">%1</a>").arg(site), final);
  linkLabel_->setToolTip(QStringLiteral("Click to go to site"));
  linkLabel_->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
  finalLayout->addWidget(linkLabel_);
  finalLayout->addWidget(new QLabel(QStringLiteral("Vendalore Development Team"), final));
  connect(linkLabel_, &QLabel::linkActivated, this, [this] { guardedStep([&] { linkClick(); }); });
  // textChanged, unlike textEdited, also fires for setText(), so Next follows the name that
  // testLogin proposes as well as one typed by the user.
  connect(nameEdit_, &QLineEdit::textChanged, this, [this] { guardedStep([&] { updateNextButton(); }); });
}

QWidget* TfrmConnectionWizard::buildButtons() {
  auto* panel = new QWidget(this);
  auto* row = new QHBoxLayout(panel);
  row->setContentsMargins(12, 0, 12, 0);
  helpButton_ = new QPushButton(QStringLiteral("&Get Help"), panel);
  helpButton_->setToolTip(QStringLiteral("Get Help Online"));
  backButton_ = new QPushButton(QStringLiteral("Back"), panel);
  nextButton_ = new QPushButton(QStringLiteral("Next"), panel);
  nextButton_->setDefault(true);
  cancelButton_ = new QPushButton(QStringLiteral("Cancel"), panel);
  // In a Qt dialog an auto-default button with the focus takes over the Enter key. Turned off for
  // these three, Enter stays with Next while Back or Cancel has the focus.
  for (QPushButton* button : {backButton_, nextButton_, cancelButton_}) button->setAutoDefault(false);
  row->addWidget(helpButton_);
  row->addStretch(1);
  row->addWidget(backButton_);
  row->addWidget(nextButton_);
  row->addSpacing(8);
  row->addWidget(cancelButton_);
  connect(helpButton_, &QPushButton::clicked, this, [this] { guardedStep([&] { helpClick(); }); });
  connect(backButton_, &QPushButton::clicked, this, [this] { guardedStep([&] { backClick(); }); });
  connect(nextButton_, &QPushButton::clicked, this, [this] { guardedStep([&] { nextClick(); }); });
  connect(cancelButton_, &QPushButton::clicked, this, [this] { guardedStep([&] { cancelClick(); }); });
  return panel;
}

void TfrmConnectionWizard::showEvent(QShowEvent* event) {
  TvdForm::showEvent(event);
  // A spontaneous show comes from the window system, for instance when a minimized window is
  // restored. Resetting then would throw the user back to the first page and wipe the entries.
  if (event->spontaneous()) return;
  guardedStep([&] {
    // The page is set first because updateButtons below derives the buttons, the header and the
    // focus from the current page.
    goTo(cwpInfo);
    portEdit_->setText(QStringLiteral("443"));
    userEdit_->clear();
    passwordEdit_->clear();
    nameEdit_->clear();
    updateButtons();
  });
}

bool TfrmConnectionWizard::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonRelease) {
    const auto caption = captionButtons_.find(watched);
    // click() acts like a press by the user, so it checks the button and unchecks the other one in
    // its group. The event is still passed on to the base class afterwards.
    if (caption != captionButtons_.end() && caption->second->isEnabled()) caption->second->click();
  }
  if (watched == filterEdit_ && event->type() == QEvent::KeyPress &&
      static_cast<QKeyEvent*>(event)->key() == Qt::Key_Down) {
    guardedStep([&] { companyListDown(); });
    // Consumes the key, so the edit field does not handle it as well.
    return true;
  }
  return TvdForm::eventFilter(watched, event);
}

int TfrmConnectionWizard::pageIndex() const { return notebook_->PageIndex(); }

int TfrmConnectionWizard::headerPage() const { return header_->PageNo(); }

std::vector<std::string> TfrmConnectionWizard::databases() const {
  std::vector<std::string> names;
  for (int i = 0; i < databases_->Count(); ++i) names.push_back(databases_->Get(i));
  return names;
}

void TfrmConnectionWizard::goTo(int page) { notebook_->SetPageIndex(page); }

// Takes a header number, not a notebook page: after a failure the notebook stays on Connecting (2)
// while the header shows 6.
void TfrmConnectionWizard::showHeader(int headerPage) {
  header_->SetPageNo(headerPage);
  QImage glyph(32, 32, QImage::Format_RGB32);
  // A new QImage has undefined pixels and RGB32 has no transparency, so the white ground has to be
  // laid before an icon with transparent parts is drawn on it.
  glyph.fill(Qt::white);
  QPainter painter(&glyph);
  painter.drawPixmap(0, 0, headerPicture(headerPage));
  // Ends the painting before the image is handed on; an image should not be passed around while a
  // painter is still active on it.
  painter.end();
  header_->SetGlyph(glyph);
}

// Kept apart from updateButtons because signals call it while the user types a name or moves
// through the company list. updateButtons sets the focus, which on the company page would jump
// back to the filter at each change of row.
void TfrmConnectionWizard::updateNextButton() {
  const int page = pageIndex();
  nextButton_->setText(page == cwpFinal ? QStringLiteral("Finish") : QStringLiteral("Next"));
  bool nextEnabled = page != cwpConnecting;
  // The current row is -1 when the list is empty or nothing is selected; there is then no company
  // to go on with.
  if (page == cwpDatabase && companyList_->currentRow() < 0) nextEnabled = false;
  // A connection without a name could not be told from a cancelled wizard.
  if (page == cwpFinal && nameEdit_->text().trimmed().isEmpty()) nextEnabled = false;
  nextButton_->setEnabled(nextEnabled);
}

// Belongs after a goTo. It puts back the normal header for the page, so a caller that wants a
// different one, such as showConnectError, has to call showHeader afterwards.
void TfrmConnectionWizard::updateButtons() {
  const int page = pageIndex();
  backButton_->setEnabled(page > cwpInfo);
  updateNextButton();
  showHeader(page);
  switch (page) {
    case cwpInfo: publicServer_->setFocus(); break;
    case cwpServer: hostBox_->setFocus(); break;
    case cwpDatabase: filterEdit_->setFocus(); break;
    case cwpLogin: userEdit_->setFocus(); break;
    case cwpFinal: nameEdit_->setFocus(); break;
    default: break;
  }
}

void TfrmConnectionWizard::nextClick() {
  // A double click in the company list comes here without passing through the button. The test
  // also keeps a second step from starting during a wait, as Next is disabled on the Connecting
  // page.
  if (!nextButton_->isEnabled()) return;
  switch (pageIndex()) {
    case cwpInfo:
      // Only a checked Public Server skips the Server page. With Private Server, or with neither
      // button checked, the user goes on to enter the host and port.
      if (publicServer_->isChecked()) {
        connectToServer(text8(hostBox_->currentText()));
        // Returns instead of breaking, since beginWait has already set the page, the buttons and
        // the header for the wait.
        return;
      }
      goTo(cwpServer);
      break;
    case cwpServer:
      connectToServer(text8(hostBox_->currentText()));
      return;
    case cwpDatabase: {
      const QListWidgetItem* item = companyList_->currentItem();
      if (item == nullptr) break;
      database_ = text8(item->text());
      goTo(cwpLogin);
      break;
    }
    case cwpLogin: {
      if (tester_ == nullptr) throw Exception(kNoTesterText);
      userName_ = text8(userEdit_->text());
      beginWait(QStringLiteral("Logging in to the company %1 on the server %2 as %3...")
                    .arg(qText(database_), qText(host_), qText(userName_)));
      // The stop source is kept so that backClick can stop just this step; waitEnded receives the
      // step's error, or null when there was none.
      step_ = steps_.start(testLogin(text8(passwordEdit_->text())),
                           [this](std::exception_ptr error) { waitEnded(std::move(error)); });
      return;
    }
    case cwpFinal: {
      const std::string name = text8(nameEdit_->text().trimmed());
      if (name.empty()) break;
      // Stored before the name is kept and the modal result set: if writing throws, the wizard
      // stays open on this page and connectionName() stays empty. Host, port and database are the
      // values used for the tests, not what the controls hold now.
      storeConnection(settings_.programFolder.empty() ? platform::specialFolder(platform::SpecialFolder::program)
                                                      : settings_.programFolder,
                      name, host_, port_, database_);
      connectionName_ = name;
      SetModalResult(mrOk);
      break;
    }
    default:
      goTo(pageIndex() + 1);
      break;
  }
  updateButtons();
}

void TfrmConnectionWizard::backClick() {
  if (waiting()) {
    // Back from a wait stops it; its end returns to the page it was started on.
    stopping_ = true;
    step_.request_stop();
    return;
  }
  const int page = pageIndex();
  if (page == cwpDatabase) {
    goTo(cwpServer);  // never back to "Connecting"
  } else if (page > cwpInfo) {
    // The Connecting page gets this far only after a failure, since a running wait was handled
    // above. 2 - 1 then gives the Server page, even if the attempt began on the Info or Login
    // page.
    goTo(page - 1);
  }
  updateButtons();
}

// Does not wait for the step to end: the stop is only requested, and the modal result is set at
// once. done() repeats the request if the step is still busy, which does no harm.
void TfrmConnectionWizard::cancelClick() {
  if (waiting()) {
    stopping_ = true;
    steps_.requestStop();
  }
  SetModalResult(mrCancel);
}

void TfrmConnectionWizard::done(int result) {
  if (waiting()) {
    stopping_ = true;
    steps_.requestStop();
  }
  TvdForm::done(result);
}

void TfrmConnectionWizard::helpClick() {
  getSupport(u"Connection wizard: " + hostBox_->currentText().toStdU16String());
}

void TfrmConnectionWizard::proxyClick() {
  // The proxy kept for the server named on the page is shown, and what is confirmed kept for it.
  if (tester_ != nullptr) {
    tester_->askProxyPassword(text8(hostBox_->currentText().trimmed()), TProxyWindowReason::settings);
  }
}

void TfrmConnectionWizard::linkClick() {
  platform::shellOpenWebAddress(settings_.webSite);
}

void TfrmConnectionWizard::connectToServer(const std::string& host) {
  // Checked before anything changes, so a throw leaves the page, the host and the old list as they
  // were.
  if (tester_ == nullptr) throw Exception(kNoTesterText);
  // Host and port are fixed here for the whole attempt. The login test, the messages and the
  // stored connection read these members, so a later edit on the Server page counts only after
  // another connect.
  host_ = host;
  port_ = text8(portEdit_->text());
  // Emptied before the attempt, so a failed or stopped connect does not leave the companies of the
  // previous server behind.
  databases_->Clear();
  beginWait(QStringLiteral("Connecting to the server %1 for its list of companies...").arg(qText(host_)));
  step_ = steps_.start(listDatabases(), [this](std::exception_ptr error) { waitEnded(std::move(error)); });
}

// Must run before steps_.start: it notes the page to return to and clears stopping_, which a step
// reads as an order to quit. tester_ must be set, which both callers check first.
void TfrmConnectionWizard::beginWait(const QString& text) {
  // Taken before goTo below; afterwards the current page would be Connecting, and a stop would
  // lead nowhere.
  waitFrom_ = pageIndex();
  stopping_ = false;
  QString said = text;
  const std::chrono::milliseconds bound = tester_->stallTime();
  if (bound.count() > 0) {
    // Rounds up to whole seconds, so a short bound is never announced as 0: 500 ms plus 999 is
    // 1499, giving 1, while 2000 ms plus 999 is 2999 and stays 2.
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(bound + std::chrono::milliseconds(999));
    said += QStringLiteral("\nThe wait ends when the server sends nothing for %1 seconds. Back or Cancel stops it.")
                .arg(seconds.count());
  } else {
    said += QStringLiteral("\nBack or Cancel stops the wait.");
  }
  statusLabel_->setText(said);
  goTo(cwpConnecting);
  updateButtons();
  showHeader(cwpConnecting);
  // Back stops the wait.
  backButton_->setEnabled(true);
}

// The common end of both steps. After a success there is nothing to do here, because the step has
// already moved to its next page itself.
void TfrmConnectionWizard::waitEnded(std::exception_ptr error) {
  // Tested before the error, because a stopped network call may end in an exception; what the user
  // stopped is not shown as a failure.
  if (stopping_) {
    stopping_ = false;
    goTo(waitFrom_);
    updateButtons();
    return;
  }
  if (!error) return;
  try {
    // An exception_ptr gives no access to its message; rethrowing it here is how what() is
    // reached.
    std::rethrow_exception(error);
  } catch (const std::exception& failure) {
    showConnectError(failure.what());
  }
}

void TfrmConnectionWizard::showConnectError(const std::string& reason) {
  goTo(cwpConnecting);
  // Resets the header to the Connecting page's own, so the error header has to be set after it, at
  // the end.
  updateButtons();
  statusLabel_->setText(QStringLiteral("Error occurred during connection to the server %1").arg(qText(host_)) +
                        QStringLiteral("\n") + qText(reason));
  showHeader(kConnectionErrorHeader);
}

TTask<> TfrmConnectionWizard::listDatabases() {
  IConnectionTester* tester = tester_;
  const std::string host = host_;
  const std::string port = port_;
  std::vector<std::string> names;
  for (;;) {
    // The worker gets copies of the host and port and the tester's pointer, so it does not touch
    // the wizard's members, which belong to the window's thread. The token carries the stop
    // request to the network call.
    auto listing =
        onWorkerThread([tester, host, port](std::stop_token stop) { return tester->databaseList(host, port, stop); });
    std::exception_ptr failure;
    TProxyWindowReason reason = TProxyWindowReason::settings;
    try {
      names = co_await listing;
    } catch (const EProxyConnectFailed& error) {
      // Kept for after the handler, where the stop is checked and the question asked. Other
      // exceptions are not caught and leave the step for waitEnded.
      failure = std::current_exception();
      reason = error.reason();
    }
    // Comes before the failure is looked at, so a stopped attempt does not bring up the proxy
    // dialog.
    if (stopping_) co_return;
    if (!failure) break;
    // A proxy took part: the person is asked about it once for each failure, and only what they confirm is
    // tried again.
    if (!tester->askProxyPassword(host, reason)) std::rethrow_exception(failure);
  }
  if (names.empty()) throw Exception(kNoDatabaseText);
  for (const std::string& name : names) databases_->Add(name);
  // clear() does not emit textEdited, so the list is filled by the explicit call below. The page
  // changes before that call because fillCompanyList ends in updateButtons, which works on the
  // current page.
  filterEdit_->clear();
  goTo(cwpDatabase);
  fillCompanyList();
}

// The password is taken by value: the coroutine goes on after the call that started it has
// returned, when a reference to the caller's temporary would dangle.
TTask<> TfrmConnectionWizard::testLogin(std::string password) {
  IConnectionTester* tester = tester_;
  const std::string user = userName_;
  const std::string database = database_;
  const std::string host = host_;
  const std::string port = port_;
  TLoginTestResult result;
  for (;;) {
    auto testing = onWorkerThread([tester, user, password, database, host, port](std::stop_token stop) {
      return tester->testLogin(user, password, database, host, port, stop);
    });
    result = co_await testing;
    if (stopping_) break;
    // Here the settings reason stands for a result without a proxy failure, so the answer, good or
    // bad, is final. Any other reason leads to the proxy question and, once confirmed, to another
    // test.
    if (result.proxy == TProxyWindowReason::settings) break;
    // Declining does not throw as it does in listDatabases; the last result is kept and its
    // failure text shown on the Login page.
    if (!tester->askProxyPassword(host, result.proxy)) break;
  }
  // The pool keeps the password in its encrypted store; the wizard has no further use for it.
  password.assign(password.size(), '\0');
  // After a stop the page is left alone, and waitEnded returns to the one the test was started on.
  if (stopping_) co_return;
  if (result.loggedIn) {
    goTo(cwpFinal);
    // Proposes the database name as the connection's name, which also enables Finish without any
    // typing unless the name is blank.
    nameEdit_->setText(qText(database_));
    updateButtons();
    co_return;
  }
  // The Login page is brought back before the message, so the user can correct the entries and
  // press Next again.
  goTo(cwpLogin);
  updateButtons();
  Application_MessageBoxW(kQuestionLoginTestFailed, platform::toWide(result.failure), u"Error", MB_OK | MB_ICONERROR);
}

void TfrmConnectionWizard::fillCompanyList() {
  QString filter = filterEdit_->text().toLower();
  // Up to five companies are listed without a filter. With six or more an empty filter stays empty
  // and the list does too, until the user types.
  if (filter.isEmpty() && databases_->Count() <= 5) filter = QStringLiteral("*");
  // A single letter is too short and counts as no filter: "a" lists nothing, while "ab" finds "Cab
  // Ltd", as both sides are compared in lower case. A typed "*" lists all companies.
  if (filter.size() < 2 && filter != QStringLiteral("*")) filter.clear();
  companyList_->clear();
  if (!filter.isEmpty()) {
    for (int i = 0; i < databases_->Count(); ++i) {
      const QString name = qText(databases_->Get(i));
      if (filter == QStringLiteral("*") || name.toLower().contains(filter)) companyList_->addItem(name);
    }
  }
  // Selects the first match, which enables Next and gives the Down key a row to start from; with
  // no match the row stays at -1 and Next is disabled.
  if (companyList_->count() > 0) companyList_->setCurrentRow(0);
  updateButtons();
}

void TfrmConnectionWizard::companyListDown() {
  // Once the list has the focus it handles further arrow keys itself; only the first Down passes
  // through here.
  companyList_->setFocus();
  if (companyList_->count() == 0) return;
  // Moves one row on but not past the end: with three rows, row 0 goes to 1, and row 2 stays at
  // min(3, 2) = 2. With nothing selected, -1 goes to 0.
  companyList_->setCurrentRow(std::min(companyList_->currentRow() + 1, companyList_->count() - 1));
}

std::string getNewConnection(IConnectionTester& tester, TConnectionWizardSettings settings) {
  const TvdFormPtr<TfrmConnectionWizard> wizard = vdMakeForm<TfrmConnectionWizard>(nullptr, std::move(settings));
  // The wizard keeps only a pointer to the tester, set before the window is shown because the
  // first Next may already need it.
  wizard->setTester(&tester);
  std::string name;
  // The name is copied out while the wizard still exists; a result other than mrOk leaves it
  // empty, which the caller reads as no new connection.
  if (wizard->ShowModal() == mrOk) name = wizard->connectionName();
  return name;
}

}  // namespace vd
