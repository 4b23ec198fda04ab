// The program's multi-line text box with an input order (the reading order the user types in): it can carry
// that order inside its text as a reading-order prefix, and copies and pastes bidirectional text with its
// prefix through the program's clipboard. The identity dialog shows its message in one.
#pragma once

#include <QPlainTextEdit>
#include <optional>
#include <string>

#include "lib/common/commonTypes.h"
#include "lib/text/vdBiDiString.h"

namespace vd {

class TvdCustomMemo;

// What the memo keeps about its input order and its text.
struct TvdEditControlData {
  TvdInputOrder inputOrder = eioLeftToRight;
  bool inputOrderChanged = false;  // a change notification is still owed
  bool inputOrderInText = false;
  bool created = false;
  std::optional<std::u16string> cachedText;  // the text exactly as last set, until the user edits it
};

// The routines the product's edit controls share; the memo forwards to them.
std::u16string vdEditControl_getText(TvdCustomMemo& control, TvdEditControlData& data);
void vdEditControl_setText(TvdCustomMemo& control, TvdEditControlData& data, std::u16string_view text);
void vdEditControl_setInputOrder(TvdCustomMemo& control, TvdEditControlData& data, TvdInputOrder order);
// Shows the input order: right-to-left reading (when right-to-left languages can be shown) and the
// alignment swapped for right-to-left text. Only with the order in the text.
void vdEditControl_updateExStyle(TvdCustomMemo& control, TvdEditControlData& data);
// The order of a new control with the order in its text: "COM:editInitialInputOrder" 1 or 2, else for an
// empty text right to left when a right-to-left keyboard is installed and the current input language is
// Arabic or Hebrew; a text keeps its order.
void vdEditControl_updateInputOrderFromKeyboardLayout(TvdCustomMemo& control, TvdEditControlData& data);
// Copies (or cuts) the selection, with the order in the text given the input order's prefix. False when
// nothing is selected or the clipboard could not be written (a failed cut beeps and deletes nothing).
bool vdEditControl_wmCopyCut(TvdCustomMemo& control, TvdEditControlData& data, bool cut);
// Pastes the clipboard's text: over the whole text through the text setter (so the pasted order applies
// with the order in the text), elsewhere without its prefix in place of the selection.
bool vdEditControl_wmPaste(TvdCustomMemo& control, TvdEditControlData& data);
// A key released: Shift let go while only Ctrl is held marks an order change that the next focus gain
// reports.
void vdEditControl_keyUp(TvdCustomMemo& control, TvdEditControlData& data, int key,
                         Qt::KeyboardModifiers modifiers);

class TvdCustomMemo : public QPlainTextEdit, public IvdInputOrderControl {
  Q_OBJECT
  Q_PROPERTY(bool inputOrderInText READ InputOrderInText WRITE SetInputOrderInText)
  Q_PROPERTY(int inputOrder READ inputOrderValue WRITE setInputOrderValue)

 public:
  explicit TvdCustomMemo(QWidget* parent = nullptr);

  TvdInputOrder GetInputOrder() const override { return data_.inputOrder; }
  void SetInputOrder(TvdInputOrder order) override { vdEditControl_setInputOrder(*this, data_, order); }

  bool InputOrderInText() const { return data_.inputOrderInText; }
  void SetInputOrderInText(bool value);

  // The wide text: the text as last set while the user has not changed it, else what is shown (with the
  // order in the text, given the input order's prefix).
  std::u16string GetText() { return vdEditControl_getText(*this, data_); }
  void SetText(std::u16string_view text) { vdEditControl_setText(*this, data_, text); }
  void SetLines(const QStringList& lines);

  bool CopyToClipboard() { return vdEditControl_wmCopyCut(*this, data_, false); }
  bool CutToClipboard() { return vdEditControl_wmCopyCut(*this, data_, true); }
  bool PasteFromClipboard() { return vdEditControl_wmPaste(*this, data_); }

  // The inherited text, as shown.
  std::u16string shownText() const;
  void setShownText(const std::u16string& text);

  const TvdEditControlData& data() const { return data_; }

 signals:
  // The text or the input order changed (the control's OnChange).
  void Changed();

 protected:
  virtual void Change();
  void keyPressEvent(QKeyEvent* event) override;
  bool event(QEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void insertFromMimeData(const QMimeData* source) override;

 private:
  friend void vdEditControl_setText(TvdCustomMemo&, TvdEditControlData&, std::u16string_view);
  int inputOrderValue() const { return data_.inputOrder; }
  void setInputOrderValue(int value) { SetInputOrder(value == eioRightToLeft ? eioRightToLeft : eioLeftToRight); }
  void createWnd();

  TvdEditControlData data_;
  bool settingText_ = false;
};

class TvdMemo : public TvdCustomMemo {
  Q_OBJECT

 public:
  explicit TvdMemo(QWidget* parent = nullptr) : TvdCustomMemo(parent) {}
};

}  // namespace vd
