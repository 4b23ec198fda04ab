// The memo control in an offscreen window: its styles at creation, its properties, the actions' enabled and
// checked states as the caret, the selection and the focus move, and its shortcuts.
#include "lib/richmemo/vdRichMemo.h"

#include <gtest/gtest.h>

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QLineEdit>
#include <QMimeData>
#include <QPainter>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTextTable>
#include <QTest>
#include <QToolBar>
#include <QUrl>

#include "lib/common/configuration.h"
#include "lib/common/vdStreams.h"
#include "lib/richview/style/vdRVStyle.h"
#include "lib/richmemo/vdExternalDropTarget.h"
#include "lib/richmemo/vdRichMemoLinks.h"
#include "lib/richview/engine/RVDump.h"
#include "lib/richview/engine/RVTable.h"
#include "lib/richview/engine/ui/RichViewEdit.h"
#include "lib/text/vdLinksHandler.h"
#include "tests/lib/richmemo/MemoTestSupport.h"

namespace vd {
namespace {

// Drives a TvdRichMemo through its public calls, its actions and simulated input, then reads back
// the styles, document items, action states and signals that result. Most plain tests build a memo
// for themselves, shown through test::makeShownMemo where focus, keys or painting matter, while
// the fixture RichMemoStateTest gives its tests a shown memo over a document with fixed item
// numbers. Action states follow a change of caret, selection or focus with a refresh, so the tests
// let test::settle() or UpdateState() run before they read an action. Configuration values, the
// clipboard and the link opener outlive a memo, so the tests that change them set them again at
// their end.
TEST(RichMemoCreation, HasOneTahomaTextStyleAndOneParagraphStyle) {
  TvdRichMemo memo;
  TRVStyle* sheet = memo.Editor()->Style();
  ASSERT_EQ(sheet->TextStyles.Count(), 1);
  ASSERT_EQ(sheet->ParaStyles.Count(), 1);
  EXPECT_EQ(sheet->ListStyles.Count(), 0);
  const TFontInfo& text = sheet->TextStyles[0];
  EXPECT_EQ(text.FontName, u"Tahoma");
  EXPECT_EQ(text.Size, 10);
  EXPECT_TRUE(text.Unicode);
  EXPECT_TRUE(text.Standard);
  EXPECT_EQ(text.BiDiMode, rvbdLeftToRight);
  // The collection hands out TFontInfo references; the cast proves that the element behind this
  // one is the memo's derived style class.
  EXPECT_NE(dynamic_cast<const TvdRVFontInfo*>(&text), nullptr);
  EXPECT_EQ(sheet->ParaStyles[0].Alignment, rvaLeft);
  EXPECT_EQ(sheet->ParaStyles[0].BiDiMode, rvbdLeftToRight);
  ASSERT_NE(memo.DefaultTextStyle(), nullptr);
  EXPECT_TRUE(memo.DefaultTextStyle()->IsEqual(text));
  EXPECT_FALSE(memo.Context().AutoIndent);
  EXPECT_TRUE(memo.Context().AutoCorrect);
  EXPECT_EQ(memo.memoType(), rmtRichViewEdit);
  EXPECT_TRUE(memo.HasOption(rmoAutoReplaceSmilesFromWMFOnPaste));
  EXPECT_EQ(memo.width(), 450);
  EXPECT_EQ(memo.height(), 300);
  // The memo is known to the memo manager while it lives.
  IvdRegisteredMemo* found = nullptr;
  // The manager deals in IvdRegisteredMemo pointers. The memo is a widget as well, so the cast
  // picks the right base address to pass and to compare.
  EXPECT_TRUE(getRichMemoManager().FindMemoOf(static_cast<IvdRegisteredMemo*>(&memo), found));
  EXPECT_EQ(found, static_cast<IvdRegisteredMemo*>(&memo));
}

TEST(RichMemoCreation, ConfigurationSwitchesComeFromTheConfigurationTable) {
  // Stored before the memo is built, because construction is what reads them here: no
  // ApplyConfiguration() call comes before the first checks.
  setConf(u"editor:general:TypingUseDefFont", u"0");
  setConf(u"editor:Smiles:EnableSmiles", u"0");
  TvdRichMemo memo;
  // Only the two switches stored as "0" are off. Their neighbours are checked too, so a value that
  // landed on the wrong switch would show.
  EXPECT_FALSE(memo.Context().TypingUseDefFont);
  EXPECT_TRUE(memo.Context().PastingUseDefFont);
  EXPECT_FALSE(memo.HasOption(rmoEnableSmiles));
  EXPECT_TRUE(memo.HasOption(rmoEnableSmileAnimation));
  // The user's choice on the toolbar is stored, so the next configuration pass keeps it.
  memo.PastingDefaultItem()->trigger();
  EXPECT_FALSE(memo.Context().PastingUseDefFont);
  memo.ApplyConfiguration(false);
  EXPECT_FALSE(memo.Context().PastingUseDefFont);
  EXPECT_FALSE(memo.Context().AutoIndent);
  // The table outlives this memo. All three switches are written back, including the pasting one,
  // which the toolbar click stored rather than this test.
  setConf(u"editor:general:TypingUseDefFont", u"-1");
  setConf(u"editor:general:PastingUseDefFont", u"-1");
  setConf(u"editor:Smiles:EnableSmiles", u"-1");
}

TEST(RichMemoProperties, OnlyTheRichEditorTypeIsImplemented) {
  TvdRichMemo memo;
  for (TvdRichMemoType type : {rmtRichViewPlainEdit, rmtMicrosoftWord}) {
    try {
      memo.SetmemoType(type);
      // FAIL() returns from the test instead of throwing, so the catch below sees only what
      // SetmemoType() threw.
      FAIL() << "no exception";
    } catch (const VDRichMemoException& e) {
      EXPECT_STREQ(e.what(), "Not implemented.");
    }
    EXPECT_EQ(memo.memoType(), rmtRichViewEdit);
  }
}

// While the document is empty, the setter writes the font into text style 0, which the typing font
// follows: size 14 arrives in both. Once an item uses that style, only the stored default changes,
// so Courier New shows in defaultFont() while the style keeps Arial.
TEST(RichMemoProperties, DefaultFontChangesTheEmptyDocumentOnly) {
  TvdRichMemo memo;
  TFont font;
  font.Name = u"Arial";
  font.Size = 14;
  memo.SetdefaultFont(font);
  EXPECT_EQ(memo.Editor()->Style()->TextStyles[0].FontName, u"Arial");
  EXPECT_EQ(memo.Editor()->Style()->TextStyles[0].Size, 14);
  EXPECT_EQ(memo.TypingFont()->Size, 14);

  memo.Editor()->Document().AddText(u"some text", 0, 0);
  font.Name = u"Courier New";
  memo.SetdefaultFont(font);
  EXPECT_EQ(memo.Editor()->Style()->TextStyles[0].FontName, u"Arial");
  EXPECT_EQ(memo.defaultFont().Name, u"Courier New");
}

TEST(RichMemoProperties, ReadOnlyHidesTheToolbarAndKeepsTheSelection) {
  auto memo = test::makeShownMemo();
  memo->Editor()->Document().AddText(u"Hello world", 0, 0);
  memo->Editor()->Format();
  // Offsets count from 1 and name the gap before a character, so 1 to 6 in item 0 selects the five
  // letters of "Hello".
  memo->SetSelection(0, 1, 0, 6);
  memo->SetreadOnly(true);
  EXPECT_TRUE(memo->Editor()->ReadOnly());
  EXPECT_FALSE(memo->toolbarVisible());
  EXPECT_FALSE(memo->CanEdit());
  int i1, o1, i2, o2;
  memo->GetSelection(i1, o1, i2, o2);
  EXPECT_EQ(std::vector<int>({i1, o1, i2, o2}), std::vector<int>({0, 1, 0, 6}));
  memo->SetreadOnly(false);
  EXPECT_TRUE(memo->toolbarVisible());
}

TEST(RichMemoProperties, ImagesOptionShowsThePictureCommands) {
  TvdRichMemo memo;
  // The options are a set of bits: or-ing with rmo(x) adds one and and-ing with its complement
  // removes one, leaving the others as they were.
  memo.Setoptions(memo.options() | rmo(rmoEnableImages));
  EXPECT_TRUE(memo.InsertImageItem()->isVisible());
  // Gives the removal of the images option something to reset; with no background set, the
  // bsNoBitmap check could pass without any work done.
  memo.Editor()->Document().BackgroundStyle = bsTiled;
  memo.Setoptions(memo.options() & ~rmo(rmoEnableImages));
  EXPECT_FALSE(memo.InsertImageItem()->isVisible());
  EXPECT_EQ(memo.Editor()->Document().BackgroundStyle, bsNoBitmap);
  EXPECT_FALSE(memo.CopyOptions().SavePicturesBody);
  EXPECT_FALSE(memo.ActionByTag(kCmdDocumentColor)->isVisible());
  // The document colour command hangs on an option of its own: it shows here although pictures are
  // still switched off.
  memo.Setoptions(memo.options() | rmo(rmoEnableBodyBackgroundOptions));
  EXPECT_TRUE(memo.ActionByTag(kCmdDocumentColor)->isVisible());
}

// Gives each test a fresh shown memo with one item of every format the toolbar reports. The tests
// address the items by number, so an item inserted among them shifts the numbers used in the tests
// below.
class RichMemoStateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    memo = test::makeShownMemo();
    TRVStyle* sheet = memo->Editor()->Style();
    TFontInfo bold;
    // Each new style starts as a copy of style 0 and then changes only what its name says, so a
    // difference in an action's state comes from that change.
    bold.Assign(sheet->TextStyles[0]);
    bold.Style = fsBold;
    boldStyle = sheet->TextStyles.AddCopy(bold);
    TParaInfo centred;
    centred.Assign(sheet->ParaStyles[0]);
    centred.Alignment = rvaCenter;
    centredPara = sheet->ParaStyles.AddCopy(centred);
    TParaInfo rtl;
    rtl.Assign(sheet->ParaStyles[0]);
    rtl.BiDiMode = rvbdRightToLeft;
    // Alignment is set apart from the direction; the right-to-left case expects both the
    // align-right and the right-to-left action to be checked.
    rtl.Alignment = rvaRight;
    rtlPara = sheet->ParaStyles.AddCopy(rtl);
    // The sheet starts without list styles, so the numbering becomes list 0 and the bullets list
    // 1. The first argument of AddListMarker() below refers to them by that order.
    TRVListInfo& numbers = sheet->ListStyles.Add();
    numbers.AddLevel().ListType = rvlstDecimal;
    TRVListInfo& bullets = sheet->ListStyles.Add();
    bullets.AddLevel().ListType = rvlstBullet;

