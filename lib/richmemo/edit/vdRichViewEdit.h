// The memo's edit control: the editor inside every rich memo and the temporary editor in which the loaders
// build documents. It is the engine's editor with the memo's document class (TvdRichViewEditRVData), the
// memo's shortcuts dispatched only while it has the focus, and clipboard keys, link clicks, the Format
// Painter, the context menu and the Ctrl+Shift direction switch handed to its memo.
//
//   TvdRichViewEdit loaderEditor;                                  // standalone: no memo
//   TvdRichViewEdit editor(memoWidget, memo, false, memoActions);  // inside a memo (memo: IvdRichViewEditMemo)
//   editor.DirectionShortcuts = true;
//   editor.OnSwitchDirection = [](TvdCustomRichViewEdit&, int kind) { 1: left to right, 2: right to left };
//
// Left and right Ctrl+Shift: the sides are told apart by the native key codes the window system reports
// (X11). Where it reports none (the offscreen platform, some Wayland setups) both pairs count as the left
// pair (kind 1); the right pair's switch (kind 2) is then reached through the memo's right-to-left action.
#pragma once

#include <QPoint>
#include <functional>
#include <memory>
#include <mutex>

#include "lib/richmemo/edit/vdRichMemoActions.h"
#include "lib/richmemo/edit/vdRichMemoException.h"
#include "lib/richmemo/edit/vdRichViewEditRVData.h"
#include "lib/richview/engine/ui/RichViewEdit.h"

class QMenu;

namespace vd {

class TvdRichViewEdit;
class TvdRVTableInplaceEdit;

// The Format Painter's remembered paragraph format (-1: none).
struct TvdFormatPainterState {
  int ParaStyle = -1;
  int ListNo = -1;
  int ListLevel = -1;
  bool Once = false;  // armed for one use: disarmed after it was applied
};

// The value of the text-style conversion that copies the Format Painter's remembered text style (the memo
// answers it from its own state).
inline constexpr int kFormatPainterConversion = 0x71016 << 8;

// What the editor hands to the memo that owns it; the memo control implements it.
class IvdRichViewEditMemo {
 public:
  // The memo's focus handling, before the editor's own.
  virtual void EditorFocusChanged(bool focused) = 0;
  // The clipboard keys of the editor (cut, copy, paste) go to the memo's clipboard commands.
  virtual void CopyToClipboard(bool cut) = 0;
  virtual void PasteFromClipboard() = 0;
  // The Format Painter: its action (checked while armed; null when the memo has none), what it remembers,
  // and the reset of its state and mouse cursor after a one-time use.
  virtual TvdRichMemoAction* FormatPainterAction() const = 0;
  virtual TvdFormatPainterState FormatPainterState() const = 0;
  virtual void ResetFormatPainter() = 0;
  // The editor's context menu (null: the editor's own); the memo's popup-showing flag is set while it runs.
  virtual QMenu* EditorPopupMenu() const = 0;
  virtual void SetPopupShowing(bool showing) = 0;
  // The sender the link handlers receive when a link of the memo is opened (the memo control itself).
  virtual void* LinkSender() = 0;

 protected:
  ~IvdRichViewEditMemo() = default;
};

class TvdCustomRichViewEdit : public TRichViewEdit {
  Q_OBJECT

 public:
  explicit TvdCustomRichViewEdit(QWidget* parent = nullptr);
  ~TvdCustomRichViewEdit() override;

  // Raised when a Ctrl+Shift pair is released while DirectionShortcuts is on: kind 1 the left pair, 2 the
  // right pair.
  std::function<void(TvdCustomRichViewEdit& sender, int kind)> OnSwitchDirection;
  bool DirectionShortcuts = false;
  // Set by the memo's key-down handling when it consumed a key; cleared on every key release.
  bool KeyPressHandled = false;
  // The memo's key-down handling, asked before the editor acts on a key (after the memo's shortcuts):
  // (editor, var Qt key code, modifiers). Setting the key to 0 consumes it; another code makes the editor act
  // as for that key.
  std::function<void(TvdRichViewEdit& sender, int& key, Qt::KeyboardModifiers modifiers)> OnKeyDown;

  // The document as the memo's document class (null when a plain document was set into the editor).
  virtual TvdRichViewEditRVData* GetRVData() const = 0;
  virtual void BeginExport() = 0;
  virtual void EndExport() = 0;
  virtual void BeginItemsAccess() = 0;
  virtual void EndItemsAccess() = 0;
  // The editor of a table cell's clicks; nested tables get the same kind.
  virtual std::unique_ptr<TvdRVTableInplaceEdit> CreateTableInplaceEdit(TCustomRVData& cell);
};

class TvdRichViewEdit : public TvdCustomRichViewEdit {
  Q_OBJECT

