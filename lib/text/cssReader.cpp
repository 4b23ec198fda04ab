/*
 * Reads CSS text into a style list and writes it back as text. A cursor walks the sheet; the
 * reader turns a rule into declarations, one for a selector, and one property set, tied together
 * by a shared rule id. A property's text is classified as keyword, number, colour, url or string,
 * and a shorthand is first split into words that go to the longhand properties. Changes to a
 * property set go through a single store routine, which applies the "important" rule. Sets,
 * selectors and the list normally share one text builder, so a later use of it overwrites the
 * earlier text. While a sheet is read the list is unsorted; afterwards it is ordered by
 * specificity, then by order of appearance.
 */
#include "lib/text/cssReader.h"

#include <algorithm>
#include <atomic>
#include <unordered_set>

#include "lib/common/vdCharCollections.h"
#include "lib/common/vdStrUtils.h"
#include "lib/text/htmlCommons.h"
#include "lib/text/textCharClasses.h"
#include "platform/CodePage.h"

namespace vd {
namespace {

using textchars::asciiEqualNoCase;
using textchars::hexDigitValue;
using textchars::isAsciiDigit;
using textchars::isAsciiLetter;
using textchars::isAsciiWhitespace;
using textchars::isQuoteChar;

constexpr int64_t kBuilderCapacity = 256;
constexpr int64_t kBuilderGrowth = 256;
constexpr std::u16string_view kCrLf = u"\r\n";

// Used where no shared builder was passed in. The caller owns the result and keeps a raw pointer
// or reference to it beside the owning one.
std::unique_ptr<TWideCharCollection> newBuilder() {
  return std::make_unique<TWideCharCollection>(kBuilderCapacity, kBuilderGrowth);
}

bool isCssLineBreak(char16_t c) { return c == u'\n' || c == u'\r' || c == u'\f'; }
bool isDelimiter(char16_t c) { return isAsciiWhitespace(c) || c == u','; }
// U+00A0, the no-break space, is left out by the strict comparison, so appendCssName has to escape
// it. A name may begin with a digit here, since the test does not depend on the place of the
// character.
bool isNameChar(char16_t c) { return isAsciiLetter(c) || isAsciiDigit(c) || c == u'-' || c == u'_' || c > 0xA0; }

char16_t asciiUpper(char16_t c) { return c >= u'a' && c <= u'z' ? char16_t(c - 32) : c; }

std::u16string_view trimSpaces(std::u16string_view text) {
  while (!text.empty() && isAsciiWhitespace(text.front())) text.remove_prefix(1);
  while (!text.empty() && isAsciiWhitespace(text.back())) text.remove_suffix(1);
  return text;
}

void appendCodePoint(std::u16string& out, uint32_t code) {
  // NUL, surrogates and codes beyond Unicode would corrupt the text; they read as the replacement character.
  if (code == 0 || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) code = 0xFFFD;
  // A code above U+FFFF becomes a surrogate pair. For U+1F600 the rest after the subtraction is
  // 0xF600; its upper bits 0x3D give 0xD83D and its lower ten bits 0x200 give 0xDE00.
  if (code >= 0x10000) {
    code -= 0x10000;
    out += static_cast<char16_t>(0xD800 + (code >> 10));
    out += static_cast<char16_t>(0xDC00 + (code & 0x3FF));
  } else {
    out += static_cast<char16_t>(code);
  }
}

// Reading position in a text that ends at its end pointer (none: no end but the NUL) or at its first NUL,
// whichever comes first. The NUL is looked for as the reader goes, so handing a cursor on costs nothing.
class Cursor {
 public:
  Cursor(const char16_t* begin, const char16_t* end) : p_(begin), end_(end) {}

  // The character k places ahead, NUL at or past the end.
  char16_t at(size_t k = 0) const {
    // Looks at the characters up to k in turn, because the text may end at a NUL before k. Reading
    // the character k places ahead directly could go past the terminator when no end pointer is
    // set.
    for (size_t i = 0; i <= k; ++i) {
      if ((end_ != nullptr && p_ + i >= end_) || p_[i] == 0) return u'\0';
    }
    return p_[k];
  }
  bool atEnd() const { return (end_ != nullptr && p_ >= end_) || *p_ == 0; }
  // Stops at the end of the text, so callers may ask for more than is left. Passing over the close
  // of an unterminated comment, for instance, simply does nothing.
  void advance(size_t n = 1) {
    for (; n > 0 && !atEnd(); --n) ++p_;
  }
  const char16_t* pos() const { return p_; }
  const char16_t* end() const { return end_; }
  // Case matters here. Past the end at() gives NUL, which differs from the characters looked for,
  // so a text that is cut short does not match.
  bool startsWith(std::u16string_view text) const {
    for (size_t i = 0; i < text.size(); ++i) {
      if (at(i) != text[i]) return false;
    }
    return true;
  }

