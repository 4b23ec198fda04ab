// The memo's toolbar and search panel from keys and clicks, with screenshots of the memo and of a search in
// progress.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <QTimer>

#include <unistd.h>
#include <algorithm>
#include <filesystem>

#include "lib/controls/vdColorComboBoxPicker.h"
#include "lib/controls/vdFontPicker.h"
#include "lib/richmemo/edit/vdRichMemoSearch.h"
#include "lib/richmemo/vdRichMemo.h"
#include "lib/richmemo/vdRichMemoGlobals.h"
#include "lib/richview/engine/RVDump.h"
#include "lib/richview/engine/RVTable.h"
#include "lib/richview/engine/ui/RichViewEdit.h"
#include "tests/lib/richmemo/MemoTestSupport.h"

namespace vd {
namespace {

// The toolbar button that shows the action.
QToolButton* buttonOf(TvdRichMemo& memo, QAction* action) {
  return qobject_cast<QToolButton*>(memo.Toolbar()->widgetForAction(action));
}

class RichMemoToolbarTest : public ::testing::Test {
 protected:
  void SetUp() override {
    memo = test::makeShownMemo();
    TRVDocument& doc = memo->Editor()->Document();
    doc.AddText(u"The quick brown fox jumps over the lazy dog.", 0, 0);
    doc.AddText(u"A second paragraph about the fox and the dog.", 0, 0);
    doc.AddText(u"Fox at the end.", 0, 0);
    memo->Editor()->Format();
    memo->Editor()->SetCaret(0, 1);
    test::settle();
  }
  std::unique_ptr<TvdRichMemo> memo;
};

TEST_F(RichMemoToolbarTest, ItemsStandInTheirOrder) {
  const QList<QAction*> items = memo->Toolbar()->actions();
  auto position = [&](int tag) { return items.indexOf(memo->ActionByTag(tag)); };
  ASSERT_GE(position(kCmdBold), 0);
  EXPECT_LT(position(kCmdBold), position(kCmdItalic));
  EXPECT_LT(position(kCmdItalic), position(kCmdUnderline));
  EXPECT_LT(position(kCmdUnderline), position(kCmdFontGrow));
  EXPECT_LT(position(kCmdAlignLeft), position(kCmdAlignCenter));
  EXPECT_LT(position(kCmdAlignCenter), position(kCmdAlignRight));
  EXPECT_LT(position(kCmdAlignRight), position(kCmdLeftToRight));
  EXPECT_LT(position(kCmdDecreaseIndent), position(kCmdIncreaseIndent));
  EXPECT_LT(position(kCmdNumbering), position(kCmdBullets));
  EXPECT_LT(position(kCmdFormatPainter), position(kCmdChangeCase));
  EXPECT_LT(position(kCmdSearchText), position(kCmdInsertImage));
  EXPECT_LT(position(kCmdInsertImage), position(kCmdEditURL));
  // The size box offers its sizes and the font box its hint.
  EXPECT_EQ(memo->FontSizeCombo()->count(), 16);
  EXPECT_EQ(memo->FontSizeCombo()->itemText(15), QStringLiteral("72"));
  EXPECT_EQ(memo->FontSizeCombo()->currentText(), QStringLiteral("10"));
  EXPECT_EQ(memo->FontNameCombo()->Text(), QStringLiteral("Tahoma"));
  // The background mode items, "No background image" checked.
  ASSERT_EQ(memo->BackgroundModeItems().size(), 5u);
  EXPECT_TRUE(memo->BackgroundModeItems()[0]->isChecked());
  EXPECT_EQ(memo->MiscMenu()->actions().contains(memo->ActionByTag(kCmdSaveVDF)), true);
}

TEST_F(RichMemoToolbarTest, ButtonClicksRunTheirActions) {
  int boldRuns = 0;
  QObject::connect(memo->ActionByTag(kCmdBold), &QAction::triggered, [&] { ++boldRuns; });
  QToolButton* bold = buttonOf(*memo, memo->ActionByTag(kCmdBold));
  ASSERT_NE(bold, nullptr);
  QTest::mouseClick(bold, Qt::LeftButton);
  EXPECT_EQ(boldRuns, 1);

  // The search button opens the panel.
  QToolButton* search = buttonOf(*memo, memo->ActionByTag(kCmdSearchText));
  ASSERT_NE(search, nullptr);
  QTest::mouseClick(search, Qt::LeftButton);
  test::settle();
  EXPECT_TRUE(memo->SearchPanel()->isVisible());
}

TEST_F(RichMemoToolbarTest, FontSizeBoxTakesSizesFromFourTo255) {
  std::vector<int> applied;
  memo->Context().OnFontSize = [&](TvdRichMemoContext&, int size) { applied.push_back(size); };
  for (const char* typed : {"3", "300", "abc", "14", "255", "4"}) {
    memo->FontSizeCombo()->setFocus();
    memo->FontSizeCombo()->lineEdit()->selectAll();
    QTest::keyClicks(memo->FontSizeCombo()->lineEdit(), typed);
    QTest::keyClick(memo->FontSizeCombo()->lineEdit(), Qt::Key_Return);
    test::settle();
  }
  EXPECT_EQ(applied, std::vector<int>({14, 255, 4}));
}

// The size and font boxes open with one click on their arrow while the caret is in the text; the font list is
// wide enough for its longest name, and a long name in the box shows its start.
TEST_F(RichMemoToolbarTest, FontBoxesOpenFromTheTextAndShowTheirNames) {
  QComboBox* fontName = qobject_cast<QComboBox*>(memo->Toolbar()->widgetForAction(memo->FontNameCombo()));
  ASSERT_NE(fontName, nullptr);
  for (QComboBox* box : {memo->FontSizeCombo(), fontName}) {
    SCOPED_TRACE(box->toolTip().toStdString());
    memo->FocusEditor();
    test::settle();
    ASSERT_TRUE(memo->Editor()->hasFocus());
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(box->width() - 6, box->height() / 2));
    test::settle();
    EXPECT_TRUE(box->view()->isVisible()) << "the list opens";
    box->hidePopup();
    test::settle();
  }

