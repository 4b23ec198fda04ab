/*
 * Draws a fixed grid of named colours and offers it in a drop-down menu next to a default entry, a
 * custom entry and items added by the caller. A click on a cell, on the default entry or on the
 * custom entry goes through a Choose method to SetSelectedColor and SetDefaultSelected, which
 * store the state and call the handlers. The setters end in RebuildMenu, which fills the menu
 * afresh from the stored fields, so check marks, icons and the framed cell follow those fields and
 * not the click. A selected colour may equal the default colour, so a separate flag tells whether
 * the default entry or the palette cell is the one marked.
 */
#include "lib/controls/vdColorComboBoxPicker.h"

#include <QColorDialog>
#include <QHelpEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>
#include <QWidgetAction>

#include "lib/controls/commonFunctionsVisual.h"
#include "lib/controls/vdScreenFit.h"

namespace vd {

namespace {

struct TColorEntry {
  const char16_t* name;
  // Blue is the high byte, the reverse of the usual RGB order: Gold, 0x00D7FF, is red FF, green
  // D7, blue 00.
  TColor color;  // $00BBGGRR
};

// The palette as it is shown: 11 rows of 8 columns.
constexpr TColorEntry kPalette[TTBXColorSet::RowCount][TTBXColorSet::ColCount] = {
    {{u"White", 0xFFFFFF}, {u"Yellow", 0x00FFFF}, {u"Red", 0x0000FF}, {u"Magenta", 0xFF00FF},
     {u"Cyan", 0xFFFF00}, {u"Blue", 0xFF0000}, {u"Lime", 0x00FF00}, {u"Black", 0x000000}},
    {{u"Light Yellow", 0xE0FFFF}, {u"Bright Yellow", 0x80FFFF}, {u"Gold", 0x00D7FF}, {u"Orange", 0x00A5FF},
     {u"Dark Orange", 0x008CFF}, {u"Orange Red", 0x0045FF}, {u"Crimson", 0x3C14DC}, {u"Fire Brick", 0x2222B2}},
    {{u"Misty Rose", 0xE1E4FF}, {u"Peach Puff", 0xB9DAFF}, {u"Pink", 0xCBC0FF}, {u"Pale Violet Red", 0x9370DB},
     {u"Hot Pink", 0xB469FF}, {u"Deep Pink", 0x9314FF}, {u"Medium Violet Red", 0x8515C7}, {u"Dark Magenta", 0x8B008B}},
    {{u"Lavender", 0xFAE6E6}, {u"Thistle", 0xD8BFD8}, {u"Violet", 0xEE82EE}, {u"Orchid", 0xD670DA},
     {u"Medium Orchid", 0xD355BA}, {u"Dark Orchid", 0xCC3299}, {u"Dark Slate Blue", 0x8B3D48}, {u"Indigo", 0x82004B}},
    {{u"Powder Blue", 0xE6E0B0}, {u"Light Sky Blue", 0xFACE87}, {u"Deep Sky Blue", 0xFFBF00},
     {u"Cornflower Blue", 0xED9564}, {u"Medium Slate Blue", 0xEE687B}, {u"Royal Blue", 0xE16941},
     {u"Medium Blue", 0xCD0000}, {u"Navy", 0x800000}},
    {{u"Light Cyan", 0xFFFFE0}, {u"Aquamarine", 0xD4FF7F}, {u"Turquoise", 0xD0E040}, {u"Medium Turquoise", 0xCCD148},
     {u"Light Sea Green", 0xAAB220}, {u"Cadet Blue", 0xA09E5F}, {u"Teal", 0x808000}, {u"Dark Teal", 0x666600}},
    {{u"Pale Green", 0x98FB98}, {u"Light Green", 0x90EE90}, {u"Medium Aquamarine", 0xAACD66},
     {u"Medium Sea Green", 0x71B33C}, {u"Sea Green", 0x578B2E}, {u"Grass Green", 0x576620},
     {u"Dark Grass Green", 0x204D00}, {u"Deep Green", 0x084000}},
    {{u"Spring Green", 0x7FFF00}, {u"Green Yellow", 0x2FFFAD}, {u"Yellow Green", 0x32CD9A}, {u"Lime Green", 0x32CD32},
     {u"Dark Sea Green", 0x8FBC8F}, {u"Forest Green", 0x228B22}, {u"Dark Green", 0x006400}, {u"Green Black", 0x002000}},
    {{u"Ivory", 0xF0FFFF}, {u"Beige", 0xDCF5F5}, {u"Moccasin", 0xB5E4FF}, {u"Khaki", 0x8CE6F0},
     {u"Dark Khaki", 0x6BB7BD}, {u"Olive Drab", 0x238E6B}, {u"Olive", 0x008080}, {u"Dark Olive Green", 0x2F6B55}},
    {{u"Cornsilk", 0xDCF8FF}, {u"Navajo White", 0xADDEFF}, {u"Burly Wood", 0x87B8DE}, {u"Sandy Brown", 0x60A4F4},
     {u"Dark Goldenrod", 0x0B86B8}, {u"Chocolate", 0x1E69D2}, {u"Brown", 0x2A2AA5}, {u"Maroon", 0x000080}},
    {{u"White Smoke", 0xF5F5F5}, {u"Gainsboro", 0xDCDCDC}, {u"Silver", 0xC0C0C0}, {u"Dark Gray", 0xA9A9A9},
     {u"Gray", 0x808080}, {u"Dim Gray", 0x696969}, {u"Slate Gray", 0x908070}, {u"Dark Slate Gray", 0x4F4F2F}},
};

constexpr int kCell = 14;
constexpr int kGap = 2;

// A square of the colour with a frame; an empty frame for clNone.
QIcon colorIcon(TColor color) {
  // drawRect with a one-pixel pen covers one pixel more than its size, so 13 fills pixels 1 to 14
  // and leaves a transparent margin of one pixel on each side.
  QPixmap pixmap(16, 16);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setPen(QColor(128, 128, 128));
  if (color != clNone) painter.setBrush(toQColor(color));
  painter.drawRect(1, 1, 13, 13);
  return QIcon(pixmap);
}

}  // namespace

// ---- The palette ----------------------------------------------------------------------------------------

TColor TTBXColorSet::GetColor(int col, int row) {
  // Callers pass the column first while the table is indexed by row first. Positions outside the
  // grid give clNone here and an empty name in GetName.
  if (col < 0 || col >= ColCount || row < 0 || row >= RowCount) return clNone;
  return kPalette[row][col].color;
}

std::u16string TTBXColorSet::GetName(int col, int row) {
  if (col < 0 || col >= ColCount || row < 0 || row >= RowCount) return {};
  return kPalette[row][col].name;
}

TTBXColorPalette::TTBXColorPalette(QWidget* parent) : QWidget(parent) {
  setMouseTracking(true);
  setFixedSize(sizeHint());
}

QSize TTBXColorPalette::sizeHint() const {
  // One gap follows each cell and one more precedes the first: 8 * 16 + 2 = 130 wide and 11 * 16 +
  // 2 = 178 high. CellRect relies on the same layout.
  return {TTBXColorSet::ColCount * (kCell + kGap) + kGap, TTBXColorSet::RowCount * (kCell + kGap) + kGap};
}

QRect TTBXColorPalette::CellRect(int col, int row) const {
  return {kGap + col * (kCell + kGap), kGap + row * (kCell + kGap), kCell, kCell};
}

// The result is in col and row only when this returns true; after a miss they hold the counts,
// which lie outside the grid.
bool TTBXColorPalette::CellAt(QPoint point, int& col, int& row) const {
  for (row = 0; row < TTBXColorSet::RowCount; ++row) {
    for (col = 0; col < TTBXColorSet::ColCount; ++col) {
      // Growing each cell by one pixel shares the two-pixel gap between neighbours: column 0 takes
      // x 1 to 16, column 1 takes 17 to 32. Only the outermost pixel of the widget belongs to no
      // cell.
      if (CellRect(col, row).adjusted(-1, -1, 1, 1).contains(point)) return true;
    }
  }
  return false;
}

void TTBXColorPalette::SetColor(TColor color) {
  if (color_ == color) return;
  color_ = color;
  update();
}

void TTBXColorPalette::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  for (int row = 0; row < TTBXColorSet::RowCount; ++row) {
    for (int col = 0; col < TTBXColorSet::ColCount; ++col) {
      const QRect cell = CellRect(col, row);
      const TColor color = TTBXColorSet::GetColor(col, row);
      painter.fillRect(cell, toQColor(color));
      painter.setPen(QColor(128, 128, 128));
      // The rectangle is reduced by one because the pen would otherwise draw its right and bottom
      // lines outside the cell.
      painter.drawRect(cell.adjusted(0, 0, -1, -1));
      if (color_ != clNone && color == color_) {
        painter.setPen(QPen(palette().color(QPalette::Highlight), 2));
        // The thicker mark reaches into the gap around the cell, which is why kGap leaves room
        // there.
        painter.drawRect(cell.adjusted(-1, -1, 0, 0));
      }
    }
  }
}