 private:
  const char16_t* p_;
  const char16_t* end_;
};

// Skips white space, comments and the HTML comment markers "<!--" and "-->"; true when anything was skipped.
bool skipSpacesAndComments(Cursor& c) {
  const char16_t* start = c.pos();
  for (;;) {
    if (isAsciiWhitespace(c.at())) {
      c.advance();
    } else if (c.at() == u'/' && c.at(1) == u'*') {
      c.advance(2);
      while (!c.atEnd() && !(c.at() == u'*' && c.at(1) == u'/')) c.advance();
      c.advance(2);
    } else if (c.startsWith(u"<!--")) {
      c.advance(4);
    } else if (c.startsWith(u"-->")) {
      c.advance(3);
    } else {
      break;
    }
  }
  return c.pos() != start;
}

bool skipSpaces(Cursor& c) {
  const char16_t* start = c.pos();
  while (isAsciiWhitespace(c.at())) c.advance();
  return c.pos() != start;
}

// At a backslash: 1 to 6 hexadecimal digits give that code (one white-space character after fewer than 6
// digits belongs to the escape), a line break is a line continuation and gives nothing, any other character
// stands for itself. With keepSyntax an escape that stands for a character with a meaning in CSS (white
// space, quotes, brackets, ";" and the like) stays as written: in a value's text it could not be told from
// the character itself, and would read back as something else.
void readEscape(Cursor& c, std::u16string& out, bool keepSyntax = false) {
  // The start is kept so that the escape can be copied unchanged when keepSyntax asks for it. "\41
  // b" gives "A" and leaves the cursor at "b", the space having ended the escape. In "\000041b"
  // six digits are taken, so "b" is an ordinary character even though it is a hexadecimal digit.
  const char16_t* start = c.pos();
  c.advance();
  if (c.atEnd()) return;
  std::u16string decoded;
  if (hexDigitValue(c.at()) >= 0) {
    uint32_t code = 0;
    int digits = 0;
    while (digits < 6 && hexDigitValue(c.at()) >= 0) {
      code = code * 16 + static_cast<uint32_t>(hexDigitValue(c.at()));
      c.advance();
      ++digits;
    }
    if (digits < 6 && isAsciiWhitespace(c.at())) c.advance();
    appendCodePoint(decoded, code);
  } else if (isCssLineBreak(c.at())) {
    // A carriage return with its line feed is one line break, so both go. Otherwise the line feed
    // would remain in the text as white space.
    if (c.at() == u'\r' && c.at(1) == u'\n') c.advance();
    c.advance();
    return;
  } else {
    decoded += c.at();
    c.advance();
  }
  // With keepSyntax "\3b " stays as written, since it stands for ";" and would end the value when
  // read again. An escaped letter is decoded, as a letter means the same with or without its
  // escape. A surrogate pair has two units and is decoded as well.
  if (keepSyntax && decoded.size() == 1 && !isNameChar(decoded[0])) {
    out.append(start, c.pos());
  } else {
    out += decoded;
  }
}

// A name as CSS text: characters that cannot stand in a name unescaped (they came from escapes) are escaped.
void appendCssName(TWideCharCollection& b, std::u16string_view name) {
  for (const char16_t c : name) {
    if (isNameChar(c)) {
      b.AppendChar(c);
    } else if (c < 0x20 || c == 0x7F || c == 0xA0) {
      // Control characters are written by code: a line feed becomes "\a " and U+007F becomes "\7f
      // ". A backslash directly before a line break would read back as a continuation. The closing
      // space ends the escape, so that a following hexadecimal digit is not taken into it.
      static constexpr char kHex[] = "0123456789abcdef";
      b.AppendChar(u'\\');
      if (c >= 0x10) b.AppendChar(static_cast<char16_t>(kHex[c >> 4]));
      b.AppendChar(static_cast<char16_t>(kHex[c & 15]));
      b.AppendChar(u' ');
    } else {
      // No hexadecimal digit can arrive here, since digits and letters are name characters. A
      // backslash before the character itself therefore cannot be mistaken for a numeric escape;
      // "a.b" is written as "a\.b".
      b.AppendChar(u'\\');
      b.AppendChar(c);
    }
  }
}

// A CSS identifier: letters, digits, "-", "_", characters above U+00A0 and escapes.
std::u16string readIdent(Cursor& c) {
  // An empty result means that no name stands at the cursor, and callers treat it as a syntax
  // error or as a missing part. The cursor has not moved then, so the caller must see to it that
  // reading goes on.
  std::u16string name;
  for (;;) {
    const char16_t ch = c.at();
    if (c.atEnd()) break;
    if (isNameChar(ch)) {
      name += ch;
      c.advance();
    } else if (ch == u'\\' && c.at(1) != 0 && !isCssLineBreak(c.at(1))) {
      readEscape(c, name);
    } else {
      break;
    }
  }
  return name;
}

// Copies a quoted string with its quotes; escapes stay as written (an escaped quote does not end it, an
// escaped line break is a continuation). An unterminated string ends at a line break or at the end and is
// closed, so that it reads the same when it is written back.
template <class Out>
void copyString(Cursor& c, Out& out) {
  // The cursor must stand on the opening quote, whose kind decides which quote ends the string.
  // Out needs no more than AppendChar, so the same code copies into a builder, into a plain string
  // or into nothing.
  const char16_t quote = c.at();
  out.AppendChar(quote);
  c.advance();
  while (!c.atEnd()) {
    const char16_t ch = c.at();
    if (ch == quote) break;
    // The line break itself is left unread. The caller goes on from there, so a missing quote
    // costs one line and not the rest of the sheet.
    if (isCssLineBreak(ch)) {
      out.AppendChar(quote);
      return;
    }
    if (ch == u'\\') {
      // A backslash at the very end escapes nothing and goes.
      if (c.at(1) == 0 || isCssLineBreak(c.at(1))) {
        // A continuation disappears together with its backslash: three characters for a backslash
        // with a carriage return and line feed, otherwise two. At the very end of the text advance
        // stops after the backslash.
        c.advance(c.at(1) == u'\r' && c.at(2) == u'\n' ? 3 : 2);
        continue;
      }
      // The backslash is written here and the character after it below, in the same round. An
      // escaped quote is thus copied without being compared with the closing one.
      out.AppendChar(ch);
      c.advance();
    }
    out.AppendChar(c.at());
    c.advance();
  }
  out.AppendChar(quote);
  c.advance();
}

// Discards what copyString would copy.
struct NullOut {
  void AppendChar(char16_t) {}
};

// Copies "(" up to and including ")", or up to ";", "}" or the end; quoted strings inside stay whole.
void copyParens(Cursor& c, TWideCharCollection& out) {
  out.AppendChar(c.at());
  c.advance();
  while (!c.atEnd()) {
    const char16_t ch = c.at();
    if (ch == u';' || ch == u'}') return;
    if (isQuoteChar(ch)) {
      copyString(c, out);
      continue;
    }
    if (ch == u'\\') {
      // An escaped character is copied with its backslash, so "\)" does not close the group and
      // "\;" does not end it. A backslash at the very end of the text is dropped.
      c.advance();
      if (c.atEnd()) return;
      out.AppendChar(ch);
      out.AppendChar(c.at());
      c.advance();
      continue;
    }
    out.AppendChar(ch);
    c.advance();
    if (ch == u')') return;
  }
}

// Passes over a declaration that cannot be read, up to its ";" or the "}" of the block.
void skipDeclaration(Cursor& c) {
  // The ";" or "}" is left for readBlock, which treats both at the head of its loop. Strings are
  // passed over whole, so a ";" between quotes does not end the declaration too early.
  NullOut none;
  while (!c.atEnd() && c.at() != u';' && c.at() != u'}') {
    if (isQuoteChar(c.at())) {
      copyString(c, none);
    } else {
      c.advance();
    }
  }
}

// Passes over a statement: up to and including its ";", or to the end of its brace block (nested braces
// counted, strings and comments passed over).
void skipStatement(Cursor& c) {
  NullOut none;
  // Depth counts the open braces. "@import url(a.css);" ends at its ";" with depth 0, while in "@x
  // { a { b: c; } }" the depth goes 1, 2, 1, 0 and the statement ends at the last brace. The ";"
  // inside does not count.
  int64_t depth = 0;
  while (!c.atEnd()) {
    const char16_t ch = c.at();
    if (isQuoteChar(ch)) {
      copyString(c, none);
    } else if (ch == u'/' && c.at(1) == u'*') {
      skipSpacesAndComments(c);
    } else if (ch == u'}' && depth == 0) {
      // This brace belongs to the block around the statement, such as a media block. It stays
      // unread so that the reader of that block sees its end.
      return;  // the end of the enclosing block
    } else {
      c.advance();
      if (ch == u';' && depth == 0) return;
      if (ch == u'{') ++depth;
      if (ch == u'}' && --depth == 0) return;
    }
  }
}

// The position of the first white space or "," outside quotes and parentheses, npos when there is none;
// with last, the position of the last such character.
size_t findDelimiter(std::u16string_view text, bool last) {
  // The index is one into text, before any trimming. For "rgb(1, 2, 3) red" it is 12, the space
  // after the closing parenthesis, since the commas and spaces before it are at depth 1.
  size_t found = std::u16string_view::npos;
  int64_t depth = 0;
  char16_t quote = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (quote != 0) {
      if (c == u'\\') {
        ++i;
      } else if (c == quote) {
        quote = 0;
      }
    } else if (isQuoteChar(c)) {
      quote = c;
    } else if (c == u'(') {
      ++depth;
    } else if (c == u')') {
      // A stray ")" must not take the depth below 0, as the delimiters after it would then no
      // longer be found.
      if (depth > 0) --depth;
    } else if (depth == 0 && isDelimiter(c)) {
      found = i;
      if (!last) break;
    }
  }
  return found;
}

bool keywordOf(std::u16string_view text, TCSSKeywordNumber& keyword) { return GetCSSKeywordSymbolW(text, keyword); }

bool isPositionKeyword(int keyword) {
  return keyword == cssKwLeft || keyword == cssKwRight || keyword == cssKwTop || keyword == cssKwBottom ||
         keyword == cssKwCenter;
}

// A background position written as two keywords, as percentages (horizontal, vertical).
void keywordPair(TCSSKeywordNumber first, TCSSKeywordNumber second, TCSSPropertyValue& value) {
  // Both words must be position keywords, because whatever is not a side is taken as center.
  // "right top" and "top right" both give 100% 0%. "center bottom" gives 50% 100%: bottom names
  // the vertical axis, so center takes the horizontal one. "center center" gives 50% 50%.
  double position[2] = {0, 0};
  const TCSSKeywordNumber words[2] = {first, second};
  for (int i = 0; i < 2; ++i) {
    const TCSSKeywordNumber other = words[1 - i];
    switch (words[i]) {
      case cssKwLeft: position[0] = 0; break;
      case cssKwRight: position[0] = 100; break;
      case cssKwTop: position[1] = 0; break;
      case cssKwBottom: position[1] = 100; break;
      default:  // center: the axis that the other word does not name; with center twice, first x then y
        if (other == cssKwLeft || other == cssKwRight) {
          position[1] = 50;
        } else if (other == cssKwTop || other == cssKwBottom) {
          position[0] = 50;
        } else {
          position[i] = 50;
        }
    }
  }
  value.kind = cssValueNumberPair;
  value.number = position[0];
  value.number2 = position[1];
  value.unit = value.unit2 = cssUnitPercent;
}

// The unknown property belongs to this group and to the two below because the words of a shorthand
// are classified under that number, before it is known which property they go to.
bool mayHoldUrl(int p) {
  return p == cssPropContent || p == cssPropListStyleImage || p == cssPropBackgroundImage || p == cssPropCursor ||
         p == cssPropUnknown;
}

bool isNumericProperty(int p) {
  // Relies on the numbering: margins, paddings and border widths are the first twelve properties,
  // without a gap. A property put between them would count as numeric too.
  if (p >= cssPropMarginTop && p <= cssPropBorderLeftWidth) return true;
  switch (p) {
    case cssPropTop: case cssPropRight: case cssPropBottom: case cssPropLeft: case cssPropZIndex:
    case cssPropWidth: case cssPropMinWidth: case cssPropMaxWidth: case cssPropHeight: case cssPropMinHeight:
    case cssPropMaxHeight: case cssPropLineHeight: case cssPropClip: case cssPropCounterReset:
    case cssPropCounterIncrement: case cssPropMarkerOffset: case cssPropSize: case cssPropOrphans:
    case cssPropWidows: case cssPropBackgroundPosition: case cssPropFontWeight: case cssPropFontSize:
    case cssPropFontSizeAdjust: case cssPropTextIndent: case cssPropTextShadow: case cssPropLetterSpacing:
    case cssPropWordSpacing: case cssPropBorderSpacing: case cssPropOutlineWidth: case cssPropUnknown:
      return true;
    default:
      return false;
  }
}

bool isColorProperty(int p) {
  return (p >= cssPropBorderTopColor && p <= cssPropBorderLeftColor) || p == cssPropColor ||
         p == cssPropBackgroundColor || p == cssPropTextShadow || p == cssPropOutlineColor || p == cssPropUnknown;
}

// Classifies a value's text for property p. A number written without a unit becomes px when
// bareNumbersToPx (except for line-height, where a bare number is a factor).
void classifyValue(int p, std::u16string_view text, TCSSPropertyValue& value, bool bareNumbersToPx) {
  // The value is reset before the text is copied, so text must not point into the value being
  // filled. An empty text, and one that fits no kind below, stays cssValueRaw with its text kept.
  value = TCSSPropertyValue();
  value.text = std::u16string(text);
  if (text.empty()) return;
  if (isQuoteChar(text[0])) {
    // font-family keeps its list of names as written; elsewhere only one whole string is a string, which
    // loses its quotes ("a" "b" stays text).
    if (p == cssPropFontFamily) {
      value.kind = cssValueString;
      return;
    }
    // Finds the closing quote, stepping over escaped characters, and requires it to be the last
    // character. For "a" with its quotes close is 2 and the length 3, so the text becomes a. A
    // backslash at the end can carry close past the length; the comparison then fails and the text
    // stays raw.
    size_t close = 1;
    while (close < text.size() && text[close] != text[0]) close += text[close] == u'\\' ? 2 : 1;
    if (close + 1 == text.size()) {
      value.kind = cssValueString;
      value.text = std::u16string(text.substr(1, close - 1));
    }
    return;
  }
  // Delimiters inside parentheses ("rgb(1, 2, 3)") or quotes do not make a list.
  const size_t cut = findDelimiter(text, false);
  if (cut != std::u16string_view::npos) {
    if (p == cssPropCursor) {
      TCSSKeywordNumber keyword;
      // A cursor value lists images with a generic name last. In "url(a.cur), pointer" the last
      // delimiter outside parentheses is the space, so the word looked up is "pointer". The full
      // text stays in the value, images included.
      if (keywordOf(text.substr(findDelimiter(text, true) + 1), keyword)) {
        value.kind = cssValueListKeyword;
        value.keyword = keyword;
      }
      return;
    }
    const std::u16string_view first = text.substr(0, cut);
    std::u16string_view rest = text.substr(cut);
    while (!rest.empty() && isAsciiWhitespace(rest.front())) rest.remove_prefix(1);
    // One comma at most is removed between the two parts. If a further delimiter remains, there
    // are more than two parts and the text stays raw.
    if (!rest.empty() && rest.front() == u',') rest.remove_prefix(1);
    while (!rest.empty() && isAsciiWhitespace(rest.front())) rest.remove_prefix(1);
    if (rest.empty() || findDelimiter(rest, false) != std::u16string_view::npos) return;
    TCSSKeywordNumber k1, k2;
    double n1 = 0, n2 = 0;
    uint8_t u1 = 0, u2 = 0;
    // Only the position words make a keyword pair: "underline overline" is no background position.
    if (keywordOf(first, k1) && keywordOf(rest, k2)) {
      if (isPositionKeyword(k1) && isPositionKeyword(k2)) keywordPair(k1, k2, value);
    } else if (PropertyStrValueToFloat(first, n1, u1) && PropertyStrValueToFloat(rest, n2, u2)) {
      value.kind = cssValueNumberPair;
      value.number = n1;
      value.unit = u1;
      value.number2 = n2;
      value.unit2 = u2;
    }
    return;
  }
  TCSSKeywordNumber keyword;
  // The order decides where a word fits more than one kind. Numbers come before colours, and
  // colours before keywords, so a name that is both a colour and a keyword reads as a colour where
  // the property takes colours. The url test comes first and looks at no more than the first four
  // characters.
  if (mayHoldUrl(p) && asciiEqualNoCase(text.substr(0, 4), "url(")) {
    value.kind = cssValueUrl;
  } else if (isNumericProperty(p) && PropertyStrValueToFloat(text, value.number, value.unit)) {
    value.kind = cssValueNumber;
  } else if (isColorProperty(p) && PropertyStrValueToColor(text, value.color)) {
    value.kind = cssValueColor;
  } else if (keywordOf(text, keyword)) {
    value.kind = cssValueKeyword;
    value.keyword = keyword;
  }
  // The attempt to read a number may have written into these fields although another kind was
  // chosen in the end. They go back to their defaults so that a value not classified as a number
  // carries none.
  if (value.kind != cssValueNumber) value.number = 0, value.unit = cssUnitNotLength;
  // A margin of "5" becomes 5px, but a line-height of "1.5" keeps cssUnitNone. Shorthands pass
  // false and have the unit added in storePart, once the target property is known.
  if (bareNumbersToPx && value.kind == cssValueNumber && value.unit == cssUnitNone && p != cssPropLineHeight) {
    value.unit = cssUnitPx;
  }
}

// A keyword the property does not accept is not thrown away: the value becomes raw and keeps its
// text, so it is still written back as it was read. The keyword field is then without meaning, and
// kind must be looked at first.
void checkKeyword(int p, TCSSPropertyValue& value) {
  if (value.kind == cssValueKeyword && !CSSPropertyAcceptsKeyword(p, value.keyword)) value.kind = cssValueRaw;
}

// SplitValue, also telling for each part whether a "," stood between it and the part before.
int splitWords(std::u16string_view text, std::vector<std::u16string>& parts, std::vector<bool>* afterComma,
               int largestIndex) {
  parts.clear();
  if (afterComma) afterComma->clear();
  if (largestIndex < 0) return 0;
  // At most largestIndex + 1 parts are kept and the rest of the text is ignored: with largestIndex
  // 3, "1 2 3 4 5" gives four parts. A negative index gives none.
  const size_t limit = static_cast<size_t>(largestIndex) + 1;
  text = trimSpaces(text);
  std::u16string current;
  bool comma = false;
  bool currentAfterComma = false;
  // Ends the current part. An empty one is not stored, so several delimiters in a row make no
  // empty parts, and users of the result may look at the first character of a part unchecked. The
  // comma mark is cleared once a part has been stored, so "a , b" still marks b as following a
  // comma.
  const auto finish = [&] {
    if (current.empty() || parts.size() >= limit) return;
    parts.push_back(std::move(current));
    if (afterComma) afterComma->push_back(currentAfterComma);
    current.clear();
    comma = false;
  };
  size_t i = 0;
  bool runHasParen = false;
  while (i < text.size() && parts.size() < limit) {
    const char16_t c = text[i];
    if (isDelimiter(c)) {
      finish();
      if (c == u',') comma = true;
      runHasParen = false;
      ++i;
      continue;
    }
    // The mark is taken when a part begins, since comma describes the gap before it. A comma that
    // comes after the part must not count for it.
    if (current.empty()) currentAfterComma = comma;
    if (isQuoteChar(c)) {
      // A doubled quote does not end the string.
      size_t j = i + 1;
      while (j < text.size()) {
        if (text[j] == c) {
          if (j + 1 < text.size() && text[j + 1] == c) {
            j += 2;
            continue;
          }
          ++j;
          break;
        }
        j += text[j] == u'\\' ? 2 : 1;
      }
      // A backslash as the last character moves j two places on, beyond the end of the text.
      // Without the limit the next round would start from an index outside it.
      j = std::min(j, text.size());
      current.append(text.substr(i, j - i));
      i = j;
      runHasParen = false;
      continue;
    }
    if (c == u'(') {
      // A parenthesised group ("rgb(1, 2, 3)", "url(a b.png)") stays in one part.
      size_t j = i;
      // Nested parentheses are counted, so "f(a(b) c)" is one part. If the group is not closed, it
      // takes the whole rest of the text. Parentheses between quotes do not count.
      int64_t depth = 0;
      char16_t quote = 0;
      for (; j < text.size(); ++j) {
        const char16_t g = text[j];
        if (quote != 0) {
          if (g == quote) quote = 0;
        } else if (isQuoteChar(g)) {
          quote = g;
        } else if (g == u'(') {
          ++depth;
        } else if (g == u')' && --depth == 0) {
          ++j;
          break;
        }
      }
      current.append(text.substr(i, j - i));
      i = j;
      runHasParen = true;
      continue;
    }
    // A slash begins a new part and stays at its front: "12px/1.5" gives "12px" and "/1.5", by
    // which setFont knows the line height. After a group in the same run the slash is ordinary
    // text.
    if (c == u'/' && !runHasParen) {
      const bool wasEmpty = current.empty();
      finish();
      if (!wasEmpty) currentAfterComma = false;
      // The part before the slash may have been the last one allowed. Leaving here drops the slash
      // and what follows it.
      if (parts.size() >= limit) break;
    }
    current += c;
    ++i;
  }
  finish();
  return static_cast<int>(parts.size());
}

void appendAscii(TWideCharCollection& b, std::string_view text) {
  // Goes through unsigned char so that a byte above 127 is not sign-extended into a wrong 16-bit
  // character where char is signed.
  for (char c : text) b.AppendChar(static_cast<char16_t>(static_cast<unsigned char>(c)));
}

void appendValueText(TWideCharCollection& b, const TCSSProperty& property) {
  // A string lost its quotes when it was read; written without them it would read back as another kind of
  // value. font-family keeps its text as written: a list of names, quoted or not.
  const TCSSPropertyValue& v = property.value;
  if (v.kind != cssValueString || property.number == cssPropFontFamily) {
    b.Append(v.text);
    return;
  }
  // Double quotes unless the text holds one of its own (it was written in single quotes then).
  char16_t quote = u'"';
  for (size_t i = 0; i < v.text.size(); ++i) {
    if (v.text[i] == u'\\') {
      ++i;
    } else if (v.text[i] == u'"') {
      quote = u'\'';
    }
  }
  b.AppendChar(quote);
  b.Append(v.text);
  b.AppendChar(quote);
}

}  // namespace

