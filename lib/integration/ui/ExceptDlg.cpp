/*
 * Routes unexpected exceptions to a silent report, the error-report form, a message box or the
 * exception dialog. TvdExceptionApplication::notify catches what escapes an event handler and
 * passes it to ApplicationHandleException, while HandleThreadException queues a worker's exception
 * to the application's thread. Both end in ShowExceptionDialog, which runs one shared dialog
 * modally, or in the plain box while dialogShowing is set. The dialog shows the message at once
 * and builds the longer report after its first painting. Exceptions travel as exception_ptr and
 * are sorted by rethrowing them, so the helpers need a non-null pointer.
 */
#include "lib/integration/ui/ExceptDlg.h"

#include <QClipboard>
#include <QFrame>
#include <QGuiApplication>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QStyle>
#include <QThread>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <typeinfo>
#include <variant>

#include "lib/common/tools.h"
#include "lib/common/vdMM_Utils.h"
#include "lib/controls/OnlineSupport.h"
#include "lib/integration/ui/ExceptSend.h"
#include "platform/CodePage.h"
#include "qern/src/QERNExceptions.h"

namespace vd {

std::u16string supportTitle;

namespace {

QString fromUtf8(const std::string& text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}
QString qs(const std::u16string& text) { return QString::fromStdU16String(text); }

// Atomic because HandleThreadException reads it on the worker's thread.
std::atomic<bool> handlerInstalled{false};
bool dialogShowing = false;  // the user-interface thread's

// The QPointer turns null when the dialog is destroyed, which is how ShowExceptionDialog knows
// that it must create a new one.
QPointer<TExceptionDialog>& dialogInstance() {
  static QPointer<TExceptionDialog> instance;
  return instance;
}

// Allocated once and not freed, as is the slot below, so that both stay usable while static
// objects are being destroyed at exit.
std::mutex& haltLock() {
  static auto* lock = new std::mutex;
  return *lock;
}

TProcessHalt& haltSlot() {
  static auto* halt = new TProcessHalt;
  return *halt;
}

void haltProcess(int exitCode) {
  TProcessHalt halt;
  {
    // The function is copied under the lock and called after its release, so a replacement may
    // itself call setProcessHalt without a deadlock. With none set, _exit ends the process without
    // running exit handlers or static destructors.
    std::lock_guard guard(haltLock());
    halt = haltSlot();
  }
  if (halt) halt(exitCode);
  else ::_exit(exitCode);
}

// The message of the exception in UTF-8; "Unknown exception" for one of no known kind.
std::string messageOf(const std::exception_ptr& exception) {
  try {
    std::rethrow_exception(exception);
  } catch (const std::exception& error) {
    return error.what();
  } catch (...) {
    return "Unknown exception";
  }
}

// Reports it with the visible flag, through the exception form when it is one.
void reportVisible(const std::exception_ptr& exception) {
  try {
    std::rethrow_exception(exception);
  } catch (const std::exception& error) {
    reportException(error, true, std::string());
  } catch (...) {
    reportException("Unknown exception", nullptr, 0, std::string(), true);
  }
}

// Errors in the program's own logic: reported for the developers, never shown.
bool isProgrammingError(const std::exception_ptr& exception) {
  // The standard library's bad_cast, bad_typeid, bad_function_call, bad_optional_access,
  // bad_variant_access and bad_weak_ptr derive directly from std::exception, so the logic_error
  // clause does not catch them and each has its own. A runtime_error matches none of the clauses
  // and gives false, unless it is one of the three E types.
  try {
    std::rethrow_exception(exception);
  } catch (const EInvalidOperation&) {
    return true;
  } catch (const EListError&) {
    return true;
  } catch (const EStringListError&) {
    return true;
  } catch (const std::logic_error&) {
    return true;  // out_of_range, invalid_argument, length_error, domain_error, bad_optional_access, ...
  } catch (const std::bad_cast&) {
    return true;
  } catch (const std::bad_typeid&) {
    return true;
  } catch (const std::bad_function_call&) {
    return true;
  } catch (const std::bad_optional_access&) {
    return true;
  } catch (const std::bad_variant_access&) {
    return true;
  } catch (const std::bad_weak_ptr&) {
    return true;
  } catch (...) {
    return false;
  }
}

// Catches by reference to E, so classes derived from E count as well.
template <class E>
bool isKind(const std::exception_ptr& exception) {
  try {
    std::rethrow_exception(exception);
  } catch (const E&) {
    return true;
  } catch (...) {
    return false;
  }
}

// Line breaks as CR LF, whatever the message had.
std::u16string withCrLf(std::u16string_view text) {
  std::u16string result;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == u'\r') {
      result += u"\r\n";
      // Skips the LF of a CR LF pair, which would otherwise give a second line break: "a\r\nb"
      // stays as it is, and "a\rb" and "a\nb" both become it.
      if (i + 1 < text.size() && text[i + 1] == u'\n') ++i;
    } else if (text[i] == u'\n') {
      result += u"\r\n";
    } else {
      result += text[i];
    }
  }
  return result;
}

