// The memo's command dispatcher: what each dispatched action does, by its tag.
#include <QClipboard>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImageReader>
#include <QMenu>
#include <QMimeData>
#include <QToolButton>
#include <utility>

#include "lib/common/tools.h"
#include "lib/common/vdScopeGuard.h"
#include "lib/controls/vdColorComboBoxPicker.h"
#include "lib/richmemo/spell/vdRichMemoManager.h"
#include "lib/richmemo/vdRichMemo.h"
#include "lib/richmemo/vdRichMemoFileDialog.h"
#include "lib/richmemo/vdRichMemoGlobals.h"
#include "lib/richview/engine/RVTable.h"
#include "lib/richview/engine/ui/RichViewEdit.h"
#include "lib/text/ui/vdClipboard.h"
#include "lib/text/vdLinksHandler.h"

namespace vd {

namespace {

// The spelling modes of the debug actions, by caption.
TSuggestionModes spellingModeOf(const QString& caption) {
  // A caption's place in this list is its bit number, so the order must stay that of the mode
  // bits: "Insertion" at index 2 gives 1u << 2 = 4, "SplitWord" at index 4 gives 16. The match is
  // exact, so an action with a changed caption is no longer recognised.
  const char* const kNames[] = {"SingleDeletion", "Transposition", "Insertion", "Substitution", "SplitWord"};
  for (int i = 0; i < 5; ++i) {
    if (caption == QLatin1String(kNames[i])) return static_cast<TSuggestionModes>(1u << i);
  }
  // Zero is harmless to the caller: or-ing it in or masking it out leaves the modes as they were.
  return 0;
}

}  // namespace

// A set OnFileDialog replaces the built-in dialogs entirely, and its result and file name go back
// unexamined. Otherwise fileName is written after the user has accepted the dialog, and an
// accepted but empty name counts as a cancel, so callers can use the name as soon as this returns
// true.
bool TvdRichMemo::runFileDialog(bool save, const std::u16string& title, const std::u16string& filter,
                                const std::u16string& defaultExt, std::u16string& fileName) {
  if (OnFileDialog) return OnFileDialog(save, title, filter, defaultExt, fileName);
  std::unique_ptr<IvdRichMemoFileDialog> dialog;
  if (save)
    dialog = std::make_unique<TvdRichMemoSaveDialog>(title);
  else
    dialog = std::make_unique<TvdRichMemoOpenDialog>(title);
  if (!filter.empty()) dialog->SetFilter(filter);
  dialog->SetDefaultExt(defaultExt);
  if (!dialog->Execute()) return false;
  fileName = dialog->GetFileName();
  return !fileName.empty();
}

// Whether the memo may be edited is not tested here; the Insert Table command asks CanEdit first,
// and any new caller has to do the same.
void TvdRichMemo::InsertNewTable(int rows, int columns) {
  if (!editor_ || rows <= 0 || columns <= 0) return;
  auto table = std::make_unique<TRVTableItemInfo>(rows, columns, editor_->Style());
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < columns; ++c) {
      // Each cell gets the same preferred width, so the columns start out equal: four columns ask
      // for 400 together. Cells can give null for a position, which is skipped.
      if (TRVTableCellData* cell = table->Cells(r, c)) cell->BestWidth = 100;
    }
  }
  // Ownership passes to the editor here; the local pointer is empty afterwards, so the table has
  // to be fully set up before this call.
  editor_->InsertTable(std::move(table));
}

