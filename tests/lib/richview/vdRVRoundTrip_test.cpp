// One document through each of the memo's rich formats and back: a nested numbered list, a list numbered
// from 0, a link whose address holds "&", a picture, a tab, a blank at a paragraph's end, an empty paragraph,
// a horizontal rule and a table nested in a table's cell come back as they were, in RTF (engine writer and
// reader), HTML (export and the loaders' HTML import) and VDF (writer and reader); and so does the document the
// HTML import made of it, whose rule is the page's own kind.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QImage>
#include <QString>
#include <functional>

#include "lib/richview/engine/RVDump.h"
#include "lib/richview/engine/RVTable.h"
#include "lib/richview/engine/rtf/RVRTFReader.h"
#include "lib/richview/engine/rtf/RVRTFWriter.h"
#include "lib/richview/engine/ui/RichView.h"
#include "lib/richview/vdRVExport.h"
#include "lib/richview/vdRVHTMLLoader.h"
#include "lib/richview/vdRVLoaders.h"
#include "tests/lib/richview/VDFTestSupport.h"

namespace vd {
namespace {

using test::utf8;

// The sheet has to be the one the document uses: the calls below name styles by number, with list
// style 0 for the nested list, 1 for the list from zero, and text style 1 for the link.
void fillDocument(TRVDocument& doc, TvdRichMemoRVStyle& sheet) {
  // The list as a page's nested OL elements make it: each level names its own number.
  TRVListInfo& list = sheet.ListStyles.Add();
  TRVListLevel& outer = list.AddLevel();
  outer.ListType = rvlstDecimal;
  // The digit in the format picks the level whose number is shown. With "%1:s." the inner level
  // reads "a." alone, not "1.a.", which is what the expected text checks.
  outer.FormatString = "%0:s.";
  TRVListLevel& inner = list.AddLevel();
  inner.ListType = rvlstLowerAlpha;
  inner.FormatString = "%1:s.";
  inner.LeftIndent = 48;
  // A licence's sections, numbered from 0.
  TRVListInfo& fromZero = sheet.ListStyles.Add();
  TRVListLevel& section = fromZero.AddLevel();
  section.ListType = rvlstDecimal;
  section.FormatString = "%0:s.";
  // With the start at 0 the two sections read "0." and "1.". A format that lost the start would
  // number them from 1.
  section.StartFrom = 0;
  TFontInfo& link = sheet.TextStyles.Add();
  link.Jump = true;
  link.Style = fsUnderline;
  // The sides differ so that swapped width and height would show as 6x8 in the summary.
  QImage picture(8, 6, QImage::Format_RGB32);
  picture.fill(Qt::darkGreen);

  doc.AddText(u"Name ", 0, 0);  // a blank at the paragraph's end
  doc.AddText(u"Tab", 0, 0);
  // A paragraph argument of -1 continues the current line and 0 opens a new paragraph, so "Tab",
  // the tab and the text after it form one line.
  doc.AddTab(0, -1);
  doc.AddText(u"after the tab", 0, -1);
  // Each pair is a list level and its text. "Three" returns to level 0 after two inner items and
  // must be numbered 3, so the outer count has to survive the inner list.
  const std::pair<int, const char16_t*> items[] = {
      {0, u"One"}, {0, u"Two"}, {1, u"Inner one"}, {1, u"Inner two"}, {0, u"Three"}};
  for (const auto& [level, text] : items) {
    doc.AddListMarker(0, level, 1, false, 0);
    doc.AddText(text, 0, -1);
  }
  doc.AddText(u"", 0, 0);  // an empty paragraph
  doc.AddBreak(2, rvbsLine, clNone, 0);
  for (const char16_t* text : {u"Section zero", u"Section one"}) {
    doc.AddListMarker(1, 0, 0, false, 0);
    doc.AddText(text, 0, -1);
  }
  doc.AddText(u"See ", 0, 0);
  // The "&" has to be escaped in markup and restored on reading. Escaping it twice or not
  // restoring it would change the target shown in the summary.
  doc.AddText(u"the page", 1, -1, u"http://example.com/?a=1&b=2");
  doc.AddText(u" and the picture ", 0, -1);
  doc.AddPicture(u"", picture, -1);
  auto nested = std::make_unique<TRVTableItemInfo>(1, 2, &sheet);
  nested->Cells(0, 0)->AddText(u"in 1", 0, 0);
  nested->Cells(0, 1)->AddText(u"in 2", 0, 0);
  auto table = std::make_unique<TRVTableItemInfo>(2, 2, &sheet);
  table->Cells(0, 0)->AddText(u"A1", 0, 0);
  // The nested table follows the text "A1" in the same cell, so a reader has to return to the
  // outer row after it to find "B1".
  table->Cells(0, 0)->AddTable(std::move(nested), 0);
  table->Cells(0, 1)->AddText(u"B1", 0, 0);
  table->Cells(1, 0)->AddText(u"A2", 0, 0);
  table->Cells(1, 1)->AddText(u"B2", 0, 0);
  doc.AddTable(std::move(table), 0);
}

// The result of one trip, keeping its document alive. It holds a view after the HTML import, and
// otherwise the document and sheet in loaded.
struct TRead {
  std::unique_ptr<TRichView> view;  // the HTML import reads into a view
  test::TLoadedVDF loaded;
  // The view comes first when there is one, because loaded then plays no part. The reference is
  // good only as long as this TRead.
  const TRVDocument& doc() const { return view ? view->Document() : *loaded.doc; }
};

// Reads into the empty document that a new TLoadedVDF brings. EXPECT is used because the fatal
// ASSERT macros cannot stand in a function that returns a value.
TRead throughRTF(const TRVDocument& doc) {
  TRead read;
  const rtf::TRTFReadResult result = LoadRTF(*read.loaded.doc, SaveRTF(doc));
  EXPECT_TRUE(result.Ok) << result.Error;
  return read;
}

TRead throughHTML(const TRVDocument& doc) {
  TRead read;
  read.view = std::make_unique<TRichView>();
  read.view->SetStyle(new TvdRichMemoRVStyle(), true);
  const std::string html = RVSaveHTML(doc, TvdRVHTMLSaveOptions{});
  TvdRichViewLoaderParameters options;
  options.AllowImages = true;
  options.AllowTables = true;
  // The export with default options puts the picture into the page as base64 PNG data, and this
  // callback turns it back into an image. Any other location leaves the picture null, which would
  // show as a wrong size in the summary.
  options.OnLoadPicture = [](const std::string& location, std::u16string&, QImage& picture) {
    static constexpr std::string_view kPrefix = "data:image/png;base64,";
    if (location.starts_with(kPrefix))
      picture.loadFromData(QByteArray::fromBase64(QByteArray::fromStdString(location.substr(kPrefix.size()))), "PNG");
  };
  // The export gives UTF-8 bytes and loadW takes UTF-16, hence the conversion. The HTML loader is
  // named, so nothing depends on the format being detected.
  EXPECT_TRUE(TvdRichViewLoader::loadW(QString::fromStdString(html).toStdU16String(), read.view.get(), &options,
                                       &TvdRichViewHTMLLoader::Class()))
      << html;
  return read;
}

TRead throughVDF(const TRVDocument& doc) {
  TRead read;
  TvdVDFReadSettings settings;
  // The document holds a picture, and whether the reader keeps it is a matter of this setting.
  settings.AllowImages = true;
  read.loaded = test::readVDF(test::writeVDF(doc), settings);
  return read;
}

// What the checks compare: the lines of text (tabs as "\t", markers as their text), each link as its text and
// target, each picture as its size, each table as "{" its rows "}", a row's cells separated by "|".
std::u16string summaryOf(const TCustomRVData& doc) {
  std::u16string out;
  for (int i = 0; i < doc.ItemCount(); ++i) {
    // The first item gets no line break before it, so a cell's summary can stand directly after
    // its separator.
    if (i > 0 && doc.IsFromNewLine(i)) out += u"\n";
    const int kind = doc.GetItemStyle(i);
    // Style numbers from 0 up belong to text, and the special items such as tabs, markers and
    // tables have negative ones.
    if (kind >= 0) {
      std::u16string text = doc.GetItemText(i);
      if (!doc.GetItemTag(i).empty()) text = u"[" + text + u" -> " + doc.GetItemTag(i) + u"]";
      out += text;
    } else if (kind == rvsTab) {
      out += u"\t";
    } else if (const auto* marker = doc.GetItemAs<TRVMarkerItemInfo>(i)) {
      // Two blanks for each level make the nesting visible in the text: level 1 gives "  a. Inner
      // one".
      out += std::u16string(static_cast<size_t>(marker->Level) * 2, u' ') + marker->MarkerText + u" ";
    } else if (doc.GetItemAs<TRVBreakItemInfo>(i)) {
      out += u"----";
    } else if (const auto* picture = doc.GetItemAs<TRVGraphicItemInfo>(i)) {
      out += u"[picture " + QString::number(picture->Image.width()).toStdU16String() + u"x" +
             QString::number(picture->Image.height()).toStdU16String() + u"]";
    } else if (const TRVTableItemInfo* table = doc.GetTable(i)) {
      out += u"{";
      // A separator is written only with a cell that exists: "|" before later columns, " / "
      // before a new row, nothing before the first cell. A 2 x 2 table reads "A1|B1 / A2|B2". The
      // call for each cell is recursive, so nested tables appear inside their cell's text.
      for (int r = 0; r < table->RowCount(); ++r)
        for (int c = 0; c < table->ColCount(); ++c)
          if (const TRVTableCellData* cell = table->Cells(r, c))
            out += (c ? u"|" : r ? u" / " : u"") + summaryOf(*cell);
      out += u"}";
    }
  }
  return out;
}

std::string summary(const TRVDocument& doc) {
  // The numbering is brought up to date first, because the summary prints the text stored in each
  // marker.
  doc.UpdateNumbering();
  return utf8(summaryOf(doc));
}

TEST(RichFormatsRoundTrip, KeepWhatEachFormatCarries) {
  test::TLoadedVDF built;
  fillDocument(*built.doc, *built.sheet);
  const std::string expected = summary(*built.doc);
  // The built document is checked before any format is tried, so a mistake in building it stops
  // the test here and is not blamed on a writer or reader.
  ASSERT_EQ(expected,
            "Name \nTab\tafter the tab\n1. One\n2. Two\n  a. Inner one\n  b. Inner two\n3. Three\n\n----\n"
            "0. Section zero\n1. Section one\n"
            "See [the page -> http://example.com/?a=1&b=2] and the picture [picture 8x6]\n"
            "{A1\n{in 1|in 2}|B1 / A2|B2}");
  const struct {
    const char* format;
    std::function<TRead(const TRVDocument&)> roundTrip;
  } formats[] = {{"RTF", throughRTF}, {"HTML", throughHTML}, {"VDF", throughVDF}};
  // Made once and then sent through each format. For HTML that is a second pass over the format's
  // own result.
  const TRead page = throughHTML(*built.doc);
  for (const auto& f : formats) {
    const TRead read = f.roundTrip(*built.doc);
    EXPECT_EQ(summary(read.doc()), expected) << f.format << "\n" << DumpItems(read.doc());
    const TRead again = f.roundTrip(page.doc());
    EXPECT_EQ(summary(again.doc()), expected) << "the HTML import's document through " << f.format << "\n"
                                              << DumpItems(again.doc());
  }
}

TEST(RichFormatsRoundTrip, LongAndWideTablesComeBackWhole) {
  // Past what the readers once took (20,000 rows of RTF and cells of HTML, 2,000 rows and 100 columns of VDF,
  // 64 columns of RTF, 200 of HTML): each save reads back as it was.
  const struct { int rows, cols; } shapes[] = {{20001, 1}, {1, 201}};
  const struct {
    const char* format;
    std::function<TRead(const TRVDocument&)> roundTrip;
  } formats[] = {{"RTF", throughRTF}, {"HTML", throughHTML}, {"VDF", throughVDF}};
  for (const auto& shape : shapes) {
    test::TLoadedVDF built;
    {
      // The bulk edit lasts to the end of this block, so it is over before the summary is taken.
      TRVBulkEdit edit(*built.doc);
      TRVTableItemInfo* table = built.doc->AddTable(shape.rows, shape.cols, 0);
      for (int r = 0; r < shape.rows; ++r)
        for (int c = 0; c < shape.cols; ++c)
          table->Cells(r, c)->AddText(QString("r%1c%2").arg(r).arg(c).toStdU16String(), 0, 0);
      built.doc->AddText(u"after", 0, 0);
    }
    const std::string expected = summary(*built.doc);
    for (const auto& f : formats) {
      SCOPED_TRACE(std::string(f.format) + " " + std::to_string(shape.rows) + " x " + std::to_string(shape.cols));
      const TRead read = f.roundTrip(*built.doc);
      // The texts are compared inside EXPECT_TRUE so that a failure does not print two summaries
      // of 20,001 rows.
      EXPECT_TRUE(summary(read.doc()) == expected) << "the table came back otherwise";
    }
  }
}

TEST(RichFormatsRoundTrip, EmptyRowsAndColumnsOfATableComeBack) {
  const struct {
    const char* format;
    std::function<TRead(const TRVDocument&)> roundTrip;
  } formats[] = {{"RTF", throughRTF}, {"HTML", throughHTML}, {"VDF", throughVDF}};
  test::TLoadedVDF built;
  TRVTableItemInfo* table = built.doc->AddTable(3, 3, 0);
  // Only the top left cell has text. Rows 1 and 2 and columns 1 and 2 are empty throughout, so
  // their number has to come from the table's structure.
  table->Cells(0, 0)->AddText(u"only", 0, 0);
  built.doc->AddText(u"after", 0, 0);
  for (const auto& f : formats) {
    SCOPED_TRACE(f.format);
    const TRead read = f.roundTrip(*built.doc);
    // The table was added first, so it has to come back as item 0, with nothing put before it.
    const TRVTableItemInfo* back = read.doc().GetTable(0);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->RowCount(), 3);
    EXPECT_EQ(back->ColCount(), 3);
  }
}

// Where each cell of a table starts and how far it reaches: "row,col RxC" for each.
std::string cellSpans(const TRVTableItemInfo& table) {
  std::string out;
  // Positions that have no cell of their own, as those covered by a merged cell, are skipped. A
  // cell at row 0, column 1 that spans two rows is written "0,1 2x1".
  for (int r = 0; r < table.RowCount(); ++r)
    for (int c = 0; c < table.ColCount(); ++c)
      if (const TRVTableCellData* cell = table.Cells(r, c))
        out += std::to_string(r) + "," + std::to_string(c) + " " + std::to_string(cell->RowSpan()) + "x" +
               std::to_string(cell->ColSpan()) + "  ";
  return out;
}

// A span of 3 from row 0 loses its middle row and becomes 2. A span from row 1 that loses its
// first row still starts at row 1, as the rest moves up. A row inserted inside a span of 2 makes
// it 3. Columns follow the same pattern.
TEST(RichFormatsRoundTrip, MergedCellsComeBackAsShownAfterRowsAndColumnsChanged) {
  const struct {
    const char* name;
    int row, col, rowSpan, colSpan;
    std::function<void(TRVTableItemInfo&)> change;
    const char* merged;  // the merged cell after the change
  } cases[] = {
      {"a row inside a row span deleted", 0, 1, 3, 1, [](TRVTableItemInfo& t) { t.DeleteRows(1, 1); }, "0,1 2x1"},
      {"the first row of a row span deleted", 1, 1, 3, 1, [](TRVTableItemInfo& t) { t.DeleteRows(1, 1); },
       "1,1 2x1"},
      {"a column inside a column span deleted", 1, 0, 1, 3, [](TRVTableItemInfo& t) { t.DeleteCols(1, 1); },
       "1,0 1x2"},
      {"a row inserted inside a row span", 0, 2, 2, 1, [](TRVTableItemInfo& t) { t.InsertRows(1, 1); }, "0,2 3x1"},
  };
  const struct {
    const char* format;
    std::function<TRead(const TRVDocument&)> roundTrip;
  } formats[] = {{"RTF", throughRTF}, {"HTML", throughHTML}, {"VDF", throughVDF}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    test::TLoadedVDF built;
    TRVTableItemInfo* table = built.doc->AddTable(4, 4, 0);
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 4; ++c) table->Cells(r, c)->AddText(QString("r%1c%2").arg(r).arg(c).toStdU16String(), 0, 0);
    // MergeCells takes the column span before the row span, the reverse of the order in the cases
    // above.
    ASSERT_TRUE(table->MergeCells(k.row, k.col, k.colSpan, k.rowSpan));
    built.doc->AddText(u"after", 0, 0);
    k.change(*table);
    // Taken after the change, so each format is measured against the table as it now stands, not
    // as it was first merged.
    const std::string shown = cellSpans(*table);
    EXPECT_NE(shown.find(k.merged), std::string::npos) << shown;
    for (const auto& f : formats) {
      SCOPED_TRACE(f.format);
      const TRead read = f.roundTrip(*built.doc);
      const TRVTableItemInfo* back = read.doc().GetTable(0);
      ASSERT_NE(back, nullptr);
      EXPECT_EQ(cellSpans(*back), shown);
      // The spans say nothing about content, so the texts are compared as well, to catch cells
      // that kept their shape but changed places.
      EXPECT_EQ(summary(read.doc()), summary(*built.doc));
    }
  }
}

