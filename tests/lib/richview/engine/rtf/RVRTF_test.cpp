// RTF into and out of engine documents: files LibreOffice wrote read to LibreOffice's own text and to the
// expected styles, our writer's output reads back to the same document, and files beyond the bounds are
// refused without touching the document.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QByteArray>
#include <QFont>
#include <QFontInfo>
#include <QImage>
#include <QString>
#include <QTextDocument>
#include <QTextTable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "lib/richview/engine/RVData.h"
#include "lib/richview/engine/RVDump.h"
#include "lib/richview/engine/RVTable.h"
#include "lib/richview/engine/rtf/RVRTFReader.h"
#include "lib/richview/engine/rtf/RVRTFWriter.h"
#include "platform/Fonts.h"
#include "tests/lib/richview/engine/SampleDocument.h"
#include "tests/support/TestHelpers.h"

namespace vd {
namespace {

std::filesystem::path dataFolder() { return test::sourceFolder(__FILE__) / "data"; }

std::string readData(const std::string& name) {
  std::ifstream in(dataFolder() / name, std::ios::binary);
  EXPECT_TRUE(in.good()) << name;
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string utf8(const std::u16string& s) { return QString::fromStdU16String(s).toStdString(); }

// The document's text one line per paragraph, line break and table cell paragraph, as a text export writes
// it; list markers are left out.
void textLines(const TCustomRVData& data, std::vector<std::string>& lines) {
  std::u16string line;
  bool open = false;
  auto flush = [&] {
    if (open) lines.push_back(utf8(line));
    line.clear();
    open = false;
  };
  for (int i = 0; i < data.ItemCount(); ++i) {
    if (data.IsFromNewLine(i)) flush();
    if (const TRVTableItemInfo* table = data.GetTable(i)) {
      for (int r = 0; r < table->RowCount(); ++r)
        for (int c = 0; c < table->ColCount(); ++c)
          if (const TRVTableCellData* cell = table->Cells(r, c)) textLines(*cell, lines);
      continue;
    }
    open = true;
    const int kind = data.GetItemStyle(i);
    if (kind >= 0) line += data.GetItemText(i);
    if (kind == rvsTab) line += u"\t";
  }
  flush();
}

// LibreOffice's text export without its byte-order mark, line ends and list markers.
std::vector<std::string> exportedLines(const std::string& name) {
  std::string text = readData(name);
  if (text.rfind("\xEF\xBB\xBF", 0) == 0) text.erase(0, 3);
  std::vector<std::string> lines;
  std::istringstream in(text);
  const std::regex marker("^\\s*(\\d+\\.|\xE2\x80\xA2)\\t?\\s*");
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::regex_replace(line, marker, ""));
  }
  return lines;
}

std::vector<std::string> documentLines(const TCustomRVData& data) {
  std::vector<std::string> lines;
  textLines(data, lines);
  return lines;
}

struct TLoaded {
  TRVStyle sheet;
  TRVDocument doc{&sheet};
};

std::unique_ptr<TLoaded> load(const std::string& rtf) {
  auto loaded = std::make_unique<TLoaded>();
  loaded->sheet.ListStyles.Clear();
  auto result = LoadRTF(loaded->doc, rtf);
  EXPECT_TRUE(result.Ok) << result.Error;
  return loaded;
}

TEST(RVRTFReader, LibreOfficeSampleReadsToItsOwnTextExport) {
  for (const char* name : {"sample", "codepages"}) {
    auto loaded = load(readData(std::string(name) + ".rtf"));
    EXPECT_EQ(documentLines(loaded->doc), exportedLines(std::string(name) + ".lo.txt")) << name;
  }
}

TEST(RVRTFReader, LibreOfficeSampleHasTheExpectedStyles) {
  auto loaded = load(readData("sample.rtf"));
  const TRVDocument& doc = loaded->doc;
  const TRVStyle& sheet = loaded->sheet;
  auto styleOf = [&](const std::u16string& text) -> const TFontInfo& {
    for (int i = 0; i < doc.ItemCount(); ++i)
      if (doc.GetItemStyle(i) >= 0 && doc.GetItemText(i) == text) return sheet.TextStyles[doc.GetItemStyle(i)];
    ADD_FAILURE() << "no item " << utf8(text);
    return sheet.TextStyles[0];
  };
  auto paraOf = [&](const std::u16string& text) -> const TParaInfo& {
    for (int i = 0; i < doc.ItemCount(); ++i)
      if (doc.GetItemStyle(i) >= 0 && doc.GetItemText(i).find(text) != std::u16string::npos)
        return sheet.ParaStyles[doc.GetItemPara(i)];
    ADD_FAILURE() << "no item " << utf8(text);
    return sheet.ParaStyles[0];
  };
  const TFontInfo& plain = styleOf(u"Plain, ");
  EXPECT_EQ(plain.FontName, u"Liberation Serif");
  EXPECT_EQ(plain.Size, 12);
  EXPECT_EQ(plain.Style, 0u);
  EXPECT_EQ(styleOf(u"bold").Style, unsigned{fsBold});
  EXPECT_EQ(styleOf(u"italic").Style, unsigned{fsItalic});
  EXPECT_EQ(styleOf(u"underlined").Style, unsigned{fsUnderline});
  EXPECT_EQ(styleOf(u"red").Color, 0x0000C0);  // #c00000 as BGR
  const TFontInfo& large = styleOf(u"Large blue, centred");
  EXPECT_EQ(large.Size, 18);
  EXPECT_EQ(large.Color, 0xFF0000);
  EXPECT_EQ(paraOf(u"Large blue").Alignment, rvaCenter);
  const TFontInfo& small = styleOf(u"small sans");
  EXPECT_EQ(small.FontName, u"Liberation Sans");
  EXPECT_EQ(small.Size, 9);
  EXPECT_EQ(paraOf(u"\u05E9\u05DC\u05D5\u05DD").BiDiMode, rvbdRightToLeft);
  EXPECT_EQ(paraOf(u"\u05E9\u05DC\u05D5\u05DD").Alignment, rvaRight);
  EXPECT_EQ(styleOf(u"\u05E9\u05DC\u05D5\u05DD \u05E2\u05D5\u05DC\u05DD, \u05D6\u05D4\u05D5 "
                    u"\u05E8\u05D9\u05E9\u05D9\u05D5\u05DF.")
                .BiDiMode,
            rvbdRightToLeft);
  EXPECT_EQ(styleOf(u"P\u0159\u00EDli\u0161 \u017Elu\u0165ou\u010Dk\u00FD k\u016F\u0148 \u00FAp\u011Bl "
                    u"\u010F\u00E1belsk\u00E9 \u00F3dy.")
                .Size,
            12);

  // The lists: three numbered paragraphs and two bulleted ones.
  std::vector<std::u16string> markers;
  doc.UpdateNumbering();
  for (int i = 0; i < doc.ItemCount(); ++i)
    if (auto* marker = doc.GetItemAs<TRVMarkerItemInfo>(i)) {
      const TRVListLevel& level = sheet.ListStyles[marker->ListNo].Levels[marker->Level];
      EXPECT_EQ(level.LeftIndent, 48);
      EXPECT_EQ(level.MarkerIndent, 24);
      markers.push_back(marker->MarkerText);
    }
  EXPECT_EQ(markers, (std::vector<std::u16string>{u"1.", u"2.", u"3.", u"\u2022", u"\u2022"}));

  // The table: two rows of three columns, the second row's first two cells merged.
  const TRVTableItemInfo* table = nullptr;
  for (int i = 0; i < doc.ItemCount() && !table; ++i) table = doc.GetTable(i);
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->RowCount(), 2);
  EXPECT_EQ(table->ColCount(), 3);
  ASSERT_NE(table->Cells(1, 0), nullptr);
  EXPECT_EQ(table->Cells(1, 0)->ColSpan(), 2);
  EXPECT_EQ(table->Cells(1, 1), nullptr);
  EXPECT_EQ(table->Cells(1, 0)->GetItemText(0), u"A2 and B2 merged");
  EXPECT_EQ(sheet.TextStyles[table->Cells(1, 2)->GetItemStyle(0)].Style, unsigned{fsBold});