// The counter is raised before its value is returned, so the first id is 1. The constructor of
// TCSSPropertySet uses 0 for "no id given" and fetches one here. Being atomic, the counter can be
// used from several threads without handing out an id twice.
uint64_t MakeUniqID() {
  static std::atomic<uint64_t> counter{0};
  return ++counter;
}

// ---- TCSSProperty -----------------------------------------------------------------------------------------

void TCSSProperty::SetValue(std::u16string_view text, bool isImportant) {
  // The property number must be set before, as it decides which kinds are tried and which keywords
  // are accepted. Changing the number later does not classify the value again.
  classifyValue(number, text, value, true);
  CheckKeyword();
  important = isImportant;
}

void TCSSProperty::CheckKeyword() { checkKeyword(number, value); }

// ---- TCSSPropertySet --------------------------------------------------------------------------------------

// One word of a shorthand's value, classified as for an unknown property (no unit added).
struct TCSSPropertySet::Part {
  // The text stays as written, quotes included, while value.text has lost the quotes of a string.
  // The font shorthand builds its family list from this field for that reason.
  std::u16string text;
  TCSSPropertyValue value;
  bool afterComma = false;

  bool isKeyword(int keyword) const { return value.kind == cssValueKeyword && value.keyword == keyword; }
  bool isBareNumber() const { return value.kind == cssValueNumber && value.unit == cssUnitNone; }
};

// A builder passed in is not owned and must outlive the set. The list is sorted by property number
// but admits equal numbers, because unknown properties share one number and differ in name alone.
TCSSPropertySet::TCSSPropertySet(TWideCharCollection* builder, uint64_t ruleId)
    : ruleId_(ruleId != 0 ? ruleId : MakeUniqID()), builder_(builder) {
  if (builder_ == nullptr) {
    ownBuilder_ = newBuilder();
    builder_ = ownBuilder_.get();
  }
  SetDuplicates(dupAccept);
  SetSorted(true);
}

// Clears here and does not leave it to the base class: once this destructor is done, virtual calls
// no longer reach this class's Notify, which is what frees the properties.
TCSSPropertySet::~TCSSPropertySet() { Clear(); }

TCSSProperty& TCSSPropertySet::Property(int index) const { return *static_cast<TCSSProperty*>(Get(index)); }

int TCSSPropertySet::Compare(int index, const void* item) const {
  return int(Property(index).number) - int(static_cast<const TCSSProperty*>(item)->number);
}

void TCSSPropertySet::Notify(void* element, TListNotification action) {
  if (action != lnDeleted) return;
  auto* property = static_cast<TCSSProperty*>(element);
  // The entry of the name map goes before the property is freed, since the name is read from it.
  // The pointer is compared so that an entry which by now stands for another property of that name
  // is left alone.
  if (property->number == cssPropUnknown) {
    const auto found = unknownByName_.find(asciiLowerCase(property->name));
    if (found != unknownByName_.end() && found->second == property) unknownByName_.erase(found);
  }
  delete property;
}

// Searches by number alone and so cannot tell unknown properties apart. For those findProperty
// goes through the name map instead.
int TCSSPropertySet::Find(int number) const {
  int index = -1;
  const bool found = FindWith(&number, index, [](void* element, const void* key) {
    return int(static_cast<TCSSProperty*>(element)->number) - *static_cast<const int*>(key);
  });
  return found ? index : -1;
}

int TCSSPropertySet::FindByName(std::string_view name) const {
  const TCSSPropertyNumber number = GetCSSPropertySymbol(name);
  if (number != cssPropUnknown) return Find(number);
  const TCSSProperty* property = findProperty(cssPropUnknown, name);
  if (property == nullptr) return -1;
  // The map gives the property but not its place. Unknown properties have the highest number and
  // stand at the end of the sorted list, so the search from the back finds them soon.
  for (int i = Count() - 1; i >= 0; --i) {
    if (Get(i) == property) return i;
  }
  return -1;
}

TCSSProperty* TCSSPropertySet::findProperty(int number, std::string_view name) const {
  if (number != cssPropUnknown) {
    const int index = Find(number);
    return index >= 0 ? &Property(index) : nullptr;
  }
  const auto found = unknownByName_.find(asciiLowerCase(name));
  return found != unknownByName_.end() ? found->second : nullptr;
}

