/*
 * Sizes and paints a horizontal rule as a full-width band with the break line over it. Measure
 * takes the band's height from the text style, and Draw fills the rectangle it is given before the
 * base class paints the line. Both look styles up in the document by index at call time, so an
 * index that is no longer valid falls back instead of failing.
 */
#include "lib/richview/html/filler/old_htmlHRtagItem.h"

#include <QPainter>
#include <algorithm>
#include <cstdio>

#include "lib/richview/engine/RVData.h"
#include "lib/richview/engine/RVFormats.h"

namespace vd::oldhtml {

TRVhtmlHRtagItemInfo::TRVhtmlHRtagItemInfo(int textStyleNo, int paraNo, int lineWidth, TRVBreakStyle breakStyle,
                                           TColor lineColor, TColor backColor)
    : TRVBreakItemInfo(rvsHTMLRule), ParaNo(paraNo), TextStyleNo(textStyleNo), BackColor(backColor) {
  // Only the low eight bits are kept: 300 becomes 44, and 256 becomes 0, which Measure counts as
  // 1.
  LineWidth = static_cast<uint8_t>(lineWidth & 0xFF);
  Style = breakStyle;
  Color = lineColor;
}

std::unique_ptr<TCustomRVItemInfo> TRVhtmlHRtagItemInfo::Clone() const {
  return std::make_unique<TRVhtmlHRtagItemInfo>(*this);
}

namespace {
int styleSize(const TRVDocument& document, int textStyleNo) {
  const TRVStyle* sheet = document.Style();
  if (sheet && sheet->TextStyles.IsValid(textStyleNo)) return std::clamp(sheet->TextStyles[textStyleNo].Size, 1, 72);
  return 5;
}
}  // namespace

QSizeF TRVhtmlHRtagItemInfo::Measure(const TRVDocument& document, double availableWidth) const {
  const int band = 2 * styleSize(document, TextStyleNo) + 1;
  return QSizeF(availableWidth, std::max<int>(band, std::max<int>(LineWidth, 1) + 2));
}

void TRVhtmlHRtagItemInfo::Draw(QPainter& painter, const QRectF& rect, const TRVDocument& document) const {
  TColor fill = BackColor;
  if (fill == clNone) {
    const TRVStyle* sheet = document.Style();
    if (sheet && sheet->ParaStyles.IsValid(ParaNo)) fill = sheet->ParaStyles[ParaNo].Background.Color;
  }
  if (fill != clNone) painter.fillRect(rect, rvformat::ToQColor(fill));
  TRVBreakItemInfo::Draw(painter, rect, document);
}

std::string TRVhtmlHRtagItemInfo::DumpProperties() const {
  char buf[96];
  std::snprintf(buf, sizeof buf, " back=%08X textstyle=%d", static_cast<unsigned>(BackColor), TextStyleNo);
  return TRVBreakItemInfo::DumpProperties() + buf;
}

}  // namespace vd::oldhtml
