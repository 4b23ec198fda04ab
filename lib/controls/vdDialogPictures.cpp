/*
 * Paints the pictures of the question dialogs with QPainter, from a name alone. The prefix of the
 * name picks the painter: the mascot, a 32-pixel badge or a 16-pixel button picture. Mascot, icon
 * and help button share drawBadge, which takes its colours from kindPalette and puts drawSign on
 * top, so a change there shows in all three. Each picture is painted anew on a transparent image,
 * and no finished picture is kept between calls.
 */
#include "lib/controls/vdDialogPictures.h"

#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <functional>
#include <map>
#include <string>

namespace vd {
namespace {

enum class Kind { question, information, warning, error };

QImage blank(int width, int height) {
  // QImage leaves its pixels uninitialised, so the fill is needed: without it the parts that no
  // shape covers would show leftover data.
  QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  return image;
}

struct Palette {
  QColor light;
  QColor dark;
};

Palette kindPalette(Kind kind) {
  switch (kind) {
    case Kind::question: return {QColor(0x6F, 0xB2, 0xF5), QColor(0x1D, 0x5C, 0xB5)};
    case Kind::information: return {QColor(0x7C, 0xC4, 0xF2), QColor(0x16, 0x6E, 0xB0)};
    case Kind::warning: return {QColor(0xFF, 0xDA, 0x5C), QColor(0xE8, 0x96, 0x0C)};
    case Kind::error: return {QColor(0xF4, 0x7A, 0x62), QColor(0xB3, 0x1E, 0x10)};
  }
  // Reached only by a value outside the enum; both colours are then invalid QColor objects.
  return {};
}

// The sign of a kind, white (black on the warning's yellow), centred in the square.
void drawSign(QPainter& painter, Kind kind, const QRectF& square) {
  // The measures below are shares of the side s, so one sign serves the 26-pixel badge of the
  // mascot, the 30-pixel one of the icon and the 15-pixel one of the help button.
  const double s = square.width();
  const QPointF c = square.center();
  const QColor ink = kind == Kind::warning ? QColor(0x3A, 0x2A, 0x00) : Qt::white;
  painter.setPen(Qt::NoPen);
  painter.setBrush(ink);
  switch (kind) {
    case Kind::question: {
      QFont font(QStringLiteral("DejaVu Sans"));
      font.setBold(true);
      // The cast drops the fraction: a side of 26 gives 18 pixels, 30 gives 21 and 15 gives 10.
      font.setPixelSize(static_cast<int>(s * 0.72));
      painter.setFont(font);
      // Text is drawn with the pen and not with the brush, so the pen switched off above has to
      // come back for this sign.
      painter.setPen(ink);
      painter.drawText(square.translated(0, s * 0.03), Qt::AlignCenter, QStringLiteral("?"));
      break;
    }
    case Kind::information:
      painter.drawEllipse(QPointF(c.x(), square.top() + s * 0.26), s * 0.09, s * 0.09);
      painter.drawRoundedRect(QRectF(c.x() - s * 0.075, square.top() + s * 0.40, s * 0.15, s * 0.40), s * 0.04,
                              s * 0.04);
      break;
    case Kind::warning:
      painter.drawRoundedRect(QRectF(c.x() - s * 0.07, square.top() + s * 0.30, s * 0.14, s * 0.38), s * 0.05,
                              s * 0.05);
      painter.drawEllipse(QPointF(c.x(), square.top() + s * 0.80), s * 0.08, s * 0.08);
      break;
    case Kind::error: {
      QPen pen(ink, s * 0.13, Qt::SolidLine, Qt::RoundCap);
      painter.setPen(pen);
      const double d = s * 0.2;
      painter.drawLine(c + QPointF(-d, -d), c + QPointF(d, d));
      painter.drawLine(c + QPointF(d, -d), c + QPointF(-d, d));
      break;
    }
  }
}

// A round badge (a triangle for warnings) in the kind's colours with its sign.
void drawBadge(QPainter& painter, Kind kind, const QRectF& square, double outline) {
  const Palette colours = kindPalette(kind);
  QLinearGradient fill(square.topLeft(), square.bottomLeft());
  fill.setColorAt(0, colours.light);
  fill.setColorAt(1, colours.dark);
  painter.setBrush(fill);
  painter.setPen(QPen(colours.dark.darker(130), outline));
  if (kind == Kind::warning) {
    const double s = square.width();
    QPainterPath triangle;
    triangle.moveTo(square.left() + s / 2, square.top() + s * 0.04);
    triangle.lineTo(square.right() - s * 0.02, square.bottom() - s * 0.06);
    triangle.lineTo(square.left() + s * 0.02, square.bottom() - s * 0.06);
    triangle.closeSubpath();
    painter.drawPath(triangle);
  } else {
    // Half of a stroke lies outside the path it follows, so the ellipse is drawn in by that half
    // to keep the outline within the square: 0.6 on each side for an outline of 1.2.
    painter.drawEllipse(square.adjusted(outline / 2, outline / 2, -outline / 2, -outline / 2));
  }
  // The sign goes on last, over the fill. It leaves its own pen and brush in the painter, so a
  // caller that draws on must set both again.
  drawSign(painter, kind, square);
}

// ---- The mascot ------------------------------------------------------------------------------------------

QImage drawMascot(Kind kind) {
  // The shapes are painted from back to front, later ones covering earlier ones, at fixed
  // positions in an 81 × 98 picture. Changing the two size constants moves the edges of the image
  // but does not scale the drawing.
  QImage image = blank(kMascotWidth, kMascotHeight);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  const QColor outline(0x3B, 0x6E, 0x12);

  // Shadow and feet.
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0, 0, 0, 45));
  p.drawEllipse(QPointF(38, 93), 25, 4);
  p.setBrush(QColor(0xF2, 0x9A, 0x1F));
  p.setPen(QPen(QColor(0xB8, 0x63, 0x08), 1));
  p.drawEllipse(QPointF(28, 89), 7, 3.5);
  p.drawEllipse(QPointF(48, 89), 7, 3.5);

