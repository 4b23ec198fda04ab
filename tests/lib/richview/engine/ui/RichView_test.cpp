// The read-only view shows the sample document offscreen (the test writes a screenshot to look at), never
// loads anything by itself, and reports link clicks to its owner.
#include "lib/richview/engine/ui/RichView.h"

#include <gtest/gtest.h>

#include <QAbstractScrollArea>
#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QDir>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextLayout>
#include <QUrl>

#include <memory>
#include <utility>
#include <vector>

#include "lib/richview/engine/RVData.h"
#include "lib/richview/engine/RVDump.h"
#include "tests/lib/richview/engine/SampleDocument.h"
#include "tests/support/TestSandbox.h"

namespace vd {
namespace {

// Takes a picture of what the view shows, saves it as "<name>_<n>.png" in the temporary folder to look at, and
// counts its red pixels (the sample's hover colour and border colour).
class TRedPixelCount {
 public:
  TRedPixelCount(QAbstractScrollArea& view, QString name) : view_(view), name_(std::move(name)) {}
  int operator()() {
    const QImage shot = view_.viewport()->grab().toImage();
    shot.save(QString::fromStdString(
        test::picturePath(QStringLiteral("%1_%2.png").arg(name_).arg(shots_++).toStdString()).string()));
    int count = 0;
    for (int y = 0; y < shot.height(); ++y)
      for (int x = 0; x < shot.width(); ++x) {
        const QColor p = shot.pixelColor(x, y);
        if (p.red() > 150 && p.green() < 90 && p.blue() < 90) ++count;
      }
    return count;
  }

 private:
  QAbstractScrollArea& view_;
  QString name_;
  int shots_ = 0;
};

class RichViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::fillSampleStyles(sheet);
    view.SetStyle(&sheet);
    view.resize(520, 560);
  }
  TRVStyle sheet;
  TRichView view;
};

TEST_F(RichViewTest, ShowsTheSampleDocument) {
  test::fillSampleDocument(view.Document());
  const std::string dump = DumpItems(view.Document());
  view.show();
  QApplication::processEvents();
  const QImage shot = view.grab().toImage();
  const QString path = QString::fromStdString(test::picturePath("vd_richview_sample.png").string());
  ASSERT_TRUE(shot.save(path));
  std::printf("screenshot: %s\n", qPrintable(path));
  // The red rule, the picture's blue and the list marker's red are painted.
  int red = 0, blue = 0;
  for (int y = 0; y < shot.height(); ++y)
    for (int x = 0; x < shot.width(); ++x) {
      const QColor c = shot.pixelColor(x, y);
      if (c.red() > 200 && c.green() < 60 && c.blue() < 60) ++red;
      if (c == QColor(0x30, 0x80, 0xC0)) ++blue;
    }
  EXPECT_GT(red, 300);
  EXPECT_GT(blue, 200);
  EXPECT_EQ(DumpItems(view.Document()), dump);
}

TEST_F(RichViewTest, NeverLoadsAndReportsLinks) {
  EXPECT_FALSE(view.loadResource(QTextDocument::ImageResource, QUrl(QStringLiteral("file:///etc/passwd"))).isValid());
  std::u16string asked;
  view.OnImageRequest = [&](const std::u16string& name) {
    asked = name;
    return test::samplePicture();
  };
  view.Document().AddText(u"click ", 0, 0);
  view.Document().AddText(u"here", 3, -1, u"http://example.com/");
  view.Document().AddPicture(u"by-name", QImage());
  view.show();
  QApplication::processEvents();
  view.grab();
  EXPECT_EQ(asked, u"by-name");
  QSignalSpy jumps(&view, &TRichView::jump);
  const int position = view.Document().PositionOf(1, 2);
  QTextCursor c(view.document());
  c.setPosition(position);
  const QPoint point = view.cursorRect(c).center();
  QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, point);
  ASSERT_EQ(jumps.count(), 1);
  EXPECT_EQ(jumps[0][0].toString(), QStringLiteral("http://example.com/"));
  EXPECT_EQ(jumps[0][2].toInt(), 1);
}

