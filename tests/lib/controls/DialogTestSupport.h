// Helpers of the dialogs' tests: act on a modal dialog once it is shown (the test presses its buttons or
// keys from there), find its buttons, and name files in the build folder for screenshots.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QTimer>
#include <functional>
#include <type_traits>

#include "lib/controls/commonObjectsVisual.h"
#include "lib/controls/vdDialogButtons.h"
#include "tests/support/TestSandbox.h"

namespace vd::test {

// Runs `act` on the modal dialog of that class once it is shown; fails the test (and closes whatever is
// shown) when none comes up.
template <class Form = TvdCustomForm>
void whenShown(const std::function<void(std::type_identity_t<Form>& form)>& act) {
  QTimer::singleShot(0, [act] {
    auto* form = qobject_cast<Form*>(QApplication::activeModalWidget());
    if (form == nullptr) {
      ADD_FAILURE() << "no dialog is shown";
      if (QWidget* other = QApplication::activeModalWidget()) other->close();
      return;
    }
    act(*form);
  });
}

inline TvdDialogButton* buttonWithResult(QWidget& form, int result) {
  for (TvdDialogButton* button : form.findChildren<TvdDialogButton*>()) {
    if (button->ModalResult() == result) return button;
  }
  return nullptr;
}

// A key pressed where the dialog has its focus.
inline void pressKey(QWidget& form, int key) {
  QWidget* target = form.focusWidget() != nullptr ? form.focusWidget() : &form;
  QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier);
  QApplication::sendEvent(target, &down);
}

// Where a test keeps a picture of a dialog for a person to look at.
inline QString pictureFile(const char* name) { return QString::fromStdString(picturePath(name).string()); }

}  // namespace vd::test