TEST(RichFormatsRoundTrip, TablesNestedAsDeepAsTheReadersKeepComeBackAndDeeperOnesAreRefused) {
  const struct {
    const char* format;
    std::function<TRead(const TRVDocument&)> roundTrip;
    // The writer alone, without the read that follows in a round trip, so the exception expected
    // below can only come from writing.
    std::function<void(const TRVDocument&)> write;
  } formats[] = {
      {"RTF", throughRTF, [](const TRVDocument& doc) { SaveRTF(doc); }},
      {"HTML", throughHTML, [](const TRVDocument& doc) { RVSaveHTML(doc, TvdRVHTMLSaveOptions{}); }},
      {"VDF", throughVDF, [](const TRVDocument& doc) { test::writeVDF(doc); }},
  };
  // Each step adds a text and a one-cell table, then goes on inside that cell. Depth 2 gives
  // "level 1", a table holding "level 2", and in it a table holding "deepest".
  const auto nested = [](TRVDocument& doc, int depth) {
    TCustomRVData* into = &doc;
    for (int level = 1; level <= depth; ++level) {
      into->AddText(QString("level %1").arg(level).toStdU16String(), 0, 0);
      into = into->AddTable(1, 1, 0)->Cells(0, 0);
    }
    into->AddText(u"deepest", 0, 0);
  };
  test::TLoadedVDF kept;
  nested(*kept.doc, kRVMostNestedTables);
  const std::string expected = summary(*kept.doc);
  test::TLoadedVDF deeper;
  nested(*deeper.doc, kRVMostNestedTables + 1);
  for (const auto& f : formats) {
    SCOPED_TRACE(f.format);
    // The temporary TRead lives until the end of the full expression, so its document is still
    // there while summary reads it.
    EXPECT_EQ(summary(f.roundTrip(*kept.doc).doc()), expected);
    try {
      f.write(*deeper.doc);
      ADD_FAILURE() << "written";
    } catch (const ERVCellLimit& e) {
      // The message spells out the bound as 8, so a change to kRVMostNestedTables needs this text
      // changed too.
      EXPECT_STREQ(e.what(), "A table is nested in more than 8 tables.");
    }
  }
}

