#include "lib/integration/vdLocUtils.h"

#include <gtest/gtest.h>

#include "tests/lib/common/PEImageBuilder.h"
#include "tests/lib/integration/IntegrationSandbox.h"

namespace vd {
namespace {

class LanguageFiles : public test::IntegrationSandbox {
 protected:
  void TearDown() override {
    setProgramLanguageVersion(std::nullopt);
    IntegrationSandbox::TearDown();
  }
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

}  // namespace
}  // namespace vd
