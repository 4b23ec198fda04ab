#include "lib/richview/engine/ui/RichViewEdit.h"

#include <QAbstractUndoItem>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QMimeData>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <map>
#include <optional>
#include <set>

#include "lib/richview/engine/RVDocumentEdits.h"
#include "lib/richview/engine/RVFormats.h"
#include "lib/richview/engine/RVProps.h"
#include "lib/richview/engine/RVTable.h"
#include "lib/richview/engine/ui/RVViewSupport.h"

namespace vd {

namespace {

constexpr QChar kObject(0xFFFC);

QString qs(std::u16string_view s) {
  return QString(reinterpret_cast<const QChar*>(s.data()), static_cast<qsizetype>(s.size()));
}

struct Piece {
  int start, end;
  QTextCharFormat format;
};

// The fragments of [from, to), each cut to the range.
std::vector<Piece> piecesOf(QTextDocument* doc, int from, int to) {
  std::vector<Piece> out;
  for (QTextBlock block = doc->findBlock(from); block.isValid() && block.position() < to; block = block.next())
    for (auto it = block.begin(); !it.atEnd(); ++it) {
      const QTextFragment f = it.fragment();
      const int s = std::max(from, f.position());
      const int e = std::min(to, f.position() + f.length());
      if (s < e) out.push_back({s, e, f.charFormat()});
    }
  return out;
}

bool isRealObject(const QTextCharFormat& f) {
  return f.objectType() == rvprop::ObjectType && !f.boolProperty(rvprop::Placeholder);
}

bool sameItem(const QTextCharFormat& a, const QTextCharFormat& b) {
  return rvformat::SameItemStyle(a, b) && rvformat::MarkOf(a) == rvformat::MarkOf(b);
}

// Writes the formats `convert` gives over the text pieces of a range, keeping the items they belonged to
// items of their own: pieces of one item stay one item, pieces of different items stay apart, and none runs
// together with the items before and after the range. Objects are left as they are.
void rewritePieces(QTextDocument* doc, const std::vector<Piece>& pieces,
                   const std::function<QTextCharFormat(const QTextCharFormat&)>& convert) {
  QTextCursor c(doc);
  QTextCharFormat previousOld, previousNew;
  int previousEnd = -1;
  for (const Piece& p : pieces) {
    if (!rvformat::IsTextFormat(p.format)) {
      previousEnd = -1;
      continue;
    }
    QTextCharFormat made = convert(p.format);
    if (previousEnd == p.start && sameItem(previousOld, p.format) && rvformat::SameItemStyle(previousNew, made)) {
      made = rvformat::ApartFrom(made, nullptr, nullptr);
      if (const int mark = rvformat::MarkOf(previousNew); mark > 0) made.setProperty(rvprop::Mark, mark);
    } else {
      const QTextBlock block = doc->findBlock(p.start);
      const std::optional<QTextCharFormat> left = previousEnd == p.start ? std::optional<QTextCharFormat>(previousNew)
                                                                         : rvedit::CharAt(doc, block, p.start - 1);
      const std::optional<QTextCharFormat> right = rvedit::CharAt(doc, block, p.end);
      made = rvformat::ApartFrom(made, left ? &*left : nullptr, right ? &*right : nullptr);
    }
    c.setPosition(p.start);
    c.setPosition(p.end, QTextCursor::KeepAnchor);
    c.setCharFormat(made);
    previousOld = p.format;
    previousNew = made;
    previousEnd = p.end;
  }
}

}  // namespace

TRichViewEdit::TRichViewEdit(QWidget* parent)
    : QTextEdit(parent), support_(std::make_unique<TRVViewSupport>(this, false)) {
  setAcceptRichText(false);
  setTabChangesFocus(false);
  viewport()->setMouseTracking(true);  // links show their hover look
  connect(this, &QTextEdit::cursorPositionChanged, this, &TRichViewEdit::onCursorMoved);
  connect(this, &QTextEdit::currentCharFormatChanged, this, [this](const QTextCharFormat&) { fixTypingFormat(); });
  connectDocument();
}

TRichViewEdit::~TRichViewEdit() = default;

void TRichViewEdit::connectDocument() {
  Document().OnPictureRequest = [this](const std::u16string& name) {
    return OnImageRequest ? OnImageRequest(name) : QImage();
  };
  connect(document(), &QTextDocument::contentsChanged, this, &TRichViewEdit::changed, Qt::UniqueConnection);
  fixTypingFormat();
}

TRVDocument& TRichViewEdit::Document() const { return support_->Document(); }

void TRichViewEdit::SetDocument(std::unique_ptr<TRVDocument> document) {
  support_->SetDocument(std::move(document));
  connectDocument();
  emit documentReplaced();
}

void TRichViewEdit::SetDocumentFactory(std::function<std::unique_ptr<TRVDocument>(TRVStyle* style)> factory) {
  support_->DocumentFactory = std::move(factory);
  SetDocument(nullptr);
}

std::unique_ptr<TRVDocument> TRichViewEdit::NewDocument(TRVStyle* style) const {
  if (support_->DocumentFactory)
    if (auto made = support_->DocumentFactory(style)) return made;
  return std::make_unique<TRVDocument>(style);
}

std::unique_ptr<TRVDocument> TRichViewEdit::TakeDocument() {
  auto out = support_->TakeDocument();
  out->OnPictureRequest = nullptr;
  connectDocument();
  emit documentReplaced();
  return out;
}

TRVStyle* TRichViewEdit::Style() const { return support_->Style(); }
void TRichViewEdit::SetStyle(TRVStyle* style, bool takeOwnership) {
  support_->SetStyle(style, takeOwnership);
  fixTypingFormat();
}
std::unique_ptr<TRVStyle> TRichViewEdit::TakeStyle() { return support_->TakeStyle(); }

void TRichViewEdit::Format() {
  Document().ApplyMargins();
  Document().RefreshFormats();
  viewport()->update();
}

void TRichViewEdit::Clear() {
  Document().Clear();
  ClearUndo();
}

// --- Positions ---------------------------------------------------------------------------------------------

int TRichViewEdit::positionOf(int item, int offset) const {
  const TRVDocument& doc = Document();
  if (doc.ItemCount() == 0) return 0;
  item = std::clamp(item, 0, doc.ItemCount() - 1);
  return doc.PositionOf(item, offset);
}

bool TRichViewEdit::SelectionExists() const { return textCursor().hasSelection(); }

void TRichViewEdit::GetSelectionBounds(int& startItem, int& startOffset, int& endItem, int& endOffset,
                                       bool normalize) const {
  const QTextCursor c = textCursor();
  int a = c.anchor(), b = c.position();
  if (normalize && a > b) std::swap(a, b);
  startItem = startOffset = endItem = endOffset = -1;
  const TRVDocument& doc = Document();
  doc.FindPosition(a, startItem, startOffset);
  doc.FindPosition(b, endItem, endOffset);
}

void TRichViewEdit::SetSelectionBounds(int startItem, int startOffset, int endItem, int endOffset) {
  QTextCursor c = textCursor();
  c.setPosition(positionOf(startItem, startOffset));
  c.setPosition(positionOf(endItem, endOffset), QTextCursor::KeepAnchor);
  setTextCursor(c);
}

void TRichViewEdit::Deselect() {
  QTextCursor c = textCursor();
  c.clearSelection();
  setTextCursor(c);
}

int TRichViewEdit::CurItemNo() const {
  int item = -1, offset = -1;
  Document().FindPosition(textCursor().position(), item, offset, true);
  return item;
}

int TRichViewEdit::OffsetInCurItem() const {
  int item = -1, offset = -1;
  Document().FindPosition(textCursor().position(), item, offset, true);
  return offset;
}

TCustomRVData* TRichViewEdit::GetCaretData(int& item, int& offset) const {
  return support_->DataAt(textCursor().position(), item, offset, true);
}

std::u16string TRichViewEdit::GetSelText() const {
  QString text = rvSelectedText(textCursor());
  text.remove(kObject);
  text.replace(QChar::ParagraphSeparator, QStringLiteral("\r\n"));
  text.replace(QChar::LineSeparator, QStringLiteral("\r\n"));
  return text.toStdU16String();
}

bool TRichViewEdit::GetItemAt(const QPoint& viewportPoint, TCustomRVData*& data, int& item, int& offset) const {
  return support_->ItemAt(viewportPoint, data, item, offset);
}

// --- Typing style ------------------------------------------------------------------------------------------

// Typing next to an object, a tab or in a place without item takes a text format of its own: a new item,
// apart from a text item of the same style right after the caret.
void TRichViewEdit::fixTypingFormat() {
  // With a selection Qt would put the typing format on the selected text, and a selection that ends after a
  // picture would lose every item's style and identity; the format is fixed when the caret lands.
  if (fixingFormat_ || textCursor().hasSelection()) return;
  const std::optional<QTextCharFormat> typing = rvedit::TypingFormat(Document(), textCursor(), currentCharFormat());
  if (!typing) return;
  fixingFormat_ = true;
  setCurrentCharFormat(*typing);
  fixingFormat_ = false;
}

int TRichViewEdit::CurTextStyleNo() const {
  const QTextCharFormat f = currentCharFormat();
  const int styleNo = f.hasProperty(rvprop::StyleNo) ? f.intProperty(rvprop::StyleNo) : 0;
  return std::max(0, styleNo);
}

int TRichViewEdit::CurParaStyleNo() const {
  const QTextBlockFormat f = textCursor().blockFormat();
  return f.hasProperty(rvprop::ParaNo) ? f.intProperty(rvprop::ParaNo) : 0;
}

void TRichViewEdit::keepCaretAfterMarker(int before) {
  // A list marker is its paragraph's first item: what stood before it would not belong to the list item, and
  // every format would drop the marker that no longer starts its paragraph. So the person's caret (the moving
  // end of a selection) never stands before one; an arrow key that moves back from right after a marker goes
  // on to the end of the paragraph before. Moves made by code are left as they are: it may edit there.
  QTextCursor c = textCursor();
  const int position = c.position();
  const QTextBlock block = c.block();
  if (position != block.position() || !rvedit::ListMarkerOfBlock(Document(), block)) return;
  const QTextCursor::MoveMode mode = c.hasSelection() ? QTextCursor::KeepAnchor : QTextCursor::MoveAnchor;
  if (before != position + 1 || !c.movePosition(QTextCursor::PreviousCharacter, mode))
    c.setPosition(position + 1, mode);
  setTextCursor(c);
}

void TRichViewEdit::onCursorMoved() {
  fixTypingFormat();
  emit caretMoved();
  const int text = CurTextStyleNo();
  const int para = CurParaStyleNo();
  if (text != lastTextStyle_) {
    lastTextStyle_ = text;
    emit currentTextStyleChanged();
  }
  if (para != lastParaStyle_) {
    lastParaStyle_ = para;
    emit currentParaStyleChanged();
  }
}

void TRichViewEdit::ApplyTextStyle(int styleNo) {
  auto saved = std::move(OnStyleConversion);
  OnStyleConversion = [styleNo](int, int, bool) { return styleNo; };
  ApplyStyleConversion(0);
  OnStyleConversion = std::move(saved);
}

void TRichViewEdit::ApplyParaStyle(int paraNo) {
  auto saved = std::move(OnParaStyleConversion);
  OnParaStyleConversion = [paraNo](int, int) { return paraNo; };
  ApplyParaStyleConversion(0);
  OnParaStyleConversion = std::move(saved);
}

void TRichViewEdit::ApplyStyleConversion(int command) {
  if (!OnStyleConversion) return;
  TRVDocument& doc = Document();
  QTextCursor sel = textCursor();
  if (!sel.hasSelection()) {
    QTextCharFormat f = currentCharFormat();
    const int styleNo = std::max(0, f.hasProperty(rvprop::StyleNo) ? f.intProperty(rvprop::StyleNo) : 0);
    const int converted = OnStyleConversion(styleNo, command, false);
    if (converted >= 0 && converted != styleNo) {
      fixingFormat_ = true;
      setCurrentCharFormat(rvedit::ChosenStyleFormat(doc, sel, converted));
      fixingFormat_ = false;
      onCursorMoved();
    }
    return;
  }
  const int from = sel.selectionStart();
  const int to = sel.selectionEnd();
  std::map<int, int> results;
  std::set<std::pair<int, int>> markers;
  const std::vector<Piece> pieces = piecesOf(doc.Qt(), from, to);
  for (const Piece& p : pieces) {
    if (isRealObject(p.format)) {
      if (auto* marker = dynamic_cast<TRVMarkerItemInfo*>(doc.Object(p.format.property(rvprop::ItemId).toLongLong())))
        markers.insert({marker->ListNo, marker->Level});
      continue;
    }
    const int styleNo = std::max(0, p.format.hasProperty(rvprop::StyleNo) ? p.format.intProperty(rvprop::StyleNo) : 0);
    if (!results.count(styleNo)) results.emplace(styleNo, OnStyleConversion(styleNo, command, true));
  }
  BeginUndoGroup();
  // Every converted piece is an item of its own (pieces of one item stay together).
  rewritePieces(doc.Qt(), pieces, [&](const QTextCharFormat& old) {
    const int styleNo = std::max(0, old.hasProperty(rvprop::StyleNo) ? old.intProperty(rvprop::StyleNo) : 0);
    const int converted = results[styleNo] >= 0 ? results[styleNo] : styleNo;
    QTextCharFormat f = old;
    f.setProperty(rvprop::StyleNo, converted);
    return rvformat::Rederive(doc, f);
  });
  QTextCursor c(doc.Qt());
  if (OnMarkerFontConversion && !markers.empty()) {
    for (const auto& [listNo, level] : markers) OnMarkerFontConversion(listNo, level, command);
    // The markers' fonts live in their list levels: give the markers their look again.
    for (const Piece& p : piecesOf(doc.Qt(), from, to))
      if (isRealObject(p.format) && p.format.intProperty(rvprop::StyleNo) == rvsListMarker) {
        c.setPosition(p.start);
        c.setPosition(p.end, QTextCursor::KeepAnchor);
        c.setCharFormat(rvformat::Rederive(doc, p.format));
      }
  }
  EndUndoGroup();
  onCursorMoved();
}

void TRichViewEdit::ApplyParaStyleConversion(int command) {
  if (!OnParaStyleConversion) return;
  TRVDocument& doc = Document();
  const QTextCursor sel = textCursor();
  const int from = sel.selectionStart();
  const int to = sel.selectionEnd();
  BeginUndoGroup();
  rvedit::ConvertParaStyles(doc, from, to, [&](int paraNo) { return OnParaStyleConversion(paraNo, command); });
  EndUndoGroup();
  onCursorMoved();
}

// --- Inserting ---------------------------------------------------------------------------------------------

void TRichViewEdit::InsertText(std::u16string_view text) {
  BeginUndoGroup();
  QTextCursor c = textCursor();
  const QTextCharFormat format = currentCharFormat();
  const QString all = qs(text);
  const QStringList lines = QString(all).replace(QStringLiteral("\r\n"), QStringLiteral("\n")).split(u'\n');
  for (qsizetype i = 0; i < lines.size(); ++i) {
    if (i > 0) {
      c.insertBlock();
      setTextCursor(c);
      c = textCursor();
    }
    if (!lines[i].isEmpty()) c.insertText(lines[i], i == 0 ? format : currentCharFormat());
  }
  setTextCursor(c);
  EndUndoGroup();
}

void TRichViewEdit::InsertItem(std::unique_ptr<TCustomRVItemInfo> item, std::u16string_view tag,
                               std::u16string_view name) {
  if (!item) return;
  if (auto* table = dynamic_cast<TRVTableItemInfo*>(item.get())) {
    item.release();
    InsertTable(std::unique_ptr<TRVTableItemInfo>(table));
    return;
  }
  TRVDocument& doc = Document();
  const bool fullWidth = item->FullWidth();
  const int kind = item->StyleNo;
  if (auto* graphic = dynamic_cast<TRVGraphicItemInfo*>(item.get())) graphic->Name = std::u16string(name);
  const int64_t id = doc.Register(std::move(item));
  BeginUndoGroup();
  QTextCursor c = textCursor();
  c.removeSelectedText();
  if (fullWidth && !c.atBlockStart()) {
    c.insertBlock();
    setTextCursor(c);
    c = textCursor();
  }
  c.insertText(QString(kObject), rvformat::ObjectCharFormat(doc, kind, id, tag, name));
  if (fullWidth) {
    c.insertBlock();
    setTextCursor(c);
    c = textCursor();
  }
  setTextCursor(c);
  EndUndoGroup();
  fixTypingFormat();
}

void TRichViewEdit::InsertPicture(std::u16string_view name, const QImage& image, bool hot, std::u16string_view tag) {
  auto item = std::make_unique<TRVGraphicItemInfo>(hot);
  item->Image = image;
  InsertItem(std::move(item), tag, name);
}

TRVTableItemInfo* TRichViewEdit::InsertTable(std::unique_ptr<TRVTableItemInfo> table) {
  BeginUndoGroup();
  QTextCursor c = textCursor();
  c.removeSelectedText();
  TRVTableItemInfo* raw = Document().InsertTableAt(c, std::move(table), CurParaStyleNo());
  setTextCursor(c);
  EndUndoGroup();
  return raw;
}

void TRichViewEdit::InsertBreak(int width, TRVBreakStyle style, TColor color) {
  auto item = std::make_unique<TRVBreakItemInfo>();
  item->LineWidth = static_cast<uint8_t>(std::clamp(width, 0, 255));
  item->Style = style;
  item->Color = color;
  InsertItem(std::move(item));
}

void TRichViewEdit::InsertTab() {
  TRVDocument& doc = Document();
  QTextCharFormat f = rvformat::TextCharFormat(doc, CurTextStyleNo(), 0, {}, {});
  f.setProperty(rvprop::Tab, true);
  QTextCursor c = textCursor();
  c.insertText(QStringLiteral("\t"), f);
  setTextCursor(c);
  fixTypingFormat();
}

void TRichViewEdit::InsertParagraph() {
  BeginUndoGroup();
  QTextCursor c = textCursor();
  c.insertBlock();
  setTextCursor(c);
  EndUndoGroup();
}

void TRichViewEdit::InsertDocument(const TRVDocument& source) {
  if (source.ItemCount() == 0) return;
  BeginUndoGroup();
  QTextCursor c = textCursor();
  c.removeSelectedText();
  const int from = c.position();
  source.WriteLabelsIntoFormats();  // a fragment carries only what the characters' formats hold
  c.insertFragment(QTextDocumentFragment(source.Qt()));
  const int to = c.position();
  Document().AdoptRange(from, to, &source);
  setTextCursor(c);
  EndUndoGroup();
  fixTypingFormat();
}

void TRichViewEdit::DeleteSelection() {
  QTextCursor c = textCursor();
  c.removeSelectedText();
  setTextCursor(c);
}

void TRichViewEdit::SetSelectionTag(std::u16string_view tag) {
  TRVDocument& doc = Document();
  const QTextCursor sel = textCursor();
  if (!sel.hasSelection()) return;
  BeginUndoGroup();
  const QString target = qs(tag);
  rewritePieces(doc.Qt(), piecesOf(doc.Qt(), sel.selectionStart(), sel.selectionEnd()),
                [&](const QTextCharFormat& old) {
                  QTextCharFormat f = old;
                  f.setProperty(rvprop::Tag, target);
                  return rvformat::Rederive(doc, f);
                });
  EndUndoGroup();
}

// --- Lists -------------------------------------------------------------------------------------------------

void TRichViewEdit::ApplyListStyle(int listNo, int level, int startFrom, bool reset) {
  TRVDocument& doc = Document();
  const QTextCursor sel = textCursor();
  const int from = sel.selectionStart();
  const int to = sel.selectionEnd();
  std::vector<int> blocks;
  for (QTextBlock b = doc.Qt()->findBlock(from); b.isValid() && b.position() <= to; b = b.next())
    blocks.push_back(b.blockNumber());
  BeginUndoGroup();
  bool first = true;
  for (int number : blocks) {
    QTextBlock block = doc.Qt()->findBlockByNumber(number);
    QTextCursor c(block);
    if (rvedit::ListMarkerOfBlock(doc, block)) {
      c.setPosition(block.position() + 1, QTextCursor::KeepAnchor);
      c.removeSelectedText();
    }
    auto marker = std::make_unique<TRVMarkerItemInfo>();
    marker->ListNo = listNo;
    marker->Level = level;
    marker->StartFrom = startFrom;
    marker->Reset = first && reset;
    const TRVMarkerItemInfo* raw = marker.get();
    const int64_t id = doc.Register(std::move(marker));
    const int paraNo = block.blockFormat().intProperty(rvprop::ParaNo);
    c.setPosition(block.position());
    c.insertText(QString(kObject), rvformat::ObjectCharFormat(doc, rvsListMarker, id, {}, {}));
    c.setBlockFormat(doc.ParaFormat(paraNo, raw));
    first = false;
  }
  EndUndoGroup();
}

void TRichViewEdit::RemoveLists() {
  const QTextCursor sel = textCursor();
  BeginUndoGroup();
  rvedit::RemoveListMarkers(Document(), sel.selectionStart(), sel.selectionEnd());
  EndUndoGroup();
}

bool TRichViewEdit::GetCurrentListInfo(int& listNo, int& level, int& startFrom, bool& reset) const {
  const TRVMarkerItemInfo* marker = rvedit::ListMarkerOfBlock(Document(), textCursor().block());
  if (!marker) return false;
  listNo = marker->ListNo;
  level = marker->Level;
  startFrom = marker->StartFrom;
  reset = marker->Reset;
  return true;
}

// --- Undo and redrawing ------------------------------------------------------------------------------------

namespace {

// List styles live in the sheet, which the document's undo does not know: the list styles that one undo group
// added go with its undo and come back with its redo (the markers that use them go and come back with it).
class AddedListStylesUndo : public QAbstractUndoItem {
 public:
  AddedListStylesUndo(TRichViewEdit* editor, TRVStyle* sheet, int keep)
      : editor_(editor), sheet_(sheet), keep_(keep) {
    for (int i = keep; i < sheet->ListStyles.Count(); ++i) added_.push_back(sheet->ListStyles[i].Clone());
  }
  void undo() override {
    if (!current() || sheet_->ListStyles.Count() != keep_ + static_cast<int>(added_.size())) return;
    while (sheet_->ListStyles.Count() > keep_) sheet_->ListStyles.Delete(sheet_->ListStyles.Count() - 1);
    editor_->Document().Touch();
  }
  void redo() override {
    if (!current() || sheet_->ListStyles.Count() != keep_) return;
    for (const auto& style : added_) sheet_->ListStyles.Append(style->Clone());
    editor_->Document().Touch();
    // The markers came back before their styles did: measure them again.
    QTextDocument* doc = editor_->document();
    doc->markContentsDirty(0, doc->characterCount());
  }

