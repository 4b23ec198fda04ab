// The memo's edit control: construction with and without a memo, the memo's shortcuts only through the
// focused editor, Ctrl+Space, the Ctrl+Shift direction switch, Shift+Tab, the clipboard keys, the Format
// Painter, link clicks (also in table cells), the context menu, and the routines on an editor's document.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <thread>

#include "lib/richview/style/vdRVStyle.h"
#include "lib/richmemo/edit/vdRichViewEdit.h"
#include "lib/richview/engine/RVTable.h"
#include "lib/text/vdLinksHandler.h"

namespace vd {
namespace {

// A memo as the editor sees it: records what it was handed.
class FakeMemo final : public IvdRichViewEditMemo {
 public:
  // The painter action is made on the same list the editor is given. It has to be checkable, as
  // the Format Painter test arms it with setChecked and reads isChecked to see whether it was put
  // down again.
  explicit FakeMemo(TvdRichMemoActionList* list) : painter(new TvdRichMemoAction(list, "Format Painter")) {
    painter->setCheckable(true);
  }
  void EditorFocusChanged(bool focused) override { focusChanges.push_back(focused); }
  // Cut and copy arrive through one call and differ only in the flag. The fake just counts, so the
  // editor's text stays as it was and a test can tell the memo's work from the editor's.
  void CopyToClipboard(bool cut) override { (cut ? cuts : copies)++; }
  void PasteFromClipboard() override { pastes++; }
  TvdRichMemoAction* FormatPainterAction() const override { return painter; }
  TvdFormatPainterState FormatPainterState() const override { return painterState; }
  void ResetFormatPainter() override { resets++; }
  QMenu* EditorPopupMenu() const override { return menu; }
  void SetPopupShowing(bool showing) override { popupShowing = showing; }
  // The link test compares this address with memo.get() turned into a void pointer, so both sides
  // start from a FakeMemo pointer.
  void* LinkSender() override { return this; }

  TvdRichMemoAction* painter;
  TvdFormatPainterState painterState;
  std::vector<bool> focusChanges;
  int cuts = 0, copies = 0, pastes = 0, resets = 0;
  QMenu* menu = nullptr;
  bool popupShowing = false;
};

// Makes the process-wide memo manager for a test and frees it after.
struct ManagerScope {
  // Declare it before the objects that need the manager: locals are destroyed in reverse order, so
  // those objects go while the manager still exists. Each test has to free it, because one test
  // below asserts that no manager is there.
  ManagerScope() { getRichMemoManager(); }
  ~ManagerScope() { freeRichMemoManager(); }
};

// Links opened through the link handler, with their senders.
struct OpenedLink {
  void* sender;
  std::u16string url;
};
// The link handler takes a plain function, which cannot carry a pointer to the fixture, so the
// record is a static. It keeps its contents from test to test until SetUp clears it.
std::vector<OpenedLink>& openedLinks() {
  static std::vector<OpenedLink> links;
  return links;
}
void recordLink(void* control, const std::u16string& url, bool& handled) {
  openedLinks().push_back({control, url});
  handled = true;
}

// A form with a line edit before the memo's editor.
class VdRichViewEditTest : public ::testing::Test {
 protected:
  // The order matters: the list comes first because FakeMemo makes its action on it, then the
  // memo, then the editor that takes both. The line edit is made before the editor and so stands
  // before it in the tab order, which the Shift+Tab test relies on.
  void SetUp() override {
    openedLinks().clear();
    linkHandlerAdvise(&recordLink, nullptr, nullptr);
    auto* layout = new QVBoxLayout(&form);
    before = new QLineEdit(&form);
    layout->addWidget(before);
    list = new TvdRichMemoActionList(&form);
    memo = std::make_unique<FakeMemo>(list);
    edit = new TvdRichViewEdit(&form, memo.get(), false, list);
    layout->addWidget(edit);
    form.resize(500, 400);
    form.show();
    // A widget gets the keyboard focus only in the active window, so the form is activated before
    // the editor asks for the focus. Running the events here lets the focus arrive before the
    // test's own first key.
    QApplication::setActiveWindow(&form);
    edit->setFocus();
    QApplication::processEvents();
  }
  // Takes back the function SetUp registered, so that links opened by a later test do not go on
  // reaching this record.
  void TearDown() override { linkHandlerUnAdvise(&recordLink); }

