// The memo's templates feature: the templates menu, inserting templates, the "Commands" menu.
//
// A template's placeholders are looked for only in what the template inserted: the inserted range is held
// by two text cursors of the document (the start one stays in front of what goes in at its place, the end
// one moves behind it), so replacements inside the range move its end, and the user's own text around it,
// "%" signs included, is never touched.
#include "lib/richmemo/vdRichMemoTemplates.h"

#include <QEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <bit>

#include "lib/common/tools.h"
#include "lib/common/vdDateUtils.h"
#include "lib/common/vdFormatSettings.h"
#include "lib/common/vdScopeGuard.h"
#include "lib/common/vdStrUtils.h"
#include "lib/common/vdStreams.h"
#include "lib/richview/style/vdRVStyleVDF.h"
#include "lib/richmemo/edit/vdRichMemoException.h"
#include "lib/richmemo/edit/vdRichViewEdit.h"
#include "lib/richmemo/spell/Templates.h"
#include "lib/richmemo/spell/vdRichMemoManager.h"
#include "lib/richmemo/vdRichMemoLoading.h"
#include "lib/richview/engine/RVData.h"
#include "lib/richview/engine/ui/RichViewEdit.h"
#include "lib/richview/vdRVExport.h"
#include "lib/richview/vdRVLoaders.h"
#include "lib/text/tagUtils.h"
#include "platform/CodePage.h"

