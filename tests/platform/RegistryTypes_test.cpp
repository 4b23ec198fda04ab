/*
 * Checks the conversion between registry values and their raw bytes in both directions. Encoding
 * is strict: it writes little-endian data with its terminators and gives no result for a list that
 * could not be read back. Decoding is lenient with text, whose terminators may be missing, but
 * gives no number when the size is wrong.
 */
#include "platform/RegistryTypes.h"

#include <gtest/gtest.h>

namespace vd::platform {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(RegistryTypes, EncodesTheWindowsByteLayouts) {
  struct Case {
    Bytes encoded;
    Bytes expected;
    const char* why;
  };
  // The multi-string encoder returns an optional, hence the dereference; these lists are ones it
  // accepts.
  const Case cases[] = {
      {encodeRegString(u"Ab"), {0x41, 0, 0x62, 0, 0, 0}, "UTF-16LE and a terminating NUL: 2n + 2 bytes"},
      {encodeRegString(u""), {0, 0}, "an empty text is the NUL alone"},
      {encodeRegString(u"\u20AC"), {0xAC, 0x20, 0, 0}, "low byte first"},
      {*encodeRegMultiString({u"a", u"bc"}), {0x61, 0, 0, 0, 0x62, 0, 0x63, 0, 0, 0, 0, 0}, "double NUL at the end"},
      {*encodeRegMultiString({}), {0, 0}, "an empty list is the closing NUL"},
      {encodeRegDword(0x12345678u), {0x78, 0x56, 0x34, 0x12}, "DWORD: 4 bytes little-endian"},
      {encodeRegQword(0x0102030405060708ull), {8, 7, 6, 5, 4, 3, 2, 1}, "QWORD: 8 bytes little-endian"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.encoded, c.expected) << c.why;
}

TEST(RegistryTypes, DecodesWhatOthersWrote) {
  EXPECT_EQ(decodeRegString(Bytes{0x41, 0, 0x62, 0}), u"Ab") << "data written without its NUL";
  EXPECT_EQ(decodeRegString(Bytes{0x41, 0, 0, 0, 0x62, 0, 0, 0}), u"A") << "the text ends at the first NUL";
  // Three bytes hold one whole UTF-16 unit, 0x0041, and half of another, which is dropped.
  EXPECT_EQ(decodeRegString(Bytes{0x41, 0, 0x62}), u"A") << "an odd last byte is no character";
  EXPECT_EQ(decodeRegString(Bytes{}), u"");

  using Strings = std::vector<std::u16string>;
  EXPECT_EQ(decodeRegMultiString(Bytes{0x61, 0, 0, 0, 0x62, 0, 0, 0, 0, 0}), (Strings{u"a", u"b"}));
  EXPECT_EQ(decodeRegMultiString(Bytes{0x61, 0, 0, 0, 0, 0, 0x62, 0, 0, 0}), (Strings{u"a"}))
      << "an empty string ends the list";
  EXPECT_EQ(decodeRegMultiString(Bytes{0x61, 0, 0, 0, 0x62, 0}), (Strings{u"a", u"b"}))
      << "a last string without its NUL still counts";
  EXPECT_EQ(decodeRegMultiString(Bytes{}), Strings{});

  // The last byte is the highest: 0x80 lands in bits 24 to 31, giving 0x80000001.
  EXPECT_EQ(decodeRegDword(Bytes{1, 0, 0, 0x80}), 0x80000001u);
  EXPECT_FALSE(decodeRegDword(Bytes{1, 0, 0})) << "wrong size";
  EXPECT_FALSE(decodeRegDword(Bytes{1, 0, 0, 0, 0})) << "wrong size";
  EXPECT_EQ(decodeRegQword(encodeRegQword(~0ull)), ~0ull);
  EXPECT_FALSE(decodeRegQword(Bytes{1, 2, 3, 4}));
}

TEST(RegistryTypes, RefusesMultiStringsThatWouldReadBackShorter) {
  EXPECT_FALSE(encodeRegMultiString({u"a", u"", u"b"})) << "the empty string would end the list";
  // The explicit length 3 keeps the NUL and the b; built from the bare literal, the string would
  // end after a.
  EXPECT_FALSE(encodeRegMultiString({std::u16string(u"a\0b", 3)})) << "an inner NUL would split the string";
}

}  // namespace
}  // namespace vd::platform
