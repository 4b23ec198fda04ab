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
  setVariable("VENDALORE_ROOT", root_);
  const std::filesystem::path home = root_ / "home";
  setVariable("HOME", home);
  setVariable("XDG_CONFIG_HOME", home / ".config");
  setVariable("XDG_DATA_HOME", home / ".local" / "share");
  setVariable("XDG_STATE_HOME", home / ".local" / "state");
  setVariable("XDG_CACHE_HOME", home / ".cache");
  // Qt and the sound server want the runtime folder to be the user's alone.
  const std::filesystem::path runtime = root_ / "run";
  setVariable("XDG_RUNTIME_DIR", runtime);
  std::filesystem::permissions(runtime, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace);
}

void TestSandbox::setVariable(const char* name, const std::filesystem::path& value) {
  if (value != root_) std::filesystem::create_directories(value);
  const char* old = std::getenv(name);
  previous_.emplace_back(name, old != nullptr ? std::optional<std::string>(old) : std::nullopt);
  setenv(name, value.c_str(), 1);
}

TestSandbox::~TestSandbox() {
  // In the reverse order, so that a variable set twice ends with its first value.
  for (auto it = previous_.rbegin(); it != previous_.rend(); ++it) {
    if (it->second) {
      setenv(it->first.c_str(), it->second->c_str(), 1);
    } else {
      unsetenv(it->first.c_str());
    }
  }
  std::error_code ec;
  std::filesystem::remove_all(root_, ec);
}

}  // namespace vd::test