namespace vd {

namespace {

// The template action that a templates-menu item stands for.
const char kTemplateActionProperty[] = "vdTemplateAction";
// The fixed items of the "Commands" menu, by tag.
constexpr int kCommandCursor = -1;
constexpr int kCommandDate = 1;
constexpr int kCommandTime = 2;
constexpr int kCommandUser = 3;

QString templateText(std::u16string_view text) {
  return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}
// A caption shows "&" itself instead of taking it as the access key.
QString caption(std::u16string_view text) { return templateText(text).replace(u'&', QStringLiteral("&&")); }

std::u16string GetInsertMethodTxt(int mode) {
  switch (mode) {
    case kTemplateReplace: return u"Replace";
    case kTemplateTop: return u"Top";
    case kTemplateBottom: return u"Bottom";
    case kTemplateCursor: return u"Cursor";
    default: return {};
  }
}

// A shortcut as the class library packs it (virtual key, 0x2000 Shift, 0x4000 Ctrl, 0x8000 Alt) as a key
// sequence; none for keys without a counterpart.
QKeySequence keySequenceOf(uint16_t hotKey) {
  const int vk = hotKey & 0xFF;
  int key = 0;
  if ((vk >= '0' && vk <= '9') || (vk >= 'A' && vk <= 'Z')) {
    key = vk;  // Qt's codes of digits and letters are the same
  } else if (vk >= 0x70 && vk <= 0x87) {
    key = Qt::Key_F1 + (vk - 0x70);
  } else {
    static const std::pair<int, int> kKeys[] = {
        {0x08, Qt::Key_Backspace}, {0x09, Qt::Key_Tab},      {0x0D, Qt::Key_Return}, {0x1B, Qt::Key_Escape},
        {0x20, Qt::Key_Space},     {0x21, Qt::Key_PageUp},   {0x22, Qt::Key_PageDown}, {0x23, Qt::Key_End},
        {0x24, Qt::Key_Home},      {0x25, Qt::Key_Left},     {0x26, Qt::Key_Up},     {0x27, Qt::Key_Right},
        {0x28, Qt::Key_Down},      {0x2D, Qt::Key_Insert},   {0x2E, Qt::Key_Delete}};
    for (const auto& [code, qtKey] : kKeys)
      if (code == vk) key = qtKey;
  }
  if (key == 0) return {};
  Qt::KeyboardModifiers modifiers;
  if (hotKey & 0x2000) modifiers |= Qt::ShiftModifier;
  if (hotKey & 0x4000) modifiers |= Qt::ControlModifier;
  if (hotKey & 0x8000) modifiers |= Qt::AltModifier;
  return QKeySequence(QKeyCombination(modifiers, static_cast<Qt::Key>(key)));
}

TTemplate* templateOf(const TvdRichMemoAction* action) {
  return action ? static_cast<TTemplate*>(action->Data.value<void*>()) : nullptr;
}

std::u16string memoContext(const TvdRichMemoContext& context) {
  return platform::toWide(context.Templates.DefaultTemplate);
}

// What a template may bring into the memo: tables, pictures and smileys by the memo's options.
TvdRichViewLoaderParameters loaderOptions(const TvdRichMemoContext& context) {
  TvdRichViewLoaderParameters options;
  options.AllowTables = context.HasOption(rmoEnableTables);
  options.AllowImages = context.HasOption(rmoEnableImages);
  options.AllowSmiles = context.HasOption(rmoEnableSmiles);
  options.Fonts = context.Fonts;
  return options;
}

// The part of the document a template inserted.
struct TTemplateRange {
  explicit TTemplateRange(QTextDocument* document) : start(document), end(document) {
    start.setKeepPositionOnInsert(true);
  }
  void set(int from, int to) {
    start.setPosition(from);
    end.setPosition(to);
  }
  int Start() const { return start.position(); }
  int End() const { return std::max(start.position(), end.position()); }
  QTextCursor start;
  QTextCursor end;
};

// A cursor that stays where it is when text goes in at its place.
QTextCursor marker(QTextDocument* document, int position) {
  QTextCursor cursor(document);
  cursor.setPosition(std::clamp(position, 0, document->characterCount() - 1));
  cursor.setKeepPositionOnInsert(true);
  return cursor;
}

void select(TRichViewEdit& editor, int from, int to) {
  QTextCursor cursor = editor.textCursor();
  cursor.setPosition(from);
  cursor.setPosition(to, QTextCursor::KeepAnchor);
  editor.setTextCursor(cursor);
}

// The end of the text fragment (one run of one format: one item) that holds the position.
int fragmentEnd(QTextDocument* document, int position) {
  const QTextBlock block = document->findBlock(position);
  for (auto it = block.begin(); !it.atEnd(); ++it) {
    const QTextFragment fragment = it.fragment();
    if (fragment.contains(position)) return fragment.position() + fragment.length();
  }
  return position;
}

bool isLetter(QChar c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); }

bool rangeHasPercent(QTextDocument* document, const TTemplateRange& range) {
  const QTextCursor found = document->find(QStringLiteral("%"), range.Start());
  return !found.isNull() && found.selectionEnd() <= range.End();
}

// Replaces every occurrence of the placeholder inside the range (letter case ignored), from the last to the
// first. With format -1 an HTML or VDF value goes in through the loaders, any other as plain text; with a
// format code the value is plain text. The 8-bit value counts when it is given; a value of one U+0000 is
// empty.
void replaceCommand(TvdRichMemoContext& context, TTemplateRange& range, const std::u16string& placeholder,
                    const std::string& value8, const std::u16string& value16, int format) {
  TRichViewEdit* editor = context.Editor();
  if (!editor || placeholder.empty()) return;
  QTextDocument* document = editor->document();
  const bool use8 = !value8.empty();
  std::u16string value = use8 ? platform::toWide(value8) : value16;
  if (value == std::u16string(1, u'\0')) value.clear();
  const bool rich = format == -1 && !value.empty() &&
                    (use8 ? isHTML(value8) || isVDF(value8) : isHTML(value16) || isVDF(value16));
  TvdRichViewLoaderParameters options = loaderOptions(context);
  options.InsertingTemplate = true;
  TvdRichMemoReadContext readContext(context);
  // Matches must end before the last replacement, so that a value is never searched again.
  int limit = range.End();
  int before = limit;
  while (before > range.Start()) {
    const QTextCursor found = document->find(templateText(placeholder), before, QTextDocument::FindBackward);
    if (found.isNull() || found.selectionStart() < range.Start()) break;
    const int at = found.selectionStart();
    before = at;
    if (found.selectionEnd() > limit) continue;
    editor->setTextCursor(found);
    bool done = false;
    if (value.empty()) {
      editor->DeleteSelection();
      done = true;
    } else if (rich) {
      done = use8 ? TvdRichViewLoader::insertA(value8, editor, true, &options, nullptr, &readContext)
                  : TvdRichViewLoader::insertW(value16, editor, true, &options, nullptr, &readContext);
    }
    if (!done) editor->InsertText(value);
    limit = at;
  }
}

// The value of a command value entry: its provider's, else its text.
void entryValue(const TTemplateCommandsDataList::TEntry& entry, std::string& value8, std::u16string& value16) {
  value8.clear();
  value16.clear();
  if (entry.Provider) entry.Provider(value8, value16);
  else value16 = entry.Value;
}

const TTemplateCommand* firstCommandOfKind(const TTemplates& store, const TvdRichMemoContext& context, uint8_t lowest,
                                           uint8_t highest, bool withValue) {
  const std::u16string templateContext = memoContext(context);
  for (const TTemplateCommand& command : store.Commands) {
    if (command.Kind < lowest || command.Kind > highest || !WideSameText(command.Action, templateContext)) continue;
    if (withValue && !context.Templates.TemplateCommands.FindByName(command.Name)) continue;
    return &command;
  }
  return nullptr;
}

// The previous message body for a placeholder: unchanged for format -1; otherwise as plain text with every
// line quoted by the format (22 no prefix, 23 "> ", 24 the first kind-1 command's value and " > ", 25 two
// blanks).
void FormatPreviousBody(TvdRichMemoContext& context, int format, const TTemplateCommandsDataList::TEntry* entry,
                        std::string& value8, std::u16string& value16) {
  value8.clear();
  value16.clear();
  TTemplates* store = templateStore();
  if (!store) return;
  std::u16string prefix;
  if (format == 23) {
    prefix = u"> ";
  } else if (format == 24) {
    if (const TTemplateCommand* sender = firstCommandOfKind(*store, context, 1, 1, false)) {
      if (const auto* senderEntry = context.Templates.TemplateCommands.FindByName(sender->Name)) {
        std::string name8;
        std::u16string name16;
        entryValue(*senderEntry, name8, name16);
        prefix = name8.empty() ? name16 : platform::toWide(name8);
      }
    }
    prefix += u" > ";
  } else if (format == 25) {
    prefix = u"  ";
  }
  if (!entry) {
    if (const TTemplateCommand* body = firstCommandOfKind(*store, context, 3, 7, true))
      entry = context.Templates.TemplateCommands.FindByName(body->Name);
  }
  if (!entry) return;
  entryValue(*entry, value8, value16);
  if (format == -1 || (value8.empty() && value16.empty())) return;

  // The body is read into a document of its own, quoted there, and written as text.
  TvdRichViewLoaderParameters options;
  options.LinePrefix = prefix;
  options.Fonts = context.Fonts;
  const bool html = value8.empty() ? isHTML(value16) : isHTML(value8);
  const TvdRichViewLoaderClass& cls =
      html ? loaderClassForFormat(rvlfHTML) : TvdRichViewLoader::loaderClassForText(value8, value16);
  const bool wide = value8.empty();
  TStringStream stream(wide ? std::string(reinterpret_cast<const char*>(value16.data()), value16.size() * 2)
                            : std::move(value8));
  const int encoding = !wide                                      ? kRVEncoding8Bit
                       : std::endian::native == std::endian::little ? kRVEncodingUTF16LE
                                                                    : kRVEncodingUTF16BE;
  value8.clear();
  value16.clear();
  const TRVStyle* editorSheet = context.Editor() ? context.Editor()->Style() : nullptr;
  TvdRVLoadedDocument body;
  if (TvdRichViewLoader::readForInsert(stream, encoding, &options, editorSheet, &cls, nullptr, body))
    value16 = RVSaveText(*body.Document, 80);
}

// A placeholder of the previous body: only when the range holds a "%" at all.
void ReplaceCommandBdy(TvdRichMemoContext& context, TTemplateRange& range, const TTemplateCommand& command,
                       const TTemplateCommandsDataList::TEntry& entry, int format) {
  if (!rangeHasPercent(context.Editor()->document(), range)) return;
  std::string value8;
  std::u16string value16;
  if (!context.Templates.PreviousBodyUsed) FormatPreviousBody(context, format, &entry, value8, value16);
  replaceCommand(context, range, command.Text, value8, value16, format);
}

// Deletes every "%" + letters + "%" run of the range that is no command (the letters in one item). A run
// needs at least two letters: "%%" and "%x%" are left as they are, since such text is more often the
// user's than a placeholder. "%cursor%" stays for the caret step.
void deleteUnknownPlaceholders(TRichViewEdit& editor, TTemplateRange& range) {
  QTextDocument* document = editor.document();
  int pos = range.Start();
  while (pos < range.End()) {
    if (document->characterAt(pos) != u'%') {
      ++pos;
      continue;
    }
    const int itemEnd = std::min(fragmentEnd(document, pos), range.End());
    int q = pos + 1;
    while (q < itemEnd && isLetter(document->characterAt(q))) ++q;
    if (q < itemEnd && document->characterAt(q) == u'%' && q - pos - 1 >= 2) {
      QTextCursor run(document);
      run.setPosition(pos);
      run.setPosition(q + 1, QTextCursor::KeepAnchor);
      if (run.selectedText().compare(QStringLiteral("%cursor%"), Qt::CaseInsensitive) == 0) {
        pos = q + 1;
        continue;
      }
      select(editor, pos, q + 1);
      editor.DeleteSelection();
      continue;
    }
    ++pos;
  }
}

// Replaces the template commands in the inserted range and places the caret.
void ProcessCommands(TvdRichMemoContext& context, TTemplateRange& range, int mode, const QTextCursor& insertPoint) {
  TRichViewEdit& editor = *context.Editor();
  QTextDocument* document = editor.document();
  const TDateTime now = Now();
  replaceCommand(context, range, u"%currentdate%", DateToStr(now), {}, -1);
  replaceCommand(context, range, u"%currenttime%", TimeToStr(now), {}, -1);
  if (TTemplates* store = templateStore()) {
    const std::u16string templateContext = memoContext(context);
    // A copy: a value provider may change the store's list.
    const std::vector<TTemplateCommand> commands = store->Commands;
    for (const TTemplateCommand& command : commands) {
      if (!WideSameText(command.Action, templateContext)) continue;
      const TTemplateCommandsDataList::TEntry* entry = context.Templates.TemplateCommands.FindByName(command.Name);
      if (!entry) continue;
      if (command.Kind <= 1) {
        std::string value8;
        std::u16string value16;
        entryValue(*entry, value8, value16);
        replaceCommand(context, range, command.Text, value8, value16, -1);
      } else if (command.Kind == 3) {
        ReplaceCommandBdy(context, range, command, *entry, -1);
      } else if (command.Kind >= 4 && command.Kind <= 7) {
        ReplaceCommandBdy(context, range, command, *entry, 22 + command.Kind - 4);
      }
    }
  }
  deleteUnknownPlaceholders(editor, range);

  // Every "%cursor%" goes; the caret takes the place of the last one.
  QTextCursor caret;
  int before = range.End();
  while (before > range.Start()) {
    const QTextCursor found = document->find(QStringLiteral("%cursor%"), before, QTextDocument::FindBackward);
    if (found.isNull() || found.selectionStart() < range.Start()) break;
    before = found.selectionStart();
    if (found.selectionEnd() > range.End()) continue;
    select(editor, found.selectionStart(), found.selectionEnd());
    editor.DeleteSelection();
    if (caret.isNull()) caret = marker(document, before);
  }
  QTextCursor place = editor.textCursor();
  if (!caret.isNull()) place.setPosition(caret.position());
  else if (mode == kTemplateCursor && !insertPoint.isNull()) place.setPosition(insertPoint.position());
  else place.setPosition(0);
  editor.setTextCursor(place);
}

// Whether the item at the position is a text item without text (an empty paragraph).
bool emptyTextItemAt(TRichViewEdit& editor, int position) {
  int item = -1, offset = -1;
  const TRVDocument& document = editor.Document();
  if (!document.FindPosition(position, item, offset) || item < 0) return false;
  return document.IsTextItem(item) && document.GetItemText(item).empty();
}

// The empty paragraph that received the template reads in the default direction: the memo's direction
// action runs there (enabled for the moment), and the selection is restored.
void setDirectionAt(TvdRichMemoContext& context, const QTextCursor& at) {
  TRichViewEdit& editor = *context.Editor();
  TvdRichMemoCommandAction* action =
      context.ActionByTag(TvdRichMemoManager::GetRightToLeftDefault() ? kCmdRightToLeft : kCmdLeftToRight);
  if (!action || at.isNull()) return;
  const QTextCursor kept = editor.textCursor();
  QTextCursor there = kept;
  there.setPosition(at.position());
  editor.setTextCursor(there);
  const bool enabled = action->isEnabled();
  action->setEnabled(true);
  action->trigger();
  action->setEnabled(enabled);
  editor.setTextCursor(kept);
}

// Hides the template actions of an earlier menu; they are deleted once the events that may still reach
// them (a menu item's click) are over.
void retireTemplateAction(TvdRichMemoAction* action) {
  action->Tag = 0;
  action->Data = QVariant();
  action->setShortcut(QKeySequence());
  action->setVisible(false);
  action->setEnabled(false);
  QObject::disconnect(action, &QAction::triggered, nullptr, nullptr);
  action->deleteLater();
}

// A click on a template's own item of the templates menu inserts the template by its own mode (Qt would
// only open the item's submenu of modes).
class TTemplateItemClick : public QObject {
 public:
  explicit TTemplateItemClick(QMenu* menu) : QObject(menu), menu_(menu) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched != menu_ || event->type() != QEvent::MouseButtonRelease) return false;
    auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() != Qt::LeftButton) return false;
    QAction* item = menu_->actionAt(mouse->position().toPoint());
    auto* action = item ? qobject_cast<TvdRichMemoAction*>(item->property(kTemplateActionProperty).value<QObject*>())
                        : nullptr;
    if (!action || !action->isEnabled()) return false;
    menu_->close();
    action->trigger();
    return true;
  }

 private:
  QMenu* menu_;
};

}  // namespace

