/*
 * Implements the memo's editor widget: it filters events, routes keys to the memo's shortcuts and
 * clipboard, follows links, applies the format painter and draws guide lines for borderless
 * tables. Events enter through event() or viewportEvent(), under a recursive lock, before the
 * specific handlers see them. Without a memo the key and mouse handlers leave the work to the base
 * class. keyPressEvent records which Shift and Ctrl keys are down, and keyReleaseEvent uses that
 * record to switch the text direction. Mouse actions in a table cell go through a
 * TvdRVTableInplaceEdit that lives for one event.
 */
#include "lib/richmemo/edit/vdRichViewEdit.h"

#include <utility>
#include <vector>

#include <QAbstractTextDocumentLayout>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextTable>
#include <QToolTip>

#include "lib/richview/style/vdRVStyle.h"
#include "lib/richview/engine/RVItem.h"
#include "lib/text/vdLinksHandler.h"

namespace vd {

namespace {

enum class KeySide { Unknown, Left, Right };

// X11 key symbols of the four keys; the xcb platform reports them as the native virtual key.
constexpr quint32 kXkShiftL = 0xffe1;
constexpr quint32 kXkShiftR = 0xffe2;
constexpr quint32 kXkControlL = 0xffe3;
constexpr quint32 kXkControlR = 0xffe4;

// A virtual key other than these four symbols gives Unknown, which trackSides then counts as the
// left side.
KeySide sideOf(const QKeyEvent& key) {
  switch (key.nativeVirtualKey()) {
    case kXkShiftL:
    case kXkControlL:
      return KeySide::Left;
    case kXkShiftR:
    case kXkControlR:
      return KeySide::Right;
    default:
      return KeySide::Unknown;
  }
}

// These keys run no command by themselves, so callers skip the shortcut lookup and OnKeyDown for
// them.
bool isLockOrModifier(int key) {
  switch (key) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Meta:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock:
    case Qt::Key_ScrollLock:
      return true;
    default:
      return false;
  }
}

// ShortcutOverride belongs here because Qt sends it ahead of the key press, and event() has to
// drop both while the window does not exist.
bool isKeyEvent(QEvent::Type type) {
  return type == QEvent::KeyPress || type == QEvent::KeyRelease || type == QEvent::ShortcutOverride;
}

bool isMouseEvent(QEvent::Type type) {
  return type == QEvent::MouseButtonPress || type == QEvent::MouseButtonRelease ||
         type == QEvent::MouseButtonDblClick || type == QEvent::MouseMove || type == QEvent::Wheel;
}

// A selection that covers only whole paragraphs (from a paragraph's start to a paragraph's end).
bool onlyWholeParagraphs(const QTextCursor& c) {
  if (!c.hasSelection()) return false;
  QTextDocument* doc = c.document();
  const int start = c.selectionStart();
  const int end = c.selectionEnd();
  const QTextBlock first = doc->findBlock(start);
  const QTextBlock last = doc->findBlock(end);
  // A block's length includes its separator, so position + length - 1 is the place after its last
  // character. For a paragraph at 10 with length 6, a selection from 10 to 15 qualifies and one
  // from 10 to 14 does not.
  return first.position() == start && last.position() + last.length() - 1 == end;
}

}  // namespace

// --- TvdCustomRichViewEdit ---------------------------------------------------------------------------------

TvdCustomRichViewEdit::TvdCustomRichViewEdit(QWidget* parent) : TRichViewEdit(parent) {}

TvdCustomRichViewEdit::~TvdCustomRichViewEdit() = default;

// Returns null when this object is not a TvdRichViewEdit, so callers test the result. The caller
// owns the helper, which works on the given cell and must not be used after that cell is gone.
std::unique_ptr<TvdRVTableInplaceEdit> TvdCustomRichViewEdit::CreateTableInplaceEdit(TCustomRVData& cell) {
  auto* self = dynamic_cast<TvdRichViewEdit*>(this);
  if (!self) return nullptr;
  return std::make_unique<TvdRVTableInplaceEdit>(*self, cell);
}

// --- TvdRichViewEdit ---------------------------------------------------------------------------------------

