/*
 * Turns CSS text into property values for the legacy style model. Style sheets and style
 * attributes share the shorthand code because both write to a PropertySink: one sink adds a value
 * to each current selector, the other sets it in a single property set. The sheet reader moves one
 * cursor by reference through NUL-terminated text, and each step leaves it where the next begins:
 * selectors, then the block in braces, then blanks and comments. Colours are parsed only to sort
 * the parts of a shorthand; the text itself is passed on.
 */
#include "lib/richview/html/old_cssParser.h"

#include <array>

#include "lib/richview/html/old_htmlStyle.h"
#include "lib/richview/html/old_styleList.h"
#include "platform/CodePage.h"

namespace vd::oldhtml {

namespace {

// The position in this list is the index FindShortHand returns, and expandShortHand and
// doMarginItems switch on those numbers, so a new name must go at the end or the cases must change
// with it.
constexpr std::array<const char*, 13> kShortHands = {
    "margin", "padding", "border-width", "border", "border-top", "border-right", "border-bottom", "border-left",
    "font", "background", "list-style", "border-color", "border-style"};

// doFont picks the property from the position: 0 and 1 are font styles, 2 to 5 weights, 6 the
// variant and the rest sizes. "normal" at 2 therefore counts as a weight.
constexpr std::array<const char*, 16> kFontWords = {
    "italic", "oblique", "normal", "bolder", "lighter", "bold", "small-caps", "larger", "smaller", "xx-small",
    "x-small", "small", "medium", "large", "x-large", "xx-large"};

constexpr std::array<const char*, 9> kBorderStyles = {"none",   "solid", "dashed", "dotted", "double",
                                                      "groove", "inset", "outset", "ridge"};

bool isCssWhite(char16_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }
bool isCssDigit(char16_t c) { return c >= '0' && c <= '9'; }
bool isCssLetter(char16_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isNameChar(char16_t c) { return c == '-' || isCssDigit(c) || isCssLetter(c); }
bool isSelectorChar(char16_t c) {
  return c == '#' || c == '-' || c == '.' || isCssDigit(c) || c == ':' || isCssLetter(c) || c == '_';
}

void skipCssWhite(const char16_t*& p) {
  while (isCssWhite(*p)) ++p;
}

// Stops at the first difference, so the terminating NUL ends the comparison and nothing behind it
// is read.
bool cssStartsWith(const char16_t* p, std::string_view text) {
  for (size_t i = 0; i < text.size(); ++i)
    if (p[i] != char16_t(static_cast<unsigned char>(text[i]))) return false;
  return true;
}

// Only `s` is lower-cased, so the prefix must be given in lower case.
bool cssStartsWithText(std::u16string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    char16_t c = s[i];
    if (c >= 'A' && c <= 'Z') c = char16_t(c + 32);
    if (c != char16_t(prefix[i])) return false;
  }
  return true;
}

bool cssSameText(std::u16string_view s, std::string_view word) {
  return s.size() == word.size() && cssStartsWithText(s, word);
}

// As in cssStartsWith, a NUL fails the comparison at once, which keeps the look-ahead inside the
// text.
bool isClosingStyle(const char16_t* p) {
  if (p[0] != '<' || p[1] != '/') return false;
  static constexpr char kStyle[] = "style";
  for (int i = 0; i < 5; ++i) {
    char16_t c = p[2 + i];
    if (c >= 'A' && c <= 'Z') c = char16_t(c + 32);
    if (c != char16_t(kStyle[i])) return false;
  }
  return true;
}

// Names and selectors are ASCII by construction.
std::string narrowAscii(std::u16string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char16_t c : s) out.push_back(c < 0x80 ? char(c) : '?');
  return out;
}

std::string toEightBit(std::u16string_view s) { return platform::fromWide(s); }

// Where each (property, value) pair goes: the style sheet's rules for the current selectors, or one
// property set.
class PropertySink {
 public:
  virtual ~PropertySink() = default;
  virtual void put(int index, std::u16string_view value) = 0;
  // A name the style model does not know is dropped silently, which lets doBorder build names by
  // appending a suffix.
  void putByName(std::string_view longhand, std::u16string_view value) {
    int index = 0;
    if (FindPropIndex(longhand, index)) put(index, value);
  }
};

class SheetSink : public PropertySink {
 public:
  // Both arguments are kept as references, so the selector list must stay alive and unchanged
  // while the block is read.
  SheetSink(TStyleList& styles, const std::vector<std::string>& selectors) : styles_(styles), selectors_(selectors) {}
  void put(int index, std::u16string_view value) override {
    const std::string text = toEightBit(value);
    for (const std::string& selector : selectors_) styles_.AddModifyProp(selector, index, text);
  }

