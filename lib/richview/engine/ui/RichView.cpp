/*
 * Shows a document read-only and reports clicks on its links instead of following them. Document
 * and style ownership, hover look, hit testing and the painting around the text are delegated to
 * one support object. The picture callback sits on the document, not the view, so it is installed
 * again whenever the shown document is replaced. A click runs from the mouse release through the
 * hit test to the item's tag and style, and ends in the jump signal.
 */
#include "lib/richview/engine/ui/RichView.h"

#include <QMouseEvent>
#include <QTextDocument>

#include "lib/richview/engine/ui/RVViewSupport.h"

namespace vd {

TRichView::TRichView(QWidget* parent) : QTextBrowser(parent), support_(std::make_unique<TRVViewSupport>(this, true)) {
  setOpenLinks(false);
  setOpenExternalLinks(false);
  setReadOnly(true);
  setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse);
  // OnImageRequest is looked up at each call, so the owner can set or change it later; while it is
  // empty, a null image is returned.
  Document().OnPictureRequest = [this](const std::u16string& name) {
    return OnImageRequest ? OnImageRequest(name) : QImage();
  };
}

TRichView::~TRichView() = default;

TRVDocument& TRichView::Document() const { return support_->Document(); }

void TRichView::SetDocument(std::unique_ptr<TRVDocument> document) {
  support_->SetDocument(std::move(document));
  Document().OnPictureRequest = [this](const std::u16string& name) {
    return OnImageRequest ? OnImageRequest(name) : QImage();
  };
}

std::unique_ptr<TRVDocument> TRichView::TakeDocument() {
  auto out = support_->TakeDocument();
  // The callback captures this view, which the released document may outlive, so it must be
  // cleared before the document is handed over.
  out->OnPictureRequest = nullptr;
  Document().OnPictureRequest = [this](const std::u16string& name) {
    return OnImageRequest ? OnImageRequest(name) : QImage();
  };
  return out;
}

TRVStyle* TRichView::Style() const { return support_->Style(); }
void TRichView::SetStyle(TRVStyle* style, bool takeOwnership) { support_->SetStyle(style, takeOwnership); }
std::unique_ptr<TRVStyle> TRichView::TakeStyle() { return support_->TakeStyle(); }

void TRichView::Format() {
  Document().ApplyMargins();
  Document().RefreshFormats();
  viewport()->update();
}

void TRichView::Clear() { Document().Clear(); }

bool TRichView::GetItemAt(const QPoint& viewportPoint, TCustomRVData*& data, int& item, int& offset) const {
  return support_->ItemAt(viewportPoint, data, item, offset);
}

QVariant TRichView::loadResource(int, const QUrl&) { return QVariant(); }

QMimeData* TRichView::createMimeDataFromSelection() const {
  QMimeData* data = rvSelectionWithoutSplits(textCursor());
  return data ? data : QTextBrowser::createMimeDataFromSelection();
}

bool TRichView::viewportEvent(QEvent* event) {
  if (event->type() == QEvent::MouseMove)
    support_->UpdateHover(static_cast<QMouseEvent*>(event)->position().toPoint());
  else if (event->type() == QEvent::Leave)
    support_->ClearHover();
  // The base class still gets the event, since selecting text by dragging depends on these moves.
  return QTextBrowser::viewportEvent(event);
}

void TRichView::paintEvent(QPaintEvent* event) {
  support_->PaintBackground(event);
  QTextBrowser::paintEvent(event);
  support_->PaintOverlay(event);
}

void TRichView::mouseReleaseEvent(QMouseEvent* event) {
  // Read before the base class runs, because its release handling can drop the selection;
  // releasing after a drag over a link must not count as a click.
  const bool hasSelection = textCursor().hasSelection();
  QTextBrowser::mouseReleaseEvent(event);
  if (event->button() != Qt::LeftButton || hasSelection) return;
  TCustomRVData* data = nullptr;
  int item = 0, offset = 0;
  if (!GetItemAt(event->position().toPoint(), data, item, offset)) return;
  // With "abc" and "def" on one line, a hit reported as the end of item 0 becomes item 1. An item
  // that starts a new line is not stepped to.
  if (offset == data->GetOffsAfterItem(item) && item + 1 < data->ItemCount() && !data->IsFromNewLine(item + 1)) {
    // Exactly between two items: the one the point is over is the next.
    ++item;
  }
  const std::u16string tag = data->GetItemTag(item);
  if (tag.empty()) return;
  const int kind = data->GetItemStyle(item);
  // Non-negative kinds index the text styles; without a sheet or a valid index, a text item is no
  // link even if tagged.
  bool isLink = kind == rvsHotPicture;
  if (kind >= 0 && Style() && Style()->TextStyles.IsValid(kind)) isLink = Style()->TextStyles[kind].Jump;
  if (isLink) emit jump(QString::fromStdU16String(tag), data, item);
}

}  // namespace vd