    TRVDocument& doc = memo->Editor()->Document();
    // The arguments after the text are the text style and the paragraph style. Without the last
    // one the item goes on in the paragraph already begun, as "bold" does after "plain ". A list
    // marker takes an item number of its own, so "numbered" is item 5 and not 4.
    doc.AddText(u"plain ", 0, 0);        // 0
    doc.AddText(u"bold", boldStyle);      // 1
    doc.AddText(u"centred", 0, centredPara);  // 2
    doc.AddText(u"rtl", 0, rtlPara);      // 3
    doc.AddListMarker(0, 0, 1, false, 0);  // 4
    doc.AddText(u"numbered", 0);          // 5
    doc.AddListMarker(1, 0, 1, false, 0);  // 6
    doc.AddText(u"bulleted", 0);          // 7
    memo->Editor()->Format();
    // Tests that look at Undo rely on an empty history: kCmdUndo has to be disabled until a test
    // types something.
    memo->Editor()->ClearUndo();
    test::settle();
  }

  // Moves the caret and lets the refresh that follows it run. Without settle(), the actions could
  // still show the states of the previous position.
  void caretAt(int item, int offset) {
    memo->Editor()->SetCaret(item, offset);
    test::settle();
  }
  // Reads the action as it stands and refreshes nothing, so caretAt() or another refresh has to
  // come first.
  bool checked(int tag) { return memo->ActionByTag(tag)->isChecked(); }