// The one place where properties enter the set. A property already present is overwritten in place
// and not added twice. False means that the number or name was not usable, or that an important
// value was kept.
bool TCSSPropertySet::store(int number, std::string_view name, const TCSSPropertyValue& value, bool important) {
  if (number < 0 || number > cssPropUnknown || name.empty()) return false;
  // Setting a property again takes back the mark that Remove left. The unknown number has no bit
  // in the mark set and is left out.
  if (number < cssPropUnknown) removed_.reset(static_cast<size_t>(number));
  if (TCSSProperty* existing = findProperty(number, name)) {
    // An important value is replaced by another important one, never by a plain one. After "color:
    // red ! important" a later "color: blue" is refused and red stays.
    if (existing->important && !important) return false;
    existing->value = value;
    existing->important = important;
    return true;
  }
  auto property = std::make_unique<TCSSProperty>();
  property->name = std::string(name);
  property->number = static_cast<uint8_t>(number);
  property->value = value;
  property->important = important;
  // After the last property with the same number, so that unknown properties keep the order they came in.
  int index = Count();
  // The comparison never answers "equal": numbers up to and including the one sought count as
  // smaller. The search thus runs past the equal ones and does not stop somewhere among them.
  FindWith(&number, index, [](void* element, const void* key) {
    return int(static_cast<TCSSProperty*>(element)->number) <= *static_cast<const int*>(key) ? -1 : 1;
  });
  if (number == cssPropUnknown) {
    // The map entry is made before the insertion. Should making it fail, the list has not yet
    // taken the property. The entry stays null until the insertion has succeeded, and findProperty
    // reports null as "not there".
    TCSSProperty*& slot = unknownByName_[asciiLowerCase(name)];
    slot = nullptr;
    InsertItem(index, property.get());
    slot = property.get();
  } else {
    InsertItem(index, property.get());
  }
  // The list owns the property from here on. Released any earlier, it would leak if the insertion
  // threw.
  property.release();
  return true;
}

bool TCSSPropertySet::SetByName(std::string_view name, std::u16string_view text, bool important) {
  if (name.empty()) return false;
  // Shorthands are looked for first and spread over their properties, so no property of a
  // shorthand's own name is stored here. True for a shorthand says that the name was known, not
  // that a part of the text was usable.
  const TCSSShorthandNumber shorthand = GetCSSShorthandSymbol(name);
  if (shorthand != cssShortUnknown) {
    SetShorthand(shorthand, text, important);
    return true;
  }
  const TCSSPropertyNumber number = GetCSSPropertySymbol(name);
  TCSSProperty property;
  property.number = number;
  // A known property takes the table's spelling. An unknown one keeps the spelling it came with,
  // for writing back, while the look-up ignores case through the lower-case key of the map.
  property.name = number == cssPropUnknown ? std::string(name) : GetCSSPropertyName(number);
  property.SetValue(text, important);
  return AddCopy(property);
}

bool TCSSPropertySet::SetByNumber(int number, std::u16string_view text, bool important) {
  if (number < 0 || number >= cssPropUnknown) return false;
  TCSSProperty property;
  property.number = static_cast<uint8_t>(number);
  property.SetValue(text, important);
  return store(number, GetCSSPropertyName(number), property.value, important);
}

// Stores the record as given: it is neither classified again nor checked against the keywords of
// the property. The unknown number is refused, as there is no name to keep it under.
bool TCSSPropertySet::SetValueRecord(int number, const TCSSPropertyValue& value, bool important) {
  if (number < 0 || number >= cssPropUnknown) return false;
  return store(number, GetCSSPropertyName(number), value, important);
}

bool TCSSPropertySet::AddCopy(const TCSSProperty& property) {
  return store(property.number, property.name, property.value, property.important);
}

// After a deletion the next property moves to the same index, so the index does not advance. The
// mark is set even if nothing was found, which keeps "removed" apart from "not mentioned".
void TCSSPropertySet::Remove(int number) {
  for (int index = Find(number); index >= 0 && index < Count() && Property(index).number == number;) {
    Delete(index);
  }
  if (number >= 0 && number < cssPropUnknown) removed_.set(static_cast<size_t>(number));
}

void TCSSPropertySet::Clear() {
  TSortedList::Clear();
  removed_.reset();
}

void TCSSPropertySet::Assign(const TCSSPropertySet& other) {
  // Without this test assigning a set to itself would empty it first and then have nothing to
  // merge.
  if (&other == this) return;
  Clear();
  Merge(other);
}

void TCSSPropertySet::Merge(const TCSSPropertySet& other) {
  if (&other == this) return;
  // The other set's values replace those here, except where a plain value meets an important one;
  // store decides that for each property.
  for (int i = 0; i < other.Count(); ++i) AddCopy(other.Property(i));
}

int TCSSPropertySet::SplitValue(std::u16string_view text, std::vector<std::u16string>& parts, int largestIndex) {
  return splitWords(text, parts, nullptr, largestIndex);
}

// ---- Reading a declaration block ----

namespace {

// The declarations of a block, stored into the set as they are read.
template <class Store>
void readBlock(Cursor& c, bool withoutBraces, TWideCharCollection& builder, const Store& store) {
  // With braces the cursor ends up behind the closing "}". Without them a "}" stays unread and
  // ends the reading. If braces are expected and no "{" stands here, nothing is read and the
  // cursor rests on the character found.
  skipSpacesAndComments(c);
  if (!withoutBraces) {
    if (c.at() != u'{') return;
    c.advance();
  }
  for (;;) {
    skipSpacesAndComments(c);
    if (c.atEnd()) break;
    const char16_t ch = c.at();
    if (ch == u'}') {
      if (!withoutBraces) c.advance();
      break;
    }
    if (ch == u';') {
      c.advance();
      continue;
    }
    const std::u16string name = readIdent(c);
    if (name.empty()) {
      // Here the character is neither ";" nor "}", as those were handled above. skipDeclaration
      // therefore moves on by at least one character and the loop cannot stand still.
      skipDeclaration(c);
      continue;
    }
    skipSpacesAndComments(c);
    if (c.at() != u':') {
      skipDeclaration(c);
      continue;
    }
    c.advance();
    skipSpacesAndComments(c);
    // The builder is reused for each declaration and must start empty. The store callback receives
    // the value as a view and has to copy what it keeps, because the next declaration overwrites
    // the builder.
    builder.Clear();
    bool important = false;
    while (!c.atEnd()) {
      const char16_t v = c.at();
      if (v == u';' || v == u'<' || v == u'}') break;
      if (v == u'!') {
        // White space and comments may stand between "!" and the word, so "! important", the form
        // WriteTo uses, reads the same as "!important". Another word after "!" leaves the
        // declaration plain.
        c.advance();
        skipSpacesAndComments(c);
        important = asciiEqualNoCase(std::u16string_view(readIdent(c)), "important");
      } else if (isQuoteChar(v)) {
        copyString(c, builder);
      } else if (v == u'(') {
        copyParens(c, builder);
      } else if (v == u'\\') {
        std::u16string decoded;
        readEscape(c, decoded, true);
        builder.Append(decoded);
      } else if (v == u'/' && c.at(1) == u'*') {
        skipSpacesAndComments(c);
      } else {
        builder.AppendChar(v);
        c.advance();
      }
    }
    // Takes off the white space before ";" or "!": in "red !important" the builder holds "red " at
    // this point. What is then empty declares nothing and is not stored.
    builder.TrimRightChars(u" \t\n\r\f");
    if (!builder.IsEmpty()) store(name, builder.GetText(true), important);
  }
}

// A property name as 8-bit text: ASCII as it is, anything else through the system code page.
std::string propertyName(const std::u16string& name) {
  std::string ascii;
  return TryGetAsciiName(name, ascii) ? ascii : platform::fromWide(name);
}

}  // namespace

bool TCSSPropertySet::Parse(const char16_t*& position, bool withoutBraces) {
  return Parse(position, nullptr, withoutBraces);
}

// The declarations are added to what the set already holds; it is not cleared first. The result
// tells whether the set holds anything afterwards, so it can be true even if this text gave
// nothing. The position moves on to where reading stopped.
bool TCSSPropertySet::Parse(const char16_t*& position, const char16_t* end, bool withoutBraces) {
  if (position == nullptr || (end != nullptr && end < position)) return Count() > 0;
  Cursor c(position, end);
  readBlock(c, withoutBraces, *builder_, [this](const std::u16string& name, std::u16string_view value,
                                                bool important) {
    SetByName(propertyName(name), value, important);
  });
  position = c.pos();
  return Count() > 0;
}

// ---- Shorthands ----

bool TCSSPropertySet::storePart(int number, const Part& part, bool important) {
  // The words of a shorthand were classified without a target. Here the target is known, so a bare
  // number gets its px, "2" in a border becoming 2px, and the keyword is checked against the
  // property that really receives it.
  TCSSPropertyValue value = part.value;
  if (part.isBareNumber() && number != cssPropLineHeight) value.unit = cssUnitPx;
  checkKeyword(number, value);
  return store(number, GetCSSPropertyName(number), value, important);
}

void TCSSPropertySet::SetShorthand(int shorthand, std::u16string_view text, bool important) {
  // The highest part index of each shorthand, in the order of TCSSShorthandNumber: margin has 3,
  // so up to four words, and font has 6, so up to seven. A new shorthand needs its entry at the
  // matching place.
  static constexpr int kLargestIndex[cssShortUnknown] = {3, 3, 3, 3, 3, 2, 2, 2, 2, 2, 2, 5, 6, 2};
  if (shorthand < 0 || shorthand >= cssShortUnknown) return;
  std::vector<std::u16string> words;
  std::vector<bool> afterComma;
  splitWords(text, words, &afterComma, kLargestIndex[shorthand]);
  std::vector<Part> parts(words.size());
  for (size_t i = 0; i < words.size(); ++i) {
    parts[i].text = std::move(words[i]);
    parts[i].afterComma = afterComma[i];
    // Classified as for the unknown property, so that numbers, colours and urls are all
    // recognised. Bare numbers stay without a unit, as setFont must tell "700" from "700px".
    classifyValue(cssPropUnknown, parts[i].text, parts[i].value, false);
  }
  switch (shorthand) {
    case cssShortMargin: setSides(cssPropMarginTop, parts, important); break;
    case cssShortPadding: setSides(cssPropPaddingTop, parts, important); break;
    case cssShortBorderWidth: setSides(cssPropBorderTopWidth, parts, important); break;
    case cssShortBorderColor: setSides(cssPropBorderTopColor, parts, important); break;
    case cssShortBorderStyle: setSides(cssPropBorderTopStyle, parts, important); break;
    case cssShortBorderTop:
    case cssShortBorderRight:
    case cssShortBorderBottom:
    case cssShortBorderLeft:
      // The four side shorthands follow one another as top, right, bottom, left, like the
      // properties, so the difference is the side from 0 to 3.
      for (const Part& part : parts) setBorderSide(shorthand - cssShortBorderTop, part, important);
      break;
    case cssShortBorder:
      for (const Part& part : parts) {
        // The top side is tried first. A word that fits no border property is passed over at once
        // and not offered to the other three sides.
        if (!setBorderSide(0, part, important)) continue;
        for (int side = 1; side < 4; ++side) setBorderSide(side, part, important);
      }
      break;
    case cssShortListStyle: setListStyle(parts, important); break;
    case cssShortBackground: setBackground(parts, important); break;
    case cssShortFont: setFont(parts, important); break;
    case cssShortOutline: setOutline(parts, important); break;
  }
}

