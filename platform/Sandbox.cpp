/*
 * Finds and creates the folders that hold platform state, and sets up a temporary one for
 * demonstrations. TDemoSandbox redirects the rest only through the environment, which sandboxRoot
 * reads again on each call; it must therefore be constructed before any state is opened, or that
 * state lands in the former root.
 */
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
  // An error is dropped and the path returned anyway, so a folder that could not be made shows up
  // at the caller's first use of it.
  std::filesystem::create_directories(root, ec);
  return root;
}

std::filesystem::path sandboxFolder(const std::filesystem::path& relative) {
  // The argument must be relative: joining an absolute path would discard the root.
  auto folder = sandboxRoot() / relative;
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  return folder;
}

TDemoSandbox::TDemoSandbox(std::string_view program, bool keep) : keep_(keep) {
  const std::filesystem::path temp = std::filesystem::temp_directory_path();
  std::string pattern = (temp / (std::string(program) + "-XXXXXX")).string();
  // mkdtemp writes the chosen letters over the X's in place, so root_ is taken from pattern only
  // afterwards.
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a folder under " + temp.string());
  root_ = pattern;
  ::setenv("VENDALORE_ROOT", (root_ / "state").c_str(), 1);
  provideQtRuntimeFolder(root_);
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

std::function<void()> TDemoSandbox::removal() const {
  if (keep_) return [] {};
  // Captures a copy of the path, not the object, so the function may outlive the sandbox.
  return [root = root_] {
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  };
}

void provideQtRuntimeFolder(const std::filesystem::path& parent) {
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && *runtime != '\0') return;
  const std::filesystem::path folder = parent / "qt-runtime";
  std::error_code ec;
  std::filesystem::create_directory(folder, ec);
  std::filesystem::permissions(folder, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace, ec);
  if (!ec) ::setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
}

}  // namespace vd::platform