// The editor test here also covers the handlers that use editor_ without a test of their own, such
// as InsertImageCommand, VisitLink, CopyURLCommand and insertTableRowOrColumn. Calling one of
// those from elsewhere needs the same check first.
void TvdRichMemo::ExecuteCommand(TvdRichMemoAction* sender) {
  if (!sender || !editor_) return;
  switch (sender->Tag) {
    case kCmdTextColorDefault:
      // The colour goes into the context first because the font hook receives just the context and
      // the action. The action passed on is that of the text colour command, not the sender, so
      // the default colour is applied as if it had been picked.
      context_->SetCurrentTextColor(context_->defaultFont.Color);
      if (textColorPicker_) textColorPicker_->SetSelectedColor(context_->defaultFont.Color);
      if (TvdRichMemoCommandAction* textColor = ActionByTag(kCmdTextColor)) ExecuteFontCommand(textColor);
      break;
    case kCmdHighlightNone:
      // "No Background Color": the text loses its highlight, as the picker's own "None" takes it away.
      SetHighlightColor(clDefault);
      break;
    case kCmdFormatPainter:
      if (auto* command = qobject_cast<TvdRichMemoCommandAction*>(sender); command && context_->OnFormatPainterClick)
        context_->OnFormatPainterClick(*context_, *command);
      break;
    case kCmdInsertTable:
      if (CanEdit()) InsertNewTable(5, 4);
      break;
    case kCmdRowAbove:
    case kCmdRowBelow:
    case kCmdColumnLeft:
    case kCmdColumnRight:
      if (CanEdit()) insertTableRowOrColumn(sender->Tag);
      break;
    case kCmdSetupTemplates:
      FocusEditor();
      break;
    case kCmdInsertBackgroundImage:
      InsertImageCommand(true);
      break;
    case kCmdInsertImage:
      InsertImageCommand(false);
      break;
    case kCmdVisitLink:
      VisitLink();
      break;
    case kCmdDocumentColor:
      if (pageColorPicker_) SetDocumentColor(pageColorPicker_->SelectedColor());
      break;
    case kCmdCopyURL:
      CopyURLCommand();
      break;
    case kCmdTemplatesMenu:
      // The menu's exec runs its own event loop until the menu closes, so this command can arrive
      // again meanwhile; the flag makes that second call do nothing.
      if (!templatesPopupOpen_ && context_->TemplatesMenu && templatesButton_) {
        // Under its button; under the overflow button when the toolbar has no room for it.
        QWidget* anchor = templatesButton_;
        if (!templatesButton_->isVisible() && overflowButton_ && overflowButton_->isVisible()) anchor = overflowButton_;
        templatesPopupOpen_ = true;
        context_->TemplatesMenu->exec(anchor->mapToGlobal(QPoint(0, anchor->height())));
        templatesPopupOpen_ = false;
      }
      break;
    case kCmdUndo:
      Undo();
      break;
    case kCmdRedo:
      Redo();
      break;
    case kCmdSelectAll:
      SelectAllText();
      break;
    case kCmdCopy:
      CopyToClipboard(false);
      break;
    case kCmdCut:
      CopyToClipboard(true);
      break;
    case kCmdPaste:
      PasteFromClipboard();
      break;
    case kCmdOpenFile: {
      std::u16string name;
      // The query comes before the dialog, so a refusal ends the command without asking for a
      // file. With no handler set, the document is replaced without a question. Inserting a file,
      // below, keeps the document and so does not ask.
      if (OnReplaceDocumentQuery && !OnReplaceDocumentQuery(*this)) break;
      if (runFileDialog(false, u"Open File...", {}, {}, name)) OpenFileCommand(name, false);
      break;
    }
    case kCmdInsertFile: {
      std::u16string name;
      if (runFileDialog(false, u"Open File...", {}, {}, name)) OpenFileCommand(name, true);
      break;
    }
    case kCmdContextMenu:
      // The exception leaves ExecuteCommand, so whoever dispatches this action must be ready for
      // it.
      if (context_->memoType == rmtMicrosoftWord) throw VDRichMemoException(kNotImplemented);
      PopupContextMenuAtCaret();
      break;
    case kCmdShowConfiguration:
      // The configuration is applied to every memo registered with the manager, not just to the
      // one whose command ran.
      getRichMemoManager().ForEachMemo([](IvdRegisteredMemo& memo) { memo.ApplyConfiguration(false); });
      break;
    case kCmdSpellLanguage: {
      // The action carries the dictionary as a bare void pointer, so whoever fills Data must store
      // exactly a TvdRichMemoDictionary pointer; data of another kind yields null. The selection
      // is made first, so that storing the default and restarting the spelling follow the new
      // dictionary.
      SetSelectedSpellDictionary(static_cast<TvdRichMemoDictionary*>(sender->Data.value<void*>()));
      StoreDefaultSpellLang();
      if (languagesMenuAction_) languagesMenuAction_->setIcon(sender->icon());
      if (context_->OnRestartSpelling) context_->OnRestartSpelling(*context_);
      break;
    }
    case kCmdSaveVDF:
      DebugSaveText(u"VDF", kSaveVDF, false);
      break;
    case kCmdSaveHTML: {
      std::u16string name;
      if (runFileDialog(true, u"HTML", u"*.html|*.html", u".html", name)) SaveFileCommand(name, kSaveHTML);
      break;
    }
    case kCmdSaveRTF: {
      std::u16string name;
      if (runFileDialog(true, u"RTF", u"*.rtf|*.rtf", u".rtf", name)) SaveFileCommand(name, kSaveRTF);
      break;
    }
    case kCmdSaveText: {
      // A text read from a text file as it was read; any other as Unicode, so that no character of the
      // document is lost to the code page.
      std::u16string name;
      if (runFileDialog(true, u"Text", u"*.txt|*.txt", u".txt", name)) SaveFileCommand(name, kSavePlainText, true);
      break;
    }
    case kCmdLoadVDF:
      if (OnReplaceDocumentQuery && !OnReplaceDocumentQuery(*this)) break;
      DebugLoadText(u"VDF");
      break;
    case kCmdLoadHTMLRTF: {
      std::u16string name;
      if (OnReplaceDocumentQuery && !OnReplaceDocumentQuery(*this)) break;
      if (runFileDialog(false, u"HTML/RTF", u"RTF/HTML Documents|*.html;*.htm;*.rtf", u".html", name))
        OpenFileCommand(name, false);
      break;
    }
    case kCmdSpellingMode: {
      sender->setChecked(sender->isChecked());
      const TSuggestionModes mode = spellingModeOf(sender->text());
      TvdRichMemoManager& manager = getRichMemoManager();
      TSuggestionModes modes = manager.SuggestionOptions();
      // A single bit changes and the others stay: with modes 5, unchecking "Insertion" (4) leaves
      // 1, and checking it again gives 5. The modes belong to the manager, not to this memo.
      modes = sender->isChecked() ? (modes | mode) : (modes & ~mode);
      manager.SetSuggestionOptions(modes);
      break;
    }
    default:
      // The features' commands (the paste forms, the link editing, the list dialogs, the templates); the
      // remaining tags ("Font...", "Paragraph...", "Paste As...", the table group's submenus and its delete,
      // merge, split and cell commands, the RVF file commands, `Paste With "Name > "`) do nothing here, and no
      // menu offers them.
      for (const auto& feature : features_) {
        // The first feature that returns true ends the search, so the order of features_ decides
        // when two of them handle the same tag.
        if (feature->ExecuteCommand(*context_, *sender)) break;
      }
      break;
  }
}

