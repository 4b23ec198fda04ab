/*
 * Checks that a window's position, size, state and focused control survive a trip through
 * registry-backed storage, and that outdated, damaged or partial settings are handled. A test
 * attaches a placement to a form, assigns the storage, and then saves or restores by direct call
 * or, once Loaded() has run, through the form's own show, close and destruction. Results are read
 * as raw registry values or from the geometry of a fresh form. Both views meet under one root key
 * with a subkey per form name, so the storage path \frmMain\NormPos is the value NormPos in the
 * subkey frmMain.
 */
#include "lib/common/ui/vdFormPlacement.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "lib/common/vdRegistryStorage.h"
#include "tests/support/TestSandbox.h"

namespace vd {
namespace {

constexpr std::u16string_view kRoot = u"Software\\Vendalore\\FormTests";
constexpr HKEY kHive = platform::RegRoot::CurrentUser;

// Lets UTF-16 text be compared with narrow literals and printed readably when a check fails.
std::string utf8Of(const std::u16string& text) { return QString::fromStdU16String(text).toStdString(); }

class FormPlacementTest : public ::testing::Test {
 protected:
  // Storage paths are relative to this root, and formKey() builds on the same constant. If the two
  // differed, the raw registry checks would look in a key the placement never wrote.
  void SetUp() override { storage_.SetRoot(std::u16string(kRoot)); }
  // Forgets every stored value.
  void clearStore() {
    // The key does not exist until something has been saved, as in the first round of a loop,
    // hence the check before deleting.
    if (RegKeyExists(kHive, kRoot)) RegDeleteKeyTree(kHive, kRoot);
  }

  // The key of the form's values in the registry.
  static std::u16string formKey(std::u16string_view folder) {
    std::u16string key(kRoot);
    key += u'\\';
    key += folder;
    return key;
  }
  static std::u16string regString(std::u16string_view folder, std::u16string_view name) {
    // The default is a text no placement writes, so a value that was never stored can be told from
    // one stored empty.
    return RegReadStringDef(kHive, formKey(folder), name, u"<missing>");
  }
  static int regInteger(std::u16string_view folder, std::u16string_view name) {
    // An unlikely default keeps a missing value from passing for a legitimate 0, which is what
    // Flags is expected to hold.
    return RegReadIntegerDef(kHive, formKey(folder), name, -12345);
  }

  // The default rectangle differs from the 10,20,400,300 of saveNormalForm() in all four numbers,
  // so a restore that did nothing, or only half its work, shows up. The object name matters too,
  // as it becomes the storage folder.
  std::unique_ptr<QWidget> makeForm(const QRect& geometry = QRect(200, 150, 300, 200)) {
    auto form = std::make_unique<QWidget>();
    form->setObjectName("frmMain");
    form->setGeometry(geometry);
    return form;
  }

  // Saves a form at 10,20 of 400 by 300 pixels.
  void saveNormalForm(int version = 0) {
    // Form and placement end with this function, so a later restore can draw only on what reached
    // the registry.
    auto form = makeForm(QRect(10, 20, 400, 300));
    TvdFormPlacement placement(form.get());
    placement.SetAppStorage(&storage_);
    placement.SetVersion(version);
    placement.SaveFormPlacement();
  }