 private:
  bool current() const { return editor_ && editor_->Style() == sheet_; }
  QPointer<TRichViewEdit> editor_;
  TRVStyle* sheet_;
  int keep_;
  std::vector<std::unique_ptr<TRVListInfo>> added_;
};

// Ends an undo step with a command that is no insert, so that Qt merges no later typing into it.
class StepEnd : public QAbstractUndoItem {
 public:
  void undo() override {}
  void redo() override {}
};

}  // namespace

void TRichViewEdit::BeginUndoGroup() {
  if (undoDepth_++ == 0) {
    // Qt's undo puts the caret where the cursor that opened the step stood: the caret's own place, so that
    // Ctrl+Z of a command leaves the caret where the command found it (a cursor of its own would stand at the
    // document's start).
    undoCursor_ = textCursor();
    undoCursor_.beginEditBlock();
    undoListStyles_ = Style() ? Style()->ListStyles.Count() : -1;
  }
}

void TRichViewEdit::EndUndoGroup() {
  if (undoDepth_ <= 0) return;
  if (--undoDepth_ > 0) return;
  // Inside the group's edit block, so that it is part of the same step.
  if (Style() && undoListStyles_ >= 0 && Style()->ListStyles.Count() > undoListStyles_ &&
      document()->isUndoRedoEnabled())
    document()->appendUndoItem(new AddedListStylesUndo(this, Style(), undoListStyles_));
  undoCursor_.endEditBlock();
}

void TRichViewEdit::ClearUndo() { document()->clearUndoRedoStacks(); }
bool TRichViewEdit::CanUndo() const { return document()->isUndoAvailable(); }
bool TRichViewEdit::CanRedo() const { return document()->isRedoAvailable(); }

void TRichViewEdit::BeginUpdate() {
  if (updateDepth_++ == 0) viewport()->setUpdatesEnabled(false);
}

void TRichViewEdit::EndUpdate() {
  if (updateDepth_ <= 0) return;
  if (--updateDepth_ == 0) {
    viewport()->setUpdatesEnabled(true);
    viewport()->update();
  }
}

// --- Search and keys ---------------------------------------------------------------------------------------

bool TRichViewEdit::SearchText(std::u16string_view text, TRVESearchOptions options) {
  if (text.empty()) return false;
  QTextDocument::FindFlags flags;
  if (!(options & rvseoDown)) flags |= QTextDocument::FindBackward;
  if (options & rvseoMatchCase) flags |= QTextDocument::FindCaseSensitively;
  if (options & rvseoWholeWord) flags |= QTextDocument::FindWholeWords;
  const QTextCursor found = document()->find(qs(text), textCursor(), flags);
  if (found.isNull()) return false;
  setTextCursor(found);
  return true;
}

void TRichViewEdit::AttachShortcutActions(const QList<QAction*>& actions) {
  for (QAction* action : actions) {
    action->setShortcutContext(Qt::WidgetShortcut);
    addAction(action);
  }
}

bool TRichViewEdit::event(QEvent* e) {
  if (e->type() == QEvent::ShortcutOverride && OnKeyShortCut && hasFocus()) {
    auto* key = static_cast<QKeyEvent*>(e);
    if (OnKeyShortCut(*key)) {
      // Taken here, so that no shortcut of the form sees it and keyPressEvent does not run it again.
      e->accept();
      return true;
    }
  }
  return QTextEdit::event(e);
}

void TRichViewEdit::keyPressEvent(QKeyEvent* e) {
  keepCaretAfterMarker();
  // Where the caret stood before an arrow key: a move back from right after a list marker goes on past it.
  const bool arrow = e->key() == Qt::Key_Left || e->key() == Qt::Key_Right;
  struct KeyDone {
    TRichViewEdit& edit;
    int before;
    ~KeyDone() { edit.keepCaretAfterMarker(before); }
  } done{*this, arrow ? textCursor().position() : -1};
  if (e->matches(QKeySequence::Delete) && !isReadOnly() && !textCursor().hasSelection()) {
    // Delete at a paragraph's end joins the next paragraph's text to it; a list item's marker goes with the
    // break, since it would no longer start a paragraph.
    const QTextCursor caret = textCursor();
    const QTextBlock next = caret.block().next();
    if (caret.atBlockEnd() && next.isValid() && next.position() == caret.position() + 1 &&
        rvedit::ListMarkerOfBlock(Document(), next)) {
      QTextCursor join = caret;
      join.setPosition(next.position() + 1, QTextCursor::KeepAnchor);
      join.removeSelectedText();
      setTextCursor(join);
      return;
    }
  }
  if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && !(e->modifiers() & Qt::ShiftModifier) &&
      !isReadOnly()) {
    TRVDocument& doc = Document();
    const QTextCursor before = textCursor();
    const TRVMarkerItemInfo* marker = before.hasSelection() ? nullptr : rvedit::ListMarkerOfBlock(doc, before.block());
    const bool afterMarker = marker && before.positionInBlock() >= 1;
    if (afterMarker && before.block().length() <= 2) {
      // Enter in an empty list item ends the list there.
      BeginUndoGroup();
      RemoveLists();
      EndUndoGroup();
      onCursorMoved();
      return;
    }
    const TRVMarkerItemInfo continued = marker ? *marker : TRVMarkerItemInfo();
    BeginUndoGroup();
    QTextEdit::keyPressEvent(e);
    // A new paragraph split off a list item is the list's next item.
    if (afterMarker && !rvedit::ListMarkerOfBlock(doc, textCursor().block())) {
      const int caret = textCursor().position();
      QTextCursor c = textCursor();
      c.setPosition(textCursor().block().position());
      setTextCursor(c);
      ApplyListStyle(continued.ListNo, continued.Level, continued.StartFrom, false);
      c = textCursor();
      c.setPosition(caret + 1);
      setTextCursor(c);
    }
    EndUndoGroup();
    return;
  }
  if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && (e->modifiers() & Qt::ShiftModifier) &&
      !isReadOnly()) {
    // A line break starts a new item (the text after it with it), in an undo step of its own: Qt would merge
    // what is typed next into the step of an insert, which a step that ends in another command prevents.
    BeginUndoGroup();
    QTextEdit::keyPressEvent(e);
    document()->appendUndoItem(new StepEnd);
    EndUndoGroup();
    return;
  }
  QTextEdit::keyPressEvent(e);
}

