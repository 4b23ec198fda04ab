#include "lib/text/htmlLoading.h"

#include <algorithm>
#include <array>

#include "lib/common/vdStreams.h"
#include "lib/text/htmlReader.h"
#include "lib/text/textCharClasses.h"
#include "platform/CodePage.h"

namespace vd {
namespace {

using textchars::isAsciiDigit;
using textchars::isAsciiLetter;
using textchars::isAsciiWhitespace;
using textchars::isQuoteChar;

template <class Char>
using HtmlView = std::basic_string_view<Char>;

// The scanned text ends at its first NUL.
template <class Char>
HtmlView<Char> untilNul(HtmlView<Char> text) {
  size_t nul = text.find(Char(0));
  return nul == HtmlView<Char>::npos ? text : text.substr(0, nul);
}

template <class Char>
bool isHtmlAttributeNameChar(Char c) {
  return isAsciiLetter(c) || isAsciiDigit(c) || c == Char('-') || c == Char(':') || c == Char('_');
}
// ASCII upper case; characters outside ASCII become NUL, which no wanted name holds.
template <class Char>
char htmlUpperAscii(Char c) {
  if (static_cast<uint32_t>(c) > 0x7F) return '\0';
  char a = static_cast<char>(c);
  return (a >= 'a' && a <= 'z') ? static_cast<char>(a - 'a' + 'A') : a;
}
template <class Char>
bool htmlEqualsNoCase(HtmlView<Char> text, std::string_view ascii) {
  if (text.size() != ascii.size()) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    if (htmlUpperAscii(text[i]) != htmlUpperAscii(ascii[i])) return false;
  }
  return true;
}
template <class Char>
bool htmlStartsWith(HtmlView<Char> text, size_t at, std::string_view ascii) {
  if (text.size() - at < ascii.size()) return false;
  for (size_t i = 0; i < ascii.size(); ++i) {
    if (text[at + i] != Char(static_cast<unsigned char>(ascii[i]))) return false;
  }
  return true;
}
template <class Char>
size_t skipHtmlSpace(HtmlView<Char> text, size_t i) {
  while (i < text.size() && isAsciiWhitespace(text[i])) ++i;
  return i;
}

template <class Char>
struct ScannedAttribute {
  HtmlView<Char> name;
  HtmlView<Char> value;
};

template <class Char>
bool atTagEnd(HtmlView<Char> text, size_t i) {
  if (i >= text.size()) return true;
  Char c = text[i];
  return c == Char('<') || c == Char('>') ||
         (c == Char('/') && i + 1 < text.size() && text[i + 1] == Char('>'));
}

template <class Char>
void scanAttributes(HtmlView<Char> text, size_t& i, std::vector<ScannedAttribute<Char>>& attributes) {
  const size_t n = text.size();
  for (;;) {
    i = skipHtmlSpace(text, i);
    if (atTagEnd(text, i)) return;
    const size_t nameStart = i;
    while (i < n && isHtmlAttributeNameChar(text[i])) ++i;
    if (i == nameStart) {
      // Not a name: a value-like token, quoted strings whole, up to white space or ">".
      while (i < n && !isAsciiWhitespace(text[i]) && text[i] != Char('>')) {
        if (isQuoteChar(text[i])) {
          ParseHTMLQuotedBlock(text, i);
        } else {
          ++i;
        }
      }
      continue;
    }
    const HtmlView<Char> name = text.substr(nameStart, i - nameStart);
    size_t j = skipHtmlSpace(text, i);
    if (j < n && text[j] == Char('=')) {
      j = skipHtmlSpace(text, j + 1);
      size_t valueEnd = j;
      if (j < n && isQuoteChar(text[j])) {
        ParseHTMLQuotedBlock(text, valueEnd);
      } else {
        while (valueEnd < n && !isAsciiWhitespace(text[valueEnd]) && text[valueEnd] != Char('<') &&
               text[valueEnd] != Char('>')) {
          ++valueEnd;
        }
      }
      attributes.push_back({name, text.substr(j, valueEnd - j)});
      i = valueEnd;
    } else if (j < n && (text[j] == Char('/') || text[j] == Char('>') || isAsciiLetter(text[j]))) {
      attributes.push_back({name, HtmlView<Char>()});
      i = j;
    } else {
      // A stray token after the name: skipped, and the attribute is dropped.
      i = j;
      while (i < n && !isAsciiWhitespace(text[i]) && text[i] != Char('/') && text[i] != Char('>')) ++i;
    }
  }
}

template <class Char>
struct ScannedTag {
  size_t start = 0;
  size_t length = 0;
  std::string name;  // upper case
  std::vector<ScannedAttribute<Char>> attributes;
};

// Reads the next tag from `position` (comments, the DOCTYPE and "<![" sections are passed unless they are
// the wanted name); false at the end of the text. `position` moves behind the tag.
template <class Char>
bool nextTag(HtmlView<Char> text, size_t& position, std::string_view wanted, ScannedTag<Char>& tag,
             THTMLCommentEnds<Char>& comments) {
  const size_t n = text.size();
  size_t i = position;
  while (i < n) {
    if (text[i] != Char('<') || i + 1 >= n) {
      ++i;
      continue;
    }
    const Char next = text[i + 1];
    if (next != Char('!') && next != Char('/') && next != Char('?') && !isAsciiLetter(next)) {
      ++i;
      continue;
    }
    const size_t start = i;
    if (htmlStartsWith(text, start, "<!--")) {
      size_t after = start;
      if (ParseHTMLCommentBlock(text, after, &comments)) {
        i = after;
        continue;
      }
    }
    // The first character after "<" always belongs to the name.
    i = start + 2;
    while (i < n && !isAsciiWhitespace(text[i]) && text[i] != Char('/') && text[i] != Char('>')) ++i;
    tag.name.clear();
    for (size_t k = start + 1; k < i; ++k) tag.name.push_back(htmlUpperAscii(text[k]));

    if (tag.name != wanted && tag.name.size() > 1 && tag.name[0] == '!') {
      if (tag.name == "!DOCTYPE") {
        while (i < n && text[i] != Char('>')) {
          if (isQuoteChar(text[i])) {
            ParseHTMLQuotedBlock(text, i);
          } else {
            ++i;
          }
        }
        if (i < n) ++i;
        continue;
      }
      if (tag.name[1] == '[') {
        while (i < n && text[i] != Char('<') && text[i] != Char('>')) ++i;
        if (i < n && text[i] == Char('>')) ++i;
        continue;
      }
    }
    tag.attributes.clear();
    scanAttributes(text, i, tag.attributes);
    if (i < n && text[i] == Char('>')) {
      ++i;
    } else if (i + 1 < n && text[i] == Char('/') && text[i + 1] == Char('>')) {
      i += 2;
    }
    tag.start = start;
    tag.length = i - start;
    position = i;
    return true;
  }
  position = n;
  return false;
}

std::string htmlUpperName(std::string_view name) {
  std::string upper;
  for (char c : name) upper.push_back(htmlUpperAscii(c));
  return upper;
}

template <class Char>
const ScannedAttribute<Char>* findAttribute(const ScannedTag<Char>& tag, std::string_view name) {
  for (const auto& attribute : tag.attributes) {
    if (htmlEqualsNoCase(attribute.name, name)) return &attribute;
  }
  return nullptr;
}

template <class Char>
bool simpleTagScan(HtmlView<Char> text, size_t& position, std::string_view tagName,
                   std::string_view attributeName, std::basic_string<Char>& attributeValue,
                   size_t& tagLength, size_t& tagStart) {
  text = untilNul(text);
  position = std::min(position, text.size());
  attributeValue.clear();
  tagLength = 0;
  tagStart = 0;
  const std::string wanted = htmlUpperName(tagName);
  ScannedTag<Char> tag;
  THTMLCommentEnds<Char> comments;
  while (nextTag(text, position, wanted, tag, comments)) {
    if (tag.name != wanted) continue;
    if (!attributeName.empty()) {
      const ScannedAttribute<Char>* attribute = findAttribute(tag, attributeName);
      if (attribute == nullptr) continue;
      attributeValue.assign(attribute->value);
    }
    tagStart = tag.start;
    tagLength = tag.length;
    return true;
  }
  return false;
}

template <class Attribute, class Char>
size_t simpleTagAttributesScan(HtmlView<Char> text, size_t& position, std::vector<Attribute>& attributes) {
  text = untilNul(text);
  attributes.clear();
  if (position > text.size()) position = text.size();
  std::vector<ScannedAttribute<Char>> scanned;
  scanAttributes(text, position, scanned);
  for (const auto& attribute : scanned) {
    attributes.push_back({decltype(Attribute::name)(attribute.name), decltype(Attribute::value)(attribute.value)});
  }
  return attributes.size();
}

// A character outside ASCII makes a name one that no charset has.
template <class Char>
char asciiOrMarker(Char c) {
  return static_cast<uint32_t>(c) > 0x7F ? '\x7F' : static_cast<char>(c);
}

// The charset name in a content value such as "text/html; charset=windows-1251": after the first
// "charset" (any case), "=" between optional white space, then the name up to white space, a quote, ";" or
// the end.
template <class Char>
std::string charsetFromContent(HtmlView<Char> value) {
  static constexpr std::string_view kKey = "CHARSET";
  for (size_t at = 0; at + kKey.size() <= value.size(); ++at) {
    if (!htmlEqualsNoCase(value.substr(at, kKey.size()), kKey)) continue;
    size_t i = skipHtmlSpace(value, at + kKey.size());
    if (i >= value.size() || value[i] != Char('=')) return {};
    i = skipHtmlSpace(value, i + 1);
    std::string name;
    while (i < value.size() && !isAsciiWhitespace(value[i]) && !isQuoteChar(value[i]) && value[i] != Char(';')) {
      name.push_back(asciiOrMarker(value[i]));
      ++i;
    }
    return name;
  }
  return {};
}

// The value of a charset attribute without its quotes and surrounding white space, up to a ";" or "/" (an
// unquoted value runs into the "/" of "<meta charset=utf-8/>").
template <class Char>
std::string charsetFromAttribute(HtmlView<Char> value) {
  if (!value.empty() && isQuoteChar(value.front())) {
    const Char quote = value.front();
    value.remove_prefix(1);
    if (!value.empty() && value.back() == quote) value.remove_suffix(1);
  }
  size_t i = skipHtmlSpace(value, 0);
  std::string name;
  while (i < value.size() && !isAsciiWhitespace(value[i]) && value[i] != Char(';') && value[i] != Char('/')) {
    name.push_back(asciiOrMarker(value[i]));
    ++i;
  }
  return name;
}

template <class Char>
bool searchMetaTagCharset(HtmlView<Char> text, size_t& start, size_t& end, std::string& charset) {
  text = untilNul(text);
  start = 0;
  end = 0;
  charset.clear();
  size_t position = 0;
  ScannedTag<Char> tag;
  THTMLCommentEnds<Char> comments;
  while (nextTag(text, position, "META", tag, comments)) {
    if (tag.name != "META") continue;
    std::string name;
    // HTML 5's <meta charset=...> and the older http-equiv form with a content attribute.
    if (const ScannedAttribute<Char>* attribute = findAttribute(tag, "charset")) {
      name = charsetFromAttribute(attribute->value);
    }
    if (name.empty()) {
      if (const ScannedAttribute<Char>* attribute = findAttribute(tag, "content")) {
        name = charsetFromContent(attribute->value);
      }
    }
    if (name.empty()) continue;
    start = tag.start + 1;
    end = tag.start + tag.length;
    charset = std::move(name);
    return true;
  }
  return false;
}

bool isWideUnicodeSet(TMimeChar set) {
  switch (set) {
    case TMimeChar::UCS_2: case TMimeChar::UCS_4: case TMimeChar::UCS_2LE: case TMimeChar::UCS_4LE:
    case TMimeChar::UTF_16: case TMimeChar::UTF_16LE: case TMimeChar::UTF_32: case TMimeChar::UTF_32LE:
      return true;
    default:
      return false;
  }
}

template <class Char>
bool getMimeCharFromMetaTag(HtmlView<Char> text, TMimeChar& charset) {
  size_t start = 0;
  size_t end = 0;
  std::string name;
  if (!searchMetaTagCharset(text, start, end, name)) return false;
  bool known = false;
  TMimeChar set = GetCPFromID(name, &known);
  if (!known) return false;
  if constexpr (sizeof(Char) == 1) {
    if (isWideUnicodeSet(set)) set = TMimeChar::UTF_8;
  }
  charset = set;
  return true;
}

template <class Char>
unsigned getCodePageFromMetaTag(HtmlView<Char> text, unsigned defaultCodePage) {
  TMimeChar set{};
  if (getMimeCharFromMetaTag(text, set)) {
    if (unsigned codePage = MimeCharToCP(set); codePage != 0) return codePage;
  }
  return defaultCodePage != 0 ? defaultCodePage : platform::systemCodePage();
}

std::u16string fromUtf16(std::string_view bytes, bool bigEndian) {
  std::u16string text(bytes.size() / 2, u'\0');
  for (size_t i = 0; i < text.size(); ++i) {
    const auto first = static_cast<unsigned char>(bytes[2 * i]);
    const auto second = static_cast<unsigned char>(bytes[2 * i + 1]);
    text[i] = bigEndian ? static_cast<char16_t>(first << 8 | second) : static_cast<char16_t>(second << 8 | first);
  }
  return text;
}

// Well-formed UTF-8 with at least one character outside ASCII. Text in a Windows code page almost never is:
// its letters outside ASCII stand alone, and a lone byte of 0x80 or more is never well-formed UTF-8.
bool isUnmarkedUTF8Page(std::string_view bytes) {
  const auto* s = reinterpret_cast<const uint8_t*>(bytes.data());
  const size_t length = bytes.size();
  bool beyondASCII = false;
  for (size_t i = 0; i < length;) {
    const uint8_t lead = s[i];
    if (lead < 0x80) {
      ++i;
      continue;
    }
    // The shortest form only: no overlong forms, no surrogates, nothing above U+10FFFF.
    if (lead < 0xC2 || lead > 0xF4) return false;
    const size_t tail = lead < 0xE0 ? 1 : lead < 0xF0 ? 2 : 3;
    const uint8_t low = lead == 0xE0 ? 0xA0 : lead == 0xF0 ? 0x90 : 0x80;
    const uint8_t high = lead == 0xED ? 0x9F : lead == 0xF4 ? 0x8F : 0xBF;
    if (length - i <= tail) return false;
    if (s[i + 1] < low || s[i + 1] > high) return false;
    for (size_t k = 2; k <= tail; ++k)
      if (s[i + k] < 0x80 || s[i + k] > 0xBF) return false;
    i += tail + 1;
    beyondASCII = true;
  }
  return beyondASCII;
}

// 8-bit text in the code page of its META charset. A page that names none is read as UTF-8 when its bytes
// are well-formed UTF-8 beyond ASCII, as browsers read it (editors on every system save pages so, without a
// mark), else in the system code page. The platform knows the Windows pages by number; sets it has no page
// table for (ISO-8859-1, the ISO-2022 and EUC forms) go through the charset conversion; what neither can
// read is read in the system code page.
std::u16string fromEightBit(std::string_view bytes, unsigned& codePage) {
  size_t metaStart = 0, metaEnd = 0;
  std::string named;
  if (!SearchMetaTagCharset(bytes, metaStart, metaEnd, named) && isUnmarkedUTF8Page(bytes)) {
    codePage = platform::CP_UTF8;
    return platform::toWide(bytes, codePage);
  }
  codePage = getCodePageFromMetaTag(bytes, 0);
  if (bytes.empty()) return {};
  std::u16string text = platform::toWide(bytes, codePage);
  if (text.empty()) {
    const TMimeChar set = CPToMimeChar(codePage);
    if (MimeCharToCP(set) != 0 && (set != TMimeChar::ISO_8859_1 || codePage == 28591)) {
      text = fromUtf16(CharsetConversion(bytes, set, TMimeChar::UCS_2LE), false);
    }
  }
  if (text.empty()) {
    codePage = platform::systemCodePage();
    text = platform::toWide(bytes, codePage);
  }
  return text;
}

bool hasPrefix(std::string_view bytes, std::string_view prefix) { return bytes.substr(0, prefix.size()) == prefix; }

}  // namespace

