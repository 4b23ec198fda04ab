// The memo's formatting commands, lists and list keys on a shown memo: what the document's items and styles
// become, that undo brings the items back, that styles are reused, and a screenshot of built lists.
#include "lib/richmemo/vdRichMemoFormatting.h"

#include <gtest/gtest.h>

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QImage>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QToolBar>
#include <QToolButton>
#include <cmath>
#include <functional>

#include "lib/controls/vdColorComboBoxPicker.h"
#include "lib/richmemo/edit/vdRichViewEdit.h"
#include "lib/richmemo/vdRichMemoDocuments.h"
#include "lib/richmemo/vdRichMemo.h"
#include "lib/richmemo/vdRichMemoLoading.h"
#include "lib/richmemo/vdRichMemoGlobals.h"
#include "lib/richmemo/vdRichMemoTypes.h"
#include "lib/richmemo/vdRichMemoKeys.h"
#include "lib/richmemo/vdRichMemoLists.h"
#include "lib/richview/engine/RVDump.h"
#include "lib/richview/engine/RVItem.h"
#include "lib/richview/vdRVLoaders.h"
#include "tests/lib/richmemo/MemoTestSupport.h"

namespace vd {
namespace {

class MemoFormatting : public ::testing::Test {
 protected:
  void SetUp() override {
    memo = test::makeShownMemo();
    memo->Context().TypingUseDefFont = false;
  }
  TvdRichViewEdit& edit() { return *memo->Editor(); }
  TRVStyle& sheet() { return *edit().Style(); }
  TRVDocument& doc() { return edit().Document(); }
  // Two paragraphs: "Hello world" of two items, "second line".
  void twoParagraphs() {
    doc().AddText(u"Hello ", 0, 0);
    doc().AddText(u"world", 0);
    doc().AddText(u"second line", 0, 0);
    edit().Format();
    edit().ClearUndo();
  }
  void typeLine(const QString& text) {
    QTest::keyClicks(&edit(), text);
    QTest::keyClick(&edit(), Qt::Key_Return);
    test::settle();
  }
  void trigger(int tag) {
    memo->UpdateState();
    memo->ActionByTag(tag)->trigger();
    test::settle();
  }
  std::unique_ptr<TvdRichMemo> memo;
};

TEST_F(MemoFormatting, FontCommandsOverSeveralItemsAndParagraphsFindOrAddStylesAndUndo) {
  struct Case {
    int tag;
    const char* what;
    std::function<bool(const TFontInfo&)> expect;
  };
  const Case cases[] = {
      {kCmdBold, "bold", [](const TFontInfo& s) { return (s.Style & fsBold) != 0; }},
      {kCmdItalic, "italic", [](const TFontInfo& s) { return (s.Style & fsItalic) != 0; }},
      {kCmdUnderline, "underline", [](const TFontInfo& s) { return (s.Style & fsUnderline) != 0; }},
      {kCmdFontGrow, "grow", [](const TFontInfo& s) { return s.Size == 11; }},
      {kCmdFontShrink, "shrink", [](const TFontInfo& s) { return s.Size == 9; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    memo = test::makeShownMemo();
    twoParagraphs();
    const std::string before = DumpItems(doc());
    edit().SetSelectionBounds(0, 3, 2, 4);  // "llo world" and "sec"
    trigger(c.tag);
    // Every converted piece is an item of its own and has the new style; the rest keeps style 0.
    ASSERT_EQ(doc().ItemCount(), 5) << DumpItems(doc());
    const int styles = sheet().TextStyles.Count();
    EXPECT_EQ(styles, 2);
    for (int i : {1, 2, 3}) EXPECT_TRUE(c.expect(sheet().TextStyles[doc().GetItemStyle(i)])) << i;
    EXPECT_EQ(doc().GetItemStyle(0), 0);
    EXPECT_EQ(doc().GetItemStyle(4), 0);
    EXPECT_EQ(doc().GetItemText(1), u"llo ");
    // The same command on other text finds the style it added.
    edit().SetSelectionBounds(4, 3, 4, 6);
    trigger(c.tag);
    EXPECT_EQ(sheet().TextStyles.Count(), styles);
    memo->Undo();
    memo->Undo();
    EXPECT_EQ(DumpItems(doc()), before);
  }
}

TEST_F(MemoFormatting, BoldOnAWordAtTheCaretKeepsTheCaretAndBetweenBlanksOnlyTheTyping) {
  doc().AddText(u"one  two", 0, 0);
  edit().Format();
  edit().SetCaret(0, 7);  // between "t" and "w"
  trigger(kCmdBold);
  EXPECT_EQ(edit().textCursor().position(), 6);
  EXPECT_FALSE(edit().SelectionExists());
  ASSERT_EQ(doc().ItemCount(), 2);
  EXPECT_EQ(doc().GetItemText(1), u"two");
  EXPECT_TRUE(sheet().TextStyles[doc().GetItemStyle(1)].Style & fsBold);
  edit().SetCaret(0, 5);  // between the two blanks
  trigger(kCmdBold);
  EXPECT_EQ(doc().ItemCount(), 2);
  EXPECT_TRUE(sheet().TextStyles[edit().CurTextStyleNo()].Style & fsBold);
}

TEST_F(MemoFormatting, SizesShrinkGrowAndTheTypingFont) {
  doc().AddText(u"text", 0, 0);
  edit().Format();
  struct Case {
    std::u16string text;
    int size;
  };
  for (const Case& c : {Case{u"3", 10}, Case{u"256", 10}, Case{u"x", 10}, Case{u"4", 4}}) {
    edit().SetSelectionBounds(0, 1, 0, 5);
    ApplyFontSize(memo->Context(), c.text);
    EXPECT_EQ(sheet().TextStyles[doc().GetItemStyle(0)].Size, c.size)
        << QString::fromStdU16String(c.text).toStdString();
  }
  edit().SetSelectionBounds(0, 1, 0, 5);
  trigger(kCmdFontShrink);
  EXPECT_EQ(sheet().TextStyles[doc().GetItemStyle(0)].Size, 4);  // not below 4
  // With the typing font on: a 10 pt style and typing font shrink to 9 and 8, then grow to 10 and 9.
  memo->Context().TypingUseDefFont = true;
  ApplyFontSize(memo->Context(), u"10");
  memo->TypingFont()->Size = 10;
  edit().SetSelectionBounds(0, 1, 0, 5);
  trigger(kCmdFontShrink);
  EXPECT_EQ(sheet().TextStyles[doc().GetItemStyle(0)].Size, 9);
  EXPECT_EQ(memo->TypingFont()->Size, 8);
  edit().SetSelectionBounds(0, 1, 0, 5);
  trigger(kCmdFontGrow);
  EXPECT_EQ(sheet().TextStyles[doc().GetItemStyle(0)].Size, 10);
  EXPECT_EQ(memo->TypingFont()->Size, 9);
}

TEST_F(MemoFormatting, ParagraphCommandsOverSeveralParagraphs) {
  twoParagraphs();
  const std::string before = DumpItems(doc());
  edit().SetSelectionBounds(1, 2, 2, 3);
  trigger(kCmdAlignCenter);
  EXPECT_EQ(sheet().ParaStyles[doc().GetItemPara(0)].Alignment, rvaCenter);
  EXPECT_EQ(doc().GetItemPara(0), doc().GetItemPara(2));
  trigger(kCmdIncreaseIndent);
  EXPECT_EQ(sheet().ParaStyles[doc().GetItemPara(2)].LeftIndent, sheet().DefTabWidth);
  // Two "Left to Right" swap the indents twice.
  trigger(kCmdLeftToRight);
  EXPECT_EQ(sheet().ParaStyles[doc().GetItemPara(2)].RightIndent, sheet().DefTabWidth);
  trigger(kCmdLeftToRight);
  EXPECT_EQ(sheet().ParaStyles[doc().GetItemPara(2)].LeftIndent, sheet().DefTabWidth);
  // A paragraph colour from the picker, and "None" takes it away again.
  memo->ParaColorPicker()->SetSelectedColor(0x00FF00);
  trigger(kCmdParaColor);
  EXPECT_EQ(sheet().ParaStyles[doc().GetItemPara(0)].Background.Color, 0x00FF00);
  trigger(kCmdParaColorNone);
  EXPECT_EQ(sheet().ParaStyles[doc().GetItemPara(2)].Background.Color, clNone);
  const int paraStyles = sheet().ParaStyles.Count();
  trigger(kCmdDecreaseIndent);
  trigger(kCmdIncreaseIndent);
  EXPECT_EQ(sheet().ParaStyles.Count(), paraStyles);  // found again, not added
  for (int i = 0; i < 8; ++i) memo->Undo();
  EXPECT_EQ(DumpItems(doc()), before);
}

// The user picks a colour in the toolbar's paragraph colour menu: it becomes the current paragraph colour and
// the selected paragraphs' background, as one undo step; in a read-only memo it only becomes current.
TEST_F(MemoFormatting, TheParagraphColourMenuColoursTheSelectedParagraphs) {
  twoParagraphs();
  const std::string before = DumpItems(doc());
  edit().SelectAll();
  QMenu* menu = memo->ParaColorPicker()->RootItem();
  TTBXColorPalette* palette = memo->ParaColorPicker()->Palette();
  const auto pick = [&](int column) {
    menu->popup(memo->mapToGlobal(QPoint(200, memo->Toolbar()->height())));
    test::settle();
    EXPECT_TRUE(menu->isVisible());
    QTest::mouseClick(palette, Qt::LeftButton, {}, palette->CellRect(column, 0).center());
    menu->close();
    test::settle();
  };
  pick(2);  // the palette's red
  const TColor red = 0x0000FF;
  EXPECT_EQ(memo->Context().Colours().Para, red);
  EXPECT_EQ(sheet().ParaStyles[doc().GetItemPara(0)].Background.Color, red);
  EXPECT_EQ(sheet().ParaStyles[doc().GetItemPara(2)].Background.Color, red);
  edit().SetCaret(0, 0);
  test::settle();
  test::writeScreenshot(*memo, QStringLiteral("richmemo-paragraph-colour"));
  memo->Undo();
  EXPECT_EQ(DumpItems(doc()), before);

  memo->SetreadOnly(true);
  edit().SelectAll();
  pick(0);
  EXPECT_NE(memo->Context().Colours().Para, red);
  EXPECT_EQ(memo->Context().Colours().Para, memo->ParaColorPicker()->SelectedColor());
  EXPECT_EQ(DumpItems(doc()), before);
}

// The paragraph colour command (its keys or menu entry) takes the memo's own picker's colour, which may
// differ from the current one (the "None" action made none current): that colour becomes current when
// paragraphs take it; over nothing it can colour (an empty memo) the current colour stays.
TEST_F(MemoFormatting, TheParagraphColourCommandMakesItsColourCurrentOnlyWhenParagraphsTakeIt) {
  const TColor green = 0x00FF00, blue = 0xFF0000;
  memo->ParaColorPicker()->SetSelectedColor(green);
  memo->Context().SetCurrentParaColor(blue);
  trigger(kCmdParaColor);
  EXPECT_EQ(memo->Context().Colours().Para, blue);
  twoParagraphs();
  edit().SelectAll();
  trigger(kCmdParaColor);
  EXPECT_EQ(memo->Context().Colours().Para, green);
  EXPECT_EQ(sheet().ParaStyles[doc().GetItemPara(0)].Background.Color, green);
  EXPECT_EQ(sheet().ParaStyles[doc().GetItemPara(2)].Background.Color, green);
}

TEST_F(MemoFormatting, BulletsTabShiftTabBackspaceAndRestart) {
  twoParagraphs();
  edit().SelectAll();
  trigger(kCmdBullets);
  ASSERT_EQ(sheet().ListStyles.Count(), 1);
  int listNo = -1, level = -1, start = 0;
  bool reset = false;
  ASSERT_TRUE(doc().GetListMarkerInfo(1, listNo, level, start, reset));
  const TRVListInfo& list = sheet().ListStyles[listNo];
  ASSERT_EQ(list.Levels.size(), 9u);
  EXPECT_EQ(list.Levels[0].Font.Name, u"Symbol");
  EXPECT_EQ(list.Levels[1].Font.Name, u"Courier New");
  EXPECT_EQ(list.Levels[2].Font.Name, u"Wingdings");
  // Tab at the start of the second item: one level deeper; Shift+Tab back; Tab on the first item moves the
  // whole list.
  const int second = doc().ItemCount() - 2;
  edit().SetCaret(second + 1, 1);
  QTest::keyClick(&edit(), Qt::Key_Tab);
  ASSERT_TRUE(doc().GetListMarkerInfo(second + 1, listNo, level, start, reset));
  EXPECT_EQ(level, 1);
  EXPECT_EQ(doc().GetItemText(second + 1), u"second line");  // no tab typed
  QTest::keyClick(&edit(), Qt::Key_Backtab, Qt::ShiftModifier);
  ASSERT_TRUE(doc().GetListMarkerInfo(second + 1, listNo, level, start, reset));
  EXPECT_EQ(level, 0);
  // Ctrl+Tab leaves the text and leaves the level alone.
  QTest::keyClick(&edit(), Qt::Key_Tab, Qt::ControlModifier);
  ASSERT_TRUE(doc().GetListMarkerInfo(second + 1, listNo, level, start, reset));
  EXPECT_EQ(level, 0);
  EXPECT_EQ(doc().GetItemText(second + 1), u"second line");
  EXPECT_FALSE(edit().hasFocus());
  edit().setFocus();
  edit().SetCaret(1, 1);
  const int leftBefore = sheet().ListStyles[listNo].Levels[0].LeftIndent;
  QTest::keyClick(&edit(), Qt::Key_Tab);
  ASSERT_TRUE(doc().GetListMarkerInfo(1, listNo, level, start, reset));
  EXPECT_EQ(sheet().ListStyles[listNo].Levels[0].LeftIndent, leftBefore + sheet().DefTabWidth);
  // Backspace at the marker of a later level-0 item takes the list away; the first item restarts at a value.
  edit().SetCaret(second + 1, 1);
  QTest::keyClick(&edit(), Qt::Key_Backspace);
  EXPECT_FALSE(doc().GetListMarkerInfo(doc().ItemCount() - 1, listNo, level, start, reset));
  EXPECT_EQ(doc().GetItemText(doc().ItemCount() - 1), u"second line");
  edit().SetCaret(1, 1);
  EXPECT_TRUE(RestartMemoList(memo->Context(), 5));
  ASSERT_TRUE(doc().GetListMarkerInfo(1, listNo, level, start, reset));
  EXPECT_EQ(start, 5);
  EXPECT_TRUE(reset);
}

// A bulleted list of three items typed as a person does: "- one", Enter, "two", Enter, "three".
class MemoListKeys : public MemoFormatting {
 protected:
  void typeList() {
    typeLine(QStringLiteral("- one"));
    typeLine(QStringLiteral("two"));
    QTest::keyClicks(&edit(), QStringLiteral("three"));
    test::settle();
    ASSERT_EQ(levels(), (std::vector<int>{0, 0, 0})) << DumpItems(doc());
  }
  // The level of each paragraph's marker, -1 for a paragraph without one, and whether anything but its
  // paragraph's start holds a marker.
  std::vector<int> levels() {
    std::vector<int> out;
    for (int i = 0; i < doc().ItemCount(); ++i) {
      int listNo = -1, level = -1, start = 0;
      bool reset = false;
      if (doc().GetItemStyle(i) == rvsListMarker && !doc().IsParaStart(i)) out.push_back(-2);
      if (!doc().IsParaStart(i)) continue;
      out.push_back(doc().GetItemStyle(i) == rvsListMarker && doc().GetListMarkerInfo(i, listNo, level, start, reset)
                        ? level
                        : -1);
    }
    return out;
  }
  // The caret into the second item, then the keys that place it there.
  void toSecondItem(const std::vector<std::pair<Qt::Key, Qt::KeyboardModifiers>>& keys) {
    QTest::keyClick(&edit(), Qt::Key_Home, Qt::ControlModifier);
    QTest::keyClick(&edit(), Qt::Key_Down);
    for (const auto& [key, modifiers] : keys) QTest::keyClick(&edit(), key, modifiers);
  }
};

// Tab and Shift+Tab move a list item's level wherever the caret stands in it, a selection inside it
// included: never typing a tab, never leaving the text, also where the level cannot go lower.
TEST_F(MemoListKeys, TabAndShiftTabMoveTheLevelWhereverTheCaretStandsInTheItem) {
  using Keys = std::vector<std::pair<Qt::Key, Qt::KeyboardModifiers>>;
  const struct Case {
    const char* where;
    Keys keys;
  } cases[] = {
      {"Home", {{Qt::Key_Home, Qt::NoModifier}}},
      {"End", {{Qt::Key_End, Qt::NoModifier}}},
      {"in the word", {{Qt::Key_Home, Qt::NoModifier}, {Qt::Key_Right, Qt::NoModifier}}},
      {"a selection in the item",
       {{Qt::Key_Home, Qt::NoModifier}, {Qt::Key_Right, Qt::ShiftModifier}, {Qt::Key_Right, Qt::ShiftModifier}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.where);
    memo = test::makeShownMemo();
    memo->Context().TypingUseDefFont = false;
    typeList();
    toSecondItem(c.keys);
    QTest::keyClick(&edit(), Qt::Key_Tab);
    EXPECT_EQ(levels(), (std::vector<int>{0, 1, 0})) << DumpItems(doc());
    QTest::keyClick(&edit(), Qt::Key_Tab);
    EXPECT_EQ(levels(), (std::vector<int>{0, 2, 0})) << DumpItems(doc());
    QTest::keyClick(&edit(), Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(levels(), (std::vector<int>{0, 1, 0})) << DumpItems(doc());
    QTest::keyClick(&edit(), Qt::Key_Backtab, Qt::ShiftModifier);
    QTest::keyClick(&edit(), Qt::Key_Backtab, Qt::ShiftModifier);  // at level 0 already
    EXPECT_EQ(levels(), (std::vector<int>{0, 0, 0})) << DumpItems(doc());
    EXPECT_EQ(doc().GetPlainText(), u"one\r\ntwo\r\nthree") << "no tab typed, nothing replaced";
    EXPECT_TRUE(edit().hasFocus()) << "Shift+Tab stays in the text: " << QApplication::focusWidget();
    // Typing goes on where the caret stood.
    QTest::keyClicks(&edit(), QStringLiteral("x"));
    EXPECT_NE(doc().GetPlainText().find(u'x'), std::u16string::npos);
  }
  // Ctrl+Tab is the way out of a list item's text.
  QTest::keyClick(&edit(), Qt::Key_Tab, Qt::ControlModifier);
  EXPECT_FALSE(edit().hasFocus());
}

// The caret never stands before a marker, so no key puts text there: Home, a click left of the item's text,
// Up or Down into the line's start all leave the caret right after the marker; Left from there goes on to the
// paragraph above, and Delete at the end of a paragraph takes the joined item's marker with the break. Saved
// as VDF, HTML or RTF and opened again, every item keeps its bullet.
TEST_F(MemoListKeys, NoKeyLeavesTextBeforeAMarkerAndEveryFormatKeepsTheBullets) {
  using Step = std::function<void(TvdRichViewEdit&)>;
  const auto keys = [](std::vector<std::pair<Qt::Key, Qt::KeyboardModifiers>> list) {
    return [list](TvdRichViewEdit& e) {
      for (const auto& [key, modifiers] : list) QTest::keyClick(&e, key, modifiers);
    };
  };
  const struct Case {
    const char* what;
    Step step;
    std::vector<int> levels;
    std::u16string text;
  } cases[] = {
      {"Home, Tab",
       keys({{Qt::Key_Home, Qt::NoModifier}, {Qt::Key_Tab, Qt::NoModifier}}),
       {0, 1, 0},
       u"one\r\ntwo\r\nthree"},
      {"Home, a letter",
       keys({{Qt::Key_Home, Qt::NoModifier}, {Qt::Key_X, Qt::NoModifier}}),
       {0, 0, 0},
       u"one\r\nxtwo\r\nthree"},
      {"Tab, Ctrl+Z, a letter (wherever the undo leaves the caret)",
       keys({{Qt::Key_Tab, Qt::NoModifier}, {Qt::Key_Z, Qt::ControlModifier}, {Qt::Key_X, Qt::NoModifier}}),
       {0, 0, 0},
       u""},
      {"Shift+Home, a letter",
       keys({{Qt::Key_End, Qt::NoModifier}, {Qt::Key_Home, Qt::ShiftModifier}, {Qt::Key_X, Qt::NoModifier}}),
       {0, 0, 0},
       u"one\r\nx\r\nthree"},
      {"Home, Left, Right, a letter",
       keys({{Qt::Key_Home, Qt::NoModifier},
             {Qt::Key_Left, Qt::NoModifier},
             {Qt::Key_X, Qt::NoModifier},
             {Qt::Key_Right, Qt::NoModifier},
             {Qt::Key_Y, Qt::NoModifier}}),
       {0, 0, 0},
       u"onex\r\nytwo\r\nthree"},
      {"Up from the line below's start, a letter",
       keys({{Qt::Key_Down, Qt::NoModifier},
             {Qt::Key_Home, Qt::NoModifier},
             {Qt::Key_Up, Qt::NoModifier},
             {Qt::Key_X, Qt::NoModifier}}),
       {0, 0, 0},
       u"one\r\nxtwo\r\nthree"},
      {"a click left of the text, a letter",
       [](TvdRichViewEdit& e) {
         const QRect line = e.cursorRect();
         QTest::mouseClick(e.viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(1, line.center().y()));
         QTest::keyClick(&e, Qt::Key_X);
       },
       {0, 0, 0},
       u"one\r\nxtwo\r\nthree"},
      {"Delete at the end of the item above",
       keys({{Qt::Key_Up, Qt::NoModifier}, {Qt::Key_End, Qt::NoModifier}, {Qt::Key_Delete, Qt::NoModifier}}),
       {0, 0},
       u"onetwo\r\nthree"},
  };
  const struct Format {
    const char* file;
    TvdRichMemoSaveFormat format;
  } formats[] = {{"list.vdf", kSaveVDF}, {"list.html", kSaveHTML}, {"list.rtf", kSaveRTF}};
  const QTemporaryDir folder;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    memo = test::makeShownMemo();
    memo->Context().TypingUseDefFont = false;
    typeList();
    toSecondItem({});
    c.step(edit());
    test::settle();
    EXPECT_EQ(levels(), c.levels) << DumpItems(doc());
    if (!c.text.empty()) {
      EXPECT_EQ(doc().GetPlainText(), c.text) << DumpItems(doc());
    }
    for (const Format& f : formats) {
      SCOPED_TRACE(f.file);
      const std::u16string file = folder.filePath(QString::fromLatin1(f.file)).toStdU16String();
      memo->SaveToFile(file, f.format);
      auto again = test::makeShownMemo();
      again->LoadFromFile(file);
      const TRVDocument& read = again->Editor()->Document();
      if (f.format == kSaveRTF) {
        // The memo reads RTF lists as text: each item's text begins with its bullet.
        int bullets = 0;
        for (int i = 0; i < read.ItemCount(); ++i)
          if (read.IsParaStart(i) && read.GetItemText(i).rfind(u" - ", 0) == 0) ++bullets;
        EXPECT_EQ(bullets, static_cast<int>(c.levels.size())) << DumpItems(read);
      } else {
        int markers = 0;
        for (int i = 0; i < read.ItemCount(); ++i) markers += read.GetItemStyle(i) == rvsListMarker ? 1 : 0;
        EXPECT_EQ(markers, static_cast<int>(c.levels.size())) << DumpItems(read);
      }
    }
  }
}

TEST_F(MemoFormatting, NumberingTwiceGivesTwoListsEachFromOne) {
  twoParagraphs();
  edit().SetCaret(0, 1);
  trigger(kCmdNumbering);
  edit().SetCaret(doc().ItemCount() - 1, 1);
  trigger(kCmdNumbering);
  EXPECT_EQ(sheet().ListStyles.Count(), 1) << "the second paragraph continues the list above it";
  EXPECT_NE(DumpItems(doc()).find("marker=\"2.\""), std::string::npos) << DumpItems(doc());
}

TEST_F(MemoFormatting, AutomaticListsFromTypedPrefixes) {
  struct Case {
    const char* typed;
    bool converted;
    const char* firstMarker;
  };
  const Case cases[] = {
      {"1. first", true, "1."},  {"3. third", false, ""},     {"a) alpha", true, "a)"},
      {"- dash", true, "-"},    {"* star", true, "\xC2\xB7"}, {"-dash", false, ""},
      {"1. ", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    memo = test::makeShownMemo();
    typeLine(QString::fromUtf8(c.typed));
    const std::string dump = DumpItems(doc());
    EXPECT_EQ(dump.find("marker=\"" + std::string(c.firstMarker) + "\"") != std::string::npos && c.converted,
              c.converted)
        << dump;
    if (c.converted) { EXPECT_EQ(dump.find(c.typed), std::string::npos) << "the prefix is gone: " << dump; }
  }
  // Shift+Enter never converts.
  memo = test::makeShownMemo();
  QTest::keyClicks(&edit(), QStringLiteral("1. first"));
  QTest::keyClick(&edit(), Qt::Key_Return, Qt::ShiftModifier);
  test::settle();
  EXPECT_EQ(sheet().ListStyles.Count(), 0);
}

TEST_F(MemoFormatting, BulletListsScreenshotMarkersOnTheBaselineInTheirFont) {
  doc().AddText(u"Shopping", 0, 0);
  doc().AddText(u"bread", 0, 0);
  doc().AddText(u"milk", 0, 0);
  doc().AddText(u"butter", 0, 0);
  doc().AddText(u"Steps", 0, 0);
  doc().AddText(u"open", 0, 0);
  doc().AddText(u"close", 0, 0);
  edit().Format();
  edit().SetSelectionBounds(1, 1, 3, 7);
  trigger(kCmdBullets);
  edit().SetCaret(4, 1);
  QTest::keyClick(&edit(), Qt::Key_Tab);  // "milk" one level deeper: "o" in Courier New
  edit().SetCaret(6, 1);
  QTest::keyClick(&edit(), Qt::Key_Tab);
  QTest::keyClick(&edit(), Qt::Key_Tab);  // "butter" two levels deeper: the Wingdings square
  const int steps = 7;
  edit().SetSelectionBounds(steps + 1, 1, steps + 2, 6);
  trigger(kCmdNumbering);
  edit().SetCaret(0, 1);
  test::settle();
  const QString path = test::writeScreenshot(*memo, QStringLiteral("richmemo-lists"));
  const QImage shot(path);
  ASSERT_FALSE(shot.isNull());
  // The first bullet is a round bullet of the text's size, not a dot: it has dark pixels over several rows
  // between the top and the baseline of "bread".
  const QRect bread = edit().cursorRect(QTextCursor(edit().document()->findBlockByNumber(1)));
  const QPoint origin = edit().viewport()->mapTo(memo.get(), QPoint(0, 0));
  int darkRows = 0;
  for (int y = bread.top(); y <= bread.bottom(); ++y) {
    bool dark = false;
    for (int x = 0; x < bread.left(); ++x)
      if (qGray(shot.pixel(origin.x() + x, origin.y() + y)) < 128) dark = true;
    if (dark) ++darkRows;
  }
  EXPECT_GE(darkRows, 3);
}

TEST_F(MemoFormatting, ListCommandEdges) {
  // Numbering in two places with text between: two list styles, each from 1.
  doc().AddText(u"one", 0, 0);
  doc().AddText(u"between", 0, 0);
  doc().AddText(u"two", 0, 0);
  edit().Format();
  edit().SetCaret(0, 1);
  trigger(kCmdNumbering);
  edit().SetCaret(doc().ItemCount() - 1, 1);
  trigger(kCmdNumbering);
  EXPECT_EQ(sheet().ListStyles.Count(), 2);
  const std::string dump = DumpItems(doc());
  EXPECT_EQ(dump.find("marker=\"2.\""), std::string::npos) << dump;
  // "Numbering" on a numbered paragraph takes its list away.
  trigger(kCmdNumbering);
  int listNo = -1, level = 0, start = 1;
  bool reset = false;
  EXPECT_FALSE(doc().GetListMarkerInfo(doc().ItemCount() - 1, listNo, level, start, reset));
}

TEST_F(MemoFormatting, BulletsContinueAboveOnlyInTheSameReadingDirection) {
  for (bool otherDirection : {false, true}) {
    SCOPED_TRACE(otherDirection);
    memo = test::makeShownMemo();
    int para = 0;
    if (otherDirection) {
      TParaInfo rtl;
      rtl.Assign(sheet().ParaStyles[0]);
      rtl.BiDiMode = rvbdRightToLeft;
      para = sheet().ParaStyles.AddCopy(rtl);
    }
    doc().AddText(u"bulleted", 0, para);
    doc().AddText(u"", 0, 0);
    edit().Format();
    edit().SetCaret(0, 1);
    trigger(kCmdBullets);
    int listNo = -1, level = 0, start = 1;
    bool reset = false;
    ASSERT_TRUE(doc().GetListMarkerInfo(0, listNo, level, start, reset));
    edit().SetCaret(0, 0);
    edit().ApplyListStyle(listNo, 1, 1, true);  // the bulleted paragraph one level down
    edit().SetCaret(doc().ItemCount() - 1, 1);
    trigger(kCmdBullets);
    ASSERT_TRUE(doc().GetListMarkerInfo(doc().ItemCount() - 1, listNo, level, start, reset)) << DumpItems(doc());
    // Continued at the level of the list above; across reading directions a new list from level 0.
    EXPECT_EQ(level, otherDirection ? 0 : 1) << DumpItems(doc());
  }
}

TEST_F(MemoFormatting, ValueConversionsOverSeveralParagraphs) {
  struct Case {
    const char* what;
    std::function<void(TvdRichMemo&)> run;
    std::function<bool(const TFontInfo&)> expect;
  };
  const Case cases[] = {
      {"size", [](TvdRichMemo& m) { ApplyFontSize(m.Context(), u"14"); },
       [](const TFontInfo& s) { return s.Size == 14; }},
      {"name", [](TvdRichMemo& m) { ApplyFontName(m.Context(), u"DejaVu Serif"); },
       [](const TFontInfo& s) { return s.FontName == u"DejaVu Serif"; }},
      {"colour",
       [](TvdRichMemo& m) {
         m.Context().SetCurrentTextColor(0x0000FF);
         m.ActionByTag(kCmdTextColor)->trigger();
       },
       [](const TFontInfo& s) { return s.Color == 0x0000FF; }},
      {"highlight",
       [](TvdRichMemo& m) {
         m.Context().SetCurrentHighlightColor(0x00FFFF);
         m.ActionByTag(kCmdHighlight)->trigger();
       },
       [](const TFontInfo& s) { return s.BackColor == 0x00FFFF; }},
      {"right to left",
       [](TvdRichMemo& m) { ConvertMemoSelection(m.Context(), createValueFromTagAndData(kCmdTextRightToLeft, 0)); },
       [](const TFontInfo& s) { return s.BiDiMode == rvbdRightToLeft; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    memo = test::makeShownMemo();
    twoParagraphs();
    const std::string before = DumpItems(doc());
    edit().SetSelectionBounds(0, 3, 2, 4);
    c.run(*memo);
    test::settle();
    ASSERT_EQ(doc().ItemCount(), 5) << DumpItems(doc());
    for (int i : {1, 2, 3}) EXPECT_TRUE(c.expect(sheet().TextStyles[doc().GetItemStyle(i)])) << DumpDocument(doc());
    EXPECT_FALSE(c.expect(sheet().TextStyles[doc().GetItemStyle(4)]));
    memo->Undo();
    EXPECT_EQ(DumpItems(doc()), before);
  }
}

// Two memos: a colour the user picks in one memo's toolbar is that memo's current colour; the other memo's
// colour commands go on applying its own colour and its colour button keeps showing it.
TEST_F(MemoFormatting, AColourPickedInOneMemoStaysWithThatMemo) {
  std::unique_ptr<TvdRichMemo> other = test::makeShownMemo();
  const auto pictureOf = [](TvdRichMemo& m, int tag) { return m.ActionByTag(tag)->icon().pixmap(16, 16).toImage(); };
  const auto workIn = [](TvdRichMemo& m) {
    QApplication::setActiveWindow(&m);
    m.Editor()->setFocus();
    test::settle();
  };
  const QImage otherTextPicture = pictureOf(*other, kCmdTextColor);
  const QImage otherHighlightPicture = pictureOf(*other, kCmdHighlight);
  workIn(*memo);
  TSpTBXColorPickerSubMenuItem* picker = memo->TextColorPicker();
  picker->RootItem()->popup(memo->mapToGlobal(QPoint(200, memo->Toolbar()->height())));
  test::settle();
  QTest::mouseClick(picker->Palette(), Qt::LeftButton, {}, picker->Palette()->CellRect(2, 0).center());  // red
  picker->RootItem()->close();
  memo->SetHighlightColor(0x00FFFF);  // yellow
  test::settle();
  const TColor red = 0x0000FF;

  workIn(*other);
  other->Editor()->Document().AddText(u"other text", 0, 0);
  other->Editor()->Format();
  other->Editor()->SelectAll();
  for (int tag : {kCmdTextColor, kCmdHighlight}) {
    other->UpdateState();
    other->ActionByTag(tag)->trigger();
    test::settle();
  }
  const TFontInfo& converted = other->Editor()->Style()->TextStyles[other->Editor()->Document().GetItemStyle(0)];
  EXPECT_NE(converted.Color, red) << "the other memo applies its own text colour";
  EXPECT_NE(converted.BackColor, 0x00FFFF) << "and its own highlight";
  EXPECT_EQ(pictureOf(*other, kCmdTextColor), otherTextPicture);
  EXPECT_EQ(pictureOf(*other, kCmdHighlight), otherHighlightPicture);
  EXPECT_NE(pictureOf(*memo, kCmdTextColor), otherTextPicture) << "the memo's own button shows its red";
  test::writeScreenshot(*other->Toolbar(), QStringLiteral("richmemo-colours-of-the-other-memo"));

  workIn(*memo);
  twoParagraphs();
  edit().SelectAll();
  trigger(kCmdTextColor);
  EXPECT_EQ(sheet().TextStyles[doc().GetItemStyle(0)].Color, red) << "the memo applies the colour picked in it";
  test::writeScreenshot(*memo->Toolbar(), QStringLiteral("richmemo-colours-picked"));
}

TEST_F(MemoFormatting, DecreaseIndentNeedsIndentInEveryParagraph) {
  twoParagraphs();
  edit().SetCaret(0, 1);
  trigger(kCmdIncreaseIndent);
  const std::string indented = DumpItems(doc());
  edit().SelectAll();
  trigger(kCmdDecreaseIndent);  // the second paragraph has no indent: nothing changes
  EXPECT_EQ(DumpItems(doc()), indented);
  edit().SetCaret(doc().ItemCount() - 1, 1);
  trigger(kCmdDecreaseIndent);
  EXPECT_EQ(DumpItems(doc()), indented);
}

TEST_F(MemoFormatting, KeysTabInTextEnterInListsCtrlDelete) {
  // Tab in the middle of a line types a tab.
  doc().AddText(u"abcdef", 0, 0);
  edit().Format();
  edit().SetCaret(0, 3);
  QTest::keyClick(&edit(), Qt::Key_Tab);
  EXPECT_EQ(doc().GetPlainText(), u"ab\tcdef");
  // Ctrl+Delete in a word deletes to its end; at the document's end nothing.
  memo = test::makeShownMemo();
  doc().AddText(u"hello world", 0, 0);
  edit().Format();
  edit().SetCaret(0, 3);
  QTest::keyClick(&edit(), Qt::Key_Delete, Qt::ControlModifier);
  EXPECT_EQ(doc().GetPlainText(), u"he world");
  edit().SetCaret(0, 9);
  QTest::keyClick(&edit(), Qt::Key_Delete, Qt::ControlModifier);
  EXPECT_EQ(doc().GetPlainText(), u"he world");
  // Enter at the end of a list item makes the next item; Enter in that empty item ends the list.
  memo = test::makeShownMemo();
  typeLine(QStringLiteral("1. first"));
  QTest::keyClicks(&edit(), QStringLiteral("second"));
  QTest::keyClick(&edit(), Qt::Key_Return);
  test::settle();
  doc().InvalidateItems();
  const std::string dump = DumpItems(doc());
  EXPECT_NE(dump.find("marker=\"3.\""), std::string::npos) << dump;
  QTest::keyClick(&edit(), Qt::Key_Return);
  test::settle();
  EXPECT_EQ(DumpItems(doc()).find("marker=\"3.\""), std::string::npos) << DumpItems(doc());
  // A numbered line right below a line that begins "7." is not converted.
  memo = test::makeShownMemo();
  doc().AddText(u"7. seven", 0, 0);
  doc().AddText(u"1. one", 0, 0);
  edit().Format();
  edit().SetCaret(1, 7);
  QTest::keyClick(&edit(), Qt::Key_Return);
  test::settle();
  EXPECT_EQ(sheet().ListStyles.Count(), 0) << DumpItems(doc());
}

TEST_F(MemoFormatting, AutoIndentRepeatsLeadingTabsAndBlanks) {
  struct Case {
    bool blankAfterTabs;
    std::u16string expected;
  };
  for (const Case& c : {Case{true, u"\t\t "}, Case{false, u""}}) {
    memo = test::makeShownMemo();
    edit().InsertTab();
    edit().InsertTab();
    edit().InsertText(c.blankAfterTabs ? u" x" : u"x");
    edit().InsertParagraph();
    EXPECT_EQ(SetAutoIndent(memo->Context()), !c.expected.empty());
    EXPECT_EQ(edit().document()->blockCount(), 2);
    EXPECT_EQ(edit().document()->lastBlock().text().toStdU16String(), c.expected);
  }
}

TEST_F(MemoFormatting, FormatPainterTakesTheCaretsStyleOnce) {
  twoParagraphs();
  edit().SetSelectionBounds(0, 1, 0, 6);
  trigger(kCmdBold);
  const int bold = doc().GetItemStyle(0);
  edit().SetCaret(0, 2);
  trigger(kCmdFormatPainter);
  ASSERT_TRUE(memo->ActionByTag(kCmdFormatPainter)->isChecked());
  EXPECT_EQ(memo->Context().PainterTextStyle, bold);
  EXPECT_TRUE(memo->Context().PainterOnce);
  edit().SetSelectionBounds(2, 1, 2, 7);  // "second"
  EXPECT_TRUE(edit().ApplyFormatPainter());
  EXPECT_EQ(doc().GetItemStyle(2), bold);
  EXPECT_FALSE(memo->ActionByTag(kCmdFormatPainter)->isChecked());
}

TEST_F(MemoFormatting, LeftArrowInARightToLeftParagraphMovesAsRightDoesInALeftToRightOne) {
  TParaInfo rtl;
  rtl.Assign(sheet().ParaStyles[0]);
  rtl.BiDiMode = rvbdRightToLeft;
  rtl.Alignment = rvaRight;
  const int rtlPara = sheet().ParaStyles.AddCopy(rtl);
  doc().AddText(u"\u05D0\u05D1\u05D2", 0, rtlPara);
  doc().AddText(u"abc", 0, 0);
  edit().Format();
  // In the right-to-left paragraph Left goes on to the next character (leftwards on the screen) ...
  edit().SetCaret(0, 2);
  const int start = edit().textCursor().position();
  QTest::keyClick(&edit(), Qt::Key_Left);
  EXPECT_EQ(edit().textCursor().position(), start + 1);
  // ... as Right does in the left-to-right one.
  edit().SetCaret(1, 2);
  const int ltr = edit().textCursor().position();
  QTest::keyClick(&edit(), Qt::Key_Right);
  EXPECT_EQ(edit().textCursor().position(), ltr + 1);
}

TEST_F(MemoFormatting, MarkerFontsFollowFontCommandsAndUndo) {
  twoParagraphs();
  edit().SelectAll();
  trigger(kCmdBullets);
  edit().SelectAll();
  trigger(kCmdBold);
  ASSERT_EQ(sheet().ListStyles.Count(), 1);
  EXPECT_TRUE(sheet().ListStyles[0].Levels[0].Font.Style & fsBold);
  edit().SelectAll();
  ApplyFontSize(memo->Context(), u"16");
  EXPECT_EQ(sheet().ListStyles[0].Levels[0].Font.Size, 16);
  memo->Undo();
  EXPECT_EQ(sheet().ListStyles[0].Levels[0].Font.Size, 10);
  memo->Undo();
  EXPECT_FALSE(sheet().ListStyles[0].Levels[0].Font.Style & fsBold);
  memo->Redo();
  EXPECT_TRUE(sheet().ListStyles[0].Levels[0].Font.Style & fsBold);
}

TEST_F(MemoFormatting, FontNameSlotsAreReusedAfterEveryCommand) {
  doc().AddText(u"text", 0, 0);
  edit().Format();
  const std::u16string names[] = {u"DejaVu Sans", u"DejaVu Serif"};
  for (int i = 0; i < 257; ++i) {
    edit().SetSelectionBounds(0, 1, 0, 5);
    ApplyFontName(memo->Context(), names[i % 2]);
    ASSERT_EQ(sheet().TextStyles[doc().GetItemStyle(0)].FontName, names[i % 2]) << i;
  }
  EXPECT_TRUE(memo->Context().Format.FontNameSlots.empty());
  EXPECT_EQ(memo->Context().Format.FontNameSlotCounter, 1);  // 257 commands: wrapped past 255
  EXPECT_EQ(sheet().TextStyles.Count(), 3);
  // A name the font box does not list changes nothing.
  ApplyFontName(memo->Context(), u"No Such Font");
  EXPECT_EQ(sheet().TextStyles[doc().GetItemStyle(0)].FontName, names[0]);
}

TEST_F(MemoFormatting, ARequestedConversionRunsOverTheNextLoadOnly) {
  RequestStyleConversionAfterLoad(memo->Context(), createValueFromTagAndData(kCmdBold, 0));
  ASSERT_NO_THROW(loadIntoMemo(*memo, "Hello world", kRVEncoding8Bit, nullptr, {}));
  ASSERT_GT(doc().ItemCount(), 0);
  for (int i = 0; i < doc().ItemCount(); ++i)
    EXPECT_TRUE(sheet().TextStyles[doc().GetItemStyle(i)].Style & fsBold) << DumpDocument(doc());
  EXPECT_EQ(memo->Context().Format.AfterLoadConversion, -1);
  EXPECT_FALSE(edit().SelectionExists());
  // The next load is left as it comes, and the editor's own conversions still answer.
  ASSERT_NO_THROW(loadIntoMemo(*memo, "Plain", kRVEncoding8Bit, nullptr, {}));
  EXPECT_FALSE(sheet().TextStyles[doc().GetItemStyle(0)].Style & fsBold);
  edit().SelectAll();
  trigger(kCmdItalic);
  EXPECT_TRUE(sheet().TextStyles[doc().GetItemStyle(0)].Style & fsItalic);
}

// The first item of a list: Tab and Shift+Tab move the whole list one tab width wherever the caret stands in
// the item, as they move a later item's level; a list opened from VDF (its first item restarts the numbering)
// and one opened from HTML (no item carries a start value) act alike, and an opened document's caret starts
// after the first marker, where typing goes into the item.
TEST_F(MemoListKeys, TabInTheFirstItemMovesTheWholeListWhereverTheCaretStands) {
  using Keys = std::vector<std::pair<Qt::Key, Qt::KeyboardModifiers>>;
  const struct Place {
    const char* where;
    Keys keys;
  } places[] = {
      {"where the caret stands", {}},
      {"Home", {{Qt::Key_Home, Qt::NoModifier}}},
      {"in the word", {{Qt::Key_Home, Qt::NoModifier}, {Qt::Key_Right, Qt::NoModifier}}},
      {"End", {{Qt::Key_End, Qt::NoModifier}}},
  };
  const struct Source {
    const char* what;
    const char* file;  // empty: the list as typed, the caret then at Ctrl+Home
    TvdRichMemoSaveFormat format;
  } sources[] = {{"typed", "", kSaveVDF}, {"VDF", "list.vdf", kSaveVDF}, {"HTML", "list.html", kSaveHTML}};
  const QTemporaryDir folder;
  // The left indent of each item's level.
  const auto indents = [this] {
    std::vector<int> out;
    for (int i = 0; i < doc().ItemCount(); ++i) {
      int listNo = -1, level = -1, start = 0;
      bool reset = false;
      if (doc().GetItemStyle(i) == rvsListMarker && doc().GetListMarkerInfo(i, listNo, level, start, reset))
        out.push_back(sheet().ListStyles[listNo].Levels[level].LeftIndent);
    }
    return out;
  };
  for (const Source& source : sources) {
    SCOPED_TRACE(source.what);
    memo = test::makeShownMemo();
    memo->Context().TypingUseDefFont = false;
    typeList();
    const std::u16string file = folder.filePath(QString::fromLatin1(source.file)).toStdU16String();
    if (*source.file != 0) memo->SaveToFile(file, source.format);
    for (const Place& place : places) {
      SCOPED_TRACE(place.where);
      if (*source.file == 0) {
        memo = test::makeShownMemo();
        memo->Context().TypingUseDefFont = false;
        typeList();
        QTest::keyClick(&edit(), Qt::Key_Home, Qt::ControlModifier);
      } else {
        memo = test::makeShownMemo();
        memo->LoadFromFile(file);
        test::settle();
        EXPECT_EQ(edit().textCursor().position(), 1) << "the caret stands after the first marker";
      }
      for (const auto& [key, modifiers] : place.keys) QTest::keyClick(&edit(), key, modifiers);
      const std::vector<int> before = indents();
      ASSERT_EQ(before.size(), 3u) << DumpItems(doc());
      QTest::keyClick(&edit(), Qt::Key_Tab);
      const int tab = sheet().DefTabWidth;
      EXPECT_EQ(indents(), (std::vector<int>{before[0] + tab, before[1] + tab, before[2] + tab})) << DumpItems(doc());
      EXPECT_EQ(levels(), (std::vector<int>{0, 0, 0})) << DumpItems(doc());
      QTest::keyClick(&edit(), Qt::Key_Backtab, Qt::ShiftModifier);
      EXPECT_EQ(indents(), before) << DumpItems(doc());
      EXPECT_EQ(doc().GetPlainText(), u"one\r\ntwo\r\nthree") << "no tab typed";
      EXPECT_TRUE(edit().hasFocus()) << "Shift+Tab stays in the text";
    }
    // Typing right after the open goes into the first item.
    if (*source.file != 0) {
      memo = test::makeShownMemo();
      memo->LoadFromFile(file);
      test::settle();
      QTest::keyClick(&edit(), Qt::Key_X);
      EXPECT_EQ(doc().GetPlainText(), u"xone\r\ntwo\r\nthree");
      EXPECT_EQ(levels(), (std::vector<int>{0, 0, 0})) << DumpItems(doc());
    }
  }
}

// "Bullets" and "Numbering" clicked on a new, empty memo start a list there: the button shows pressed, the
// text typed next is the list's first item and Enter makes its second; Ctrl+Z takes the list away again.
TEST_F(MemoFormatting, BulletsAndNumberingOnANewEmptyMemoStartAList) {
  const struct Case {
    int tag;
    const char* firstMarker;
    const char* secondMarker;
  } cases[] = {{kCmdBullets, "\xC2\xB7", "\xC2\xB7"}, {kCmdNumbering, "1.", "2."}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.firstMarker);
    memo = test::makeShownMemo();
    auto* button = qobject_cast<QToolButton*>(memo->Toolbar()->widgetForAction(memo->ActionByTag(c.tag)));
    ASSERT_NE(button, nullptr);
    ASSERT_EQ(doc().ItemCount(), 0);
    QTest::mouseClick(button, Qt::LeftButton);
    test::settle();
    EXPECT_TRUE(button->isChecked());
    EXPECT_TRUE(edit().hasFocus());
    QTest::keyClick(&edit(), Qt::Key_Z, Qt::ControlModifier);
    test::settle();
    EXPECT_EQ(doc().ItemCount(), 0) << DumpItems(doc());
    EXPECT_FALSE(button->isChecked());
    QTest::mouseClick(button, Qt::LeftButton);
    test::settle();
    QTest::keyClicks(&edit(), QStringLiteral("first"));
    QTest::keyClick(&edit(), Qt::Key_Return);
    QTest::keyClicks(&edit(), QStringLiteral("second"));
    test::settle();
    EXPECT_TRUE(button->isChecked());
    const std::string dump = DumpItems(doc());
    ASSERT_EQ(doc().ItemCount(), 4) << dump;
    for (int marker : {0, 2}) EXPECT_EQ(doc().GetItemStyle(marker), rvsListMarker) << dump;
    EXPECT_EQ(doc().GetItemText(1), u"first");
    EXPECT_EQ(doc().GetItemText(3), u"second");
    const size_t first = dump.find("marker=\"" + std::string(c.firstMarker) + "\"");
    EXPECT_NE(first, std::string::npos) << dump;
    EXPECT_NE(dump.find("marker=\"" + std::string(c.secondMarker) + "\"", first + 1), std::string::npos) << dump;
    test::writeScreenshot(
        *memo, c.tag == kCmdBullets ? QStringLiteral("memo-new-bullets") : QStringLiteral("memo-new-numbering"));
  }
}

// Where a list typed in the memo puts its markers and its text, and how far apart its lines are, in pixels of
// the laid-out page: an HTML file keeps them as VDF does (the HTML writer gives each list level's places and
// marker font and the page's margins, and the reader places the items there again). Before, HTML reopened a
// bulleted list with its markers at 42 rather than 58 pixels, its text at 50 rather than 83, 18 pixels apart
// rather than 16 (the marker's font was another one).
TEST_F(MemoListKeys, ListsTypedAndSavedAsHtmlReopenWhereTheyStood) {
  struct Line {
    int marker, text, top;
    bool operator==(const Line&) const = default;
  };
  const auto layout = [](TvdRichMemo& m) {
    std::vector<Line> lines;
    QTextDocument* q = m.Editor()->document();
    for (QTextBlock b = q->begin(); b.isValid(); b = b.next()) {
      const QRectF box = q->documentLayout()->blockBoundingRect(b);
      const QTextLayout* l = b.layout();
      if (!l || l->lineCount() == 0 || b.length() < 3) continue;
      const QTextLine first = l->lineAt(0);
      // The marker is the paragraph's first character, the text starts after it.
      lines.push_back({static_cast<int>(std::lround(box.x() + first.x())),
                       static_cast<int>(std::lround(box.x() + first.cursorToX(1))),
                       static_cast<int>(std::lround(box.y()))});
    }
    return lines;
  };
  const auto text = [](const std::vector<Line>& lines) {
    std::string out;
    for (const Line& l : lines)
      out += "(" + std::to_string(l.marker) + " " + std::to_string(l.text) + " " + std::to_string(l.top) + ")";
    return out;
  };
  const struct Case {
    const char* what;
    int command;
  } cases[] = {{"bullets", kCmdBullets}, {"numbers", kCmdNumbering}};
  const QTemporaryDir folder;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    memo = test::makeShownMemo();
    typeLine(QStringLiteral("alpha"));
    typeLine(QStringLiteral("beta"));
    QTest::keyClicks(&edit(), QStringLiteral("gamma"));
    edit().SelectAll();
    trigger(c.command);
    // The second item one level deeper.
    QTest::keyClick(&edit(), Qt::Key_Home, Qt::ControlModifier);
    QTest::keyClick(&edit(), Qt::Key_Down);
    QTest::keyClick(&edit(), Qt::Key_Home);
    QTest::keyClick(&edit(), Qt::Key_Tab);
    test::settle();
    ASSERT_EQ(levels(), (std::vector<int>{0, 1, 0})) << DumpItems(doc());
    std::vector<Line> kept;
    for (const char* file : {"list.vdf", "list.html"}) {
      SCOPED_TRACE(file);
      const std::u16string path = folder.filePath(QString::fromLatin1(file)).toStdU16String();
      memo->SaveToFile(path, std::string_view(file).ends_with(".html") ? kSaveHTML : kSaveVDF);
      auto again = test::makeShownMemo();
      again->LoadFromFile(path);
      test::settle();
      std::vector<Line> lines = layout(*again);
      ASSERT_EQ(lines.size(), 3u) << DumpItems(again->Editor()->Document());
      if (kept.empty()) {
        kept = lines;
        EXPECT_GT(kept[1].marker, kept[0].marker) << "the second level is deeper";
        EXPECT_GT(kept[0].text, kept[0].marker);
      } else {
        EXPECT_EQ(text(lines), text(kept)) << "(marker text top)";
      }
    }
  }
}

}  // namespace
}  // namespace vd

