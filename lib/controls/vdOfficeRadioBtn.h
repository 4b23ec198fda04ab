// The gallery-style radio group of the memo editor's bullet, numbering and list-level dialogs: a group box with
// a grid of large radio buttons, each a picture area (an image of an image list, or custom drawing) with a
// caption above or below it, the chosen one framed in the selection colour. Fill Items (one TOfficeGroupItem
// per button), set Columns and Images, and read ItemIndex; the buttons follow the items.
#pragma once

#include <QGroupBox>
#include <QPointer>
#include <QRadioButton>

#include <functional>
#include <string>
#include <vector>

#include "lib/common/vdPersistent.h"
#include "lib/controls/vdGraphicsTypes.h"
#include "lib/controls/vdImageList.h"

class QPainter;

namespace vd {

enum TORBTextPosition : uint8_t { orbtpBottom, orbtpTop };

class TvdOfficeRadioButton;
using TORBCustomDrawEvent =
    std::function<void(TvdOfficeRadioButton& sender, QPainter& canvas, const QRect& rect, bool& doDefault)>;

// A large owner-drawn radio button: the picture area filled with FillColor (the button face when disabled),
// its image centred, a frame of SelWidth in SelColor while it is on, and the caption in its own area.
class TvdOfficeRadioButton : public QRadioButton {
  Q_OBJECT

 public:
  explicit TvdOfficeRadioButton(QWidget* parent = nullptr);

  TColor FillColor() const { return fillColor_; }
  void SetFillColor(TColor value);
  TColor SelColor() const { return selColor_; }
  void SetSelColor(TColor value);
  int SelWidth() const { return selWidth_; }
  void SetSelWidth(int value);
  int TextAreaHeight() const { return textAreaHeight_; }
  void SetTextAreaHeight(int value);
  bool Disabled3D() const { return disabled3D_; }
  void SetDisabled3D(bool value);
  TvdImageList* Images() const { return images_; }
  void SetImages(TvdImageList* value);
  int ImageIndex() const { return imageIndex_; }
  void SetImageIndex(int value);
  bool Square() const { return square_; }
  void SetSquare(bool value);
  bool LargeSelection() const { return largeSelection_; }
  void SetLargeSelection(bool value);
  TORBTextPosition TextPosition() const { return textPosition_; }
  void SetTextPosition(TORBTextPosition value);
  bool UseXPThemes() const { return useXPThemes_; }
  void SetUseXPThemes(bool value);
  // The background outside the picture area when drawn without visual styles; the window colour at first.
  TColor Color() const { return color_; }
  void SetColor(TColor value);
  // The caption is kept as given; the button draws it itself.
  void SetCaption(const std::u16string& caption);
  std::u16string Caption() const;

  TORBCustomDrawEvent OnCustomDraw;

  // The picture area: the button without its caption area; with Square, the largest centred square in it.
  QRect GetImageRect() const;
  // The caption area beside it.
  QRect GetTextRect() const;
  // Visual styles are used while UseXPThemes is on.
  bool ThemesActive() const { return useXPThemes_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool hitButton(const QPoint& pos) const override;
  void focusInEvent(QFocusEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  // Told of a double click; nothing in the base.
  virtual void DoubleClicked() {}
  // Whether the focus may turn the button on.
  virtual bool FocusChecks() const { return true; }
  // A click turns the button on, never off.
  void nextCheckState() override {
    if (!isChecked()) setChecked(true);
  }

 private:
  void repaintIf(bool changed) {
    if (changed) update();
  }

  TColor fillColor_ = clWindow;
  TColor selColor_ = clHighlight;
  int selWidth_ = 2;
  int textAreaHeight_ = 30;
  bool disabled3D_ = true;
  QPointer<TvdImageList> images_;
  int imageIndex_ = -1;
  bool square_ = false;
  bool largeSelection_ = false;
  TORBTextPosition textPosition_ = orbtpBottom;
  bool useXPThemes_ = true;
  TColor color_ = clBtnFace;
};

class TvdOfficeRadioGroup;

// One button's values in the group's collection. Every setter that changes a value tells the collection.
class TOfficeGroupItem : public TCollectionItem {
 public:
  explicit TOfficeGroupItem(TCollection* collection);

  TColor FillColor() const { return fillColor_; }
  void SetFillColor(TColor value);
  int ImageIndex() const { return imageIndex_; }
  void SetImageIndex(int value);
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool value);
  const std::u16string& Hint() const { return hint_; }
  void SetHint(const std::u16string& value);
  int HelpContext() const { return helpContext_; }
  void SetHelpContext(int value);
  const std::u16string& HelpKeyword() const { return helpKeyword_; }
  void SetHelpKeyword(const std::u16string& value);
  // htKeyword 0, htContext 1.
  int HelpType() const { return helpType_; }
  void SetHelpType(int value);
  const std::u16string& Caption() const { return caption_; }
  void SetCaption(const std::u16string& value);

  // From another item: the eight values.
  void Assign(const TPersistent* source) override;
  // Into a radio button: fill colour, image, enabled state, hint, help values and caption.
  void AssignTo(TvdOfficeRadioButton* button) const;
  std::string ClassName() const override { return "TOfficeGroupItem"; }

 protected:
  void AssignTo(TPersistent* destination) const override;

 private:
  template <class T>
  void set(T& field, const T& value) {
    if (field == value) return;
    field = value;
    Changed(false);
  }

  TColor fillColor_ = clWindow;
  int imageIndex_ = -1;
  bool enabled_ = true;
  std::u16string hint_;
  int helpContext_ = 0;
  std::u16string helpKeyword_;
  int helpType_ = 1;
  std::u16string caption_ = u"Item";
};

// The group's items; a change of one item updates its button, a change of all updates every button.
class TOfficeGroupItems : public TOwnedCollection {
 public:
  explicit TOfficeGroupItems(TvdOfficeRadioGroup* group);
  TOfficeGroupItem* Add() { return static_cast<TOfficeGroupItem*>(TCollection::Add()); }
  TOfficeGroupItem* Items(int index) const { return static_cast<TOfficeGroupItem*>(TCollection::Items(index)); }
  std::string ClassName() const override { return "TOfficeGroupItems"; }

