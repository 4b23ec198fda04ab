// A modal message box with the picture of its kind, the message in a borderless read-only memo and any
// number of captioned buttons stacked one above the other. Call vdMultiDialog; it answers the index of the
// pressed button, or -1 when the dialog was closed without one.
#pragma once

#include <QLabel>
#include <QPushButton>
#include <QWidget>
#include <cstdint>
#include <string>
#include <vector>

#include "lib/controls/commonObjectsVisual.h"
#include "lib/controls/vdEdit.h"

namespace vd {

class TfrmIdentityDialog : public TvdForm {
  Q_OBJECT

 public:
  // The dialog belongs to the given window (nil: none).
  explicit TfrmIdentityDialog(QWidget* parentWindow);

  // Kind 0 warning, 1 error, 2 information, 3 confirmation; any other kind keeps the application's title
  // as the caption and shows no picture. One button per caption, in order; the first is the default.
  void Setup(const std::u16string& text, uint8_t kind, const std::vector<std::u16string>& buttons);

  // The index of the pressed button; -1 until one is pressed.
  int Result() const { return result_; }
  const std::vector<QPushButton*>& Buttons() const { return buttons_; }
  const std::u16string& Message() const { return message_; }

  TvdMemo* Memo = nullptr;
  QWidget* panelImg = nullptr;
  QLabel* Image = nullptr;
  QWidget* panelButtons = nullptr;

 protected:
  void DoCreate() override;
  void showEvent(QShowEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void layOut();
  void sizeMemo(const QFont& font);

  QWidget* parentWindow_ = nullptr;
  std::u16string message_;
  std::vector<QPushButton*> buttons_;
  int result_ = -1;
};

// Shows the dialog over the active window and answers the pressed button's index, -1 when it was closed
// by its close box or Escape. The dialog is freed also when showing it fails.
int vdMultiDialog(const std::u16string& text, uint8_t kind, const std::vector<std::u16string>& buttons);

}  // namespace vd
