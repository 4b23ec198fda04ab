// A caret of its own in a document that no view shows, editing it as an editor's caret edits its document
// (same item rules: typed text joins or stays apart from the items beside it, inserted documents take new
// identities). The after-load steps of an insert (prefixes, suffixes, header, footer) edit the read document
// through it, so no reader or insert needs an editor widget.
//
//   TRVDocumentCaret caret(document);
//   caret.SetCaret(0, document.GetOffsBeforeItem(0));
//   caret.ApplyTextStyle(0);   // the typing style at the caret
//   caret.InsertText(u"> ");
//
// Only the edits those steps make are here; each mirrors the TRichViewEdit method of the same name.
#pragma once

#include <QTextCursor>
#include <string_view>

namespace vd {

class TCustomRVData;
class TRVDocument;
class TRVStyle;

class TRVDocumentCaret {
 public:
  explicit TRVDocumentCaret(TRVDocument& document);

  TRVDocument& Document() const { return document_; }
  TRVStyle* Style() const;
  int ItemCount() const;

  QTextCursor textCursor() const { return cursor_; }
  void setTextCursor(const QTextCursor& cursor);
  bool SelectionExists() const { return cursor_.hasSelection(); }
  void GetSelectionBounds(int& startItem, int& startOffset, int& endItem, int& endOffset) const;
  void SetSelectionBounds(int startItem, int startOffset, int endItem, int endOffset);
  void SetCaret(int item, int offset) { SetSelectionBounds(item, offset, item, offset); }
  // The innermost container at the caret (the document or a table cell) and the caret's item there.
  TCustomRVData* GetCaretData(int& item, int& offset) const;
  int CurParaStyleNo() const;

  // The typing style at the caret (a selection is left as it is).
  void ApplyTextStyle(int styleNo);
  // Every paragraph of the selection (or the caret's) takes the style.
  void ApplyParaStyle(int paraNo);
  void InsertText(std::u16string_view text);  // "\n" or "\r\n" starts a paragraph
  void InsertParagraph();
  // Copies of another document's items at the caret (its style numbers kept).
  void InsertDocument(const TRVDocument& source);
  void DeleteSelection();
  void RemoveLists();
  // Derives every visible format from the style sheet again, as an editor's Format does.
  void Format();

  // Several edits as one edit of the document, as an editor's undo group.
  void BeginUndoGroup();
  void EndUndoGroup();

 private:
  void fixTypingFormat();

  TRVDocument& document_;
  QTextCursor cursor_;
  QTextCursor groupCursor_;
  int groupDepth_ = 0;
};

}  // namespace vd
