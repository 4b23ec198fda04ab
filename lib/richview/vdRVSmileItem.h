// A smiley in a rich-view document (item kind rvsSmiley): its number in the smiley list and its text. The
// VDF loader makes one for every SMILE tag and the VDF writer writes it back. Without a smiley list (the memo
// brings it) a smiley takes no room; the memo's smiley item is a picture that answers IvdRVSmiley too, so the
// writers and exports know it as a smiley without knowing the memo.
#pragma once

#include <memory>
#include <string>

#include "lib/richview/engine/RVItem.h"

namespace vd {

class TCustomRVData;

// What every smiley item answers, whichever item class draws it.
class IvdRVSmiley {
 public:
  virtual int SmileyIndex() const = 0;           // the number in the smiley list
  virtual std::u16string SmileyText() const = 0;  // the smiley's name, as typed

 protected:
  ~IvdRVSmiley() = default;
};

class TvdRVSmileItemInfo : public TCustomRVItemInfo, public IvdRVSmiley {
 public:
  TvdRVSmileItemInfo(int index, std::u16string text)
      : TCustomRVItemInfo(rvsSmiley), SmileIndex(index), SmileText(std::move(text)) {}

  int SmileyIndex() const override { return SmileIndex; }
  std::u16string SmileyText() const override { return SmileText; }

  int SmileIndex = -1;
  std::u16string SmileText;  // the smiley's name, as typed (":-)")

  std::unique_ptr<TCustomRVItemInfo> Clone() const override {
    return std::make_unique<TvdRVSmileItemInfo>(SmileIndex, SmileText);
  }
  QSizeF Measure(const TRVDocument&, double) const override { return {0, 0}; }
  void Draw(QPainter&, const QRectF&, const TRVDocument&) const override {}
  std::string DumpProperties() const override;
};

// The smiley (index in the smiley list, text) of an item of kind rvsSmiley that answers IvdRVSmiley; false
// for any other item.
bool rvSmileyOf(const TCustomRVData& data, int item, int& index, std::u16string& text);

}  // namespace vd