void TTBXColorPalette::mouseReleaseEvent(QMouseEvent* event) {
  int col = 0, row = 0;
  if (event->button() == Qt::LeftButton && CellAt(event->position().toPoint(), col, row) && OnCellClick) {
    OnCellClick(TTBXColorSet::GetColor(col, row));
  }
}

bool TTBXColorPalette::event(QEvent* event) {
  if (event->type() == QEvent::ToolTip) {
    auto* help = static_cast<QHelpEvent*>(event);
    int col = 0, row = 0;
    if (CellAt(help->pos(), col, row)) {
      QToolTip::showText(help->globalPos(), QString::fromStdU16String(TTBXColorSet::GetName(col, row)), this);
    } else {
      QToolTip::hideText();
    }
    // Reported as handled even between cells, so that QWidget does not go on to process the
    // tooltip request itself.
    return true;
  }
  return QWidget::event(event);
}

// ---- The picker -----------------------------------------------------------------------------------------

TSpTBXColorPickerSubMenuItem::TSpTBXColorPickerSubMenuItem(QObject* owner) : QAction(owner) {
  // QAction::setMenu takes no ownership and the menu has no parent, so the destructor deletes it.
  // The entries are children of this action instead.
  root_ = new QMenu();
  setMenu(root_);
  // The button part and the arrow part act separately.
  setProperty("DropdownCombo", true);
  defaultColorItem_ = new QAction(this);
  defaultColorItem_->setCheckable(true);
  connect(defaultColorItem_, &QAction::triggered, this, [this] { ChooseDefault(); });
  plainDefaultItem_ = new QAction(this);
  connect(plainDefaultItem_, &QAction::triggered, this, [this] { ChooseDefault(); });
  paletteItem_ = new QWidgetAction(this);
  palette_ = new TTBXColorPalette();
  palette_->OnCellClick = [this](TColor color) {
    // A click inside an embedded widget triggers no menu action, so the menu has to be closed by
    // hand.
    root_->hide();
    ChoosePaletteColor(color);
  };
  paletteItem_->setDefaultWidget(palette_);
  customItem_ = new QAction(this);
  customItem_->setCheckable(true);
  connect(customItem_, &QAction::triggered, this, [this] { ChooseCustom(); });
  // Has to come last: it uses the menu, the palette and all the entries created above.
  RebuildMenu();
}