// ---- The templates menu ------------------------------------------------------------------------------------

void RebuildTemplateMenu(TvdRichMemoContext& context) {
  TvdRichMemoActionList* actionList = context.Actions().List();
  if (!actionList) return;
  const QList<TvdRichMemoAction*> existing = actionList->Actions();
  for (TvdRichMemoAction* action : existing)
    if (action->Tag == kCmdTemplateCommand) retireTemplateAction(action);

  QWidget* memo = &context.Widget();
  TvdRichMemoContext* target = &context;
  std::vector<TvdRichMemoCommandAction*> made;
  if (TTemplates* store = templateStore()) {
    for (TTemplate* item : store->ApplicableTemplates(memoContext(context))) {
      auto* action = new TvdRichMemoCommandAction(actionList);
      action->Tag = kCmdTemplateCommand;
      action->Handler = TvdRichMemoHandler::Dispatcher;
      action->setText(caption(item->Name));
      action->setShortcut(keySequenceOf(item->HotKey));
      action->Data = QVariant::fromValue<void*>(item);
      QObject::connect(action, &QAction::triggered, memo, [target, action] {
        if (target->Editor()) InsertStoreTemplate(*target, templateOf(action), kTemplateBottom, true);
      });
      made.push_back(action);
    }
  }
  context.Templates.Actions = made;

  if (QMenu* templatesMenu = context.TemplatesMenu) {
    const QList<QAction*> items = templatesMenu->actions();
    for (QAction* item : items) {
      if (item->isSeparator()) break;
      templatesMenu->removeAction(item);
      if (QMenu* submenu = item->menu()) submenu->deleteLater();
    }
    QAction* top = templatesMenu->actions().value(0);
    for (auto it = made.rbegin(); it != made.rend(); ++it) {
      TvdRichMemoCommandAction* action = *it;
      auto* submenu = new QMenu(action->text(), templatesMenu);
      submenu->menuAction()->setProperty(kTemplateActionProperty, QVariant::fromValue<QObject*>(action));
      for (int mode = kTemplateReplace; mode <= kTemplateCursor; ++mode) {
        QAction* modeItem = submenu->addAction(templateText(GetInsertMethodTxt(mode)));
        modeItem->setData(mode);
        QObject::connect(modeItem, &QAction::triggered, memo, [target, action, mode] {
          InsertStoreTemplate(*target, templateOf(action), mode, false);
        });
      }
      templatesMenu->insertMenu(top, submenu);
      top = submenu->menuAction();
      // The memo's visibility hooks hide a template by its action.
      submenu->menuAction()->setVisible(action->isVisible());
      QObject::connect(action, &QAction::changed, submenu,
                       [action, submenu] { submenu->menuAction()->setVisible(action->isVisible()); });
    }
  }
  context.RequestStateUpdate();
}

