// The list dialogs' preview helpers: a document painted at a width and the rounding of their indent
// arithmetic.
#include "lib/richmemo/dialogs/vdRVPreview.h"

#include <gtest/gtest.h>

#include "lib/richview/engine/RVData.h"

namespace vd {
namespace {

// Checks the rounding and the page painting behind the list previews. Exact halves go to the even
// neighbour, 2.5 to 2 and 3.5 to 4, and 1e12, too large for an int, stops at 1000000000. The
// painted page must have the asked size and show text.
TEST(vdRVPreview, RoundsHalvesToEven) {
  const struct {
    double value;
    int want;
  } cases[] = {{2.5, 2}, {3.5, 4}, {-2.5, -2}, {2.4, 2}, {2.6, 3}, {0.5, 0}, {1e12, 1000000000}};
  for (const auto& c : cases) EXPECT_EQ(roundHalfEven(c.value), c.want) << c.value;
}

TEST(vdRVPreview, PaintsTheFirstPageAtTheWidth) {
  TRVStyle sheet;
  TRVListLevel& level = sheet.ListStyles.Add().AddLevel();
  level.ListType = rvlstDecimal;
  level.FormatString = "%s.";
  TRVDocument document(&sheet);
  for (int i = 0; i < 40; ++i) {
    document.AddListMarker(0, 0, 1, false, 0);
    document.AddText(u"a line of text that wraps in a narrow picture", 0, -1);
  }
  const QImage picture = paintRVDocumentPage(document, QSize(90, 125), Qt::white);
  EXPECT_EQ(picture.size(), QSize(90, 125));
  EXPECT_EQ(document.Qt()->textWidth(), 90);
  int ink = 0;
  for (int y = 0; y < picture.height(); ++y)
    for (int x = 0; x < picture.width(); ++x) ink += picture.pixel(x, y) != QColor(Qt::white).rgb();
  // Only pixels that differ from white count, so a picture left blank gives 0 and fails.
  EXPECT_GT(ink, 200);
}

}  // namespace
}  // namespace vd
