/*
 * Checks when DeleteInvalidDllVersion removes a compiled language file: the program's version must
 * be set, and the file must be a readable module of another version, reached without passing a
 * link. The tests write a module image with a chosen version, call the function and look whether
 * the file is still there.
 */
#include "lib/integration/vdLocUtils.h"

#include <gtest/gtest.h>

#include "tests/lib/common/PEImageBuilder.h"
#include "tests/lib/integration/IntegrationSandbox.h"

namespace vd {
namespace {

class LanguageFiles : public test::IntegrationSandbox {
 protected:
  void TearDown() override {
    // The version outlives a test, and NothingJudgedWithoutBothVersions needs to start without
    // one.
    setProgramLanguageVersion(std::nullopt);
    IntegrationSandbox::TearDown();
  }
  // The path is the same for every version, so a second call replaces the file of the first.
  std::filesystem::path languageFile(uint16_t major, uint16_t minor, uint16_t release, uint16_t build) {
    auto image = test::buildPEImage({.major = major, .minor = minor, .release = release, .build = build});
    auto file = programFolder() / "languages" / "build" / "VendaloreInstall.HEB";
    writeFile(file, std::string(image.begin(), image.end()));
    return file;
  }
};

TEST_F(LanguageFiles, OnlyAnotherVersionIsDeleted) {
  setProgramLanguageVersion(TFileVersion{3, 10, 0, 7});
  auto same = languageFile(3, 10, 0, 7);
  DeleteInvalidDllVersion(same.u16string());
  EXPECT_TRUE(std::filesystem::exists(same));

  auto other = languageFile(3, 10, 0, 8);
  DeleteInvalidDllVersion(other.u16string());
  EXPECT_FALSE(std::filesystem::exists(other));
}

TEST_F(LanguageFiles, NothingJudgedWithoutBothVersions) {
  auto file = languageFile(1, 0, 0, 0);
  DeleteInvalidDllVersion(file.u16string());
  EXPECT_TRUE(std::filesystem::exists(file)) << "the program has not told its version";

  setProgramLanguageVersion(TFileVersion{3, 10, 0, 7});
  writeFile(file, "not a resource module");
  DeleteInvalidDllVersion(file.u16string());
  EXPECT_TRUE(std::filesystem::exists(file)) << "a file that cannot be read as a module stays";

  DeleteInvalidDllVersion((programFolder() / "missing.ENG").u16string());
  DeleteInvalidDllVersion(programFolder().u16string());
  EXPECT_TRUE(std::filesystem::exists(programFolder())) << "a folder is never deleted";
  DeleteInvalidDllVersion(u"");
}

// The compiled language files lie in "languages/build" of the program folder, which others may write: a
// "languages" or "build" planted there as a link to a folder elsewhere is never entered, and the file of
// another version that it leads to stays.
TEST_F(LanguageFiles, AFolderOnTheWayThatIsALinkKeepsTheFile) {
  setProgramLanguageVersion(TFileVersion{3, 10, 0, 7});
  const auto image = test::buildPEImage({.major = 3, .minor = 10, .release = 0, .build = 8});
  const std::filesystem::path outside = root() / "outside";
  writeFile(outside / "build" / "VendaloreInstall.HEB", std::string(image.begin(), image.end()));
  for (const auto& [link, target] : {std::pair{programFolder() / "languages", outside},
                                     std::pair{programFolder() / "languages" / "build", outside / "build"}}) {
    SCOPED_TRACE(link.string());
    // Removes the link of the round before without following it, so the file outside survives.
    std::filesystem::remove_all(programFolder() / "languages");
    std::filesystem::create_directories(link.parent_path());
    std::filesystem::create_directory_symlink(target, link);
    DeleteInvalidDllVersion((programFolder() / "languages" / "build" / "VendaloreInstall.HEB").u16string());
    EXPECT_TRUE(std::filesystem::exists(outside / "build" / "VendaloreInstall.HEB"));
  }
}

}  // namespace
}  // namespace vd
