// What the memo does while the user types and edits: the spelling pass over its document, the word under
// the caret and the word watched by automatic correction, the corrections of a finished word (two initial
// capitals, a sentence's first letter, Caps Lock left on, the autocorrection list), the reading order of
// new text from the typed character and the keyboard layout, the spelling suggestions of its context menu,
// and its "Change Case" and "Convert Typed Text" commands.
//
// Every memo owns one; the memo creates it and hands it its editor's key presses, changes and caret moves.
//
//   TvdRichMemoTyping& typing = *memo.Typing();
//   typing.SpellingThread()->RunPass();                    // tools and tests: the whole pass at once
//   typing.AddSuggestionItems(menu, position);             // the context menu's spelling items
//   typing.KeyboardLocale = [] { return QLocale(QLocale::Hebrew); };   // tests: a Hebrew keyboard layout
#pragma once

#include <QLocale>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <string>

#include "lib/richmemo/edit/vdRichMemoWords.h"
#include "lib/richmemo/vdRichMemoContext.h"

class QKeyEvent;
class QInputMethodEvent;
class QMenu;

namespace vd {

class TvdRichMemoContext;
class TvdRichViewEdit;
class TvdCustomRichViewEdit;
class TvdRichViewEditSpellingThread;
class TvdMemoSuggestions;
class TCustomRVData;

// Reading directions of a text style, as the typing handling counts them.
inline constexpr int kDirectionLeftToRight = 1;
inline constexpr int kDirectionRightToLeft = 2;

// The undo group of the automatic corrections.
inline constexpr char16_t kAutoCorrectionUndoName[] = u"Automatic correction:Correct mistyped words";

class TvdRichMemoTyping : public QObject {
  Q_OBJECT

 public:
  explicit TvdRichMemoTyping(TvdRichMemoContext& context);
  ~TvdRichMemoTyping() override;

  TvdRichViewEditSpellingThread* SpellingThread() const { return spelling_.get(); }
  TvdMemoSuggestions* Suggestions() const { return suggestions_.get(); }

  // ---- Words watched while typing ------------------------------------------------------------------------
  TWordInfo PreviousWord;  // the word the caret left
  TWordInfo CaretWord;     // the word at the caret
  TWordInfo TrackedWord;   // the word automatic correction watches
  bool KeyWasTabOrEnter = false;
  bool WordCheckPending = false;   // the last typed character may have ended a word
  bool SkipNextCorrection = false;  // the last typed character was an apostrophe
  bool ChangingText = false;        // the memo changes the text itself
  bool CaretMovedSinceEdit = true;
  // The caret's document position and the start of its word (-1: none), now and at the last caret move.
  int LastCaretItem = 0, LastCaretWordStart = 1, CaretItem = 0, CaretWordStart = 1;

  // The keyboard layout's language (default: Qt's input method) and the Caps Lock state (default: as the
  // last key event reported it). Hosts and tests may replace them.
  std::function<QLocale()> KeyboardLocale;
  std::function<bool()> CapsLockOn;

  // ---- What the memo hands over --------------------------------------------------------------------------
  // The memo's configuration step: spelling on, the editor's direction shortcuts on, a fresh spelling pass.
  void ApplyConfiguration(bool force);
  // A key pressed in the editor, before the editor handles it; true when it was consumed.
  bool EditorKeyPress(QKeyEvent& key);
  // Text committed by an input method, before the editor handles it; true when it was consumed.
  bool EditorInputMethod(QInputMethodEvent& event);
  // After every change of the document: the corrections of a finished word, then the spelling restarts.
  void EditorChange();
  // The editor's caret moved.
  void CaretMoved();
  // The memo is going away.
  void Shutdown();

