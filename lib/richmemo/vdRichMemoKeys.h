// The memo's key-down handling: Tab and Shift+Tab as the moves between table cells, Tab and Backspace as
// list-level and indent changes, Ctrl+Delete, and on Enter the recognition of a line begun like a numbered
// ("1. ", "a) ") or bulleted ("- ", "* ") list item, which is turned into a real list once the editor has split
// the paragraph (a request the memo posts to itself). The auto-indent step that repeats a paragraph's leading
// blanks is here too, for the memo's change handling.
//
// Key forms left out on Linux: the arrow keys are not swapped in paragraphs of the other reading direction,
// since the editor already moves the caret visually there (a swap would reverse it).
#pragma once

#include <Qt>
#include <string>

#include "lib/richmemo/vdRichMemoContext.h"

namespace vd {

class TCustomRVData;
class TvdRichMemoContext;

// Requests of the memo's editor message (posted after the editor handled Enter).
inline constexpr int kRequestAutoNumbering = 0x75001;
inline constexpr int kRequestAutoBullets = 0x75002;
inline constexpr int kRequestAutoLink = 0x75003;

// The editor's key-down, before the editor acts on the key; `key` (a Qt key code) becomes 0 when the memo
// used it. In a table cell Tab and Shift+Tab go to the next and previous cell; elsewhere Shift+Tab lowers a
// list level where Tab raises it, and leaves the editor outside lists.
void EditorKeyDown(TvdRichMemoContext& context, int& key, Qt::KeyboardModifiers shift);
// Runs a posted request when the memo may edit: automatic numbering or bullets for the paragraph just ended.
void HandleEditorMessage(TvdRichMemoContext& context, int request);

// Whether the paragraph holding `item` begins like a numbered (bulleted) list item; the prefix test reads
// the paragraph's text from its first item up to `item`.
bool HasNumberingPrefix(TvdRichMemoContext& context, const TCustomRVData& data, int item);
bool HasBulletPrefix(TvdRichMemoContext& context, const TCustomRVData& data, int item);
bool FindListPrefix(TvdRichMemoContext& context, const TCustomRVData& data, int item, bool numbering, int& firstItem,
                    int& prefixItem, int& lastItem, std::u16string& prefix);

// Inserts the previous paragraph's leading tabs and blanks at the caret (when it begins with at least one
// blank after its tabs); answers whether it inserted anything.
bool SetAutoIndent(TvdRichMemoContext& context);

// The memo's key feature: hands the editor's key-down to EditorKeyDown.
class TvdRichMemoKeys final : public IvdRichMemoFeature {
 public:
  void Install(TvdRichMemoContext& context) override;
};

}  // namespace vd
