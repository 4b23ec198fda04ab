// The format properties by which the engine marks its characters, paragraphs and tables in a QTextDocument.
// Shared by the item layer, the views and the editor; nothing outside lib/richview/engine needs them.
#pragma once

#include <QTextBlock>
#include <QTextFormat>

namespace vd::rvprop {

enum : int {
  ItemId = QTextFormat::UserProperty + 0x5200,  // qlonglong: the item's identity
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

// The object type of every engine object character (pictures, markers, breaks, placeholders, ...).
inline constexpr int ObjectType = QTextFormat::UserObject + 0x52;

}  // namespace vd::rvprop