// A link under the mouse takes its style's hover colour (painted, the document unchanged); moving off it
// or leaving the view takes it back; plain text has no hover look.
TEST_F(RichViewTest, LinksShowTheirHoverColour) {
  view.Document().AddText(u"plain text ", 0, 0);
  view.Document().AddText(u"a link here", 3, -1, u"http://example.com/");
  view.show();
  QApplication::processEvents();
  const std::string dump = DumpItems(view.Document());
  auto pointAt = [&](int item, int offset) {
    QTextCursor c(view.document());
    c.setPosition(view.Document().PositionOf(item, offset));
    return view.cursorRect(c).center() + QPoint(2, 0);
  };
  TRedPixelCount redPixels(view, QStringLiteral("vd_richview_link_hover"));
  EXPECT_EQ(redPixels(), 0);
  QTest::mouseMove(view.viewport(), pointAt(1, 4));
  QApplication::processEvents();
  ASSERT_EQ(view.extraSelections().size(), 1);
  EXPECT_EQ(view.extraSelections()[0].cursor.selectedText(), QStringLiteral("a link here"));
  EXPECT_GT(redPixels(), 20);
  EXPECT_EQ(DumpItems(view.Document()), dump);
  QTest::mouseMove(view.viewport(), pointAt(0, 3));
  QApplication::processEvents();
  EXPECT_TRUE(view.extraSelections().isEmpty());
  EXPECT_EQ(redPixels(), 0);
  QTest::mouseMove(view.viewport(), pointAt(1, 4));
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(view.viewport(), &leave);
  EXPECT_TRUE(view.extraSelections().isEmpty());
}

// Markers of one level line up by their alignment: "9." and "10." share their left edge, their centre or
// their right edge at the marker indent, and the text after them starts at the same place.
TEST(RichViewMarkers, AlignAtTheMarkerIndent) {
  struct Case {
    TRVMarkerAlignment alignment;
    int leftIndent;
    const char* name;
  } cases[] = {
      {rvmaLeft, 120, "left"},
      {rvmaCenter, 120, "centre"},
      {rvmaRight, 120, "right"},
      {rvmaRight, 70, "right, ending just before the text"},  // the marker lies before its indent: no push
  };
  for (const Case& c : cases) {
    TRVStyle sheet;
    TRVListLevel& level = sheet.ListStyles.Add().AddLevel();
    level.ListType = rvlstDecimal;
    level.FormatString = "%s.";
    level.MarkerIndent = 60;
    level.LeftIndent = c.leftIndent;
    level.MarkerAlignment = c.alignment;
    level.Font.Color = test::kRed;
    level.Font.Size = 14;
    TRichView view;
    view.SetStyle(&sheet);
    view.resize(400, 200);
    TRVDocument& doc = view.Document();
    doc.AddListMarker(0, 0, 9, true, 0);
    doc.AddText(u"nine", 0);
    doc.AddListMarker(0, 0);
    doc.AddText(u"ten", 0);
    view.show();
    QApplication::processEvents();
    const QImage shot = view.viewport()->grab().toImage();
    // The red columns of each marker's line.
    auto extent = [&](int item) {
      QTextCursor cursor(view.document());
      cursor.setPosition(doc.PositionOf(item, 0));
      const QRect line = view.cursorRect(cursor);
      int left = shot.width(), right = -1;
      for (int y = line.top(); y <= line.bottom(); ++y)
        for (int x = 0; x < shot.width(); ++x) {
          const QColor p = shot.pixelColor(x, y);
          if (p.red() > 150 && p.green() < 90 && p.blue() < 90) {
            left = std::min(left, x);
            right = std::max(right, x);
          }
        }
      return std::make_pair(left, right);
    };
    const auto nine = extent(0);
    const auto ten = extent(2);
    ASSERT_GE(nine.second, 0) << c.name;
    ASSERT_GE(ten.second, 0) << c.name;
    EXPECT_GT(ten.second - ten.first, nine.second - nine.first) << c.name;
    if (c.alignment == rvmaLeft) { EXPECT_NEAR(nine.first, ten.first, 1) << c.name; }
    if (c.alignment == rvmaRight) { EXPECT_NEAR(nine.second, ten.second, 1) << c.name; }
    if (c.alignment == rvmaCenter) { EXPECT_NEAR(nine.first + nine.second, ten.first + ten.second, 2) << c.name; }
    // The text after the markers starts at the same place.
    QTextCursor a(view.document()), b(view.document());
    a.setPosition(doc.PositionOf(1, 1));
    b.setPosition(doc.PositionOf(3, 1));
    EXPECT_EQ(view.cursorRect(a).left(), view.cursorRect(b).left()) << c.name;
  }
}

