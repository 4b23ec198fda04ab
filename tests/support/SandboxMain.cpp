// The main() of every test executable: all platform state of the run, and its temporary files, go into a fresh
// temporary folder that is removed at the end.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "platform/SystemRequests.h"
#include "tests/support/TestSandbox.h"

// In the sanitizer build (cmake/SanitizerDefaults.cpp): reads fontconfig's configuration with the leak check
// looking away. Absent elsewhere.
extern "C" __attribute__((weak)) void vdReadFontConfigurationExcused();

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  vd::test::TestSandbox sandbox;
  // No test runs a program as root or restarts the machine: the system's requests find no program to run them,
  // and one that is run all the same fails the test. A test that needs them installs a runner of its own.
  vd::platform::setSystemRequestRunner({[](std::string_view) { return false; },
                                        [](const vd::platform::SystemRequest& request) {
                                          ADD_FAILURE() << "a test asked the system to run " << request.program
                                                        << " without a runner of its own (platform/SystemRequests.h)";
                                          return vd::platform::SystemRequestResult{};
                                        }});
  // The temporary folder too lies inside the sandbox: what the code under test, a test or a program it starts
  // (a test program run again as a child, say, that is ended before its own clean-up) makes there goes with it.
  // Open to every user as the system's is (a test may start a program as another user), the sandbox itself
  // only passed through.
  namespace fs = std::filesystem;
  const fs::path temp = sandbox.root() / "tmp";
  fs::create_directories(temp);
  fs::permissions(sandbox.root(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
  fs::permissions(temp, fs::perms::all | fs::perms::sticky_bit);
  setenv("TMPDIR", temp.c_str(), 1);
  // The memo's spelling takes the system's dictionaries when the program brings none: not in tests, unless
  // a test asks for them.
  setenv("VENDALORE_SYSTEM_DICTIONARIES", "", 0);
  // After the sandbox's folders are set: fontconfig reads the user's configuration and keeps its cache there.
  if (vdReadFontConfigurationExcused != nullptr) vdReadFontConfigurationExcused();
  return RUN_ALL_TESTS();
}