void TvdRichMemo::insertTableRowOrColumn(int tag) {
  int item = 0, offset = 0;
  TCustomRVData* data = editor_->GetCaretData(item, offset);
  auto* cell = dynamic_cast<TRVTableCellData*>(data);
  // With the caret outside a table the data is not a cell, and the command ends before the update
  // is begun.
  if (!cell) return;
  TRVTableItemInfo* table = cell->ParentTable();
  BeginUpdate();
  // A row or column past the document's cell bounds is refused (ERVCellLimit): the editor must draw again.
  TScopeGuard endUpdate([this] { EndUpdate(); });
  switch (tag) {
    case kCmdRowAbove:
      table->InsertRows(cell->Row(), 1);
      break;
    case kCmdRowBelow:
      // The span is added so that the new row goes below the whole merged cell: a cell at row 2
      // spanning 3 rows gives index 5, where row + 1 would give 3, inside the cell. Columns to the
      // right work the same way.
      table->InsertRows(cell->Row() + cell->RowSpan(), 1);
      break;
    case kCmdColumnLeft:
      table->InsertCols(cell->Col(), 1);
      break;
    case kCmdColumnRight:
      table->InsertCols(cell->Col() + cell->ColSpan(), 1);
      break;
    default:
      break;
  }
  // The guard is dismissed before the explicit EndUpdate, so that BeginUpdate is matched exactly
  // once. When an insertion throws, the guard ends the update instead and EditorChange is not
  // reached.
  endUpdate.dismiss();
  EndUpdate();
  EditorChange();
}

