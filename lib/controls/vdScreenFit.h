// Keeps a form on its screen: at its designed client size where that fits, else shrunk to what the screen's
// available area leaves inside the window frame (never below a least size), centred there with the whole
// frame, title bar included, on the screen. Made with the form, it fits it at once, again once the window
// manager's frame is known (it comes some time after the first show, and may change) and whenever the
// screen's available area changes (a panel comes or goes, another resolution or scale). Until the frame is
// known a usual title bar and border are assumed where the platform draws frames. A fixed form keeps the size
// it is given; a resizable one (`fixed` false) may be resized by the user afterwards. The form's content
// copes with the smaller size (the installer's pages scroll while their buttons stay in sight).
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
  TScreenFit(QWidget& form, QSize designed, std::function<bool()> wanted = {}, bool fixed = true);

  // Fits the form into its screen's available area.
  void fit();
  // Fits the form into the area (screen coordinates, in device-independent pixels).
  void fitInto(const QRect& available);
  // The frame the form is fitted with: the window manager's once known, else the assumed one.
  QMargins frame() const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QWidget& form_;
  QSize designed_;
  std::function<bool()> wanted_;
  bool fixed_;
  QRect area_;              // the area fitted into last; empty until then
  QMargins fittedFrame_;    // the frame that fit took
};

}  // namespace vd