  // The picture: 16 by 12 pixels, blue with a yellow block.
  const TRVGraphicItemInfo* picture = nullptr;
  for (int i = 0; i < doc.ItemCount() && !picture; ++i) picture = doc.GetItemAs<TRVGraphicItemInfo>(i);
  ASSERT_NE(picture, nullptr);
  EXPECT_EQ(picture->Image.size(), QSize(16, 12));
  EXPECT_EQ(picture->Image.pixelColor(0, 0), QColor(0x30, 0x80, 0xC0));
  EXPECT_EQ(picture->Image.pixelColor(5, 5), QColor(0xFF, 0xD0, 0x00));
}

TEST(RVRTFWriter, WrittenDocumentsReadBackToTheSameDump) {
  std::vector<std::pair<std::string, std::string>> sources = {{"sample", readData("sample.rtf")},
                                                               {"codepages", readData("codepages.rtf")}};
  {
    // The engine's own sample document: a picture, a two-level list, a merged table, a coloured rule.
    TRVStyle sheet;
    test::fillSampleStyles(sheet);
    TRVDocument doc(&sheet);
    test::fillSampleDocument(doc);
    sources.emplace_back("engine sample", SaveRTF(doc));
  }
  for (const auto& [name, rtf] : sources) {
    auto once = load(rtf);
    const std::string written = SaveRTF(once->doc);
    auto twice = load(written);
    EXPECT_EQ(DumpDocument(twice->doc), DumpDocument(once->doc)) << name << "\n" << written;
    EXPECT_EQ(SaveRTF(twice->doc), written) << name;
  }
}

