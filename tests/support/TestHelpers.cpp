/*
 * Helpers without shared state that read a file, find a source folder and poll a condition.
 */
#include "tests/support/TestHelpers.h"

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

namespace vd::test {

std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  // A file that did not open only sets the stream's failure flag; nothing is thrown and the text
  // stays empty.
  text << in.rdbuf();
  return text.str();
}

std::filesystem::path sourceFolder(const char* file) {
  const std::filesystem::path name(file);
  if (name.is_absolute()) return name.parent_path();
  std::error_code ec;
  for (std::filesystem::path base = std::filesystem::current_path(ec); !base.empty(); base = base.parent_path()) {
    if (std::filesystem::is_regular_file(base / name, ec)) return (base / name).parent_path().lexically_normal();
    // The root is its own parent, so without this the climb would never end.
    if (base == base.parent_path()) break;
  }
  return name.parent_path();
}

bool waitUntil(const std::function<bool()>& condition, int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!condition()) {
    // The condition is tested before the clock, so even a timeout of 0 gives it one try.
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

}  // namespace vd::test
