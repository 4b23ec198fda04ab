/*
 * Checks how GetTextItems and GetReordered split UTF-16 text into directional runs, and which
 * direction FirstStrongDirIsRTL finds for a text. directions() flattens the items into one letter
 * per character and ubidiDirections() builds a string of the same shape from ICU, so a table case
 * needs no expected value of its own. coversWholeText() stands beside that comparison because
 * flattening hides overlaps. Where the runs differ from ICU or exact boundaries matter, the tests
 * spell out the expected letters or fields.
 */
#include "lib/common/vdSysUtils.h"

#include <gtest/gtest.h>
#include <unicode/ubidi.h>

#include <string>
#include <vector>

namespace vd {
namespace {

const std::u16string kShalom = u"\u05E9\u05DC\u05D5\u05DD";  // Hebrew "shalom"
const std::u16string kOlam = u"\u05E2\u05D5\u05DC\u05DD";    // Hebrew "olam"

// 'L' or 'R' per character, from the items.
std::string directions(const TTextItemArray& items, size_t length) {
  // Positions that no item covers stay '?', which ICU's string never holds, so a gap fails the
  // comparison. Start counts from 1, hence the - 1 below, and at() throws if an item reaches past
  // the text.
  std::string out(length, '?');
  for (const TTextItem& item : items)
    for (int32_t i = 0; i < item.Length; ++i) out.at(item.Start - 1 + i) = item.LeftToRight ? 'L' : 'R';
  return out;
}

// The same from ICU's implementation of the Unicode algorithm (even levels read left to right).
std::string ubidiDirections(const std::u16string& text, bool rtlParagraph) {
  UErrorCode status = U_ZERO_ERROR;
  UBiDi* bidi = ubidi_open();
  ubidi_setPara(bidi, reinterpret_cast<const UChar*>(text.data()), static_cast<int32_t>(text.size()),
                rtlParagraph ? 1 : 0, nullptr, &status);
  std::string out;
  // The levels belong to bidi, one per UTF-16 unit, so they are read before ubidi_close frees
  // them.
  const UBiDiLevel* levels = ubidi_getLevels(bidi, &status);
  for (size_t i = 0; i < text.size(); ++i) out += (levels[i] % 2 == 0) ? 'L' : 'R';
  ubidi_close(bidi);
  EXPECT_TRUE(U_SUCCESS(status));
  return out;
}

// Sorts a copy of its own, so the items may come in any order. Each must start exactly where the
// one before ended: for two runs of 4 over 8 characters, next goes 1, 5, 9, and 9 is length + 1. A
// gap or an overlap breaks the chain.
bool coversWholeText(TTextItemArray items, size_t length) {
  std::sort(items.begin(), items.end(), [](const TTextItem& a, const TTextItem& b) { return a.Start < b.Start; });
  int32_t next = 1;
  for (const TTextItem& item : items) {
    if (item.Start != next || item.Length < 0) return false;
    next += item.Length;
  }
  return next == static_cast<int32_t>(length) + 1;
}

struct MixedCase {
  const char* why;
  std::u16string text;
  bool rtlParagraph;
};

// Strings where the runs follow the Unicode algorithm.
const MixedCase kAgreeing[] = {
    {"Latin only", u"Hello world", false},
    {"Hebrew only", kShalom + u" " + kOlam, true},
    {"Hebrew word then Latin in a left-to-right paragraph", kShalom + u" abc", false},
    {"Latin inside Hebrew in a right-to-left paragraph", kShalom + u" abc def " + kOlam, true},
    {"Hebrew inside Latin in a left-to-right paragraph", u"abc " + kShalom + u" " + kOlam + u" def", false},
    {"digits after Latin", u"abc 123 def", false},
    {"space between Hebrew words joins them", u"x " + kShalom + u" " + kOlam, false},
    {"CR LF ends a right-to-left line", kShalom + u"\r\nabc", false},
};

TEST(vdSysUtilsTest, TextItemsAgreeWithTheUnicodeAlgorithmOnPlainMixedText) {
  for (const auto& c : kAgreeing) {
    // The flag is negated because GetTextItems takes true for a left-to-right paragraph, while
    // GetReordered takes the case's value as it stands.
    const TTextItemArray items = GetTextItems(c.text, !c.rtlParagraph, false);
    EXPECT_TRUE(coversWholeText(items, c.text.size())) << c.why;
    EXPECT_EQ(directions(items, c.text.size()), ubidiDirections(c.text, c.rtlParagraph)) << c.why;
  }
}

TEST(vdSysUtilsTest, TextItemsDifferFromTheUnicodeAlgorithmWhereDigitsFollowTheCharacterBeforeThem) {
  // A digit keeps the direction of the character before it: after Hebrew it reads right to left here, where
  // the Unicode algorithm gives European digits their own left-to-right level.
  const std::u16string text = kShalom + u"12";
  EXPECT_EQ(directions(GetTextItems(text, true, false), text.size()), "RRRRRR");
  EXPECT_EQ(ubidiDirections(text, false), "RRRRLL");
}

TEST(vdSysUtilsTest, TextItemsEdgeCases) {
  const TTextItemArray latin = GetTextItems(u"plain text", true, false);
  ASSERT_EQ(latin.size(), 1u);
  EXPECT_EQ(latin[0].Start, 1);
  EXPECT_EQ(latin[0].Length, 10);
  EXPECT_EQ(latin[0].LeftToRight, 1);

  const TTextItemArray mixed = GetTextItems(kShalom + u" abc", true, false);
  // The space between Hebrew and Latin takes the paragraph's direction, so it opens the second
  // run: characters 1 to 4, then 5 to 8.
  ASSERT_EQ(mixed.size(), 2u);
  EXPECT_EQ(mixed[0].Start, 1);
  EXPECT_EQ(mixed[0].Length, 4);
  EXPECT_EQ(mixed[0].LeftToRight, 0);
  EXPECT_EQ(mixed[1].Start, 5);
  EXPECT_EQ(mixed[1].Length, 4);
  EXPECT_EQ(mixed[1].LeftToRight, 1);

  // After CR LF the next line starts in the paragraph direction.
  const std::u16string lines = kShalom + u"\r\n" + u"abc";
  const TTextItemArray broken = GetTextItems(lines, true, false);
  EXPECT_EQ(directions(broken, lines.size()), "RRRRLLLLL");

  const TTextItemArray empty = GetTextItems(u"", true, false);
  // Empty text still gives one item, of length 0, whereas GetReordered gives none.
  ASSERT_EQ(empty.size(), 1u);
  EXPECT_EQ(empty[0].Length, 0);
}

TEST(vdSysUtilsTest, BracketsFollowingContextKeepTheirRun) {
  // Inside a right-to-left run a bracketed Hebrew word stays right to left with its brackets.
  const std::u16string text = kShalom + u" (" + kOlam + u") abc";
  for (bool follow : {false, true}) {
    const TTextItemArray items = GetTextItems(text, true, follow);
    EXPECT_TRUE(coversWholeText(items, text.size())) << follow;
  }
  // The letters are checked only with the flag on: 4 for the first word, 2 for the space and
  // opening bracket, 4 for the second word and 1 for the closing bracket make 11 R, then the space
  // and abc make 4 L.
  EXPECT_EQ(directions(GetTextItems(text, true, true), text.size()), "RRRRRRRRRRRLLLL");
}

const MixedCase kReorderAgreeing[] = {
    {"Hebrew with Latin words", kShalom + u" abc def " + kOlam, true},
    {"Latin with Hebrew words", u"abc " + kShalom + u" " + kOlam + u" def", false},
    {"Hebrew sentence with a percentage", kShalom + u" 12.5% " + kOlam, true},
    {"Hebrew with a time", kShalom + u" 10:30 " + kOlam, true},
    {"Latin with digits", u"abc 12 def", false},
};

TEST(vdSysUtilsTest, ReorderedRunsAgreeWithTheUnicodeAlgorithm) {
  for (const auto& c : kReorderAgreeing) {
    const TTextItemArray items = GetReordered(c.text, c.rtlParagraph, 0);
    EXPECT_TRUE(coversWholeText(items, c.text.size())) << c.why;
    EXPECT_EQ(directions(items, c.text.size()), ubidiDirections(c.text, c.rtlParagraph)) << c.why;
  }
}

TEST(vdSysUtilsTest, ReorderedKeepsANumberWithItsSignsAndStartsEmpty) {
  const std::u16string text = kShalom + u" 12.5% " + kOlam;
  const TTextItemArray items = GetReordered(text, true, 0);
  // The 15 characters split 5, 5, 5: each space stays with the Hebrew word beside it, and 12.5% is
  // a left-to-right run of its own from character 6.
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[1].Start, 6);
  EXPECT_EQ(items[1].Length, 5);
  EXPECT_EQ(items[1].LeftToRight, 1);
  EXPECT_TRUE(GetReordered(u"", true, 0).empty());
  // A terminator before the number belongs to it too.
  const std::u16string price = kShalom + u" $30 " + kOlam;
  EXPECT_EQ(directions(GetReordered(price, true, 0), price.size()), "RRRRRLLLRRRRR");
}

TEST(vdSysUtilsTest, FirstStrongDirection) {
  const std::u16string hebrewLater = u"12 " + kShalom + u"abc";
  EXPECT_EQ(FirstStrongDirIsRTL(hebrewLater.data(), 20, 7), 1);
  // Just "12 " is within the count and holds no strong character, so the third argument comes back
  // as the answer.
  EXPECT_EQ(FirstStrongDirIsRTL(hebrewLater.data(), 3, 7), 7);
  EXPECT_EQ(FirstStrongDirIsRTL(u"12 34", 5, -1), -1);
  EXPECT_EQ(FirstStrongDirIsRTL(u"1 a", 3, -1), 0);
  // The NUL ends the scan although the count is 3, so the letter behind it is not reached and the
  // default 5 is returned.
  const std::u16string nul = std::u16string(u"1") + u'\0' + u"a";
  EXPECT_EQ(FirstStrongDirIsRTL(nul.data(), 3, 5), 5);
}

}  // namespace
}  // namespace vd
