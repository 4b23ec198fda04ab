// The editor base: a TRVDocument edited through QTextEdit (caret, selection, input methods, undo, printing).
// The memo's edit control derives from it; the loaders build documents in it and hand them to views.
//
// How to use it:
//   TRichViewEdit edit;  edit.SetStyle(&sheet);
//   edit.SetCaret(item, offset);  edit.SetSelectionBounds(i1, o1, i2, o2);  edit.GetSelectionBounds(...)
//   edit.InsertText(u"abc");  edit.InsertPicture(u"name", image);  edit.InsertTable(std::move(table));
//   edit.OnStyleConversion = [&](int styleNo, int command, bool toText) { return newStyleNo; };
//   edit.ApplyStyleConversion(command);          // once per text style in the selection (or the typing style)
//   edit.OnParaStyleConversion = ...;  edit.ApplyParaStyleConversion(command);
//   edit.BeginUndoGroup(); ... edit.EndUndoGroup();   // several edits, one undo step
//   edit.SearchText(u"word", rvseoDown);  edit.SetReadOnly(true);
//   edit.AttachShortcutActions(actions);          // the memo's actions fire only while the editor has focus
// Positions are (item, offset) in the document (Document()); the caret inside a table cell is also
// available relative to that cell (GetCaretData).
#pragma once

#include <QAction>
#include <QTextEdit>
#include <functional>
#include <memory>

#include "lib/richview/engine/RVData.h"

namespace vd {

class TRVViewSupport;

// Search options.
using TRVESearchOptions = unsigned;
inline constexpr TRVESearchOptions rvseoMatchCase = 0x01;
inline constexpr TRVESearchOptions rvseoDown = 0x02;
inline constexpr TRVESearchOptions rvseoWholeWord = 0x04;

class TRichViewEdit : public QTextEdit {
  Q_OBJECT

 public:
  explicit TRichViewEdit(QWidget* parent = nullptr);
  ~TRichViewEdit() override;

  // --- Document and style sheet (as TRichView) ---
  TRVDocument& Document() const;
  TRVDocument& RVData() const { return Document(); }
  void SetDocument(std::unique_ptr<TRVDocument> document);
  std::unique_ptr<TRVDocument> TakeDocument();
  // A new empty document of the class this editor works with (see SetDocumentFactory), for `style`: what a
  // reader fills for the editor before SetDocument.
  std::unique_ptr<TRVDocument> NewDocument(TRVStyle* style) const;
  TRVStyle* Style() const;
  void SetStyle(TRVStyle* style, bool takeOwnership = false);
  std::unique_ptr<TRVStyle> TakeStyle();
  void Format();
  void Clear();
  int ItemCount() const { return Document().ItemCount(); }
  std::function<QImage(const std::u16string& name)> OnImageRequest;

  // --- Caret and selection, as (item, offset) in the document ---
  bool SelectionExists() const;
  // Start and end of the selection (the caret for both when nothing is selected); normalized: start first.
  void GetSelectionBounds(int& startItem, int& startOffset, int& endItem, int& endOffset, bool normalize = true) const;
  void SetSelectionBounds(int startItem, int startOffset, int endItem, int endOffset);
  void SetCaret(int item, int offset) { SetSelectionBounds(item, offset, item, offset); }
  void Deselect();
  void SelectAll() { selectAll(); }
  int CurItemNo() const;     // the caret's item in the document (a table's index when it is inside one)
  int OffsetInCurItem() const;
  // The innermost container at the caret (the document or a table cell) and the caret's item there.
  TCustomRVData* GetCaretData(int& item, int& offset) const;
  std::u16string GetSelText() const;

  // --- Typing style and current styles ---
  int CurTextStyleNo() const;  // the style new typing takes
  int CurParaStyleNo() const;
  // Without a selection: the typing style; with one: every text item in it takes the style.
  void ApplyTextStyle(int styleNo);
  // Every paragraph of the selection (or the caret's) takes the style.
  void ApplyParaStyle(int paraNo);

  // --- Inserting at the caret (replacing a selection), each one undo step ---
  void InsertText(std::u16string_view text);  // "\n" or "\r\n" starts a paragraph
  void InsertPicture(std::u16string_view name, const QImage& image, bool hot = false, std::u16string_view tag = {});
  void InsertItem(std::unique_ptr<TCustomRVItemInfo> item, std::u16string_view tag = {}, std::u16string_view name = {});
  TRVTableItemInfo* InsertTable(std::unique_ptr<TRVTableItemInfo> table);
  void InsertBreak(int width = 1, TRVBreakStyle style = rvbsLine, TColor color = clNone);
  void InsertTab();
  void InsertParagraph();  // as Enter
  // Copies of another document's items at the caret (its style numbers kept), as one undo step.
  void InsertDocument(const TRVDocument& source);
  void DeleteSelection();
  // The tag (link target) of the items in the selection.
  void SetSelectionTag(std::u16string_view tag);