// What SaveRTF makes of a fixture: compared with written-<name>.rtf, which LibreOffice's text export
// (written-<name>.lo.txt, make-fixtures.sh) read; VD_UPDATE_RTF_FIXTURES=1 writes the file anew.
std::string writtenFixture(const std::string& name, const TCustomRVData& data) {
  const std::string written = SaveRTF(data);
  if (std::getenv("VD_UPDATE_RTF_FIXTURES"))
    std::ofstream(dataFolder() / ("written-" + name + ".rtf"), std::ios::binary) << written;
  else
    EXPECT_EQ(written, readData("written-" + name + ".rtf")) << "the writer changed: run make-fixtures.sh";
  return written;
}

TEST(RVRTFWriter, LibreOfficeReadsOurOutputToTheSameText) {
  auto loaded = load(readData("sample.rtf"));
  writtenFixture("sample", loaded->doc);
  if (std::getenv("VD_UPDATE_RTF_FIXTURES")) GTEST_SKIP() << "written-sample.rtf written";
  EXPECT_EQ(documentLines(loaded->doc), exportedLines("written-sample.lo.txt"));
}

std::vector<std::u16string> markerTexts(const TRVDocument& doc) {
  doc.UpdateNumbering();
  std::vector<std::u16string> markers;
  for (int i = 0; i < doc.ItemCount(); ++i)
    if (auto* marker = doc.GetItemAs<TRVMarkerItemInfo>(i)) markers.push_back(marker->MarkerText);
  return markers;
}

// The level texts of the written list table, in order.
std::vector<std::string> levelTexts(const std::string& rtf) {
  std::vector<std::string> texts;
  const std::regex level("\\{\\\\leveltext([^}]*)\\}\\{\\\\levelnumbers([^}]*)\\}");
  for (auto it = std::sregex_iterator(rtf.begin(), rtf.end(), level); it != std::sregex_iterator(); ++it)
    texts.push_back((*it)[1].str() + " " + (*it)[2].str());
  return texts;
}

// The list markers of LibreOffice's text export: the first word of each indented line.
std::vector<std::u16string> exportedMarkers(const std::string& name) {
  std::vector<std::u16string> markers;
  std::istringstream in(readData(name));
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] != ' ') continue;
    const size_t start = line.find_first_not_of(' ');
    markers.push_back(QString::fromStdString(line.substr(start, line.find(' ', start) - start)).toStdU16String());
  }
  return markers;
}

TEST(RVRTFLists, NestedNumberedListsNumberEachLevelOnItsOwn) {
  // Written as other word processors write it: each level's text names the levels whose numbers it shows
  // (1., 2., a), 2.a.1., b), 3. in LibreOffice).
  auto loaded = load(readData("nested-list.rtf"));
  const std::vector<std::u16string> expected = exportedMarkers("nested-list.lo.txt");
  ASSERT_EQ(expected.size(), 6u);
  EXPECT_EQ(markerTexts(loaded->doc), expected);
  const std::string written = writtenFixture("nested-list", loaded->doc);
  EXPECT_EQ(levelTexts(written), (std::vector<std::string>{"\\'02\\'00.; \\'01;", "\\'02\\'01); \\'01;",
                                                           "\\'06\\'00.\\'01.\\'02.; \\'01\\'03\\'05;"}));
  EXPECT_EQ(markerTexts(load(written)->doc), expected);
  if (std::getenv("VD_UPDATE_RTF_FIXTURES")) GTEST_SKIP() << "written-nested-list.rtf written";
  EXPECT_EQ(exportedMarkers("written-nested-list.lo.txt"), expected) << "LibreOffice reads our list table alike";
}

