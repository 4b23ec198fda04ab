// The registration road of the installer's demonstration (--register): the installer started with
// "/register" opens the online-registration wizard, which registers a new account with the registration
// service's stand-in (HTTPS, a test CA made for the run) while the installer downloads and installs the
// sample packages from the loopback QERN test server; then the wizard starts the client and waits for its
// login mutex.
#pragma once

#include <QPointer>

#include <filesystem>
#include <memory>
#include <ostream>
#include <string>

#include "installer/ui/InstallerStartup.h"
#include "installer/ui/RegistrationOnline.h"
#include "tools/registrationstub/RegistrationServiceStub.h"
#include "tools/updaterun/UpdateScenario.h"

namespace vd::test {

class TDemoLink;

// What the road stands on, which the demonstration and its tests share: the installation and the QERN test
// server (TUpdateScenario), the registration service's stand-in with a test CA, and the installer started with
// "/register", whose wizard talks to the installer through the demonstration's link. The installer's reports
// reach whichever wizard is open through that link, and none once the wizard has gone.
class TRegistrationRoad {
 public:
  // Makes everything below the folder and starts the servers.
  explicit TRegistrationRoad(const std::filesystem::path& root);
  // Frees a wizard still open, then the installer, then the servers.
  ~TRegistrationRoad();
  TRegistrationRoad(const TRegistrationRoad&) = delete;
  TRegistrationRoad& operator=(const TRegistrationRoad&) = delete;

  // The installer's start up to its main form and the wizard; false when it ended at its start or opened no
  // wizard. `questionDialogs`: false when the caller has installed its own question handler.
  bool start(bool questionDialogs);
  // The message loop until the installer ends; its exit code.
  int run() { return startup_->run(); }

  TUpdateScenario& scenario() { return scenario_; }
  RegistrationServiceStub& service() { return *service_; }
  TInstallerStartup& startup() { return *startup_; }
  // Nil once the wizard has gone.
  TfrmRegistrationOnline* wizard() const { return wizard_; }
  // The login mutex the wizard started the client with; empty before.
  std::u16string loginMutex() const;

 private:
  TUpdateScenario scenario_;
  std::unique_ptr<RegistrationServiceStub> service_;
  // Declared before the installer, which reports through it until the installer goes.
  std::unique_ptr<TDemoLink> link_;
  std::unique_ptr<TInstallerStartup> startup_;
  QPointer<TfrmRegistrationOnline> wizard_;
};

// The person the demonstration plays, at the wizard's current page: ticks the licence, fills the registration
// page, then presses Continue where the page lets it (not on the wait page, which closes by itself). Says what
// it did on `out`.
void pressOn(TfrmRegistrationOnline& wizard, std::ostream& out);

// Runs the road below the folder; the exit code is 0 when every check of the summary holds. Interactive:
// the user goes through the wizard's pages; otherwise the demonstration presses the buttons.
int runRegistrationDemo(const std::filesystem::path& root, bool interactive);

}  // namespace vd::test
