// Plain-text and HTML export of a document with lists, a table and pictures.
#include <gtest/gtest.h>

#include <algorithm>

#include <QDir>
#include <QTemporaryDir>

#include "lib/richview/engine/RVDump.h"
#include "lib/richview/engine/RVTable.h"
#include "lib/richview/engine/ui/RichView.h"
#include "lib/richview/vdRVHTMLLoader.h"
#include "lib/richview/vdRVLoaders.h"
#include "lib/richview/vdRVExport.h"
#include "tests/lib/richview/VDFTestSupport.h"

namespace vd {
namespace {

TEST(RVExportText, ListsTablesBreaksAndPictures) {
  test::TLoadedVDF loaded;
  TRVDocument& doc = *loaded.doc;
  auto& list = loaded.sheet->ListStyles.Add();
  TRVListLevel& level = list.AddLevel();
  level.ListType = rvlstDecimal;
  level.FormatString = "%s.";
  doc.AddText(u"Title\twith a tab", 0, 0);
  doc.AddLineBreak(u"second line", 0);
  doc.AddListMarker(0, 0, 1, false, 0);
  doc.AddText(u"one", 0);
  doc.AddListMarker(0, 0, 1, false, 0);
  doc.AddText(u"two", 0);
  doc.AddPicture(u"", QImage(4, 4, QImage::Format_RGB32));
  doc.AddBreak(1, rvbsLine, clNone, 0);
  auto table = std::make_unique<TRVTableItemInfo>(2, 2, loaded.sheet.get());
  table->Cells(0, 0)->AddText(u"a", 0, 0);
  table->Cells(0, 1)->AddText(u"b", 0, 0);
  table->Cells(1, 0)->AddText(u"c", 0, 0);
  table->Cells(1, 1)->AddText(u"d", 0, 0);
  doc.AddTable(std::move(table), 0);
  doc.AddText(u"\u05E1\u05D5\u05E3", 0, 0);
  const std::u16string expected = u"Title\twith a tab\r\nsecond line\r\n1. one\r\n2. two\r\n" +
                                  std::u16string(80, u'-') + u"\r\na\tb\r\nc\td\r\n\r\n\u05E1\u05D5\u05E3";
  EXPECT_EQ(test::utf8(RVSaveText(doc, 80)), test::utf8(expected));
}

TEST(RVExportHTML, PageWithListsTableAndPictures) {
  test::TLoadedVDF built;
  test::fillEveryItemDocument(*built.doc, *built.sheet);
  TvdRVHTMLSaveOptions options;
  const std::string html = RVSaveHTML(*built.doc, options);
  for (const char* fragment :
       {"charset=utf-8", "<ol style=\"list-style-type: decimal; margin-left: 0px; padding-left: ", "start=\"3\">",
        "<li><span class=", "<table border=\"1\"", "colspan=\"2\"", "<img src=\"data:image/png;base64,",
        "href=\"http://example.com/?a=1&amp;b=&quot;2&quot;\"",
        "Plain &nbsp;text with &quot;quotes&quot;, &lt;angles&gt; &amp;", "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D",
        "span.rvts1 {", "direction: rtl;", "</body>\n</html>\n"}) {
    EXPECT_NE(html.find(fragment), std::string::npos) << fragment << "\n" << html.substr(0, 3000);
  }
  // 8-bit output: ASCII only, references for the rest.
  options.Unicode = false;
  const std::string ascii = RVSaveHTML(*built.doc, options);
  for (char c : ascii) ASSERT_LT(static_cast<unsigned char>(c), 128);
  EXPECT_NE(ascii.find("&#1513;&#1500;&#1493;&#1501;"), std::string::npos);
  // Pictures into a folder: files named in the page.
  QTemporaryDir folder;
  options.PictureFolder = folder.path().toStdString();
  const std::string withFiles = RVSaveHTML(*built.doc, options);
  EXPECT_NE(withFiles.find("<img src=\"img1.png\" width=\"40\" height=\"24\""), std::string::npos);
  EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files).size(), 2);
}

