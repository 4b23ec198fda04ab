// Small helpers of the tests: reading a file the test or a peer wrote, and waiting for something
// that another thread or process does.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

namespace vd::test {

// The whole file; empty when it cannot be read.
std::string readFile(const std::filesystem::path& path);

// Polls the condition every few milliseconds until it holds (true) or the time is up (false).
bool waitUntil(const std::function<bool()>& condition, int timeoutMs);

}  // namespace vd::test
