/*
 * Paints the installer's pictures at run time with QPainter. drawMark puts the shared mark into
 * the box it is given, and the logo, the tray frames and the hint picture add their own parts
 * beside or over it. iconFromResource starts from encoded bytes instead, and can read the PNG that
 * installerIconResource writes. Nothing is kept between calls, but QPixmap needs the application
 * object to exist first.
 */
#include "installer/ui/InstallerPictures.h"

#include <QBuffer>
#include <QFont>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace vd {
namespace {

const QColor kMarkDark(0x1D, 0x4E, 0x89);
const QColor kMarkLight(0x3F, 0x8E, 0xDC);

// The product's mark: a rounded square with a "V" drawn as two strokes.
void drawMark(QPainter& painter, const QRectF& box) {
  // The caller's pen, brush and render hints come back with restore(), so callers that draw shapes
  // afterwards turn antialiasing on again.
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  QLinearGradient fill(box.topLeft(), box.bottomLeft());
  fill.setColorAt(0, kMarkLight);
  fill.setColorAt(1, kMarkDark);
  // At least one pixel wide: a 240-wide box gets 10, a 15-wide one gets 1 instead of 0.625.
  painter.setPen(QPen(kMarkDark.darker(130), std::max(1.0, box.width() / 24)));
  painter.setBrush(fill);
  const qreal radius = box.width() / 5;
  painter.drawRoundedRect(box, radius, radius);
  QPen stroke(Qt::white, box.width() / 7, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  painter.setPen(stroke);
  const qreal w = box.width();
  const qreal h = box.height();
  painter.drawPolyline(
      QPolygonF({box.topLeft() + QPointF(w * 0.27, h * 0.28), box.topLeft() + QPointF(w * 0.5, h * 0.74),
                 box.topLeft() + QPointF(w * 0.73, h * 0.28)}));
  painter.restore();
}

// The sizes a desktop's taskbar, switcher and title bar ask for.
constexpr int kIconSizes[] = {16, 22, 24, 32, 48, 64, 128, 256};

QPixmap markPicture(int size) {
  QPixmap picture(size, size);
  picture.fill(Qt::transparent);
  QPainter painter(&picture);
  // Leaves room for the half of the outline that falls outside the box: at 256 the margin is 8 and
  // 5 is needed, at 16 both are 0.5.
  const qreal margin = size / 32.0;
  drawMark(painter, QRectF(margin, margin, size - 2 * margin, size - 2 * margin));
  return picture;
}

}  // namespace

QIcon installerIcon() {
  QIcon icon;
  for (const int size : kIconSizes) icon.addPixmap(markPicture(size));
  return icon;
}

std::vector<std::uint8_t> installerIconResource() {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  markPicture(256).save(&buffer, "PNG");
  return {bytes.begin(), bytes.end()};
}

QIcon iconFromResource(const std::vector<std::uint8_t>& bytes) {
  QImage picture;
  if (bytes.empty() || !picture.loadFromData(bytes.data(), static_cast<int>(bytes.size()))) return {};
  QIcon icon;
  icon.addPixmap(QPixmap::fromImage(picture));
  for (const int size : kIconSizes) {
    // Sizes are made only by shrinking: a 48 by 48 picture gives 16, 22, 24 and 32 besides itself.
    if (size < picture.width() && size < picture.height())
      icon.addPixmap(QPixmap::fromImage(picture.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
  }
  return icon;
}

QPixmap installerLogo() {
  QPixmap logo(210, 48);
  logo.fill(Qt::transparent);
  QPainter painter(&logo);
  drawMark(painter, QRectF(2, 4, 40, 40));
  QFont font(QStringLiteral("Sans Serif"));
  // Set in pixels, not points, so the text fits the 48-pixel height whatever the screen's
  // resolution.
  font.setPixelSize(26);
  font.setBold(true);
  painter.setFont(font);
  painter.setPen(kMarkDark);
  painter.drawText(QRectF(50, 0, 160, 48), Qt::AlignVCenter | Qt::AlignLeft, QStringLiteral("Vendalore"));
  return logo;
}

std::vector<QPixmap> trayAnimationFrames() {
  // The still mark, then the mark with a light that circles its edge.
  constexpr int kFrames = 8;
  std::vector<QPixmap> frames;
  // The inclusive bound gives nine frames: frame 0 without the light, then eight with it.
  for (int i = 0; i <= kFrames; ++i) {
    QPixmap frame(16, 16);
    frame.fill(Qt::transparent);
    QPainter painter(&frame);
    drawMark(painter, QRectF(0.5, 0.5, 15, 15));
    if (i > 0) {
      // Steps of 45 degrees from the right edge; y grows downwards, so the light runs clockwise
      // and i = 3 puts it at the bottom (8, 13.5).
      const double angle = 2 * M_PI * (i - 1) / kFrames;
      painter.setRenderHint(QPainter::Antialiasing);
      painter.setPen(Qt::NoPen);
      painter.setBrush(QColor(0xFF, 0xC8, 0x3C));
      painter.drawEllipse(QPointF(8 + 5.5 * std::cos(angle), 8 + 5.5 * std::sin(angle)), 2.2, 2.2);
    }
    frames.push_back(frame);
  }
  return frames;
}

QPixmap hintPicture() {
  QPixmap picture(32, 32);
  picture.fill(Qt::transparent);
  QPainter painter(&picture);
  drawMark(painter, QRectF(1, 1, 24, 24));
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(QColor(0x2E, 0x8B, 0x3A), 1));
  painter.setBrush(QColor(0x4C, 0xB8, 0x5A));
  QPainterPath arrow;
  // Drawn after the mark, the arrow covers its lower right corner; the tip is at (24, 31).
  arrow.moveTo(21, 14);
  arrow.lineTo(27, 14);
  arrow.lineTo(27, 22);
  arrow.lineTo(31, 22);
  arrow.lineTo(24, 31);
  arrow.lineTo(17, 22);
  arrow.lineTo(21, 22);
  arrow.closeSubpath();
  painter.drawPath(arrow);
  return picture;
}

}  // namespace vd