// Blanks a page would not show and tabs are written so that they stay: a leading blank and a blank after a
// blank as no-break spaces, a blank at a line's end as a written blank, a tab as a written tab kept by
// "white-space: pre". Each reads back through the importer (no-break spaces show as blanks).
TEST(RVExportHTML, BlanksAndTabsReadBack) {
  struct Case {
    const char* why;
    std::vector<std::u16string> texts;  // items of one paragraph; "\t" is a tab item
    const char* written;
  } cases[] = {
      {"leading blanks: none is lost", {u"   indented"}, "&nbsp;&nbsp;&nbsp;indented"},
      {"a blank at the end of a paragraph", {u"end "}, "end&#32;</span>"},
      {"two blanks at the end", {u"end  "}, "end &nbsp;</span>"},
      {"a run of blanks inside", {u"two  blanks"}, "two &nbsp;blanks"},
      {"a tab", {u"a", u"\t", u"b"}, "<span class=\"rvts0\" style=\"white-space: pre\">&#9;</span>"},
      {"a blank before a tab stays plain", {u"a ", u"\t", u" b"}, "a </span>"},
      {"a tab inside a text", {u"a\tb"}, "a<span style=\"white-space: pre\">&#9;</span>b"},
      {"a blank at the start of the second item after one at the end of the first", {u"a ", u" b"}, "&nbsp;b"},
  };
  for (const Case& c : cases) {
    test::TLoadedVDF built;
    TRVDocument& doc = *built.doc;
    bool first = true;
    for (const std::u16string& text : c.texts) {
      if (text == u"\t") doc.AddTab(0, first ? 0 : -1);
      else doc.AddText(text, 0, first ? 0 : -1);
      first = false;
    }
    doc.AddText(u"next", 0, 0);
    const std::string html = RVSaveHTML(doc, TvdRVHTMLSaveOptions{});
    EXPECT_NE(html.find(c.written), std::string::npos) << c.why << "\n" << html;
    TRichView view;
    view.SetStyle(new TvdRichMemoRVStyle(), true);
    ASSERT_TRUE(TvdRichViewLoader::loadW(QString::fromStdString(html).toStdU16String(), &view, nullptr,
                                         &TvdRichViewHTMLLoader::Class()));
    std::u16string text = view.Document().GetPlainText();
    std::replace(text.begin(), text.end(), u'\u00A0', u' ');
    EXPECT_EQ(test::utf8(text), test::utf8(doc.GetPlainText())) << c.why << "\n" << html;
  }
}