void UpdateTemplateCaptions(TvdRichMemoContext& context) {
  QMenu* templatesMenu = context.TemplatesMenu;
  if (!templatesMenu) return;
  for (QAction* item : templatesMenu->actions()) {
    QFont font = item->font();
    font.setBold(false);
    item->setFont(font);
  }
  TTemplates* store = templateStore();
  if (!store) return;
  const TTemplate* defaultTemplate = store->DefaultTemplate(memoContext(context));
  const bool rightToLeft = context.Widget().layoutDirection() == Qt::RightToLeft;
  for (QAction* item : templatesMenu->actions()) {
    const auto* action = qobject_cast<TvdRichMemoAction*>(item->property(kTemplateActionProperty).value<QObject*>());
    const TTemplate* t = templateOf(action);
    if (!action || !store->Contains(t)) continue;
    std::vector<QString> parts{caption(t->Name)};
    if (t == defaultTemplate) parts.push_back(QStringLiteral("(Default)"));
    parts.push_back(QStringLiteral("[") + templateText(GetInsertMethodTxt(t->InsertMode)) + QStringLiteral("]"));
    if (rightToLeft) std::reverse(parts.begin(), parts.end());
    QString text;
    for (const QString& part : parts) text += (text.isEmpty() ? QString() : QStringLiteral(" ")) + part;
    item->setText(text);
    QFont font = item->font();
    font.setBold(t == defaultTemplate);
    item->setFont(font);
  }
}

