/*
 * Tests the colour picker menu item together with its fixed palette of named colours. The picker
 * holds a selected colour, a custom colour and a default colour, and keeps the palette and the
 * check marks of its menu entries in step with them. The tests change these through setters, a
 * simulated click on a palette cell, or the modal colour dialog, and then compare the colours,
 * marks and event counts. Whether the default was chosen is tracked apart from the colour, so an
 * equal colour doesn't imply it.
 */
#include "lib/controls/vdColorComboBoxPicker.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QColorDialog>
#include <QMenu>
#include <QMouseEvent>
#include <QTimer>
#include <QWidgetAction>

#include <set>

namespace vd {
namespace {

TEST(ColorSet, EightColumnsOfElevenNamedColours) {
  EXPECT_EQ(TTBXColorSet::GetColor(0, 0), 0xFFFFFF);
  EXPECT_EQ(TTBXColorSet::GetName(0, 0), u"White");
  EXPECT_EQ(TTBXColorSet::GetColor(2, 0), RGB(255, 0, 0)) << "Red";
  EXPECT_EQ(TTBXColorSet::GetName(6, 1), u"Crimson");
  EXPECT_EQ(TTBXColorSet::GetColor(6, 1), RGB(0xDC, 0x14, 0x3C));
  EXPECT_EQ(TTBXColorSet::GetName(7, 10), u"Dark Slate Gray");
  // A TColor keeps red in the lowest byte, so red 0x2F, green 0x4F and blue 0x4F read as 0x4F4F2F.
  EXPECT_EQ(TTBXColorSet::GetColor(7, 10), 0x4F4F2F);
  // Column 8 and row 11 are just past the end; they give no colour and an empty name instead of
  // failing.
  EXPECT_EQ(TTBXColorSet::GetColor(8, 0), clNone);
  EXPECT_EQ(TTBXColorSet::GetName(0, 11), u"");
  std::set<TColor> colours;
  for (int col = 0; col < 8; ++col) {
    for (int row = 0; row < 11; ++row) {
      colours.insert(TTBXColorSet::GetColor(col, row));
      EXPECT_TRUE(TSpTBXColorPickerSubMenuItem::IsPaletteColor(TTBXColorSet::GetColor(col, row)));
    }
  }
  // 8 columns of 11 rows give 88 different colours, so a colour points to a single cell.
  EXPECT_EQ(colours.size(), 88u);
  EXPECT_FALSE(TSpTBXColorPickerSubMenuItem::IsPaletteColor(RGB(1, 2, 3)));
}

// The entries of the menu in order: "D" default colour entry, "d" plain default, "-" separator, "P" palette,
// "C" custom.
std::string layout(const TSpTBXColorPickerSubMenuItem& picker) {
  // An entry that is none of the known ones becomes a question mark, so an unexpected action shows
  // up in the comparison.
  std::string text;
  for (QAction* action : picker.RootItem()->actions()) {
    if (action->isSeparator()) text += '-';
    else if (action == picker.DefaultColorItem()) text += 'D';
    else if (action == picker.PlainDefaultItem()) text += 'd';
    else if (action == picker.PaletteItem()) text += 'P';
    else if (action == picker.CustomItem()) text += 'C';
    else text += '?';
  }
  return text;
}

TEST(ColorPicker, BuildsDefaultPaletteAndCustomEntries) {
  TSpTBXColorPickerSubMenuItem picker;
  EXPECT_EQ(picker.menu(), picker.RootItem());
  EXPECT_TRUE(picker.property("DropdownCombo").toBool());
  EXPECT_EQ(layout(picker), "D-P-C");
  EXPECT_EQ(picker.DefaultColorItem()->text(), QStringLiteral("Default"));
  EXPECT_EQ(picker.CustomItem()->text(), QStringLiteral("Custom..."));
  // The plain entry takes the same place in the menu as the colour entry, and uses the caption set
  // afterwards.
  picker.SetDefaultAsColorItem(false);
  picker.SetDefaultCaption(u"None");
  EXPECT_EQ(layout(picker), "d-P-C");
  EXPECT_EQ(picker.PlainDefaultItem()->text(), QStringLiteral("None"));
  picker.SetShowDefault(false);
  // Hiding the default entry leaves its separator in place.
  EXPECT_EQ(layout(picker), "-P-C");
}

TEST(ColorPicker, APaletteColourLeavesTheCustomColourAndOthersBecomeIt) {
  TSpTBXColorPickerSubMenuItem picker;
  int changes = 0, customChanges = 0;
  picker.OnChange = [&](TSpTBXColorPickerSubMenuItem&) { ++changes; };
  picker.OnCustomColorChange = [&](TSpTBXColorPickerSubMenuItem&) { ++customChanges; };
  picker.SetCustomColor(RGB(1, 2, 3));
  // Setting up the custom colour may count as a change itself, so the counter restarts before the
  // selections under test.
  customChanges = 0;

  picker.SetSelectedColor(RGB(255, 0, 0));
  EXPECT_EQ(picker.CustomColor(), RGB(1, 2, 3));
  EXPECT_EQ(customChanges, 0);
  EXPECT_EQ(picker.Palette()->Color(), RGB(255, 0, 0)) << "the palette shows the selected colour";
  EXPECT_FALSE(picker.CustomItem()->isChecked());

  picker.SetSelectedColor(RGB(10, 20, 30));
  EXPECT_EQ(picker.CustomColor(), RGB(10, 20, 30)) << "a colour outside the palette becomes the custom colour";
  EXPECT_TRUE(picker.CustomItem()->isChecked());
  // Each of the two selections counts as a change, but only the one outside the palette touches
  // the custom colour.
  EXPECT_EQ(changes, 2);
  EXPECT_EQ(customChanges, 1);
}

TEST(ColorPicker, TheDefaultEntryIsCheckedOnlyWhenChosen) {
  TSpTBXColorPickerSubMenuItem picker;
  int defaultChanges = 0;
  picker.OnDefaultColorChange = [&](TSpTBXColorPickerSubMenuItem&) { ++defaultChanges; };
  picker.SetDefaultColor(clNone);
  EXPECT_EQ(defaultChanges, 1);
  // The selected and default colours are now equal, which must not be enough to check the default
  // entry.
  picker.SetSelectedColor(clNone);
  EXPECT_FALSE(picker.DefaultSelected()) << "selecting the default colour does not by itself choose Default";
  EXPECT_FALSE(picker.DefaultColorItem()->isChecked());

  // Choosing the entry both takes over the default colour and sets the separate flag; picking a
  // palette colour afterwards clears the flag again.
  picker.ChooseDefault();
  EXPECT_TRUE(picker.DefaultSelected());
  EXPECT_EQ(picker.SelectedColor(), clNone);
  EXPECT_TRUE(picker.DefaultColorItem()->isChecked());
  EXPECT_EQ(picker.Palette()->Color(), clNone) << "the palette shows no current colour";
  EXPECT_FALSE(picker.CustomItem()->isChecked());

  picker.ChoosePaletteColor(RGB(0, 0, 255));
  EXPECT_FALSE(picker.DefaultSelected());
  EXPECT_EQ(picker.SelectedColor(), RGB(0, 0, 255));
  EXPECT_FALSE(picker.DefaultColorItem()->isChecked());
}

TEST(ColorPicker, ClickingAPaletteCellChoosesItsColour) {
  TSpTBXColorPickerSubMenuItem picker;
  TTBXColorPalette* palette = picker.Palette();
  const QPoint cell = palette->CellRect(2, 0).center();  // Red
  // The events are built by hand and sent directly, so the palette doesn't have to be on screen.
  // The release lists no held buttons, because the left one is already up by then.
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(cell), QPointF(palette->mapToGlobal(cell)), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
  QMouseEvent release(QEvent::MouseButtonRelease, QPointF(cell), QPointF(palette->mapToGlobal(cell)), Qt::LeftButton,
                      Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(palette, &press);
  QApplication::sendEvent(palette, &release);
  EXPECT_EQ(picker.SelectedColor(), RGB(255, 0, 0));
}

// Acts on the colour dialog once it is shown.
void whenColorDialogShown(const std::function<void(QColorDialog&)>& act) {
  // Call this before the dialog opens: the timer fires in the dialog's own modal loop while the
  // caller is blocked. The action is copied into the timer because it runs after this function has
  // returned.
  QTimer::singleShot(0, [act] {
    // The cast gives null both for no modal widget and for one of another type, and either is
    // reported as a failure.
    auto* dialog = qobject_cast<QColorDialog*>(QApplication::activeModalWidget());
    if (dialog == nullptr) {
      ADD_FAILURE() << "no colour dialog is shown";
      return;
    }
    act(*dialog);
  });
}

TEST(ColorPicker, TheCustomEntryAnswersTheDialogsColourAndCancelChangesNothing) {
  TSpTBXColorPickerSubMenuItem picker;
  picker.SetCustomColor(RGB(1, 2, 3));
  // The selected and custom colours differ on purpose, so the test can tell which one the dialog
  // starts with.
  picker.SetSelectedColor(RGB(255, 0, 0));
  int changes = 0;
  picker.OnChange = [&](TSpTBXColorPickerSubMenuItem&) { ++changes; };

  whenColorDialogShown([](QColorDialog& dialog) {
    EXPECT_EQ(dialog.currentColor(), QColor(1, 2, 3)) << "the dialog starts at the custom colour";
    // A new colour is set before rejecting, so a picker that read it regardless of the cancel
    // would be caught.
    dialog.setCurrentColor(QColor(200, 100, 50));
    dialog.reject();
  });
  // Triggering a checkable action flips its mark before the dialog answers, so a cancel has to
  // restore it.
  picker.CustomItem()->trigger();
  EXPECT_EQ(changes, 0);
  EXPECT_EQ(picker.SelectedColor(), RGB(255, 0, 0));
  EXPECT_EQ(picker.CustomColor(), RGB(1, 2, 3));
  EXPECT_FALSE(picker.CustomItem()->isChecked()) << "the click's check mark went back";

  whenColorDialogShown([](QColorDialog& dialog) {
    dialog.setCurrentColor(QColor(200, 100, 50));
    dialog.accept();
  });
  picker.CustomItem()->trigger();
  EXPECT_EQ(picker.SelectedColor(), RGB(200, 100, 50));
  EXPECT_EQ(picker.CustomColor(), RGB(200, 100, 50));
  EXPECT_TRUE(picker.CustomItem()->isChecked());
  // At least one change is required; the exact number isn't laid down here.
  EXPECT_GE(changes, 1);
}

TEST(ColorPicker, OtherItemsMayShowTheSameMenu) {
  TSpTBXColorPickerSubMenuItem picker;
  QAction linked;
  // An action doesn't own the menu it shows, so the picker remains its owner and both show the
  // same entries.
  linked.setMenu(picker.RootItem());
  picker.SetSelectedColor(RGB(0, 255, 0));
  EXPECT_EQ(linked.menu()->actions().size(), picker.RootItem()->actions().size());
}

}  // namespace
}  // namespace vd