// A table of 100,004 cells, which a QTextEdit lays out in seconds, is read back from every format (it was
// refused, past a per-table bound of 100,000 cells).
TEST(RichFormatsRoundTrip, ATableOfAHundredThousandCellsIsReadBackFromEveryFormat) {
  test::TLoadedVDF built;
  // 25,001 rows of 4 columns make 100,004 cells.
  TRVTableItemInfo* table = built.doc->AddTable(25001, 4, 0);
  // The only text stands in the very last cell, so a read that stopped early would lose it even if
  // the row count looked right.
  table->Cells(25000, 3)->AddText(u"last", 0, 0);
  const std::string rtf = SaveRTF(*built.doc);
  const std::string html = RVSaveHTML(*built.doc, TvdRVHTMLSaveOptions{});
  const std::u16string vdf = test::writeVDF(*built.doc);
  // The VDF text is passed as the raw bytes of its UTF-16 units, two for each, in the machine's
  // own byte order. The encoding given with it therefore fits a little-endian machine.
  const struct {
    const char* format;
    std::string bytes;
    int encoding;
  } texts[] = {{"RTF", rtf, kRVEncoding8Bit},
               {"HTML", html, kRVEncodingUTF8},
               {"VDF", std::string(reinterpret_cast<const char*>(vdf.data()), vdf.size() * 2), kRVEncodingUTF16LE}};
  for (const auto& t : texts) {
    SCOPED_TRACE(t.format);
    TvdRVReadOptions options;
    options.Encoding = t.encoding;
    TvdRVReadResult read = rvRead(t.bytes, options);
    ASSERT_TRUE(read) << read.Refusal;
    const TRVTableItemInfo* back = nullptr;
    // Searches for the first table rather than expecting it at item 0, and stops as soon as one is
    // found.
    for (int i = 0; i < read.Loaded.Document->ItemCount() && !back; ++i) back = read.Loaded.Document->GetTable(i);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->RowCount(), 25001);
    EXPECT_EQ(back->ColCount(), 4);
    EXPECT_EQ(back->Cells(25000, 3)->GetItemText(0), u"last");
  }
}