// ---- Inserting templates -----------------------------------------------------------------------------------

bool InsertStoreTemplate(TvdRichMemoContext& context, TTemplate* item, int mode, bool useTemplateMode) {
  TTemplates* store = templateStore();
  TvdRichViewEdit* editor = context.Editor();
  if (!store || !store->Contains(item) || item->Body.empty() || !editor || editor->ReadOnly()) return false;
  if (context.memoType != rmtRichViewEdit) throw VDRichMemoException(kNotImplemented);
  const int used = useTemplateMode ? item->InsertMode : mode;
  {
    context.BeginUpdate();
    TScopeGuard endUpdateOnExit([&context] { context.EndUpdate(); });
    editor->BeginUndoGroup();
    TScopeGuard endUndoGroupOnExit([editor] { editor->EndUndoGroup(); });
    InsertTemplate(context, &TvdRichViewLoader::loaderClassForTextW(item->Body), item->Body, used);
  }
  if (context.Templates.SaveTemplateInsertMethod && !useTemplateMode && item->InsertMode != mode &&
      mode >= kTemplateReplace && mode <= kTemplateCursor) {
    item->InsertMode = static_cast<uint16_t>(mode);
    RebuildTemplateMenu(context);
    try {
      store->Save();
    } catch (const Exception& e) {
      errorMessage("richmemo.templatesNotSaved",
                   u"The templates could not be saved: " + platform::toWide(e.what(), platform::CP_UTF8));
    }
  }
  return true;
}

