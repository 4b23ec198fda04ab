#include "lib/richmemo/edit/vdRichViewEditSpelling.h"

#include <QAbstractTextDocumentLayout>
#include <QElapsedTimer>
#include <QEvent>
#include <QHash>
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
#include "lib/richview/engine/RVProps.h"
#include "lib/richview/engine/ui/RichViewEdit.h"

namespace vd {

namespace {

// Marks the spelling pass's extra selections among the editor's others.
constexpr int kSpellMark = QTextFormat::UserProperty + 0x5281;

bool continuesLine(const TCustomRVData& container, int item) {
  return item > 0 && item < container.ItemCount() && !container.IsFromNewLine(item);
}

// The part of a neighbouring item's text that belongs to a word running over the boundary between them: from
// its last delimiter to its end (the item before), or from its start to its first delimiter (the item after).
std::u16string_view boundaryPart(const std::u16string& text, bool before) {
  if (text.empty()) return {};
  if (before) {
    size_t start = text.size();
    while (start > 0 && !charIsDelimiter(text[start - 1])) --start;
    return std::u16string_view(text).substr(start);
  }
  size_t end = 0;
  while (end < text.size() && !charIsDelimiter(text[end])) ++end;
  return std::u16string_view(text).substr(0, end);
}

// Joins the word whose part in `item` is [start, end) of `text` with its parts in the neighbouring text
// items of the same line (no delimiter between them), walking once to each end of the word.
void joinWord(const TCustomRVData& container, int item, const std::u16string& text, int start, int end,
              TvdSpellingJoinedWord& joined) {
  // The word's parts in the items from `item` on in the direction `step`, nearest first; the last item reached.
  const auto walk = [&](int step, std::vector<std::u16string>& parts) {
    int reached = item;
    for (int j = item + step; j >= 0 && j < container.ItemCount() && continuesLine(container, step < 0 ? j + 1 : j) &&
                              container.IsTextItem(j);
         j += step) {
      const std::u16string neighbour = container.GetItemText(j);
      const std::u16string_view part = boundaryPart(neighbour, step < 0);
      if (part.empty()) break;
      reached = j;
      parts.emplace_back(part);
      if (part.size() < neighbour.size()) break;
    }
    return reached;
  };
  std::vector<std::u16string> before, after;
  joined.Container = &container;
  joined.FirstItem = start == 0 ? walk(-1, before) : item;
  joined.LastItem = end == static_cast<int>(text.size()) ? walk(1, after) : item;
  joined.Word.clear();
  for (auto k = before.rbegin(); k != before.rend(); ++k) joined.Word += *k;
  joined.Word.append(text, static_cast<size_t>(start), static_cast<size_t>(end - start));
  for (const std::u16string& part : after) joined.Word += part;
  joined.Verdict = -1;
  joined.ApostrophesOnly = -1;
}

bool isApostrophesOnly(std::u16string_view word) {
  return std::all_of(word.begin(), word.end(), [](char16_t c) { return IsApostropheWChar(c); });
}

// A word of a text item as the pass sees it: its part in the item, and the whole word, which is the joined
// word's when the word runs on into neighbouring items.
struct TItemWord {
  int Start = 0;
  int Length = 0;
  std::u16string Own;
  bool Joined = false;
  int Verdict = -1;  // as TvdSpellingJoinedWord's
};

// The words of a text item; a word at either end that runs on into neighbouring items is left in `joined`
// (taken from it when it holds that word already), so that the items of a word spread over many items join
// it once between them.
std::vector<TItemWord> itemWords(const TCustomRVData& container, int item, TvdSpellingJoinedWord& joined) {
  std::vector<TItemWord> words;
  if (!container.IsTextItem(item)) return words;
  const std::u16string text = container.GetItemText(item);
  const int n = static_cast<int>(text.size());
  const auto holds = [&](int from, int to) {
    return joined.Container == &container && joined.FirstItem <= from && to <= joined.LastItem;
  };
  int i = 0;
  while (i < n) {
    while (i < n && charIsDelimiter(text[i])) ++i;
    const int start = i;
    while (i < n && !charIsDelimiter(text[i])) ++i;
    if (i == start) break;
    TItemWord word{start, i - start, {}, false, -1};
    const bool runsBefore = start == 0 && continuesLine(container, item) && container.IsTextItem(item - 1);
    const bool runsAfter = i == n && continuesLine(container, item + 1) && container.IsTextItem(item + 1);
    // The joined word is this one when it runs over the boundary this word's part lies at.
    if ((runsBefore || runsAfter) && holds(runsBefore ? item - 1 : item, runsBefore ? item : item + 1)) {
      word.Joined = true;
    } else if (runsBefore || runsAfter) {
      // The word before that shares the joined word keeps a copy of its own (only a word's last item has two).
      for (TItemWord& other : words)
        if (other.Joined) {
          other.Own = joined.Word;
          other.Verdict = joined.Verdict;
          other.Joined = false;
        }
      joinWord(container, item, text, start, i, joined);
      word.Joined = joined.FirstItem < joined.LastItem;
      if (!word.Joined) word.Own = joined.Word;
    } else {
      word.Own = text.substr(start, i - start);
    }
    words.push_back(std::move(word));
  }
  // A word made of apostrophes only is no word.
  std::erase_if(words, [&](const TItemWord& w) {
    if (!w.Joined) return isApostrophesOnly(w.Own);
    if (joined.ApostrophesOnly < 0) joined.ApostrophesOnly = isApostrophesOnly(joined.Word) ? 1 : 0;
    return joined.ApostrophesOnly == 1;
  });
  return words;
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
  TvdSpellingJoinedWord joined;
  std::vector<TvdSpellingWordPart> words;
  for (TItemWord& word : itemWords(container, item, joined))
    words.push_back({word.Start, word.Length, word.Joined ? joined.Word : std::move(word.Own)});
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
  editsOnly_ = false;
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
  editsOnly_ = false;
  restart_ = true;
  passDone_ = false;
  SetRunning(true);
}

void TvdRichViewEditSpellingThread::restartForEdit() {
  // After a whole pass only the items the edit touched lack their check: the next pass checks those, not the
  // document's every item and cell again (a pause in the typing costs the paragraph typed in).
  if (passDone_ && !restart_ && containers_.empty()) editsOnly_ = true;
  restart_ = true;
  passDone_ = false;
  SetRunning(true);
}

void TvdRichViewEditSpellingThread::Shutdown() {
  shutdown_ = true;
  running_ = false;
  timer_->stop();
  reading_.reset();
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
  reading_.reset();
  dirty_.clear();
  anonymous_.clear();
  joined_ = {};
  restart_ = true;
  editsOnly_ = false;
  pending_.clear();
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
  joined_ = {};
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
  restartForEdit();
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
  const auto touched = [this](const TRVItemSpan& span) {
    return std::any_of(dirty_.begin(), dirty_.end(), [&](const std::pair<int, int>& range) {
      return span.Start <= range.second + 1 && span.End >= range.first - 1;
    });
  };
  for (TCustomRVData* container : containers_) {
    const int count = container->ItemCount();
    if (count == 0) continue;
    // A container none of whose text the edits touched is passed over whole.
    if (!touched({container->ItemSpan(0).Start, container->ItemSpan(count - 1).End})) continue;
    // The items from the one at the first edit's start on (a document's items are found by halving), until one
    // past every edit.
    int from = count;
    for (const auto& range : dirty_) {
      int item = 0, offset = 0;
      if (!container->FindPosition(std::max(0, range.first - 1), item, offset)) {
        from = 0;
        break;
      }
      from = std::min(from, item);
    }
    int lastEdited = 0;
    for (const auto& range : dirty_) lastEdited = std::max(lastEdited, range.second);
    for (int i = from; i < count; ++i) {
      const TRVItemSpan span = container->ItemSpan(i);
      if (span.Start > lastEdited + 1) break;
      if (!touched(span)) continue;
      // The neighbours may share a word with the changed item.
      for (int j = std::max(0, i - 1); j <= std::min(count - 1, i + 1); ++j)
        if (TvdRVTextItemInfo* info = infoOf(*container, j)) {
          info->SpellState = 0;
          if (info->Ranges) marksChanged_ = true;
          info->Ranges.reset();
          if (editsOnly_) pending_.emplace_back(container, j);
        }
    }
  }
  dirty_.clear();
}

bool TvdRichViewEditSpellingThread::nextItem(TCustomRVData*& container, int& item) {
  if (editsOnly_) {
    while (!pending_.empty()) {
      const auto [c, i] = pending_.front();
      pending_.erase(pending_.begin());
      TvdRVTextItemInfo* info = i < c->ItemCount() ? infoOf(*c, i) : nullptr;
      if (info && !(info->SpellState & TvdRVTextItemInfo::SpellChecked)) {
        container = c;
        item = i;
        return true;
      }
    }
    return false;
  }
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
    for (TItemWord& word : itemWords(container, item, joined_)) {
      const std::u16string& whole = word.Joined ? joined_.Word : word.Own;
      if (!caretMoved_) {
        const int start = container.PositionOf(item, word.Start + 1);
        const int end = container.PositionOf(item, word.Start + word.Length + 1);
        if (caret >= start - static_cast<int>(whole.size()) && caret <= end + static_cast<int>(whole.size())) {
          // The whole word around the caret (its parts in other items included).
          const int before = static_cast<int>(whole.size()) - word.Length;
          if (caret >= start - before && caret <= end + before) {
            holdsCaretWord = true;
            continue;
          }
        }
      }
      // A word over many items is checked once for all of them.
      int& verdict = word.Joined ? joined_.Verdict : word.Verdict;
      if (verdict < 0) verdict = check_(whole) ? 1 : 0;
      if (verdict == 0) marks.push_back({word.Start, word.Length});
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
  if (mustPause() || SpellingPaused) {
    reading_.reset();
    // Marks found before the pause and not shown yet are shown now.
    if (marksChanged_ && !shutdown_ && data()) repaintMarks();
    return false;
  }
  TvdRichViewEditRVData* document = data();
  if (restart_ || containers_.empty()) {
    restart_ = false;
    passDone_ = false;
    // Items noted for checking before a further edit may have moved: the whole pass then.
    if (!pending_.empty()) editsOnly_ = false;
    pending_.clear();
    containers_ = {document};
    for (TCustomRVData* cell : document->CellContainers()) containers_.push_back(cell);
    containerIndex_ = 0;
    itemIndex_ = 0;
  }
  applyDirty();
  QElapsedTimer clock;
  clock.start();
  bool more = true;
  // The pass changes nothing of the text; what changes it between the slices makes the reading read it again.
  if (!reading_ || !reading_->Reads(*document)) reading_ = std::make_unique<TRVTextReading>(*document);
  while (wholePass || clock.elapsed() < SliceMilliseconds) {
    TCustomRVData* container = nullptr;
    int item = -1;
    if (!nextItem(container, item)) {
      more = false;
      break;
    }
    checkItem(*container, item);
  }
  // Showing the marks costs a walk over those around the view, which grow with the pass: during a long pass
  // they are shown again only when it has gone on for a few times what that cost the last time, so that the
  // walks take a share of the pass and not a multiple of it.
  if (marksChanged_ && (!more || !sinceRepaint_.isValid() || sinceRepaint_.elapsed() >= 3 * repaintMilliseconds_))
    repaintMarks();
  if (!more) {
    reading_.reset();
    passDone_ = true;
    editsOnly_ = false;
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

void TvdRichViewEditSpellingThread::forEachMarkedItemIn(
    int from, int to,
    const std::function<void(const TCustomRVData&, int, const std::vector<TvdRVTextRange>&)>& visit) const {
  TvdRichViewEditRVData* document = data();
  if (!document) return;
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
      visit(*container, i, *info->Ranges);
    }
  }
}

std::vector<TvdRichViewEditSpellingThread::TMark> TvdRichViewEditSpellingThread::Marks() const {
  return marksIn(0, std::numeric_limits<int>::max());
}

std::vector<TvdRichViewEditSpellingThread::TMark> TvdRichViewEditSpellingThread::marksIn(int from, int to) const {
  std::vector<TMark> marks;
  forEachMarkedItemIn(from, to,
                      [&marks](const TCustomRVData& container, int i, const std::vector<TvdRVTextRange>& ranges) {
                        const std::u16string text = container.GetItemText(i);
                        for (const TvdRVTextRange& range : ranges)
                          marks.push_back({container.PositionOf(i, range.Start + 1),
                                           container.PositionOf(i, range.Start + range.Length + 1),
                                           text.substr(range.Start, range.Length)});
                      });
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
      if (!box.isNull() && box.bottom() < y) low = middle + 1;
      else high = middle;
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
  QElapsedTimer clock;
  clock.start();
  // Only the marks of the text on screen, and of a screen's height above and below it, become the editor's
  // extra selections (more come as the view moves): the editor moves every selection's cursor at each edit and
  // looks at every one at each paint, so a long text full of marks would make every key cost them all.
  const auto [from, to] = shownRange(1);
  marksFrom_ = from;
  marksTo_ = to;
  QList<QTextEdit::ExtraSelection> selections = editor_->extraSelections();
  // The marks shown already keep their cursors: a new cursor costs Qt the shaping of its line.
  QTextDocument* doc = editor_->document();
  QHash<std::pair<int, int>, QTextCursor> shown;
  selections.removeIf([&shown](const QTextEdit::ExtraSelection& s) {
    if (!s.format.boolProperty(kSpellMark)) return false;
    shown.insert({s.cursor.anchor(), s.cursor.position()}, s.cursor);
    return true;
  });
  QTextCharFormat format;
  format.setProperty(kSpellMark, true);
  format.setUnderlineStyle(QTextCharFormat::SpellCheckUnderline);
  format.setUnderlineColor(Qt::red);
  const std::vector<std::pair<int, int>> spans = markSpansIn(from, to);
  for (size_t k = 0; k < spans.size(); ++k) {
    auto [start, end] = spans[k];
    // The pieces of a word too long to lay out whole are one wave over the splits between them.
    while (k + 1 < spans.size() && spans[k + 1].first == end + 1 && doc->characterAt(end) == QChar(rvprop::SplitChar))
      end = spans[++k].second;
    QTextEdit::ExtraSelection selection;
    if (const auto kept = shown.constFind({start, end}); kept != shown.cend()) {
      selection.cursor = *kept;
    } else {
      selection.cursor = QTextCursor(doc);
      selection.cursor.setPosition(start);
      selection.cursor.setPosition(end, QTextCursor::KeepAnchor);
    }
    selection.format = format;
    selections.append(selection);
  }
  editor_->setExtraSelections(selections);
  repaintMilliseconds_ = clock.elapsed();
  sinceRepaint_.start();
}

std::vector<std::pair<int, int>> TvdRichViewEditSpellingThread::markSpansIn(int from, int to) const {
  std::vector<std::pair<int, int>> spans;
  forEachMarkedItemIn(from, to,
                      [&spans](const TCustomRVData& container, int i, const std::vector<TvdRVTextRange>& ranges) {
                        for (const TvdRVTextRange& range : ranges)
                          spans.emplace_back(container.PositionOf(i, range.Start + 1),
                                             container.PositionOf(i, range.Start + range.Length + 1));
                      });
  std::sort(spans.begin(), spans.end());
  return spans;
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