  // Declared before the storage, so it is set up first and torn down last, around the storage's
  // whole lifetime.
  test::TestSandbox sandbox_;
  TvdAppRegistryStorage storage_;
};

TEST_F(FormPlacementTest, MaximisedFormComesBackMaximisedWithItsNormalRectangle) {
  {
    auto form = makeForm(QRect(10, 20, 400, 300));
    form->show();
    // Maximising after the form was shown with a normal geometry gives Qt a normal rectangle to
    // remember, and that is the one expected in NormPos.
    form->setWindowState(Qt::WindowMaximized);
    ASSERT_TRUE(form->isMaximized());
    TvdFormPlacement placement(form.get());
    placement.SetAppStorage(&storage_);
    placement.SetVersion(3);
    placement.SaveFormPlacement();
    EXPECT_TRUE(placement.IsSaved());
  }
  // The suffix for the current screen resolution, of the form (1920x1080). Positions are stored
  // twice, under the plain name and under the name with this suffix.
  const std::u16string res = CrtResString();
  EXPECT_EQ(regInteger(u"frmMain", u"FormVersion"), 3);
  EXPECT_EQ(regInteger(u"frmMain", u"ShowCmd"), SW_SHOWMAXIMIZED);
  EXPECT_EQ(regInteger(u"frmMain", u"Flags"), 0);
  EXPECT_EQ(regInteger(u"frmMain", u"PixelsPerInch"), ScreenPixelsPerInch());
  // The text holds left, top, right, bottom, with right and bottom just past the form: 10 + 400 =
  // 410 and 20 + 300 = 320. QRect::right() would give 409.
  EXPECT_EQ(utf8Of(regString(u"frmMain", u"NormPos")), "10,20,410,320");
  EXPECT_EQ(utf8Of(regString(u"frmMain", u"NormPos" + res)), "10,20,410,320");
  EXPECT_NE(utf8Of(regString(u"frmMain", u"MinMaxPos")), "<missing>");
  EXPECT_EQ(regString(u"frmMain", u"MinMaxPos" + res), regString(u"frmMain", u"MinMaxPos"));

  auto restored = makeForm();
  TvdFormPlacement placement(restored.get());
  placement.SetAppStorage(&storage_);
  placement.SetVersion(3);
  placement.RestoreFormPlacement();
  EXPECT_TRUE(placement.IsRestored());
  // The state is already set while the form is still hidden, and the show() that follows must not
  // lose it.
  EXPECT_TRUE(restored->isMaximized());
  restored->show();
  EXPECT_TRUE(restored->isMaximized());
  EXPECT_EQ(restored->normalGeometry(), QRect(10, 20, 400, 300));
  // Leaving the maximised state shows that the normal rectangle was really handed to the window
  // and not just reported.
  restored->setWindowState(Qt::WindowNoState);
  EXPECT_EQ(restored->geometry(), QRect(10, 20, 400, 300));
}

// Every value the placement writes, as text (integers in decimal).
std::vector<std::string> storedValues(TvdCustomAppStorage& storage) {
  // The order is fixed: four integers at 0 to 3, then MinMaxPos plain and with suffix at 4 and 5,
  // and NormPos likewise at 6 and 7. Callers use these indexes. A missing value appears as -1 or
  // "-".
  std::vector<std::string> values;
  for (const char16_t* name : {u"FormVersion", u"ShowCmd", u"Flags", u"PixelsPerInch"}) {
    values.push_back(std::to_string(storage.ReadInteger(u"\\frmMain\\" + std::u16string(name), -1)));
  }
  for (const std::u16string& name : {std::u16string(u"MinMaxPos"), std::u16string(u"NormPos")}) {
    values.push_back(utf8Of(storage.ReadString(u"\\frmMain\\" + name, u"-")));
    values.push_back(utf8Of(storage.ReadString(u"\\frmMain\\" + name + CrtResString(), u"-")));
  }
  return values;
}

// Saves, restores into a second form, saves again from there and compares the store before and
// after, so anything the restore dropped would change the second save.
TEST_F(FormPlacementTest, RoundTripLosesNothing) {
  auto form = makeForm(QRect(33, 44, 321, 123));
  TvdFormPlacement first(form.get());
  first.SetAppStorage(&storage_);
  first.SetVersion(5);
  first.SaveFormPlacement();
  // Positions Qt does not keep must come back as they were stored.
  storage_.WriteString(u"\\frmMain\\MinMaxPos" + CrtResString(), u"1,2,-4,-5");
  storage_.WriteString(u"\\frmMain\\MinMaxPos", u"1,2,-4,-5");
  // Taken after the hand-written positions went in, so they are part of what the second save has
  // to reproduce.
  const std::vector<std::string> before = storedValues(storage_);

  auto second = makeForm();
  TvdFormPlacement placement(second.get());
  placement.SetAppStorage(&storage_);
  placement.SetVersion(5);
  placement.RestoreFormPlacement();
  EXPECT_EQ(second->geometry(), QRect(33, 44, 321, 123));
  EXPECT_FALSE(second->isMaximized());
  placement.SaveFormPlacement();
  const std::vector<std::string> after = storedValues(storage_);
  EXPECT_EQ(before, after);
  // Index 5 is MinMaxPos with the resolution suffix. Comparing it with the literal also proves
  // that it is present, not merely missing on both sides.
  EXPECT_EQ(after[5], "1,2,-4,-5");
}

TEST_F(FormPlacementTest, FormVersionDecidesWhetherStoredSettingsApply) {
  struct Case {
    int stored;
    int version;
    TvdFormPlacementVersionCheck check;
    bool applied;
  };
  // The first number is the version saved, the second the one the restoring placement asks for.
  // With the greater-or-equal check, stored 3 satisfies version 2 and stored 1 does not; with the
  // equal check 3 fails as well; without a check 0 is taken even for 7.
  const Case cases[] = {
      {1, 2, fpvcCheckGreaterEqual, false},  // settings of an older form layout are ignored
      {2, 2, fpvcCheckGreaterEqual, true},
      {3, 2, fpvcCheckGreaterEqual, true},
      {3, 2, fpvcCheckEqual, false},
      {2, 2, fpvcCheckEqual, true},
      {0, 7, fpvcNocheck, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "stored " << c.stored << " version " << c.version << " check " << c.check);
    clearStore();
    saveNormalForm(c.stored);
    auto form = makeForm();
    TvdFormPlacement placement(form.get());
    placement.SetAppStorage(&storage_);
    placement.SetVersion(c.version);
    placement.SetVersionCheck(c.check);
    bool eventFired = false;
    // Has to be assigned before the restore, since the event fires from within it, and then only
    // if the version check lets the settings through.
    placement.OnRestorePlacement = [&](TObject&) { eventFired = true; };
    placement.RestoreFormPlacement();
    // Comparing the outcome with the flag covers both directions: a refused restore must leave a
    // geometry other than the stored one.
    EXPECT_EQ(form->geometry() == QRect(10, 20, 400, 300), c.applied);
    EXPECT_EQ(eventFired, c.applied);
    // Holds for the refused cases too: the flag says that a restore took place, not that settings
    // were applied.
    EXPECT_TRUE(placement.IsRestored());
  }
}

TEST_F(FormPlacementTest, SettingsOfAnotherPixelDensityAreNotApplied) {
  saveNormalForm();
  // Adding to the real density guarantees a mismatch on any screen, for instance 120 against 96.
  // The rest of the saved settings stays valid, so the density alone causes the refusal.
  storage_.WriteInteger(u"\\frmMain\\PixelsPerInch", ScreenPixelsPerInch() + 24);
  auto form = makeForm();
  TvdFormPlacement placement(form.get());
  placement.SetAppStorage(&storage_);
  placement.RestoreFormPlacement();
  EXPECT_EQ(form->geometry(), QRect(200, 150, 300, 200));
}

TEST_F(FormPlacementTest, ResolutionSpecificPositionWinsOverThePlainOne) {
  struct Case {
    const char16_t* plain;
    const char16_t* other;     // stored for a screen of another resolution
    const char16_t* current;   // stored for this screen; nullptr: none
    QRect expected;
  };
  // In the first case nothing is stored for this screen, so the plain position applies and the
  // foreign one is ignored. In the second 70,80,170,180 wins and gives a size of 170 - 70 = 100 by
  // 180 - 80 = 100.
  const Case cases[] = {
      {u"10,20,410,320", u"50,60,250,160", nullptr, QRect(10, 20, 400, 300)},
      {u"10,20,410,320", u"50,60,250,160", u"70,80,170,180", QRect(70, 80, 100, 100)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(utf8Of(c.plain));
    // A position stored for this screen by an earlier case would otherwise win in a later case
    // that expects the plain one.
    clearStore();
    storage_.WriteString(u"\\frmMain\\NormPos", c.plain);
    // Picks a suffix that is sure to differ from the current one, whatever screen the test runs
    // on.
    const std::u16string other = CrtResString() == u"(1920x1080)" ? u"(1280x1024)" : u"(1920x1080)";
    storage_.WriteString(u"\\frmMain\\NormPos" + other, c.other);
    if (c.current != nullptr) storage_.WriteString(u"\\frmMain\\NormPos" + CrtResString(), c.current);
    auto form = makeForm();
    TvdFormPlacement placement(form.get());
    placement.SetAppStorage(&storage_);
    placement.RestoreFormPlacement();
    EXPECT_EQ(form->geometry(), c.expected);
  }
}

TEST_F(FormPlacementTest, LocationAndSizeOptionsApplyTheirPartOfNormPos) {
  struct Case {
    TPlacementOptions options;
    QRect expected;
    const char* why;
  };
  // From 10,20,410,320 the location option takes 10,20 and the size option 410 - 10 = 400 by 320 -
  // 20 = 300. What is not asked for stays at the form's own 200,150 and 300 by 200.
  const Case cases[] = {
      {placementOptions({fpLocation}), QRect(10, 20, 300, 200), "moves, keeps the size"},
      {placementOptions({fpSize}), QRect(200, 150, 400, 300), "sizes, keeps the position"},
      {placementOptions({fpSize, fpLocation}), QRect(10, 20, 400, 300), "both"},
      {placementOptions({fpState}), QRect(200, 150, 300, 200), "neither"},
  };
  // Written once for the whole loop, as the cases only restore. No version or pixel density is
  // stored alongside, and their absence does not block the restore.
  storage_.WriteString(u"\\frmMain\\NormPos", u"10,20,410,320");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    auto form = makeForm();
    TvdFormPlacement placement(form.get());
    placement.SetAppStorage(&storage_);
    placement.SetOptions(c.options);
    placement.RestoreFormPlacement();
    EXPECT_EQ(form->geometry(), c.expected);
  }
}

TEST_F(FormPlacementTest, UnreadablePositionWordsFallBack) {
  // Words separated by blanks and commas; "x" is no number, so the form's own left and width stand in
  // (a missing right keeps the width rather than making it the width less the left).
  storage_.WriteString(u"\\frmMain\\NormPos", u"x 20, ,x 320");
  auto form = makeForm();
  TvdFormPlacement placement(form.get());
  placement.SetAppStorage(&storage_);
  placement.RestoreFormPlacement();
  // The words are x, 20, x and 320, as the run of blank and commas counts as one separator. Left
  // falls back to 200, top is 20, the width stays 300 and the height is 320 - 20 = 300. Computing
  // the width from a substituted right edge would have given 300 - 200 = 100.
  EXPECT_EQ(form->geometry(), QRect(200, 20, 300, 300));
}

TEST_F(FormPlacementTest, FixedSizeFormKeepsItsSize) {
  storage_.WriteString(u"\\frmMain\\NormPos", u"10,20,410,320");
  auto form = makeForm();
  // Makes minimum and maximum size equal. The stored 400 by 300 must then be ignored while the
  // position 10,20 still applies.
  form->setFixedSize(300, 200);
  TvdFormPlacement placement(form.get());
  placement.SetAppStorage(&storage_);
  placement.RestoreFormPlacement();
  EXPECT_EQ(form->geometry(), QRect(10, 20, 300, 200));
}

TEST_F(FormPlacementTest, ShowCommandsMapToWindowStates) {
  struct Case {
    int showCmd;
    Qt::WindowStates expected;
  };
  // Of these commands only 3 maximises, and 2, 6 and 7 minimise. The others, including 0 and 8,
  // leave the form in its normal state.
  const Case cases[] = {
      {1, Qt::WindowNoState}, {5, Qt::WindowNoState},      {9, Qt::WindowNoState},
      {2, Qt::WindowMinimized}, {6, Qt::WindowMinimized},  {7, Qt::WindowMinimized},
      {3, Qt::WindowMaximized}, {0, Qt::WindowNoState},    {8, Qt::WindowNoState},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.showCmd);
    storage_.WriteInteger(u"\\frmMain\\ShowCmd", c.showCmd);
    auto form = makeForm();
    TvdFormPlacement placement(form.get());
    placement.SetAppStorage(&storage_);
    placement.RestoreFormPlacement();
    // The mask drops other flags a window may carry, such as the active one, which play no part in
    // the mapping.
    EXPECT_EQ(form->windowState() & (Qt::WindowMinimized | Qt::WindowMaximized), c.expected);
  }
}

TEST_F(FormPlacementTest, FormClosedWhileMinimisedKeepsThePreviousShowCommand) {
  // Stands for an earlier session that ended maximised. Saving while minimised must leave this
  // value in place, so the next start does not open a minimised window.
  storage_.WriteInteger(u"\\frmMain\\ShowCmd", SW_SHOWMAXIMIZED);
  auto form = makeForm();
  form->show();
  form->setWindowState(Qt::WindowMinimized);
  TvdFormPlacement placement(form.get());
  placement.SetAppStorage(&storage_);
  placement.SaveFormPlacement();
  EXPECT_EQ(regInteger(u"frmMain", u"ShowCmd"), SW_SHOWMAXIMIZED);
  // The normal rectangle is saved even while minimised: 200 + 300 = 500 and 150 + 200 = 350.
  EXPECT_EQ(utf8Of(regString(u"frmMain", u"NormPos")), "200,150,500,350");
}

TEST_F(FormPlacementTest, StoragePathGetsItsBackslashAndTheFormName) {
  struct Case {
    const char16_t* assigned;
    const char16_t* expected;
  };
  // A backslash is added only where one is missing, and an empty path stays empty. Just the first
  // placeholder is replaced, in upper or lower case, which is why the second one in the fourth
  // case remains as text.
  const Case cases[] = {
      {u"Dlg", u"Dlg\\"},
      {u"Dlg\\", u"Dlg\\"},
      {u"%FORM_NAME%\\Sub", u"frmMain\\Sub\\"},
      {u"a\\%form_name%\\%FORM_NAME%", u"a\\frmMain\\%FORM_NAME%\\"},
      {u"", u""},
  };
  auto form = makeForm();
  TvdFormPlacement placement(form.get());
  EXPECT_EQ(placement.AppStoragePath(), u"frmMain");  // the default, expanded at run time
  TvdFormPlacement formless;
  // Without a form there is no name to insert, so the placeholder stays as it is, and the options
  // start out empty.
  EXPECT_EQ(formless.AppStoragePath(), u"%FORM_NAME%");
  EXPECT_EQ(formless.Options(), 0);
  for (const Case& c : cases) {
    placement.SetAppStoragePath(c.assigned);
    EXPECT_EQ(placement.AppStoragePath(), c.expected) << utf8Of(c.assigned);
  }
}

TEST_F(FormPlacementTest, NamedValuesLieBelowTheStoragePath) {
  TvdFormPlacement placement;
  EXPECT_EQ(placement.ReadInteger(u"Count", 7), 7);  // no storage: defaults, and writes do nothing
  placement.WriteInteger(u"Count", 1);
  placement.SetAppStorage(&storage_);
  placement.SetAppStoragePath(u"Dialogs\\Open");
  placement.WriteInteger(u"Count", 42);
  placement.WriteString(u"Folder", u"C:\\Data");
  placement.WriteBoolean(u"Flag", true);
  placement.WriteFloat(u"Ratio", 2.5);
  placement.WriteDateTime(u"When", 45000.25);
  // An empty name is ignored on writing and yields the default on reading, so the read further
  // down returns its 5 and not this 9.
  placement.WriteInteger(u"", 9);
  EXPECT_EQ(regInteger(u"Dialogs\\Open", u"Count"), 42);
  EXPECT_EQ(placement.ReadInteger(u"Count", 0), 42);
  EXPECT_EQ(placement.ReadString(u"Folder", u""), u"C:\\Data");
  EXPECT_TRUE(placement.ReadBoolean(u"Flag", false));
  // 2.5 and 45000.25 are exact in binary floating point, so comparing them for equality is sound.
  EXPECT_EQ(placement.ReadFloat(u"Ratio", 0), 2.5);
  EXPECT_EQ(placement.ReadDateTime(u"When", 0), 45000.25);
  EXPECT_EQ(placement.ReadInteger(u"", 5), 5);
  // A ".." cancels the segment before it, so "a" disappears and just "b" is left.
  EXPECT_EQ(placement.JoinPaths({u"a", u"..", u"b"}), u"b");
}

TEST_F(FormPlacementTest, DestroyedStorageIsForgotten) {
  auto storage = std::make_unique<TvdAppRegistryStorage>();
  TvdFormPlacement placement;
  placement.SetAppStorage(storage.get());
  storage.reset();
  // The placement does not own its storage; it has to drop the pointer when the storage dies, or
  // the save below would use a dead object.
  EXPECT_EQ(placement.AppStorage(), nullptr);
  placement.SaveFormPlacement();  // nothing to do, nothing to crash on
}

TEST_F(FormPlacementTest, ActiveControlIsSavedAndFocusedAgain) {
  const TPlacementOptions options = placementOptions({fpActiveControl});
  {
    auto form = makeForm();
    auto* first = new QLineEdit(form.get());
    // The control is stored by object name, so the form built later must use the same names for it
    // to be found.
    first->setObjectName("edFirst");
    auto* second = new QLineEdit(form.get());
    second->setObjectName("edSecond");
    form->show();
    // Qt gives real keyboard focus only to widgets in the active window, so activation comes
    // before setFocus().
    QApplication::setActiveWindow(form.get());
    second->setFocus();
    TvdFormPlacement placement(form.get());
    placement.SetAppStorage(&storage_);
    placement.SetOptions(options);
    placement.SaveFormPlacement();
  }
  EXPECT_EQ(utf8Of(regString(u"frmMain", u"ActiveControl")), "edSecond");
  EXPECT_EQ(utf8Of(regString(u"frmMain", u"NormPos")), "<missing>");  // only the active control was asked for

  auto form = makeForm();
  auto* first = new QLineEdit(form.get());
  first->setObjectName("edFirst");
  auto* second = new QLineEdit(form.get());
  second->setObjectName("edSecond");
  form->show();
  QApplication::setActiveWindow(form.get());
  // Puts the focus on the other field first, so the final check can pass only if the restore moved
  // it.
  first->setFocus();
  TvdFormPlacement placement(form.get());
  placement.SetAppStorage(&storage_);
  placement.SetOptions(options);
  placement.RestoreFormPlacement();
  EXPECT_EQ(form->focusWidget(), second);
}

TEST_F(FormPlacementTest, HookedFormRestoresOnShowAndSavesOnCloseOrDestruction) {
  saveNormalForm();
  auto form = makeForm();
  TvdFormPlacement placement(form.get());
  placement.SetAppStorage(&storage_);
  // Hooks the placement to the form. From here on show() restores and close() saves, without a
  // direct call.
  placement.Loaded();
  form->show();
  EXPECT_EQ(form->geometry(), QRect(10, 20, 400, 300));
  // Moves the form away from the stored rectangle, so the value after closing, 40,50,240,150, must
  // come from a new save.
  form->setGeometry(QRect(40, 50, 200, 100));
  form->close();
  EXPECT_TRUE(placement.IsSaved());
  EXPECT_EQ(utf8Of(regString(u"frmMain", u"NormPos")), "40,50,240,150");

  // A form destroyed without closing saves too; one that refuses to close saves nothing.
  form->show();  // restores, which clears the saved flag
  EXPECT_FALSE(placement.IsSaved());
  form->setGeometry(QRect(60, 70, 200, 100));
  form.reset();
  // Destroying the form must save first and then clear the pointer, because the placement lives on
  // here.
  EXPECT_EQ(placement.Form(), nullptr);
  EXPECT_EQ(utf8Of(regString(u"frmMain", u"NormPos")), "60,70,260,170");
}

TEST_F(FormPlacementTest, InactivePlacementLeavesTheHookedFormAlone) {
  saveNormalForm();
  auto form = makeForm();
  // Held by pointer so that it can be destroyed ahead of the form.
  auto placement = std::make_unique<TvdFormPlacement>(form.get());
  placement->SetAppStorage(&storage_);
  placement->SetActive(false);
  placement->Loaded();
  form->show();
  EXPECT_EQ(form->geometry(), QRect(200, 150, 300, 200));
  form->close();
  EXPECT_FALSE(placement->IsSaved());
  placement.reset();  // the form outlives its placement
  // Nothing is asserted here. Showing and closing must simply not reach the placement that no
  // longer exists.
  form->show();
  form->close();
}

TEST_F(FormPlacementTest, StorageErrorsDoNotEscapeASave) {
  // Fails on integer writes, so a save breaks off with an exception. The save has to catch it and
  // leave the saved flag unset.
  class FailingStorage : public TvdAppRegistryStorage {
   protected:
    void WriteIntegerValue(std::u16string_view, int32_t) override { throw EvdStorageException("disk full"); }
  } failing;
  auto form = makeForm();
  TvdFormPlacement placement(form.get());
  placement.SetAppStorage(&failing);
  EXPECT_NO_THROW(placement.SaveFormPlacement());
  EXPECT_FALSE(placement.IsSaved());
}

TEST_F(FormPlacementTest, SizeLimitsKeepTheStoredMaximisedPosition) {
  storage_.WriteString(u"\\frmMain\\MinMaxPos", u"1,2,30,40");
  storage_.WriteString(u"\\frmMain\\NormPos", u"10,20,410,320");
  for (bool limited : {false, true}) {
    SCOPED_TRACE(limited);
    auto form = makeForm();
    // The window has to be shown first, since the frame and its width are known to Qt only for a
    // window that exists on screen.
    form->show();
    TvdFormPlacement placement(form.get());
    placement.SetAppStorage(&storage_);
    // A minimum width of 100 lies below the stored 400, so it does not alter the rectangle and
    // only marks the form as limited.
    if (limited) placement.MinMaxInfo().Set(TvdWinMinMaxInfo::MinTrackWidth, 100);
    placement.RestoreFormPlacement();
    const QPoint border = form->geometry().topLeft() - form->frameGeometry().topLeft();
    // MinMaxPos holds the minimised position 1,2 and the maximised one 30,40. The latter applies
    // only with a size limit; otherwise the frame is pushed out by its own width, so a border of
    // 8,31 would give -8,-31.
    EXPECT_EQ(GetWindowPlacement(*form).ptMaxPosition, limited ? QPoint(30, 40) : -border);
    EXPECT_EQ(GetWindowPlacement(*form).ptMinPosition, QPoint(1, 2));
  }
}

TEST_F(FormPlacementTest, PreventResizeTakesAwayTheMaximizeButton) {
  auto form = makeForm();
  form->show();
  TvdFormPlacement placement(form.get());
  placement.Loaded();
  placement.SetPreventResize(true);
  EXPECT_FALSE(form->windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
  // Qt honours the separate title bar button hints only together with this flag.
  EXPECT_TRUE(form->windowFlags().testFlag(Qt::CustomizeWindowHint));
  // Changing window flags hides a widget in Qt, so a visible form has to be shown again
  // afterwards.
  EXPECT_TRUE(form->isVisible());
  placement.SetPreventResize(false);
  EXPECT_TRUE(form->windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
  TvdFormPlacement formless;
  formless.SetPreventResize(true);  // only a placement with a form takes it
  EXPECT_FALSE(formless.PreventResize());
}

TEST_F(FormPlacementTest, WordsAreCountedAcrossBlanksAndCommas) {
  EXPECT_EQ(ExtractWord(1, u"  10, 20 ,30", u" ,"), u"10");
  EXPECT_EQ(ExtractWord(3, u"  10, 20 ,30", u" ,"), u"30");
  EXPECT_EQ(ExtractWord(4, u"  10, 20 ,30", u" ,"), u"");
  // Words count from 1 but positions from 0, and adjacent separators act as one: in "a,,b" the
  // second word starts at index 3. A word that does not exist gives an empty text or the position
  // -1.
  EXPECT_EQ(WordPosition(2, u"a,,b", u","), 3);
  EXPECT_EQ(WordPosition(1, u"", u","), -1);
}

}  // namespace
}  // namespace vd
