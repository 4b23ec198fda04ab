// Mirroring an HTML page for a right-to-left interface: the body's direction and the order of table cells.
#include "lib/richview/html/filler/HTMLMirroring.h"

#include <gtest/gtest.h>

namespace {

using vd::oldhtml::MirrorHtml;

// Each case gives the complete expected text, so markup the mirroring has no reason to touch must
// come back character for character. In the TH case the row H, A, B becomes H, B, A: the TD cells
// swap among themselves while the heading cell stays first.
TEST(HTMLMirroring, Pages) {
  struct Case {
    std::u16string in, out;
    const char* why;
  } cases[] = {
      {u"<body><table><tr><td>A</td><td>B</td><td>C</td></tr></table></body>",
       u"<body dir=rtl><table><tr><td>C</td><td>B</td><td>A</td></tr></table></body>",
       "a body without dir becomes right to left and its rows reverse"},
      {u"<body dir=ltr><table><tr><td>A</td><td>B</td></tr></table></body>",
       u"<body dir=ltr><table dir=rtl><tr><td>B</td><td>A</td></tr></table></body>",
       "a left-to-right body: tables without dir get one and reverse"},
      {u"<body dir=\"ltr\"><table dir=\"ltr\"><tr><td>A</td><td>B</td></tr></table></body>",
       u"<body dir=\"ltr\"><table dir=\"ltr\"><tr><td>A</td><td>B</td></tr></table></body>",
       "a table with its own dir stays"},
      {u"<BODY><TABLE><TR><TD>A</TD><TD>B</TD></TR></TABLE></BODY>",
       u"<BODY dir=rtl><TABLE><TR><TD>B</TD><TD>A</TD></TR></TABLE></BODY>", "upper-case tags"},
      {u"<body><table><tr><th>H</th><td>A</td><td>B</td></tr></table></body>",
       u"<body dir=rtl><table><tr><th>H</th><td>B</td><td>A</td></tr></table></body>", "TH cells keep their places"},
      {u"<body><table><tr><td>A<table><tr><td>x</td><td>y</td></tr></table></td><td>B</td></tr></table></body>",
       u"<body dir=rtl><table><tr><td>B</td><td>A<table><tr><td>y</td><td>x</td></tr></table></td></tr></table></body>",
       "a table in a cell is mirrored too"},
      {u"plain text without tags", u"plain text without tags", "nothing to mirror"},
      {u"<table><tr><td>A<td>B</tr></table>", u"<table><tr><td>A<td>B</tr></table>", "cells without end tags stay"},
  };
  for (const Case& c : cases) EXPECT_EQ(MirrorHtml(c.in), c.out) << c.why;
}

// Five hundred tables stand inside one another, each in the second cell of the one around it, so
// every level has two cells to swap.
TEST(HTMLMirroring, DeepNestingNeedsNoStack) {
  std::u16string html = u"<body>";
  const int depth = 500;
  for (int i = 0; i < depth; ++i) html += u"<table><tr><td>a</td><td>";
  for (int i = 0; i < depth; ++i) html += u"</td></tr></table>";
  html += u"</body>";
  const std::u16string out = MirrorHtml(html);
  // The text grows by the 8 characters of " dir=rtl", added once to the body. Swapping cells moves
  // text without changing its length, and no table gets a dir of its own here.
  EXPECT_EQ(out.size(), html.size() + 8);
}

TEST(HTMLMirroring, TextHelpers) {
  // Positions count from 1 and 0 means not found. The search ignores case, so "<TD" is found at
  // character 2 of "x<td>"; starting at 3 is already past it.
  EXPECT_EQ(vd::oldhtml::WidePosText(u"<TD", u"x<td>", 1), 2u);
  EXPECT_EQ(vd::oldhtml::WidePosText(u"<td", u"x<td>", 3), 0u);
  EXPECT_EQ(vd::oldhtml::WidePosText(u"", u"abc", 1), 0u);
  EXPECT_EQ(vd::oldhtml::WidePosText(u"abcd", u"abc", 1), 0u);
  std::u16string t = u"abcdef";
  EXPECT_TRUE(vd::oldhtml::ReplaceString(t, 0, 2, u"X"));
  EXPECT_EQ(t, u"Xcdef");
  // Position 6 is one past the five characters of "Xcdef", so the text is appended.
  EXPECT_TRUE(vd::oldhtml::ReplaceString(t, 6, 1, u"!"));
  EXPECT_EQ(t, u"Xcdef!");
  // A count past the end is cut to what is left: from position 5 "f!" goes and "?" takes its
  // place.
  EXPECT_TRUE(vd::oldhtml::ReplaceString(t, 5, 100, u"?"));
  EXPECT_EQ(t, u"Xcde?");
  EXPECT_FALSE(vd::oldhtml::ReplaceString(t, 1, 0, u"x"));
  // The second "</a>" starts at character 11. A third does not exist, which gives 0.
  EXPECT_EQ(vd::oldhtml::GetTagPos(u"<a><a></a></a>", 1, u"<a>", 2, u"</a>"), 11u);
  EXPECT_EQ(vd::oldhtml::GetTagPos(u"<a><a></a></a>", 1, u"<a>", 3, u"</a>"), 0u);
}

}  // namespace