 private:
  TStyleList& styles_;
  const std::vector<std::string>& selectors_;
};

class PropertiesSink : public PropertySink {
 public:
  explicit PropertiesSink(TProperties& properties) : properties_(properties) {}
  void put(int index, std::u16string_view value) override { properties_.SetPropertyValue(index, toEightBit(value)); }

 private:
  TProperties& properties_;
};

bool findWord(std::u16string_view word, int& index) {
  for (size_t i = 0; i < kFontWords.size(); ++i)
    if (cssSameText(word, kFontWords[i])) {
      index = static_cast<int>(i);
      return true;
    }
  return false;
}

bool findStyle(std::u16string_view word) {
  for (const char* s : kBorderStyles)
    if (cssSameText(word, s)) return true;
  return false;
}

// Accepts an optional sign and digits alone: "400" gives 400, while "12px" and a lone "-" fail.
// Stopping above 1000000000 keeps the value within int.
bool isInteger(std::u16string_view s, int& value) {
  size_t i = (!s.empty() && (s[0] == '-' || s[0] == '+')) ? 1 : 0;
  if (i >= s.size()) return false;
  long long v = 0;
  for (; i < s.size(); ++i) {
    if (!isCssDigit(s[i])) return false;
    v = v * 10 + (s[i] - '0');
    if (v > 1000000000) return false;
  }
  value = static_cast<int>(s[0] == '-' ? -v : v);
  return true;
}

// Sorts the parts by their look, not by their order. "bold 12px/1.5 Arial" is split into "bold",
// "12px", "/1.5" and "Arial", which become weight, size, line height "1.5" and family.
void doFont(PropertySink& sink, std::u16string_view value) {
  std::vector<std::u16string> parts;
  int count = 0;
  SplitValue(value, parts, 6, count);
  for (int i = 0; i < count; ++i) {
    const std::u16string& part = parts[i];
    // A leading comma makes SplitValue leave an empty first part, and the tests below read
    // part[0].
    if (part.empty()) continue;
    int number = 0, word = 0;
    if (part[0] == '/') {
      sink.put(propLineHeight, std::u16string_view(part).substr(1));
    } else if (isInteger(part, number)) {
      // A bare number counts as a weight only if it is a multiple of 100 from 100 to 900; another
      // one, such as "12", is dropped instead of being taken for a size.
      if (number >= 100 && number <= 900 && number % 100 == 0) sink.put(propFontWeight, part);
    } else if (isCssDigit(part[0])) {
      sink.put(propFontSize, part);
    } else if (findWord(part, word)) {
      sink.put(word <= 1 ? propFontStyle : word <= 5 ? propFontWeight : word == 6 ? propFontVariant : propFontSize,
               part);
    } else {
      sink.put(propFontFamily, part);
    }
  }
}

// Tests each part from the most specific form to the least, so what no other test claims is taken
// for a position word.
void doBackground(PropertySink& sink, std::u16string_view value) {
  std::vector<std::u16string> parts;
  int count = 0;
  SplitValue(value, parts, 6, count);
  std::u16string position;
  int positionWords = 0;
  for (int i = 0; i < count; ++i) {
    const std::u16string& part = parts[i];
    uint32_t color = 0;
    if (cssStartsWithText(part, "rgb(")) {
      sink.put(propBackgroundColor, part);
    } else if (cssStartsWithText(part, "url(")) {
      sink.put(propBackgroundImage, part);
    } else if (ColorFromString(toEightBit(part), true, color)) {
      sink.put(propBackgroundColor, part);
    } else if (cssSameText(part, "none")) {
      sink.put(propBackgroundImage, part);
    } else if (part.find(u"repeat") != std::u16string::npos) {
      sink.put(propBackgroundRepeat, part);
    } else if (cssSameText(part, "fixed") || cssSameText(part, "scroll")) {
      sink.put(propBackgroundAttachment, part);
    } else if (!part.empty() && positionWords < 2) {
      // Each word goes in front of the earlier one, so "left top" is passed on as "top left" with
      // a blank behind it. A third word is ignored.
      position = part + u" " + position;
      ++positionWords;
    }
  }
  if (!position.empty()) sink.put(propBackgroundPosition, position);
}

void doBorder(PropertySink& sink, std::string_view name, std::u16string_view value) {
  std::vector<std::u16string> parts;
  int count = 0;
  SplitValue(value, parts, 6, count);
  const std::string n = lowerAscii(name);
  for (int i = 0; i < count; ++i) {
    const std::u16string& part = parts[i];
    uint32_t color = 0;
    // Colour and border style are recognised by their text; any other part is taken for a width.
    // For "border-top", "red" goes to "border-top-color" and "2px" to "border-top-width".
    if (ColorFromString(toEightBit(part), true, color)) {
      sink.putByName(n + "-color", part);
    } else if (findStyle(part)) {
      sink.putByName(n + "-style", part);
    } else if (n == "border") {
      // The plain border sets the width side by side through the index, which relies on the four
      // width constants being consecutive from top to left.
      for (int k = propBorderTopWidth; k <= propBorderLeftWidth; ++k) sink.put(k, part);
    } else {
      sink.putByName(n + "-width", part);
    }
  }
}

void doListStyle(PropertySink& sink, std::u16string_view value) {
  std::vector<std::u16string> parts;
  int count = 0;
  SplitValue(value, parts, 6, count);
  for (int i = 0; i < count; ++i)
    sink.put(cssStartsWithText(parts[i], "url(") ? propListStyleImage : propListStyleType, parts[i]);
}

// Spreads one to four values over the sides. "1px 2px 3px" gives top 1px, right and left 2px, and
// bottom 3px. The switch selects only the top property; the others follow from it by offset.
void doMarginItems(PropertySink& sink, int shortHand, std::u16string_view value) {
  if (value.empty()) return;
  int first = 0;
  switch (shortHand) {
    case 0: first = propMarginTop; break;
    case 1: first = propPaddingTop; break;
    case 2: first = propBorderTopWidth; break;
    case 11: first = propBorderTopColor; break;
    case 12: first = propBorderTopStyle; break;
    default: return;
  }
  std::vector<std::u16string> parts;
  int count = 0;
  // A limit of 3 allows four parts, one for each side; a fifth value is dropped.
  SplitValue(value, parts, 3, count);
  if (count == 0) return;
  // The style model must number each group of four in the order top, right, bottom, left.
  const int top = first, right = first + 1, bottom = first + 2, left = first + 3;
  sink.put(top, parts[0]);
  switch (count) {
    case 1: sink.put(right, parts[0]); sink.put(bottom, parts[0]); sink.put(left, parts[0]); break;
    case 2: sink.put(bottom, parts[0]); sink.put(right, parts[1]); sink.put(left, parts[1]); break;
    case 3: sink.put(bottom, parts[2]); sink.put(right, parts[1]); sink.put(left, parts[1]); break;
    default: sink.put(right, parts[1]); sink.put(bottom, parts[2]); sink.put(left, parts[3]); break;
  }
}

// The case numbers are positions in kShortHands. Only doBorder needs the name, since five
// shorthands share it and the name tells the sides apart.
void expandShortHand(PropertySink& sink, int index, std::string_view name, std::u16string_view value) {
  switch (index) {
    case 0: case 1: case 2: case 11: case 12: doMarginItems(sink, index, value); break;
    case 3: case 4: case 5: case 6: case 7: doBorder(sink, name, value); break;
    case 8: doFont(sink, value); break;
    case 9: doBackground(sink, value); break;
    case 10: doListStyle(sink, value); break;
    default: break;
  }
}

// Adds the selectors to the list without clearing it, which is the caller's task. "h1, *.note {"
// adds "h1" and ".note", as a star is stepped over. The cursor ends on the opening brace, or on
// "<" or the NUL if no block follows.
void getSelectors(const char16_t*& p, std::vector<std::string>& selectors) {
  do {
    if (*p == ',') ++p;
    SkipSpacesAndComments(p);
    if (*p == '*') ++p;
    const char16_t* start = p;
    while (isSelectorChar(*p)) ++p;
    selectors.push_back(narrowAscii(std::u16string_view(start, size_t(p - start))));
    SkipSpacesAndComments(p);
  } while (*p == ',');
  while (*p != 0 && *p != '{' && *p != '<') ++p;
}

void getCollection(const char16_t*& p, TStyleList& styles, const std::vector<std::string>& selectors) {
  // Without an opening brace the cursor stays put, so DoStyle sees the "<" or the NUL that stopped
  // getSelectors.
  if (*p != '{') return;
  ++p;
  SheetSink sink(styles, selectors);
  for (;;) {
    SkipSpacesAndComments(p);
    const char16_t* nameStart = p;
    while (isNameChar(*p)) ++p;
    const std::string name = narrowAscii(std::u16string_view(nameStart, size_t(p - nameStart)));
    SkipSpacesAndComments(p);
    if (*p == ':' || *p == '=') {
      ++p;
      skipCssWhite(p);
      const char16_t* valueStart = p;
      while (*p != 0 && *p != ';' && *p != '<' && *p != '}') ++p;
      // The closing brace also ends a value, so the last declaration needs no semicolon. Trailing
      // blanks are cut off here.
      const char16_t* valueEnd = p;
      while (valueEnd > valueStart && isCssWhite(valueEnd[-1])) --valueEnd;
      const std::u16string_view value(valueStart, size_t(valueEnd - valueStart));
      int index = 0;
      // Shorthands are looked up first, and a name found in neither list has its value skipped.
      if (FindShortHand(name, index)) {
        expandShortHand(sink, index, name, value);
      } else if (FindPropIndex(name, index)) {
        sink.put(index, value);
      }
    }
    if (*p == ';') ++p;
    // Resynchronises after a declaration or stray characters: the cursor goes on to the next
    // possible name, the closing brace, a "<" or the NUL, so the loop cannot stand still.
    SkipSpacesAndComments(p);
    while (*p != 0 && *p != '<' && *p != '}' && !isNameChar(*p)) ++p;
    if (*p == 0 || *p == '<') return;
    if (*p == '}') {
      ++p;
      return;
    }
  }
}

// Expects the cursor on the opening brace. If the at-word itself contains "screen", the inner
// rules are read like top-level ones; otherwise the block is passed over.
void brackets(const char16_t*& p, const std::string& keyword, TStyleList& styles,
              std::vector<std::string>& selectors) {
  ++p;  // the "{"
  if (keyword.find("screen") != std::string::npos) {
    while (*p != 0 && *p != '<' && *p != '}') {
      selectors.clear();
      getSelectors(p, selectors);
      getCollection(p, styles, selectors);
      SkipSpacesAndComments(p);
    }
    if (*p == '}') ++p;
    return;
  }
  // Skipped block: nested blocks are counted, not recursed into.
  size_t depth = 1;
  // For "{a{b}c}" the depth runs 1, 2, 1, 0 and the cursor ends behind the last brace. A "<" stops
  // the skip early, so an unclosed block cannot swallow the closing STYLE tag.
  while (*p != 0 && *p != '<') {
    if (*p == '{') {
      ++depth;
    } else if (*p == '}') {
      ++p;
      if (--depth == 0) return;
      continue;
    }
    ++p;
  }
}

// Called on an "@", which the first loop consumes, so DoStyle moves on even when neither a block
// nor a semicolon follows.
void readAt(const char16_t*& p, TStyleList& styles, std::vector<std::string>& selectors) {
  const char16_t* start = p;
  while (*p != 0 && !isCssWhite(*p) && *p != ';' && *p != '<' && *p != '{') ++p;
  const std::string keyword = lowerAscii(narrowAscii(std::u16string_view(start, size_t(p - start))));
  SkipSpacesAndComments(p);
  if (*p == '{') brackets(p, keyword, styles, selectors);
  else if (*p == ';') ++p;
}

}  // namespace

