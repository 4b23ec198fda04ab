// The editor base typed into offscreen: typing extends the current item, Enter splits the paragraph, a style
// conversion asks once per style and leaves distinct items, undo restores the document.
#include "lib/richview/engine/ui/RichViewEdit.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <functional>

#include "lib/richview/engine/RVDump.h"
#include "lib/richview/engine/RVTable.h"
#include "tests/lib/richview/engine/SampleDocument.h"

namespace vd {
namespace {

class RichViewEditTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sheet.TextStyles.Add().Style = fsBold;
    sheet.TextStyles.Add().Style = fsItalic;
    sheet.TextStyles.Add().Color = test::kRed;
    edit.SetStyle(&sheet);
    edit.resize(400, 300);
    edit.show();
    edit.setFocus();
    QApplication::setActiveWindow(&edit);
  }
  TRVStyle sheet;
  TRichViewEdit edit;
};

TEST_F(RichViewEditTest, TypingExtendsTheCurrentItemAndEnterSplitsTheParagraph) {
  TRVDocument& doc = edit.Document();
  doc.AddText(u"Hello", 1, 0);
  doc.AddText(u" world", 0);
  edit.SetCaret(0, 6);  // after "Hello"
  QTest::keyClicks(&edit, "abc");
  ASSERT_EQ(doc.ItemCount(), 2);
  EXPECT_EQ(doc.GetItemText(0), u"Helloabc");
  EXPECT_EQ(doc.GetItemStyle(0), 1);

  edit.SetCaret(0, 3);  // "He|lloabc"
  QTest::keyClick(&edit, Qt::Key_Return);
  ASSERT_EQ(doc.ItemCount(), 3);
  EXPECT_EQ(doc.GetItemText(0), u"He");
  EXPECT_EQ(doc.GetItemText(1), u"lloabc");
  EXPECT_TRUE(doc.IsParaStart(1));
  EXPECT_EQ(doc.GetItemStyle(1), 1);
  EXPECT_NE(doc.GetItemId(0), doc.GetItemId(1));
  EXPECT_FALSE(doc.IsFromNewLine(2));
}

// Shift+Enter starts a new line inside the paragraph; the text after it is an item of its own, typing
// there extends that item, and undo takes the break back as one step.
TEST_F(RichViewEditTest, ShiftEnterStartsALineItemOfItsOwn) {
  TRVDocument& doc = edit.Document();
  doc.AddText(u"Hello world", 1, 0);
  const std::string before = DumpItems(doc);
  edit.SetCaret(0, 6);  // "Hello| world"
  QTest::keyClick(&edit, Qt::Key_Return, Qt::ShiftModifier);
  ASSERT_EQ(doc.ItemCount(), 2);
  EXPECT_EQ(doc.GetItemText(0), u"Hello");
  EXPECT_EQ(doc.GetItemText(1), u" world");
  EXPECT_TRUE(doc.IsLineBreak(1));
  EXPECT_EQ(doc.GetItemStyle(1), 1);
  EXPECT_NE(doc.GetItemId(0), doc.GetItemId(1));
  QTest::keyClicks(&edit, "new");
  ASSERT_EQ(doc.ItemCount(), 2);
  EXPECT_EQ(doc.GetItemText(1), u"new world");
  EXPECT_NE(doc.GetItemId(0), doc.GetItemId(1));
  edit.undo();
  edit.undo();
  EXPECT_EQ(DumpItems(doc), before);
}

TEST_F(RichViewEditTest, StyleConversionAsksOncePerStyleAndUndoRestores) {
  TRVDocument& doc = edit.Document();
  doc.AddText(u"one ", 0, 0);
  doc.AddText(u"two ", 1);
  doc.AddText(u"three ", 0);
  doc.AddText(u"four", 2);
  edit.ClearUndo();
  const std::string before = DumpDocument(doc);
  std::vector<std::pair<int, bool>> asked;
  edit.OnStyleConversion = [&](int styleNo, int command, bool toText) {
    EXPECT_EQ(command, 0x7100100);
    asked.emplace_back(styleNo, toText);
    return styleNo == 0 ? 3 : styleNo;  // plain text becomes red; bold stays
  };
  // From inside "one " to inside "three ": three items, two styles.
  edit.SetSelectionBounds(0, 2, 2, 3);
  edit.ApplyStyleConversion(0x7100100);
  EXPECT_EQ(asked, (std::vector<std::pair<int, bool>>{{0, true}, {1, true}}));
  EXPECT_EQ(DumpItems(doc),
            "item 0 text P style=0 para=0 text=\"o\"\n"
            "item 1 text - style=3 para=0 text=\"ne \"\n"
            "item 2 text - style=1 para=0 text=\"two \"\n"
            "item 3 text - style=3 para=0 text=\"th\"\n"
            "item 4 text - style=0 para=0 text=\"ree \"\n"
            "item 5 text - style=2 para=0 text=\"four\"\n");
  // Two converted pieces of the same style stay two items.
  EXPECT_NE(doc.GetItemId(1), doc.GetItemId(3));
  ASSERT_TRUE(edit.CanUndo());
  edit.undo();
  EXPECT_EQ(DumpDocument(doc), before);

  // Without a selection only the typing style changes, and the callback hears so.
  asked.clear();
  edit.SetCaret(1, 2);
  edit.ApplyStyleConversion(0x7100100);
  EXPECT_EQ(asked, (std::vector<std::pair<int, bool>>{{1, false}}));
  EXPECT_EQ(DumpDocument(doc), before);
}

