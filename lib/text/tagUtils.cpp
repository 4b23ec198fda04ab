/*
 * Small helpers around marked-up text: they recognise HTML, VDF and RTF by their opening
 * characters, judge whether plain text runs right to left, turn links into anchors, map HTML font
 * sizes to points and back, and pass a page through the HTML document to normalise it. Both link
 * functions walk the text through the same loop, copying the stretch since the previous link and
 * then writing the anchor. The size functions share two tables that PreComputeFontSizes rewrites
 * and DFtoF and FtoDF read.
 */
#include "lib/text/tagUtils.h"

#include <unicode/uchar.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <array>
#include <atomic>

#include "lib/common/vdCharCollections.h"
#include "lib/common/vdHtmlCoding.h"
#include "lib/common/vdVariant.h"
#include "lib/text/htmlCommons.h"
#include "lib/text/htmlDocument.h"
#include "lib/text/htmlDocumentWriter.h"
#include "platform/CodePage.h"
#include "lib/text/vdLinksHandler.h"

namespace vd {
namespace {

// The limit covers the whole opening tag: one whose ">" lies beyond it is not recognised.
constexpr int64_t kHTMLSniffLength = 4096;

// Anything outside ASCII becomes NUL, including a negative char, which turns into a huge unsigned
// value. No pattern here contains a NUL, so such a character cannot match.
template <class Char>
char lowerAsciiOrNul(Char c) {
  if (static_cast<uint32_t>(c) > 0x7F) return '\0';
  const char a = static_cast<char>(c);
  return (a >= 'A' && a <= 'Z') ? static_cast<char>(a - 'A' + 'a') : a;
}

// Whether the text at `at` reads `lower` (given in lower case) in any case; the text may end early.
template <class Char>
bool readsNoCase(const Char* text, int64_t length, int64_t at, std::string_view lower) {
  // The remaining length is compared first, so a position at or beyond the end gives false without
  // a read.
  if (length - at < static_cast<int64_t>(lower.size())) return false;
  for (size_t i = 0; i < lower.size(); ++i) {
    if (lowerAsciiOrNul(text[at + static_cast<int64_t>(i)]) != lower[i]) return false;
  }
  return true;
}

// The first "<html" decides: if its tag is not closed within the limit the answer is false, and
// later ones are not tried. On success end is the offset just past the ">", so "<html>" gives 6; a
// ">" inside a quoted value does not count. On failure end is 0.
template <class Char>
bool sniffHTML(const Char* text, int64_t length, int64_t& end) {
  end = 0;
  if (text == nullptr || length <= 0) return false;
  length = std::min(length, kHTMLSniffLength);
  for (int64_t start = 0; start < length; ++start) {
    if (text[start] != Char('<') || !readsNoCase(text, length, start + 1, "html")) continue;
    // A quote opens a value only outside a value in the other quote.
    Char quote = 0;
    for (int64_t i = start + 5; i < length; ++i) {
      const Char c = text[i];
      if (quote != 0) {
        if (c == quote) quote = 0;
      } else if (c == Char('"') || c == Char('\'')) {
        quote = c;
      } else if (c == Char('>')) {
        end = i + 1;
        return true;
      }
    }
    return false;
  }
  return false;
}

// Reads a NUL-terminated text: a shorter text stops the comparison at its NUL.
template <class Char>
bool beginsNoCase(const Char* text, std::string_view lower) {
  if (text == nullptr) return false;
  for (size_t i = 0; i < lower.size(); ++i) {
    if (text[i] == Char(0) || lowerAsciiOrNul(text[i]) != lower[i]) return false;
  }
  return true;
}

template <class Char>
bool beginsNoCase(std::basic_string_view<Char> text, std::string_view lower) {
  return readsNoCase(text.data(), static_cast<int64_t>(text.size()), 0, lower);
}

// What may stand between HREF and its value, namely blanks, the equals sign and an opening quote;
// isInsideAnchor walks back over these.
bool isAnchorSkipChar(char16_t c) {
  return c == u'\t' || c == u'\n' || c == u'\r' || c == u' ' || c == u'"' || c == u'\'' || c == u'=' ||
         c == u'\u00A0';
}

// Finds, with one forward pass over all queries, whether an "<a" (any case) lies wholly before a limit;
// the limits asked for never decrease.
class AnchorOpenTracker {
 public:
  explicit AnchorOpenTracker(std::u16string_view text) : text_(text) {}
  bool anyBefore(size_t limit) {
    // Both characters must lie before the limit: with "<a" at the start, a limit of 2 finds it and
    // a limit of 1 does not. The scan resumes where the last query stopped, so all queries
    // together read the text once.
    while (scanned_ + 1 < limit && scanned_ + 1 < text_.size()) {
      if (text_[scanned_] == u'<' && (text_[scanned_ + 1] == u'a' || text_[scanned_ + 1] == u'A')) found_ = true;
      ++scanned_;
    }
    return found_;
  }

