// The item of a horizontal rule (HR) that the HTML filler adds: a break that remembers the paragraph and
// text style it was made in and a background colour, and fills its band with that colour (or its
// paragraph's) before the line is drawn. Its kind is the item style number -55.
#pragma once

#include "lib/richview/engine/RVItem.h"

namespace vd::oldhtml {

inline constexpr int rvsHTMLRule = -55;

class TRVhtmlHRtagItemInfo : public TRVBreakItemInfo {
 public:
  TRVhtmlHRtagItemInfo(int textStyleNo, int paraNo, int lineWidth, TRVBreakStyle breakStyle, TColor lineColor,
                       TColor backColor);

  int ParaNo = 0;
  int TextStyleNo = 0;
  TColor BackColor = clNone;

  std::unique_ptr<TCustomRVItemInfo> Clone() const override;
  // The band is twice the text style's size high plus one pixel.
  QSizeF Measure(const TRVDocument& document, double availableWidth) const override;
  void Draw(QPainter& painter, const QRectF& rect, const TRVDocument& document) const override;
  std::string DumpProperties() const override;
};

}  // namespace vd::oldhtml
