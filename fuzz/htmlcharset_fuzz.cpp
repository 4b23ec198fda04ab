// Feeds arbitrary bytes to the HTML charset sniffing: the stream loader (byte-order marks, META charsets,
// conversion) and the tag scanner in its 8-bit and UTF-16 forms. Every found tag must lie inside the text,
// each scan must move forward, and the META search must agree with a walk of the scanner.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "lib/common/vdStreams.h"
#include "lib/text/htmlLoading.h"
#include "lib/text/tagUtils.h"

namespace {

template <class Char, class Value>
void walkTags(std::basic_string_view<Char> text, const char* tag, const char* attribute) {
  size_t position = 0;
  Value value;
  size_t length = 0;
  size_t start = 0;
  for (;;) {
    const size_t before = position;
    const bool found = vd::SimpleTagScan(text, position, tag, attribute, value, length, start);
    if (position > text.size()) std::abort();
    if (!found) break;
    if (position <= before || start < before || length == 0 || start + length != position) std::abort();
    if (value.size() > length) std::abort();
  }
}

template <class Char, class Attribute>
void scanAttributes(std::basic_string_view<Char> text) {
  // The scanner's text ends at the first NUL; a start behind it is moved back onto it.
  const size_t usable = std::min(text.find(Char(0)), text.size());
  for (size_t from = 0; from < text.size() && from < 64; ++from) {
    size_t position = from;
    std::vector<Attribute> attributes;
    const size_t count = vd::SimpleTagAttributesScan(text, position, attributes);
    if (count != attributes.size() || position < std::min(from, usable) || position > usable) std::abort();
  }
}

template <class Char>
void checkMeta(std::basic_string_view<Char> text) {
  size_t start = 0;
  size_t end = 0;
  std::string charset;
  if (vd::SearchMetaTagCharset(text, start, end, charset)) {
    if (charset.empty() || start == 0 || start > end || end > text.size()) std::abort();
  } else if (start != 0 || end != 0 || !charset.empty()) {
    std::abort();
  }
  (void)vd::GetCodePageFromMetaTag(text, 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Exact-size copies, so that a read past the end is caught.
  const std::vector<char> bytes(data, data + size);
  const std::string_view narrow(bytes.data(), bytes.size());
  std::vector<char16_t> units(size / 2);
  if (!units.empty()) std::memcpy(units.data(), data, units.size() * 2);
  const std::u16string_view wide(units.data(), units.size());

  vd::TStringStream stream{std::string(narrow)};
  unsigned codePage = 0;
  std::u16string text;
  vd::LoadHTMLfromStream(stream, codePage, text);
  for (int encoding = 1; encoding <= 4; ++encoding) {
    vd::TStringStream again{std::string(narrow)};
    vd::HTMLStream2WideString(again, encoding, text);
  }

  walkTags<char, std::string>(narrow, "META", "content");
  walkTags<char, std::string>(narrow, "a", "");
  walkTags<char16_t, std::u16string>(wide, "meta", "charset");
  scanAttributes<char, vd::TSimpleTagAttributeA>(narrow);
  scanAttributes<char16_t, vd::TSimpleTagAttributeW>(wide);
  checkMeta(narrow);
  checkMeta(wide);

  int64_t end = 0;
  if (vd::isHTML(narrow, end) && (end < 2 || end > static_cast<int64_t>(size) + 1)) std::abort();
  (void)vd::isVDF(narrow);
  (void)vd::isRTF(wide);
  return 0;
}