  // A key press and release with the native key code of one side (as the X11 platform reports them).
  void sendKey(int key, Qt::KeyboardModifiers modifiers, bool press, quint32 nativeKey) {
    // This constructor takes scan code, virtual key and native modifiers in that order. The side's
    // code goes in as the virtual key and the other two stay 0. QTest::keyClick has no parameter
    // for it, hence the event made by hand.
    QKeyEvent e(press ? QEvent::KeyPress : QEvent::KeyRelease, key, modifiers, 0, nativeKey, 0);
    QApplication::sendEvent(edit, &e);
  }

  // Turns an item and offset into a place to click. The position counts in the editor's whole
  // document, so a table cell's data works as well as the document's own. cursorRect answers in
  // viewport coordinates, which is why the mouse events go to edit->viewport() and not to the
  // editor.
  QPoint pointOf(TCustomRVData& data, int item, int offset) {
    QTextCursor c(edit->document());
    c.setPosition(data.PositionOf(item, offset));
    return edit->cursorRect(c).center();
  }

  // Members are destroyed in reverse order, so the form deletes its child editor while the memo is
  // still there. Moving this line below the form would turn that round.
  std::unique_ptr<FakeMemo> memo;  // outlives the form, as the editor's memo does
  QWidget form;
  QLineEdit* before = nullptr;
  TvdRichMemoActionList* list = nullptr;
  TvdRichViewEdit* edit = nullptr;
};

TEST(VdRichViewEditConstruction, StandaloneAndMemoEditors) {
  TvdRichViewEdit standalone;
  EXPECT_TRUE(standalone.Standalone());
  EXPECT_EQ(standalone.Memo(), nullptr);
  ASSERT_NE(standalone.GetRVData(), nullptr);
  EXPECT_NE(dynamic_cast<TvdRichMemoRVStyle*>(standalone.Style()), nullptr);
  // A document taken out of the editor leaves a fresh one of the memo's class.
  standalone.Document().AddText(u"loaded", 0, 0);
  std::unique_ptr<TRVDocument> taken = standalone.TakeDocument();
  EXPECT_NE(dynamic_cast<TvdRichViewEditRVData*>(taken.get()), nullptr);
  ASSERT_NE(standalone.GetRVData(), nullptr);
  EXPECT_EQ(standalone.ItemCount(), 0);

  // The refusals below need the manager: the next test shows that without one even an editor with
  // neither memo nor actions is accepted. The standalone editor above was made before it and is
  // destroyed after it.
  ManagerScope manager;
  TvdRichMemoActionList list;
  FakeMemo memo(&list);
  struct Case {
    IvdRichViewEditMemo* memo;
    bool standalone;
    TvdRichMemoActionList* list;
    bool refused;
  } cases[] = {
      {&memo, false, &list, false},
      {&memo, false, nullptr, true},   // a memo without its actions
      {nullptr, false, &list, true},   // actions without a memo
      {nullptr, true, nullptr, false},  // a standalone editor needs neither
  };
  for (const Case& c : cases) {
    if (c.refused) {
      // Written out instead of EXPECT_THROW so that the message can be compared too. The failure
      // is reported only if the constructor returns.
      try {
        TvdRichViewEdit edit(nullptr, c.memo, c.standalone, c.list);
        ADD_FAILURE() << "not refused";
      } catch (const VDRichMemoException& e) {
        EXPECT_STREQ(e.what(), "Invalid parameters.");
      }
    } else {
      EXPECT_NO_THROW(TvdRichViewEdit(nullptr, c.memo, c.standalone, c.list));
    }
  }
}

TEST(VdRichViewEditConstruction, WithoutAMemoManagerNothingIsRefused) {
  // A manager left behind by another test would make the next check meaningless, so the test stops
  // here in that case.
  ASSERT_EQ(richMemoManagerIfExists(), nullptr);
  EXPECT_NO_THROW(TvdRichViewEdit(nullptr, nullptr, false, nullptr));
}

TEST(VdRichViewEditRVData, RegistersAndReadsUnderItsLock) {
  TvdRichViewEditRVData early;  // made before the manager: never registered
  ManagerScope manager;
  TvdRichMemoManager& registry = getRichMemoManager();
  // The registry knows its objects by their IvdRegisteredData address, hence the cast to that base
  // before asking.
  EXPECT_FALSE(registry.IsRegistered(static_cast<IvdRegisteredData*>(&early)));
  // Kept outside the block so that the address can still be asked for after the object is gone.
  // From then on it is only compared, never followed.
  IvdRegisteredData* registered = nullptr;
  {
    TvdRichViewEditRVData data;
    registered = &data;
    EXPECT_TRUE(registry.IsRegistered(registered));
    EXPECT_EQ(data.ReadDepth(), 0);
    bool lockedElsewhere = false;
    // The inner read runs on the thread that already holds the lock, so the lock must let its
    // owner in again; the depth goes 0, 1, 2 and back to 0.
    data.ReadDocument([&] {
      EXPECT_EQ(data.ReadDepth(), 1);
      data.ReadDocument([&] { EXPECT_EQ(data.ReadDepth(), 2); });
      // Whether the lock is held can only be asked from another thread, as the owning thread may
      // enter again. If the try does succeed, the same thread unlocks, since a mutex must be
      // released by the thread that took it.
      std::thread other([&] {
        lockedElsewhere = !data.Mutex().try_lock();
        if (!lockedElsewhere) data.Mutex().unlock();
      });
      // Joined inside the read, so the attempt surely happens while the lock is held.
      other.join();
      data.AddText(u"read", 0, 0);
    });
    EXPECT_TRUE(lockedElsewhere);
    EXPECT_EQ(data.ReadDepth(), 0);
    // A failing read leaves the count and the lock as they were.
    EXPECT_THROW(data.ReadDocument([] { throw Exception("bad stream"); }), Exception);
    EXPECT_EQ(data.ReadDepth(), 0);
    // The count alone would not show a lock left behind by the exception, so a second thread tries
    // to take it and this time must succeed.
    std::thread other([&] {
      const bool free = data.Mutex().try_lock();
      EXPECT_TRUE(free);
      if (free) data.Mutex().unlock();
    });
    other.join();
  }
  // Leaving the block destroyed the data, and its address must have left the registry with it.
  EXPECT_FALSE(registry.IsRegistered(registered));
}

TEST_F(VdRichViewEditTest, MemoShortcutsRunOnlyInTheFocusedEditorAndOnce) {
  auto* bold = new TvdRichMemoAction(list, "Bold");
  bold->setShortcut(QKeySequence("Ctrl+B"));
  int runs = 0;
  // The slot runs in the middle of the shortcut check that triggered it. Asking again from here
  // must answer false, or one key press could run the action over and over.
  QObject::connect(bold, &QAction::triggered, [&] {
    ++runs;
    // A shortcut test started while one runs takes nothing.
    QKeyEvent again(QEvent::KeyPress, Qt::Key_B, Qt::ControlModifier);
    EXPECT_FALSE(list->IsMemoShortCut(again));
  });
  form.addAction(bold);  // even on the form, Qt's own shortcut handling never runs it

  before->setFocus();
  QApplication::processEvents();
  // The action's shortcut is known to the list and the action sits on the form, yet with the focus
  // in the line edit the key must not run it.
  QTest::keyClick(before, Qt::Key_B, Qt::ControlModifier);
  EXPECT_EQ(runs, 0);

  edit->setFocus();
  QApplication::processEvents();
  ASSERT_TRUE(edit->hasFocus());
  QTest::keyClick(edit, Qt::Key_B, Qt::ControlModifier);
  EXPECT_EQ(runs, 1);
  // The key was used up by the shortcut, so nothing of it reaches the text.
  EXPECT_EQ(edit->Document().GetPlainText(), u"");

  // A disabled action keeps its shortcut but does not run, so the count stays at 1.
  bold->setEnabled(false);
  QTest::keyClick(edit, Qt::Key_B, Qt::ControlModifier);
  EXPECT_EQ(runs, 1);
  // The mark that stops nested checks must be off again after each key, also when nothing ran;
  // left on, it would block every later shortcut.
  EXPECT_FALSE(list->InShortCutCheck);
}

// The editor learns of an action's new shortcut, and of an action gone, at the next key.
TEST_F(VdRichViewEditTest, ChangedAndRemovedShortcutsCountFromTheNextKey) {
  auto* action = new TvdRichMemoAction(list, "Mark");
  action->setShortcut(QKeySequence("Ctrl+G"));
  int runs = 0;
  QObject::connect(action, &QAction::triggered, [&] { ++runs; });
  QTest::keyClick(edit, Qt::Key_G, Qt::ControlModifier);
  EXPECT_EQ(runs, 1);
  // Both new keys must count, not just the first: Ctrl+G adds nothing, then Ctrl+J and F7 add one
  // each, which takes the count from 1 to 3.
  action->setShortcuts({QKeySequence("Ctrl+J"), QKeySequence("F7")});
  QTest::keyClick(edit, Qt::Key_G, Qt::ControlModifier);
  EXPECT_EQ(runs, 1) << "the old key is free";
  QTest::keyClick(edit, Qt::Key_J, Qt::ControlModifier);
  QTest::keyClick(edit, Qt::Key_F7);
  EXPECT_EQ(runs, 3);
  // The list must forget the action when it is destroyed. If F7 still led to it, the next key
  // would reach a deleted object.
  delete action;
  QKeyEvent f7(QEvent::KeyPress, Qt::Key_F7, Qt::NoModifier);
  EXPECT_FALSE(list->HasShortCut(f7));
  EXPECT_FALSE(list->IsMemoShortCut(f7));
}

TEST_F(VdRichViewEditTest, CtrlSpaceInsertsNothingAndIsFreeForAShortcut) {
  // The letters on both sides show that the editor still takes text after the ignored key, and
  // that no space of any kind came between them.
  QTest::keyClicks(edit, "a");
  QTest::keyClick(edit, Qt::Key_Space, Qt::ControlModifier);
  QTest::keyClicks(edit, "b");
  EXPECT_EQ(edit->Document().GetPlainText(), u"ab");

  auto* action = new TvdRichMemoAction(list, "Complete");
  action->setShortcut(QKeySequence("Ctrl+Space"));
  int runs = 0;
  QObject::connect(action, &QAction::triggered, [&] { ++runs; });
  QTest::keyClick(edit, Qt::Key_Space, Qt::ControlModifier);
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(edit->Document().GetPlainText(), u"ab");
}

TEST_F(VdRichViewEditTest, CtrlShiftPairsSwitchTheDirection) {
  // The X11 key symbols of the left and right keys; 0 stands for a platform that does not tell the
  // sides apart.
  constexpr quint32 shiftL = 0xffe1, shiftR = 0xffe2, ctrlL = 0xffe3, ctrlR = 0xffe4, unknown = 0;
  std::vector<int> kinds;
  edit->OnSwitchDirection = [&](TvdCustomRichViewEdit&, int kind) { kinds.push_back(kind); };
  const Qt::KeyboardModifiers both = Qt::ControlModifier | Qt::ShiftModifier;
  // Plays one whole chord: Ctrl down, Shift down, perhaps X, Shift up, Ctrl up. The modifiers
  // given with each event are those that hold after it, so releasing Shift still carries Ctrl and
  // releasing Ctrl carries none.
  auto pair = [&](quint32 ctrl, quint32 shift, bool keyBetween) {
    sendKey(Qt::Key_Control, Qt::ControlModifier, true, ctrl);
    sendKey(Qt::Key_Shift, both, true, shift);
    if (keyBetween) {
      sendKey(Qt::Key_X, both, true, 0);
      sendKey(Qt::Key_X, both, false, 0);
    }
    sendKey(Qt::Key_Shift, Qt::ControlModifier, false, shift);
    sendKey(Qt::Key_Control, Qt::NoModifier, false, ctrl);
  };
  struct Case {
    quint32 ctrl, shift;
    bool keyBetween, switchOn;
    std::vector<int> expected;
  } cases[] = {
      {ctrlL, shiftL, false, true, {1}},
      {ctrlR, shiftR, false, true, {2}},
      {ctrlL, shiftL, true, true, {}},         // another key in between clears the pair
      {ctrlL, shiftR, false, true, {}},        // keys of two sides make no pair
      {unknown, unknown, false, true, {1}},    // sides not reported: the left pair
      {ctrlL, shiftL, false, false, {}},       // switch off
  };
  for (const Case& c : cases) {
    // Every chord ends with all its keys released, so only the recorded kinds have to be cleared
    // between cases. Comparing the whole vector also shows that a pair reports once, although two
    // releases follow it.
    kinds.clear();
    edit->DirectionShortcuts = c.switchOn;
    pair(c.ctrl, c.shift, c.keyBetween);
    EXPECT_EQ(kinds, c.expected) << c.ctrl << " " << c.shift;
  }
}

TEST_F(VdRichViewEditTest, ShiftTabLeavesTheEditorAndTabStays) {
  QTest::keyClick(edit, Qt::Key_Tab);
  // Tab alone is text here and keeps the focus, so going back with the other key is the way out
  // that this test checks next.
  EXPECT_EQ(edit->Document().GetPlainText(), u"\t");
  EXPECT_TRUE(edit->hasFocus());
  QTest::keyClick(edit, Qt::Key_Backtab, Qt::ShiftModifier);
  EXPECT_TRUE(before->hasFocus());
  EXPECT_EQ(edit->Document().GetPlainText(), u"\t");
}

// Ctrl+Tab and Ctrl+Shift+Tab leave the text whatever Tab itself does there, in both forms the platforms send
// the backward key in.
TEST_F(VdRichViewEditTest, CtrlTabLeavesTheEditorBothWays) {
  // Made after the editor and so next in the tab order: Ctrl+Tab needs a widget to go forward to,
  // and the fixture has only one before the editor.
  auto* after = new QLineEdit(&form);
  form.layout()->addWidget(after);
  QApplication::processEvents();
  struct Case {
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    QWidget* target;
  } cases[] = {
      {Qt::Key_Tab, Qt::ControlModifier, after},
      {Qt::Key_Tab, Qt::ControlModifier | Qt::ShiftModifier, before},
      {Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier, before},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.key << " " << c.modifiers);
    // The case before has moved the focus away, so each one starts by bringing it back.
    edit->setFocus();
    QApplication::processEvents();
    ASSERT_TRUE(edit->hasFocus());
    QTest::keyClick(edit, c.key, c.modifiers);
    EXPECT_TRUE(c.target->hasFocus()) << QApplication::focusWidget();
    EXPECT_EQ(edit->Document().GetPlainText(), u"");
  }
}

TEST_F(VdRichViewEditTest, ClipboardKeysAndFocusGoToTheMemo) {
  QTest::keyClicks(edit, "text");
  // With a selection there is something to copy and cut, and a cut done by the editor itself would
  // empty the text, which the check below would notice.
  edit->SelectAll();
  QTest::keyClick(edit, Qt::Key_C, Qt::ControlModifier);
  QTest::keyClick(edit, Qt::Key_X, Qt::ControlModifier);
  QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(memo->copies, 1);
  EXPECT_EQ(memo->cuts, 1);
  EXPECT_EQ(memo->pastes, 1);
  EXPECT_EQ(edit->Document().GetPlainText(), u"text");  // the memo decides what happens
  // SetUp has already given the editor the focus, which the memo was told of. Clearing leaves just
  // the loss (false) and the return (true) made below.
  memo->focusChanges.clear();
  before->setFocus();
  edit->setFocus();
  QApplication::processEvents();
  EXPECT_EQ(memo->focusChanges, (std::vector<bool>{false, true}));
}

TEST_F(VdRichViewEditTest, FormatPainterAppliesOnMouseRelease) {
  TRVStyle& sheet = *edit->Style();
  // Adds a text style and a paragraph style with index 1 beside the ones with index 0, so a
  // changed item can be told from an untouched one.
  sheet.TextStyles.Add();
  sheet.ParaStyles.Add();
  TRVDocument& doc = edit->Document();
  doc.AddText(u"first paragraph", 0, 0);
  doc.AddText(u"second paragraph", 0, 0);
  std::vector<int> commands;
  // The returned 1 is the text style the converted text gets, as the item's style shows at the
  // end. The commands are kept to see when the conversion is asked and with which code.
  edit->OnStyleConversion = [&](int, int command, bool) {
    commands.push_back(command);
    return 1;
  };
  memo->painterState.ParaStyle = 1;
  memo->painterState.Once = true;
  memo->painter->setChecked(true);

  // A click without a selection takes the paragraph format only.
  QTest::mouseClick(edit->viewport(), Qt::LeftButton, {}, pointOf(doc, 1, 3));
  EXPECT_EQ(doc.GetItemPara(1), 1);
  EXPECT_EQ(doc.GetItemPara(0), 0);
  // With nothing selected there is no text to convert, so the conversion must not be called at
  // all.
  EXPECT_TRUE(commands.empty());
  EXPECT_FALSE(memo->painter->isChecked());  // armed for one use
  EXPECT_EQ(memo->resets, 1);

  // Not armed: a release changes nothing.
  QTest::mouseClick(edit->viewport(), Qt::LeftButton, {}, pointOf(doc, 0, 3));
  EXPECT_EQ(doc.GetItemPara(0), 0);

  // A selection inside a paragraph takes the text format through the conversion.
  memo->painterState.Once = false;
  memo->painter->setChecked(true);
  // Text offsets start at 1 before the first character, so 1 to 6 covers the five letters of
  // "first", a part of the paragraph. The paragraph therefore keeps its style 0 below while the
  // text gets style 1.
  edit->SetSelectionBounds(0, 1, 0, 6);
  // Called directly, because a mouse click made to release the button would also drop the
  // selection it should work on.
  edit->ApplyFormatPainter();
  EXPECT_EQ(commands, std::vector<int>{kFormatPainterConversion});
  EXPECT_EQ(doc.GetItemPara(0), 0);
  EXPECT_EQ(doc.GetItemStyle(0), 1);
  // Without Once the painter stays armed for the next use, unlike after the click above.
  EXPECT_TRUE(memo->painter->isChecked());
}

TEST_F(VdRichViewEditTest, LinksOpenOnDoubleClickAndShiftClick) {
  TRVDocument& doc = edit->Document();
  doc.AddText(u"plain ", 0, 0);
  doc.AddText(u"linked text", 0, -1, u"http://example.com/");
  // The size is 30 by 30 so that the click further down can find the middle 15 pixels from the
  // left edge.
  QImage picture(30, 30, QImage::Format_RGB32);
  picture.fill(Qt::red);
  doc.AddPicture(u"pic", picture, 0, u"http://picture.example/", true);
  auto table = std::make_unique<TRVTableItemInfo>(1, 2);
  table->Cells(0, 0)->AddText(u"cell words here", 0, 0);
  table->Cells(0, 1)->AddText(u"cell link", 0, 0, u"http://cell.example/");
  // The document takes over the table; the returned pointer is for reaching its cells afterwards
  // and must not be deleted here.
  TRVTableItemInfo* added = doc.AddTable(std::move(table));
  QApplication::processEvents();

  QTest::mouseDClick(edit->viewport(), Qt::LeftButton, {}, pointOf(doc, 1, 4));
  // Stops the test if no link was recorded, as the next lines index into the vector.
  ASSERT_EQ(openedLinks().size(), 1u);
  EXPECT_EQ(openedLinks()[0].url, u"http://example.com/");
  EXPECT_EQ(openedLinks()[0].sender, static_cast<void*>(memo.get()));
  // A double click normally selects a word. On a link it opens the link instead and must leave no
  // selection.
  EXPECT_FALSE(edit->SelectionExists());

  // The picture: its middle.
  QTextCursor c(edit->document());
  c.setPosition(doc.PositionOf(2, 0));
  // The caret before the picture stands at its left edge, so x + 15 lies half way across its 30
  // pixels.
  const QRect left = edit->cursorRect(c);
  QTest::mouseDClick(edit->viewport(), Qt::LeftButton, {}, QPoint(left.x() + 15, left.center().y()));
  ASSERT_EQ(openedLinks().size(), 2u);
  EXPECT_EQ(openedLinks()[1].url, u"http://picture.example/");

  // Plain text outside tables: the usual word selection.
  QTest::mouseDClick(edit->viewport(), Qt::LeftButton, {}, pointOf(doc, 0, 3));
  EXPECT_TRUE(edit->SelectionExists());
  // The selection just made has to go, or the check after the click on plain words in a cell would
  // find this one.
  edit->Deselect();

  // In a cell: a link opens with the cell editor as sender, plain words are not selected.
  TCustomRVData& linkCell = *added->Cells(0, 1);
  QTest::mouseDClick(edit->viewport(), Qt::LeftButton, {}, pointOf(linkCell, 0, 3));
  ASSERT_EQ(openedLinks().size(), 3u);
  EXPECT_EQ(openedLinks()[2].url, u"http://cell.example/");
  EXPECT_NE(openedLinks()[2].sender, static_cast<void*>(memo.get()));
  // Offset 7 lies inside "words". The same double click that selected a word outside the table
  // must select none here, and must open no link either.
  TCustomRVData& wordsCell = *added->Cells(0, 0);
  QTest::mouseDClick(edit->viewport(), Qt::LeftButton, {}, pointOf(wordsCell, 0, 7));
  EXPECT_FALSE(edit->SelectionExists());
  EXPECT_EQ(openedLinks().size(), 3u);

  // Shift+click on a link: the caret goes there and the memo edits the link.
  int shiftClicks = 0;
  edit->OnLinkShiftClick = [&](TvdRichViewEdit&) { ++shiftClicks; };
  QTest::mouseClick(edit->viewport(), Qt::LeftButton, Qt::ShiftModifier, pointOf(doc, 1, 4));
  EXPECT_EQ(shiftClicks, 1);
  EXPECT_EQ(edit->CurItemNo(), 1);
  // Shift+click normally stretches the selection from the old caret to the new one; on a link only
  // the caret moves.
  EXPECT_FALSE(edit->SelectionExists());
}

TEST_F(VdRichViewEditTest, ContextMenuRunsWithThePopupFlag) {
  QMenu menu;
  menu.addAction("Item");
  memo->menu = &menu;
  bool flagWhileOpen = false;
  // The menu runs its own event loop inside sendEvent, so the test can look at the open menu only
  // from a timer set beforehand. The timer also closes the menu, without which sendEvent would not
  // return.
  QTimer::singleShot(50, [&] {
    flagWhileOpen = memo->popupShowing;
    menu.close();
  });
  QContextMenuEvent e(QContextMenuEvent::Mouse, QPoint(10, 10), edit->mapToGlobal(QPoint(10, 10)));
  QApplication::sendEvent(edit->viewport(), &e);
  EXPECT_TRUE(flagWhileOpen);
  // The flag has to be taken back once the menu is closed, not only set when it opens.
  EXPECT_FALSE(memo->popupShowing);
}

TEST(VdRichViewEditInput, KeysBeforeTheWindowExistsAreDropped) {
  TvdRichMemoActionList list;
  FakeMemo memo(&list);
  // This editor has no parent and is never shown, so it has no window yet when the keys arrive.
  TvdRichViewEdit edit(nullptr, &memo, false, &list);
  QTest::keyClicks(&edit, "abc");
  EXPECT_EQ(edit.Document().GetPlainText(), u"");
  // A standalone editor has no memo: the engine's editor as it is.
  TvdRichViewEdit standalone;
  QTest::keyClicks(&standalone, "abc");
  EXPECT_EQ(standalone.Document().GetPlainText(), u"abc");
}

// An offset step is one character or one picture; a paragraph's start costs nothing. From item 0,
// offset 3, a shift of 3 passes "c", the picture and "d" and ends at item 2, offset 2. The three
// items hold 3 + 1 + 2 steps, so 20 leaves the document and the position stays as it was instead
// of stopping at the end.
TEST(VdRichViewEditRoutines, ShiftFromCaretPosCrossesItems) {
  TvdRichViewEdit edit;
  TRVDocument& doc = edit.Document();
  doc.AddText(u"abc", 0, 0);                                // item 0: offsets 1..4
  doc.AddPicture(u"p", QImage(4, 4, QImage::Format_RGB32));  // item 1: offsets 0..1
  doc.AddText(u"de", 0, 0);                                 // item 2: offsets 1..3
  struct Case {
    int item, offset, delta;
    int wantItem, wantOffset;
    const char* why;
  } cases[] = {
      {0, 1, 2, 0, 3, "inside one item"},
      {0, 1, 3, 0, 4, "to the item's end"},
      {0, 4, 1, 1, 1, "over the picture"},
      {0, 3, 3, 2, 2, "through the picture into the next text"},
      {0, 1, 20, 0, 1, "past the end: unchanged"},
      {2, 2, -1, 2, 1, "back inside"},
      {2, 1, -1, 1, 0, "back over the picture"},
      {2, 1, -3, 0, 2, "back into the first item"},
      {2, 2, -20, 2, 2, "past the start: unchanged"},
      {0, 2, 0, 0, 2, "no move"},
      {7, 1, 1, 7, 1, "no such item"},
  };
  for (const Case& c : cases) {
    // The routine changes item and offset in place, so each case works on copies and the table
    // keeps its start values for the comparison.
    int item = c.item, offset = c.offset;
    ShiftFromCaretPos(&edit, c.delta, item, offset);
    EXPECT_EQ(item, c.wantItem) << c.why;
    EXPECT_EQ(offset, c.wantOffset) << c.why;
  }
  int item = 0, offset = 1;
  // Without an editor the call must return and leave the position alone.
  ShiftFromCaretPos(nullptr, 1, item, offset);
  EXPECT_EQ(offset, 1);
}

TEST(VdRichViewEditRoutines, DetachDefaultTextStyleMovesStyleZeroItems) {
  TvdRichViewEdit edit;
  TRVStyle& sheet = *edit.Style();
  // A size of its own for style 0 shows that the new style is copied from it and not made with
  // default values.
  sheet.TextStyles[0].Size = 14;
  sheet.TextStyles.Add();
  TRVDocument& doc = edit.Document();
  doc.AddText(u"zero", 0, 0);
  doc.AddText(u"one", 1);
  doc.AddTab(0);
  DetachDefaultTextStyle(&edit);
  // Styles 0 and 1 stay and the copy is appended as 2. Items that used 0 now use 2, while the item
  // with style 1 is not touched.
  ASSERT_EQ(sheet.TextStyles.Count(), 3);
  const TFontInfo& detached = sheet.TextStyles[2];
  EXPECT_EQ(detached.Size, 14);
  EXPECT_TRUE(detached.Unicode);
  EXPECT_FALSE(detached.Standard);
  EXPECT_EQ(detached.BiDiMode, rvbdLeftToRight);
  EXPECT_EQ(doc.GetItemStyle(0), 2);
  EXPECT_EQ(doc.GetItemStyle(1), 1);
  // The tab was added with text style 0 as well. It is asked through GetItemTextStyle, and it must
  // move to the copy just as the text item does.
  EXPECT_EQ(doc.GetItemTextStyle(2), 2);
  EXPECT_EQ(doc.GetItemText(0), u"zero");
}

}  // namespace
}  // namespace vd