  QStringList names = memo->FontNameCombo()->Strings().stringList();
  names << QStringLiteral("Liberation Serif Extra Condensed Long Family Name");
  memo->FontNameCombo()->Strings().setStringList(names);
  fontName->showPopup();
  test::settle();
  int widest = 0;
  for (const QString& name : names) widest = std::max(widest, fontName->view()->fontMetrics().horizontalAdvance(name));
  EXPECT_GE(fontName->view()->viewport()->width(), widest) << "the list shows its longest name whole";
  fontName->hidePopup();

  memo->FontNameCombo()->SetText(names.back());
  test::settle();
  EXPECT_EQ(fontName->lineEdit()->cursorPosition(), 0) << "the start of the name shows";
}

// Keys go where the focus is, as a person's do.
void press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  QWidget* target = QApplication::focusWidget();
  ASSERT_NE(target, nullptr);
  QTest::keyClick(target, static_cast<Qt::Key>(key), modifiers);
  test::settle();
}

// Walks an open menu with the arrow keys to the entry, into the submenu that holds it, and presses Enter there.
void chooseByKeys(const QString& caption) {
  for (int step = 0; step < 60; ++step) {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (menu == nullptr) return;
    QAction* active = menu->activeAction();
    if (active && active->text() == caption) {
      QTest::keyClick(menu, Qt::Key_Return);
      return;
    }
    const auto holds = [&](QMenu* sub) {
      for (QAction* entry : sub->actions()) {
        if (entry->text() == caption) return true;
      }
      return false;
    };
    QTest::keyClick(menu, active && active->menu() && holds(active->menu()) ? Qt::Key_Right : Qt::Key_Down);
  }
  ADD_FAILURE() << "no entry " << caption.toStdString();
  if (QWidget* popup = QApplication::activePopupWidget()) popup->close();
}

