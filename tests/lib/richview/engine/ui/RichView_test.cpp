// The read-only view shows the sample document offscreen (the test writes a screenshot to look at), never
// loads anything by itself, and reports link clicks to its owner.
#include "lib/richview/engine/ui/RichView.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>

#include "lib/richview/engine/RVDump.h"
#include "tests/lib/richview/engine/SampleDocument.h"

namespace vd {
namespace {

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
  const QString path = QDir::temp().filePath(QStringLiteral("vd_richview_sample.png"));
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
  auto redPixels = [&] {
    const QImage shot = view.viewport()->grab().toImage();
    int red = 0;
    for (int y = 0; y < shot.height(); ++y)
      for (int x = 0; x < shot.width(); ++x) {
        const QColor c = shot.pixelColor(x, y);
        if (c.red() > 150 && c.green() < 80 && c.blue() < 80) ++red;
      }
    return red;
  };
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

}  // namespace
}  // namespace vd