TvdRichViewEdit::TvdRichViewEdit(QWidget* owner) : TvdCustomRichViewEdit(owner) { init(); }

// The memo and the action list are stored as plain pointers and not deleted here, so both must
// stay alive while the editor handles events.
TvdRichViewEdit::TvdRichViewEdit(QWidget* owner, IvdRichViewEditMemo* memo, bool standalone,
                                 TvdRichMemoActionList* actionList)
    : TvdCustomRichViewEdit(owner) {
  init();
  memo_ = memo;
  standalone_ = standalone;
  actionList_ = actionList;
  // Inside a memo (a memo manager exists) the editor needs both its memo and the memo's actions.
  if (richMemoManagerIfExists() && !standalone_ && (!actionList_ || !memo_))
    throw VDRichMemoException("Invalid parameters.");
}

TvdRichViewEdit::~TvdRichViewEdit() {
  // Events sent while the widget goes must not reach a memo that may be gone already.
  memo_ = nullptr;
  actionList_ = nullptr;
}

void TvdRichViewEdit::init() {
  SetStyle(new TvdRichMemoRVStyle(), true);
  // The factory decides the type of the editor's document, and GetRVData() depends on it: a
  // document of another type would make its cast return null.
  SetDocumentFactory([](TRVStyle* style) { return std::make_unique<TvdRichViewEditRVData>(style); });
}

TvdRichViewEditRVData* TvdRichViewEdit::GetRVData() const {
  return dynamic_cast<TvdRichViewEditRVData*>(&Document());
}

// The call is passed on to the style sheet; with a sheet of another type this and EndExport() do
// nothing.
void TvdRichViewEdit::BeginExport() {
  if (auto* sheet = dynamic_cast<TvdRichMemoRVStyle*>(Style())) sheet->BeginExport();
}

void TvdRichViewEdit::EndExport() {
  if (auto* sheet = dynamic_cast<TvdRichMemoRVStyle*>(Style())) sheet->EndExport();
}

bool TvdRichViewEdit::canTakeInput() const {
  // Input that comes before the editor's window exists is dropped, not queued.
  return testAttribute(Qt::WA_WState_Created);
}

bool TvdRichViewEdit::event(QEvent* e) {
  // The mutex is recursive because handling one event can deliver another to this widget on the
  // same thread, as the context menu's own event loop does. A plain mutex would deadlock there.
  std::lock_guard<std::recursive_mutex> hold(lock_);
  if (!memo_) return TvdCustomRichViewEdit::event(e);
  if ((isKeyEvent(e->type()) || isMouseEvent(e->type())) && !canTakeInput()) {
    // The event is accepted and reported as handled, so it does not travel on to the parent
    // widget.
    e->accept();
    return true;
  }
  if (e->type() == QEvent::ShortcutOverride && hasFocus() && actionList_) {
    // A memo shortcut is the editor's key: no shortcut of the form may take it; keyPressEvent runs it.
    auto* key = static_cast<QKeyEvent*>(e);
    // Accepting a ShortcutOverride makes Qt deliver the key as an ordinary key press instead of
    // triggering a shortcut elsewhere.
    if (!isLockOrModifier(key->key()) && actionList_->HasShortCut(*key)) {
      e->accept();
      return true;
    }
  }
  return TvdCustomRichViewEdit::event(e);
}

bool TvdRichViewEdit::viewportEvent(QEvent* e) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  if (e->type() == QEvent::ToolTip) {
    // The hint of an item is its tag text: a link shows its target.
    const auto* help = static_cast<QHelpEvent*>(e);
    TCustomRVData* data = nullptr;
    int item = -1, offset = 0;
    // Off any item the hint is empty, and the branch below then hides a tooltip still showing for
    // the previous item.
    const std::u16string hint =
        GetItemAt(help->pos(), data, item, offset) && data ? data->GetItemTag(item) : std::u16string();
    if (hint.empty()) {
      QToolTip::hideText();
      e->ignore();
    } else {
      QToolTip::showText(help->globalPos(), QString::fromStdU16String(hint), viewport());
    }
    return true;
  }
  // Mouse events of a scroll area arrive at its viewport, so the test in event() alone would not
  // catch them.
  if (memo_ && isMouseEvent(e->type()) && !canTakeInput()) {
    e->accept();
    return true;
  }
  return TvdCustomRichViewEdit::viewportEvent(e);
}

