// Saving the memo's document in every format and opening it again: what each format carries of a document
// with lists, a table, a link and a picture, and the encodings the memo refuses.
#include <gtest/gtest.h>

#include <QImage>

#include <filesystem>
#include <fstream>
#include <map>

#include "lib/common/vdStreams.h"
#include "lib/common/vdSymbolFonts.h"
#include "lib/richview/style/vdRVStyle.h"
#include "lib/richmemo/vdRichMemo.h"
#include "lib/richview/engine/RVDump.h"
#include "lib/richview/engine/RVTable.h"
#include "lib/richview/engine/ui/RichViewEdit.h"
#include "tests/support/TestHelpers.h"

namespace vd {
namespace {

namespace fs = std::filesystem;

QImage testPicture() {
  QImage image(24, 16, QImage::Format_RGB32);
  image.fill(Qt::blue);
  for (int y = 2; y < 8; ++y)
    for (int x = 2; x < 12; ++x) image.setPixelColor(x, y, Qt::yellow);
  return image;
}

// The memo's document: a heading in bold, a link, a picture, a numbered list starting at 3 (of two levels
// when `nested`), a bulleted list, and a 2 by 3 table with a merged cell.
void fillDocument(TvdRichMemo& memo, bool nested = true) {
  TRVStyle& sheet = *memo.Editor()->Style();
  TFontInfo& bold = sheet.TextStyles.Add();
  bold.Style = fsBold;
  TFontInfo& link = sheet.TextStyles.Add();
  link.Style = fsUnderline;
  link.Color = 0xFF0000;
  link.Jump = true;
  TRVListInfo& numbered = sheet.ListStyles.Add();
  for (int level = 0; level < 2; ++level) {
    TRVListLevel& l = numbered.AddLevel();
    l.ListType = rvlstDecimal;
    l.FormatString = level == 0 ? "%s." : "%s.%s.";
    l.LeftIndent = 24 * (level + 1);
  }
  TRVListInfo& bullets = sheet.ListStyles.Add();
  TRVListLevel& b = bullets.AddLevel();
  b.ListType = rvlstUnicodeBullet;
  b.FormatStringW = u"\u2022";

  TRVDocument& doc = memo.Editor()->Document();
  doc.AddText(u"Heading", 1, 0);
  doc.AddText(u"See ", 0, 0);
  doc.AddText(u"our site", 2, -1, u"https://vendalore.example/");
  doc.AddText(u" and the picture ", 0);
  doc.AddPicture(u"", testPicture());
  doc.AddListMarker(0, 0, 3, true, 0);
  doc.AddText(u"Item three", 0);
  if (nested) {
    doc.AddListMarker(0, 1, 1, false, 0);
    doc.AddText(u"Sub item", 0);
  }
  doc.AddListMarker(1, 0, 1, false, 0);
  doc.AddText(u"Bullet", 0);
  auto table = std::make_unique<TRVTableItemInfo>(2, 3, &sheet);
  table->BorderWidth = 1;
  table->CellBorderWidth = 1;
  const char16_t* cells[2][3] = {{u"A1", u"B1", u"C1"}, {u"A2 and B2", nullptr, u"C2"}};
  for (int r = 0; r < 2; ++r)
    for (int c = 0; c < 3; ++c)
      if (cells[r][c]) table->Cells(r, c)->AddText(cells[r][c], 0, 0);
  table->MergeCells(1, 0, 2, 1);
  doc.AddTable(std::move(table), 0);
  doc.AddText(u"End", 0, 0);
  memo.Editor()->Format();
}

// The kinds, texts and tags of the items, table cells included: what every rich format must keep. With
// `flat`, a list marker is written as the " - " that a flattened list gives its item's text.
std::string outline(const TCustomRVData& data, bool flat = false) {
  std::string out;
  std::string prefix;
  for (int i = 0; i < data.ItemCount(); ++i) {
    const int kind = data.GetItemStyle(i);
    if (!(flat && i > 0 && data.GetItemStyle(i - 1) == rvsListMarker)) out += data.IsParaStart(i) ? "\n" : " ";
    if (kind >= 0) {
      out += "\"" + prefix + QString::fromStdU16String(data.GetItemText(i)).toStdString() + "\"";
      prefix.clear();
    } else if (kind == rvsListMarker) {
      if (flat) prefix = " - ";
      else out += "marker(level " + std::to_string(data.GetItemAs<TRVMarkerItemInfo>(i)->Level) + ")";
    } else if (kind == rvsPicture || kind == rvsHotPicture) {
      const auto* picture = data.GetItemAs<TRVGraphicItemInfo>(i);
      out += "picture(" + std::to_string(picture->Image.width()) + "x" + std::to_string(picture->Image.height()) + ")";
    } else if (const TRVTableItemInfo* table = data.GetTable(i)) {
      out += "table(" + std::to_string(table->RowCount()) + "x" + std::to_string(table->ColCount()) + "){";
      for (int r = 0; r < table->RowCount(); ++r)
        for (int c = 0; c < table->ColCount(); ++c)
          out += table->Cells(r, c) ? "[" + outline(*table->Cells(r, c), flat) + "]" : "[merged]";
      out += "}";
    } else {
      out += "kind " + std::to_string(kind);
    }
    const std::u16string tag = data.GetItemTag(i);
    if (!tag.empty()) out += "->" + QString::fromStdU16String(tag).toStdString();
  }
  return out;
}

class RichMemoSaveFormatsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = fs::temp_directory_path() / ("vd-memo-formats-" + std::to_string(::getpid()) + "-" +
                                          ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(folder);
  }
  void TearDown() override { fs::remove_all(folder); }

