// Inserting and appending loaded text into an editor (TvdRichViewLoader::insert, insertA, insertW, appendW).
#include <QTextCursor>
#include <vector>

#include "lib/common/vdStreams.h"
#include "lib/richview/engine/RVData.h"
#include "lib/richview/engine/RVItem.h"
#include "lib/richview/engine/RVTable.h"
#include "lib/richview/engine/ui/RichViewEdit.h"
#include "lib/richview/vdRVAfterLoadEdit.h"
#include "lib/richview/vdRVBorrowedStream.h"
#include "lib/richview/vdRVDocumentCaret.h"
#include "lib/richview/vdRVLoaders.h"

namespace vd {

namespace {

// The editor sheet's number for each style of the loaded sheet (an equal style, or a copy added).
struct TStyleMaps {
  // Each vector is indexed by a style number of the loaded sheet and holds the matching number in
  // the editor's sheet: text = {0, 5} sends loaded text style 1 to editor style 5.
  std::vector<int> text, para, list;
};

// Pushes exactly one entry per loaded style, in order, so the index into each map equals the
// loaded number. The editor's sheet can grow here, even if the content later uses few of the
// styles.
TStyleMaps mergeStyles(const TRVStyle& from, TRVStyle& into) {
  TStyleMaps maps;
  for (int i = 0; i < from.TextStyles.Count(); ++i) maps.text.push_back(into.TextStyles.FindOrAdd(from.TextStyles[i]));
  for (int i = 0; i < from.ParaStyles.Count(); ++i) maps.para.push_back(into.ParaStyles.FindOrAdd(from.ParaStyles[i]));
  for (int i = 0; i < from.ListStyles.Count(); ++i) maps.list.push_back(into.ListStyles.FindOrAdd(from.ListStyles[i]));
  return maps;
}

// A number outside the map falls back to style 0: with three entries, 2 is looked up, while -1 and
// 3 both give 0.
int mapped(const std::vector<int>& map, int number) {
  return number >= 0 && number < static_cast<int>(map.size()) ? map[number] : 0;
}

// Gives every item of the container the editor sheet's style numbers.
void renumber(TCustomRVData& data, const TStyleMaps& maps) {
  for (int i = 0; i < data.ItemCount(); ++i) {
    // The paragraph number is rewritten only on the item that starts a paragraph; later items of
    // the same paragraph are left alone.
    if (data.IsParaStart(i)) data.SetItemPara(i, mapped(maps.para, data.GetItemPara(i)));
    const int kind = data.GetItemStyle(i);
    // Text items have a kind of zero or more. A tab has its own kind but still carries a text
    // style, so it takes the same path.
    if (kind >= 0 || kind == rvsTab) {
      data.SetItemTextStyle(i, mapped(maps.text, data.GetItemTextStyle(i)));
    } else if (kind == rvsListMarker) {
      if (auto* marker = data.GetItemAs<TRVMarkerItemInfo>(i)) {
        marker->ListNo = mapped(maps.list, marker->ListNo);
        // ListNo is written straight into the marker, so the container has to be told that the
        // item changed.
        data.ItemChanged(i);
      }
    } else if (kind == rvsTable) {
      TRVTableItemInfo* table = data.GetTable(i);
      // A missing table ends the loop at once and missing cells are skipped. Each cell is a
      // container itself, so the recursion also reaches tables nested in cells.
      for (int r = 0; table && r < table->RowCount(); ++r)
        for (int c = 0; c < table->ColCount(); ++c)
          if (TRVTableCellData* cell = table->Cells(r, c)) renumber(*cell, maps);
    }
  }
}

// Compares only these layout values, so two styles with different numbers but equal values here
// count as the same and cause no paragraph split.
bool paragraphsDiffer(const TParaInfo& a, const TParaInfo& b) {
  return a.Alignment != b.Alignment || a.BiDiMode != b.BiDiMode || a.FirstIndent != b.FirstIndent ||
         a.LeftIndent != b.LeftIndent || a.RightIndent != b.RightIndent || a.SpaceBefore != b.SpaceBefore ||
         a.SpaceAfter != b.SpaceAfter || a.LineSpacing != b.LineSpacing || a.LineSpacingType != b.LineSpacingType;
}

// The read content into the editor's document at its caret (an editor that shows it, or the caret of a
// document that no view shows: the same edits), as one editing step.
template <class TEdit>
bool insertLoaded(TEdit& editor, TvdRVLoadedDocument& read, bool keepCaretAtEnd,
                  const TvdRichViewLoaderParameters* options) {
  TRVStyle& sheet = *editor.Style();
  TRVDocument& loaded = *read.Document;
  const int loadedItems = loaded.ItemCount();

  // The group is closed by the destructor below, so it ends on every way out, after the final
  // caret move.
  editor.BeginUndoGroup();
  struct TEndGroup {
    TEdit& editor;
    ~TEndGroup() { editor.EndUndoGroup(); }
  } endGroup{editor};

  // The selection goes first, so that the paragraph style and caret place read below are those of
  // the spot where the content really lands.
  if (editor.SelectionExists()) editor.DeleteSelection();
  const int formerParaNo = editor.CurParaStyleNo();
  // Merging and renumbering come before any style decision: from here on, paragraph numbers in the
  // loaded document can be used directly as indexes into the editor's sheet.
  const TStyleMaps maps = mergeStyles(*read.Sheet, sheet);
  renumber(loaded, maps);
  if (editor.ItemCount() > 0 && loadedItems > 0) {
    int item = 0, offset = 0;
    TCustomRVData* data = editor.GetCaretData(item, offset);
    // The place just behind a list marker can be reported in two ways: as the start of the item
    // that follows it in the same paragraph, or as offset 1 on the marker itself (onMarker).
    const bool afterMarker = data && item > 0 && data->GetItemStyle(item - 1) == rvsListMarker &&
                             !data->IsFromNewLine(item) && offset == data->GetOffsBeforeItem(item);
    const bool onMarker = data && data->GetItemStyle(item) == rvsListMarker && offset == 1;
    if ((afterMarker || onMarker) && options && options->ListInsertMode != 0) {
      // Mode 1 opens a new paragraph before the list is removed, so the existing item stays in its
      // list; any other nonzero mode takes the current paragraph out of the list.
      if (options->ListInsertMode == 1) editor.InsertParagraph();
      editor.RemoveLists();
    } else if (data && loaded.GetItemStyle(0) == rvsListMarker) {
      // Content that begins with a whole list item keeps it one: its marker starts a paragraph. In a list item
      // at the start of its text the pasted marker takes the place of the item's own; elsewhere in a paragraph
      // the content goes in from a new paragraph (a marker inside a line would be no item).
      const bool atParaStart = item == data->GetFirstParaItem(item) && offset <= data->GetOffsBeforeItem(item);
      // Tested before atParaStart, which is false behind a marker: the caret is then past the
      // paragraph's first item or at offset 1 on it, and would otherwise cause a split.
      if (afterMarker || onMarker) {
        editor.RemoveLists();
      } else if (!atParaStart) {
        editor.InsertParagraph();
      }
    } else if (data && !(options && options->KeepParagraphStyle)) {
      const int firstParaNo = loaded.GetItemPara(0);
      const bool emptyParagraph = data->GetFirstParaItem(item) == data->GetLastParaItem(item) &&
                                  data->IsTextItem(item) && data->GetItemText(item).empty();
      // An empty paragraph can simply take the style of the content's first paragraph, with no
      // split.
      if (emptyParagraph) {
        editor.ApplyParaStyle(firstParaNo);
      } else if (sheet.ParaStyles.IsValid(firstParaNo) && sheet.ParaStyles.IsValid(data->GetItemPara(item)) &&
                 paragraphsDiffer(sheet.ParaStyles[firstParaNo], sheet.ParaStyles[data->GetItemPara(item)])) {
        // The content goes into a paragraph of its own style, split out around the caret.
        const int first = data->GetFirstParaItem(item), last = data->GetLastParaItem(item);
        // Both flags are worked out before any split, because splitting changes the items that
        // they are measured against.
        const bool atParaStart = item == first && offset == data->GetOffsBeforeItem(item);
        const bool atParaEnd = item == last && offset == data->GetOffsAfterItem(item);
        if (!atParaStart) editor.InsertParagraph();
        // With the caret in "ab|cd", the first split gives "ab" and "|cd", and this one gives
        // "ab", an empty paragraph and "|cd". The cursor then steps back into the empty one. At
        // the start of a paragraph only this split runs, at its end only the first.
        if (!atParaEnd) {
          editor.InsertParagraph();
          QTextCursor c = editor.textCursor();
          c.movePosition(QTextCursor::PreviousBlock);
          c.movePosition(QTextCursor::EndOfBlock);
          editor.setTextCursor(c);
        }
        // Only the paragraph now holding the caret is restyled; the text split off before and
        // after it keeps its style.
        editor.ApplyParaStyle(firstParaNo);
      }
    }
  }
  // Taken after the splits, since they shift positions; it marks where the inserted content
  // begins.
  const int insertAt = editor.textCursor().position();
  editor.InsertDocument(loaded);
  // Selects everything from insertAt to the caret left by the insertion and gives it the style
  // that the paragraph had beforehand, then collapses the selection at the end again.
  if (options && options->KeepParagraphStyle && sheet.ParaStyles.IsValid(formerParaNo)) {
    QTextCursor c = editor.textCursor();
    const int end = c.position();
    c.setPosition(insertAt);
    c.setPosition(end, QTextCursor::KeepAnchor);
    editor.setTextCursor(c);
    editor.ApplyParaStyle(formerParaNo);
    c.setPosition(end);
    editor.setTextCursor(c);
  }
  editor.Format();
  if (!keepCaretAtEnd) {
    QTextCursor c = editor.textCursor();
    c.setPosition(insertAt);
    editor.setTextCursor(c);
  }
  return true;
}

}  // namespace

bool TvdRichViewLoader::insert(TStream& stream, int encoding, bool keepCaretAtEnd,
                               TvdRichViewLoaderParameters* options, TRichViewEdit* editor,
                               const TvdRichViewLoaderClass* cls, IvdRVReadContext* context,
                               std::string* reason) {
  // The loaded numbers are mapped into the editor's sheet, so an editor without one, or a document
  // using its own style, is refused before anything is read.
  if (!editor || !editor->Style() || editor->Document().UsesOwnStyle()) return false;
  TvdRVLoadedDocument read;
  // Content is read into a separate document first; if that fails, insertLoaded never runs and no
  // editing step is opened.
  if (!readForInsert(stream, encoding, options, editor->Style(), cls, context, read, reason,
                     &editor->Document().CellLimits))
    return false;
  return insertLoaded(*editor, read, keepCaretAtEnd, options);
}

bool rvInsertAtCaret(TRVDocumentCaret& caret, std::u16string_view text, bool keepCaretAtEnd) {
  if (!caret.Style() || caret.Document().UsesOwnStyle()) return false;
  // The stream length is in bytes, two for each UTF-16 unit: "abc" gives 6.
  TBorrowedMemoryStream stream(text.data(), static_cast<int64_t>(text.size()) * 2);
  TvdRVLoadedDocument read;
  if (!TvdRichViewLoader::readForInsert(stream, kNativeUTF16, nullptr, caret.Style(), nullptr, nullptr, read, nullptr,
                                        &caret.Document().CellLimits))
    return false;
  // Without options, list mode and KeepParagraphStyle do not apply, so content with a differing
  // paragraph layout gets a paragraph of its own.
  return insertLoaded(caret, read, keepCaretAtEnd, nullptr);
}

bool rvInsertIntoEditor(TRichViewEdit& editor, std::u16string_view text, bool keepCaretAtEnd) {
  return TvdRichViewLoader::insertW(text, &editor, keepCaretAtEnd);
}

bool rvAppendToEditor(TRichViewEdit& editor, std::u16string_view text, bool onNewLine) {
  return TvdRichViewLoader::appendW(text, &editor, onNewLine);
}

bool TvdRichViewLoader::insertA(std::string_view text, TRichViewEdit* editor, bool keepCaretAtEnd,
                                TvdRichViewLoaderParameters* options, const TvdRichViewLoaderClass* cls,
                                IvdRVReadContext* context) {
  // One byte per character; the length comes from the view, so a zero byte does not end the text.
  TBorrowedMemoryStream stream(text.data(), static_cast<int64_t>(text.size()));
  return insert(stream, kRVEncoding8Bit, keepCaretAtEnd, options, editor, cls, context);
}

bool TvdRichViewLoader::insertW(std::u16string_view text, TRichViewEdit* editor, bool keepCaretAtEnd,
                                TvdRichViewLoaderParameters* options, const TvdRichViewLoaderClass* cls,
                                IvdRVReadContext* context) {
  TBorrowedMemoryStream stream(text.data(), static_cast<int64_t>(text.size()) * 2);
  return insert(stream, kNativeUTF16, keepCaretAtEnd, options, editor, cls, context);
}

bool TvdRichViewLoader::appendW(std::u16string_view text, TRichViewEdit* editor, bool onNewLine,
                                TvdRichViewLoaderParameters* options, const TvdRichViewLoaderClass* cls,
                                IvdRVReadContext* context) {
  // insert also rejects a null editor, but the calls below use it before that point.
  if (!editor) return false;
  editor->BeginUpdate();
  struct TEndUpdate {
    TRichViewEdit* editor;
    ~TEndUpdate() { editor->EndUpdate(); }
  } endUpdate{editor};
  int startItem = 0, startOffset = 0, endItem = 0, endOffset = 0;
  editor->GetSelectionBounds(startItem, startOffset, endItem, endOffset, false);
  // Qt adjusts this copy as the document is edited, so it can be used afterwards to restore the
  // user's caret and selection.
  const QTextCursor kept = editor->textCursor();
  QTextCursor end = editor->textCursor();
  end.movePosition(QTextCursor::End);
  // Moving to the end also drops the selection, which insertLoaded would otherwise delete.
  editor->setTextCursor(end);
  const TRVDocument& doc = editor->Document();
  if (onNewLine && doc.ItemCount() > 0) {
    const int last = doc.ItemCount() - 1;
    bool hasText = false;
    // A new paragraph is opened only if some item of the last paragraph has text; an empty last
    // paragraph is filled instead.
    for (int i = doc.GetFirstParaItem(last); i <= last && !hasText; ++i) hasText = !doc.GetItemText(i).empty();
    if (hasText) editor->InsertParagraph();
  }
  const bool ok = insertW(text, editor, true, options, cls, context);
  QTextCursor restore = editor->textCursor();
  // characterCount includes the closing paragraph separator, so "abc" counts 4 and its last valid
  // position is 3. Setting the anchor first and then the position keeps the selection's direction.
  // This runs even when the insertion failed.
  restore.setPosition(std::min(kept.anchor(), editor->document()->characterCount() - 1));
  restore.setPosition(std::min(kept.position(), editor->document()->characterCount() - 1), QTextCursor::KeepAnchor);
  editor->setTextCursor(restore);
  return ok;
}

}  // namespace vd
