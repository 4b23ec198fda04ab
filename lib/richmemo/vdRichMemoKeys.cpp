// The memo's key-down handling and automatic lists.
#include "lib/richmemo/vdRichMemoKeys.h"

#include <QMetaObject>
#include <QPointer>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextTable>
#include <algorithm>

#include "lib/common/vdDateUtils.h"
#include "lib/common/vdScopeGuard.h"
#include "lib/richview/style/vdRVStyle.h"
#include "lib/richmemo/edit/vdRichMemoException.h"
#include "lib/richmemo/vdRichMemoContext.h"
#include "lib/richmemo/vdRichMemoFormatWords.h"
#include "lib/richmemo/vdRichMemoFormatting.h"
#include "lib/richmemo/vdRichMemoLists.h"
#include "lib/richview/engine/RVData.h"
#include "lib/richview/engine/ui/RichViewEdit.h"

namespace vd {

namespace {

// The blanks of this code: space, tab and no-break space. A line break is not one of them, so
// trimming stops at it.
bool isSpaceTabOrNbsp(char16_t c) { return c == u' ' || c == u'\t' || c == u'\u00A0'; }

std::u16string trimLeft(const std::u16string& s) {
  size_t i = 0;
  while (i < s.size() && isSpaceTabOrNbsp(s[i])) ++i;
  return s.substr(i);
}

std::u16string trim(const std::u16string& s) {
  std::u16string t = trimLeft(s);
  while (!t.empty() && isSpaceTabOrNbsp(t.back())) t.pop_back();
  return t;
}

bool isBulletStart(char16_t c) { return c == u'-' || c == u'\u2013' || c == u'\u2014' || c == u'*'; }

// At most eight digits pass, so std::stoi on an accepted number cannot overflow an int, nor can
// the startFrom + 1 given to the next paragraph: the largest value is 99999999. An empty string is
// not a number.
bool isNonNegativeNumber(const std::u16string& s) {
  return !s.empty() && s.size() < 9 &&
         std::all_of(s.begin(), s.end(), [](char16_t c) { return c >= u'0' && c <= u'9'; });
}

// Tests whether text begins with start; an empty start matches every text, and a text shorter than
// start never does.
bool sameIgnoringCase(const std::u16string& text, const std::u16string& start) {
  if (text.size() < start.size()) return false;
  return QString::fromStdU16String(text.substr(0, start.size()))
             .compare(QString::fromStdU16String(start), Qt::CaseInsensitive) == 0;
}

// The caret paragraph's first item in the caret's container.
TCustomRVData* caretData(TRichViewEdit& editor, int& item, int& offset) { return editor.GetCaretData(item, offset); }

// Puts the request in the event queue instead of running it at once: the key-down handler calls
// this while Enter is still being handled, and automaticListInfo needs the paragraph that Enter
// creates. If the widget is gone by the time the request is due, nothing runs.
void postRequest(TvdRichMemoContext& context, int request) {
  // The context lives as long as its memo widget.
  QPointer<QWidget> guard(&context.Widget());
  TvdRichMemoContext* owner = &context;
  QMetaObject::invokeMethod(
      guard, [guard, owner, request] { if (guard) HandleEditorMessage(*owner, request); }, Qt::QueuedConnection);
}

// Turns the line finished by Enter into the first item of a new list and the caret's paragraph
// into the second. It runs from the event queue, so it tests the text again rather than relying on
// what the key handler saw. Up to the first edit, each return leaves the document untouched.
void automaticListInfo(TvdRichMemoContext& context, bool numbering) {
  TvdRichViewEdit* editor = context.Editor();
  // The caret is in the new paragraph (which may hold no item yet); the finished one is the block before it.
  const QTextBlock caretBlockNow = editor->textCursor().block();
  const QTextBlock finishedBlock = caretBlockNow.previous();
  if (!finishedBlock.isValid()) return;
  int caretItem = 0, caretOffset = 0;
  TCustomRVData* data = caretData(*editor, caretItem, caretOffset);
  int finishedFirst = -1, offset = 0;
  // The finished line is looked up in the caret's own container first, such as a table cell, and
  // then in the main document. From here on, data is the container that holds it, and all item
  // numbers below refer to that one.
  if (!data || !data->FindPosition(finishedBlock.position(), finishedFirst, offset)) {
    data = &editor->Document();
    if (!data->FindPosition(finishedBlock.position(), finishedFirst, offset)) return;
  }
  TRVStyle& sheet = *editor->Style();
  finishedFirst = getFirstParaItemNo(data, finishedFirst);
  if (finishedFirst < 0) return;
  const int finishedLast = data->GetLastParaItem(finishedFirst);
  int listNo = -1, level = 0, start = 1;
  bool reset = false;
  int newItem = -1;
  // A new paragraph that already has a list marker is left alone. The found item counts only when
  // it lies after the finished paragraph, since otherwise it would not belong to the new one.
  if (data->FindPosition(caretBlockNow.position(), newItem, offset) && newItem > finishedLast &&
      data->GetListMarkerInfo(newItem, listNo, level, start, reset))
    return;
  TvdRichMemoFormatState& state = context.Format;
  int first = 0, prefixItem = 0, last = 0;
  std::u16string prefix;
  if (numbering) {
    if (!HasNumberingPrefix(context, *data, finishedLast)) return;
    // The item before finishedFirst ends the previous paragraph. CheckingPreviousLine loosens the
    // test in FindListPrefix for this one call, so "1. x" typed under a plain-text line "3. y"
    // starts no list. The flag must be lowered again, or the stricter test below would be skipped.
    if (finishedFirst > 0) {
      state.CheckingPreviousLine = true;
      const bool previous = HasNumberingPrefix(context, *data, finishedFirst - 1);
      state.CheckingPreviousLine = false;
      if (previous) return;
    }
  }
  if (!FindListPrefix(context, *data, finishedLast, numbering, first, prefixItem, last, prefix)) return;
  if (!data->IsTextItem(prefixItem)) return;
  const std::u16string trimmed = trim(prefix);
  if (trimmed.empty()) {
    throw VDRichMemoException(
        QStringLiteral("Empty prefix (\"%1\").").arg(QString::fromStdU16String(prefix)).toStdString());
  }
  const std::u16string itemText = data->GetItemText(prefixItem);
  // Where the prefix stands in its item, and how much goes with the blanks after it.
  const size_t at = itemText.find(trimmed);
  // The prefix may be spread over several items, for example with "1" and "." in different text
  // styles. It is then not found within this one item, and no list is made.
  if (at == std::u16string::npos) return;
  // cut ends up behind the blanks that follow the prefix. With "  1. Milk", at is 2, cut starts at
  // 4 and moves to 5, so "Milk" remains. An item that ends with the prefix or its blanks makes no
  // list.
  size_t cut = at + trimmed.size();
  if (cut >= itemText.size() || !isSpaceTabOrNbsp(itemText[cut])) return;
  while (cut < itemText.size() && isSpaceTabOrNbsp(itemText[cut])) ++cut;
  if (cut >= itemText.size()) return;  // nothing after the prefix

  char16_t suffix = u'.';
  char16_t bullet = 0;
  TRVListType type = rvlstDecimal;
  int startFrom = 1;
  // The closing character becomes the list's suffix and the rest selects the numbering: "1)" gives
  // decimal from 1 with ")", "a." gives lower-case letters with ".". Letters and Roman numerals
  // keep startFrom at 1.
  if (numbering) {
    const char16_t lastChar = trimmed.back();
    std::u16string number = trimmed;
    if (lastChar == u'.' || lastChar == u')' || lastChar == u']') {
      suffix = lastChar;
      number.pop_back();
    }
    number = trim(number);
    if (isNonNegativeNumber(number)) {
      startFrom = std::stoi(std::string(number.begin(), number.end()));
    } else {
      switch (number.empty() ? 0 : number[0]) {
        case u'A':
          type = rvlstUpperAlpha;
          break;
        case u'I':
          type = rvlstUpperRoman;
          break;
        case u'a':
          type = rvlstLowerAlpha;
          break;
        case u'i':
          type = rvlstLowerRoman;
          break;
        default:
          return;
      }
    }
  } else {
    bullet = trimmed[0];
  }
  // The marker's font comes from a working copy of the prefix's text style, so the change to
  // Symbol below does not touch the style of the typed text.
  std::unique_ptr<TFontInfo> text = requestFontInfo(context, data->GetItemStyle(prefixItem));
  if (!text) return;
  if (bullet == u'*') {
    bullet = u'\u00B7';
    text->FontName = u"Symbol";
  }
  const TParaInfo* para = sheet.ParaStyles.Item(data->GetItemPara(finishedFirst));
  std::unique_ptr<TRVListInfo> list = BuildListStyle(sheet, text.get(), para, bullet, suffix, type, numbering);
  if (!list) return;
  // The rest of the line must still begin with the prefix.
  if (!sameIgnoringCase(trimLeft(itemText.substr(at)), trimmed)) return;

  // The caret is remembered as a block number and an offset, not as an absolute position: the
  // removal below shortens the text before it, but neither adds nor removes a block.
  QTextDocument* doc = editor->document();
  const QTextCursor caret = editor->textCursor();
  const int caretBlock = caret.blockNumber();
  const int caretInBlock = caret.positionInBlock();
  {
    // The guards run in reverse order at the end of this block, on an exception too: the undo
    // group closes first, then the update. The prefix removal and both list changes thus form one
    // undo step.
    editor->BeginUpdate();
    TScopeGuard endUpdateOnExit([editor] { editor->EndUpdate(); });
    editor->BeginUndoGroup();
    TScopeGuard endUndoGroupOnExit([editor] { editor->EndUndoGroup(); });
    // 1. The prefix and its blanks go.
    QTextCursor c(doc);
    // Item offsets count from 1 here, hence the added ones. When the prefix item opens the
    // paragraph, the blanks before the prefix go as well: "  1. Milk" loses offsets 1 up to 6, its
    // first five characters. Otherwise the removal starts at the prefix itself.
    const int from = data->PositionOf(prefixItem, 1 + static_cast<int>(prefixItem == finishedFirst ? 0 : at));
    c.setPosition(from);
    c.setPosition(data->PositionOf(prefixItem, 1 + static_cast<int>(cut)), QTextCursor::KeepAnchor);
    c.removeSelectedText();
    // 2.-4. The list, on the finished paragraph from its number and on the new one after it.
    list->Standard = false;
    // The sheet takes ownership here and list is empty afterwards; from now on the style is
    // reached through its index.
    const int added = sheet.ListStyles.Append(std::move(list));
    // ApplyListStyle is given no paragraph, so the caret is moved to each one in turn. For a line
    // begun with "1." the finished paragraph gets 1 and the new one 2.
    QTextCursor finished(doc->findBlockByNumber(caretBlock - 1));
    editor->setTextCursor(finished);
    editor->ApplyListStyle(added, 0, startFrom, true);
    QTextCursor next(doc->findBlockByNumber(caretBlock));
    editor->setTextCursor(next);
    editor->ApplyListStyle(added, 0, startFrom + 1, false);
    // For bullets, the applied style's name is kept as the last bullet style; a style that is not
    // a TvdRVListInfo leaves it empty.
    if (!numbering) {
      const TRVListInfo& applied = sheet.ListStyles[added];
      auto* named = dynamic_cast<const TvdRVListInfo*>(&applied);
      state.LastBulletStyle = named ? named->StyleName : std::u16string();
    }
    // 6. The caret where it stood in the new paragraph, after its marker.
    const QTextBlock block = doc->findBlockByNumber(caretBlock);
    QTextCursor back(doc);
    // The added 1 steps over the marker's character. The limit is the last caret position of the
    // block, as block.length() counts the paragraph separator too: an empty block of length 1
    // gives its own start.
    back.setPosition(std::min(block.position() + 1 + caretInBlock, block.position() + block.length() - 1));
    editor->setTextCursor(back);
  }
  // Asked for after the block above has closed its undo group and update, so the refresh is not
  // requested in the middle of the edit.
  context.RequestStateUpdate();
}

// Ctrl+Delete: from the caret to the end of the word to its right, one undo step.
bool deleteWordRight(TvdRichMemoContext& context) {
  TvdRichViewEdit* editor = context.Editor();
  int end = 0;
  // Without a word end to go to, nothing is changed and the caller leaves the key as it is.
  if (!WordEndRightOfCaret(*editor, end)) return false;
  editor->BeginUpdate();
  editor->BeginUndoGroup();
  QTextCursor c = editor->textCursor();
  c.setPosition(end, QTextCursor::KeepAnchor);
  editor->setTextCursor(c);
  editor->DeleteSelection();
  editor->EndUndoGroup();
  editor->EndUpdate();
  return true;
}

// Enter in an empty list item: the paragraph's style takes the indents of paragraph style 0.
void resetEmptyListItemIndents(TvdRichMemoContext& context) {
  TvdRichViewEdit* editor = context.Editor();
  int item = 0, offset = 0;
  TCustomRVData* data = caretData(*editor, item, offset);
  // Item 0 is ruled out because the marker must be the item just before the caret's.
  if (!data || item <= 0 || item >= data->ItemCount()) return;
  if (!data->IsTextItem(item) || !data->GetItemText(item).empty() || data->GetItemStyle(item - 1) != rvsListMarker)
    return;
  TRVStyle& sheet = *editor->Style();
  const int paraNo = data->GetItemPara(item);
  // The indents are changed in a copy, as other paragraphs may share the style. An equal style
  // already in the sheet is reused; if that is the paragraph's own, there is nothing to apply.
  std::unique_ptr<TParaInfo> copy = requestParaInfo(context, paraNo);
  const TParaInfo* base = sheet.ParaStyles.Item(0);
  if (!copy || !base) return;
  copy->FirstIndent = base->FirstIndent;
  copy->LeftIndent = base->LeftIndent;
  copy->RightIndent = base->RightIndent;
  int found = sheet.ParaStyles.FindSuchStyle(*copy, {}, paraNo);
  if (found < 0) found = sheet.ParaStyles.Append(std::move(copy));
  if (found != paraNo) editor->ApplyParaStyle(found);
}

// Backspace right after a list marker that the level command left alone: the paragraph leaves its list.
bool removeListAtMarker(TvdRichMemoContext& context) {
  TvdRichViewEdit* editor = context.Editor();
  if (editor->SelectionExists()) return false;
  int item = 0, offset = 0;
  TCustomRVData* data = caretData(*editor, item, offset);
  if (!data || item < 0 || item >= data->ItemCount()) return false;
  const int first = getFirstParaItemNo(data, item);
  if (first < 0 || data->GetItemStyle(first) != rvsListMarker) return false;
  // The caret can stand right after the marker in two ways: in the marker item at offset 1 or
  // more, or at the very start of the item that follows it.
  const bool atMarker = (item == first && offset >= 1) ||
                        (item == first + 1 && offset <= data->GetOffsBeforeItem(item));
  if (!atMarker) return false;
  RemoveMemoLists(context);
  return true;
}

// Tab and Shift+Tab in a table cell: the caret goes to the start of the next (previous) cell, row by row; in the
// table's last (first) cell it stays. False outside a table.
bool moveToNeighbourCell(TvdRichViewEdit& editor, bool back) {
  QTextCursor cursor = editor.textCursor();
  QTextTable* table = cursor.currentTable();
  if (table == nullptr) return false;
  const QTextTableCell cell = table->cellAt(cursor);
  if (!cell.isValid()) return false;
  // Positions go row by row; a position a merged cell covers but does not start at is passed over, so that
  // a cell spanning rows or columns is met once, where it starts.
  int row = cell.row();
  int column = cell.column();
  QTextTableCell next;
  // In a table of three columns, Tab in row 0, column 2 steps to column 3, which wraps to row 1,
  // column 0. Shift+Tab in row 0, column 0 wraps to row -1 and ends the loop.
  for (;;) {
    column += back ? -1 : 1;
    if (column >= table->columns()) {
      ++row;
      column = 0;
    } else if (column < 0) {
      --row;
      column = table->columns() - 1;
    }
    // True although the caret stays: the caller then clears the key, so Tab in the last cell types
    // no tab and changes no indent.
    if (row < 0 || row >= table->rows()) return true;
    next = table->cellAt(row, column);
    if (next.isValid() && next.row() == row && next.column() == column) break;
  }
  editor.setTextCursor(next.firstCursorPosition());
  return true;
}

}  // namespace

// Looks for a typed list prefix in the paragraph of item, joining the texts from its first item up
// to item; text behind item is not seen. The output parameters are written only on success. A
// paragraph that already has a list marker, or that does not begin with a text item, has no
// prefix.
bool FindListPrefix(TvdRichMemoContext& context, const TCustomRVData& data, int item, bool numbering, int& firstItem,
                    int& prefixItem, int& lastItem, std::u16string& prefix) {
  if (item < 0 || item >= data.ItemCount()) return false;
  const int first = getFirstParaItemNo(&data, item);
  int listNo = -1, level = 0, start = 1;
  bool reset = false;
  if (first < 0 || data.GetListMarkerInfo(first, listNo, level, start, reset)) return false;
  int last = first;
  while (last + 1 < data.ItemCount() && !data.IsParaStart(last + 1)) ++last;
  if (!data.IsTextItem(first)) return false;
  std::u16string text;
  int prefixAt = -1;
  for (int i = first; i <= item; ++i) {
    const std::u16string part = data.GetItemText(i);
    if (prefixAt < 0 && !trim(part).empty()) prefixAt = i;
    text += part;
  }
  if (prefixAt < 0) return false;
  const std::u16string trimmed = trim(text);
  const bool previousLine = context.Format.CheckingPreviousLine;
  size_t end = std::u16string::npos;
  if (numbering) {
    // The suffix kinds are tried in this order, and the first one found decides: if the text
    // before it is no valid number, the answer is false without trying the next kind.
    for (char16_t suffix : {u'.', u')', u']'}) {
      size_t at = text.find(suffix);
      // On the finished line the suffix must be followed by a blank, so "1.5 litres" is not a
      // prefix. For the previous line its first occurrence counts, whatever follows.
      if (!previousLine)
        while (at != std::u16string::npos && (at + 1 >= text.size() || !isSpaceTabOrNbsp(text[at + 1])))
          at = text.find(suffix, at + 1);
      if (at == std::u16string::npos) continue;
      const std::u16string number = trim(text.substr(0, at));
      if (number.empty()) return false;
      // The previous line may carry any number, as it could be a later entry of a hand-typed list.
      // The finished line must hold a first number or letter and some text after the suffix: "1.
      // x" has 4 characters against 2 and passes, while a bare "1." does not.
      bool ok;
      if (previousLine)
        ok = isNonNegativeNumber(number) || number == u"a" || number == u"A" || number == u"i" || number == u"I";
      else
        ok = trimmed.size() > number.size() + 1 &&
             (number == u"1" || number == u"a" || number == u"A" || number == u"i" || number == u"I");
      if (!ok) return false;
      end = at + 1;
      break;
    }
    if (end == std::u16string::npos) return false;
  } else {
    // A bullet, a blank and at least one more character are needed. The difference of the two
    // sizes is the number of leading blanks: for "  - Milk" it is 8 - 6 = 2, so end is 3 and the
    // prefix is "  -".
    const std::u16string lead = trimLeft(text);
    if (lead.size() <= 2 || !isBulletStart(lead[0]) || !isSpaceTabOrNbsp(lead[1])) return false;
    end = text.size() - lead.size() + 1;
  }
  firstItem = first;
  prefixItem = prefixAt;
  lastItem = last;
  // The prefix keeps the leading blanks but not the blank after it; automaticListInfo trims it and
  // finds the following blanks itself.
  prefix = text.substr(0, end);
  return true;
}

// The answer depends on context.Format.CheckingPreviousLine, which selects the strict or the loose
// test in FindListPrefix.
bool HasNumberingPrefix(TvdRichMemoContext& context, const TCustomRVData& data, int item) {
  int first = 0, prefixItem = 0, last = 0;
  std::u16string prefix;
  return FindListPrefix(context, data, item, true, first, prefixItem, last, prefix);
}

bool HasBulletPrefix(TvdRichMemoContext& context, const TCustomRVData& data, int item) {
  int first = 0, prefixItem = 0, last = 0;
  std::u16string prefix;
  return FindListPrefix(context, data, item, false, first, prefixItem, last, prefix);
}

// Handles a key before the editor does; setting key to 0 marks it as used up, and leaving it lets
// the editor go on with it. The order of the branches matters, as the earlier ones return.
void EditorKeyDown(TvdRichMemoContext& context, int& key, Qt::KeyboardModifiers shift) {
  TvdRichMemoFormatState& state = context.Format;
  // Now() counts in days, so 3.0 / 86400.0 puts the deadline three seconds ahead. This and the
  // flags below are set for a read-only memo too.
  state.TypingDeadline = Now() + 3.0 / 86400.0;
  const bool enter = key == Qt::Key_Return || key == Qt::Key_Enter;
  const bool tab = key == Qt::Key_Tab || key == Qt::Key_Backtab;
  state.KeyWasTabOrEnter = state.WordCheckPending = tab || enter;
  TvdRichViewEdit* editor = context.Editor();
  if (!editor || !context.CanEdit()) return;
  // Other modifiers are dropped, above all Qt's keypad modifier: otherwise Enter on the number pad
  // would not count as plain Enter below.
  const Qt::KeyboardModifiers mods = shift & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);

