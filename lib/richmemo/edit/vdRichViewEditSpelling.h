// The memo's spelling as you type: TvdRichViewEditSpellingThread walks the editor's document item by item
// (table cells included), splits every text item without the spell-checked mark into words, checks them
// and marks the misspelt ones with a red wave underline drawn over the text (extra selections: the
// document and its undo history never change). A word that formatting splits over several items is
// checked as one word. Words inside links are never marked, and the word being typed is left alone until
// the caret leaves it. Edits clear the marks of the items they touch and start the pass again.
//
// The pass runs in short slices on the user-interface thread, between the editor's own events, so that
// typing never waits for it and nothing ever has to stop it from outside: it pauses itself while the editor
// is read-only, hidden or disabled, and after a complete pass, until RestartCheck.
//
//   TvdRichViewEditSpellingThread spelling(&editor);   // checks with the memo manager's CheckWord
//   spelling.SetActive(true);                          // the memo's configuration step
//   spelling.RestartCheck();                           // after loads, pastes, replacements, new words
//   spelling.RunPass();                                // the rest of the pass at once (tools, benchmarks)
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "lib/richmemo/edit/vdRVTextItemInfo.h"

class QTextDocument;
class QTimer;

namespace vd {

class TCustomRVData;
class TRVTextReading;
class TRichViewEdit;
class TvdRichViewEditRVData;

// One word of a text item for the spelling pass: its start (0-based) and length in the item's text, and
// the whole word it belongs to (longer than the part when formatting splits it over neighbouring items).
struct TvdSpellingWordPart {
  int Start = 0;
  int Length = 0;
  std::u16string Word;
};

// A word that formatting or the split of a long word spreads over neighbouring text items, as the pass joined
// it last: the items it covers, its text, and what the check said of it. The items between share it, so that
// a word over many items is joined and checked once, not once for each of its items.
struct TvdSpellingJoinedWord {
  const TCustomRVData* Container = nullptr;
  int FirstItem = -1;
  int LastItem = -1;
  std::u16string Word;
  int Verdict = -1;          // -1 not checked yet, 0 misspelt, 1 correct
  int ApostrophesOnly = -1;  // -1 not looked at yet, 0 no, 1 yes
};

// The words of a text item, a word at either end joined with the neighbouring text items of the same line
// that continue it (no delimiter between them).
std::vector<TvdSpellingWordPart> SpellingWordsOfItem(const TCustomRVData& container, int item);

class TvdRichViewEditSpellingThread : public QObject {
  Q_OBJECT

 public:
  using TCheckWord = std::function<bool(std::u16string_view word)>;

  // check: whether a word is correct; empty: the memo manager's CheckWord.
  explicit TvdRichViewEditSpellingThread(TRichViewEdit* editor, TCheckWord check = {});
  ~TvdRichViewEditSpellingThread() override;

  bool Active() const { return active_; }
  bool Running() const { return running_; }
  // Switches spelling on or off for the editor and starts a new pass (off: the pass stops, marks stay).
  void SetActive(bool on);
  // Without Active only a stop is taken. A start is held back while SpellingPaused is set.
  void SetRunning(bool on);
  // Begins the pass again from the document's start (marked items keep their marks).
  void RestartCheck();
  // The memo is going away: the pass stops for good.
  void Shutdown();
  // Set by the memo while it pastes; RestartCheck resumes the pass once it is cleared.
  bool SpellingPaused = false;

  // Forgets every mark of the document (after a word was added to the user's dictionary) and restarts.
  void ClearAllMarks();
  // Runs the rest of the current pass at once, on the calling (user-interface) thread. False when the
  // pass pauses (inactive, read-only, hidden or disabled editor).
  bool RunPass();
  // True when the last pass finished and nothing is waiting.
  bool Idle() const;
  // Milliseconds one slice may take before it hands the thread back to the editor.
  int SliceMilliseconds = 8;

  // The marked words, in document order: their document positions and texts (tests, the suggestion menu).
  struct TMark {
    int Start = 0;
    int End = 0;
    std::u16string Text;
  };
  std::vector<TMark> Marks() const;
  // The mark at a document position (inclusive at both ends); false when none.
  bool MarkAt(int position, TMark& mark) const;

 private:
  bool eventFilter(QObject* watched, QEvent* event) override;
  bool mustPause() const;
  TvdRVTextItemInfo* infoOf(const TCustomRVData& container, int item) const;
  void attachDocument();
  void onContentsChange(int position, int removed, int added);
  void onCursorMoved();
  // Starts the pass again after an edit: after a whole pass, a pass over the items the edit touched.
  void restartForEdit();
  void applyDirty();
  bool nextItem(TCustomRVData*& container, int& item);
  void checkItem(TCustomRVData& container, int item);
  void repaintMarks();
  // The marked items of the containers that lie in [from, to] (document positions).
  void forEachMarkedItemIn(
      int from, int to,
      const std::function<void(const TCustomRVData&, int item, const std::vector<TvdRVTextRange>&)>& visit) const;
  // The marks of the containers that lie in [from, to], in document order: with their texts, or their
  // positions alone.
  std::vector<TMark> marksIn(int from, int to) const;
  std::vector<std::pair<int, int>> markSpansIn(int from, int to) const;
  // The document positions the viewport shows, with `screens` of its height above and below.
  std::pair<int, int> shownRange(int screens) const;
  // The view scrolled or changed its size: marks come for the part that now shows.
  void onViewMoved();
  bool slice(bool wholePass);
  void schedule();
  TvdRichViewEditRVData* data() const;

  QPointer<TRichViewEdit> editor_;
  TCheckWord check_;
  QTimer* timer_;
  bool active_ = false;
  bool running_ = false;
  bool restart_ = false;
  bool shutdown_ = false;
  bool passDone_ = false;
  bool caretMoved_ = true;
  bool keyPending_ = false;  // a key event of the editor is being handled: its edits are typing
  int expectedCaret_ = -1;
  QPointer<QTextDocument> qdoc_;
  std::vector<std::pair<int, int>> dirty_;
  // The pass checks only the items the edits since a whole pass touched (pending_), not the document.
  bool editsOnly_ = false;
  std::vector<std::pair<TCustomRVData*, int>> pending_;
  std::vector<TCustomRVData*> containers_;
  size_t containerIndex_ = 0;
  int itemIndex_ = 0;
  bool marksChanged_ = false;
  QElapsedTimer sinceRepaint_;
  qint64 repaintMilliseconds_ = 0;  // what showing the marks cost the last time
  // The positions whose marks are the editor's extra selections (a screen above and below the view).
  int marksFrom_ = 0;
  int marksTo_ = -1;
  bool viewMovePending_ = false;
  mutable std::map<std::pair<const TCustomRVData*, int>, TvdRVTextItemInfo> anonymous_;
  // The pass's text reading, held from its first slice to its end: the items of a long paragraph (a table
  // read as text is one) take their texts from one copy of it for the whole pass, not one for each slice.
  std::unique_ptr<TRVTextReading> reading_;
  TvdSpellingJoinedWord joined_;  // forgotten with every change of the document
};

}  // namespace vd
