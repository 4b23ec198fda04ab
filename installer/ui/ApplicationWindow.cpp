/*
 * Turns Qt's commitDataRequest signal into a question to the attached wizard. The constructor
 * publishes the window in g_instance and connects the signal; queryEndSession asks the wizard
 * through its close query or a close event and, on a yes, shuts everything down; on a no, or when
 * asking throws, commitDataRequest vetoes the session end where interaction is allowed.
 */
#include "installer/ui/ApplicationWindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QSessionManager>

#include "lib/common/vdExceptionHooks.h"
#include "lib/integration/ui/ExceptDlg.h"

namespace vd {

namespace {

TfrmApplicationWindow* g_instance = nullptr;

}  // namespace

TfrmApplicationWindow::TfrmApplicationWindow(QWidget* owner) : TvdForm(owner) {
  setObjectName(QStringLiteral("frmApplicationWindow"));
  resize(417, 245);
  QFont font(QStringLiteral("Tahoma"));
  font.setPointSize(8);
  setFont(font);
  g_instance = this;
  if (auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
    // Direct, so that the handler runs inside the signal: the session manager has to be answered
    // before the emission returns.
    connect(application, &QGuiApplication::commitDataRequest, this,
            [this](QSessionManager& manager) { commitDataRequest(manager); }, Qt::DirectConnection);
  }
}

TfrmApplicationWindow::~TfrmApplicationWindow() {
  attachWizard(nullptr);
  // A window made later may have taken over the pointer; only its current holder clears it.
  if (g_instance == this) g_instance = nullptr;
}

TfrmApplicationWindow* TfrmApplicationWindow::instance() { return g_instance; }

void TfrmApplicationWindow::attachWizard(QWidget* wizard, TCloseQuery closeQuery) {
  wizard_ = wizard;
  closeQuery_ = wizard != nullptr ? std::move(closeQuery) : TCloseQuery();
}

bool TfrmApplicationWindow::queryEndSession() {
  if (wizard_ == nullptr) return isEnabled();
  bool mayClose = false;
  try {
    if (closeQuery_) {
      mayClose = closeQuery_();
    } else {
      QCloseEvent query;
      QCoreApplication::sendEvent(wizard_, &query);
      mayClose = query.isAccepted();
    }
  } catch (...) {
    reportExceptionTakeCurrent();
    return false;
  }
  if (!mayClose) return false;

  // The session ends with the wizard: everything stops here, and whatever fails on the way is of no
  // interest any more.
  try {
    UnInitializeHandler();
    if (terminate_) {
      terminate_();
    } else {
      QCoreApplication::exit(0);
    }
    // attachWizard(nullptr) empties wizard_, so a second guarded pointer is taken first; it turns
    // null by itself should the wizard be destroyed meanwhile.
    QPointer<QWidget> wizard = wizard_;
    attachWizard(nullptr);
    if (wizard != nullptr) wizard->close();
    setEnabled(true);
    close();
    QApplication::closeAllWindows();
    QCoreApplication::processEvents();
  } catch (...) {
  }
  return true;
}

void TfrmApplicationWindow::commitDataRequest(QSessionManager& manager) {
  if (!queryEndSession() && manager.allowsInteraction()) manager.cancel();
}

}  // namespace vd