// Every command is in reach of the keyboard: F10 (or Alt alone) goes to the toolbar, the arrows go from item
// to item, the size box takes a size, the "Miscellaneous..." menu (here, or in the overflow where the toolbar
// has no room) saves the text, and Escape goes back to the text.
TEST_F(RichMemoToolbarTest, EveryCommandIsReachedWithKeysOnly) {
  std::vector<int> sizes;
  memo->Context().OnFontSize = [&](TvdRichMemoContext&, int size) { sizes.push_back(size); };
  const std::string saved =
      (std::filesystem::temp_directory_path() / ("vd-memo-road-" + std::to_string(::getpid()) + ".txt")).string();
  memo->OnFileDialog = [&](bool save, const std::u16string&, const std::u16string&, const std::u16string&,
                           std::u16string& name) {
    name = QString::fromStdString(saved).toStdU16String();
    return save;
  };
  for (const int width : {1100, 640}) {
    SCOPED_TRACE(width);
    memo->resize(width, 400);
    test::settle();
    memo->FocusEditor();
    test::settle();
    std::filesystem::remove(saved);

    press(Qt::Key_F10);
    ASSERT_TRUE(memo->Toolbar()->isAncestorOf(QApplication::focusWidget())) << "F10 goes to the toolbar";
    int steps = 0;
    while (!memo->FontSizeCombo()->isAncestorOf(QApplication::focusWidget()) &&
           QApplication::focusWidget() != memo->FontSizeCombo() && ++steps < 40)
      press(Qt::Key_Right);
    ASSERT_LT(steps, 40) << "the arrows reach the size box";
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("14"));
    press(Qt::Key_Return);
    EXPECT_EQ(sizes.back(), 14);

    // On to the menu that holds the save commands: the last items of the toolbar, reached backwards.
    memo->FocusEditor();
    test::settle();
    press(Qt::Key_F10);
    press(Qt::Key_Left);
    steps = 0;
    const auto onMenu = [&] {
      auto* button = qobject_cast<QToolButton*>(QApplication::focusWidget());
      return button && (button == memo->ToolbarOverflowButton() || button->menu() == memo->MiscMenu() ||
                        (button->defaultAction() && button->defaultAction()->menu() == memo->MiscMenu()));
    };
    while (!onMenu() && ++steps < 40) press(Qt::Key_Left);
    ASSERT_LT(steps, 40) << "the arrows reach the Miscellaneous menu";
    QTimer::singleShot(0, [] { chooseByKeys(QStringLiteral("Save To Text...")); });
    press(Qt::Key_Down);
    EXPECT_TRUE(std::filesystem::exists(saved)) << "the save command ran";
    // The offscreen platform leaves the activation with the closed menu's window, where a window manager
    // gives it back to the memo.
    if (QApplication::activeWindow() != memo.get()) {
      EXPECT_TRUE(qobject_cast<QMenu*>(QApplication::activeWindow())) << QApplication::activeWindow();
      QApplication::setActiveWindow(memo.get());
      test::settle();
    }
    EXPECT_TRUE(memo->Editor()->hasFocus()) << "a chosen command goes back to the text";
    press(Qt::Key_F10);
    press(Qt::Key_Escape);
    EXPECT_TRUE(memo->Editor()->hasFocus()) << "Escape goes back to the text";

    // Alt pressed and let go alone goes to the toolbar and back.
    press(Qt::Key_Alt);
    EXPECT_TRUE(memo->Toolbar()->isAncestorOf(QApplication::focusWidget()));
    press(Qt::Key_Alt);
    EXPECT_TRUE(memo->Editor()->hasFocus());
  }
  std::filesystem::remove(saved);
}

