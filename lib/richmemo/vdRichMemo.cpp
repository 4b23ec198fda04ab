/*
 * Builds an editor widget with its toolbar, search panel and context menu around one shared
 * context, and keeps the commands in step with the text and the focus. The constructor makes the
 * actions, then the toolbar, the editor and the features; AfterConstruction then fills the style
 * sheet and applies the configuration. Editor signals and focus changes go to RequestStateUpdate,
 * which merges them into a posted event, and UpdateState does the refresh. eventFilter sees keys,
 * drags and resizes before the watched child widgets do. Features follow options, configuration,
 * refreshes and document changes, and are destroyed before the editor.
 */
#include "lib/richmemo/vdRichMemo.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDropEvent>
#include <QCoreApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QToolBar>
#include <QTextDocument>
#include <QActionEvent>
#include <QToolButton>
#include <QVBoxLayout>

#include <unordered_map>

#include "lib/common/vdDebugMode.h"
#include "lib/common/vdScopeGuard.h"
#include "lib/controls/vdFontPicker.h"
#include "lib/controls/vdGraphicsTypes.h"
#include "lib/common/ui/vdFormStorage.h"
#include "lib/richview/style/vdRVStyle.h"
#include "lib/richmemo/vdExternalDropTarget.h"
#include "lib/richmemo/vdRichMemoFeatures.h"
#include "lib/richmemo/vdRichMemoGlobals.h"
#include "lib/richmemo/edit/vdRichViewEdit.h"

