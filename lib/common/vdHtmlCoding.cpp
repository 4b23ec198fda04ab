/*
 * Escapes text for HTML, decodes character references back into text, and writes colours and fonts
 * as CSS. The 8-bit and UTF-16 encoders share one template and differ in the code point above
 * which characters become numeric references. The decoders share one left-to-right scan and pass
 * it a callback that appends a decoded character or refuses it, in which case the reference stays
 * in the text. Output is not scanned again, so "&amp;lt;" decodes to "&lt;" and no further.
 * Nothing is kept between calls.
 */
#include "lib/common/vdHtmlCoding.h"

#include "lib/common/vdUrlCoding.h"
#include "platform/CodePage.h"

#include <array>
#include <map>

namespace vd {
namespace {

struct NamedEntity {
  std::string_view name;
  char16_t character;
  // Exact case is needed where two names differ in nothing else: "Agrave" is 192 and "agrave" is
  // 224. "&AMP;" and "&amp;" can both mean 38.
  bool anyCase;  // letters match only in their exact case; symbols in any case
};

// The HTML 4 Latin-1 set: the four markup characters and the characters 160 to 255.
constexpr std::array<NamedEntity, 100> kEntities{{
    {"amp", 38, true},       {"lt", 60, true},        {"gt", 62, true},        {"quot", 34, true},
    {"nbsp", 160, true},     {"iexcl", 161, true},    {"cent", 162, true},     {"pound", 163, true},
    {"curren", 164, true},   {"yen", 165, true},      {"brvbar", 166, true},   {"sect", 167, true},
    {"uml", 168, true},      {"copy", 169, true},     {"ordf", 170, true},     {"laquo", 171, true},
    {"not", 172, true},      {"shy", 173, true},      {"reg", 174, true},      {"macr", 175, true},
    {"deg", 176, true},      {"plusmn", 177, true},   {"sup2", 178, true},     {"sup3", 179, true},
    {"acute", 180, true},    {"micro", 181, true},    {"para", 182, true},     {"middot", 183, true},
    {"cedil", 184, true},    {"sup1", 185, true},     {"ordm", 186, true},     {"raquo", 187, true},
    {"frac14", 188, true},   {"frac12", 189, true},   {"frac34", 190, true},   {"iquest", 191, true},
    {"Agrave", 192, false},  {"Aacute", 193, false},  {"Acirc", 194, false},   {"Atilde", 195, false},
    {"Auml", 196, false},    {"Aring", 197, false},   {"AElig", 198, false},   {"Ccedil", 199, false},
    {"Egrave", 200, false},  {"Eacute", 201, false},  {"Ecirc", 202, false},   {"Euml", 203, false},
    {"Igrave", 204, false},  {"Iacute", 205, false},  {"Icirc", 206, false},   {"Iuml", 207, false},
    {"ETH", 208, false},     {"Ntilde", 209, false},  {"Ograve", 210, false},  {"Oacute", 211, false},
    {"Ocirc", 212, false},   {"Otilde", 213, false},  {"Ouml", 214, false},    {"times", 215, true},
    {"Oslash", 216, false},  {"Ugrave", 217, false},  {"Uacute", 218, false},  {"Ucirc", 219, false},
    {"Uuml", 220, false},    {"Yacute", 221, false},  {"THORN", 222, false},   {"szlig", 223, true},
    {"agrave", 224, false},  {"aacute", 225, false},  {"acirc", 226, false},   {"atilde", 227, false},
    {"auml", 228, false},    {"aring", 229, false},   {"aelig", 230, false},   {"ccedil", 231, false},
    {"egrave", 232, false},  {"eacute", 233, false},  {"ecirc", 234, false},   {"euml", 235, false},
    {"igrave", 236, false},  {"iacute", 237, false},  {"icirc", 238, false},   {"iuml", 239, false},
    {"eth", 240, false},     {"ntilde", 241, false},  {"ograve", 242, false},  {"oacute", 243, false},
    {"ocirc", 244, false},   {"otilde", 245, false},  {"ouml", 246, false},    {"divide", 247, true},
    {"oslash", 248, false},  {"ugrave", 249, false},  {"uacute", 250, false},  {"ucirc", 251, false},
    {"uuml", 252, false},    {"yacute", 253, false},  {"thorn", 254, false},   {"yuml", 255, false},
}};
// Must be at least the length of the longest name in the table, such as "frac14" or "Agrave";
// parseNamedReference rejects longer names before it looks at the table.
constexpr size_t kLongestEntityName = 6;

// The last code point of Unicode; larger numbers are not decoded.
constexpr char32_t kMaxCodePoint = 0x10FFFF;

template <typename Char>
char16_t asciiLower(Char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char16_t>(c - 'A' + 'a') : static_cast<char16_t>(c);
}

// Digits belong to names too, as in "sup2" and "frac14".
template <typename Char>
bool isAsciiAlnum(Char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Gives -1 for a character that is no digit in the base: 'a' has the value 10, which is valid in
// base 16 and refused in base 10.
template <typename Char>
int digitValue(Char c, int base) {
  int value = -1;
  if (c >= '0' && c <= '9') value = static_cast<int>(c - '0');
  else if (c >= 'a' && c <= 'f') value = static_cast<int>(c - 'a') + 10;
  else if (c >= 'A' && c <= 'F') value = static_cast<int>(c - 'A') + 10;
  return value < base ? value : -1;
}

// "&#" digits ";" or "&#x" hex digits ";" from pos (just after "&#"). On success gives the number and the
// position after the ";". The number is capped as it is read, so a long run of digits cannot overflow.
template <typename Char>
bool parseNumericReference(std::basic_string_view<Char> text, size_t pos, char32_t& number, size_t& end) {
  int base = 10;
  if (pos < text.size() && (text[pos] == 'x' || text[pos] == 'X')) {
    base = 16;
    ++pos;
  }
  size_t first = pos;
  char32_t value = 0;
  bool tooLarge = false;
  for (int digit; pos < text.size() && (digit = digitValue(text[pos], base)) >= 0; ++pos) {
    // The value is at most 0x10FFFF before this step, so even times 16 plus 15 it fits in 32 bits.
    // Once the number is too large the remaining digits are passed over without being added.
    if (!tooLarge) value = value * static_cast<char32_t>(base) + static_cast<char32_t>(digit);
    if (value > kMaxCodePoint) tooLarge = true;
  }
  // At least one digit and the closing ";" are required, so "&#;", "&#x;" and "&#65" are refused,
  // while "&#x41;" gives 65.
  if (pos == first || tooLarge || pos >= text.size() || text[pos] != ';') return false;
  number = value;
  end = pos + 1;
  return true;
}

// name ";" from pos (just after "&"). On success gives the character and the position after the ";".
template <typename Char>
bool parseNamedReference(std::basic_string_view<Char> text, size_t pos, char16_t& character, size_t& end) {
  size_t length = 0;
  // Stops one character past the longest name, which is enough to know that a name is too long and
  // keeps the work small on a long run of letters.
  while (pos + length < text.size() && length <= kLongestEntityName && isAsciiAlnum(text[pos + length]))
    ++length;
  // The shortest names, "lt" and "gt", have two letters. A name without its ";" is not taken as a
  // reference.
  if (length < 2 || length > kLongestEntityName || pos + length >= text.size() || text[pos + length] != ';')
    return false;
  for (const NamedEntity& entity : kEntities) {
    // A quick filter on length and first letter; case is ignored here, and the loop below applies
    // the entry's own rule.
    if (entity.name.size() != length || asciiLower(entity.name[0]) != asciiLower(text[pos])) continue;
    bool same = true;
    for (size_t i = 0; i < length && same; ++i) {
      Char c = text[pos + i];
      // With exact case "&AUML;" matches neither "Auml" nor "auml" and stays as text.
      same = entity.anyCase ? asciiLower(c) == asciiLower(entity.name[i])
                            : c == static_cast<Char>(entity.name[i]);
    }
    if (same) {
      character = entity.character;
      end = pos + length + 1;
      return true;
    }
  }
  return false;
}

// The one scan of both forms. write(out, codePoint) appends the decoded character and answers false when it
// cannot (then the reference stays in the text as it was).
template <typename Char, typename Write>
std::basic_string<Char> decodeReferences(std::basic_string_view<Char> text, int mode, bool removeTags,
                                         char32_t lowestNumber, Write write) {
  // The two single modes each switch the other kind off; other values of mode decode both kinds.
  const bool numeric = mode != htmlDecodeNamed;
  const bool named = mode != htmlDecodeNumeric;
  std::basic_string<Char> out;
  out.reserve(text.size());
  // Remembers a failed search for ">", so that text with many unclosed "<" is not searched to its
  // end again for each of them.
  bool noMoreTagEnds = false;
  size_t i = 0;
  while (i < text.size()) {
    const Char c = text[i];
    // Looks at the source text alone: "a<b>c" becomes "ac", but a "<" that comes from decoding
    // "&lt;" is already in the output and is kept.
    if (removeTags && c == '<' && !noMoreTagEnds) {
      size_t close = text.find(static_cast<Char>('>'), i + 1);
      if (close != std::basic_string_view<Char>::npos) {
        i = close + 1;
        continue;
      }
      noMoreTagEnds = true;  // an unclosed "<" is text, and so is every later one
    }
    if (c == '&' && i + 1 < text.size()) {
      size_t end = 0;
      if (text[i + 1] == '#') {
        char32_t number = 0;
        // write comes last because it appends to the output; by then the reference is known to be
        // complete and not below lowestNumber.
        if (numeric && parseNumericReference(text, i + 2, number, end) && number >= lowestNumber &&
            write(out, number)) {
          i = end;
          continue;
        }
      } else if (named) {
        char16_t character = 0;
        if (parseNamedReference(text, i + 1, character, end) && write(out, character)) {
          i = end;
          continue;
        }
      }
    }
    // After a refused reference just the "&" is copied and the scan goes on behind it, so in
    // "&&amp;" the second "&" is still decoded and the result is "&&".
    out.push_back(c);
    ++i;
  }
  return out;
}

void appendCodePoint(std::u16string& out, char32_t codePoint) {
  if (codePoint > 0xFFFF) {
    // Splits the value into a surrogate pair: 0x1F600 less 0x10000 is 0xF600, whose upper bits
    // give 0xD83D and whose lower ten bits give 0xDE00.
    codePoint -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (codePoint >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (codePoint & 0x3FF)));
  } else {
    out.push_back(static_cast<char16_t>(codePoint));
  }
}

// Copies char by char into either string type without a code page, so the text passed must be
// plain ASCII.
template <typename String>
void appendAscii(String& out, std::string_view ascii) {
  for (char c : ascii) out.push_back(static_cast<typename String::value_type>(c));
}

// The shared escaping of both forms; above is the first code point written as a numeric reference.
template <typename String>
String encodeHtmlText(std::u16string_view text, char32_t above) {
  String out;
  out.reserve(text.size() * 2);
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    switch (c) {
      // The line feed is dropped and the carriage return writes the break, so a CR LF pair gives
      // one "<br>"; a line feed on its own gives nothing.
      case u'\n': continue;
      case u'\r': appendAscii(out, "<br>"); continue;
      case u'"': appendAscii(out, "&quot;"); continue;
      case u'&': appendAscii(out, "&amp;"); continue;
      // Written as a number because HTML 4 has no name for the apostrophe, and neither has the
      // table above.
      case u'\'': appendAscii(out, "&#39;"); continue;
      case u'<': appendAscii(out, "&lt;"); continue;
      case u'>': appendAscii(out, "&gt;"); continue;
      case 0xA0: appendAscii(out, "&nbsp;"); continue;
      default: break;
    }
    char32_t codePoint = c;
    size_t units = 1;
    // Joins a surrogate pair so that it is written as one reference: 0xD83D 0xDE00 gives
    // "&#128512;". A surrogate without its partner is handled as a single unit.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      codePoint = 0x10000 + ((static_cast<char32_t>(c) - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      units = 2;
    }
    // The comparison is strict: with 127 the first character written as a reference is 128.
    if (codePoint > above) {
      appendAscii(out, "&#" + std::to_string(codePoint) + ";");
    } else {
      // In the 8-bit form the limit is at most 254, so a unit that gets here fits in one byte and
      // is written with its own value.
      for (size_t k = 0; k < units; ++k)
        out.push_back(static_cast<typename String::value_type>(text[i + k]));
    }
    // Skips the second half of a pair; the loop's own step moves past the first.
    i += units - 1;
  }
  return out;
}

