// A fresh sandbox folder for one test: sets VENDALORE_ROOT to a new temporary folder for the lifetime of the
// object, points HOME and the XDG folders into it (Qt's file dialogs, fontconfig and the sound server write there
// otherwise, into the real home folder), and puts the previous values back afterwards. The test main already gives
// every test executable a sandbox of its own; use this where a test needs a clean state of its own.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vd::test {

class TestSandbox {
 public:
  TestSandbox();
  ~TestSandbox();
  TestSandbox(const TestSandbox&) = delete;
  TestSandbox& operator=(const TestSandbox&) = delete;

  const std::filesystem::path& root() const { return root_; }

 private:
  void setVariable(const char* name, const std::filesystem::path& value);

  std::filesystem::path root_;
  // The variables this sandbox set, with what they held before (nothing when they were unset).
  std::vector<std::pair<std::string, std::optional<std::string>>> previous_;
};

// A new empty folder under the system temporary folder ("vendalore-test-XXXXXX"). The process removes it when it
// ends, whether its tests passed or failed, so a suite may keep one for all its tests.
std::filesystem::path makeTempFolder();

// Where a test writes a picture for a person to look at: the folder VD_GRAB_DIR names when it is set (kept after
// the run), else the test's sandbox (removed with it). Pictures of two runs at once never meet in one place.
std::filesystem::path picturePath(const std::string& name);

// Removes a temporary folder that programs a test started may still be writing into: tries again for a few
// seconds while the removal fails, and gives up quietly after that.
void removeTempFolder(const std::filesystem::path& folder);

}  // namespace vd::test