bool FindShortHand(std::string_view name, int& index) {
  for (size_t i = 0; i < kShortHands.size(); ++i)
    if (sameTextAscii(name, kShortHands[i])) {
      index = static_cast<int>(i);
      return true;
    }
  return false;
}

// Passes over at most one HTML comment mark per call, then any number of CSS comments with the
// blanks between them.
void SkipSpacesAndComments(const char16_t*& p) {
  skipCssWhite(p);
  if (cssStartsWith(p, "<!--")) {
    p += 4;
    skipCssWhite(p);
  } else if (cssStartsWith(p, "-->")) {
    p += 3;
    skipCssWhite(p);
  }
  while (p[0] == '/' && p[1] == '*') {
    const char16_t* q = p + 2;
    while (*q != 0 && !(q[0] == '*' && q[1] == '/')) ++q;
    if (*q != 0) {
      p = q + 2;
      skipCssWhite(p);
      continue;
    }
    // Unterminated: go on at the next line feed, else behind the next "}", else at the next "<", else at
    // the end of the text.
    const char16_t* r = p + 2;
    const char16_t* lf = nullptr;
    const char16_t* brace = nullptr;
    const char16_t* lt = nullptr;
    for (; *r != 0; ++r) {
      if (*r == '\n' && !lf) lf = r;
      if (*r == '}' && !brace) brace = r;
      if (*r == '<' && !lt) lt = r;
    }
    p = lf ? lf : brace ? brace + 1 : lt ? lt : r;
    return;
  }
}

