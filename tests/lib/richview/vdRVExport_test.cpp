// Plain-text and HTML export of a document with lists, a table and pictures.
#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include "lib/richview/engine/RVTable.h"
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
       {"charset=utf-8", "<ol style=\"list-style-type: decimal\" start=\"3\">", "<li><span class=",
        "<table border=\"1\"", "colspan=\"2\"", "<img src=\"data:image/png;base64,",
        "href=\"http://example.com/?a=1&amp;b=&quot;2&quot;\"", "Plain  text with &quot;quotes&quot;, &lt;angles&gt; &amp;",
        "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D", "span.rvts1 {", "direction: rtl;", "</body>\n</html>\n"}) {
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

}  // namespace
}  // namespace vd