bool SimpleTagScan(std::string_view text, size_t& position, std::string_view tagName,
                   std::string_view attributeName, std::string& attributeValue, size_t& tagLength,
                   size_t& tagStart) {
  return simpleTagScan(text, position, tagName, attributeName, attributeValue, tagLength, tagStart);
}

bool SimpleTagScan(std::u16string_view text, size_t& position, std::string_view tagName,
                   std::string_view attributeName, std::u16string& attributeValue, size_t& tagLength,
                   size_t& tagStart) {
  return simpleTagScan(text, position, tagName, attributeName, attributeValue, tagLength, tagStart);
}

size_t SimpleTagAttributesScan(std::string_view text, size_t& position,
                               std::vector<TSimpleTagAttributeA>& attributes) {
  return simpleTagAttributesScan(text, position, attributes);
}

size_t SimpleTagAttributesScan(std::u16string_view text, size_t& position,
                               std::vector<TSimpleTagAttributeW>& attributes) {
  return simpleTagAttributesScan(text, position, attributes);
}

bool SearchTag(std::string_view text, std::string_view tagName, size_t& start, size_t& end) {
  size_t position = 0;
  size_t tagLength = 0;
  size_t tagStart = 0;
  std::string value;
  if (!SimpleTagScan(text, position, tagName, {}, value, tagLength, tagStart)) {
    start = 0;
    end = 0;
    return false;
  }
  start = tagStart + 1;
  end = tagStart + tagLength;
  return true;
}

