/*
 * Holds the style values of one HTML element and turns written CSS text into pixels, colours and
 * fonts. Each property is a slot in Values with a flag in Assigned: Inherit fills slots from the
 * parent, SetPropertyValue and its siblings store what was stated, and the getters convert on
 * demand. Lengths stay as text until asked for, because em and ex units depend on the font, so
 * GetLength goes through GetFont first. GetFont builds its result once and keeps it, so the tag,
 * the charset and the font properties have to be in place before the first measurement.
 */
#include "lib/richview/html/old_htmlStyle.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <unordered_map>

#include "lib/text/codepages.h"

namespace vd::oldhtml {

namespace {

// The position of a word here is its property number, so the order has to match the prop
// constants. Several loops also rely on runs of neighbours: margins, paddings, border widths,
// border colours and border styles each take four places in the order top, right, bottom, left.
// Words are lower case because FindPropIndex lowers its input before the lookup.
constexpr const char* kPropertyWords[kPropCount] = {
    "font-family", "font-size", "font-style", "font-weight", "text-align", "text-decoration", "letter-spacing",
    "border-style", "color", "background-color", "border-color", "margin-top", "margin-right", "margin-bottom",
    "margin-left", "padding-top", "padding-right", "padding-bottom", "padding-left", "border-top-width",
    "border-right-width", "border-bottom-width", "border-left-width", "border-top-color", "border-right-color",
    "border-bottom-color", "border-left-color", "border-top-style", "border-right-style", "border-bottom-style",
    "border-left-style", "width", "height", "top", "left", "visibility", "line-height", "background-image",
    "background-position", "background-repeat", "background-attachment", "vertical-align", "position",
    "z-index", "list-style-type", "list-style-image", "float", "clear", "text-indent", "page-break-before",
    "page-break-after", "page-break-inside", "text-transform", "word-wrap", "font-variant", "border-collapse",
    "display", "direction", "reorder",
};

// Atomic, so that objects constructed on different threads still get distinct serial numbers. The
// first one gets 1.
std::atomic<int> serialCounter{0};

// A fixed ASCII set, independent of the locale and well defined for negative char values, which
// std::isspace is not.
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && isSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && isSpace(s.back())) s.remove_suffix(1);
  return s;
}

// A double as an int, clamped so that hostile numbers cannot overflow.
int toInt(double v) {
  // NaN has to go first: it fails both range comparisons below, and casting it to int is
  // undefined.
  if (std::isnan(v)) return 0;
  v = std::round(v);
  // The limits lie well inside the int range, so a caller can negate the result, as GetFont does
  // for the font height, without overflow. Infinity ends up here too.
  if (v > 1e9) return 1000000000;
  if (v < -1e9) return -1000000000;
  return static_cast<int>(v);
}

// Splits "12.5pt" into 12.5 and "pt". An "e" belongs to the unit. Not a number reads as 0.
void splitNumber(std::string_view text, double& number, std::string& unit) {
  text = trim(text);
  size_t i = 0;
  // Takes a run of digits, dots and signs without judging it; strtod decides below whether the run
  // is a number.
  while (i < text.size() && ((text[i] >= '0' && text[i] <= '9') || text[i] == '.' || text[i] == '-' ||
                             text[i] == '+'))
    ++i;
  const std::string numberText(text.substr(0, i));
  char* end = nullptr;
  number = numberText.empty() ? 0 : std::strtod(numberText.c_str(), &end);
  // The whole run has to be consumed. "1.2.3px" stops strtod at the second dot and so reads as 0,
  // still with the unit "px".
  if (numberText.empty() || end != numberText.c_str() + numberText.size() || !std::isfinite(number)) number = 0;
  // With no leading number the whole text becomes the unit. That is how keywords such as "x-large"
  // or "auto" reach the unit comparisons in FontSizeConv and LengthConv.
  unit = lowerAscii(trim(text.substr(i)));
}

// An integer written as text (optional sign and digits only).
bool textToInt(std::string_view text, int32_t& value) {
  text = trim(text);
  if (text.empty()) return false;
  size_t i = (text[0] == '-' || text[0] == '+') ? 1 : 0;
  if (i == text.size()) return false;
  // Accumulated in 64 bits and checked after each digit, so a long digit string is refused before
  // it can overflow. The check comes before the sign is applied, which makes -2147483647 the
  // lowest value accepted. On failure the caller's value stays untouched.
  int64_t v = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    v = v * 10 + (text[i] - '0');
    if (v > std::numeric_limits<int32_t>::max()) return false;
  }
  value = static_cast<int32_t>(text[0] == '-' ? -v : v);
  return true;
}

// Text values in lower case for keyword comparison. Numbers and unset values give an empty string,
// which matches no keyword.
std::string textOf(const TValue& v) { return v.kind == TValue::Text ? lowerAscii(v.text) : std::string(); }

// A Windows charset's code page; false when the table does not hold it.
bool charsetCodePage(int charset, uint16_t& codePage) {
  static const std::unordered_map<int, uint16_t> table = {
      {0, 1252}, {1, 0}, {2, 0}, {77, 2}, {128, 932}, {129, 949}, {130, 1361}, {134, 936}, {136, 950},
      {161, 1253}, {162, 1254}, {163, 1258}, {177, 1255}, {178, 1256}, {186, 1257}, {204, 1251}, {222, 874},
      {238, 1250}, {255, 1}};
  // An unlisted charset leaves codePage as it was, so DetectCodePage can keep the page it already
  // has.
  const auto it = table.find(charset);
  if (it == table.end()) return false;
  codePage = it->second;
  return true;
}

