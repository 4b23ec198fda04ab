// The rich label: its text replaces everything before it, its paragraphs are adjusted, it has no scroll bars,
// pictures come only from its owner and link clicks go only to its owner.
#include "lib/controls/richlabel/RichLabel.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFontDatabase>
#include <QScrollBar>
#include <QTest>
#include <QTextCursor>
#include <cmath>

#include "lib/common/commonTypes.h"
#include "lib/richview/engine/RVDump.h"
#include "lib/richview/engine/ui/RichView.h"
#include "lib/richview/html/qt/QtFontService.h"

namespace vd {
namespace {

// Loads HTML; skips the test while the HTML reader is still to come.
#define SET_HTML_OR_SKIP(label, text)                                          \
  try {                                                                        \
    (label).SetText(text);                                                     \
  } catch (const VDException& e) {                                             \
    if (std::string(e.what()).find("not available") == std::string::npos) throw; \
    GTEST_SKIP() << e.what();                                                  \
  }

TEST(RichLabel, AClickOnALinkReachesOnLinkClick) {
  TRichLabel label;
  label.resize(400, 80);
  std::vector<std::u16string> clicked;
  label.OnLinkClick = [&](QObject* sender, const std::u16string& link) {
    EXPECT_EQ(sender, &label);
    clicked.push_back(link);
  };
  // The text is plain, without any markup, so the label itself has to find the address in it and
  // make it a link.
  label.SetText(u"Visit http://example.com/savebutton today");
  label.show();
  // Lets the pending show and layout events run, because the click below needs final positions on
  // the screen.
  QApplication::processEvents();
  TRichView& view = *label.View();
  int linkItem = -1;
  // Only the link carries a tag. If several items had one, the last would be used.
  for (int i = 0; i < view.ItemCount(); ++i)
    if (!view.Document().GetItemTag(i).empty()) linkItem = i;
  ASSERT_GE(linkItem, 0) << DumpDocument(view.Document());
  QTextCursor c(view.document());
  // Aims three characters into the link, well away from its edge. cursorRect gives viewport
  // coordinates, so the click goes to the viewport and not to the view.
  c.setPosition(view.Document().PositionOf(linkItem, 3));
  QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, view.cursorRect(c).center());
  // Exactly one call is expected for one click. The assertion also guards the access to clicked[0]
  // below.
  ASSERT_EQ(clicked.size(), 1u);
  EXPECT_EQ(clicked[0], u"http://example.com/savebutton");
}

TEST(RichLabel, ParagraphsAreAdjustedAndThereAreNoScrollBars) {
  TRichLabel label;
  label.resize(200, 40);
  std::u16string text = u"left to right\r\n\u05E9\u05DC\u05D5\u05DD";
  // Forty more lines are far taller than the label's 40 pixels, so a scroll bar would appear if it
  // were allowed.
  for (int i = 0; i < 40; ++i) text += u"\r\nmore line";
  label.SetText(text);
  label.show();
  QApplication::processEvents();
  const TRVStyle& sheet = *label.Style();
  // The whole style sheet is checked, not just the styles in use. The direction stays unspecified,
  // which leaves the Hebrew line free to follow its own text.
  for (int i = 0; i < sheet.ParaStyles.Count(); ++i) {
    const TParaInfo& para = sheet.ParaStyles[i];
    EXPECT_EQ(para.Alignment, rvaJustify) << i;
    EXPECT_EQ(para.BiDiMode, rvbdUnspecified) << i;
    EXPECT_EQ(para.LeftIndent + para.FirstIndent + para.RightIndent + para.SpaceBefore + para.SpaceAfter, 0);
    EXPECT_EQ(para.Background.Color, clNone);
  }
  const TRVDocument& doc = label.View()->Document();
  EXPECT_EQ(doc.LeftMargin + doc.TopMargin + doc.RightMargin + doc.BottomMargin, 0);
  EXPECT_FALSE(label.View()->verticalScrollBar()->isVisible()) << "a long text is cut at the bottom";
  EXPECT_FALSE(label.View()->horizontalScrollBar()->isVisible());
}

TEST(RichLabel, ASecondTextReplacesTheFirstCompletely) {
  TRichLabel label, fresh;
  label.SetText(u"first http://example.com \u05E9\u05DC\u05D5\u05DD");
  label.SetText(u"second");
  // A label that never saw the first text serves as the model. Comparing complete dumps also finds
  // leftovers that are not visible, such as a link's tag.
  fresh.SetText(u"second");
  EXPECT_EQ(DumpDocument(label.View()->Document()), DumpDocument(fresh.View()->Document()));
}

TEST(RichLabel, PicturesComeOnlyFromTheOwner) {
  TRichLabel label;
  std::vector<std::string> asked;
  // The handler fills the picture by reference and returns true to say that it supplied one.
  label.OnLoadImage = [&](QObject* sender, const std::string& location, QImage& picture, std::u16string&) {
    EXPECT_EQ(sender, &label);
    asked.push_back(location);
    picture = QImage(16, 8, QImage::Format_RGB32);
    picture.fill(Qt::red);
    return true;
  };
  SET_HTML_OR_SKIP(label, u"<html><body><p align=center>Press <img src=\"printbutton\"> to print</p></body></html>");
  // Compares the whole list, so the label must ask once, with the location exactly as written in
  // the HTML.
  ASSERT_EQ(asked, std::vector<std::string>{"printbutton"});
  const TRVDocument& doc = label.View()->Document();
  bool picture = false;
  for (int i = 0; i < doc.ItemCount(); ++i) picture |= doc.GetItemStyle(i) == rvsPicture;
  EXPECT_TRUE(picture) << DumpDocument(doc);
  // Plain text is justified, as the test above shows, but an alignment given in the HTML has to
  // win over that.
  EXPECT_EQ(label.Style()->ParaStyles[doc.GetItemPara(0)].Alignment, rvaCenter) << "a centred paragraph stays";

  TRichLabel bare;  // without a handler the picture is left out and the rest shows
  SET_HTML_OR_SKIP(bare, u"<html><body>Press <img src=\"printbutton\"> to print</body></html>");
  // The two pieces are searched separately, because what stands between them in place of the
  // picture is not fixed.
  const std::u16string text = bare.View()->Document().GetPlainText();
  EXPECT_NE(text.find(u"Press"), std::u16string::npos);
  EXPECT_NE(text.find(u"to print"), std::u16string::npos);
}

// HTML is measured with the fonts the label is given: a family that only the screen has is kept, and pixel
// sizes become points at the service's resolution.
TEST(RichLabel, HtmlIsMeasuredWithTheFontsTheLabelIsGiven) {
  // The services are declared before the labels, which hold only pointers to them, and so outlive
  // them.
  const oldhtml::TQtFontService screen;
  const oldhtml::TFixedFontService fixed96;
  const oldhtml::TFixedFontService fixed192(192);
  QString family;
  const QStringList generic = {QStringLiteral("serif"), QStringLiteral("sans-serif"), QStringLiteral("monospace"),
                               QStringLiteral("cursive"), QStringLiteral("fantasy")};
  // Looks for the first family that the screen has and the fixed list lacks. Generic names are
  // passed over because they stand for a kind of font and not for one family.
  for (const QString& installed : QFontDatabase::families())
    if (family.isEmpty() && !fixed96.isFamilyInstalled(installed.toStdString()) &&
        !generic.contains(installed, Qt::CaseInsensitive))
      family = installed;
  ASSERT_FALSE(family.isEmpty()) << "the machine has no font beside the fixed list";
  // The expected size is pixels * 72 / resolution: 24 * 72 / 96 = 18 and 24 * 72 / 192 = 9. For
  // the screen it is computed from the real resolution, since that differs between machines.
  struct Case {
    const char* name;
    const oldhtml::IFontService* fonts;
    bool familyKept;
    int points;  // of 24 pixels
  };
  const Case cases[] = {
      {"no fonts given: the fixed list at 96 ppi", nullptr, false, 18},
      {"the fixed list at 192 ppi", &fixed192, false, 9},
      {"the screen's fonts", &screen, true, static_cast<int>(std::lround(24.0 * 72 / screen.pixelsPerInch()))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TRichLabel label;
    // The fonts have to be set before the text, because names and sizes are settled while the HTML
    // is read.
    label.Fonts = c.fonts;
    SET_HTML_OR_SKIP(label, u"<html><body><span style=\"font-family:'" + family.toStdU16String() +
                                u"';font-size:24px\">sized</span></body></html>");
    const TRVDocument& doc = label.View()->Document();
    int item = -1;
    // Items without text, such as pictures, have a negative style, which must not be used as an
    // index into TextStyles.
    for (int i = 0; i < doc.ItemCount(); ++i)
      if (doc.GetItemStyle(i) >= 0 && doc.GetItemText(i) == u"sized") item = i;
    ASSERT_GE(item, 0) << DumpDocument(doc);
    const TFontInfo& style = label.Style()->TextStyles[doc.GetItemStyle(item)];
    // Works in both directions: the family must be kept with the screen's fonts and must be
    // replaced with the fixed list.
    EXPECT_EQ(QString::fromStdU16String(style.FontName).compare(family, Qt::CaseInsensitive) == 0, c.familyKept)
        << QString::fromStdU16String(style.FontName).toStdString();
    EXPECT_EQ(style.Size, c.points);
  }
}

}  // namespace
}  // namespace vd