void TCSSPropertySet::setSides(int first, const std::vector<Part>& parts, bool important) {
  // Which part each side takes (top, right, bottom, left) for 1 to 4 parts.
  static constexpr int kSideParts[4][4] = {{0, 0, 0, 0}, {0, 1, 0, 1}, {0, 1, 2, 1}, {0, 1, 2, 3}};
  if (parts.empty()) return;
  // For "1px 2px" the second row applies: top and bottom take 1px, right and left 2px. With three
  // parts the left side takes the part of the right one. The text goes through SetByNumber, so it
  // is classified anew for the real property.
  const size_t count = std::min<size_t>(parts.size(), 4);
  for (int side = 0; side < 4; ++side) {
    SetByNumber(first + side, parts[static_cast<size_t>(kSideParts[count - 1][side])].text, important);
  }
}

// True means that the word was recognised as a width, colour or style, not that it was stored:
// store may still have kept an important value. Keywords that are neither a width nor a colour go
// to the style, which turns them raw if it does not accept them.
bool TCSSPropertySet::setBorderSide(int side, const Part& part, bool important) {
  const TCSSPropertyValue& v = part.value;
  const bool widthKeyword = part.isKeyword(cssKwThin) || part.isKeyword(cssKwMedium) || part.isKeyword(cssKwThick);
  if (widthKeyword || v.kind == cssValueNumber) {
    storePart(cssPropBorderTopWidth + side, part, important);
  } else if (v.kind == cssValueKeyword && v.keyword != cssKwInherit &&
             CSSPropertyAcceptsKeyword(cssPropBorderTopColor + side, v.keyword)) {
    // "transparent" is a colour; as a style it would replace the style written beside it.
    storePart(cssPropBorderTopColor + side, part, important);
  } else if (v.kind == cssValueKeyword) {
    storePart(cssPropBorderTopStyle + side, part, important);
  } else if (v.kind == cssValueColor) {
    storePart(cssPropBorderTopColor + side, part, important);
  } else {
    return false;
  }
  return true;
}

// The words may come in any order, as each is recognised by its kind. A keyword other than outside
// and inside, "none" among them, goes to the list-style type. Words of another kind are passed
// over.
void TCSSPropertySet::setListStyle(const std::vector<Part>& parts, bool important) {
  for (const Part& part : parts) {
    if (part.isKeyword(cssKwOutside) || part.isKeyword(cssKwInside)) {
      storePart(cssPropListStylePosition, part, important);
    } else if (part.value.kind == cssValueKeyword) {
      storePart(cssPropListStyleType, part, important);
    } else if (part.value.kind == cssValueUrl) {
      storePart(cssPropListStyleImage, part, important);
    }
  }
}

void TCSSPropertySet::setBackground(const std::vector<Part>& parts, bool important) {
  // Starting values are written first, so that properties the shorthand does not mention lose an
  // earlier value. They carry the same important flag as the words that follow, so store lets
  // those words replace them.
  SetByNumber(cssPropBackgroundColor, u"transparent", important);
  SetByNumber(cssPropBackgroundImage, u"none", important);
  SetByNumber(cssPropBackgroundAttachment, u"scroll", important);
  SetByNumber(cssPropBackgroundPosition, u"0% 0%", important);
  enum { storedOther, storedPositionWord, storedNumber } previous = storedOther;
  const Part* previousPart = nullptr;
  for (const Part& part : parts) {
    const TCSSPropertyValue& v = part.value;
    const bool positionWord = v.kind == cssValueKeyword && isPositionKeyword(v.keyword);
    if (positionWord || v.kind == cssValueNumber) {
      // Two position words, or two numbers, in a row make one position of two coordinates.
      const bool pair = positionWord ? previous == storedPositionWord : previous == storedNumber;
      if (pair) {
        // For "left top" the first word was already stored as a position of its own; the second
        // now replaces it with the text "left top", which classifyValue reads as 0% 0%. "10px
        // 20px" becomes a number pair in the same way. A word next to a number does not pair up.
        SetByNumber(cssPropBackgroundPosition, previousPart->text + u" " + part.text, important);
      } else {
        storePart(cssPropBackgroundPosition, part, important);
      }
      previous = positionWord ? storedPositionWord : storedNumber;
      previousPart = &part;
      continue;
    }
    int target = -1;
    if (v.kind == cssValueKeyword) {
      switch (v.keyword) {
        case cssKwNone: target = cssPropBackgroundImage; break;
        case cssKwTransparent: target = cssPropBackgroundColor; break;
        case cssKwFixed: case cssKwScroll: target = cssPropBackgroundAttachment; break;
        case cssKwRepeat: case cssKwRepeatX: case cssKwRepeatY: case cssKwNoRepeat:
          target = cssPropBackgroundRepeat;
          break;
        default: break;
      }
    } else if (v.kind == cssValueColor) {
      target = cssPropBackgroundColor;
    } else if (v.kind == cssValueUrl) {
      target = cssPropBackgroundImage;
    }
    // A word that belongs to no background property is ignored and leaves the pairing state as it
    // was. A stored one ends it, so coordinates separated by a colour do not become a pair.
    if (target < 0) continue;
    storePart(target, part, important);
    previous = storedOther;
  }
}

void TCSSPropertySet::setFont(const std::vector<Part>& parts, bool important) {
  // By the word itself: "menu" would otherwise read as the system colour of that name.
  TCSSKeywordNumber systemFont;
  if (parts.size() == 1 && keywordOf(parts[0].text, systemFont)) {
    switch (systemFont) {
      case cssKwIcon: case cssKwCaption: case cssKwSmallCaption: case cssKwMenu: case cssKwStatusBar:
      case cssKwMessageBox: {
        // A system font names the whole font; the parts it stands for are no longer known.
        for (int number : {cssPropFontStyle, cssPropFontVariant, cssPropFontWeight, cssPropFontSize,
                           cssPropFontSizeAdjust, cssPropFontStretch, cssPropLineHeight}) {
          // Also when the set holds none: it then still hides an inherited value.
          const TCSSProperty* existing = findProperty(number, {});
          if (existing == nullptr || !(existing->important && !important)) Remove(number);
        }
        // The record is made by hand and stored directly, so the keyword stays a keyword and is
        // not checked against font-family. WriteTo recognises exactly this form and writes it as
        // "font".
        TCSSPropertyValue value;
        value.kind = cssValueKeyword;
        value.keyword = systemFont;
        value.text = parts[0].text;
        store(cssPropFontFamily, GetCSSPropertyName(cssPropFontFamily), value, important);
        return;
      }
      default: break;
    }
  }
  for (int number : {cssPropFontStyle, cssPropFontVariant, cssPropFontWeight, cssPropFontStretch,
                     cssPropLineHeight}) {
    SetByNumber(number, u"normal", important);
  }
  SetByNumber(cssPropFontSize, u"medium", important);
  SetByNumber(cssPropFontSizeAdjust, u"none", important);
  // The fallback family, replaced at the end if the text names one. It has the string kind without
  // quotes; font-family is written back exactly as its text stands.
  TCSSPropertyValue family;
  family.kind = cssValueString;
  family.text = u"sans-serif";
  SetValueRecord(cssPropFontFamily, family, important);

  std::u16string families;
  bool normalSeen = false;
  bool sizeFromNumber = false;
  for (const Part& part : parts) {
    const TCSSPropertyValue& v = part.value;
    if (part.text[0] == u'/') {
      // This is the part that splitWords began at the slash: for "/1.5" the line height becomes
      // "1.5", which stays a factor without a unit. A slash alone sets nothing.
      if (part.text.size() > 1) SetByNumber(cssPropLineHeight, std::u16string_view(part.text).substr(1), important);
    } else if (v.kind == cssValueString || v.kind == cssValueRaw) {
      // Words of one family name were separated by spaces, family names by commas.
      if (!families.empty()) families += part.afterComma ? u", " : u" ";
      // The word goes in with its quotes. From "12px Arial, Times New" come the words Arial, Times
      // and New, of which Times follows a comma, so the list becomes "Arial, Times New".
      families += part.text;
    } else if (v.kind == cssValueKeyword) {
      const int k = v.keyword;
      // The size keywords from xx-small to smaller are numbered without a gap, except medium,
      // which is shared with the border widths and stands elsewhere in the table.
      if (k == cssKwMedium || (k >= cssKwXxSmall && k <= cssKwSmaller)) {
        storePart(cssPropFontSize, part, important);
      } else if (k == cssKwOblique || k == cssKwItalic) {
        storePart(cssPropFontStyle, part, important);
      } else if (k == cssKwSmallCaps) {
        storePart(cssPropFontVariant, part, important);
      } else if (k == cssKwBold || k == cssKwBolder || k == cssKwLighter) {
        storePart(cssPropFontWeight, part, important);
      } else if (k == cssKwNormal && !normalSeen) {
        normalSeen = true;
        for (int number : {cssPropFontStyle, cssPropFontVariant, cssPropFontWeight}) {
          storePart(number, part, important);
        }
      }
    } else if (v.kind == cssValueNumber) {
      // A bare whole hundred from 100 to 900 is a weight: "700" is one, "12" and "150" are sizes.
      // The range is tested before the conversion to int, so the conversion cannot overflow.
      const double n = v.number;
      const bool weight = part.isBareNumber() && n >= 100 && n <= 900 && n == static_cast<int>(n) &&
                          static_cast<int>(n) % 100 == 0;
      if (weight) {
        storePart(cssPropFontWeight, part, important);
      } else if (!part.isBareNumber() || !sizeFromNumber) {
        // A number with a unit sets the size whenever it appears. A bare one does so only while no
        // number has set the size yet, and gets px in storePart.
        storePart(cssPropFontSize, part, important);
        sizeFromNumber = true;
      }
    }
  }
  if (!families.empty()) {
    family.text = families;
    SetValueRecord(cssPropFontFamily, family, important);
  }
}

