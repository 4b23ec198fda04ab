// The registration wizard's page texts through the HTML import: what each page's items and styles come out
// as, and a picture of the welcome and result pages (written beside the test program, to be looked at).
#include "tests/lib/richview/html/filler/WizardPages.h"

#include <gtest/gtest.h>

#include <QAbstractTextDocumentLayout>
#include <QPainter>
#include <QTextDocument>
#include <filesystem>

#include "tests/lib/richview/html/filler/FillerFixture.h"
#include "tests/support/TestSandbox.h"

namespace {

// The fill matters because a new QImage of a given size has undefined pixels.
QImage buttonPicture() {
  QImage image(24, 16, QImage::Format_RGB32);
  image.fill(QColor(40, 120, 200));
  return image;
}

// The loader callback answers by the source name in the page and leaves the picture null for other
// names, so no file is needed for the two buttons.
std::unique_ptr<vd::test::TImportedPage> importWizardPage(const std::string& html) {
  return vd::test::importPage(std::string_view(html), [](vd::oldhtml::TRvHtmlImporter& importer) {
    importer.AutoLinks = false;  // the rich label's setting
    importer.OnLoadImage = [](const std::string& source, std::string&, QImage& picture) {
      if (source == "printbutton" || source == "savebutton") picture = buttonPicture();
    };
  });
}

// The function returns void because ASSERT_TRUE needs that. A failed save is recorded as a failure
// of the calling test, but it ends this helper alone.
void writeScreenshot(const vd::TRVDocument& document, const std::string& name) {
  QTextDocument* qt = document.Qt();
  // The width must be set before the size is asked for, because the height depends on where the
  // lines wrap at 560 pixels.
  qt->setTextWidth(560);
  const QSizeF size = qt->documentLayout()->documentSize();
  QImage image(560, std::max(40, static_cast<int>(size.height()) + 10), QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  qt->drawContents(&painter);
  // Painting has to end before the image is saved, while the painter no longer holds it.
  painter.end();
  ASSERT_TRUE(image.save(QString::fromStdString(vd::test::picturePath("htmlfill-" + name + ".png").string())));
}

// The item must be a text item: its style number indexes the sheet of the same page, and negative
// numbers mark other kinds of item.
const vd::TFontInfo& styleOf(const vd::test::TImportedPage& page, const vd::TCustomRVData& data, int item) {
  return page.sheet->TextStyles[data.GetItemStyle(item)];
}

// Answers the first text item that contains the words, or -1. The style is tested first so that
// tables, pictures and markers are passed over before their text is asked for.
int findText(const vd::TCustomRVData& data, std::u16string_view text) {
  for (int i = 0; i < data.ItemCount(); ++i)
    if (data.GetItemStyle(i) >= 0 && data.GetItemText(i).find(text) != std::u16string::npos) return i;
  return -1;
}

TEST(WizardPages, Welcome) {
  auto page = importWizardPage(vd::test::wizardWelcomePage());
  const vd::TRVDocument& doc = *page->document;
  const int heading = findText(doc, u"Welcome to the Vendalore installation program");
  ASSERT_GE(heading, 0) << page->dump();
  const vd::TFontInfo& headingStyle = styleOf(*page, doc, heading);
  EXPECT_EQ(headingStyle.Size, 16);
  EXPECT_TRUE(headingStyle.Style & vd::fsBold);
  // Colours hold blue in the high byte and red in the low one, so navy is 0x800000 and red is
  // 0x0000FF.
  EXPECT_EQ(headingStyle.Color, 0x800000) << "navy";
  EXPECT_EQ(page->sheet->ParaStyles[doc.GetItemPara(heading)].Alignment, vd::rvaCenter);

  const int body = findText(doc, u"This wizard will download");
  ASSERT_GE(body, 0);
  EXPECT_TRUE(doc.IsParaStart(body));
  EXPECT_EQ(styleOf(*page, doc, body).Size, 12);
  const vd::TParaInfo& para = page->sheet->ParaStyles[doc.GetItemPara(body)];
  EXPECT_EQ(para.LeftIndent, 10);
  EXPECT_EQ(para.Alignment, vd::rvaLeft);
  const int bold = findText(doc, u"Continue");
  ASSERT_GE(bold, 0);
  // findText accepts a partial match; the exact comparison shows that the bold word is an item of
  // its own, without the words around it.
  EXPECT_EQ(doc.GetItemText(bold), u"Continue");
  EXPECT_TRUE(styleOf(*page, doc, bold).Style & vd::fsBold);
  EXPECT_FALSE(doc.IsParaStart(bold)) << "bold text stays in its paragraph";
  EXPECT_EQ(doc.GetPlainText().find(u"<"), std::u16string::npos) << "no markup shows as text";
  writeScreenshot(doc, "wizard-welcome");
}

TEST(WizardPages, Result) {
  auto page = importWizardPage(vd::test::wizardResultPage());
  const vd::TRVDocument& doc = *page->document;
  const int red = findText(doc, u"User Name");
  ASSERT_GE(red, 0) << page->dump();
  EXPECT_EQ(styleOf(*page, doc, red).Color, 0x0000FF) << "red";

  // The account table: borderless, two columns, the first a quarter of the width.
  int tableItem = -1;
  // Keeps the last table found, which is enough as the page has a single one.
  for (int i = 0; i < doc.ItemCount(); ++i)
    if (doc.GetTable(i)) tableItem = i;
  ASSERT_GE(tableItem, 0) << page->dump();
  vd::TRVTableItemInfo* table = doc.GetTable(tableItem);
  EXPECT_EQ(table->RowCount(), 3);
  EXPECT_EQ(table->ColCount(), 2);
  EXPECT_EQ(table->BorderWidth, 0);
  EXPECT_EQ(table->CellPadding, 0);
  EXPECT_EQ(table->CellHSpacing, 0);
  // A percentage is kept as a negative number: width=25% becomes -25, where a positive value would
  // mean pixels.
  EXPECT_EQ(table->Cells(0, 0)->BestWidth, -25);
  EXPECT_EQ(table->Cells(0, 1)->GetItemText(0), u"anna@example.com");

  // The numbered list with NOBR and bold words in its items.
  doc.UpdateNumbering();
  // The marker texts are read after UpdateNumbering, which works out the numbers they show.
  std::vector<std::u16string> numbers;
  for (int i = 0; i < doc.ItemCount(); ++i)
    if (auto* marker = doc.GetItemAs<vd::TRVMarkerItemInfo>(i)) numbers.push_back(marker->MarkerText);
  EXPECT_EQ(numbers, (std::vector<std::u16string>{u"1.", u"2.", u"3."}));
  const int server = findText(doc, u"Vendalore Registration Server");
  ASSERT_GE(server, 0);
  EXPECT_TRUE(styleOf(*page, doc, server).Style & vd::fsBold);

  // The print and save pictures, each a linked picture.
  std::vector<std::u16string> links;
  for (int i = 0; i < doc.ItemCount(); ++i)
    if (doc.GetItemStyle(i) == vd::rvsHotPicture) links.push_back(doc.GetItemTag(i));
  // The order counts too: the links must come in the order of the page.
  EXPECT_EQ(links, (std::vector<std::u16string>{u"printbutton", u"savebutton"}));
  EXPECT_GE(findText(doc, u"We are almost done..."), 0);
  EXPECT_EQ(doc.GetPlainText().find(u"<"), std::u16string::npos);
  writeScreenshot(doc, "wizard-result");
}

TEST(WizardPages, Warning) {
  auto page = importWizardPage(vd::test::wizardWarning());
  const vd::TRVDocument& doc = *page->document;
  // A single item means that the two nested DIV elements open one paragraph between them, with no
  // empty one before it.
  ASSERT_EQ(doc.ItemCount(), 1) << page->dump();
  EXPECT_EQ(styleOf(*page, doc, 0).Size, 13);
  EXPECT_EQ(page->sheet->ParaStyles[doc.GetItemPara(0)].Alignment, vd::rvaCenter);
}

}  // namespace
