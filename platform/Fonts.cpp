#include "platform/Fonts.h"

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cctype>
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

using PatternPtr = std::unique_ptr<FcPattern, PatternFree>;

std::string_view familyAt(const FcPattern* pattern, int index) {
  FcChar8* family = nullptr;
  if (FcPatternGetString(pattern, FC_FAMILY, index, &family) != FcResultMatch) return {};
  return reinterpret_cast<const char*>(family);
}

// The families fontconfig's configuration lists for a request of `family`, in its order: the name itself (a
// generic family is replaced by its own list), then its aliases, then those of its generic family.
PatternPtr substituted(std::string_view family) {
  PatternPtr pattern(FcPatternCreate());
  if (!pattern) return nullptr;
  const std::string name(family);
  if (!FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(name.c_str())) ||
      !FcConfigSubstitute(nullptr, pattern.get(), FcMatchPattern)) {
    return nullptr;
  }
  return pattern;
}

std::vector<std::string_view> familiesOf(const FcPattern* pattern) {
  std::vector<std::string_view> families;
  for (int i = 0;; ++i) {
    const std::string_view family = familyAt(pattern, i);
    if (family.data() == nullptr) break;
    families.push_back(family);
  }
  return families;
}

bool sameFamily(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
  });
}

// What the configuration lists after a name it knows nothing of: the families of its default face. A name
// whose list continues alike has nothing of its own.
struct TUnknownFamily {
  static constexpr std::string_view kName = "vd-unknown-family-9c3e";
  PatternPtr pattern;
  std::vector<std::string_view> after;  // the families after the name, into `pattern`
  TUnknownFamily() : pattern(substituted(kName)) {
    if (!pattern) return;
    after = familiesOf(pattern.get());
    if (!after.empty()) after.erase(after.begin());
  }
};

}  // namespace

std::string_view familyWithoutFoundry(std::string_view family) {
  if (family.size() < 4 || family.back() != ']') return family;
  const size_t open = family.rfind(" [");
  if (open == std::string_view::npos || open == 0 || family.find(']', open) != family.size() - 1) return family;
  return family.substr(0, open);
}

std::string systemFontFamily(std::string_view requested) {
  const std::string_view family = familyWithoutFoundry(requested);
  if (family.empty() || family.find('\0') != std::string_view::npos || FcInit() != FcTrue) return {};
  static const TUnknownFamily unknown;
  PatternPtr pattern = substituted(family);
  if (!pattern || !unknown.pattern) return {};
  const std::vector<std::string_view> listed = familiesOf(pattern.get());
  const bool nothingOfItsOwn = !listed.empty() && sameFamily(listed.front(), family) &&
                               std::equal(listed.begin() + 1, listed.end(), unknown.after.begin(), unknown.after.end());
  FcDefaultSubstitute(pattern.get());
  FcResult result = FcResultNoMatch;
  PatternPtr match(FcFontMatch(nullptr, pattern.get(), &result));
  if (!match) return {};
  // The face found is the name's own when one of its family names is the name (a font may carry several).
  for (int i = 0;; ++i) {
    const std::string_view name = familyAt(match.get(), i);
    if (name.data() == nullptr) break;
    if (sameFamily(name, family)) return std::string(familyAt(match.get(), 0));
  }
  if (nothingOfItsOwn) return {};
  return std::string(familyAt(match.get(), 0));
}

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