// True means that the action list took the key, and keyPressEvent then stops handling it.
bool TvdRichViewEdit::handleShortCuts(const QKeyEvent& key) {
  if (!actionList_ || !testAttribute(Qt::WA_WState_Created) || !hasFocus()) return false;
  return actionList_->IsMemoShortCut(key);
}

void TvdRichViewEdit::trackSides(const QKeyEvent& key, bool down) {
  const KeySide side = sideOf(key);
  // A key whose side the platform does not tell counts as the left one.
  const bool right = side == KeySide::Right;
  // The inner conditional picks the variable itself, not its value, so the assignment changes the
  // flag of one side.
  if (key.key() == Qt::Key_Shift) (right ? rightShift_ : leftShift_) = down;
  if (key.key() == Qt::Key_Control) (right ? rightCtrl_ : leftCtrl_) = down;
  // Releases the editor never saw (the focus was elsewhere) show in the modifiers of later keys.
  const Qt::KeyboardModifiers modifiers = key.modifiers();
  // If Shift was released in another window, the next letter arrives without ShiftModifier and
  // both Shift flags fall. A Shift event is exempt, because its own flag has just been set above.
  if (key.key() != Qt::Key_Shift && !(modifiers & Qt::ShiftModifier)) leftShift_ = rightShift_ = false;
  if (key.key() != Qt::Key_Control && !(modifiers & Qt::ControlModifier)) leftCtrl_ = rightCtrl_ = false;
}

// Both keys must be on the same side: left Ctrl with right Shift sets neither flag.
// keyReleaseEvent does not call this, so at a release the flags still describe the pair as it was
// before.
void TvdRichViewEdit::recomputeDirectionFlags() {
  RightCtrlShiftDown = rightShift_ && rightCtrl_;
  LeftCtrlShiftDown = leftShift_ && leftCtrl_;
}

namespace {

// The tables of the frame and of the frames inside it, nested tables included.
void collectTables(QTextFrame* frame, std::vector<QTextTable*>& tables) {
  // Tables are searched as well as plain frames, since a nested table is a child frame of the
  // table around it.
  for (QTextFrame* child : frame->childFrames()) {
    if (auto* table = qobject_cast<QTextTable*>(child)) tables.push_back(table);
    collectTables(child, tables);
  }
}

// Where a cell lies in document coordinates: its blocks, grown by the table's padding.
QRectF cellRect(const QTextDocument& document, const QTextTableCell& cell, qreal padding) {
  QAbstractTextDocumentLayout* layout = document.documentLayout();
  QRectF rect;
  // The rectangle starts out null, so the first block's rectangle replaces it and later blocks
  // extend it.
  for (QTextBlock block = document.findBlock(cell.firstPosition());
       block.isValid() && block.position() <= cell.lastPosition(); block = block.next()) {
    rect |= layout->blockBoundingRect(block);
  }
  return rect.adjusted(-padding, -padding, padding, padding);
}

}  // namespace