TEST(RichFormatsRoundTrip, AWriterRefusesATableItsReaderWould) {
  // A document whose own bound was widened holds a table past the bound every reader applies: each writer
  // says so before it writes.
  test::TLoadedVDF built;
  // Without the wider bound the document itself could refuse the extra row, and the writers would
  // never be reached.
  built.doc->CellLimits.PerTable = 600000;
  TRVTableItemInfo* table = built.doc->AddTable(1000, 500, 0);
  // 1,000 rows of 500 columns are exactly 500,000 cells. One more row makes 500,500, just past the
  // bound.
  table->InsertRows(0, 1);
  const struct {
    const char* format;
    std::function<void()> write;
  } writers[] = {
      {"RTF", [&] { SaveRTF(*built.doc); }},
      {"HTML", [&] { RVSaveHTML(*built.doc, TvdRVHTMLSaveOptions{}); }},
      {"VDF", [&] { test::writeVDF(*built.doc); }},
  };
  for (const auto& w : writers) {
    SCOPED_TRACE(w.format);
    try {
      w.write();
      ADD_FAILURE() << "written";
    } catch (const ERVCellLimit& e) {
      // The number is the bound shared by the readers, not the 600,000 set on this document.
      EXPECT_STREQ(e.what(), "A table has more than 500000 cells.");
    }
  }
}

}  // namespace
}  // namespace vd