std::u16string ensureCrLfAtEnd(std::u16string text) {
  if (text.size() < 2 || text.compare(text.size() - 2, 2, u"\r\n") != 0) text += u"\r\n";
  return text;
}

// Empty lines at the end are dropped and those in between kept: "a\r\n\r\nb\r\n" gives "a", "" and
// "b". An empty text gives no lines at all.
TReportLines linesOf(const QString& text) {
  TReportLines lines;
  const QStringList parts = QString(text).replace("\r\n", "\n").split('\n');
  for (const QString& part : parts) lines.push_back(part.toStdString());
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

// Also the height of the collapsed dialog, as SetDetailsVisible takes it from the bevel's
// position. The message ends at 8 + 104 = 112 and the lowest button at 89 + 24 = 113, so both stay
// above it.
constexpr int kBevelTop = 119;

}  // namespace

// ---- The dialog -----------------------------------------------------------------------------------------

TExceptionDialog::TExceptionDialog(QWidget* owner) : TvdForm(owner) {
  setObjectName("ExceptionDialog");
  const QString title = QGuiApplication::applicationDisplayName();
  setWindowTitle(QString("%1 - application error").arg(title));
  // Remembered for showEvent, which puts off building the report only for a dialog made on the
  // application's thread.
  createdOnMainThread_ = QCoreApplication::instance() != nullptr &&
                         QThread::currentThread() == QCoreApplication::instance()->thread();

  TextLabel = new QPlainTextEdit(this);
  TextLabel->setReadOnly(true);
  TextLabel->setFrameShape(QFrame::NoFrame);
  TextLabel->setToolTip("Use Ctrl+C to copy the report to the clipboard");
  TextLabel->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  TextLabel->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  TextLabel->setGeometry(56, 8, 276, 104);

  OkBtn = new QPushButton("&OK", this);
  OkBtn->setDefault(true);
  SendBtn = new QPushButton("&Send", this);
  HelpBtn = new QPushButton("&Get Help", this);
  HelpBtn->setToolTip("Show or hide additional information");
  DetailsBtn = new QPushButton("&Details", this);
  DetailsBtn->setToolTip("Show or hide additional information");
  int top = 8;
  for (QPushButton* button : {OkBtn, SendBtn, HelpBtn, DetailsBtn}) {
    button->setGeometry(348, top, 80, 24);
    top += 27;
  }
  Bevel = new QFrame(this);
  Bevel->setFrameShape(QFrame::HLine);
  Bevel->setFrameShadow(QFrame::Sunken);
  Bevel->setGeometry(0, kBevelTop, 436, 2);

  DetailsMemo = new QPlainTextEdit(this);
  DetailsMemo->setReadOnly(true);
  QFont courier("Courier New");
  courier.setStyleHint(QFont::Monospace);
  DetailsMemo->setFont(courier);
  DetailsMemo->setLineWrapMode(QPlainTextEdit::NoWrap);
  DetailsMemo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  DetailsMemo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);

  resize(436, expandedClientHeight_);
  connect(OkBtn, &QPushButton::clicked, this, [this] { SetModalResult(mrOk); });
  connect(SendBtn, &QPushButton::clicked, this, [this] { Send(); });
  connect(HelpBtn, &QPushButton::clicked, this, [this] { GetHelp(); });
  connect(DetailsBtn, &QPushButton::clicked, this, [this] { SetDetailsVisible(!detailsVisible_); });
  auto* copy = new QShortcut(QKeySequence::Copy, this);
  copy->setContext(Qt::WindowShortcut);
  connect(copy, &QShortcut::activated, this, [this] { CopyReportToClipboard(); });
  // Must come after the bevel has its place, because this first call takes the collapsed height
  // from it.
  SetDetailsVisible(false);
}