// A bullet level is written as the CSS bullet nearest its character, so that a browser shows each level's own
// bullet shape (the memo's second level is an "o", its third Wingdings' square), and with the character
// itself, which the reader takes back in the level's font.
TEST(RVExportHTML, BulletsKeepTheirShape) {
  const struct {
    const char* why;
    std::u16string font, marker;
    const char* type;
    std::u16string readBack;
  } cases[] = {
      {"Symbol's bullet", u"Symbol", u"\u00B7", "disc", u"\u00B7"},
      {"a Unicode bullet", u"Arial", u"\u2022", "disc", u"\u2022"},
      {"the letter o", u"Courier New", u"o", "circle", u"o"},
      {"a white circle", u"Arial", u"\u25CB", "circle", u"\u25CB"},
      {"Wingdings' square", u"Wingdings", u"\u00A7", "square", u"\u00A7"},
      {"a black square", u"Arial", u"\u25A0", "square", u"\u25A0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    test::TLoadedVDF built;
    TRVListLevel& level = built.sheet->ListStyles.Add().AddLevel();
    level.ListType = rvlstUnicodeBullet;
    level.Font.Name = c.font;
    level.FormatStringW = c.marker;
    built.doc->AddListMarker(0, 0, 1, true, 0);
    built.doc->AddText(u"item", 0);
    const std::string html = RVSaveHTML(*built.doc, TvdRVHTMLSaveOptions{});
    EXPECT_NE(html.find(std::string("list-style-type: ") + c.type), std::string::npos) << html;
    TRichView view;
    view.SetStyle(new TvdRichMemoRVStyle(), true);
    ASSERT_TRUE(TvdRichViewLoader::loadW(QString::fromStdString(html).toStdU16String(), &view, nullptr,
                                         &TvdRichViewHTMLLoader::Class()));
    const TRVStyle* sheet = view.Document().Style();
    ASSERT_TRUE(sheet && sheet->ListStyles.Count() > 0);
    ASSERT_FALSE(sheet->ListStyles[0].Levels.empty());
    EXPECT_EQ(test::utf8(sheet->ListStyles[0].Levels[0].FormatStringW), test::utf8(c.readBack)) << html;
    EXPECT_EQ(test::utf8(sheet->ListStyles[0].Levels[0].Font.Name), test::utf8(c.font)) << html;
  }
}

// The exported page read back through the HTML importer (as a rich label reads a page) gives the same text:
// list items (nested, numbered from a start value, bullets), table cells (merged, empty, nested), the text
// around pictures, runs of blanks; no blank is added where a list item or a cell ends.
TEST(RVExportHTML, ReadsBackThroughTheImporterToTheSameText) {
  test::TLoadedVDF built;
  TRVDocument& doc = *built.doc;
  auto& numbered = built.sheet->ListStyles.Add();
  for (int level = 0; level < 3; ++level) {
    TRVListLevel& l = numbered.AddLevel();
    l.ListType = level == 1 ? rvlstLowerRoman : rvlstDecimal;
    l.FormatString = "%s.";
  }
  TRVListLevel& bullet = built.sheet->ListStyles.Add().AddLevel();
  bullet.ListType = rvlstUnicodeBullet;
  bullet.FormatStringW = u"\u2022";
  auto& bold = built.sheet->TextStyles.Add();
  bold.Style = fsBold;
  QImage blue(20, 10, QImage::Format_RGB32);
  blue.fill(Qt::blue);

  doc.AddText(u"Two  blanks, three   blanks, <markup> & \"quotes\"", 0, 0);
  doc.AddListMarker(0, 0, 3, true, 0);
  doc.AddText(u"Item three ", 0);
  doc.AddText(u"bold", 1);
  doc.AddListMarker(0, 1, 1, false, 0);
  doc.AddText(u"Sub item with a picture ", 0);
  doc.AddPicture(u"", blue);
  doc.AddListMarker(0, 2, 1, false, 0);
  doc.AddText(u"Sub sub item", 0);
  doc.AddListMarker(0, 0, 1, false, 0);
  doc.AddText(u"Item four", 0);
  doc.AddListMarker(1, 0, 1, false, 0);
  doc.AddText(u"Bullet", 0);
  doc.AddPicture(u"", blue, 0);
  auto table = std::make_unique<TRVTableItemInfo>(3, 3, built.sheet.get());
  table->Cells(0, 0)->AddText(u"A1", 0, 0);
  table->Cells(0, 1)->AddText(u"B1", 1, 0);
  table->Cells(0, 2)->AddText(u"C1", 0, 0);
  table->Cells(1, 0)->AddText(u"A2 and B2", 0, 0);
  table->Cells(1, 2)->AddPicture(u"", blue, 0);
  table->Cells(2, 1)->AddText(u"B3", 0, 0);
  table->MergeCells(1, 0, 2, 1);
  doc.AddTable(std::move(table), 0);
  doc.AddText(u"After the table", 0, 0);

  TvdRVHTMLSaveOptions save;
  const std::string html = RVSaveHTML(doc, save);
  TRichView view;
  view.SetStyle(new TvdRichMemoRVStyle(), true);
  TvdRichViewLoaderParameters options;
  options.AllowTables = options.AllowImages = true;
  int pictures = 0;
  options.OnLoadPicture = [&](const std::string& location, std::u16string&, QImage& picture) {
    ++pictures;
    EXPECT_TRUE(location.starts_with("data:image/png;base64,"));
    picture = QImage(20, 10, QImage::Format_RGB32);
  };
  ASSERT_TRUE(
      TvdRichViewLoader::loadW(QString::fromUtf8(html.data(), static_cast<qsizetype>(html.size())).toStdU16String(),
                               &view, &options, &TvdRichViewHTMLLoader::Class()));
  const TRVDocument& read = *rvViewDocument(&view);
  // A run of blanks comes back as a blank and no-break spaces, which show alike.
  std::u16string text = read.GetPlainText();
  std::replace(text.begin(), text.end(), u'\u00A0', u' ');
  EXPECT_EQ(test::utf8(doc.GetPlainText()), test::utf8(text)) << html << "\n" << DumpItems(read);
  // The lists keep their items and levels.
  std::string levels, readLevels;
  for (int i = 0; i < doc.ItemCount(); ++i)
    if (auto* m = doc.GetItemAs<TRVMarkerItemInfo>(i)) levels += std::to_string(m->Level);
  for (int i = 0; i < read.ItemCount(); ++i)
    if (auto* m = read.GetItemAs<TRVMarkerItemInfo>(i)) readLevels += std::to_string(m->Level);
  EXPECT_EQ(levels, readLevels) << DumpItems(read);
  EXPECT_EQ(pictures, 3);
}

}  // namespace
}  // namespace vd