  std::unique_ptr<TvdRichMemo> memo;
  // Indexes returned by AddCopy(), valid for this memo's style sheet only.
  int boldStyle = 0, centredPara = 0, rtlPara = 0;
};

TEST_F(RichMemoStateTest, CheckedStatesFollowTheCaret) {
  struct Case {
    int item, offset;
    bool bold, left, centre, right, ltr, rtl, numbering, bullets;
  };
  // In each row exactly one alignment and one direction are on. The carets stand inside the items
  // and not at their edges, since offset 1 of "bold" is also the end of "plain " and could belong
  // to either style.
  const Case cases[] = {
      {0, 3, false, true, false, false, true, false, false, false},  // plain text
      {1, 2, true, true, false, false, true, false, false, false},   // bold text
      {2, 2, false, false, true, false, true, false, false, false},  // centred paragraph
      {3, 2, false, false, false, true, false, true, false, false},  // right-to-left paragraph
      {5, 2, false, true, false, false, true, false, true, false},   // numbered list
      {7, 2, false, true, false, false, true, false, false, true},   // bulleted list
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.item);
    caretAt(c.item, c.offset);
    EXPECT_EQ(checked(kCmdBold), c.bold);
    EXPECT_FALSE(checked(kCmdItalic));
    EXPECT_EQ(checked(kCmdAlignLeft), c.left);
    EXPECT_EQ(checked(kCmdAlignCenter), c.centre);
    EXPECT_EQ(checked(kCmdAlignRight), c.right);
    EXPECT_EQ(checked(kCmdLeftToRight), c.ltr);
    EXPECT_EQ(checked(kCmdRightToLeft), c.rtl);
    EXPECT_EQ(checked(kCmdNumbering), c.numbering);
    EXPECT_EQ(checked(kCmdBullets), c.bullets);
  }
}

