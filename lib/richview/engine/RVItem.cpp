#include "lib/richview/engine/RVItem.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPen>

#include <algorithm>
#include <cmath>
#include <string_view>
#include <vector>

#include "lib/richview/engine/RVFormats.h"
#include "lib/richview/engine/RVStyle.h"

namespace vd {

namespace {
std::string itemUtf8(const std::u16string& s) { return QString::fromStdU16String(s).toStdString(); }
QColor textColor(const TRVDocument& document) {
  const TRVStyle* sheet = StyleSheetOf(document);
  if (sheet && sheet->TextStyles.Count() > 0) return rvformat::ToQColor(sheet->TextStyles[0].Color, Qt::black);
  return Qt::black;
}
}  // namespace

QSizeF TCustomRVItemInfo::Measure(const TRVDocument&, double) const { return {0, 0}; }
void TCustomRVItemInfo::Draw(QPainter&, const QRectF&, const TRVDocument&) const {}

// Breaks ----------------------------------------------------------------------------------------------------

std::unique_ptr<TCustomRVItemInfo> TRVBreakItemInfo::Clone() const { return std::make_unique<TRVBreakItemInfo>(*this); }

QSizeF TRVBreakItemInfo::Measure(const TRVDocument&, double availableWidth) const {
  return QSizeF(availableWidth, std::max<int>(LineWidth, 1) + 10);
}

void TRVBreakItemInfo::Draw(QPainter& painter, const QRectF& rect, const TRVDocument& document) const {
  const QColor color = rvformat::ToQColor(Color, textColor(document));
  const double width = std::max<int>(LineWidth, 1);
  const double y = rect.center().y();
  painter.save();
  switch (Style) {
    case rvbsRectangle:
      painter.setPen(QPen(color, 1));
      painter.drawRect(QRectF(rect.left(), y - width / 2, rect.width() - 1, width));
      break;
    case rvbs3d:
      painter.setPen(QPen(color.darker(150), 1));
      painter.drawLine(QPointF(rect.left(), y - width / 2), QPointF(rect.right(), y - width / 2));
      painter.setPen(QPen(color.lighter(150), 1));
      painter.drawLine(QPointF(rect.left(), y + width / 2), QPointF(rect.right(), y + width / 2));
      break;
    default: {
      QPen pen(color, width);
      pen.setCapStyle(Qt::FlatCap);
      if (Style == rvbsDotted) pen.setStyle(Qt::DotLine);
      if (Style == rvbsDashed) pen.setStyle(Qt::DashLine);
      painter.setPen(pen);
      painter.drawLine(QPointF(rect.left(), y), QPointF(rect.right(), y));
    }
  }
  painter.restore();
}

std::string TRVBreakItemInfo::DumpProperties() const {
  char buf[96];
  std::snprintf(buf, sizeof buf, " color=%08X width=%d style=%d", static_cast<unsigned>(Color), LineWidth,
                static_cast<int>(Style));
  return buf;
}

// Pictures --------------------------------------------------------------------------------------------------

std::unique_ptr<TCustomRVItemInfo> TRVGraphicItemInfo::Clone() const {
  return std::make_unique<TRVGraphicItemInfo>(*this);
}

const QImage& TRVGraphicItemInfo::Resolved(const TRVDocument& document) const {
  if (!Image.isNull()) return Image;
  if (requested_.isNull()) requested_ = RequestPicture(document, Name);
  return requested_;
}

QSizeF TRVGraphicItemInfo::Measure(const TRVDocument& document, double) const {
  const QImage& image = Resolved(document);
  double w = ImageWidth > 0 ? ImageWidth : image.width();
  double h = ImageHeight > 0 ? ImageHeight : image.height();
  if (w <= 0) w = 16;
  if (h <= 0) h = 16;
  return QSizeF(w + 2 * Spacing, h + 2 * Spacing);
}

void TRVGraphicItemInfo::Draw(QPainter& painter, const QRectF& rect, const TRVDocument& document) const {
  const QImage& image = Resolved(document);
  const QRectF inner = rect.adjusted(Spacing, Spacing, -Spacing, -Spacing);
  if (image.isNull()) {
    painter.save();
    painter.setPen(QPen(Qt::gray, 1));
    painter.drawRect(inner.adjusted(0, 0, -1, -1));
    painter.restore();
    return;
  }
  painter.drawImage(inner, image);
}

std::string TRVGraphicItemInfo::DumpProperties() const {
  char buf[96];
  std::snprintf(buf, sizeof buf, " picture=%dx%d size=%dx%d", Image.width(), Image.height(), ImageWidth,
                ImageHeight);
  return buf;
}

// List markers ----------------------------------------------------------------------------------------------

std::unique_ptr<TCustomRVItemInfo> TRVMarkerItemInfo::Clone() const {
  return std::make_unique<TRVMarkerItemInfo>(*this);
}

namespace {
// A marker's look (font and text) and its measures on the screen.
struct TMarkerMetrics {
  rvformat::TMarkerLook look;
  double width = 0;
  double gap = 0;  // half the font's average character
  double ascent = 0;
  double height = 0;
};

// The looks and measures of the markers measured or drawn last, by font and text: a layout and each paint ask
// for the same few markers again and again, and a font's lookup and metrics are much of what a paint of a list
// costs.
const TMarkerMetrics& markerMetrics(const TRVMarkerFont& font, std::u16string_view text) {
  struct Entry {
    TRVMarkerFont font;
    std::u16string text;
    TMarkerMetrics metrics;
  };
  constexpr size_t kKept = 64;
  thread_local std::vector<Entry> kept;
  for (size_t i = 0; i < kept.size(); ++i) {
    if (kept[i].text != text || !(kept[i].font == font)) continue;
    // The one found comes first, so that the markers of a list are found at once.
    if (i > 0) std::rotate(kept.begin(), kept.begin() + static_cast<std::ptrdiff_t>(i),
                           kept.begin() + static_cast<std::ptrdiff_t>(i) + 1);
    return kept.front().metrics;
  }
  Entry entry{font, std::u16string(text), {}};
  entry.metrics.look = rvformat::MarkerLookOf(font, text);
  const QFontMetricsF metrics(entry.metrics.look.font);
  entry.metrics.width = metrics.horizontalAdvance(entry.metrics.look.text);
  entry.metrics.gap = metrics.averageCharWidth() / 2;
  entry.metrics.ascent = metrics.ascent();
  entry.metrics.height = metrics.height();
  if (kept.size() >= kKept) kept.pop_back();
  kept.insert(kept.begin(), std::move(entry));
  return kept.front().metrics;
}

const TRVListLevel* levelOf(const TRVDocument& document, const TRVMarkerItemInfo& marker) {
  const TRVStyle* sheet = StyleSheetOf(document);
  if (!sheet || !sheet->ListStyles.IsValid(marker.ListNo)) return nullptr;
  const TRVListInfo& list = sheet->ListStyles[marker.ListNo];
  if (marker.Level < 0 || marker.Level >= static_cast<int>(list.Levels.size())) return nullptr;
  return &list.Levels[marker.Level];
}
}  // namespace

QSizeF TRVMarkerItemInfo::Measure(const TRVDocument& document, double) const {
  UpdateListNumbering(document);
  const TRVListLevel* level = levelOf(document, *this);
  if (!level) return {0, 0};
  const TMarkerMetrics& metrics = markerMetrics(level->Font, MarkerText);
  const double text = metrics.width;
  const double room = level->LeftIndent + level->FirstIndent - level->MarkerIndent;
  const double gap = metrics.gap;
  // The marker is drawn from MarkerIndent (left), centred on it, or ending at it (right); the text after it
  // starts at LeftIndent + FirstIndent unless the marker reaches further.
  double reach = text;
  if (level->MarkerAlignment == rvmaCenter) reach = text / 2;
  if (level->MarkerAlignment == rvmaRight) reach = 0;
  // The object stands on the baseline (it has no descent): its height is the marker font's ascent.
  return QSizeF(std::max(reach + gap, room), metrics.ascent);
}

void TRVMarkerItemInfo::Draw(QPainter& painter, const QRectF& rect, const TRVDocument& document) const {
  UpdateListNumbering(document);
  const TRVListLevel* level = levelOf(document, *this);
  if (!level) return;
  // A copy: drawing may measure other markers meanwhile.
  const TMarkerMetrics metrics = markerMetrics(level->Font, MarkerText);
  const QFont& font = metrics.look.font;
  const QString& text = metrics.look.text;
  const double width = metrics.width;
  // The object starts at MarkerIndent; a centred or right-aligned marker reaches back from there (never
  // past the page's left edge).
  double x = rect.left();
  if (level->MarkerAlignment == rvmaCenter) x = rect.left() - width / 2;
  if (level->MarkerAlignment == rvmaRight) x = rect.left() - width;
  painter.save();
  painter.setFont(font);
  painter.setPen(rvformat::ToQColor(level->Font.Color, Qt::black));
  // The object's bottom is the line's baseline: the marker's text sits on it as the text after it does.
  painter.translate(std::max(x, 0.0), rect.bottom());
  // The painter sizes the font for its own device, the layout measured it for the screen's resolution: a
  // printer's painter is already scaled from screen pixels to its dots, so a marker in the printer's sizes would
  // come out that much larger again, over the text. It is drawn at the size it was measured at.
  if (const QPaintDevice* device = painter.device()) {
    const double onDevice = QFontMetricsF(font, device).height();
    if (onDevice > 0 && std::abs(onDevice - metrics.height) > 0.01) {
      const double scale = metrics.height / onDevice;
      painter.scale(scale, scale);
    }
  }
  painter.drawText(QPointF(0, 0), text);
  painter.restore();
}

std::string TRVMarkerItemInfo::DumpProperties() const {
  char buf[128];
  std::snprintf(buf, sizeof buf, " list=%d level=%d start=%d reset=%d", ListNo, Level, StartFrom, Reset ? 1 : 0);
  return std::string(buf) + " marker=\"" + itemUtf8(MarkerText) + "\"";
}

// Check points and controls ---------------------------------------------------------------------------------

std::unique_ptr<TCustomRVItemInfo> TRVCheckpointItemInfo::Clone() const {
  return std::make_unique<TRVCheckpointItemInfo>(*this);
}

std::unique_ptr<TCustomRVItemInfo> TRVControlItemInfo::Clone() const {
  return std::make_unique<TRVControlItemInfo>(*this);
}

void TRVControlItemInfo::Draw(QPainter& painter, const QRectF& rect, const TRVDocument&) const {
  painter.save();
  painter.setPen(QPen(Qt::darkGray, 1));
  painter.setBrush(QColor(0xF0, 0xF0, 0xF0));
  painter.drawRect(rect.adjusted(0, 0, -1, -1));
  painter.setPen(Qt::black);
  painter.drawText(rect, Qt::AlignCenter, QString::fromStdU16String(Caption));
  painter.restore();
}

std::string TRVControlItemInfo::DumpProperties() const {
  char buf[96];
  std::snprintf(buf, sizeof buf, " size=%dx%d id=%d", Width, Height, Id);
  return std::string(buf) + " caption=\"" + itemUtf8(Caption) + "\"";
}

}  // namespace vd