  // Wings behind the body.
  p.setBrush(QColor(0x6C, 0xA8, 0x24));
  p.setPen(QPen(outline, 1.2));
  // save and restore keep the shift and the turn to this one wing; what follows is placed in
  // picture coordinates again.
  p.save();
  p.translate(13, 64);
  // Positive angles turn clockwise on the screen. At -35 the top of this wing leans outwards, as
  // if raised, when the mascot tells something; at 20 its lower end stands out instead. The other
  // wing is raised the same way at 40 for a question.
  p.rotate(kind == Kind::information ? -35 : 20);
  p.drawEllipse(QPointF(0, 0), 6, 12);
  p.restore();
  p.save();
  p.translate(63, 64);
  p.rotate(kind == Kind::question ? 40 : -20);
  p.drawEllipse(QPointF(0, 0), 6, 12);
  p.restore();

  // Body.
  QRadialGradient body(QPointF(30, 46), 40);
  body.setColorAt(0, QColor(0xC8, 0xEA, 0x62));
  body.setColorAt(0.6, QColor(0x8C, 0xC6, 0x34));
  body.setColorAt(1, QColor(0x5A, 0x94, 0x1A));
  p.setBrush(body);
  p.setPen(QPen(outline, 1.5));
  QPainterPath egg;
  // The outline runs from the top (38, 28) down the right side to (38, 90) and up the left side
  // back to its start, so it is closed without closeSubpath.
  egg.moveTo(38, 28);
  egg.cubicTo(60, 28, 67, 52, 66, 66);
  egg.cubicTo(65, 82, 52, 90, 38, 90);
  egg.cubicTo(24, 90, 11, 82, 10, 66);
  egg.cubicTo(9, 52, 16, 28, 38, 28);
  p.drawPath(egg);

