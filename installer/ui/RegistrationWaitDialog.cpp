#include "installer/ui/RegistrationWaitDialog.h"

#include "lib/controls/vdProgress.h"

namespace vd {

TRegistrationWaitDialog::TRegistrationWaitDialog() : form_(new TfrmVDProgress()) {}

TRegistrationWaitDialog::~TRegistrationWaitDialog() { delete form_; }

bool TRegistrationWaitDialog::showModal() {
  TfrmVDProgress::ShowProgress(form_, u"Please Wait...", u"Connecting to the Vendalore Server", 0, 2, 1, false, true,
                               nullptr);
  form_->hide();
  // The reply may have come while the dialog was being filled.
  if (!closed_) form_->ShowModal();
  // Without the reply the dialog's loop was left by someone else: the program's end.
  return closed_;
}

void TRegistrationWaitDialog::close() {
  closed_ = true;
  form_->SetModalResult(mrOk);
}

TRequestWaitDialogFactory registrationWaitDialog() {
  return [] { return std::make_unique<TRegistrationWaitDialog>(); };
}

}  // namespace vd
