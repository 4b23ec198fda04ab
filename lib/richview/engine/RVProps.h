// The format properties by which the engine marks its characters, paragraphs and tables in a QTextDocument.
// Shared by the item layer, the views and the editor; nothing outside lib/richview/engine needs them.
#pragma once

#include <QTextBlock>
#include <QTextFormat>
#include <QVariant>
#include <limits>

namespace vd::rvprop {

enum : int {
  ItemId = QTextFormat::UserProperty + 0x5200,  // the item's identity (write it with IdValue)
  StyleNo,      // int: text style of text, tab and placeholder characters; the kind of object characters
  Tag,          // QString: the item's tag (link target)
  Name,         // QString: the item's name
  Tab,          // bool: the character is a tab item
  Leader,       // QString: a tab item's leader
  Placeholder,  // bool: a zero-width character that keeps an empty text item
  ParaNo,       // block and table formats: int, the paragraph style
  Void,         // block format: bool, an empty block that holds no item (a fresh document, after a table)
};

// The first block of a table cell carries the cell's format as its block character format; such a block
// never keeps an empty item there (it takes a placeholder character instead).
inline bool IsCellStart(const QTextBlock& block) {
  return block.charFormat().objectType() == QTextFormat::TableCellObject;
}

// The value of an ItemId property. Every item's characters carry a format of their own, so a document holds
// as many formats as items, and Qt finds a format again by a hash of its property values. That hash only
// looks at the value of some types (int among them, qlonglong not): an identity stored as qlonglong would put
// every format into one bucket and make each insert compare against all formats before it. Identities are
// stored as int while they fit; readers use toLongLong() either way.
inline QVariant IdValue(qint64 id) {
  if (id >= std::numeric_limits<int>::min() && id <= std::numeric_limits<int>::max())
    return QVariant(static_cast<int>(id));
  return QVariant(static_cast<qlonglong>(id));
}

// The object type of every engine object character (pictures, markers, breaks, placeholders, ...).
inline constexpr int ObjectType = QTextFormat::UserObject + 0x52;

}  // namespace vd::rvprop