  // Belly.
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0xF6, 0xF9, 0xDF));
  p.drawEllipse(QPointF(38, 70), 17, 17);

  // Tuft.
  p.setBrush(QColor(0x5A, 0x94, 0x1A));
  p.setPen(QPen(outline, 1));
  // Each leaf is drawn upright with its root at the origin; translate puts the root on the head
  // and rotate fans the leaves out, 28 degrees to either side of the middle one.
  for (double angle : {-28.0, 0.0, 28.0}) {
    p.save();
    p.translate(38, 30);
    p.rotate(angle);
    QPainterPath leaf;
    leaf.moveTo(0, 0);
    leaf.quadTo(5, -6, 0, -12);
    leaf.quadTo(-5, -6, 0, 0);
    p.drawPath(leaf);
    p.restore();
  }

  // Eyes, looking towards the speech bubble on the right.
  p.setBrush(Qt::white);
  p.setPen(QPen(outline, 1.2));
  p.drawEllipse(QPointF(29, 47), 7.5, 8.5);
  p.drawEllipse(QPointF(47, 47), 7.5, 8.5);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0x1E, 0x1E, 0x1E));
  // Shifts the pupils and their highlights together: 2 pixels to the right, or straight ahead in
  // an error.
  const double look = kind == Kind::error ? 0 : 2;
  p.drawEllipse(QPointF(29 + look, 48), 3.8, 4.2);
  p.drawEllipse(QPointF(47 + look, 48), 3.8, 4.2);
  p.setBrush(Qt::white);
  p.drawEllipse(QPointF(30.5 + look, 46.3), 1.2, 1.2);
  p.drawEllipse(QPointF(48.5 + look, 46.3), 1.2, 1.2);

  // Brows: one raised when asking, both raised in a warning, worried in an error; none when telling.
  p.setPen(QPen(outline, 1.8, Qt::SolidLine, Qt::RoundCap));
  switch (kind) {
    case Kind::question:
      p.drawLine(QPointF(23, 37), QPointF(33, 37));
      p.drawLine(QPointF(42, 34), QPointF(52, 36));
      break;
    case Kind::warning:
      p.drawLine(QPointF(23, 35), QPointF(33, 34));
      p.drawLine(QPointF(43, 34), QPointF(53, 35));
      break;
    case Kind::error:
      p.drawLine(QPointF(23, 35), QPointF(33, 38));
      p.drawLine(QPointF(43, 38), QPointF(53, 35));
      break;
    case Kind::information: break;
  }

  // Beak.
  QPainterPath beak;
  beak.moveTo(33, 57);
  beak.lineTo(43, 57);
  // The tip lies at y = 64, and 2 pixels higher in an error, which makes the beak flatter.
  beak.quadTo(40, 62, 38, kind == Kind::error ? 62 : 64);
  beak.quadTo(36, 62, 33, 57);
  p.setBrush(QColor(0xF5, 0xA2, 0x23));
  p.setPen(QPen(QColor(0xB8, 0x63, 0x08), 1));
  p.drawPath(beak);

  // The sign of the kind in a badge above the shoulder.
  drawBadge(p, kind, QRectF(53, 2, 26, 26), 1.5);
  return image;
}

// ---- Icons -----------------------------------------------------------------------------------------------

QImage drawIcon32(Kind kind) {
  QImage image = blank(32, 32);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  drawBadge(p, kind, QRectF(1, 1, 30, 30), 1.2);
  return image;
}

// ---- Button pictures -------------------------------------------------------------------------------------

const QColor kGreen(0x2E, 0x9B, 0x2E);
const QColor kRed(0xD4, 0x3A, 0x2A);
const QColor kBlue(0x2A, 0x6F, 0xD0);