// The charset is a separate argument because GetFont measures the same font twice, first with the
// default charset and then with the font's own.
TFontRequest requestOf(const TMyFont& font, uint8_t charset) {
  TFontRequest r;
  r.family = font.family;
  r.height = font.height;
  r.bold = font.style & fsBold;
  r.italic = font.style & fsItalic;
  r.underline = font.style & fsUnderline;
  r.strikeOut = font.style & fsStrikeOut;
  r.charset = charset;
  return r;
}

bool isSpanName(const THTMLTagStruct& tag) { return sameTextAscii(tag.name, "SPAN"); }

}  // namespace

// An out-of-range number gives an empty string rather than a null pointer, so the result can be
// used as text without a check.
const char* PropertyWord(int number) {
  return (number >= 0 && number < kPropCount) ? kPropertyWords[number] : "";
}

bool FindPropIndex(std::string_view word, int& number) {
  // Built once, on the first call; initialisation of a function-local static is thread safe, and
  // later calls just read the map. An unknown word returns false and leaves number alone.
  static const std::unordered_map<std::string, int> map = [] {
    std::unordered_map<std::string, int> m;
    for (int i = 0; i < kPropCount; ++i) m.emplace(kPropertyWords[i], i);
    return m;
  }();
  const auto it = map.find(lowerAscii(word));
  if (it == map.end()) return false;
  number = it->second;
  return true;
}

// ---- conversions ---------------------------------------------------------------------------------------

double FontSizeConv(std::string_view text, double parent, int ppi, double defaultPointSize) {
  // The result is in points. Numbers with a unit are converted, relative units scale the parent's
  // size, and keywords scale defaultPointSize. At 96 ppi "12px" gives 12 * 72 / 96 = 9, and "150%"
  // of a 10 point parent gives 15.
  double n = 0;
  std::string unit;
  splitNumber(text, n, unit);
  const double p = ppi;
  const double d = defaultPointSize;
  if (unit == "in") return n * 72;
  if (unit == "cm") return n * 72 / 2.54;
  if (unit == "mm") return n * 72 / 25.4;
  if (unit == "pt") return n;
  // A bare number counts as pixels. Empty text arrives here as well, with n = 0, and gives 0;
  // GetFontDescription replaces sizes of 0 or less with DefaultPointSize.
  if (unit == "px" || unit.empty()) return n * 72 / p;
  if (unit == "pc") return n * 12;
  if (unit == "em") return parent * n;
  if (unit == "ex") return parent * n / 2;
  if (unit == "%") return parent * n / 100;
  // From here on the unit is a keyword and n plays no part. With a default of 10 points, "medium"
  // gives 12 and "xx-large" 30.
  if (unit == "smaller") return parent * 0.75;
  if (unit == "larger") return parent * 1.25;
  if (unit == "xx-small") return d / 1.5;
  if (unit == "x-small") return d / 1.2;
  if (unit == "small") return d;
  if (unit == "medium") return d * 1.2;
  if (unit == "large") return d * 1.5;
  if (unit == "x-large") return d * 2;
  if (unit == "xx-large") return d * 3;
  // Unknown words fall back to the default size, not to the parent's.
  return d;
}

int LengthConv(std::string_view text, bool relative, int base, int defaultValue, int ex, int em, int ppi) {
  // The result is in whole pixels, rounded and clamped by toInt. At 96 ppi "10pt" gives 13.33, so
  // 13. The base is the length that percentages refer to: "50%" of a base of 400 gives 200.
  double n = 0;
  std::string unit;
  splitNumber(text, n, unit);
  const double p = ppi;
  if (unit == "in") return toInt(p * n);
  if (unit == "cm") return toInt(p * n / 2.54);
  if (unit == "mm") return toInt(p * n / 25.4);
  if (unit == "pt") return toInt(n * p / 72);
  if (unit == "px") return toInt(n);
  if (unit == "pc") return toInt(n * p / 6);
  if (unit == "em") return toInt(em * n);
  if (unit == "ex") return toInt(ex * n);
  if (unit == "%") return toInt(base * n / 100);
  // A bare number is a factor of base when relative is set, as for line-height, where "1.5" on a
  // base of 16 gives 24. Otherwise it is taken as pixels. Empty text also lands here and gives 0,
  // not defaultValue.
  if (unit.empty()) return relative ? toInt(base * n) : toInt(n);
  // Reached for unknown units and for words such as "auto", so callers choose through defaultValue
  // what such a word means to them.
  return defaultValue;
}

std::string NextFontName(std::string& list) {
  // Cuts the first name off the list, so repeated calls walk through it and the list ends up
  // empty. The returned name can be empty, as for ",Arial", and callers have to skip it.
  const size_t comma = list.find(',');
  std::string name(trim(std::string_view(list).substr(0, comma)));
  list = comma == std::string::npos ? std::string() : list.substr(comma + 1);
  // Generic families are compared before the quotes come off, so a quoted "serif" is treated as
  // the name of a real family and is not replaced.
  if (sameTextAscii(name, "serif")) return "Times New Roman";
  if (sameTextAscii(name, "monospace")) return "Courier New";
  if (sameTextAscii(name, "sans-serif")) return "Arial";
  if (sameTextAscii(name, "cursive")) return "Lucida Handwriting";
  if (!name.empty() && (name.back() == '"' || name.back() == '\'')) name.pop_back();
  if (!name.empty() && (name.front() == '"' || name.front() == '\'')) name.erase(0, 1);
  return name;
}