// The base class paints first, so the dotted guide lines lie on top of the text. They help while
// editing and are left out in a read-only editor.
void TvdRichViewEdit::paintEvent(QPaintEvent* e) {
  TvdCustomRichViewEdit::paintEvent(e);
  if (isReadOnly()) return;
  std::vector<QTextTable*> tables;
  collectTables(document()->rootFrame(), tables);
  if (tables.empty()) return;
  const QPointF offset(-horizontalScrollBar()->value(), -verticalScrollBar()->value());
  // The area to repaint is turned into document coordinates: with the view scrolled down by 300, a
  // strip from 0 to 100 covers 300 to 400 of the document.
  const QRectF visible = QRectF(e->rect()).translated(-offset);
  QPainter painter(viewport());
  // A pen of width 0 is cosmetic and stays one pixel wide under any transformation.
  painter.setPen(QPen(QColor(0xC0, 0xC0, 0xC0), 0, Qt::DotLine));
  painter.translate(offset);
  for (QTextTable* table : tables) {
    const QTextTableFormat format = table->format();
    // A table that draws its own border needs no guide lines.
    if (format.border() > 0 && format.borderStyle() != QTextFrameFormat::BorderStyle_None) continue;
    if (!document()->documentLayout()->frameBoundingRect(table).intersects(visible)) continue;
    const qreal padding = format.cellPadding();
    for (int row = 0; row < table->rows(); ++row) {
      // The cells of a row reach from its highest top to its lowest bottom.
      std::vector<std::pair<QTextTableCell, QRectF>> cells;
      qreal top = 0, bottom = 0;
      for (int column = 0; column < table->columns(); ++column) {
        const QTextTableCell cell = table->cellAt(row, column);
        // cellAt() returns a merged cell for each grid place it covers. Keeping only its top left
        // place prevents the same cell from being drawn several times.
        if (!cell.isValid() || cell.row() != row || cell.column() != column) continue;
        const QRectF rect = cellRect(*document(), cell, padding);
        if (cells.empty() || rect.top() < top) top = rect.top();
        if (cells.empty() || rect.bottom() > bottom) bottom = rect.bottom();
        cells.emplace_back(cell, rect);
      }
      for (const auto& [cell, rect] : cells) {
        // Cells of one row are boxed to a common height: with contents 20 and 35 high from the
        // same top, both boxes are 35 high. A cell that spans rows keeps its own bottom, as it
        // reaches beyond this row.
        const QRectF box(QPointF(rect.left(), top), QPointF(rect.right(), cell.rowSpan() > 1 ? rect.bottom() : bottom));
        if (box.intersects(visible)) painter.drawRect(box);
      }
    }
  }
}

void TvdRichViewEdit::keyPressEvent(QKeyEvent* e) {
  if (!memo_) {
    TvdCustomRichViewEdit::keyPressEvent(e);
    return;
  }
  // The sides are recorded before any of the early returns below, so a key taken by a shortcut
  // still counts as held.
  trackSides(*e, true);
  // Without the keypad flag, keys of the number pad compare equal to the same keys elsewhere.
  const Qt::KeyboardModifiers modifiers = e->modifiers() & ~Qt::KeypadModifier;
  if (modifiers == Qt::ControlModifier) CtrlSpaceDown = e->key() == Qt::Key_Space;
  // The destructor runs at each return below, so the direction flags are brought up to date
  // however the key was handled. Handlers called in between still see the previous flags.
  struct Recompute {
    TvdRichViewEdit& edit;
    ~Recompute() { edit.recomputeDirectionFlags(); }
  } recompute{*this};

  if (!isLockOrModifier(e->key()) && handleShortCuts(*e)) {
    e->accept();
    return;
  }
  if (CtrlSpaceDown && e->key() == Qt::Key_Space) {
    e->accept();  // Ctrl+Space inserts nothing
    return;
  }
  const bool tabKey = e->key() == Qt::Key_Tab || e->key() == Qt::Key_Backtab;
  if (tabKey && (modifiers & ~Qt::ShiftModifier) == Qt::ControlModifier) {
    // Tab types or moves between cells, so Ctrl+Tab (Ctrl+Shift+Tab) is the way out to the next (previous)
    // control, as in Qt's own text widgets.
    const bool back = e->key() == Qt::Key_Backtab || (modifiers & Qt::ShiftModifier);
    // The qualified call bypasses overrides of focusNextPrevChild in derived classes. When no
    // other control takes the focus, the key continues through the steps below.
    if (QWidget::focusNextPrevChild(!back)) {
      e->accept();
      return;
    }
  }
  if (OnKeyDown && !isLockOrModifier(e->key()) && !isReadOnly()) {
    // OnKeyDown may change this copy: 0 swallows the key, another value replaces it, and the same
    // value lets it go on.
    int key = e->key();
    OnKeyDown(*this, key, e->modifiers());
    if (key == 0) {
      e->accept();
      return;
    }
    if (key != e->key()) {
      // The replacement keeps the original text and modifiers and goes straight to the base class,
      // past the focus and clipboard steps below.
      QKeyEvent replaced(e->type(), key, e->modifiers(), e->text(), e->isAutoRepeat(), static_cast<ushort>(e->count()));
      TvdCustomRichViewEdit::keyPressEvent(&replaced);
      // Qt looks at the original event, so the outcome of the replacement is copied back to it.
      e->setAccepted(replaced.isAccepted());
      return;
    }
  }
  if (e->key() == Qt::Key_Backtab && modifiers == Qt::ShiftModifier) {
    // Shift+Tab leaves the editor for the previous control; plain Tab stays a tab.
    if (QWidget::focusNextPrevChild(false)) {
      e->accept();
      return;
    }
  }
  // The memo does the clipboard work, and the key stops here so that the base class does not carry
  // out its own cut, copy or paste as well.
  if (e->matches(QKeySequence::Cut) || e->matches(QKeySequence::Copy)) {
    memo_->CopyToClipboard(e->matches(QKeySequence::Cut));
    e->accept();
    return;
  }
  if (e->matches(QKeySequence::Paste)) {
    memo_->PasteFromClipboard();
    e->accept();
    return;
  }
  TvdCustomRichViewEdit::keyPressEvent(e);
}