TEST_F(RichMemoStateTest, ActionsAreEnabledOnlyWhileTheMemoHasTheFocus) {
  caretAt(0, 2);
  EXPECT_TRUE(memo->EditorFocused());
  EXPECT_TRUE(memo->ActionByTag(kCmdBold)->isEnabled());
  EXPECT_TRUE(memo->FontSizeCombo()->isEnabled());

  // The search panel's edit box counts as the memo.
  memo->ShowSearchPanel();
  test::settle();
  EXPECT_TRUE(memo->SearchEdit()->hasFocus());
  // EditorFocused() speaks of the editor widget alone, whereas the actions go by the focus
  // anywhere in the memo; that is why the two differ here.
  EXPECT_FALSE(memo->EditorFocused());
  EXPECT_TRUE(memo->ActionByTag(kCmdBold)->isEnabled());

  // A control outside the memo does not.
  QLineEdit outside;
  outside.show();
  // Qt gives the keyboard focus to a widget only in the active window, so the activation has to
  // come before setFocus().
  QApplication::setActiveWindow(&outside);
  outside.setFocus();
  // The refresh is requested and run by direct calls, so the checks below read states worked out
  // after the focus had moved.
  memo->RequestStateUpdate();
  memo->UpdateState();
  EXPECT_FALSE(memo->ActionByTag(kCmdBold)->isEnabled());
  EXPECT_FALSE(memo->FontSizeCombo()->isEnabled());
}

TEST_F(RichMemoStateTest, EditingCommandsFollowTheSelectionAndUndoHistory) {
  caretAt(0, 2);
  EXPECT_FALSE(memo->ActionByTag(kCmdCopy)->isEnabled());
  EXPECT_FALSE(memo->ActionByTag(kCmdUndo)->isEnabled());
  // Offsets 1 to 4 select "pla" of "plain ".
  memo->SetSelection(0, 1, 0, 4);
  test::settle();
  EXPECT_TRUE(memo->ActionByTag(kCmdCopy)->isEnabled());
  EXPECT_TRUE(memo->ActionByTag(kCmdCut)->isEnabled());
  // The key replaces the selection, leaving "xin ". The single Undo below has to take back both
  // the removal and the typed letter to give "plain " again.
  QTest::keyClicks(memo->Editor(), "x");
  test::settle();
  EXPECT_TRUE(memo->ActionByTag(kCmdUndo)->isEnabled());
  EXPECT_TRUE(memo->Modified);
  memo->ActionByTag(kCmdUndo)->trigger();
  test::settle();
  EXPECT_EQ(memo->Editor()->Document().GetItemText(0), u"plain ");
  EXPECT_TRUE(memo->ActionByTag(kCmdRedo)->isEnabled());
}

// A typed key is painted before the toolbar follows it, and the refresh touches only the commands whose state
// it changes: Copy and Redo stay off without telling their buttons and menus anything.
TEST_F(RichMemoStateTest, AKeyShowsBeforeTheRefreshThatChangesOnlyWhatChanged) {
  caretAt(0, 2);
  memo->Editor()->setFocus();
  test::settle();
  struct TOrder : QObject {
    std::vector<std::string> seen;
    // Returning false passes every event on, so the viewport still paints while its paints are
    // noted.
    bool eventFilter(QObject*, QEvent* e) override {
      if (e->type() == QEvent::Paint) seen.push_back("paint");
      return false;
    }
  } order;
  // Installed after settle(), so paints caused by the setup are not counted, and on the viewport,
  // because a scroll area's content is painted there and not on the editor itself.
  memo->Editor()->viewport()->installEventFilter(&order);
  QObject::connect(memo.get(), &TvdRichMemo::stateUpdated, &order, [&] { order.seen.push_back("state"); });
  int switches = 0;
  // Both commands are off before and after the key, as nothing is selected and nothing was undone.
  // Any changed signal from them is therefore a needless one.
  for (const int tag : {kCmdCopy, kCmdRedo})
    QObject::connect(memo->ActionByTag(tag), &QAction::changed, &order, [&] { ++switches; });
  ASSERT_FALSE(memo->ActionByTag(kCmdCopy)->isEnabled());

  // Posted rather than sent: the key is handled from the event queue, as a real one is, so its
  // paint and the later refresh keep their natural order. The queue takes ownership of the event
  // and deletes it.
  QCoreApplication::postEvent(memo->Editor(),
                              new QKeyEvent(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, QStringLiteral("x")));
  QCoreApplication::postEvent(memo->Editor(),
                              new QKeyEvent(QEvent::KeyRelease, Qt::Key_X, Qt::NoModifier, QStringLiteral("x")));
  test::settle();
  // Stops the test here if nothing was recorded, since front() on an empty vector is undefined.
  ASSERT_FALSE(order.seen.empty());
  EXPECT_EQ(order.seen.front(), "paint") << testing::PrintToString(order.seen);
  EXPECT_NE(std::find(order.seen.begin(), order.seen.end(), "state"), order.seen.end()) << "the toolbar follows";
  EXPECT_TRUE(memo->ActionByTag(kCmdUndo)->isEnabled());
  EXPECT_EQ(switches, 0);
  // The filter is a local object while the memo belongs to the fixture and outlives it, so it is
  // taken off while both exist.
  memo->Editor()->viewport()->removeEventFilter(&order);
}

