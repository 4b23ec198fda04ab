// The colour button of the memo editor's toolbar: a split toolbar item whose menu offers a "Default" colour,
// a palette of 88 named colours (11 rows, 8 columns) and a "Custom..." entry that opens the colour dialog. It
// keeps the selected colour, the colour "Default" stands for and the last custom colour, and tells of changes
// through its events. Its menu is a root item of its own that other toolbar items may show too (RootItem).
#pragma once

#include <QAction>
#include <QColorDialog>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <string>
#include <vector>

#include "lib/controls/vdGraphicsTypes.h"

class QMenu;
class QWidgetAction;

namespace vd {

// The palette's table: the cell in column c (0..7) and row r (0..10) shows entry c * 11 + r. A cell outside
// the 8 x 11 gets clNone and an empty name.
class TTBXColorSet {
 public:
  static constexpr int ColCount = 8;
  static constexpr int RowCount = 11;
  static TColor GetColor(int col, int row);
  static std::u16string GetName(int col, int row);
};

// The palette of the menu: a grid of colour cells; a click chooses the cell's colour; the current colour (none
// for clNone) is framed.
class TTBXColorPalette : public QWidget {
  Q_OBJECT

 public:
  explicit TTBXColorPalette(QWidget* parent = nullptr);
  TColor Color() const { return color_; }
  void SetColor(TColor color);
  // The cell under the point; false outside the cells.
  bool CellAt(QPoint point, int& col, int& row) const;
  QRect CellRect(int col, int row) const;
  QSize sizeHint() const override;

  std::function<void(TColor color)> OnCellClick;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  bool event(QEvent* event) override;

 private:
  TColor color_ = clNone;
};

class TSpTBXColorPickerSubMenuItem : public QAction {
  Q_OBJECT

 public:
  explicit TSpTBXColorPickerSubMenuItem(QObject* owner = nullptr);
  ~TSpTBXColorPickerSubMenuItem() override;

  TColor DefaultColor() const { return defaultColor_; }
  TColor SelectedColor() const { return selectedColor_; }
  TColor CustomColor() const { return customColor_; }
  bool ShowDefault() const { return showDefault_; }
  bool DefaultSelected() const { return defaultSelected_; }
  bool DefaultAsColorItem() const { return defaultAsColorItem_; }
  const std::u16string& DefaultCaption() const { return defaultCaption_; }
  const std::u16string& CustomCaption() const { return customCaption_; }

  // Stores the colour; any colour but the default one ends DefaultSelected (and, outside the palette,
  // becomes the custom colour); tells OnChange.
  void SetSelectedColor(TColor color);
  void SetDefaultColor(TColor color);
  void SetCustomColor(TColor color);
  // True selects the default colour; false makes a selected colour outside the palette the custom colour.
  void SetDefaultSelected(bool value);
  void SetShowDefault(bool value);
  void SetDefaultAsColorItem(bool value);
  void SetDefaultCaption(const std::u16string& caption);
  void SetCustomCaption(const std::u16string& caption);

  std::function<void(TSpTBXColorPickerSubMenuItem& sender)> OnChange;
  std::function<void(TSpTBXColorPickerSubMenuItem& sender)> OnCustomColorChange;
  std::function<void(TSpTBXColorPickerSubMenuItem& sender)> OnDefaultColorChange;

  // Whether any of the 88 palette entries has the colour.
  static bool IsPaletteColor(TColor color);

  // The menu's root item, linked as this item's sub-items.
  QMenu* RootItem() const { return root_; }
  QAction* DefaultColorItem() const { return defaultColorItem_; }
  QAction* PlainDefaultItem() const { return plainDefaultItem_; }
  QWidgetAction* PaletteItem() const { return paletteItem_; }
  TTBXColorPalette* Palette() const { return palette_; }
  QAction* CustomItem() const { return customItem_; }

  // The choices of the menu.
  void ChooseDefault();
  void ChoosePaletteColor(TColor color);
  // Opens the colour dialog at the custom colour; Cancel changes nothing.
  void ChooseCustom();
  // Builds the menu again from the current values, the owner's items below its own.
  void RebuildMenu();
  // Shows an item of the owner's below the picker's own (after a separator), also once the menu is built again.
  void AddTrailingItem(QAction* item);

 private:
  TColor defaultColor_ = 0;
  TColor selectedColor_ = 0;
  TColor customColor_ = 0;
  bool showDefault_ = true;
  bool defaultSelected_ = false;
  bool defaultAsColorItem_ = true;
  std::u16string defaultCaption_ = u"Default";
  std::u16string customCaption_ = u"Custom";
  QMenu* root_ = nullptr;
  QAction* defaultColorItem_ = nullptr;
  QAction* plainDefaultItem_ = nullptr;
  QWidgetAction* paletteItem_ = nullptr;
  TTBXColorPalette* palette_ = nullptr;
  QAction* customItem_ = nullptr;
  std::vector<QPointer<QAction>> trailing_;
};

}  // namespace vd
