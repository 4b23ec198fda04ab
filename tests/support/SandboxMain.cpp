// The main() of every test executable: all platform state of the run goes into a fresh temporary folder.
#include <gtest/gtest.h>

#include "tests/support/TestSandbox.h"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  vd::test::TestSandbox sandbox;
  return RUN_ALL_TESTS();
}