TEST_F(RichMemoStateTest, PasteFollowsTheClipboardAndTheDropTargetTakesFiles) {
  caretAt(0, 2);
  // Refreshes before each reading, because the clipboard changes without the caret or the
  // selection moving.
  auto enabled = [this](int tag) {
    memo->UpdateState();
    return memo->ActionByTag(tag)->isEnabled();
  };
  QClipboard* clipboard = QGuiApplication::clipboard();
  clipboard->clear();
  EXPECT_FALSE(enabled(kCmdPaste));
  EXPECT_FALSE(enabled(kCmdPasteSpecial));
  clipboard->setText(QStringLiteral("some text"));
  EXPECT_TRUE(enabled(kCmdPaste));
  EXPECT_TRUE(enabled(kCmdPasteSpecial));

  // A list of files pastes when an attachment drop target takes them.
  auto* files = new QMimeData;
  files->setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/report.pdf"))});
  // The clipboard takes ownership of the data, so it is not deleted here.
  clipboard->setMimeData(files);
  TvdExternalDropTarget target;
  memo->SetattachmentDropTarget(&target);
  EXPECT_TRUE(enabled(kCmdPaste));
  // Detached before the local target goes out of scope; the memo lives on in the fixture and would
  // keep a pointer to it.
  memo->SetattachmentDropTarget(nullptr);
  // The clipboard is shared by the whole process, so the file list is not left for later tests.
  clipboard->clear();
}

TEST(RichMemoCaret, WordAtTheCaretAndTheDataItStandsIn) {
  TvdRichMemo memo;
  TRVDocument& doc = memo.Editor()->Document();
  doc.AddText(u"hello world", 0, 0);
  auto table = std::make_unique<TRVTableItemInfo>(1, 1, memo.Editor()->Style());
  // The cell is filled while the table is still held here; the move below hands the table over to
  // the document.
  table->Cells(0, 0)->AddText(u"cell", 0, 0);
  doc.AddTable(std::move(table), 0);
  memo.Editor()->Format();
  struct Case {
    int offset, start;
  };
  // Offset 7 stands just before the "w" of "hello world". From 11 or 9 the search goes back to 7,
  // from 6, the end of "hello", to 1, and at 7 and 1 the caret already stands at the start of a
  // word.
  for (const Case& c : {Case{11, 7}, Case{9, 7}, Case{6, 1}, Case{7, 7}, Case{1, 1}}) {
    memo.Editor()->SetCaret(0, c.offset);
    EXPECT_EQ(memo.WordStartAtCaret(), c.start) << c.offset;
  }
  // The caret is in a top-level item, so the current data is the main document and not the table
  // cell.
  EXPECT_EQ(memo.CurrentData(), &memo.Editor()->Document());
  memo.Editor()->SetCaret(1, 0);  // beside the table: not a text item
  EXPECT_EQ(memo.WordStartAtCaret(), -1);
}

TEST_F(RichMemoStateTest, ShortcutsRunTheirActionsOnlyFromTheEditor) {
  int selectAllRuns = 0;
  QObject::connect(memo->ActionByTag(kCmdSelectAll), &QAction::triggered, [&] { ++selectAllRuns; });
  caretAt(0, 1);
  // A text editor can select everything on Ctrl+A by itself, so the selection alone would not
  // prove that the action ran; the counter does.
  QTest::keyClick(memo->Editor(), Qt::Key_A, Qt::ControlModifier);
  EXPECT_EQ(selectAllRuns, 1);
  EXPECT_TRUE(memo->HasSelection());

  // Ctrl+F opens the search panel with the focus in its edit box; the memo's shortcuts do not fire there.
  QTest::keyClick(memo->Editor(), Qt::Key_F, Qt::ControlModifier);
  test::settle();
  EXPECT_TRUE(memo->SearchPanel()->isVisible());
  QTest::keyClick(memo->SearchEdit(), Qt::Key_A, Qt::ControlModifier);
  EXPECT_EQ(selectAllRuns, 1);
}