TSpTBXColorPickerSubMenuItem::~TSpTBXColorPickerSubMenuItem() { delete root_; }

bool TSpTBXColorPickerSubMenuItem::IsPaletteColor(TColor color) {
  for (const auto& row : kPalette) {
    for (const TColorEntry& entry : row) {
      if (entry.color == color) return true;
    }
  }
  return false;
}

void TSpTBXColorPickerSubMenuItem::RebuildMenu() {
  // QMenu::clear deletes the actions that the menu owns, here the separators. The reused entries
  // survive because their parent is this object.
  root_->clear();
  if (showDefault_) {
    const QString caption = QString::fromStdU16String(defaultCaption_);
    if (defaultAsColorItem_) {
      defaultColorItem_->setText(caption);
      defaultColorItem_->setIcon(colorIcon(defaultColor_));
      // Also undoes the toggle that a click makes on a checkable entry. setChecked does not emit
      // triggered, so ChooseDefault is not run again.
      defaultColorItem_->setChecked(selectedColor_ == defaultColor_ && defaultSelected_);
      root_->addAction(defaultColorItem_);
    } else {
      plainDefaultItem_->setText(caption);
      root_->addAction(plainDefaultItem_);
    }
  }
  root_->addSeparator();
  // While the default entry is the selected one, the palette gets clNone and frames no cell, even
  // if it contains the same colour.
  palette_->SetColor(selectedColor_ == defaultColor_ && defaultSelected_ ? clNone : selectedColor_);
  root_->addAction(paletteItem_);
  root_->addSeparator();
  customItem_->setText(QString::fromStdU16String(customCaption_) + QStringLiteral("..."));
  customItem_->setIcon(colorIcon(customColor_));
  // The custom entry is checked only for a colour that neither the palette nor the default entry
  // can show, so a palette colour picked in the dialog is marked in the grid.
  customItem_->setChecked(selectedColor_ == customColor_ && selectedColor_ != defaultColor_ &&
                          !IsPaletteColor(selectedColor_));
  root_->addAction(customItem_);
  bool separated = false;
  for (const QPointer<QAction>& item : trailing_) {
    // The list holds guarded pointers, so an item destroyed elsewhere reads as null and is passed
    // over. The separator waits for the first live item.
    if (item == nullptr) continue;
    if (!separated) root_->addSeparator();
    separated = true;
    root_->addAction(item);
  }
  // The button shows the change.
  emit changed();
}