void TvdRichMemo::InsertImageCommand(bool background) {
  std::u16string name;
  const std::u16string title = background ? u"Insert background image..." : u"Insert image...";
  if (!runFileDialog(false, title, richMemoImageFilter(), {}, name)) return;
  // A picture that cannot be read leaves the document as it was.
  QImageReader reader(QString::fromStdU16String(name));
  const QImage picture = reader.read();
  if (picture.isNull()) return;
  if (background) {
    TRVDocument& doc = editor_->Document();
    doc.BackgroundBitmap = picture;
    // A background style already chosen is kept for the new picture. Without one the picture would
    // not show, so tiling is set and its menu item checked to agree.
    if (doc.BackgroundStyle == bsNoBitmap) {
      doc.BackgroundStyle = bsTiled;
      for (QAction* item : backgroundModeItems_) {
        if (item->data().toInt() == bsTiled) item->setChecked(true);
      }
    }
    editor_->viewport()->update();
    EditorChange();
  } else if (CanEdit()) {
    // The picture is named by its file name without the folder: "/home/pics/a.png" becomes
    // "a.png".
    editor_->InsertPicture(QFileInfo(QString::fromStdU16String(name)).fileName().toStdU16String(), picture.copy());
  }
}

void TvdRichMemo::VisitLink() {
  int item = 0, offset = 0;
  TCustomRVData* data = editor_->GetCaretData(item, offset);
  if (!data || item < 0 || item >= data->ItemCount()) return;
  const int kind = data->GetItemStyle(item);
  // Text items have a style number of zero or more, other items a negative one. Text and the two
  // picture kinds go on to the tag, which holds the link target; other items, such as tables, stop
  // here.
  if (kind < 0 && kind != rvsPicture && kind != rvsHotPicture) return;
  const std::u16string target = data->GetItemTag(item);
  if (target.empty()) return;
  // The signal goes out before the handler decides, so a connected slot also hears of links that
  // are then refused.
  emit linkClicked(QString::fromStdU16String(target));
  if (!linkHandlerProceedURL(this, target)) {
    errorMessage("richmemo.linkRefused",
                 u"The link \"" + target + u"\" was not opened: only web (http, https) and mail (mailto) "
                 u"addresses open from a document.");
  }
}

void TvdRichMemo::SetHighlightColor(TColor color) {
  context_->SetCurrentHighlightColor(color);
  // When the change came from the picker itself, the colours already agree and this block is
  // skipped.
  if (highlightPicker_ && highlightPicker_->SelectedColor() != color) {
    // The picker only shows the colour here: its change handler comes back to this function and would apply
    // the highlight a second time, as an undo step of its own.
    struct HoldOnChange {
      TSpTBXColorPickerSubMenuItem& picker;
      // The handler is moved out, leaving the picker with none, and the destructor puts it back at
      // the end of the block, even if setting the colour throws.
      decltype(picker.OnChange) held = std::exchange(picker.OnChange, nullptr);
      ~HoldOnChange() { picker.OnChange = std::move(held); }
    } hold{*highlightPicker_};
    highlightPicker_->SetSelectedColor(color);
  }
  if (TvdRichMemoCommandAction* highlight = ActionByTag(kCmdHighlight)) ExecuteFontCommand(highlight);
}

void TvdRichMemo::SetDocumentColor(TColor color) {
  if (!editor_ || !CanEdit()) return;
  // The default colour is stored as clNone, meaning no page colour of its own; other colours are
  // stored unchanged.
  editor_->Document().Color = color == clDefault ? clNone : color;
  editor_->Format();
  editor_->viewport()->update();
}

