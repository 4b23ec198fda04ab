#include "installer/ui/RegistrationWaitDialog.h"

#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QPointer>
#include <QWidget>

#include <algorithm>
#include <vector>

#include "lib/controls/vdProgress.h"

namespace vd {

namespace {

bool isUserInput(QEvent::Type type) {
  switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::NonClientAreaMouseButtonPress:
    case QEvent::NonClientAreaMouseButtonRelease:
    case QEvent::NonClientAreaMouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TabletPress:
    case QEvent::TabletMove:
    case QEvent::TabletRelease:
      return true;
    default:
      return false;
  }
}

// While it lives, the windows there when it was made take no input from the user, as under a modal dialog;
// they still repaint and take their close. A window opened later is left alone.
class TInputBlock : public QObject {
 public:
  TInputBlock() {
    for (QWidget* window : QApplication::topLevelWidgets()) windows_.emplace_back(window);
    QCoreApplication::instance()->installEventFilter(this);
  }
  ~TInputBlock() override { QCoreApplication::instance()->removeEventFilter(this); }
  TInputBlock(const TInputBlock&) = delete;
  TInputBlock& operator=(const TInputBlock&) = delete;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (!isUserInput(event->type()) || !watched->isWidgetType()) return false;
    const QWidget* window = static_cast<QWidget*>(watched)->window();
    return std::any_of(windows_.begin(), windows_.end(),
                       [window](const QPointer<QWidget>& blocked) { return blocked == window; });
  }

 private:
  std::vector<QPointer<QWidget>> windows_;
};

}  // namespace

TRegistrationWaitDialog::TRegistrationWaitDialog(bool shown) : form_(shown ? new TfrmVDProgress() : nullptr) {}

TRegistrationWaitDialog::~TRegistrationWaitDialog() { delete form_; }

bool TRegistrationWaitDialog::showModal() {
  if (form_ == nullptr) return waitUnseen();
  TfrmVDProgress::ShowProgress(form_, u"Please Wait...", u"Connecting to the Vendalore Server", 0, 2, 1, false, true,
                               nullptr);
  form_->hide();
  // The reply may have come while the dialog was being filled.
  if (!closed_) form_->ShowModal();
  // Without the reply the dialog's loop was left by someone else: the program's end.
  return closed_;
}

bool TRegistrationWaitDialog::waitUnseen() {
  if (closed_) return true;
  TInputBlock block;
  QEventLoop loop;
  unseenLoop_ = &loop;
  // The program's end leaves this loop as it leaves every other (at once when it came before).
  loop.exec();
  unseenLoop_ = nullptr;
  return closed_;
}

void TRegistrationWaitDialog::close() {
  closed_ = true;
  if (form_ != nullptr) form_->SetModalResult(mrOk);
  if (unseenLoop_ != nullptr) unseenLoop_->quit();
}

TRequestWaitDialogFactory registrationWaitDialog() {
  return [](bool shown) { return std::make_unique<TRegistrationWaitDialog>(shown); };
}

}  // namespace vd
