// TvdRichMemoContext: what the memo's features share, without the memo widget. The memo makes one at its
// start and hands it to each feature as the feature installs itself; a feature reaches the editor, its style
// sheet, the memo's options and actions and the state kept between commands and keystrokes through it, and
// asks the memo for what only the widget can do (deferred redraws and state refreshes) through its host.
//
//   TvdRichMemoContext& context = memo.Context();
//   if (context.CanEdit()) ConvertMemoSelection(context, value);
//   context.Format.AfterLoadConversion = value;
//
// A feature (formatting, lists, typing, clipboard, links, smileys, ...) implements IvdRichMemoFeature and
// includes this header, never the memo's.
#pragma once

#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lib/common/tools.h"
#include "lib/controls/vdGraphicsTypes.h"
#include "lib/richmemo/edit/vdRichViewEdit.h"
#include "lib/richmemo/spell/Templates.h"
#include "lib/richmemo/vdRichMemoActionTable.h"
#include "lib/richmemo/vdRichMemoTypes.h"

class QAction;
class QMenu;
class QImage;

namespace vd::oldhtml {
class IFontService;
}

namespace vd {

class TvdRichMemo;
class TvdRichMemoRVStyle;
class TvdExternalDropTarget;
class TvdSpTBXFontPicker;
class TSpTBXColorPickerSubMenuItem;
class TvdRichMemoTyping;
class TvdRichMemoContextMenu;
class TFontInfo;
class TParaInfo;
class TRVListInfo;
class TRVGraphicItemInfo;
class TvdRichMemoContext;
class IvdRichMemoTemplates;
struct TvdRichViewLoaderClass;

// What the formatting, list and key handling keep between commands and keystrokes.
struct TvdRichMemoFormatState {
  // Font names handed to the font-name conversion by slot number ("slot=name"); a slot lives for one command.
  std::vector<std::pair<std::u16string, std::u16string>> FontNameSlots;
  uint8_t FontNameSlotCounter = 0;
  // The font and paragraph that the "assign the dialog ..." commands take (no dialog sets them here).
  std::unique_ptr<TFontInfo> DialogFont;
  std::unique_ptr<TParaInfo> DialogPara;
  // The bullet list style applied last (its style name); the next new bullet list reuses it.
  std::u16string LastBulletStyle;
  // The last Hebrew font a style of this memo took; right-to-left text takes it instead of another font.
  std::u16string LastHebrewFont = u"Tahoma";
  // Milliseconds of the Format Painter's previous click.
  int64_t PainterLastClick = 0;
  // Key-down state the typing and word checks read.
  // The time (a date-time day count) until which the user counts as typing: the last key-down plus 3 seconds.
  double TypingDeadline = 0;
  bool KeyWasTabOrEnter = false;
  bool WordCheckPending = false;
  bool CheckingPreviousLine = false;
  bool ChangingText = false;
  // A text-style conversion value the next load into the memo's editor runs over the loaded text (-1 none).
  int AfterLoadConversion = -1;
  // Set by the paragraph conversion when a paragraph takes the paragraph colour picker's colour, so that the
  // colour command makes that colour current once, not once per paragraph style it converts.
  bool ParaPickerColorApplied = false;