namespace vd {

namespace {

// The memo's deferred state refresh (the private message 8679 of the memo to itself), and its second step.
const QEvent::Type kStateUpdateEvent = static_cast<QEvent::Type>(QEvent::User + 8679 % 1000);
// QEvent::User is 1000 and 8679 % 1000 is 679, so the two types are 1679 and 1680. They must stay
// different, because event() tells the two steps of a refresh apart by them.
const QEvent::Type kStateUpdateBehindPaintEvent = static_cast<QEvent::Type>(QEvent::User + 8679 % 1000 + 1);

// The dynamic property that leads from an editor back to its memo: CreateEditor writes it and
// memoOfEditor reads it, so both must use this same name.
const char kMemoProperty[] = "vdRichMemo";

}  // namespace

TvdRichMemoContext& richMemoContext(TvdRichMemo& memo) { return memo.Context(); }

// Returns null for a null editor and for one without the property: the empty variant then yields a
// null object, which qobject_cast passes through.
TvdRichMemo* memoOfEditor(const TRichViewEdit* editor) {
  if (!editor) return nullptr;
  return qobject_cast<TvdRichMemo*>(editor->property(kMemoProperty).value<QObject*>());
}

// ---- Construction -----------------------------------------------------------------------------------------

TvdRichMemo::TvdRichMemo(QWidget* owner)
    : QWidget(owner), context_(std::make_unique<TvdRichMemoContext>(*this, *this, *this, *this)) {
  initializeRichMemoModule();
  resize(450, 300);
  // The default font is filled in before the editor exists, because CreateEditor and
  // AfterConstruction both read it for the editor's font and for the first text style.
  TFont& defaultFont = context_->defaultFont;
  defaultFont.Name = u"Tahoma";
  defaultFont.Size = 10;
  defaultFont.Style = 0;
  defaultFont.Color = clWindowText;
  setAcceptDrops(true);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  // The action list has to exist before CreateEditor, which hands it to the editor's constructor.
  actionList_ = new TvdRichMemoActionList(this);
  actions_ = TvdRichMemoCommandList(actionList_);
  context_->SetActions(actions_);
  CreateActions();
  CreateToolbar();
  contextMenu_ = new QMenu(this);
  context_->ContextMenu = contextMenu_;
  CreateEditor();
  layout->addWidget(toolbar_);
  layout->addWidget(editor_, 1);

  AddSearchToolBar();
  layout->addWidget(searchPanel_);
  searchPanel_->hide();
  RestoreDefaultSpellLang();

  // This typing font serves until AfterConstruction replaces it with a clone of the default text
  // style.
  std::unique_ptr<TFontInfo>& typingFont = context_->TypingFont;
  typingFont = editor_->Style()->CreateTextStyle();
  typingFont->FontName = defaultFont.Name;
  typingFont->Size = defaultFont.Size;
  typingFont->Style = defaultFont.Style;
  typingFont->Color = defaultFont.Color;
  typingFont->Unicode = true;
  ResetFormatPainter();
  HelpLinksEnabled = isDebugMode();
  // The features are installed before AfterConstruction, because that reaches them through
  // Setoptions, ApplyConfiguration and UpdateState.
  features_ = createRichMemoFeatures();
  for (const auto& feature : features_) feature->Install(*context_);

  AfterConstruction();
}

// Turns the command table into actions. Debug-only commands get no action outside debug mode,
// which is one reason why code that looks an action up by its tag tests the result for null.
void TvdRichMemo::CreateActions() {
  const bool debug = isDebugMode();
  for (const TvdRichMemoCommandDef& def : richMemoActionTable()) {
    if (def.DebugOnly && !debug) continue;
    auto* action = new TvdRichMemoCommandAction(def, actionList_);
    connect(action, &QAction::triggered, this, [this, action] {
      // The handler is read when the action is triggered, not when it is connected, so the one
      // connection serves the whole table. The last group of cases runs nothing from here.
      switch (action->Handler) {
        case TvdRichMemoHandler::Font:
          ExecuteFontCommand(action);
          break;
        case TvdRichMemoHandler::Paragraph:
          ExecuteParagraphCommand(action);
          break;
        case TvdRichMemoHandler::List:
          ExecuteListCommand(action);
          break;
        case TvdRichMemoHandler::Dispatcher:
          ExecuteCommand(action);
          break;
        case TvdRichMemoHandler::Search:
          ToggleSearchBar();
          break;
        case TvdRichMemoHandler::ChangeCase:
        case TvdRichMemoHandler::ConvertLayout:
        case TvdRichMemoHandler::Spelling:
        case TvdRichMemoHandler::None:
          break;
      }
    });
  }
}

void TvdRichMemo::CreateEditor() {
  editor_ = new TvdRichViewEdit(this, this, false, actionList_);
  context_->SetEditor(editor_);
  editor_->setProperty(kMemoProperty, QVariant::fromValue<QObject*>(this));
  // The editor owns its style sheet: a load puts a new one in its place.
  auto sheet = std::make_unique<TvdRichMemoRVStyle>();
  sheet->UseSound = false;
  editor_->SetStyle(sheet.release(), true);
  editor_->setFont(QFont(QString::fromStdU16String(context_->defaultFont.Name), context_->defaultFont.Size));
  editor_->setContextMenuPolicy(Qt::DefaultContextMenu);
  // Both the editor and its viewport are watched: in a Qt scroll area the keys and the focus go to
  // the area itself, while mouse and drag events arrive at the viewport.
  editor_->installEventFilter(this);
  editor_->viewport()->installEventFilter(this);
  editor_->setAcceptDrops(true);
  // A text change goes through EditorChange, which also marks the memo modified and tells the
  // features. Caret and style changes just ask for a refresh, as they leave the document as it is.
  connect(editor_, &TRichViewEdit::changed, this, [this] { EditorChange(); });
  connect(editor_, &TRichViewEdit::caretMoved, this, [this] { RequestStateUpdate(); });
  connect(editor_, &TRichViewEdit::currentTextStyleChanged, this, [this] { RequestStateUpdate(); });
  connect(editor_, &TRichViewEdit::currentParaStyleChanged, this, [this] { RequestStateUpdate(); });
}

void TvdRichMemo::AfterConstruction() {
  getRichMemoManager().RegisterMemo(this);
  editor_->BeginUpdate();
  {
    // The guard closes the update when the block ends, also if a step in it throws, so the editor
    // is not left locked. ApplyConfiguration and UpdateState then run after the update is closed.
    TScopeGuard endUpdateOnExit([this] { editor_->EndUpdate(); });
    // Passes the stored options through their own setter, so that the menus, the actions, the
    // editor and the features take on the initial values.
    Setoptions(context_->options);
    TRVStyle* style = editor_->Style();
    style->TextStyles.Clear();
    style->ParaStyles.Clear();
    style->ListStyles.Clear();
    editor_->setLayoutDirection(Qt::LeftToRight);

    const TFont& defaultFont = context_->defaultFont;
    // The sheet was just cleared, so this style gets index 0, the entry that ApplyDefaultFont
    // later changes through TextStyles[0].
    TFontInfo& text = style->TextStyles.Add();
    text.FontName = defaultFont.Name;
    text.Size = defaultFont.Size;
    text.Style = defaultFont.Style;
    text.Color = defaultFont.Color;
    text.Charset = DEFAULT_CHARSET;
    text.BaseStyleNo = -1;
    text.Standard = true;
    text.Unicode = true;
    validateRVInfoBidiMode(text, rvbdUnspecified);

    TParaInfo& para = style->ParaStyles.Add();
    para.BaseStyleNo = -1;
    para.Standard = true;
    if (TvdRichMemoManager::GetRightToLeftDefault()) {
      para.Alignment = rvaRight;
      para.BiDiMode = rvbdRightToLeft;
    } else {
      para.Alignment = rvaLeft;
      para.BiDiMode = rvbdLeftToRight;
    }
    // The context gets clones, so its defaults and its typing font do not change along with the
    // sheet's own entries, and they outlive a sheet that a load replaces.
    context_->DefaultTextStyle = text.Clone();
    context_->DefaultParaStyle = para.Clone();
    context_->TypingFont = text.Clone();
    // The styles were replaced underneath the document, so its formats are refreshed before the
    // update ends.
    editor_->Document().RefreshFormats();
  }
  ApplyConfiguration(true);
  UpdateState();
  stateUpdatePending_ = true;
}

TvdRichMemo::~TvdRichMemo() {
  // From here on RequestStateUpdate and UpdateState return at once, so focus or change events
  // raised during the teardown do not touch widgets that are going away.
  destroying_ = true;
  if (TvdRichMemoManager* manager = richMemoManagerIfExists()) manager->UnregisterMemo(this);
  FreePictureList();
  // The toolbar's boxes go with the widget, after the context: a box that loses the focus as it goes (the
  // memo closed while the focus is in one) must not apply its text to a memo that is gone.
  if (fontSizeCombo_) {
    fontSizeCombo_->disconnect(this);
    fontSizeCombo_->lineEdit()->disconnect(this);
  }
  // The features go first: the spelling pass reads the editor until it is shut down.
  features_.clear();
  // The editor works without its memo while it goes, and its events no longer reach the memo: while it is
  // being destroyed it is no longer a scroll area.
  editor_->DetachMemo();
  editor_->viewport()->removeEventFilter(this);
  editor_->removeEventFilter(this);
  context_->SetEditor(nullptr);
  // Deleted here and not left to QWidget, whose destructor removes the remaining children after
  // this class's members, context_ among them, are already gone. The context drops its pointer
  // first.
  delete editor_;
  editor_ = nullptr;
}

// ---- Properties ---------------------------------------------------------------------------------------------

void TvdRichMemo::SetmemoType(TvdRichMemoType value) {
  // Setting the current type again is accepted quietly. A different value other than
  // rmtRichViewEdit throws before anything is stored, so the memo keeps its type.
  if (value == context_->memoType) return;
  if (value != rmtRichViewEdit) throw VDRichMemoException(kNotImplemented);
  context_->memoType = value;
}

// Stores the options and pushes them to the widgets that depend on them. It does not return early
// on an unchanged value, because AfterConstruction calls it with the options already stored to
// bring everything in line. Items and actions that do not exist are skipped.
void TvdRichMemo::Setoptions(TvdRichMemoOptions value) {
  context_->options = value;
  const bool images = HasOption(rmoEnableImages);
  if (insertImageItem_) insertImageItem_->setVisible(images);
  if (backgroundMenuAction_) backgroundMenuAction_->setVisible(images);
  if (TvdRichMemoCommandAction* action = ActionByTag(kCmdInsertImage)) action->setVisible(images);
  // Switching images off also takes the background picture out of the document. Switching them on
  // again does not bring it back.
  if (!images && editor_) {
    editor_->Document().BackgroundStyle = bsNoBitmap;
    editor_->viewport()->update();
  }
  const bool body = HasOption(rmoEnableBodyBackgroundOptions);
  if (TvdRichMemoCommandAction* action = ActionByTag(kCmdDocumentColor)) action->setVisible(body);
  if (TvdRichMemoCommandAction* action = ActionByTag(kCmdInsertBackgroundImage)) action->setVisible(body);
  if (documentColorItem_) documentColorItem_->setVisible(body);
  for (const auto& feature : features_) feature->OptionsChanged(*context_);
  UpdateCopyOptions();
}

void TvdRichMemo::UpdateCopyOptions() {
  // What a copy of the document carries: text and paragraph styles always, pictures and smileys only when
  // the memo allows them; read by the clipboard and the document writers.
  copyOptions_.SaveTextStyles = true;
  copyOptions_.SaveParaStyles = true;
  copyOptions_.SaveControlsBody = false;
  copyOptions_.SavePicturesBody = HasOption(rmoEnableImages);
  copyOptions_.SaveSmiles = HasOption(rmoEnableSmiles);
}

void TvdRichMemo::SetreadOnly(bool value) {
  if (value == readOnly_) return;
  readOnly_ = value;
  // The value is stored even when there is no editor. An editor that already agrees needs no
  // update, and then the toolbar is left alone too.
  if (!editor_ || editor_->ReadOnly() == value) return;
  BeginUpdate();
  // The selection is read before the switch and put back after EndUpdate. GetSelection answers -1
  // four times when there is none to read, and the test at the end then skips the restore.
  int i1 = -1, o1 = -1, i2 = -1, o2 = -1;
  GetSelection(i1, o1, i2, o2);
  editor_->SetReadOnly(value);
  // The toolbar follows the read-only state here, whatever SettoolbarVisible chose before.
  if (toolbar_) toolbar_->setVisible(!value);
  EndUpdate();
  if (i1 >= 0 && o1 >= 0 && i2 >= 0 && o2 >= 0) SetSelection(i1, o1, i2, o2);
}

void TvdRichMemo::SettemplatesVisible(bool value) {
  templatesVisible_ = value;
  RequestStateUpdate();
}

// isHidden tells whether the toolbar itself was hidden, so the answer is also true while the memo
// is not yet on the screen, when isVisible would say false.
bool TvdRichMemo::toolbarVisible() const { return toolbar_ && !toolbar_->isHidden(); }

void TvdRichMemo::SettoolbarVisible(bool value) {
  if (toolbar_) toolbar_->setVisible(value);
}

void TvdRichMemo::SetdefaultFont(const TFont& font) {
  context_->defaultFont = font;
  ApplyDefaultFont();
}

void TvdRichMemo::ApplyDefaultFont() {
  TRVStyle* style = editor_ ? editor_->Style() : nullptr;
  // An existing text keeps its look: the new default reaches the style sheet while the document is
  // empty, and otherwise it is just stored in the context.
  if (!IsEmpty() || !style || style->TextStyles.Count() == 0) return;
  const TFont& defaultFont = context_->defaultFont;
  TFontInfo& text = style->TextStyles[0];
  text.FontName = defaultFont.Name;
  text.Size = defaultFont.Size;
  text.Style = defaultFont.Style;
  text.Color = defaultFont.Color;
  validateRVInfoBidiMode(text, rvbdUnspecified);
  style->Changed();
  editor_->setFont(QFont(QString::fromStdU16String(defaultFont.Name), defaultFont.Size));
  // The context's copies were cloned from the sheet and do not follow it, so both are brought up
  // to date here. Without this, typing would go on in the previous default font.
  if (context_->DefaultTextStyle) context_->DefaultTextStyle->Assign(text);
  context_->TypingFont = text.Clone();
  if (editor_) editor_->Document().RefreshFormats();
}

void TvdRichMemo::SetformStorage(TvdFormStorage* storage) {
  formStorage_ = storage;
  if (context_->FontNameCombo) context_->FontNameCombo->SetFormStorage(storage);
}

void TvdRichMemo::SetattachmentDropTarget(TvdExternalDropTarget* target) { context_->attachmentDropTarget = target; }

TvdRichMemoRVStyle* TvdRichMemo::Style() const { return context_->Style(); }

// ---- State --------------------------------------------------------------------------------------------------

void TvdRichMemo::BeginUpdate() {
  // Calls may nest. The depth is counted here, and the editor is told of each call as well, so
  // every BeginUpdate needs its EndUpdate.
  ++updateDepth_;
  if (editor_) editor_->BeginUpdate();
}

void TvdRichMemo::EndUpdate() {
  // The depth stops at zero, so an unmatched EndUpdate does not make it negative and spoil the
  // count for the next pair.
  if (updateDepth_ > 0) --updateDepth_;
  if (editor_) editor_->EndUpdate();
  RequestStateUpdate();
}

// Merges many requests into one refresh. stateUpdatePending_ is true while a new event may be
// posted and false once one is queued: of three caret moves in a row, the first clears it and
// posts, and the other two find it false and do nothing. UpdateState or a paint sets it again.
// Before the memo's window is created, the refresh runs at once instead.
void TvdRichMemo::RequestStateUpdate() {
  if (destroying_) return;
  if (testAttribute(Qt::WA_WState_Created)) {
    if (stateUpdatePending_) {
      stateUpdatePending_ = false;
      QCoreApplication::postEvent(this, new QEvent(kStateUpdateEvent));
    }
  } else {
    UpdateState();
  }
}

// Answers whether the focus is in the text, the toolbar or the search panel. editorOnly is set in
// every case and is true for the text alone, which lets UpdateState keep the narrower answer in
// editorFocused_.
bool TvdRichMemo::MemoCountsAsFocused(bool& editorOnly) const {
  QWidget* focus = QApplication::focusWidget();
  editorOnly = focus && editor_ && (focus == editor_ || focus == editor_->viewport());
  if (editorOnly) return true;
  if (!focus) return false;
  // The toolbar's items (the font boxes, and the buttons the keyboard reaches), also while a box's list is
  // open: the list is a window of its own inside the box, so the walk goes past window bounds.
  for (const QWidget* widget = focus; widget != nullptr; widget = widget->parentWidget()) {
    if (widget == toolbar_) return true;
  }
  return searchPanel_ && searchPanel_->isAncestorOf(focus);
}

void TvdRichMemo::UpdateState() {
  // Set before the early returns, so that a refresh that finds no editor or no style sheet still
  // lets a later request post its event. Requests raised by the steps below can queue a new
  // refresh too.
  stateUpdatePending_ = true;
  if (!editor_ || destroying_) return;
  const TRVStyle* sheet = editor_->Style();
  if (!sheet) return;

  const TFontInfo* text = sheet->TextStyles.Item(editor_->CurTextStyleNo());

  // While the user types in the size box its text is left alone, or a refresh would overwrite a
  // half-typed number.
  if (text && fontSizeCombo_ && !fontSizeCombo_->hasFocus()) {
    const QString size = QString::number(text->Size);
    // The list's entry too, where it has one: the box takes a text that differs from its entry, when it loses
    // the focus (its list opened, the memo closed), as a size chosen for the selection.
    const int entry = fontSizeCombo_->findText(size);
    if (entry >= 0 && fontSizeCombo_->currentIndex() != entry) fontSizeCombo_->setCurrentIndex(entry);
    if (fontSizeCombo_->currentText() != size) fontSizeCombo_->setEditText(size);
  }
  if (text && context_->FontNameCombo) {
    const QString name = QString::fromStdU16String(text->FontName);
    if (context_->FontNameCombo->Text() != name) context_->FontNameCombo->SetText(name);
  }

  bool editorOnly = false;
  const bool focused = MemoCountsAsFocused(editorOnly);
  editorFocused_ = editorOnly;
  if (languagesMenuAction_) languagesMenuAction_->setEnabled(focused);
  // Each action is enabled or disabled once per refresh: one switched off and on again would tell its toolbar
  // button, its menu entries and the shortcut map twice, at every key.
  std::unordered_map<const QAction*, bool> decided;
  const auto decide = [&](int tag, bool on) {
    if (const TvdRichMemoCommandAction* action = ActionByTag(tag)) decided[action] = on;
  };
  // Without the focus nothing is decided here, and the loop below then switches these commands
  // off, because an action missing from the map takes the value of focused.
  if (focused) {
    decide(kCmdUndo, editor_->CanUndo());
    decide(kCmdRedo, editor_->CanRedo());
    const bool canCopy = editor_->SelectionExists();
    decide(kCmdCopy, canCopy);
    decide(kCmdCut, canCopy && !editor_->ReadOnly());
    const TvdClipboardOffer& offer = clipboardOffer();
    // Paste needs content in the memo's own format, or URLs together with someone to take them.
    // With URLs alone and neither a drop target nor OnPasteFiles, it stays disabled.
    const bool canPaste =
        offer.MemoFormat || (offer.Urls && (context_->attachmentDropTarget || context_->OnPasteFiles));
    decide(kCmdPaste, canPaste);
    decide(kCmdPasteSpecial, offer.MemoFormat);
  }
  // Commands the memo has nothing to run with, offered in no menu: never enabled, so that their shortcuts too
  // promise nothing (see the miscellaneous menu and the context menu).
  for (const int tag : {kCmdSaveRVF, kCmdLoadRVF, kCmdPasteQuotedName}) decide(tag, false);
  decide(kCmdTemplatesMenu, focused && templatesVisible_);
  decide(kCmdSetupTemplates, focused && templatesVisible_);
  // The templates' own actions are set below, once their visibility is known.
  for (const TvdRichMemoCommandAction* action : context_->Templates.Actions)
    decided.emplace(action, action->isEnabled());
  // Applies the decisions in a single pass. With the focus in the text and nothing selected, Copy
  // is in the map as false and is disabled, while a command that is not in the map is enabled.
  for (TvdRichMemoCommandAction* action : actions_.Actions()) {
    const auto it = decided.find(action);
    action->setEnabled(it != decided.end() ? it->second : focused);
  }
  if (fontSizeCombo_) fontSizeCombo_->setEnabled(focused);
  if (context_->FontNameCombo) context_->FontNameCombo->setEnabled(focused);

  // The features come after the loop, so the loop does not overwrite what they set on an action in
  // this refresh.
  for (const auto& feature : features_) feature->RefreshState(*context_);

  UpdateTemplateStates(focused);

  if (TvdRichMemoCommandAction* action = ActionByTag(kCmdEditHelpLink)) {
    const TvdRichMemoManager* manager = richMemoManagerIfExists();
    action->setVisible(HelpLinksEnabled && manager && manager->HelpTopics());
  }

  UpdateTemplateStates(focused);
  // The loop over the actions left these as they were. Their enabled state is settled here, after
  // the hooks have run, because a template action that is not visible must not be enabled either.
  for (TvdRichMemoCommandAction* action : context_->Templates.Actions) {
    bool visible = action->isVisible();
    for (const auto& hook : VisibilityHooks) hook(*this, action->Tag, visible);
    action->setVisible(visible);
    action->setEnabled(visible && focused);
  }

  if (context_->PainterItem) {
    const TvdRichMemoCommandAction* painter = ActionByTag(kCmdFormatPainter);
    context_->PainterItem->setChecked(painter && painter->isChecked());
  }
  // Sent last, so that listeners see the toolbar and the menus in their new state.
  emit stateUpdated();
}

void TvdRichMemo::UpdateTemplateStates(bool focused) {
  TvdRichMemoCommandAction* templates = ActionByTag(kCmdTemplatesMenu);
  if (templates) {
    templates->setVisible(templatesVisible_);
    templates->setEnabled(focused && templatesVisible_);
  }
  if (context_->TemplatesMenu) context_->TemplatesMenu->menuAction()->setVisible(templatesVisible_);
  if (context_->TemplatesMenu) context_->TemplatesMenu->menuAction()->setEnabled(focused && templatesVisible_);
  if (TvdRichMemoCommandAction* setup = ActionByTag(kCmdSetupTemplates))
    setup->setEnabled(focused && templatesVisible_);
  // This entry is found by its caption, so the text here must match the command table. It stands
  // in for the templates menu and is shown just when that menu's action is missing or hidden.
  if (TvdRichMemoCommandAction* commands = actions_.FindByCaption(QStringLiteral("Template commands")))
    commands->setVisible(!(templates && templates->isVisible()));
}

void TvdRichMemo::ApplyConfiguration(bool force) {
  (void)force;
  if (!editor_) return;
  BuildLanguagesMenu();
  TvdRichMemoContext& context = *context_;
  // These settings are fixed values and not read from the configuration, so a later call puts back
  // whatever was changed in the context meanwhile.
  context.AutoIndent = false;
  context.AutoCorrect = true;
  context.ReplaceLowercaseI = false;
  context.SkipKnownWords = false;
  context.CorrectTwoInitialCaps = true;
  context.CorrectCapsLock = true;
  context.CapitalizeSentences = true;
  context.CapitalizeParagraphs = false;
  context.SmileyExportMode = 2;

  // The option bits are changed in a local copy and handed to Setoptions once, so the menus and
  // the features see the finished set and no state in between. Options not named below keep their
  // value.
  TvdRichMemoOptions value = context.options;
  auto apply = [&value](TvdRichMemoOption option, bool on) {
    if (on)
      value |= rmo(option);
    else
      value &= static_cast<TvdRichMemoOptions>(~rmo(option));
  };
  apply(rmoEnableSmiles, getConfBoolEx(u"editor:Smiles:EnableSmiles", true));
  apply(rmoEnableSmileAnimation, getConfBoolEx(u"editor:Smiles:EnableSmileAnimation", true));
  apply(rmoAutoReplaceSmilesOnPaste, getConfBoolEx(u"editor:Smiles:AutoReplacesOnPaste", true));
  AutoTextToLink = getConfBoolEx(u"editor:Links:AutoTextToLink", true);
  SetTypingUseDefFont(getConfBoolEx(kTypingUseDefFontKey, true));
  SetPastingUseDefFont(getConfBoolEx(kPastingUseDefFontKey, true));
  Setoptions(value);
  for (const auto& feature : features_) feature->ApplyConfiguration(*context_, force);
  if (editor_->isVisible()) editor_->viewport()->update();
}

void TvdRichMemo::SetTypingUseDefFont(bool value) {
  context_->TypingUseDefFont = value;
  // Switching the setting off leaves the typing font as it is; just switching it on resets the
  // name, size, style and colour.
  if (TFontInfo* typingFont = context_->TypingFont.get(); value && typingFont) {
    // Typing starts again from the memo's default font.
    const TFont& defaultFont = context_->defaultFont;
    typingFont->FontName = defaultFont.Name;
    typingFont->Size = defaultFont.Size;
    typingFont->Style = defaultFont.Style;
    typingFont->Color = defaultFont.Color;
  }
  if (typingDefaultItem_) typingDefaultItem_->setChecked(value);
}

void TvdRichMemo::SetPastingUseDefFont(bool value) {
  context_->PastingUseDefFont = value;
  if (pastingDefaultItem_) pastingDefaultItem_->setChecked(value);
}

void TvdRichMemo::InvalidateToolbar() {
  UpdateColorImages();
  if (toolbar_) toolbar_->update();
}

// Compares addresses and does not look into the object, so a pointer of unknown type can be asked
// about. Null answers false.
bool TvdRichMemo::HoldsDocumentObject(const void* object) const {
  return object && editor_ && object == static_cast<const void*>(&editor_->Document());
}

// ---- Events -------------------------------------------------------------------------------------------------

bool TvdRichMemo::event(QEvent* e) {
  if (e->type() == kStateUpdateEvent) {
    // The refresh goes once more to the end of the queue, behind the paint the key that asked for it posted
    // meanwhile: the key shows first and the toolbar follows it in the same turn.
    QCoreApplication::postEvent(this, new QEvent(kStateUpdateBehindPaintEvent), Qt::LowEventPriority);
    return true;
  }
  // The second step does the work. The first merely posts this event at low priority, which Qt
  // delivers after the events of normal priority that are already waiting.
  if (e->type() == kStateUpdateBehindPaintEvent) {
    UpdateState();
    return true;
  }
  // A paint lets a new request post again, even if an earlier refresh is still in the queue.
  if (e->type() == QEvent::Paint) stateUpdatePending_ = true;
  return QWidget::event(e);
}

// Returning true keeps an event from the watched widget. Steps that just react to an event, such
// as a resize or a focus change, fall through to the base class, so the widget still gets it.
bool TvdRichMemo::eventFilter(QObject* watched, QEvent* e) {
  // The keyboard's road between the text and the toolbar.
  auto* widget = qobject_cast<QWidget*>(watched);
  const bool inText = editor_ && watched == editor_;
  const bool onToolbar = toolbar_ && widget && widget != toolbar_ && toolbar_->isAncestorOf(widget);
  if ((inText || onToolbar) && (e->type() == QEvent::KeyPress || e->type() == QEvent::KeyRelease)) {
    auto* key = static_cast<QKeyEvent*>(e);
    const bool plain = (key->modifiers() & ~(Qt::KeypadModifier | Qt::AltModifier)) == Qt::NoModifier;
    if (e->type() == QEvent::KeyPress) {
      // True from the press of Alt until another key is pressed. Alt down sets it, and its
      // auto-repeat keeps it; in Alt+F the F clears it, so releasing Alt afterwards does not move
      // the focus.
      altAlone_ =
          key->key() == Qt::Key_Alt && plain && !key->isAutoRepeat() ? true : (altAlone_ && key->isAutoRepeat());
      if (inText && key->key() == Qt::Key_F10 && key->modifiers() == Qt::NoModifier) {
        FocusToolbar();
        return true;
      }
      // The walk below stops at the toolbar's direct child. It cannot run past the top, because
      // onToolbar has already established that the toolbar is an ancestor of the widget.
      if (onToolbar) {
        // A box's edit stands for its box.
        QWidget* item = widget;
        while (item->parentWidget() != toolbar_) item = item->parentWidget();
        if (ToolbarKeyPress(item, *key)) return true;
      }
    } else if (key->key() == Qt::Key_Alt && altAlone_ && !key->isAutoRepeat()) {
      // Alt was pressed and released with nothing in between, so the focus changes sides: from the
      // text to the toolbar, or from the toolbar back to the text.
      altAlone_ = false;
      if (inText) {
        FocusToolbar();
      } else {
        FocusEditor();
      }
      return true;
    }
  } else if (e->type() == QEvent::MouseButtonPress || e->type() == QEvent::FocusOut) {
    // A click or a loss of focus while Alt is down ends the gesture. With Alt+Tab the window loses
    // the focus, and a later release of Alt must not move it.
    altAlone_ = false;
  }
  if (searchPanel_ && watched == searchPanel_ && e->type() == QEvent::Resize) placeSearchPanelButtons();
  // The bar's keys work in both of its boxes: Enter searches, Ctrl+R and Ctrl+F toggle the row and the bar
  // from the replace box too.
  if (((searchEdit_ && watched == searchEdit_) || (replaceEdit_ && watched == replaceEdit_)) &&
      e->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(e);
    // Key events start out accepted, so the event is ignored first. If it is accepted afterwards,
    // SearchBarKeyPress has used the key, and the box must not see it as well.
    key->ignore();
    SearchBarKeyPress(*key);
    if (key->isAccepted()) return true;
  }
  // The toolbar itself is the watched object just for presses on its bare area, since its buttons
  // and boxes receive their own. Such a click gives the focus back to the text.
  if (toolbar_ && watched == toolbar_ && e->type() == QEvent::MouseButtonPress) FocusEditor();
  if ((overflowButton_ && watched == overflowButton_ && e->type() == QEvent::MouseButtonPress) ||
      (toolbar_ && watched == toolbar_ && e->type() == QEvent::Resize))
    HookToolbarOverflow();
  // An item shown or hidden may leave two separators side by side.
  if (toolbar_ && watched == toolbar_ && e->type() == QEvent::ActionChanged &&
      !static_cast<QActionEvent*>(e)->action()->isSeparator())
    HideDoubleToolbarSeparators();
  if (editor_ && (watched == editor_ || watched == editor_->viewport())) {
    switch (e->type()) {
      case QEvent::FocusIn:
      case QEvent::FocusOut:
        RequestStateUpdate();
        break;
      case QEvent::DragEnter:
      case QEvent::DragMove:
      case QEvent::DragLeave:
      case QEvent::Drop:
        // True means that the memo has dealt with the files. On false the editor handles the drag
        // itself, for example for moved text.
        if (forwardDragEvent(e)) return true;
        break;
      default:
        break;
    }
  }
  return QWidget::eventFilter(watched, e);
}

// ---- Dropped files ------------------------------------------------------------------------------------------

bool TvdRichMemo::forwardDragEvent(QEvent* e) {
  TvdExternalDropTarget* target = context_->attachmentDropTarget;
  switch (e->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
      // QDragEnterEvent derives from QDragMoveEvent, so this cast is right for both cases.
      auto* drag = static_cast<QDragMoveEvent*>(e);
      // Drags without files (text, pictures) are the editor's own.
      if (TvdExternalDropTarget::FilesOf(drag->mimeData()).empty()) return false;
      // With nobody to take the files, the drag stays with the editor.
      if (!target && !context_->OnDropFiles) return false;
      // Without a drop target the proposed action stands, so a memo that has just OnDropFiles
      // accepts what the source offers.
      Qt::DropAction effect = drag->proposedAction();
      if (target) {
        if (e->type() == QEvent::DragEnter)
          target->DragEnter(drag->mimeData(), drag->modifiers(), drag->position().toPoint(), effect);
        else
          target->DragOver(drag->modifiers(), drag->position().toPoint(), effect);
      }
      if (effect == Qt::IgnoreAction) {
        drag->ignore();
      } else {
        drag->setDropAction(effect);
        drag->accept();
      }
      // Also returned for a refused drag, so that the editor does not accept the files after the
      // target has said no.
      return true;
    }
    case QEvent::DragLeave:
      if (target) target->DragLeave();
      // The editor has to hear of the leave as well, because it may have been following the drag
      // itself.
      return false;
    case QEvent::Drop: {
      auto* drop = static_cast<QDropEvent*>(e);
      const std::vector<std::u16string> files = TvdExternalDropTarget::FilesOf(drop->mimeData());
      if (files.empty() || (!target && !context_->OnDropFiles)) return false;
      Qt::DropAction effect = drop->proposedAction();
      // The target and OnDropFiles both get the files when both are set, the target first.
      if (target) target->Drop(drop->mimeData(), drop->modifiers(), drop->position().toPoint(), effect);
      if (context_->OnDropFiles) context_->OnDropFiles(*this, files);
      // The memo keeps the drop even when the target answers Qt::IgnoreAction: the source is then
      // told that the files were copied.
      drop->setDropAction(effect == Qt::IgnoreAction ? Qt::CopyAction : effect);
      drop->accept();
      return true;
    }
    default:
      return false;
  }
}