  if (key == Qt::Key_Backspace && !(mods & (Qt::ControlModifier | Qt::AltModifier))) {
    // The indent and level command has the first say and may clear the key. Only when it leaves
    // the key set is the paragraph taken out of its list.
    IncreaseDecreaseParaIndentOrListLevel(context, kCmdDecreaseIndent, true, key);
    if (key != 0 && removeListAtMarker(context)) key = 0;
    return;
  }
  if (tab && !(mods & (Qt::ControlModifier | Qt::AltModifier))) {
    // The table comes first: inside a cell, Tab never reaches the indent and level command below.
    // Qt may report Shift+Tab as Key_Backtab, so both forms are tested.
    if (moveToNeighbourCell(*editor, key == Qt::Key_Backtab || (mods & Qt::ShiftModifier))) {
      key = 0;
      return;
    }
    const bool back = key == Qt::Key_Backtab || (mods & Qt::ShiftModifier);
    IncreaseDecreaseParaIndentOrListLevel(context, back ? kCmdDecreaseIndent : kCmdIncreaseIndent, true, key);
    // In a list item Tab and Shift+Tab are the level keys even where the level cannot move: they type nothing
    // and keep the focus (Ctrl+Tab leaves the text).
    int listNo = -1, level = 0, startFrom = 1;
    bool reset = false;
    if (key != 0 && editor->GetCurrentListInfo(listNo, level, startFrom, reset)) key = 0;
    return;
  }
  if (enter) {
    // Enter with Shift, Ctrl or Alt starts no automatic list.
    if (mods != Qt::NoModifier) return;
    int item = 0, offset = 0;
    TCustomRVData* data = caretData(*editor, item, offset);
    if (!data || item < 0 || item >= data->ItemCount()) return;
    // The line is tested before Enter splits it, while the caret is still in it. The list itself
    // is made later from the queue, and the key stays set so that the editor inserts the
    // paragraph.
    if (HasNumberingPrefix(context, *data, item))
      postRequest(context, kRequestAutoNumbering);
    else if (HasBulletPrefix(context, *data, item))
      postRequest(context, kRequestAutoBullets);
    else
      resetEmptyListItemIndents(context);
    return;
  }
  if (key == Qt::Key_Delete && mods == Qt::ControlModifier) {
    if (deleteWordRight(context)) key = 0;
  }
}