  TvdRichMemoFormatState();
  ~TvdRichMemoFormatState();
  TvdRichMemoFormatState(const TvdRichMemoFormatState&) = delete;
  TvdRichMemoFormatState& operator=(const TvdRichMemoFormatState&) = delete;
};

// The colours one memo's colour commands apply: its current text colour, highlight colour and paragraph
// background colour. This memo's pickers and commands make them current and only this memo's conversions
// read them, so that picking a colour in one memo changes neither what another applies nor what its colour
// buttons show.
struct TvdRichMemoColours {
  TColor Text = clWindowText;
  TColor Highlight = clWindow;
  TColor Para = clWindow;
};

// The memo's side of the templates: its template context and what the template commands' placeholders
// take in it.
struct TvdRichMemoTemplateState {
  // The memo's template context; empty (nothing in this program assigns it).
  std::string DefaultTemplate;
  // The insert mode of the memo's default template (0; nothing in this program assigns it).
  uint8_t DefaultInsertMode = 0;
  // Set when a template command has used the previous message body (false; nothing assigns it).
  bool PreviousBodyUsed = false;
  // A mode chosen in the templates menu becomes the template's own.
  bool SaveTemplateInsertMethod = true;
  // The values that the template commands' placeholders take in this memo.
  TTemplateCommandsDataList TemplateCommands;
  // One action per template of the templates menu (tag kCmdTemplateCommand), as the menu was last rebuilt.
  std::vector<TvdRichMemoCommandAction*> Actions;
  // The templates feature, once installed (null before and after): what the memo's template members ask.
  IvdRichMemoTemplates* Feature = nullptr;
};

// The steps every load into this memo's editor ends with, which the memo's documents module runs around the
// style conversion asked for (the memo's smileys and its style conversion are its own). This memo's features
// fill them as they install on it: the templates feature inserts the load's template, the links feature turns
// the loaded text's addresses into links. An empty step does nothing.
struct TvdRichMemoAfterLoadSteps {
  // Inserts the load's template text (its format detected) with the insert mode into the memo.
  std::function<void(TvdRichMemoContext& context, const std::u16string& templateText, uint8_t insertMode)>
      InsertTemplate;
  // Turns the addresses in the loaded text into links (run only while the memo's AutoTextToLink is on).
  std::function<void(TvdRichMemoContext& context)> ConvertTextLinksToHyperlinks;
};

// What the templates feature does when the memo, or the memo manager through it, asks.
class IvdRichMemoTemplates {
 public:
  virtual void RebuildTemplateMenu(TvdRichMemoContext& context) = 0;
  virtual void UpdateTemplateCaptions(TvdRichMemoContext& context) = 0;
  virtual bool InsertStoreTemplate(TvdRichMemoContext& context, TTemplate* item, int mode, bool useTemplateMode) = 0;
  virtual void InsertTemplate(TvdRichMemoContext& context, const TvdRichViewLoaderClass* loaderClass,
                              std::u16string_view text, int mode) = 0;
  virtual void InsertDefaultTemplate(TvdRichMemoContext& context) = 0;
  virtual void SaveSelectionAsTemplate(TvdRichMemoContext& context) = 0;
  virtual void BuildCommandsMenu(TvdRichMemoContext& context) = 0;
  virtual void InsertCommandPlaceholder(TvdRichMemoContext& context, int tag, const std::u16string& name) = 0;

 protected:
  ~IvdRichMemoTemplates() = default;
};

// What only the memo widget does for its features.
class IvdRichMemoHost {
 public:
  // Suspends and resumes the editor's redrawing (counted); EndUpdate then asks for a state refresh.
  virtual void BeginUpdate() = 0;
  virtual void EndUpdate() = 0;
  // Posts one refresh of the toolbar and the actions.
  virtual void RequestStateUpdate() = 0;
  // The refresh itself, at once.
  virtual void UpdateState() = 0;
  // Redraws the colour buttons' pictures from the memo's current colours.
  virtual void UpdateColorImages() = 0;

 protected:
  ~IvdRichMemoHost() = default;
};

// The memo's picture list and picture callbacks, as its reading and writing use them: pictures named in a
// loaded document are asked of it, and a written document names its pictures by their content ids in it.
class IvdRichMemoPictures {
 public:
  // The pictures named while exporting or loading, by content id.
  virtual const std::vector<TPicInfo>& Pictures() const = 0;
  // Lists every picture of the document and the background picture; answers the number of entries.
  virtual int PreparePictureList() = 0;
  // The picture item's entry in Pictures(); -1 when it is not listed.
  virtual int IndexOfPicture(const TRVGraphicItemInfo* item) const = 0;
  // Supplies a picture named in a loaded document: (picture name, var message, var picture).
  virtual void LoadImage(const std::string& name, std::u16string& text, QImage& picture) = 0;
  // Pictures go into a written document with their bodies; false: by content id, each told to SavePicture.
  virtual bool EmbedsPictures() const = 0;
  // Whether someone keeps the pictures a written document names by content id, and telling them of one.
  virtual bool KeepsSavedPictures() const = 0;
  virtual void SavePicture(const std::string& contentId, const QImage& picture) = 0;

 protected:
  ~IvdRichMemoPictures() = default;
};

// One feature of the memo. The memo installs every feature once its editor, actions and toolbar exist, lets
// each refresh what it shows whenever the memo refreshes its state (caret moves, focus, style changes),
// tells each of a new configuration and of every change of the document, and offers them the dispatcher's
// commands it does not run itself.
class IvdRichMemoFeature {
 public:
  virtual ~IvdRichMemoFeature() = default;
  // Hooks the feature into the editor and the memo's command handlers.
  virtual void Install(TvdRichMemoContext& context) = 0;
  // Sets the checks and states of the feature's actions from the caret.
  virtual void RefreshState(TvdRichMemoContext& context) { (void)context; }
  // The memo's options changed (Setoptions).
  virtual void OptionsChanged(TvdRichMemoContext& context) { (void)context; }
  // The memo re-read its configuration (the editor switches of the configuration table).
  virtual void ApplyConfiguration(TvdRichMemoContext& context, bool force) { (void)context, (void)force; }
  // The memo's document changed (typed, pasted, inserted).
  virtual void DocumentChanged(TvdRichMemoContext& context) { (void)context; }
  // A command of the memo's dispatcher that the memo leaves to its features; true when this feature ran it.
  virtual bool ExecuteCommand(TvdRichMemoContext& context, TvdRichMemoAction& action) {
    (void)context, (void)action;
    return false;
  }
};

// The command handlers the features give the memo's actions: (context, action).
using TvdRichMemoCommandHandler = std::function<void(TvdRichMemoContext& context, TvdRichMemoCommandAction& action)>;

class TvdRichMemoContext {
 public:
  TvdRichMemoContext(TvdRichMemo& memo, QWidget& widget, IvdRichMemoHost& host, IvdRichMemoPictures& pictures);
  ~TvdRichMemoContext();
  TvdRichMemoContext(const TvdRichMemoContext&) = delete;
  TvdRichMemoContext& operator=(const TvdRichMemoContext&) = delete;