void InsertTemplate(TvdRichMemoContext& context, const TvdRichViewLoaderClass* loaderClass, std::u16string_view text,
                    int mode) {
  TRichViewEdit* editor = context.Editor();
  if (text.empty() || !editor) return;
  QTextDocument* document = editor->document();
  editor->BeginUpdate();
  editor->BeginUndoGroup();
  TScopeGuard endInsertOnExit([editor] {
    editor->EndUndoGroup();
    editor->EndUpdate();
  });

  TvdRichViewLoaderParameters options = loaderOptions(context);
  options.InsertingTemplate = true;
  TvdRichMemoReadContext readContext(context);
  const TvdRichViewLoaderClass& cls = loaderClass ? *loaderClass : TvdRichViewLoader::loaderClassForTextW(text);
  TTemplateRange range(document);
  QTextCursor insertPoint;  // where the template went in (cursor and bottom modes)
  bool intoEmptyParagraph = false;
  QTextCursor caret = editor->textCursor();
  switch (mode) {
    case kTemplateReplace: {
      // Undoable, unlike clearing the document.
      caret.select(QTextCursor::Document);
      editor->setTextCursor(caret);
      editor->DeleteSelection();
      TvdRichViewLoader::appendW(text, editor, false, &options, &cls, &readContext);
      range.set(0, document->characterCount() - 1);
      break;
    }
    case kTemplateCursor: {
      range.set(caret.selectionStart(), caret.selectionEnd());
      insertPoint = marker(document, caret.selectionStart());
      intoEmptyParagraph = emptyTextItemAt(*editor, caret.selectionStart());
      TvdRichViewLoader::insertW(text, editor, true, &options, &cls, &readContext);
      break;
    }
    case kTemplateTop: {
      caret.setPosition(0);
      editor->setTextCursor(caret);
      range.set(0, 0);
      // One empty paragraph keeps the template apart from the old text below it, whatever the format. The
      // old text's start moves on as the template goes in before it.
      QTextCursor oldStart(document);
      oldStart.setPosition(0);
      TvdRichViewLoader::insertW(text, editor, true, &options, &cls, &readContext);
      const auto breakAtOldStart = [&] {
        QTextCursor at = editor->textCursor();
        at.setPosition(oldStart.position());
        editor->setTextCursor(at);
        editor->InsertParagraph();
      };
      if (!oldStart.atBlockStart()) breakAtOldStart();
      const QTextBlock above = oldStart.block().previous();
      if (!(above.isValid() && above.length() == 1)) breakAtOldStart();
      break;
    }
    case kTemplateBottom: {
      const int oldEnd = document->characterCount() - 1;
      caret.setPosition(oldEnd);
      editor->setTextCursor(caret);
      range.set(oldEnd, oldEnd);
      insertPoint = marker(document, oldEnd);
      intoEmptyParagraph = emptyTextItemAt(*editor, oldEnd);
      TvdRichViewLoader::appendW(text, editor, true, &options, &cls, &readContext);
      break;
    }
    default:
      return;
  }
  if (intoEmptyParagraph) setDirectionAt(context, insertPoint);
  ProcessCommands(context, range, mode, insertPoint);
}