void TvdRichViewEdit::keyReleaseEvent(QKeyEvent* e) {
  if (!memo_) {
    TvdCustomRichViewEdit::keyReleaseEvent(e);
    return;
  }
  CtrlSpaceDown = false;
  KeyPressHandled = false;
  // Auto-repeat sends releases while the key is still held; tracking them would mark the key as
  // up.
  if (e->isAutoRepeat()) {
    TvdCustomRichViewEdit::keyReleaseEvent(e);
    return;
  }
  trackSides(*e, false);
  const bool pairKey = e->key() == Qt::Key_Shift || e->key() == Qt::Key_Control;
  if (pairKey && DirectionShortcuts) {
    // With left Ctrl and left Shift held, releasing Shift clears leftShift_ while leftCtrl_ stays
    // set, so direction 1 is reported. Releasing Ctrl afterwards finds both up and reports
    // nothing, so a pair switches once.
    if (LeftCtrlShiftDown && (leftShift_ || leftCtrl_)) {
      if (OnSwitchDirection) OnSwitchDirection(*this, 1);
    } else if (RightCtrlShiftDown && (rightCtrl_ || rightShift_)) {
      if (OnSwitchDirection) OnSwitchDirection(*this, 2);
    }
  } else {
    // Releasing another key while the pair is held cancels the switch: after Ctrl+Shift+X, letting
    // go of X first means that the later release of Shift changes no direction.
    RightCtrlShiftDown = false;
    LeftCtrlShiftDown = false;
  }
  TvdCustomRichViewEdit::keyReleaseEvent(e);
}

bool TvdRichViewEdit::openLink(void* sender, TCustomRVData& data, int item) {
  if (item < 0 || item >= data.ItemCount()) return false;
  const int kind = data.GetItemStyle(item);
  // Of the items with a negative kind only the two picture kinds can lead somewhere; a kind of 0
  // or more passes as text.
  if (kind < 0 && kind != rvsPicture && kind != rvsHotPicture) return false;
  const std::u16string tag = data.GetItemTag(item);
  if (tag.empty()) return false;
  linkHandlerProceedURL(sender, tag);
  return true;
}

void TvdRichViewEdit::mousePressEvent(QMouseEvent* e) {
  if (memo_ && e->button() == Qt::LeftButton && (e->modifiers() & Qt::ShiftModifier) && OnLinkShiftClick) {
    TCustomRVData* data = nullptr;
    int item = -1, offset = 0;
    const QPoint at = e->position().toPoint();
    // Items with a negative style, pictures among them, are left to the base class here, unlike in
    // openLink().
    if (GetItemAt(at, data, item, offset) && data && data->GetItemStyle(item) >= 0 &&
        !data->GetItemTag(item).empty()) {
      QTextCursor c = textCursor();
      // The caret is moved onto the link without a selection before OnLinkShiftClick runs, so the
      // handler finds the link at the caret. The base class does not get this click.
      c.setPosition(data->PositionOf(item, offset));
      setTextCursor(c);
      OnLinkShiftClick(*this);
      e->accept();
      return;
    }
  }
  TvdCustomRichViewEdit::mousePressEvent(e);
}