void drawCheck(QPainter& p, QPointF at, const QColor& colour, double width) {
  p.setPen(QPen(colour, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(Qt::NoBrush);
  QPainterPath check;
  check.moveTo(at + QPointF(-5, 0.5));
  check.lineTo(at + QPointF(-1.5, 4));
  check.lineTo(at + QPointF(5, -3.5));
  p.drawPath(check);
}

void drawCross(QPainter& p, QPointF at, double half, const QColor& colour, double width) {
  p.setPen(QPen(colour, width, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(at + QPointF(-half, -half), at + QPointF(half, half));
  p.drawLine(at + QPointF(half, -half), at + QPointF(-half, half));
}

// direction must have the length 1, since the head's size comes from the factors 4 and 3. For the
// tip (12, 2.8) and the direction (1, 0) the normal is (0, 1) and the other corners are (8, 5.8)
// and (8, -0.2).
void drawArrowHead(QPainter& p, QPointF tip, QPointF direction, const QColor& colour) {
  const QPointF normal(-direction.y(), direction.x());
  QPainterPath head;
  head.moveTo(tip);
  head.lineTo(tip - direction * 4 + normal * 3);
  head.lineTo(tip - direction * 4 - normal * 3);
  head.closeSubpath();
  p.setPen(Qt::NoPen);
  p.setBrush(colour);
  p.drawPath(head);
}

QImage drawButtonPicture(const std::function<void(QPainter&)>& draw) {
  QImage image = blank(16, 16);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  draw(p);
  return image;
}

QImage drawButton(std::string_view name) {
  if (name == "DIALOG_MROK") return drawButtonPicture([](QPainter& p) { drawCheck(p, QPointF(8, 8), kGreen, 2.6); });
  if (name == "DIALOG_MRYES") {
    return drawButtonPicture([](QPainter& p) {
      p.setPen(QPen(kGreen.darker(130), 1));
      p.setBrush(kGreen.lighter(115));
      p.drawEllipse(QPointF(8, 8), 7, 7);
      drawCheck(p, QPointF(8, 8), Qt::white, 2.0);
    });
  }
  if (name == "DIALOG_MRYESTOALL") {
    return drawButtonPicture([](QPainter& p) {
      drawCheck(p, QPointF(7, 6), kGreen.lighter(140), 2.2);
      drawCheck(p, QPointF(9, 10), kGreen, 2.4);
    });
  }
  if (name == "DIALOG_MRCANCEL_MRNO_MRABORT") {
    return drawButtonPicture([](QPainter& p) { drawCross(p, QPointF(8, 8), 4.5, kRed, 2.6); });
  }
  if (name == "DIALOG_MRNOTOALL") {
    return drawButtonPicture([](QPainter& p) {
      drawCross(p, QPointF(6, 6), 3.5, kRed.lighter(140), 2.0);
      drawCross(p, QPointF(10, 10), 3.5, kRed, 2.2);
    });
  }
  if (name == "DIALOG_MRRETRY") {
    return drawButtonPicture([](QPainter& p) {
      p.setPen(QPen(kBlue, 2, Qt::SolidLine, Qt::RoundCap));
      p.setBrush(Qt::NoBrush);
      // Qt counts arc angles in sixteenths of a degree, counter-clockwise from three o'clock. This
      // arc starts at the top, (8, 3), and runs over the left side and the bottom to the right,
      // which leaves the upper right quarter open for the arrow head.
      p.drawArc(QRectF(3, 3, 10, 10), 90 * 16, 270 * 16);
      drawArrowHead(p, QPointF(12, 2.8), QPointF(1, 0), kBlue);
    });
  }
  if (name == "DIALOG_MRIGNORE") {
    return drawButtonPicture([](QPainter& p) {
      const QColor grey(0x70, 0x70, 0x70);
      p.setPen(QPen(grey, 1.8, Qt::SolidLine, Qt::RoundCap));
      p.setBrush(Qt::NoBrush);
      // The upper half of an ellipse centred on (7.5, 11); the arrow head sits on its right end
      // and points down.
      p.drawArc(QRectF(2.5, 5, 10, 12), 0, 180 * 16);
      drawArrowHead(p, QPointF(12.5, 12.5), QPointF(0, 1), grey);
      p.setPen(Qt::NoPen);
      p.setBrush(grey);
      p.drawEllipse(QPointF(7.5, 13.5), 1.5, 1.5);
    });
  }
  if (name == "DIALOG_MRHELP") {
    return drawButtonPicture([](QPainter& p) { drawBadge(p, Kind::question, QRectF(0.5, 0.5, 15, 15), 1); });
  }
  if (name == "DIALOG_MRALL") {
    return drawButtonPicture([](QPainter& p) {
      p.setPen(QPen(kBlue, 1));
      p.setBrush(Qt::white);
      // The squares start at 1.5, 4.5 and 7.5, and their white fill hides part of the one before.
      // The last ends at 15.5, just inside the 16 pixels.
      for (int i = 0; i < 3; ++i) p.drawRect(QRectF(1.5 + 3 * i, 1.5 + 3 * i, 8, 8));
    });
  }
  return QImage();
}

}  // namespace

QImage drawDialogPicture(std::string_view name) {
  // The transparent comparison std::less<> lets find take a string_view without building a
  // std::string.
  static const std::map<std::string, Kind, std::less<>> kinds = {
      {"QUESTION", Kind::question}, {"INFORMATION", Kind::information}, {"WARNING", Kind::warning},
      {"ERROR", Kind::error}};
  constexpr std::string_view mascot = "VDL_DIALOG_";
  constexpr std::string_view icon = "DIALOG_";
  if (name.starts_with(mascot)) {
    const auto kind = kinds.find(name.substr(mascot.size()));
    return kind == kinds.end() ? QImage() : drawMascot(kind->second);
  }
  if (name.starts_with(icon)) {
    const auto kind = kinds.find(name.substr(icon.size()));
    // Button names begin with DIALOG_ too, so an unknown rest is no failure here: "MROK" is not a
    // kind, and the whole name goes on to drawButton. A mascot name with an unknown rest has
    // already ended above with a null image.
    if (kind != kinds.end()) return drawIcon32(kind->second);
  }
  return drawButton(name);
}

}  // namespace vd