// A paragraph border is drawn around the paragraph's text, in a table cell as at the top level.
TEST(RichViewBorders, AroundTheTextInCellsToo) {
  TRVStyle sheet;
  TParaInfo& boxed = sheet.ParaStyles.Add();
  boxed.Border.Style = rvbSingle;
  boxed.Border.Color = test::kRed;
  boxed.Border.Width = 1;
  boxed.Border.BorderOffsets = {3, 3, 3, 3};
  boxed.LeftIndent = 10;
  boxed.RightIndent = 10;
  TRichView view;
  view.SetStyle(&sheet);
  view.resize(500, 300);
  TRVDocument& doc = view.Document();
  auto table = std::make_unique<TRVTableItemInfo>(1, 2);
  table->CellPadding = 8;
  table->Cells(0, 0)->AddText(u"left cell", 0, 0);
  table->Cells(0, 1)->AddText(u"boxed cell text", 0, 1);
  doc.AddText(u"boxed top-level text", 0, 1);
  TRVTableItemInfo* added = doc.AddTable(std::move(table));
  view.show();
  QApplication::processEvents();
  const QImage shot = view.viewport()->grab().toImage();
  shot.save(QString::fromStdString(test::picturePath("vd_richview_borders.png").string()));
  // The red box around a paragraph's text: its extent on the rows of the text and the columns of the text.
  auto boxAround = [&](TCustomRVData& data) {
    QTextCursor first(view.document()), last(view.document());
    first.setPosition(data.PositionOf(0, 1));
    last.setPosition(data.PositionOf(0, data.GetOffsAfterItem(0)));
    const QRect a = view.cursorRect(first), b = view.cursorRect(last);
    const int midY = (a.top() + a.bottom()) / 2;
    const int midX = (a.left() + b.right()) / 2;
    auto red = [&](int x, int y) {
      const QColor p = shot.pixelColor(x, y);
      return p.red() > 150 && p.green() < 90 && p.blue() < 90;
    };
    int left = -1, right = -1, top = -1, bottom = -1;
    for (int x = a.left(); x >= 0 && left < 0; --x) if (red(x, midY)) left = x;
    for (int x = b.right(); x < shot.width() && right < 0; ++x) if (red(x, midY)) right = x;
    for (int y = midY; y >= 0 && top < 0; --y) if (red(midX, y)) top = y;
    for (int y = midY; y < shot.height() && bottom < 0; ++y) if (red(midX, y)) bottom = y;
    struct Box {
      int left, top, bottom, right;  // gaps between the text and the border; -1: no border there
    };
    return Box{left >= 0 ? a.left() - left : -1, top >= 0 ? a.top() - top : -1,
               bottom >= 0 ? bottom - a.bottom() : -1, right >= 0 ? right - b.right() : -1};
  };
  for (TCustomRVData* data : {static_cast<TCustomRVData*>(&doc), static_cast<TCustomRVData*>(added->Cells(0, 1))}) {
    const auto box = boxAround(*data);
    const char* where = data == &doc ? "top level" : "cell";
    EXPECT_NEAR(box.left, 3, 1) << where;
    EXPECT_NEAR(box.top, 3, 1) << where;
    EXPECT_NEAR(box.bottom, 3, 1) << where;
    EXPECT_GE(box.right, 2) << where << ": the border passes right of the text";
  }
  // In the cell the text column ends where the text does.
  EXPECT_LE(boxAround(*added->Cells(0, 1)).right, 6);
}


