/*
 * Fills in the parameters of a window before it is created, taking the icon from a loader held in
 * a process-wide variable. A mutex guards each access to that loader.
 */
#include "installer/CustomInstallerForm.h"

#include <mutex>
#include <utility>

namespace vd {

namespace {

std::mutex g_loaderLock;
TProgramResourceLoader g_loader;

}  // namespace

// Returns the previous loader, so a caller can put it back later.
TProgramResourceLoader setProgramResourceLoader(TProgramResourceLoader loader) {
  std::lock_guard lock(g_loaderLock);
  return std::exchange(g_loader, std::move(loader));
}

std::optional<std::vector<uint8_t>> loadProgramResource(std::string_view name) {
  TProgramResourceLoader loader;
  {
    // The loader is copied under the lock and called after its release, so a loader that itself
    // calls setProgramResourceLoader does not deadlock.
    std::lock_guard lock(g_loaderLock);
    loader = g_loader;
  }
  if (!loader) return std::nullopt;
  return loader(name);
}

void TfrmCustomInstallerForm::CreateParams(TInstallerWindowParams& params) {
  if (std::optional<std::vector<uint8_t>> icon = loadProgramResource(kFormIconResource); icon && !icon->empty()) {
    params.icon = std::move(*icon);
  }
  inheritedCreateParams(params);
  params.exStyle |= WS_EX_APPWINDOW;
  params.parentIsDesktop = true;
}

}  // namespace vd
