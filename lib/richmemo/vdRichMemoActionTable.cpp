/*
 * Turns a constant table of rich memo commands into Qt actions and finds those actions again
 * later. A row holds the texts, shortcuts, tag, help context, handler kind and flags of one
 * command; a TvdRichMemoCommandAction built from it copies these into the QAction and gets its
 * icon through a second table keyed by tag. The finished actions sit in a TvdRichMemoActionList,
 * and TvdRichMemoCommandList is a thin view of such a list that skips other kinds of action and
 * searches by tag or caption. Nothing here runs a command: the Handler value stored in the action
 * tells the caller where to send it.
 */
#include "lib/richmemo/vdRichMemoActionTable.h"

#include <QIcon>

#include <array>

#include "lib/richmemo/edit/vdRichMemo_Utils.h"

namespace vd {

namespace {

using H = TvdRichMemoHandler;

// Captions and hints are the memo's resource texts, as the user reads them.
constexpr std::array kActions = {
    // Character formatting.
    TvdRichMemoCommandDef{u"Bold", u"Bold", "Ctrl+B", "", kCmdBold, 0, H::Font, false, true},
    TvdRichMemoCommandDef{u"Italic", u"Italic", "Ctrl+I", "", kCmdItalic, 0, H::Font, false, true},
    TvdRichMemoCommandDef{u"Underline", u"Underline", "Ctrl+U", "", kCmdUnderline, 0, H::Font, false, true},
    TvdRichMemoCommandDef{u"Enlange Font by One Point", u"Enlange Font by One Point", "Ctrl+]", "", kCmdFontGrow, 0,
                         H::Font, false, false},
    TvdRichMemoCommandDef{u"Shrink Font by One Point", u"Shrink Font by One Point", "Ctrl+[", "", kCmdFontShrink, 0,
                         H::Font, false, false},
    TvdRichMemoCommandDef{u"Text color", u"Text color", "Ctrl+Shift+C", "", kCmdTextColor, 0, H::Font, false, false},
    TvdRichMemoCommandDef{u"Default", u"Default Color", "Ctrl+Alt+Shift+C", "", kCmdTextColorDefault, 0,
                         H::Dispatcher, false, false},
    TvdRichMemoCommandDef{u"Highlight", u"Highlight", "Ctrl+Shift+H", "", kCmdHighlight, 0, H::Font, false, false},
    TvdRichMemoCommandDef{u"None", u"No Background Color", "Ctrl+Shift+Alt+H", "", kCmdHighlightNone, 0,
                         H::Dispatcher, false, false},
    TvdRichMemoCommandDef{u"Clear formatting", u"Clear formatting", "", "", kCmdClearFormatting, 0, H::Font, false,
                         false},
    TvdRichMemoCommandDef{u"Format Painter", u"Format Painter", "", "", kCmdFormatPainterApply, 0, H::Font, false,
                         false},
    TvdRichMemoCommandDef{u"Format Painter", u"Format Painter", "Ctrl+Alt+Shift+P", "", kCmdFormatPainter, 0,
                         H::Dispatcher, false, true},
    // Text tools.
    TvdRichMemoCommandDef{u"Change Case", u"Change Case", "Shift+F3", "", kCmdChangeCase, 0, H::ChangeCase, false,
                         false},
    TvdRichMemoCommandDef{u"Search Text", u"Search Text", "Ctrl+F", "", kCmdSearchText, 0, H::Search, false, false},
    TvdRichMemoCommandDef{u"Convert selection to template", u"", "", "", kCmdConvertToTemplate, 0, H::Dispatcher,
                         false, false},
    TvdRichMemoCommandDef{u"Convert Typed Text to Actual Language", u"Convert Typed Text to Actual Language",
                         "Shift+F4", "", kCmdConvertLayout, 0, H::ConvertLayout, false, false},
    // Tables (their submenu is shown in debug mode only).
    TvdRichMemoCommandDef{u"Tables", u"Tables", "", "", kCmdTables, 0, H::Dispatcher, false, false},
    TvdRichMemoCommandDef{u"Insert...", u"Insert...", "", "", kCmdTableInsertMenu, 0, H::Dispatcher, false, false},
    TvdRichMemoCommandDef{u"Table", u"Table", "", "", kCmdInsertTable, 0, H::Dispatcher, false, false},
    TvdRichMemoCommandDef{u"Row Above", u"Row Above", "", "", kCmdRowAbove, 0, H::Dispatcher, false, false},
    TvdRichMemoCommandDef{u"Row Below", u"Row Below", "", "", kCmdRowBelow, 0, H::Dispatcher, false, false},
    TvdRichMemoCommandDef{u"Column to the Left", u"Column to the Left", "", "", kCmdColumnLeft, 0, H::Dispatcher,
                         false, false},
    TvdRichMemoCommandDef{u"Column to the Right", u"Column to the Right", "", "", kCmdColumnRight, 0, H::Dispatcher,
                         false, false},
    TvdRichMemoCommandDef{u"Delete...", u"Delete...", "", "", kCmdTableDeleteMenu, 0, H::Dispatcher, false, false},
    TvdRichMemoCommandDef{u"Rows", u"Rows", "", "", kCmdDeleteRows, 0, H::Dispatcher, false, false},
    TvdRichMemoCommandDef{u"Columns", u"Columns", "", "", kCmdDeleteColumns, 0, H::Dispatcher, false, false},
    TvdRichMemoCommandDef{u"Merge Cells", u"Merge Cells", "", "", kCmdMergeCells, 0, H::Dispatcher, false, false},
    TvdRichMemoCommandDef{u"Split Cells...", u"Split Cells...", "", "", kCmdSplitCellsMenu, 0, H::Dispatcher, false,
                         false},
    TvdRichMemoCommandDef{u"Vertically", u"Vertically", "", "", kCmdSplitVertically, 0, H::Dispatcher, false, false},
    TvdRichMemoCommandDef{u"Horizontally", u"Horizontally", "", "", kCmdSplitHorizontally, 0, H::Dispatcher, false,
                         false},
    TvdRichMemoCommandDef{u"Cell Properties...", u"Cell Properties...", "", "", kCmdCellProperties, 0, H::Dispatcher,
                         false, false},
    // Paragraph formatting.
    TvdRichMemoCommandDef{u"Align Left", u"Align Left", "Ctrl+L", "", kCmdAlignLeft, 0, H::Paragraph, false, true},
    TvdRichMemoCommandDef{u"Align Center", u"Align Center", "Ctrl+E", "", kCmdAlignCenter, 0, H::Paragraph, false,
                         true},
    TvdRichMemoCommandDef{u"Align Right", u"Align Right", "Ctrl+R", "", kCmdAlignRight, 0, H::Paragraph, false, true},
    TvdRichMemoCommandDef{u"Left to Right", u"Bidirectional Paragraph Mode Left to Right", "Ctrl+Shift+L", "",
                         kCmdLeftToRight, 0, H::Paragraph, false, true},
    TvdRichMemoCommandDef{u"Right to Left", u"Bidirectional Paragraph Mode Right to Left", "Ctrl+Shift+R", "",
                         kCmdRightToLeft, 0, H::Paragraph, false, true},
    TvdRichMemoCommandDef{u"Bullets", u"Bullets", "Ctrl+Alt+Shift+B", "", kCmdBullets, 0, H::List, false, true},
    TvdRichMemoCommandDef{u"Numbering", u"Numbering", "Ctrl+Alt+Shift+N", "", kCmdNumbering, 0, H::List, false, true},
    TvdRichMemoCommandDef{u"Paragraph background color", u"Paragraph background color", "Ctrl+Shift+G", "",
                         kCmdParaColor, 0, H::Paragraph, false, false},
    TvdRichMemoCommandDef{u"None", u"No background Color", "Ctrl+Shift+Alt+G", "", kCmdParaColorNone, 0,
                         H::Paragraph, false, false},
    TvdRichMemoCommandDef{u"Increase Indent", u"Increase Indent", "", "", kCmdIncreaseIndent, 0, H::Paragraph, false,
                         false},
    TvdRichMemoCommandDef{u"Decrease Indent", u"Decrease Indent", "", "", kCmdDecreaseIndent, 0, H::Paragraph, false,
                         false},
    // Dialogs, links and insertion.
    TvdRichMemoCommandDef{u"Font...", u"Font...", "Shift+Ctrl+F", "", kCmdFontDialog, 0, H::Dispatcher, true, false},
    TvdRichMemoCommandDef{u"Paragraph...", u"Paragraph...", "Shift+Ctrl+P", "", kCmdParagraphDialog, 0, H::Dispatcher,
                         true, false},
    TvdRichMemoCommandDef{u"Bullets and Numbering...", u"Bullets and Numbering...", "Shift+Ctrl+N", "",
                         kCmdBulletsAndNumbering, 0, H::Dispatcher, false, false},
    TvdRichMemoCommandDef{u"Set up Templates...", u"", "Ctrl+T", "", kCmdSetupTemplates, 0, H::Dispatcher, false,
                         false},
    TvdRichMemoCommandDef{u"Insert background image...", u"Insert background image...", "Ctrl+Shift+B", "",
                         kCmdInsertBackgroundImage, 0, H::Dispatcher, false, false},
    TvdRichMemoCommandDef{u"Insert image...", u"Insert image...", "Ctrl+Shift+I", "", kCmdInsertImage, 0,
                         H::Dispatcher, false, false},
    TvdRichMemoCommandDef{u"Create or change URL", u"", "Shift+Ctrl+U", "", kCmdEditURL, 0, H::Dispatcher, false,
                         false},
    TvdRichMemoCommandDef{u"Visit link", u"", "", "", kCmdVisitLink, 0, H::Dispatcher, false, false},
    TvdRichMemoCommandDef{u"Document background color", u"", "", "", kCmdDocumentColor, 0, H::Dispatcher, false,
                         false},
    TvdRichMemoCommandDef{u"Create or change help link", u"", "", "", kCmdEditHelpLink, 0, H::Dispatcher, false,
                         false},
    TvdRichMemoCommandDef{u"Copy URL", u"", "", "", kCmdCopyURL, 0, H::Dispatcher, false, false},
    TvdRichMemoCommandDef{u"", u"", "", "", kCmdTemplatesMenu, 0, H::Dispatcher, false, false},
    TvdRichMemoCommandDef{u"Insert smile...", u"Insert smile...", "", "", kCmdSubmenu, 0, H::None, false, false},
    TvdRichMemoCommandDef{u"", u"Miscellaneous...", "", "", kCmdSubmenu, 0, H::None, false, false},
    TvdRichMemoCommandDef{u"Template commands", u"", "", "", kCmdSubmenu, 0, H::None, false, false},
    // Editing and files.
    TvdRichMemoCommandDef{u"Undo", u"Reverts the Last Action", "Ctrl+Z", "Alt+Backspace", kCmdUndo, 501,
                         H::Dispatcher, false, false},
    TvdRichMemoCommandDef{u"Redo", u"Redoes the Last Undone Action", "Ctrl+Y", "Shift+Alt+Backspace", kCmdRedo, 502,
                         H::Dispatcher, false, false},
    TvdRichMemoCommandDef{u"Select All", u"Select All", "Ctrl+A", "", kCmdSelectAll, 507, H::Dispatcher, false, false},
    TvdRichMemoCommandDef{u"Copy", u"Copy to Clipboard", "Ctrl+C", "Ctrl+Insert", kCmdCopy, 503, H::Dispatcher, false,
                         false},
    TvdRichMemoCommandDef{u"Cut", u"Cut to Clipboard", "Ctrl+X", "Shift+Delete", kCmdCut, 504, H::Dispatcher, false,
                         false},
    TvdRichMemoCommandDef{u"Paste", u"Paste from Clipboard", "", "Ctrl+V;Shift+Insert", kCmdPaste, 505, H::Dispatcher,
                         false, false},
    TvdRichMemoCommandDef{u"Open File...", u"", "", "", kCmdOpenFile, 514, H::Dispatcher, false, false},
    TvdRichMemoCommandDef{u"Insert File...", u"", "", "", kCmdInsertFile, 515, H::Dispatcher, false, false},
    TvdRichMemoCommandDef{u"", u"", "Ctrl+Space", "", kCmdContextMenu, 0, H::Dispatcher, false, false},
    TvdRichMemoCommandDef{u"Shows Configuration for Editor", u"Shows Configuration for Editor", "Ctrl+Shift+E", "",
                         kCmdShowConfiguration, 0, H::Dispatcher, false, false},
    TvdRichMemoCommandDef{u"Paste Special...", u"Paste from clipboard in specified format", "Ctrl+Shift+Insert", "",
                         kCmdPasteSpecial, 496, H::Dispatcher, false, false},
    TvdRichMemoCommandDef{u"Paste As...", u"", "", "", kCmdPasteAs, 500, H::Dispatcher, false, false},
    TvdRichMemoCommandDef{u"Paste with \"> \"", u"", "Alt+Shift+V", "", kCmdPasteQuoted, 498, H::Dispatcher, false,
                         false},
    TvdRichMemoCommandDef{u"Paste With \"Name > \"", u"", "Ctrl+Alt+Shift+V", "", kCmdPasteQuotedName, 499,
                         H::Dispatcher, false, false},
    TvdRichMemoCommandDef{u"Paste As Plain Text", u"", "Ctrl+Shift+V", "", kCmdPastePlainText, 497, H::Dispatcher,
                         false, false},
    TvdRichMemoCommandDef{u"Add to Dictionary", u"Add to Dictionary", "", "", kCmdAddToDictionary, 0, H::Spelling,
                         false, false},
    // File and debug commands of the miscellaneous submenu.
    TvdRichMemoCommandDef{u"Save To VDF...", u"Save To VDF...", "", "", kCmdSaveVDF, 0, H::Dispatcher, false, false},
    TvdRichMemoCommandDef{u"Save To HTML...", u"Save To HTML...", "", "", kCmdSaveHTML, 0, H::Dispatcher, false,
                         false},
    TvdRichMemoCommandDef{u"Save To RVF...", u"Save To RVF...", "", "", kCmdSaveRVF, 0, H::Dispatcher, false, false},
    TvdRichMemoCommandDef{u"Save To RTF...", u"Save To RTF...", "", "", kCmdSaveRTF, 0, H::Dispatcher, false, false},
    TvdRichMemoCommandDef{u"Save To Text...", u"Save To Text...", "", "", kCmdSaveText, 0, H::Dispatcher, false,
                         false},
    TvdRichMemoCommandDef{u"Load From VDF...", u"Load From VDF...", "", "", kCmdLoadVDF, 0, H::Dispatcher, false,
                         false},
    TvdRichMemoCommandDef{u"Load From HTML/RTF...", u"Load From HTML/RTF...", "", "", kCmdLoadHTMLRTF, 0,
                         H::Dispatcher, false, false},
    TvdRichMemoCommandDef{u"Load From RVF...", u"Load From RVF...", "", "", kCmdLoadRVF, 0, H::Dispatcher, false,
                         false},
    TvdRichMemoCommandDef{u"SingleDeletion", u"SingleDeletion", "", "", kCmdSpellingMode, 0, H::Dispatcher, true,
                         true},
    TvdRichMemoCommandDef{u"Transposition", u"Transposition", "", "", kCmdSpellingMode, 0, H::Dispatcher, true, true},
    TvdRichMemoCommandDef{u"Insertion", u"Insertion", "", "", kCmdSpellingMode, 0, H::Dispatcher, true, true},
    TvdRichMemoCommandDef{u"Substitution", u"Substitution", "", "", kCmdSpellingMode, 0, H::Dispatcher, true, true},
    TvdRichMemoCommandDef{u"SplitWord", u"SplitWord", "", "", kCmdSpellingMode, 0, H::Dispatcher, true, true},
};

// Copies a table text into a QString. With no length given, fromUtf16 reads up to the terminating
// zero, so the pointer must not be null; a row without a text holds u"", which becomes an empty
// string.
QString tableText(const char16_t* text) { return QString::fromUtf16(text); }

// Pairs a command's tag with its picture. The enum of Slot converts to int without a cast, which
// lets richMemoImageOfCommand return it beside the plain -1 for no picture.
struct CommandImage {
  int Tag;
  TvdRichMemoImage Slot;
};

// Two commands may share a picture, as kCmdOpenFile and kCmdInsertFile share rmiOpenFile, but a
// tag should stand here once: the search stops at its first entry, so a second one would have no
// effect. A command without an entry, such as kCmdSaveRVF or kCmdPasteAs, shows no picture. A new
// command that needs an icon therefore needs an entry here as well as its row in kActions.
constexpr CommandImage kCommandImages[] = {
    {kCmdBold, rmiBold},
    {kCmdItalic, rmiItalic},
    {kCmdUnderline, rmiUnderline},
    {kCmdFontGrow, rmiFontGrow},
    {kCmdFontShrink, rmiFontShrink},
    {kCmdTextColor, rmiTextColor},
    {kCmdHighlight, rmiHighlight},
    {kCmdClearFormatting, rmiClearFormatting},
    {kCmdFormatPainterApply, rmiFormatPainter},
    {kCmdFormatPainter, rmiFormatPainter},
    {kCmdChangeCase, rmiChangeCase},
    {kCmdSearchText, rmiSearchText},
    {kCmdConvertToTemplate, rmiTemplates},
    {kCmdTables, rmiTables},
    {kCmdInsertTable, rmiInsertTable},
    {kCmdAlignLeft, rmiAlignLeft},
    {kCmdAlignCenter, rmiAlignCenter},
    {kCmdAlignRight, rmiAlignRight},
    {kCmdLeftToRight, rmiLeftToRight},
    {kCmdRightToLeft, rmiRightToLeft},
    {kCmdBullets, rmiBullets},
    {kCmdNumbering, rmiNumbering},
    {kCmdParaColor, rmiParaColor},
    {kCmdIncreaseIndent, rmiIncreaseIndent},
    {kCmdDecreaseIndent, rmiDecreaseIndent},
    {kCmdBulletsAndNumbering, rmiNumbering},
    {kCmdSetupTemplates, rmiSetupTemplates},
    {kCmdInsertBackgroundImage, rmiBackgroundImage},
    {kCmdInsertImage, rmiInsertImage},
    {kCmdEditURL, rmiEditURL},
    {kCmdVisitLink, rmiVisitLink},
    {kCmdDocumentColor, rmiDocumentColor},
    {kCmdEditHelpLink, rmiEditHelpLink},
    {kCmdCopyURL, rmiCopyURL},
    {kCmdUndo, rmiUndo},
    {kCmdRedo, rmiRedo},
    {kCmdSelectAll, rmiSelectAll},
    {kCmdCopy, rmiCopy},
    {kCmdCut, rmiCut},
    {kCmdPaste, rmiPaste},
    {kCmdOpenFile, rmiOpenFile},
    {kCmdInsertFile, rmiOpenFile},
    {kCmdPasteSpecial, rmiPasteSpecial},
    {kCmdAddToDictionary, rmiAddToDictionary},
    {kCmdSaveVDF, rmiSaveFile},
    {kCmdSaveHTML, rmiSaveFile},
    {kCmdSaveRTF, rmiSaveFile},
    {kCmdSaveText, rmiSaveFile},
    {kCmdLoadVDF, rmiOpenFile},
    {kCmdLoadHTMLRTF, rmiOpenFile},
};

}  // namespace

// The span points into kActions, a constant with static storage, so the rows and the texts they
// point to stay valid for the whole run and callers may keep them. DebugOnly is left for the
// caller to test: rows such as "Font..." are in the span whether debug mode is on or not.
std::span<const TvdRichMemoCommandDef> richMemoActionTable() { return kActions; }

// Walks the pairs from the front. For kCmdFormatPainter (0x71017) it passes the entry of
// kCmdFormatPainterApply (0x71016) and returns rmiFormatPainter from the one after it. The tag
// kCmdSubmenu has no entry, so captions of submenus run through to the end.
int richMemoImageOfCommand(int tag) {
  for (const CommandImage& entry : kCommandImages)
    if (entry.Tag == tag) return entry.Slot;
  // Having no picture is a normal result, not an error, so callers must be ready for -1.
  return -1;
}

// For a command that has no row in the table. HelpContext stays 0 and Handler stays None, so the
// code that makes such an action has to set its tag, text and handler itself before the action can
// be found or run.
TvdRichMemoCommandAction::TvdRichMemoCommandAction(TvdRichMemoActionList* list) : TvdRichMemoAction(list) {}

// Fills the action from one row. The row is read only during construction and its texts are copied
// into QStrings, so later changes to the action do not touch the table. The row's DebugOnly flag
// is neither checked nor stored here; a caller that wants to leave debug commands out must do so
// before it constructs the action.
TvdRichMemoCommandAction::TvdRichMemoCommandAction(const TvdRichMemoCommandDef& def, TvdRichMemoActionList* list)
    : TvdRichMemoAction(list, tableText(def.Caption)) {
  const QString hint = tableText(def.Hint);
  // The tooltip falls back to the caption when the row has no hint: "Copy URL" has an empty hint
  // and so shows "Copy URL" as its tooltip.
  setToolTip(hint.isEmpty() ? tableText(def.Caption) : hint);
  // The status tip has no such fallback. For the same "Copy URL" row it stays empty, so the
  // caption is not repeated in a status bar.
  setStatusTip(hint);
  // Tag is the base class's field. FindByTag compares it, and command handlers that receive a
  // plain TvdRichMemoAction switch on it, so it must match the row's constant exactly.
  Tag = def.Tag;
  HelpContext = def.HelpContext;
  Handler = def.Handler;
  // Gives the action a check state, which starts unchecked. Qt flips the state by itself when a
  // checkable action is triggered, so code that mirrors the formatting at the caret has to set it
  // again afterwards.
  setCheckable(def.Checkable);
  // Collects the shortcuts with the main one first, because QAction::shortcut() returns the first
  // of the list and menus show that one. Undo gives Ctrl+Z, Alt+Backspace. Paste has an empty
  // ShortCut and "Ctrl+V;Shift+Insert" in MoreShortCuts, so its list is Ctrl+V, Shift+Insert and
  // Ctrl+V becomes the main one.
  QList<QKeySequence> keys;
  // Tests the first character, not the pointer: a row without a shortcut must hold "" and not
  // null. PortableText reads key names such as "Ctrl" the same way whatever the user's language
  // is.
  if (*def.ShortCut) keys << QKeySequence(QString::fromLatin1(def.ShortCut), QKeySequence::PortableText);
  if (*def.MoreShortCuts) {
    // SkipEmptyParts keeps a stray or trailing ";" from adding an empty key sequence to the list.
    for (const QString& key : QString::fromLatin1(def.MoreShortCuts).split(u';', Qt::SkipEmptyParts))
      keys << QKeySequence(key, QKeySequence::PortableText);
  }
  // Replaces the whole list in one call, so the keys must be complete by now. An empty list leaves
  // the action without a shortcut.
  setShortcuts(keys);
  // The lookup goes by tag, so rows with the same tag get the same picture. A tag without an entry
  // passes -1 on, and richMemoIcon has to cope with it.
  setIcon(richMemoIcon(richMemoImageOfCommand(def.Tag)));
}

// Builds a new vector on each call, empty when there is no list. The pointers are borrowed from
// the list that owns the actions, so the result should not be kept beyond the life of those
// actions.
std::vector<TvdRichMemoCommandAction*> TvdRichMemoCommandList::Actions() const {
  std::vector<TvdRichMemoCommandAction*> actions;
  if (!list_) return actions;
  for (TvdRichMemoAction* action : list_->Actions()) {
    // The cast gives null for an action of another class, which is then left out. It relies on the
    // Q_OBJECT macro in TvdRichMemoCommandAction; without it the cast could not tell the class
    // apart from its base.
    if (auto* command = qobject_cast<TvdRichMemoCommandAction*>(action)) actions.push_back(command);
  }
  return actions;
}

// The same actions as Actions(), in the same order, as the base pointers that Qt's menus, toolbars
// and addActions take. Ownership does not change.
QList<QAction*> TvdRichMemoCommandList::QActions() const {
  QList<QAction*> list;
  for (TvdRichMemoCommandAction* action : Actions()) list << action;
  return list;
}

// Tags are not unique: five table rows carry kCmdSpellingMode and three carry kCmdSubmenu. With
// the actions in table order, a search for kCmdSpellingMode finds "SingleDeletion", never
// "Transposition" or the rows after it. To reach one particular action among these, use
// FindByCaption or walk Actions().
TvdRichMemoCommandAction* TvdRichMemoCommandList::FindByTag(int tag) const {
  // Asked many times by every state refresh: walks the list without copying it.
  if (!list_) return nullptr;
  for (TvdRichMemoAction* action : list_->Actions()) {
    auto* command = qobject_cast<TvdRichMemoCommandAction*>(action);
    // The null test has to come first, since other kinds of action in the list turn into null in
    // the cast above.
    if (command && command->Tag == tag) return command;
  }
  return nullptr;
}

// An exact, case-sensitive comparison with the action's present text, so a caption changed or
// translated after construction must be asked for in its new form. Captions repeat as well: "None"
// belongs to kCmdHighlightNone and to kCmdParaColorNone, and "Format Painter" to two commands, so
// in table order the earlier row wins. A null list needs no test here, because Actions() is then
// empty.
TvdRichMemoCommandAction* TvdRichMemoCommandList::FindByCaption(const QString& caption) const {
  for (TvdRichMemoCommandAction* action : Actions()) {
    QString text = action->text();
    // Strips the mnemonic marks from a copy, so the action keeps its own. The caption passed in is
    // not stripped: "&Bold" on the action matches "Bold", while asking for "&Bold" finds nothing.
    text.remove(u'&');
    if (text == caption) return action;
  }
  return nullptr;
}

}  // namespace vd