// ---- Focus and selection -----------------------------------------------------------------------------------

void TvdRichMemo::FocusEditor() {
  // Does nothing while the editor is hidden or disabled, so the focus stays where it is.
  if (editor_ && editor_->isVisible() && editor_->isEnabled()) editor_->setFocus(Qt::OtherFocusReason);
}

void TvdRichMemo::GetSelection(int& startItem, int& startOffset, int& endItem, int& endOffset) const {
  // The four values are set first, so a caller gets -1 for each when there is no editor or the
  // document is empty.
  startItem = startOffset = endItem = endOffset = -1;
  if (!editor_ || editor_->ItemCount() == 0) return;
  editor_->GetSelectionBounds(startItem, startOffset, endItem, endOffset);
}

void TvdRichMemo::SetSelection(int startItem, int startOffset, int endItem, int endOffset) {
  if (!editor_) return;
  std::lock_guard guard(context_->Lock());
  // Positions outside the document are dropped without changing the selection. With 3 items the
  // last index is 2, so an endItem of 3 is refused. Offsets are checked here just for being
  // negative. The lock is held from the count to the call that uses it.
  const int count = editor_->ItemCount();
  if (startItem < 0 || startOffset < 0 || endItem < 0 || endOffset < 0 || startItem >= count || endItem >= count)
    return;
  editor_->SetSelectionBounds(startItem, startOffset, endItem, endOffset);
}

