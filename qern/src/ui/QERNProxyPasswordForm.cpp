/*
 * Builds the proxy login window, fills it from a proxy record, runs it modally and hands the
 * outcome back to that record. showProxyPasswordDialog drives it: the form is made, fill puts the
 * proxy into the controls, ShowModal waits, and values and answer are then read and applied
 * together. The controls are the only state between those steps, so fill has to come before the
 * window shows: whether the host edit is empty decides both the panel that appears and the edit
 * that gets the focus. Handlers run through guardedStep, and each change of panels ends in
 * fitHeight.
 */
#include "qern/src/ui/QERNProxyPasswordForm.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFocusEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

#include "lib/common/vdExceptionHooks.h"
#include "lib/controls/vdDialogButtons.h"
#include "lib/controls/vdFormPtr.h"
#include "platform/CodePage.h"
#include "platform/ShellOpen.h"
#include "qern/src/QERNInit.h"

namespace vd {

namespace {

// The width never changes; the title wraps inside it, and fitHeight computes only the height.
constexpr int kFormWidth = 400;

// The proxy's strings are bytes and Qt's are UTF-16. fill converts with qText and values converts
// back with text8, so the two have to stay a matching pair.
QString qText(const std::string& text) { return QString::fromStdU16String(platform::toWide(text)); }
std::string text8(const QString& text) { return platform::fromWide(text.toStdU16String()); }

// Runs a control's handler; an exception that escapes it is reported instead of crossing Qt's signal code.
template <class Handler>
void guardedStep(Handler&& handler) {
  try {
    handler();
  } catch (...) {
    reportExceptionTakeCurrent();
  }
}

QFrame* panel(QWidget* parent, const char* name) {
  auto* frame = new QFrame(parent);
  frame->setObjectName(QString::fromLatin1(name));
  return frame;
}

// The knowledge-base link: one stop of the Tab chain, its link shown focused as the focus comes, so that Enter
// opens it at once (a plain label's link takes a Tab of its own after the label's).
class TLinkLabel : public QLabel {
 public:
  using QLabel::QLabel;