void TExceptionDialog::SetException(std::exception_ptr exception, const std::string& thread) {
  exception_ = std::move(exception);
  thread_ = thread;
  // A report built for an earlier exception no longer counts, so the next showing builds a new
  // one.
  detailsBuilt_ = false;
  DetailsMemo->clear();
  // A null exception empties the dialog and lets go of the one held before.
  if (!exception_) {
    TextLabel->clear();
    return;
  }
  std::u16string text = withCrLf(platform::toWide(messageOf(exception_), platform::CP_UTF8));
  // "Disk full" becomes "Disk full.", a message that already ends in a dot is left alone, and an
  // empty one becomes a single dot.
  if (text.empty() || text.back() != u'.') text += u'.';
  TextLabel->setPlainText(qs(text));
}

std::u16string TExceptionDialog::MessageText() const {
  // The text widget hands its lines back separated by LF, so the CR LF breaks have to be restored.
  return withCrLf(TextLabel->toPlainText().toStdU16String());
}

void TExceptionDialog::SetDetailsVisible(bool visible) {
  QString caption = DetailsBtn->text();
  // Takes the old arrows off first, or they would pile up with each switch: "&Details >>" goes
  // back to "&Details" and then becomes "<< &Details".
  caption.remove('<').remove('>');
  caption = caption.trimmed();
  if (visible) {
    DetailsBtn->setText("<< " + caption);
    const QScreen* screen = this->screen();
    // Collapsing fixed the minimum and maximum height at the same value, so the limits must be
    // opened before the resize can take effect. With the bevel at 119 the smallest expanded height
    // is 219.
    setMinimumHeight(collapsedHeight_ + 100);
    setMaximumHeight(screen != nullptr ? screen->size().height() : QWIDGETSIZE_MAX);
    resize(width(), expandedClientHeight_);
    DetailsMemo->show();
    DetailsMemo->setEnabled(true);
  } else {
    // Keeps the height the user gave the open dialog for the next expansion. The first call, from
    // the constructor, has no collapsed height yet and leaves the initial 266; a call on an
    // already collapsed dialog must not store the collapsed height here.
    if (detailsVisible_ && collapsedHeight_ != 0) expandedClientHeight_ = height();
    DetailsBtn->setText(caption + " >>");
    if (collapsedHeight_ == 0) collapsedHeight_ = Bevel->y();
    setMinimumHeight(collapsedHeight_);
    setMaximumHeight(collapsedHeight_);
    resize(width(), collapsedHeight_);
    DetailsMemo->hide();
    DetailsMemo->setEnabled(false);
  }
  detailsVisible_ = visible;
}

// Needs an exception set by SetException, since it rethrows it to reach the object. One that is
// not a std::exception is logged with a null pointer, so the report is still made.
void TExceptionDialog::BuildDetails() {
  QApplication::setOverrideCursor(Qt::WaitCursor);
  TReportLines lines;
  try {
    std::rethrow_exception(exception_);
  } catch (const std::exception& error) {
    buildExceptionLog(&error, TReportInfo{thread_, roDefault}, lines);
  } catch (...) {
    buildExceptionLog(nullptr, TReportInfo{thread_, roDefault}, lines);
  }
  QString text;
  for (const auto& line : lines) text += fromUtf8(line) + "\n";
  DetailsMemo->setPlainText(text);
  DetailsMemo->moveCursor(QTextCursor::Start);
  for (QPushButton* button : {OkBtn, DetailsBtn, SendBtn}) button->setEnabled(true);
  OkBtn->setFocus();
  detailsBuilt_ = true;
  QApplication::restoreOverrideCursor();
}