// As in setBorderSide the kind of the word picks the property. "invert" is a keyword but names a
// colour, so it is tested before the rest of the keywords go to the style.
void TCSSPropertySet::setOutline(const std::vector<Part>& parts, bool important) {
  for (const Part& part : parts) {
    const TCSSPropertyValue& v = part.value;
    if (part.isKeyword(cssKwThin) || part.isKeyword(cssKwMedium) || part.isKeyword(cssKwThick) ||
        v.kind == cssValueNumber) {
      storePart(cssPropOutlineWidth, part, important);
    } else if (part.isKeyword(cssKwInvert) || v.kind == cssValueColor) {
      storePart(cssPropOutlineColor, part, important);
    } else if (v.kind == cssValueKeyword) {
      storePart(cssPropOutlineStyle, part, important);
    }
  }
}

// ---- Writing ----

void TCSSPropertySet::WriteTo(TWideCharCollection* builder, bool indent, bool withoutBraces) const {
  TWideCharCollection& b = builder != nullptr ? *builder : *builder_;
  // A builder passed in is appended to; the set's own is emptied first. As that one may be shared,
  // the text must be fetched before anything else is read or written with it.
  if (builder == nullptr) b.Clear();
  const bool braces = !withoutBraces;
  // One property gives "{ color: red; }" on a single line; several go on a line each, with a
  // second tab when indent is set. Without braces the declarations follow one another with a space
  // between, and no line break ends the text.
  const bool lines = braces && Count() > 1;
  if (braces) b.AppendChar(u'{');
  for (int i = 0; i < Count(); ++i) {
    const TCSSProperty& property = Property(i);
    if (lines) {
      b.Append(kCrLf);
      b.AppendChar(u'\t');
      if (indent) b.AppendChar(u'\t');
    } else if (braces || i > 0) {
      b.AppendChar(u' ');
    }
    // A system font kept in font-family reads back only through the shorthand.
    // Other keywords (inherit) would not read back through the shorthand.
    const bool systemFont = property.number == cssPropFontFamily && property.value.kind == cssValueKeyword &&
                            property.value.keyword >= cssKwIcon && property.value.keyword <= cssKwMessageBox;
    if (systemFont) {
      appendAscii(b, "font");
    } else if (property.number == cssPropUnknown) {
      // The reverse of propertyName: the stored bytes go back to UTF-16, and characters that came
      // from escapes are escaped again so that the name reads back as one identifier.
      appendCssName(b, platform::toWide(property.name));
    } else {
      appendAscii(b, GetCSSPropertyName(property.number));
    }
    appendAscii(b, ": ");
    appendValueText(b, property);
    if (property.important) appendAscii(b, " ! important");
    b.AppendChar(u';');
  }
  if (!braces) return;
  if (lines) {
    b.Append(kCrLf);
    if (indent) b.AppendChar(u'\t');
    b.AppendChar(u'}');
  } else {
    appendAscii(b, " }");
  }
  b.Append(kCrLf);
}

// ---- Selectors --------------------------------------------------------------------------------------------

TCSSSelector::TCSSSelector(TCSSDeclaration* owner, TWideCharCollection* builder)
    : owner_(owner), builder_(builder) {}

TCSSSelector::~TCSSSelector() = default;

// The builder is made on first use, so a selector without a shared one costs nothing until it is
// written.
TWideCharCollection& TCSSSelector::Builder() const {
  if (builder_ != nullptr) return *builder_;
  if (!ownBuilder_) ownBuilder_ = newBuilder();
  return *ownBuilder_;
}

// Stands for a rule that opens with "{" and has no selector, as "@font-face {" does. The item
// matches any tag and has no conditions, so its specificity is 0.
void TCSSSelector::MakeUniversal() {
  items_.clear();
  auto item = std::make_unique<TCSSSelectorItem>();
  item->tagName = u"*";
  item->tag = htmlTagAny;
  items_.push_back(std::move(item));
  computeSpecificity();
}

void TCSSSelector::computeSpecificity() {
  int64_t ids = 0, conditions = 0, tags = 0;
  for (const auto& item : items_) {
    if (!item->id.empty()) ++ids;
    conditions += item->attributes.Count() + (item->pseudo.code != cssPseudoNone ? 1 : 0);
    if (item->tag != htmlTagAny) ++tags;
  }
  // Ids, conditions and tags take separate decimal places: "div#a.b" gives 10,101,000. The limits
  // keep a lower group from reaching the next one: 99 tags make 99,000, below one condition, and
  // 99 conditions make 9,900,000, below one id. The largest sum, 2,009,999,000, still fits in 32
  // signed bits.
  specificity_ = static_cast<int32_t>(std::min<int64_t>(ids, 200) * 10'000'000 +
                                      std::min<int64_t>(conditions, 99) * 100'000 +
                                      std::min<int64_t>(tags, 99) * 1'000);
}

namespace {

// Besides "," and "{" a "}" ends a selector as well, and so does "<", which may begin the closing
// tag of the style element. None of them is consumed.
bool endsSelector(const Cursor& c) {
  const char16_t ch = c.at();
  return c.atEnd() || ch == u',' || ch == u'<' || ch == u'{' || ch == u'}';
}

// Passes over the rest of a selector that cannot be read: up to a "," "<" "{" or "}" outside parentheses
// and quotes.
void skipSelector(Cursor& c) {
  NullOut none;
  int64_t depth = 0;
  while (!c.atEnd()) {
    const char16_t ch = c.at();
    if (isQuoteChar(ch)) {
      copyString(c, none);
      continue;
    }
    if (ch == u'(') ++depth;
    if (ch == u')' && depth > 0) --depth;
    if (depth == 0 && endsSelector(c)) return;
    // Inside parentheses a "," does not count, so ":not(a, b)" is passed over whole. A brace or
    // "<" does end the search even there; otherwise an unclosed "(" would swallow the rule's block
    // and what comes after it.
    if (depth > 0 && (ch == u'{' || ch == u'}' || ch == u'<')) return;
    c.advance();
  }
}

// A pseudo-class name: letters, digits, "-" and characters above U+00A0.
std::u16string readPseudoName(Cursor& c) {
  // Neither escapes nor "_" are taken, so a name read here needs no escaping, and WriteTo appends
  // it as it is.
  std::u16string name;
  while (!c.atEnd() && (isAsciiLetter(c.at()) || isAsciiDigit(c.at()) || c.at() == u'-' || c.at() > 0xA0)) {
    name += c.at();
    c.advance();
  }
  return name;
}

// The value of an attribute condition, as written: a quoted string with its quotes, or a run up to white
// space or "]".
std::u16string readAttributeValue(Cursor& c) {
  std::u16string value;
  if (isQuoteChar(c.at())) {
    struct Out {
      std::u16string& text;
      void AppendChar(char16_t ch) { text += ch; }
    } out{value};
    copyString(c, out);
    return value;
  }
  // Braces, "," and "<" stop an unquoted value too, so a missing "]" does not draw the block into
  // it. The quotes of a quoted value are kept because WriteTo copies the value unchanged.
  while (!c.atEnd() && !isAsciiWhitespace(c.at()) && c.at() != u']' && c.at() != u'{' && c.at() != u'}' &&
         c.at() != u',' && c.at() != u'<') {
    value += c.at();
    c.advance();
  }
  return value;
}

// Reads the conditions of an item; false when one cannot be read.
bool readConditions(Cursor& c, TCSSSelectorItem& item) {
  for (;;) {
    const char16_t ch = c.at();
    if (ch == u'#' || ch == u'.') {
      c.advance();
      std::u16string name = readIdent(c);
      if (name.empty()) return false;
      if (ch == u'#') {
        item.id = std::move(name);
      } else {
        // ".note" is stored as the condition [class~=note], so matching needs no separate case for
        // classes. WriteTo turns such a condition back into the short form.
        item.attributes.Add({u"class", std::move(name), cssAttrIncludes});
      }
    } else if (ch == u':') {
      c.advance();
      if (c.at() == u':') c.advance();  // the pseudo-element spelling "::after"
      std::u16string name = readPseudoName(c);
      // One record holds one pseudo-class; dropping a second one would widen the selector.
      if (name.empty() || item.pseudo.code != cssPseudoNone) return false;
      const TCSSPseudoNumber code = GetCSSSelectorPseudo(name);
      if (code == cssPseudoLang) {
        if (c.at() != u'(') return false;
        // The character at 0 is "(", so a close at 7 leaves room for a language code of up to six
        // characters. In ":lang(en-us)" close is 6 and the code becomes "EN-US". Without a ")" in
        // that range the selector counts as unreadable.
        size_t close = 1;
        while (close <= 7 && c.at(close) != u')' && c.at(close) != 0) ++close;
        if (c.at(close) != u')' || close > 7) return false;
        item.lang.clear();
        for (size_t k = 1; k < close; ++k) item.lang += asciiUpper(c.at(k));
        c.advance(close + 1);
      }
      item.pseudo.name = std::move(name);
      item.pseudo.code = code;
    } else if (ch == u'[') {
      c.advance();
      skipSpaces(c);
      TCSSSelectorAttribute attribute;
      attribute.name = readIdent(c);
      if (attribute.name.empty()) return false;
      skipSpaces(c);
      if (c.at() == u'=') {
        attribute.op = cssAttrEquals;
        c.advance();
      } else if (c.at() == u'~' && c.at(1) == u'=') {
        attribute.op = cssAttrIncludes;
        c.advance(2);
      } else if (c.at() == u'|' && c.at(1) == u'=') {
        attribute.op = cssAttrDashMatch;
        c.advance(2);
      } else if (c.at() != u']') {
        return false;
      }
      // A bare "[name]" tests for presence and has no value. After an operator a value is
      // required; a quoted empty one passes, because its quotes are part of the text.
      if (attribute.op != cssAttrExists) {
        skipSpaces(c);
        attribute.value = readAttributeValue(c);
        if (attribute.value.empty()) return false;
        skipSpaces(c);
      }
      if (c.at() != u']') return false;
      c.advance();
      item.attributes.Add(std::move(attribute));
    } else {
      return true;
    }
  }
}

// The tag look-up is given the name in upper case. A name outside ASCII gets htmlTagUnknown; the
// item keeps the name as read, which WriteTo then uses.
uint8_t tagNumber(const std::u16string& name) {
  std::string ascii;
  if (!TryGetAsciiName(name, ascii)) return htmlTagUnknown;
  for (char& ch : ascii) {
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 32);
  }
  THTMLTagStruct tag;
  GetHTMLTagStruct(ascii, tag);
  return tag.tag;
}

}  // namespace

