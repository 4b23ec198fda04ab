// The memo's caret: the data it stands in and the word that ends at it; the last highlight colour.
#include <algorithm>

#include "lib/controls/vdColorComboBoxPicker.h"
#include "lib/richmemo/spell/vdWordCharacters.h"
#include "lib/richmemo/vdRichMemo.h"
#include "lib/richview/engine/RVData.h"
#include "lib/richview/engine/ui/RichViewEdit.h"

namespace vd {

void TvdRichMemo::ApplyLastHighlightColor() {
  if (highlightPicker_) SetHighlightColor(highlightPicker_->SelectedColor());
}

TCustomRVData* TvdRichMemo::CurrentData() const {
  if (!editor_) return nullptr;
  int item = -1, offset = -1;
  if (TCustomRVData* data = editor_->GetCaretData(item, offset)) return data;
  return &editor_->Document();
}

int TvdRichMemo::WordStartAtCaret() const {
  if (!editor_) return -1;
  int item = -1, offset = -1;
  const TCustomRVData* data = editor_->GetCaretData(item, offset);
  if (!data || data == &editor_->Document()) {
    // In the document itself the caret's item and offset are those of the selection's moving end.
    data = &editor_->Document();
    int anchorItem = -1, anchorOffset = -1;
    editor_->GetSelectionBounds(anchorItem, anchorOffset, item, offset, false);
  }
  if (item < 0 || item >= data->ItemCount() || !data->IsTextItem(item)) return -1;
  const std::u16string text = data->GetItemText(item);
  if (text.empty()) return -1;
  // The caret stands before the character at `offset` (1-based): the word runs back from there.
  int start = std::clamp(offset, 1, static_cast<int>(text.size()) + 1);
  while (start > 1 && !IsWordDelimiterWChar(text[static_cast<size_t>(start - 2)])) --start;
  return start;
}

}  // namespace vd
