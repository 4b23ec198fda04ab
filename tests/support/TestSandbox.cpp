#include "tests/support/TestSandbox.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace vd::test {

namespace {

// The temporary folders this process made and has not removed yet. A test that ends the process early
// (std::exit, a failed child of a death test) or a suite's folder kept for all its tests still leaves nothing
// in the temporary folder: what is left is removed when the process exits. A forked child shares the list but
// never removes its parent's folders.
class TTempFolderList {
 public:
  static TTempFolderList& instance() {
    static TTempFolderList list;
    // Registered once the list is whole, so that the clean-up runs before the list's own end, not after it.
    [[maybe_unused]] static const int registered = std::atexit(&removeLeftOvers);
    return list;
  }

  void add(const std::filesystem::path& folder) {
    std::lock_guard lock(mutex_);
    folders_.push_back(folder);
  }

  void forget(const std::filesystem::path& folder) {
    std::lock_guard lock(mutex_);
    folders_.erase(std::remove(folders_.begin(), folders_.end(), folder), folders_.end());
  }

 private:
  TTempFolderList() : owner_(::getpid()) {}

  static void removeLeftOvers() {
    TTempFolderList& list = instance();
    std::lock_guard lock(list.mutex_);
    if (::getpid() != list.owner_) return;
    for (const auto& folder : list.folders_) {
      std::error_code ec;
      std::filesystem::remove_all(folder, ec);
    }
    list.folders_.clear();
  }

  std::mutex mutex_;
  pid_t owner_;
  std::vector<std::filesystem::path> folders_;
};

}  // namespace

std::filesystem::path makeTempFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "vendalore-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot create a temporary folder");
  TTempFolderList::instance().add(pattern);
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
  if (!std::filesystem::exists(folder, ec)) TTempFolderList::instance().forget(folder);
}

std::filesystem::path picturePath(const std::string& name) {
  std::filesystem::path folder;
  if (const char* grab = std::getenv("VD_GRAB_DIR"); grab != nullptr && *grab != '\0') {
    folder = grab;
  } else if (const char* root = std::getenv("VENDALORE_ROOT"); root != nullptr && *root != '\0') {
    folder = std::filesystem::path(root) / "pictures";
  } else {
    folder = makeTempFolder();
  }
  std::filesystem::create_directories(folder);
  return folder / name;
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
  // A folder that resists now (a program the test started still writing) gets its second try at exit.
  std::error_code ec;
  std::filesystem::remove_all(root_, ec);
  if (!std::filesystem::exists(root_, ec)) TTempFolderList::instance().forget(root_);
}

}  // namespace vd::test