  // ---- Parts ----------------------------------------------------------------------------------------------
  // The memo (for the callbacks that name it as their sender) and the memo as a widget (dialog parents,
  // queued requests).
  TvdRichMemo& Memo() const { return memo_; }
  QWidget& Widget() const { return widget_; }
  // The memo's picture list and picture callbacks.
  IvdRichMemoPictures& Pictures() const { return pictures_; }
  TvdRichViewEdit* Editor() const { return editor_; }
  void SetEditor(TvdRichViewEdit* editor) { editor_ = editor; }
  // The editor's style sheet (a load replaces it); null without an editor.
  TvdRichMemoRVStyle* Style() const;
  const TvdRichMemoCommandList& Actions() const { return actions_; }
  void SetActions(const TvdRichMemoCommandList& actions) { actions_ = actions; }
  // The first action of the memo with the tag; null when there is none.
  TvdRichMemoCommandAction* ActionByTag(int tag) const { return actions_.FindByTag(tag); }
  // The toolbar items the formatting commands read and check (null until the toolbar is built).
  QAction* PainterItem = nullptr;
  TSpTBXColorPickerSubMenuItem* ParaColorPicker = nullptr;
  TvdSpTBXFontPicker* FontNameCombo = nullptr;
  // The memo's typing handling (null until its feature made it).
  TvdRichMemoTyping* Typing = nullptr;
  // The editor's context menu (owned by the memo) and what fills it as it opens (null until its feature made
  // it); PopupShowing is set while the editor shows the menu.
  QMenu* ContextMenu = nullptr;
  TvdRichMemoContextMenu* ContextMenuHandler = nullptr;
  bool PopupShowing = false;
  // The toolbar's templates menu and its "Commands" menu (null until the toolbar is built).
  QMenu* TemplatesMenu = nullptr;
  QMenu* CommandsMenu = nullptr;
  // The toolbar's smiley menu: hidden until the smiley feature fills it.
  QMenu* SmileysMenu = nullptr;

  // ---- Options ----------------------------------------------------------------------------------------------
  TvdRichMemoType memoType = rmtRichViewEdit;
  TvdRichMemoOptions options = rmo(rmoAutoReplaceSmilesFromWMFOnPaste);
  bool HasOption(TvdRichMemoOption option) const { return (options & rmo(option)) != 0; }
  TFont defaultFont;
  TColor defaultBackColor = clDefault;
  // The fonts HTML read into the memo is measured with (null: a fixed list at 96 pixels per inch): a program
  // gives its screen's, which outlive the memo.
  const oldhtml::IFontService* Fonts = nullptr;
  // Files dropped and pasted go here first when it is set.
  QPointer<TvdExternalDropTarget> attachmentDropTarget;
  // Files dropped on the editor: (memo, the files' paths). The attachment drop target, when one is set, is
  // told first.
  std::function<void(TvdRichMemo& sender, const std::vector<std::u16string>& files)> OnDropFiles;
  // Offered the clipboard's files when the user pastes them: (memo, the files' paths) -> taken. A form that
  // takes pasted files (attachments) sets it; when it is not set or declines, the memo pastes as usual.
  std::function<bool(TvdRichMemo& sender, const std::vector<std::u16string>& files)> OnPasteFiles;

  // ---- Questions ---------------------------------------------------------------------------------------------
  // True when the editor exists, has a style sheet and is not read-only.
  bool CanEdit() const;
  // The sender is a memo action, the memo type is the rich editor, CanEdit holds and the caret has valid
  // styles.
  bool CanApplyCommand(const QObject* sender) const;
  // No items, or one empty text item.
  bool IsEmpty() const;
  // Held while a document is loaded into the editor and while the spelling reads it.
  std::recursive_mutex& Lock() { return lock_; }