bool TvdRichViewEdit::ApplyFormatPainter() {
  if (!memo_) return false;
  TvdRichMemoAction* painter = memo_->FormatPainterAction();
  if (!painter || !painter->isChecked()) return false;
  // The state is held as a local value, so Once can still be read after the styles have been
  // applied.
  const TvdFormatPainterState state = memo_->FormatPainterState();
  TRVStyle* sheet = Style();
  const QTextCursor c = textCursor();
  // The paragraph, list and text changes form one group, so a single undo takes them all back.
  BeginUndoGroup();
  // Paragraph and list styles apply at a bare caret or to whole paragraphs. With one word
  // selected, only the text conversion below runs.
  if (!c.hasSelection() || onlyWholeParagraphs(c)) {
    if (sheet && sheet->ParaStyles.IsValid(state.ParaStyle)) ApplyParaStyle(state.ParaStyle);
    if (sheet && state.ListNo >= 0 && state.ListLevel >= 0 && sheet->ListStyles.IsValid(state.ListNo))
      ApplyListStyle(state.ListNo, state.ListLevel);
  }
  if (c.hasSelection()) ApplyStyleConversion(kFormatPainterConversion);
  EndUndoGroup();
  viewport()->update();
  // Without Once the action stays checked, and the next mouse release applies the format again.
  if (state.Once) {
    painter->setChecked(false);
    memo_->ResetFormatPainter();
  }
  return true;
}

void TvdRichViewEdit::mouseReleaseEvent(QMouseEvent* e) {
  if (memo_ && e->button() == Qt::LeftButton) {
    int item = -1, offset = 0;
    TCustomRVData* data = GetCaretData(item, offset);
    // A caret in a table cell has a container other than the main document. Both branches end in
    // ApplyFormatPainter(), but the cell's way does so only while the editor is visible.
    if (data && data != &Document()) {
      if (auto cellEditor = CreateTableInplaceEdit(*data)) cellEditor->MouseUp();
    } else {
      ApplyFormatPainter();
    }
  }
  TvdCustomRichViewEdit::mouseReleaseEvent(e);
}

void TvdRichViewEdit::mouseDoubleClickEvent(QMouseEvent* e) {
  if (memo_ && e->button() == Qt::LeftButton) {
    TCustomRVData* data = nullptr;
    int item = -1, offset = 0;
    const bool found = GetItemAt(e->position().toPoint(), data, item, offset);
    if (!found) {
      // Not on an item: the caret's container decides whether this is a table cell.
      data = GetCaretData(item, offset);
      // DoubleClick() ignores -1, so a double click beside the text of a cell opens nothing, yet
      // the event still counts as handled.
      item = -1;
    }
    if (data && data != &Document()) {
      if (auto cellEditor = CreateTableInplaceEdit(*data)) {
        cellEditor->DoubleClick(item);
        e->accept();
        return;
      }
    }
    // When openLink() returns false the event goes on to the base class as an ordinary double
    // click.
    if (found && data && openLink(memo_->LinkSender(), *data, item)) {
      e->accept();
      return;
    }
  }
  TvdCustomRichViewEdit::mouseDoubleClickEvent(e);
}

void TvdRichViewEdit::contextMenuEvent(QContextMenuEvent* e) {
  QMenu* menu = memo_ ? memo_->EditorPopupMenu() : nullptr;
  if (!menu) {
    TvdCustomRichViewEdit::contextMenuEvent(e);
    return;
  }
  e->accept();
  if (e->reason() == QContextMenuEvent::Mouse) {
    // A right click puts the caret where it was made (outside the selection, which it removes), so that
    // the menu's suggestions and link commands are for the word under the mouse.
    const QTextCursor clicked = cursorForPosition(e->pos());
    const QTextCursor current = textCursor();
    // Both ends of the selection count as inside it, so a click exactly at its edge keeps it.
    if (!current.hasSelection() || clicked.position() < current.selectionStart() ||
        clicked.position() > current.selectionEnd())
      setTextCursor(clicked);
  }
  // The menu runs its own event loop, so the pointer is kept in a local variable: the flag can
  // then be cleared on the same memo without reading this widget's member again.
  IvdRichViewEditMemo* memo = memo_;
  memo->SetPopupShowing(true);
  // The destructor clears the flag on each way out, an exception from the menu included.
  struct Clear {
    IvdRichViewEditMemo* memo;
    ~Clear() { memo->SetPopupShowing(false); }
  } clear{memo};
  menu->exec(e->globalPos());
}