 protected:
  void focusInEvent(QFocusEvent* event) override {
    QLabel::focusInEvent(event);
    // Shift+Tab comes from behind, so the link is then looked for backwards; other reasons look
    // forwards. A mouse click is left out, as it did not come by way of the Tab chain.
    if (event->reason() != Qt::MouseFocusReason) QLabel::focusNextPrevChild(event->reason() != Qt::BacktabFocusReason);
  }
};

// The result given here is what answer() later reads from ModalResult(), so these buttons need no
// click handler in DoCreate.
TvdDialogButton* dialogButton(const QString& caption, TModalResult result, QWidget* parent) {
  auto* button = new TvdDialogButton(parent);
  button->setText(caption);
  button->SetModalResult(result);
  return button;
}

}  // namespace

// Keeps only the settings. The control pointers stay null until DoCreate has run, so fill, values
// and the click methods must not be called before that.
TfrmProxyPassword::TfrmProxyPassword(QWidget* owner, TProxyPasswordFormSettings settings)
    : TvdForm(owner), settings_(std::move(settings)) {
  setObjectName(QStringLiteral("frmProxyPassword"));
}

TfrmProxyPassword::~TfrmProxyPassword() = default;

void TfrmProxyPassword::DoCreate() {
  setWindowTitle(QStringLiteral("Proxy Connection Login"));
  // A small window with only the close box.
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  setFixedWidth(kFormWidth);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  // The title panel: one large label.
  QFrame* titlePanel = panel(this, "pnlTitle");
  // A child widget paints its own background only with auto-fill on; without it the Base role set
  // next would not show.
  titlePanel->setAutoFillBackground(true);
  titlePanel->setBackgroundRole(QPalette::Base);
  titlePanel->setFrameShape(QFrame::StyledPanel);
  auto* titleLayout = new QVBoxLayout(titlePanel);
  titleLayout->setContentsMargins(14, 12, 14, 12);
  titleLabel_ = new QLabel(QString::fromStdU16String(settings_.title), titlePanel);
  titleLabel_->setWordWrap(true);
  QFont large = titleLabel_->font();
  // Scales the font the label already has, so the title follows the system's size: 9 points become
  // 12.6.
  large.setPointSizeF(large.pointSizeF() * 1.4);
  large.setBold(true);
  titleLabel_->setFont(large);
  titleLayout->addWidget(titleLabel_);
  layout->addWidget(titlePanel);

  // The compact panel: the proxy as it stands, and the button that opens the server panel.
  compactPanel_ = panel(this, "pnlProxy");
  auto* compactLayout = new QHBoxLayout(compactPanel_);
  compactLayout->setContentsMargins(14, 10, 14, 0);
  proxyServerButton_ = new QPushButton(QStringLiteral("Proxy Server:"), compactPanel_);
  // Keeps Qt from treating this button as a candidate for the Enter key when it has the focus.
  proxyServerButton_->setAutoDefault(false);
  proxyLabel_ = new QLabel(compactPanel_);
  proxyLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  compactLayout->addWidget(proxyServerButton_);
  compactLayout->addWidget(proxyLabel_, 1);
  layout->addWidget(compactPanel_);

  // The login panel.
  QFrame* loginPanel = panel(this, "pnlLogin");
  auto* loginLayout = new QGridLayout(loginPanel);
  loginLayout->setContentsMargins(14, 10, 14, 4);
  loginLayout->setColumnStretch(1, 1);
  userEdit_ = new QLineEdit(loginPanel);
  passwordEdit_ = new QLineEdit(loginPanel);
  passwordEdit_->setEchoMode(QLineEdit::Password);
  savePasswordBox_ = new QCheckBox(QStringLiteral("Save Password"), loginPanel);
  auto* userLabel = new QLabel(QStringLiteral("User Name:"), loginPanel);
  userLabel->setBuddy(userEdit_);
  auto* passwordLabel = new QLabel(QStringLiteral("Password:"), loginPanel);
  passwordLabel->setBuddy(passwordEdit_);
  loginLayout->addWidget(userLabel, 0, 0);
  loginLayout->addWidget(userEdit_, 0, 1);
  loginLayout->addWidget(passwordLabel, 1, 0);
  loginLayout->addWidget(passwordEdit_, 1, 1);
  loginLayout->addWidget(savePasswordBox_, 2, 1);
  layout->addWidget(loginPanel);

  // The server panel, hidden until a proxy is to be named.
  serverPanel_ = panel(this, "pnlServer");
  auto* serverLayout = new QGridLayout(serverPanel_);
  serverLayout->setContentsMargins(14, 4, 14, 4);
  serverLayout->setColumnStretch(1, 1);
  hostEdit_ = new QLineEdit(serverPanel_);
  portEdit_ = new QLineEdit(serverPanel_);
  // fill overwrites this text; arrange puts the default back if the proxy came with an empty port.
  portEdit_->setText(QString::fromLatin1(kProxyDialogDefaultPort));
  portEdit_->setMaximumWidth(90);
  typeBox_ = new QComboBox(serverPanel_);
  // The position in this list is the type number itself: fill selects by it and values returns it,
  // so 0 is "Auto Detect" and 4 is "HTTP". Reordering the entries would change the meaning of
  // types already stored.
  typeBox_->addItems({QStringLiteral("Auto Detect"), QStringLiteral("Socks V4"), QStringLiteral("Socks V4A"),
                      QStringLiteral("Socks V5"), QStringLiteral("HTTP")});
  auto* hostLabel = new QLabel(QStringLiteral("Proxy Server:"), serverPanel_);
  hostLabel->setBuddy(hostEdit_);
  auto* portLabel = new QLabel(QStringLiteral("Port:"), serverPanel_);
  portLabel->setBuddy(portEdit_);
  typeLabel_ = new QLabel(QStringLiteral("SOCKS Mode:"), serverPanel_);
  typeLabel_->setBuddy(typeBox_);
  serverLayout->addWidget(hostLabel, 0, 0);
  serverLayout->addWidget(hostEdit_, 0, 1);
  serverLayout->addWidget(portLabel, 1, 0);
  serverLayout->addWidget(portEdit_, 1, 1, Qt::AlignLeft);
  serverLayout->addWidget(typeLabel_, 2, 0);
  serverLayout->addWidget(typeBox_, 2, 1, Qt::AlignLeft);
  // Connections always tunnel with HTTP CONNECT: the type is kept, never asked.
  typeLabel_->hide();
  typeBox_->hide();
  serverPanel_->hide();
  layout->addWidget(serverPanel_);
  // The edits of both panels in one column.
  int labelWidth = 0;
  for (const QLabel* label : {userLabel, passwordLabel, hostLabel, portLabel, typeLabel_}) {
    labelWidth = std::max(labelWidth, label->sizeHint().width());
  }
  // Both grids have the same left margin of 14, so an equal first column is enough to line up
  // their edits. The width is the widest of the five labels.
  loginLayout->setColumnMinimumWidth(0, labelWidth);
  serverLayout->setColumnMinimumWidth(0, labelWidth);

  // The bottom panel: the knowledge-base link and the buttons.
  QFrame* bottomPanel = panel(this, "pnlBottom");
  auto* bottomLayout = new QVBoxLayout(bottomPanel);
  bottomLayout->setContentsMargins(14, 6, 14, 12);
  bottomLayout->setSpacing(8);
  // The href is only a marker that makes the text a link. The label reports the activation, and
  // linkClick opens the page from the settings without looking at the href.
  linkLabel_ = new TLinkLabel(QStringLiteral("<a href=\"knowledge-base\">Read more on Vendalore Knowledge Base</a>"),
                              bottomPanel);
  linkLabel_->setTextFormat(Qt::RichText);
  linkLabel_->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
  // Comes after the interaction flags, because setting those changes the label's focus policy too.
  linkLabel_->setFocusPolicy(Qt::StrongFocus);
  bottomLayout->addWidget(linkLabel_);
  auto* buttons = new QHBoxLayout;
  helpButton_ = new QPushButton(QStringLiteral("Get Help Online"), bottomPanel);
  noProxyButton_ = dialogButton(QStringLiteral("No Proxy"), mrYes, bottomPanel);
  okButton_ = dialogButton(QStringLiteral("Ok"), mrOk, bottomPanel);
  okButton_->SetDefault(true);
  cancelButton_ = dialogButton(QStringLiteral("Cancel"), mrCancel, bottomPanel);
  cancelButton_->SetCancel(true);
  buttons->addWidget(helpButton_);
  buttons->addStretch(1);
  buttons->addWidget(noProxyButton_);
  buttons->addWidget(okButton_);
  buttons->addWidget(cancelButton_);
  bottomLayout->addLayout(buttons);
  layout->addWidget(bottomPanel);
  installDialogKeys(this);

  // Tab goes from the proxy (its button, or the server panel where it is to be named) to its login, then to
  // the link and the buttons.
  setTabOrder(proxyServerButton_, hostEdit_);
  // Each call puts its second widget right after its first, so the chain has to be built from
  // front to back. Qt skips hidden widgets, which lets one chain serve both layouts. Left to the
  // order of creation, the server panel would come after the login it belongs before.
  setTabOrder(hostEdit_, portEdit_);
  setTabOrder(portEdit_, typeBox_);
  setTabOrder(typeBox_, userEdit_);
  setTabOrder(userEdit_, passwordEdit_);
  setTabOrder(passwordEdit_, savePasswordBox_);
  setTabOrder(savePasswordBox_, linkLabel_);
  setTabOrder(linkLabel_, helpButton_);
  setTabOrder(helpButton_, noProxyButton_);
  setTabOrder(noProxyButton_, okButton_);
  setTabOrder(okButton_, cancelButton_);

  connect(proxyServerButton_, &QPushButton::clicked, this, [this] { guardedStep([&] { proxyServerClick(); }); });
  connect(helpButton_, &QPushButton::clicked, this, [this] { guardedStep([&] { helpClick(); }); });
  connect(linkLabel_, &QLabel::linkActivated, this, [this] { guardedStep([&] { linkClick(); }); });
}

void TfrmProxyPassword::fill(const TQERNProxyInfo& info) {
  // Host "proxy1" and port "8080" show as "proxy1:8080". With an empty host the label would read
  // ":8080", but arrange hides the compact panel then.
  proxyLabel_->setText(qText(info.host + ":" + info.port));
  userEdit_->setText(qText(info.userName));
  passwordEdit_->setText(qText(info.password));
  hostEdit_->setText(qText(info.host));
  portEdit_->setText(qText(info.port));
  // With five entries, types 0 to 4 select themselves and a type of 7 selects nothing (-1), which
  // arrange turns into entry 0 when the window shows.
  typeBox_->setCurrentIndex(info.type < typeBox_->count() ? info.type : -1);
  savePasswordBox_->setChecked(info.savePassword);
}

TProxyPasswordValues TfrmProxyPassword::values() const {
  TProxyPasswordValues values;
  values.userName = text8(userEdit_->text());
  values.password = text8(passwordEdit_->text());
  // Blanks around host and port are cut, as they easily come along with pasted text. User name and
  // password are taken exactly as typed, since a blank may belong to them.
  values.host = text8(hostEdit_->text().trimmed());
  values.port = text8(portEdit_->text().trimmed());
  // No selection is -1, which the cast alone would turn into 255; it is raised to 0 first.
  values.type = static_cast<std::uint8_t>(std::max(typeBox_->currentIndex(), 0));
  values.savePassword = savePasswordBox_->isChecked();
  return values;
}

TProxyPasswordButton TfrmProxyPassword::answer() const {
  switch (ModalResult()) {
    case mrOk: return TProxyPasswordButton::Ok;
    case mrYes: return TProxyPasswordButton::NoProxy;
    default: return TProxyPasswordButton::Cancel;
  }
}

void TfrmProxyPassword::setVisible(bool visible) {
  // Only the step from hidden to visible lays the panels out. A repeated call on a visible window
  // would otherwise fold the server panel that proxyServerClick had opened. If arrange throws, the
  // error is reported and the window still shows.
  if (visible && !isVisible()) guardedStep([&] { arrange(); });
  TvdForm::setVisible(visible);
}

void TfrmProxyPassword::arrange() {
  // With a proxy the compact layout; without one, the server panel to name it.
  const bool haveProxy = !hostEdit_->text().trimmed().isEmpty();
  // Exactly one of the two panels is visible. A host of blanks counts as none, as it does in
  // showEvent.
  compactPanel_->setVisible(haveProxy);
  serverPanel_->setVisible(!haveProxy);
  if (portEdit_->text().isEmpty()) portEdit_->setText(QString::fromLatin1(kProxyDialogDefaultPort));
  if (typeBox_->currentIndex() < 0) typeBox_->setCurrentIndex(0);
  // Help only where a program installed some.
  helpButton_->setEnabled(hasQERNOnlineHelpHook());
  // Has to be last: hidden panels take no room in the layout, so the height is right only once
  // their visibility is settled.
  fitHeight();
}

// Drops the layout's cached sizes and activates it again, so that panels just shown or hidden
// count. The wrapped title makes the height depend on the width, hence the height-for-width
// question before the plain size hint.
void TfrmProxyPassword::fitHeight() {
  QLayout* layout = this->layout();
  layout->invalidate();
  layout->activate();
  const int height =
      layout->hasHeightForWidth() ? layout->totalHeightForWidth(width()) : layout->totalSizeHint().height();
  resize(width(), height);
}

void TfrmProxyPassword::showEvent(QShowEvent* event) {
  TvdForm::showEvent(event);
  // Spontaneous events come from the window system, for instance when a minimised window is
  // restored; the focus then stays where the person left it.
  if (event->spontaneous()) return;
  guardedStep([&] {
    raise();
    activateWindow();
    // No host: the host edit. A host but no user name: the user edit. Both present: the password
    // edit, even if a password is already filled in.
    QWidget* first = passwordEdit_;
    if (hostEdit_->text().trimmed().isEmpty()) {
      first = hostEdit_;
    } else if (userEdit_->text().isEmpty()) {
      first = userEdit_;
    }
    first->setFocus(Qt::OtherFocusReason);
  });
}

// The server edits already hold what fill put there, so the person changes the current proxy
// instead of starting from blank. The panel is shown before its host edit gets the focus, and
// nothing here switches back to the compact panel.
void TfrmProxyPassword::proxyServerClick() {
  serverPanel_->show();
  compactPanel_->hide();
  fitHeight();
  hostEdit_->setFocus(Qt::OtherFocusReason);
}

void TfrmProxyPassword::helpClick() { callQERNOnlineHelpHook(); }

void TfrmProxyPassword::linkClick() { platform::shellOpenWebAddress(settings_.knowledgeBasePage); }

bool showProxyPasswordDialog(TQERNProxyInfo& info, bool flag, const TProxyPasswordFormSettings& settings) {
  // Works on a copy, since the title may be replaced and the registered settings serve later calls
  // too.
  TProxyPasswordFormSettings shown = settings;
  if (flag) shown.title = shown.settingsTitle;
  const TvdFormPtr<TfrmProxyPassword> form = vdMakeForm<TfrmProxyPassword>(nullptr, std::move(shown));
  form->fill(info);
  form->ShowModal();
  // Read after the modal loop but while the form still lives, as the values exist only in its
  // edits.
  TProxyPasswordValues values = form->values();
  const bool answered = applyProxyPasswordAnswer(info, form->answer(), values);
  // Overwrites the password characters in this local copy. It must follow
  // applyProxyPasswordAnswer, which takes the password from the same values.
  values.password.assign(values.password.size(), '\0');
  return answered;
}

void registerQERNProxyPasswordForm(TProxyPasswordFormSettings settings) {
  // The closure owns its settings, so they last as long as the installed dialog does.
  setProxyPasswordDialog([settings = std::move(settings)](TQERNProxyInfo& info, bool flag) {
    return showProxyPasswordDialog(info, flag, settings);
  });
}

void unregisterQERNProxyPasswordForm() { setProxyPasswordDialog({}); }

}  // namespace vd
