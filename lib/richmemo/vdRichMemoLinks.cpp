/*
 * Turns stretches of memo text into links and back, and edits their targets. A link is a jump text
 * style plus a tag holding the target, so making one takes two steps: the style conversion, then
 * the tag on the same selection. The edit command reads the link at the caret, asks a link handler
 * or the dialog, and applies the answer as one undo group. Loaded text, typed addresses and edited
 * link texts go through FindLink and end in the same conversion or in a retag. These paths work
 * through the editor's selection, which most of them put back afterwards.
 */
#include "lib/richmemo/vdRichMemoLinks.h"

#include <QHelpEvent>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QToolTip>
#include <QUrl>
#include <mutex>
#include <tuple>
#include <vector>

#include "lib/common/tools.h"
#include "lib/common/vdScopeGuard.h"
#include "lib/richmemo/dialogs/vdRichMemo_InputDlg.h"
#include "lib/richmemo/dialogs/vdRichMemo_InputDlg2.h"
#include "lib/richmemo/spell/vdRichMemoManager.h"
#include "lib/richmemo/vdRichMemoContext.h"
#include "lib/richmemo/vdRichMemoGlobals.h"
#include "lib/richview/engine/RVData.h"
#include "lib/richview/engine/RVProps.h"
#include "lib/richview/engine/RVStyle.h"
#include "lib/text/vdLinksHandler.h"

namespace vd {

namespace {

// Falls back to "hlp:" both when no manager exists yet and when the manager's prefix is empty, so
// the result is not empty.
std::u16string helpLinkPrefix() {
  const TvdRichMemoManager* manager = richMemoManagerIfExists();
  std::u16string prefix = manager ? manager->HelpLinkPrefix() : std::u16string();
  return prefix.empty() ? std::u16string(u"hlp:") : prefix;
}

// Runs the link conversion over the selection (or the typing style) with the link style handler in place
// of the editor's own for the time.
void applyLinkConversion(TRichViewEdit& editor, bool remove, const std::u16string& target) {
  TRVStyle* sheet = editor.Style();
  if (!sheet) return;
  // The editor has one conversion handler, so its own is moved aside and put back by the guard on
  // every way out. The temporary handler holds `target` by reference, which is sound because it is
  // gone before this call returns.
  auto saved = std::move(editor.OnStyleConversion);
  editor.OnStyleConversion = [sheet, remove, &target](int styleNo, int, bool) {
    return LinkStyleConversion(*sheet, styleNo, remove, target);
  };
  TScopeGuard restoreConversionOnExit([&editor, &saved] { editor.OnStyleConversion = std::move(saved); });
  editor.ApplyStyleConversion(createValueFromTagAndData(kLinkConversionTag, remove ? 1 : 0));
}

// Selects the characters [from, to) of the editor's text.
void selectRange(TRichViewEdit& editor, int from, int to) {
  // The first setPosition drops the anchor at `from` and the second moves just the caret, so the
  // caret ends at `to`.
  QTextCursor c = editor.textCursor();
  c.setPosition(from);
  c.setPosition(to, QTextCursor::KeepAnchor);
  editor.setTextCursor(c);
}

// Makes [from, to) of the editor's text a link to the target (the caret is put back afterwards).
void linkRange(TRichViewEdit& editor, int from, int to, const std::u16string& target) {
  // The conversion and the tag both act on the current selection, so the range has to stay
  // selected until both are done.
  const QTextCursor saved = editor.textCursor();
  selectRange(editor, from, to);
  applyLinkConversion(editor, false, target);
  editor.SetSelectionTag(target);
  editor.setTextCursor(saved);
}

// Shows a link's target over it.
class TLinkHintFilter : public QObject {
 public:
  // The memo's widget is the parent and deletes the filter; the context is held by reference and
  // must live as long as the filter does.
  explicit TLinkHintFilter(TvdRichMemoContext& context) : QObject(&context.Widget()), context_(context) {}