void HandleEditorMessage(TvdRichMemoContext& context, int request) {
  // Tested again because time has passed since the key: the memo may have become read-only while
  // the request was waiting.
  if (!context.CanEdit()) return;
  if (request == kRequestAutoNumbering || request == kRequestAutoBullets)
    automaticListInfo(context, request == kRequestAutoNumbering);
}

// Gives the caret's paragraph the leading tabs and spaces of the paragraph before it, and tells
// whether it inserted something. A selection prevents it, so no selected text is replaced.
bool SetAutoIndent(TvdRichMemoContext& context) {
  TvdRichViewEdit* editor = context.Editor();
  if (!editor || editor->SelectionExists()) return false;
  TvdRichMemoFormatState& state = context.Format;
  // From here to the end there is a single way out, which closes the update and lowers this flag.
  // A return added in between would have to do both.
  state.ChangingText = true;
  editor->BeginUpdate();
  bool inserted = false;
  // The previous paragraph is the block before the caret's (an empty new paragraph may hold no item yet).
  const QTextBlock previous = editor->textCursor().block().previous();
  int item = 0, offset = 0;
  TCustomRVData* data = caretData(*editor, item, offset);
  int first = -1;
  if (previous.isValid() && (!data || !data->FindPosition(previous.position(), first, offset))) {
    data = &editor->Document();
    // The failed lookup may have written to first, so it is set back to -1, which skips the
    // copying below.
    if (!data->FindPosition(previous.position(), first, offset)) first = -1;
  }
  if (first >= 0) {
    int i = getFirstParaItemNo(data, first);
    const int end = data->GetLastParaItem(i);
    std::u16string indent;
    // A list marker is not part of the indent. After it each leading tab is an item of its own,
    // while the spaces are at the start of the text item that follows.
    if (data->GetItemStyle(i) == rvsListMarker) ++i;
    while (i <= end && data->GetItemStyle(i) == rvsTab) {
      indent += u'\t';
      ++i;
    }
    if (i <= end && data->IsTextItem(i)) {
      const std::u16string text = data->GetItemText(i);
      size_t spaces = 0;
      while (spaces < text.size() && text[spaces] == u' ') ++spaces;
      // Tabs are copied together with the spaces behind them: one tab and three spaces give one
      // InsertTab and three spaces, in one undo step.
      if (spaces > 0) {
        editor->BeginUndoGroup();
        for (char16_t c : indent)
          if (c == u'\t') editor->InsertTab();
        editor->InsertText(std::u16string(spaces, u' '));
        editor->EndUndoGroup();
        inserted = true;
      }
    }
  }
  editor->EndUpdate();
  state.ChangingText = false;
  return inserted;
}

void TvdRichMemoKeys::Install(TvdRichMemoContext& context) {
  TvdRichViewEdit* editor = context.Editor();
  if (!editor) return;
  TvdRichMemoContext* owner = &context;
  // The assignment replaces a key handler set before. The handler keeps a plain pointer to the
  // context, so the context must live for as long as the editor can call it.
  editor->OnKeyDown = [owner](TvdRichViewEdit&, int& key, Qt::KeyboardModifiers shift) {
    EditorKeyDown(*owner, key, shift);
  };
}

}  // namespace vd