 private:
  std::u16string_view text_;
  size_t scanned_ = 0;
  bool found_ = false;
};

// Whether the link at [start, end) is the value of an HREF in an anchor, or an anchor's text.
bool isInsideAnchor(std::u16string_view text, size_t start, size_t end, AnchorOpenTracker& anchors) {
  size_t k = start;
  while (k > 0 && isAnchorSkipChar(text[k - 1])) --k;
  if (k >= 4 && readsNoCase(text.data(), static_cast<int64_t>(text.size()), static_cast<int64_t>(k - 4), "href") &&
      anchors.anyBefore(k - 4)) {
    return true;
  }
  // The other case is the anchor's visible text, recognised by "</a" right after the link or after
  // spaces.
  size_t after = end;
  while (after < text.size() && text[after] == u' ') ++after;
  return readsNoCase(text.data(), static_cast<int64_t>(text.size()), static_cast<int64_t>(after), "</a");
}

void appendPlain(TWideCharCollection& out, std::u16string_view text, bool encode) {
  if (encode) {
    out.Append(StringToHTMLEntity(text, false, false));
  } else {
    out.Append(text);
  }
}

// The quote and the angle brackets cannot be part of a found link, but a decoded percent escape can bring
// them back; they must not end the attribute or open a tag.
void appendWithoutMarkup(TWideCharCollection& out, std::u16string_view text) {
  for (char16_t c : text) {
    switch (c) {
      case u'"': out.Append(u"&quot;"); break;
      case u'<': out.Append(u"&lt;"); break;
      case u'>': out.Append(u"&gt;"); break;
      default: out.AppendChar(c); break;
    }
  }
}

void appendAnchorStart(TWideCharCollection& out, const std::string& target) {
  out.Append(u"<a HREF=\"");
  std::u16string wide(target.begin(), target.end());  // percent-encoded, so ASCII
  appendWithoutMarkup(out, wide);
  out.Append(u"\">");
}

// Calls `onLink(start, length, display, target)` for every link of the text, in order.
template <class OnLink>
void forEachLink(const std::u16string& text, OnLink onLink) {
  const char16_t* position = text.c_str();
  for (;;) {
    int64_t length = 0;
    std::u16string display;
    std::string target;
    // The position is passed by reference and is used afterwards as the start of the link found.
    // It then moves past the link, and a length of zero or less ends the walk.
    FindLinkEx(position, length, display, target);
    if (length <= 0) return;
    onLink(static_cast<size_t>(position - text.c_str()), static_cast<size_t>(length), display, target);
    position += length;
  }
}

// The HTML size scales: the first with size 3 at 12 points, the second at 10.
constexpr std::array<int, 7> kFirstScale = {7, 10, 12, 14, 18, 24, 36};
constexpr std::array<int, 7> kSecondScale = {7, 8, 10, 12, 15, 20, 30};
// The working tables, which start out equal to the constant ones. The entries are atomic, so one
// can be read while another thread recomputes, though a reader may then meet old and new sizes
// side by side.
std::array<std::atomic<int>, 7> g_firstScale = {7, 10, 12, 14, 18, 24, 36};
std::array<std::atomic<int>, 7> g_secondScale = {7, 8, 10, 12, 15, 20, 30};

// numerator / denominator rounded to the nearest whole number, halves to even.
int64_t roundHalfEven(int64_t numerator, int64_t denominator) {
  int64_t quotient = numerator / denominator;
  int64_t remainder = numerator % denominator;
  // Division truncates toward zero; this turns it into a floor with a remainder that is not
  // negative, so the tie test also holds below zero. The denominator must be positive.
  if (remainder < 0) {
    remainder += denominator;
    --quotient;
  }
  // A tie goes up just when the quotient is odd: 5/2 gives 2, and 7/2 gives 4.
  if (2 * remainder > denominator || (2 * remainder == denominator && quotient % 2 != 0)) ++quotient;
  return quotient;
}

}  // namespace

bool isHTML(const char* text, int64_t length, int64_t& end) { return sniffHTML(text, length, end); }
bool isHTML(const char16_t* text, int64_t length, int64_t& end) { return sniffHTML(text, length, end); }

bool isHTML(std::string_view text) {
  int64_t end = 0;
  return isHTML(text, end);
}
bool isHTML(std::u16string_view text) {
  int64_t end = 0;
  return isHTML(text, end);
}
bool isHTML(std::string_view text, int64_t& end) {
  const bool found = sniffHTML(text.data(), static_cast<int64_t>(text.size()), end);
  // The view overloads report a position one higher than the pointer overloads: 7 and not 6 for
  // "<html>". Callers must not mix the two.
  if (found) ++end;
  return found;
}
bool isHTML(std::u16string_view text, int64_t& end) {
  const bool found = sniffHTML(text.data(), static_cast<int64_t>(text.size()), end);
  if (found) ++end;
  return found;
}

// The signature must be the very first thing in the text, since leading blanks are not skipped.
bool isVDF(const char* text) { return beginsNoCase(text, "<vdf"); }
bool isVDF(const char16_t* text) { return beginsNoCase(text, "<vdf"); }
bool isVDF(std::string_view text) { return beginsNoCase(text, "<vdf"); }
bool isVDF(std::u16string_view text) { return beginsNoCase(text, "<vdf"); }

bool isRTF(const char* text) { return beginsNoCase(text, "{\\rtf"); }
bool isRTF(const char16_t* text) { return beginsNoCase(text, "{\\rtf"); }
bool isRTF(std::string_view text) { return beginsNoCase(text, "{\\rtf"); }
bool isRTF(std::u16string_view text) { return beginsNoCase(text, "{\\rtf"); }

bool CanRightToLeftTxt(TMimeChar charset) {
  switch (charset) {
    case TMimeChar::UTF_8:
    case TMimeChar::CP1255: case TMimeChar::ISO_8859_8: case TMimeChar::CP862: case TMimeChar::MACHEB:
    case TMimeChar::CP1256: case TMimeChar::ISO_8859_6: case TMimeChar::CP864: case TMimeChar::MACAR:
      return true;
    default:
      return false;
  }
}

bool IsRightToLeftPlainTxt(TMimeChar charset, std::u16string_view text) {
  if (!CanRightToLeftTxt(charset)) return false;
  // Text without a single letter, such as digits alone, is not taken as right to left.
  bool letterSeen = false;
  size_t i = 0;
  while (i < text.size()) {
    UChar32 c = 0;
    U16_NEXT(text.data(), i, text.size(), c);
    if (!u_isalpha(c)) continue;
    // One letter outside the Hebrew and Arabic range settles it, so mixed text counts as left to
    // right. Digits, spaces and punctuation were passed over above.
    if (c < 0x0590 || c > 0x06FF) return false;
    letterSeen = true;
  }
  return letterSeen;
}

std::u16string ReplaceAllLinksInWString(std::u16string_view text, bool encode) {
  // The links are searched through a NUL-terminated pointer, which a view does not guarantee,
  // hence the copy.
  const std::u16string source(text);
  TWideCharCollection out(static_cast<int64_t>(source.size()) + 64, 256);
  AnchorOpenTracker anchors(source);
  size_t copied = 0;
  forEachLink(source, [&](size_t start, size_t length, const std::u16string& display, const std::string& target) {
    const std::u16string_view before = std::u16string_view(source).substr(copied, start - copied);
    // The text before such a link is copied as it is even when encoding is on, because it holds
    // the anchor's own opening markup, which escaping would destroy.
    if (isInsideAnchor(source, start, start + length, anchors)) {
      out.Append(before);
      out.Append(std::u16string_view(source).substr(start, length));
    } else {
      appendPlain(out, before, encode);
      appendAnchorStart(out, target);
      appendWithoutMarkup(out, display);
      out.Append(u"</a>");
    }
    copied = start + length;
  });
  appendPlain(out, std::u16string_view(source).substr(copied), encode);
  return out.GetText(true);
}

// Appends to what the builder already holds. Unlike ReplaceAllLinksInWString it does not look for
// existing anchors, so a link inside one would be wrapped again.
void ReplaceAllLinksInWStringWithAHREF(std::u16string_view text, TWideCharCollection& builder, bool encode) {
  const std::u16string source(text);
  size_t copied = 0;
  forEachLink(source, [&](size_t start, size_t length, const std::u16string& display, const std::string& target) {
    appendPlain(builder, std::u16string_view(source).substr(copied, start - copied), encode);
    appendAnchorStart(builder, target);
    builder.Append(StringToHTMLEntity(display, false, true));
    builder.Append(u"</a>");
    copied = start + length;
  });
  appendPlain(builder, std::u16string_view(source).substr(copied), encode);
}

void PreComputeFontSizes(int basePoints) {
  // Computed from the constant tables and not from the current ones, so repeated calls do not pile
  // up rounding. With 11 points, size 5 of the first scale is 18 * 11 / 12 = 16.5 and becomes 16;
  // a base of 12 leaves that scale unchanged.
  for (size_t i = 0; i < kFirstScale.size(); ++i) {
    g_firstScale[i] = static_cast<int>(roundHalfEven(int64_t{kFirstScale[i]} * basePoints, 12));
    g_secondScale[i] = static_cast<int>(roundHalfEven(int64_t{kSecondScale[i]} * basePoints, 10));
  }
}

int DFtoF(int htmlSize, bool secondScale) {
  // Sizes outside 1 to 7 take the nearest end, so 0 reads as 1 and 9 as 7.
  const size_t index = static_cast<size_t>(std::clamp(htmlSize, 1, 7) - 1);
  return secondScale ? g_secondScale[index].load() : g_firstScale[index].load();
}

// Picks the smallest size that is at least as large as asked: on the initial first scale 12 points
// give 3, and 13 give 4 (14 points). Whatever exceeds size 6 is 7, so that entry needs no test.
int FtoDF(double points, bool secondScale) {
  for (int size = 1; size <= 6; ++size) {
    if (DFtoF(size, secondScale) >= points) return size;
  }
  return 7;
}

bool CheckVariant(const Variant& value) { return value.VarType() != varEmpty && value.VarType() != varNull; }

std::u16string NormalizeHTML(std::u16string_view html, const TCssFont* font) {
  // The body rule is left open here, and each branch below must close it.
  std::u16string css = u"pre,tt,code,kbd,samp{font-size:10pt;font-family:monospace} body{";
  if (font != nullptr) {
    css += platform::toWide(FontToCSSStyle(font, true));
    css += u"}";
  } else {
    css += u"font-family:times new roman;color:#000000;font-size:12pt;font-weight:normal;font-style:normal;"
           u"text-decoration:none;}";
  }
  THTMLDocument document;
  // The flag is added to the options already set, so the others stay in force.
  document.SetOptions(static_cast<uint8_t>(document.GetOptions() | hpoIgnoreConditionalIf));
  document.StyleSheet().Parse(css.data(), static_cast<int64_t>(css.size()), false);
  document.Load(html, true, false);
  return document.SaveToString(false);
}

}  // namespace vd