void InsertDefaultTemplate(TvdRichMemoContext& context) {
  // Rebuilding the menu leaves the document alone, so it raises no change of it.
  RebuildTemplateMenu(context);
  if (!context.CanEdit()) return;
  TTemplates* store = templateStore();
  const TTemplate* item = store ? store->DefaultTemplate(memoContext(context)) : nullptr;
  if (item && !item->Body.empty()) {
    const std::u16string body = item->Body;
    context.BeginUpdate();
    TScopeGuard endUpdateOnExit([&context] { context.EndUpdate(); });
    InsertTemplate(context, &TvdRichViewLoader::loaderClassForTextW(body), body, context.Templates.DefaultInsertMode);
  }
  context.Templates.PreviousBodyUsed = false;
}

void SaveSelectionAsTemplate(TvdRichMemoContext& context) {
  TvdRichViewEdit* editor = context.Editor();
  if (!editor) return;
  TStringStream document;
  const TvdRichMemoReadContext readContext(context);
  TvdRichViewLoader::convertEditToVDF(editor, &document, nullptr, false, false, false, &readContext);
  document.SetPosition(0);
  getRichMemoManager().SaveAsTemplate(memoContext(context), document);
  if (editor->isVisible() && editor->isEnabled()) editor->setFocus(Qt::OtherFocusReason);
}

// ---- The "Commands" menu -----------------------------------------------------------------------------------

namespace {

// A "Commands" item for the store's command: its name's parts but the last (for kind 2 all of them) are
// submenus, found by name (letter case ignored) or made; kind 2 captions the last submenu, the others add an
// item named by the last part.
void AddCmdMenuItem(QMenu* menu, const TTemplateCommand& command,
                    const std::function<void(QAction* item)>& connectItem) {
  const QStringList parts = templateText(command.Name).split(u':');
  const qsizetype levels = command.Kind == 2 ? parts.size() : parts.size() - 1;
  QMenu* parent = menu;
  for (qsizetype i = 0; i < levels; ++i) {
    QMenu* found = nullptr;
    for (QAction* item : parent->actions())
      if (item->menu() && item->menu()->objectName().compare(parts[i], Qt::CaseInsensitive) == 0) found = item->menu();
    if (!found) {
      found = parent->addMenu(parts[i]);
      found->setObjectName(parts[i]);
    }
    parent = found;
  }
  if (command.Kind == 2) {
    if (parent != menu) parent->menuAction()->setText(caption(command.Caption));
    return;
  }
  QAction* item = parent->addAction(caption(command.Caption));
  item->setObjectName(parts.last());
  item->setData(0);
  connectItem(item);
}

}  // namespace

void BuildCommandsMenu(TvdRichMemoContext& context) {
  QMenu* commandsMenu = context.CommandsMenu;
  if (!commandsMenu) return;
  for (QAction* item : commandsMenu->actions())
    if (QMenu* submenu = item->menu(); submenu && submenu->parent() == commandsMenu) submenu->deleteLater();
  commandsMenu->clear();
  commandsMenu->setToolTip(QStringLiteral("Template commands"));
  QWidget* memo = &context.Widget();
  TvdRichMemoContext* target = &context;
  auto connectItem = [memo, target](QAction* item) {
    QObject::connect(item, &QAction::triggered, memo, [target, item] {
      InsertCommandPlaceholder(*target, item->data().toInt(), item->objectName().toStdU16String());
    });
  };
  auto addFixed = [&](const QString& text, int tag) {
    QAction* item = commandsMenu->addAction(text);
    item->setData(tag);
    connectItem(item);
  };
  commandsMenu->addSeparator();
  addFixed(QStringLiteral("Current Date"), kCommandDate);
  addFixed(QStringLiteral("Current Time"), kCommandTime);
  addFixed(QStringLiteral("My User Name"), kCommandUser);
  commandsMenu->addSeparator();
  if (TTemplates* store = templateStore()) {
    const std::u16string templateContext = memoContext(context);
    for (const TTemplateCommand& command : store->Commands)
      if (WideSameText(command.Action, templateContext)) AddCmdMenuItem(commandsMenu, command, connectItem);
  }
  commandsMenu->addSeparator();
  addFixed(QStringLiteral("Cursor Placement"), kCommandCursor);
}

