/*
 * Checks how text becomes byte strings for a code-page or a UTF-8 server and how it is read back.
 * For a UTF-8 server, non-ASCII text normally takes a wide form: the byte 0xFF, then UTF-16 units
 * with the low byte first. Such strings travel in blobs whose header states the length, and in
 * lists of names and values that end with character 30. Most tests run a table of cases and print
 * its reason when one fails. The expected bytes assume a Western code page, in which U+00FF is the
 * byte 0xFF.
 */
#include "qern/src/QERNValues.h"

#include <gtest/gtest.h>

#include "lib/common/vdDebugMode.h"
#include "qern/src/QERNExceptions.h"

namespace vd {
namespace {

using namespace std::string_literals;

constexpr TQERNTextEncoding kCodePage = kQERNCodePageText;
constexpr TQERNTextEncoding kUtf8 = kQERNUTF8Text;

// Takes numbers because a string built from a plain literal would stop at the first zero byte, and
// the high byte of an ASCII character in the wide form is zero.
std::string byteString(std::initializer_list<int> values) {
  std::string s;
  for (const int v : values) s += static_cast<char>(v);
  return s;
}

TEST(QERNWideFormTest, ConversionsFollowTheEncoding) {
  struct Case {
    TQERNTextEncoding encoding;
    std::u16string text;
    std::string expected;
    const char* why;
  };
  // Two characters in the wide form take 1 + 2 * 2 = 5 bytes: FF, E9 05, 61 00. Some expected
  // literals are split in two because a hex escape takes in every hex digit that follows: "\xDFe"
  // would be read as one number.
  const Case cases[] = {
      {kCodePage, u"Gr\u00FC\u00DFe",
       "Gr\xFC\xDF"
       "e",
       "code page server: system code page"},
      {kCodePage, u"\u05E9a", "?a", "code page server: what the code page lacks is lost"},
      {kUtf8, u"plain", "plain", "UTF-8 server, ASCII only: code page"},
      {kUtf8, u"\u05E9a", byteString({0xFF, 0xE9, 0x05, 'a', 0}), "UTF-8 server, non-ASCII: wide form"},
      {kUtf8, u"\u00FFabc\u0100",
       "\xFF"
       "abc?",
       "first character U+00FF: code page, never the wide form"},
      {kUtf8, u"", "", "empty"},
      {kUtf8, kQERNNulStringW, kQERNNulString, "the NUL string stays the NUL string"},
  };
  for (const Case& c : cases) EXPECT_EQ(WideToQERNWide(c.encoding, c.text), c.expected) << c.why;
}

TEST(QERNWideFormTest, DirectFormSkipsTheAsciiTest) {
  EXPECT_EQ(WideToQERNWideDirect(kUtf8, u"ab"), byteString({0xFF, 'a', 0, 'b', 0}));
  EXPECT_EQ(WideToQERNWideDirect(kCodePage, u"ab"), "ab");
  // U+02D9 first: a wide-form string widened in the Central European code page; counted and converted.
  setDebugMode(true);
  // The counter belongs to the whole process and is not reset, so the test compares with its value
  // before the call.
  const std::int64_t before = QERNIncorrectConvertCount();
  // In the Central European code page the byte 0xFF is U+02D9, so a wide-form marker widened by
  // mistake looks like this character. Even the direct form then converts to the code page, which
  // lacks the character and gives "?".
  EXPECT_EQ(WideToQERNWideDirect(kUtf8, u"\u02D9a"), "?a");
  EXPECT_EQ(QERNIncorrectConvertCount(), before + 1);
  setDebugMode(false);
  EXPECT_EQ(WideToQERNWideDirect(kUtf8, u"\u02D9a"), "?a");
  EXPECT_EQ(QERNIncorrectConvertCount(), before + 1);  // counted in debug mode only
}

TEST(QERNWideFormTest, RoundTripsThroughTheWideForm) {
  // Covers Hebrew, a zero inside the text, a surrogate pair and letters the code page would hold
  // too. The suffix s keeps the text after the zero. Each text has a non-ASCII character, without
  // which it would not take the wide form.
  const std::u16string texts[] = {u"\u05E9\u05DC\u05D5\u05DD", u"a\u0000b\u20AC"s, u"\U0001F600", u"\u00E9t\u00E9"};
  for (const std::u16string& text : texts) {
    const std::string value = WideToQERNWide(kUtf8, text);
    EXPECT_TRUE(isQERNWide(value));
    EXPECT_EQ(QERNWideToWide(value), text);
    EXPECT_EQ(QERNValueToWide(kUtf8, value), text);
  }
}

TEST(QERNWideFormTest, DecodingValues) {
  struct Case {
    std::string value;
    bool nulAsNul;
    std::u16string expected;
    const char* why;
  };
  // After the marker an even number of bytes must follow. FF 41 00 leaves two, the unit 0x0041,
  // "A"; a lone FF leaves none, an empty text; FF 41 leaves one, so both bytes are widened as
  // code-page characters.
  const Case cases[] = {
      {kQERNNulString, true, kQERNNulStringW, "NUL as NUL"},
      {kQERNNulString, false, u"", "NUL as empty"},
      {"\xFF", true, u"", "the wide form of an empty text"},
      {byteString({0xFF, 0x41, 0x00}), true, u"A", "wide form"},
      {byteString({0xFF, 0x41}), true, u"\u00FF" "A", "odd byte count: no wide form, widened whole"},
      {"caf\xE9", true, u"caf\u00E9", "code page"},
  };
  for (const Case& c : cases) EXPECT_EQ(QERNWideToWide(c.value, c.nulAsNul), c.expected) << c.why;
}

TEST(QERNWideFormTest, ValueToAnsiAndWideDecodeOnlyForAUtf8Server) {
  // Read as the wide form, the bytes are the units 0x00E9 and 0x043A. For a code-page server the
  // same five bytes are five characters, among them a zero and the colon 0x3A. Converted to the
  // code page, the Cyrillic letter is lost as "?".
  const std::string wide = byteString({0xFF, 0xE9, 0x00, 0x3A, 0x04});  // "é" and a Cyrillic letter
  EXPECT_EQ(QERNValueToAnsi(kCodePage, wide), wide);
  EXPECT_EQ(QERNValueToWide(kCodePage, wide), u"\u00FF\u00E9\u0000:\u0004"s);
  EXPECT_EQ(QERNValueToAnsi(kUtf8, wide), "\xE9?");
  EXPECT_EQ(QERNValueToWide(kUtf8, wide), u"\u00E9\u043A");
  EXPECT_EQ(QERNValueToAnsi(kUtf8, "plain"), "plain");
}

// The limit lies between 0x7F and 0x80 for both string types.
TEST(QERNWideFormTest, WideCharactersCountOnlyForAUtf8Server) {
  EXPECT_FALSE(hasWideStringChar(kCodePage, u"\u05E9"));
  EXPECT_FALSE(hasWideStringChar(kCodePage, std::string_view("\xE9")));
  EXPECT_TRUE(hasWideStringChar(kUtf8, u"a\u0080"));
  EXPECT_FALSE(hasWideStringChar(kUtf8, u"a\u007F"));
  EXPECT_TRUE(hasWideStringChar(kUtf8, std::string_view("\x80")));
  EXPECT_FALSE(isQERNWide(""));
  EXPECT_TRUE(isQERNWide("\xFF"));
}

TEST(QERNBlobTest, HeaderSizesAtTheirLimits) {
  struct Case {
    size_t characters;
    size_t header;
    const char* why;
  };
  // The length is counted in bytes, two for each character: 126 characters make 252 and fit the
  // one-byte header, 127 make 254 and do not, because 254 and 255 as first byte announce the
  // longer headers.
  const Case cases[] = {
      {0, 1, "empty"},
      {126, 1, "252 bytes"},
      {127, 3, "254 bytes need the 3-byte header"},
      {32767, 3, "65,534 bytes still fit it"},
      {32768, 5, "65,536 bytes need the 5-byte header"},
  };
  for (const Case& c : cases) {
    const std::u16string text(c.characters, u'\u05D0');
    const TQERNBlob blob = WideStringToPointer(text);
    EXPECT_EQ(blob.size(), c.header + 2 * c.characters) << c.why;
    size_t header = 0;
    EXPECT_EQ(QERNBlobLength(blob, header), 2 * c.characters) << c.why;
    EXPECT_EQ(header, c.header) << c.why;
    EXPECT_EQ(PointerToWideString(blob), text) << c.why;
  }
  // UTF-16 texts have even lengths, so the odd limits are tested on the header alone. 253 is the
  // longest one-byte length; 65535 already takes the five-byte header. The length follows the
  // marker with its low byte first, and 2^32 no longer fits its four bytes.
  EXPECT_EQ(QERNBlobHeader(253), (std::vector<std::uint8_t>{253}));
  EXPECT_EQ(QERNBlobHeader(254), (std::vector<std::uint8_t>{254, 254, 0}));
  EXPECT_EQ(QERNBlobHeader(65535), (std::vector<std::uint8_t>{255, 0xFF, 0xFF, 0, 0}));
  EXPECT_EQ(QERNBlobHeader(0xFFFFFFFFu), (std::vector<std::uint8_t>{255, 0xFF, 0xFF, 0xFF, 0xFF}));
  EXPECT_THROW(QERNBlobHeader(0x100000000ull), QERNException);
}

TEST(QERNBlobTest, EightBitBlobsRoundTrip) {
  // The lengths 253 and 254 lie on both sides of the first header limit, and 70000 needs the
  // longest header. The last value is in the wide form and must come back with its marker,
  // undecoded.
  const std::string values[] = {"", kQERNNulString, std::string(253, 'a'), std::string(254, 'b'),
                                std::string(70000, '\xFF'), byteString({0xFF, 0x41, 0x00})};
  for (const std::string& value : values) {
    EXPECT_EQ(PointerToQERNWide(QERNWideToPointer(value)), value) << value.size();
  }
}

TEST(QERNBlobTest, DamagedBlobsRaiseInsteadOfReadingPastTheirBytes) {
  struct Case {
    std::vector<std::uint8_t> blob;
    const char* why;
  };
  // The stated length has to be compared with the bytes that are there: 254, 0, 1 states 0 + 1 *
  // 256 bytes but one follows. For the largest length, header plus length would wrap round to 4 in
  // 32-bit arithmetic and seem to fit.
  const Case cases[] = {
      {{}, "no header"},
      {{5, 'a', 'b'}, "states 5 bytes, holds 2"},
      {{254, 10}, "3-byte header cut short"},
      {{255, 1, 0, 0}, "5-byte header cut short"},
      {{255, 0xFF, 0xFF, 0xFF, 0xFF, 1, 2}, "states 4 GiB"},
      {{254, 0x00, 0x01, 'x'}, "states 256 bytes, holds 1"},
  };
  for (const Case& c : cases) {
    EXPECT_THROW(PointerToQERNWide(c.blob), QERNException) << c.why;
    EXPECT_THROW(PointerToWideString(c.blob), QERNException) << c.why;
  }
  // A UTF-16 blob with an odd byte count is no UTF-16 text.
  EXPECT_THROW(PointerToWideString(std::vector<std::uint8_t>{3, 'a', 0, 'b'}), QERNException);
  // A non-canonical header (a short length in the long form) reads correctly.
  EXPECT_EQ(PointerToQERNWide(std::vector<std::uint8_t>{254, 2, 0, 'o', 'k'}), "ok");
}

TEST(QERNDynamicValuesTest, QuickLookup) {
  // Names and values alternate, each ended by character 30, so a match must begin at a name
  // position. The final value has no end character, which makes "last" count as absent.
  const std::string text = "Name\x1E" "Alice\x1E" "CITY\x1E" "Ostrava\x1E" "empty\x1E\x1E" "last\x1E" "unended";
  struct Case {
    std::string name;
    std::string expected;
    const char* why;
  };
  const Case cases[] = {
      {"name", "Alice", "first pair, any case"},
      {"city", "Ostrava", "inner pair; value keeps its case"},
      {"empty", "", "empty value"},
      {"unended", "default", "a value position is no name"},
      {"ame", "default", "part of a name does not match"},
      {"missing", "default", "absent"},
  };
  for (const Case& c : cases) EXPECT_EQ(getDynamicValueQuickA(text, c.name, "default"), c.expected) << c.why;
  // A value without a final character 30 is not found by the quick lookup.
  EXPECT_EQ(getDynamicValueQuickA(text, "last", "default"), "default");
  EXPECT_EQ(getDynamicValueQuickA("", "a", "d"), "d");
  EXPECT_EQ(getDynamicValueQuickA("\xC4\x1Ex\x1E", "\xE4", "d"), "x");  // Ä and ä in the code page
}

TEST(QERNDynamicValuesTest, WideAndEncodingForms) {
  const std::u16string text = u"\u0160kola\x1E\u05E9\u05DC\x1Ex\x1E" u"1\x1E";
  EXPECT_EQ(getDynamicValueQuickW(text, u"\u0161KOLA", u"d"), u"\u05E9\u05DC");
  EXPECT_EQ(getDynamicValueQuickW(text, u"X", u"d"), u"1");

  const std::string wide = encodeQERNWide(text);
  // The name is given in the code page, the text in the wide form, and the value comes back in the
  // form of the text: even the ASCII "1" is returned wide.
  EXPECT_EQ(getDynamicValueQuickU(kUtf8, wide, "x", "d"), encodeQERNWide(u"1"));
  EXPECT_EQ(getDynamicValueQuickU(kUtf8, wide,
                                  "\x8A"
                                  "kola",
                                  "d"),
            encodeQERNWide(u"\u05E9\u05DC"));
  EXPECT_EQ(getDynamicValueQuickU(kUtf8,
                                  "a\x1E"
                                  "b\x1E",
                                  "A", "d"),
            "b");
  EXPECT_EQ(getDynamicValueQuickU(kCodePage, wide, "x", "d"), "d") << "a code-page server has no wide form";
}

}  // namespace
}  // namespace vd
