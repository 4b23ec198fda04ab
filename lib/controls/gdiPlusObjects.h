// Anti-aliased drawing for the info panels and the question dialog's speech bubble: a small GDI+-style object
// layer on QPainter (graphics, brushes, pen, string format), a canvas that carries ready-made brushes and a
// pen, and a control that double-buffers its painting into a 32-bit picture through such a canvas. Derive
// from TGDIPlusCustomControl and override Paint.
#pragma once

#include <QBrush>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QRectF>
#include <QWidget>
#include <cstdint>
#include <memory>

namespace vd {

// ---- Values ----------------------------------------------------------------------------------------------

// A colour as 0xAARRGGBB.
using TGPColor = uint32_t;
inline constexpr TGPColor makeGPColor(uint8_t alpha, uint8_t red, uint8_t green, uint8_t blue) {
  return (TGPColor{alpha} << 24) | (TGPColor{red} << 16) | (TGPColor{green} << 8) | TGPColor{blue};
}
inline constexpr TGPColor kGPOpaqueBlack = 0xFF000000u;
inline constexpr TGPColor kGPOpaqueWhite = 0xFFFFFFFFu;
QColor gpColorToQColor(TGPColor argb);

enum TGPWrapMode : uint8_t { WrapModeTile, WrapModeTileFlipX, WrapModeTileFlipY, WrapModeTileFlipXY, WrapModeClamp };
enum TGPHatchStyle : uint8_t { HatchStyleHorizontal = 0, HatchStyleVertical = 1 };
enum TGPSmoothingMode : uint8_t {
  SmoothingModeDefault = 0,
  SmoothingModeHighSpeed = 1,
  SmoothingModeHighQuality = 2,
  SmoothingModeNone = 3,
  SmoothingModeAntiAlias = 4
};
enum TGPTextRenderingHint : uint8_t {
  TextRenderingHintSystemDefault = 0,
  TextRenderingHintSingleBitPerPixelGridFit = 1,
  TextRenderingHintSingleBitPerPixel = 2,
  TextRenderingHintAntiAliasGridFit = 3,
  TextRenderingHintAntiAlias = 4,
  TextRenderingHintClearTypeGridFit = 5
};
enum TGPCompositingQuality : uint8_t {
  CompositingQualityDefault = 0,
  CompositingQualityHighSpeed = 1,
  CompositingQualityHighQuality = 2
};

// ---- String format ---------------------------------------------------------------------------------------

enum TGPStringAlignment : uint8_t { StringAlignmentNear = 0, StringAlignmentCenter = 1, StringAlignmentFar = 2 };
inline constexpr uint32_t StringFormatFlagsDirectionRightToLeft = 0x00000001;
inline constexpr uint32_t StringFormatFlagsNoWrap = 0x00001000;

// How a text is laid out in its rectangle. Near and far are the start and the end of the reading direction:
// near is the right edge when the direction flag is set.
struct TGPStringFormat {
  uint32_t flags = 0;
  TGPStringAlignment alignment = StringAlignmentNear;      // horizontal
  TGPStringAlignment lineAlignment = StringAlignmentNear;  // vertical

  bool rightToLeft() const { return (flags & StringFormatFlagsDirectionRightToLeft) != 0; }
  // Near, near, no flags.
  static TGPStringFormat GenericDefault() { return {}; }
};

// ---- Brushes and pen -------------------------------------------------------------------------------------

class TGPBrush {
 public:
  virtual ~TGPBrush() = default;
  virtual QBrush toQBrush() const = 0;
};

class TGDIPlusSolidBrush : public TGPBrush {
 public:
  explicit TGDIPlusSolidBrush(TGPColor color) : color_(color) {}
  TGPColor GetColor() const { return color_; }
  void SetColor(TGPColor color) { color_ = color; }
  QBrush toQBrush() const override;

 private:
  TGPColor color_;
};

class TGDIPlusHatchBrush : public TGPBrush {
 public:
  TGDIPlusHatchBrush(TGPHatchStyle style, TGPColor foreColor, TGPColor backColor)
      : style_(style), foreColor_(foreColor), backColor_(backColor) {}
  TGPHatchStyle GetHatchStyle() const { return style_; }
  TGPColor GetForegroundColor() const { return foreColor_; }
  TGPColor GetBackgroundColor() const { return backColor_; }
  QBrush toQBrush() const override;

 private:
  TGPHatchStyle style_;
  TGPColor foreColor_;
  TGPColor backColor_;
};

// A two-colour gradient along a direction over a rectangle: the first colour where the rectangle begins in
// that direction, the second where it ends; beyond that the wrap mode repeats it (tile, mirrored) or holds
// the end colours (clamp).
class TGDIPlusLinearGradientBrush : public TGPBrush {
 public:
  // Along the line from `start` to `end`.
  TGDIPlusLinearGradientBrush(QPointF start, QPointF end, TGPColor color1, TGPColor color2);
  // Over the rectangle at `angle` degrees clockwise from the x axis (the angle is not scaled with the
  // rectangle's aspect).
  TGDIPlusLinearGradientBrush(const QRectF& rect, TGPColor color1, TGPColor color2, double angle);