void InsertCommandPlaceholder(TvdRichMemoContext& context, int tag, const std::u16string& name) {
  if (!context.CanEdit()) return;
  std::u16string text;
  switch (tag) {
    case kCommandCursor: text = u"%cursor%"; break;
    case kCommandDate: text = u"%currentdate%"; break;
    case kCommandTime: text = u"%currenttime%"; break;
    case kCommandUser: text = u"%user%"; break;
    default: text = u"%" + name + u"%"; break;
  }
  context.Editor()->InsertText(text);
}

// ---- The feature ---------------------------------------------------------------------------------------------

TvdRichMemoTemplates::~TvdRichMemoTemplates() {
  if (context_ && context_->Templates.Feature == this) context_->Templates.Feature = nullptr;
}

void TvdRichMemoTemplates::Install(TvdRichMemoContext& context) {
  context_ = &context;
  context.Templates.Feature = this;
  // A load that carries a template text ends with the template, inserted by the load's insert mode; the step
  // asks the feature the memo holds then, none once this one is gone.
  context.AfterLoad.InsertTemplate = [](TvdRichMemoContext& memo, const std::u16string& text, uint8_t mode) {
    if (IvdRichMemoTemplates* templates = memo.Templates.Feature) templates->InsertTemplate(memo, nullptr, text, mode);
  };
  QWidget* memo = &context.Widget();
  TvdRichMemoContext* target = &context;
  if (QMenu* templatesMenu = context.TemplatesMenu) {
    templatesMenu->installEventFilter(new TTemplateItemClick(templatesMenu));
    QObject::connect(templatesMenu, &QMenu::aboutToShow, memo, [target] {
      vd::RebuildTemplateMenu(*target);
      vd::UpdateTemplateCaptions(*target);
    });
  }
  if (QMenu* commandsMenu = context.CommandsMenu)
    QObject::connect(commandsMenu, &QMenu::aboutToShow, memo, [target] { vd::BuildCommandsMenu(*target); });
  vd::RebuildTemplateMenu(context);
  vd::BuildCommandsMenu(context);
}

bool TvdRichMemoTemplates::ExecuteCommand(TvdRichMemoContext& context, TvdRichMemoAction& action) {
  switch (action.Tag) {
    case kCmdTemplateCommand:
      vd::InsertStoreTemplate(context, templateOf(&action), kTemplateBottom, true);
      return true;
    case kCmdConvertToTemplate:
      vd::SaveSelectionAsTemplate(context);
      return true;
    default:
      return false;
  }
}

void TvdRichMemoTemplates::RebuildTemplateMenu(TvdRichMemoContext& context) { vd::RebuildTemplateMenu(context); }
void TvdRichMemoTemplates::UpdateTemplateCaptions(TvdRichMemoContext& context) { vd::UpdateTemplateCaptions(context); }
bool TvdRichMemoTemplates::InsertStoreTemplate(TvdRichMemoContext& context, TTemplate* item, int mode,
                                               bool useTemplateMode) {
  return vd::InsertStoreTemplate(context, item, mode, useTemplateMode);
}
void TvdRichMemoTemplates::InsertTemplate(TvdRichMemoContext& context, const TvdRichViewLoaderClass* loaderClass,
                                          std::u16string_view text, int mode) {
  vd::InsertTemplate(context, loaderClass, text, mode);
}
void TvdRichMemoTemplates::InsertDefaultTemplate(TvdRichMemoContext& context) { vd::InsertDefaultTemplate(context); }
void TvdRichMemoTemplates::SaveSelectionAsTemplate(TvdRichMemoContext& context) {
  vd::SaveSelectionAsTemplate(context);
}
void TvdRichMemoTemplates::BuildCommandsMenu(TvdRichMemoContext& context) { vd::BuildCommandsMenu(context); }
void TvdRichMemoTemplates::InsertCommandPlaceholder(TvdRichMemoContext& context, int tag, const std::u16string& name) {
  vd::InsertCommandPlaceholder(context, tag, name);
}

}  // namespace vd
