/*
 * Finds word boundaries near the caret and returns them as document positions. The caret is read
 * as item and offset, WordAt finds the word there, and PositionOf converts its ends back. The
 * output parameters are meaningful only after a true result.
 */
#include "lib/richmemo/vdRichMemoFormatWords.h"

#include <QTextCursor>

#include "lib/richmemo/edit/vdRichMemoWords.h"
#include "lib/richview/engine/RVData.h"
#include "lib/richview/engine/ui/RichViewEdit.h"

namespace vd {

bool WordAroundCaret(const TRichViewEdit& editor, int& start, int& end) {
  const QTextCursor c = editor.textCursor();
  if (c.hasSelection()) return false;
  int item = -1, offset = 0;
  TCustomRVData* data = editor.GetCaretData(item, offset);
  if (!data || item < 0 || item >= data->ItemCount() || data->GetItemStyle(item) < 0) return false;
  const TWordInfo word = WordAt(*data, item, offset);
  if (word.Text.empty()) return false;
  start = data->PositionOf(word.StartItem, word.StartOffset);
  // EndOffset is the word's last character, so one more gives the exclusive end.
  end = data->PositionOf(word.EndItem, word.EndOffset + 1);
  const int caret = c.position();
  // With a word at [5, 9), carets 5 to 8 count as inside and 9 does not.
  return start <= caret && caret < end;
}

}  // namespace vd

namespace vd {

bool WordEndRightOfCaret(const TRichViewEdit& editor, int& end) {
  const QTextCursor c = editor.textCursor();
  if (c.hasSelection()) return false;
  int item = -1, offset = 0;
  TCustomRVData* data = editor.GetCaretData(item, offset);
  if (!data || item < 0 || item >= data->ItemCount()) return false;
  // One character to the right: the next item's second position when the caret ends its item.
  if (offset >= data->GetOffsAfterItem(item)) {
    if (item + 1 >= data->ItemCount()) return false;
    ++item;
    offset = data->IsTextItem(item) ? 2 : 1;
  } else {
    ++offset;
  }
  // The step right may have landed on a picture or other non-text item, which has no word.
  if (!data->IsTextItem(item)) return false;
  const TWordInfo word = WordAt(*data, item, offset);
  if (word.Text.empty()) return false;
  end = data->PositionOf(word.EndItem, word.EndOffset + 1);
  return end > c.position();
}

}  // namespace vd
