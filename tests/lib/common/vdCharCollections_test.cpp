/*
 * Tests the wide and ANSI character builders: how capacity grows, how text enters at either end,
 * and how white space is trimmed or collapsed. Growth follows one rule throughout: a request below
 * the capacity changes nothing, any other sets it to the request plus the larger of a quarter of
 * it and the step. Several builders start with room for one or two characters, so the content
 * checks also cover reallocation. Results are read with GetText(true), which does not stop at a
 * NUL.
 */
#include "lib/common/vdCharCollections.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vd {
namespace {

std::u16string textOf(const TWideCharCollection& b) { return b.GetText(true); }

TEST(vdCharCollections, GrowsByAQuarterOfTheRequestOrTheStepWhenTheRequestReachesTheLength) {
  // Step and quarter tie at first, 512 + 128 = 640. After that the quarter wins: 640 + 160 = 800,
  // 800 + 200 = 1000, 1000 + 250 = 1250, which is enough for 1100 characters.
  TWideCharCollection builder(512, 128);
  std::vector<int64_t> capacities{builder.Capacity()};
  for (int i = 0; i < 1100; ++i) {
    builder.AppendChar(u'x');
    if (builder.Capacity() != capacities.back()) capacities.push_back(builder.Capacity());
  }
  // A request for exactly the length grows it: the 512th character asks for 512.
  EXPECT_EQ(capacities, (std::vector<int64_t>{512, 640, 800, 1000, 1250}));
  EXPECT_EQ(builder.Count(), 1100);
  EXPECT_EQ(textOf(builder), std::u16string(1100, u'x'));
}

TEST(vdCharCollections, EnsureCapacityKeepsTheContentAndNeverShrinks) {
  struct Case {
    int64_t initial, step, request, expected;
  } cases[] = {
      {16, 4, 10, 16},    // below the length: nothing
      {16, 4, 16, 20},    // equal to the length: 16 + max(16 / 4, 4)
      {16, 4, 100, 125},  // 100 + 100 / 4
      {16, 40, 100, 140}, // the step is larger than a quarter
      {0, 0, 0, 0},
      {0, 0, 1, 1},
  };
  for (const auto& c : cases) {
    // With a zero step the quarter rounds down: a request of 1 gives 1 + max(0, 0) = 1.
    TAnsiCharCollection builder(c.initial, c.step);
    builder.EnsureCapacity(c.request);
    EXPECT_EQ(builder.Capacity(), c.expected) << c.initial << "/" << c.step << "/" << c.request;
  }
  TAnsiCharCollection builder(8, 4);
  builder.Append("abcdefghij");
  builder.EnsureCapacity(1000);
  EXPECT_EQ(builder.GetText(true), "abcdefghij");
  const int64_t grown = builder.Capacity();
  // Clearing drops the text but keeps the buffer, so refilling up to the same size need not
  // allocate.
  builder.Clear();
  EXPECT_EQ(builder.Capacity(), grown);
  EXPECT_EQ(builder.GetText(true), "");
}

TEST(vdCharCollections, GetTextWholeKeepsEmbeddedNulsOtherwiseStopsAtTheFirst) {
  TWideCharCollection builder(2, 2);
  for (char16_t c : {u'a', u'b', u'\0', u'c'}) builder.AppendChar(c);
  EXPECT_EQ(builder.GetText(false), u"ab");
  // The explicit length is needed because the plain literal constructor would itself stop at the
  // NUL.
  EXPECT_EQ(builder.GetText(true), std::u16string(u"ab\0c", 4));
  TWideCharCollection empty(0, 0);
  EXPECT_EQ(empty.GetText(true), u"");
  EXPECT_EQ(empty.GetText(false), u"");
}

TEST(vdCharCollections, AppendBufferTakesALengthOrRunsToTheNul) {
  // A length of -1 reads up to the NUL; a length of 5 copies straight across it, giving a, b, c,
  // NUL, d. A null buffer adds nothing, even with a positive length. The x put in beforehand shows
  // that existing content stays.
  struct Case {
    const char* buffer;
    int64_t length;
    std::string expected;
  } cases[] = {
      {"abc\0def", -1, "xabc"},  // up to the NUL
      {"abc\0def", 5, std::string("xabc\0d", 6)},
      {"abc", 0, "x"},
      {nullptr, 3, "x"},
      {nullptr, -1, "x"},
      {"", -1, "x"},
  };
  for (const auto& c : cases) {
    TAnsiCharCollection builder(1, 1);
    builder.AppendChar('x');
    builder.AppendBuffer(c.buffer, c.length);
    EXPECT_EQ(builder.GetText(true), c.expected) << c.length;
  }
}

// The sources point into the builder's own buffer, so the old buffer must stay readable until the
// copy is done. The text doubles from 3 to 6, 12 and 24 characters.
TEST(vdCharCollections, AppendingTheBuildersOwnContentSurvivesGrowth) {
  TWideCharCollection builder(4, 1);
  builder.Append(u"abc");
  builder.Append(std::u16string_view(builder.Data(), 3));  // the buffer is replaced on the way
  builder.AppendBuffer(builder.Data(), 6);
  EXPECT_EQ(textOf(builder), u"abcabcabcabc");
  builder.AppendCollection(builder);
  EXPECT_EQ(textOf(builder), u"abcabcabcabcabcabcabcabc");
  // The source is "bc" inside the text that has to move right to make room, so shifting first and
  // then reading the same place would insert the wrong characters.
  builder.Prepend(std::u16string_view(builder.Data() + 1, 2));
  EXPECT_EQ(textOf(builder).substr(0, 5), u"bcabc");

  // Long texts are copied in one block, with or without growth.
  const std::u16string twenty = u"0123456789abcdefghij";
  // Lengths of 20, 40 and 80 stay below the capacity of 100 and must not grow it; the last append
  // needs 160 and does.
  TWideCharCollection roomy(100, 10);
  roomy.Append(twenty);
  roomy.Append(std::u16string_view(roomy.Data(), 20));
  EXPECT_EQ(roomy.Capacity(), 100);
  roomy.Append(std::u16string_view(roomy.Data(), 40));
  roomy.Append(std::u16string_view(roomy.Data(), 80));
  EXPECT_GT(roomy.Capacity(), 100);
  std::u16string expected;
  for (int i = 0; i < 8; ++i) expected += twenty;
  EXPECT_EQ(textOf(roomy), expected);
}

TEST(vdCharCollections, PrependAndAssignAndAppendCollection) {
  TWideCharCollection builder(2, 2);
  builder.Append(u"abc");
  builder.Prepend(u"xy");
  EXPECT_EQ(textOf(builder), u"xyabc");
  builder.PrependChar(u'-');
  EXPECT_EQ(textOf(builder), u"-xyabc");
  builder.Prepend(u"");
  EXPECT_EQ(textOf(builder), u"-xyabc");

  TWideCharCollection other(0, 4);
  other.Append(u"12");
  builder.AppendCollection(other);
  EXPECT_EQ(textOf(builder), u"-xyabc12");
  builder.Assign(&other);
  EXPECT_EQ(textOf(builder), u"12");
  // Assigning a builder to itself must not clear it before copying, whereas a null source does
  // empty it.
  builder.Assign(&builder);
  EXPECT_EQ(textOf(builder), u"12");
  builder.Assign(nullptr);
  EXPECT_TRUE(builder.IsEmpty());
}

TEST(vdCharCollections, IsWhiteSpaceAndTrimRightChars) {
  // Empty text counts as white space, and a single other character is enough to make the answer
  // false.
  struct Case {
    std::u16string text;
    bool whiteSpace;
  } cases[] = {
      {u"", true},
      {u" \t\r\n\f", true},
      {u" a ", false},
      {u"\u00a0", false},  // no-break space is not white space here
      {u"\u2003", false},  // nor is anything above 255
  };
  for (const auto& c : cases) {
    TWideCharCollection builder(1, 1);
    builder.Append(c.text);
    EXPECT_EQ(builder.IsWhiteSpace(), c.whiteSpace);
  }

  TWideCharCollection builder(1, 1);
  builder.Append(u"a.b\u0120;.;");
  // The trailing ";.;" goes and the trim stops at U+0120, even though that character is listed.
  // The dot after the first a is never reached.
  builder.TrimRightChars(u".;\u0120");  // U+0120 cannot be a member
  EXPECT_EQ(textOf(builder), u"a.b\u0120");
  builder.TrimRightChars(u"\u0120");
  EXPECT_EQ(textOf(builder), u"a.b\u0120");
  builder.Clear();
  builder.Append(u"...");
  // All characters belong to the set, so the trim has to stop at the start of the text.
  builder.TrimRightChars(u".");
  EXPECT_TRUE(builder.IsEmpty());
}

TEST(vdCharCollections, CollapseWhiteSpace) {
  // Each white space run becomes one space, and the flags decide about the ends: in "  a\\t\\nb "
  // dropTrailing removes the last run and leaves " a b". With keepLineBreaks the breaks are copied
  // as they are and white space right after one is dropped, while a space before it remains.
  struct Case {
    std::u16string text;
    bool trimLeading, dropTrailing, keepLineBreaks;
    std::u16string expected;
  } cases[] = {
      {u"  a\t\nb ", false, false, false, u" a b "},
      {u"  a\t\nb ", false, true, false, u" a b"},
      {u"  a\t\nb ", true, false, false, u"a b "},
      {u"a\n   b", true, false, true, u"a\nb"},            // line breaks stay, their indentation goes
      {u"a \r\n\tb", false, false, true, u"a \r\nb"},      // the space before the break stays
      {u"a\r\n\r\nb", false, false, true, u"a\r\n\r\nb"},  // breaks are not white space then
      {u"a\r\n\r\nb", false, false, false, u"a b"},
      {u" \t\n ", false, false, false, u" "},
      {u" \t\n ", true, false, false, u""},
      {u"", false, false, false, u""},
      {u"abc", true, true, false, u"abc"},                    // nothing dropped, nothing moves
      {u"a\u00a0\u00a0b", false, false, false, u"a\u00a0\u00a0b"},  // not white space
  };
  for (const auto& c : cases) {
    TWideCharCollection builder(1, 1);
    builder.Append(c.text);
    builder.CollapseWhiteSpace(c.trimLeading, c.dropTrailing, c.keepLineBreaks);
    EXPECT_EQ(textOf(builder), c.expected)
        << c.trimLeading << c.dropTrailing << c.keepLineBreaks << " on " << c.text.size() << " characters";
  }
}

}  // namespace
}  // namespace vd
