#include "lib/richmemo/edit/vdRichViewEditSpelling.h"

#include <QElapsedTimer>
#include <QAbstractTextDocumentLayout>
#include <QEvent>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QTimer>
#include <algorithm>
#include <limits>

#include "lib/richmemo/edit/vdRichViewEditRVData.h"
#include "lib/richmemo/spell/vdRichMemoManager.h"
#include "lib/richmemo/spell/vdWordCharacters.h"
#include "lib/richview/engine/RVData.h"
#include "lib/richview/engine/ui/RichViewEdit.h"

namespace vd {

namespace {

// Marks the spelling pass's extra selections among the editor's others.
constexpr int kSpellMark = QTextFormat::UserProperty + 0x5281;

bool continuesLine(const TCustomRVData& container, int item) {
  return item > 0 && item < container.ItemCount() && !container.IsFromNewLine(item);
}

// The letters that run on from the end of the text items before `item` (same line, no delimiter between).
std::u16string leadingPart(const TCustomRVData& container, int item) {
  std::u16string part;
  for (int j = item - 1; j >= 0 && continuesLine(container, j + 1) && container.IsTextItem(j); --j) {
    const std::u16string text = container.GetItemText(j);
    if (text.empty()) break;
    size_t start = text.size();
    while (start > 0 && !charIsDelimiter(text[start - 1])) --start;
    part.insert(0, text, start, std::u16string::npos);
    if (start > 0) break;
  }
  return part;
}

std::u16string trailingPart(const TCustomRVData& container, int item) {
  std::u16string part;
  for (int j = item + 1; j < container.ItemCount() && continuesLine(container, j) && container.IsTextItem(j); ++j) {
    const std::u16string text = container.GetItemText(j);
    if (text.empty()) break;
    size_t end = 0;
    while (end < text.size() && !charIsDelimiter(text[end])) ++end;
    part.append(text, 0, end);
    if (end < text.size()) break;
  }
  return part;
}

bool isLinkItem(const TCustomRVData& container, int item) {
  const TRVStyle* style = container.GetRVStyle();
  const int styleNo = container.GetItemTextStyle(item);
  return style && styleNo >= 0 && styleNo < style->TextStyles.Count() && style->TextStyles[styleNo].Jump;
}

// How long typing must pause before the pass goes on.
constexpr int kTypingPauseMilliseconds = 300;

}  // namespace

std::vector<TvdSpellingWordPart> SpellingWordsOfItem(const TCustomRVData& container, int item) {
  std::vector<TvdSpellingWordPart> words;
  if (!container.IsTextItem(item)) return words;
  const std::u16string text = container.GetItemText(item);
  const int n = static_cast<int>(text.size());
  int i = 0;
  while (i < n) {
    while (i < n && charIsDelimiter(text[i])) ++i;
    const int start = i;
    while (i < n && !charIsDelimiter(text[i])) ++i;
    if (i == start) break;
    TvdSpellingWordPart part{start, i - start, text.substr(start, i - start)};
    if (start == 0) part.Word.insert(0, leadingPart(container, item));
    if (i == n) part.Word += trailingPart(container, item);
    words.push_back(std::move(part));
  }
  // A word made of apostrophes only is no word.
  std::erase_if(words, [](const TvdSpellingWordPart& w) {
    return std::all_of(w.Word.begin(), w.Word.end(), [](char16_t c) { return IsApostropheWChar(c); });
  });
  return words;
}

TvdRichViewEditSpellingThread::TvdRichViewEditSpellingThread(TRichViewEdit* editor, TCheckWord check)
    : editor_(editor), check_(std::move(check)), timer_(new QTimer(this)) {
  if (!check_)
    check_ = [](std::u16string_view word) {
      // Without a dictionary nothing can be judged, so nothing is marked.
      TvdRichMemoManager& manager = getRichMemoManager();
      return manager.DictionaryCount() == 0 || manager.CheckWord(word);
    };
  timer_->setSingleShot(true);
  connect(timer_, &QTimer::timeout, this, [this] {
    if (slice(false)) schedule();
  });
  if (editor_) {
    connect(editor_, &QTextEdit::cursorPositionChanged, this, [this] { onCursorMoved(); });
    editor_->installEventFilter(this);
    editor_->viewport()->installEventFilter(this);
    connect(editor_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { onViewMoved(); });
    connect(editor_->horizontalScrollBar(), &QScrollBar::valueChanged, this, [this] { onViewMoved(); });
  }
  attachDocument();
}

TvdRichViewEditSpellingThread::~TvdRichViewEditSpellingThread() { Shutdown(); }

void TvdRichViewEditSpellingThread::SetActive(bool on) {
  active_ = on;
  restart_ = on;
  SetRunning(on);
}

void TvdRichViewEditSpellingThread::SetRunning(bool on) {
  if (shutdown_ || (!active_ && on)) return;
  running_ = on;
  if (on && !SpellingPaused)
    schedule();
  else if (!on)
    timer_->stop();
}

void TvdRichViewEditSpellingThread::RestartCheck() {
  restart_ = true;
  passDone_ = false;
  SetRunning(true);
}

void TvdRichViewEditSpellingThread::Shutdown() {
  shutdown_ = true;
  running_ = false;
  timer_->stop();
  if (editor_) disconnect(editor_, nullptr, this, nullptr);
  if (qdoc_) disconnect(qdoc_, nullptr, this, nullptr);
  editor_ = nullptr;
}

void TvdRichViewEditSpellingThread::schedule() {
  if (running_ && !shutdown_ && !timer_->isActive()) timer_->start(0);
}

bool TvdRichViewEditSpellingThread::Idle() const { return passDone_ && dirty_.empty() && !restart_; }

TvdRichViewEditRVData* TvdRichViewEditSpellingThread::data() const {
  return editor_ ? dynamic_cast<TvdRichViewEditRVData*>(&editor_->Document()) : nullptr;
}

bool TvdRichViewEditSpellingThread::mustPause() const {
  return shutdown_ || !active_ || !editor_ || !data() || editor_->isReadOnly() || !editor_->isVisible() ||
         !editor_->isEnabled();
}

void TvdRichViewEditSpellingThread::attachDocument() {
  QTextDocument* current = editor_ ? editor_->document() : nullptr;
  if (current == qdoc_) return;
  if (qdoc_) disconnect(qdoc_, nullptr, this, nullptr);
  qdoc_ = current;
  dirty_.clear();
  anonymous_.clear();
  restart_ = true;
  if (qdoc_) connect(qdoc_, &QTextDocument::contentsChange, this, &TvdRichViewEditSpellingThread::onContentsChange);
  marksChanged_ = true;
}

bool TvdRichViewEditSpellingThread::eventFilter(QObject* watched, QEvent* event) {
  if (editor_ && watched == editor_->viewport() && event->type() == QEvent::Resize) onViewMoved();
  if (watched == editor_ && (event->type() == QEvent::KeyPress || event->type() == QEvent::InputMethod) &&
      !keyPending_) {
    // Edits made while the key is handled are the user's typing at the caret; loads, replacements and other
    // programmatic changes are not.
    keyPending_ = true;
    QTimer::singleShot(0, this, [this] { keyPending_ = false; });
  }
  return QObject::eventFilter(watched, event);
}

TvdRVTextItemInfo* TvdRichViewEditSpellingThread::infoOf(const TCustomRVData& container, int item) const {
  TvdRichViewEditRVData* document = data();
  if (!document || !container.IsTextItem(item)) return nullptr;
  if (TvdRVTextItemInfo* info = document->GetTextItemInfo(container, item)) return info;
  // Text typed where no item was has no identity yet: its record lasts until the next change.
  return &anonymous_[{&container, item}];
}

void TvdRichViewEditSpellingThread::onContentsChange(int position, int removed, int added) {
  (void)removed;
  if (!anonymous_.empty()) {
    anonymous_.clear();
    marksChanged_ = true;
  }
  dirty_.emplace_back(position, position + added);
  if (keyPending_) {
    caretMoved_ = false;
    expectedCaret_ = position + added;
    // While the user types, the pass waits for a pause in the typing: a key costs the work at the caret,
    // never a walk over the document.
    if (active_ && !shutdown_) timer_->start(kTypingPauseMilliseconds);
  }
  RestartCheck();
}

void TvdRichViewEditSpellingThread::onCursorMoved() {
  if (!editor_) return;
  const int position = editor_->textCursor().position();
  if (position == expectedCaret_) {
    expectedCaret_ = -1;
    return;
  }
  expectedCaret_ = -1;
  if (caretMoved_) return;
  caretMoved_ = true;
  // The word left unfinished under the caret is checked now.
  if (TvdRichViewEditRVData* document = data()) {
    std::vector<TCustomRVData*> containers{document};
    for (TCustomRVData* cell : document->CellContainers()) containers.push_back(cell);
    for (TCustomRVData* container : containers)
      for (int i = 0; i < container->ItemCount(); ++i)
        if (TvdRVTextItemInfo* info = infoOf(*container, i);
            info && (info->SpellState & TvdRVTextItemInfo::SpellCaretWord))
          info->SpellState = 0;
  }
  RestartCheck();
}

void TvdRichViewEditSpellingThread::applyDirty() {
  TvdRichViewEditRVData* document = data();
  if (!document || dirty_.empty()) return;
  for (TCustomRVData* container : containers_)
    for (int i = 0; i < container->ItemCount(); ++i) {
      const TRVItemSpan span = container->ItemSpan(i);
      const bool touched = std::any_of(dirty_.begin(), dirty_.end(), [&](const std::pair<int, int>& range) {
        return span.Start <= range.second + 1 && span.End >= range.first - 1;
      });
      if (!touched) continue;
      // The neighbours may share a word with the changed item.
      for (int j = std::max(0, i - 1); j <= std::min(container->ItemCount() - 1, i + 1); ++j)
        if (TvdRVTextItemInfo* info = infoOf(*container, j)) {
          info->SpellState = 0;
          if (info->Ranges) marksChanged_ = true;
          info->Ranges.reset();
        }
    }
  dirty_.clear();
}

bool TvdRichViewEditSpellingThread::nextItem(TCustomRVData*& container, int& item) {
  for (; containerIndex_ < containers_.size(); ++containerIndex_, itemIndex_ = 0) {
    TCustomRVData* c = containers_[containerIndex_];
    for (; itemIndex_ < c->ItemCount(); ++itemIndex_) {
      TvdRVTextItemInfo* info = infoOf(*c, itemIndex_);
      if (info && !(info->SpellState & TvdRVTextItemInfo::SpellChecked)) {
        container = c;
        item = itemIndex_++;
        return true;
      }
    }
  }
  return false;
}

void TvdRichViewEditSpellingThread::checkItem(TCustomRVData& container, int item) {
  TvdRVTextItemInfo* info = infoOf(container, item);
  info->SpellState |= TvdRVTextItemInfo::SpellBeingChecked;
  std::vector<TvdRVTextRange> marks;
  bool holdsCaretWord = false;
  if (!isLinkItem(container, item)) {
    const int caret = editor_->textCursor().position();
    for (const TvdSpellingWordPart& word : SpellingWordsOfItem(container, item)) {
      if (!caretMoved_) {
        const int start = container.PositionOf(item, word.Start + 1);
        const int end = container.PositionOf(item, word.Start + word.Length + 1);
        if (caret >= start - static_cast<int>(word.Word.size()) && caret <= end + static_cast<int>(word.Word.size())) {
          // The whole word around the caret (its parts in other items included).
          const int before = static_cast<int>(word.Word.size()) - word.Length;
          if (caret >= start - before && caret <= end + before) {
            holdsCaretWord = true;
            continue;
          }
        }
      }
      if (!check_(word.Word)) marks.push_back({word.Start, word.Length});
    }
  }
  const bool had = info->Ranges && !info->Ranges->empty();
  if (marks.empty())
    info->Ranges.reset();
  else
    info->Ranges = std::move(marks);
  if (had || info->Ranges) marksChanged_ = true;
  info->SpellState = TvdRVTextItemInfo::SpellChecked | (holdsCaretWord ? TvdRVTextItemInfo::SpellCaretWord : 0);
}

bool TvdRichViewEditSpellingThread::slice(bool wholePass) {
  attachDocument();
  if (mustPause() || SpellingPaused) return false;
  TvdRichViewEditRVData* document = data();
  if (restart_ || containers_.empty()) {
    restart_ = false;
    passDone_ = false;
    containers_ = {document};
    for (TCustomRVData* cell : document->CellContainers()) containers_.push_back(cell);
    containerIndex_ = 0;
    itemIndex_ = 0;
  }
  applyDirty();
  QElapsedTimer clock;
  clock.start();
  bool more = true;
  while (wholePass || clock.elapsed() < SliceMilliseconds) {
    TCustomRVData* container = nullptr;
    int item = -1;
    if (!nextItem(container, item)) {
      more = false;
      break;
    }
    checkItem(*container, item);
  }
  if (marksChanged_) repaintMarks();
  if (!more) {
    passDone_ = true;
    containers_.clear();
  }
  return more;
}

bool TvdRichViewEditSpellingThread::RunPass() {
  if (mustPause() || SpellingPaused) return false;
  timer_->stop();
  slice(true);
  return true;
}

void TvdRichViewEditSpellingThread::ClearAllMarks() {
  if (TvdRichViewEditRVData* document = data()) {
    std::vector<TCustomRVData*> containers{document};
    for (TCustomRVData* cell : document->CellContainers()) containers.push_back(cell);
    for (TCustomRVData* container : containers)
      for (int i = 0; i < container->ItemCount(); ++i)
        if (TvdRVTextItemInfo* info = infoOf(*container, i)) {
          info->SpellState = 0;
          info->Ranges.reset();
        }
  }
  marksChanged_ = true;
  repaintMarks();
  RestartCheck();
}

std::vector<TvdRichViewEditSpellingThread::TMark> TvdRichViewEditSpellingThread::Marks() const {
  return marksIn(0, std::numeric_limits<int>::max());
}

std::vector<TvdRichViewEditSpellingThread::TMark> TvdRichViewEditSpellingThread::marksIn(int from, int to) const {
  std::vector<TMark> marks;
  TvdRichViewEditRVData* document = data();
  if (!document) return marks;
  std::vector<TCustomRVData*> containers{document};
  for (TCustomRVData* cell : document->CellContainers()) containers.push_back(cell);
  for (TCustomRVData* container : containers) {
    // The container's items from the one at `from` on, until one starts after `to`.
    int first = 0, offset = 0;
    if (from > 0 && !container->FindPosition(from, first, offset)) first = 0;
    for (int i = first; i < container->ItemCount(); ++i) {
      TvdRVTextItemInfo* info = infoOf(*container, i);
      if (!info || !info->Ranges) {
        if (container->ItemSpan(i).Start > to) break;
        continue;
      }
      const TRVItemSpan span = container->ItemSpan(i);
      if (span.Start > to) break;
      if (span.End < from) continue;
      const std::u16string text = container->GetItemText(i);
      for (const TvdRVTextRange& range : *info->Ranges)
        marks.push_back({container->PositionOf(i, range.Start + 1),
                         container->PositionOf(i, range.Start + range.Length + 1),
                         text.substr(range.Start, range.Length)});
    }
  }
  std::sort(marks.begin(), marks.end(), [](const TMark& a, const TMark& b) { return a.Start < b.Start; });
  return marks;
}

bool TvdRichViewEditSpellingThread::MarkAt(int position, TMark& mark) const {
  for (const TMark& m : Marks())
    if (m.Start <= position && position <= m.End) {
      mark = m;
      return true;
    }
  return false;
}

std::pair<int, int> TvdRichViewEditSpellingThread::shownRange(int screens) const {
  // By halving over the blocks' laid-out places, so that it costs the same at the end of a long text as at its
  // start (the editor's own hit test walks the blocks from the first). A block not laid out yet counts as below.
  QTextDocument* doc = editor_->document();
  const QAbstractTextDocumentLayout* layout = doc->documentLayout();
  const auto blockAt = [&](qreal y) {
    int low = 0, high = doc->blockCount() - 1;
    while (low < high) {
      const int middle = low + (high - low) / 2;
      const QRectF box = layout->blockBoundingRect(doc->findBlockByNumber(middle));
      if (!box.isNull() && box.bottom() < y)
        low = middle + 1;
      else
        high = middle;
    }
    return doc->findBlockByNumber(low);
  };
  const qreal top = editor_->verticalScrollBar()->value();
  const qreal height = editor_->viewport()->height();
  const QTextBlock first = blockAt(top - screens * height);
  const QTextBlock last = blockAt(top + (screens + 1) * height);
  return {first.position(), last.position() + last.length()};
}

void TvdRichViewEditSpellingThread::repaintMarks() {
  marksChanged_ = false;
  if (!editor_) return;
  // Only the marks of the text on screen, and of a screen's height above and below it, become the editor's
  // extra selections (more come as the view moves): the editor moves every selection's cursor at each edit and
  // looks at every one at each paint, so a long text full of marks would make every key cost them all.
  const auto [from, to] = shownRange(1);
  marksFrom_ = from;
  marksTo_ = to;
  QList<QTextEdit::ExtraSelection> selections = editor_->extraSelections();
  selections.removeIf([](const QTextEdit::ExtraSelection& s) { return s.format.boolProperty(kSpellMark); });
  for (const TMark& mark : marksIn(from, to)) {
    QTextEdit::ExtraSelection selection;
    selection.cursor = QTextCursor(editor_->document());
    selection.cursor.setPosition(mark.Start);
    selection.cursor.setPosition(mark.End, QTextCursor::KeepAnchor);
    selection.format.setProperty(kSpellMark, true);
    selection.format.setUnderlineStyle(QTextCharFormat::SpellCheckUnderline);
    selection.format.setUnderlineColor(Qt::red);
    selections.append(selection);
  }
  editor_->setExtraSelections(selections);
}

void TvdRichViewEditSpellingThread::onViewMoved() {
  if (viewMovePending_ || !editor_) return;
  // Once for all the moves of one turn (a drag of the scroll bar, a resize).
  viewMovePending_ = true;
  QTimer::singleShot(0, this, [this] {
    viewMovePending_ = false;
    if (!editor_ || shutdown_) return;
    const auto [from, to] = shownRange(0);
    if (from < marksFrom_ || to > marksTo_) repaintMarks();
  });
}

}  // namespace vd