  // A memo that takes tables and pictures; its host keeps the pictures that go out by content id and gives
  // them back when asked.
  std::unique_ptr<TvdRichMemo> makeMemo() {
    auto memo = std::make_unique<TvdRichMemo>();
    memo->Setoptions(memo->options() | rmo(rmoEnableTables) | rmo(rmoEnableImages));
    memo->OnSavePicture = [this](TvdRichMemo&, const std::string& id, const QImage& picture) { store[id] = picture; };
    memo->OnImageRequest = [this](TvdRichMemo&, const std::string& name, std::u16string&, QImage& picture) {
      requested.push_back(name);
      const auto found = store.find(name);
      if (found != store.end()) picture = found->second;
    };
    return memo;
  }

  // Saves the memo's document to the file and opens it again; answers the file's bytes.
  std::string saveAndOpen(TvdRichMemo& memo, const std::string& name, TvdRichMemoSaveFormat format, bool unicode) {
    const fs::path file = folder / name;
    memo.SaveToFile(file.u16string(), format, unicode);
    const std::string bytes = test::readFile(file);
    memo.LoadFromFile(file.u16string());
    return bytes;
  }

  fs::path folder;
  std::map<std::string, QImage> store;
  std::vector<std::string> requested;
};

TEST_F(RichMemoSaveFormatsTest, RichFormatsKeepListsTableLinkAndPicture) {
  // What each format carries back into the memo:
  // - VDF: everything, styles included; pictures go by content id to the host (OnSavePicture) and come back
  //   through OnImageRequest, or inside the file with EmbedPictures.
  // - RTF: text, styles, link, picture and table; the memo's RTF reading flattens lists into " - " text.
  // - HTML: text, link, picture (by content id, as VDF), lists and the table, with new style numbers; lists
  //   are kept one level deep here, since the HTML reader drops the rest of a page after a nested list whose
  //   item ends in a styled run.
  struct Case {
    const char* file;
    TvdRichMemoSaveFormat format;
    bool unicode;
    bool embed;
    std::string starts;
  };
  for (const Case& c : {Case{"doc.vdf", kSaveVDF, false, false, "<vdf>"},
                        Case{"doc16.vdf", kSaveVDF, true, false, std::string("\xFF\xFE<\0", 4)},
                        Case{"embedded.vdf", kSaveVDF, false, true, "<vdf>"},
                        Case{"doc.rtf", kSaveRTF, false, false, "{\\rtf"},
                        Case{"doc.html", kSaveHTML, false, false, "<!DOCTYPE html>"},
                        Case{"doc8.html", kSaveHTML, true, false, "<!DOCTYPE html>"}}) {
    SCOPED_TRACE(c.file);
    store.clear();
    requested.clear();
    auto memo = makeMemo();
    memo->EmbedPictures = c.embed;
    fillDocument(*memo, c.format != kSaveHTML);
    const std::string built = outline(memo->Editor()->Document(), c.format == kSaveRTF);
    const std::string bytes = saveAndOpen(*memo, c.file, c.format, c.unicode);
    EXPECT_EQ(bytes.substr(0, c.starts.size()), c.starts);
    EXPECT_EQ(outline(memo->Editor()->Document(), c.format == kSaveRTF), built);
    if (c.format == kSaveVDF) {
      // The text in the memo's own font (Tahoma, kept by name though not installed here) takes the memo's
      // style 0 again; the link's style follows the heading's.
      const TRVDocument& doc = memo->Editor()->Document();
      EXPECT_EQ(doc.GetItemStyle(1), 0);
      EXPECT_EQ(doc.Style()->TextStyles[doc.GetItemStyle(1)].FontName, u"Tahoma");
      EXPECT_EQ(doc.GetItemStyle(2), 2);
    }
    // Pictures by content id went to the host and came back from it; embedded ones never left the file.
    EXPECT_EQ(store.size(), c.embed || c.format == kSaveRTF ? 0u : 1u);
    EXPECT_EQ(requested.size(), store.size());
    const std::string cid = c.unicode && c.format == kSaveVDF ? std::string("c\0i\0d\0:\0", 8) : "cid:";
    EXPECT_EQ(bytes.find(cid) != std::string::npos, !store.empty());
    // Saved and opened once more, the document stays as it is.
    const std::string dump = DumpDocument(memo->Editor()->Document());
    const std::string items = DumpItems(memo->Editor()->Document());
    saveAndOpen(*memo, std::string("again-") + c.file, c.format, c.unicode);
    if (c.format == kSaveVDF) {
      EXPECT_EQ(DumpDocument(memo->Editor()->Document()), dump);
    } else if (c.format == kSaveRTF) {
      EXPECT_EQ(DumpItems(memo->Editor()->Document()), items);  // the sheet loses the list styles nothing uses
    } else {
      // HTML names the window colour and makes new styles each time: the items stay, their numbers move.
      EXPECT_EQ(outline(memo->Editor()->Document()), built);
    }
  }
}

// Tabs, inserted or opened with a plain text, stay tabs through an HTML file, as blanks at a paragraph's end do.
TEST_F(RichMemoSaveFormatsTest, TabsStayThroughHTML) {
  for (const bool unicode : {false, true}) {
    SCOPED_TRACE(unicode ? "UTF-8" : "8-bit");
    auto memo = makeMemo();
    const fs::path text = folder / "tabs.txt";
    std::ofstream(text, std::ios::binary) << "name\tvalue\nend \n";
    memo->LoadFromFile(text.u16string());
    memo->Editor()->InsertTab();
    memo->Editor()->InsertText(u"typed");
    const std::u16string before = memo->Editor()->Document().GetPlainText();
    const auto utf8 = [](const std::u16string& s) { return QString::fromStdU16String(s).toStdString(); };
    ASSERT_NE(before.find(u"\ttyped"), std::u16string::npos) << utf8(before);
    saveAndOpen(*memo, "tabs.html", kSaveHTML, unicode);
    EXPECT_EQ(utf8(memo->Editor()->Document().GetPlainText()), utf8(before));
  }
}

TEST_F(RichMemoSaveFormatsTest, PlainTextCarriesTheTextOfListsAndTables) {
  // Plain text keeps the words: markers as their text, table cells separated by tabs; the picture and the
  // link target are lost. Opened again and saved again, the file is the same.
  for (const bool unicode : {true, false}) {
    SCOPED_TRACE(unicode ? "UTF-16" : "8-bit");
    auto memo = makeMemo();
    fillDocument(*memo);
    const std::string bytes = saveAndOpen(*memo, "doc.txt", kSavePlainText, unicode);
    EXPECT_EQ(bytes.substr(0, 2) == std::string("\xFF\xFE"), unicode);
    const std::u16string text = memo->Editor()->Document().GetPlainText();
    for (const std::u16string& part :
         {std::u16string(u"See our site and the picture"), std::u16string(u"3. Item three"),
          std::u16string(u"3.1. Sub item"), std::u16string(u"A1\tB1\tC1")})
      EXPECT_NE(text.find(part), std::u16string::npos) << QString::fromStdU16String(part).toStdString();
    const std::string dump = DumpDocument(memo->Editor()->Document());
    EXPECT_EQ(saveAndOpen(*memo, "again.txt", kSavePlainText, unicode), bytes);
    EXPECT_EQ(DumpDocument(memo->Editor()->Document()), dump);
  }
}

TEST_F(RichMemoSaveFormatsTest, OpensFilesWrittenElsewhere) {
  struct Case {
    const char* file;
    std::string bytes;
    std::string outline;
  };
  const Case cases[] = {
      {"letter.rtf",
       "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Arial;}}\\pard Dear {\\b customer},\\par"
       "{\\field{\\*\\fldinst HYPERLINK \"https://vendalore.example/\"}{\\fldrslt here}}\\par}",
       "\n\"Dear \" \"customer\" \",\"\n\"here\"->https://vendalore.example/"},
      {"page.html",
       "<html><body><p>Hello <b>world</b></p><ul><li>one</li><li>two</li></ul>"
       "<table><tr><td>x</td><td>y</td></tr></table></body></html>",
       "\n\"Hello \" \"world\"\nmarker(level 0) \"one\"\nmarker(level 0) \"two\"\ntable(1x2){[\n\"x\"][\n\"y\"]}"},
      {"note.vdf", "<vdf><p id=0>First <a url=\"mailto:a@b.example\">mail</a></p></vdf>",
       "\n\"First \" \"mail\"->mailto:a@b.example"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    auto memo = makeMemo();
    const fs::path file = folder / c.file;
    std::ofstream(file, std::ios::binary) << c.bytes;
    memo->LoadFromFile(file.u16string());
    EXPECT_EQ(outline(memo->Editor()->Document()), c.outline);
    EXPECT_FALSE(memo->Modified);
  }
}

TEST_F(RichMemoSaveFormatsTest, PicturesInHtmlAreNamedByTheMemo) {
  auto memo = makeMemo();
  TRVDocument& doc = memo->Editor()->Document();
  doc.AddText(u"x", 0, 0);
  doc.AddPicture(u"<img width=4 cid=logo@vendalore.example>", testPicture());
  doc.AddPicture(u"", testPicture());
  memo->Editor()->Format();
  TStringStream html;
  memo->SaveToStream(html, kSaveHTML);
  const std::string page = html.DataString();
  // A picture named by its tag keeps that content id and is not handed to the host; the other goes by a
  // content id of the memo's picture list, and the host is told.
  EXPECT_NE(page.find("src=\"logo@vendalore.example\""), std::string::npos) << page;
  ASSERT_EQ(store.size(), 1u);
  EXPECT_NE(page.find("src=\"" + store.begin()->first + "\""), std::string::npos);
  // Without OnSavePicture the writer puts the pictures into the page itself.
  memo->OnSavePicture = nullptr;
  TStringStream plain;
  memo->SaveToStream(plain, kSaveHTML);
  EXPECT_NE(plain.DataString().find("src=\"data:image/png;base64,"), std::string::npos);
}

// The character a list level's marker shows: a symbol font's code as the Unicode character it draws.
char16_t shownBullet(const TRVListLevel& level) {
  const char16_t c = !level.FormatStringW.empty() ? level.FormatStringW.front()
                     : !level.FormatString.empty()
                         ? static_cast<char16_t>(static_cast<unsigned char>(level.FormatString.front()))
                         : u'\0';
  return SymbolFontBullet(SymbolFontOf(level.Font.Name), c);
}

// Every bullet the memo offers (the gallery, the list dialog's characters, the ones typing starts a list
// with, and a bullet character chosen from the character table) comes back as the person chose it after a
// save as VDF or HTML.
TEST_F(RichMemoSaveFormatsTest, BulletsComeBackAsChosen) {
  struct Bullet {
    const char16_t* font;
    char16_t code;
  };
  const Bullet bullets[] = {
      {u"Symbol", u'\u00B7'},    {u"Courier New", u'o'},    {u"Courier New", u'-'},   {u"Wingdings", u'\u00A7'},
      {u"Wingdings", u'\u00D8'}, {u"Wingdings", u'\u00E0'}, {u"Wingdings", u'\u00FC'}, {u"Tahoma", u'-'},
      {u"Tahoma", u'\u2013'},    {u"Tahoma", u'\u2014'},    {u"Tahoma", u'\u2022'},   {u"Tahoma", u'\u25CF'},
      {u"Tahoma", u'\u25CB'},    {u"Tahoma", u'\u25A0'},    {u"Tahoma", u'\u2192'}};
  for (const auto& [format, unicode] : {std::pair{kSaveVDF, false}, std::pair{kSaveVDF, true},
                                        std::pair{kSaveHTML, false}, std::pair{kSaveHTML, true}}) {
    for (const Bullet& b : bullets) {
      SCOPED_TRACE(std::string(format == kSaveVDF ? "VDF " : "HTML ") + (unicode ? "Unicode " : "8-bit ") +
                   QString::fromStdU16String(b.font).toStdString() + " U+" +
                   QString::number(b.code, 16).toUpper().toStdString());
      auto memo = makeMemo();
      TRVStyle& sheet = *memo->Editor()->Style();
      TRVListInfo& list = sheet.ListStyles.Add();
      TRVListLevel& level = list.AddLevel();
      level.ListType = rvlstUnicodeBullet;
      level.Font.Name = b.font;
      level.FormatStringW = std::u16string(1, b.code);
      level.FormatString = b.code < 0x100 ? std::string(1, static_cast<char>(b.code)) : std::string("?");
      level.LeftIndent = 24;
      const char16_t chosen = shownBullet(level);
      TRVDocument& doc = memo->Editor()->Document();
      doc.AddListMarker(0, 0, 1, false, 0);
      doc.AddText(u"Item", 0);
      memo->Editor()->Format();
      const std::string bytes = saveAndOpen(*memo, format == kSaveVDF ? "bullet.vdf" : "bullet.html", format, unicode);
      const TRVDocument& back = memo->Editor()->Document();
      int marker = -1;
      for (int i = 0; i < back.ItemCount() && marker < 0; ++i)
        if (back.GetItemStyle(i) == rvsListMarker) marker = i;
      ASSERT_GE(marker, 0) << bytes;
      const auto* item = back.GetItemAs<TRVMarkerItemInfo>(marker);
      const TRVListInfo* read = back.Style()->ListStyles.Item(item->ListNo);
      ASSERT_NE(read, nullptr);
      ASSERT_LT(item->Level, static_cast<int>(read->Levels.size()));
      const char16_t shown = shownBullet(read->Levels[static_cast<size_t>(item->Level)]);
      EXPECT_EQ(int(shown), int(chosen)) << bytes;
    }
  }
}

}  // namespace
}  // namespace vd
