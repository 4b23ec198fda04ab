// The progress dialog behind a registration request: "Please Wait..." with "Connecting to the Vendalore
// Server" and a bar at its middle, shown modally while the request's worker runs, with no close box and no
// Cancel, so that only the reply ends it, or the program's end (which leaves every loop; the request then
// stops). The program gives registrationWaitDialog() to the registration
// wizard's requests (with the Qt dispatcher installed), so that every request that is not quiet waits behind it.
#pragma once

#include "installer/registration/RegistrationRequests.h"

namespace vd {

class TfrmVDProgress;

class TRegistrationWaitDialog : public IRequestWaitDialog {
 public:
  TRegistrationWaitDialog();
  ~TRegistrationWaitDialog() override;

  bool showModal() override;
  void close() override;

  TfrmVDProgress* form() const { return form_; }

 private:
  TfrmVDProgress* form_;
  bool closed_ = false;
};

// Makes a TRegistrationWaitDialog for each request.
TRequestWaitDialogFactory registrationWaitDialog();

}  // namespace vd
