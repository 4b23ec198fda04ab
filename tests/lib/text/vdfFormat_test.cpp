/*
 * Checks the small value formats of the document format: integers, colours, lengths, flags,
 * styles, alignments, list types, picture bytes, content ids and cell sizes. Most have a writer
 * and a reader, and several tests send a value through both to show that it comes back the same.
 * The readers for the value types mostly report success as a result and deliver the value through
 * an output parameter. What that parameter holds after a failure differs between them, and the
 * tests fix it for several of them.
 */
#include "lib/text/vdfFormat.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdint>
#include <string>

namespace vd {
namespace {

using namespace std::string_literals;

TEST(VDFTags, TableOrderAndContainers) {
  // Ids 1 to 21 of the tag table follow this order; only the first five nest.
  EXPECT_STREQ(kVDFTags[0].name, "VDF");
  EXPECT_STREQ(kVDFTags[4].name, "A");
  EXPECT_STREQ(kVDFTags[20].name, "ID");
  EXPECT_STREQ(kVDFTags[21].name, "SHOWMEBUTTON");
  // Pins the container flag to the position in the table: the entries at index 0 to 4 nest, the
  // later ones do not.
  for (size_t i = 0; i < kVDFTags.size(); ++i) EXPECT_EQ(kVDFTags[i].container, i < 5) << kVDFTags[i].name;
}

// The whole text has to be a number: blanks, units, a second sign or a hex prefix make it fail.
// Both ends of the 32-bit range are accepted, one above the upper end is not.
TEST(VDFReadInteger, TakesSignedDecimalsWithin32Bits) {
  struct Case {
    const char* text;
    bool ok;
    int32_t value;
  };
  const Case cases[] = {
      {"0", true, 0},          {"-12", true, -12},          {"+7", true, 7},
      {"2147483647", true, INT32_MAX}, {"-2147483648", true, INT32_MIN}, {"2147483648", false, 0},
      {"", false, 0},          {"-", false, 0},             {"+-1", false, 0},
      {"12px", false, 0},      {" 1", false, 0},            {"0x10", false, 0},
  };
  for (const auto& c : cases) {
    int32_t value = 0;
    EXPECT_EQ(VDFReadInteger(c.text, value), c.ok) << c.text;
    EXPECT_EQ(value, c.value) << c.text;
  }
}

TEST(VDFColors, WrittenFormsReadBack) {
  EXPECT_EQ(VDFColorToHTML(0x0000FF), "#ff0000") << "red lives in the lowest byte";
  // The bytes are written from the lowest up: 0x123456 has 56, 34 and 12, which gives "#563412".
  EXPECT_EQ(VDFColorToHTML(0x123456), "#563412");
  EXPECT_EQ(VDFTableColorToString(255), "#0000ff") << "the table form writes the colour number, blue first";
  EXPECT_EQ(VDFTableColorToString(0), "#000000");
  // A colour number with the high bit set is written with "$" and eight digits, so that it is not
  // mistaken for red, green and blue.
  EXPECT_EQ(VDFTableColorToString(static_cast<int32_t>(0x80000005)), "#80000005") << "system colour";

  struct Case {
    const char* why;
    std::string text;
    bool ok;
    int32_t color;
  };
  // Passed as the default, and outside the 24-bit colours, so a failed read can be told from a
  // colour that was read.
  const int32_t none = 0x1FFFFFFF;
  const Case cases[] = {
      {"HTML form", "#ff0000", true, 0x0000FF},
      {"HTML form in upper case", "#00FF00", true, 0x00FF00},
      {"decimal colour number", "16777215", true, 0xFFFFFF},
      {"negative decimal is a system colour", "-2147483643", true, static_cast<int32_t>(0x80000005)},
      {"$ prefix reads the colour number", "$0000FF", true, 0xFF},
      {"0x prefix reads the colour number", "0x80000005", true, static_cast<int32_t>(0x80000005)},
      {"five hex digits are no HTML form", "#fffff", false, none},
      {"bad hex digit", "#gg0000", false, none},
      {"too many hex digits after 0x", "0x123456789", false, none},
      {"empty keeps the default", "", false, none},
      {"words keep the default", "red", false, none},
  };
  for (const auto& c : cases) {
    // Starts at 0, so the failing rows show that the default was really written.
    int32_t color = 0;
    EXPECT_EQ(VDFReadColor(c.text, color, none), c.ok) << c.why;
    EXPECT_EQ(color, c.color) << c.why;
  }

  // The table form has its own reader. It must not be mixed with the HTML form, where "#0000ff"
  // stands for the number 0xFF0000 and not for 255.
  for (int32_t color : {0, 255, 0x123456, 0xFFFFFF, static_cast<int32_t>(0x80000005)}) {
    int32_t back = 0;
    EXPECT_TRUE(VDFReadTableColor(VDFTableColorToString(color), back, -1));
    EXPECT_EQ(back, color);
  }
  int32_t decimal = 0;
  EXPECT_TRUE(VDFReadTableColor("255", decimal, -1));
  EXPECT_EQ(decimal, 255);
  // On failure the value from the decimal read above is replaced by the default.
  EXPECT_FALSE(VDFReadTableColor("#", decimal, -1));
  EXPECT_EQ(decimal, -1);
}

TEST(VDFLength, WrittenInInchesWithAPoint) {
  // Pixels divided by pixels per inch, with four decimals: 100 / 96 gives 1.0417. The quotes
  // belong to the written text, and zero is written without quotes or unit.
  EXPECT_EQ(VDFLengthToString(0, 96), "0");
  EXPECT_EQ(VDFLengthToString(48, 96), "\"0.5000in\"");
  EXPECT_EQ(VDFLengthToString(-24, 96), "\"-0.2500in\"");
  EXPECT_EQ(VDFLengthToString(100, 96), "\"1.0417in\"");
}

TEST(VDFLength, DecimalCommaLocaleDoesNotReachTheText) {
  const char* previous = std::setlocale(LC_NUMERIC, nullptr);
  // Copied at once, because the string that setlocale returns may be overwritten by the next call.
  const std::string saved = previous != nullptr ? previous : "C";
  // Without this locale the C library would go on writing a point and the test would show nothing,
  // so it is skipped.
  if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") == nullptr) GTEST_SKIP() << "no German locale installed";
  const std::string written = VDFLengthToString(48, 96);
  // The locale applies to the whole process, so it goes back before the check and before other
  // tests run.
  std::setlocale(LC_NUMERIC, saved.c_str());
  EXPECT_EQ(written, "\"0.5000in\"");
}

// The text is split at semicolons, and the first part with a known unit decides. A length in
// inches, centimetres or millimetres is rounded: 1.5cm at 96 pixels per inch is 56.69 and gives
// 57. Pixels are cut instead, so 12.9px gives 12.
TEST(VDFLength, ReadsUnitsAndBareNumbers) {
  struct Case {
    const char* why;
    std::string text;
    int32_t ppi;
    bool ok;
    int32_t pixels;
  };
  const Case cases[] = {
      {"inches", "0.5in", 96, true, 48},
      {"inches with a decimal comma", "0,5in", 96, true, 48},
      {"negative first-line indent", "-0.2500in", 96, true, -24},
      {"centimetres round to the nearest pixel", "1.5cm", 96, true, 57},
      {"millimetres", "25.4mm", 120, true, 120},
      {"half a pixel rounds to even", "0.5in", 1, true, 0},
      {"one and a half pixels round to even", "1.5in", 1, true, 2},
      {"pixels are truncated", "12.9px", 96, true, 12},
      {"first part with a unit decides", "12px;1in", 96, true, 12},
      {"parts are trimmed", "  foo ; 2 in ", 96, true, 192},
      {"a bare short number counts without a unit part", "12", 96, true, 12},
      {"the writer's zero", "0", 96, true, 0},
      {"the last bare number wins", "3;45", 96, true, 45},
      {"a unit part beats bare numbers", "5;1in;7", 96, true, 96},
      {"three digits without a unit are not a length", "123", 96, false, 0},
      {"unknown unit", "3pt", 96, false, 0},
      {"unit without a number", "in", 96, false, 0},
      {"unreadable number", "x1in", 96, false, 0},
      {"beyond 32 bits", "99999999999in", 96, false, 0},
      {"empty", "", 96, false, 0},
      {"no pixels per inch", "1in", 0, false, 0},
  };
  for (const auto& c : cases) {
    // Starts at -1, so the failing rows show that the reader sets 0.
    int32_t pixels = -1;
    EXPECT_EQ(VDFReadLength(c.text, c.ppi, pixels), c.ok) << c.why;
    EXPECT_EQ(pixels, c.pixels) << c.why;
  }
  // What the writer writes reads back to the same pixels at the same density.
  for (int32_t pixels : {1, 7, 24, 48, 300, -13}) {
    // Four decimals are enough here: 7 pixels are written as 0.0729in, which reads as 6.9984 and
    // rounds back to 7.
    std::string written = VDFLengthToString(pixels, 96);
    written = written.substr(1, written.size() - 2);  // the tokenizer removes the quotes
    int32_t back = 0;
    EXPECT_TRUE(VDFReadLength(written, 96, back)) << written;
    EXPECT_EQ(back, pixels) << written;
  }
}

TEST(VDFSmallForms, BooleansStylesAlignmentsListTypes) {
  bool flag = false;
  EXPECT_TRUE(VDFReadBoolean("YES", flag));
  EXPECT_TRUE(flag);
  EXPECT_TRUE(VDFReadBoolean("no", flag));
  EXPECT_FALSE(flag);
  EXPECT_FALSE(VDFReadBoolean("true", flag));
  EXPECT_STREQ(VDFBooleanToString(true), "yes");

  // The letters come out in a fixed order, whatever the order of the flags in the expression.
  EXPECT_EQ(VDFFontStylesToString(vdfAllCaps | vdfBold | vdfOverline | vdfItalic), "bioc");
  EXPECT_EQ(VDFFontStylesToString(0), "");
  uint8_t styles = 0;
  // Case is ignored and unknown characters are skipped. One known letter is enough for success,
  // and with none the result is false and the styles are 0.
  EXPECT_TRUE(VDFReadFontStyles("cUx b", styles));
  EXPECT_EQ(styles, vdfAllCaps | vdfUnderline | vdfBold);
  EXPECT_FALSE(VDFReadFontStyles("xyz", styles));
  EXPECT_EQ(styles, 0);
  EXPECT_FALSE(VDFReadFontStyles("", styles));

  TVDFAlignment alignment = TVDFAlignment::Left;
  EXPECT_TRUE(VDFReadAlignment("Center", alignment));
  EXPECT_EQ(alignment, TVDFAlignment::Center);
  EXPECT_FALSE(VDFReadAlignment("justify", alignment));
  // Unlike the styles, the alignment keeps its earlier value when the word is not known.
  EXPECT_EQ(alignment, TVDFAlignment::Center);
  EXPECT_STREQ(VDFAlignmentToString(TVDFAlignment::Right), "right");

  // Sends each of these types through writer and reader, so the two lists of words have to agree.
  for (auto type : {TVDFListType::Bullet, TVDFListType::UniBullet, TVDFListType::LowerAlpha,
                    TVDFListType::UpperAlpha, TVDFListType::LowerRoman, TVDFListType::UpperRoman,
                    TVDFListType::Decimal}) {
    TVDFListType back = TVDFListType::Decimal;
    EXPECT_TRUE(VDFReadListType(VDFListTypeToString(type), back));
    EXPECT_EQ(back, type);
  }
  TVDFListType type = TVDFListType::Bullet;
  EXPECT_TRUE(VDFReadListType("UPPERROMAN", type));
  EXPECT_EQ(type, TVDFListType::UpperRoman);
  EXPECT_FALSE(VDFReadListType("disc", type));
}

TEST(VDFPictureBody, HexadecimalBytes) {
  // The s suffix is needed because the data contains a NUL byte, at which a plain literal would
  // end.
  const std::string bytes = "\x89PNG\r\n\x1A\n\x00\xFF"s;
  const std::string body = VDFPictureBodyToString(bytes);
  EXPECT_EQ(body, "89504E470D0A1A0A00FF");
  std::string back;
  EXPECT_TRUE(VDFReadPictureBody(body, back));
  EXPECT_EQ(back, bytes);
  EXPECT_TRUE(VDFReadPictureBody("0aFf", back));
  EXPECT_EQ(back, "\x0A\xFF");

  // An odd number of digits, no digits, a letter beyond F and a blank all fail, and the output is
  // emptied.
  for (const char* bad : {"ABC", "", "0G", "0 "}) {
    back = "stale";
    EXPECT_FALSE(VDFReadPictureBody(bad, back)) << bad;
    EXPECT_EQ(back, "") << bad;
  }
}

// A cell size holds pixels as a positive number and a percentage as a negative one, so -50 is
// written as "50%" and read back as -50.
TEST(VDFSmallForms, ContentIdsAndCellSizes) {
  EXPECT_EQ(NormalizeCID("logo.png"), "cid:logo.png");
  EXPECT_EQ(NormalizeCID("cid:logo.png"), "cid:logo.png");
  EXPECT_EQ(NormalizeCID("CID:logo.png"), "cid:CID:logo.png") << "the prefix is compared in exact case";
  EXPECT_EQ(NormalizeCID(""), "cid:");

  EXPECT_EQ(VDFCellSizeToString(120), "120");
  EXPECT_EQ(VDFCellSizeToString(-50), "50%");
  // The amount 2147483648 does not fit into int32_t, so the sign cannot be removed by negating the
  // value in 32 bits.
  EXPECT_EQ(VDFCellSizeToString(INT32_MIN), "2147483648%");
  EXPECT_EQ(VDFReadCellSize("120"), 120);
  EXPECT_EQ(VDFReadCellSize("50%"), -50);
  EXPECT_EQ(VDFReadCellSize(""), 0);
  EXPECT_EQ(VDFReadCellSize("%"), 0);
  EXPECT_EQ(VDFReadCellSize("wide"), 0);
  // Text that cannot be read gives 0, the same as an empty one. Here the negated number would be
  // 2147483648, which is beyond 32 bits.
  EXPECT_EQ(VDFReadCellSize("-2147483648%"), 0);
}

}  // namespace
}  // namespace vd
