// Shared by the tests of the memo's dialogs: steps run on a modal dialog once it is shown, so that a test
// can call a dialog's execute function and drive the dialog from the event loop it runs.
#pragma once

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <string>

namespace vd::test {

// Polls the event loop until a modal dialog whose class inherits `className` is the active modal widget and
// runs `step` on it once. After about ten seconds without one it reports a failure and closes whatever modal
// dialog is up, so that a test never hangs.
void whenModalDialog(const char* className, std::function<void(QWidget& dialog)> step);

template <class T>
void whenModal(std::function<void(T& dialog)> step) {
  whenModalDialog(T::staticMetaObject.className(), [step](QWidget& dialog) { step(static_cast<T&>(dialog)); });
}

// Writes the widget's picture as "<name>.png" next to the memo's screenshots (test::picturePath) and answers
// the path.
QString writeDialogScreenshot(QWidget& widget, const QString& name);

}  // namespace vd::test
