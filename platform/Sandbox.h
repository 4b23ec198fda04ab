// Where the platform layer keeps its state. Every piece of platform state (registry hives, special folders,
// runtime files such as mutex locks and message sockets) lives under one root folder, so that a test or a
// second installation can move all of it by setting VENDALORE_ROOT.
#pragma once

#include <filesystem>

namespace vd::platform {

// The root folder: $VENDALORE_ROOT when set and not empty, otherwise "$HOME/.vendalore" (or
// "/tmp/vendalore-<uid>" without a home folder). Created on first use. Read on every call, so that a test
// that changes the variable gets the new root at once.
std::filesystem::path sandboxRoot();

// A folder below the root, created when missing ("registry", "runtime", "folders/Documents", ...).
std::filesystem::path sandboxFolder(const std::filesystem::path& relative);

}  // namespace vd::platform