TEST_F(RichMemoStateTest, TemplateAndHelpLinkVisibility) {
  caretAt(0, 1);
  // The templates menu and the "Template commands" entry stand in for each other: switching
  // templates off hides the first and shows the second.
  EXPECT_TRUE(memo->ActionByTag(kCmdTemplatesMenu)->isVisible());
  EXPECT_FALSE(memo->Actions().FindByCaption(QStringLiteral("Template commands"))->isVisible());
  memo->SettemplatesVisible(false);
  memo->UpdateState();
  EXPECT_FALSE(memo->ActionByTag(kCmdTemplatesMenu)->isVisible());
  EXPECT_FALSE(memo->ActionByTag(kCmdSetupTemplates)->isEnabled());
  EXPECT_TRUE(memo->Actions().FindByCaption(QStringLiteral("Template commands"))->isVisible());
  // Help links only in debug mode with help topics.
  EXPECT_FALSE(memo->ActionByTag(kCmdEditHelpLink)->isVisible());
}

TEST_F(RichMemoStateTest, EveryActionRunsWithoutDialogs) {
  // The handlers answer false at once, so the commands that ask for a file or for list settings
  // return instead of waiting for a user.
  memo->OnFileDialog = [](bool, const std::u16string&, const std::u16string&, const std::u16string&,
                          std::u16string&) { return false; };
  memo->Context().OnBulletsDialog = [](TvdRichMemoContext&, TRVListInfo&, int, int, bool&, int&, bool&) {
    return false;
  };
  caretAt(0, 2);
  for (TvdRichMemoCommandAction* action : memo->Actions().Actions()) {
    SCOPED_TRACE(action->text().toStdString());
    if (action->Tag == kCmdTemplatesMenu || action->Tag == kCmdContextMenu) continue;  // menus wait for the user
    // So do the link and paste-special dialogs (their own tests drive them).
    if (action->Tag == kCmdEditURL || action->Tag == kCmdEditHelpLink || action->Tag == kCmdPasteSpecial) continue;
    memo->UpdateState();
    // A disabled action ignores trigger(), so commands that make no sense in the present state are
    // switched on to run them as well.
    action->setEnabled(true);
    EXPECT_NO_THROW(action->trigger());
    test::settle();
    // Clears away what an action may have left open and puts the caret back. The document itself
    // is not rebuilt, so each action works on what the earlier ones left.
    memo->HideSearchPanel();
    caretAt(0, 2);
  }
}

TEST_F(RichMemoStateTest, TableCommandsInsertAndGrowATable) {
  caretAt(0, 1);
  memo->ActionByTag(kCmdInsertTable)->trigger();
  TRVDocument& doc = memo->Editor()->Document();
  TRVTableItemInfo* table = nullptr;
  // Stops at the first table; GetTable() gives null for the items that are none.
  for (int i = 0; i < doc.ItemCount() && !table; ++i) table = doc.GetTable(i);
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->RowCount(), 5);
  EXPECT_EQ(table->ColCount(), 4);
  // Row 2, column 3 is in the last of the four columns, so the width is seen to reach beyond the
  // first cell.
  EXPECT_EQ(table->Cells(2, 3)->BestWidth, 100);
}

// A borderless table as a person fills it: Tab goes on to the next cell (row by row) and Shift+Tab back, never
// typing a tab; the editor shows a light grid where the table draws no lines, which the document itself (what is
// printed) does not carry.
// A cell merged down over two rows is met once, where it starts: Tab from the cell beside it goes on to the
// second row's free cell, not back into the merged one.
// A row past the document's cell bound is refused with the bound's reason, and the editor draws again.
TEST(RichMemoTables, ARowPastTheCellBoundIsRefusedAndTheEditorDrawsOn) {
  auto memo = test::makeShownMemo();
  memo->Setoptions(memo->options() | rmo(rmoEnableTables));
  // The bound equals the 2 by 2 table made next, which therefore still fits; a third row would
  // bring it to 6 cells.
  memo->Editor()->Document().CellLimits.PerTable = 4;
  memo->InsertNewTable(2, 2);
  // Inserting a table can leave a popup open, and an open popup would take the input meant for the
  // editor.
  if (QWidget* popup = QApplication::activePopupWidget()) popup->close();
  test::settle();
  TvdRichViewEdit* editor = memo->Editor();
  QTextTable* table = editor->textCursor().currentTable();
  ASSERT_NE(table, nullptr);
  editor->setTextCursor(table->cellAt(1, 1).firstCursorPosition());
  editor->setFocus();
  editor->InsertText(u"x");
  try {
    // Called directly, not through the action's trigger(), so the exception reaches the catch
    // below without passing through a signal.
    memo->ExecuteCommand(memo->ActionByTag(kCmdRowBelow));
    ADD_FAILURE() << "a row was added";
  } catch (const ERVCellLimit& e) {
    EXPECT_STREQ(e.what(), "A table has more than 4 cells.");
  }
  EXPECT_EQ(table->rows(), 2);
  EXPECT_TRUE(editor->viewport()->updatesEnabled());
}

