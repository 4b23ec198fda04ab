// Arbitrary bytes into the HTML reference decoders and the URL decoders, 8-bit and UTF-16 forms, plus the
// round trips that must hold: encoding and then decoding gives the input back.
#include "lib/common/vdHtmlCoding.h"
#include "lib/common/vdUrlCoding.h"

#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <string>
#include <string_view>

namespace {

constexpr unsigned kCodePages[] = {0, 1252, 1251, 932, 65001};

void require(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const int mode = data[0] & 3;
  const unsigned codePage = kCodePages[(data[0] >> 2) % std::size(kCodePages)];
  const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  std::u16string wide(bytes.size() / 2, u'\0');
  for (size_t i = 0; i < wide.size(); ++i)
    wide[i] = static_cast<char16_t>(static_cast<uint8_t>(bytes[2 * i]) | static_cast<uint8_t>(bytes[2 * i + 1]) << 8);

  (void)vd::htmlDeCodeStringA(bytes, mode, codePage);
  (void)vd::htmlDeCodeStringW(wide, mode);
  (void)vd::URLDecodeW(bytes);
  (void)vd::URLDecodeWSafe(wide);
  (void)vd::IsURLEncodedW(wide);

  require(vd::URLDecodeA(vd::URLEncodeA(bytes)) == bytes);
  require(vd::URLDecodeA(vd::URLEncodeValueA(bytes)) == bytes);

  std::u16string text;
  for (char16_t c : wide)
    if (c != u'\r' && c != u'\n') text.push_back(c);
  require(vd::htmlDeCodeStringW(vd::htmlCodeStringW(text, false)) == text);
  require(vd::htmlDeCodeStringW(vd::htmlCodeStringW(text, true)) == text);
  return 0;
}
