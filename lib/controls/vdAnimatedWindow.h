// A small looping "please wait" animation that floats over a host control in a borderless, semi-transparent
// window of its own, which clicks go through and which never takes the focus. It follows its host, hides
// while the host's window moves or is not the active one, and never shows outside the host's visible part.
// Make one with ShowAnimatedWindowHere and drive it with StartAnimation and StopAnimation.
#pragma once

#include <QImage>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <cstdint>

#include "lib/controls/vdGraphicsTypes.h"

namespace vd {

class TvdImageList;

class TAnimatedWindow : public QWidget {
  Q_OBJECT

 public:
  // Owned by (and destroyed with) the owner; no border, never activated, transparent for input.
  explicit TAnimatedWindow(QWidget* owner);
  ~TAnimatedWindow() override;

  // The window shows.
  bool Visible() const { return isVisible(); }
  // Milliseconds per frame; 100.
  int AnimationInterval() const { return interval_; }
  void SetAnimationInterval(int value);
  // The animation's frames. Setting them starts again at the first frame and sizes the window to a frame.
  TvdImageList* Frames() const { return frames_; }
  void SetFrames(TvdImageList* value);
  // The first image gives each pixel's opacity (the mean of its red, green and blue); without a mask the
  // frames are opaque.
  TvdImageList* Mask() const { return mask_; }
  void SetMask(TvdImageList* value);
  // The top-left pixel of the first frame when there are frames; the drawing uses the mask, not this.
  TColor TransparentColor() const;
  void SetTransparentColor(TColor value);
  // The window's overall opacity, 0..255; 180 once the frames are set.
  uint8_t TransparentWindow() const { return opacity_; }
  void SetTransparentWindow(uint8_t value);
  // The control the animation sits on; its window is watched as well.
  QWidget* Host() const { return host_; }
  void SetHost(QWidget* host);

  void StartAnimation();
  void StopAnimation();
  bool Animating() const { return animating_; }
  int FrameIndex() const { return frameIndex_; }
  // What is put on the screen: the current frame with premultiplied alpha from the mask.
  const QImage& Composite() const { return composite_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  bool setUp();
  void nextFrame();
  void redraw();
  void reposition();
  void showAfterMoves();
  bool shouldShow() const;
  void hook(QWidget* widget);
  void unhook(QWidget* widget);

  QPointer<QWidget> host_;
  QPointer<QWidget> hostForm_;
  QPointer<TvdImageList> frames_;
  QPointer<TvdImageList> mask_;
  QTimer* timer_ = nullptr;
  QTimer showTimer_;
  QImage composite_;
  TColor transparentColor_ = clNone;
  int interval_ = 100;
  int frameCount_ = 0;
  int frameIndex_ = 0;
  uint8_t opacity_ = 255;
  bool animating_ = false;
  bool repositioning_ = false;
  bool clippedAway_ = false;
};

// The frame with each pixel's alpha the mean of the mask pixel's red, green and blue, and each colour channel
// alpha × channel / 255 (premultiplied), truncated; a null mask makes the frame opaque.
QImage ComposeAnimationFrame(const QImage& frame, const QImage& mask);

// A new animated window owned by the host, its centre at the screen point, shown without activation but not
// yet animating; nil without frames.
TAnimatedWindow* ShowAnimatedWindowHere(QWidget* host, int x, int y, TvdImageList* frames, TvdImageList* mask);

}  // namespace vd