void TRichViewEdit::mousePressEvent(QMouseEvent* e) {
  QTextEdit::mousePressEvent(e);
  keepCaretAfterMarker();
}

void TRichViewEdit::inputMethodEvent(QInputMethodEvent* e) {
  keepCaretAfterMarker();
  QTextEdit::inputMethodEvent(e);
}

void TRichViewEdit::mouseReleaseEvent(QMouseEvent* e) {
  QTextEdit::mouseReleaseEvent(e);
  keepCaretAfterMarker();
  if (e->button() != Qt::LeftButton || !(e->modifiers() & Qt::ControlModifier)) return;
  TCustomRVData* data = nullptr;
  int item = 0, offset = 0;
  if (!GetItemAt(e->position().toPoint(), data, item, offset)) return;
  const std::u16string tag = data->GetItemTag(item);
  if (!tag.empty()) emit jump(QString::fromStdU16String(tag), data, item);
}

void TRichViewEdit::insertFromMimeData(const QMimeData* source) {
  if (source && source->hasText()) InsertText(source->text().toStdU16String());
}

QMimeData* TRichViewEdit::createMimeDataFromSelection() const {
  QMimeData* data = rvSelectionWithoutSplits(textCursor());
  return data ? data : QTextEdit::createMimeDataFromSelection();
}

bool TRichViewEdit::viewportEvent(QEvent* event) {
  if (event->type() == QEvent::MouseMove)
    support_->UpdateHover(static_cast<QMouseEvent*>(event)->position().toPoint());
  else if (event->type() == QEvent::Leave)
    support_->ClearHover();
  return QTextEdit::viewportEvent(event);
}

void TRichViewEdit::paintEvent(QPaintEvent* event) {
  support_->PaintBackground(event);
  QTextEdit::paintEvent(event);
  support_->PaintOverlay(event);
}

}  // namespace vd