bool TCSSSelector::Parse(const char16_t*& position) {
  return Parse(position, nullptr);
}

// The position is moved on failure as well, to the character that ended the selector, so the
// caller can continue with the next one in the list. One unreadable item makes the whole selector
// fail, since leaving it out would change what the selector matches.
bool TCSSSelector::Parse(const char16_t*& position, const char16_t* end) {
  items_.clear();
  specificity_ = 0;
  if (position == nullptr || (end != nullptr && end < position)) return false;
  Cursor c(position, end);
  uint8_t combinator = cssCombNone;
  bool valid = true;
  skipSpacesAndComments(c);
  while (!endsSelector(c)) {
    auto item = std::make_unique<TCSSSelectorItem>();
    item->tagName = readIdent(c);
    if (item->tagName.empty()) {
      const char16_t ch = c.at();
      if (ch != u'#' && ch != u'*' && ch != u'.' && ch != u':' && ch != u'[') {
        valid = false;
        break;
      }
      if (ch == u'*') c.advance();
      // A condition without a tag name, as in ".note", applies to any element. It is stored as "*"
      // and written back as "*.note".
      item->tagName = u"*";
    }
    item->tag = item->tagName == u"*" ? uint8_t(htmlTagAny) : tagNumber(item->tagName);
    // A combinator belongs to the item on its right and tells how that item relates to the one
    // before. The first item has none.
    item->combinator = items_.empty() ? uint8_t(cssCombNone) : combinator;
    if (!readConditions(c, *item)) {
      valid = false;
      break;
    }
    items_.push_back(std::move(item));
    // White space alone means a descendant, but around ">" or "+" it has no meaning, so the sign
    // is looked for first. In "a > b" the space was seen, yet the combinator is that of a child.
    // Without space or sign the selector must end here.
    const bool space = skipSpacesAndComments(c);
    if (c.at() == u'+' || c.at() == u'>') {
      combinator = c.at() == u'+' ? cssCombAdjacent : cssCombChild;
      c.advance();
      skipSpacesAndComments(c);
      // A combinator with nothing after it joins to nothing.
      if (endsSelector(c)) {
        valid = false;
        break;
      }
    } else if (space) {
      combinator = cssCombDescendant;
    } else if (!endsSelector(c)) {
      valid = false;
      break;
    }
  }
  if (!valid) {
    skipSelector(c);
    items_.clear();
  }
  computeSpecificity();
  position = c.pos();
  return !items_.empty();
}

void TCSSSelector::WriteTo(TWideCharCollection* builder) const {
  TWideCharCollection& b = builder != nullptr ? *builder : Builder();
  if (builder == nullptr) b.Clear();
  for (const auto& item : items_) {
    switch (item->combinator) {
      case cssCombDescendant: b.AppendChar(u' '); break;
      case cssCombChild: appendAscii(b, " > "); break;
      case cssCombAdjacent: appendAscii(b, " + "); break;
      default: break;
    }
    if (item->tag == htmlTagAny) {
      b.AppendChar(u'*');
    } else if (item->tag != htmlTagUnknown) {
      appendCssName(b, platform::toWide(GetHTMLTagName(item->tag)));
    } else {
      appendCssName(b, item->tagName);
    }
    if (!item->id.empty()) {
      b.AppendChar(u'#');
      appendCssName(b, item->id);
    }
    if (item->pseudo.code != cssPseudoNone) {
      b.AppendChar(u':');
      b.Append(item->pseudo.name);
      if (item->pseudo.code == cssPseudoLang) {
        b.AppendChar(u'(');
        b.Append(item->lang);
        b.AppendChar(u')');
      }
    }
    // Classes are written before the other conditions, whatever order they came in. An element has
    // to meet all of them, so the order does not change what is matched, though the text may
    // differ from the source.
    const TCSSSelectorAttributeList& attributes = item->attributes;
    for (int i = 0; i < attributes.Count(); ++i) {
      const TCSSSelectorAttribute& a = attributes.Attribute(i);
      if (a.name == u"class" && a.op == cssAttrIncludes) {
        b.AppendChar(u'.');
        appendCssName(b, a.value);
      }
    }
    for (int i = 0; i < attributes.Count(); ++i) {
      const TCSSSelectorAttribute& a = attributes.Attribute(i);
      if (a.name == u"class" && a.op == cssAttrIncludes) continue;
      b.AppendChar(u'[');
      appendCssName(b, a.name);
      static constexpr const char* kOperators[] = {"", "=", "~=", "|="};
      // The operator number is the index into the table, so the table must keep the order of those
      // numbers. The mask holds the index within its four entries.
      appendAscii(b, kOperators[a.op & 3]);
      b.Append(a.value);
      b.AppendChar(u']');
    }
  }
}

// ---- Declarations and the property-set list ---------------------------------------------------------------

TCSSDeclaration::TCSSDeclaration(TCSSStyleList* owner, const TCSSAtRule& atRule, uint64_t ruleId,
                                 bool fromDefaultSheet, uint64_t order)
    : owner_(owner),
      atRule_(atRule),
      selector_(this, owner != nullptr ? &owner->Builder() : nullptr),
      ruleId_(ruleId),
      fromDefaultSheet_(fromDefaultSheet),
      order_(order) {}

// The declaration stores no pointer to its properties; they are looked up by rule id each time.
// Selectors of one rule thus share one set. Null without an owning list or when the rule has no
// set.
TCSSPropertySet* TCSSDeclaration::PropertySet() const {
  return owner_ != nullptr ? owner_->GetPropertySet(*this) : nullptr;
}

TCSSPropertySetList::TCSSPropertySetList() {
  SetDuplicates(dupAccept);
  SetSorted(true);
}

TCSSPropertySetList::~TCSSPropertySetList() { Clear(); }

TCSSPropertySet& TCSSPropertySetList::PropertySet(int index) const {
  return *static_cast<TCSSPropertySet*>(Get(index));
}

int TCSSPropertySetList::Compare(int index, const void* item) const {
  const uint64_t a = PropertySet(index).RuleId();
  const uint64_t b = static_cast<const TCSSPropertySet*>(item)->RuleId();
  // Compared rather than subtracted: the difference of two 64-bit ids need not fit in the int
  // result, and its sign could come out wrong.
  return a < b ? -1 : a > b ? 1 : 0;
}

void TCSSPropertySetList::Notify(void* element, TListNotification action) {
  if (action == lnDeleted) delete static_cast<TCSSPropertySet*>(element);
}

void TCSSPropertySetList::AddSet(std::unique_ptr<TCSSPropertySet> set) {
  if (!set) return;
  int index = 0;
  // A set with the same rule id is freed and replaced, so a rule has one set. The index stays the
  // right place for the new set, since the old one stood there.
  if (Find(set.get(), index)) Delete(index);
  InsertItem(index, set.get());
  set.release();
}

TCSSPropertySet* TCSSPropertySetList::FindRule(uint64_t ruleId) const {
  int index = 0;
  const bool found = FindWith(&ruleId, index, [](void* element, const void* key) {
    const uint64_t a = static_cast<TCSSPropertySet*>(element)->RuleId();
    const uint64_t b = *static_cast<const uint64_t*>(key);
    return a < b ? -1 : a > b ? 1 : 0;
  });
  return found ? &PropertySet(index) : nullptr;
}

// ---- Style sheets -----------------------------------------------------------------------------------------

namespace {

// Keeps the elements of a list for which keep answers true, in their order; the others are notified as
// deleted. Linear, where deleting one by one would move the tail each time.
template <class T, class Keep>
void keepOnly(TSortedList& list, const Keep& keep) {
  std::vector<void*> kept, dropped;
  for (int i = 0; i < list.Count(); ++i) {
    void* element = list.Get(i);
    (keep(*static_cast<T*>(element)) ? kept : dropped).push_back(element);
  }
  if (dropped.empty()) return;
  // The list is emptied with notifications off, because the elements live on and must not be
  // freed. They are switched on again before the kept ones go back in and the dropped ones are
  // handed over for deletion.
  list.SetNotifyOnDelete(false);
  list.SetCount(0);
  list.SetNotifyOnDelete(true);
  for (void* element : kept) list.InsertItem(list.Count(), element);
  for (void* element : dropped) {
    // Through the list's own Notify, which frees the element.
    list.InsertItem(list.Count(), element);
    list.Delete(list.Count() - 1);
  }
}

}  // namespace

// Reads a sheet straight into the list it was given, whose sorting must be off meanwhile: readRule
// relies on new declarations standing at the end. The cursor is shared by its methods, and each
// leaves it where the next one continues.
class TCSSStyleList::Reader {
 public:
  Reader(TCSSStyleList& list, Cursor& c, bool fromDefaultSheet)
      : list_(list), c_(c), fromDefaultSheet_(fromDefaultSheet) {}

  void readSheet() {
    for (;;) {
      skipSpacesAndComments(c_);
      if (c_.atEnd()) return;
      const char16_t* start = c_.pos();
      const char16_t ch = c_.at();
      if (ch == u'<') {
        // The closing style tag ends the sheet; another tag is passed over up to its ">". The
        // comment markers were already skipped above.
        if (c_.startsWith(u"</STYLE")) return;
        while (!c_.atEnd() && c_.at() != u'>') c_.advance();
        c_.advance();
      } else if (ch == u'@') {
        readAtRule();
      } else if (ch == u'}') {
        // A stray "}" (left over from a broken block) would otherwise be read as the start of a selector.
        c_.advance();
      } else {
        readRule(TCSSAtRule());
      }
      // If a malformed text made nothing move, one character is passed over so that the loop comes
      // to an end.
      if (c_.pos() == start) c_.advance();
    }
  }

