// The buttons of the question and message dialogs: a caption, a picture from an image list, a modal result
// that closes the dialog with that answer, and the default (Enter) and cancel (Escape) roles. Call
// installDialogKeys on a dialog so that Escape presses its cancel button and does nothing without one (or closes
// it as its close box does).
#pragma once

#include <QPointer>
#include <QPushButton>
#include <cstdint>
#include <string>

#include "lib/common/vdQuestionHandler.h"  // TModalResult
#include "lib/controls/vdImageList.h"

class QDialog;

namespace vd {

class TvdDialogButton : public QPushButton {
  Q_OBJECT

 public:
  explicit TvdDialogButton(QWidget* parent = nullptr);

  // "&Yes": an ampersand marks the access key.
  std::u16string Caption() const { return text().toStdU16String(); }
  void SetCaption(const std::u16string& caption);
  TModalResult ModalResult() const { return modalResult_; }
  void SetModalResult(TModalResult result) { modalResult_ = result; }
  // The list whose picture at ImageIndex the button shows; a list that goes away takes the picture along.
  TvdImageList* Images() const { return images_; }
  void SetImages(TvdImageList* images);
  int ImageIndex() const { return imageIndex_; }
  void SetImageIndex(int index);
  // Whether a picture is shown: a list is set and the index is 0 or more.
  bool ShowsImage() const { return images_ != nullptr && imageIndex_ >= 0; }
  bool Default() const { return isDefault(); }
  void SetDefault(bool value) { setDefault(value); }
  bool Cancel() const { return cancel_; }
  void SetCancel(bool value) { cancel_ = value; }

 private:
  void updateIcon();
  void pressed();

  TModalResult modalResult_ = mrNone;
  QPointer<TvdImageList> images_;
  int imageIndex_ = -1;
  bool cancel_ = false;
};

// What Escape does on a dialog: presses its visible, enabled cancel button, and without one does nothing (instead
// of closing the dialog; the close box still closes it with mrCancel); or does what the close box does, wherever the
// dialog has one.
enum class TEscapeKey : uint8_t { cancelButton, closeBox };
void installDialogKeys(QDialog* dialog, TEscapeKey escape = TEscapeKey::cancelButton);

}  // namespace vd