TEST(RVRTFLists, TheWriterWritesLevelTextNeverTheEnginesFormat) {
  // The engine's formats as the HTML reader ("%N:s") and the list dialogs ("%s" counting from the first
  // level) make them, and a percent sign.
  struct Case {
    const char* why;
    std::vector<std::string> formats;
    std::vector<std::string> levelTexts;
  } cases[] = {
      {"levels named by number, as a page's nested lists give them",
       {"%0:s.", "%1:s."},
       {"\\'02\\'00.; \\'01;", "\\'02\\'01.; \\'01;"}},
      {"plain %s counts the levels from the first",
       {"%s.", "%s.%s."},
       {"\\'02\\'00.; \\'01;", "\\'04\\'00.\\'01.; \\'01\\'03;"}},
      {"a percent sign stays one", {"%s%%", "(%1:s)"}, {"\\'02\\'00%; \\'01;", "\\'03(\\'01); \\'02;"}},
  };
  for (const Case& c : cases) {
    TRVStyle sheet;
    sheet.ListStyles.Clear();
    TRVListInfo& list = sheet.ListStyles.Add();
    for (const std::string& format : c.formats) {
      TRVListLevel& level = list.AddLevel();
      level.ListType = rvlstDecimal;
      level.FormatString = format;
    }
    TRVDocument doc(&sheet);
    for (int level = 0; level < static_cast<int>(c.formats.size()); ++level) {
      doc.AddListMarker(0, level, 1, false, 0);
      doc.AddText(u"item", 0, -1);
    }
    const std::string written = SaveRTF(doc);
    EXPECT_EQ(levelTexts(written), c.levelTexts) << c.why << "\n" << written;
    EXPECT_EQ(markerTexts(load(written)->doc), markerTexts(doc)) << c.why;
  }
}

TEST(RVRTFReader, MergedCellsLinksAndRules) {
  TRVStyle sheet;
  TRVDocument doc(&sheet);
  ASSERT_TRUE(LoadRTF(doc,
                      "{\\rtf1{\\colortbl;\\red0\\green0\\blue255;}"
                      "\\trowd\\clvmgf\\cellx1500\\clmgf\\cellx3000\\clmrg\\cellx4500"
                      "\\pard\\intbl tall\\cell wide\\cell\\cell\\row"
                      "\\trowd\\clvmrg\\cellx1500\\cellx3000\\clcbpat1\\clvertalb\\cellx4500"
                      "\\pard\\intbl\\cell b\\cell c\\cell\\row"
                      "\\pard{\\field{\\*\\fldinst HYPERLINK \"http://example.com/\"}{\\fldrslt{\\ul link}}}\\par"
                      "\\pard\\brdrb\\brdrs\\brdrcf1\\par}")
                  .Ok);
  ASSERT_EQ(doc.ItemCount(), 3);
  const TRVTableItemInfo* table = doc.GetTable(0);
  ASSERT_NE(table, nullptr);
  ASSERT_EQ(table->RowCount(), 2);
  ASSERT_EQ(table->ColCount(), 3);
  EXPECT_EQ(table->Cells(0, 0)->RowSpan(), 2);  // \clvmgf over \clvmrg
  EXPECT_EQ(table->Cells(1, 0), nullptr);
  EXPECT_EQ(table->Cells(0, 1)->ColSpan(), 2);  // \clmgf with \clmrg
  EXPECT_EQ(table->Cells(0, 2), nullptr);
  EXPECT_EQ(table->Cells(1, 2)->Color, 0xFF0000);
  EXPECT_EQ(table->Cells(1, 2)->VAlign, rvvaBottom);
  EXPECT_EQ(table->Cells(1, 2)->GetItemText(0), u"c");
  EXPECT_EQ(doc.GetItemText(1), u"link");
  EXPECT_EQ(doc.GetItemTag(1), u"http://example.com/");
  EXPECT_TRUE(sheet.TextStyles[doc.GetItemStyle(1)].Jump);
  EXPECT_EQ(doc.GetItemStyle(2), rvsBreak);  // an empty paragraph with only a bottom border is a rule
  EXPECT_EQ(doc.GetItemAs<TRVBreakItemInfo>(2)->Color, 0xFF0000);
}