// Only the paragraphs near the painted area are looked at: scrolled far down, a boxed paragraph there and one in
// the right cell of a table row whose left cell starts above the view still get their borders.
TEST(RichViewBorders, DrawnWhereTheViewIsScrolledTo) {
  TRVStyle sheet;
  TParaInfo& boxed = sheet.ParaStyles.Add();
  boxed.Border.Style = rvbSingle;
  boxed.Border.Color = test::kRed;
  boxed.Border.Width = 1;
  boxed.Border.BorderOffsets = {3, 3, 3, 3};
  TRichView view;
  view.SetStyle(&sheet);
  view.resize(400, 200);
  TRVDocument& doc = view.Document();
  for (int i = 0; i < 300; ++i) doc.AddText(u"plain paragraph", 0, 0);
  TRVTableItemInfo* table = doc.AddTable(1, 2, 0);
  for (int i = 0; i < 30; ++i) table->Cells(0, 0)->AddText(u"left", 0, 0);
  table->Cells(0, 1)->AddText(u"boxed in a cell", 0, 1);
  doc.AddText(u"boxed at the end", 0, 1);
  view.show();
  QApplication::processEvents();
  TRedPixelCount redPixels(view, QStringLiteral("vd_richview_borders_scrolled"));
  view.verticalScrollBar()->setValue(0);
  QApplication::processEvents();
  EXPECT_EQ(redPixels(), 0) << "no boxed paragraph at the top";
  // The cell's paragraph at the view's top: the table row starts above it.
  QTextCursor cell(view.document());
  cell.setPosition(table->Cells(0, 1)->PositionOf(0, 1));
  view.verticalScrollBar()->setValue(view.verticalScrollBar()->value() + view.cursorRect(cell).top() - 20);
  QApplication::processEvents();
  EXPECT_GT(redPixels(), 20) << "the cell's border";
  view.verticalScrollBar()->setValue(view.verticalScrollBar()->maximum());
  QApplication::processEvents();
  EXPECT_GT(redPixels(), 20) << "the last paragraph's border";
}

// Counts the resizes of a view's viewport while the view shows a given document.
class TViewportResizes : public QObject {
 public:
  TViewportResizes(QTextEdit& view, const QTextDocument* shown) : view_(view), shown_(shown) {
    view_.viewport()->installEventFilter(this);
  }
  ~TViewportResizes() override { view_.viewport()->removeEventFilter(this); }
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Resize && view_.document() == shown_) ++count;
    return false;
  }
  int count = 0;

 private:
  QTextEdit& view_;
  const QTextDocument* shown_;
};

