// The progress dialog behind a registration request: "Please Wait..." with "Connecting to the Vendalore
// Server" and a bar at its middle, shown modally while the request's worker runs, with no close box and no
// Cancel, so that only the reply ends it, or the program's end (which leaves every loop; the request then
// stops). A quiet request waits in the same way with nothing shown: the windows there when the wait begins
// go on repainting and take their close, but no input (a window opened meanwhile, a question the close asks,
// takes its own). The program gives registrationWaitDialog() to the registration wizard's requests (with the
// Qt dispatcher installed), so that every request waits in it.
#pragma once

#include "installer/registration/RegistrationRequests.h"

class QEventLoop;

namespace vd {

class TfrmVDProgress;

class TRegistrationWaitDialog : public IRequestWaitDialog {
 public:
  // shown: the dialog on the screen; otherwise the wait without it.
  explicit TRegistrationWaitDialog(bool shown = true);
  ~TRegistrationWaitDialog() override;

  bool showModal() override;
  void close() override;

  // The dialog; nil for a wait that shows none.
  TfrmVDProgress* form() const { return form_; }

 private:
  bool waitUnseen();

  TfrmVDProgress* form_ = nullptr;
  QEventLoop* unseenLoop_ = nullptr;
  bool closed_ = false;
};

// Makes a TRegistrationWaitDialog for each request, shown unless the request is quiet.
TRequestWaitDialogFactory registrationWaitDialog();

}  // namespace vd