// Tables as word processors write them: the table's edges and the lines between cells (\trbrdr*), each
// cell's borders (\clbrdr*), their widths and colours, and a kind of none; the borders show in the view.
TEST(RVRTFReader, TableAndCellBordersAreRead) {
  const std::string all =
      "\\clbrdrt\\brdrs\\brdrw10 \\clbrdrl\\brdrs\\brdrw10 \\clbrdrb\\brdrs\\brdrw10 "
      "\\clbrdrr\\brdrs\\brdrw10 ";
  const std::string edges =
      "\\trbrdrt\\brdrs\\brdrw10 \\trbrdrl\\brdrs\\brdrw10 \\trbrdrb\\brdrs\\brdrw10 "
      "\\trbrdrr\\brdrs\\brdrw10 \\trbrdrh\\brdrs\\brdrw10 \\trbrdrv\\brdrs\\brdrw10 ";
  const std::string cells = "\\pard\\intbl a\\cell b\\cell\\row}";
  struct Case {
    const char* what;
    std::string rtf;
    int border, cellBorder;
    TRVBooleanRect first;  // the first cell's sides shown (left, top, right, bottom)
    TColor firstColor;
  };
  const Case cases[] = {
      {"a word processor's grid: edges, lines and every cell's sides",
       "{\\rtf1\\trowd\\trgaph108" + edges + all + "\\cellx2000" + all + "\\cellx4000" + cells,
       1,
       1,
       {true, true, true, true},
       clNone},
      {"cells' borders alone, wider and coloured",
       "{\\rtf1{\\colortbl;\\red255\\green0\\blue0;}\\trowd\\clbrdrt\\brdrs\\brdrw45\\brdrcf1 "
       "\\clbrdrb\\brdrdb\\brdrw15\\cellx2000\\cellx4000" +
           cells,
       0,
       3,
       {false, true, false, true},
       0x0000FF},
      {"the row's edges and lines where a cell names no border",
       "{\\rtf1\\trowd" + edges + "\\cellx2000\\cellx4000" + cells,
       1,
       1,
       {true, true, true, true},
       clNone},
      {"a kind of none shows nothing",
       "{\\rtf1\\trowd\\trbrdrt\\brdrtbl \\clbrdrt\\brdrnone \\clbrdrl\\brdrnil \\cellx2000\\cellx4000" + cells,
       0,
       0,
       {false, false, false, false},
       clNone},
      {"one side of one cell",
       "{\\rtf1\\trowd\\clbrdrb\\brdrs\\cellx2000\\cellx4000" + cells,
       0,
       1,
       {false, false, false, true},
       clNone},
      {"no border words: none",
       "{\\rtf1\\trowd\\cellx2000\\cellx4000" + cells,
       0,
       0,
       {false, false, false, false},
       clNone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TRVStyle sheet;
    TRVDocument doc(&sheet);
    ASSERT_TRUE(LoadRTF(doc, c.rtf).Ok);
    const TRVTableItemInfo* table = doc.GetTable(0);
    ASSERT_NE(table, nullptr) << DumpItems(doc);
    EXPECT_EQ(table->BorderWidth, c.border);
    EXPECT_EQ(table->CellBorderWidth, c.cellBorder);
    const TRVTableCellData* first = table->Cells(0, 0);
    ASSERT_NE(first, nullptr);
    if (c.cellBorder > 0) {
      EXPECT_EQ(first->VisibleBorders, c.first);
      EXPECT_EQ(first->BorderColor, c.firstColor);
    }
    // What the view draws: the cell's own border widths in Qt's cell format.
    const QTextTableCellFormat shown = table->TextTable()->cellAt(0, 0).format().toTableCellFormat();
    EXPECT_EQ(shown.topBorder(), c.first.Top ? c.cellBorder : 0);
    EXPECT_EQ(shown.bottomBorder(), c.first.Bottom ? c.cellBorder : 0);
  }
}

TEST(RVRTFWriter, NestedTablesAreWrittenAsNestedTables) {
  TRVStyle sheet;
  TRVDocument doc(&sheet);
  auto outer = std::make_unique<TRVTableItemInfo>(2, 2, &sheet);
  auto inner = std::make_unique<TRVTableItemInfo>(2, 1, &sheet);
  inner->Cells(0, 0)->AddText(u"inner 1", 0, 0);
  inner->Cells(1, 0)->AddText(u"inner 2", 0, 0);
  outer->Cells(0, 0)->AddText(u"before inner", 0, 0);
  outer->Cells(0, 0)->AddTable(std::move(inner), 0);
  outer->Cells(0, 1)->AddText(u"B1", 0, 0);
  outer->Cells(1, 0)->AddText(u"A2", 0, 0);
  outer->Cells(1, 1)->AddText(u"B2", 0, 0);
  doc.AddTable(std::move(outer), 0);
  doc.AddText(u"after", 0, 0);
  const std::string written = SaveRTF(doc);
  for (const char* word : {"\\intbl\\itap2", "inner 1}\\nestcell", "\\nestrow}{\\nonesttables\\par}"})
    EXPECT_NE(written.find(word), std::string::npos) << word << "\n" << written;
  // Each outer row has its own definition and its two cells, whatever the nested table holds.
  size_t rows = 0;
  for (size_t at = 0; (at = written.find("\\row", at)) != std::string::npos; ++at) ++rows;
  EXPECT_EQ(rows, 2u);
  auto loaded = load(written);
  const TRVTableItemInfo* table = loaded->doc.GetTable(0);
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->RowCount(), 2);
  EXPECT_EQ(table->ColCount(), 2) << "no cell shifts";
  EXPECT_EQ(table->Cells(0, 1)->GetItemText(0), u"B1");
  EXPECT_EQ(table->Cells(1, 1)->GetItemText(0), u"B2");
  // ... and reads back nested, as other word processors read it.
  const TRVTableCellData* holder = table->Cells(0, 0);
  ASSERT_EQ(holder->ItemCount(), 2) << DumpDocument(loaded->doc);
  EXPECT_EQ(holder->GetItemText(0), u"before inner");
  const TRVTableItemInfo* nested = holder->GetTable(1);
  ASSERT_NE(nested, nullptr);
  EXPECT_EQ(nested->RowCount(), 2);
  EXPECT_EQ(nested->ColCount(), 1);
  EXPECT_EQ(nested->Cells(1, 0)->GetItemText(0), u"inner 2");
  EXPECT_EQ(documentLines(loaded->doc),
            (std::vector<std::string>{"before inner", "inner 1", "inner 2", "B1", "A2", "B2", "after"}));
  EXPECT_EQ(SaveRTF(loaded->doc), written);
}