bool TvdRichMemo::HasSelection() const { return editor_ && editor_->SelectionExists(); }

std::u16string TvdRichMemo::GetSelectedText() const { return editor_ ? editor_->GetSelText() : std::u16string(); }

void TvdRichMemo::SelectAllText() {
  if (!editor_) return;
  editor_->SelectAll();
  editor_->viewport()->update();
}

void TvdRichMemo::Undo() {
  if (CanEdit() && editor_->CanUndo()) editor_->undo();
}

void TvdRichMemo::Redo() {
  if (CanEdit() && editor_->CanRedo()) editor_->redo();
}

void TvdRichMemo::ResetFormatPainter() { context_->ResetFormatPainter(); }

// ---- What the editor hands to its memo ---------------------------------------------------------------------

void TvdRichMemo::EditorFocusChanged(bool) { RequestStateUpdate(); }

void TvdRichMemo::CopyToClipboard(bool cut) {
  if (editor_ && context_->OnCopy) context_->OnCopy(*context_, cut);
}

void TvdRichMemo::PasteFromClipboard() {
  // The work itself belongs to the OnPaste handler, and without one nothing happens. Pasting
  // changes the text, so CanEdit is asked first, which copying does not do.
  if (CanEdit() && context_->OnPaste) context_->OnPaste(*context_);
}

TvdRichMemoAction* TvdRichMemo::FormatPainterAction() const { return ActionByTag(kCmdFormatPainter); }

TvdFormatPainterState TvdRichMemo::FormatPainterState() const {
  TvdFormatPainterState state;
  state.ParaStyle = context_->PainterParaStyle;
  state.ListNo = context_->PainterListNo;
  state.ListLevel = context_->PainterListLevel;
  state.Once = context_->PainterOnce;
  return state;
}

QMenu* TvdRichMemo::EditorPopupMenu() const {
  // An empty menu counts as none, so the caller gets null and has no blank popup to show.
  return contextMenu_ && !contextMenu_->isEmpty() ? contextMenu_ : nullptr;
}

void TvdRichMemo::SetPopupShowing(bool showing) { context_->PopupShowing = showing; }

void* TvdRichMemo::LinkSender() { return this; }

void TvdRichMemo::EditorChange() {
  // With NotifyChanges off, a change neither marks the memo modified nor emits onChange. The
  // features are told in both cases, because what they keep about the document must follow the
  // text.
  if (NotifyChanges) {
    Modified = true;
    RequestStateUpdate();
    emit onChange();
  }
  for (const auto& feature : features_) feature->DocumentChanged(*context_);
}

}  // namespace vd
