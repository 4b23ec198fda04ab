/*
 * Checks the font picker from its list of favourites up to the keys in its drop-down list. The
 * favourites are tested first on their own, then with a form storage: attaching one reads the
 * stored text, and destroying the picker writes it back, so the order in which picker and storage
 * go matters. The remaining tests look at the list built from favourites, a separator and the
 * installed fonts, and at the combo box that shows it. Installed fonts are asked for at run time,
 * so expectations are computed from them, and tests that need some are skipped where there are too
 * few.
 */
#include "lib/controls/vdFontPicker.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QTest>
#include <QToolBar>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "lib/common/commonFunctions.h"
#include "lib/common/ui/vdFormStorage.h"
#include "lib/common/vdRegistryStorage.h"
#include "tests/support/TestSandbox.h"

namespace vd {
namespace {

struct Entry {
  std::string name;
  int count;
  bool operator==(const Entry&) const = default;
};

// Keeps the order of the favourites, so comparing the result checks positions as well as names and
// counts.
std::vector<Entry> entries(const TvdFavoriteFonts& fonts) {
  std::vector<Entry> result;
  for (int i = 0; i < fonts.Count(); ++i) result.push_back({fonts.Get(i), fonts.UseCount(i)});
  return result;
}

// Lets GoogleTest print a failed comparison as "Arial:3" in place of raw bytes.
std::ostream& operator<<(std::ostream& out, const Entry& entry) { return out << entry.name << ":" << entry.count; }

QStringList installedFonts() {
  TTntStringList list;
  getFontList(&list);
  QStringList names;
  for (int i = 0; i < list.Count(); ++i) names << QString::fromStdU16String(list.Get(i));
  return names;
}

// A form storage on the per-user registry, as a form of the memo editor has one.
struct Storage {
  Storage() {
    registry.SetRoot(u"Software\\Vendalore\\Memo");
    form.SetAppStorage(&registry);
  }
  // The default tells a value that was never written from one that was written empty.
  std::u16string stored() { return registry.ReadString(u"FontPicker/Favorite Fonts", u"<none>"); }
  // Declared before the form storage that points to it: members are destroyed in reverse order, so
  // the registry outlives the form storage.
  TvdAppRegistryStorage registry;
  TvdFormStorage form;
};

TEST(FavoriteFonts, StoredTextIsReadCharacterByCharacter) {
  struct Case {
    const char* text;
    std::vector<Entry> expected;
    const char* why;
  };
  // In the second row E and F have the highest counts and are still dropped: reading goes by
  // position in the text, not by use. A count without leading digits becomes 0, and the entry
  // stays.
  const Case cases[] = {
      {"Arial,3;Tahoma,x;Verdana,2x;", {{"Arial", 3}, {"Tahoma", 0}, {"Verdana", 2}},
       "a count reads the digits before the first other character"},
      {"A,1;B,2;C,3;D,4;E,5;F,6;", {{"A", 1}, {"B", 2}, {"C", 3}, {"D", 4}}, "only the first four survive"},
      {"Arial,3;Tahoma", {{"Arial", 3}}, "an entry without its closing ; is dropped"},
      {"", {}, "nothing stored"},
  };
  for (const Case& c : cases) {
    TvdFavoriteFonts fonts;
    fonts.ParseFavorites(c.text);
    EXPECT_EQ(entries(fonts), c.expected) << c.why;
  }
  TvdFavoriteFonts fonts;
  fonts.ParseFavorites("Arial,3;Tahoma,1;");
  EXPECT_EQ(fonts.FavoritesText(), "Arial,3;Tahoma,1;");
}

TEST(FavoriteFonts, UseCountsAndKeepsTheFourMostUsed) {
  TvdFavoriteFonts fonts;
  int changes = 0;
  fonts.OnChange = [&](TStringList&) { ++changes; };
  fonts.ParseFavorites("Arial,5;Tahoma,3;Verdana,2;Courier,1;");
  // Starts the count afresh, so that changes reported while parsing do not matter.
  changes = 0;
  // Georgia enters with count 1, the same as Courier, and the newcomer wins the tie; otherwise a
  // full list could never take in a new font.
  fonts.Use("Georgia");
  EXPECT_EQ(entries(fonts), (std::vector<Entry>{{"Arial", 5}, {"Tahoma", 3}, {"Verdana", 2}, {"Georgia", 1}}))
      << "a fifth font drops the least used";
  EXPECT_EQ(changes, 1) << "one change event per use";
  fonts.Use("georgia");
  fonts.Use("Georgia");
  EXPECT_EQ(fonts.Count(), 4);
  EXPECT_EQ(fonts.UseCount(fonts.IndexOf("GEORGIA")), 3) << "names are found without regard to case";
  // The count went from 1 to 3 and passed Verdana's 2. Tahoma also has 3, and the order between
  // equal counts is left open here.
  EXPECT_LT(fonts.IndexOf("Georgia"), fonts.IndexOf("Verdana")) << "a known font moves up with its count";
}

TEST(FavoriteFonts, LiveInTheFormStorageAndAreSavedAtTheEnd) {
  test::TestSandbox sandbox;
  Storage storage;
  {
    // The inner block ends the picker's life while the storage still exists, which is the moment
    // the favourites are written.
    TvdSpTBXFontPicker picker;
    picker.SetFormStorage(&storage.form);
    EXPECT_EQ(picker.Favorites().Count(), 0);
    picker.Favorites().Use("Arial");
    picker.Favorites().Use("Arial");
    picker.Favorites().Use("Tahoma");
    EXPECT_EQ(storage.stored(), u"<none>") << "written when the picker goes";
  }
  EXPECT_EQ(storage.stored(), u"Arial,2;Tahoma,1;");
  TvdSpTBXFontPicker again;
  // Attaching the storage is what loads the favourites. This picker is declared after the storage,
  // so it is also destroyed before it.
  again.SetFormStorage(&storage.form);
  EXPECT_EQ(entries(again.Favorites()), (std::vector<Entry>{{"Arial", 2}, {"Tahoma", 1}}));
}

TEST(FavoriteFonts, AStorageThatGoesFirstIsForgottenWithoutSaving) {
  test::TestSandbox sandbox;
  // Held by pointer so that the picker can outlive the storage in the block below, the reverse of
  // the usual order.
  auto picker = std::make_unique<TvdSpTBXFontPicker>();
  {
    Storage storage;
    picker->SetFormStorage(&storage.form);
    picker->Favorites().Use("Arial");
  }
  EXPECT_EQ(picker->Favorites().FormStorage(), nullptr);
  picker.reset();  // must not touch the storage that is gone
  // A new storage on the same registry key shows that neither the end of the old storage nor that
  // of the picker wrote the use of Arial.
  Storage after;
  EXPECT_EQ(after.stored(), u"<none>");
}

TEST(FontPicker, TheListHasTheFavouritesASeparatorAndTheInstalledFonts) {
  const QStringList installed = installedFonts();
  TvdSpTBXFontPicker picker;
  EXPECT_EQ(picker.Strings().stringList(), installed) << "without favourites no separator";
  picker.Favorites().Use("Tahoma");
  QStringList expected{QStringLiteral("Tahoma"), QStringLiteral("-")};
  // The installed fonts follow in full, so a favourite that is also installed appears twice, above
  // and below the separator.
  expected << installed;
  EXPECT_EQ(picker.Strings().stringList(), expected) << "rebuilt at once";
  EXPECT_FALSE(picker.Strings().flags(picker.Strings().index(1)) & Qt::ItemIsSelectable);
  EXPECT_TRUE(picker.Strings().flags(picker.Strings().index(0)) & Qt::ItemIsSelectable);
}

TEST(FontPicker, ChoosingAnEntryCountsAUseAndKeepsTheText) {
  const QStringList installed = installedFonts();
  if (installed.isEmpty()) GTEST_SKIP() << "no fonts installed";
  TvdSpTBXFontPicker picker;
  QToolBar toolbar;
  toolbar.addAction(&picker);
  // The picker is an action, not a widget; the combo box is the widget that the toolbar holds for
  // it.
  auto* viewer = qobject_cast<TvdSpTBXComboBoxItemViewer*>(toolbar.widgetForAction(&picker));
  ASSERT_NE(viewer, nullptr);
  int clicks = 0;
  picker.OnItemClick = [&](TvdSpTBXFontPicker&) { ++clicks; };
  viewer->setCurrentIndex(0);
  // Setting the index in code does not send activated, which Qt keeps for a choice made by the
  // user, so the test sends it itself.
  emit viewer->activated(0);
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(picker.Text(), installed.first());
  // The use has put the font in front as a favourite with a separator after it, so the rows have
  // moved since the click and the text has to be found again.
  EXPECT_EQ(viewer->currentText(), installed.first()) << "the combo box finds its text in the new list";
  EXPECT_EQ(picker.Strings().stringList().first(), installed.first());
  EXPECT_EQ(picker.Favorites().UseCount(0), 1);

  // Enter in the edit: the handler may change the text or refuse it.
  picker.OnAcceptText = [](TvdSpTBXFontPicker&, QString& text, bool& accept) {
    // The check sees the text as typed, before trimming. "  Typed  " is accepted and stored as
    // "Typed"; "xRefused" is turned down, and the edit returns to the last accepted text.
    accept = !text.startsWith(u'x');
    text = text.trimmed();
  };
  viewer->setEditText(QStringLiteral("  Typed  "));
  QTest::keyClick(viewer->lineEdit(), Qt::Key_Return);
  EXPECT_EQ(picker.Text(), QStringLiteral("Typed"));
  viewer->setEditText(QStringLiteral("xRefused"));
  QTest::keyClick(viewer->lineEdit(), Qt::Key_Return);
  EXPECT_EQ(picker.Text(), QStringLiteral("Typed"));
  EXPECT_EQ(viewer->currentText(), QStringLiteral("Typed"));
}

TEST(FontPicker, KeysInTheListStepOverTheSeparator) {
  const QStringList installed = installedFonts();
  // Two favourites, the separator and three fonts give rows 0 to 5, so the Home case below can
  // start from row 5.
  if (installed.size() < 3) GTEST_SKIP() << "too few fonts installed";
  TvdSpTBXFontPicker picker;
  picker.Favorites().Use("Alpha");
  picker.Favorites().Use("Beta");
  TvdSpTBXComboBoxItemViewer viewer(picker, nullptr);
  const TvdSpTBXCustomListViewer& list = *viewer.ListViewer();
  // Rows 0 and 1 are the two favourites, whichever comes first.
  const int separator = 2;
  const int last = picker.Strings().rowCount() - 1;
  struct Case {
    int key;
    int hot;
    int expected;
    const char* why;
  };
  const Case cases[] = {
      {Qt::Key_Down, 1, separator + 1, "Down on the last favourite lands on the first installed font"},
      {Qt::Key_Up, separator + 1, 1, "Up skips the separator as well"},
      {Qt::Key_Up, 0, 0, "nothing above the first entry: stays"},
      {Qt::Key_Down, last, last, "nothing below the last entry: stays"},
      {Qt::Key_Home, 5, 0, "Home: the first entry"},
      {Qt::Key_End, 0, last, "End: the last entry"},
      {Qt::Key_A, 0, -1, "other keys are not the list's"},
  };
  for (const Case& c : cases) EXPECT_EQ(list.NextIndex(c.key, c.hot), c.expected) << c.why;
  // A page away from the separator, the keys go on to the next selectable entry.
  const int rows = list.VisibleRows();
  // Page Down moves by the number of visible rows. Only one or two visible rows make the step end
  // on the separator: with 2 it goes from 0 to 2, and 3 is expected. With 8 it starts at 0 and
  // ends at 8 or on the last row.
  const int downFrom = std::max(0, separator - rows);
  const int downTo = std::min(downFrom + rows, last);
  EXPECT_EQ(list.NextIndex(Qt::Key_PageDown, downFrom), downTo == separator ? separator + 1 : downTo);
  // Page Up moves two rows less than the visible number. With 8 visible rows and a long list it
  // goes from 8 to 2, the separator, and 3 is expected: even upwards the way out is down to the
  // first installed font. In a shorter list the target is clamped to 0.
  const int upFrom = std::min(separator + rows - 2, last);
  const int upTo = std::clamp(upFrom - rows + 2, 0, last);
  EXPECT_EQ(list.NextIndex(Qt::Key_PageUp, upFrom), upTo == separator ? separator + 1 : upTo);
}

}  // namespace
}  // namespace vd