QByteArray pngOf(int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(Qt::red);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

TEST(RVRTFReader, RefusesFilesBeyondTheBoundsAndAddsNothing) {
  TRVRTFLimits limits;
  limits.MaxPictureSide = 64;
  limits.MaxTableCells = 2;
  struct Case {
    const char* why;
    std::string rtf;
    const char* error;
  } cases[] = {
      {"a table with more cells than the bound",
       "{\\rtf1 text\\par\\trowd\\cellx100\\cellx200\\cellx300\\intbl a\\cell b\\cell c\\cell\\row}", "cells"},
      {"tables nested in cells with more cells together than the document's bound",
       "{\\rtf1 text\\par\\trowd\\cellx100\\cellx200\\pard\\intbl\\itap2 a\\nestcell b\\nestcell"
       "{\\*\\nesttableprops\\trowd\\cellx50\\cellx100\\nestrow}\\pard\\intbl\\cell\\pard\\intbl\\itap2 c\\nestcell d"
       "\\nestcell{\\*\\nesttableprops\\trowd\\cellx50\\cellx100\\nestrow}\\pard\\intbl\\cell\\row}",
       "cells"},
      {"not RTF", "Hello", "RTF format"},
      {"damaged", "{\\rtf1 {\\b text", "ends before"},
  };
  for (const Case& c : cases) {
    TRVStyle sheet;
    TRVDocument doc(&sheet);
    doc.CellLimits.PerDocument = 5;
    doc.AddText(u"kept", 0, 0);
    const std::string before = DumpDocument(doc);
    auto result = LoadRTF(doc, c.rtf, limits);
    EXPECT_FALSE(result.Ok) << c.why;
    EXPECT_NE(result.Error.find(c.error), std::string::npos) << c.why << ": " << result.Error;
    EXPECT_EQ(DumpDocument(doc), before) << c.why;
  }
  // A picture within the bound is read; one that is not a picture of its kind is left out.
  TRVStyle sheet;
  TRVDocument doc(&sheet);
  ASSERT_TRUE(LoadRTF(doc, "{\\rtf1 a{\\pict\\pngblip " + pngOf(64, 8).toHex().toStdString() +
                                "}b{\\pict\\pngblip 0102}c}",
                      limits)
                  .Ok);
  EXPECT_EQ(doc.ItemCount(), 4);
  EXPECT_EQ(doc.GetItemStyle(1), rvsPicture);
}

// Rows and columns have no bound of their own: 80 columns (which another word processor opens) and more than
// 20,000 rows read whole, each value in its cell; a table past the document's per-table bound is refused with
// it, before anything is added.
TEST(RVRTFReader, TablesOfManyColumnsOrRowsReadWhole) {
  const auto table = [](int rows, int cols) {
    std::string rtf = "{\\rtf1\\ansi ";
    for (int r = 0; r < rows; ++r) {
      rtf += "\\trowd";
      for (int c = 0; c < cols; ++c) rtf += "\\cellx" + std::to_string((c + 1) * 100);
      for (int c = 0; c < cols; ++c) rtf += "\\pard\\intbl r" + std::to_string(r) + "c" + std::to_string(c) + "\\cell";
      rtf += "\\row\n";
    }
    return rtf + "}";
  };
  const struct { int rows, cols; } shapes[] = {{2, 80}, {20001, 1}};
  for (const auto& shape : shapes) {
    SCOPED_TRACE(std::to_string(shape.rows) + " x " + std::to_string(shape.cols));
    const auto loaded = load(table(shape.rows, shape.cols));
    const TRVTableItemInfo* read = loaded->doc.GetTable(0);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->RowCount(), shape.rows);
    EXPECT_EQ(read->ColCount(), shape.cols);
    EXPECT_EQ(read->Cells(shape.rows - 1, shape.cols - 1)->GetItemText(0),
              QString("r%1c%2").arg(shape.rows - 1).arg(shape.cols - 1).toStdU16String());
  }
  TRVStyle sheet;
  TRVDocument doc(&sheet);
  doc.CellLimits.PerTable = 159;
  doc.AddText(u"kept", 0, 0);
  const auto result = LoadRTF(doc, table(2, 80));
  EXPECT_FALSE(result.Ok);
  EXPECT_EQ(result.Error, "A table in the RTF text has more than 159 cells.");
  EXPECT_EQ(doc.ItemCount(), 1);
}

