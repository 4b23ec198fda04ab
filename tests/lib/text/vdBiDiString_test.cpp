/*
 * Fixes the rules by which a string's reading order is detected, changed, removed and turned into
 * display order. A prefix decides if there is one, otherwise the first strong character does; the
 * marker reverses that character's direction, while the two full prefixes state a direction
 * outright. The later cases rely on this detection when they write a prefix, hand text to an input
 * control or lay out a line. Whether the marker or a full prefix is written depends on the global
 * vdBiDiUTF8SupportEnabled, which must be off outside the one case that sets it. Undecided text is
 * expected to take the interface default, left to right.
 */
#include "lib/text/vdBiDiString.h"

#include <gtest/gtest.h>

#include <vector>

namespace vd {
namespace {

// Hebrew words: shalom, ab (alef bet).
const std::u16string kShalom = u"\u05E9\u05DC\u05D5\u05DD";
const std::u16string kAlefBet = u"\u05D0\u05D1";
const std::u16string kMarker(kBiDiPrefixMarker);
const std::u16string kLTRPrefix(kBiDiPrefixLeftToRight);
const std::u16string kRTLPrefix(kBiDiPrefixRightToLeft);

// One text with both answers of the scan: the order, which tells natural from explicit and
// undecided, and the kind of prefix found.
struct ReadingOrderCase {
  const char* why;
  std::u16string text;
  TvdBiDiReadingOrderEx extended;
  TvdBiDiPrefix prefix;
};

TEST(vdBiDiStringTest, ReadingOrderComesFromPrefixElseFirstStrongCharacter) {
  // The Natural orders come from a strong character, the others from a prefix. The marker works
  // relative to the text: before Hebrew it gives left to right, before Latin right to left, and
  // before "123" there is nothing to reverse, so the order stays unknown although the marker is
  // still reported.
  const ReadingOrderCase cases[] = {
      {"empty text", u"", roxUnknown, bpNone},
      {"NUL first", std::u16string(1, u'\0') + u"abc", roxUnknown, bpNone},
      {"Latin", u"abc", roxLeftToRightNatural, bpNone},
      {"Hebrew", kShalom, roxRightToLeftNatural, bpNone},
      {"digits and spaces are not strong", u"123 45", roxUnknown, bpNone},
      {"first strong after neutrals", u"12 " + kShalom + u" abc", roxRightToLeftNatural, bpNone},
      {"marker before Latin", kMarker + u"abc", roxRightToLeft, bpMarker},
      {"marker before Hebrew", kMarker + kShalom, roxLeftToRight, bpMarker},
      {"marker without strong character", kMarker + u"123", roxUnknown, bpMarker},
      {"left-to-right prefix over Hebrew", kLTRPrefix + kShalom, roxLeftToRight, bpLeftToRight},
      {"right-to-left prefix over Latin", kRTLPrefix + u"abc", roxRightToLeft, bpRightToLeft},
      {"LRO alone counts as the left-to-right prefix", u"\u202D", roxLeftToRight, bpLeftToRight},
      {"RLO PDF cut short counts as the right-to-left prefix", u"\u202E\u202C", roxRightToLeft, bpRightToLeft},
      {"LRM is a strong left-to-right character", u"\u200E" + kShalom, roxLeftToRightNatural, bpNone},
      {"RLM is a strong right-to-left character", u"\u200F" u"abc", roxRightToLeftNatural, bpNone},
      {"strong character outside the BMP (Gothic)", u"1 \U00010330", roxLeftToRightNatural, bpNone},
  };
  for (const auto& c : cases) {
    TvdBiDiPrefix prefix = bpNone;
    EXPECT_EQ(vdBiDiStringGetReadingOrderEx(c.text.data(), static_cast<int64_t>(c.text.size()), &prefix),
              c.extended)
        << c.why;
    EXPECT_EQ(prefix, c.prefix) << c.why;
    EXPECT_EQ(vdBiDiStringGetReadingOrderEx(c.text), c.extended) << c.why;
  }
}

TEST(vdBiDiStringTest, LengthLimitsTheScanAndMinusOneStopsAtNul) {
  const std::u16string text = u"123" + kShalom + u"abc";
  // The first three units are digits, so a limit of 3 decides nothing; a limit of 4 lets in the
  // first Hebrew letter.
  EXPECT_EQ(vdBiDiStringGetReadingOrderEx(text.data(), 3), roxUnknown);
  EXPECT_EQ(vdBiDiStringGetReadingOrderEx(text.data(), 4), roxRightToLeftNatural);
  const std::u16string nul = std::u16string(u"12") + u'\0' + u"abc";
  // With -1 the scan ends at the NUL after "12" and does not reach the Latin letters behind it.
  EXPECT_EQ(vdBiDiStringGetReadingOrderEx(nul.c_str(), -1), roxUnknown);
  EXPECT_EQ(vdBiDiStringGetReadingOrderEx(nullptr, -1), roxUnknown);
}

TEST(vdBiDiStringTest, SimpleOrderAndDirectionFollowTheExtendedOrder) {
  const struct {
    std::u16string text;
    TvdBiDiReadingOrder simple;
    bool rtl;
  } cases[] = {
      {u"abc", roLeftToRightNatural, false},
      {kShalom, roRightToLeftNatural, true},
      {kMarker + u"abc", roRightToLeft, true},
      {kLTRPrefix + kShalom, roLeftToRight, false},
      {u"123", roLeftToRightNatural, false},  // undecided: the interface default, left to right here
      {u"", roLeftToRightNatural, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(vdBiDiStringGetReadingOrder(c.text), c.simple);
    EXPECT_EQ(vdBiDiStringIsRTL(c.text), c.rtl);
  }
  // Takes the four simple orders to the extended type and back without loss. The extended type
  // also has roxUnknown, which has no simple counterpart and becomes the default.
  for (int o = 0; o < 4; ++o) {
    const auto order = static_cast<TvdBiDiReadingOrder>(o);
    EXPECT_EQ(vdBiDiReadingOrderFromEx(vdBiDiReadingOrderToEx(order)), order);
  }
  EXPECT_EQ(vdBiDiReadingOrderFromEx(roxUnknown), roLeftToRightNatural);
}

TEST(vdBiDiStringTest, InnerTextSkipsPrefixLroAndMarkAndClosingPdf) {
  int64_t start = 0;
  int64_t length = 0;
  bool lro = false;
  // The prefix takes 4 units and LRO and RLM one each, so 6 are skipped and the inner text starts
  // at position 7. The closing PDF is not counted in the length.
  const std::u16string ordered = kRTLPrefix + u"\u202D\u200F" + u"xyz\u202C";
  EXPECT_EQ(vdBiDiStringGetReadingOrderEx(ordered, start, length, lro), roxRightToLeft);
  EXPECT_EQ(start, 7);  // 1-based
  EXPECT_EQ(length, 3);
  EXPECT_TRUE(lro);
  // An LRO followed by letters is not a prefix cut short, so the order is the natural one of
  // "abc"; the LRO is still skipped and reported through `lro`.
  EXPECT_EQ(vdBiDiStringGetReadingOrderEx(u"\u202Dabc\u202C", start, length, lro), roxLeftToRightNatural);
  EXPECT_EQ(start, 2);
  EXPECT_EQ(length, 3);
  EXPECT_TRUE(lro);
}

TEST(vdBiDiStringTest, SettingAReadingOrderUsesTheMarkerOnlyAgainstTheFirstStrongCharacter) {
  // The outcome depends on the first strong character, not on the prefix already there. A full
  // right-to-left prefix before "abc" becomes the marker, because "a" alone reads left to right; a
  // left-to-right prefix there is simply dropped. Setting roLeftToRight on "abc" therefore leaves
  // no trace, and the text is later detected as natural.
  const struct {
    const char* why;
    std::u16string text;
    TvdBiDiReadingOrder wanted;
    // True asks for the text to be enclosed in LRO and PDF as well. An existing pair is not
    // doubled, and empty text stays empty.
    bool wrap;
    std::u16string expected;
  } cases[] = {
      {"right to left over Latin", u"abc", roRightToLeft, false, kMarker + u"abc"},
      {"left to right removes the marker again", kMarker + u"abc", roLeftToRight, false, u"abc"},
      {"natural left to right over Hebrew", kShalom, roLeftToRightNatural, false, kMarker + kShalom},
      {"already natural", u"abc", roLeftToRightNatural, false, u"abc"},
      {"explicit order the text already reads in needs no prefix", u"abc", roLeftToRight, false, u"abc"},
      {"digits alone take no marker", u"123", roRightToLeft, false, u"123"},
      {"empty stays empty", u"", roRightToLeft, true, u""},
      {"full prefix becomes the marker", kRTLPrefix + u"abc", roRightToLeft, false, kMarker + u"abc"},
      {"full prefix dropped when not needed", kLTRPrefix + u"abc", roLeftToRight, false, u"abc"},
      {"wrap encloses a rebuilt text", u"abc", roRightToLeft, true, kMarker + u"\u202Dabc\u202C"},
      {"wrap keeps an existing LRO and PDF", u"\u202Dabc\u202C", roRightToLeft, true,
       kMarker + u"\u202Dabc\u202C"},
  };
  for (const auto& c : cases) {
    std::u16string text = c.text;
    vdBiDiStringSetReadingOrder(text, c.wanted, c.wrap);
    EXPECT_EQ(text, c.expected) << c.why;
  }
  EXPECT_EQ(vdBiDiStringWithReadingOrder(u"abc", roRightToLeft), kMarker + u"abc");
}

TEST(vdBiDiStringTest, FullPrefixSwitchWritesTheFullPrefixes) {
  // The switch is global, so it is turned off again at the end; left on, later cases would get
  // full prefixes where they expect the marker. The checks between are EXPECT, not ASSERT, so that
  // a failure still reaches the reset.
  vdBiDiUTF8SupportEnabled = true;
  std::u16string text = u"abc";
  vdBiDiStringSetReadingOrder(text, roRightToLeft);
  EXPECT_EQ(text, kRTLPrefix + u"abc");
  // The old prefix is replaced, not stacked. Unlike with the marker, a prefix is written even
  // though "abc" already reads left to right.
  vdBiDiStringSetReadingOrder(text, roLeftToRight);
  EXPECT_EQ(text, kLTRPrefix + u"abc");
  vdBiDiUTF8SupportEnabled = false;
}

TEST(vdBiDiStringTest, RemovingThePrefixDeletesOnlyAWholePrefix) {
  // Removal is stricter than detection: U+202D alone is detected as the left-to-right prefix, but
  // here it stays in the text.
  const struct {
    const char* why;
    std::u16string text;
    std::u16string expected;
  } cases[] = {
      {"left-to-right prefix", kLTRPrefix + kShalom, kShalom},
      {"right-to-left prefix", kRTLPrefix + u"abc", u"abc"},
      {"marker", kMarker + u"abc", u"abc"},
      {"opening parenthesis is printable ASCII", u"(abc", u"(abc"},
      {"letter first", kShalom, kShalom},
      {"a prefix cut short stays", u"\u202D\u202C", u"\u202D\u202C"},
      {"LRO alone is not removed", u"\u202D", u"\u202D"},
      {"empty", u"", u""},
      {"only the first prefix goes", kMarker + kMarker + u"a", kMarker + u"a"},
  };
  for (const auto& c : cases) EXPECT_EQ(vdBiDiStringWithoutDirectionPrefix(c.text), c.expected) << c.why;
  // This overload also hands back the order the text had, which could no longer be told once the
  // marker is gone. The start value differs from the expected one to show that it is written.
  TvdBiDiReadingOrder before = roLeftToRightNatural;
  EXPECT_EQ(vdBiDiStringWithoutDirectionPrefix(kMarker + u"abc", before), u"abc");
  EXPECT_EQ(before, roRightToLeft);
}

// Keeps the typing order in memory and counts the writes, since the order alone cannot show
// whether an equal value was written or nothing was.
class FakeControl : public IvdInputOrderControl {
 public:
  TvdInputOrder GetInputOrder() const override { return order; }
  void SetInputOrder(TvdInputOrder value) override {
    order = value;
    ++writes;
  }
  TvdInputOrder order = eioLeftToRight;
  int writes = 0;
};

TEST(vdBiDiStringTest, ControlTextLosesPrefixAndDirectionControlsAndSetsTheTypingDirection) {
  FakeControl control;
  std::u16string shown;
  // The order is taken from the text before anything is stripped: the marker turns "a" around, so
  // the result is right to left, although the shown letters alone would read left to right. The
  // control's typing direction now carries what the text has lost.
  EXPECT_EQ(vdBiDiStringSetToControl(kMarker + u"a\u200Eb\u200Fc\u202A\u202B\u202C\u202D\u202E", &control, shown),
            roRightToLeft);
  EXPECT_EQ(shown, u"abc\u202C");  // PDF is not among the removed controls
  EXPECT_EQ(control.order, eioRightToLeft);

  EXPECT_EQ(vdBiDiStringSetToControl(u"abc", &control, shown), roLeftToRightNatural);
  EXPECT_EQ(control.order, eioLeftToRight);

  // Reset so that the count covers only the empty text, which must leave the typing direction as
  // it is.
  control.writes = 0;
  EXPECT_EQ(vdBiDiStringSetToControl(u"", &control, shown), roLeftToRightNatural);
  EXPECT_TRUE(shown.empty());
  EXPECT_EQ(control.writes, 0);

  EXPECT_EQ(vdBiDiGetComponentReadingOrder(nullptr), roLeftToRightNatural);
  // The way back from a control: the typed text has no prefix, so the control's order decides
  // whether a marker has to be added.
  control.order = eioRightToLeft;
  EXPECT_EQ(vdBiDiGetComponentReadingOrder(&control), roRightToLeft);
  EXPECT_EQ(vdBiDiStringWithReadingOrder(u"abc", &control), kMarker + u"abc");
}

TEST(vdBiDiStringTest, MirrorsPairsOfTheOldTableOnly) {
  const std::pair<char16_t, char16_t> pairs[] = {
      {u'(', u')'}, {u'<', u'>'}, {u'[', u']'}, {u'{', u'}'}, {u'\u00AB', u'\u00BB'}, {u'\u2039', u'\u203A'},
      {u'\u2264', u'\u2265'}, {u'\u3008', u'\u3009'}, {u'\uFF5F', u'\uFF60'},
  };
  for (const auto& [a, b] : pairs) {
    EXPECT_EQ(vdBiDiMirrorChar(a), b);
    EXPECT_EQ(vdBiDiMirrorChar(b), a);
  }
  EXPECT_EQ(vdBiDiMirrorChar(u'a'), u'a');
  // U+2E55/U+2E56 (square brackets with stroke) joined the table in Unicode 14.
  EXPECT_EQ(vdBiDiMirrorChar(u'\u2E55'), u'\u2E55');
  // Characters are swapped in place without reordering, and those without a partner stay: "(a<b]"
  // becomes ")a>b[".
  std::u16string text = u"(a<b]";
  vdBiDiMirrorChars(text);
  EXPECT_EQ(text, u")a>b[");
}

TEST(vdBiDiStringTest, CountsLettersByBlockAndAlphabeticProperty) {
  int64_t ltr = 0;
  int64_t rtl = 0;
  bool rtlFirst = false;
  // Digits and spaces count on neither side, leaving two Latin and four Hebrew letters. The result
  // says whether a letter was found at all.
  EXPECT_TRUE(vdBiDiStringCountCharactersLTRandRTL(u"12 " + kShalom + u" ab", &ltr, &rtlFirst, &rtl));
  EXPECT_EQ(ltr, 2);
  EXPECT_EQ(rtl, 4);
  EXPECT_TRUE(rtlFirst);
  EXPECT_TRUE(vdBiDiStringCountCharactersLTRandRTL(u"ab" + kShalom, &ltr, &rtlFirst, &rtl));
  EXPECT_FALSE(rtlFirst);
  EXPECT_FALSE(vdBiDiStringCountCharactersLTRandRTL(u"12 ,.", &ltr, &rtlFirst, &rtl));
  EXPECT_EQ(ltr, 0);
  // A null text sets the counts to -1, which keeps it apart from a text without letters, where
  // they are 0.
  EXPECT_FALSE(vdBiDiStringCountCharactersLTRandRTL(nullptr, 5, &ltr, &rtlFirst, &rtl));
  EXPECT_EQ(ltr, -1);
  EXPECT_EQ(rtl, -1);
  // A NUL ends the count even though the string's length goes beyond it, so the Hebrew word behind
  // it adds nothing.
  const std::u16string withNul = std::u16string(u"ab") + u'\0' + kShalom;
  EXPECT_TRUE(vdBiDiStringCountCharactersLTRandRTL(withNul, &ltr, &rtlFirst, &rtl));
  EXPECT_EQ(rtl, 0);
  // Only the first-letter flag wanted: the scan stops at the first letter.
  EXPECT_TRUE(vdBiDiStringCountCharactersLTRandRTL(kShalom + u"a", nullptr, &rtlFirst, nullptr));
  EXPECT_TRUE(rtlFirst);
}

TEST(vdBiDiStringTest, DisplayOrderReversesRightToLeftRunsAndMirrorsThem) {
  // A right-to-left run is reversed and its brackets are mirrored, so the brackets around the
  // Hebrew word still open on the left. In a right-to-left line, runs change places but a number
  // keeps its digit order: the 12 typed last ends up leftmost, still as 12. The marked "ab 12!"
  // keeps "ab 12" as one run and only the "!" moves.
  const struct {
    const char* why;
    std::u16string text;
    std::u16string expected;  // flag 1: no marks
  } cases[] = {
      {"Latin stays", u"abc", u"abc"},
      {"Hebrew word reversed", kAlefBet, u"\u05D1\u05D0"},
      {"brackets in a right-to-left run are mirrored", u"(" + kAlefBet + u")", u"(\u05D1\u05D0)"},
      {"number keeps its order inside Hebrew", kAlefBet + u" 12", u"12 \u05D1\u05D0"},
      {"Hebrew inside a left-to-right line", u"a " + kAlefBet + u" b", u"a \u05D1\u05D0 b"},
      {"marker makes Latin read right to left", kMarker + u"ab 12!", u"!ab 12"},
      {"direction controls are dropped", u"a\u200Eb\u202Ac\u202C", u"abc"},
      {"empty", u"", u""},
  };
  for (const auto& c : cases) {
    std::u16string out;
    // The same roLeftToRight is passed for each row, yet Hebrew and marked texts are laid out
    // right to left: the text's own order goes before the argument.
    vdBiDiStringGetDeviceOrdered(c.text, roLeftToRight, vdBiDiNoPrefixInOutput, out);
    EXPECT_EQ(out, c.expected) << c.why;
  }
}

TEST(vdBiDiStringTest, DisplayOrderOutputCarriesPrefixAndReadsBackAsAlreadyOrdered) {
  std::u16string out;
  vdBiDiStringGetDeviceOrdered(kAlefBet + u" (1)", roLeftToRight, 0, out);
  // The parentheses trade places when the run is reversed and are mirrored as well, so "(1)" looks
  // unchanged while it moves to the left of the Hebrew. The leading U+200F marks the line as right
  // to left.
  const std::u16string body = u"\u200F(1) \u05D1\u05D0";
  EXPECT_EQ(out, kRTLPrefix + u"\u202D" + body + u"\u202C");
  // Already ordered text is output unchanged between its controls.
  std::u16string again;
  // The first output goes in again here; reversing it a second time would put the Hebrew letters
  // back into typing order.
  vdBiDiStringGetDeviceOrdered(out, roLeftToRight, vdBiDiNoPrefixInOutput, again);
  EXPECT_EQ(again, u"(1) \u05D1\u05D0");
  const TvdBiDiDeviceOrderedText inner = vdBiDiStringGetDeviceOrderedInternal(out, 0);
  EXPECT_TRUE(inner.rightToLeft);
  EXPECT_EQ(inner.rtlCount, 2);

  // The lines are joined under a single prefix and one LRO and PDF pair. Each line that has text
  // starts with a mark for its own direction, U+200E or U+200F, and the empty one adds nothing.
  const std::vector<std::u16string> lines = {u"ab", u"", kAlefBet};
  vdBiDiStringGetDeviceOrdered(lines, roLeftToRight, out, 0);
  EXPECT_EQ(out, kLTRPrefix + u"\u202D\u200Eab\u200F\u05D1\u05D0\u202C");
  // With nothing but empty lines the output is empty, not a bare prefix with its controls.
  vdBiDiStringGetDeviceOrdered(std::vector<std::u16string>{u"", u""}, roLeftToRight, out, 0);
  EXPECT_TRUE(out.empty());
}

TEST(vdBiDiStringTest, WrongLayoutTextIsConvertedPositionForPosition) {
  std::u16string text = u"akuo";
  // Layout 0 is the Latin one and 1 the Hebrew one; a character is replaced by the one on the same
  // key, so "akuo" gives the four letters of the Hebrew word and the way back restores it.
  convertTypedText(text, 0, 1, false);
  EXPECT_EQ(text, u"\u05E9\u05DC\u05D5\u05DD");
  convertTypedText(text, 1, 0, false);
  EXPECT_EQ(text, u"akuo");
  std::u16string upper = u"AK1";
  // The last argument decides about capitals: with true "AK" is left alone, with false it is
  // converted like "ak". The digit stays the same either way.
  convertTypedText(upper, 0, 1, true);
  EXPECT_EQ(upper, u"AK1");
  convertTypedText(upper, 0, 1, false);
  EXPECT_EQ(upper, u"\u05E9\u05DC" u"1");
  std::u16string out;
  convertTypedTextW(u"a", 0, 7, out, false);  // unknown layout: empty table, nothing changes
  EXPECT_EQ(out, u"a");
  EXPECT_TRUE(getKeyboardChar(2).empty());
  EXPECT_EQ(getKeyboardChar(0).size(), 30u);
}

}  // namespace
}  // namespace vd
