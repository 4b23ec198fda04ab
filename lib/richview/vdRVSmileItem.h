// A smiley in a rich-view document (item kind rvsSmiley): its number in the smiley list and its text. The
// VDF loader makes one for every SMILE tag and the VDF writer writes it back. Without a smiley list (the memo
// brings it) a smiley takes no room; the memo's smiley item derives from this class and draws the picture.
#pragma once

#include <memory>
#include <string>

#include "lib/richview/engine/RVItem.h"

namespace vd {

class TvdRVSmileItemInfo : public TCustomRVItemInfo {
 public:
  TvdRVSmileItemInfo(int index, std::u16string text)
      : TCustomRVItemInfo(rvsSmiley), SmileIndex(index), SmileText(std::move(text)) {}

  int SmileIndex = -1;
  std::u16string SmileText;  // the smiley's name, as typed (":-)")

  std::unique_ptr<TCustomRVItemInfo> Clone() const override {
    return std::make_unique<TvdRVSmileItemInfo>(SmileIndex, SmileText);
  }
  QSizeF Measure(const TRVDocument&, double) const override { return {0, 0}; }
  void Draw(QPainter&, const QRectF&, const TRVDocument&) const override {}
  std::string DumpProperties() const override;
};

}  // namespace vd