bool SearchMetaTagCharset(std::string_view text, size_t& start, size_t& end, std::string& charset) {
  return searchMetaTagCharset(text, start, end, charset);
}

bool SearchMetaTagCharset(std::u16string_view text, size_t& start, size_t& end, std::string& charset) {
  return searchMetaTagCharset(text, start, end, charset);
}

bool GetMimeCharFromMetaTag(std::string_view text, TMimeChar& charset) {
  return getMimeCharFromMetaTag(text, charset);
}

bool GetMimeCharFromMetaTag(std::u16string_view text, TMimeChar& charset) {
  return getMimeCharFromMetaTag(text, charset);
}

unsigned GetCodePageFromMetaTag(std::string_view text, unsigned defaultCodePage) {
  return getCodePageFromMetaTag(text, defaultCodePage);
}

unsigned GetCodePageFromMetaTag(std::u16string_view text, unsigned defaultCodePage) {
  return getCodePageFromMetaTag(text, defaultCodePage);
}

void LoadHTMLfromStream(TStream& stream, unsigned& codePage, std::u16string& text) {
  const std::string bytes = readRest(stream);
  const std::string_view view(bytes);
  if (hasPrefix(view, "\xFF\xFE")) {
    codePage = platform::CP_UTF16;
    text = fromUtf16(view.substr(2), false);
  } else if (hasPrefix(view, "\xFE\xFF")) {
    codePage = 1201;
    text = fromUtf16(view.substr(2), true);
  } else if (hasPrefix(view, "\xEF\xBB\xBF")) {
    codePage = platform::CP_UTF8;
    text = platform::toWide(view.substr(3), platform::CP_UTF8);
  } else {
    text = fromEightBit(view, codePage);
  }
}

void HTMLStream2WideString(TStream& stream, int encoding, std::u16string& text) {
  // A stream over memory is read where it lies: a page of megabytes is not copied once more before it is
  // converted.
  std::string copied;
  std::string_view bytes;
  if (auto* memory = dynamic_cast<TCustomMemoryStream*>(&stream)) {
    const int64_t size = memory->Size();
    const int64_t position = memory->Position();
    if (position < size && memory->Memory() != nullptr) {
      bytes =
          std::string_view(static_cast<const char*>(memory->Memory()) + position, static_cast<size_t>(size - position));
      memory->Seek(0, soEnd);
    }
  } else {
    copied = readRest(stream);
    bytes = copied;
  }
  unsigned codePage = 0;
  switch (encoding) {
    case 2: text = platform::toWide(bytes, platform::CP_UTF8); break;
    case 3: text = fromUtf16(bytes, true); break;
    case 4: text = fromUtf16(bytes, false); break;
    default: text = fromEightBit(bytes, codePage); break;
  }
}

}  // namespace vd
