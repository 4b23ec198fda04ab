// The media setups that the installation runs in the background (Windows Media Format, Flash): each is
// tracked from its start until its process ends, so that the installation finishes only when the last of
// them has ended. The main run owns one TPackageInstallers for the life of the program; the installation's
// thread adds setups while the user-interface thread looks at them.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "lib/common/commonShellExecute.h"
#include "lib/common/vdInterfaces.h"

namespace vd {

class TPackageInstallers;

// A tracked setup's own operations (interface identifier {FF9AF60B-DCCD-41DA-8555-A38BB2FAC1EE}).
class IPackageInstaller : public virtual IInterface {
 public:
  virtual bool finished() const = 0;
  // Nil detaches the setup: its end then reports to nobody.
  virtual void setOwner(TPackageInstallers* owner) = 0;
};

// One background setup: the listener of its process's end (called on the user-interface thread).
class TPackageInstaller : public TInterfacedObject, public IShellExecuteCallback, public IPackageInstaller {
 public:
  TPackageInstaller(std::string action, TPackageInstallers* owner);

  // Marks the setup finished and tells its owner.
  void ProcessFinished(uint32_t exitCode) override;
  bool finished() const override { return finished_.load(); }
  void setOwner(TPackageInstallers* owner) override { owner_ = owner; }
  const std::string& action() const { return action_; }

 private:
  std::string action_;
  std::atomic<bool> finished_{false};
  TPackageInstallers* owner_;
};

class TPackageInstallers {
 public:
  // Called with the action of each setup that ends, where its end is reported (the user-interface thread).
  using TSetupEnded = std::function<void(const std::string& action)>;

  explicit TPackageInstallers(TSetupEnded onSetupEnded = {});
  // Detaches every setup, so that one ending later reports to nobody.
  ~TPackageInstallers();
  TPackageInstallers(const TPackageInstallers&) = delete;
  TPackageInstallers& operator=(const TPackageInstallers&) = delete;

  void setOnSetupEnded(TSetupEnded onSetupEnded) { onSetupEnded_ = std::move(onSetupEnded); }

  // Tracks a new setup for the action and answers the listener to hand to the background start.
  IntfPtr<IShellExecuteCallback> add(std::string action);
  int count() const;
  // True when every tracked setup has ended (and for none).
  bool allFinished() const;

 private:
  friend class TPackageInstaller;
  void setupEnded(const TPackageInstaller& setup);

  mutable std::mutex lock_;  // the list
  std::vector<IntfPtr<TPackageInstaller>> items_;
  TSetupEnded onSetupEnded_;
};

}  // namespace vd