bool FindRGBColor(std::string_view text, uint32_t& color) {
  const size_t open = text.find('(');
  // The closing bracket is searched for after the opening one, so a stray ")" in front does not
  // count. Text before "(" is ignored, which lets the "a" of "rgba(" pass.
  const size_t close = text.find(')', open == std::string_view::npos ? 0 : open);
  if (open == std::string_view::npos || close == std::string_view::npos) return false;
  std::string_view inner = text.substr(open + 1, close - open - 1);
  int parts[3] = {0, 0, 0};
  // Reads up to three components. Missing ones stay 0, and anything after the third, such as an
  // alpha value, is ignored.
  for (int k = 0; k < 3 && !inner.empty(); ++k) {
    const size_t comma = inner.find(',');
    const std::string_view piece = trim(inner.substr(0, comma));
    inner = comma == std::string_view::npos ? std::string_view() : inner.substr(comma + 1);
    int value = 0;
    if (piece.find('%') != std::string_view::npos) {
      double n = 0;
      std::string unit;
      splitNumber(piece.substr(0, piece.find('%')), n, unit);
      // Percentages scale to 255: "50%" gives 127.5, which rounds to 128. A piece that cannot be
      // read counts as 0 instead of failing the whole colour.
      value = unit.empty() ? toInt(n * 255 / 100) : 0;
    } else {
      int32_t v = 0;
      value = textToInt(piece, v) ? v : 0;
    }
    parts[k] = std::clamp(value, 0, 255);
  }
  // Red goes into the lowest byte and blue into the third, the order of a Windows COLORREF.
  // "(255,128,0)" becomes 0x0080FF plus the flag.
  color = uint32_t(parts[0]) | (uint32_t(parts[1]) << 8) | (uint32_t(parts[2]) << 16) | kColorFlagRGB;
  return true;
}

// Tries a colour name, then an rgb() form, then hex digits. With requireHash, text that is none of
// the first two and has no "#" is refused; without it, bare digits such as "ff8800" are accepted.
// On failure color is left as it was.
bool ColorFromString(std::string_view text, bool requireHash, uint32_t& color) {
  if (text.empty()) return false;
  const std::string key = lowerAscii(trim(text));
  if (key.empty()) return false;
  // The last answer, for the same text read the same way.
  thread_local std::string lastText = "\x01";
  // The remembered answer is per thread, so no lock is needed. requireHash belongs to the key
  // because the same text can succeed in one mode and fail in the other.
  thread_local bool lastRequireHash = false;
  thread_local uint32_t lastColor = 0;
  if (key == lastText && requireHash == lastRequireHash) {
    color = lastColor;
    return true;
  }
  uint32_t result = 0;
  bool ok = false;
  if (!key.empty() && key[0] != '#' && key.find("rgb(") == std::string::npos && FindColorName(key, result)) {
    // A name match skips the two other forms, so a name made up of hex letters is not read as
    // digits.
    ok = true;
  } else if (const size_t rgb = key.find("rgb"); rgb != std::string::npos) {
    ok = FindRGBColor(std::string_view(key).substr(rgb + 3), result);
  } else {
    std::string hex;
    const size_t hash = key.rfind('#');
    if (hash == std::string::npos) {
      if (requireHash) return false;
      hex = key;
    } else {
      hex = key.substr(hash + 1);
    }
    hex = std::string(trim(hex));
    // Short forms double each digit: "#f80" becomes "ff8800".
    if (hex.size() <= 3) {
      std::string doubled;
      for (char c : hex) doubled += std::string(2, c);
      hex = doubled;
    }
    if (hex.size() > 6) hex.resize(6);
    while (!hex.empty() && !std::isalnum(static_cast<unsigned char>(hex.back()))) hex.pop_back();
    uint32_t rgbValue = 0;
    bool number = !hex.empty();
    for (char c : hex) {
      int digit = -1;
      if (c >= '0' && c <= '9') digit = c - '0';
      else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
      // One bad digit voids the whole number. The colour then becomes black, and the call still
      // succeeds.
      if (digit < 0) { number = false; break; }
      rgbValue = rgbValue * 16 + uint32_t(digit);
    }
    if (!number) rgbValue = 0;
    // Swaps red and blue, since hex text has red first and the stored value has it in the lowest
    // byte. "ff8800" becomes 0x0088FF plus the flag.
    result = ((rgbValue >> 16) & 0xFF) | (rgbValue & 0xFF00) | ((rgbValue & 0xFF) << 16) | kColorFlagRGB;
    ok = true;
  }
  if (!ok) return false;
  // Stored after success alone; failed texts leave the remembered answer intact and are worked out
  // again each time.
  lastText = key;
  lastRequireHash = requireHash;
  lastColor = result;
  color = result;
  return true;
}

int BulletFromString(std::string_view text) {
  // The index in kListStyleWords is the list type, so the order of that table matters. The
  // comparison is exact, and -1 means an unknown word.
  for (size_t i = 0; i < kListStyleWords.size(); ++i)
    if (text == kListStyleWords[i]) return static_cast<int>(i);
  return -1;
}

int BorderStyleFromString(std::string_view text) {
  // The index is the style number: "solid" is 1, "double" is 8. An unknown word gives 0, the same
  // as "none". Callers pass lower-case text.
  static constexpr const char* kStyles[] = {"none", "solid", "inset", "outset", "groove",
                                            "ridge", "dashed", "dotted", "double"};
  for (int i = 0; i < 9; ++i)
    if (text == kStyles[i]) return i;
  return 0;
}

// ---- TProperties ---------------------------------------------------------------------------------------

TProperties::TProperties(const IFontService& fonts) : Serial(++serialCounter), fonts_(&fonts) {
  // The whole run from margin-top to left starts as IntNull, an integer that means "not stated".
  // It has to differ from 0, because a stated 0 and a missing value resolve differently, for
  // instance for a border width or for top and left.
  for (int i = propMarginTop; i <= propLeft; ++i) Values[i] = TValue::ofInt(IntNull);
  Values[propZIndex] = TValue::ofInt(0);
}