  // Handles tooltip events of the editor's viewport and lets everything else pass. A handled event
  // returns true even without a hint, so the viewport does not process it again and a hint left
  // over from another item is hidden.
  bool eventFilter(QObject* watched, QEvent* event) override {
    TvdRichViewEdit* editor = context_.Editor();
    if (event->type() != QEvent::ToolTip || !editor || watched != editor->viewport()) return false;
    auto* help = static_cast<QHelpEvent*>(event);
    TCustomRVData* data = nullptr;
    int item = -1, offset = 0;
    std::u16string hint;
    if (editor->Style() && editor->GetItemAt(help->pos(), data, item, offset) && data)
      hint = linkItemHint(*data, *editor->Style(), item);
    if (hint.empty()) {
      QToolTip::hideText();
      event->ignore();
    } else {
      QToolTip::showText(help->globalPos(), QString::fromStdU16String(hint), editor->viewport());
    }
    return true;
  }

 private:
  TvdRichMemoContext& context_;
};

// Looks at the character format alone, without the item list. Object characters are turned down
// here, so a picture does not count, unlike in CheckRVbpJump.
bool isLinkCharacter(const TRVStyle& sheet, const QTextCharFormat& format) {
  if (!format.hasProperty(rvprop::StyleNo) || format.objectType() == rvprop::ObjectType) return false;
  const int styleNo = format.intProperty(rvprop::StyleNo);
  return sheet.TextStyles.IsValid(styleNo) && sheet.TextStyles[styleNo].Jump;
}

// The format of the character at `position`, read from its fragment: a cursor moved there would make Qt work
// out the character attributes of the whole paragraph, which for a long one costs more than the walk.
QTextCharFormat formatOfCharacterAt(const QTextDocument& document, int position) {
  // A position outside every fragment, as in an empty paragraph, gets the block's own character
  // format.
  const QTextBlock block = document.findBlock(position);
  for (auto it = block.begin(); !it.atEnd(); ++it)
    if (const QTextFragment fragment = it.fragment(); fragment.contains(position)) return fragment.charFormat();
  return block.charFormat();
}

// Whether the character before or after the caret belongs to a link.
bool caretBesideLink(const TRichViewEdit& editor) {
  const TRVStyle* sheet = editor.Style();
  if (!sheet) return false;
  const QTextCursor cursor = editor.textCursor();
  // QTextCursor::charFormat describes the character before the caret. At a block start there is
  // none, so that side is skipped there, just as the character after is skipped at a block end.
  if (!cursor.atBlockStart() && isLinkCharacter(*sheet, cursor.charFormat())) return true;
  if (cursor.atBlockEnd()) return false;
  return isLinkCharacter(*sheet, formatOfCharacterAt(*editor.document(), cursor.position()));
}

// Whether the item continues a word of the text item before it on the same line.
bool continuesWord(const TCustomRVData& data, int item) {
  if (item <= 0 || data.IsFromNewLine(item) || !data.IsTextItem(item - 1)) return false;
  const std::u16string before = data.GetItemText(item - 1);
  if (before.empty()) return false;
  const QChar last(before.back());
  return last.isLetterOrNumber() || last == u'_' || last.isSurrogate();
}

}  // namespace

// ---- Finding links ----------------------------------------------------------------------------------------

bool CheckRVbpJump(const TCustomRVData& data, int item, const TRVStyle& sheet) {
  // An index out of range is simply no link, so callers may pass an item number they have not
  // checked. Item kinds of zero and above are text style numbers; negative ones are other kinds of
  // item.
  if (item < 0 || item >= data.ItemCount()) return false;
  const int kind = data.GetItemStyle(item);
  if (kind == rvsPicture || kind == rvsHotPicture) return true;
  return kind >= 0 && sheet.TextStyles.IsValid(kind) && sheet.TextStyles[kind].Jump;
}

// `first` and `last` are written only on success. Going back, the line-start test is on the
// current first item; going forward, it is on the item about to be added. With items 4 to 6
// sharing a tag and item 6 starting a line, index 5 gives 4 to 5.
bool LinkRange(const TCustomRVData& data, const TRVStyle& sheet, int index, int& first, int& last) {
  if (!CheckRVbpJump(data, index, sheet)) return false;
  const std::u16string tag = data.GetItemTag(index);
  first = last = index;
  while (first > 0 && !data.IsFromNewLine(first) && CheckRVbpJump(data, first - 1, sheet) &&
         data.GetItemTag(first - 1) == tag)
    --first;
  while (last + 1 < data.ItemCount() && !data.IsFromNewLine(last + 1) && CheckRVbpJump(data, last + 1, sheet) &&
         data.GetItemTag(last + 1) == tag)
    ++last;
  return true;
}

// Asks for a non-empty tag as well, because CheckRVbpJump accepts pictures that have no target.
bool memoCaretOnLink(const TvdRichMemoContext& context) {
  TvdRichViewEdit* editor = context.Editor();
  if (!editor || !editor->Style() || editor->ItemCount() == 0) return false;
  int item = 0, offset = 0;
  const TCustomRVData* data = editor->GetCaretData(item, offset);
  return data && CheckRVbpJump(*data, item, *editor->Style()) && !data->GetItemTag(item).empty();
}

// May change the selection: on an editable top-level link it selects the whole run, so that a
// following memoApplyLink covers the full link and not just the part around the caret.
void GetLinkInfo(TvdRichMemoContext& context, std::u16string& text, std::u16string& url, bool& textEditable) {
  text.clear();
  url.clear();
  textEditable = true;
  TvdRichViewEdit* editor = context.Editor();
  if (!editor || !editor->Style() || editor->ItemCount() == 0) return;
  TRVDocument& doc = editor->Document();
  int i1 = 0, o1 = 0, i2 = 0, o2 = 0;
  editor->GetSelectionBounds(i1, o1, i2, o2);
  if (editor->SelectionExists()) {
    for (int i = i1; i <= i2 && i < doc.ItemCount(); ++i) {
      const int kind = doc.GetItemStyle(i);
      // The bounds can name an item of which nothing is selected: the first one when the selection
      // begins behind it, the last one when it ends before it. Such an item must not make the text
      // uneditable.
      const bool atEdge = (i == i1 && o1 >= doc.GetOffsAfterItem(i)) || (i == i2 && o2 <= doc.GetOffsBeforeItem(i));
      if (kind < 0 && kind != rvsTab && !atEdge) textEditable = false;
    }
  }
  text = textEditable ? editor->GetSelText() : std::u16string(u"<Selection>");
  int item = 0, offset = 0;
  TCustomRVData* data = editor->GetCaretData(item, offset);
  if (!data || !CheckRVbpJump(*data, item, *editor->Style())) return;
  url = data->GetItemTag(item);
  int first = item, last = item;
  // The run is looked up by item numbers of the top-level document, so a link inside a table cell
  // gives its target but keeps the selection as it was.
  if (textEditable && data == &doc && LinkRange(doc, *editor->Style(), item, first, last)) {
    editor->SetSelectionBounds(first, doc.GetOffsBeforeItem(first), last, doc.GetOffsAfterItem(last));
    text = editor->GetSelText();
  }
}

// ---- Making and removing links ------------------------------------------------------------------------------

int LinkStyleConversion(TRVStyle& sheet, int styleNo, bool remove, const std::u16string& target) {
  // Returns a style number for the conversion to use. The source style is cloned and not altered
  // in place, since other text may share it; FindOrAdd then reuses an equal style, so converting
  // many items alike does not add a style for each.
  if (styleNo < 0 || !sheet.TextStyles.IsValid(styleNo)) return -1;
  const TFontInfo& current = sheet.TextStyles[styleNo];
  if ((current.Protection & rvprStyleProtect) != 0) return -1;
  std::unique_ptr<TFontInfo> style = current.Clone();
  style->BaseStyleNo = styleNo;
  style->Unicode = true;
  style->Standard = false;
  if (style->BiDiMode == rvbdUnspecified) style->BiDiMode = rvbdLeftToRight;
  style->JumpCursor = 101;
  if (remove) {
    style->Jump = false;
    style->Style &= ~fsUnderline;
    style->Color = rvclWindowText;
    style->HoverColor = 0x0000FF;
  } else {
    // The colours are set before the paint handler is called and read after it. The handler gets
    // the target, so links made from one text style may still end in different styles.
    uint32_t link = 0xFF0000, hover = 0x0000FF;
    linkHandlerPaintURL(nullptr, target, link, hover);
    style->Jump = true;
    style->Style |= fsUnderline;
    style->Color = static_cast<TColor>(link);
    style->HoverColor = static_cast<TColor>(hover);
  }
  return sheet.TextStyles.FindOrAdd(*style);
}

// Does nothing unless the memo can be edited and is of the rich edit type. The guards unwind in
// reverse order, so the undo group is closed before the update ends, also when an exception leaves
// the function.
void memoApplyLink(TvdRichMemoContext& context, const std::u16string& text, const std::u16string& url) {
  TvdRichViewEdit* editor = context.Editor();
  if (!editor || !context.CanEdit() || context.memoType != rmtRichViewEdit) return;
  context.BeginUpdate();
  TScopeGuard endUpdateOnExit([&context] { context.EndUpdate(); });
  editor->BeginUndoGroup();
  TScopeGuard endUndoGroupOnExit([editor] { editor->EndUndoGroup(); });
  if (url.empty()) {
    // The link style and tag come off before the new text is inserted over the selection.
    applyLinkConversion(*editor, true, url);
    editor->SetSelectionTag(u"");
    if (!text.empty()) editor->InsertText(text);
  } else {
    if (!text.empty() || !editor->SelectionExists()) {
      // The new text goes over the selection and becomes the link.
      const QTextCursor c = editor->textCursor();
      // The start is taken before the insertion, which replaces the selection. With 10 to 14
      // selected and the text "our site", the caret ends at 18 and 10 to 18 is selected as the
      // link. Without text or selection the url itself is inserted.
      const int from = std::min(c.selectionStart(), c.selectionEnd());
      editor->InsertText(text.empty() ? url : text);
      selectRange(*editor, from, editor->textCursor().position());
    }
    applyLinkConversion(*editor, false, url);
    editor->SetSelectionTag(url);
  }
}

std::u16string encodeLinkTarget(const std::u16string& url) {
  // The percent sign is among the characters kept, so existing escapes are not encoded twice: "a
  // b" becomes "a%20b", and "a%20b" stays as it is. The result is plain ASCII, which makes the
  // Latin-1 conversion lossless.
  const QByteArray encoded =
      QUrl::toPercentEncoding(QString::fromStdU16String(url), QByteArrayLiteral("!#$&'()*+,/:;=?@[]%"));
  return QString::fromLatin1(encoded).toStdU16String();
}

std::u16string decodeLinkTarget(const std::u16string& url) {
  return QUrl::fromPercentEncoding(QString::fromStdU16String(url).toUtf8()).toStdU16String();
}

// GetLinkInfo has to run first, as it also selects the link that memoApplyLink later works on. The
// target is decoded so that the user edits readable text.
void memoEditLink(TvdRichMemoContext& context, int kind) {
  if (!context.CanEdit() || context.memoType != rmtRichViewEdit) return;
  std::u16string text, url;
  bool editable = true;
  GetLinkInfo(context, text, url, editable);
  url = decodeLinkTarget(url);
  if (kind == kCmdEditHelpLink && url.empty()) url = helpLinkPrefix();

  TEditUrlRec rec;
  rec.URL = url;
  rec.Text = text;
  // A true answer means a handler took over the edit, so the dialog is not shown even if nothing
  // was changed.
  if (linkHandlerEditURL(&context.Memo(), rec)) {
    if (rec.Changed && !rec.URL.empty()) memoApplyLink(context, editable && rec.Text != text ? rec.Text : u"", rec.URL);
    return;
  }
  bool textChanged = false;
  std::u16string newText = text, newUrl = url;
  if (!vdRichMemoChangeURLQuery(textChanged, newText, newUrl, !editable)) return;
  // Text is passed on only when it was changed and is editable; empty text makes memoApplyLink
  // convert the selection in place and keep its other formatting. An emptied address goes on
  // empty, which removes the link.
  memoApplyLink(context, textChanged && editable ? newText : u"", newUrl.empty() ? newUrl : encodeLinkTarget(newUrl));
}

// ---- Addresses in the text ------------------------------------------------------------------------------

void convertTextLinksToHyperlinks(TRichViewEdit& editor) {
  // Works in two passes: the first gathers the addresses while item numbers stand still, the
  // second edits. Items that are links already are passed over, so running it again leaves them
  // alone.
  TRVDocument& doc = editor.Document();
  TRVStyle* sheet = editor.Style();
  if (!sheet) return;
  // The addresses of the items' texts, found from the first item to the last (item, start, length, target).
  std::vector<std::tuple<int, int, int, std::u16string>> found;
  {
    const TRVTextReading reading(doc);
    for (int item = 0; item < doc.ItemCount(); ++item) {
      if (!doc.IsTextItem(item) || CheckRVbpJump(doc, item, *sheet)) continue;
      const std::u16string text = doc.GetItemText(item);
      const char16_t* start = text.c_str();
      const char16_t* position = start;
      while (*position) {
        int64_t length = 0;
        std::string target;
        FindLink(position, length, target);
        if (length <= 0) break;
        // Formatting may split a word: an address at the item's start must start the word too.
        if (position != start || !continuesWord(doc, item))
          found.emplace_back(item, static_cast<int>(position - start), static_cast<int>(length),
                             QString::fromStdString(target).toStdU16String());
        position += length;
      }
    }
  }
  if (found.empty()) return;
  // Made from the last to the first: a link splits its item, and the items before it keep their numbers.
  const QTextCursor saved = editor.textCursor();
  editor.BeginUndoGroup();
  for (auto it = found.rbegin(); it != found.rend(); ++it) {
    const auto& [item, at, length, target] = *it;
    // Selection offsets count from 1, stored ones from 0: an address at 4 with length 9 is
    // selected from 5 to 14.
    editor.SetSelectionBounds(item, at + 1, item, at + length + 1);
    applyLinkConversion(editor, false, target);
    editor.SetSelectionTag(target);
  }
  editor.EndUndoGroup();
  editor.setTextCursor(saved);
}

bool CheckTypedLink(TvdRichMemoContext& context) {
  TvdRichViewEdit* editor = context.Editor();
  if (!editor || !context.CanEdit() || !editor->Style() || editor->SelectionExists()) return false;
  // The text of the caret's paragraph up to the typed white space.
  const QTextCursor caret = editor->textCursor();
  const QTextBlock block = caret.block();
  const int inBlock = caret.position() - block.position();
  // Needs the typed white space and at least one character before it.
  if (inBlock < 2) return false;
  const QString before = block.text().left(inBlock - 1);
  int wordStart = before.size();
  // Walks back to the start of the word, stopping also at an object character, so that a picture
  // right before an address is not taken into it.
  while (wordStart > 0 && !before[wordStart - 1].isSpace() && before[wordStart - 1] != QChar(0x00A0) &&
         before[wordStart - 1] != QChar::ObjectReplacementCharacter)
    --wordStart;
  const std::u16string candidate = before.mid(wordStart).toStdU16String();
  if (candidate.empty()) return false;
  const char16_t* start = candidate.c_str();
  const char16_t* position = start;
  int64_t length = 0;
  std::string target;
  FindLink(position, length, target);
  // Only an address that ends right before the white space.
  if (length <= 0 || (position - start) + length != static_cast<int64_t>(candidate.size())) return false;
  const int from = block.position() + wordStart + static_cast<int>(position - start);
  const int to = from + static_cast<int>(length);
  const std::u16string tag = QString::fromStdString(target).toStdU16String();
  // Already a link to that address: nothing to do.
  int item = 0, offset = 0;
  // GetCaretData reports on the caret's item, so the caret is moved to the address's end for the
  // question and put back at once.
  QTextCursor probe = caret;
  probe.setPosition(to);
  editor->setTextCursor(probe);
  TCustomRVData* data = editor->GetCaretData(item, offset);
  const bool linked = data && CheckRVbpJump(*data, item, *editor->Style()) && data->GetItemTag(item) == tag;
  editor->setTextCursor(caret);
  if (linked) return false;
  // Read before the link is made, and applied again afterwards if it is not a link style, so that
  // what is typed next does not carry on the link.
  const int typingStyle = editor->CurTextStyleNo();
  editor->BeginUndoGroup();
  linkRange(*editor, from, to, tag);
  editor->EndUndoGroup();
  editor->setTextCursor(caret);
  if (editor->Style()->TextStyles.IsValid(typingStyle) && !editor->Style()->TextStyles[typingStyle].Jump)
    editor->ApplyTextStyle(typingStyle);
  return true;
}

bool RetargetEditedLink(TvdRichMemoContext& context) {
  TvdRichViewEdit* editor = context.Editor();
  if (!editor || !context.CanEdit() || !editor->Style() || editor->SelectionExists()) return false;
  // Asked after every change: the characters beside the caret tell at once whether it is in a link at all,
  // before the document's items are looked at.
  if (!caretBesideLink(*editor)) return false;
  TRVDocument& doc = editor->Document();
  int item = 0, offset = 0;
  TCustomRVData* data = editor->GetCaretData(item, offset);
  int first = 0, last = 0;
  // Restricted to top-level text, because the item numbers used below are those of `doc`.
  if (data != &doc || !LinkRange(doc, *editor->Style(), item, first, last)) return false;
  std::u16string text;
  for (int i = first; i <= last; ++i) {
    if (!doc.IsTextItem(i)) return false;
    text += doc.GetItemText(i);
  }
  if (text.empty()) return false;
  const char16_t* start = text.c_str();
  const char16_t* position = start;
  int64_t length = 0;
  std::string target;
  FindLink(position, length, target);
  if (position != start || length != static_cast<int64_t>(text.size())) return false;
  const std::u16string tag = QString::fromStdString(target).toStdU16String();
  // An unchanged target ends here, so ordinary typing in a link does not set the tag anew each
  // time.
  if (tag.empty() || doc.GetItemTag(first) == tag) return false;
  const QTextCursor caret = editor->textCursor();
  editor->SetSelectionBounds(first, doc.GetOffsBeforeItem(first), last, doc.GetOffsAfterItem(last));
  editor->SetSelectionTag(tag);
  editor->setTextCursor(caret);
  return true;
}

std::u16string linkItemHint(const TCustomRVData& data, const TRVStyle& sheet, int item) {
  int first = 0, last = 0;
  if (!LinkRange(data, sheet, item, first, last)) return {};
  const std::u16string target = decodeLinkTarget(data.GetItemTag(item));
  if (target.empty()) return {};
  std::u16string text;
  for (int i = first; i <= last; ++i) text += data.GetItemText(i);
  return text == target ? std::u16string() : target;
}

// The help-link dialog is registered once for the process; the after-load step, the Shift+click
// handler and the hint filter are set for each memo. The handler keeps a pointer to the context,
// which must stay valid while the editor can call it.
void TvdRichMemoLinks::Install(TvdRichMemoContext& context) {
  static std::once_flag once;
  std::call_once(once, [] {
    // Help links are edited in the help-topic dialog; its filter starts from the link's topic, else from
    // the link's text.
    setEditHelpLinkDialog([](TvdRichMemoManager& manager, TEditUrlRec& rec) {
      const auto topics = manager.HelpTopics();
      if (!topics) return;
      const std::u16string prefix = manager.HelpLinkPrefix();
      // A topic is present when the address is longer than the prefix: with "hlp:", the address
      // "hlp:intro" has one and "hlp:" alone does not.
      const bool hasTopic = rec.URL.size() > prefix.size();
      rec.Changed = EditHelpLink(*topics, prefix, rec, hasTopic ? std::u16string() : rec.Text);
    });
  });
  // Set before the editor is checked; the step asks for the editor when it runs, so none has to
  // exist yet.
  context.AfterLoad.ConvertTextLinksToHyperlinks = [](TvdRichMemoContext& memo) {
    if (TvdRichViewEdit* editor = memo.Editor()) convertTextLinksToHyperlinks(*editor);
  };
  TvdRichViewEdit* editor = context.Editor();
  if (!editor) return;
  TvdRichMemoContext* target = &context;
  editor->OnLinkShiftClick = [target](TvdRichViewEdit&) { memoEditLink(*target, kCmdEditURL); };
  editor->viewport()->installEventFilter(new TLinkHintFilter(context));
}

// Returns true for both link commands even when the edit was cancelled or not allowed; the result
// says whose command it is, not whether anything changed.
bool TvdRichMemoLinks::ExecuteCommand(TvdRichMemoContext& context, TvdRichMemoAction& action) {
  if (action.Tag != kCmdEditURL && action.Tag != kCmdEditHelpLink) return false;
  memoEditLink(context, action.Tag);
  return true;
}

}  // namespace vd