void TvdRichViewEdit::focusInEvent(QFocusEvent* e) {
  if (memo_) memo_->EditorFocusChanged(true);
  TvdCustomRichViewEdit::focusInEvent(e);
}

void TvdRichViewEdit::focusOutEvent(QFocusEvent* e) {
  if (memo_) memo_->EditorFocusChanged(false);
  // Once the focus is gone, key releases go elsewhere; flags left set would make a later key look
  // like half of a Ctrl+Shift pair.
  leftShift_ = rightShift_ = leftCtrl_ = rightCtrl_ = false;
  CtrlSpaceDown = false;
  TvdCustomRichViewEdit::focusOutEvent(e);
}

// --- TvdRVTableInplaceEdit ---------------------------------------------------------------------------------

TvdRVTableInplaceEdit::TvdRVTableInplaceEdit(TvdRichViewEdit& parentEditor, TCustomRVData& cell)
    : parent_(parentEditor), cell_(cell) {}

TvdRVTableInplaceEdit::~TvdRVTableInplaceEdit() = default;

bool TvdRVTableInplaceEdit::MouseUp() {
  if (!parent_.isVisible()) return false;
  return parent_.ApplyFormatPainter();
}

// Items with a negative style are passed over, so unlike openLink() this follows no pictures.
void TvdRVTableInplaceEdit::DoubleClick(int item) {
  if (item < 0 || item >= cell_.ItemCount()) return;
  if (cell_.GetItemStyle(item) < 0) return;
  const std::u16string tag = cell_.GetItemTag(item);
  // The sender is this helper object, which the caller destroys right after the double click, so a
  // handler must not keep the pointer.
  if (!tag.empty()) linkHandlerProceedURL(this, tag);
}

// --- Routines on an editor's document ----------------------------------------------------------------------

void ShiftFromCaretPos(TRichViewEdit* editor, int delta, int& item, int& offset) {
  if (!editor || delta == 0) return;
  // Only the items of the main document are counted; the walk does not enter table cells.
  const TRVDocument& doc = editor->Document();
  const int count = doc.ItemCount();
  if (item < 0 || item >= count) return;
  const int target = offset + delta;
  if (delta > 0) {
    if (target <= doc.GetOffsAfterItem(item)) {
      offset = target;
      return;
    }
    // The end of one item and the start of the next count as the same place. If item 0 has offsets
    // 1 to 4, moving 3 from offset 3 gives target 6 and rest 2, which is offset 3 in an item 1
    // that begins at 1.
    int rest = target - doc.GetOffsAfterItem(item);
    for (int i = item + 1; i < count; ++i) {
      const int before = doc.GetOffsBeforeItem(i);
      const int span = doc.GetOffsAfterItem(i) - before;
      // A rest equal to the span stops at the end of this item instead of the start of the next.
      if (rest <= span) {
        item = i;
        offset = before + rest;
        return;
      }
      rest -= span;
    }
    return;  // past the last item: unchanged
  }
  if (target >= doc.GetOffsBeforeItem(item)) {
    offset = target;
    return;
  }
  // The mirror image: from offset 2 of item 1, -3 gives target -1 and, with items beginning at 1,
  // rest 2. Counted back from offset 4, the end of item 0, that is offset 2.
  int rest = doc.GetOffsBeforeItem(item) - target;
  // If the items run out before rest is used up, item and offset keep the values they came with,
  // as at the other end.
  for (int i = item - 1; i >= 0; --i) {
    const int after = doc.GetOffsAfterItem(i);
    const int span = after - doc.GetOffsBeforeItem(i);
    if (rest <= span) {
      item = i;
      offset = after - rest;
      return;
    }
    rest -= span;
  }
}

// Without an editor or a style sheet there is nothing to detach, and the call does nothing.
void DetachDefaultTextStyle(TRichViewEdit* editor) {
  if (editor && editor->Style()) detachDefaultTextStyle(editor->Document());
}

}  // namespace vd
