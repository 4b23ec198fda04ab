// A fresh sandbox folder for one test: sets VENDALORE_ROOT to a new temporary folder for the lifetime of the
// object and puts the previous value back afterwards. The test main already gives every test executable a
// sandbox of its own; use this where a test needs a clean state of its own.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace vd::test {

class TestSandbox {
 public:
  TestSandbox();
  ~TestSandbox();
  TestSandbox(const TestSandbox&) = delete;
  TestSandbox& operator=(const TestSandbox&) = delete;

  const std::filesystem::path& root() const { return root_; }

 private:
  std::filesystem::path root_;
  std::optional<std::string> previous_;
};

// A new empty folder under the system temporary folder ("vendalore-test-XXXXXX").
std::filesystem::path makeTempFolder();

// Removes a temporary folder that programs a test started may still be writing into: tries again for a few
// seconds while the removal fails, and gives up quietly after that.
void removeTempFolder(const std::filesystem::path& folder);

}  // namespace vd::test
