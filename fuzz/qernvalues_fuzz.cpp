// Arbitrary bytes into the framework's value decoders: blobs (8-bit and UTF-16), the wide form, dynamic
// values, the server's date and time texts, the name/value list readers, and the comparison of field
// values; plus the round trips that must hold: encoding and then decoding gives the input back.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>

#include "qern/src/QERNDoubleStringLists.h"
#include "qern/src/QERNExceptions.h"
#include "qern/src/QERNFieldValues.h"
#include "qern/src/QERNValues.h"

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

template <class F>
void decoding(F&& decode) {
  try {
    decode();
  } catch (const vd::QERNException&) {
    // A damaged blob is refused with an error; that is the expected way out.
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t control = data[0];
  const vd::TQERNTextEncoding encoding{(control & 1) != 0};
  const std::span<const uint8_t> bytes(data + 1, size - 1);
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  std::u16string wide(text.size() / 2, u'\0');
  for (size_t i = 0; i < wide.size(); ++i) {
    wide[i] = static_cast<char16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
  }

  // Blobs from outside bytes.
  decoding([&] {
    size_t header = 0;
    const uint64_t length = vd::QERNBlobLength(bytes, header);
    require(header + length <= bytes.size());
  });
  decoding([&] { (void)vd::PointerToQERNWide(bytes); });
  decoding([&] { (void)vd::PointerToWideString(bytes); });

  // Round trips.
  require(vd::PointerToQERNWide(vd::QERNWideToPointer(text)) == text);
  require(vd::PointerToWideString(vd::WideStringToPointer(wide)) == wide);
  std::u16string decoded;
  require(vd::decodeQERNWide(vd::encodeQERNWide(wide), decoded) && decoded == wide);
  require(vd::QERNWideToWide(vd::encodeQERNWide(wide)) == wide);

  // The wide form and conversions.
  (void)vd::QERNWideToWide(text, (control & 2) != 0);
  (void)vd::QERNValueToAnsi(encoding, text);
  (void)vd::QERNValueToWide(encoding, text);
  (void)vd::WideToQERNWide(encoding, wide);

  // Dynamic values: the name is the text up to its first byte 30 or the first 8 bytes.
  const std::string_view name = text.substr(0, std::min(text.find('\x1E'), size_t{8}));
  (void)vd::getDynamicValueQuickA(text, name, "d");
  (void)vd::getDynamicValueQuickU(encoding, text, name, "d");
  (void)vd::getDynamicValueQuickW(wide, std::u16string_view(wide).substr(0, 4), u"d");
  vd::TQERNDoubleStringList list(encoding);
  list.setFromDynamicValuesStringU(text);
  list.setFromDynamicValuesStringW(wide);
  list.loadFromString(text, ';', (control & 2) != 0, '=', (control & 4) != 0 ? "first" : "");
  (void)list.saveToString(';');
  list.loadFromStringW(wide, u';', true, u'=');
  (void)list.saveToStringW(u';');

  // Server texts and field values.
  (void)vd::IntDateSrvToClient(text, 0);
  (void)vd::IntTimeSrvToClient(text, 0);
  (void)vd::IntDateTimeSrvToClient(text, 0);
  const size_t half = text.size() / 2;
  (void)vd::compareFieldsValues(control >> 4 & 7, text.substr(0, half), (control >> 1 & 7) + 1, text.substr(half));
  return 0;
}
