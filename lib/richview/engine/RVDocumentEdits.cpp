/*
 * Locates a document position among nested tables, works out the format new text takes at a caret,
 * and restyles or unlists runs of paragraphs in the Qt text document. Item data sits in custom
 * properties of Qt formats, so the lookups read a format and resolve its item id through the
 * document. ListMarkerOfBlock decides for both paragraph edits what counts as a list item, while
 * CharAt supplies the neighbouring formats that rvformat::ApartFrom compares.
 */
#include "lib/richview/engine/RVDocumentEdits.h"

#include <QTextCursor>
#include <QTextDocument>
#include <QTextTable>
#include <map>
#include <vector>

#include "lib/richview/engine/RVFormats.h"
#include "lib/richview/engine/RVProps.h"
#include "lib/richview/engine/RVTable.h"

namespace vd::rvedit {

TCustomRVData* InnermostDataAt(TCustomRVData& root, int position, int& item, int& offset, bool caretSide) {
  TCustomRVData* data = &root;
  // Bounded like every walk over nested tables, so a damaged document cannot make it endless.
  for (int depth = 0; depth < 64; ++depth) {
    // Each pass overwrites item and offset, so they end up relative to the deepest container
    // searched, not to root.
    if (!data->FindPosition(position, item, offset, caretSide)) return nullptr;
    if (data->GetItemStyle(item) != rvsTable) return data;
    TRVTableItemInfo* table = data->GetTable(item);
    if (!table || !table->TextTable()) return data;
    const QTextTableCell cell = table->TextTable()->cellAt(position);
    // A position on the table itself lies in no cell, so the container holding the table is the
    // answer and item names the table.
    if (!cell.isValid()) return data;
    TRVTableCellData* cellData = table->Cells(cell.row(), cell.column());
    if (!cellData) return data;
    data = cellData;
  }
  return data;
}

const TRVMarkerItemInfo* ListMarkerOfBlock(const TRVDocument& doc, const QTextBlock& block) {
  auto it = block.begin();
  if (it.atEnd()) return nullptr;
  const QTextCharFormat f = it.fragment().charFormat();
  if (f.objectType() != rvprop::ObjectType || f.boolProperty(rvprop::Placeholder)) return nullptr;
  // The cast gives null for pictures and other objects that happen to start the paragraph.
  return dynamic_cast<const TRVMarkerItemInfo*>(doc.Object(f.property(rvprop::ItemId).toLongLong()));
}

std::optional<QTextCharFormat> CharAt(QTextDocument* doc, const QTextBlock& block, int position) {
  // The block length counts the paragraph separator: "abc" at position 10 has length 4, so 10 to
  // 12 pass and 13 is refused.
  if (position < block.position() || position >= block.position() + block.length() - 1) return std::nullopt;
  QTextCursor c(doc);
  // QTextCursor::charFormat describes the character before the cursor, hence the step past the
  // wanted one.
  c.setPosition(position + 1);
  return c.charFormat();
}

std::optional<QTextCharFormat> TypingFormat(const TRVDocument& doc, const QTextCursor& caret,
                                            const QTextCharFormat& current) {
  const bool object = current.objectType() == rvprop::ObjectType;
  const bool placeholder = object && current.boolProperty(rvprop::Placeholder);
  const bool tab = current.boolProperty(rvprop::Tab);
  const bool missing = !current.hasProperty(rvprop::StyleNo);
  if (!object && !tab && !missing) return std::nullopt;
  int styleNo = current.hasProperty(rvprop::StyleNo) ? current.intProperty(rvprop::StyleNo) : 0;
  // A real object's style number is no use for text, so typing beside it starts from style 0; a
  // tab keeps its own style.
  if ((object && !placeholder) || styleNo < 0) styleNo = 0;
  if (placeholder) {
    return rvformat::TextCharFormat(doc, styleNo, rvformat::MarkOf(current),
                                    current.stringProperty(rvprop::Tag).toStdU16String(),
                                    current.stringProperty(rvprop::Name).toStdU16String());
  }
  const std::optional<QTextCharFormat> right = CharAt(doc.Qt(), caret.block(), caret.position());
  return rvformat::ApartFrom(rvformat::TextCharFormat(doc, styleNo, 0, {}, {}), nullptr, right ? &*right : nullptr);
}

QTextCharFormat ChosenStyleFormat(const TRVDocument& doc, const QTextCursor& caret, int styleNo) {
  // At the start of the block this position falls outside it, so there is no left neighbour, just
  // as the block's end has no right one.
  const std::optional<QTextCharFormat> left = CharAt(doc.Qt(), caret.block(), caret.position() - 1);
  const std::optional<QTextCharFormat> right = CharAt(doc.Qt(), caret.block(), caret.position());
  return rvformat::ApartFrom(rvformat::TextCharFormat(doc, styleNo, 0, {}, {}), left ? &*left : nullptr,
                             right ? &*right : nullptr);
}

void ConvertParaStyles(TRVDocument& doc, int from, int to, const std::function<int(int paraNo)>& convert) {
  QTextDocument* qdoc = doc.Qt();
  std::map<int, int> results;
  QTextCursor c(qdoc);
  for (QTextBlock block = qdoc->findBlock(from); block.isValid() && block.position() <= to; block = block.next()) {
    const QTextBlockFormat old = block.blockFormat();
    if (old.boolProperty(rvprop::Void) && block.length() <= 1) continue;
    const int paraNo = old.hasProperty(rvprop::ParaNo) ? old.intProperty(rvprop::ParaNo) : 0;
    auto found = results.find(paraNo);
    // With paragraphs of styles 2, 2 and 5, convert runs twice: the second paragraph reuses the
    // stored answer, even a negative one.
    if (found == results.end()) found = results.emplace(paraNo, convert(paraNo)).first;
    if (found->second < 0 || found->second == paraNo) continue;
    c.setPosition(block.position());
    // setBlockFormat replaces the whole format, so the marker is passed in for the new one to be
    // built with it.
    c.setBlockFormat(doc.ParaFormat(found->second, ListMarkerOfBlock(doc, block)));
  }
}

void RemoveListMarkers(TRVDocument& doc, int from, int to) {
  QTextDocument* qdoc = doc.Qt();
  // Block numbers, not blocks: removing a marker changes the positions after it.
  std::vector<int> blocks;
  for (QTextBlock b = qdoc->findBlock(from); b.isValid() && b.position() <= to; b = b.next())
    blocks.push_back(b.blockNumber());
  for (int number : blocks) {
    QTextBlock block = qdoc->findBlockByNumber(number);
    if (!ListMarkerOfBlock(doc, block)) continue;
    QTextCursor c(block);
    // Read before setBlockFormat below overwrites it; the paragraph keeps its style and loses just
    // the list part.
    const int paraNo = block.blockFormat().intProperty(rvprop::ParaNo);
    c.setPosition(block.position() + 1, QTextCursor::KeepAnchor);
    c.removeSelectedText();
    c.setBlockFormat(doc.ParaFormat(paraNo));
    // Length is read after the removal, and 1 means that only the separator is left.
    if (block.length() <= 1) {
      const QTextCharFormat empty = rvformat::TextCharFormat(doc, 0, 0, {}, {});
      if (rvprop::IsCellStart(block)) {
        // An empty cell keeps its empty text item as a placeholder character.
        QTextCharFormat keep = empty;
        keep.setObjectType(rvprop::ObjectType);
        // This flag makes ListMarkerOfBlock ignore the character and lets TypingFormat fill the
        // empty item with its own style.
        keep.setProperty(rvprop::Placeholder, true);
        c.insertText(QString(QChar(0xFFFC)), keep);
      } else {
        c.setBlockCharFormat(empty);
      }
    }
  }
}

}  // namespace vd::rvedit
