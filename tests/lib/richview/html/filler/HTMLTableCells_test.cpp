// The count of table cells ahead of the fill, against the cells the filler makes of the same page.
#include "lib/richview/html/filler/HTMLTableCells.h"

#include <gtest/gtest.h>

#include <QString>
#include <string>

#include "lib/richview/engine/RVData.h"
#include "tests/lib/richview/html/filler/FillerFixture.h"

namespace {

std::string repeated(const std::string& piece, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += piece;
  return out;
}

// A row of `cells` cells written out in full.
std::string row(int cells, const std::string& text = "x") {
  return "<tr>" + repeated("<td>" + text + "</td>", cells) + "</tr>";
}

int64_t counted(const std::string& html, int64_t enough = 1'000'000,
                int64_t tableBound = vd::TRVCellLimits{}.PerTable) {
  std::u16string page = QString::fromStdString(html).toStdU16String();
  return vd::oldhtml::LeastTableCellPeak(page, 1, enough, tableBound, vd::test::fixedFonts());
}

TEST(HtmlTableCells, CountsWhatTheFillerMakesAndNeverMore) {
  const std::string twoCells = "<table>" + row(2) + "</table>";
  const struct {
    const char* why;
    std::string html;
    int64_t counted;   // the count ahead of the fill (the most cells held at once)
    int64_t document;  // the cells the filler's document ends with
  } cases[] = {
      {"rows times the widest row", "<table>" + row(2) + row(3) + "</table>", 6, 6},
      {"tables add up, with paragraphs, blocks, phrase tags and pictures around and in them",
       "<p>T</p>" + twoCells +
           "<div><b>x</b></div><table><tbody><tr><td><b>a</b><br><img src=none></td>"
           "<th><a href='#'>b</a></th></tr></tbody></table>",
       4, 4},
      {"a row without cells holds a row of cells until the filler removes it", "<table>" + row(1) + "<tr></tr></table>",
       2, 1},
      {"a wide row makes as many columns", "<table>" + row(250) + "</table>", 250, 250},
      {"rows go on past the 20,000 cells the filler once stopped at",
       "<table>" + row(4) + repeated(row(4), 5000) + "</table>", 20004, 20004},
      {"elements closed before a table leave room for it", repeated("<span>x</span>", 600) + twoCells, 2, 2},
      {"600 elements left open: the filler opens no table past 512, and the count stops",
       repeated("<span>", 600) + twoCells, 0, 0},
      {"a cell left open stops the count after the row it is in", twoCells + "<table><tr><td>a<td>b</table>", 3, 4},
      {"a span stops the count after the row it begins", twoCells + "<table><tr><td colspan=2>a</td></tr></table>", 3,
       4},
      {"a table in a cell stops the count", twoCells + "<table><tr><td><table>" + row(1) + "</table></td></tr></table>",
       3, 4},
      {"rows outside a table stop the count", "<tr><td>x</td></tr>" + twoCells, 0, 2},
      {"tables in comments, scripts, style sheets and objects are no tables",
       "<!-- " + twoCells + " --><script>" + twoCells + "</script><style>/* </style>" + twoCells +
           " */</style><object>" + twoCells + "</object>" + twoCells,
       2, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(counted(c.html), c.counted);
    EXPECT_EQ(vd::test::importPage(std::string_view(c.html))->document->CellCount(), c.document);
  }
}

TEST(HtmlTableCells, StopsOncePastEnough) {
  const std::string html = repeated("<table>" + row(10) + "</table>", 1000);
  EXPECT_EQ(counted(html, 25), 26) << "ends at the cell that passes it";
  EXPECT_EQ(counted(html), 10000);
}

TEST(HtmlTableCells, StopsBeforeATablePastThePerTableBound) {
  // The filler refuses such a table with the per-table reason: the count keeps what it held up to there.
  const std::string before = "<table>" + row(3) + "</table>";
  EXPECT_EQ(counted(before + "<table>" + repeated(row(3), 4) + "</table>", 1'000'000, 10), 3 + 9) << "rows";
  EXPECT_EQ(counted(before + "<table>" + row(11) + "</table>", 1'000'000, 10), 3 + 10) << "columns";
  EXPECT_EQ(counted(before + "<table>" + repeated(row(2), 5) + "</table>", 1'000'000, 10), 13) << "at the bound";
}

TEST(HtmlTableCells, ThePagesTooShortToPassABoundHoldNoDenserTables) {
  // The densest tables written out in full: empty cells, as many rows as columns, the per-table bound reached.
  for (const int64_t bound : {int64_t{20000}, vd::TRVCellLimits{}.PerTable}) {
    SCOPED_TRACE(bound);
    int side = 1;
    while (static_cast<int64_t>(side + 1) * (side + 1) <= bound) ++side;
    const std::string dense = "<table>" + row(side, "") + repeated(row(1, ""), side - 1) + "</table>";
    const int64_t cells = counted(dense, 1'000'000, bound);
    EXPECT_EQ(cells, static_cast<int64_t>(side) * side);
    EXPECT_LE(cells, static_cast<int64_t>(dense.size()) * vd::oldhtml::MostCountedCellsPerCharacter(bound));
  }
}

}  // namespace
