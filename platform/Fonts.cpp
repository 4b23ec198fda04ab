#include "platform/Fonts.h"

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string_view>
#include <unordered_set>
#include <utility>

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

// A family as fontconfig compares families: without case and blanks ("CourierNew" is "Courier New").
std::string familyKey(std::string_view family) {
  std::string key;
  key.reserve(family.size());
  for (char c : family)
    if (c != ' ') key += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return key;
}

void addTextsOf(std::string_view xml, std::unordered_set<std::string>& into) {
  for (size_t close = xml.find('>'); close != std::string_view::npos; close = xml.find('>', close + 1)) {
    const size_t open = xml.find('<', close + 1);
    std::string_view text = xml.substr(close + 1, (open == std::string_view::npos ? xml.size() : open) - close - 1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
    if (text.empty()) continue;
    std::string decoded;
    for (size_t i = 0; i < text.size(); ++i) {
      static constexpr std::pair<std::string_view, char> kEntities[] = {
          {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
      bool replaced = false;
      for (const auto& [entity, c] : kEntities) {
        if (text.substr(i, entity.size()) == entity) {
          decoded += c;
          i += entity.size() - 1;
          replaced = true;
          break;
        }
      }
      if (!replaced) decoded += text[i];
    }
    into.insert(familyKey(decoded));
  }
}

// The names fontconfig could have something of its own for: the installed families (every name of every font)
// and every text of its configuration files, among them the families its aliases and rules name. Asking
// fontconfig costs a tenth of a millisecond, a look-up here nothing, so that a document of many unknown fonts
// is not held up by them. A configuration that compares families by part of their name ("contains") could know
// any name: then every name is asked.
struct TKnownFamilies {
  bool everyName = false;
  std::unordered_set<std::string> keys;
  TKnownFamilies() {
    std::unique_ptr<FcPattern, PatternFree> pattern(FcPatternCreate());
    std::unique_ptr<FcObjectSet, ObjectSetFree> objects(FcObjectSetBuild(FC_FAMILY, nullptr));
    std::unique_ptr<FcFontSet, FontSetFree> fonts(pattern && objects ? FcFontList(nullptr, pattern.get(), objects.get())
                                                                     : nullptr);
    if (!fonts) {
      everyName = true;
      return;
    }
    for (int i = 0; i < fonts->nfont; ++i)
      for (int n = 0;; ++n) {
        const std::string_view family = familyAt(fonts->fonts[i], n);
        if (family.data() == nullptr) break;
        keys.insert(familyKey(family));
      }
    FcStrList* files = FcConfigGetConfigFiles(nullptr);
    if (!files) {
      everyName = true;
      return;
    }
    // The list names the files fontconfig read and the folders ("conf.d") whose files it read.
    while (FcChar8* name = FcStrListNext(files)) {
      const std::filesystem::path path(reinterpret_cast<const char*>(name));
      std::error_code error;
      if (!std::filesystem::is_directory(path, error)) {
        read(path);
        continue;
      }
      for (const auto& entry : std::filesystem::directory_iterator(path, error))
        if (entry.path().extension() == ".conf") read(entry.path());
      if (error) everyName = true;
    }
    FcStrListDone(files);
  }
  void read(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream xml;
    if (!in || (in.peek() != std::char_traits<char>::eof() && !(xml << in.rdbuf()))) {
      everyName = true;  // what it holds is unknown
      return;
    }
    const std::string text = std::move(xml).str();
    if (text.find("contains\"") != std::string::npos) everyName = true;
    addTextsOf(text, keys);
  }
  bool mayKnow(std::string_view family) const { return everyName || keys.count(familyKey(family)) > 0; }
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
  static const TKnownFamilies known;
  if (!known.mayKnow(family)) return {};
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
