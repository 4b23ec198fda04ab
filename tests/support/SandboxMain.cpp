// The main() of every test executable: all platform state of the run goes into a fresh temporary folder.
#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/support/TestSandbox.h"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  vd::test::TestSandbox sandbox;
  // The memo's spelling takes the system's dictionaries when the program brings none: not in tests, unless
  // a test asks for them.
  setenv("VENDALORE_SYSTEM_DICTIONARIES", "", 0);
  return RUN_ALL_TESTS();
}
