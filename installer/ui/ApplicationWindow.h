// The installer's hidden application window: made first at start and never shown, it owns the online-
// registration wizard while that wizard is open, and it ends the installer cleanly when the desktop session
// ends (log-off or shut-down) while the wizard is open and agrees to close. The start-up creates the one
// window; the registration wizard attaches itself with attachWizard.
#pragma once

#include <QPointer>

#include <functional>

#include "lib/controls/commonObjectsVisual.h"

class QSessionManager;

namespace vd {

class TfrmApplicationWindow : public TvdForm {
  Q_OBJECT

 public:
  // Whether the wizard may close now (its close query); it may ask the user.
  using TCloseQuery = std::function<bool()>;

  explicit TfrmApplicationWindow(QWidget* owner = nullptr);
  ~TfrmApplicationWindow() override;

  // The process-wide window; nil before it is made and after it is gone.
  static TfrmApplicationWindow* instance();

  // Attaches the registration wizard (nil detaches); the reference is cleared when the wizard is destroyed.
  // The close query defaults to sending the wizard a close event and asking whether it was accepted.
  void attachWizard(QWidget* wizard, TCloseQuery closeQuery = {});
  QWidget* wizard() const { return wizard_; }

  // The desktop asks whether the session may end. With a wizard attached that agrees to close: the exception
  // dialog's handling is removed, the application is told to end (exit code 0), the wizard, this window and
  // every other window are closed, and the answer is yes. With a wizard that refuses: no, and the program
  // goes on. Without a wizard this window answers with its enabled state and nothing ends here.
  bool queryEndSession();

  // How the application is told to end; the default is QCoreApplication::exit(0).
  void setTerminate(std::function<void()> terminate) { terminate_ = std::move(terminate); }

 private:
  void commitDataRequest(QSessionManager& manager);

  QPointer<QWidget> wizard_;
  TCloseQuery closeQuery_;
  std::function<void()> terminate_;
};

}  // namespace vd
