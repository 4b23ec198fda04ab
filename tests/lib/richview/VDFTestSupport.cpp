/*
 * Turns VDF text or bytes into documents, and documents back into VDF text, so that tests can
 * compare the two directions. Both read functions start from a new sheet and document pair, run
 * one reader over the input and hand the pair back; the write function needs only the document.
 * Sample input comes from disk, found relative to this source file. The function that builds a
 * document from code adds the styles first, because the items refer to them by number.
 */
#include "tests/lib/richview/VDFTestSupport.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QString>
#include <fstream>
#include <iterator>

#include "lib/richview/engine/RVTable.h"
#include "lib/richview/vdRVSmileItem.h"
#include "tests/support/TestHelpers.h"

namespace vd::test {

namespace {

// The source tree, three folders above this file's.
std::filesystem::path sourceRoot() { return (sourceFolder(__FILE__) / "../../..").lexically_normal(); }

// Reads in binary so that line ends and encoding marks reach the reader unchanged. A file that
// can't be opened fails the test but doesn't stop it: the result is then an empty string.
std::string readSampleFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in) << path;
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

QImage picture(int width, int height, QColor color) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(color);
  QPainter p(&image);
  p.fillRect(2, 2, width / 2, height / 2, Qt::yellow);
  return image;
}

}  // namespace

std::string utf8(std::u16string_view text) { return QString::fromStdU16String(std::u16string(text)).toStdString(); }

// The length is passed along, so the view needs no terminating null.
std::u16string wide(std::string_view utf8Text) {
  return QString::fromUtf8(utf8Text.data(), static_cast<qsizetype>(utf8Text.size())).toStdU16String();
}

// The sheet is declared before the document and so exists when the document takes its address; on
// destruction the document goes first. Keep the members in that order.
TLoadedVDF::TLoadedVDF() {
  // As the loaders prepare a sheet: the default text style is Unicode, both styles read left to right.
  sheet->TextStyles[0].Unicode = true;
  validateRVInfoBidiMode(sheet->TextStyles[0], rvbdLeftToRight);
  validateRVInfoBidiMode(sheet->ParaStyles[0], rvbdLeftToRight);
}

// The document keeps a plain pointer to the sheet. Both live on the heap, so that pointer stays
// good when the pair is moved to the caller.
TLoadedVDF readVDF(std::u16string_view text, const TvdVDFReadSettings& settings) {
  TLoadedVDF loaded;
  TvdVDFReader reader(*loaded.doc, loaded.sheet.get(), settings);
  reader.ReadW(text);
  reader.Finish();
  return loaded;
}

TLoadedVDF readVDFBytes(std::string_view bytes, int encoding) {
  TLoadedVDF loaded;
  TvdVDFReader reader(*loaded.doc, loaded.sheet.get());
  reader.ReadBytes(bytes, encoding);
  reader.Finish();
  return loaded;
}

std::u16string writeVDF(const TRVDocument& doc, bool unicode) {
  TvdVDFWriteSettings settings;
  settings.Unicode = unicode;
  settings.Images = true;
  settings.EmbedImages = true;
  return TvdVDFWriter::Write(doc, settings);
}

std::vector<std::pair<std::string, std::string>> vdfSampleFiles() {
  std::vector<std::pair<std::string, std::string>> files;
  const std::filesystem::path root = sourceRoot();
  for (const char* folder : {"tests/lib/text/data/sniff", "fuzz/corpus/vdfreader_fuzz"}) {
    std::error_code ec;
    // With the error code, a folder that can't be opened yields no entries instead of throwing, so
    // the list may come back empty and callers should check for that.
    for (const auto& entry : std::filesystem::directory_iterator(root / folder, ec)) {
      const std::string name = entry.path().filename().string();
      if (entry.path().extension() != ".vdf") continue;
      files.emplace_back(std::string(folder) + "/" + name, readSampleFile(entry.path()));
    }
  }
  // Directory order is unspecified; sorting by name gives the same order on each run.
  std::sort(files.begin(), files.end());
  return files;
}

