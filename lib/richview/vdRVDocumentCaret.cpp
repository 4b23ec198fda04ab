/*
 * Edits a document through a lone QTextCursor, cursor_, that no widget owns. Inserts and deletions
 * work on a copy of it and hand the copy back through setTextCursor, which recomputes the typing
 * format for the new place. Style and list changes go to the rvedit helpers by selection range and
 * then refresh that format themselves. Edits made of several steps are bracketed by a nestable
 * undo group.
 */
#include "lib/richview/vdRVDocumentCaret.h"

#include <QTextBlock>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTextTable>
#include <algorithm>
#include <vector>

#include "lib/richview/engine/RVData.h"
#include "lib/richview/engine/RVItem.h"
#include "lib/richview/engine/RVProps.h"
#include "lib/richview/engine/RVDocumentEdits.h"
#include "lib/richview/engine/RVTable.h"

namespace vd {

namespace {

// An item index out of range goes to the nearest item: with 3 items, 9 becomes 2 and -1 becomes 0.
// An empty document must return early, since clamp needs its upper bound (here -1) not below its
// lower one.
int caretPositionOf(const TRVDocument& doc, int item, int offset) {
  if (doc.ItemCount() == 0) return 0;
  return doc.PositionOf(std::clamp(item, 0, doc.ItemCount() - 1), offset);
}

}  // namespace

TRVDocumentCaret::TRVDocumentCaret(TRVDocument& document) : document_(document), cursor_(document.Qt()) {
  fixTypingFormat();
}

TRVStyle* TRVDocumentCaret::Style() const { return document_.Style(); }

int TRVDocumentCaret::ItemCount() const { return document_.ItemCount(); }

void TRVDocumentCaret::setTextCursor(const QTextCursor& cursor) {
  cursor_ = cursor;
  fixTypingFormat();
}

void TRVDocumentCaret::GetSelectionBounds(int& startItem, int& startOffset, int& endItem, int& endOffset) const {
  int a = cursor_.anchor(), b = cursor_.position();
  // A selection made backwards has its anchor after its position: anchor 12 and position 5 are
  // reported from 5 to 12.
  if (a > b) std::swap(a, b);
  startItem = startOffset = endItem = endOffset = -1;
  document_.FindPosition(a, startItem, startOffset);
  document_.FindPosition(b, endItem, endOffset);
}

void TRVDocumentCaret::SetSelectionBounds(int startItem, int startOffset, int endItem, int endOffset) {
  QTextCursor c = cursor_;
  // This call moves the anchor too; the next keeps it, so equal ends leave a plain caret and no
  // selection.
  c.setPosition(caretPositionOf(document_, startItem, startOffset));
  c.setPosition(caretPositionOf(document_, endItem, endOffset), QTextCursor::KeepAnchor);
  setTextCursor(c);
}

TCustomRVData* TRVDocumentCaret::GetCaretData(int& item, int& offset) const {
  return rvedit::InnermostDataAt(document_, cursor_.position(), item, offset, true);
}

int TRVDocumentCaret::CurParaStyleNo() const {
  const QTextBlockFormat f = cursor_.blockFormat();
  return f.hasProperty(rvprop::ParaNo) ? f.intProperty(rvprop::ParaNo) : 0;
}

// Typing next to an object, a tab or where no item is takes a text format of its own, as in an editor.
void TRVDocumentCaret::fixTypingFormat() {
  // With a selection, setCharFormat would reformat the selected text instead of setting the format
  // for typing.
  if (cursor_.hasSelection()) return;
  if (const auto typing = rvedit::TypingFormat(document_, cursor_, cursor_.charFormat()))
    cursor_.setCharFormat(*typing);
}

void TRVDocumentCaret::ApplyTextStyle(int styleNo) {
  if (cursor_.hasSelection()) return;
  const QTextCharFormat f = cursor_.charFormat();
  // A missing or negative style number counts as 0, so asking for style 0 there changes nothing.
  const int current = std::max(0, f.hasProperty(rvprop::StyleNo) ? f.intProperty(rvprop::StyleNo) : 0);
  if (styleNo < 0 || styleNo == current) return;
  cursor_.setCharFormat(rvedit::ChosenStyleFormat(document_, cursor_, styleNo));
  fixTypingFormat();
}

void TRVDocumentCaret::ApplyParaStyle(int paraNo) {
  BeginUndoGroup();
  rvedit::ConvertParaStyles(document_, cursor_.selectionStart(), cursor_.selectionEnd(),
                            [paraNo](int) { return paraNo; });
  EndUndoGroup();
  fixTypingFormat();
}

void TRVDocumentCaret::InsertText(std::u16string_view text) {
  BeginUndoGroup();
  QTextCursor c = cursor_;
  // Taken before any edit, so the first line keeps the typing format the caret had; later lines
  // use the one worked out in their new paragraph. "a\r\nb" thus gives "a" in this format, a new
  // block, then "b" in the refreshed one.
  const QTextCharFormat format = cursor_.charFormat();
  QString all(reinterpret_cast<const QChar*>(text.data()), static_cast<qsizetype>(text.size()));
  const QStringList lines = all.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).split(u'\n');
  for (qsizetype i = 0; i < lines.size(); ++i) {
    if (i > 0) {
      c.insertBlock();
      setTextCursor(c);
      c = cursor_;
    }
    if (!lines[i].isEmpty()) c.insertText(lines[i], i == 0 ? format : cursor_.charFormat());
  }
  setTextCursor(c);
  EndUndoGroup();
}

void TRVDocumentCaret::InsertParagraph() {
  BeginUndoGroup();
  QTextCursor c = cursor_;
  c.insertBlock();
  setTextCursor(c);
  EndUndoGroup();
}

void TRVDocumentCaret::InsertDocument(const TRVDocument& source) {
  if (source.ItemCount() == 0) return;
  BeginUndoGroup();
  QTextCursor c = cursor_;
  // The selection goes first so that `from` marks where the fragment starts; AdoptRange then gets
  // exactly the inserted range.
  c.removeSelectedText();
  const int from = c.position();
  source.WriteLabelsIntoFormats();  // a fragment carries only what the characters' formats hold
  c.insertFragment(QTextDocumentFragment(source.Qt()));
  const int to = c.position();
  document_.AdoptRange(from, to, &source);
  setTextCursor(c);
  EndUndoGroup();
  fixTypingFormat();
}

void TRVDocumentCaret::DeleteSelection() {
  QTextCursor c = cursor_;
  c.removeSelectedText();
  setTextCursor(c);
}

void TRVDocumentCaret::RemoveLists() {
  BeginUndoGroup();
  rvedit::RemoveListMarkers(document_, cursor_.selectionStart(), cursor_.selectionEnd());
  EndUndoGroup();
  fixTypingFormat();
}

void TRVDocumentCaret::Format() {
  document_.ApplyMargins();
  document_.RefreshFormats();
}

void TRVDocumentCaret::BeginUndoGroup() {
  if (groupDepth_++ == 0) {
    // A cursor of its own holds the edit block open, because cursor_ is reassigned by the edits
    // inside the group.
    groupCursor_ = QTextCursor(document_.Qt());
    groupCursor_.beginEditBlock();
  }
}

void TRVDocumentCaret::EndUndoGroup() {
  // Only the outermost end closes the block: InsertText within a caller's group takes the depth
  // from 1 to 2 and back. An end without a begin is ignored and leaves the depth at 0.
  if (groupDepth_ <= 0 || --groupDepth_ > 0) return;
  groupCursor_.endEditBlock();
}

}  // namespace vd
