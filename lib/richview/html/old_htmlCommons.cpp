/*
 * Turns the words of a page into the numbers the legacy import works with: tag and attribute names
 * into symbols, charset names and language codes into Windows charsets. Names are upper-cased and
 * looked up in hash maps filled from the arrays of old_htmlDefinition.cpp, while the charset and
 * language tables are scanned in row order. Case folding touches ASCII letters only, so the
 * results do not depend on the locale.
 */
#include "lib/richview/html/old_htmlCommons.h"

#include <unordered_map>

#include "platform/CodePage.h"

namespace vd::oldhtml {

namespace {

// The array index becomes the symbol. The keys are the upper-case names, so a look-up has to pass
// its name through upperAscii first.
struct Tables {
  std::unordered_map<std::string, uint8_t> tags;
  std::unordered_map<std::string, uint8_t> attributes;
  Tables() {
    for (int i = 0; i < kTagCount; ++i) tags.emplace(kTagNames[i], uint8_t(i));
    for (int i = 0; i < kAttributeCount; ++i) attributes.emplace(kAttributeNames[i], uint8_t(i));
  }
};

// Built on first use and shared from then on; a local static is initialised once even when threads
// race, and the maps are not changed afterwards.
const Tables& tables() {
  static const Tables instance;
  return instance;
}

char lowerChar(char c) { return (c >= 'A' && c <= 'Z') ? char(c + 32) : c; }
bool isDigitByte(char c) { return c >= '0' && c <= '9'; }

// Case-insensitive search for `needle` in `text`; with `digitBoundary` a match followed by a digit does not
// count when the needle ends in one.
bool containsText(std::string_view text, std::string_view needle, bool digitBoundary = true) {
  if (needle.empty() || needle.size() > text.size()) return false;
  const bool digitEnd = digitBoundary && isDigitByte(needle.back());
  for (size_t i = 0; i + needle.size() <= text.size(); ++i) {
    size_t j = 0;
    while (j < needle.size() && lowerChar(text[i + j]) == lowerChar(needle[j])) ++j;
    if (j != needle.size()) continue;
    // The search goes on instead of failing, because the needle may occur again further along
    // without a digit behind it.
    if (digitEnd && i + j < text.size() && isDigitByte(text[i + j])) continue;
    return true;
  }
  return false;
}

}  // namespace

bool TValue::operator==(const TValue& o) const {
  // The kind is part of the value: integer 5 and byte 5 differ although both are held in
  // `integer`. Two unset values, or two nulls, are equal.
  if (kind != o.kind) return false;
  switch (kind) {
    case Integer: case Byte: return integer == o.integer;
    case Real: return real == o.real;
    case Text: return text == o.text;
    default: return true;
  }
}

std::string upperAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = char(c - 32);
  return out;
}

std::string lowerAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = lowerChar(c);
  return out;
}

bool sameTextAscii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (lowerChar(a[i]) != lowerChar(b[i])) return false;
  return true;
}

bool GetHTMLTagStruct(std::string_view name, THTMLTagStruct& tag) {
  tag = THTMLTagStruct{};
  if (name.empty()) return false;
  const bool closing = name.front() == '/';
  if (closing) name.remove_prefix(1);
  // The name keeps the case it was written in, and a sectioning element keeps its own name beside
  // DIV's symbol 56. TrvTagStack pairs tags by this name, so a closing "section" does not close a
  // DIV.
  tag.name = std::string(name);
  tag.opening = !closing;
  const auto& map = tables().tags;
  auto found = map.find(upperAscii(name));
  if (found == map.end()) {
    // The sectioning elements of later HTML are blocks, as DIV is: their text is never run together.
    static const std::unordered_map<std::string, uint8_t> blocks = [] {
      std::unordered_map<std::string, uint8_t> t;
      for (const char* n : {"ARTICLE", "SECTION", "NAV", "ASIDE", "HEADER", "FOOTER", "MAIN", "FIGURE",
                            "FIGCAPTION", "HGROUP", "DETAILS", "SUMMARY"})
        t.emplace(n, uint8_t(tsDIV));
      return t;
    }();
    found = blocks.find(upperAscii(name));
    if (found == blocks.end()) found = map.end();
  }
  if (found == map.end()) {
    tag.symbol = closing ? tsUnknownClose : tsUnknown;
    tag.kind = tkUnknown;
    return false;
  }
  const uint8_t symbol = found->second;
  const bool paired = symbol <= kLastPairedTag;
  tag.kind = paired ? tkPaired : tkEmpty;
  // "/h1" gives 2 + 101 = 103, while "/br" stays 88 and differs from "br" only in `opening`.
  tag.symbol = (closing && paired) ? closeSymbol(symbol) : symbol;
  return true;
}

bool GetHTMLTagStruct(std::string_view name, bool useDefault, const THTMLTagStruct& defaultTag,
                      THTMLTagStruct& tag) {
  const bool known = GetHTMLTagStruct(name, tag);
  // The whole record is replaced, name and `opening` included, yet the result still reports the
  // name as unknown.
  if (!known && useDefault) tag = defaultTag;
  return known;
}

bool GetHTMLTagAttribSymbol(std::string_view name, uint8_t& symbol) {
  const auto& map = tables().attributes;
  const auto found = map.find(upperAscii(name));
  if (found == map.end()) {
    symbol = atUnknown;
    return false;
  }
  symbol = found->second;
  return true;
}

bool htmlContentCharset(std::string_view content, uint8_t& charset, uint16_t& codePage) {
  // A row is tried before every earlier row whose text its own text contains ("8859-15" before "8859-1").
  const size_t n = kContentCharsets.size();
  for (size_t i = 0; i < n; ++i) {
    const TCharsetRow* row = &kContentCharsets[i];
    for (size_t k = i + 1; k < n; ++k) {
      // Table text is compared with table text without the digit rule, since "8859-1" has to be
      // found inside "8859-15". For "charset=iso-8859-15" the row "8859-1" thus yields to
      // "8859-15", which gives charset 0 and code page 0.
      if (containsText(kContentCharsets[k].text, row->text, false) && containsText(content, kContentCharsets[k].text)) {
        row = &kContentCharsets[k];
        break;
      }
    }
    if (row != &kContentCharsets[i] || containsText(content, row->text)) {
      charset = row->charset;
      codePage = row->codePage;
      return true;
    }
  }
  // The outputs keep the caller's values here, whereas GetCharSetFromLang writes the default
  // charset when it fails.
  return false;
}

bool GetCharSetFromLang(std::string_view language, uint8_t& charset) {
  for (const TLanguageCharset& row : kLanguageCharsets) {
    // Because the code is compared whole, "en-US" does not match the row "en" and ends as the
    // default charset.
    if (sameTextAscii(row.language, language)) {
      charset = row.charset;
      return true;
    }
  }
  charset = kDefaultCharset;
  return false;
}

int GetTextWidth(const IFontService& fonts, std::string_view text, const TFontRequest& font) {
  return fonts.textWidth(platform::toWide(text), font);
}

}  // namespace vd::oldhtml
