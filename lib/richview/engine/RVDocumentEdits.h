// Lookups and edits on a document's paragraphs that the editor widget and a caret over a document without any
// view (a reader's insert) both make: one rule for where a position lies among nested tables and for what
// removing a list does, whoever edits.
#pragma once

#include <QTextBlock>
#include <QTextCharFormat>
#include <QTextCursor>
#include <functional>
#include <optional>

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

// The format of the character at `position`, when it lies in `block` (none otherwise).
std::optional<QTextCharFormat> CharAt(QTextDocument* doc, const QTextBlock& block, int position);

// The format typing at `caret` should take when its current format `current` would not make a text item of its
// own: next to an object, a tab or where no item is. Typing into an empty item fills it (same style and mark);
// elsewhere the new item stays apart from a text item of the same style right after the caret. None when the
// current format already does.
std::optional<QTextCharFormat> TypingFormat(const TRVDocument& doc, const QTextCursor& caret,
                                            const QTextCharFormat& current);

// The format of what is typed next at `caret` once text style `styleNo` is chosen there: an item of its own,
// apart from the items on either side.
QTextCharFormat ChosenStyleFormat(const TRVDocument& doc, const QTextCursor& caret, int styleNo);

// Gives every paragraph from `from` to `to` the paragraph style `convert` answers for its current one (asked
// once per style; a negative answer or the same style leaves it), keeping its list marker. The caller groups
// the change into one undo step.
void ConvertParaStyles(TRVDocument& doc, int from, int to, const std::function<int(int paraNo)>& convert);

// Takes the list markers off every paragraph from `from` to `to` (document positions); a paragraph left empty
// keeps its place as an empty text item. The caller groups the change into one undo step.
void RemoveListMarkers(TRVDocument& doc, int from, int to);

}  // namespace rvedit
}  // namespace vd
