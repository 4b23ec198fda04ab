/*
 * Checks the word wrapping of UTF-16 text, which replaces the hard line breaks by a given string
 * and inserts the same string where a line grows longer than the column. The tables cover the
 * kinds of hard break, the places where a line may be split, links that must stay whole and
 * direction marks that are repeated after an inserted break.
 */
#include "lib/text/vdWordWrap.h"

#include <gtest/gtest.h>

namespace vd {
namespace {

// One row: the text, the column to wrap at and the full expected result.
struct WrapCase {
  std::u16string text;
  int64_t column;
  std::u16string expected;
  const char* why;
};

// A pair of CR and LF in either order is read as one break, from left to right: in LF CR LF the
// first two form a pair and the last LF is a second break.
TEST(vdWordWrap, ReplacesEveryHardLineBreak) {
  const WrapCase cases[] = {
      {u"a\r\nb\n\rc\rd\ne\u2028f\u2029g", 0, u"a|b|c|d|e|f|g", "CR LF and LF CR are one break each"},
      {u"a\n\nb", 0, u"a||b", "two LFs are two breaks"},
      {u"a\r\n\r\nb", 0, u"a||b", "two CR LF pairs"},
      {u"a\n\r\nb", 0, u"a||b", "LF CR, then a lone LF"},
      {u"ab\n", 0, u"ab|", "a final break"},
      {u"", 0, u"", "empty text"},
      {u"hello world again", 0, u"hello world again", "column 0 never wraps"},
      {u"hello world again", -3, u"hello world again", "nor does a negative column"},
  };
  // The visible "|" as break string makes it easy to count the breaks in a result.
  for (const auto& c : cases) EXPECT_EQ(WideWrapTextEx(c.text, u"|", c.column, false), c.expected) << c.why;
}

// With column 8, "hello world" would need 11 characters, so the line is split after "hello ". The
// column is no hard limit: "12,50 " has 6 characters at column 5, since the blank stays on its
// line.
TEST(vdWordWrap, BreaksLongLinesWhereTheTextAllows) {
  const WrapCase cases[] = {
      {u"hello world again", 8, u"hello \r\nworld \r\nagain", "after the space; the space stays on the line"},
      {u"short", 8, u"short", "a line that fits"},
      {u"exactly8", 8, u"exactly8", "a line of exactly the column"},
      {u"one two\nthree four", 5, u"one \r\ntwo\r\nthree \r\nfour", "every line is wrapped on its own"},
      {u"abcdefghij", 3, u"abcdefghij", "a word without any break stays whole"},
      {u"ab(cd efgh", 4, u"ab\r\n(cd \r\nefgh", "before an opening bracket, never after it"},
      {u"x 12,50 euro", 5, u"x \r\n12,50 \r\neuro", "not between a comma and a digit"},
      {u"x 2.5 -3 y", 3, u"x \r\n2.5 -3 \r\ny",
       "not between a full stop or a hyphen and a digit, nor before the hyphen"},
      {u"abc, def", 3, u"abc, \r\ndef", "no break before punctuation; the line runs over the column"},
      {u"see abcdefghij-klmnop now", 16, u"see abcdefghij-\r\nklmnop now", "after a hyphen in a word"},
      {u"aa\u00A0bb cc", 4, u"aa\u00A0bb \r\ncc", "not on either side of a no-break space"},
      {u"\u00ABab\u00BB cd", 3, u"\u00ABab\u00BB \r\ncd", "guillemets are brackets"},
  };
  for (const auto& c : cases) EXPECT_EQ(WideWrapTextEx(c.text, u"\r\n", c.column, false), c.expected) << c.why;
}

// The web address has 24 characters, more than the column of 20, and contains hyphens that would
// allow a break in a plain word. It still gets a line of its own, unbroken.
TEST(vdWordWrap, NeverBreaksInsideALink) {
  const WrapCase cases[] = {
      {u"see http://example.com/a-b-c now", 20, u"see \r\nhttp://example.com/a-b-c \r\nnow", "web address"},
      {u"mail me at john.smith@example.com today", 20,
       u"mail me at \r\njohn.smith@example.com \r\ntoday", "e-mail address"},
      {u"go to www.example-site.org.", 12, u"go to \r\nwww.example-site.org.", "host prefix, final full stop"},
  };
  for (const auto& c : cases) EXPECT_EQ(WideWrapTextEx(c.text, u"\r\n", c.column, false), c.expected) << c.why;
}

TEST(vdWordWrap, CarriesDirectionMarksOverInsertedBreaks) {
  struct MarkCase {
    std::u16string text;
    int64_t column;
    // Whether the direction marks U+200E and U+200F are repeated after inserted breaks.
    bool marks;
    std::u16string expected;
    const char* why;
  };
  const MarkCase cases[] = {
      {u"\u200F\u200Faaa bbb ccc", 5, true, u"\u200F\u200Faaa \r\n\u200F\u200Fbbb \r\n\u200F\u200Fccc",
       "a right-to-left paragraph repeats its two marks on every wrapped line"},
      {u"\u200F\u200Faaa bbb ccc", 5, false, u"\u200F\u200Faaa \r\nbbb \r\nccc", "without the flag: no marks"},
      {u"aaa \u200Ebbb ccc", 4, true, u"aaa \r\n\u200Ebbb \r\n\u200Eccc",
       "no paragraph direction: only the direction in effect, from the line where it was set on"},
      {u"\u200F\u200Fab\ncd ef", 3, true, u"\u200F\u200Fab\r\ncd \r\nef",
       "hard breaks get no marks and the next line has its own direction"},
  };
  for (const auto& c : cases) EXPECT_EQ(WideWrapTextEx(c.text, u"\r\n", c.column, c.marks), c.expected) << c.why;
}

}  // namespace
}  // namespace vd
