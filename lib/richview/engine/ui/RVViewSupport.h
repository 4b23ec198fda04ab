// What the read-only view and the editor share: owning the shown document and its style sheet, and painting
// what QTextDocument does not draw (the background colour and picture, paragraph borders).
#pragma once

#include <QMetaObject>
#include <QPointer>
#include <functional>
#include <memory>

#include "lib/richview/engine/RVData.h"

class QAbstractScrollArea;
class QMimeData;
class QPaintEvent;
class QTextCursor;
class QTextEdit;

namespace vd {

// The selection's characters as QTextCursor::selectedText gives them, without the splits between the pieces
// of long words (RVData.h), which are no text of the document.
QString rvSelectedText(const QTextCursor& selection);
// What a view's copy of the selection puts on the clipboard (HTML and plain text), without those splits; null
// when the selection holds none, and Qt's own copy serves.
QMimeData* rvSelectionWithoutSplits(const QTextCursor& selection);

class TRVViewSupport {
 public:
  // `readOnly`: the view never edits its documents (a TRichView), which then keep their items' tags and
  // names beside the text (TRVDocument::SetLabelsBeside); an editor's keep them in their formats.
  TRVViewSupport(QTextEdit* view, bool readOnly);
  ~TRVViewSupport();

  TRVDocument& Document() const { return *document_; }
  void SetDocument(std::unique_ptr<TRVDocument> document);
  std::unique_ptr<TRVDocument> TakeDocument();

  // Makes the documents the view starts afresh with (after TakeDocument, or SetDocument(nullptr)); a view
  // whose documents are of a subclass sets it. Empty: plain TRVDocuments.
  std::function<std::unique_ptr<TRVDocument>(TRVStyle* style)> DocumentFactory;

  TRVStyle* Style() const { return document_->Style(); }
  void SetStyle(TRVStyle* style, bool takeOwnership);
  // Takes the style sheet out of the view (null when the view does not own it).
  std::unique_ptr<TRVStyle> TakeStyle();

  // Paints the background under the text; call before QTextEdit::paintEvent.
  void PaintBackground(QPaintEvent* event);
  // Paints paragraph borders over the text; call after QTextEdit::paintEvent.
  void PaintOverlay(QPaintEvent* event);
  // Shows the link text under a viewport point in its text style's hover colours and underline (as an
  // extra selection of the view, so the document does not change); off a link, or for a style without hover
  // look, nothing is shown. Other extra selections of the view are kept.
  void UpdateHover(const QPoint& viewportPoint);
  void ClearHover();
  // The container and item under a viewport point.
  bool ItemAt(const QPoint& viewportPoint, TCustomRVData*& data, int& item, int& offset) const;
  // The innermost container (document or cell) holding a document position, with the item there.
  TCustomRVData* DataAt(int position, int& item, int& offset, bool caretSide = false) const;

 private:
  void attach();
  // Lets go of the shown document, and of the view's marks over it.
  void detach();
  bool holdScrollBarForLongText();
  std::unique_ptr<TRVDocument> freshDocument() const;
  void showHover(int start, int end, const TFontInfo* style);
  int hoverStart_ = -1;
  int hoverEnd_ = -1;
  QTextEdit* view_;
  bool readOnly_;
  QMetaObject::Connection changes_;  // the shown document's changes, for the layouts of long paragraphs
  std::unique_ptr<TRVDocument> document_;
  std::unique_ptr<TRVStyle> ownStyle_;
};

}  // namespace vd
