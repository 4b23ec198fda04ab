// Lookups and edits on a document's paragraphs that the editor widget and a caret over a document without any
// view (a reader's insert) both make: one rule for where a position lies among nested tables and for what
// removing a list does, whoever edits.
#pragma once

#include <QTextBlock>

namespace vd {

class TCustomRVData;
class TRVDocument;
class TRVMarkerItemInfo;

namespace rvedit {

// The innermost container at `position`: the document itself, or the table cell (at any depth) the position
// lies in; `item` and `offset` say where in that container. Null when the position is outside the text.
TCustomRVData* InnermostDataAt(TCustomRVData& root, int position, int& item, int& offset, bool caretSide);

// The list marker that starts `block`, if the paragraph is a list item.
const TRVMarkerItemInfo* ListMarkerOfBlock(const TRVDocument& doc, const QTextBlock& block);

// Takes the list markers off every paragraph from `from` to `to` (document positions); a paragraph left empty
// keeps its place as an empty text item. The caller groups the change into one undo step.
void RemoveListMarkers(TRVDocument& doc, int from, int to);

}  // namespace rvedit
}  // namespace vd