TProperties::~TProperties() = default;

// Takes over the parent's values without raising the Assigned flags, so inherited values still
// count as unassigned and SetPropertyIfUnassigned or FillUnassignedFrom can replace them.
void TProperties::Inherit(const TProperties* parent) {
  if (parent == nullptr) return;
  const bool fromSpan = isSpanName(parent->Tag);
  const bool fromTable = sameTextAscii(parent->Tag.name, "TABLE");
  for (int i = 0; i < kPropCount; ++i) {
    // A span hands on almost everything, including background, side colours and side styles, so
    // nested inline elements keep its look. Its box measures are reset, and border-style is left
    // to the switch below, which skips it. GetProperty turns the parent's unset values into 0 on
    // the way.
    if (fromSpan && i != propBorderStyle) {
      if ((i >= propMarginTop && i <= propBorderLeftWidth) || (i >= propWidth && i <= propLeft))
        Values[i] = TValue::ofInt(IntNull);
      else
        Values[i] = parent->GetProperty(i);
      continue;
    }
    // These properties belong to the parent's own box or position and are not handed down; the
    // slot keeps the value it had.
    switch (i) {
      case propBorderStyle: case propBackgroundColor: case propBorderColor: case propBackgroundImage:
      case propBackgroundPosition: case propBackgroundRepeat: case propBackgroundAttachment: case propPosition:
      case propFloat: case propClear: case propPageBreakBefore: case propPageBreakAfter:
      case propPageBreakInside: case propBorderCollapse: case propDisplay:
        continue;
      default:
        break;
    }
    // The alignment of a table places the table itself, so its contents do not take it over.
    if (i == propTextAlign && fromTable) continue;
    if (i >= propMarginTop && i <= propLeft) {
      Values[i] = TValue::ofInt(IntNull);
      continue;
    }
    Values[i] = parent->Values[i];
  }
  // The colour behind the text is handed down in this field although the background-color property
  // is not. GetFont can thus give a font the colour it is drawn on even when an ancestor set it.
  BackgroundColor = parent->BackgroundColor;
  Charset = parent->Charset;
  CodePage = parent->CodePage;
  MimeCharset = parent->MimeCharset;
  Title = parent->Title;
  EmSize = parent->EmSize;
  ExSize = EmSize / 2;
}

void TProperties::FillUnassignedFrom(const TProperties& parent) {
  for (int i = 0; i < kPropCount; ++i)
    if (!Assigned[i]) Values[i] = parent.Values[i];
  // The font was derived from the old values, so it is dropped and the next GetFont builds it
  // anew. References handed out by GetFont earlier are invalid from here on.
  Font.reset();
}

// Values alone: the Assigned flags stay those of this object, so a copied value does not count as
// stated here.
void TProperties::CopyValues(const TProperties& source) { Values = source.Values; }

void TProperties::CopyAll(const TProperties& source) {
  Values = source.Values;
  DefaultPointSize = source.DefaultPointSize;
  MimeCharset = source.MimeCharset;
  // SetCharset derives the code page from the charset through the font service instead of copying
  // the source's CodePage.
  SetCharset(source.Charset);
  Tag = THTMLTagStruct{};
}

TValue TProperties::GetProperty(int number) const {
  const TValue& v = Values[number];
  // Unset values read as integer 0 and bytes as integers, which spares callers the special cases.
  // Code that must tell "not stated" from 0 has to look at Values itself. The number is not range
  // checked.
  if (v.kind == TValue::Null || (v.kind == TValue::Integer && v.integer == IntNull)) return TValue::ofInt(0);
  if (v.kind == TValue::Byte) return TValue::ofInt(v.integer);
  return v;
}

// Marks the property as stated, which shields it from SetPropertyIfUnassigned and
// FillUnassignedFrom. A font that already exists is not rebuilt.
void TProperties::SetProperty(int number, TValue value) {
  Values[number] = std::move(value);
  Assigned[number] = true;
}

void TProperties::SetPropertyIfUnassigned(int number, TValue value) {
  // The first value wins. Text is lowered here, while SetPropertyValue mostly stores it as
  // written.
  if (Assigned[number]) return;
  if (value.kind == TValue::Text) value.text = lowerAscii(value.text);
  SetProperty(number, std::move(value));
}

// Set text counts as present whatever it says, even "0" or "none"; SideHasBorder looks at those
// words itself. countUnsetInteger decides whether IntNull passes as empty.
bool TProperties::IsEmptyOrZero(int number, bool countUnsetInteger) const {
  const TValue& v = Values[number];
  if (!v.isSet()) return true;
  if (v.kind == TValue::Real) return v.real == 0;
  if (v.kind == TValue::Integer || v.kind == TValue::Byte)
    return v.integer == 0 || (countUnsetInteger && v.integer == IntNull);
  return false;
}

bool TProperties::SameValue(int number, const TValue& value) const {
  // Two unset values are not the same: both sides have to be set.
  return Values[number].isSet() && value.isSet() && Values[number] == value;
}

