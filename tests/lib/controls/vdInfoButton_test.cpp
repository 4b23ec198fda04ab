/*
 * Checks that OpenHelpContext passes the help file below the program folder and the context number
 * to the HTML Help entry when one is set, and otherwise opens the file through the desktop only if
 * it exists.
 */
#include "lib/controls/vdInfoButton.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "lib/controls/HtmlHelp.h"
#include "platform/SpecialFolders.h"
#include "tests/lib/controls/DesktopOpenerRecorder.h"
#include "tests/support/TestSandbox.h"

namespace vd {
namespace {

namespace fs = std::filesystem;

TEST(InfoButton, OpensTheQuickHelpBesideTheProgram) {
  const fs::path folder = test::makeTempFolder();
  platform::setProgramFolder(folder);
  test::DesktopOpenerRecorder desktop;
  std::uintptr_t context = 0;
  // The lambda refers to the locals folder and context, so the entry has to be unset before they
  // go out of scope.
  setHtmlHelpEntry([&](WId, std::u16string_view file, unsigned command, std::uintptr_t data) {
    EXPECT_EQ(fs::path(std::u16string(file)), folder / "help" / "vendaloreQuick.chm");
    EXPECT_EQ(command, HH_HELP_CONTEXT);
    context = data;
    return std::intptr_t{1};
  });
  OpenHelpContext(310);
  EXPECT_EQ(context, 310u);

  // Through the desktop: shown once the file is there.
  setHtmlHelpEntry(nullptr);
  // No entry and no file yet, so nothing may reach the desktop.
  OpenHelpContext(310);
  EXPECT_TRUE(desktop.opened().empty());
  fs::create_directories(folder / "help");
  std::ofstream(folder / "help" / "vendaloreQuick.chm") << "ITSF";
  OpenHelpContext(310);
  EXPECT_EQ(desktop.opened().size(), 1u);

  setHtmlHelpEntry(nullptr);
  platform::setProgramFolder({});
  fs::remove_all(folder);
}

}  // namespace
}  // namespace vd
