// After-load processing: placeholders resolved through the picture request, sane indents, missing fonts; for
// the memo's editor with options the separator cut, prefix and suffix, header and footer; and inserting
// loaded text into an editor.
#include "lib/richview/vdRVAfterLoad.h"

#include <gtest/gtest.h>
#include <QTextCursor>
#include <climits>

#include <QFont>
#include <QFontDatabase>
#include <QTextCursor>
#include <QTextDocument>

#include "lib/richview/style/vdRVStyle.h"
#include "lib/richmemo/edit/vdRichViewEdit.h"
#include "lib/richview/engine/RVDump.h"
#include "lib/richview/engine/RVItem.h"
#include "lib/richview/engine/RVTable.h"
#include "lib/richview/engine/ui/RichView.h"
#include "lib/richview/vdRVLoaders.h"
#include "lib/richview/vdRVPlainLoader.h"

namespace vd {
namespace {

QImage picture(int w, int h) {
  QImage image(w, h, QImage::Format_RGB32);
  image.fill(Qt::blue);
  return image;
}

TEST(RVAfterLoad, IndentsBecomeSane) {
  struct Case {
    int left, first, wantLeft, wantFirst;
  };
  const Case cases[] = {{-10, 5, 0, 5}, {10, -20, 10, -10}, {10, -5, 10, -5}, {-3, -4, 0, 0}};
  for (const Case& c : cases) {
    TvdRichMemoRVStyle sheet;
    sheet.ParaStyles[0].LeftIndent = c.left;
    sheet.ParaStyles[0].FirstIndent = c.first;
    TRVListLevel& level = sheet.ListStyles.Add().AddLevel();
    level.LeftIndent = c.left;
    level.FirstIndent = c.first;
    MakeIndentsSane(sheet);
    EXPECT_EQ(sheet.ParaStyles[0].LeftIndent, c.wantLeft) << c.left << "/" << c.first;
    EXPECT_EQ(sheet.ParaStyles[0].FirstIndent, c.wantFirst) << c.left << "/" << c.first;
    EXPECT_EQ(sheet.ListStyles[0].Levels[0].LeftIndent, c.wantLeft);
    EXPECT_EQ(sheet.ListStyles[0].Levels[0].FirstIndent, c.wantFirst);
  }
}

TEST(RVAfterLoad, AFontThatIsNotInstalledShowsInTahomaAndKeepsItsName) {
  ASSERT_FALSE(QFontDatabase::families().isEmpty());
  const QString installed = QFontDatabase::families().first();
  TRichView view;
  view.SetStyle(new TvdRichMemoRVStyle(), true);
  const std::string rtf = "{\\rtf1\\ansi{\\fonttbl{\\f0 No Such Font Anywhere;}{\\f1 " + installed.toStdString() +
                          ";}}\\f0 missing \\f1 installed\\par}";
  ASSERT_TRUE(TvdRichViewLoader::loadA(rtf, &view));
  const TRVDocument& doc = view.Document();
  ASSERT_EQ(doc.ItemCount(), 2) << DumpItems(doc);
  const TFontInfo& missing = doc.Style()->TextStyles[doc.GetItemStyle(0)];
  const TFontInfo& present = doc.Style()->TextStyles[doc.GetItemStyle(1)];
  EXPECT_EQ(missing.FontName, u"No Such Font Anywhere") << "a save writes the document's font";
  EXPECT_EQ(present.FontName, installed.toStdU16String());
  // Where Tahoma is installed the format names it after the missing font, and Qt shows it; where it is not,
  // Qt substitutes for the missing font alone as it would for the list, so the format names that one only.
  const bool tahoma = QFontDatabase::families().contains(QStringLiteral("Tahoma"), Qt::CaseInsensitive);
  const QStringList missingShows =
      tahoma ? QStringList({QStringLiteral("No Such Font Anywhere"), QStringLiteral("Tahoma")})
             : QStringList({QStringLiteral("No Such Font Anywhere")});
  EXPECT_EQ(doc.TextFormat(doc.GetItemStyle(0)).fontFamilies().toStringList(), missingShows);
  EXPECT_EQ(doc.TextFormat(doc.GetItemStyle(1)).fontFamilies().toStringList(), QStringList({installed}));
  // What the view shows: the characters of the loaded text carry the list.
  QTextCursor shown(doc.Qt());
  shown.setPosition(doc.PositionOf(0, 1));
  EXPECT_EQ(shown.charFormat().fontFamilies().toStringList(), missingShows);
  // The choice belongs to this document's formats: no font of the process is substituted.
  EXPECT_TRUE(QFont::substitutes(QStringLiteral("No Such Font Anywhere")).isEmpty());

  // A copy of the style (a paste, a new style based on it) shows alike.
  TFontInfo copy;
  copy.Assign(missing);
  EXPECT_EQ(copy.FallbackFontName, u"Tahoma");
}

TEST(RVAfterLoad, PlaceholderNamesAreRead) {
  TvdRVPlaceholder p;
  ASSERT_TRUE(parsePicturePlaceholder(u"<img cid=logo ext=png width=20 height=x>", p));
  EXPECT_FALSE(p.Background);
  EXPECT_EQ(p.ContentId, "logo");
  EXPECT_EQ(p.Width, 20);
  EXPECT_EQ(p.Height, 10) << "an unreadable size counts 10";
  ASSERT_TRUE(parsePicturePlaceholder(u"<imgbg cid=cid:back ext=bmp style=2>", p));
  EXPECT_TRUE(p.Background);
  EXPECT_EQ(p.ContentId, "cid:back");
  EXPECT_EQ(p.Style, 2);
  EXPECT_FALSE(parsePicturePlaceholder(u"logo.png", p));
}

TEST(RVAfterLoad, PlaceholdersAreResolvedThroughTheRequestOnly) {
  TvdRichMemoRVStyle sheet;
  TRichView view;
  view.SetStyle(&sheet);
  TRVDocument& doc = view.Document();
  doc.AddText(u"before", 0, 0);
  doc.AddPicture(u"<img cid=logo width=20>", QImage(), -1);
  doc.AddPicture(u"<img cid=missing>", QImage(), -1);
  doc.AddPicture(u"<imgbg cid=back style=4>", QImage(), -1);
  doc.AddPicture(u"own name", picture(3, 3), -1);
  auto table = std::make_unique<TRVTableItemInfo>(1, 1, &sheet);
  table->Cells(0, 0)->AddText(u"cell", 0, 0);
  table->Cells(0, 0)->AddPicture(u"<img cid=logo>", QImage(), -1);
  doc.AddTable(std::move(table), 0);

  std::vector<std::string> asked;
  TvdRichViewLoaderParameters options;
  options.AllowImages = true;
  options.OnLoadPicture = [&](const std::string& name, std::u16string&, QImage& image) {
    asked.push_back(name);
    if (name == "logo") image = picture(40, 10);
    if (name == "back") image = picture(8, 8);
  };
  EXPECT_TRUE(ApplyPicturesInRVData(doc, &options, nullptr, &view));
  std::sort(asked.begin(), asked.end());
  EXPECT_EQ(asked, (std::vector<std::string>{"back", "logo", "logo", "missing"}));
  // before, logo (20 wide, its own 10 high), own name, table: the missing one and the background went.
  ASSERT_EQ(doc.ItemCount(), 4) << DumpItems(doc);
  auto* logo = doc.GetItemAs<TRVGraphicItemInfo>(1);
  ASSERT_NE(logo, nullptr);
  EXPECT_EQ(logo->ImageWidth, 20);
  EXPECT_EQ(logo->ImageHeight, 10);
  EXPECT_EQ(doc.GetItemName(2), u"own name");
  EXPECT_EQ(doc.BackgroundBitmap.size(), QSize(8, 8));
  EXPECT_EQ(doc.BackgroundStyle, bsCentered);
  auto* cellLogo = doc.GetTable(3)->Cells(0, 0)->GetItemAs<TRVGraphicItemInfo>(1);
  ASSERT_NE(cellLogo, nullptr);
  EXPECT_EQ(cellLogo->ImageWidth, 40);
}

TEST(RVAfterLoad, PicturesAndUnsetStylesAreFoundWhereverTheyAre) {
  // The picture step and the style check are left out of documents that can hold neither: each case must
  // still see the one it holds, in the document or in a table's cell.
  struct Case {
    bool inCell, picture, unsetStyle;
    const char* why;
  };
  const Case cases[] = {
      {false, false, false, "nothing to do"},
      {false, true, false, "a placeholder in the text"},
      {true, true, false, "a placeholder in a cell only"},
      {false, false, true, "an unset style in the text"},
      {true, false, true, "an unset style in a cell only"},
      {true, true, true, "both in a cell"},
  };
  for (const Case& c : cases) {
    TvdRichMemoRVStyle sheet;
    TRVDocument doc(&sheet);
    doc.AddText(u"plain", 0, 0);
    auto table = std::make_unique<TRVTableItemInfo>(1, 2, &sheet);
    table->Cells(0, 0)->AddText(u"cell", 0, 0);
    TCustomRVData& target = c.inCell ? static_cast<TCustomRVData&>(*table->Cells(0, 1)) : doc;
    if (c.picture) target.AddPicture(u"<img cid=logo>", QImage(), target.ItemCount() == 0 ? 0 : -1);
    if (c.unsetStyle) target.AddText(u"odd", INT_MAX, target.ItemCount() == 0 ? 0 : -1);
    if (target.ItemCount() == 0) target.AddText(u"", 0, 0);
    doc.AddTable(std::move(table), 0);
    TCustomRVData& held = c.inCell ? static_cast<TCustomRVData&>(*doc.GetTable(doc.ItemCount() - 1)->Cells(0, 1))
                                   : static_cast<TCustomRVData&>(doc);

    int asked = 0;
    TvdRichViewLoaderParameters options;
    options.AllowImages = true;
    options.OnLoadPicture = [&](const std::string&, std::u16string&, QImage& image) {
      ++asked;
      image = picture(6, 4);
    };
    rvAfterLoadDocument(doc, &options);
    EXPECT_EQ(asked, c.picture ? 1 : 0) << c.why;
    for (int i = 0; i < held.ItemCount(); ++i) {
      EXPECT_NE(held.GetItemStyle(i), INT_MAX) << c.why;
      if (auto* graphic = held.GetItemAs<TRVGraphicItemInfo>(i)) {
        EXPECT_EQ(graphic->Image.size(), QSize(6, 4)) << c.why;
      }
      if (held.IsTextItem(i) && held.GetItemText(i) == u"odd") {
        EXPECT_EQ(held.GetItemStyle(i), 0) << c.why;
      }
    }
  }
}

class RVAfterLoadEditTest : public ::testing::Test {
 protected:
  std::u16string paragraphs() const {
    std::u16string text = edit.Document().GetPlainText();
    for (size_t p; (p = text.find(u"\r\n")) != std::u16string::npos;) text.replace(p, 2, u"|");
    return text;
  }
  TvdRichViewEdit edit;
};

TEST_F(RVAfterLoadEditTest, ALoadedDocumentIsOfTheEditorsOwnDocumentClass) {
  // The memo's editor keeps its spelling records and read lock in its own document class; a load that
  // handed it a plain document would leave it without them.
  for (const std::string text : {"plain text", "{\\rtf1 rtf\\par}", "<html><body>page</body></html>"}) {
    ASSERT_TRUE(TvdRichViewLoader::loadA(text, &edit));
    EXPECT_NE(edit.GetRVData(), nullptr) << text;
  }
}

TEST_F(RVAfterLoadEditTest, TheSeparatorLineCutsOffWhatFollows) {
  TvdRichViewLoaderParameters options;
  options.SeparatorText = u"-----Original Message-----";
  ASSERT_TRUE(TvdRichViewLoader::loadW(u"reply\r\nmore\r\n-----Original Message-----\r\nold text", &edit, &options));
  EXPECT_EQ(paragraphs(), u"reply|more");
  ASSERT_TRUE(TvdRichViewLoader::loadW(u"reply\r\n-----Original Message-----", &edit, &options));
  EXPECT_EQ(paragraphs(), u"reply") << "a last paragraph that is the separator loses only itself";
}

TEST_F(RVAfterLoadEditTest, EveryNonEmptyParagraphGetsPrefixAndSuffix) {
  TvdRichViewLoaderParameters options;
  options.LinePrefix = u"> ";
  options.LineSuffix = u" <";
  ASSERT_TRUE(TvdRichViewLoader::loadW(u"one\r\n\r\ntwo", &edit, &options));
  EXPECT_EQ(paragraphs(), u"> one <||> two <");
  EXPECT_EQ(options.LinePrefix, u"> ") << "the record keeps its texts";

  // Right to left: the suffix goes where a Hebrew text begins, the prefix where it ends.
  ASSERT_TRUE(TvdRichViewLoader::loadW(u"\u05E9\u05DC\u05D5\u05DD", &edit, &options));
  EXPECT_EQ(paragraphs(), u" <\u05E9\u05DC\u05D5\u05DD> ");
}

TEST_F(RVAfterLoadEditTest, HeaderAndFooterGoAroundTheContent) {
  TvdRichViewLoaderParameters options;
  options.HeaderText = u"head\r\n";
  options.FooterText = u" foot";
  ASSERT_TRUE(TvdRichViewLoader::loadW(u"body", &edit, &options));
  const std::u16string text = paragraphs();
  EXPECT_EQ(text.substr(0, 5), u"head|") << DumpItems(edit.Document());
  EXPECT_EQ(text.substr(text.size() - 9), u"body foot") << DumpItems(edit.Document());
  EXPECT_TRUE(edit.Document().IsParaStart(0));
}

TEST_F(RVAfterLoadEditTest, AReadOnlyViewGetsNoneOfTheEditorSteps) {
  TRichView view;
  view.SetStyle(new TvdRichMemoRVStyle(), true);
  TvdRichViewLoaderParameters options;
  options.LinePrefix = u"> ";
  options.FooterText = u"foot";
  ASSERT_TRUE(TvdRichViewLoader::loadW(u"body", &view, &options));
  EXPECT_EQ(view.Document().GetPlainText(), u"body");
}

TEST_F(RVAfterLoadEditTest, InsertedContentEndsWhereItsOwnLastParagraphEnds) {
  // Content of several items used to get one more paragraph break after it, wherever it went.
  struct Case {
    const char* why;
    std::u16string document;
    int caret;  // a position in the document's text
    std::string inserted;  // 8-bit, as RTF comes
    std::u16string expected;
  };
  const Case cases[] = {
      {"one line in the middle", u"ab", 1, "x", u"axb"},
      {"two lines in the middle", u"ab", 1, "x\r\ny", u"ax|yb"},
      {"two lines at the end", u"ab", 2, "x\r\ny", u"abx|y"},
      {"two lines at the start", u"ab", 0, "x\r\ny", u"x|yab"},
      {"three lines into an empty document", u"", 0, "x\r\ny\r\nz", u"x|y|z"},
      {"a line that ends in a line end", u"ab", 1, "x\r\n", u"ax|b"},
      {"two styled items of one line", u"ab", 1, "{\\rtf1 x{\\b y}}", u"axyb"},
      // Paragraphs of another paragraph style than the caret's go in as paragraphs of their own.
      {"HTML paragraphs", u"ab", 2, "<html><body><p>x</p><p>y</p></body></html>", u"ab|x|y"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    ASSERT_TRUE(TvdRichViewLoader::loadW(c.document, &edit));
    QTextCursor caret = edit.textCursor();
    caret.setPosition(c.caret);
    edit.setTextCursor(caret);
    ASSERT_TRUE(TvdRichViewLoader::insertA(c.inserted, &edit, true));
    EXPECT_EQ(paragraphs(), c.expected) << DumpItems(edit.Document());
  }
}

TEST_F(RVAfterLoadEditTest, InsertingIntoAParagraphOfTheSameStyleAddsNoBreak) {
  ASSERT_TRUE(TvdRichViewLoader::loadW(u"hello world", &edit));
  edit.SetCaret(0, 6);  // after "hello"
  ASSERT_TRUE(TvdRichViewLoader::insertW(u" big", &edit, true));
  EXPECT_EQ(paragraphs(), u"hello big world");
  ASSERT_TRUE(TvdRichViewLoader::insertW(u"x\r\ny", &edit, false));
  EXPECT_EQ(paragraphs(), u"hello bigx|y world") << "two paragraphs inserted, the caret's text after the last";

  ASSERT_TRUE(TvdRichViewLoader::loadW(u"end", &edit));
  edit.SetCaret(0, 1);
  ASSERT_TRUE(TvdRichViewLoader::appendW(u"tail", &edit, true));
  EXPECT_EQ(paragraphs(), u"end|tail");
  EXPECT_EQ(edit.CurItemNo(), 0) << "the caret stays where the user had it";

  TvdRichViewEdit bare;
  bare.Document().SetStyle(nullptr);
  EXPECT_FALSE(TvdRichViewLoader::insertW(u"x", &bare, true)) << "an editor without a style sheet";
}

}  // namespace
}  // namespace vd
