// The registration wizard's page texts in a rich label, as the wizard shows them: what the label's document
// holds, and a picture of the welcome and result pages written beside the test program (to be looked at),
// measured with the screen's fonts as in the program.
#include <gtest/gtest.h>

#include <QApplication>
#include <QString>
#include <filesystem>

#include "lib/controls/richlabel/RichLabel.h"
#include "lib/richview/engine/RVDump.h"
#include "lib/richview/engine/RVStyle.h"
#include "lib/richview/engine/RVTable.h"
#include "lib/richview/engine/ui/RichView.h"
#include "lib/richview/html/qt/QtFontService.h"
#include "tests/lib/richview/html/filler/WizardPages.h"
#include "tests/support/TestSandbox.h"

namespace vd {
namespace {

// As the wizard shows them: measured with the screen's fonts.
void showPage(TRichLabel& label, const std::string& html) {
  // The label stores only a pointer, so the service is static and lives longer than any label
  // passed in.
  static const oldhtml::TQtFontService screenFonts;
  label.Fonts = &screenFonts;
  // Fonts and handler have to be in place before SetText, which asks for the pictures while it
  // loads the page.
  label.OnLoadImage = [](QObject*, const std::string& location, QImage& picture, std::u16string&) {
    // Only the page's two buttons are supplied, as plain coloured blocks. For another location
    // false is returned, which means no picture.
    if (location != "printbutton" && location != "savebutton") return false;
    picture = QImage(24, 16, QImage::Format_RGB32);
    picture.fill(QColor(40, 120, 200));
    return true;
  };
  label.resize(560, 520);
  label.SetText(QString::fromStdString(html).toStdU16String());
  label.show();
  QApplication::processEvents();
}

void writeScreenshot(TRichLabel& label, const std::string& name) {
  EXPECT_TRUE(label.grab().save(QString::fromStdString(test::picturePath("htmlfill-" + name + ".png").string())));
}

// Returns the first text item that contains the words, or -1. A phrase split over two items, for
// example by a change of font, is not found. Items with a negative style carry no text and are
// skipped.
int findText(const TCustomRVData& data, std::u16string_view text) {
  for (int i = 0; i < data.ItemCount(); ++i)
    if (data.GetItemStyle(i) >= 0 && data.GetItemText(i).find(text) != std::u16string::npos) return i;
  return -1;
}

TEST(WizardPagesInLabel, Welcome) {
  TRichLabel label;
  showPage(label, test::wizardWelcomePage());
  const TRVDocument& doc = label.View()->Document();
  const TRVStyle& sheet = *label.Style();
  const int heading = findText(doc, u"Welcome to the Vendalore installation program");
  ASSERT_GE(heading, 0) << DumpDocument(doc);
  EXPECT_EQ(sheet.TextStyles[doc.GetItemStyle(heading)].Size, 16);
  EXPECT_TRUE(sheet.TextStyles[doc.GetItemStyle(heading)].Style & fsBold);
  EXPECT_EQ(sheet.ParaStyles[doc.GetItemPara(heading)].Alignment, rvaCenter);
  const int word = findText(doc, u"Continue");
  ASSERT_GE(word, 0);
  // findText is content with a part of an item. Equality shows that the bold word is an item of
  // its own and that the boldness does not spread to its neighbours.
  EXPECT_EQ(doc.GetItemText(word), u"Continue");
  EXPECT_TRUE(sheet.TextStyles[doc.GetItemStyle(word)].Style & fsBold);
  EXPECT_EQ(doc.GetPlainText().find(u"<"), std::u16string::npos) << "no markup shows as text";
  writeScreenshot(label, "label-wizard-welcome");
}

TEST(WizardPagesInLabel, Result) {
  TRichLabel label;
  showPage(label, test::wizardResultPage());
  const TRVDocument& doc = label.View()->Document();
  int tableItem = -1, pictures = 0;
  // One pass notes the table and counts the pictures that are links. Only items of the document
  // itself are visited, not those inside the table's cells.
  for (int i = 0; i < doc.ItemCount(); ++i) {
    if (doc.GetTable(i)) tableItem = i;
    if (doc.GetItemStyle(i) == rvsHotPicture) ++pictures;
  }
  ASSERT_GE(tableItem, 0) << DumpDocument(doc);
  TRVTableItemInfo* table = doc.GetTable(tableItem);
  EXPECT_EQ(table->RowCount(), 3);
  EXPECT_EQ(table->ColCount(), 2);
  EXPECT_EQ(table->BorderWidth, 0);
  // A negative width is a percentage, so -25 means a quarter of the table's width.
  EXPECT_EQ(table->Cells(0, 0)->BestWidth, -25);
  EXPECT_EQ(pictures, 2) << "the print and save buttons, each a link";
  // The numbers are worked out by this call, so it has to come before the marker texts are read.
  doc.UpdateNumbering();
  std::vector<std::u16string> numbers;
  // The cast gives null for items of another type, so only the list markers are collected, in
  // document order.
  for (int i = 0; i < doc.ItemCount(); ++i)
    if (auto* marker = doc.GetItemAs<TRVMarkerItemInfo>(i)) numbers.push_back(marker->MarkerText);
  EXPECT_EQ(numbers, (std::vector<std::u16string>{u"1.", u"2.", u"3."}));
  EXPECT_GE(findText(doc, u"We are almost done..."), 0);
  writeScreenshot(label, "label-wizard-result");
}

}  // namespace
}  // namespace vd
