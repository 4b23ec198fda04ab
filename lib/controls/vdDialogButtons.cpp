/*
 * Turns a click on a dialog button into the dialog's answer, and Escape into a click on the cancel
 * button. The click looks up the window that holds the button and ends it with the button's modal
 * result. The key filter sets no result of its own: it clicks the button, so mouse and keyboard
 * take the same path, or it calls the dialog's close.
 */
#include "lib/controls/vdDialogButtons.h"

#include <QDialog>
#include <QEvent>
#include <QIcon>
#include <QKeyEvent>

#include "lib/controls/commonObjectsVisual.h"

namespace vd {

TvdDialogButton::TvdDialogButton(QWidget* parent) : QPushButton(parent) {
  connect(this, &QPushButton::clicked, this, &TvdDialogButton::pressed);
}

void TvdDialogButton::SetCaption(const std::u16string& caption) { setText(QString::fromStdU16String(caption)); }

void TvdDialogButton::SetImages(TvdImageList* images) {
  if (images_ == images) return;
  if (images_ != nullptr) disconnect(images_, nullptr, this, nullptr);
  images_ = images;
  // images_ is a QPointer and turns null with the list, but the icon already set on the button
  // would stay, so it is removed here.
  if (images != nullptr) connect(images, &QObject::destroyed, this, [this] { setIcon(QIcon()); });
  updateIcon();
}

void TvdDialogButton::SetImageIndex(int index) {
  imageIndex_ = index;
  updateIcon();
}

void TvdDialogButton::updateIcon() {
  if (!ShowsImage() || !images_->HasIndex(imageIndex_)) {
    setIcon(QIcon());
    return;
  }
  setIcon(QIcon(images_->GetPixmap(imageIndex_)));
  setIconSize(QSize(images_->Width(), images_->Height()));
}

void TvdDialogButton::pressed() {
  // A button left at mrNone keeps the dialog open.
  if (modalResult_ == mrNone) return;
  if (auto* form = qobject_cast<TvdCustomForm*>(window())) {
    form->SetModalResult(modalResult_);
  } else if (auto* dialog = qobject_cast<QDialog*>(window())) {
    dialog->done(modalResult_);
  }
}

namespace {

class DialogKeys : public QObject {
 public:
  DialogKeys(QDialog* dialog, TEscapeKey escape) : QObject(dialog), dialog_(dialog), escape_(escape) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::KeyPress) return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() != Qt::Key_Escape || key->modifiers() != Qt::NoModifier) return false;
    if (escape_ == TEscapeKey::closeBox && (dialog_->windowFlags() & Qt::WindowCloseButtonHint)) {
      dialog_->close();
      return true;
    }
    // findChildren also goes through nested widgets; the first usable cancel button wins.
    for (TvdDialogButton* button : watched->findChildren<TvdDialogButton*>()) {
      if (button->Cancel() && button->isVisible() && button->isEnabled()) {
        button->click();
        return true;
      }
    }
    // Escape is used up even when no button was pressed, because QDialog would otherwise reject
    // itself on it.
    return true;
  }

 private:
  QDialog* dialog_;
  TEscapeKey escape_;
};

}  // namespace

void installDialogKeys(QDialog* dialog, TEscapeKey escape) {
  if (dialog != nullptr) dialog->installEventFilter(new DialogKeys(dialog, escape));
}

}  // namespace vd
