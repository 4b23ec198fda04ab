#include "lib/richview/engine/ui/RVViewSupport.h"

#include <QAbstractTextDocumentLayout>
#include <QCoreApplication>
#include <QMimeData>
#include <QFontMetrics>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTextEdit>
#include <QTextFrame>
#include <QTextLayout>
#include <algorithm>
#include <vector>

#include "lib/richview/engine/RVDocumentEdits.h"
#include "lib/richview/engine/RVFormats.h"
#include "lib/richview/engine/RVProps.h"
#include "lib/richview/engine/RVTable.h"

namespace vd {

namespace {
// Qt works a paragraph's layout out again for every paint and every cursor placed in it, and lets it go when
// done: for a paragraph of megabytes (a long word's pieces) each costs as much as the paragraph, and a caret
// blinking in it keeps the view busy. Such a paragraph keeps its layout (Qt holds it while it lays the
// paragraph out or paints it anyway). The paragraphs in [from, to].
void keepLongParagraphLayouts(QTextDocument* qdoc, int from, int to) {
  constexpr int kLongParagraph = 64 * kRVLongestUnbrokenRun;
  for (QTextBlock block = qdoc->findBlock(from); block.isValid() && block.position() <= to; block = block.next())
    if (block.length() > kLongParagraph) block.layout()->setCacheEnabled(true);
}

// Marks the view's extra selection that shows the hovered link.
constexpr int kHoverMark = QTextFormat::UserProperty + 0x5280;

// The positions of the splits of long words in [from, to) of a document, last first.
std::vector<int> splitsIn(const QTextDocument* document, int from, int to) {
  std::vector<int> out;
  for (QTextBlock block = document->findBlock(from); block.isValid() && block.position() < to; block = block.next())
    for (auto it = block.begin(); !it.atEnd(); ++it) {
      const QTextFragment fragment = it.fragment();
      if (!fragment.charFormat().boolProperty(rvprop::Split)) continue;
      const QString text = fragment.text();
      for (int k = 0; k < text.size(); ++k) {
        const int position = fragment.position() + k;
        if (text[k] == QChar(rvprop::SplitChar) && position >= from && position < to) out.push_back(position);
      }
    }
  std::reverse(out.begin(), out.end());
  return out;
}
}  // namespace

QString rvSelectedText(const QTextCursor& selection) {
  QString text = selection.selectedText();
  const int from = selection.selectionStart();
  for (int position : splitsIn(selection.document(), from, selection.selectionEnd())) text.remove(position - from, 1);
  return text;
}

QMimeData* rvSelectionWithoutSplits(const QTextCursor& selection) {
  if (!selection.hasSelection() ||
      splitsIn(selection.document(), selection.selectionStart(), selection.selectionEnd()).empty())
    return nullptr;
  QTextDocument copy;
  QTextCursor into(&copy);
  into.insertFragment(selection.selection());
  QTextCursor c(&copy);
  for (int position : splitsIn(&copy, 0, copy.characterCount())) {
    c.setPosition(position);
    c.setPosition(position + 1, QTextCursor::KeepAnchor);
    c.removeSelectedText();
  }
  auto* data = new QMimeData;
  data->setHtml(copy.toHtml());
  data->setText(copy.toPlainText());
  return data;
}

TRVViewSupport::TRVViewSupport(QTextEdit* view, bool readOnly)
    : view_(view), readOnly_(readOnly), document_(std::make_unique<TRVDocument>()) {
  attach();
}

TRVViewSupport::~TRVViewSupport() {
  QObject::disconnect(changes_);
  // The view must not outlive the document it shows.
  if (view_) detach();
}

void TRVViewSupport::detach() {
  // The marks over the text (the hovered link, a search's, the spelling's) are cursors into this document: the
  // view would keep them past it and read them through a document gone at its next change of marks. They go
  // while the document is still there.
  view_->setExtraSelections({});
  hoverStart_ = hoverEnd_ = -1;
  view_->setDocument(nullptr);
}

void TRVViewSupport::attach() {
  document_->SetLabelsBeside(readOnly_);
  // Qt lays a document out when its layout is made, again to place the caret, and again at the view's width:
  // a long paragraph is shaped whole each time. With no page size the first two do nothing, so the view's
  // own layout is the only one (the caret is at the start, where the view is scrolled to all the same).
  QTextDocument* qdoc = document_->Qt();
  qdoc->setPageSize(QSizeF(0, 0));
  rvformat::RegisterHandler(qdoc);
  // A view not shown has not placed its viewport since its last resize (a scroll area does so on a layout
  // request or when shown): the text would be laid out at the viewport's old width, which for a view its
  // parent has not laid out yet is that of a new child widget, where a long paragraph has a line every few
  // characters.
  if (!view_->isVisible()) {
    QEvent request(QEvent::LayoutRequest);
    QCoreApplication::sendEvent(view_, &request);
  }
  const bool barHeld = holdScrollBarForLongText();
  view_->setDocument(qdoc);
  // The text has its range now: the bar stays while the text needs it, and the view keeps its width.
  if (barHeld) view_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  keepLongParagraphLayouts(qdoc, 0, qdoc->characterCount());
  QObject::disconnect(changes_);
  changes_ = QObject::connect(qdoc, &QTextDocument::contentsChange, view_, [qdoc](int position, int, int added) {
    keepLongParagraphLayouts(qdoc, position, position + added);
  });
  view_->viewport()->setAutoFillBackground(false);
  view_->viewport()->update();
}

bool TRVViewSupport::holdScrollBarForLongText() {
  // The view lays the document out at its width, and again at a narrower one when the vertical scroll bar
  // then appears. A text many times longer than the view can show will need the bar: it is put up before the
  // text comes, so that the one layout is at the final width. A range set on the bar would not hold it up: the
  // view takes it away again when it lays out the empty text it shows meanwhile; the policy holds it until the
  // text is in. (Should the guess be wrong, the view takes the bar away then and lays the text out once more,
  // as it would have anyway.)
  if (view_->verticalScrollBarPolicy() != Qt::ScrollBarAsNeeded || view_->verticalScrollBar()->isVisibleTo(view_))
    return false;
  const QFontMetrics metrics(view_->font());
  const QSize area = view_->viewport()->size();
  const int64_t perLine = std::max(1, area.width() / std::max(1, metrics.averageCharWidth()));
  const int64_t lines = std::max(1, area.height() / std::max(1, metrics.lineSpacing()));
  if (document_->Qt()->characterCount() <= 4 * perLine * lines) return false;
  view_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  // A view not shown places its bars on a layout request only.
  QEvent request(QEvent::LayoutRequest);
  QCoreApplication::sendEvent(view_, &request);
  return true;
}

std::unique_ptr<TRVDocument> TRVViewSupport::freshDocument() const {
  if (DocumentFactory)
    if (auto made = DocumentFactory(Style())) return made;
  return std::make_unique<TRVDocument>(Style());
}

void TRVViewSupport::SetDocument(std::unique_ptr<TRVDocument> document) {
  if (!document) document = freshDocument();
  detach();
  document_ = std::move(document);
  attach();
}

std::unique_ptr<TRVDocument> TRVViewSupport::TakeDocument() {
  auto fresh = freshDocument();
  detach();
  std::unique_ptr<TRVDocument> out = std::move(document_);
  document_ = std::move(fresh);
  attach();
  return out;
}

void TRVViewSupport::SetStyle(TRVStyle* style, bool takeOwnership) {
  std::unique_ptr<TRVStyle> previous = std::move(ownStyle_);
  if (takeOwnership) ownStyle_.reset(style);
  document_->SetStyle(style);
  if (previous.get() == style) previous.release();
}

std::unique_ptr<TRVStyle> TRVViewSupport::TakeStyle() { return std::move(ownStyle_); }

void TRVViewSupport::PaintBackground(QPaintEvent* event) {
  QPainter p(view_->viewport());
  const TRVDocument& doc = *document_;
  TColor color = doc.Color;
  if (color == clNone && doc.Style()) color = doc.Style()->Color;
  p.fillRect(event->rect(), rvformat::ToQColor(color, Qt::white));
  const QImage& image = doc.BackgroundBitmap;
  if (image.isNull() || doc.BackgroundStyle == bsNoBitmap) return;
  const QRect area = view_->viewport()->rect();
  const int dx = view_->horizontalScrollBar()->value();
  const int dy = view_->verticalScrollBar()->value();
  switch (doc.BackgroundStyle) {
    case bsStretched:
      p.drawImage(area, image);
      break;
    case bsTiled:
      p.drawTiledPixmap(area, QPixmap::fromImage(image));
      break;
    case bsTiledAndScrolled:
      p.drawTiledPixmap(area, QPixmap::fromImage(image), QPoint(dx % std::max(1, image.width()),
                                                                dy % std::max(1, image.height())));
      break;
    case bsCentered:
      p.drawImage(area.center() - QPoint(image.width() / 2, image.height() / 2), image);
      break;
    case bsTopLeft:
      p.drawImage(area.topLeft(), image);
      break;
    case bsTopRight:
      p.drawImage(QPoint(area.right() - image.width() + 1, area.top()), image);
      break;
    case bsBottomLeft:
      p.drawImage(QPoint(area.left(), area.bottom() - image.height() + 1), image);
      break;
    case bsBottomRight:
      p.drawImage(QPoint(area.right() - image.width() + 1, area.bottom() - image.height() + 1), image);
      break;
    default:
      break;
  }
}

void TRVViewSupport::PaintOverlay(QPaintEvent* event) {
  const TRVStyle* sheet = document_->Style();
  if (!sheet) return;
  QTextDocument* qdoc = document_->Qt();
  QAbstractTextDocumentLayout* layout = qdoc->documentLayout();
  const int dx = view_->horizontalScrollBar()->value();
  const int dy = view_->verticalScrollBar()->value();
  QPainter p(view_->viewport());
  p.setClipRect(event->rect());
  // Only the paragraphs near the painted area are looked at: a paint (one at every typed key) costs the
  // screen, not the document. A border reaches out of its paragraph by its offsets and lines.
  int reach = 0;
  for (int i = 0; i < sheet->ParaStyles.Count(); ++i) {
    const TRVBorder& b = sheet->ParaStyles[i].Border;
    if (b.Style == rvbNone || b.Width <= 0) continue;
    reach = std::max({reach, b.BorderOffsets.Top + 3 * (b.Width + b.InternalWidth),
                      b.BorderOffsets.Bottom + 3 * (b.Width + b.InternalWidth)});
  }
  if (reach == 0) return;
  const QRectF painted = QRectF(event->rect()).translated(dx, dy);
  const int hit = layout->hitTest(QPointF(0, std::max(0.0, painted.top() - reach)), Qt::FuzzyHit);
  QTextBlock start = qdoc->findBlock(std::max(0, hit));
  // The cells of a table's row lie side by side: a row is looked at from its table's start.
  QTextFrame* outer = nullptr;
  for (QTextFrame* f = QTextCursor(start).currentFrame(); f && f != qdoc->rootFrame(); f = f->parentFrame())
    outer = f;
  if (outer) start = qdoc->findBlock(outer->firstPosition());
  if (start.previous().isValid()) start = start.previous();
  for (QTextBlock block = start; block.isValid(); block = block.next()) {
    if (block.layout() && block.layout()->lineCount() > 0 && !QTextCursor(block).currentTable() &&
        layout->blockBoundingRect(block).top() - reach > painted.bottom())
      break;
    const QTextBlockFormat bf = block.blockFormat();
    if (!bf.hasProperty(rvprop::ParaNo)) continue;
    const TParaInfo* para = sheet->ParaStyles.Item(bf.intProperty(rvprop::ParaNo));
    if (!para || para->Border.Style == rvbNone || para->Border.Width <= 0) continue;
    const QRectF bounds = layout->blockBoundingRect(block);
    const QTextLayout* text = block.layout();
    if (bounds.isEmpty() || !text || text->lineCount() == 0) continue;
    // The block's lines span the paragraph's text column (between its indents, inside a table cell as
    // well); the block's bounding rectangle starts where its layout lies in the document, and the lines are
    // placed from there.
    const QPointF origin = bounds.topLeft();
    QRectF r;
    for (int i = 0; i < text->lineCount(); ++i) {
      const QTextLine line = text->lineAt(i);
      r = r.united(QRectF(line.x(), line.y(), line.width(), line.height()));
    }
    r.translate(origin);
    const TRVBorder& b = para->Border;
    // The border goes around the text, pushed out by its offsets.
    r.adjust(-b.BorderOffsets.Left, -b.BorderOffsets.Top, b.BorderOffsets.Right, b.BorderOffsets.Bottom);
    r.translate(-dx, -dy);
    if (!r.intersects(event->rect())) continue;
    QPen pen(rvformat::ToQColor(b.Color, Qt::black), b.Width);
    pen.setCapStyle(Qt::SquareCap);
    p.setPen(pen);
    auto line = [&](bool visible, QPointF a, QPointF c) {
      if (visible) p.drawLine(a, c);
    };
    const int lines = b.Style == rvbDouble ? 2 : b.Style == rvbTriple ? 3 : 1;
    for (int k = 0; k < lines; ++k) {
      const double o = k * (b.Width + b.InternalWidth);
      QRectF q = r.adjusted(-o, -o, o, o);
      line(b.VisibleBorders.Top, q.topLeft(), q.topRight());
      line(b.VisibleBorders.Bottom, q.bottomLeft(), q.bottomRight());
      line(b.VisibleBorders.Left, q.topLeft(), q.bottomLeft());
      line(b.VisibleBorders.Right, q.topRight(), q.bottomRight());
    }
  }
}

TCustomRVData* TRVViewSupport::DataAt(int position, int& item, int& offset, bool caretSide) const {
  return rvedit::InnermostDataAt(*document_, position, item, offset, caretSide);
}

void TRVViewSupport::showHover(int start, int end, const TFontInfo* style) {
  if (start == hoverStart_ && end == hoverEnd_) return;
  QList<QTextEdit::ExtraSelection> selections = view_->extraSelections();
  selections.removeIf([](const QTextEdit::ExtraSelection& s) { return s.format.boolProperty(kHoverMark); });
  hoverStart_ = start;
  hoverEnd_ = end;
  if (style && start >= 0 && end > start) {
    QTextEdit::ExtraSelection hover;
    hover.cursor = QTextCursor(document_->Qt());
    hover.cursor.setPosition(start);
    hover.cursor.setPosition(end, QTextCursor::KeepAnchor);
    hover.format.setProperty(kHoverMark, true);
    if (style->HoverColor != clNone) hover.format.setForeground(rvformat::ToQColor(style->HoverColor));
    if (style->HoverBackColor != clNone) hover.format.setBackground(rvformat::ToQColor(style->HoverBackColor));
    if (style->HoverUnderline) hover.format.setFontUnderline(true);
    selections.append(hover);
  }
  view_->setExtraSelections(selections);
}

void TRVViewSupport::ClearHover() {
  if (hoverStart_ < 0) return;
  showHover(-1, -1, nullptr);
}

void TRVViewSupport::UpdateHover(const QPoint& viewportPoint) {
  TCustomRVData* data = nullptr;
  int item = -1, offset = 0;
  const TRVStyle* sheet = document_->Style();
  if (!sheet || !ItemAt(viewportPoint, data, item, offset)) {
    ClearHover();
    return;
  }
  const int styleNo = data->GetItemStyle(item);
  const TFontInfo* style = styleNo >= 0 ? sheet->TextStyles.Item(styleNo) : nullptr;
  if (!style || !style->Jump ||
      (style->HoverColor == clNone && style->HoverBackColor == clNone && !style->HoverUnderline)) {
    ClearHover();
    return;
  }
  showHover(data->PositionOf(item, data->GetOffsBeforeItem(item)), data->PositionOf(item, data->GetOffsAfterItem(item)),
            style);
}

bool TRVViewSupport::ItemAt(const QPoint& viewportPoint, TCustomRVData*& data, int& item, int& offset) const {
  const QPoint docPoint = viewportPoint + QPoint(view_->horizontalScrollBar()->value(),
                                                 view_->verticalScrollBar()->value());
  const int position = document_->Qt()->documentLayout()->hitTest(docPoint, Qt::ExactHit);
  if (position < 0) return false;
  data = DataAt(position, item, offset);
  return data != nullptr;
}

}  // namespace vd
