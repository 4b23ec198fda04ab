// Small helpers of the tests: reading a file the test or a peer wrote, and waiting for something
// that another thread or process does.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

namespace vd::test {

// The whole file; empty when it cannot be read.
std::string readFile(const std::filesystem::path& path);

// The folder of the source file `file` names (a test's __FILE__). A compiler cache may have made the name
// relative to the build folder, an ancestor of the folder the test runs in: the file is looked for from there.
std::filesystem::path sourceFolder(const char* file);

// Polls the condition every few milliseconds until it holds (true) or the time is up (false).
bool waitUntil(const std::function<bool()>& condition, int timeoutMs);

}  // namespace vd::test