// Characters that would let a font name end the declaration, the style sheet, or the HTML attribute that
// holds it.
bool unsafeInCssName(char16_t c) {
  // Commas and spaces are not in the list, so a name that is a list of fonts comes through.
  return c < 32 || c == u'"' || c == u'\'' || c == u';' || c == u'{' || c == u'}' || c == u'<' || c == u'>' ||
         c == u'\\';
}

}  // namespace

std::string htmlCodeString(std::u16string_view text, bool numericForNonAscii) {
  // There is no code page conversion: without numericForNonAscii, characters up to 254 become the
  // byte of the same value, and 255 and above become references.
  return encodeHtmlText<std::string>(text, numericForNonAscii ? 127 : 254);
}

std::u16string htmlCodeStringW(std::u16string_view text, bool numericForNonAscii) {
  // With the highest code point as the limit nothing lies above it, so characters outside ASCII
  // stay as they are, apart from the no-break space, which becomes "&nbsp;".
  return encodeHtmlText<std::u16string>(text, numericForNonAscii ? 127 : kMaxCodePoint);
}

std::string htmlDeCodeStringA(std::string_view text, int mode, unsigned codePage) {
  // A document has few distinct references; each is converted once.
  std::map<char32_t, std::string> converted;
  auto write = [&](std::string& out, char32_t codePoint) {
    auto found = converted.find(codePoint);
    if (found == converted.end()) {
      std::u16string character;
      appendCodePoint(character, codePoint);
      bool noForm = false;
      std::string bytes = platform::fromWide(character, codePage, &noForm);
      // A character the code page cannot write is stored as an empty string, so the failure is
      // remembered as well and not tried again.
      found = converted.emplace(codePoint, noForm ? std::string() : std::move(bytes)).first;
    }
    out += found->second;
    // Answering false for an empty conversion makes the scan leave the reference as it was, so no
    // character is lost.
    return !found->second.empty();
  };
  // Tags are kept here whatever the mode. References to numbers below 32 also stay text, so
  // "&#10;" is decoded by the wide form but not by this one.
  return decodeReferences<char>(text, mode, false, 32, write);
}

