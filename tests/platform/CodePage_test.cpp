/*
 * Checks conversion between byte strings in a code page and UTF-16 against fixed tables and, for
 * reading UTF-8 and UTF-16, against ICU's own converters. icuToWide runs ICU over the same bytes
 * in a single call and serves as the reference, both for the hand-written malformed cases and for
 * random texts. The system code page is one setting that the tests share, so those that change it
 * set it back to 1252 at the end.
 */
#include "platform/CodePage.h"

#include <gtest/gtest.h>
#include <unicode/ucnv.h>

#include <random>
#include <string>

namespace vd::platform {
namespace {

// Each pair is checked in both directions, so it must map one to one: 0x80 in page 1252 gives
// U+20AC, and U+20AC gives 0x80 again.
struct RoundTripCase {
  unsigned codePage;
  std::string bytes;
  std::u16string wide;
  const char* why;
};

TEST(CodePage, ConvertsLikeWindows) {
  const RoundTripCase cases[] = {
      {1252, "abc", u"abc", "ASCII is the same everywhere"},
      {1252, "\x80", u"\u20AC", "euro sign sits at 0x80 in 1252, not in Latin-1"},
      {1252, "\x81", u"\u0081", "undefined bytes of 1252 map to the C1 control as Windows does"},
      {1255, "\xF9\xEC\xE5\xED", u"\u05E9\u05DC\u05D5\u05DD", "Hebrew"},
      {1251, "\xCF\xF0\xE8", u"\u041F\u0440\u0438", "Cyrillic"},
      {65001, "\xE2\x82\xAC", u"\u20AC", "UTF-8"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(toWide(c.bytes, c.codePage), c.wide) << c.why;
    EXPECT_EQ(fromWide(c.wide, c.codePage), c.bytes) << c.why;
  }
}

TEST(CodePage, LongTextsConvertWholeAcrossPieces) {
  // Conversion runs in pieces; a multi-byte character and an unmappable one must survive a piece's edge
  // wherever it falls.
  std::string bytes;
  // Three characters take five bytes here (61, 82 A0, 82 A0), so piece edges fall at changing
  // places in the pattern unless the piece size is a multiple of five. The whole text has 50000
  // bytes and 30000 characters.
  std::u16string wide;
  for (int i = 0; i < 30000; ++i) {
    bytes += i % 3 == 0 ? "a" : "\x82\xA0";  // Shift-JIS HIRAGANA LETTER A
    wide += i % 3 == 0 ? u"a" : u"\u3042";
  }
  EXPECT_TRUE(toWide(bytes, 932) == wide);
  EXPECT_TRUE(fromWide(wide, 932) == bytes);
  bool usedDefault = false;
  // Page 1252 has neither the hiragana nor the Hebrew letter; each becomes one question mark, so
  // the result has one byte per character, 30001 in all.
  const std::string latin = fromWide(wide + u"\u05D0", 1252, &usedDefault);
  EXPECT_TRUE(usedDefault);
  EXPECT_EQ(latin.size(), wide.size() + 1);
}

TEST(CodePage, UnmappableCharactersBecomeQuestionMarks) {
  bool usedDefault = false;
  EXPECT_EQ(fromWide(u"a\u05D0b", 1252, &usedDefault), "a?b");
  EXPECT_TRUE(usedDefault);
  // The flag is still true from the call before, so this shows that fromWide also clears it.
  EXPECT_EQ(fromWide(u"ab", 1252, &usedDefault), "ab");
  EXPECT_FALSE(usedDefault);
}

TEST(CodePage, SystemCodePageDrivesDefaultConversions) {
  ASSERT_EQ(systemCodePage(), 1252u);
  EXPECT_EQ(toWide("\xE0"), u"\u00E0");
  // Byte 0xE0 is a different letter in the two pages, which makes the change visible. The checks
  // up to the restoring call are not fatal, so a failure there still lets the page go back to 1252
  // for later tests.
  ASSERT_TRUE(setSystemCodePage(1255));
  EXPECT_EQ(toWide("\xE0"), u"\u05D0");
  EXPECT_FALSE(setSystemCodePage(99999)) << "an unknown page leaves the setting alone";
  EXPECT_EQ(systemCodePage(), 1255u);
  ASSERT_TRUE(setSystemCodePage(1252));
}

TEST(CodePage, UnknownPageAndEmptyInputGiveEmptyResults) {
  // An unknown page raises nothing and gives the same empty result as empty input; isValidCodePage
  // is what tells the two apart.
  EXPECT_EQ(toWide("abc", 99999), u"");
  EXPECT_EQ(fromWide(u"abc", 99999), "");
  EXPECT_EQ(toWide("", 1252), u"");
  EXPECT_FALSE(isValidCodePage(99999));
  EXPECT_TRUE(isValidCodePage(1250));
}

// ---- UTF-8 and UTF-16 against ICU's own converters ----

// What ICU's converter of that name gives with the substitution callback, in one call.
std::u16string icuToWide(const char* converter, const std::string& bytes) {
  UErrorCode status = U_ZERO_ERROR;
  UConverter* conv = ucnv_open(converter, &status);
  EXPECT_TRUE(U_SUCCESS(status)) << converter;
  ucnv_setToUCallBack(conv, UCNV_TO_U_CALLBACK_SUBSTITUTE, nullptr, nullptr, nullptr, &status);
  // One unit per byte is enough room: a malformed byte gives at most one replacement, and a
  // four-byte character only two units.
  std::u16string out(bytes.size() + 1, u'\0');
  UChar* target = out.data();
  const char* source = bytes.data();
  // The true flag marks the end of the input, so that a sequence cut off there is treated as
  // malformed instead of being held back. The call moves target past the last unit written, from
  // which the resize below takes the length.
  ucnv_toUnicode(conv, &target, out.data() + out.size(), &source, bytes.data() + bytes.size(), nullptr, true,
                 &status);
  EXPECT_TRUE(U_SUCCESS(status)) << u_errorName(status);
  ucnv_close(conv);
  out.resize(static_cast<size_t>(target - out.data()));
  return out;
}

std::string hex(const std::string& bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text;
  for (unsigned char b : bytes) {
    text += kDigits[b >> 4];
    text += kDigits[b & 15];
    text += ' ';
  }
  return text;
}

TEST(CodePageUnicode, MalformedUtf8GivesOneReplacementPerMaximalSubpart) {
  // A subpart is the longest start of a valid sequence: E2 82 could still become a character and
  // counts once, but 80 may not follow E0, so E0 80 80 gives three replacements. Literals are
  // split where the next letter is a hexadecimal digit, as in "\x80" "b", or it would join the
  // escape.
  const struct {
    std::string bytes;
    std::u16string wide;
    const char* why;
  } cases[] = {
      {"a\x80" "b", u"a\uFFFDb", "a trail byte without a lead"},
      {"\xC3", u"\uFFFD", "a two-byte lead at the end"},
      {"\xC3" "a", u"\uFFFDa", "a two-byte lead before ASCII"},
      {"\xC0\xAF", u"\uFFFD\uFFFD", "overlong two-byte form: two bytes, two replacements"},
      {"\xE0\x80\x80", u"\uFFFD\uFFFD\uFFFD", "overlong three-byte form"},
      {"\xE2\x82", u"\uFFFD", "a truncated three-byte sequence is one subpart"},
      {"\xE2\x82" "a", u"\uFFFDa", "a truncated three-byte sequence before ASCII"},
      {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD", "an encoded surrogate"},
      {"\xED\x9F\xBF", u"\uD7FF", "the last character before the surrogates"},
      {"\xF0\x90\x80", u"\uFFFD", "a truncated four-byte sequence"},
      {"\xF0\x9F\x98\x80", u"\U0001F600", "a four-byte character becomes a surrogate pair"},
      {"\xF4\x8F\xBF\xBF", u"\U0010FFFF", "the last code point"},
      {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD", "beyond U+10FFFF"},
      {"\xF5\xBF", u"\uFFFD\uFFFD", "F5 never starts a sequence"},
      {"\xFE\xFF", u"\uFFFD\uFFFD", "FE and FF"},
      {"\xEF\xBB\xBF" "a", u"\uFEFFa", "a byte-order mark stays a character"},
      {"\xEF\xBF\xBE", u"\uFFFE", "a noncharacter is well-formed"},
      {std::string("a\0b", 3), std::u16string(u"a\0b", 3), "NUL passes through"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(toWide(c.bytes, CP_UTF8), c.wide) << c.why;
    EXPECT_EQ(icuToWide("UTF-8", c.bytes), c.wide) << c.why << " (ICU)";
  }
}

TEST(CodePageUnicode, MalformedUtf16GivesReplacementsAsIcuDoes) {
  // NUL bytes are part of the data, hence the explicit lengths. Bytes 3D D8 00 DE are the units
  // D83D DE00, the pair for U+1F600.
  const struct {
    std::string bytes;  // little-endian
    std::u16string wide;
    const char* why;
  } cases[] = {
      {std::string("a\0\x3D\xD8\x00\xDE", 6), u"a\U0001F600", "a surrogate pair"},
      {std::string("\x3D\xD8" "a\0", 4), u"\uFFFDa", "a lead surrogate without its trail"},
      {std::string("\x00\xDE" "a\0", 4), u"\uFFFDa", "a trail surrogate without its lead"},
      {std::string("a\0\x3D\xD8", 4), u"a\uFFFD", "a lead surrogate at the end"},
      {std::string("a\0b", 3), u"a\uFFFD", "an odd byte at the end"},
      {std::string("a\0\x3D\xD8" "b", 5), u"a\uFFFD", "a lead surrogate and an odd byte make one replacement"},
      {std::string("\x3D\xD8\x3D\xD8\x00\xDE", 6), u"\uFFFD\U0001F600", "two leads, then a trail"},
      {std::string("\xFF\xFE" "a\0", 4), u"\uFEFFa", "a byte-order mark stays a character"},
  };
  for (const auto& c : cases) {
    std::string swapped = c.bytes;
    // Swaps whole pairs only; an odd last byte stays where it is, so the big-endian form is
    // malformed in the same place.
    for (size_t i = 0; i + 1 < swapped.size(); i += 2) std::swap(swapped[i], swapped[i + 1]);
    EXPECT_EQ(toWide(c.bytes, CP_UTF16), c.wide) << c.why;
    EXPECT_EQ(icuToWide("UTF-16LE", c.bytes), c.wide) << c.why << " (ICU)";
    EXPECT_EQ(toWide(swapped, 1201), c.wide) << c.why << " (big-endian)";
    EXPECT_EQ(icuToWide("UTF-16BE", swapped), c.wide) << c.why << " (ICU, big-endian)";
  }
}

// Fragments that random texts are made of: ASCII runs of every length around the 16-byte blocks, well-formed
// characters of each length, and the malformed pieces.
std::string randomUtf8(std::mt19937& rng) {
  static const std::string kPieces[] = {
      "\xC3\xA9", "\xD7\x90", "\xE2\x82\xAC", "\xE4\xB8\xAD", "\xED\x9F\xBF", "\xEE\x80\x80", "\xF0\x9F\x98\x80",
      "\xF4\x8F\xBF\xBF", "\x80", "\xBF", "\xC0", "\xC1\xBF", "\xC2", "\xDF", "\xE0", "\xE0\x9F", "\xE0\xA0",
      "\xED\xA0", "\xED\xBF\xBF", "\xEF\xBF", "\xF0", "\xF0\x8F", "\xF0\x90\x80", "\xF4\x90", "\xF5", "\xF8\x88",
      "\xFF", std::string(1, '\0')};
  std::string text;
  // Between 0 and 11 pieces, so empty texts occur too. About a third of the pieces are letter runs
  // of up to 39 bytes, a sixth are single random bytes and half come from the table.
  const int pieces = static_cast<int>(rng() % 12);
  for (int i = 0; i < pieces; ++i) {
    if (rng() % 3 == 0) {
      const size_t run = rng() % 40;
      for (size_t k = 0; k < run; ++k) text += static_cast<char>('a' + rng() % 26);
    } else if (rng() % 4 == 0) {
      text += static_cast<char>(rng() % 256);
    } else {
      text += kPieces[rng() % std::size(kPieces)];
    }
  }
  return text;
}

TEST(CodePageUnicode, FuzzedTextsConvertAsIcuConvertsThem) {
  // A fixed seed gives the same texts on every run, so a failure can be repeated. No new round
  // starts after ten differences, which keeps the output short.
  std::mt19937 rng(20261215);
  int differences = 0;
  std::string all;  // every text in one, long enough to be converted in many pieces
  for (int round = 0; round < 30000 && differences < 10; ++round) {
    const std::string utf8 = randomUtf8(rng);
    all += utf8;
    if (toWide(utf8, CP_UTF8) != icuToWide("UTF-8", utf8)) {
      ADD_FAILURE() << "UTF-8: " << hex(utf8);
      ++differences;
    }
    // UTF-16: random units, many of them surrogates, and now and then an odd byte at the end.
    std::string utf16;
    const int units = static_cast<int>(rng() % 40);
    for (int k = 0; k < units; ++k) {
      const unsigned kind = rng() % 4;
      // About a quarter of the units are lead surrogates (D800 to DBFF), a quarter trail
      // surrogates (DC00 to DFFF) and the rest any value, so pairs and broken pairs both come up
      // often.
      const unsigned unit = kind == 0 ? 0xD800 + rng() % 0x400 : kind == 1 ? 0xDC00 + rng() % 0x400 : rng() % 0x10000;
      utf16 += static_cast<char>(unit & 0xFF);
      utf16 += static_cast<char>(unit >> 8);
    }
    if (rng() % 3 == 0) utf16 += static_cast<char>(rng() % 256);
    if (toWide(utf16, CP_UTF16) != icuToWide("UTF-16LE", utf16) ||
        toWide(utf16, 1201) != icuToWide("UTF-16BE", utf16)) {
      ADD_FAILURE() << "UTF-16: " << hex(utf16);
      ++differences;
    }
  }
  ASSERT_GT(all.size(), size_t{1} << 18);
  // ICU converts the joined text anew, because a fragment at the end of one text can combine with
  // the start of the next; joining the single results would not do.
  EXPECT_TRUE(toWide(all, CP_UTF8) == icuToWide("UTF-8", all)) << "the pieces of a long text join as ICU reads it";
}

// The converter of a page is kept between calls: conversions in turn with other pages, and after a text
// that stopped on a character the page lacks, give what a fresh converter gives.
TEST(CodePageUnicode, ConvertersKeptBetweenCallsStartClean) {
  for (int round = 0; round < 3; ++round) {
    bool usedDefault = false;
    EXPECT_EQ(fromWide(u"\u05D0\u05D1", 1252, &usedDefault), "??");
    EXPECT_TRUE(usedDefault);
    EXPECT_EQ(fromWide(u"caf\u00E9", 1252, &usedDefault), "caf\xE9");
    EXPECT_FALSE(usedDefault);
    EXPECT_EQ(fromWide(u"\u05D0", 1255), "\xE0");
    EXPECT_EQ(toWide("\xE0", 1255), u"\u05D0");
    EXPECT_EQ(toWide("caf\xE9", 1252), u"caf\u00E9");
    EXPECT_EQ(toWide("\x82\xA0", 932), u"\u3042");
    // The result is ignored; the call is there for what it may leave behind. Were 0x82 still
    // pending, the a of the next text could be taken as its second byte.
    toWide("\x82", 932);  // cut short after a lead byte
    EXPECT_EQ(toWide("a", 932), u"a") << "a cut sequence must not reach the next text";
  }
}

TEST(CodePageUnicode, LongTextsAndTheSystemPage) {
  // Non-ASCII at every place of the 16-byte blocks, in a long text.
  std::string bytes;
  std::u16string wide;
  for (int i = 0; i < 5000; ++i) {
    bytes += std::string(static_cast<size_t>(i % 37), 'x') + "\xD7\x90";
    wide += std::u16string(static_cast<size_t>(i % 37), u'x') + u"\u05D0";
  }
  EXPECT_TRUE(toWide(bytes, CP_UTF8) == wide);
  ASSERT_TRUE(setSystemCodePage(CP_UTF8));
  EXPECT_TRUE(toWide(bytes) == wide) << "the system page may be UTF-8 too";
  ASSERT_TRUE(setSystemCodePage(1252));
  EXPECT_EQ(toWide("", CP_UTF8), u"");
  EXPECT_EQ(toWide("", CP_UTF16), u"");
}

}  // namespace
}  // namespace vd::platform