void TvdRichMemo::SetBackgroundStyle(int style) {
  if (!editor_) return;
  // The cast is unchecked, so the caller must pass a valid TBackgroundStyle value; the menu items
  // carry the same numbers in their data.
  editor_->Document().BackgroundStyle = static_cast<TBackgroundStyle>(style);
  for (QAction* item : backgroundModeItems_) {
    if (item->data().toInt() == style) item->setChecked(true);
  }
  editor_->viewport()->update();
}

void TvdRichMemo::CopyURLCommand() {
  int item = 0, offset = 0;
  TCustomRVData* data = editor_->GetCaretData(item, offset);
  if (!data || item < 0 || item >= data->ItemCount()) return;
  const std::u16string target = data->GetItemTag(item);
  // An item without a target leaves the clipboard's present content alone. Unlike VisitLink, no
  // item kind is excluded here.
  if (target.empty()) return;
  QGuiApplication::clipboard()->setText(QString::fromStdU16String(target));
}

void TvdRichMemo::PopupContextMenuAtCaret() {
  if (!contextMenu_ || contextMenu_->isEmpty()) return;
  const QRect caret = editor_->cursorRect();
  // popup returns at once, unlike the exec used for the templates menu, so no flag against a
  // second call is needed.
  contextMenu_->popup(editor_->viewport()->mapToGlobal(caret.bottomLeft()));
}

// The extension serves as title, filter and default ending alike: "VDF" gives the filter
// "*.VDF|*.VDF" and the ending ".VDF".
void TvdRichMemo::DebugSaveText(const std::u16string& extension, TvdRichMemoSaveFormat format, bool unicode) {
  std::u16string name;
  if (!runFileDialog(true, extension, u"*." + extension + u"|*." + extension, u"." + extension, name)) return;
  SaveFileCommand(name, format, unicode);
}

// The loaded file replaces the document, and OnReplaceDocumentQuery is not asked here; the caller
// does that first.
void TvdRichMemo::DebugLoadText(const std::u16string& extension) {
  std::u16string name;
  if (!runFileDialog(false, extension, u"*." + extension + u"|*." + extension, u"." + extension, name)) return;
  OpenFileCommand(name, false);
}

// ---- Formatting commands ---------------------------------------------------------------------------------
// The formatting modules of the memo give these their behaviour through the memo's hooks; without one the
// command does nothing.

void TvdRichMemo::ExecuteFontCommand(TvdRichMemoCommandAction* sender) {
  // A refused command does not reach the hook, but the colour commands have by then already set
  // the context's current colour, which stays set.
  if (!CanApplyCommand(sender)) return;
  if (context_->OnFontCommand) context_->OnFontCommand(*context_, *sender);
}

void TvdRichMemo::ExecuteParagraphCommand(TvdRichMemoCommandAction* sender) {
  if (!CanApplyCommand(sender)) return;
  if (context_->OnParagraphCommand) context_->OnParagraphCommand(*context_, *sender);
}

void TvdRichMemo::ExecuteListCommand(TvdRichMemoCommandAction* sender) {
  if (!CanApplyCommand(sender)) return;
  if (context_->OnListCommand) context_->OnListCommand(*context_, *sender);
}

void TvdRichMemo::ApplyFontSize(int size) {
  // Sizes 4 and 255 are still accepted; 3 or 256 is ignored rather than moved to the nearest
  // limit. There is no action to test here, so CanEdit stands in for CanApplyCommand.
  if (size < 4 || size > 255 || !CanEdit()) return;
  if (context_->OnFontSize) context_->OnFontSize(*context_, size);
}

void TvdRichMemo::ApplyFontName(const std::u16string& name) {
  // The name is not compared with the installed fonts; any text that is not empty goes to the hook
  // as it is.
  if (name.empty() || !CanEdit()) return;
  if (context_->OnFontName) context_->OnFontName(*context_, name);
}

}  // namespace vd
