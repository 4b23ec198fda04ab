/*
 * Hands out the registration wizard's texts and pictures by name, keeping the texts as constants
 * and drawing the pictures with QPainter. registrationResource is the way in for named items: it
 * builds a text or list afresh on each call, while a picture is drawn once, encoded as PNG and
 * kept in a process-wide cache under a mutex. registrationPicture goes through it and decodes the
 * PNG again. The link pictures, the mascot and the waiting animation bypass names and cache and
 * are drawn anew on each call.
 */
#include "installer/ui/RegistrationResources.h"

#include <QBuffer>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <map>
#include <mutex>
#include <string>

#include "installer/registration/RegistrationCountries.h"
#include "installer/ui/InstallerPictures.h"
#include "lib/common/vdStrUtils.h"
#include "platform/CodePage.h"

namespace vd {
namespace {

const char kTriggersEn[] =
    R"({\rtf1\ansi\ansicpg1252\deff0{\fonttbl{\f0\fswiss\fcharset0 Arial;}}{\colortbl;\red0\green0\blue128;})"
    R"(\f0\fs22{\b\cf1\fs32 Vendalore and triggers\par})"
    R"(A trigger watches your work for you. When something you care about happens in Vendalore - a message )"
    R"(arrives, an action item reaches its deadline or a task changes its state - the trigger runs the action )"
    R"(you chose: it tells you, hands the item on to a colleague or starts a plan.\par )"
    R"(You find your triggers in the Tools menu of the Vendalore client. Each trigger has a condition and an )"
    R"(action; switch a trigger off at any time without losing it.\par )"
    R"(Listen to the short commentary, and press {\b Start Vendalore} when the installation is done.\par })";

// The text is held as code page 1250 escapes, so \ansicpg1250 and \fcharset238 have to stay in
// step with them: \'ec is an e with caron there, but an i with grave accent under the 1252 of the
// English text.
const char kTriggersCz[] =
    R"({\rtf1\ansi\ansicpg1250\deff0{\fonttbl{\f0\fswiss\fcharset238 Arial;}}{\colortbl;\red0\green0\blue128;})"
    R"(\f0\fs22{\b\cf1\fs32 Vendalore a spou\'9at\'ec\par})"
    R"(Spou\'9a\'9d hl\'edd\'e1 va\'9ai pr\'e1ci za v\'e1s. Kdy\'9e se ve Vendalore stane n\'ecco )"
    R"(d\'f9le\'9eit\'e9ho \'96 p\'f8ijde zpr\'e1va, \'fakol dos\'e1hne term\'ednu nebo \'faloha zm\'ecn\'ed )"
    R"(stav \'96 spou\'9a\'9d provede akci, kterou jste zvolili: upozorn\'ed v\'e1s, p\'f8ed\'e1 polo\'9eku )"
    R"(kolegovi nebo spust\'ed pl\'e1n.\par Sv\'e9 spou\'9at\'ec najdete v nab\'eddce N\'e1stroje klienta )"
    R"(Vendalore. Ka\'9ed\'e1 spou\'9a\'9d m\'e1 podm\'ednku a akci; spou\'9a\'9d m\'f9\'9eete kdykoli vypnout, )"
    R"(ani\'9e byste o ni p\'f8i\'9ali.\par Poslechn\'ecte si kr\'e1tk\'fd koment\'e1\'f8 a po dokon\'e8en\'ed )"
    R"(instalace stiskn\'ecte {\b Spustit Vendalore}.\par })";

// A char array passed here becomes a view that ends before its terminating zero, so the zero is
// not part of the bytes.
std::vector<std::uint8_t> bytesOf(std::string_view text) { return {text.begin(), text.end()}; }

std::vector<std::uint8_t> pngOf(const QImage& image) {
  QByteArray data;
  QBuffer buffer(&data);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return {data.begin(), data.end()};
}

// The page background: a light sky over the whole form, the logo band at the top and the button band at
// the foot a little darker.
QImage background(int width, int height) {
  QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  QLinearGradient sky(0, 0, 0, height);
  sky.setColorAt(0, QColor(236, 243, 252));
  sky.setColorAt(1, QColor(255, 255, 255));
  painter.fillRect(image.rect(), sky);
  // Band and foot scale with the height, multiplying before the integer division because 79 / 530
  // alone would be 0. A height of 530 gives 79 and 70, a height of 662 gives 98 and 87.
  const int band = height * 79 / 530;
  const int foot = height * 70 / 530;
  QLinearGradient top(0, 0, width, 0);
  top.setColorAt(0, QColor(255, 255, 255));
  top.setColorAt(1, QColor(190, 213, 243));
  painter.fillRect(QRect(0, 0, width, band), top);
  // The wave hangs from the band's lower edge and ends 6 pixels under it at the right; the line
  // back up to the edge lets the path close straight along it. These offsets are fixed pixels and
  // do not scale with the form.
  QPainterPath wave;
  wave.moveTo(0, band);
  wave.cubicTo(width * 0.3, band + 14, width * 0.6, band - 10, width, band + 6);
  wave.lineTo(width, band);
  wave.closeSubpath();
  painter.fillPath(wave, QColor(190, 213, 243));
  painter.fillRect(QRect(0, height - foot, width, foot), QColor(225, 233, 244));
  painter.setPen(QColor(190, 205, 225));
  painter.drawLine(0, height - foot, width, height - foot);
  // Painting ends here because the painter is destroyed only after the return value has been made,
  // and would otherwise still be active on the image.
  painter.end();
  return image;
}

// A white sign on a coloured disc: tick wins over back, and with both false the arrow points
// forward.
QImage buttonPicture(QColor colour, bool back, bool tick) {
  QImage image(16, 16, QImage::Format_ARGB32_Premultiplied);
  // A new QImage has undefined pixels, so the corners around the disc must be cleared first.
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(colour);
  painter.drawEllipse(QRectF(0.5, 0.5, 15, 15));
  painter.setPen(QPen(Qt::white, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  if (tick) {
    painter.drawPolyline(QPolygonF({QPointF(4.5, 8.5), QPointF(7, 11), QPointF(11.5, 5)}));
  } else if (back) {
    painter.drawPolyline(QPolygonF({QPointF(9.5, 4), QPointF(5.5, 8), QPointF(9.5, 12)}));
  } else {
    painter.drawPolyline(QPolygonF({QPointF(6.5, 4), QPointF(10.5, 8), QPointF(6.5, 12)}));
  }
  painter.end();
  return image;
}

// The lock guards the map, whose keys are upper-case names and whose values are finished PNG
// files.
struct Cache {
  std::mutex lock;
  std::map<std::string, std::vector<std::uint8_t>> pictures;
};

Cache& cache() {
  static Cache pictures;
  return pictures;
}

// Expects the name in upper case already. The larger background is the smaller one times 1.25,
// rounded down: 705 becomes 881 and 530 becomes 662.
std::optional<std::vector<std::uint8_t>> drawnPicture(const std::string& name) {
  QImage image;
  if (name == "BACKGROUND_IMAGE96") {
    image = background(705, 530);
  } else if (name == "BACKGROUND_IMAGE120") {
    image = background(881, 662);
  } else if (name == "CONTINUE_IMAGE16") {
    image = buttonPicture(QColor(40, 110, 200), false, false);
  } else if (name == "BACK_IMAGE16") {
    image = buttonPicture(QColor(40, 110, 200), true, false);
  } else if (name == "OK_GREEN_IMAGE16") {
    image = buttonPicture(QColor(40, 160, 60), false, true);
  } else {
    return std::nullopt;
  }
  return pngOf(image);
}

}  // namespace

std::optional<std::vector<std::uint8_t>> registrationResource(std::string_view name) {
  // Upper-casing makes the match ignore case and gives each picture a single cache key, so
  // "back_image16" and "BACK_IMAGE16" share one entry.
  const std::string key = platform::fromWide(WideUpperCase(platform::toWide(std::string(name))));
  if (key == "INSTALLER_VENDALORETRIGGERS_EN") return bytesOf(kTriggersEn);
  if (key == "INSTALLER_VENDALORETRIGGERS_CZ") return bytesOf(kTriggersCz);
  if (key == "COUNTRIES_LIST") {
    std::u16string list;
    // The last country is followed by CR LF too.
    for (const std::u16string& country : registrationCountries()) list += country + u"\r\n";
    return bytesOf(platform::fromWide(list));
  }
  Cache& pictures = cache();
  // Held while drawing as well, so two threads asking for the same new picture draw it once; the
  // result is copied out before the lock is released.
  std::lock_guard guard(pictures.lock);
  const auto found = pictures.pictures.find(key);
  if (found != pictures.pictures.end()) return found->second;
  std::optional<std::vector<std::uint8_t>> drawn = drawnPicture(key);
  // Unknown names are not stored, so they cannot make the map grow.
  if (drawn) pictures.pictures[key] = *drawn;
  return drawn;
}

// The name of a text resource does yield bytes, but they do not decode as PNG, so the image stays
// null.
QImage registrationPicture(std::string_view name) {
  const std::optional<std::vector<std::uint8_t>> bytes = registrationResource(name);
  if (!bytes) return {};
  QImage image;
  image.loadFromData(bytes->data(), static_cast<int>(bytes->size()), "PNG");
  return image;
}

// Unlike the resource names, these match only in exact lower case.
QImage registrationLinkPicture(std::string_view location) {
  const bool print = location == "printbutton";
  if (!print && location != "savebutton") return {};
  QImage image(16, 16, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  if (print) {
    painter.setPen(QColor(60, 60, 60));
    painter.setBrush(Qt::white);
    // The half-pixel coordinates centre the one-pixel outline on whole pixels, which keeps it
    // sharp under antialiasing. Later shapes cover earlier ones, so the order of drawing matters.
    painter.drawRect(QRectF(4.5, 1.5, 7, 5));
    painter.setBrush(QColor(120, 130, 145));
    painter.drawRoundedRect(QRectF(1.5, 6.5, 13, 6), 1.5, 1.5);
    painter.setBrush(Qt::white);
    painter.drawRect(QRectF(4.5, 10.5, 7, 4));
  } else {
    painter.setPen(QColor(20, 50, 110));
    painter.setBrush(QColor(40, 90, 180));
    painter.drawRoundedRect(QRectF(1.5, 1.5, 13, 13), 1.5, 1.5);
    painter.setBrush(Qt::white);
    painter.drawRect(QRectF(4.5, 1.5, 7, 5));
    painter.setBrush(QColor(220, 225, 235));
    painter.drawRect(QRectF(3.5, 9.5, 9, 5));
  }
  painter.end();
  return image;
}

QImage registrationMascot() {
  QImage image(96, 96, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(70, 130, 210));
  painter.drawEllipse(QRectF(8, 8, 80, 80));
  painter.setBrush(Qt::white);
  painter.drawEllipse(QRectF(30, 30, 14, 16));
  painter.drawEllipse(QRectF(52, 30, 14, 16));
  painter.setBrush(QColor(20, 40, 90));
  painter.drawEllipse(QRectF(35, 36, 6, 7));
  painter.drawEllipse(QRectF(57, 36, 6, 7));
  painter.setPen(QPen(Qt::white, 4, Qt::SolidLine, Qt::RoundCap));
  painter.setBrush(Qt::NoBrush);
  // Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock: from 200
  // degrees over 140 to 340 passes the bottom at 270, which makes a smile.
  painter.drawArc(QRectF(30, 42, 36, 28), 200 * 16, 140 * 16);
  painter.end();
  return image;
}

namespace {

// Eight places 45 degrees apart on a circle of radius 11 around (16, 16). As y grows downwards
// they run clockwise: dot 0 is at (27, 16), dot 2 at (16, 27).
QPointF dotCentre(int dot) {
  const double angle = dot * 3.14159265358979 / 4;
  return {16 + 11 * std::cos(angle), 16 + 11 * std::sin(angle)};
}

}  // namespace

std::vector<QImage> registrationWaitFrames() {
  std::vector<QImage> frames;
  for (int frame = 0; frame < 8; ++frame) {
    QImage image(32, 32, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    for (int dot = 0; dot < 8; ++dot) {
      // The dot at the frame's place is darkest; the ones behind it fade.
      const int behind = (frame - dot + 8) % 8;
      // With behind from 0 to 7, saturation falls from 200 to 46 and value rises from 200 to 249,
      // both within the 255 limit.
      painter.setBrush(QColor::fromHsv(215, 200 - behind * 22, 200 + behind * 7));
      painter.drawEllipse(dotCentre(dot), 3.5, 3.5);
    }
    painter.end();
    frames.push_back(image);
  }
  return frames;
}

// White where the dots are, black elsewhere. One mask fits every frame because each draws all
// eight dots at the same places; the centres and the 3.5 radius must stay equal to those in
// registrationWaitFrames.
QImage registrationWaitMask() {
  QImage mask(32, 32, QImage::Format_RGB32);
  mask.fill(Qt::black);
  QPainter painter(&mask);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(Qt::white);
  for (int dot = 0; dot < 8; ++dot) painter.drawEllipse(dotCentre(dot), 3.5, 3.5);
  painter.end();
  return mask;
}

}  // namespace vd
