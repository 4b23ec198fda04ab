// The format properties by which the engine marks its characters, paragraphs and tables in a QTextDocument.
// Shared by the item layer, the views and the editor; nothing outside lib/richview/engine needs them.
#pragma once

#include <QTextBlock>
#include <QTextFormat>
#include <QVariant>
#include <limits>

namespace vd::rvprop {

// Text, tab and placeholder characters carry no identity: Qt holds one format per text style in use (times
// tag and name where an item has them and the document keeps them in formats), and an item is a run of
// characters of one format. Two neighbouring
// items of the same style differ in their Mark, so that they stay two; their identities and what else the
// engine keeps of them live beside the text (TCustomRVData's item list). Objects and tables carry the
// identity of their item's object (one format per object; there are few).
enum : int {
  ItemId = QTextFormat::UserProperty + 0x5200,  // the identity of an object or table (write it with IdValue)
  StyleNo,      // int: text style of text, tab and placeholder characters; the kind of object characters
  Tag,          // QString: the item's tag (link target), unless the document keeps it beside the text
  Name,         // QString: the item's name, likewise
  Tab,          // bool: the character is a tab item
  Leader,       // QString: a tab item's leader
  Placeholder,  // bool: a zero-width character that keeps an empty text item
  ParaNo,       // block and table formats: int, the paragraph style
  Void,         // block format: bool, an empty block that holds no item (a fresh document, after a table)
  Mark,         // int 1 or 2 (absent: 0): keeps an item apart from a neighbour of the same style
  Split,        // bool: a zero-width space put between the pieces of a word too long to lay out whole (RVData.h)
  LineEnd,      // int on a line-break character: how the line before it ended in its plain text (TRVLineEnd)
};

// The character of a split: a place where a line may wrap, and nothing else.
inline constexpr char16_t SplitChar = 0x200B;

// Marks an item may take: three, so that an item between two neighbours of its style always finds one.
inline constexpr int MarkCount = 3;

// The first block of a table cell carries the cell's format as its block character format; such a block
// never keeps an empty item there (it takes a placeholder character instead).
inline bool IsCellStart(const QTextBlock& block) {
  return block.charFormat().objectType() == QTextFormat::TableCellObject;
}

// The value of an ItemId property. Qt finds a format again by a hash of its property values, and that hash
// only looks at the value of some types (int among them, qlonglong not): an identity stored as qlonglong would
// put every object's format into one bucket. Identities are stored as int while they fit; readers use
// toLongLong() either way.
inline QVariant IdValue(qint64 id) {
  if (id >= std::numeric_limits<int>::min() && id <= std::numeric_limits<int>::max())
    return QVariant(static_cast<int>(id));
  return QVariant(static_cast<qlonglong>(id));
}

// The object type of every engine object character (pictures, markers, breaks, placeholders, ...).
inline constexpr int ObjectType = QTextFormat::UserObject + 0x52;

}  // namespace vd::rvprop