TEST_F(RichViewEditTest, ParagraphConversionAndUndoGroups) {
  sheet.ParaStyles.Add().Alignment = rvaRight;
  TRVDocument& doc = edit.Document();
  doc.AddText(u"first", 0, 0);
  doc.AddText(u"second", 0, 0);
  doc.AddText(u"third", 0, 0);
  edit.ClearUndo();
  const std::string before = DumpDocument(doc);
  int calls = 0;
  edit.OnParaStyleConversion = [&](int paraNo, int) {
    ++calls;
    return paraNo == 0 ? 1 : paraNo;
  };
  edit.BeginUndoGroup();
  edit.SetSelectionBounds(0, 2, 1, 2);
  edit.ApplyParaStyleConversion(1);
  edit.SetCaret(2, 6);
  edit.InsertText(u" and more");
  edit.EndUndoGroup();
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(doc.GetItemPara(0), 1);
  EXPECT_EQ(doc.GetItemPara(1), 1);
  EXPECT_EQ(doc.GetItemPara(2), 0);
  EXPECT_EQ(doc.GetItemText(2), u"third and more");
  edit.undo();
  EXPECT_EQ(DumpDocument(doc), before);
  EXPECT_FALSE(edit.CanUndo());
}

TEST_F(RichViewEditTest, ShortcutsReachTheActionsOnlyWhileTheEditorHasFocus) {
  QWidget form;
  auto* other = new QLineEdit(&form);
  edit.setParent(&form);
  form.resize(400, 300);
  form.show();
  QApplication::setActiveWindow(&form);
  QAction bold(QStringLiteral("Bold"));
  bold.setShortcut(QKeySequence(Qt::CTRL | Qt::Key_B));
  int fired = 0;
  QObject::connect(&bold, &QAction::triggered, [&] { ++fired; });
  edit.AttachShortcutActions({&bold});
  other->setFocus();
  QApplication::processEvents();
  QTest::keyClick(other, Qt::Key_B, Qt::ControlModifier);
  EXPECT_EQ(fired, 0);
  edit.setFocus();
  QApplication::processEvents();
  ASSERT_TRUE(edit.hasFocus());
  QTest::keyClick(&edit, Qt::Key_B, Qt::ControlModifier);
  EXPECT_EQ(fired, 1);
  edit.setParent(nullptr);
}

TEST_F(RichViewEditTest, InsertedDocumentBecomesItemsOfItsOwn) {
  test::fillSampleStyles(sheet);  // adds the list style and the bordered paragraph style the sample uses
  TRVDocument source(&sheet);
  test::fillSampleDocument(source);
  TRVDocument& doc = edit.Document();
  doc.AddText(u"", 0, 0);
  edit.ClearUndo();
  edit.SetCaret(0, 1);
  edit.InsertDocument(source);
  // The empty paragraph took the first inserted paragraph; the rest follows as in the source.
  std::string expected = DumpItems(source);
  EXPECT_EQ(DumpItems(doc), expected);
  // Objects and tables are the document's own copies.
  EXPECT_NE(doc.GetItem(7), source.GetItem(7));
  ASSERT_NE(doc.GetTable(14), nullptr);
  EXPECT_NE(doc.GetTable(14), source.GetTable(14));
  EXPECT_EQ(doc.GetTable(14)->Cells(1, 2)->Color, 0x00FFFF);
  EXPECT_EQ(doc.GetTable(14)->Cells(1, 0)->ColSpan(), 2);
  edit.undo();
  EXPECT_EQ(doc.ItemCount(), 1);
}

// Laying the document out again is no edit: it leaves the undo history as it was.
TEST_F(RichViewEditTest, FormatLeavesTheUndoHistoryAlone) {
  TRVDocument& doc = edit.Document();
  doc.AddText(u"Hello", 1, 0);
  doc.AddText(u" world", 0);
  edit.ClearUndo();
  edit.Format();
  EXPECT_FALSE(edit.CanUndo());
  const std::string before = DumpDocument(doc);
  edit.SetCaret(0, 6);
  QTest::keyClicks(&edit, "abc");
  edit.Format();
  edit.undo();
  EXPECT_EQ(DumpDocument(doc), before);
  EXPECT_FALSE(edit.CanUndo());
}