// A size or a font picked from its box's list with the mouse sends the focus back to the text, as Escape does:
// the next keys are typed into the text, not into the box ("14Q"). A box left with Tab along the toolbar
// keeps the focus where Tab took it.
TEST_F(RichMemoToolbarTest, APickFromAFontBoxsListGoesBackToTheText) {
  std::vector<int> sizes;
  std::vector<std::u16string> names;
  memo->Context().OnFontSize = [&](TvdRichMemoContext&, int size) { sizes.push_back(size); };
  memo->Context().OnFontName = [&](TvdRichMemoContext&, const std::u16string& name) { names.push_back(name); };
  QComboBox* fontName = qobject_cast<QComboBox*>(memo->Toolbar()->widgetForAction(memo->FontNameCombo()));
  ASSERT_NE(fontName, nullptr);
  const struct Case {
    QComboBox* box;
    int row;
  } cases[] = {{memo->FontSizeCombo(), memo->FontSizeCombo()->findText(QStringLiteral("14"))},
               {fontName, fontName->count() - 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.box->toolTip().toStdString());
    ASSERT_GE(c.row, 0);
    memo->Editor()->SetSelectionBounds(0, 5, 0, 10);  // "quick"
    memo->FocusEditor();
    test::settle();
    QTest::mouseClick(c.box, Qt::LeftButton, {}, QPoint(c.box->width() - 6, c.box->height() / 2));
    test::settle();
    ASSERT_TRUE(c.box->view()->isVisible()) << "the list opens";
    // The list takes no release this soon after the click that opened it (a double click's time), as a
    // person's hand takes longer.
    QTest::qWait(QApplication::doubleClickInterval() + 50);
    c.box->view()->scrollTo(c.box->model()->index(c.row, 0));
    const QRect row = c.box->view()->visualRect(c.box->model()->index(c.row, 0));
    QTest::mouseClick(c.box->view()->viewport(), Qt::LeftButton, {}, row.center());
    test::settle();
    EXPECT_FALSE(c.box->view()->isVisible());
    EXPECT_TRUE(memo->Editor()->hasFocus()) << "the focus is in " << QApplication::focusWidget();
    const QString boxText = c.box->currentText();
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("Q"));
    test::settle();
    EXPECT_EQ(c.box->currentText(), boxText) << "nothing typed into the box";
    EXPECT_NE(memo->Editor()->Document().GetPlainText().find(u"The Q brown"), std::u16string::npos)
        << "the key replaced the selection in the text";
    memo->Editor()->undo();
  }
  EXPECT_EQ(sizes, std::vector<int>{14});
  EXPECT_EQ(names.size(), 1u);

  // A size typed into the box and left with Tab is taken, and the focus goes on to the font box.
  memo->FocusEditor();
  press(Qt::Key_F10);
  const auto inSizeBox = [&] {
    QWidget* focus = QApplication::focusWidget();
    return focus == memo->FontSizeCombo() || memo->FontSizeCombo()->isAncestorOf(focus);
  };
  for (int steps = 0; !inSizeBox() && steps < 40; ++steps) press(Qt::Key_Right);
  ASSERT_TRUE(inSizeBox());
  QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("12"));
  press(Qt::Key_Tab);
  EXPECT_TRUE(fontName->isAncestorOf(QApplication::focusWidget()) || QApplication::focusWidget() == fontName)
      << QApplication::focusWidget();
  EXPECT_EQ(sizes, (std::vector<int>{14, 12}));
  // A size typed and accepted with Enter goes back to the text as a pick does.
  press(Qt::Key_Backtab, Qt::ShiftModifier);
  ASSERT_TRUE(inSizeBox());
  QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("16"));
  press(Qt::Key_Return);
  EXPECT_TRUE(memo->Editor()->hasFocus()) << QApplication::focusWidget();
  EXPECT_EQ(sizes, (std::vector<int>{14, 12, 16}));
}