std::u16string TExceptionDialog::ReportAsText() const {
  return ensureCrLfAtEnd(MessageText()) + u"\r\n" + withCrLf(DetailsMemo->toPlainText().toStdU16String());
}

void TExceptionDialog::CopyReportToClipboard() {
  QGuiApplication::clipboard()->setText(qs(ReportAsText()));
  QApplication::beep();
}

void TExceptionDialog::Send() {
  // Hidden before the report is sent. The texts come from the widgets, so the details are empty
  // when the report has not been built yet. The modal result at the end lets ShowModal return.
  hide();
  const TReportLines message = linesOf(TextLabel->toPlainText());
  const TReportLines details = linesOf(DetailsMemo->toPlainText());
  SendException("New bug", &message, &details, nullptr, true);
  SetModalResult(mrOk);
}

void TExceptionDialog::GetHelp() { getSupport(supportTitle + u": Exception Dialog"); }

void TExceptionDialog::showEvent(QShowEvent* event) {
  TvdForm::showEvent(event);
  SendBtn->setVisible(true);
  // OK, Details and Send stay disabled until BuildDetails has filled the report and enables them.
  for (QPushButton* button : {OkBtn, DetailsBtn, SendBtn}) button->setEnabled(detailsBuilt_);
  QApplication::beep();
  const bool onMainThread = QThread::currentThread() == thread();
  if (createdOnMainThread_ && onMainThread) {
    // Built once the dialog has painted itself: the report takes a moment.
    QMetaObject::invokeMethod(this, [this] {
      repaint();
      // Checked again because the call is queued, and the report may have been built in the
      // meantime.
      if (!detailsBuilt_) BuildDetails();
    }, Qt::QueuedConnection);
  } else {
    BuildDetails();
  }
}

void TExceptionDialog::resizeEvent(QResizeEvent* event) {
  TvdForm::resizeEvent(event);
  Bevel->setGeometry(0, kBevelTop, width(), 2);
  const int top = kBevelTop + 6;
  // At 436 by 266 the memo starts at 125 and measures 420 by 138. In the collapsed dialog the
  // height would be 119 - 125 - 3 = -9, which the max turns into 0.
  DetailsMemo->setGeometry(8, top, std::max(0, width() - 16), std::max(0, height() - top - 3));
}

void TExceptionDialog::paintEvent(QPaintEvent* event) {
  TvdForm::paintEvent(event);
  QPainter painter(this);
  const QIcon icon = style()->standardIcon(QStyle::SP_MessageBoxCritical);
  const int size = 32;
  // Places the icon left of the message: 56 - 15 - 32 gives x = 9.
  painter.drawPixmap(TextLabel->x() - 15 - size, TextLabel->y(), icon.pixmap(size, size));
}

// ---- Routing --------------------------------------------------------------------------------------------

bool ExceptionDialogShowing() { return dialogShowing; }

void ShowStandardExceptionBox(std::exception_ptr exception) {
  errorMessage("integration.exception", platform::toWide(messageOf(exception), platform::CP_UTF8));
}