  // ---- Asked of the memo ----------------------------------------------------------------------------------
  void BeginUpdate() { host_.BeginUpdate(); }
  void EndUpdate() { host_.EndUpdate(); }
  void RequestStateUpdate() { host_.RequestStateUpdate(); }
  void UpdateState() { host_.UpdateState(); }

  // ---- Current colours ------------------------------------------------------------------------------------
  const TvdRichMemoColours& Colours() const { return colours_; }
  // Each makes its colour current in this memo and redraws the matching colour button's picture.
  void SetCurrentTextColor(TColor color);
  void SetCurrentHighlightColor(TColor color);
  void SetCurrentParaColor(TColor color);

  // ---- Templates -----------------------------------------------------------------------------------------
  TvdRichMemoTemplateState Templates;

  // ---- What this memo's loads end with ------------------------------------------------------------------------
  TvdRichMemoAfterLoadSteps AfterLoad;

  // ---- Format Painter ---------------------------------------------------------------------------------------
  int PainterTextStyle = -1;
  int PainterParaStyle = -1;
  int PainterListNo = -1;
  int PainterListLevel = -1;
  bool PainterOnce = false;
  // Clears the Format Painter state, collapses the selection to its start.
  void ResetFormatPainter();

  // ---- Formatting, lists and typing state -------------------------------------------------------------------
  TvdRichMemoFormatState Format;
  // The two default-font switches (the memo's setters keep their toolbar items in step).
  bool TypingUseDefFont = false;
  bool PastingUseDefFont = false;
  // Automatic-correction switches (set by the memo's configuration step).
  bool AutoCorrect = true;
  bool AutoIndent = false;
  bool ReplaceLowercaseI = false;
  bool SkipKnownWords = false;
  bool CorrectTwoInitialCaps = true;
  bool CorrectCapsLock = true;
  bool CapitalizeSentences = true;
  bool CapitalizeParagraphs = false;
  // How smileys go into exported HTML: 0 as their text, 1 as pictures by file name, 2 as pictures on the
  // smiley image server. The memo's configuration step sets 2.
  uint8_t SmileyExportMode = 0;
  // Set while a paste runs, so that the spelling is not resumed meanwhile.
  bool SpellingPaused = false;
  // The styles the memo's default text and paragraph styles were made as, and the style new typing takes
  // while TypingUseDefFont is on (a copy of text style 0).
  std::unique_ptr<TFontInfo> DefaultTextStyle;
  std::unique_ptr<TParaInfo> DefaultParaStyle;
  std::unique_ptr<TFontInfo> TypingFont;

  // ---- Command handlers the features install ----------------------------------------------------------------
  TvdRichMemoCommandHandler OnFontCommand;
  TvdRichMemoCommandHandler OnParagraphCommand;
  TvdRichMemoCommandHandler OnListCommand;
  TvdRichMemoCommandHandler OnFormatPainterClick;
  std::function<void(TvdRichMemoContext& context, int size)> OnFontSize;
  std::function<void(TvdRichMemoContext& context, const std::u16string& name)> OnFontName;
  // The editor's copy (or cut) and paste keys.
  std::function<void(TvdRichMemoContext& context, bool cut)> OnCopy;
  std::function<void(TvdRichMemoContext& context)> OnPaste;
  // Asked by "Bullets and Numbering..." for the list format: (context, working list style, text style,
  // paragraph style, var new list, var start number, var use start) -> OK. Without it the command does
  // nothing.
  std::function<bool(TvdRichMemoContext& context, TRVListInfo& list, int textStyle, int paraStyle, bool& newList,
                     int& startFrom, bool& useStart)>
      OnBulletsDialog;
  // Restarts the spelling of the document (after its language changed, after a paste).
  std::function<void(TvdRichMemoContext& context)> OnRestartSpelling;
  // The search the search panel asked for: (text, options); answers whether found.
  std::function<bool(TvdRichMemoContext& context, const std::u16string& text, bool down, bool matchCase,
                     bool wholeWord)>
      OnSearch;
  // The replace the panel asked for: (text, replacement, all, down, matchCase, wholeWord); answers how many
  // occurrences were replaced.
  std::function<int(TvdRichMemoContext& context, const std::u16string& text, const std::u16string& replacement,
                     bool all, bool down, bool matchCase, bool wholeWord)>
      OnReplace;

 private:
  TvdRichMemo& memo_;
  QWidget& widget_;
  IvdRichMemoHost& host_;
  IvdRichMemoPictures& pictures_;
  TvdRichViewEdit* editor_ = nullptr;
  TvdRichMemoCommandList actions_;
  TvdRichMemoColours colours_;
  std::recursive_mutex lock_;
};

// The context of a memo, for the steps that are handed the memo itself.
TvdRichMemoContext& richMemoContext(TvdRichMemo& memo);

}  // namespace vd
