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
#include <QPointer>
#include <QRect>
#include <QSize>

#include <functional>

class QScrollArea;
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

// Keeps a dialog on the screen it opens on, with its whole frame: a dialog larger than the screen's available
// area (a fixed design on a small screen, or on a scaled one) shrinks to it as far as its content allows, and
// where its content cannot shrink so far (fixed places, a layout's least size) the content goes into a scroll
// area, so that every control can still be reached by mouse and by keys. It also brings a dialog that would
// stand partly off the screen (a place stored on a larger screen, a place its own code chose) back onto it.
// A dialog that fits is left as its code made it. Every base form gets one when its construction is finished
// (a main form that fits itself with TScreenFit excepted); give one to a plain Qt dialog before it shows.
class TDialogFit : public QObject {
  Q_OBJECT

 public:
  explicit TDialogFit(QWidget& dialog);

  // Fits the dialog into the area (screen coordinates, device-independent pixels) from now on instead of its
  // screen's available area: at once when it shows, else when it shows.
  void fitInto(const QRect& available);
  // The frame the dialog is fitted with: the window manager's once known, else the assumed one (none for a
  // window without a frame).
  QMargins frame() const;
  // The size the dialog's own code gave it, which it keeps where the screen has room.
  QSize Wanted() const { return wanted_; }
  // The scroll area the dialog's content went into when it could not shrink far enough; nil until then.
  QScrollArea* Scroller() const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QRect area() const;
  // The least size the content takes without scrolling.
  QSize leastSize() const;
  void fitSize();
  // The target grown by the scroll bars the content needs in it, within the room.
  QSize withScrollBars(QSize target, QSize room) const;
  void place(bool centre);
  void putContentInScroller();

  QWidget& dialog_;
  QRect pinned_;           // the area given by fitInto; empty: the screen's
  QSize wanted_;           // the size the dialog's code asked for
  QSize fitted_;           // the size fitting gave it last
  QSize originalMinimum_;  // the limits the dialog's code set, before fitting changed them
  QSize originalMaximum_;
  bool limitsKept_ = false;
  bool limitsChanged_ = false;
  bool fitting_ = false;  // the dialog's size and place changes being fitting's own
  QMargins fittedFrame_;
  QPointer<QWidget> scroller_;  // a QScrollArea
  QPointer<QWidget> content_;
  bool contentLaidOut_ = false;  // the content holds the dialog's layout (else its controls at fixed places)
};

}  // namespace vd