void TProperties::SetPropertyValue(int number, std::string_view text) {
  if (number < 0 || number >= kPropCount) return;
  const std::string lower = lowerAscii(trim(text));
  uint32_t color = 0;
  switch (number) {
    // The shorthand writes the four sides as well, so a later rule for one side can override just
    // that side.
    case propBorderStyle:
      for (int i : {propBorderStyle, propBorderTopStyle, propBorderRightStyle, propBorderBottomStyle,
                    propBorderLeftStyle})
        SetProperty(i, TValue::ofText(std::string(text)));
      return;
    case propColor:
    case propBackgroundColor:
      // Colours here need a name, rgb() or "#". Unreadable text still marks the property as
      // assigned, with 0 for the text colour and kColorNone for the background.
      if (ColorFromString(text, true, color))
        SetProperty(number, TValue::ofInt(int32_t(color)));
      else
        SetProperty(number, TValue::ofInt(number == propColor ? 0 : int32_t(kColorNone)));
      return;
    case propBorderColor:
      // Unlike the two colours above, a text that fails leaves the border colours as they were.
      if (ColorFromString(text, false, color))
        for (int i : {propBorderColor, propBorderTopColor, propBorderRightColor, propBorderBottomColor,
                      propBorderLeftColor})
          SetProperty(i, TValue::ofInt(int32_t(color)));
      return;
    case propBorderTopColor: case propBorderRightColor: case propBorderBottomColor: case propBorderLeftColor:
      if (ColorFromString(text, false, color)) SetProperty(number, TValue::ofInt(int32_t(color)));
      return;
    case propBorderTopStyle: case propBorderRightStyle: case propBorderBottomStyle: case propBorderLeftStyle:
      // A side with a visible style also sets the overall style, so GetBorderStyle reports it.
      // "none" changes that side alone, because other sides may still have a border.
      if (lower != "none") SetProperty(propBorderStyle, TValue::ofText(std::string(text)));
      SetProperty(number, TValue::ofText(std::string(text)));
      return;
    case propVisibility:
      if (lower == "visible") SetProperty(number, TValue::ofInt(2));
      else if (lower == "hidden") SetProperty(number, TValue::ofInt(1));
      return;
    case propTextTransform:
      // Stored as a number: 1 for upper case, 2 for lower case and 0 for every other word,
      // "capitalize" included.
      SetProperty(number, TValue::ofInt(lower == "uppercase" ? 1 : lower == "lowercase" ? 2 : 0));
      return;
    case propWordWrap:
      SetProperty(number, TValue::ofText(lower == "break-word" ? std::string(text) : std::string("normal")));
      return;
    case propFontVariant:
      if (lower == "small-caps" || lower == "normal") SetProperty(number, TValue::ofText(std::string(text)));
      return;
    default:
      // Kept as written, units and all. A length in em or a percentage can be resolved once the
      // font or the base is known, which is the getters' work.
      SetProperty(number, TValue::ofText(std::string(text)));
      return;
  }
}

void TProperties::SetPropertyByName(std::string_view word, std::string_view text) {
  int number = 0;
  if (FindPropIndex(word, number)) SetPropertyValue(number, text);
}

// Not a plain getter: it rewrites the Assigned flag. An alignment of "none" is thereby turned back
// into an unassigned one. Unknown words give 0, the same as left, and still count as assigned.
bool TProperties::GetTextAlign(int& align) {
  const std::string t = textOf(Values[propTextAlign]);
  align = t == "right" ? 1 : t == "center" ? 2 : t == "justify" ? 3 : 0;
  const bool result = Assigned[propTextAlign] && t != "none";
  Assigned[propTextAlign] = result;
  return result;
}

bool TProperties::GetVerticalAlign(int& align) const {
  const std::string t = textOf(Values[propVerticalAlign]);
  if (t == "top" || t == "text-top") align = 1;
  else if (t == "middle") align = 2;
  else if (t == "baseline") align = 3;
  else if (t == "bottom") align = 4;
  else if (t == "sub") align = 8;
  else if (t == "super") align = 9;
  else return false;
  return true;
}

int TProperties::GetDirection() const { return textOf(Values[propDirection]) == "rtl" ? 2 : 1; }

int TProperties::GetListStyleType(int defaultType) const {
  const TValue& v = Values[propListStyleType];
  // A word the import does not know keeps the list's own marker rather than a marker of none.
  const int type = v.kind == TValue::Text ? BulletFromString(v.text) : -1;
  return type >= 0 ? type : defaultType;
}

int TProperties::GetBorderStyle() const {
  const TValue& v = Values[propBorderStyle];
  return v.kind == TValue::Text ? BorderStyleFromString(lowerAscii(v.text)) : 0;
}

bool TProperties::IsNoWrap() const { return textOf(Values[propWordWrap]) == "nowrap"; }

uint32_t TProperties::GetBackgroundColor() const {
  const TValue& v = Values[propBackgroundColor];
  // Needs the Assigned flag, so a value merely passed down by a span does not count as the
  // element's own background.
  return (Assigned[propBackgroundColor] && v.kind == TValue::Integer) ? uint32_t(v.integer) : kColorNone;
}

// Puts the element's own stated colour into the BackgroundColor field, from which Inherit hands it
// on and GetFont copies it. It therefore has to run before the first GetFont to show in the font.
void TProperties::UpdateBackgroundColor() {
  const TValue& v = Values[propBackgroundColor];
  if (Assigned[propBackgroundColor] && v.kind == TValue::Integer) BackgroundColor = uint32_t(v.integer);
}

uint32_t TProperties::GetBorderColor() const {
  // One colour stands for the whole border: the first side that has one, in the order left, right,
  // top, bottom.
  for (int i : {propBorderLeftColor, propBorderRightColor, propBorderTopColor, propBorderBottomColor})
    if (!IsEmptyOrZero(i, true) && Values[i].isNumeric()) return uint32_t(Values[i].integer);
  return kColorNone;
}

bool TProperties::SideHasBorder(int number) const {
  const TValue& v = Values[number];
  if (v.kind == TValue::Text) {
    const std::string t = lowerAscii(v.text);
    return t != "none" && t != "0";
  }
  return !IsEmptyOrZero(number, true);
}

