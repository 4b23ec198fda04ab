#include "lib/controls/gdiPlusObjects.h"

#include <QLinearGradient>
#include <QPaintEvent>
#include <QResizeEvent>
#include <algorithm>
#include <cmath>
#include <numbers>

namespace vd {

QColor gpColorToQColor(TGPColor argb) {
  return QColor((argb >> 16) & 0xFF, (argb >> 8) & 0xFF, argb & 0xFF, (argb >> 24) & 0xFF);
}

// ---- Brushes and pen -------------------------------------------------------------------------------------

QBrush TGDIPlusSolidBrush::toQBrush() const { return QBrush(gpColorToQColor(color_)); }

QBrush TGDIPlusHatchBrush::toQBrush() const {
  // Qt draws the hatch lines on a transparent ground; the ground colour is laid under them by FillRectangle
  // and FillPath, which know the area.
  return QBrush(gpColorToQColor(foreColor_), style_ == HatchStyleHorizontal ? Qt::HorPattern : Qt::VerPattern);
}

TGDIPlusLinearGradientBrush::TGDIPlusLinearGradientBrush(QPointF start, QPointF end, TGPColor color1,
                                                         TGPColor color2)
    : start_(start), end_(end), color1_(color1), color2_(color2) {}

TGDIPlusLinearGradientBrush::TGDIPlusLinearGradientBrush(const QRectF& rect, TGPColor color1, TGPColor color2,
                                                         double angle)
    : color1_(color1), color2_(color2) {
  // The gradient runs along the angle's direction from the rectangle's first corner in that direction to its
  // last one, so that the whole rectangle lies between the two end colours.
  const double radians = angle * std::numbers::pi / 180.0;
  const QPointF direction(std::cos(radians), std::sin(radians));
  const double halfLength =
      (std::abs(rect.width() * direction.x()) + std::abs(rect.height() * direction.y())) / 2.0;
  start_ = rect.center() - direction * halfLength;
  end_ = rect.center() + direction * halfLength;
}

void TGDIPlusLinearGradientBrush::SetColors(TGPColor color1, TGPColor color2) {
  color1_ = color1;
  color2_ = color2;
}

QBrush TGDIPlusLinearGradientBrush::toQBrush() const {
  QLinearGradient gradient(start_, end_);
  gradient.setColorAt(0.0, gpColorToQColor(color1_));
  gradient.setColorAt(1.0, gpColorToQColor(color2_));
  switch (wrapMode_) {
    case WrapModeTile: gradient.setSpread(QGradient::RepeatSpread); break;
    case WrapModeClamp: gradient.setSpread(QGradient::PadSpread); break;
    default: gradient.setSpread(QGradient::ReflectSpread); break;
  }
  return QBrush(gradient);
}

QPen TGDIPlusPen::toQPen() const {
  QPen pen(gpColorToQColor(color_));
  pen.setWidthF(width_);
  pen.setJoinStyle(Qt::MiterJoin);
  return pen;
}

// ---- Graphics --------------------------------------------------------------------------------------------

TGPGraphics::TGPGraphics(QPaintDevice* device) { painter_.begin(device); }

TGPGraphics::~TGPGraphics() {
  if (painter_.isActive()) painter_.end();
}

void TGPGraphics::SetSmoothingMode(TGPSmoothingMode mode) {
  smoothingMode_ = mode;
  painter_.setRenderHint(QPainter::Antialiasing,
                         mode == SmoothingModeHighQuality || mode == SmoothingModeAntiAlias);
}

void TGPGraphics::SetTextRenderingHint(TGPTextRenderingHint hint) {
  textRenderingHint_ = hint;
  painter_.setRenderHint(QPainter::TextAntialiasing, hint != TextRenderingHintSingleBitPerPixelGridFit &&
                                                         hint != TextRenderingHintSingleBitPerPixel);
}

namespace {

// A hatch needs its ground colour under the lines.
void fillUnderHatch(QPainter& painter, const TGPBrush& brush, const QPainterPath& area) {
  if (const auto* hatch = dynamic_cast<const TGDIPlusHatchBrush*>(&brush)) {
    painter.fillPath(area, gpColorToQColor(hatch->GetBackgroundColor()));
  }
}

}  // namespace

void TGPGraphics::FillRectangle(const TGPBrush& brush, const QRectF& rect) { FillPath(brush, rectanglePath(rect)); }

void TGPGraphics::DrawRectangle(const TGDIPlusPen& pen, const QRectF& rect) { DrawPath(pen, rectanglePath(rect)); }

void TGPGraphics::FillPath(const TGPBrush& brush, const QPainterPath& path) {
  fillUnderHatch(painter_, brush, path);
  painter_.fillPath(path, brush.toQBrush());
}

void TGPGraphics::DrawPath(const TGDIPlusPen& pen, const QPainterPath& path) {
  painter_.strokePath(path, pen.toQPen());
}

void TGPGraphics::DrawImage(const QPixmap& picture, const QRectF& rect) {
  painter_.drawPixmap(rect, picture, QRectF(picture.rect()));
}

void TGPGraphics::SetClip(const QPainterPath& path) { painter_.setClipPath(path); }

void TGPGraphics::ResetClip() { painter_.setClipping(false); }

void addPathArc(QPainterPath& path, const QRectF& rect, double startAngle, double sweepAngle) {
  // An arc of no size is its corner point, so that a rounding of 0 gives square corners.
  if (rect.width() <= 0 || rect.height() <= 0) {
    if (path.elementCount() == 0) {
      path.moveTo(rect.center());
    } else {
      path.lineTo(rect.center());
    }
    return;
  }
  // Qt counts angles counter-clockwise; GDI+ clockwise on the screen.
  if (path.elementCount() == 0) path.arcMoveTo(rect, -startAngle);
  path.arcTo(rect, -startAngle, -sweepAngle);
}

void addPathBezier(QPainterPath& path, QPointF start, QPointF control1, QPointF control2, QPointF end) {
  if (path.elementCount() == 0) {
    path.moveTo(start);
  } else {
    path.lineTo(start);
  }
  path.cubicTo(control1, control2, end);
}

QPainterPath rectanglePath(const QRectF& rect) {
  QPainterPath path;
  path.addRect(rect);
  return path;
}

// ---- Canvas ----------------------------------------------------------------------------------------------

TGDIPlusCanvas::TGDIPlusCanvas(QPaintDevice* device)
    : TGPGraphics(device),
      hatchBrush_(HatchStyleHorizontal, kGPOpaqueWhite, kGPOpaqueBlack),
      linearGradientBrush_(QPointF(0, 0), QPointF(100, 0), kGPOpaqueWhite, kGPOpaqueBlack),
      pen_(kGPOpaqueBlack, 1),
      solidBrush_(kGPOpaqueWhite) {
  SetCompositingQuality(CompositingQualityHighSpeed);
}

void TGDIPlusCanvas::PrepareText() { SetTextRenderingHint(TextRenderingHintAntiAliasGridFit); }

// ---- The control -----------------------------------------------------------------------------------------

TGDIPlusCustomControl::TGDIPlusCustomControl(QWidget* parent) : QWidget(parent) { ResizeBuffer(size()); }

TGDIPlusCustomControl::~TGDIPlusCustomControl() { canvas_.reset(); }

void TGDIPlusCustomControl::ResizeBuffer(QSize size) {
  canvas_.reset();
  // A painter cannot work on an empty picture, so the buffer keeps at least one pixel.
  buffer_ = QImage(std::max(1, size.width()), std::max(1, size.height()), QImage::Format_ARGB32_Premultiplied);
  buffer_.fill(Qt::transparent);
  canvas_ = std::make_unique<TGDIPlusCanvas>(&buffer_);
}

void TGDIPlusCustomControl::ClearBuffer() {
  QPainter& painter = canvas_->painter();
  const QPainter::CompositionMode mode = painter.compositionMode();
  painter.setCompositionMode(QPainter::CompositionMode_Source);
  painter.fillRect(buffer_.rect(), Qt::transparent);
  painter.setCompositionMode(mode);
}

void TGDIPlusCustomControl::PaintWindow(QPainter& target) {
  // A picture takes one painter at a time: the old canvas goes before the new one begins.
  canvas_.reset();
  canvas_ = std::make_unique<TGDIPlusCanvas>(&buffer_);
  if (ClearsBufferBeforePaint()) ClearBuffer();
  canvas_->SetSmoothingMode(SmoothingModeHighQuality);
  Paint();
  // The buffer is read only once no painter works on it any more.
  canvas_.reset();
  target.drawImage(QPoint(0, 0), buffer_, QRect(0, 0, width(), height()));
  canvas_ = std::make_unique<TGDIPlusCanvas>(&buffer_);
}

void TGDIPlusCustomControl::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  PaintWindow(painter);
}

void TGDIPlusCustomControl::resizeEvent(QResizeEvent* event) { ResizeBuffer(event->size()); }

}  // namespace vd