  // --- Lists ---
  // Makes every paragraph of the selection a list paragraph of the list style, at the level; startFrom
  // with reset restarts the numbering at the first of them.
  void ApplyListStyle(int listNo, int level, int startFrom = 1, bool reset = false);
  void RemoveLists();
  // The list marker of the caret's paragraph; false when it is not a list paragraph.
  bool GetCurrentListInfo(int& listNo, int& level, int& startFrom, bool& reset) const;

  // --- Style conversions: the editor never changes a style itself; it asks for a style number per style ---
  // (text style, command, applied to text: false when only the typing style changes) -> new text style.
  std::function<int(int styleNo, int command, bool toText)> OnStyleConversion;
  // (paragraph style, command) -> new paragraph style.
  std::function<int(int paraNo, int command)> OnParaStyleConversion;
  // Called for each list marker in a converted selection: (list style, level, command).
  std::function<void(int listNo, int level, int command)> OnMarkerFontConversion;
  // Converts the selection's text styles; each style is asked once and every converted piece becomes an item
  // of its own. Without a selection the typing style is converted.
  void ApplyStyleConversion(int command);
  void ApplyParaStyleConversion(int command);

  // --- Undo and redrawing ---
  void BeginUndoGroup();  // nested calls are counted; everything until the last EndUndoGroup is one step
  void EndUndoGroup();
  void ClearUndo();
  bool CanUndo() const;
  bool CanRedo() const;
  void BeginUpdate();  // counted; redraws stop until the last EndUpdate
  void EndUpdate();

  // --- Search and modes ---
  bool SearchText(std::u16string_view text, TRVESearchOptions options = rvseoDown);
  void SetReadOnly(bool readOnly) { setReadOnly(readOnly); }
  bool ReadOnly() const { return isReadOnly(); }

  // --- Shortcuts ---
  // The actions' shortcuts fire only while the editor has the keyboard focus (never through the form).
  void AttachShortcutActions(const QList<QAction*>& actions);
  // Asked for every key pressed while the editor has the focus, before the editor sees it; true consumes it.
  std::function<bool(QKeyEvent& key)> OnKeyShortCut;

  // The container and item under a point of the viewport.
  bool GetItemAt(const QPoint& viewportPoint, TCustomRVData*& data, int& item, int& offset) const;

 signals:
  void changed();                  // the document changed
  void documentReplaced();         // another document came in whole (SetDocument, TakeDocument)
  void caretMoved();
  void currentTextStyleChanged();
  void currentParaStyleChanged();
  void jump(const QString& target, vd::TCustomRVData* data, int item);  // Ctrl+click on a link

 protected:
  // Makes the documents the editor starts afresh with (after TakeDocument or SetDocument(nullptr)), for an
  // editor whose documents are of a subclass; the current document is replaced by a fresh one at once.
  void SetDocumentFactory(std::function<std::unique_ptr<TRVDocument>(TRVStyle* style)> factory);

  void paintEvent(QPaintEvent* event) override;
  // Mouse moves over the viewport show hovered links in their hover look.
  bool viewportEvent(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool event(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void inputMethodEvent(QInputMethodEvent* event) override;
  void insertFromMimeData(const QMimeData* source) override;
  // A copy leaves out the splits of long words.
  QMimeData* createMimeDataFromSelection() const override;

 private:
  void connectDocument();
  void onCursorMoved();
  // Moves the caret from before a list marker to after it (to the paragraph above when `before`, where it stood
  // before an arrow key, was right after the marker).
  void keepCaretAfterMarker(int before = -1);
  void fixTypingFormat();
  int positionOf(int item, int offset) const;
  std::unique_ptr<TRVViewSupport> support_;
  int undoDepth_ = 0;
  QTextCursor undoCursor_;
  int undoListStyles_ = -1;  // list styles when the outermost undo group began
  int updateDepth_ = 0;
  int lastTextStyle_ = -1;
  int lastParaStyle_ = -1;
  bool fixingFormat_ = false;
};

}  // namespace vd