// The list gets max + 1 entries whatever the value holds, so callers must go by `count`. Blanks
// and commas separate parts, and text beyond the limit is dropped.
void SplitValue(std::u16string_view value, std::vector<std::u16string>& parts, int max, int& count) {
  parts.assign(size_t(max < 0 ? 0 : max) + 1, std::u16string());
  count = 0;
  while (!value.empty() && isCssWhite(value.front())) value.remove_prefix(1);
  while (!value.empty() && isCssWhite(value.back())) value.remove_suffix(1);
  if (value.empty() || max < 0) return;
  size_t i = 0;
  const size_t n = value.size();
  // Ending the loop once `count` exceeds `max` keeps parts[count] within the list.
  while (count <= max && i < n) {
    const char16_t c = value[i];
    if (isCssWhite(c) || c == ',') {
      while (i < n && (isCssWhite(value[i]) || value[i] == ',')) ++i;
      ++count;
      continue;
    }
    // Quoted text keeps its quotes, blanks and commas, so a quoted "Times New Roman" stays one
    // part. A doubled quote does not end it, and an unterminated one runs to the end of the value.
    if (c == '"' || c == '\'') {
      size_t j = i + 1;
      while (j < n) {
        if (value[j] == c) {
          if (j + 1 < n && value[j + 1] == c) {
            j += 2;
            continue;
          }
          break;
        }
        ++j;
      }
      const size_t end = j < n ? j + 1 : n;
      // Appending joins pieces that touch, so a url( with a quoted name and its closing bracket
      // form a single part.
      parts[count] += value.substr(i, end - i);
      i = end;
      continue;
    }
    size_t j = i;
    while (j < n && !isCssWhite(value[j]) && value[j] != '"' && value[j] != '\'' && value[j] != ',') ++j;
    const std::u16string_view run = value.substr(i, j - i);
    const size_t paren = run.find(u'(');
    const size_t slash = run.find(u'/');
    // A slash ahead of any bracket starts a new part and stays at its front, where doFont looks
    // for it. "url(a/b.png)" is kept whole because its bracket comes first.
    if (slash != std::u16string_view::npos && (paren == std::u16string_view::npos || slash < paren)) {
      parts[count] += run.substr(0, slash);
      ++count;
      if (count <= max) parts[count] += run.substr(slash);
    } else {
      parts[count] += run;
    }
    i = j;
  }
  // Separators do the counting above, so a last part with none behind it is counted here; for
  // "bold" this makes the count 1.
  if (count <= max && !parts[count].empty()) ++count;
  if (count > max + 1) count = max + 1;
}

