// Names from outside the program stay inside their folder.
#include "lib/common/vdSafePaths.h"

#include <gtest/gtest.h>

namespace vd {
namespace {

namespace fs = std::filesystem;

// Every row goes through both functions: isConfinedName must accept exactly the rows with an
// expected path, and confinedPath must return that path below the folder or throw EUnsafeFileName.
TEST(SafePaths, NamesInsideTheirFolder) {
  struct Case {
    const char* name;
    const char* path;  // below the folder; nullptr: refused
  };
  const Case cases[] = {
      {"Vendalore.exe", "Vendalore.exe"},
      {"dlls\\vdMSOfficeCOMAddIn.dll", "dlls/vdMSOfficeCOMAddIn.dll"},
      {"dlls/x.dll", "dlls/x.dll"},
      {"dlls\\.\\x.dll", "dlls/x.dll"},
      {"a\\\\b", "a/b"},
      {"%SYSTEM%\\x.dll", "%SYSTEM%/x.dll"},  // no mapping here: a folder of that name
      {"client-3.10.0.7.vduf", "client-3.10.0.7.vduf"},
      {"..x", "..x"},
      {"", nullptr},
      {".", nullptr},
      {"..", nullptr},
      {"..\\x", nullptr},
      {"dlls\\..\\..\\x", nullptr},
      {"a/../b", nullptr},
      {"\\x", nullptr},
      {"/etc/passwd", nullptr},
      {"C:\\x", nullptr},
      {"C:x", nullptr},
      {"dlls\\", nullptr},
      {"x|y", nullptr},
      {"x\ny", nullptr},
      {"x?", nullptr},
  };
  const fs::path folder = "/opt/vendalore";
  // Either separator is accepted and comes out as "/", and "." and doubled separators vanish. A
  // ".." element is refused even where it would stay inside, as in "a/../b", while "..x" is an
  // ordinary name.
  for (const Case& c : cases) {
    EXPECT_EQ(isConfinedName(c.name), c.path != nullptr) << c.name;
    if (c.path) {
      EXPECT_EQ(confinedPath(folder, c.name), folder / c.path) << c.name;
    } else {
      EXPECT_THROW(confinedPath(folder, c.name), EUnsafeFileName) << c.name;
    }
  }
}

}  // namespace
}  // namespace vd
