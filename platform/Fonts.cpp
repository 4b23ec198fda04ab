#include "platform/Fonts.h"

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <memory>
#include <string_view>

namespace vd::platform {
namespace {

struct PatternFree {
  void operator()(FcPattern* pattern) const { FcPatternDestroy(pattern); }
};
struct ObjectSetFree {
  void operator()(FcObjectSet* set) const { FcObjectSetDestroy(set); }
};
struct FontSetFree {
  void operator()(FcFontSet* set) const { FcFontSetDestroy(set); }
};

// fontconfig's "TrueType" covers .ttf, .ttc and OpenType with TrueType outlines; "CFF" is OpenType with
// PostScript outlines, which Windows lists beside them.
bool isTrueTypeFormat(std::string_view format) { return format == "TrueType" || format == "CFF"; }

}  // namespace

std::vector<std::string> installedFontFamilies() {
  std::vector<std::string> families;
  if (FcInit() != FcTrue) return families;
  std::unique_ptr<FcPattern, PatternFree> pattern(FcPatternCreate());
  std::unique_ptr<FcObjectSet, ObjectSetFree> objects(FcObjectSetBuild(FC_FAMILY, FC_FONTFORMAT, nullptr));
  if (!pattern || !objects) return families;
  std::unique_ptr<FcFontSet, FontSetFree> fonts(FcFontList(nullptr, pattern.get(), objects.get()));
  if (!fonts) return families;
  for (int i = 0; i < fonts->nfont; ++i) {
    FcChar8* format = nullptr;
    FcChar8* family = nullptr;
    if (FcPatternGetString(fonts->fonts[i], FC_FONTFORMAT, 0, &format) != FcResultMatch ||
        !isTrueTypeFormat(reinterpret_cast<const char*>(format))) {
      continue;
    }
    // The first family name is the font's own; further ones are other languages' names or older style
    // groupings of the same faces.
    if (FcPatternGetString(fonts->fonts[i], FC_FAMILY, 0, &family) != FcResultMatch || *family == '\0') continue;
    families.emplace_back(reinterpret_cast<const char*>(family));
  }
  std::sort(families.begin(), families.end());
  families.erase(std::unique(families.begin(), families.end()), families.end());
  return families;
}

}  // namespace vd::platform
