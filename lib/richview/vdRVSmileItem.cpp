/*
 * Describes a smiley for a dump and recognises one through its interface, whatever class draws it.
 */
#include "lib/richview/vdRVSmileItem.h"

#include <QString>

#include "lib/richview/engine/RVData.h"

namespace vd {

std::string TvdRVSmileItemInfo::DumpProperties() const {
  return " smile=" + std::to_string(SmileIndex) + " smiletext=\"" +
         QString::fromStdU16String(SmileText).toStdString() + "\"";
}

bool rvSmileyOf(const TCustomRVData& data, int item, int& index, std::u16string& text) {
  // The range test must precede the style lookup; on false, index and text keep the caller's
  // values.
  if (item < 0 || item >= data.ItemCount() || data.GetItemStyle(item) != rvsSmiley) return false;
  const auto* smiley = data.GetItemAs<const IvdRVSmiley>(item);
  if (!smiley) return false;
  index = smiley->SmileyIndex();
  text = smiley->SmileyText();
  return true;
}

}  // namespace vd
