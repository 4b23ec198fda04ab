// TvdRichMemo: the rich-text memo control. From top to bottom it holds a formatting toolbar, the inner editor
// filling the client area, and a search and replace panel that stays hidden until the user searches. The
// memo owns its actions (every formatting, editing and insertion command with caption, hint, shortcut and
// tag) and composes its features (formatting, lists, typing, search, clipboard, links, smileys, templates,
// ...), which share one context (Context(): the editor, its style sheet, the options and the state kept
// between commands and keystrokes) and never see the memo itself. Every memo registers with the
// process-wide memo manager while it lives. Document changes, loads and opened links are signals.
//
//   TvdRichMemo memo;  memo.resize(600, 400);  memo.show();
//   memo.LoadFromFile(u"letter.html");  ...  memo.SaveToFile(u"letter.vdf", kSaveVDF);
//   memo.ActionByTag(kCmdBold)->trigger();
//
// State refreshes (toolbar checks, enabled actions) are deferred: caret moves, focus and style changes post
// one request to the memo, so a burst of events costs one UpdateState.
#pragma once

#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "lib/common/commonTypes.h"
#include "lib/common/configuration.h"
#include "lib/common/tools.h"
#include "lib/controls/vdGraphicsTypes.h"
#include "lib/richmemo/edit/vdRichViewEdit.h"
#include "lib/richmemo/spell/Templates.h"
#include "lib/richmemo/spell/vdRichMemoManager.h"
#include "lib/richmemo/vdExternalDropTarget.h"
#include "lib/richmemo/vdRichMemoActionTable.h"
#include "lib/richmemo/vdRichMemoContext.h"
#include "lib/richmemo/edit/vdRichMemoWords.h"
#include "lib/richmemo/vdRichMemoTypes.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QMenu;
class QToolBar;
class QToolButton;
class QPushButton;
class QImage;
class QMimeData;
class QKeyEvent;
class QKeySequence;