// A memo closed while a size typed into its box waits there takes nothing from the box as it goes.
TEST(RichMemoToolbarClose, ClosingWithASizeTypedInTheBox) {
  auto memo = test::makeShownMemo();
  QComboBox* size = memo->FontSizeCombo();
  size->setFocus();
  size->lineEdit()->selectAll();
  QTest::keyClicks(size->lineEdit(), QStringLiteral("12"));
  test::settle();
  ASSERT_TRUE(size->lineEdit()->hasFocus());
  memo.reset();
}

TEST_F(RichMemoToolbarTest, SearchPanelWorksFromKeysAndClicks) {
  QTest::keyClick(memo->Editor(), Qt::Key_F, Qt::ControlModifier);
  test::settle();
  ASSERT_TRUE(memo->SearchPanel()->isVisible());
  ASSERT_TRUE(memo->SearchEdit()->hasFocus());
  EXPECT_EQ(memo->DirectionCombo()->currentText(), QStringLiteral("Forward"));
  EXPECT_EQ(memo->DirectionCombo()->count(), 2);

  // Enter searches forward from the caret; the match is shown, the caret put after it.
  QTest::keyClicks(memo->SearchEdit(), "fox");
  QTest::keyClick(memo->SearchEdit(), Qt::Key_Return);
  int start = -1, end = -1;
  ASSERT_TRUE(MemoShownMatch(*memo->Editor(), start, end));
  EXPECT_EQ(start, 16);
  EXPECT_EQ(end, 19);
  int i1, o1, i2, o2;
  memo->GetSelection(i1, o1, i2, o2);
  EXPECT_EQ(i1, 0);
  EXPECT_EQ(o1, 20);
  test::writeScreenshot(*memo, QStringLiteral("richmemo-search"));

  // The button finds the next one; case sensitive finds only "Fox".
  QTest::mouseClick(memo->SearchButton(), Qt::LeftButton);
  memo->GetSelection(i1, o1, i2, o2);
  EXPECT_EQ(i1, 1);
  memo->CaseSensitiveBox()->setChecked(true);
  memo->SearchEdit()->setText(QStringLiteral("Fox"));
  QTest::mouseClick(memo->SearchButton(), Qt::LeftButton);
  memo->GetSelection(i1, o1, i2, o2);
  EXPECT_EQ(i1, 2);
  EXPECT_EQ(o1, 4);

  // "Replace..." shows the second row, the close button and Escape hide the panel.
  QTest::mouseClick(memo->ShowReplaceButton(), Qt::LeftButton);
  EXPECT_GT(memo->SearchPanel()->height(), 32);
  QTest::mouseClick(memo->ShowReplaceButton(), Qt::LeftButton);
  EXPECT_EQ(memo->SearchPanel()->height(), 32);
  QTest::mouseClick(memo->CloseSearchButton(), Qt::LeftButton);
  EXPECT_FALSE(memo->SearchPanel()->isVisible());
  QTest::keyClick(memo->Editor(), Qt::Key_F, Qt::ControlModifier);
  test::settle();
  ASSERT_TRUE(memo->SearchPanel()->isVisible());
  QTest::keyClick(memo->SearchEdit(), Qt::Key_Escape);
  EXPECT_FALSE(memo->SearchPanel()->isVisible());
  EXPECT_TRUE(memo->Editor()->hasFocus());
}

TEST_F(RichMemoToolbarTest, SearchPanelButtonsKeepTheirPlaceAtTheRightEdge) {
  memo->ShowSearchPanel();
  test::settle();
  const int width = memo->SearchPanel()->width();
  EXPECT_EQ(memo->ShowReplaceButton()->geometry().right() + 1, width - 33);
  EXPECT_EQ(memo->CloseSearchButton()->x(), width - 30);
  memo->resize(800, 400);
  test::settle();
  EXPECT_EQ(memo->CloseSearchButton()->x(), memo->SearchPanel()->width() - 30);
}