bool TProperties::HasBorder() const {
  bool result;
  const TValue& v = Values[propBorderStyle];
  if (v.kind == TValue::Text) {
    const std::string t = lowerAscii(v.text);
    result = t != "none" && t != "0";
  } else {
    result = !IsEmptyOrZero(propBorderStyle, true);
  }
  // The overall style decides first; the sides are looked at when it gives no border, so a single
  // styled side is enough.
  if (result) return true;
  for (int i : {propBorderTopStyle, propBorderRightStyle, propBorderBottomStyle, propBorderLeftStyle})
    if (SideHasBorder(i)) return true;
  return false;
}

int TProperties::MaxBorderWidth() {
  int best = 0;
  // Each width goes through GetLength, which gives 0 for a side without a style. Negative widths
  // cannot win, since best starts at 0.
  for (int i = propBorderTopWidth; i <= propBorderLeftWidth; ++i) best = std::max(best, GetLength(i));
  return best;
}

int TProperties::GetTextIndent() {
  const TValue& v = Values[propTextIndent];
  if (v.kind == TValue::Text) {
    // With a base of 100 a percentage comes back as its own number: "10%" gives 10. Other units
    // give pixels.
    if (v.text.find('%') != std::string::npos) return LengthConv(v.text, true, 100, 0, 0, 0, ppi());
    const int em = FontMetric(1);
    return LengthConv(v.text, false, 0, 0, em, em, ppi());
  }
  return v.isNumeric() && v.integer != IntNull ? v.integer : 0;
}

int TProperties::FontMetric(int which) {
  // EmSize and ExSize are set as a side effect of building the font, so they must not be read
  // before this call. That is also why the length getters are not const.
  GetFont();
  return which == 1 ? EmSize : which == 2 ? ExSize : 0;
}

void TProperties::GetMarginArray(TVMarginArray& target) const {
  for (int i = kMarginFirst; i <= kMarginLast; ++i) target[i - kMarginFirst] = marginValue(i);
}

TValue TProperties::marginValue(int prop) const {
  const TValue& v = Values[prop];
  // Style words become numbers here, so that resolveMargin can tell "no border" by comparing with
  // 0. An unset style counts as 0 as well.
  if (prop >= propBorderTopStyle && prop <= propBorderLeftStyle)
    return TValue::ofInt(v.kind == TValue::Text ? BorderStyleFromString(lowerAscii(v.text)) : 0);
  return v;
}

// Resolves one property to pixels. Unset integers, missing values and unreadable words each have
// their own fallback per property, so the cases look alike but are not interchangeable. The em and
// ex sizes come in as arguments, which keeps the method const; GetLength obtains them first.
int TProperties::resolveMargin(int prop, int em, int ex) const {
  const TValue v = marginValue(prop);
  auto intOr = [](const TValue& value, int unset) { return value.integer == IntNull ? unset : value.integer; };
  switch (prop) {
    case propBackgroundColor:
    case propBorderColor:
      return v.isNumeric() ? v.integer : int32_t(kColorNone);
    case propMarginTop:
    case propMarginBottom:
      return 0;  // resolved by Convert in GetLength
    case propMarginRight:
    case propMarginLeft:
      if (v.isNumeric()) return intOr(v, 0);
      if (v.kind == TValue::Text)
        return sameTextAscii(trim(v.text), "auto") ? Auto : LengthConv(v.text, false, 0, 0, ex, em, ppi());
      return 0;
    case propPaddingTop:
    case propPaddingRight:
    case propPaddingBottom:
    case propPaddingLeft:
      if (v.isNumeric()) return intOr(v, 0);
      if (v.kind == TValue::Text) return LengthConv(v.text, false, 0, 0, ex, em, ppi());
      return 0;
    case propHeight: {
      int out = 0;
      if (v.isNumeric()) out = intOr(v, 0);
      else if (v.kind == TValue::Text) out = LengthConv(v.text, false, 400, 0, ex, em, ppi());
      if (v.kind != TValue::Text || v.text.find('%') == std::string::npos) return out;
      // A share of the containing height is what is left of it inside the paddings and borders.
      int64_t h = out;
      for (int p : {propPaddingTop, propPaddingBottom, propBorderTopWidth, propBorderBottomWidth})
        h -= resolveMargin(p, em, ex);
      return static_cast<int32_t>(std::clamp<int64_t>(h, -1000000000, 1000000000));
    }
    case propBorderTopWidth:
    case propBorderRightWidth:
    case propBorderBottomWidth:
    case propBorderLeftWidth: {
      // Maps a width to the style of the same side, which works because both runs list the sides
      // in the same order. Without a style the side has no width, whatever the page states.
      const TValue style = marginValue(prop - propBorderTopWidth + propBorderTopStyle);
      if (!(style.isNumeric() && style.integer != 0)) return 0;
      // A styled side whose width was not stated gets 4, the same as "medium". An unreadable width
      // falls back to 4 too.
      if (v.isNumeric()) return intOr(v, 4);
      if (v.kind != TValue::Text) return 0;
      const std::string t = lowerAscii(trim(v.text));
      return t == "thin" ? 2 : t == "medium" ? 4 : t == "thick" ? 6 : LengthConv(v.text, false, 0, 4, ex, em, ppi());
    }
    case propWidth:
      if (v.isNumeric()) return intOr(v, 0);
      // "auto" is not a known unit, so LengthConv returns the default passed here, Auto. With a
      // base of 0, percentages come out as 0.
      if (v.kind == TValue::Text) return LengthConv(v.text, false, 0, Auto, ex, em, ppi());
      return Auto;
    case propTop:
    case propLeft:
      // An unstated position is Auto rather than 0, which would be a real position. Width differs:
      // its unset integer gives 0.
      if (v.isNumeric()) return intOr(v, Auto);
      if (v.kind == TValue::Text) return LengthConv(v.text, false, 0, Auto, ex, em, ppi());
      return Auto;
    default:  // 23 to 30: side colours and styles
      if (v.isNumeric()) return intOr(v, 0);
      if (v.kind == TValue::Text) return LengthConv(v.text, false, 0, 0, ex, em, ppi());
      return 0;
  }
}