// A document handed to a view is laid out at the width the view ends up with, scroll bar or not (long texts
// get their bar before the layout, short ones none), the view starts at the top, and the items keep their
// identities when the document gets its layout.
TEST(RichViewDocuments, LaidOutAtTheViewsWidthWithTheirItems) {
  struct Case {
    const char* name;
    int paragraphs;
    int runsEach;
    bool scrolls;
  };
  const Case cases[] = {
      {"one long line", 1, 600, true},
      {"many paragraphs", 300, 3, true},
      {"a few words", 1, 2, false},
      {"a few paragraphs", 4, 2, false},
  };
  TRVStyle sheet;
  sheet.TextStyles.Add().Style = fsBold;
  TRichView view;
  view.SetStyle(&sheet);
  view.resize(400, 300);
  view.show();
  QApplication::processEvents();
  for (const Case& c : cases) {
    auto doc = std::make_unique<TRVDocument>(&sheet);
    for (int p = 0; p < c.paragraphs; ++p)
      for (int r = 0; r < c.runsEach; ++r) doc->AddText(u"some words in a run ", r % 2, r == 0 ? 0 : -1);
    std::vector<int64_t> ids;
    for (int i = 0; i < doc->ItemCount(); i += 7) ids.push_back(doc->GetItemId(i));
    view.verticalScrollBar()->setValue(view.verticalScrollBar()->maximum());
    // A long text is laid out once: the view's width does not change while it shows it.
    TViewportResizes resizes(view, doc->Qt());
    view.SetDocument(std::move(doc));
    QApplication::processEvents();
    if (c.scrolls) {
      EXPECT_EQ(resizes.count, 0) << c.name;
    }
    EXPECT_EQ(view.verticalScrollBar()->maximum() > 0, c.scrolls) << c.name;
    EXPECT_EQ(view.verticalScrollBar()->value(), 0) << c.name;
    EXPECT_EQ(view.horizontalScrollBar()->value(), 0) << c.name;
    EXPECT_DOUBLE_EQ(view.document()->textWidth(), view.viewport()->width()) << c.name;
    std::vector<int64_t> after;
    for (int i = 0; i < view.Document().ItemCount(); i += 7) after.push_back(view.Document().GetItemId(i));
    EXPECT_EQ(after, ids) << c.name;
  }
}

// A paragraph of megabytes keeps its layout in a view (Qt would work it out again for every paint, twice a
// second where a caret blinks); an ordinary one does not, and one that grows long later does too.
TEST(RichViewDocuments, LongParagraphsKeepTheirLayout) {
  TRVStyle sheet;
  TRichView view;
  view.SetStyle(&sheet);
  view.resize(400, 300);
  auto doc = std::make_unique<TRVDocument>(&sheet);
  doc->AddText(u"a short paragraph", 0, 0);
  std::u16string words;
  while (words.size() < 70 * static_cast<size_t>(kRVLongestUnbrokenRun)) words += u"many words ";
  doc->AddText(words, 0, 0);
  doc->AddText(u"short again", 0, 0);
  view.SetDocument(std::move(doc));
  QTextDocument* qdoc = view.document();
  std::vector<bool> kept;
  for (QTextBlock b = qdoc->begin(); b.isValid(); b = b.next()) kept.push_back(b.layout()->cacheEnabled());
  EXPECT_EQ(kept, (std::vector<bool>{false, true, false}));
  QTextCursor grow(qdoc->lastBlock());
  grow.movePosition(QTextCursor::EndOfBlock);
  grow.insertText(QString::fromStdU16String(words));
  EXPECT_TRUE(qdoc->lastBlock().layout()->cacheEnabled());
  EXPECT_FALSE(qdoc->firstBlock().layout()->cacheEnabled());
}

// A style changed in place and the view formatted again: the shown text takes the new size, and the scroll
// range follows the document laid out anew.
TEST(RichViewDocuments, FormattedAgainAfterAStyleChange) {
  TRVStyle sheet;
  sheet.TextStyles[0].Size = 10;
  TRichView view;
  view.SetStyle(&sheet);
  view.resize(400, 300);
  for (int i = 0; i < 200; ++i) view.Document().AddText(u"a paragraph of some words", 0, 0);
  view.show();
  QApplication::processEvents();
  const double before = view.document()->documentLayout()->documentSize().height();
  sheet.TextStyles[0].Size = 20;
  view.Format();
  QApplication::processEvents();
  const double after = view.document()->documentLayout()->documentSize().height();
  EXPECT_GT(after, before * 1.6);
  EXPECT_EQ(view.verticalScrollBar()->maximum(), static_cast<int>(after) - view.viewport()->height());
  QTextCursor last(view.document());
  last.movePosition(QTextCursor::End);
  EXPECT_NEAR(view.document()->documentLayout()->blockBoundingRect(last.block()).bottom(), after, 20.0);
}

}  // namespace
}  // namespace vd
