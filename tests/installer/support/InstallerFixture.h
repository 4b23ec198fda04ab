// The ground of the installer's tests: a fresh sandbox with a program folder (and its "autoUpdater") that
// the platform layer answers, a placement context that does not sleep, and a scripted question handler, so
// that a question the test did not expect fails it. Everything is put back after the test.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "installer/package/vdufPackage.h"
#include "installer/package/vdufPlacement.h"
#include "lib/common/vdScriptedQuestions.h"
#include "platform/SpecialFolders.h"
#include "tests/support/TestSandbox.h"

namespace vd::test {

#ifdef VD_INSTALLER_TEST_DATA
// tests/installer/data in the source tree.
inline std::filesystem::path testDataFolder() { return VD_INSTALLER_TEST_DATA; }
#endif

class InstallerFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    program_ = sandbox_.root() / "program";
    std::filesystem::create_directories(program_ / "autoUpdater");
    platform::setProgramFolder(program_);
    placement_ = makePlacement();
  }

  void TearDown() override { platform::setProgramFolder({}); }

  // The placement context the test runs with; the pause between attempts costs nothing.
  virtual TPlacementContext makePlacement() {
    TPlacementContext fast;
    fast.sleep = [](int) {};
    return fast;
  }

  TestSandbox sandbox_;
  std::filesystem::path program_;
  TPlacementContext placement_;
  std::shared_ptr<TScriptedQuestionHandler> questions_ = std::make_shared<TScriptedQuestionHandler>();
  TQuestionHandlerScope questionScope_{questions_};
};

}  // namespace vd::test