bool DoStyle(const char16_t*& position, TStyleList& styles) {
  if (position == nullptr) return false;
  // A reference to the caller's cursor, so the caller sees each move made here.
  const char16_t*& p = position;
  std::vector<std::string> selectors;
  bool result = false;
  SkipSpacesAndComments(p);
  while (*p != 0 && !isClosingStyle(p)) {
    if (*p == '@') {
      // At-rules do not change the result, so it turns true only when a rule is read at the top
      // level.
      readAt(p, styles, selectors);
    } else if (*p == '<') {
      while (*p != 0 && *p != '>') ++p;
      if (*p == '>') ++p;
    } else {
      selectors.clear();
      getSelectors(p, selectors);
      getCollection(p, styles, selectors);
      result = true;
    }
    SkipSpacesAndComments(p);
  }
  if (isClosingStyle(p)) {
    while (*p != 0 && *p != '>') ++p;
    if (*p == '>') ++p;
  }
  return result;
}

void ParsePropertyStr(std::u16string_view style, TProperties& properties) {
  if (style.empty()) return;
  // The copy can be lower-cased in place and supplies the terminating NUL that the pointer scan
  // relies on, which a string view does not promise.
  std::u16string text(style);
  for (char16_t& c : text)
    if (c >= 'A' && c <= 'Z') c = char16_t(c + 32);
  PropertiesSink sink(properties);
  const char16_t* p = text.c_str();
  while (*p != 0) {
    skipCssWhite(p);
    const char16_t* nameStart = p;
    while (isNameChar(*p)) ++p;
    const std::string name = narrowAscii(std::u16string_view(nameStart, size_t(p - nameStart)));
    skipCssWhite(p);
    if (*p == ':' || *p == '=') {
      ++p;
      skipCssWhite(p);
      // Only a semicolon or the NUL ends a value here, whereas getCollection also stops at "<" and
      // at a closing brace.
      const char16_t* valueStart = p;
      while (*p != 0 && *p != ';') ++p;
      std::u16string value(valueStart, size_t(p - valueStart));
      for (char16_t& c : value)
        if (c == '\r' || c == '\n') c = ' ';
      while (!value.empty() && isCssWhite(value.back())) value.pop_back();
      int index = 0;
      if (FindShortHand(name, index)) expandShortHand(sink, index, name, value);
      else properties.SetPropertyByName(name, toEightBit(value));
    }
    skipCssWhite(p);
    if (*p == ';') ++p;
    while (*p != 0 && !isNameChar(*p)) ++p;
  }
}

}  // namespace vd::oldhtml
