#include "tests/support/TestSandbox.h"

#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <thread>

namespace vd::test {

std::filesystem::path makeTempFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "vendalore-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot create a temporary folder");
  return pattern;
}

void removeTempFolder(const std::filesystem::path& folder) {
  using namespace std::chrono_literals;
  const auto end = std::chrono::steady_clock::now() + 5s;
  std::error_code ec;
  while (std::filesystem::remove_all(folder, ec) == static_cast<std::uintmax_t>(-1) &&
         std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(20ms);
  }
}

TestSandbox::TestSandbox() : root_(makeTempFolder()) {
  if (const char* old = std::getenv("VENDALORE_ROOT")) previous_ = old;
  setenv("VENDALORE_ROOT", root_.c_str(), 1);
}

TestSandbox::~TestSandbox() {
  if (previous_) {
    setenv("VENDALORE_ROOT", previous_->c_str(), 1);
  } else {
    unsetenv("VENDALORE_ROOT");
  }
  std::error_code ec;
  std::filesystem::remove_all(root_, ec);
}

}  // namespace vd::test
