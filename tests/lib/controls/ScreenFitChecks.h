// Checks of a window on a small or scaled screen, for the tests of every dialog: its whole frame on the area
// it was fitted into, a control brought into sight (scrolled to where the dialog scrolls) lying on that area
// and in the dialog's visible part, and the screen as the person sees it, saved as a picture.
#pragma once

#include <QImage>
#include <QRect>
#include <QScrollArea>
#include <QString>
#include <QWidget>

#include <string>

#include "lib/controls/vdScreenFit.h"
#include "tests/support/TestSandbox.h"

namespace vd::test {

// The small and scaled screens a dialog must fit, in device-independent pixels: 640 by 480; 1280 by 1024 at
// scale 2; 1280 by 800 at scale 2 (or 640 by 400).
struct TSmallScreen {
  QRect area;
  const char* name;
};
inline constexpr TSmallScreen kSmallScreens[] = {
    {QRect(0, 0, 640, 480), "640x480"},
    {QRect(0, 0, 640, 512), "1280x1024-scale2"},
    {QRect(0, 0, 640, 400), "640x400"},
};

// The window's fitter (every base form has one).
inline TDialogFit* dialogFit(QWidget& window) {
  return window.findChild<TDialogFit*>(QString(), Qt::FindDirectChildrenOnly);
}

// The window with its frame, where it stands on the screen.
inline QRect outerRect(QWidget& window) {
  const TDialogFit* fit = dialogFit(window);
  return window.geometry().marginsAdded(fit != nullptr ? fit->frame() : QMargins());
}

// Scrolls the control into sight where the dialog scrolls and tells whether it then lies whole on the area
// and in the part of the window that shows.
inline bool reachable(QWidget& control, const QRect& area) {
  QWidget& window = *control.window();
  if (const TDialogFit* fit = dialogFit(window); fit != nullptr && fit->Scroller() != nullptr) {
    QScrollArea& scroller = *fit->Scroller();
    if (scroller.widget() != nullptr && scroller.widget()->isAncestorOf(&control)) {
      // The whole control (ensureWidgetVisible brings only a text field's cursor into sight).
      const QPoint centre = control.mapTo(scroller.widget(), control.rect().center());
      scroller.ensureVisible(centre.x(), centre.y(), control.width() / 2 + 1, control.height() / 2 + 1);
      const QRect inView(control.mapTo(scroller.viewport(), QPoint(0, 0)), control.size());
      if (!scroller.viewport()->rect().contains(inView)) return false;
    }
  }
  const QRect onScreen(control.mapToGlobal(QPoint(0, 0)), control.size());
  return control.isVisible() && area.contains(onScreen) && window.geometry().contains(onScreen);
}

// The screen as the person sees it (the area in grey, the window where it stands), saved where a test's pictures
// go (picturePath: $VD_GRAB_DIR, else the test's sandbox).
inline void saveScreen(QWidget& window, const QRect& area, const std::string& name) {
  const qreal scale = window.devicePixelRatioF();  // a scaled screen's own pixels
  QImage screen(area.size() * scale, QImage::Format_RGB32);
  screen.setDevicePixelRatio(scale);
  screen.fill(Qt::darkGray);
  window.render(&screen, window.geometry().topLeft() - area.topLeft());
  screen.save(QString::fromStdString(picturePath(name + ".png").string()));
}

}  // namespace vd::test
