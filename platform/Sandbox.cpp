#include "platform/Sandbox.h"

#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <stdexcept>
#include <string>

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

TDemoSandbox::TDemoSandbox(std::string_view program, bool keep) : keep_(keep) {
  const std::filesystem::path temp = std::filesystem::temp_directory_path();
  std::string pattern = (temp / (std::string(program) + "-XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a folder under " + temp.string());
  root_ = pattern;
  ::setenv("VENDALORE_ROOT", (root_ / "state").c_str(), 1);
  std::cout << "Sandbox: " << root_.string() << "\n";
}

TDemoSandbox::~TDemoSandbox() {
  if (keep_) {
    std::cout << "The folder stays: " << root_.string() << "\n";
  } else {
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
}

bool hasDisplay() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return true;
  }
  return false;
}

void drawOffscreenWithoutDisplay() {
  if (!hasDisplay() && std::getenv("QT_QPA_PLATFORM") == nullptr) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
}

}  // namespace vd::platform