void ShowExceptionDialog(std::exception_ptr exception, const std::string& threadDescription) {
  QPointer<TExceptionDialog>& instance = dialogInstance();
  if (!instance) instance = vdCreateForm<TExceptionDialog>(nullptr);
  // There is one dialog, and it cannot be opened a second time while in use. The exception is
  // reported instead, and EAbort tells the caller that nothing more is to be shown; both handlers
  // in this code swallow it.
  if (dialogShowing || instance->isVisible() || !instance->isEnabled() ||
      QApplication::activeModalWidget() == instance) {
    reportVisible(exception);
    throw EAbort();
  }
  dialogShowing = true;
  // Clears the flag on every way out, also when ShowModal throws; a flag left set would send all
  // later exceptions to the plain box.
  struct ShowingEnd {
    ~ShowingEnd() { dialogShowing = false; }
  } showingEnd;
  instance->SetException(exception, threadDescription);
  instance->SetDetailsVisible(false);
  instance->ShowModal();
  // Tested after the dialog has closed, so the user sees the exception itself before the notice
  // that the program ends.
  const bool fatal = isKind<EOutOfMemoryFatal>(exception);
  if (fatal) {
    Application_MessageBoxW("integration.fatalError",
                            u"The Vendalore system is currently unstable and will be terminated.\r\n"
                            u"If the problem persists, please contact Vendalore Live Support.",
                            u"Fatal Error", MB_OK | MB_ICONERROR);
    haltProcess(203);
  }
  // Reached after a fatal exception too when a replaced halt function returns. The dialog may have
  // been destroyed while it was open, hence the test; otherwise it drops the exception and is
  // freed, and the next call creates a new one.
  if (instance) {
    instance->SetException(nullptr, std::string());
    TvdCustomForm::Free(instance);
  }
}

void ApplicationHandleException(std::exception_ptr exception) {
  if (!exception) return;
  try {
    // The order of the tests decides the outcome: EAbort ends silently before anything can report
    // it, and programming errors and connection failures return before the dialog is reached.
    if (isKind<EAbort>(exception)) return;
    if (isProgrammingError(exception)) {
      try {
        std::rethrow_exception(exception);
      } catch (const std::exception& error) {
        reportException(error, false, std::string());
      }
      return;
    }
    if (isKind<QERNConnectException>(exception)) {
      // While the dialog is open, its own message and details are sent and it closes; otherwise
      // the form gets the connection failure's message as its title argument.
      if (dialogShowing && dialogInstance()) dialogInstance()->Send();
      else SendException(messageOf(exception), nullptr, nullptr, nullptr, true);
      return;
    }
    // A VDUserException is shown to the user but not reported.
    if (!isKind<VDUserException>(exception)) reportVisible(exception);
    if (dialogShowing) ShowStandardExceptionBox(exception);
    else ShowExceptionDialog(exception);
  } catch (const EAbort&) {
  } catch (...) {
    // The handler must not become a new unhandled exception.
    reportExceptionTakeCurrent();
  }
}

void HandleThreadException(std::exception_ptr exception, const std::string& threadDescription) {
  if (!exception) return;
  QCoreApplication* application = QCoreApplication::instance();
  // With no application object or no installed handler there is no one to show it, so it is
  // reported right here on the calling thread.
  if (application == nullptr || !handlerInstalled) {
    reportVisible(exception);
    return;
  }
  // The lambda holds its own copies of the pointer and the description, so the exception outlives
  // the worker, which does not wait for the dialog.
  QMetaObject::invokeMethod(application, [exception, threadDescription] {
    try {
      // What is not a std::exception is reported only; the others go to the box or the dialog.
      if (!isKind<std::exception>(exception)) {
        reportVisible(exception);
      } else if (dialogShowing) {
        ShowStandardExceptionBox(exception);
      } else {
        ShowExceptionDialog(exception, threadDescription);
      }
    } catch (const EAbort&) {
    } catch (...) {
      reportExceptionTakeCurrent();
    }
  }, Qt::QueuedConnection);
}

bool TvdExceptionApplication::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (...) {
    // Qt does not support exceptions passing through its event loop, so each one ends here and the
    // event counts as not handled.
    if (handlerInstalled) ApplicationHandleException(std::current_exception());
    else reportExceptionTakeCurrent();
    return false;
  }
}

void InitializeHandler() {
  installErrorReportScreenHooks();
  handlerInstalled = true;
}

void UnInitializeHandler() {
  // Reverse order of the installation: the flag falls first, so new exceptions are only reported
  // while the hooks are being removed.
  handlerInstalled = false;
  uninstallErrorReportScreenHooks();
}

bool HandlerInstalled() { return handlerInstalled; }

void setProcessHalt(TProcessHalt halt) {
  std::lock_guard guard(haltLock());
  // An empty function brings back the default end through _exit.
  haltSlot() = std::move(halt);
}

}  // namespace vd