namespace vd {

class TRichViewEdit;
class TvdRichMemoRVStyle;
class TvdFormStorage;
class TvdExternalDropTarget;
class TvdSpTBXFontPicker;
class TSpTBXColorPickerSubMenuItem;
class TStream;
class TvdRichMemoDictionary;
class TRVGraphicItemInfo;
class TCustomRVData;
class TRVListInfo;
class TFontInfo;
class TParaInfo;
class TvdRichMemoTyping;
struct TvdRichViewLoaderClass;

class TvdRichMemo : public QWidget,
                    public IvdRegisteredMemo,
                    public IvdRichViewEditMemo,
                    public IvdRichMemoHost,
                    public IvdRichMemoPictures {
  Q_OBJECT

 private:
  // Made before every other member: the template fields below are the context's.
  std::unique_ptr<TvdRichMemoContext> context_;

 public:
  explicit TvdRichMemo(QWidget* owner = nullptr);
  ~TvdRichMemo() override;

  // What the memo's features share: the editor, the options, the actions and the state kept between
  // commands and keystrokes.
  TvdRichMemoContext& Context() { return *context_; }
  const TvdRichMemoContext& Context() const { return *context_; }

  // ---- Properties -------------------------------------------------------------------------------------
  TvdRichMemoType memoType() const { return context_->memoType; }
  // Any type but rmtRichViewEdit raises VDRichMemoException "Not implemented." and keeps the type.
  void SetmemoType(TvdRichMemoType value);
  TvdRichMemoOptions options() const { return context_->options; }
  // Applies what the options switch: tables and pictures of RTF reading, the picture and smiley commands,
  // smiley animation, the background picture style, the background commands, the copy options.
  void Setoptions(TvdRichMemoOptions value);
  bool HasOption(TvdRichMemoOption option) const { return context_->HasOption(option); }
  bool readOnly() const { return readOnly_; }
  // Switches the editor, hides the toolbar while read-only and keeps the selection.
  void SetreadOnly(bool value);
  bool templatesVisible() const { return templatesVisible_; }
  void SettemplatesVisible(bool value);
  bool toolbarVisible() const;
  void SettoolbarVisible(bool value);
  // "Tahoma", 10 pt at creation. Setting it changes the document's default text style while the memo is
  // empty (ApplyDefaultFont).
  const TFont& defaultFont() const { return context_->defaultFont; }
  void SetdefaultFont(const TFont& font);
  TColor defaultBackColor() const { return context_->defaultBackColor; }
  void SetdefaultBackColor(TColor color) { context_->defaultBackColor = color; }
  TvdFormStorage* formStorage() const { return formStorage_; }
  void SetformStorage(TvdFormStorage* storage);
  TvdExternalDropTarget* attachmentDropTarget() const { return context_->attachmentDropTarget; }
  void SetattachmentDropTarget(TvdExternalDropTarget* target);
  // A mode chosen in the templates menu becomes the template's own (true).
  bool& SaveTemplateInsertMethod = context_->Templates.SaveTemplateInsertMethod;
  // The automatic-correction switches (AutoCorrect, CapitalizeSentences, ...) are the context's; the
  // configuration step sets them.

  // ---- Parts ------------------------------------------------------------------------------------------
  TvdRichViewEdit* Editor() const { return editor_; }
  // The editor's style sheet (a load replaces it).
  TvdRichMemoRVStyle* Style() const;
  // The memo's actions (owned by its action list, which the editor asks for shortcuts).
  const TvdRichMemoCommandList& Actions() const { return actions_; }
  TvdRichMemoActionList* ActionList() const { return actionList_; }
  // The first action of the memo with the tag; null when there is none.
  TvdRichMemoCommandAction* ActionByTag(int tag) const { return actions_.FindByTag(tag); }
  QToolBar* Toolbar() const { return toolbar_; }
  // The button at the toolbar's end that shows, in a menu, every item the memo's width leaves no room for:
  // commands, their submenus (colours, templates, clear formatting, miscellaneous) and the font boxes as
  // menus of sizes and names. Hidden while everything fits.
  QToolButton* ToolbarOverflowButton() const { return overflowButton_; }
  // The editor's context menu (vdRichMemoContextMenu fills it).
  QMenu* ContextMenu() const { return contextMenu_; }
  QWidget* SearchPanel() const { return searchPanel_; }
  // The narrowest the search panel can be with all its parts side by side; the memo is never narrower.
  int SearchPanelMinimumWidth() const;

  // ---- State ------------------------------------------------------------------------------------------
  bool Modified = false;
  // Document changes set Modified, refresh the state and raise onChange.
  bool NotifyChanges = true;
  // The file last chosen in one of the memo's file dialogs.
  std::u16string FileName;
  // How the plain text that the document was read from (LoadFromStream, LoadFromFile) was written: its
  // encoding, byte-order mark and line ends, which SaveToFile writes again. Encoding 0 when the document was
  // not read from plain text.
  TvdTextForm PlainTextForm;
  bool HelpLinksEnabled = false;
  // The two default-font switches (the context's TypingUseDefFont and PastingUseDefFont); their toolbar
  // items follow.
  void SetTypingUseDefFont(bool value);
  void SetPastingUseDefFont(bool value);
  // What a copy of the document carries (kept up to date with the options).
  const TvdRichMemoCopyOptions& CopyOptions() const { return copyOptions_; }
  // The template actions, one per template of the templates menu (the templates feature makes them as it
  // rebuilds the menu; empty without a template store).
  const std::vector<TvdRichMemoCommandAction*>& TemplateActions() const { return context_->Templates.Actions; }
  // Replaces the memo's file dialogs when set (tests and hosts): (save, title, filter, default extension,
  // var file name) -> the user confirmed.
  std::function<bool(bool save, const std::u16string& title, const std::u16string& filter,
                     const std::u16string& defaultExt, std::u16string& fileName)>
      OnFileDialog;
  // Asked before "Open File...", "Load From VDF..." or "Load From HTML/RTF..." shows its dialog, since the file
  // chosen there takes the document's place: false keeps the document and shows no dialog. A host that keeps
  // the text's changes asks here whether to save them. Empty: nothing is asked.
  std::function<bool(TvdRichMemo& memo)> OnReplaceDocumentQuery;
  // Turn the addresses of every loaded text into links.
  bool AutoTextToLink = false;
  // Whether the document held a picture item when it was last loaded.
  bool HasPictures = false;
  // The memo's template context; empty (nothing in this program assigns it).
  std::string& DefaultTemplate = context_->Templates.DefaultTemplate;
  // Held while a document is loaded into the editor and while the spelling reads it.
  std::recursive_mutex& Lock() { return context_->Lock(); }
  // The styles the memo's default text and paragraph styles were made as.
  const TFontInfo* DefaultTextStyle() const { return context_->DefaultTextStyle.get(); }
  const TParaInfo* DefaultParaStyle() const { return context_->DefaultParaStyle.get(); }
  // The style new typing takes while TypingUseDefFont is on (a copy of text style 0).
  const TFontInfo* TypingFont() const { return context_->TypingFont.get(); }
  TFontInfo* TypingFont() { return context_->TypingFont.get(); }
  // Asked for every template action at each state refresh; a hook may hide the action and so its item of the
  // templates menu: (memo, action tag, var visible). An action a hook hides is also disabled.
  std::vector<std::function<void(TvdRichMemo& memo, int tag, bool& visible)>> VisibilityHooks;

  // ---- Templates (the templates feature, through the context; without it they do nothing) ---------------
  // The insert mode of the memo's default template (0; nothing in this program assigns it).
  uint8_t& DefaultInsertMode = context_->Templates.DefaultInsertMode;
  // Set when a template command has used the previous message body (false; nothing assigns it).
  bool& PreviousBodyUsed = context_->Templates.PreviousBodyUsed;
  // The values that the template commands' placeholders take in this memo.
  TTemplateCommandsDataList& TemplateCommands = context_->Templates.TemplateCommands;
  // One action (tag kCmdTemplateCommand) per template the store offers in the memo's context, and their
  // items in the templates menu, each with a submenu of the four insert modes.
  void RebuildTemplateMenu() override;
  // Captions of the templates menu's items: name, "(Default)" for the context's default, the insert mode.
  void UpdateTemplateCaptions();
  // Inserts a template of the store (nothing for another, an empty body or a read-only memo), by its own
  // mode or the one given; a mode chosen in the menu is kept in the template when SaveTemplateInsertMethod.
  bool InsertStoreTemplate(TTemplate* item, int mode, bool useTemplateMode);
  // Inserts the text as a template (0 replace, 1 top, 2 bottom, 3 at the caret) and replaces its
  // placeholders; the user's own text is never searched for placeholders.
  void InsertTemplate(const TvdRichViewLoaderClass* loaderClass, std::u16string_view text, int mode);
  // Inserts the store's default template of the memo's context with DefaultInsertMode.
  void InsertDefaultTemplate();
  // Hands the document as VDF to the store's new-template dialog.
  void SaveSelectionAsTemplate();
  // Fills the "Commands" menu: date, time, user name, the store's commands of the memo's context, cursor.
  void BuildCommandsMenu();
  // Inserts the placeholder of a "Commands" item at the caret.
  void InsertCommandPlaceholder(int tag, const std::u16string& name);
  QMenu* CommandsMenu() const { return context_->CommandsMenu; }

  // Suspends and resumes the editor's redrawing (counted); EndUpdate then asks for a state refresh.
  void BeginUpdate() override;
  void EndUpdate() override;
  // Posts one state refresh to the memo, which runs behind the paints posted meanwhile (at once when the memo
  // has no window yet).
  void RequestStateUpdate() override;
  // Refreshes the toolbar and the actions from the caret.
  void UpdateState() override;
  // The text colour, highlight and paragraph colour buttons show this memo's current colours.
  void UpdateColorImages() override;
  bool StateUpdatePending() const { return stateUpdatePending_; }
  // Whether the editor has the focus, as the last UpdateState saw it.
  bool EditorFocused() const { return editorFocused_; }
  // True when the editor exists, has a style sheet and is not read-only.
  bool CanEdit() const { return context_->CanEdit(); }
  // The sender is a memo action, the memo type is the rich editor, CanEdit holds and the caret has valid
  // styles.
  bool CanApplyCommand(const QObject* sender) const { return context_->CanApplyCommand(sender); }
  // While the document is empty: text style 0, DefaultTextStyle and TypingFont take defaultFont.
  void ApplyDefaultFont();
  // No items, or one empty text item.
  bool IsEmpty() const { return context_->IsEmpty(); }

  // ---- Registered with the memo manager ----------------------------------------------------------------
  // Re-reads the editor configuration (the switches from the configuration table).
  void ApplyConfiguration(bool force) override;
  void InvalidateToolbar() override;
  bool HoldsDocumentObject(const void* object) const override;

  // ---- What the editor hands to its memo ----------------------------------------------------------------
  void EditorFocusChanged(bool focused) override;
  void CopyToClipboard(bool cut) override;
  void PasteFromClipboard() override;
  TvdRichMemoAction* FormatPainterAction() const override;
  TvdFormatPainterState FormatPainterState() const override;
  // Clears the Format Painter state, collapses the selection to its start.
  void ResetFormatPainter() override;
  QMenu* EditorPopupMenu() const override;
  // Sets the context's PopupShowing while the editor shows its context menu.
  void SetPopupShowing(bool showing) override;
  void* LinkSender() override;

  // ---- Commands ---------------------------------------------------------------------------------------
  // The handler of the dispatched actions: performs the command the action's tag names, or offers it to the
  // features.
  void ExecuteCommand(TvdRichMemoAction* sender);
  // Inserts at the caret a table of the size whose cells' best widths are 100.
  void InsertNewTable(int rows, int columns);
  // Writes the current spelling dictionary's title as "DefaultSpellLang" of the form storage.
  void StoreDefaultSpellLang();
  // Makes the dictionary named by the stored "DefaultSpellLang" the current one.
  void RestoreDefaultSpellLang();
  void SelectAllText();
  void Undo();
  void Redo();
  void FocusEditor();
  // The keyboard's road to the toolbar (what F10, or Alt pressed and let go alone, do in the text): the focus
  // goes to the toolbar's first item. There Left and Right (Tab and Shift+Tab in the font boxes, where the
  // arrows move in the text) go from item to item, the overflow button included; Space or Enter runs a command
  // and goes back to the text, Down, Space or Enter opens a menu, Alt+Down a box's list; Escape, F10 and Alt
  // go back to the text.
  void FocusToolbar();
  // -1 for each bound without an editor, items or a valid caret.
  void GetSelection(int& startItem, int& startOffset, int& endItem, int& endOffset) const;
  void SetSelection(int startItem, int startOffset, int endItem, int endOffset);
  bool HasSelection() const;
  std::u16string GetSelectedText() const;
  // Opens the link target of the caret's item through the link handlers (only safe addresses open); a
  // refused target is reported to the user.
  void VisitLink();
  // Makes the highlight colour this memo's current one, redraws its toolbar picture and applies it.
  void SetHighlightColor(TColor color);
  // SetHighlightColor with the highlight picker's current colour.
  void ApplyLastHighlightColor();
  // The document data of the table cell being edited, else the document; null without an editor.
  TCustomRVData* CurrentData() const;
  // The 1-based start of the word that ends at the caret in the caret's text item; -1 when the caret is
  // not in a text item or the item's text is empty.
  int WordStartAtCaret() const;
  // The document background colour from the page colour picker.
  void SetDocumentColor(TColor color);
  // Sets the editor's background picture placement (the background mode items).
  void SetBackgroundStyle(int style);

  // Handlers of the command families the memo's features give behaviour to through the context's command
  // handlers (formatting, lists); here they check that the memo may edit.
  void ExecuteFontCommand(TvdRichMemoCommandAction* sender);
  void ExecuteParagraphCommand(TvdRichMemoCommandAction* sender);
  void ExecuteListCommand(TvdRichMemoCommandAction* sender);
  // The font size (4 to 255 points; others change nothing) and font name of the selection or the typing.
  void ApplyFontSize(int size);
  void ApplyFontName(const std::u16string& name);
  // Shows the search panel and puts the focus into its edit box, with the selected text when there is one.
  void ShowSearchPanel();
  void HideSearchPanel();

  // ---- Documents --------------------------------------------------------------------------------------
  // The encoding from the stream's byte-order mark; codes outside 1..4 raise "Invalid stream character
  // encoding.".
  void LoadFromStream(TStream& stream);
  void LoadFromStreamEnc(TStream& stream, int encoding);
  // Reads the stream through the loader its content calls for, replacing the document or inserting at the
  // caret; the undo history is cleared.
  void ReadStream(TStream& stream, int encoding, bool insert);
  // format: kSaveVDF, kSaveHTML, kSaveRTF, kSavePlainText. 8-bit text, or UTF-16 with or without its mark.
  void SaveToStream(TStream& stream, TvdRichMemoSaveFormat format);
  void SaveToStreamW(TStream& stream, TvdRichMemoSaveFormat format, bool byteOrderMark);
  void WriteStream(TStream& stream, TvdRichMemoSaveFormat format, bool byteOrderMark, bool unicode);
  // Replaces the document by the file; FileName takes its name. A file that cannot be opened, or that its
  // reader refuses, raises (with the reader's reason) and leaves the document and FileName as they were.
  void LoadFromFile(const std::u16string& fileName);
  // Inserts the file at the caret: 8-bit text, UTF-8 with its mark or UTF-16 little-endian only; a file
  // that cannot be opened is reported to the user. FileName takes its name once it was read.
  void InsertFromFile(const std::u16string& fileName);
  // The file commands: LoadFromFile or InsertFromFile, with a failure told to the user
  // ("richmemo.fileNotRead") instead of raised.
  void OpenFileCommand(const std::u16string& fileName, bool insert);
  // The save commands: SaveToFile, with a failure told to the user ("richmemo.fileNotSaved") instead of raised
  // (a command runs from the event loop, which an exception must not cross); the text then stays changed.
  void SaveFileCommand(const std::u16string& fileName, TvdRichMemoSaveFormat format, bool unicode = false);
  // Writes the file atomically; FileName takes its name. The process's current folder stays as it is. Plain
  // text read from a text file is written in the form it was read with (PlainTextForm); other documents as
  // 8-bit text, or UTF-16 with its mark when `unicode`. When the code page of a text read as 8-bit cannot
  // carry a character typed since, the user is asked ("richmemo.textEncoding") whether to save it as UTF-8
  // instead; false when they chose not to save, and nothing was written.
  bool SaveToFile(const std::u16string& fileName, TvdRichMemoSaveFormat format, bool unicode = false);

  // ---- Pictures ---------------------------------------------------------------------------------------
  // Supplies pictures named in loaded documents: (memo, picture name, var message, var picture).
  std::function<void(TvdRichMemo& sender, const std::string& name, std::u16string& text, QImage& picture)>
      OnImageRequest;
  // Told of every picture when the document is exported as HTML: (memo, content id, picture).
  std::function<void(TvdRichMemo& sender, const std::string& contentId, const QImage& picture)> OnSavePicture;
  // May name a picture: (memo, var content id, picture).
  std::function<void(TvdRichMemo& sender, std::string& contentId, const QImage& picture)> OnGetPictureId;
  // Pictures go into the memo's VDF with their bodies; off, they go by content id (OnSavePicture hears of
  // each, OnImageRequest gives them back when the document is opened).
  bool EmbedPictures = false;
  bool EmbedsPictures() const override { return EmbedPictures; }
  // OnSavePicture, when it is set.
  bool KeepsSavedPictures() const override { return static_cast<bool>(OnSavePicture); }
  void SavePicture(const std::string& contentId, const QImage& picture) override {
    if (OnSavePicture) OnSavePicture(*this, contentId, picture);
  }
  // The pictures named while exporting or loading, by content id.
  const std::vector<TPicInfo>& Pictures() const override { return pictures_; }
  // Lists every picture of the document (table cells included) and the background picture; a picture
  // listed before keeps its content id. Answers the number of entries.
  int PreparePictureList() override;
  // OnGetPictureId's answer, else a new GUID; with "cid:" in front.
  std::string GetNewCID(const QImage& picture);
  int IndexOfPicture(const TRVGraphicItemInfo* item) const override;
  int IndexOfBackgroundPicture() const;
  void FreePictureList() { pictures_.clear(); }
  // The loaders' picture callback: a listed picture of that name, else OnImageRequest's.
  void LoadImage(const std::string& name, std::u16string& text, QImage& picture) override;

  // ---- Toolbar ----------------------------------------------------------------------------------------
  // Rebuilds the spelling-language actions and their submenu from the manager's dictionaries.
  void BuildLanguagesMenu();
  QMenu* LanguagesMenu() const { return languagesMenu_; }
  QAction* LanguagesMenuAction() const { return languagesMenuAction_; }
  QComboBox* FontSizeCombo() const { return fontSizeCombo_; }
  TvdSpTBXFontPicker* FontNameCombo() const { return context_->FontNameCombo; }
  QLineEdit* SearchEdit() const { return searchEdit_; }
  QLineEdit* ReplaceEdit() const { return replaceEdit_; }
  QComboBox* DirectionCombo() const { return directionCombo_; }
  QCheckBox* CaseSensitiveBox() const { return caseSensitiveBox_; }
  QCheckBox* WholeWordBox() const { return wholeWordBox_; }
  QPushButton* SearchButton() const { return searchButton_; }
  QPushButton* ReplaceButton() const { return replaceButton_; }
  QPushButton* ReplaceAllButton() const { return replaceAllButton_; }
  QPushButton* ShowReplaceButton() const { return showReplaceButton_; }
  QPushButton* CloseSearchButton() const { return closeSearchButton_; }
  QAction* InsertImageItem() const { return insertImageItem_; }
  QMenu* BackgroundMenu() const { return backgroundMenu_; }
  QMenu* MiscMenu() const { return miscMenu_; }
  QMenu* TemplatesMenu() const { return context_->TemplatesMenu; }
  QMenu* TableMenu() const { return tableMenu_; }
  QAction* PainterItem() const { return context_->PainterItem; }
  QAction* TypingDefaultItem() const { return typingDefaultItem_; }
  QAction* PastingDefaultItem() const { return pastingDefaultItem_; }
  TSpTBXColorPickerSubMenuItem* TextColorPicker() const { return textColorPicker_; }
  TSpTBXColorPickerSubMenuItem* HighlightPicker() const { return highlightPicker_; }
  TSpTBXColorPickerSubMenuItem* ParaColorPicker() const { return context_->ParaColorPicker; }
  TSpTBXColorPickerSubMenuItem* PageColorPicker() const { return pageColorPicker_; }
  // The background mode items (none, tiled, tiled and scrolled, centred, top-left).
  const std::vector<QAction*>& BackgroundModeItems() const { return backgroundModeItems_; }
  // The search panel's buttons call it with their tags (1 search, 16 replace, 17 replace all, 192 close,
  // 255 show the replace row, which takes the focus into its replace box, or hide it, which gives the focus
  // back to the search box).
  void SearchButtonClick(int tag);
  // Key presses of the search and replace boxes: Enter searches, Ctrl+F closes the panel, Ctrl+R shows or hides
  // the replace row, Escape closes the panel.
  void SearchBarKeyPress(QKeyEvent& key);
  // The search and replace the panel asks for are the context's OnSearch and OnReplace.
  // The search bar's signal that nothing was found (and that Replace All is done); empty: the system beep.
  std::function<void(TvdRichMemo& memo)> OnBeep;
  // Shows or hides the search bar; the "find" action's check follows; the search edit gets the focus.
  void ToggleSearchBar();
  // Typing, automatic correction, the spelling pass and the suggestion items of the context menu.
  TvdRichMemoTyping* Typing() const { return context_->Typing; }

 signals:
  // The toolbar and the actions were refreshed from the caret.
  void stateUpdated();
  // Raised after each change of the document while NotifyChanges is on.
  void onChange();
  // The user opened the link with this target (the visit-link command); raised before it is opened.
  void linkClicked(const QString& target);
  // A document replaced the memo's (LoadFromFile, LoadFromStream).
  void documentLoaded();

 protected:
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void CreateActions();
  void CreateToolbar();
  void AddSearchToolBar();
  void CreateEditor();
  void AfterConstruction();
  void EditorChange();
  void UpdateCopyOptions();
  void UpdateTemplateStates(bool focused);
  bool MemoCountsAsFocused(bool& editorOnly) const;
  void ApplyFontSizeText(const QString& text);
  // After a size or font was picked from a box's list or typed and accepted with Enter: the focus goes back to
  // the text, as Escape sends it, when the box still holds it.
  void ReturnFromFontBox(QComboBox* box);
  void placeSearchPanelButtons();
  void CreateToolbarOverflow();
  void CompactToolbar();
  // Hides a toolbar separator that would stand next to another one (or first) and shows it again otherwise.
  void HideDoubleToolbarSeparators();
  void HookToolbarOverflow();
  void FillToolbarOverflow(QMenu& menu);
  // The toolbar's items the keyboard reaches, in their order: shown and enabled, the overflow button last.
  QList<QWidget*> ToolbarRoad() const;
  // A key for an item of the toolbar (or a box's edit); true when the road used it.
  bool ToolbarKeyPress(QWidget* item, QKeyEvent& key);
  void ApplyFontNameText(const QString& text);
  void DebugSaveText(const std::u16string& extension, TvdRichMemoSaveFormat format, bool unicode);
  void DebugLoadText(const std::u16string& extension);
  // The document as plain text in PlainTextForm, or as UTF-8 when the person agrees to it where the form's code
  // page lacks a character; false when they did not, and nothing was written.
  bool WriteTextAsRead(TStream& stream);
  void InsertImageCommand(bool background);
  void PopupContextMenuAtCaret();
  void CopyURLCommand();
  void insertTableRowOrColumn(int tag);
  // Hands the editor's drag events to the attachment drop target; true when it took a drop of files.
  bool forwardDragEvent(QEvent* event);
  // Runs the file dialog (or OnFileDialog); true with the chosen name.
  bool runFileDialog(bool save, const std::u16string& title, const std::u16string& filter,
                     const std::u16string& defaultExt, std::u16string& fileName);

  std::vector<std::unique_ptr<IvdRichMemoFeature>> features_;
  bool readOnly_ = false;
  bool templatesVisible_ = true;
  QPointer<QObject> formStorageObject_;
  TvdFormStorage* formStorage_ = nullptr;
  bool stateUpdatePending_ = false;
  bool editorFocused_ = false;
  bool destroying_ = false;
  int updateDepth_ = 0;
  std::vector<TPicInfo> pictures_;
  TvdRichMemoActionList* actionList_ = nullptr;
  TvdRichMemoCommandList actions_;
  TvdRichMemoCopyOptions copyOptions_;

  TvdRichViewEdit* editor_ = nullptr;
  QToolBar* toolbar_ = nullptr;
  QComboBox* fontSizeCombo_ = nullptr;
  QMenu* languagesMenu_ = nullptr;
  QAction* languagesMenuAction_ = nullptr;
  QMenu* miscMenu_ = nullptr;
  QMenu* defaultFontMenu_ = nullptr;
  QMenu* tableMenu_ = nullptr;
  QMenu* backgroundMenu_ = nullptr;
  QAction* insertImageItem_ = nullptr;
  QAction* typingDefaultItem_ = nullptr;
  QAction* pastingDefaultItem_ = nullptr;
  QAction* documentColorItem_ = nullptr;
  QAction* backgroundMenuAction_ = nullptr;
  QAction* tableMenuAction_ = nullptr;
  QAction* debugMenuAction_ = nullptr;
  QToolButton* templatesButton_ = nullptr;
  QToolButton* overflowButton_ = nullptr;
  QMenu* fontSizeMenu_ = nullptr;
  QMenu* fontNameMenu_ = nullptr;
  QPointer<QMenu> overflowMenu_;
  std::vector<QAction*> backgroundModeItems_;
  TSpTBXColorPickerSubMenuItem* textColorPicker_ = nullptr;
  TSpTBXColorPickerSubMenuItem* highlightPicker_ = nullptr;
  TSpTBXColorPickerSubMenuItem* pageColorPicker_ = nullptr;
  QMenu* contextMenu_ = nullptr;
  bool templatesPopupOpen_ = false;
  // Alt is down with no other key pressed since (let go alone, it moves the focus to or from the toolbar).
  bool altAlone_ = false;
  bool fontSizePending_ = false;

  QWidget* searchPanel_ = nullptr;
  QLineEdit* searchEdit_ = nullptr;
  QLineEdit* replaceEdit_ = nullptr;
  QCheckBox* caseSensitiveBox_ = nullptr;
  QCheckBox* wholeWordBox_ = nullptr;
  QPushButton* closeSearchButton_ = nullptr;
  QPushButton* searchButton_ = nullptr;
  QPushButton* replaceButton_ = nullptr;
  QPushButton* replaceAllButton_ = nullptr;
  QPushButton* showReplaceButton_ = nullptr;
  QComboBox* directionCombo_ = nullptr;
  std::vector<QImage> languageImages_;
};

// The memo that owns the editor (an editor inside a memo); null for the loaders' own editors.
TvdRichMemo* memoOfEditor(const TRichViewEdit* editor);

}  // namespace vd
