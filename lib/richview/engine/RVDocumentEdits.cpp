#include "lib/richview/engine/RVDocumentEdits.h"

#include <QTextCursor>
#include <QTextDocument>
#include <QTextTable>
#include <vector>

#include "lib/richview/engine/RVFormats.h"
#include "lib/richview/engine/RVProps.h"
#include "lib/richview/engine/RVTable.h"

namespace vd::rvedit {

TCustomRVData* InnermostDataAt(TCustomRVData& root, int position, int& item, int& offset, bool caretSide) {
  TCustomRVData* data = &root;
  // Bounded like every walk over nested tables, so a damaged document cannot make it endless.
  for (int depth = 0; depth < 64; ++depth) {
    if (!data->FindPosition(position, item, offset, caretSide)) return nullptr;
    if (data->GetItemStyle(item) != rvsTable) return data;
    TRVTableItemInfo* table = data->GetTable(item);
    if (!table || !table->TextTable()) return data;
    const QTextTableCell cell = table->TextTable()->cellAt(position);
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
  return dynamic_cast<const TRVMarkerItemInfo*>(doc.Object(f.property(rvprop::ItemId).toLongLong()));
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
    const int paraNo = block.blockFormat().intProperty(rvprop::ParaNo);
    c.setPosition(block.position() + 1, QTextCursor::KeepAnchor);
    c.removeSelectedText();
    c.setBlockFormat(doc.ParaFormat(paraNo));
    if (block.length() <= 1) {
      const QTextCharFormat empty = rvformat::TextCharFormat(doc, 0, 0, {}, {});
      if (rvprop::IsCellStart(block)) {
        // An empty cell keeps its empty text item as a placeholder character.
        QTextCharFormat keep = empty;
        keep.setObjectType(rvprop::ObjectType);
        keep.setProperty(rvprop::Placeholder, true);
        c.insertText(QString(QChar(0xFFFC)), keep);
      } else {
        c.setBlockCharFormat(empty);
      }
    }
  }
}

}  // namespace vd::rvedit
