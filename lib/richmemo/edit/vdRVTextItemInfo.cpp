/*
 * Finds a text item's marked range by position, scanning backwards so that the later of two
 * matches wins.
 */
#include "lib/richmemo/edit/vdRVTextItemInfo.h"

namespace vd {

bool TvdRVTextItemInfo::FindRange(int position, int& start, int& length, int& index) const {
  start = length = index = -1;
  if (!Ranges) return false;
  for (int i = static_cast<int>(Ranges->size()) - 1; i >= 0; --i) {
    const TvdRVTextRange& r = (*Ranges)[i];
    // Both ends count: Start 3, Length 4 matches 3 to 7.
    if (r.Start <= position && position <= r.Start + r.Length) {
      start = r.Start;
      length = r.Length;
      index = i;
      return true;
    }
  }
  return false;
}

}  // namespace vd