  TGPColor GetColor1() const { return color1_; }
  TGPColor GetColor2() const { return color2_; }
  void SetColors(TGPColor color1, TGPColor color2);
  TGPWrapMode GetWrapMode() const { return wrapMode_; }
  void SetWrapMode(TGPWrapMode mode) { wrapMode_ = mode; }
  QPointF Start() const { return start_; }
  QPointF End() const { return end_; }
  QBrush toQBrush() const override;

 private:
  QPointF start_;
  QPointF end_;
  TGPColor color1_;
  TGPColor color2_;
  TGPWrapMode wrapMode_ = WrapModeTile;
};

class TGDIPlusPen {
 public:
  TGDIPlusPen(TGPColor color, double width) : color_(color), width_(width) {}
  TGPColor GetColor() const { return color_; }
  void SetColor(TGPColor color) { color_ = color; }
  double GetWidth() const { return width_; }
  void SetWidth(double width) { width_ = width; }
  QPen toQPen() const;

 private:
  TGPColor color_;
  double width_;
};

// ---- Graphics and canvas ---------------------------------------------------------------------------------

// Drawing on one paint device. Angles are degrees, clockwise from the x axis as on the screen.
class TGPGraphics {
 public:
  explicit TGPGraphics(QPaintDevice* device);
  virtual ~TGPGraphics();
  TGPGraphics(const TGPGraphics&) = delete;
  TGPGraphics& operator=(const TGPGraphics&) = delete;

  QPainter& painter() { return painter_; }
  bool isActive() const { return painter_.isActive(); }

  void SetSmoothingMode(TGPSmoothingMode mode);
  TGPSmoothingMode GetSmoothingMode() const { return smoothingMode_; }
  void SetTextRenderingHint(TGPTextRenderingHint hint);
  TGPTextRenderingHint GetTextRenderingHint() const { return textRenderingHint_; }
  void SetCompositingQuality(TGPCompositingQuality quality) { compositingQuality_ = quality; }
  TGPCompositingQuality GetCompositingQuality() const { return compositingQuality_; }

  void FillRectangle(const TGPBrush& brush, const QRectF& rect);
  void DrawRectangle(const TGDIPlusPen& pen, const QRectF& rect);
  void FillPath(const TGPBrush& brush, const QPainterPath& path);
  void DrawPath(const TGDIPlusPen& pen, const QPainterPath& path);
  void DrawImage(const QPixmap& picture, const QRectF& rect);
  void SetClip(const QPainterPath& path);
  void ResetClip();

 private:
  QPainter painter_;
  TGPSmoothingMode smoothingMode_ = SmoothingModeDefault;
  TGPTextRenderingHint textRenderingHint_ = TextRenderingHintSystemDefault;
  TGPCompositingQuality compositingQuality_ = CompositingQualityDefault;
};

// Path building as GDI+ does it: each part is joined to the end of the previous one by a straight line.
void addPathArc(QPainterPath& path, const QRectF& rect, double startAngle, double sweepAngle);
void addPathBezier(QPainterPath& path, QPointF start, QPointF control1, QPointF control2, QPointF end);
QPainterPath rectanglePath(const QRectF& rect);

// A graphics with ready-made brushes and a pen, created and freed with it.
class TGDIPlusCanvas : public TGPGraphics {
 public:
  explicit TGDIPlusCanvas(QPaintDevice* device);

  TGDIPlusHatchBrush& HatchBrush() { return hatchBrush_; }
  TGDIPlusLinearGradientBrush& LinearGradientBrush() { return linearGradientBrush_; }
  TGDIPlusPen& Pen() { return pen_; }
  TGDIPlusSolidBrush& SolidBrush() { return solidBrush_; }
  // Called by the text routines before they measure or draw: anti-aliased text with grid fitting.
  virtual void PrepareText();

 private:
  TGDIPlusHatchBrush hatchBrush_;
  TGDIPlusLinearGradientBrush linearGradientBrush_;
  TGDIPlusPen pen_;
  TGDIPlusSolidBrush solidBrush_;
};

// ---- The control -----------------------------------------------------------------------------------------

// A control that paints into a 32-bit buffer of its client size through a canvas and then copies the buffer
// onto the screen. Override Paint and draw on Canvas(). Pixels the paint leaves transparent show the parent
// behind the control.
class TGDIPlusCustomControl : public QWidget {
  Q_OBJECT

 public:
  explicit TGDIPlusCustomControl(QWidget* parent = nullptr);
  ~TGDIPlusCustomControl() override;

  // The canvas on the buffer; valid at any time (a new one is made for every paint and resize).
  TGDIPlusCanvas& Canvas() { return *canvas_; }
  const QImage& Buffer() const { return buffer_; }

 protected:
  virtual void Paint() {}
  // Paints into the buffer (new canvas, high-quality smoothing, Paint) and copies the client-sized area onto
  // the target at (0, 0).
  virtual void PaintWindow(QPainter& target);
  // Clears the buffer to transparent; called before Paint when the control shows its parent through it.
  void ClearBuffer();
  virtual bool ClearsBufferBeforePaint() const { return false; }

  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void ResizeBuffer(QSize size);

  QImage buffer_;
  std::unique_ptr<TGDIPlusCanvas> canvas_;
};

}  // namespace vd
