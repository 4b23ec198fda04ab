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

}  // namespace
}  // namespace vd