void TSpTBXColorPickerSubMenuItem::AddTrailingItem(QAction* item) {
  if (item == nullptr) return;
  trailing_.emplace_back(item);
  RebuildMenu();
}

void TSpTBXColorPickerSubMenuItem::SetSelectedColor(TColor color) {
  selectedColor_ = color;
  // The colour is stored first because SetDefaultSelected(false) reads it: a colour outside the
  // palette becomes the custom colour there, so OnCustomColorChange runs before OnChange. A colour
  // equal to the default leaves the flag as it was.
  if (color != defaultColor_) SetDefaultSelected(false);
  if (OnChange) OnChange(*this);
  RebuildMenu();
}

void TSpTBXColorPickerSubMenuItem::SetDefaultSelected(bool value) {
  defaultSelected_ = value;
  if (value) {
    // The mutual calls end here, since SetSelectedColor calls back only for a colour other than
    // the default, and then with false, which never leads to SetSelectedColor.
    SetSelectedColor(defaultColor_);
  } else if (!IsPaletteColor(selectedColor_)) {
    SetCustomColor(selectedColor_);
  }
  RebuildMenu();
}

void TSpTBXColorPickerSubMenuItem::SetCustomColor(TColor color) {
  customColor_ = color;
  if (OnCustomColorChange) OnCustomColorChange(*this);
  RebuildMenu();
}

void TSpTBXColorPickerSubMenuItem::SetDefaultColor(TColor color) {
  // The selection is not moved along. If black was the selected default and the default becomes
  // red, the default entry loses its check mark and the Black cell is framed.
  defaultColor_ = color;
  if (OnDefaultColorChange) OnDefaultColorChange(*this);
  RebuildMenu();
}

void TSpTBXColorPickerSubMenuItem::SetShowDefault(bool value) {
  showDefault_ = value;
  RebuildMenu();
}

void TSpTBXColorPickerSubMenuItem::SetDefaultAsColorItem(bool value) {
  defaultAsColorItem_ = value;
  RebuildMenu();
}

void TSpTBXColorPickerSubMenuItem::SetDefaultCaption(const std::u16string& caption) {
  defaultCaption_ = caption;
  RebuildMenu();
}

void TSpTBXColorPickerSubMenuItem::SetCustomCaption(const std::u16string& caption) {
  customCaption_ = caption;
  RebuildMenu();
}

void TSpTBXColorPickerSubMenuItem::ChooseDefault() {
  SetSelectedColor(defaultColor_);
  // Sets the flag, which SetSelectedColor alone never turns on. It selects the colour again, so
  // OnChange runs a second time, now with the flag set.
  SetDefaultSelected(true);
  RebuildMenu();
}

void TSpTBXColorPickerSubMenuItem::ChoosePaletteColor(TColor color) {
  // Needed when the cell has the default colour: SetSelectedColor would then keep the flag, and
  // the default entry would stay marked instead of the cell.
  SetDefaultSelected(false);
  SetSelectedColor(color);
}

void TSpTBXColorPickerSubMenuItem::ChooseCustom() {
  QColorDialog dialog(getActiveWindowHandle());
  dialog.setOption(QColorDialog::DontUseNativeDialog, true);
  dialog.setCurrentColor(toQColor(customColor_));
  new TDialogFit(dialog);
  if (dialog.exec() != QDialog::Accepted) {
    RebuildMenu();  // only the entry's check mark, which the click toggled, goes back
    return;
  }
  const TColor chosen = fromQColor(dialog.selectedColor());
  SetSelectedColor(chosen);
  // Covers a chosen colour equal to the default, for which SetSelectedColor does not clear the
  // flag.
  SetDefaultSelected(false);
  if (!IsPaletteColor(selectedColor_) && selectedColor_ != defaultColor_) SetCustomColor(selectedColor_);
}

}  // namespace vd