TEST_F(RichMemoToolbarTest, ColourPicturesFollowTheCurrentColours) {
  const auto highlightPicture = [&] { return memo->ActionByTag(kCmdHighlight)->icon().pixmap(16, 16).toImage(); };
  const QImage before = highlightPicture();
  memo->SetHighlightColor(0x00FFFF);  // yellow
  EXPECT_EQ(memo->Context().Colours().Highlight, 0x00FFFF);
  EXPECT_NE(highlightPicture(), before);
  EXPECT_EQ(highlightPicture().pixelColor(8, 13), QColor(255, 255, 0));
  // Black text is drawn as RGB 1 so that the bar stays visible.
  const QImage black = makeForegroundColorImage(0);
  EXPECT_EQ(black.pixelColor(1, 15), QColor(1, 0, 0));
}

// Highlighting a selection is one undo step, also when the picker shows another colour first.
TEST_F(RichMemoToolbarTest, HighlightIsOneUndoStep) {
  TvdRichViewEdit* editor = memo->Editor();
  const std::string before = DumpItems(editor->Document());
  editor->SetSelectionBounds(0, 5, 0, 10);  // "quick"
  editor->ClearUndo();
  memo->SetHighlightColor(0x00FFFF);
  EXPECT_NE(DumpItems(editor->Document()), before);
  editor->undo();
  EXPECT_EQ(DumpItems(editor->Document()), before);
  EXPECT_FALSE(editor->CanUndo());
  memo->SetHighlightColor(clWindow);
}

// "No Background Color" under the highlight button takes the highlight off the chosen text, as the person
// picks it from the button's menu.
TEST_F(RichMemoToolbarTest, NoBackgroundColorTakesTheHighlightAway) {
  TvdRichViewEdit* editor = memo->Editor();
  const auto backColorOfQuick = [&] {
    for (int i = 0; i < editor->Document().ItemCount(); ++i) {
      if (editor->Document().GetItemText(i) == u"quick")
        return editor->Style()->TextStyles[editor->Document().GetItemStyle(i)].BackColor;
    }
    return TColor(-2);
  };
  editor->SetSelectionBounds(0, 5, 0, 10);  // "quick"
  memo->SetHighlightColor(0x00FFFF);        // yellow
  test::settle();
  ASSERT_EQ(backColorOfQuick(), 0x00FFFF);

  QMenu* menu = memo->HighlightPicker()->RootItem();
  QAction* none = memo->ActionByTag(kCmdHighlightNone);
  ASSERT_TRUE(menu->actions().contains(none));
  EXPECT_EQ(none->toolTip(), QStringLiteral("No Background Color"));
  memo->UpdateState();
  ASSERT_TRUE(none->isEnabled());
  menu->popup(memo->mapToGlobal(QPoint(200, memo->Toolbar()->height())));
  ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
  test::writeScreenshot(*menu, QStringLiteral("richmemo-highlight-menu"));
  QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(none).center());
  test::settle();
  EXPECT_EQ(backColorOfQuick(), clNone) << DumpItems(editor->Document());
  EXPECT_EQ(memo->Context().Colours().Highlight, clDefault) << "the highlight button now gives none";
}

