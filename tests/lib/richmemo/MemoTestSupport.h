// Shared by the memo's tests: a memo shown in an active offscreen window, and screenshots written to the
// test's output folder.
#pragma once

#include <QApplication>
#include <QImage>
#include <QString>
#include <QWidget>

#include <memory>
#include <string>

#include "lib/richmemo/vdRichMemo.h"

namespace vd::test {

// A memo of 640 by 400 pixels in a shown, active window, with the focus in its editor.
std::unique_ptr<TvdRichMemo> makeShownMemo();
// Processes pending events (posted state refreshes) a few times.
void settle();
// Grabs the widget and writes it as "<name>.png" where pictures for the eye go (test::picturePath); answers the
// file's path.
QString writeScreenshot(QWidget& widget, const QString& name);

}  // namespace vd::test