// However many missing fonts come before them, the fonts the system shows in a face of their own keep it, and a
// missing font keeps the kind of face its font table entry gives it (\fmodern, \froman), rather than turning
// into the document's font (the build installs the URW fonts: tools/deps.sh).
TEST(RVRTFReader, FontsPastManyMissingOnesKeepTheirFace) {
  const int missing = kRVMostForeignFontFamilies + 44;
  std::string rtf = "{\\rtf1\\ansi{\\fonttbl";
  for (int i = 0; i < missing; ++i) rtf += "{\\f" + std::to_string(i) + "\\fnil Missing " + std::to_string(i) + ";}";
  const std::string named[] = {"Courier New", "Consolas", "Times New Roman", "No Such Mono", "No Such Serif"};
  const char* const kinds[] = {"\\fmodern", "\\fmodern", "\\froman", "\\fmodern", "\\froman"};
  for (int i = 0; i < 5; ++i) rtf += "{\\f" + std::to_string(missing + i) + kinds[i] + " " + named[i] + ";}";
  rtf += "}";
  for (int i = 0; i < missing + 5; ++i) rtf += "{\\f" + std::to_string(i) + " word}";
  rtf += "\\par}";
  TRVStyle sheet;
  TRVDocument doc(&sheet);
  ASSERT_TRUE(LoadRTF(doc, rtf, TRVRTFLimits{}).Ok);
  const QString monospace = QString::fromStdString(platform::systemFontFamily("monospace"));
  const QString serif = QString::fromStdString(platform::systemFontFamily("serif"));
  ASSERT_FALSE(monospace.isEmpty());
  const struct {
    const char16_t* font;
    QStringList shown;
  } cases[] = {
      {u"Courier New", {QStringLiteral("Nimbus Mono PS")}},
      {u"Consolas", {monospace}},
      {u"Times New Roman", {QStringLiteral("Nimbus Roman")}},
      {u"No Such Mono", {monospace}},
      {u"No Such Serif", {serif}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(utf8(c.font));
    int style = -1;
    for (int i = 0; i < sheet.TextStyles.Count(); ++i)
      if (sheet.TextStyles[i].FontName == c.font) style = i;
    ASSERT_GE(style, 0);
    // The face Qt shows (a generic name it lists itself shows in the system's face of it too).
    QFont font;
    font.setFamilies(doc.TextFormat(style).fontFamilies().toStringList());
    EXPECT_EQ(QString::fromUtf8(platform::familyWithoutFoundry(QFontInfo(font).family().toStdString())),
              c.shown.front());
  }
}

// A picture beyond the picture bounds costs the document neither its text nor its other pictures: it is
// scaled down to the side bound when it decodes within the pixel bound, else left out.
TEST(RVRTFReader, PicturesBeyondTheBoundsAreScaledDownOrLeftOutAndTheTextStays) {
  struct Case {
    const char* why;
    std::string picture;  // the \pict group
    int side;
    int64_t pixels;
    const char* kept;  // the picture read, "" when none
  } cases[] = {
      {"declared and made 100000 pixels wide: another word processor keeps the text",
       "{\\pict\\pngblip\\picw100000\\pich2 " + pngOf(100000, 2).toHex().toStdString() + "}", 16384, 64ll << 20,
       "16384x1"},
      {"wider than the side bound", "{\\pict\\pngblip " + pngOf(100, 10).toHex().toStdString() + "}", 64,
       64ll << 20, "64x6"},
      {"taller than the side bound", "{\\pict\\pngblip " + pngOf(10, 100).toHex().toStdString() + "}", 64,
       64ll << 20, "6x64"},
      {"beyond the pixel bound", "{\\pict\\pngblip " + pngOf(200, 200).toHex().toStdString() + "}", 64, 10000, ""},
  };
  for (const Case& c : cases) {
    TRVRTFLimits limits;
    limits.MaxPictureSide = c.side;
    limits.MaxPicturePixels = c.pixels;
    TRVStyle sheet;
    TRVDocument doc(&sheet);
    const auto result =
        LoadRTF(doc, "{\\rtf1 before" + c.picture + "after{\\pict\\pngblip " + pngOf(4, 3).toHex().toStdString() + "}}",
                limits);
    ASSERT_TRUE(result.Ok) << c.why << ": " << result.Error;
    std::vector<std::string> items;
    for (int i = 0; i < doc.ItemCount(); ++i) {
      const auto* picture = doc.GetItemAs<TRVGraphicItemInfo>(i);
      items.push_back(picture ? std::to_string(picture->Image.width()) + "x" + std::to_string(picture->Image.height())
                              : utf8(doc.GetItemText(i)));
    }
    std::vector<std::string> expected = {"before", c.kept, "after", "4x3"};
    if (!*c.kept) expected.erase(expected.begin() + 1);
    EXPECT_EQ(items, expected) << c.why;
  }
}


// A document that an editor shows hears of every change: a read of many paragraphs is one change for it (each
// notice made the editor ask for the whole item list again, so opening a long RTF took minutes), and a load
// leaves no undo step.
TEST(RVRTFReader, AReadIsOneChangeOfTheDocumentWithoutUndoSteps) {
  TRVStyle sheet;
  TRVDocument doc(&sheet);
  doc.Qt()->documentLayout();  // a layout, as a view gives it: Qt tells each change with its range
  int notices = 0;
  QObject::connect(doc.Qt(), &QTextDocument::contentsChange, [&](int, int, int) { ++notices; });
  std::string rtf = "{\\rtf1\\ansi ";
  for (int p = 0; p < 50; ++p) rtf += "\\pard paragraph {\\b " + std::to_string(p) + "} end\\par\n";
  rtf += "}";
  ASSERT_TRUE(LoadRTF(doc, rtf).Ok);
  EXPECT_EQ(notices, 1);
  EXPECT_EQ(doc.ItemCount(), 150);
  EXPECT_FALSE(doc.Qt()->isUndoAvailable());
}

}  // namespace
}  // namespace vd
