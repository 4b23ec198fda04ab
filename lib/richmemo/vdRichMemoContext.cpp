/*
 * Answers what commands ask before they touch the memo, keeps its current colours and puts the
 * Format Painter back to rest. The questions look at the editor afresh on each call: without one,
 * Style gives null, CanEdit and CanApplyCommand say no and IsEmpty says yes. A colour setter
 * stores its value before it calls the host, whose redraw reads the stored colours.
 */
#include "lib/richmemo/vdRichMemoContext.h"

#include <QTextDocument>

#include "lib/richmemo/edit/vdRichViewEdit.h"
#include "lib/richview/style/vdRVStyle.h"

namespace vd {

// Defined here because the unique_ptr members need the complete TFontInfo and TParaInfo, which the
// header only forward-declares.
TvdRichMemoFormatState::TvdRichMemoFormatState() = default;
TvdRichMemoFormatState::~TvdRichMemoFormatState() = default;

TvdRichMemoContext::TvdRichMemoContext(TvdRichMemo& memo, QWidget& widget, IvdRichMemoHost& host,
                                       IvdRichMemoPictures& pictures)
    : memo_(memo), widget_(widget), host_(host), pictures_(pictures) {}

TvdRichMemoContext::~TvdRichMemoContext() = default;

TvdRichMemoRVStyle* TvdRichMemoContext::Style() const {
  // A sheet of another class gives null too, so CanEdit can be true while Style is null.
  return editor_ ? dynamic_cast<TvdRichMemoRVStyle*>(editor_->Style()) : nullptr;
}

bool TvdRichMemoContext::CanEdit() const { return editor_ && editor_->Style() && !editor_->ReadOnly(); }

bool TvdRichMemoContext::CanApplyCommand(const QObject* sender) const {
  if (!qobject_cast<const TvdRichMemoAction*>(sender)) return false;
  // CanEdit must pass before the lines below, which use the editor and its sheet unchecked.
  if (memoType != rmtRichViewEdit || !CanEdit()) return false;
  const TRVStyle* sheet = editor_->Style();
  return sheet->ParaStyles.IsValid(editor_->CurParaStyleNo()) && sheet->TextStyles.IsValid(editor_->CurTextStyleNo());
}

bool TvdRichMemoContext::IsEmpty() const {
  if (!editor_) return true;
  // More than one character besides the closing paragraph mark is more than one empty item; this answer
  // needs no item list, which typing asks for at every word.
  if (editor_->document()->characterCount() > 2) return false;
  // A document holding only "a" counts 2 characters and gets here, where its item text answers no.
  const TRVDocument& doc = editor_->Document();
  const int count = doc.ItemCount();
  if (count == 0) return true;
  return count == 1 && doc.IsTextItem(0) && doc.GetItemText(0).empty();
}

void TvdRichMemoContext::SetCurrentTextColor(TColor color) {
  colours_.Text = color;
  host_.UpdateColorImages();
}

void TvdRichMemoContext::SetCurrentHighlightColor(TColor color) {
  colours_.Highlight = color;
  host_.UpdateColorImages();
}

void TvdRichMemoContext::SetCurrentParaColor(TColor color) {
  colours_.Para = color;
  host_.UpdateColorImages();
}

void TvdRichMemoContext::ResetFormatPainter() {
  // The state is cleared even without an editor; only the selection and the cursor need one.
  PainterOnce = false;
  PainterTextStyle = PainterParaStyle = PainterListNo = PainterListLevel = -1;
  if (!editor_) return;
  if (editor_->SelectionExists()) {
    int i1, o1, i2, o2;
    editor_->GetSelectionBounds(i1, o1, i2, o2);
    editor_->SetCaret(i1, o1);
  }
  editor_->viewport()->unsetCursor();
}

}  // namespace vd
