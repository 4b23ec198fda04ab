#include "platform/Sandbox.h"

#include <cstdlib>
#include <string>
#include <unistd.h>

namespace vd::platform {

std::filesystem::path sandboxRoot() {
  std::filesystem::path root;
  if (const char* env = std::getenv("VENDALORE_ROOT"); env != nullptr && *env != '\0') {
    root = env;
  } else if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
    root = std::filesystem::path(home) / ".vendalore";
  } else {
    root = std::filesystem::path("/tmp") / ("vendalore-" + std::to_string(getuid()));
  }
  std::error_code ec;
  std::filesystem::create_directories(root, ec);
  return root;
}

std::filesystem::path sandboxFolder(const std::filesystem::path& relative) {
  auto folder = sandboxRoot() / relative;
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  return folder;
}

}  // namespace vd::platform