TEST(RichMemoTables, TabPassesOverTheRowsACellMergedDownCovers) {
  auto memo = test::makeShownMemo();
  memo->Setoptions(memo->options() | rmo(rmoEnableTables));
  memo->InsertNewTable(2, 2);
  if (QWidget* popup = QApplication::activePopupWidget()) popup->close();
  test::settle();
  TvdRichViewEdit* editor = memo->Editor();
  QTextTable* table = editor->textCursor().currentTable();
  ASSERT_NE(table, nullptr);
  // Merges two rows of one column from the top left, so grid position (1, 0) now belongs to the
  // cell that starts at (0, 0).
  table->mergeCells(0, 0, 2, 1);
  editor->setTextCursor(table->cellAt(0, 1).firstCursorPosition());
  editor->setFocus();
  const auto caretCell = [&] {
    // For a merged cell, row() and column() give the position where it starts, so the pairs
    // compared below name cells and not grid positions.
    const QTextTableCell cell = table->cellAt(editor->textCursor());
    return std::pair(cell.row(), cell.column());
  };
  // Row by row the next position is (1, 0), which the merged cell covers, so the caret goes on to
  // (1, 1). On the way back the same position is passed over, and only the step after that enters
  // the merged cell at (0, 0).
  QTest::keyClick(editor, Qt::Key_Tab);
  EXPECT_EQ(caretCell(), std::pair(1, 1)) << "Tab from the first row's free cell";
  QTest::keyClick(editor, Qt::Key_Backtab, Qt::ShiftModifier);
  EXPECT_EQ(caretCell(), std::pair(0, 1)) << "Shift+Tab back over the merged cell's second row";
  QTest::keyClick(editor, Qt::Key_Backtab, Qt::ShiftModifier);
  EXPECT_EQ(caretCell(), std::pair(0, 0)) << "Shift+Tab into the merged cell";
}

TEST(RichMemoTables, TabMovesBetweenCellsAndABorderlessTableShowsItsGridWhileEdited) {
  auto memo = test::makeShownMemo();
  memo->Setoptions(memo->options() | rmo(rmoEnableTables));
  memo->InsertNewTable(2, 2);
  if (QWidget* popup = QApplication::activePopupWidget()) popup->close();
  test::settle();
  TvdRichViewEdit* editor = memo->Editor();
  QTextTable* table = editor->textCursor().currentTable();
  ASSERT_NE(table, nullptr) << "the caret stands in the new table";
  ASSERT_EQ(table->format().border(), 0);
  editor->setFocus();
  QTest::keyClicks(editor, QStringLiteral("one"));
  QTest::keyClick(editor, Qt::Key_Tab);
  QTest::keyClicks(editor, QStringLiteral("two"));
  QTest::keyClick(editor, Qt::Key_Tab);
  QTest::keyClicks(editor, QStringLiteral("three"));
  // Goes back from (1, 0) to (0, 1). The "2:" typed next ends up before "two", which shows that
  // the caret arrives at the start of the cell. Two Tabs then lead over (1, 0) to (1, 1) for
  // "four".
  QTest::keyClick(editor, Qt::Key_Backtab, Qt::ShiftModifier);
  QTest::keyClicks(editor, QStringLiteral("2:"));
  QTest::keyClick(editor, Qt::Key_Tab);
  QTest::keyClick(editor, Qt::Key_Tab);
  QTest::keyClicks(editor, QStringLiteral("four"));
  QTest::keyClick(editor, Qt::Key_Tab);  // the last cell: the caret stays
  test::settle();
  const auto cellText = [&](int row, int column) {
    // Selects from the cell's first position to its last, so the text of neighbouring cells stays
    // out.
    QTextCursor cursor = table->cellAt(row, column).firstCursorPosition();
    cursor.setPosition(table->cellAt(row, column).lastPosition(), QTextCursor::KeepAnchor);
    return cursor.selectedText();
  };
  EXPECT_EQ(cellText(0, 0), QStringLiteral("one"));
  EXPECT_EQ(cellText(0, 1), QStringLiteral("2:two"));
  EXPECT_EQ(cellText(1, 0), QStringLiteral("three"));
  EXPECT_EQ(cellText(1, 1), QStringLiteral("four"));
  EXPECT_TRUE(editor->hasFocus()) << "Shift+Tab in a table stays in the editor";
  // Ctrl+Tab is the way out of the table's text, typing nothing (the cells are read below).
  QTest::keyClick(editor, Qt::Key_Tab, Qt::ControlModifier);
  test::settle();
  EXPECT_FALSE(editor->hasFocus()) << "Ctrl+Tab leaves the text";
  editor->setFocus();
  test::writeScreenshot(*memo, QStringLiteral("memo-borderless-table-edited"));

  // Between the first row's cells, in the padding left of the second cell's text: grid pixels on screen, none in
  // the document's own drawing.
  const QRectF second =
      editor->document()->documentLayout()->blockBoundingRect(table->cellAt(0, 1).firstCursorPosition().block());
  const QRectF first =
      editor->document()->documentLayout()->blockBoundingRect(table->cellAt(0, 0).firstCursorPosition().block());
  // Counts light grey pixels along one horizontal line at the height of the second cell's text,
  // from the end of the first cell's block to the start of the second's. The shift turns document
  // coordinates into those of the image.
  const auto gridPixels = [&](const QImage& image, QPointF shift) {
    int count = 0;
    for (int x = int(first.right()); x <= int(second.left()); ++x) {
      const QColor colour = image.pixelColor(QPointF(x, second.center().y()).toPoint() + shift.toPoint());
      // Grey here means red equal to blue and between 0x81 and 0xEF, which leaves out white paper
      // and black text. The comparison adds 0 or 1.
      count += colour.red() < 0xF0 && colour.red() > 0x80 && colour.red() == colour.blue();
    }
    return count;
  };
  const QPoint scroll(editor->horizontalScrollBar()->value(), editor->verticalScrollBar()->value());
  // The grabbed viewport shows the document moved by the scroll position, hence the negative
  // shift; the drawing made below starts at the document's origin and needs none.
  EXPECT_GT(gridPixels(editor->viewport()->grab().toImage(), -QPointF(scroll)), 0) << "a light line between the cells";
  QImage printed(editor->viewport()->size(), QImage::Format_RGB32);
  // A new QImage has undefined pixels, so without the fill the count could pick up stray greys.
  printed.fill(Qt::white);
  {
    // The painter lives in a block of its own, so it has finished with the image before the pixels
    // are read.
    QPainter painter(&printed);
    editor->document()->drawContents(&painter);
  }
  EXPECT_EQ(gridPixels(printed, QPointF()), 0) << "the document draws no lines";
  editor->setReadOnly(true);
  EXPECT_EQ(gridPixels(editor->viewport()->grab().toImage(), -QPointF(scroll)), 0) << "nor does a read-only view";
}