 public:
  // A standalone editor (the loaders' temporary editor): no memo, a memo style sheet of its own.
  explicit TvdRichViewEdit(QWidget* owner = nullptr);
  // The editor of a memo. Raises VDRichMemoException "Invalid parameters." when a memo manager exists, the
  // editor is not standalone and the memo or the action list is missing.
  TvdRichViewEdit(QWidget* owner, IvdRichViewEditMemo* memo, bool standalone, TvdRichMemoActionList* actionList);
  ~TvdRichViewEdit() override;

  TvdRichMemoActionList* ActionList() const { return actionList_; }
  IvdRichViewEditMemo* Memo() const { return memo_; }
  // A memo that goes before its editor calls this first (a widget's destruction still sends focus events to
  // its children); the editor then works as one without a memo.
  void DetachMemo() {
    memo_ = nullptr;
    actionList_ = nullptr;
  }
  bool Standalone() const { return standalone_; }

  // Both keys of the left (right) Ctrl+Shift pair were down after the last key press.
  bool RightCtrlShiftDown = false;
  bool LeftCtrlShiftDown = false;
  // Ctrl+Space is being pressed (it inserts no space).
  bool CtrlSpaceDown = false;
  // Raised when the user Shift+clicks a link; the caret is put at the click first.
  std::function<void(TvdRichViewEdit& sender)> OnLinkShiftClick;

  // Held while the editor handles any event; re-entrant.
  std::recursive_mutex& Lock() { return lock_; }

  TvdRichViewEditRVData* GetRVData() const override;
  void BeginExport() override;
  void EndExport() override;
  void BeginItemsAccess() override {}
  void EndItemsAccess() override {}

  // Applies the memo's Format Painter at the caret or selection (what a mouse release does while it is
  // armed); false when there is no memo or the painter is not armed.
  bool ApplyFormatPainter();

 protected:
  bool event(QEvent* e) override;
  bool viewportEvent(QEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void keyReleaseEvent(QKeyEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;
  void contextMenuEvent(QContextMenuEvent* e) override;
  void focusInEvent(QFocusEvent* e) override;
  void focusOutEvent(QFocusEvent* e) override;
  // Over the document: a light grid on tables without borders while the text can be edited, so that their
  // cells can be seen (the document itself, printed or saved, keeps no such lines).
  void paintEvent(QPaintEvent* e) override;

 private:
  void init();
  bool handleShortCuts(const QKeyEvent& key);
  bool canTakeInput() const;
  void trackSides(const QKeyEvent& key, bool down);
  void recomputeDirectionFlags();
  bool openLink(void* sender, TCustomRVData& data, int item);

  std::recursive_mutex lock_;
  IvdRichViewEditMemo* memo_ = nullptr;
  bool standalone_ = true;
  TvdRichMemoActionList* actionList_ = nullptr;
  // The live state of the four keys as the editor saw them pressed and released.
  bool leftShift_ = false, rightShift_ = false, leftCtrl_ = false, rightCtrl_ = false;
};

// The editor of clicks in a table cell: a link in a cell opens on double-click, and a double-click in a cell
// never selects a word; a mouse release applies the memo's Format Painter through the cell's editor.
class TvdRVTableInplaceEdit {
 public:
  TvdRVTableInplaceEdit(TvdRichViewEdit& parentEditor, TCustomRVData& cell);
  virtual ~TvdRVTableInplaceEdit();

  TvdRichViewEdit& ParentEditor() const { return parent_; }
  TCustomRVData& Cell() const { return cell_; }

  // A left-button release in the cell: true when the memo's Format Painter was applied.
  virtual bool MouseUp();
  // A double-click on `item` of the cell (-1: none): opens the item's link (with this cell editor as the
  // link handlers' sender) when it is a text item with a tag. Never selects.
  virtual void DoubleClick(int item);

 private:
  TvdRichViewEdit& parent_;
  TCustomRVData& cell_;
};

// Moves (item, offset) in the editor's top-level document by `delta` caret positions across items. The
// position stays as it is when the editor is missing, delta is 0, the item is not one of the document's, or
// the move would run past the document's first or last item.
void ShiftFromCaretPos(TRichViewEdit* editor, int delta, int& item, int& offset);

// Gives the top-level document of the editor a text style of its own in place of style 0: a copy of style 0
// (Unicode, not standard, left to right when it had no reading direction) is added to the style sheet, and
// every item of text style 0 moves to it. The loaders call it after loading a document.
void DetachDefaultTextStyle(TRichViewEdit* editor);

}  // namespace vd