int TProperties::Convert(const TValue& value) {
  if (value.isNumeric()) {
    if (value.integer == IntNull) return 0;
    // AutoParagraph stands for the element's usual paragraph spacing. The real amount is in
    // AutoParagraphMargin, which GetFont sets from the tag, so the font has to exist before this
    // call.
    if (value.integer == AutoParagraph) return AutoParagraphMargin;
    // Negative numbers become 0. The two marker values are tested above this line so that neither
    // is mistaken for an ordinary number.
    return value.integer < 0 ? 0 : value.integer;
  }
  if (value.kind == TValue::Text) return LengthConv(value.text, false, 400, 0, ExSize, EmSize, ppi());
  return 0;
}

int TProperties::GetLength(int number) {
  if (number < kMarginFirst || number > kMarginLast) return 0;
  if (number == propMarginTop || number == propMarginBottom) {
    // Called for its side effect: it makes sure that EmSize, ExSize and AutoParagraphMargin are
    // filled before Convert reads them.
    FontMetric(1);
    return Convert(Values[number]);
  }
  // Only the one asked for is resolved: a paragraph asks for a few of them, each of its own.
  const int em = FontMetric(1);
  const int ex = FontMetric(2);
  return resolveMargin(number, em, ex);
}

void TProperties::DetectCodePage(int charset) {
  if (charset == 31) {
    charset = 238;
    CodePage = 28592;
  }
  // Asks the font service which charset it really delivers for the requested one; the code page
  // follows that answer.
  const uint8_t reported = reportedCharset(*fonts_, "Tahoma", static_cast<uint8_t>(charset));
  // The default charset stays marked as default, although its code page is taken from the reported
  // one.
  Charset = charset == kDefaultCharset ? kDefaultCharset : reported;
  uint16_t codePage = 0;
  if (charsetCodePage(reported, codePage)) CodePage = codePage;
  // Derived last, from the final CodePage, so that the two agree.
  MimeCharset = static_cast<uint8_t>(CPToMimeChar(CodePage));
}

void TProperties::SetCharset(int charset) {
  DetectCodePage(charset);
  // Restores the charset as requested, since DetectCodePage may have replaced it with the one the
  // system reported.
  Charset = static_cast<uint16_t>(charset);
  // The placeholder pages 0 (system), 1 (OEM) and 2 (Macintosh) have no character-set identifier of their
  // own; they stay as they are rather than turning into UTF-16.
  if (CodePage > 2) {
    const unsigned cp = MimeCharToCP(static_cast<TMimeChar>(MimeCharset));
    // Going to the character-set identifier and back settles on the page that belongs to that
    // identifier. A result of 0 means there is none, and the page stays.
    if (cp != 0) CodePage = static_cast<uint16_t>(cp);
  }
}

void TProperties::SetUTF8() {
  // Sets all three fields directly, because the detection would choose a code page by charset and
  // so lose this one.
  CodePage = 65001;
  Charset = 0;
  MimeCharset = 27;
}

void TProperties::GetFontDescription(ThtFontInfo& target) const {
  target = ThtFontInfo{};
  const TValue& family = Values[propFontFamily];
  if (family.kind == TValue::Text) {
    std::string list = family.text;
    while (!list.empty()) {
      // The name has to be copied before NextFontName removes it from the list and swaps a generic
      // word for a Windows family.
      const std::string written(trim(std::string_view(list).substr(0, list.find(','))));
      const std::string name = NextFontName(list);
      // An empty entry is skipped. The loop still ends, because each call shortens the list.
      if (name.empty()) continue;
      // The first name the system has a face for: an installed family keeps the page's name; a generic family
      // is the Windows family of its kind ("monospace": "Courier New") where that shows, else the system's
      // family of that kind.
      std::string family = fonts_->familyFor(name);
      if (family.empty() && IsGenericFontFamily(written)) family = fonts_->familyFor(written);
      if (!family.empty()) {
        target.name = std::move(family);
        break;
      }
    }
  }
  const TValue& weight = Values[propFontWeight];
  int32_t weightNumber = 0;
  if (weight.kind == TValue::Text)
    target.style |= (sameTextAscii(trim(weight.text), "bold") ||
                     (textToInt(weight.text, weightNumber) && weightNumber > 599)) ? fsBold : 0;
  else if (weight.isNumeric() && weight.integer > 599)
    target.style |= fsBold;
  const std::string style = textOf(Values[propFontStyle]);
  if (style == "italic" || style == "oblique") target.style |= fsItalic;
  const std::string decoration = textOf(Values[propTextDecoration]);
  if (decoration == "underline") target.style |= fsUnderline;
  if (decoration == "line-through") target.style |= fsStrikeOut;
  target.overline = decoration == "overline";
  target.smallCaps = textOf(Values[propFontVariant]) == "small-caps";
  // Sizes are taken as numbers in points; text falls back to DefaultPointSize. A written size
  // therefore has to be converted, as FontSizeConv does, before it is stored.
  const TValue& size = Values[propFontSize];
  target.size = size.kind == TValue::Real ? size.real
                : size.isNumeric() && size.integer != IntNull ? size.integer
                                                               : DefaultPointSize;
  if (!std::isfinite(target.size) || target.size <= 0) target.size = DefaultPointSize;
  // The upper limit keeps the pixel height derived from this size in a workable range.
  target.size = std::min(target.size, 10000.0);
  const TValue& color = Values[propColor];
  target.color = color.isNumeric() && color.integer != IntNull ? uint32_t(color.integer) : 0;
  target.backColor = BackgroundColor;
  target.charset = static_cast<uint8_t>(Charset);
  target.letterSpacing = Values[propLetterSpacing];
}

