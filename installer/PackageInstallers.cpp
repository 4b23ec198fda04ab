/*
 * Shares each setup's listener between the background start and a list, so its finished flag stays
 * readable after the process ends; that end passes through the owner to one callback.
 */
#include "installer/PackageInstallers.h"

#include <algorithm>

namespace vd {

TPackageInstaller::TPackageInstaller(std::string action, TPackageInstallers* owner)
    : action_(std::move(action)), owner_(owner) {}

void TPackageInstaller::ProcessFinished(uint32_t /*exitCode*/) {
  // Set before the owner is told, so a callback asking allFinished() already counts this setup.
  finished_ = true;
  if (owner_ != nullptr) owner_->setupEnded(*this);
}

TPackageInstallers::TPackageInstallers(TSetupEnded onSetupEnded) : onSetupEnded_(std::move(onSetupEnded)) {}

TPackageInstallers::~TPackageInstallers() {
  std::lock_guard guard(lock_);
  for (const IntfPtr<TPackageInstaller>& item : items_) item->setOwner(nullptr);
}

IntfPtr<IShellExecuteCallback> TPackageInstallers::add(std::string action) {
  IntfPtr<TPackageInstaller> item(new TPackageInstaller(std::move(action), this));
  std::lock_guard guard(lock_);
  // Ended setups stay listed, so count() never falls.
  items_.push_back(item);
  return item;
}

int TPackageInstallers::count() const {
  std::lock_guard guard(lock_);
  return static_cast<int>(items_.size());
}

bool TPackageInstallers::allFinished() const {
  std::lock_guard guard(lock_);
  return std::all_of(items_.begin(), items_.end(),
                     [](const IntfPtr<TPackageInstaller>& item) { return item->finished(); });
}

void TPackageInstallers::setupEnded(const TPackageInstaller& setup) {
  // Runs without lock_ held, so the callback may call count() or allFinished(), which take it.
  if (onSetupEnded_) onSetupEnded_(setup.action());
}

}  // namespace vd
