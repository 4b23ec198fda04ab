#include "lib/richmemo/vdRichMemoTyping.h"

#include <QAction>
#include <QEvent>
#include <QGuiApplication>
#include <QInputMethod>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>

#include "lib/richmemo/edit/vdRichMemoSearch.h"
#include "lib/richmemo/edit/vdRichMemoSuggestions.h"
#include "lib/richmemo/edit/vdRichViewEdit.h"
#include "lib/richmemo/edit/vdRichViewEditSpelling.h"
#include "lib/richmemo/spell/vdAutoCorrection.h"
#include "lib/richmemo/spell/vdRichMemoManager.h"
#include "lib/richmemo/spell/vdSpellingHooks.h"
#include "lib/richmemo/spell/vdWordCharacters.h"
#include "lib/richmemo/vdRichMemoContext.h"
#include "lib/richmemo/vdRichMemoActionTable.h"
#include "lib/richmemo/vdRichMemoLinks.h"
#include "lib/richmemo/vdRichMemoKeys.h"
#include "lib/richmemo/vdRichMemoTypes.h"

namespace vd {

namespace {

// The text-style conversion that gives the typing the memo's typing font.
constexpr int kTypingFontConversionTag = 0x71014;

std::u16string u16(const QString& text) { return text.toStdU16String(); }
QString typedText(std::u16string_view text) { return QString::fromUtf16(text.data(), qsizetype(text.size())); }

std::u16string lowerOf(std::u16string_view text) { return u16(typedText(text).toLower()); }
std::u16string upperOf(std::u16string_view text) { return u16(typedText(text).toUpper()); }

bool isEnterKey(int key) { return key == Qt::Key_Return || key == Qt::Key_Enter; }

// The Caps Lock bit of the window system's modifier state (X11's LockMask; the same bit under Wayland's
// keyboard map); other platforms report none.
bool capsLockBit(const QKeyEvent& key) {
  const QString platform = QGuiApplication::platformName();
  if (platform == QLatin1String("xcb") || platform.startsWith(QLatin1String("wayland")))
    return (key.nativeModifiers() & 0x2) != 0;
  return false;
}

bool hasDigit(std::u16string_view text) {
  return std::any_of(text.begin(), text.end(), [](char16_t c) { return c >= u'0' && c <= u'9'; });
}

bool isHebrewOrArabic(QLocale::Language language) {
  return language == QLocale::Hebrew || language == QLocale::Arabic;
}

}  // namespace

TvdRichMemoTyping::TvdRichMemoTyping(TvdRichMemoContext& context) : QObject(&context.Widget()), context_(context) {
  TvdRichViewEdit* edit = context_.Editor();
  spelling_ = std::make_unique<TvdRichViewEditSpellingThread>(edit);
  suggestions_ = std::make_unique<TvdMemoSuggestions>(edit, spelling_.get());
  PreviousWord.Text = std::u16string(1, u'\0');
  KeyboardLocale = [] {
    const QInputMethod* method = QGuiApplication::inputMethod();
    return method ? method->locale() : QLocale();
  };
  CapsLockOn = [this] { return lastCapsLock_; };
  if (edit) {
    edit->installEventFilter(this);
    connect(edit, &TRichViewEdit::caretMoved, this, [this] { CaretMoved(); });
    edit->OnSwitchDirection = [this](TvdCustomRichViewEdit&, int kind) { SwitchDirection(kind); };
  }
  context_.OnRestartSpelling = [this](TvdRichMemoContext&) { RestartSpelling(); };
  if (QAction* action = context_.ActionByTag(kCmdChangeCase))
    connect(action, &QAction::triggered, this, [this] { ChangeCaseCommand(); });
  if (QAction* action = context_.ActionByTag(kCmdConvertLayout))
    connect(action, &QAction::triggered, this, [this] { ConvertTypedTextCommand(); });
  if (QAction* action = context_.ActionByTag(kCmdAddToDictionary))
    connect(action, &QAction::triggered, this, [this] {
      if (context_.CanEdit()) suggestions_->SuggestionClick(kAddToDictionaryTag);
    });
}

TvdRichMemoTyping::~TvdRichMemoTyping() { Shutdown(); }

void TvdRichMemoTyping::Shutdown() {
  if (spelling_) spelling_->Shutdown();
  if (TvdRichViewEdit* edit = editor()) {
    edit->removeEventFilter(this);
    edit->OnSwitchDirection = nullptr;
    disconnect(edit, nullptr, this, nullptr);
  }
}

TvdRichViewEdit* TvdRichMemoTyping::editor() const { return context_.Editor(); }

TCustomRVData* TvdRichMemoTyping::caretData() const {
  TvdRichViewEdit* edit = editor();
  if (!edit) return nullptr;
  int item = 0, offset = 0;
  TCustomRVData* data = edit->GetCaretData(item, offset);
  // A new empty paragraph holds no item yet: it belongs to the editor's document.
  return data ? data : &edit->Document();
}

void TvdRichMemoTyping::ApplyConfiguration(bool) {
  TvdRichViewEdit* edit = editor();
  if (!edit || !spelling_) return;
  spelling_->SetActive(true);
  edit->DirectionShortcuts = true;
  RestartSpelling();
}

bool TvdRichMemoTyping::eventFilter(QObject* watched, QEvent* event) {
  if (watched == editor()) {
    switch (event->type()) {
      case QEvent::KeyPress:
        if (EditorKeyPress(*static_cast<QKeyEvent*>(event))) return true;
        break;
      case QEvent::InputMethod:
        if (EditorInputMethod(*static_cast<QInputMethodEvent*>(event))) return true;
        break;
      case QEvent::Show:
      case QEvent::EnabledChange:
      case QEvent::ReadOnlyChange:
        // A pass that paused while the editor could not be checked goes on.
        if (spelling_) spelling_->RestartCheck();
        break;
      default:
        break;
    }
  }
  return QObject::eventFilter(watched, event);
}

// ---- Typing -------------------------------------------------------------------------------------------------

bool TvdRichMemoTyping::EditorKeyPress(QKeyEvent& key) {
  TvdRichViewEdit* edit = editor();
  if (!edit || !context_.CanEdit() || context_.memoType != rmtRichViewEdit) return false;
  const QString text = key.text();
  const Qt::KeyboardModifiers modifiers = key.modifiers();
  // Caps Lock: the window system's modifier state, else what a typed letter shows of it.
  if (capsLockBit(key)) {
    lastCapsLock_ = true;
  } else if (QGuiApplication::platformName() == QLatin1String("xcb") ||
             QGuiApplication::platformName().startsWith(QLatin1String("wayland"))) {
    lastCapsLock_ = false;
  } else if (text.size() == 1 && text[0].isLetter() && text[0].isUpper() != text[0].isLower()) {
    lastCapsLock_ = text[0].isUpper() != bool(modifiers & Qt::ShiftModifier);
  }
  KeyWasTabOrEnter = key.key() == Qt::Key_Tab || isEnterKey(key.key());
  if (edit->KeyPressHandled && (key.key() == Qt::Key_Backspace || key.key() == Qt::Key_Tab)) {
    key.accept();
    return true;
  }
  // Only keys that type a character; shortcuts and movement keys are the editor's.
  if (modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) return false;
  if (text.isEmpty()) return false;
  const char16_t c = isEnterKey(key.key()) ? u'\r' : text[0].unicode();
  if (c < 0x20 && c != u'\r' && c != u'\t') return false;
  bool consumed = false;
  handleTypedCharacter(c, modifiers & Qt::ShiftModifier, consumed, text);
  if (consumed) key.accept();
  return consumed;
}

bool TvdRichMemoTyping::EditorInputMethod(QInputMethodEvent& event) {
  TvdRichViewEdit* edit = editor();
  const QString text = event.commitString();
  if (!edit || text.isEmpty() || !context_.CanEdit() || context_.memoType != rmtRichViewEdit) return false;
  KeyWasTabOrEnter = false;
  bool consumed = false;
  // The direction follows the first character, the word check the last.
  handleTypedCharacter(text[0].unicode(), false, consumed, QString());
  const QChar last = text.back();
  WordCheckPending = !last.isLetterOrNumber() && last != u'@';
  SkipNextCorrection = IsApostropheWChar(last.unicode());
  pendingEnd_ = edit->textCursor().selectionStart() + int(text.size());
  return false;
}

// Classifies the typed character, sets the word-check state and switches the typing's direction. With a
// direction change that also covers the blank before the caret, the character is typed here, so that the
// change and the character are one undo step (consumed is then set).
bool TvdRichMemoTyping::handleTypedCharacter(char16_t c, bool shiftDown, bool& consumed, const QString& text) {
  TvdRichViewEdit* edit = editor();
  const QChar ch(c);
  const QChar::Direction bidi = ch.direction();
  const bool strongLeft = bidi == QChar::DirL || bidi == QChar::DirLRE || bidi == QChar::DirLRO;
  const bool strongRight =
      bidi == QChar::DirR || bidi == QChar::DirAL || bidi == QChar::DirRLE || bidi == QChar::DirRLO;
  const bool space = c == u'\r' || c == u'\t' || ch.isSpace();
  const bool punctuation = ch.isPunct();
  const bool neutral = !strongLeft && !strongRight && !ch.isDigit() && !ch.isLetter();
  const bool weak = ch.isDigit() || (neutral && !punctuation && !space);
  WordCheckPending = neutral || punctuation || space;
  if (WordCheckPending) {
    SkipNextCorrection = IsApostropheWChar(c);
    if (c == u'@') WordCheckPending = false;
  }
  const QTextCursor cursor = edit->textCursor();
  pendingEnd_ = cursor.selectionStart() + (c == u'\r' ? 1 : std::max<int>(1, int(text.size())));

  int direction = strongLeft ? kDirectionLeftToRight
                  : strongRight ? kDirectionRightToLeft
                  : weak ? currentDirection()
                         : KeybCurrStyle(shiftDown);
  // A blank typed at the end of right-to-left text that a left-to-right word follows on the same line
  // belongs to the left-to-right text.
  bool blankAfter = false;
  if (c == u' ' && currentDirection() == kDirectionRightToLeft && !cursor.hasSelection()) {
    const QTextBlock block = cursor.block();
    const int at = cursor.position() - block.position();
    const QString line = block.text();
    if (at < line.size() && QChar(line[at]).direction() == QChar::DirL) {
      int item = 0, offset = 0;
      if (TCustomRVData* data = edit->GetCaretData(item, offset)) {
        const int length = data->IsTextItem(item) ? int(data->GetItemText(item).size()) : 0;
        if (offset == length + 1 && item + 1 < data->ItemCount() && !data->IsFromNewLine(item + 1) &&
            data->IsTextItem(item + 1)) {
          const TRVStyle* sheet = data->GetRVStyle();
          const int styleNo = data->GetItemTextStyle(item + 1);
          if (sheet && sheet->TextStyles.IsValid(styleNo) &&
              sheet->TextStyles[styleNo].BiDiMode != rvbdRightToLeft) {
            direction = kDirectionLeftToRight;
            blankAfter = true;
          }
        }
      }
    }
  }

  // The typing takes the memo's typing font (when the memo's formatting gives that conversion).
  if (context_.TypingUseDefFont && edit->OnStyleConversion) {
    int i1 = 0, o1 = 0, i2 = 0, o2 = 0;
    // Only a selection needs its items; a plain key press asks for none.
    if (edit->SelectionExists()) edit->GetSelectionBounds(i1, o1, i2, o2);
    if (!edit->SelectionExists() || (i1 != i2 && o1 != o2)) {
      ChangingText = true;
      edit->ApplyStyleConversion(createValueFromTagAndData(kTypingFontConversionTag, 1));
      ChangingText = false;
    }
  }

  if (direction != currentDirection()) {
    typeInGroup_ = false;
    applyNewStyle(direction, blankAfter);
    if (typeInGroup_ && !text.isEmpty() && c != u'\r' && c != u'\t') {
      // The blank before the caret changed direction too: it and the character are one undo step.
      edit->BeginUndoGroup();
      QTextCursor typing = edit->textCursor();
      typing.insertText(text, edit->currentCharFormat());
      edit->setTextCursor(typing);
      edit->EndUndoGroup();
      endTypeInGroup();
      consumed = true;
    } else {
      endTypeInGroup();
    }
  }
  return true;
}

void TvdRichMemoTyping::endTypeInGroup() {
  if (!typeInGroup_) return;
  typeInGroup_ = false;
  if (TvdRichViewEdit* edit = editor()) {
    edit->EndUndoGroup();
    edit->EndUpdate();
  }
}

int TvdRichMemoTyping::KeybCurrStyle(bool shiftDown) const {
  const QLocale locale = KeyboardLocale ? KeyboardLocale() : QLocale();
  const bool capsLock = CapsLockOn && CapsLockOn();
  if (isHebrewOrArabic(locale.language()) && (!capsLock || shiftDown)) return kDirectionRightToLeft;
  return kDirectionLeftToRight;
}

int TvdRichMemoTyping::currentDirection() const {
  const TvdRichViewEdit* edit = editor();
  const TRVStyle* sheet = edit ? edit->Style() : nullptr;
  if (!sheet) return kDirectionLeftToRight;
  const TFontInfo* style = sheet->TextStyles.Item(edit->CurTextStyleNo());
  return style && style->BiDiMode == rvbdRightToLeft ? kDirectionRightToLeft : kDirectionLeftToRight;
}

int TvdRichMemoTyping::directionStyle(int styleNo, int direction) const {
  TRVStyle* sheet = editor() ? editor()->Style() : nullptr;
  if (!sheet || !sheet->TextStyles.IsValid(styleNo)) return styleNo;
  std::unique_ptr<TFontInfo> copy = sheet->TextStyles[styleNo].Clone();
  copy->BiDiMode = direction == kDirectionRightToLeft ? rvbdRightToLeft : rvbdLeftToRight;
  if (copy->BiDiMode == sheet->TextStyles[styleNo].BiDiMode) return styleNo;
  const int found = sheet->TextStyles.FindSuchStyle(*copy, TRVFontInfoProperties{rvfiBaseStyleNo}, styleNo);
  if (found >= 0) return found;
  copy->Standard = false;
  copy->Unicode = true;
  copy->BaseStyleNo = styleNo;
  return sheet->TextStyles.FindOrAdd(*copy);
}

void TvdRichMemoTyping::applyNewStyle(int direction, bool includeBlankAfter) {
  TvdRichViewEdit* edit = editor();
  if (!edit || !edit->Style()) return;
  QTextCursor cursor = edit->textCursor();
  auto saved = std::move(edit->OnStyleConversion);
  edit->OnStyleConversion = [this, direction](int styleNo, int, bool) { return directionStyle(styleNo, direction); };
  ChangingText = true;
  if (!cursor.hasSelection() && cursor.position() > 0) {
    // The white space before the caret joins the new direction when its paragraph already reads that way.
    QTextDocument& doc = *edit->document();
    const int before = cursor.position() - 1;
    const QChar c = doc.characterAt(before);
    const bool paragraphRightToLeft = cursor.blockFormat().layoutDirection() == Qt::RightToLeft ||
                                      [&] {
                                        const TRVStyle* sheet = edit->Style();
                                        const TParaInfo* para = sheet->ParaStyles.Item(edit->CurParaStyleNo());
                                        return para && para->BiDiMode == rvbdRightToLeft;
                                      }();
    const int paragraph = paragraphRightToLeft ? kDirectionRightToLeft : kDirectionLeftToRight;
    if ((c == u' ' || c == u'\t' || c == QChar(0xA0)) && cursor.block().contains(before) &&
        (paragraph == direction || includeBlankAfter)) {
      // Selected and converted inside an undo group that the typed character then joins.
      edit->BeginUpdate();
      edit->BeginUndoGroup();
      typeInGroup_ = true;
      QTextCursor blank(cursor);
      blank.setPosition(before);
      blank.setPosition(cursor.position(), QTextCursor::KeepAnchor);
      edit->setTextCursor(blank);
      edit->ApplyStyleConversion(0);
      QTextCursor collapsed = edit->textCursor();
      collapsed.setPosition(collapsed.selectionEnd());
      edit->setTextCursor(collapsed);
    }
  }
  edit->ApplyStyleConversion(0);
  ChangingText = false;
  edit->OnStyleConversion = std::move(saved);
}

void TvdRichMemoTyping::SwitchDirection(int kind) {
  const int tag = kind == 1 ? kCmdLeftToRight : kind == 2 ? kCmdRightToLeft : 0;
  if (QAction* action = tag ? context_.ActionByTag(tag) : nullptr) action->trigger();
}

// ---- Changes and corrections --------------------------------------------------------------------------------

void TvdRichMemoTyping::EditorChange() {
  if (ChangingText) return;
  TvdRichViewEdit* edit = editor();
  if (!edit) return;
  CaretMovedSinceEdit = false;
  ChangingText = true;
  RetargetEditedLink(context_);
  ChangingText = false;
  const bool pending = WordCheckPending;
  WordCheckPending = false;
  const bool anyCorrection = context_.AutoCorrect || context_.CapitalizeSentences || context_.CorrectCapsLock ||
                             context_.CorrectTwoInitialCaps;
  const QTextCursor cursor = edit->textCursor();
  // Only the change that typed the character: the caret stands right after it.
  const bool typed = pending && !cursor.hasSelection() && cursor.position() == pendingEnd_;
  // A blank or tab after an address makes it a link first, so that the corrections leave the address alone.
  if (typed && cursor.position() > 0) {
    const QChar last = edit->document()->characterAt(cursor.position() - 1);
    if (last == u' ' || last == u'\t' || last == QChar(0x00A0)) {
      ChangingText = true;
      CheckTypedLink(context_);
      ChangingText = false;
    }
  }
  if (typed && anyCorrection) runCorrections();
  if (typed && KeyWasTabOrEnter && cursor.atBlockStart() && context_.AutoIndent) {
    // Enter repeats the leading tabs and blanks of the paragraph just ended.
    ChangingText = true;
    SetAutoIndent(context_);
    ChangingText = false;
  }
  pendingEnd_ = -1;
  if (spelling_) spelling_->RestartCheck();
}

void TvdRichMemoTyping::runCorrections() {
  TvdRichViewEdit* edit = editor();
  const int typed = edit->textCursor().position() - 1;  // the character that ended the word
  if (typed < 1) return;
  // The word that ends right before it, read from its paragraph alone.
  TrackedWord = WordAtPosition(*edit, typed);
  if (TrackedWord.Text.empty() || TrackedWord.EndPos != typed) {
    TrackedWord.Text.clear();
    return;
  }
  TrackedWord.BeginsSentence = BeginsSentence(TrackedWord);
  if (SkipNextCorrection) {
    SkipNextCorrection = false;
    return;
  }
  if (TrackedWord.InLink || !AllowReplace()) return;
  QTextDocument& doc = *edit->document();
  if (KeyWasTabOrEnter) {
    // A Tab or Enter typed inside a word splits it: neither half is a finished word.
    const QChar next = doc.characterAt(typed + 1);
    if (next.isLetterOrNumber() || next == u'\'') return;
  }
  // A single letter right before ")" or "." is a list's number ("a)") or part of an abbreviation ("e.g.").
  const QChar ended = doc.characterAt(typed);
  const bool letterPrefix = TrackedWord.Text.size() == 1 && (ended == u')' || ended == u'.');
  groupStarted_ = false;
  correcting_ = true;
  std::u16string fixed;
  if (context_.CorrectTwoInitialCaps && CheckUpperCase(kCorrectTwoInitialCaps, TrackedWord.Text, false, fixed))
    InitReplaceWord(fixed);
  // Caps Lock itself stays as it is: the window system gives no portable way to switch it off.
  if (context_.CorrectCapsLock && CheckUpperCase(kCorrectCapsLock, TrackedWord.Text, false, fixed))
    InitReplaceWord(fixed);
  if (context_.CapitalizeSentences && TrackedWord.BeginsSentence && !letterPrefix &&
      CheckUpperCase(kCapitalizeSentence, TrackedWord.Text, true, fixed))
    InitReplaceWord(fixed);
  if (context_.AutoCorrect) {
    if (TrackedWord.Text == u"i") {
      if (context_.ReplaceLowercaseI) InitReplaceWord(u"I");
    } else if (!(context_.SkipKnownWords && getRichMemoManager().CheckWord(TrackedWord.Text))) {
      correctFromList();
    }
  }
  if (groupStarted_) {
    edit->EndUndoGroup();
    edit->EndUpdate();
    groupStarted_ = false;
  }
  correcting_ = false;
}

bool TvdRichMemoTyping::correctFromList() {
  std::u16string word = TrackedWord.Text;
  const bool apostrophe = !word.empty() && word.back() == u'\'';
  if (apostrophe) word.pop_back();
  if (word.empty()) return false;
  std::u16string hit;
  if (!getRichMemoManager().FindAutoCorrection(lowerOf(word), hit) || hit.empty()) return false;
  const std::u16string lower = lowerOf(word), upper = upperOf(word);
  std::u16string result = hit;
  if (word.size() > 1 && word == upper && word != lower) {
    result = upperOf(hit);
  } else if (word != lower && word[0] == upperOf(word.substr(0, 1))[0] && word.substr(1) == lower.substr(1)) {
    result = upperOf(hit.substr(0, 1)) + hit.substr(1);
  }
  if (apostrophe) result += u'\'';
  if (result == TrackedWord.Text) return false;
  return InitReplaceWord(result);
}

bool TvdRichMemoTyping::AllowReplace() {
  TvdRichViewEdit* edit = editor();
  if (!edit || TrackedWord.Text.empty()) return false;
  int start = 0, end = 0;
  if (!wordRange(TrackedWord, start, end)) return false;
  // The word is still what the document holds and contains no digit.
  QTextCursor word(edit->document());
  word.setPosition(start);
  word.setPosition(end, QTextCursor::KeepAnchor);
  if (u16(word.selectedText()) != TrackedWord.Text) return false;
  if (hasDigit(TrackedWord.Text)) return false;
  // The caret stands right after the character typed after the word.
  return edit->textCursor().position() == end + 1;
}

// The document positions of a word: its own when it was found by position, else from its items in the
// caret's document. False when they do not lie in the document.
bool TvdRichMemoTyping::wordRange(const TWordInfo& word, int& start, int& end) const {
  TvdRichViewEdit* edit = editor();
  if (!edit) return false;
  if (word.StartPos >= 0) {
    start = word.StartPos;
    end = word.EndPos;
  } else {
    const TCustomRVData* data = caretData();
    if (!data || word.StartItem >= data->ItemCount() || word.EndItem >= data->ItemCount()) return false;
    start = data->PositionOf(word.StartItem, word.StartOffset);
    end = data->PositionOf(word.EndItem, word.EndOffset + 1);
  }
  return start >= 0 && end >= start && end < edit->document()->characterCount();
}

bool TvdRichMemoTyping::InitReplaceWord(const std::u16string& newText) {
  TvdRichViewEdit* edit = editor();
  if (!edit) return false;
  if (!groupStarted_) {
    groupStarted_ = true;
    edit->BeginUpdate();
    edit->BeginUndoGroup();
  }
  return ReplaceWord(TrackedWord, newText);
}

bool TvdRichMemoTyping::ReplaceWord(TWordInfo& word, const std::u16string& newText) {
  TvdRichViewEdit* edit = editor();
  if (!edit || newText == word.Text || word.Text.empty()) return false;
  int start = 0, end = 0;
  if (!wordRange(word, start, end)) return false;
  if (end - start != int(word.Text.size())) return false;
  QTextDocument& doc = *edit->document();
  const int caret = edit->textCursor().position();
  ChangingText = true;
  edit->BeginUndoGroup();
  if (newText.size() == word.Text.size() && lowerOf(newText) == lowerOf(word.Text)) {
    // Only the letter case changes: character by character, so that every part keeps its format.
    for (size_t i = 0; i < newText.size(); ++i) {
      if (newText[i] == word.Text[i]) continue;
      QTextCursor c(&doc);
      c.setPosition(start + int(i));
      c.setPosition(start + int(i) + 1, QTextCursor::KeepAnchor);
      const QTextCharFormat format = c.charFormat();
      c.insertText(typedText(std::u16string_view(&newText[i], 1)), format);
    }
  } else {
    QTextCursor c(&doc);
    c.setPosition(start + 1);
    const QTextCharFormat format = c.charFormat();  // the word's first character
    c.setPosition(start);
    c.setPosition(end, QTextCursor::KeepAnchor);
    c.insertText(typedText(newText), format);
  }
  edit->EndUndoGroup();
  // AdjustCursorPos: the caret keeps its place after the word.
  const int delta = int(newText.size()) - int(word.Text.size());
  QTextCursor moved = edit->textCursor();
  moved.setPosition(caret >= end ? caret + delta : std::min(caret, start + int(newText.size())));
  edit->setTextCursor(moved);
  // The word now stands where it was, by position.
  word.Text = newText;
  word.StartPos = start;
  word.EndPos = start + int(newText.size());
  ChangingText = false;
  return true;
}

// ---- Words at the caret -------------------------------------------------------------------------------------

TWordInfo TvdRichMemoTyping::WordAtCaret() {
  TWordInfo word;
  TvdRichViewEdit* edit = editor();
  if (!edit) return word;
  word = WordAtPosition(*edit, edit->textCursor().position());
  word.BeginsSentence = BeginsSentence(word);
  return word;
}

bool TvdRichMemoTyping::BeginsSentence(const TWordInfo& word) {
  TvdRichViewEdit* edit = editor();
  if (!edit) return false;
  if (context_.IsEmpty()) return context_.CapitalizeSentences;
  if (!context_.CapitalizeSentences) return false;
  int start = 0, end = 0;
  if (word.Text.empty() || !wordRange(word, start, end)) return false;
  QTextDocument& doc = *edit->document();
  const QTextBlock block = doc.findBlock(start);
  const QString before = block.text().left(start - block.position());
  const bool paragraphStart =
      std::all_of(before.begin(), before.end(), [](QChar c) { return IsSpacerChar(c.unicode()); });
  if (paragraphStart) {
    if (context_.CapitalizeParagraphs) return true;
    // The nearest earlier paragraph with text in the same frame (a table cell's own paragraphs) decides.
    for (QTextBlock previous = block.previous(); previous.isValid(); previous = previous.previous()) {
      if (previous.blockFormat().hasProperty(QTextFormat::BlockTrailingHorizontalRulerWidth)) continue;
      QTextCursor a(previous), b(block);
      if (a.currentFrame() != b.currentFrame()) break;
      QString text = previous.text();
      while (!text.isEmpty() && IsSpacerChar(text.back().unicode())) text.chop(1);
      text.remove(QChar(0xFFFC));
      if (text.isEmpty()) continue;
      return IsSentenceEnd(text.back().unicode());
    }
    return true;  // the document's (or the cell's) first words
  }
  // Text before the word on its line (a line break inside the paragraph counts as its start).
  QString line = before;
  const int lineBreak = int(line.lastIndexOf(QChar::LineSeparator));
  if (lineBreak >= 0) line = line.mid(lineBreak + 1);
  // A full stop with no blank after it ends no sentence: "e.g", "3.5", "www.example".
  if (!line.isEmpty() && IsSentenceEnd(line.back().unicode())) return false;
  return BeginsSentenceAfter(u16(line), [](std::u16string_view w) { return getRichMemoManager().IsAbbreviation(w); });
}

void TvdRichMemoTyping::CaretMoved() {
  TvdRichViewEdit* edit = editor();
  if (!edit || correcting_) return;
  const bool tracking = context_.AutoCorrect || context_.CorrectTwoInitialCaps || context_.CorrectCapsLock ||
                        context_.CapitalizeSentences;
  if (!tracking || KeyWasTabOrEnter) return;
  CaretWord = WordAtCaret();
  const int caret = edit->textCursor().position();
  const bool left = CaretWord.StartPos != TrackedWord.StartPos || caret > CaretWord.EndPos;
  if (left) {
    TvdRichMemoManager& manager = getRichMemoManager();
    if (manager.IsMisspeltWord(PreviousWord.Text) && !manager.IsMisspeltWord(CaretWord.Text) &&
        !TrackedWord.Text.empty() && manager.CheckWord(TrackedWord.Text)) {
      // The user corrected the misspelt word by hand: the pair is learnt.
      if (PreviousWord.BeginsSentence)
        TryRegMisspelledWordCorrection(lowerOf(PreviousWord.Text), lowerOf(TrackedWord.Text));
      else
        TryRegMisspelledWordCorrection(PreviousWord.Text, TrackedWord.Text);
    }
    PreviousWord = CaretWord;
  }
  if (!ChangingText) {
    if (TrackedWord.StartPos != CaretWord.StartPos || TrackedWord.EndPos != CaretWord.EndPos)
      getRichMemoManager().ClearWordCache();
    TrackedWord = CaretWord;
  }
  LastCaretItem = CaretItem;
  LastCaretWordStart = CaretWordStart;
  CaretItem = caret;
  CaretWordStart = CaretWord.Text.empty() ? -1 : CaretWord.StartPos;
}

void TvdRichMemoTyping::RestartSpelling() {
  if (TvdRichMemoManager* manager = richMemoManagerIfExists()) manager->ClearWordCache();
  CaretMovedSinceEdit = false;
  if (spelling_) spelling_->ClearAllMarks();
}

// ---- Suggestions --------------------------------------------------------------------------------------------

int TvdRichMemoTyping::AddSuggestionItems(QMenu& menu, int position) {
  TvdRichViewEdit* edit = editor();
  if (!edit || !suggestions_) return 0;
  QTextCursor cursor = edit->textCursor();
  if (cursor.hasSelection()) return 0;
  if (position >= 0 && position < edit->document()->characterCount()) {
    cursor.setPosition(position);
    edit->setTextCursor(cursor);
  }
  bool marked = false;
  QPoint point;
  suggestions_->UpdateSuggestions(marked, point);
  if (suggestions_->Suggestions.Word.empty()) return 0;
  const QList<QAction*> items = suggestions_->MenuItems();
  QAction* first = menu.actions().isEmpty() ? nullptr : menu.actions().first();
  for (QAction* item : items) {
    menu.insertAction(first, item);
    if (item->isSeparator()) continue;
    const int tag = item->data().toInt();
    connect(item, &QAction::triggered, this, [this, tag] {
      if (context_.CanEdit()) suggestions_->SuggestionClick(tag);
    });
  }
  if (first) menu.insertSeparator(first);
  return int(items.size());
}

// ---- Case commands ------------------------------------------------------------------------------------------

void TvdRichMemoTyping::ChangeCaseCommand() {
  TvdRichViewEdit* edit = editor();
  if (!edit || !context_.CanEdit()) return;
  ChangingText = true;
  MemoChangeCase(*edit, kChangeCaseCycle);
  ChangingText = false;
  RestartSpelling();
}

void TvdRichMemoTyping::ConvertTypedTextCommand() {
  TvdRichViewEdit* edit = editor();
  if (!edit || !context_.CanEdit()) return;
  const std::u16string text = edit->SelectionExists() ? edit->GetSelText() : WordAtCaret().Text;
  const bool hebrew = std::any_of(text.begin(), text.end(), [](char16_t c) { return c >= 0x05D0 && c <= 0x05EA; });
  ChangingText = true;
  const bool changed = hebrew ? MemoConvertTypedText(*edit, 1, 0) : MemoConvertTypedText(*edit, 0, 1);
  ChangingText = false;
  if (changed) RestartSpelling();
}

// ---- The feature --------------------------------------------------------------------------------------------

TvdRichMemoTypingFeature::~TvdRichMemoTypingFeature() {
  if (context_ && context_->Typing == typing_.get()) context_->Typing = nullptr;
}

void TvdRichMemoTypingFeature::Install(TvdRichMemoContext& context) {
  context_ = &context;
  typing_ = std::make_unique<TvdRichMemoTyping>(context);
  context.Typing = typing_.get();
}

void TvdRichMemoTypingFeature::ApplyConfiguration(TvdRichMemoContext&, bool force) {
  if (typing_) typing_->ApplyConfiguration(force);
}

void TvdRichMemoTypingFeature::DocumentChanged(TvdRichMemoContext&) {
  if (typing_) typing_->EditorChange();
}

}  // namespace vd