 protected:
  void Update(TCollectionItem* item) override;

 private:
  TvdOfficeRadioGroup* group_;
};

// The group's own buttons: arrow keys move among them, clicks and double clicks go to the group.
class TOfficeGroupButton : public TvdOfficeRadioButton {
  Q_OBJECT

 public:
  explicit TOfficeGroupButton(TvdOfficeRadioGroup* group);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void DoubleClicked() override;
  bool FocusChecks() const override;
  void nextCheckState() override;

 private:
  TvdOfficeRadioGroup* group_;
  bool inCommand_ = false;
};

using TORGCustomDrawEvent = std::function<void(TvdOfficeRadioGroup& sender, int itemIndex, QPainter& canvas,
                                               const QRect& rect, bool& doDefault)>;

class TvdOfficeRadioGroup : public QGroupBox {
  Q_OBJECT

 public:
  explicit TvdOfficeRadioGroup(QWidget* parent = nullptr);
  ~TvdOfficeRadioGroup() override;

  int ItemIndex() const { return itemIndex_; }
  // Clamped to -1 .. button count - 1; the old button goes off and the new one on.
  void SetItemIndex(int value);
  int Columns() const { return columns_; }
  // Clamped to 1..16.
  void SetColumns(int value);
  TOfficeGroupItems& Items() { return items_; }
  void SetItems(const TOfficeGroupItems& value) { items_.Assign(&value); }
  int Margin() const { return margin_; }
  void SetMargin(int value);
  TvdImageList* Images() const { return images_; }
  void SetImages(TvdImageList* value);
  TColor SelColor() const { return selColor_; }
  void SetSelColor(TColor value);
  int SelWidth() const { return selWidth_; }
  void SetSelWidth(int value);
  int TextAreaHeight() const { return textAreaHeight_; }
  void SetTextAreaHeight(int value);
  bool Disabled3D() const { return disabled3D_; }
  void SetDisabled3D(bool value);
  TORBTextPosition TextPosition() const { return textPosition_; }
  void SetTextPosition(TORBTextPosition value);
  bool Square() const { return square_; }
  void SetSquare(bool value);
  bool UseXPThemes() const { return useXPThemes_; }
  void SetUseXPThemes(bool value);
  void SetOnCustomDraw(TORGCustomDrawEvent handler);

  std::function<void(TvdOfficeRadioGroup& sender)> OnClick;
  std::function<void(TvdOfficeRadioGroup& sender)> OnDblClickItem;

  // Whether the user may change the choice; true.
  virtual bool CanModify() const { return true; }

  int ButtonCount() const { return static_cast<int>(buttons_.size()); }
  TOfficeGroupButton* Button(int index) const;
  // The button an arrow key moves to from `index` (the grid fills column by column); -1 when no button can
  // take the focus.
  int MakeStep(int index, int key) const;
  // Lays the buttons out in their grid.
  void ArrangeButtons();
  // Makes the buttons match the items: count, settings, values, the chosen one; then arranges them.
  void UpdateButtons();

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;

 private:
  friend class TOfficeGroupButton;
  friend class TOfficeGroupItems;
  void UpdateButton(int index);
  void applySettings(TOfficeGroupButton* button);
  void applySettingsToAll();
  void buttonClicked(TOfficeGroupButton* button);

  TOfficeGroupItems items_;
  std::vector<TOfficeGroupButton*> buttons_;
  int itemIndex_ = -1;
  int columns_ = 1;
  int margin_ = 10;
  QPointer<TvdImageList> images_;
  TColor selColor_ = clHighlight;
  int selWidth_ = 2;
  int textAreaHeight_ = 30;
  bool disabled3D_ = true;
  TORBTextPosition textPosition_ = orbtpBottom;
  bool square_ = false;
  bool useXPThemes_ = true;
  TORGCustomDrawEvent onCustomDraw_;
  bool updating_ = false;
};

}  // namespace vd