// Only commands that run are offered: the memo has no writer or reader of the component pack's own format
// ("RVF") and no name to quote a paste with, so those commands stand in no menu and are never enabled.
TEST_F(RichMemoToolbarTest, TheMenusOfferNoCommandThatCannotRun) {
  memo->UpdateState();
  // Every menu of the memo with its submenus, each once.
  std::vector<QMenu*> menus;
  for (QMenu* menu : {memo->MiscMenu(), memo->ContextMenu(), memo->EditorPopupMenu()}) {
    if (menu != nullptr) menus.push_back(menu);
  }
  for (size_t i = 0; i < menus.size(); ++i) {
    for (QAction* item : menus[i]->actions()) {
      QMenu* sub = item->menu();
      if (sub != nullptr && std::find(menus.begin(), menus.end(), sub) == menus.end()) menus.push_back(sub);
    }
  }
  std::vector<QString> offered;
  for (QMenu* menu : menus)
    for (QAction* item : menu->actions()) offered.push_back(item->text());
  for (const int tag : {kCmdSaveRVF, kCmdLoadRVF, kCmdPasteQuotedName}) {
    QAction* action = memo->ActionByTag(tag);
    ASSERT_NE(action, nullptr);
    EXPECT_FALSE(action->isEnabled()) << action->text().toStdString();
    EXPECT_EQ(std::count(offered.begin(), offered.end(), action->text()), 0) << action->text().toStdString();
  }
  for (const char* kept : {"Save To VDF...", "Save To HTML...", "Save To RTF...", "Save To Text...", "Load From VDF...",
                           "Load From HTML/RTF...", "Paste As Plain Text"})
    EXPECT_EQ(std::count(offered.begin(), offered.end(), QString::fromLatin1(kept)), 1) << kept;
}

TEST_F(RichMemoToolbarTest, DefaultFontSwitchesAreStoredInTheConfiguration) {
  const bool before = memo->Context().TypingUseDefFont;
  memo->TypingDefaultItem()->trigger();
  EXPECT_EQ(memo->Context().TypingUseDefFont, !before);
  EXPECT_EQ(getConfBool(kTypingUseDefFontKey, before), !before);
  memo->TypingDefaultItem()->trigger();
  EXPECT_EQ(getConfBool(kTypingUseDefFontKey, !before), before);
}

TEST(RichMemoScreenshots, MemoWithToolbarAndADocumentWithListsAndATable) {
  auto memo = test::makeShownMemo();
  memo->resize(820, 460);
  TRichViewEdit& editor = *memo->Editor();
  TRVStyle* sheet = editor.Style();
  TFontInfo bold;
  bold.Assign(sheet->TextStyles[0]);
  bold.Style = fsBold;
  bold.Size = 12;
  const int boldStyle = sheet->TextStyles.AddCopy(bold);
  TRVListInfo& numbers = sheet->ListStyles.Add();
  TRVListLevel& level = numbers.AddLevel();
  level.ListType = rvlstDecimal;
  level.FormatString = "%0:s.";
  TRVListInfo& bullets = sheet->ListStyles.Add();
  bullets.AddLevel().ListType = rvlstBullet;

  TRVDocument& doc = editor.Document();
  doc.AddText(u"Meeting notes", boldStyle, 0);
  doc.AddText(u"Things to bring:", 0, 0);
  doc.AddListMarker(1, 0, 1, false, 0);
  doc.AddText(u"the quarterly figures", 0);
  doc.AddListMarker(1, 0, 1, false, 0);
  doc.AddText(u"the new price list", 0);
  doc.AddText(u"Order of the day:", 0, 0);
  for (const char16_t* point : {u"welcome", u"the figures", u"questions"}) {
    doc.AddListMarker(0, 0, 1, false, 0);
    doc.AddText(point, 0);
  }
  auto table = std::make_unique<TRVTableItemInfo>(3, 3, sheet);
  const char16_t* cells[3][3] = {{u"Region", u"Q1", u"Q2"}, {u"North", u"120", u"135"}, {u"South", u"98", u"110"}};
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) table->Cells(r, c)->AddText(cells[r][c], r == 0 ? boldStyle : 0, 0);
  }
  table->BorderWidth = 1;
  table->CellBorderWidth = 1;
  doc.AddTable(std::move(table), 0);
  doc.AddText(u"End of the notes.", 0, 0);
  editor.Format();
  editor.SetCaret(1, 3);
  test::settle();
  const QString path = test::writeScreenshot(*memo, QStringLiteral("richmemo-document"));
  EXPECT_FALSE(QImage(path).isNull());
}

}  // namespace
}  // namespace vd