// Expects a sheet with just text style 0 and paragraph style 0 and no lists, and a document that
// uses this sheet. The style numbers below are literal, so an extra style or another order of the
// Add calls would make items point at the wrong one.
void fillEveryItemDocument(TRVDocument& doc, TvdRichMemoRVStyle& sheet) {
  // Text styles: 1 bold with a name full of markup, 2 derived from 1 (italic added), 3 a link, 4 Hebrew in a
  // font with a blank in its name, right to left, overline and scaled.
  auto& bold = static_cast<TvdRVFontInfo&>(sheet.TextStyles.Add());
  bold.Style = fsBold;
  bold.Size = 14;
  bold.Color = 0x0000FF;
  bold.StyleName = u"Heading \"one\" <b> & 'two'";
  auto& derived = static_cast<TvdRVFontInfo&>(sheet.TextStyles.Add());
  // The copy comes first, since the changes after it would otherwise be overwritten.
  derived.Assign(bold);
  derived.StyleName.clear();
  derived.Style = fsBold | fsItalic;
  derived.BaseStyleNo = 1;
  auto& link = static_cast<TvdRVFontInfo&>(sheet.TextStyles.Add());
  link.Style = fsUnderline;
  link.Color = 0xFF0000;
  link.HoverColor = 0x0000FF;
  link.Jump = true;
  auto& hebrew = static_cast<TvdRVFontInfo&>(sheet.TextStyles.Add());
  hebrew.FontName = u"DejaVu Sans";
  hebrew.BiDiMode = rvbdRightToLeft;
  hebrew.StyleEx = rvfsOverline;
  hebrew.CharScale = 150;
  hebrew.BackColor = 0x00FFFF;
  // Paragraph styles: 1 centred with indents and spaces, 2 right to left with a background.
  auto& centred = static_cast<TvdRVParaInfo&>(sheet.ParaStyles.Add());
  centred.Alignment = rvaCenter;
  centred.LeftIndent = 48;
  centred.FirstIndent = -12;
  centred.RightIndent = 7;
  centred.SpaceBefore = 12;
  centred.SpaceAfter = 3;
  centred.StyleName = u"Centred > all";
  auto& rtl = static_cast<TvdRVParaInfo&>(sheet.ParaStyles.Add());
  rtl.Alignment = rvaRight;
  rtl.BiDiMode = rvbdRightToLeft;
  rtl.Background.Color = 0x80FF80;
  // List 0: decimal with a format holding markup, three levels; list 1: Unicode bullets.
  auto& numbered = static_cast<TvdRVListInfo&>(sheet.ListStyles.Add());
  numbered.StyleName = u"Numbers";
  for (int level = 0; level < 3; ++level) {
    TRVListLevel& l = numbered.AddLevel();
    l.ListType = level == 1 ? rvlstLowerRoman : rvlstDecimal;
    l.FormatString = level == 0 ? "%s.<\"x\">" : "%s.%s)";
    // Levels 0, 1 and 2 get left indents 24, 48 and 72 and marker indents 0, 12 and 24.
    l.LeftIndent = 24 * (level + 1);
    l.MarkerIndent = 12 * level;
    l.FirstIndent = -6;
    l.Font.Color = level == 2 ? 0x00FF00 : 0x0000FF;
    l.Font.Style = level == 1 ? fsBold : 0;
  }
  auto& bullets = static_cast<TvdRVListInfo&>(sheet.ListStyles.Add());
  TRVListLevel& b = bullets.AddLevel();
  b.ListType = rvlstUnicodeBullet;
  b.FormatStringW = u"\u2022 \u05D0";
  b.FormatString = "\xB7";
  b.Font.Name = u"Open Symbol";
  b.MarkerAlignment = rvmaRight;

  // A paragraph number of 0 or more starts a new paragraph; -1, or none given, continues the
  // current one.
  doc.AddText(u"Plain  text with \"quotes\", <angles> & an \u00E9, \u05E9\u05DC\u05D5\u05DD and \U0001F600 ", 0, 0);
  doc.AddText(u"bold", 1);
  doc.AddText(u" then ", 0);
  doc.AddText(u"bold italic", 2);
  doc.AddText(u"a link", 3, -1, u"http://example.com/?a=1&b=\"2\"");
  // Same target as the item before but in style 0, so the link comes from the item and not from a
  // link style.
  doc.AddText(u" and a second linked item", 0, -1, u"http://example.com/?a=1&b=\"2\"");
  doc.AddLineBreak(u"A new line in the same paragraph", 0);
  doc.AddTab(0, -1, u".");
  doc.AddText(u"after a tab", 0);
  doc.AddPicture(u"", picture(40, 24, Qt::blue));
  doc.AddPicture(u"", picture(16, 16, Qt::red), -1, u"http://example.com/hot", true);
  doc.AddText(u"Centred paragraph", 0, 1);
  doc.AddText(u"\u05E2\u05D1\u05E8\u05D9\u05EA", 4, 2);
  // Starts at 3 because the flag is true; the markers below pass false. The text added next joins
  // the marker's paragraph.
  doc.AddListMarker(0, 0, 3, true, 0);
  doc.AddText(u"Item three", 0);
  doc.AddListMarker(0, 1, 1, false, 0);
  doc.AddText(u"Sub item", 2);
  doc.AddListMarker(0, 2, 1, false, 0);
  doc.AddText(u"Sub sub item", 0);
  doc.AddListMarker(1, 0, 1, false, 1);
  doc.AddText(u"Bullet item", 0);
  doc.AddText(u"", 0, 0);  // an empty paragraph
  doc.AddText(u"Smiley: ", 0, 0);
  doc.AddItem(std::make_unique<TvdRVSmileItemInfo>(3, u":-) <\"wink\">"));
  auto table = std::make_unique<TRVTableItemInfo>(3, 3, &sheet);
  table->BorderWidth = 1;
  table->CellBorderWidth = 1;
  table->BorderColor = 0x0000FF;
  table->CellPadding = 4;
  table->Cells(0, 0)->AddText(u"A1", 1, 0);
  table->Cells(0, 1)->AddText(u"B1", 0, 0);
  table->Cells(0, 2)->AddText(u"C1", 2, 0);
  table->Cells(0, 2)->Color = 0;  // black
  table->Cells(1, 0)->AddText(u"A2 and B2", 0, 0);
  table->Cells(1, 2)->AddText(u"C2", 0, 0);
  table->Cells(1, 2)->Color = 0x00FFFF;
  table->Cells(1, 2)->BestWidth = -30;
  table->Cells(1, 2)->VAlign = rvvaMiddle;
  // Row 2: column 0 empty, columns 1 and 2 hold a nested table.
  auto inner = std::make_unique<TRVTableItemInfo>(1, 2, &sheet);
  inner->Cells(0, 0)->AddText(u"inner", 0, 0);
  table->Cells(2, 1)->AddTable(std::move(inner), 0);
  // Row 1, column 0, two columns wide, one row high: it takes in the empty cell (1, 1) and leaves
  // (1, 2) alone. The merge below joins (2, 1) and (2, 2) likewise.
  table->MergeCells(1, 0, 2, 1);
  table->MergeCells(2, 1, 2, 1);
  doc.AddTable(std::move(table), 0);
  doc.AddText(u"After the table", 0, 0);
}

}  // namespace vd::test
