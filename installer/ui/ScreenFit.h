// Keeps one of the installer's forms on its screen: at its designed client size where that fits, else
// shrunk to what the screen's available area leaves inside the window frame (never below a least size),
// centred there with the title bar on the screen. Made with the form, it fits it at once, again when the
// window manager's frame is known (the first show) and whenever the screen's available area changes
// (a panel comes or goes, another resolution or scale). The form's content copes with the smaller size:
// its pages scroll (TPageStack) while the buttons stay in sight.
#pragma once

#include <QMargins>
#include <QObject>
#include <QRect>
#include <QSize>

#include <functional>

class QWidget;

namespace vd {

class TScreenFit : public QObject {
  Q_OBJECT

 public:
  // `wanted` answers whether the form is still to be fitted (a form that is ending is left alone).
  TScreenFit(QWidget& form, QSize designed, std::function<bool()> wanted = {});

  // Fits the form into its screen's available area.
  void fit();
  // Fits the form into the area (screen coordinates, in device-independent pixels).
  void fitInto(const QRect& available);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QWidget& form_;
  QSize designed_;
  std::function<bool()> wanted_;
  bool fittedWhenShown_ = false;
};

}  // namespace vd