  // ---- Words ---------------------------------------------------------------------------------------------
  // The word at the caret, found in the caret's paragraph by document position, and whether it begins a
  // sentence.
  TWordInfo WordAtCaret();
  // Whether the word (in the caret's document) begins a sentence, by the memo's switches.
  bool BeginsSentence(const TWordInfo& word);
  // Replaces the word (by its positions, or the items of the caret's document for a word WordAt found) by
  // the text; false when the text is the same. A change of letter case only keeps
  // every item's formatting; otherwise the text takes the format of the word's first character.
  bool ReplaceWord(TWordInfo& word, const std::u16string& newText);
  // A correction of TrackedWord inside the automatic-correction undo group (opened by the first call of a
  // change and closed at its end).
  bool InitReplaceWord(const std::u16string& newText);
  // The precondition of every correction after an edit: the caret right after the tracked word, the word
  // unchanged in the document, no digit in it.
  bool AllowReplace();
  // Forgets every spelling mark and the checked words, and starts the spelling again.
  void RestartSpelling();

  // ---- Direction -----------------------------------------------------------------------------------------
  // 2 (right to left) when the keyboard layout is Arabic or Hebrew and Caps Lock is off or Shift is down;
  // otherwise 1.
  int KeybCurrStyle(bool shiftDown) const;
  // The typing style (and the white space before the caret when its paragraph reads that way) takes the
  // direction; the change is no undo step of its own.
  void applyNewStyle(int direction, bool includeBlankAfter = false);
  // The editor's Ctrl+Shift direction switch: 1 the left-to-right paragraph command, 2 the right-to-left one.
  void SwitchDirection(int kind);

  // ---- Spelling suggestions ------------------------------------------------------------------------------
  // Puts at the top of the menu the spelling items for the word at the document position (the caret moves
  // there unless it lies in a selection): the suggestions in bold or "<no suggestions>", "Add to Dictionary"
  // for a word the dictionaries do not know, and a separator below them. Choosing a suggestion replaces the
  // word keeping its style. Answers the number of items added (0 with a selection or for no word).
  int AddSuggestionItems(QMenu& menu, int position);

  // ---- Case and layout commands --------------------------------------------------------------------------
  // "Change Case" (Shift+F3): cycles the case of the selected words, then checks the spelling again.
  void ChangeCaseCommand();
  // "Convert Typed Text to Actual Language" (Shift+F4): the selection (or the word at the caret) as typed in
  // the other keyboard layout: Hebrew letters from Latin keys, or back when it holds Hebrew letters.
  void ConvertTypedTextCommand();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  TvdRichViewEdit* editor() const;
  // The document the caret is in: the editor's, or a table cell's.
  TCustomRVData* caretData() const;
  bool wordRange(const TWordInfo& word, int& start, int& end) const;
  bool handleTypedCharacter(char16_t c, bool shiftDown, bool& consumed, const QString& text);
  void endTypeInGroup();
  void runCorrections();
  bool correctFromList();
  int currentDirection() const;
  int directionStyle(int styleNo, int direction) const;
  void clearSpellMarksAt(int item);

  TvdRichMemoContext& context_;
  std::unique_ptr<TvdRichViewEditSpellingThread> spelling_;
  std::unique_ptr<TvdMemoSuggestions> suggestions_;
  bool groupStarted_ = false;
  bool typeInGroup_ = false;     // a direction change waits for the typed character in its undo group
  int pendingEnd_ = -1;          // where the caret stands once the typed character is in
  bool lastCapsLock_ = false;
  bool correcting_ = false;
};

// The memo's typing feature: makes the memo's typing handling (the context's Typing) as it is installed and
// hands it the memo's configuration step and document changes.
class TvdRichMemoTypingFeature final : public IvdRichMemoFeature {
 public:
  ~TvdRichMemoTypingFeature() override;
  void Install(TvdRichMemoContext& context) override;
  void ApplyConfiguration(TvdRichMemoContext& context, bool force) override;
  void DocumentChanged(TvdRichMemoContext& context) override;

 private:
  std::unique_ptr<TvdRichMemoTyping> typing_;
  TvdRichMemoContext* context_ = nullptr;
};

}  // namespace vd
