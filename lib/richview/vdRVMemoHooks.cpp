/*
 * Keeps the one shared set of hooks, built on first use, and resolves a smiley item by the
 * readers' class first, then through the memo's slot.
 */
#include "lib/richview/vdRVMemoHooks.h"

#include "lib/richview/engine/RVData.h"
#include "lib/richview/vdRVSmileItem.h"

namespace vd {

TvdRVMemoHooks& rvMemoHooks() {
  static TvdRVMemoHooks hooks;
  return hooks;
}

bool rvSmileyOf(const TCustomRVData& data, int item, int& index, std::u16string& text) {
  if (item < 0 || item >= data.ItemCount() || data.GetItemStyle(item) != rvsSmiley) return false;
  if (const auto* smile = data.GetItemAs<TvdRVSmileItemInfo>(item)) {
    index = smile->SmileIndex;
    text = smile->SmileText;
    return true;
  }
  // Calling an empty std::function would throw, so an unfilled slot gives false here and leaves
  // index and text untouched.
  return rvMemoHooks().SmileyOf && rvMemoHooks().SmileyOf(data, item, index, text);
}

}  // namespace vd