 private:
  void readAtRule() {
    c_.advance();
    TCSSAtRule atRule;
    atRule.name = readIdent(c_);
    std::string ascii;
    atRule.number = TryGetAsciiName(atRule.name, ascii) ? GetCSSAtRuleSymbol(ascii) : cssAtUnknown;
    switch (atRule.number) {
      case cssAtMedia:
        skipSpacesAndComments(c_);
        atRule.mediaName = readIdent(c_);
        // Accepts a single media name directly followed by "{". A list such as "screen, print", or
        // a condition after the name, falls through to skipStatement and its rules are left out.
        if (!atRule.mediaName.empty()) {
          atRule.mediaNumber = TryGetAsciiName(atRule.mediaName, ascii) ? GetCSSMediaTypeSymbol(ascii)
                                                                         : cssMediaUnknown;
          skipSpacesAndComments(c_);
          if (c_.at() == u'{') {
            c_.advance();
            readMediaBlock(atRule);
            return;
          }
        }
        skipStatement(c_);
        return;
      case cssAtPage:
      case cssAtFontFace:
        readRule(atRule);
        return;
      default:
        // charset and import are statements; the rules inside an unknown at-rule (keyframes, supports, a
        // media query) would otherwise apply everywhere.
        skipStatement(c_);
        return;
    }
  }

  // The rules of a media block up to its "}"; an at-rule inside is passed over.
  void readMediaBlock(const TCSSAtRule& atRule) {
    for (;;) {
      skipSpacesAndComments(c_);
      // At "<" the block is given up without consuming the character, so that readSheet can
      // recognise the closing tag.
      if (c_.atEnd() || c_.at() == u'<') return;
      const char16_t* start = c_.pos();
      if (c_.at() == u'}') {
        c_.advance();
        return;
      }
      if (c_.at() == u'@') {
        skipStatement(c_);
      } else {
        readRule(atRule);
      }
      if (c_.pos() == start) c_.advance();
    }
  }

  void readRule(const TCSSAtRule& atRule) {
    // This id is what ties the rule together: it goes into the declaration of each selector and
    // into the property set. The count kept beside it marks where the rule's declarations begin,
    // in case they have to go again.
    const uint64_t ruleId = MakeUniqID();
    const int firstNew = list_.Count();
    skipSpacesAndComments(c_);
    if (c_.at() == u'{') {
      auto declaration = newDeclaration(atRule, ruleId);
      declaration->Selector().MakeUniversal();
      list_.InsertItem(list_.Count(), declaration.get());
      declaration.release();
    } else {
      for (;;) {
        skipSpacesAndComments(c_);
        if (endsSelector(c_) && c_.at() != u',') break;
        if (c_.at() == u',') {
          c_.advance();
          continue;
        }
        // An unreadable selector is dropped on its own and the others of the list still get the
        // rule. Its order number is used up, which does no harm, since the numbers are compared
        // and need not be consecutive.
        auto declaration = newDeclaration(atRule, ruleId);
        const char16_t* position = c_.pos();
        const bool read = declaration->Selector().Parse(position, c_.end());
        // Parse works on a plain pointer and the cursor follows it here. If the pointer has not
        // moved, one character is passed over so that the loop makes progress.
        if (position == c_.pos()) c_.advance();
        while (c_.pos() < position) c_.advance();
        if (read) {
          list_.InsertItem(list_.Count(), declaration.get());
          declaration.release();
        }
      }
    }
    bool keep = false;
    if (c_.at() == u'{') {
      auto set = std::make_unique<TCSSPropertySet>(list_.builder_, ruleId);
      // The block is read even if no selector could be used, because the cursor has to get past
      // it. The set is kept when it holds a property and at least one declaration refers to it;
      // otherwise it is freed at the end of this scope.
      readBlock(c_, false, *list_.builder_, [&set](const std::u16string& name, std::u16string_view value,
                                                    bool important) {
        set->SetByName(propertyName(name), value, important);
      });
      if (set->Count() > 0 && list_.Count() > firstNew) {
        list_.propertySets_.AddSet(std::move(set));
        keep = true;
      }
    }
    // A rule without a block, or with an empty one, takes no effect: its declarations go again.
    if (!keep) {
      while (list_.Count() > firstNew) list_.Delete(list_.Count() - 1);
    }
  }

  std::unique_ptr<TCSSDeclaration> newDeclaration(const TCSSAtRule& atRule, uint64_t ruleId) {
    return std::make_unique<TCSSDeclaration>(&list_, atRule, ruleId, fromDefaultSheet_, list_.nextOrder_++);
  }

  TCSSStyleList& list_;
  Cursor& c_;
  bool fromDefaultSheet_;
};

// A builder passed in must outlive the list. It is handed on to the selectors and property sets
// made while reading, so it has to be in place before the default sheet is loaded here.
TCSSStyleList::TCSSStyleList(TWideCharCollection* builder, bool loadDefault) : builder_(builder) {
  if (builder_ == nullptr) {
    ownBuilder_ = newBuilder();
    builder_ = ownBuilder_.get();
  }
  SetDuplicates(dupAccept);
  SetSorted(true);
  if (loadDefault) LoadDefault();
}

TCSSStyleList::~TCSSStyleList() { Clear(true); }

TCSSDeclaration& TCSSStyleList::Declaration(int index) const {
  return *static_cast<TCSSDeclaration*>(Get(index));
}

// Ascending: the declaration that is stronger in the CSS cascade stands later, and of two with
// equal specificity the one read later. A selector must be complete before its declaration enters
// the sorted list, as a later change would not move it.
int TCSSStyleList::Compare(int index, const void* item) const {
  const TCSSDeclaration& a = Declaration(index);
  const auto& b = *static_cast<const TCSSDeclaration*>(item);
  const int32_t sa = a.Selector().Specificity(), sb = b.Selector().Specificity();
  if (sa != sb) return sa < sb ? -1 : 1;
  return a.Order() < b.Order() ? -1 : a.Order() > b.Order() ? 1 : 0;
}

void TCSSStyleList::Notify(void* element, TListNotification action) {
  // Goes up with each notification, so a holder of results derived from the list can tell that
  // they are out of date.
  ++generation_;
  if (action == lnDeleted) delete static_cast<TCSSDeclaration*>(element);
}

void TCSSStyleList::Parse(const char16_t* text, int64_t length, bool fromDefaultSheet) {
  if (text == nullptr || length <= 0) return;
  Cursor c(text, text + length);
  // New declarations are appended while reading and put in order once at the end.
  SetSorted(false);
  // Done in a destructor so that the list is sorted again even if reading throws. The count goes
  // up once more because sorting changes the places of the declarations.
  struct Resort {
    TCSSStyleList& list;
    ~Resort() {
      list.SetSorted(true);
      ++list.generation_;
    }
  } resort{*this};
  Reader(*this, c, fromDefaultSheet).readSheet();
}

void TCSSStyleList::LoadDefault() {
  const std::u16string text = GetDefaultCSSWide();
  Parse(text.data(), static_cast<int64_t>(text.size()), true);
}

void TCSSStyleList::Clear(bool all) {
  if (all) {
    TSortedList::Clear();
    propertySets_.Clear();
    nextOrder_ = 0;
    return;
  }
  // Rule ids are gathered before the declarations are freed, since they are needed afterwards to
  // find the property sets that go with them. The order counter is not reset, so rules read later
  // still rank after the default ones of equal specificity.
  std::unordered_set<uint64_t> removed;
  for (int i = 0; i < Count(); ++i) {
    if (!Declaration(i).FromDefaultSheet()) removed.insert(Declaration(i).RuleId());
  }
  keepOnly<TCSSDeclaration>(*this, [](const TCSSDeclaration& d) { return d.FromDefaultSheet(); });
  keepOnly<TCSSPropertySet>(propertySets_,
                            [&removed](const TCSSPropertySet& s) { return removed.count(s.RuleId()) == 0; });
}

TCSSPropertySet* TCSSStyleList::GetPropertySet(const TCSSDeclaration& declaration) const {
  return propertySets_.FindRule(declaration.RuleId());
}

// Tells whether there is something to write: a list holding the default sheet alone counts as
// empty.
bool TCSSStyleList::IsEmpty() const {
  if (propertySets_.Count() == 0) return true;
  for (int i = 0; i < Count(); ++i) {
    if (!Declaration(i).FromDefaultSheet()) return false;
  }
  return true;
}

void TCSSStyleList::WriteTo(TWideCharCollection* builder, bool withStyleTag) const {
  TWideCharCollection& b = builder != nullptr ? *builder : *builder_;
  if (builder == nullptr) b.Clear();
  if (IsEmpty()) return;
  if (withStyleTag) {
    appendAscii(b, "<STYLE type=\"text/css\">\r\n<!--\r\n");
  }
  // The declarations of each rule, in list order, so that a rule is written once with all its selectors.
  std::unordered_map<uint64_t, std::vector<const TCSSDeclaration*>> byRule;
  for (int i = 0; i < Count(); ++i) {
    const TCSSDeclaration& d = Declaration(i);
    if (!d.FromDefaultSheet()) byRule[d.RuleId()].push_back(&d);
  }
  // Selectors of one rule may lie far apart in the sorted list. The rule is written where its
  // first declaration stands, with its selectors joined by ", ", and its id is remembered so that
  // the later ones are passed over.
  std::unordered_set<uint64_t> written;
  for (int i = 0; i < Count(); ++i) {
    const TCSSDeclaration& d = Declaration(i);
    if (d.FromDefaultSheet() || written.count(d.RuleId()) != 0) continue;
    const TCSSPropertySet* set = GetPropertySet(d);
    if (set == nullptr) continue;
    written.insert(d.RuleId());
    const TCSSAtRule& atRule = d.AtRule();
    const bool media = atRule.number == cssAtMedia;
    if (atRule.number != 0) {
      b.AppendChar(u'@');
      const char* name = GetCSSAtRuleName(atRule.number);
      // Names outside the table come back empty and are then written as they were read. An at-rule
      // number of 0 means that the rule stands outside any at-rule.
      if (*name != 0) {
        appendAscii(b, name);
      } else {
        appendCssName(b, atRule.name);
      }
      b.AppendChar(u' ');
      if (media) {
        const char* mediaName = GetCSSMediaTypeName(atRule.mediaNumber);
        if (*mediaName != 0) {
          appendAscii(b, mediaName);
        } else {
          appendCssName(b, atRule.mediaName);
        }
        appendAscii(b, " {\r\n\t");
      }
    }
    const std::vector<const TCSSDeclaration*>& rule = byRule[d.RuleId()];
    bool first = true;
    for (const TCSSDeclaration* other : rule) {
      if (!first) appendAscii(b, ", ");
      first = false;
      other->Selector().WriteTo(&b);
    }
    b.AppendChar(u' ');
    // Inside a media block the properties are indented one step further. The set's text ends with
    // a line break, so the "}" that closes the media block begins a line of its own.
    set->WriteTo(&b, media, false);
    if (media) appendAscii(b, "}\r\n");
  }
  if (withStyleTag) appendAscii(b, "-->\r\n</STYLE>\r\n");
}

}  // namespace vd