std::u16string htmlDeCodeStringW(std::u16string_view text, int mode) {
  auto write = [](std::u16string& out, char32_t codePoint) {
    appendCodePoint(out, codePoint);
    return true;
  };
  // "&#0;" stays text: a NUL would cut the text short wherever it goes next.
  return decodeReferences<char16_t>(text, mode, mode == htmlDecodeAllAndRemoveTags, 1, write);
}

std::string ColorToWebColor(int32_t color, bool withHash) {
  const auto value = static_cast<uint32_t>(color);
  char digits[6];
  // The lowest byte gives the first pair of digits, so the red part lies in the low byte:
  // 0x00563412 becomes "#123456". The top byte is ignored.
  for (int i = 0; i < 3; ++i) AnsiCharToHex(static_cast<unsigned char>(value >> (8 * i)), digits + 2 * i, 0, true);
  return (withHash ? "#" : "") + std::string(digits, sizeof digits);
}

std::string FontToCSSStyle(const TCssFont* font, bool explicitNormals) {
  // Without a font the style is empty, even when explicitNormals is set.
  if (font == nullptr) return {};
  std::u16string name;
  for (char16_t c : font->name)
    if (!unsafeInCssName(c)) name.push_back(c);
  std::string css = "font-family:" + platform::fromWide(name) + ";color:" + ColorToWebColor(font->color, true) +
                    ";font-size:" + std::to_string(font->size) + "pt;";
  // Without explicitNormals an attribute that is off writes nothing, so a bold or italic style
  // inherited from the surrounding element stays in force; with it the normal value is stated.
  if (font->bold) css += "font-weight:bold;";
  else if (explicitNormals) css += "font-weight:normal;";
  if (font->italic) css += "font-style:italic;";
  else if (explicitNormals) css += "font-style:normal;";
  if (font->underline) css += "text-decoration:underline;";
  else if (explicitNormals) css += "text-decoration:none;";
  return css;
}

}  // namespace vd
