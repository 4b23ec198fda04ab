// Where the platform layer keeps its state. Every piece of platform state (registry hives, special folders,
// runtime files such as mutex locks and message sockets) lives under one root folder, so that a test or a
// second installation can move all of it by setting VENDALORE_ROOT.
#pragma once

#include <filesystem>
#include <functional>
#include <string_view>

namespace vd::platform {

// The root folder: $VENDALORE_ROOT when set and not empty, otherwise "$HOME/.vendalore" (or
// "/tmp/vendalore-<uid>" without a home folder). Created on first use. Read on every call, so that a test
// that changes the variable gets the new root at once.
std::filesystem::path sandboxRoot();

// A folder below the root, created when missing ("registry", "runtime", "folders/Documents", ...).
std::filesystem::path sandboxFolder(const std::filesystem::path& relative);

// The fresh folder a demonstration runs in, "<temp>/<program>-XXXXXX", with all platform state (registry
// hives, folders) pointed into it through VENDALORE_ROOT, so that nothing touches the user's own; so is Qt's
// runtime folder when none is set (provideQtRuntimeFolder). Its place is
// printed when it is made; at the end it is removed, or with `keep` said to stay. Throws std::runtime_error
// when the folder cannot be made.
class TDemoSandbox {
 public:
  TDemoSandbox(std::string_view program, bool keep);
  ~TDemoSandbox();
  TDemoSandbox(const TDemoSandbox&) = delete;
  TDemoSandbox& operator=(const TDemoSandbox&) = delete;

  const std::filesystem::path& root() const { return root_; }
  // What removes the folder (unless it is to stay) when the program is stopped before the end (TStopCleanups).
  std::function<void()> removal() const;

 private:
  std::filesystem::path root_;
  bool keep_;
};

// Qt wants a runtime folder of the user's alone (XDG_RUNTIME_DIR, which a desktop session sets); without one
// it warns on every start and leaves "runtime-<user>" in the system's temporary folder. When none is set, the
// program's is "qt-runtime" in the parent folder (the sandbox's root, say), the user's alone. Call it before
// Qt's application object is made.
void provideQtRuntimeFolder(const std::filesystem::path& parent);

}  // namespace vd::platform