// Document changes, loads and opened links are signals: every listener hears each of them, and only when it
// happened (a change while NotifyChanges is off, or a load the reader refused, is no event).
TEST(RichMemoSignals, ChangesLoadsAndOpenedLinksReachEveryListener) {
  // The replacement only reports success, so following the link below opens nothing on the machine
  // that runs the test. The former opener is kept to be put back.
  const TLinkShellOpen previous = setLinkShellOpen([](const std::u16string&) { return true; });
  TvdRichMemo memo;
  QSignalSpy changes(&memo, &TvdRichMemo::onChange);
  QSignalSpy otherChanges(&memo, &TvdRichMemo::onChange);
  QSignalSpy loads(&memo, &TvdRichMemo::documentLoaded);
  QSignalSpy links(&memo, &TvdRichMemo::linkClicked);

  memo.Editor()->InsertText(u"typed");
  // One insertion may be announced more than once, so the test asks for at least one signal and
  // then for the same number at both listeners.
  EXPECT_GE(changes.count(), 1);
  EXPECT_EQ(otherChanges.count(), changes.count());
  const qsizetype heard = changes.count();
  memo.NotifyChanges = false;
  memo.Editor()->InsertText(u" quietly");
  EXPECT_EQ(changes.count(), heard);
  memo.NotifyChanges = true;

  TStringStream text("see the site");
  memo.LoadFromStream(text);
  EXPECT_EQ(loads.count(), 1);
  // Two groups are opened and neither is closed, so the reader refuses the text as incomplete RTF.
  TStringStream refused("{\\rtf1\\ansi {\\b cut short");
  EXPECT_THROW(memo.LoadFromStream(refused), VDRichMemoException);
  EXPECT_EQ(loads.count(), 1) << "a refused document is not loaded";

  // The link is laid over the whole text, so the caret at offset 2 of item 0 stands inside it when
  // VisitLink() looks for one.
  memo.SelectAllText();
  memoApplyLink(memo.Context(), u"", u"https://example.com/");
  memo.Editor()->SetCaret(0, 2);
  memo.VisitLink();
  ASSERT_EQ(links.count(), 1);
  EXPECT_EQ(links.at(0).at(0).toString(), QStringLiteral("https://example.com/"));
  setLinkShellOpen(previous);
}

}  // namespace
}  // namespace vd