// The caret after the last character of a text item is in that item (where typing goes), not at the start of
// the next one; after an object it is after the object. Selection bounds keep their exact ends.
TEST_F(RichViewEditTest, CaretAtTheEndOfATextItemStaysInIt) {
  TRVDocument& doc = edit.Document();
  doc.AddText(u"Hello", 1, 0);
  doc.AddText(u" world", 0);
  doc.AddPicture(u"p", test::samplePicture());
  doc.AddText(u"end", 2);
  struct Case {
    int item, offset;
    int expectedItem, expectedOffset;
    const char* why;
  };
  const Case cases[] = {
      {0, 6, 0, 6, "end of the first item"},
      {1, 1, 0, 6, "start of the next text item is the same place"},
      {1, 7, 1, 7, "end of a text item before a picture"},
      {2, 1, 2, 1, "after the picture"},
      {3, 1, 2, 1, "start of the text after the picture is the same place"},
      {3, 4, 3, 4, "end of the document"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    edit.SetCaret(c.item, c.offset);
    EXPECT_EQ(edit.CurItemNo(), c.expectedItem);
    EXPECT_EQ(edit.OffsetInCurItem(), c.expectedOffset);
    int item = -1, offset = -1;
    EXPECT_EQ(edit.GetCaretData(item, offset), &doc);
    EXPECT_EQ(item, c.expectedItem);
  }
  edit.SetSelectionBounds(1, 1, 1, 3);
  int i1, o1, i2, o2;
  edit.GetSelectionBounds(i1, o1, i2, o2);
  EXPECT_EQ(std::vector<int>({i1, o1, i2, o2}), std::vector<int>({1, 1, 1, 3}));
}

// An empty paragraph made by Enter at the end of the document (or of a cell) is an item like any other.
TEST_F(RichViewEditTest, TrailingEmptyParagraphIsAnItem) {
  TRVDocument& doc = edit.Document();
  QTest::keyClicks(&edit, "abc");
  QTest::keyClick(&edit, Qt::Key_Return);
  ASSERT_EQ(doc.ItemCount(), 2);
  EXPECT_TRUE(doc.IsParaStart(1));
  EXPECT_EQ(doc.GetItemText(1), u"");
  QTest::keyClicks(&edit, "d");
  EXPECT_EQ(doc.GetItemText(1), u"d");

  TRVTableItemInfo* table = doc.AddTable(1, 1, 0);
  edit.SetCaret(doc.ItemCount() - 1, 0);
  QTextCursor inCell(table->TextTable()->cellAt(0, 0).firstCursorPosition());
  edit.setTextCursor(inCell);
  QTest::keyClicks(&edit, "x");
  QTest::keyClick(&edit, Qt::Key_Return);
  TRVTableCellData* cell = table->Cells(0, 0);
  ASSERT_EQ(cell->ItemCount(), 2);
  EXPECT_EQ(cell->GetItemText(0), u"x");
  EXPECT_TRUE(cell->IsParaStart(1));
}

// A list style that a command added goes with the command's undo and comes back with its redo.
TEST_F(RichViewEditTest, UndoTakesBackAListStyleTheCommandAdded) {
  TRVDocument& doc = edit.Document();
  doc.AddText(u"one", 0, 0);
  doc.AddText(u"two", 0, 0);
  edit.ClearUndo();
  const std::string before = DumpDocument(doc);
  edit.SetSelectionBounds(0, 1, 1, 2);
  edit.BeginUndoGroup();
  TRVListInfo& list = sheet.ListStyles.Add();
  list.AddLevel().ListType = rvlstDecimal;
  edit.ApplyListStyle(sheet.ListStyles.Count() - 1, 0);
  edit.EndUndoGroup();
  const std::string applied = DumpDocument(doc);
  ASSERT_EQ(sheet.ListStyles.Count(), 1);
  edit.undo();
  EXPECT_EQ(sheet.ListStyles.Count(), 0);
  EXPECT_EQ(DumpDocument(doc), before);
  edit.redo();
  EXPECT_EQ(sheet.ListStyles.Count(), 1);
  EXPECT_EQ(DumpDocument(doc), applied);
  // Later commands' undo leaves it: it goes with the command's own step only.
  edit.OnStyleConversion = [](int, int, bool) { return 1; };
  edit.SelectAll();
  edit.ApplyStyleConversion(0);
  edit.OnStyleConversion = [](int, int, bool) { return 2; };
  edit.SelectAll();
  edit.ApplyStyleConversion(0);
  edit.undo();
  EXPECT_EQ(sheet.ListStyles.Count(), 1);
  edit.undo();
  EXPECT_EQ(sheet.ListStyles.Count(), 1);
  EXPECT_EQ(DumpDocument(doc), applied);
  edit.undo();
  EXPECT_EQ(sheet.ListStyles.Count(), 0);
}

// A list marker starts its paragraph, and no key or click puts anything before it: the caret that Home, a click
// or a move lands there goes right after the marker (Left from there on to the paragraph above), and Delete at
// the end of the paragraph above takes the joined item's marker with the break.
TEST_F(RichViewEditTest, NoKeyOrClickLeavesTheCaretBeforeAListMarker) {
  TRVListInfo& list = sheet.ListStyles.Add();
  list.AddLevel().ListType = rvlstDecimal;
  const auto listOfTwo = [&] {
    edit.Clear();
    TRVDocument& doc = edit.Document();
    doc.AddText(u"one", 0, 0);
    doc.AddText(u"two", 0, 0);
    edit.Format();
    edit.SelectAll();
    edit.ApplyListStyle(0, 0);
    edit.SetCaret(3, 2);  // "t|wo"
  };
  const struct Case {
    const char* what;
    std::function<void()> act;
    std::string items;  // kinds and texts after the act and the letter typed then
  } cases[] = {
      {"Home", [&] { QTest::keyClick(&edit, Qt::Key_Home); }, "marker one | marker x two"},
      {"Home, Left",
       [&] {
         QTest::keyClick(&edit, Qt::Key_Home);
         QTest::keyClick(&edit, Qt::Key_Left);
       },
       "marker onex | marker two"},
      {"a click left of the text",
       [&] { QTest::mouseClick(edit.viewport(), Qt::LeftButton, {}, QPoint(1, edit.cursorRect().center().y())); },
       "marker one | marker x two"},
      {"Delete at the end of the paragraph above",
       [&] {
         QTest::keyClick(&edit, Qt::Key_Up);
         QTest::keyClick(&edit, Qt::Key_End);
         QTest::keyClick(&edit, Qt::Key_Delete);
       },
       "marker onextwo"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    listOfTwo();
    c.act();
    QTest::keyClicks(&edit, QStringLiteral("x"));
    const TRVDocument& doc = edit.Document();
    std::string items;
    for (int i = 0; i < doc.ItemCount(); ++i) {
      if (i > 0) items += doc.IsParaStart(i) ? " | " : " ";
      items += doc.GetItemStyle(i) == rvsListMarker ? std::string("marker")
                                                    : QString::fromStdU16String(doc.GetItemText(i)).toStdString();
    }
    // A letter typed right after a marker is an item of its own.
    EXPECT_EQ(items, c.items) << DumpDocument(doc);
  }
}

TEST_F(RichViewEditTest, SearchAndReadOnly) {
  TRVDocument& doc = edit.Document();
  doc.AddText(u"find the Word and the word", 0, 0);
  edit.SetCaret(0, 1);
  ASSERT_TRUE(edit.SearchText(u"word", rvseoDown | rvseoMatchCase));
  int i1, o1, i2, o2;
  edit.GetSelectionBounds(i1, o1, i2, o2);
  EXPECT_EQ(o1, 23);
  EXPECT_EQ(o2, 27);
  EXPECT_FALSE(edit.SearchText(u"word", rvseoDown | rvseoMatchCase));
  edit.SetReadOnly(true);
  edit.SetCaret(0, 1);
  QTest::keyClicks(&edit, "xyz");
  EXPECT_EQ(doc.GetItemText(0), u"find the Word and the word");
}

// Marks laid over the text (a search's, the spelling's) belong to the document they were made in: when the
// editor takes up another document, and the one shown goes away, none of them is left behind for the next
// change of marks to read through.
TEST_F(RichViewEditTest, MarksOfADocumentThatGoesAreNotKept) {
  const auto markAll = [this] {
    QTextEdit::ExtraSelection mark;
    mark.cursor = QTextCursor(edit.document());
    mark.cursor.select(QTextCursor::Document);
    mark.format.setUnderlineStyle(QTextCharFormat::SpellCheckUnderline);
    edit.setExtraSelections({mark});
  };
  const std::function<void()> swaps[] = {
      [this] { edit.SetDocument(nullptr); },
      [this] { (void)edit.TakeDocument(); },
  };
  for (const auto& swap : swaps) {
    edit.Document().AddText(u"a word marked", 0, 0);
    edit.Format();
    markAll();
    ASSERT_EQ(edit.extraSelections().size(), 1);
    swap();
    EXPECT_TRUE(edit.extraSelections().isEmpty());
    // The next marks go in as they would for any document.
    edit.Document().AddText(u"another", 0, 0);
    edit.Format();
    markAll();
    QCoreApplication::processEvents();
    EXPECT_EQ(edit.extraSelections().size(), 1);
    edit.SetDocument(nullptr);
  }
}

}  // namespace
}  // namespace vd