const TMyFont& TProperties::GetFont() {
  // Built on the first call and kept. Setting a property does not discard it, so everything the
  // font depends on has to be set beforehand.
  if (Font) return *Font;
  ThtFontInfo d;
  GetFontDescription(d);
  auto font = std::make_unique<TMyFont>();
  const int p = fonts_->pixelsPerInch();
  font->family = d.name;
  // Negative by the Windows convention, where it gives the character height without the internal
  // leading. At 96 ppi, 12 points become -16.
  font->height = -toInt(d.size * p / 72);
  font->style = d.style;
  font->color = d.color;
  font->backgroundColor = d.backColor;
  font->charset = d.charset;
  const IFontService& service = *fonts_;
  // The first measurement uses the default charset to find out whether the family is a symbol
  // font. If it is, that charset replaces the page's one; the second measurement then uses the
  // final charset, and its metrics are the ones kept.
  TFontMetrics m = service.metrics(requestOf(*font, kDefaultCharset));
  if (m.charset == kSymbolCharset) font->charset = kSymbolCharset;
  if (font->charset != kDefaultCharset) m = service.metrics(requestOf(*font, font->charset));
  // Has to come before the line height and letter spacing below, which are resolved against these
  // two sizes.
  EmSize = m.height - m.internalLeading;
  ExSize = EmSize / 2;
  // The default paragraph spacing depends on the tag, so Tag must be set before the first call.
  // Closing tags, numbered with kCloseOffset, count like their opening ones.
  switch (Tag.symbol) {
    case tsBODY: case tsP: case tsPRE: case tsOL: case tsUL:
    case tsBODY + kCloseOffset: case tsP + kCloseOffset: case tsPRE + kCloseOffset: case tsOL + kCloseOffset:
    case tsUL + kCloseOffset:
      AutoParagraphMargin = 8;
      break;
    case tsBLOCKQUOTE:
    case tsBLOCKQUOTE + kCloseOffset:
      AutoParagraphMargin = 16;
      break;
    default:
      AutoParagraphMargin = 0;
  }
  font->cellHeight = m.height;
  font->descent = m.descent;
  font->externalLeading = m.externalLeading;
  font->aveCharWidth = m.aveCharWidth;
  font->maxCharWidth = m.maxCharWidth;
  font->charset = m.charset;
  // 0 means the font's natural line height. A bare number multiplies the em size: "1.5" with an
  // EmSize of 16 gives 24.
  const TValue& lh = Values[propLineHeight];
  if (lh.kind == TValue::Integer) font->lineHeight = lh.integer == IntNull ? 0 : lh.integer;
  else if (lh.kind == TValue::Text)
    font->lineHeight =
        sameTextAscii(trim(lh.text), "normal") ? 0 : LengthConv(lh.text, true, EmSize, 0, ExSize, EmSize, ppi());
  else font->lineHeight = 0;

  // The same font once more as a plain description, filled in the same pass so that GetFontInfo
  // cannot disagree with GetFont.
  FontInfo.size = d.size;
  FontInfo.fontName = font->family;
  FontInfo.style = d.style;
  FontInfo.unicode = true;
  FontInfo.color = d.color;
  FontInfo.backColor = d.backColor;
  FontInfo.bidiMode = static_cast<uint8_t>(GetDirection());
  FontInfo.styleEx = static_cast<uint8_t>((d.overline ? 1 : 0) | (d.smallCaps ? 2 : 0));
  FontInfo.charset = m.charset;
  const TValue& spacing = d.letterSpacing;
  // A bare number means pixels here, not a factor as in the line height.
  FontInfo.charSpacing = spacing.kind == TValue::Text
                             ? LengthConv(spacing.text, false, EmSize, 0, ExSize, EmSize, ppi())
                         : spacing.isNumeric() && spacing.integer != IntNull ? spacing.integer
                                                                             : 0;
  int valign = 0;
  const std::string va = textOf(Values[propVerticalAlign]);
  if (va == "super") FontInfo.vShift = 45;
  else if (va == "sub") FontInfo.vShift = -25;
  else if (!GetVerticalAlign(valign)) FontInfo.vShift = 0;
  // Stored at the very end, so a call that throws halfway leaves no half-built font in the cache.
  // The returned reference lasts until Font is reset.
  Font = std::move(font);
  return *Font;
}

const TFontInfo& TProperties::GetFontInfo() {
  // FontInfo is filled by GetFont, so that has to run first; on later calls it returns at once.
  GetFont();
  return FontInfo;
}

int GetTextWidth(const IFontService& fonts, std::string_view text, const TFontInfo& style) {
  TFontRequest font;
  font.family = style.fontName;
  // The description may come from outside GetFont, so its size is limited again here; a size that
  // is not finite counts as 0.
  const double size = std::isfinite(style.size) ? std::clamp(style.size, 0.0, 10000.0) : 0.0;
  // The same formula as in GetFont, so text is measured at the height the font is built with.
  font.height = -toInt(size * fonts.pixelsPerInch() / 72);
  font.bold = style.style & fsBold;
  font.italic = style.style & fsItalic;
  font.underline = style.style & fsUnderline;
  font.strikeOut = style.style & fsStrikeOut;
  font.charset = style.charset;
  return GetTextWidth(fonts, text, font);
}

// ---- TPropStack ----------------------------------------------------------------------------------------

TPropStack::~TPropStack() {
  // An owning stack deletes its entries; otherwise they belong to someone else and must outlive
  // their use through the stack.
  if (owns_)
    for (TProperties* p : items_) delete p;
}

}  // namespace vd::oldhtml
