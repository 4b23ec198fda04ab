#include "lib/richview/engine/RVData.h"

#include <QAbstractTextDocumentLayout>
#include <QTextBlock>
#include <QTextBoundaryFinder>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <algorithm>
#include <exception>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "lib/common/vdExceptions.h"
#include "lib/richview/engine/RVChangeLog.h"
#include "lib/richview/engine/RVFormats.h"
#include "lib/richview/engine/RVProps.h"
#include "lib/richview/engine/RVTable.h"

namespace vd {

namespace {

constexpr char16_t kLineSeparator = 0x2028;
constexpr char16_t kObject = 0xFFFC;
constexpr char16_t kSplit = rvprop::SplitChar;

QString qs(std::u16string_view s) {
  return QString(reinterpret_cast<const QChar*>(s.data()), static_cast<qsizetype>(s.size()));
}
std::u16string us(const QString& s) { return std::u16string(reinterpret_cast<const char16_t*>(s.utf16()), s.size()); }

// The characters of an append go to Qt in a string whose room is kept from one append to the next rather than
// allocated for each: Qt copies them into its own text. The string is taken out while in use, so an append
// that another one set off would make a string of its own.
thread_local QString spareAppendText;

QString takeAppendText(std::u16string_view text) {
  constexpr qsizetype kKept = 1 << 16;  // a long text's room is not kept for the short ones after it
  QString chars = std::move(spareAppendText);
  const auto size = static_cast<qsizetype>(text.size());
  if (chars.capacity() > kKept && size <= kKept) chars = QString();
  chars.resize(size);
  std::copy(text.begin(), text.end(), reinterpret_cast<char16_t*>(chars.data()));
  return chars;
}

void keepAppendText(QString&& chars) { spareAppendText = std::move(chars); }

// The format of the character at `position` (the one after it).
QTextCharFormat formatAt(QTextDocument* doc, int position) {
  QTextBlock block = doc->findBlock(position);
  for (auto it = block.begin(); !it.atEnd(); ++it) {
    QTextFragment f = it.fragment();
    if (position >= f.position() && position < f.position() + f.length()) return f.charFormat();
  }
  return block.charFormat();
}

// An empty block that holds no item. A block made by splitting a void one (Enter at the end of a document's
// first paragraph) inherits the mark; it carries the typing format of its paragraph, and so an item. (The
// first block of a cell carries the cell's format instead, copied from cell to cell by Qt.)
bool isVoid(const QTextBlock& block) {
  return block.length() <= 1 && block.blockFormat().boolProperty(rvprop::Void) &&
         (rvprop::IsCellStart(block) || !block.charFormat().hasProperty(rvprop::StyleNo));
}

// A blank where Qt's layout wraps a line (blanks that do not break, such as U+00A0, are no such place).
bool wrapsAfterBlank(char16_t c) {
  return QChar::isSpace(c) && c != 0xA0 && c != 0x2007 && c != 0x202F;
}

// Whether a split may go right before `text[i]`: not inside a surrogate pair, and not before a mark or a joiner
// that belongs to the character before it.
bool splitsBefore(std::u16string_view text, size_t i) {
  const char16_t c = text[i];
  if (QChar::isLowSurrogate(c) || c == 0x200C || c == 0x200D || (c >= 0xFE00 && c <= 0xFE0F)) return false;
  return !QChar::isMark(c);
}

// Where splits go in `text`, added after `run` characters without a place to wrap: the offsets before which
// one goes, so that no run Qt cannot wrap grows past kRVLongestUnbrokenRun; `run` becomes the run at the text's
// end. The places to wrap are Qt's own (its line-break rules and its blanks), looked up only for a text that
// holds a long run at all; where the text meets the one before, no place is assumed.
std::vector<size_t> splitPoints(std::u16string_view text, int& run) {
  constexpr int kLongest = kRVLongestUnbrokenRun;
  int fast = run;
  bool long_ = false;
  for (char16_t c : text) {
    fast = wrapsAfterBlank(c) ? 0 : fast + 1;
    if (fast > kLongest) {
      long_ = true;
      break;
    }
  }
  if (!long_) {
    run = fast;  // the first pass counted the whole text by the same rule
    return {};
  }
  const QString chars(reinterpret_cast<const QChar*>(text.data()), static_cast<qsizetype>(text.size()));
  QTextBoundaryFinder wraps(QTextBoundaryFinder::Line, chars);
  qsizetype nextWrap = wraps.toNextBoundary();  // 0: where the text meets the one before, which counts not
  if (nextWrap == 0) nextWrap = wraps.toNextBoundary();
  std::vector<size_t> points;
  for (size_t i = 0; i < text.size(); ++i) {
    if (static_cast<qsizetype>(i) == nextWrap) {
      run = 0;
      nextWrap = wraps.toNextBoundary();
    }
    if (run >= kLongest && splitsBefore(text, i)) {
      points.push_back(i);
      run = 0;
    }
    run = wrapsAfterBlank(text[i]) ? 0 : run + 1;
  }
  return points;
}

}  // namespace

// ---------------------------------------------------------------------------------------------------------
// Reading

struct TCustomRVData::State {
  uint64_t readAt = ~uint64_t{0};  // the revision at which the list was last read whole
  // The format of the last item appended, while the list is as the append left it.
  QTextCharFormat lastFormat;
  uint64_t lastFormatAt = ~uint64_t{0};
  // The characters at the container's end since the last place where a line may wrap, while the document is
  // as the last append left it.
  int unbroken = 0;
  uint64_t unbrokenAt = ~uint64_t{0};
  // A cell's: the shape of its table when the list was read (its cell is found by row and column).
  int tableRows = -1, tableCols = -1;
};



TCustomRVData::TCustomRVData() = default;
TCustomRVData::~TCustomRVData() = default;

void TCustomRVData::dropAppendState() const {
  state_.reset();
  // A list read again starts empty and carries no identities over without the state, so the old one is of no
  // use: a cell of a page of small tables holds its record and nothing more.
  std::vector<ItemRec>().swap(items_);
  InvalidateItems();
}

TRVStyle* TCustomRVData::GetRVStyle() const { return Document().Style(); }

QTextDocument* TCustomRVData::TextDocument() const { return Document().Qt(); }

const std::vector<TCustomRVData::ItemRec>& TCustomRVData::Items() const {
  if (cacheRevision_ != Document().Revision()) rebuild();
  return items_;
}

// Reads a container's items from its blocks and frames. An item is a run of characters of one item style
// and mark (text), one tab, one object, or the line-break character before any of them; an empty block's
// item lives in its block's format.
struct TCustomRVData::Reader {
  explicit Reader(const TCustomRVData& data) : data(data), owner(data.Document()) {}

  // An edit of the item layer, noted for the document's change log: the characters of [from, oldTo) became
  // oldTo - from plus what the document grew. It is one edit block, so that Qt's notice comes after the note.
  class EditNote {
   public:
    EditNote(TRVDocument& owner, int from, int oldTo)
        : owner_(owner), cursor_(owner.Qt()), from_(from), oldTo_(std::max(from, oldTo)),
          before_(owner.Qt()->characterCount()) {
      // Tags and names kept beside the text follow only additions: the edit finds them in the formats.
      owner_.WriteLabelsIntoFormats();
      cursor_.beginEditBlock();
    }
    ~EditNote() {
      auto& noted = owner_.changeLog_->noted;
      const size_t mine = noted.size();
      const int removed = oldTo_ - from_;
      noted.push_back({0, from_, removed, removed + owner_.Qt()->characterCount() - before_});
      cursor_.endEditBlock();
      // No notice came: nothing changed, or an outer edit goes on (whose notice then counts as unknown).
      if (noted.size() > mine) noted.resize(mine);
    }
    EditNote(const EditNote&) = delete;
    EditNote& operator=(const EditNote&) = delete;

   private:
    TRVDocument& owner_;
    QTextCursor cursor_;
    int from_, oldTo_, before_;
  };

  static State& stateOf(const TCustomRVData& data) {
    if (!data.state_) data.state_ = std::make_unique<State>();
    return *data.state_;
  }

  // What a character format says about the characters that carry it, read once per format.
  struct FormatInfo {
    bool known = false;
    bool object = false;       // a real object character (not a placeholder)
    bool placeholder = false;
    bool tab = false;
    bool split = false;
    int styleNo = 0;
    int key = 0;               // equal keys: the same item (style, mark, tag, name, tab, leader)
    int64_t objectId = 0;      // objects, and the line-break characters of object items
  };

  // Keyed by the formats a read meets, not sized by the document's count of them: a cell's read meets a few of
  // a document's thousands.
  const FormatInfo& info(int index, const QTextCharFormat& format) {
    if (index < 0) index = 0;
    if (index == lastFormat && lastInfo) return *lastInfo;
    FormatInfo& f = formats[index];
    lastFormat = index;
    lastInfo = &f;
    if (f.known) return f;
    f.known = true;
    f.object = format.objectType() == rvprop::ObjectType && !format.boolProperty(rvprop::Placeholder);
    f.placeholder = format.boolProperty(rvprop::Placeholder);
    f.tab = format.boolProperty(rvprop::Tab);
    f.split = format.boolProperty(rvprop::Split);
    f.styleNo = format.hasProperty(rvprop::StyleNo) ? format.intProperty(rvprop::StyleNo) : 0;
    f.objectId = format.property(rvprop::ItemId).toLongLong();
    QString key = QString::number(std::max(0, f.styleNo)) + QLatin1Char(':') +
                  QString::number(rvformat::MarkOf(format)) + (f.tab ? QLatin1String(":t") : QLatin1String(":")) +
                  format.stringProperty(rvprop::Leader) + QChar(0x1F) + format.stringProperty(rvprop::Tag) +
                  QChar(0x1F) + format.stringProperty(rvprop::Name);
    auto [it, added] = keys.try_emplace(key, static_cast<int>(keys.size()) + 1);
    f.key = it->second;
    return f;
  }

  void block(const QTextBlock& b, std::vector<ItemRec>& out) {
    if (b.length() <= 1) {
      if (isVoid(b)) return;
      const QTextCharFormat cf = b.charFormat();
      ItemRec r;
      r.kind = cf.hasProperty(rvprop::StyleNo) ? std::max(0, cf.intProperty(rvprop::StyleNo)) : 0;
      r.start = b.position();
      r.paraStart = true;
      out.push_back(r);
      return;
    }
    const size_t first = out.size();
    const QString text = b.text();
    const int blockStart = b.position();
    bool open = false;      // the last record may still grow
    bool lineOnly = false;  // it is a line-break character so far
    int openKey = 0;        // the key of its characters
    int64_t lineOwner = 0;  // the object whose line break it is
    bool afterSplit = false;  // a split came right before
    for (auto it = b.begin(); !it.atEnd(); ++it) {
      const QTextFragment frag = it.fragment();
      const QTextCharFormat fragFormat = frag.charFormat();
      const FormatInfo& f = info(frag.charFormatIndex(), fragFormat);
      const int fragStart = frag.position();
      const int fragEnd = fragStart + frag.length();
      int p = fragStart;
      while (p < fragEnd) {
        const char16_t ch = text[p - blockStart].unicode();
        if (f.split && ch == kSplit) {
          // Between two pieces of a word, in no item: the piece after it is an item of its own.
          open = lineOnly = false;
          afterSplit = true;
          ++p;
          continue;
        }
        const bool continues = std::exchange(afterSplit, false);
        if (ch == kLineSeparator) {
          ItemRec r;
          r.kind = f.object ? 0 : std::max(0, f.styleNo);
          r.start = p;
          r.length = 1;
          r.setTextStart(p + 1);
          r.lineBreak = true;
          r.format = fragFormat;
          out.push_back(r);
          open = lineOnly = true;
          openKey = f.key;
          lineOwner = f.objectId;
          ++p;
          continue;
        }
        if ((f.object && ch == kObject) || (f.placeholder && ch == kObject) || (f.tab && ch == u'\t')) {
          const int kind = f.tab ? rvsTab : f.placeholder ? std::max(0, f.styleNo) : objectKind(f.objectId);
          const bool takesLine = open && lineOnly &&
                                 (f.object ? f.objectId != 0 && lineOwner == f.objectId : openKey == f.key);
          if (takesLine) {
            ItemRec& r = out.back();
            r.kind = kind;
            r.length = 2;
            r.placeholder = f.placeholder;
            r.id = f.object ? f.objectId : 0;
            r.format = fragFormat;
          } else {
            ItemRec r;
            r.kind = kind;
            r.start = p;
            r.length = 1;
            r.placeholder = f.placeholder;
            r.id = f.object ? f.objectId : 0;
            r.format = fragFormat;
            out.push_back(r);
          }
          open = lineOnly = false;
          openKey = f.placeholder ? f.key : 0;
          ++p;
          continue;
        }
        // Text: up to the next line-break character of the fragment (an object's or a tab's format on other
        // characters makes them text of style 0, as typing after an object does).
        int runEnd = p + 1;
        while (runEnd < fragEnd) {
          const char16_t c = text[runEnd - blockStart].unicode();
          if (c == kLineSeparator || ((f.object || f.placeholder) && c == kObject) || (f.tab && c == u'\t') ||
              (f.split && c == kSplit))
            break;
          ++runEnd;
        }
        const int length = runEnd - p;
        const int textStyle = f.object ? 0 : std::max(0, f.styleNo);
        const bool textKey = !f.object && !f.tab;
        if (!open && out.size() > first && out.back().placeholder && textKey && openKey == f.key &&
            out.back().start + out.back().length == p) {
          // Text typed into an empty item's placeholder fills that item.
          ItemRec& r = out.back();
          r.placeholder = false;
          r.kind = textStyle;
          r.setTextStart(p);
          r.length += length;
          r.format = fragFormat;
          open = true;
          lineOnly = false;
        } else if (open && textKey && openKey == f.key) {
          out.back().length += length;
          if (lineOnly) {
            out.back().kind = textStyle;
            out.back().format = fragFormat;
          }
          lineOnly = false;
        } else {
          ItemRec r;
          r.kind = textStyle;
          r.start = p;
          r.length = length;
          r.continuesWord = continues && textKey && out.size() > first;
          r.format = fragFormat;
          out.push_back(r);
          open = true;
          lineOnly = false;
          openKey = textKey ? f.key : -1;
        }
        p = runEnd;
      }
    }
    if (out.size() > first) {
      ItemRec& r = out[first];
      r.paraStart = true;
      r.lineBreak = false;
    }
  }

  int objectKind(int64_t id) const {
    TCustomRVItemInfo* object = owner.Object(id);
    return object ? object->StyleNo : rvsPicture;
  }

  // The records of a frame's items, its tables' own included; with `firstOnly`, only until the first record is
  // out (an emptiness test needs no more).
  void frame(QTextFrame::iterator it, std::vector<ItemRec>& out, bool firstOnly = false) {
    for (; !it.atEnd() && !(firstOnly && !out.empty()); ++it) {
      if (QTextFrame* child = it.currentFrame()) {
        auto* table = qobject_cast<QTextTable*>(child);
        const QTextFrameFormat ff = child->frameFormat();
        if (table && ff.hasProperty(rvprop::ItemId)) {
          ItemRec r;
          r.kind = rvsTable;
          r.start = child->firstPosition() - 1;
          r.length = child->lastPosition() + 1 - r.start;
          r.id = owner.ResolveTable(table, ff.property(rvprop::ItemId).toLongLong());
          r.paraStart = true;
          r.table = table;
          out.push_back(r);
        } else {
          frame(child->begin(), out, firstOnly);
        }
      } else {
        block(it.currentBlock(), out);
      }
    }
  }

  // The changes since `readAt`, in order; none when one of them is not known (a revision without its range).
  std::optional<std::vector<TRVChangeLog::Change>> changesSince(uint64_t readAt) const {
    const TRVChangeLog& log = *owner.changeLog_;
    if (readAt == ~uint64_t{0} || readAt > owner.Revision()) return std::nullopt;
    // The log is in the order of revisions: the changes after `readAt` are its tail.
    const auto first = std::upper_bound(log.changes.begin(), log.changes.end(), readAt,
                                        [](uint64_t r, const TRVChangeLog::Change& c) { return r < c.revision; });
    if (static_cast<uint64_t>(log.changes.end() - first) != owner.Revision() - readAt) return std::nullopt;
    return std::vector<TRVChangeLog::Change>(first, log.changes.end());
  }

  // Where an item that started at `start` starts after the changes; -1 when its start went. Text put in right
  // at its start goes before it, or with `joinsIt`, into it (typing at a paragraph's start takes the format of
  // the item there).
  static int mapStart(int start, const std::vector<TRVChangeLog::Change>& changes, bool joinsIt) {
    for (const auto& change : changes) {
      if (start < change.position) continue;
      if (joinsIt && start == change.position && change.removed == 0) continue;
      if (change.removed == change.added && start < change.position + change.removed) continue;  // formats only
      if (start < change.position + change.removed) return -1;
      start += change.added - change.removed;
    }
    return start;
  }

  // Text items of `now` take the identities of the items of `old` that start where they start once the
  // changes are applied; the others get new ones.
  void carry(const std::vector<ItemRec>& old, const std::vector<TRVChangeLog::Change>* changes,
             ItemRec* now, ItemRec* nowEnd) {
    std::unordered_map<int, const ItemRec*> byStart, byJoinedStart;
    if (changes)
      for (const ItemRec& r : old) {
        if (r.kind < 0 && r.kind != rvsTab) continue;
        const int start = mapStart(r.start, *changes, false);
        if (start >= 0) byStart.emplace(start, &r);
        const int joined = mapStart(r.start, *changes, true);
        if (joined >= 0 && joined != start) byJoinedStart.emplace(joined, &r);
      }
    std::unordered_set<const ItemRec*> taken;
    auto take = [&](std::unordered_map<int, const ItemRec*>& from, ItemRec& r) {
      auto found = from.find(r.start);
      if (found == from.end() || found->second->kind != r.kind || taken.count(found->second)) return false;
      r.id = found->second->id;
      taken.insert(found->second);
      return true;
    };
    std::vector<ItemRec*> unmatched;
    for (ItemRec* r = now; r != nowEnd; ++r) {
      if (r->kind < 0 && r->kind != rvsTab) continue;
      if (!take(byStart, *r)) unmatched.push_back(r);
    }
    for (ItemRec* r : unmatched)
      if (!take(byJoinedStart, *r)) r->id = owner.NewId();
  }

  // The changes as one: the span of the text before them that they touched, [position, position + removed),
  // and what it became, `added` characters at the same place (the text between two changes counts as changed).
  static TRVChangeLog::Change spanOf(const std::vector<TRVChangeLog::Change>& changes) {
    TRVChangeLog::Change span = changes.front();
    for (size_t k = 1; k < changes.size(); ++k) {
      const TRVChangeLog::Change& c = changes[k];
      // In the text as it was before `c`: the span so far is [span.position, span.position + span.added).
      const int start = std::min(span.position, c.position);
      const int end = std::max(span.position + span.added, c.position + c.removed);
      const int oldEnd = end - (span.added - span.removed);  // the same end in the text before every change
      span.position = start;
      span.removed = oldEnd - start;
      span.added = end + c.added - c.removed - start;
    }
    return span;
  }

  // Brings the document's list up to date after changes of known range by reading again only the paragraphs
  // they touched (typing costs the paragraphs at the caret, not the document, however many keys came since the
  // last reading); false when the changes are not of that kind (one in a table and one outside, say), and the
  // list must be read whole.
  bool update(std::vector<ItemRec>& items, uint64_t readAt) {
    if (items.empty()) return false;
    const auto changes = changesSince(readAt);
    if (!changes || changes->empty()) return false;
    const TRVChangeLog::Change change = spanOf(*changes);
    const int p = change.position, removed = change.removed, added = change.added, delta = added - removed;
    auto byStart = [](int position, const ItemRec& r) { return position < r.start; };
    // The records from the paragraph holding the change's start to the one holding its end.
    int i0 = static_cast<int>(std::upper_bound(items.begin(), items.end(), p, byStart) - items.begin()) - 1;
    int i1 = static_cast<int>(std::upper_bound(items.begin(), items.end(), p + removed, byStart) - items.begin()) - 1;
    i0 = std::max(i0, 0);
    i1 = std::max(i1, 0);
    // A change inside a table only makes the table longer or shorter.
    if (i0 == i1 && items[i0].table) {
      ItemRec& t = items[i0];
      if (p <= t.start || p + removed >= t.start + t.length) return false;
      t.length += delta;
      for (size_t k = i0 + 1; k < items.size(); ++k) {
        items[k].start += delta;
      }
      return true;
    }
    while (i0 > 0 && !items[i0].paraStart) --i0;
    while (i1 + 1 < static_cast<int>(items.size()) && !items[i1 + 1].paraStart) ++i1;
    for (int k = i0; k <= i1; ++k)
      if (items[k].table) return false;
    if (i1 + 1 < static_cast<int>(items.size()) && items[i1 + 1].start < p + removed) return false;
    const int oldEnd = items[i1].start + items[i1].length;
    if (oldEnd < p + removed) return false;
    QTextDocument* doc = owner.Qt();
    QTextBlock first = doc->findBlock(std::min(items[i0].start, p));
    const QTextBlock last = doc->findBlock(std::max(oldEnd + delta, p + added));
    if (!first.isValid() || !last.isValid()) return false;
    std::vector<ItemRec> read;
    for (QTextBlock b = first;; b = b.next()) {
      if (!b.isValid()) return false;
      // Only blocks of the document's own text: no cell of a table.
      if (QTextCursor(b).currentTable()) return false;
      block(b, read);
      if (b == last) break;
    }
    std::vector<ItemRec> old(items.begin() + i0, items.begin() + i1 + 1);
    carry(old, &*changes, read.data(), read.data() + read.size());
    // No list marker went or came: the list numbers, when they were right as the list was read, still are
    // (typing is not worth a walk over every list item and cell of the document at the next marker drawn).
    const auto marker = [](const ItemRec& r) { return r.kind == rvsListMarker; };
    if (owner.numberedRevision_ == readAt && std::none_of(old.begin(), old.end(), marker) &&
        std::none_of(read.begin(), read.end(), marker))
      owner.numberedRevision_ = owner.Revision();
    for (size_t k = i1 + 1; k < items.size(); ++k) {
      items[k].start += delta;
    }
    items.erase(items.begin() + i0, items.begin() + i1 + 1);
    items.insert(items.begin() + i0, read.begin(), read.end());
    if (!items.empty()) {
      items.front().paraStart = true;
      items.front().lineBreak = false;
    }
    return true;
  }

  // Brings a cell's list up to date after changes of known range that lie wholly before or after the cell (typing
  // elsewhere in the document): its items stay as they were, moved along with the text before them. False when
  // a change may have touched the cell, or its table changed shape (its row and column may name another cell).
  bool moveCell(std::vector<ItemRec>& items, uint64_t readAt, int rows, int cols) {
    if (items.empty()) return false;
    const State& state = stateOf(data);
    if (state.tableRows != rows || state.tableCols != cols) return false;
    const auto changes = changesSince(readAt);
    if (!changes || changes->empty()) return false;
    // The cell's characters run from its first item's start to its last item's end; the character before them
    // opens the cell, and the one at the end closes its last paragraph. Each change, in the text as it was
    // then, lies before them (and moves them) or after them.
    int first = items.front().start;
    int end = items.back().start + items.back().length;
    for (const TRVChangeLog::Change& change : *changes) {
      if (change.position > end) continue;
      if (change.position + change.removed > first - 1) return false;
      first += change.added - change.removed;
      end += change.added - change.removed;
    }
    const int delta = first - items.front().start;
    for (ItemRec& r : items) {
      r.start += delta;
    }
    return true;
  }

  const TCustomRVData& data;
  TRVDocument& owner;
  std::unordered_map<int, FormatInfo> formats;
  int lastFormat = -1;
  const FormatInfo* lastInfo = nullptr;
  std::unordered_map<QString, int> keys;
};

void TCustomRVData::rebuild() const {
  TRVDocument& owner = Document();
  Reader reader(*this);
  State& state = Reader::stateOf(*this);
  if (IsRootContainer() && cacheRevision_ == state.readAt && reader.update(items_, state.readAt)) {
    cacheRevision_ = state.readAt = owner.Revision();
    return;
  }
  const QTextTable* table = nullptr;
  if (!IsRootContainer())
    if (const TRVTableItemInfo* parent = ParentTable()) table = parent->TextTable();
  const int rows = table ? table->rows() : -1, cols = table ? table->columns() : -1;
  if (table && cacheRevision_ == state.readAt && reader.moveCell(items_, state.readAt, rows, cols)) {
    cacheRevision_ = state.readAt = owner.Revision();
    return;
  }
  std::vector<ItemRec> now;
  now.reserve(items_.size());
  if (IsRootContainer()) {
    ++owner.wholeReadings_;
    reader.frame(owner.Qt()->rootFrame()->begin(), now);
  } else {
    ++owner.cellReadings_;
    QTextTableCell cell = Cell();
    if (cell.isValid()) reader.frame(cell.begin(), now);
    state.tableRows = rows;
    state.tableCols = cols;
  }
  // A list thrown away while its revision is still the document's was changed by an edit Qt has not told of
  // yet (inside an edit block): nothing of it can be carried over safely.
  const bool untold = cacheRevision_ == ~uint64_t{0} && state.readAt == owner.Revision();
  const auto changes = items_.empty() || untold ? std::nullopt : reader.changesSince(state.readAt);
  reader.carry(items_, changes ? &*changes : nullptr, now.data(), now.data() + now.size());
  items_ = std::move(now);
  cacheRevision_ = state.readAt = owner.Revision();
}

// Keeps the item lists of the containers around a cell current across an edit inside the cell whose effect
// the engine knows (characters added at a place inside each of their tables), so that filling a table in
// place never makes the document read itself again.
class TCustomRVData::ListKeeper {
 public:
  // The container that holds the table of a cell (null for a document, or when it is not known).
  static TCustomRVData* enclosing(const TCustomRVData& data) {
    TRVTableItemInfo* table = data.ParentTable();
    if (!table || table->OwnerDocument() != &data.Document()) return nullptr;
    return table->container_;
  }

  // Characters go in at `position`. The labels kept beside the text after it are set aside meanwhile and put
  // back moved along: the labels of what goes in (a table's cells, say) are where they belong already.
  ListKeeper(const TCustomRVData& inner, int position) : ListKeeper(inner.Document(), enclosing(inner), position) {}
  // The same for characters that go in inside a table of `outer`: the lists of `outer` and those around it.
  ListKeeper(TRVDocument& owner, TCustomRVData* outer, int position)
      : owner_(owner), position_(position), labelsAfter_(owner_.takeLabelsAfter(position)) {
    for (TCustomRVData* d = outer; d; d = enclosing(*d))
      if (d->cacheRevision_ == owner_.Revision()) current_.emplace_back(d, d->cacheRevision_);
    ++owner_.labelsMovedByAppend_;
  }
  ~ListKeeper() {
    if (!done_) {
      --owner_.labelsMovedByAppend_;
      owner_.putLabelsBack(std::move(labelsAfter_), 0);
    }
  }
  ListKeeper(const ListKeeper&) = delete;
  ListKeeper& operator=(const ListKeeper&) = delete;
  // `delta` characters were added at the position (0: only formats changed).
  void Done(int delta) {
    done_ = true;
    --owner_.labelsMovedByAppend_;
    owner_.putLabelsBack(std::move(labelsAfter_), delta);
    owner_.Touch();
    for (auto& [data, revision] : current_) {
      // A container read again meanwhile (a layout asked) may have read a half-done edit.
      if (data->cacheRevision_ == revision && data->shiftRecords(position_, delta))
        data->cacheRevision_ = Reader::stateOf(*data).readAt = owner_.Revision();
      else
        data->InvalidateItems();
    }
  }

 private:
  TRVDocument& owner_;
  int position_;
  std::vector<TRVItemLabel> labelsAfter_;
  std::vector<std::pair<TCustomRVData*, uint64_t>> current_;
  bool done_ = false;
};

void TCustomRVData::changeInsideTable(const TRVTableItemInfo& table, int position,
                                      const std::function<void()>& change) {
  TCustomRVData* outer = table.container_;
  if (!table.owner_ || !outer || &outer->Document() != table.owner_) {
    change();
    return;
  }
  TRVDocument& owner = *table.owner_;
  const int before = owner.Qt()->characterCount();
  ListKeeper keeper(owner, outer, position);
  change();
  keeper.Done(owner.Qt()->characterCount() - before);
}

void TCustomRVData::keepCurrentLists(uint64_t revision) const {
  if (cacheRevision_ != revision) return;
  TRVDocument& owner = Document();
  State& state = Reader::stateOf(*this);
  if (state.lastFormatAt == cacheRevision_) state.lastFormatAt = owner.Revision();
  cacheRevision_ = state.readAt = owner.Revision();
  for (const ItemRec& r : items_) {
    if (!r.table) continue;
    auto* table = dynamic_cast<TRVTableItemInfo*>(owner.Object(r.id));
    if (!table || table->TextTable() != r.table) continue;
    for (int row = 0; row < table->RowCount(); ++row)
      for (int col = 0; col < table->ColCount(); ++col)
        if (const TRVTableCellData* cell = table->Cells(row, col)) cell->keepCurrentLists(revision);
  }
}

bool TCustomRVData::shiftRecords(int position, int delta) {
  if (delta == 0) return true;
  auto after = std::upper_bound(items_.begin(), items_.end(), position,
                                [](int p, const ItemRec& r) { return p < r.start; });
  if (after == items_.begin()) return false;
  ItemRec& holder = *(after - 1);
  if (!holder.table || position <= holder.start || position >= holder.start + holder.length) return false;
  holder.length += delta;
  for (auto it = after; it != items_.end(); ++it) {
    it->start += delta;
  }
  return true;
}

void TCustomRVData::checkIndex(int item) const {
  if (item < 0 || item >= static_cast<int>(Items().size()))
    throw EListError("List index out of bounds (" + std::to_string(item) + ")");
}

int TCustomRVData::ItemCount() const { return static_cast<int>(Items().size()); }

bool TCustomRVData::IsEmpty() const {
  if (cacheRevision_ == Document().Revision()) return items_.empty();
  Reader reader(*this);
  std::vector<ItemRec> first;
  if (IsRootContainer()) {
    reader.frame(Document().Qt()->rootFrame()->begin(), first, true);
  } else {
    QTextTableCell cell = Cell();
    if (cell.isValid()) reader.frame(cell.begin(), first, true);
  }
  return first.empty();
}

int TCustomRVData::GetItemStyle(int item) const {
  checkIndex(item);
  return items_[item].kind;
}

int TCustomRVData::GetItemPara(int item) const {
  checkIndex(item);
  const ItemRec& r = items_[item];
  if (r.table) return r.table->format().intProperty(rvprop::ParaNo);
  QTextBlockFormat bf = TextDocument()->findBlock(r.start).blockFormat();
  return bf.hasProperty(rvprop::ParaNo) ? bf.intProperty(rvprop::ParaNo) : 0;
}

std::u16string TCustomRVData::GetItemText(int item) const {
  checkIndex(item);
  const ItemRec& r = items_[item];
  if (r.kind == rvsTab) return u"\t";
  if (r.kind < 0 || r.placeholder) return {};
  const int from = r.textStart(), end = r.start + r.length;
  if (end <= from) return {};
  QTextDocument* doc = TextDocument();
  QTextBlock block = doc->findBlock(from);
  // An item of a long paragraph (the pieces of a long word, the cells of a table read as text) is read
  // character by character: a copy of the whole paragraph for each of its items would cost the square of its
  // length. A pass that reads many of them reads them from one copy.
  if (block.length() > 64 * (end - from) + 4096) {
    if (const QString* paragraph = Document().readingText(block, end - from))
      return us(paragraph->mid(from - block.position(), end - from));
    std::u16string text(static_cast<size_t>(end - from), u'\0');
    for (int p = from; p < end; ++p) text[static_cast<size_t>(p - from)] = doc->characterAt(p).unicode();
    return text;
  }
  return us(block.text().mid(from - block.position(), end - from));
}

namespace {
QTextFormat recFormat(QTextDocument* doc, const TCustomRVData::ItemRec& r) {
  if (r.table) return r.table->format();
  if (r.length == 0) return doc->findBlock(r.start).charFormat();
  int p = r.start;
  if (r.lineBreak && r.length > 1) p = r.textStart();
  return formatAt(doc, p);
}
// What all of an item's characters share (its style, tag, name and leader): read from the format its record
// holds when it has one.
QTextFormat sharedFormat(QTextDocument* doc, const TCustomRVData::ItemRec& r) {
  if (!r.table && r.format.isValid()) return r.format;
  return recFormat(doc, r);
}
}  // namespace

const TRVItemLabel* TCustomRVData::labelBeside(int item) const {
  const TRVDocument& owner = Document();
  const ItemRec& r = items_[item];
  if (owner.labels_.empty() || r.table || (r.kind < 0 && r.kind != rvsTab)) return nullptr;
  return owner.labelAt(r.start);
}

std::u16string TCustomRVData::GetItemTag(int item) const {
  checkIndex(item);
  if (const auto* label = labelBeside(item)) return Document().labelText(label->tag);
  return us(sharedFormat(TextDocument(), items_[item]).stringProperty(rvprop::Tag));
}

std::u16string TCustomRVData::GetItemName(int item) const {
  checkIndex(item);
  if (const auto* label = labelBeside(item)) return Document().labelText(label->name);
  return us(sharedFormat(TextDocument(), items_[item]).stringProperty(rvprop::Name));
}

std::u16string TCustomRVData::GetTabLeader(int item) const {
  checkIndex(item);
  if (items_[item].kind != rvsTab) return {};
  return us(sharedFormat(TextDocument(), items_[item]).stringProperty(rvprop::Leader));
}

int TCustomRVData::GetItemTextStyle(int item) const {
  checkIndex(item);
  const ItemRec& r = items_[item];
  if (r.kind >= 0) return r.kind;
  if (r.kind == rvsTab) {
    QTextFormat f = sharedFormat(TextDocument(), r);
    return f.hasProperty(rvprop::StyleNo) ? f.intProperty(rvprop::StyleNo) : 0;
  }
  return -1;
}

bool TCustomRVData::IsParaStart(int item) const {
  checkIndex(item);
  return items_[item].paraStart;
}

bool TCustomRVData::IsLineBreak(int item) const {
  checkIndex(item);
  return items_[item].lineBreak;
}

bool TCustomRVData::ContinuesWord(int item) const {
  checkIndex(item);
  return items_[item].continuesWord;
}

int LastPieceOfWord(const TCustomRVData& data, int item) {
  const int style = data.GetItemStyle(item);
  if (style < 0) return item;
  const int count = data.ItemCount();
  std::optional<std::u16string> tag;
  while (item + 1 < count && data.ContinuesWord(item + 1) && data.GetItemStyle(item + 1) == style) {
    if (!tag) tag = data.GetItemTag(item);
    if (data.GetItemTag(item + 1) != *tag) break;
    ++item;
  }
  return item;
}

TCustomRVItemInfo* TCustomRVData::GetItem(int item) const {
  checkIndex(item);
  const ItemRec& r = items_[item];
  if (r.kind >= 0 || r.kind == rvsTab) return nullptr;
  return Document().Object(r.id);
}

TRVTableItemInfo* TCustomRVData::GetTable(int item) const { return GetItemAs<TRVTableItemInfo>(item); }

int64_t TCustomRVData::GetItemId(int item) const {
  checkIndex(item);
  return items_[item].id;
}

int TCustomRVData::GetOffsAfterItem(int item) const {
  checkIndex(item);
  const ItemRec& r = items_[item];
  if (r.kind < 0) return 1;
  if (r.placeholder) return 1;
  return std::max(0, r.start + r.length - r.textStart()) + 1;
}

int TCustomRVData::GetFirstParaItem(int item) const {
  checkIndex(item);
  while (item > 0 && !items_[item].paraStart) --item;
  return item;
}

int TCustomRVData::GetLastParaItem(int item) const {
  checkIndex(item);
  const int count = static_cast<int>(items_.size());
  while (item + 1 < count && !items_[item + 1].paraStart) ++item;
  return item;
}

bool TCustomRVData::GetListMarkerInfo(int item, int& listNo, int& level, int& startFrom, bool& reset) const {
  int first = GetFirstParaItem(item);
  if (items_[first].kind != rvsListMarker) return false;
  auto* marker = dynamic_cast<TRVMarkerItemInfo*>(GetItem(first));
  if (!marker) return false;
  listNo = marker->ListNo;
  level = marker->Level;
  startFrom = marker->StartFrom;
  reset = marker->Reset;
  return true;
}

std::u16string TCustomRVData::GetPlainText() const {
  std::u16string out;
  const int count = ItemCount();
  for (int i = 0; i < count; ++i) {
    if (i > 0 && IsFromNewLine(i)) out += u"\r\n";
    const int kind = items_[i].kind;
    if (kind == rvsTable) {
      TRVTableItemInfo* table = GetTable(i);
      for (int r = 0; table && r < table->RowCount(); ++r)
        for (int c = 0; c < table->ColCount(); ++c)
          if (TRVTableCellData* cell = table->Cells(r, c)) {
            out += cell->GetPlainText();
            out += c + cell->ColSpan() < table->ColCount() ? u"\t" : u"\r\n";
          }
    } else {
      out += GetItemText(i);
    }
  }
  return out;
}

// ---------------------------------------------------------------------------------------------------------
// Positions

TRVItemSpan TCustomRVData::ItemSpan(int item) const {
  checkIndex(item);
  return {items_[item].start, items_[item].start + items_[item].length};
}

int TCustomRVData::PositionOf(int item, int offset) const {
  checkIndex(item);
  const ItemRec& r = items_[item];
  const int end = r.start + r.length;
  if (r.kind >= 0 && !r.placeholder)
    return std::clamp(r.textStart() + offset - 1, r.textStart(), std::max(end, r.textStart()));
  return offset <= 0 ? r.textStart() : end;
}

bool TCustomRVData::FindPosition(int position, int& item, int& offset, bool caretSide) const {
  const auto& items = Items();
  if (items.empty()) return false;
  // The last item starting at or before the position.
  auto it = std::upper_bound(items.begin(), items.end(), position,
                             [](int p, const ItemRec& r) { return p < r.textStart(); });
  if (it == items.begin()) {
    if (position < items.front().start) return false;
    it = items.begin() + 1;
  }
  int i = static_cast<int>(it - items.begin()) - 1;
  const ItemRec& r = items[i];
  const int end = r.start + r.length;
  if (position > end) {
    // Between items: only a block separator or a table's inside can be there.
    if (r.table && position < end) {
      item = i;
      offset = 0;
      return true;
    }
    return false;
  }
  item = i;
  if (r.kind >= 0 && !r.placeholder)
    offset = position - r.textStart() + 1;
  else
    offset = position <= r.textStart() ? 0 : 1;
  if (caretSide && i > 0 && position == r.start && !r.paraStart && !r.lineBreak) {
    const ItemRec& left = items[i - 1];
    if (!left.table && left.start + left.length == position) {
      item = i - 1;
      offset = GetOffsAfterItem(i - 1);
    }
  }
  return true;
}

// ---------------------------------------------------------------------------------------------------------
// Adding

QTextCursor TCustomRVData::endCursor() const {
  QTextDocument* doc = TextDocument();
  if (IsRootContainer()) {
    // Placed, not moved: moving a cursor gives its block a text layout of its own long before a view needs it.
    QTextCursor c(doc);
    c.setPosition(doc->characterCount() - 1);
    return c;
  }
  return Cell().lastCursorPosition();
}

QTextCursor* TCustomRVData::bulkEndCursor() const {
  // Placed at the end when the bulk edit began, it stays there: whatever goes in at the end, text or a table,
  // goes in where it stands, and Qt moves it past what went in.
  return IsRootContainer() ? Document().bulkCursor_.get() : nullptr;
}

namespace {
// An edit block of a document, closed at End or when left.
class TOneEdit {
 public:
  explicit TOneEdit(QTextDocument* doc) : cursor_(doc) { cursor_.beginEditBlock(); }
  ~TOneEdit() { End(); }
  TOneEdit(const TOneEdit&) = delete;
  TOneEdit& operator=(const TOneEdit&) = delete;
  void End() {
    if (std::exchange(open_, false)) cursor_.endEditBlock();
  }

 private:
  QTextCursor cursor_;
  bool open_ = true;
};

// The characters at the end of a container since the last place where a line may wrap, at most
// kRVLongestUnbrokenRun: read back when the appends' own count is not current (only blanks, objects, tabs, new
// lines and splits count as such places here).
int trailingRun(const TCustomRVData& data) {
  const auto& items = data.Items();
  QTextDocument* doc = data.TextDocument();
  int run = 0;
  for (size_t k = items.size(); k-- > 0;) {
    const auto& r = items[k];
    if (r.table || r.kind < 0 || r.placeholder) return run;
    for (int p = r.start + r.length - 1; p >= r.textStart(); --p) {
      if (wrapsAfterBlank(doc->characterAt(p).unicode())) return run;
      if (++run >= kRVLongestUnbrokenRun) return run;
    }
    if (r.paraStart || r.lineBreak || r.continuesWord) return run;
  }
  return run;
}

bool lastIsFullWidth(const TCustomRVData& data) {
  const auto& items = data.Items();
  if (items.empty()) return false;
  const auto& r = items.back();
  if (r.table) return true;
  if (r.kind >= 0 || r.kind == rvsTab) return false;
  TCustomRVItemInfo* object = data.Document().Object(r.id);
  return object && object->FullWidth();
}
}  // namespace

int TCustomRVData::appendChars(std::u16string_view text, const QTextCharFormat& givenFormat, int paraNo,
                               bool fullWidth, bool lineBreak, int textStyleNo) {
  TRVDocument& owner = Document();
  const auto& items = Items();
  const bool empty = items.empty();
  const bool afterFullWidth = lastIsFullWidth(*this);
  // The item goes in as one edit: a cursor placed or moved outside an edit is placed on its line, which
  // itemizes the whole paragraph (for a long one, every time it grows). A bulk edit is one already.
  std::optional<TOneEdit> edit;
  if (!owner.InBulkEdit()) edit.emplace(owner.Qt());
  QTextCursor ownCursor;
  QTextCursor* const bulkCursor = bulkEndCursor();
  QTextCursor& cursor = bulkCursor ? *bulkCursor : (ownCursor = endCursor());
  // The block the item goes into, looked up when needed (an item that goes on a paragraph needs it seldom).
  std::optional<QTextBlock> blockFound;
  auto block = [&]() -> const QTextBlock& {
    if (!blockFound) blockFound = cursor.block();
    return *blockFound;
  };
  // What the format makes, read once (and not at all when the caller said).
  const bool knownText = textStyleNo >= 0;
  const bool objectFormat = !knownText && givenFormat.objectType() == rvprop::ObjectType;
  const bool textFormat = !objectFormat || givenFormat.boolProperty(rvprop::Placeholder);
  const int formatStyle = knownText ? textStyleNo : givenFormat.intProperty(rvprop::StyleNo);
  const uint64_t cachedBefore = cacheRevision_;
  const int insertedAt = cursor.position();
  ListKeeper keeper(*this, insertedAt);
  State& state = Reader::stateOf(*this);

  bool newParagraph = empty || afterFullWidth || fullWidth;
  if (paraNo >= 0 && !newParagraph) {
    if (paragraphMode_)
      newParagraph = true;
    else
      lineBreak = true;
  }
  if (newParagraph) lineBreak = false;
  // A new paragraph without a style of its own takes the style of the one before.
  if (newParagraph && paraNo < 0) {
    if (empty) {
      paraNo = 0;
    } else if (const ItemRec& last = items.back(); last.table) {
      paraNo = last.table->format().intProperty(rvprop::ParaNo);
    } else {
      const QTextBlockFormat before = block().blockFormat();
      paraNo = before.hasProperty(rvprop::ParaNo) ? before.intProperty(rvprop::ParaNo) : 0;
    }
  }

  // A text item right after one of the same style takes another mark, so that the two stay two items.
  QTextCharFormat format = givenFormat;
  if (!newParagraph && !lineBreak && !empty && textFormat) {
    const ItemRec& last = items.back();
    if (last.length == 0 && !last.table) {
      const QTextCharFormat left = block().charFormat();
      format = rvformat::ApartFrom(format, &left, nullptr);
    } else if (last.kind == rvsTab || (last.kind >= 0 && last.kind == std::max(0, formatStyle))) {
      // (A text item of another style is apart already.)
      const QTextCharFormat left =
          state.lastFormatAt == cacheRevision_ ? state.lastFormat : formatAt(owner.Qt(), last.start + last.length - 1);
      format = rvformat::ApartFrom(format, &left, nullptr);
    }
  }

  // A text with a run too long to lay out whole goes in as pieces, with a split before each piece after the
  // first (see "Long words" in RVData.h); the run goes on from the text before it on the same line.
  const bool textRun = !text.empty() && textFormat && !objectFormat;
  int run = 0;
  std::vector<size_t> splits;
  if (textRun) {
    if (!newParagraph && !lineBreak && !empty)
      run = state.unbrokenAt == owner.Revision() ? state.unbroken : trailingRun(*this);
    splits = splitPoints(text, run);
  }
  owner.ReserveItems(static_cast<int64_t>(splits.size()) + 1, objectFormat && formatStyle == rvsListMarker ? 1 : 0);
  if (IsRootContainer() && (newParagraph || lineBreak || textRun))
    owner.ReserveText(newParagraph ? paraNo : -1, lineBreak, textFormat && formatStyle >= 0 ? formatStyle : 0,
                      textRun ? text.size() : 0);
  struct Piece {
    int start, end;
    bool afterSplit;
  };
  std::vector<Piece> pieces;  // filled only when there are splits

  // An empty paragraph's item lives in its block's format; once the paragraph gets more characters it
  // needs a character of its own.
  if (!newParagraph && !empty && items.back().length == 0 && !items.back().table) {
    QTextCharFormat keep = block().charFormat();
    keep.setObjectType(rvprop::ObjectType);
    keep.setProperty(rvprop::Placeholder, true);
    cursor.insertText(QString(QChar(kObject)), keep);
  }

  // The format of a paragraph's or line's own character: the item's, as text. Left shared (not copied
  // and changed) when it is text already.
  auto plainFormat = [&format] {
    QTextCharFormat plain = format;
    if (plain.objectType() == rvprop::ObjectType) plain.setObjectType(0);
    if (plain.hasProperty(rvprop::Placeholder)) plain.clearProperty(rvprop::Placeholder);
    return plain;
  };
  // A paragraph an object opens (a list item's marker, say) takes the plain text format for its own character:
  // the object's format names the object, and one format per object there would double what Qt keeps for
  // every such paragraph.
  auto paragraphFormat = [&] {
    return objectFormat && !textFormat ? owner.ItemTextFormat(0, 0) : plainFormat();
  };
  bool cellStart = false;
  if (newParagraph) {
    const QTextBlockFormat blockFormat = owner.ParaFormat(paraNo);
    if (isVoid(block())) {
      cursor.setBlockFormat(blockFormat);
      cellStart = rvprop::IsCellStart(cursor.block());
      if (!cellStart) cursor.setBlockCharFormat(paragraphFormat());
    } else {
      cursor.insertBlock(blockFormat, paragraphFormat());
    }
  }
  const int start = cursor.position();
  if (lineBreak) cursor.insertText(QString(QChar(kLineSeparator)), plainFormat());
  if (!text.empty() && splits.empty()) {
    QString chars = takeAppendText(text);
    cursor.insertText(chars, format);
    keepAppendText(std::move(chars));
  } else if (!text.empty()) {
    QTextCharFormat splitFormat = format;
    splitFormat.setProperty(rvprop::Split, true);
    const QString split(QChar{kSplit});
    size_t from = 0;
    bool afterSplit = false;
    for (size_t k = 0; k <= splits.size(); ++k) {
      const size_t to = k < splits.size() ? splits[k] : text.size();
      if (to > from) {
        const int pieceStart = cursor.position();
        QString chars = takeAppendText(text.substr(from, to - from));
        cursor.insertText(chars, format);
        keepAppendText(std::move(chars));
        pieces.push_back({pieceStart, cursor.position(), afterSplit});
      }
      if (k < splits.size()) {
        cursor.insertText(split, splitFormat);
        afterSplit = true;
      }
      from = to;
    }
  } else if ((!newParagraph && !lineBreak) || cellStart) {
    QTextCharFormat keep = format;
    keep.setObjectType(rvprop::ObjectType);
    keep.setProperty(rvprop::Placeholder, true);
    cursor.insertText(QString(QChar(kObject)), keep);
  }
  if (edit) edit->End();
  const int end = cursor.position();
  keeper.Done(end - insertedAt);

  if (cacheRevision_ != cachedBefore) {
    // The layout read the items while the characters went in (a list marker numbers its list when it is
    // measured), so the list already holds the new item or is half right: read it again when asked.
    InvalidateItems();
  } else {
    // Keep the item list current without reading the document again.
    ItemRec r;
    r.start = start;
    r.length = end - start;
    r.setTextStart(lineBreak ? start + 1 : start);
    r.paraStart = newParagraph;
    r.lineBreak = lineBreak;
    if (!text.empty()) r.format = format;
    if (objectFormat && !text.empty()) {
      r.placeholder = textFormat;
      r.id = r.placeholder ? owner.NewId() : format.property(rvprop::ItemId).toLongLong();
      TCustomRVItemInfo* object = owner.Object(r.id);
      r.kind = r.placeholder ? formatStyle : (object ? object->StyleNo : rvsPicture);
    } else if (text == u"\t" && format.boolProperty(rvprop::Tab)) {  // a tab's text is its one character
      r.id = owner.NewId();
      r.kind = rvsTab;
    } else {
      r.id = owner.NewId();
      r.kind = formatStyle;
      r.placeholder = text.empty() && ((!newParagraph && !lineBreak) || cellStart);
    }
    if (!newParagraph && !items_.empty() && items_.back().length == 0 && !items_.back().table) {
      ItemRec& previous = items_.back();
      previous.length = 1;
      previous.placeholder = true;
      previous.format = QTextFormat();
    }
    if (pieces.empty()) {
      items_.push_back(r);
    } else {
      // One text item a piece; the first one starts where the item would have (at its line break, say) unless
      // a split comes first.
      for (size_t k = 0; k < pieces.size(); ++k) {
        ItemRec piece = r;
        const bool first = k == 0 && !pieces[k].afterSplit;
        piece.start = first ? r.start : pieces[k].start;
        piece.setTextStart(pieces[k].start);
        piece.length = pieces[k].end - piece.start;
        piece.paraStart = first && r.paraStart;
        piece.lineBreak = first && r.lineBreak;
        piece.continuesWord = pieces[k].afterSplit;
        if (k > 0) piece.id = owner.NewId();
        items_.push_back(piece);
      }
    }
    // Nothing of this container lies after its end, so the other records stay right.
    cacheRevision_ = state.readAt = owner.Revision();
    state.lastFormat = format;
    state.lastFormatAt = cacheRevision_;
    owner.noteListsKept(IsRootContainer() ? end + 1 : -1);
  }
  state.unbroken = run;
  state.unbrokenAt = owner.Revision();
  return ItemCount() - 1;
}

int TCustomRVData::appendText(std::u16string_view text, int styleNo, int paraNo, bool lineBreak,
                              std::u16string_view tag, std::u16string_view name, bool tab,
                              std::u16string_view leader) {
  TRVDocument& owner = Document();
  const bool beside = owner.LabelsBeside() && (!tag.empty() || !name.empty());
  QTextCharFormat f =
      beside ? owner.ItemTextFormat(styleNo, 0) : rvformat::TextCharFormat(owner, styleNo, 0, tag, name);
  if (tab) {
    f.setProperty(rvprop::Tab, true);
    if (!leader.empty()) f.setProperty(rvprop::Leader, qs(leader));
  }
  const int before = static_cast<int>(Items().size());
  const int index = appendChars(tab ? u"\t" : text, f, paraNo, false, lineBreak, styleNo);
  if (beside) {
    // Every piece of a split text carries the label.
    const TRVLabelText tagText = owner.keepLabelText(tag), nameText = owner.keepLabelText(name);
    for (int k = std::min(before, index); k <= index; ++k) owner.setLabel(Items()[k].start, tagText, nameText);
  }
  return index;
}

int TCustomRVData::AddText(std::u16string_view text, int styleNo, int paraNo, std::u16string_view tag) {
  return appendText(text, styleNo, paraNo, false, tag);
}

namespace {
// Whether `text` may go into a QTextDocument with other paragraphs in one insert: it is not empty, holds no
// character at which Qt's insert starts a paragraph or a frame, and no run without a place to wrap that would
// need a split (see "Long words" in RVData.h); `run` becomes the characters at its end since the last such place.
bool joinsOthers(std::u16string_view text, int& run) {
  if (text.empty()) return false;
  int unbroken = 0;
  for (char16_t c : text) {
    // (U+FDD0 and U+FDD1: where Qt's frames begin and end.)
    if (c == u'\r' || c == u'\n' || c == QChar::ParagraphSeparator || c == 0xFDD0 || c == 0xFDD1)
      return false;
    unbroken = wrapsAfterBlank(c) ? 0 : unbroken + 1;
    if (unbroken > kRVLongestUnbrokenRun) return false;
  }
  run = unbroken;
  return true;
}
}  // namespace

int TCustomRVData::AddTextParagraphs(const std::vector<std::u16string_view>& texts, int styleNo, int paraNo) {
  int last = -1;
  size_t k = 0;
  while (k < texts.size()) {
    // Several go in together where each would start a paragraph at the end of the bulk edit's cursor the same
    // way: not the container's first item (that one takes the void block), not after a full-width item or an
    // empty paragraph's item (whose paragraph the next item joins or closes in its own way).
    size_t end = k;
    int run = 0;
    // (Nor where lines were removed: the height bound's count of the lines would be made again from the
    // document, without those counted but not in it yet.)
    if (texts.size() - k > 1 && paragraphMode_ && paraNo >= 0 && bulkEndCursor() && !Document().linesRemoved_) {
      const auto& items = Items();
      if (!items.empty() && !(items.back().length == 0 && !items.back().table) && !lastIsFullWidth(*this) &&
          !isVoid(bulkEndCursor()->block()))
        while (end < texts.size() && joinsOthers(texts[end], run)) ++end;
    }
    if (end - k < 2) {
      last = appendText(texts[k], styleNo, paraNo, false, {});
      ++k;
      continue;
    }
    last = appendParagraphs(texts, k, end, styleNo, paraNo, run);
    k = end;
  }
  return last;
}

int TCustomRVData::appendParagraphs(const std::vector<std::u16string_view>& texts, size_t from, size_t to,
                                    int styleNo, int paraNo, int lastRun) {
  TRVDocument& owner = Document();
  try {
    owner.ReserveItems(static_cast<int64_t>(to - from), 0);
  } catch (const ERVItemLimit&) {
    // The bound falls among them: they go in one by one up to it, and the refusal comes where it is.
    for (size_t k = from; k < to; ++k) appendText(texts[k], styleNo, paraNo, false, {});
    return ItemCount() - 1;
  }
  QTextCursor& cursor = *bulkEndCursor();
  // The format appendText gives a text item without a tag or a name; a paragraph's own character takes it too.
  const QTextCharFormat format = rvformat::TextCharFormat(owner, styleNo, 0, {}, {});
  const uint64_t cachedBefore = cacheRevision_;
  const int insertedAt = cursor.position();
  ListKeeper keeper(*this, insertedAt);
  State& state = Reader::stateOf(*this);
  // Each paragraph's lines are counted before it goes in, as an append counts them: when the height bound
  // refuses one, those before it go in all the same, and the refusal follows.
  size_t counted = from;
  std::exception_ptr refusal;
  try {
    for (; counted < to; ++counted) owner.ReserveText(paraNo, false, styleNo, texts[counted].size());
  } catch (...) {
    refusal = std::current_exception();
    owner.items_ -= static_cast<int64_t>(to - counted);  // counted above, and not added
  }
  if (counted > from) {
    // The first paragraph's block goes in with the paragraph style's format; the others take the format of the
    // block the insert starts in (Qt's insert gives each new block that one), which is the same.
    cursor.insertBlock(owner.ParaFormat(paraNo), format);
    size_t length = counted - from - 1;
    for (size_t k = from; k < counted; ++k) length += texts[k].size();
    QString chars;
    chars.reserve(static_cast<qsizetype>(length));
    for (size_t k = from; k < counted; ++k) {
      if (k > from) chars += QChar::ParagraphSeparator;
      chars.append(reinterpret_cast<const QChar*>(texts[k].data()), static_cast<qsizetype>(texts[k].size()));
    }
    const int start = cursor.position();
    cursor.insertText(chars, format);
    const int end = cursor.position();
    keeper.Done(end - insertedAt);
    if (cacheRevision_ != cachedBefore) {
      InvalidateItems();  // a layout read the items meanwhile (see appendChars)
    } else {
      int position = start;
      for (size_t k = from; k < counted; ++k) {
        ItemRec r;
        r.kind = styleNo;
        r.start = position;
        r.length = static_cast<int>(texts[k].size());
        r.paraStart = true;
        r.format = format;
        r.id = owner.NewId();
        items_.push_back(r);
        position += r.length + 1;
      }
      cacheRevision_ = state.readAt = owner.Revision();
      state.lastFormat = format;
      state.lastFormatAt = cacheRevision_;
      owner.noteListsKept(end + 1);
    }
    if (counted != to) joinsOthers(texts[counted - 1], lastRun);
    state.unbroken = lastRun;
    state.unbrokenAt = owner.Revision();
  }
  if (refusal) std::rethrow_exception(refusal);
  return ItemCount() - 1;
}

int TCustomRVData::AddLineBreak(std::u16string_view text, int styleNo, std::u16string_view tag) {
  const bool empty = Items().empty();
  return appendText(text, styleNo, empty ? 0 : -1, !empty, tag);
}

int TCustomRVData::AddTab(int textStyleNo, int paraNo, std::u16string_view leader) {
  return appendText({}, textStyleNo, paraNo, false, {}, {}, true, leader);
}

int TCustomRVData::appendObject(std::unique_ptr<TCustomRVItemInfo> item, int paraNo, std::u16string_view tag,
                                std::u16string_view name, bool forceParagraph, bool lineBreak) {
  TRVDocument& owner = Document();
  const bool fullWidth = item->FullWidth();
  const int kind = item->StyleNo;
  if (auto* graphic = dynamic_cast<TRVGraphicItemInfo*>(item.get())) graphic->Name = std::u16string(name);
  const int64_t id = owner.Register(std::move(item));
  QTextCharFormat f = rvformat::ObjectCharFormat(owner, kind, id, tag, name);
  if (forceParagraph && paraNo < 0) {
    const auto& items = Items();
    paraNo = items.empty() ? 0 : GetItemPara(static_cast<int>(items.size()) - 1);
  }
  const bool savedMode = paragraphMode_;
  if (forceParagraph) paragraphMode_ = true;
  int index = appendChars(u"\uFFFC", f, paraNo, fullWidth, lineBreak);
  paragraphMode_ = savedMode;
  return index;
}

void TCustomRVData::setMarkerBlockFormat(int index) {
  // The marker's level decides the paragraph's indents. A block format leaves the items as they are, so the
  // item list stays current (reading the whole container again after every marker made adding lists
  // quadratic); a layout that read the items meanwhile has brought the list up to date itself.
  TRVDocument& owner = Document();
  const bool current = cacheRevision_ == owner.Revision();
  const uint64_t stamp = cacheRevision_;
  const int start = ItemSpan(index).Start;
  ListKeeper keeper(*this, start);
  QTextCursor c(TextDocument());
  c.setPosition(start);
  c.setBlockFormat(owner.ParaFormat(GetItemPara(index), GetItemAs<TRVMarkerItemInfo>(index)));
  keeper.Done(0);
  if (current && cacheRevision_ == stamp) {
    cacheRevision_ = Reader::stateOf(*this).readAt = owner.Revision();
    owner.noteListsKept();
  }
}

int TCustomRVData::AddItem(std::unique_ptr<TCustomRVItemInfo> item, int paraNo, std::u16string_view tag,
                           std::u16string_view name) {
  if (!item) throw EArgumentException("Invalid parameters.");
  if (auto* table = dynamic_cast<TRVTableItemInfo*>(item.get())) {
    item.release();
    AddTable(std::unique_ptr<TRVTableItemInfo>(table), paraNo < 0 ? 0 : paraNo);
    return ItemCount() - 1;
  }
  const bool marker = item->StyleNo == rvsListMarker;
  const int index = appendObject(std::move(item), paraNo, tag, name, marker);
  if (marker) setMarkerBlockFormat(index);
  return index;
}

int TCustomRVData::AddBreak(int width, TRVBreakStyle style, TColor color, int paraNo) {
  auto item = std::make_unique<TRVBreakItemInfo>();
  item->LineWidth = static_cast<uint8_t>(std::clamp(width, 0, 255));
  item->Style = style;
  item->Color = color;
  return AddItem(std::move(item), paraNo);
}

int TCustomRVData::AddPicture(std::u16string_view name, const QImage& image, int paraNo, std::u16string_view tag,
                              bool hot) {
  auto item = std::make_unique<TRVGraphicItemInfo>(hot);
  item->Image = image;
  return AddItem(std::move(item), paraNo, tag, name);
}

int TCustomRVData::AddListMarker(int listNo, int level, int startFrom, bool reset, int paraNo) {
  auto item = std::make_unique<TRVMarkerItemInfo>();
  item->ListNo = listNo;
  item->Level = level;
  item->StartFrom = startFrom;
  item->Reset = reset;
  return AddItem(std::move(item), paraNo);
}

int TCustomRVData::AddCheckpoint(std::u16string_view name) {
  return AddItem(std::make_unique<TRVCheckpointItemInfo>(), -1, {}, name);
}

void TCustomRVData::ItemChanged(int item) {
  checkIndex(item);
  QTextDocument* doc = TextDocument();
  // Re-applying the character format makes the layout measure the object again.
  const ItemRec& r = items_[item];
  if (r.kind >= 0 || r.kind == rvsTab || r.table) return;
  QTextCursor c(doc);
  c.setPosition(r.start + r.length - 1);
  c.setPosition(r.start + r.length, QTextCursor::KeepAnchor);
  QTextCharFormat f = c.charFormat();
  c.setCharFormat(f);
  doc->markContentsDirty(r.start, r.length);
}

}  // namespace vd

// ---------------------------------------------------------------------------------------------------------
// Changing

namespace vd {

namespace {

// Calls `change` for the format of every fragment in [from, to) and writes the changed formats back.
void editFormats(QTextDocument* doc, int from, int to, const std::function<void(QTextCharFormat&)>& change) {
  struct Piece {
    int start, end;
    QTextCharFormat format;
  };
  std::vector<Piece> pieces;
  for (QTextBlock block = doc->findBlock(from); block.isValid() && block.position() < to; block = block.next()) {
    for (auto it = block.begin(); !it.atEnd(); ++it) {
      QTextFragment f = it.fragment();
      int s = std::max(from, f.position());
      int e = std::min(to, f.position() + f.length());
      if (s >= e) continue;
      QTextCharFormat format = f.charFormat();
      change(format);
      pieces.push_back({s, e, format});
    }
  }
  QTextCursor c(doc);
  for (const Piece& p : pieces) {
    c.setPosition(p.start);
    c.setPosition(p.end, QTextCursor::KeepAnchor);
    c.setCharFormat(p.format);
  }
}

// Calls `change` for the character format of the block at `position`, where an empty paragraph's item lives.
void editBlockCharFormat(QTextDocument* doc, int position, const std::function<void(QTextCharFormat&)>& change) {
  QTextCursor c(doc);
  c.setPosition(position);
  QTextCharFormat f = c.blockCharFormat();
  change(f);
  c.setBlockCharFormat(f);
}

}  // namespace

void TCustomRVData::SetItemText(int item, std::u16string_view text) {
  checkIndex(item);
  const ItemRec r = items_[item];
  if (r.kind < 0) return;
  TRVDocument& owner = Document();
  Reader::EditNote note(owner, r.textStart(), r.start + r.length);
  QTextDocument* doc = owner.Qt();
  QTextCharFormat f = QTextCharFormat(recFormat(doc, r).toCharFormat());
  f.setObjectType(0);
  f.clearProperty(rvprop::Placeholder);
  QTextCursor c(doc);
  const int end = r.start + r.length;
  const bool aloneInParagraph =
      r.paraStart && (item + 1 >= static_cast<int>(items_.size()) || items_[item + 1].paraStart);
  if (r.length == 0) {
    if (text.empty()) return;
    c.setPosition(r.start);
    c.insertText(qs(text), f);
  } else {
    c.setPosition(r.textStart());
    c.setPosition(end, QTextCursor::KeepAnchor);
    if (!text.empty()) {
      c.insertText(qs(text), f);
    } else if (r.lineBreak) {
      c.removeSelectedText();
    } else if (aloneInParagraph && !rvprop::IsCellStart(c.block())) {
      c.removeSelectedText();
      c.setBlockCharFormat(f);
    } else if (!r.placeholder) {
      QTextCharFormat keep = f;
      keep.setObjectType(rvprop::ObjectType);
      keep.setProperty(rvprop::Placeholder, true);
      c.insertText(QString(QChar(kObject)), keep);
    }
  }
  InvalidateItems();
}

namespace {
void editItemFormats(TCustomRVData& data, int item, const std::function<void(QTextCharFormat&)>& change) {
  const auto& r = data.Items()[item];
  QTextDocument* doc = data.TextDocument();
  if (r.table) return;
  if (r.length == 0)
    editBlockCharFormat(doc, r.start, change);
  else
    editFormats(doc, r.start, r.start + r.length, change);
}
}  // namespace

void TCustomRVData::SetItemTextStyle(int item, int styleNo) {
  checkIndex(item);
  const ItemRec r = items_[item];
  if (r.kind < 0 && r.kind != rvsTab) return;
  TRVDocument& owner = Document();
  Reader::EditNote note(owner, r.start, r.start + r.length);
  editItemFormats(*this, item, [&](QTextCharFormat& f) {
    f.setProperty(rvprop::StyleNo, styleNo);
    f = rvformat::Rederive(owner, f);
  });
  rvformat::KeepApart(owner.Qt(), r.start, r.start + r.length);
  InvalidateItems();
}

bool TCustomRVData::setLabelBeside(int item, const std::u16string_view* tag, const std::u16string_view* name) {
  TRVDocument& owner = Document();
  const ItemRec& r = items_[item];
  if (!owner.LabelsBeside() || r.table || (r.kind < 0 && r.kind != rvsTab)) return false;
  // An item whose format carries its tag (from before the document kept them beside) keeps it there.
  const QTextFormat format = recFormat(owner.Qt(), r);
  if (format.hasProperty(rvprop::Tag) || format.hasProperty(rvprop::Name)) return false;
  const TRVItemLabel* label = owner.labelAt(r.start);
  // What is not given stays as it is, its text where it is kept.
  const TRVLabelText newTag = tag ? owner.keepLabelText(*tag) : label ? label->tag : TRVLabelText{};
  const TRVLabelText newName = name ? owner.keepLabelText(*name) : label ? label->name : TRVLabelText{};
  owner.setLabel(r.start, newTag, newName);
  return true;
}

void TCustomRVData::SetItemTag(int item, std::u16string_view tag) {
  checkIndex(item);
  if (setLabelBeside(item, &tag, nullptr)) return;
  TRVDocument& owner = Document();
  Reader::EditNote note(owner, items_[item].start, items_[item].start + items_[item].length);
  if (QTextTable* table = items_[item].table) {
    QTextTableFormat tf = table->format();
    tf.setProperty(rvprop::Tag, qs(tag));
    table->setFormat(tf);
  } else {
    editItemFormats(*this, item, [&](QTextCharFormat& f) {
      f.setProperty(rvprop::Tag, qs(tag));
      f = rvformat::Rederive(owner, f);
    });
    rvformat::KeepApart(owner.Qt(), items_[item].start, items_[item].start + items_[item].length);
  }
  InvalidateItems();
}

void TCustomRVData::SetLineEndBefore(int item, TRVLineEnd end) {
  checkIndex(item);
  const ItemRec r = Items()[item];
  if (item == 0 || r.table) return;
  QTextDocument* doc = Document().Qt();
  if (r.lineBreak) {
    Reader::EditNote note(Document(), r.start, r.start + 1);
    QTextCharFormat f = formatAt(doc, r.start);
    if (end == TRVLineEnd::Usual)
      f.clearProperty(rvprop::LineEnd);
    else
      f.setProperty(rvprop::LineEnd, static_cast<int>(end));
    QTextCursor c(doc);
    c.setPosition(r.start);
    c.setPosition(r.start + 1, QTextCursor::KeepAnchor);
    c.setCharFormat(f);
    InvalidateItems();
  } else if (r.paraStart) {
    // A user state is no format: it costs the layout nothing, and no change of the paragraph's format drops it.
    if (QTextBlock before = doc->findBlock(r.start).previous(); before.isValid())
      before.setUserState(end == TRVLineEnd::Usual ? -1 : static_cast<int>(end));
  }
}

TRVLineEnd TCustomRVData::LineEndBefore(int item) const {
  checkIndex(item);
  const ItemRec& r = Items()[item];
  if (item == 0 || r.table) return TRVLineEnd::Usual;
  int kind = -1;
  if (r.lineBreak) {
    const QTextCharFormat f = formatAt(Document().Qt(), r.start);
    if (f.hasProperty(rvprop::LineEnd)) kind = f.intProperty(rvprop::LineEnd);
  } else if (r.paraStart) {
    if (const QTextBlock before = Document().Qt()->findBlock(r.start).previous(); before.isValid())
      kind = before.userState();
  }
  switch (kind) {
    case static_cast<int>(TRVLineEnd::CRLF): return TRVLineEnd::CRLF;
    case static_cast<int>(TRVLineEnd::LF): return TRVLineEnd::LF;
    case static_cast<int>(TRVLineEnd::CR): return TRVLineEnd::CR;
    case static_cast<int>(TRVLineEnd::PS): return TRVLineEnd::PS;
    default: return TRVLineEnd::Usual;
  }
}

void TCustomRVData::SetItemName(int item, std::u16string_view name) {
  checkIndex(item);
  if (setLabelBeside(item, nullptr, &name)) return;
  Reader::EditNote note(Document(), items_[item].start, items_[item].start + items_[item].length);
  if (QTextTable* table = items_[item].table) {
    QTextTableFormat tf = table->format();
    tf.setProperty(rvprop::Name, qs(name));
    table->setFormat(tf);
  } else {
    editItemFormats(*this, item, [&](QTextCharFormat& f) { f.setProperty(rvprop::Name, qs(name)); });
    rvformat::KeepApart(TextDocument(), items_[item].start, items_[item].start + items_[item].length);
    if (auto* graphic = dynamic_cast<TRVGraphicItemInfo*>(GetItem(item))) graphic->Name = std::u16string(name);
  }
  InvalidateItems();
}

void TCustomRVData::SetItemPara(int item, int paraNo) {
  checkIndex(item);
  const ItemRec& r = items_[item];
  TRVDocument& owner = Document();
  if (r.table) {
    QTextTableFormat tf = r.table->format();
    tf.setProperty(rvprop::ParaNo, paraNo);
    r.table->setFormat(tf);
  } else {
    const int first = GetFirstParaItem(item);
    QTextCursor c(owner.Qt());
    c.setPosition(items_[first].start);
    c.setBlockFormat(owner.ParaFormat(paraNo, GetItemAs<TRVMarkerItemInfo>(first)));
  }
  InvalidateItems();
}

void TCustomRVData::SetItemBreaks(int item, bool paraStart, bool lineBreak) {
  checkIndex(item);
  if (item == 0) return;  // the first item always starts a paragraph
  ItemRec r = items_[item];
  if (r.table) return;
  TRVDocument& owner = Document();
  QTextDocument* doc = owner.Qt();
  QTextCursor c(doc);
  if (paraStart) lineBreak = false;
  const bool previousIsTable = items_[item - 1].table != nullptr;
  if (!paraStart && previousIsTable) return;  // nothing to join after a table
  Reader::EditNote note(owner, r.paraStart ? r.start - 1 : r.start, r.start + r.length);

  if (paraStart && !r.paraStart) {
    int at = r.start;
    QTextBlockFormat bf = doc->findBlock(r.start).blockFormat();
    if (r.lineBreak) {
      c.setPosition(r.start);
      c.setPosition(r.start + 1, QTextCursor::KeepAnchor);
      c.removeSelectedText();
    }
    c.setPosition(at);
    c.insertBlock(bf, c.charFormat());
    InvalidateItems();
    return;
  }
  if (!paraStart && r.paraStart) {
    // Join with the paragraph before; an empty paragraph's item needs a character of its own first.
    if (r.length == 0) {
      QTextCharFormat f = doc->findBlock(r.start).charFormat();
      c.setPosition(r.start);
      if (lineBreak) {
        c.insertText(QString(QChar(kLineSeparator)), f);
        lineBreak = false;
      } else {
        f.setObjectType(rvprop::ObjectType);
        f.setProperty(rvprop::Placeholder, true);
        c.insertText(QString(QChar(kObject)), f);
      }
      InvalidateItems();
      r = Items()[item];
    }
    c.setPosition(r.start - 1);
    c.setPosition(r.start, QTextCursor::KeepAnchor);
    c.removeSelectedText();
    rvformat::KeepApart(doc, r.start - 1, r.start - 1 + r.length);
    InvalidateItems();
    r = Items()[item];
    if (lineBreak) {
      QTextCharFormat f = formatAt(doc, r.start);
      f.setObjectType(0);
      f.clearProperty(rvprop::Placeholder);
      c.setPosition(r.start);
      c.insertText(QString(QChar(kLineSeparator)), f);
      InvalidateItems();
    }
    return;
  }
  if (!paraStart && lineBreak != r.lineBreak) {
    if (lineBreak) {
      QTextCharFormat f = formatAt(doc, r.start);
      f.setObjectType(0);
      f.clearProperty(rvprop::Placeholder);
      c.setPosition(r.start);
      c.insertText(QString(QChar(kLineSeparator)), f);
    } else {
      c.setPosition(r.start);
      c.setPosition(r.start + 1, QTextCursor::KeepAnchor);
      QTextCharFormat f = c.charFormat();
      c.removeSelectedText();
      if (r.length == 1) {
        // An empty item that was only its line break keeps a character.
        f.setObjectType(rvprop::ObjectType);
        f.setProperty(rvprop::Placeholder, true);
        c.insertText(QString(QChar(kObject)), f);
        rvformat::KeepApart(doc, r.start, r.start + 1);
      } else {
        rvformat::KeepApart(doc, r.start, r.start + r.length - 1);
      }
    }
    InvalidateItems();
  }
}

namespace {

// Removes a table and keeps the paragraphs around it apart (Qt joins them when a table goes).
void removeTable(QTextTable* table) {
  QTextDocument* doc = table->document();
  const int start = table->firstPosition() - 1;
  const int end = table->lastPosition() + 1;
  // The table's start marker ends the block before it; the block after it starts at its end.
  const QTextBlock before = doc->findBlock(start);
  const QTextBlock after = doc->findBlock(end);
  const bool beforeHolds = before.isValid() && !isVoid(before) && before.position() + before.length() - 1 == start;
  const bool afterHolds = after.isValid() && after.position() == end && !isVoid(after);
  const QTextBlockFormat afterFormat = after.isValid() ? after.blockFormat() : QTextBlockFormat();
  const QTextCharFormat afterChars = after.isValid() ? after.charFormat() : QTextCharFormat();
  QTextCursor c(doc);
  c.setPosition(start);
  c.setPosition(end, QTextCursor::KeepAnchor);
  c.removeSelectedText();
  if (!afterHolds) return;
  if (beforeHolds) {
    c.insertBlock(afterFormat, afterChars);
  } else {
    c.setBlockFormat(afterFormat);
    if (!rvprop::IsCellStart(c.block())) c.setBlockCharFormat(afterChars);
  }
}

}  // namespace

void TCustomRVData::DeleteItems(int first, int count) {
  if (count <= 0) return;
  checkIndex(first);
  const int total = static_cast<int>(items_.size());
  const int last = std::min(total, first + count) - 1;
  TRVDocument& owner = Document();
  owner.linesRemoved_ = true;
  QTextDocument* doc = owner.Qt();
  // All of a document's items going take every label kept beside the text with them.
  if (IsRootContainer() && first == 0 && last == total - 1) owner.dropLabels();
  // What goes, with the paragraph separator before it, or the one after it (or the next item's line break).
  const int noteFrom = first > 0 && items_[first].paraStart ? items_[first].start - 1 : items_[first].start;
  const int noteTo = last + 1 < total ? items_[last + 1].textStart() : items_[last].start + items_[last].length;
  Reader::EditNote note(owner, noteFrom, noteTo);
  QTextCursor c(doc);
  c.beginEditBlock();
  // Tables go on their own, from the last, so that positions before them stay right.
  for (int i = last; i >= first; --i) {
    if (QTextTable* table = Items()[i].table) {
      removeTable(table);
      InvalidateItems();
    }
  }
  const auto& items = Items();
  // Tables are gone, so the range is counted again from the same first item.
  const int newTotal = static_cast<int>(items.size());
  const int removedTables = total - newTotal;
  const int newLast = last - removedTables;
  if (newLast < first || first >= newTotal) {
    c.endEditBlock();
    InvalidateItems();
    return;
  }
  const ItemRec a = items[first];
  const ItemRec b = items[newLast];
  const bool endsParagraph = newLast + 1 >= newTotal || items[newLast + 1].paraStart;
  const int to = b.start + b.length;
  if (a.paraStart && endsParagraph) {
    // Whole paragraphs go, with one paragraph separator.
    if (first > 0) {
      c.setPosition(a.start - 1);
      c.setPosition(to, QTextCursor::KeepAnchor);
      c.removeSelectedText();
    } else if (newLast + 1 < newTotal) {
      c.setPosition(a.start);
      c.setPosition(items[newLast + 1].start, QTextCursor::KeepAnchor);
      c.removeSelectedText();
    } else {
      c.setPosition(a.start);
      c.setPosition(to, QTextCursor::KeepAnchor);
      c.removeSelectedText();
      QTextBlockFormat bf = c.blockFormat();
      bf.setProperty(rvprop::Void, true);
      c.setBlockFormat(bf);
      if (!rvprop::IsCellStart(c.block())) c.setBlockCharFormat(QTextCharFormat());
    }
    // A void block left before a table stays void; one left at a table's end as well.
  } else {
    const bool joins = !a.paraStart && newLast + 1 < newTotal && !items[newLast + 1].paraStart &&
                       !items[newLast + 1].lineBreak;
    const ItemRec next = joins ? items[newLast + 1] : ItemRec();
    c.setPosition(a.start);
    c.setPosition(to, QTextCursor::KeepAnchor);
    c.removeSelectedText();
    // The items on both sides are neighbours now: they stay two.
    if (joins) rvformat::KeepApart(doc, next.start - (to - a.start), next.start - (to - a.start) + next.length);
    if (a.paraStart) {
      // The next item now opens the paragraph: it loses its line-break character.
      const QTextBlock block = c.block();
      if (block.length() > 1 && block.text().front() == QChar(kLineSeparator)) {
        const int start = block.position();
        c.setPosition(start);
        c.setPosition(start + 1, QTextCursor::KeepAnchor);
        QTextCharFormat f = c.charFormat();
        if (block.length() == 2 && !rvprop::IsCellStart(block)) {
          c.removeSelectedText();
          c.setBlockCharFormat(f);
        } else if (block.length() == 2) {
          // Alone at a cell's start: the empty item keeps a placeholder.
          f.setObjectType(rvprop::ObjectType);
          f.setProperty(rvprop::Placeholder, true);
          c.insertText(QString(QChar(kObject)), f);
        } else {
          c.removeSelectedText();
        }
      }
    }
  }
  c.endEditBlock();
  InvalidateItems();
}

void TCustomRVData::Clear() {
  const auto& items = Items();
  if (items.empty()) return;
  DeleteItems(0, static_cast<int>(items.size()));
}

void TCustomRVData::AppendFrom(const TCustomRVData& source) {
  const bool savedMode = paragraphMode_;
  paragraphMode_ = true;
  const int count = source.ItemCount();
  for (int i = 0; i < count; ++i) {
    const int kind = source.GetItemStyle(i);
    const int paraNo = source.IsParaStart(i) ? source.GetItemPara(i) : -1;
    const bool lineBreak = source.IsLineBreak(i);
    const std::u16string tag = source.GetItemTag(i);
    const std::u16string name = source.GetItemName(i);
    if (kind >= 0 || kind == rvsTab) {
      const int textStyleNo = kind >= 0 ? kind : source.GetItemTextStyle(i);
      appendText(source.GetItemText(i), textStyleNo, paraNo, lineBreak && paraNo < 0, tag, name, kind == rvsTab,
                 kind == rvsTab ? source.GetTabLeader(i) : std::u16string());
    } else if (kind == rvsTable) {
      TRVTableItemInfo* table = source.GetTable(i);
      if (!table) continue;
      std::unique_ptr<TCustomRVItemInfo> copy = table->Clone();
      auto* raw = static_cast<TRVTableItemInfo*>(copy.release());
      TRVTableItemInfo* added = AddTable(std::unique_ptr<TRVTableItemInfo>(raw), paraNo < 0 ? 0 : paraNo);
      const int index = ItemCount() - 1;
      if (!tag.empty()) SetItemTag(index, tag);
      if (!name.empty()) SetItemName(index, name);
      (void)added;
    } else if (TCustomRVItemInfo* object = source.GetItem(i)) {
      const bool marker = kind == rvsListMarker;
      const int index = appendObject(object->Clone(), paraNo, tag, name, marker, lineBreak && paraNo < 0);
      if (marker) setMarkerBlockFormat(index);
    }
  }
  paragraphMode_ = savedMode;
}

TRVTableItemInfo* TCustomRVData::AddTable(std::unique_ptr<TRVTableItemInfo> table, int paraNo) {
  Items();
  TRVDocument& owner = Document();
  const uint64_t cachedBefore = cacheRevision_;
  QTextCursor cursor = endCursor();
  const int insertedAt = cursor.position();
  ListKeeper keeper(*this, insertedAt);
  const int charactersBefore = owner.Qt()->characterCount();
  if (table && IsRootContainer()) owner.ReserveTable(*table);
  TRVTableItemInfo* raw = owner.InsertTableAt(cursor, std::move(table), paraNo);
  keeper.Done(owner.Qt()->characterCount() - charactersBefore);
  QTextTable* qtable = raw->TextTable();
  // From now on what goes into its cells keeps this container's list current.
  raw->container_ = this;
  if (cacheRevision_ != cachedBefore || !qtable) {
    InvalidateItems();
    return raw;
  }
  // The table is the container's last item (the block after it holds none): add its record as a reading of
  // the document would, rather than reading the whole container again after every table.
  ItemRec r;
  r.kind = rvsTable;
  r.start = qtable->firstPosition() - 1;
  r.length = qtable->lastPosition() + 1 - r.start;
  r.id = owner.ResolveTable(qtable, qtable->format().property(rvprop::ItemId).toLongLong());
  r.paraStart = true;
  r.table = qtable;
  items_.push_back(r);
  cacheRevision_ = Reader::stateOf(*this).readAt = owner.Revision();
  return raw;
}

TRVTableItemInfo* TCustomRVData::AddTable(int rows, int cols, int paraNo) {
  return AddTable(std::make_unique<TRVTableItemInfo>(rows, cols, GetRVStyle()), paraNo);
}

TRVTableItemInfo* TRVDocument::InsertTableAt(QTextCursor& cursor, std::unique_ptr<TRVTableItemInfo> table,
                                             int paraNo) {
  if (!table || table->RowCount() == 0 || table->ColCount() == 0) throw EArgumentException("Invalid parameters.");
  if (paraNo < 0) paraNo = 0;
  TRVTableItemInfo* raw = table.get();
  const int rows = raw->RowCount();
  const int cols = raw->ColCount();
  ReserveTables(1);
  ReserveCells(static_cast<int64_t>(rows) * cols, static_cast<int64_t>(rows) * cols);
  const int64_t id = Register(std::move(table));
  QTextTableFormat tf = rvformat::TableFormat(*raw);
  tf.setProperty(rvprop::ItemId, rvprop::IdValue(id));
  tf.setProperty(rvprop::ParaNo, paraNo);
  if (InBulkEdit()) {
    bulkHasTables_ = true;
    bulkTables_.push_back(id);
  }
  cursor.beginEditBlock();
  QTextTable* qtable = cursor.insertTable(rows, cols, tf);
  // The block after the table holds no item until something is put there.
  QTextCursor after = qtable->lastCursorPosition();
  after.movePosition(QTextCursor::NextBlock);
  QTextBlockFormat voidFormat;
  voidFormat.setProperty(rvprop::Void, true);
  if (after.block().length() <= 1) {
    after.setBlockFormat(voidFormat);
    after.setBlockCharFormat(QTextCharFormat());
  }
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < cols; ++c) {
      QTextCursor cell = qtable->cellAt(r, c).firstCursorPosition();
      cell.setBlockFormat(voidFormat);
    }
  raw->attach(this, qtable);
  cursor.endEditBlock();
  return raw;
}

}  // namespace vd

namespace vd::rvformat {

void KeepApart(QTextDocument* doc, int from, int to) {
  if (from >= to) return;
  const QTextBlock block = doc->findBlock(from);
  const bool hasLeft = from > block.position();
  const bool hasRight = to < block.position() + block.length() - 1;
  if (!hasLeft && !hasRight) return;
  // The item's own look: its last character (a line-break character before it carries the same).
  const QTextCharFormat inside = formatAt(doc, to - 1);
  if (!IsTextFormat(inside)) return;
  const QTextCharFormat left = hasLeft ? formatAt(doc, from - 1) : QTextCharFormat();
  const QTextCharFormat right = hasRight ? formatAt(doc, to) : QTextCharFormat();
  const QTextCharFormat wanted = ApartFrom(inside, hasLeft ? &left : nullptr, hasRight ? &right : nullptr);
  const int mark = MarkOf(wanted);
  if (mark == MarkOf(inside)) return;
  editFormats(doc, from, to, [mark](QTextCharFormat& f) {
    if (!IsTextFormat(f)) return;
    if (mark > 0)
      f.setProperty(rvprop::Mark, mark);
    else
      f.clearProperty(rvprop::Mark);
  });
}

namespace {
bool sameItem(const QTextCharFormat& a, const QTextCharFormat& b) {
  return SameItemStyle(a, b) && MarkOf(a) == MarkOf(b) && !a.boolProperty(rvprop::Tab);
}
}  // namespace

int ItemRunEnd(QTextDocument* doc, int from, int limit) {
  const QTextBlock block = doc->findBlock(from);
  limit = std::min(limit, block.position() + block.length() - 1);
  if (from >= limit) return from;
  const QTextCharFormat first = formatAt(doc, from);
  if (!IsTextFormat(first) || first.boolProperty(rvprop::Tab)) return from + 1;
  int end = from;
  for (auto it = block.begin(); !it.atEnd(); ++it) {
    const QTextFragment f = it.fragment();
    if (f.position() + f.length() <= from) continue;
    if (f.position() >= limit || !sameItem(f.charFormat(), first)) break;
    end = std::min(limit, f.position() + f.length());
  }
  // A line-break character inside the run starts the next item.
  const QString text = block.text();
  for (int p = from + 1; p < end; ++p)
    if (text[p - block.position()] == QChar(kLineSeparator)) return p;
  return std::max(end, from + 1);
}

int ItemRunStart(QTextDocument* doc, int to, int limit) {
  if (to <= 0) return to;
  const QTextBlock block = doc->findBlock(to - 1);
  // What ends with a paragraph's end has no item on the line after it.
  if (to - 1 >= block.position() + block.length() - 1) return to;
  limit = std::max(limit, block.position());
  if (to <= limit) return to;
  const QTextCharFormat last = formatAt(doc, to - 1);
  if (!IsTextFormat(last) || last.boolProperty(rvprop::Tab)) return to - 1;
  int start = to;
  std::vector<QTextFragment> fragments;
  for (auto it = block.begin(); !it.atEnd(); ++it) fragments.push_back(it.fragment());
  for (auto it = fragments.rbegin(); it != fragments.rend(); ++it) {
    if (it->position() >= to) continue;
    if (it->position() + it->length() <= limit || !sameItem(it->charFormat(), last)) break;
    start = std::max(limit, it->position());
  }
  const QString text = block.text();
  for (int p = to - 1; p >= start; --p)
    if (text[p - block.position()] == QChar(kLineSeparator)) return p;
  return std::min(start, to - 1);
}

}  // namespace vd::rvformat

// ---------------------------------------------------------------------------------------------------------
// Tags and names beside the text

namespace vd {

namespace {
bool byStart(const TRVItemLabel& label, int start) { return label.start < start; }
bool startsAfter(int position, const TRVItemLabel& label) { return position < label.start; }

// Where the text item whose first character is at `start` ends: its line-break character, then its run of
// characters of one item format (a tab is one character).
int labelledItemEnd(QTextDocument* doc, const QTextBlock& block, int start) {
  const int blockEnd = block.position() + block.length() - 1;
  const QString text = block.text();
  int p = start;
  if (p < blockEnd && text[p - block.position()] == QChar(kLineSeparator)) ++p;
  if (p >= blockEnd || text[p - block.position()] == QChar(kLineSeparator)) return p;
  const QTextCharFormat first = formatAt(doc, p);
  if (first.boolProperty(rvprop::Tab) || !rvformat::IsTextFormat(first)) return p + 1;
  return rvformat::ItemRunEnd(doc, p, blockEnd);
}
}  // namespace

const TRVItemLabel* TRVDocument::labelAt(int start) const {
  auto it = std::lower_bound(labels_.begin(), labels_.end(), start, byStart);
  return it != labels_.end() && it->start == start ? &*it : nullptr;
}

void TRVDocument::setLabel(int start, TRVLabelText tag, TRVLabelText name) {
  const bool none = tag.length == 0 && name.length == 0;
  // Added in order as the text grows: at the end, found without a search.
  auto it = labels_.empty() || labels_.back().start < start
                ? labels_.end()
                : std::lower_bound(labels_.begin(), labels_.end(), start, byStart);
  if (it != labels_.end() && it->start == start) {
    if (none) {
      labels_.erase(it);
    } else {
      it->tag = tag;
      it->name = name;
    }
  } else if (!none) {
    labels_.insert(it, TRVItemLabel{start, tag, name});
  }
}

TRVLabelText TRVDocument::keepLabelText(std::u16string_view text) {
  if (text.empty()) return {};
  for (const TRVLabelText& recent : recentLabelTexts_)
    if (recent.length == text.size() && std::equal(text.begin(), text.end(), labelChars_.begin() + recent.offset))
      return recent;
  const TRVLabelText added{static_cast<uint32_t>(labelChars_.size()), static_cast<uint32_t>(text.size())};
  labelChars_.insert(labelChars_.end(), text.begin(), text.end());
  recentLabelTexts_[nextRecentLabelText_++ % recentLabelTexts_.size()] = added;
  return added;
}

std::u16string TRVDocument::labelText(TRVLabelText text) const {
  const auto from = labelChars_.begin() + text.offset;
  return std::u16string(from, from + text.length);
}

void TRVDocument::dropLabels() const {
  labels_.clear();
  labelChars_.clear();
  recentLabelTexts_ = {};
}

std::vector<TRVItemLabel> TRVDocument::takeLabelsAfter(int position) {
  // Text added at the end (a load's every addition) sets none aside, found without a search.
  if (labels_.empty() || labels_.back().start <= position) return {};
  auto from = std::upper_bound(labels_.begin(), labels_.end(), position, startsAfter);
  std::vector<TRVItemLabel> after(from, labels_.end());
  labels_.erase(from, labels_.end());
  return after;
}

void TRVDocument::putLabelsBack(std::vector<TRVItemLabel>&& labels, int delta) {
  // After all that went in, so still in order.
  for (TRVItemLabel& label : labels) {
    label.start += delta;
    labels_.push_back(std::move(label));
  }
}

void TRVDocument::labelsThroughQtChange(int position, int removed, int added) {
  if (labels_.empty() || labelsMovedByAppend_ > 0) return;
  if (removed == added && removed > 0) return;  // formats only
  // A change past the last label moves none, found without a search.
  if (labels_.back().start < position) return;
  // What was put in right before an item went into it when it took the item's format (as typing at a
  // paragraph's start does), and before it otherwise.
  bool joined = false;
  if (removed == 0 && added > 0 && labelAt(position)) {
    const QTextBlock block = qdoc_->findBlock(position + added);
    if (block.isValid() && position >= block.position()) {
      joined = rvformat::sameItem(formatAt(qdoc_, position), formatAt(qdoc_, position + added));
    }
  }
  // The labels of characters that went go with them; one at `position` stays when what went in joined it.
  auto from = joined ? std::upper_bound(labels_.begin(), labels_.end(), position, startsAfter)
                     : std::lower_bound(labels_.begin(), labels_.end(), position, byStart);
  if (removed > 0) from = labels_.erase(from, std::lower_bound(from, labels_.end(), position + removed, byStart));
  for (auto it = from; it != labels_.end(); ++it) it->start += added - removed;
}

void TRVDocument::SetLabelsBeside(bool beside) {
  labelsBeside_ = beside;
  if (!beside) WriteLabelsIntoFormats();
}

void TRVDocument::WriteLabelsIntoFormats() const {
  if (labels_.empty()) return;
  // Taken out first: the edit below finds none left to write.
  const std::vector<TRVItemLabel> labels = std::exchange(labels_, {});
  auto text = [&](TRVLabelText t) { return qs(labelText(t)); };
  auto& self = const_cast<TRVDocument&>(*this);
  // Not a step of the document's undo: undoing it would take the tags away again.
  const bool undo = qdoc_->isUndoRedoEnabled();
  if (undo) qdoc_->setUndoRedoEnabled(false);
  {
    // Formats only, as one change: the item lists keep their records and identities.
    TCustomRVData::Reader::EditNote note(self, 0, qdoc_->characterCount() - 1);
    for (const TRVItemLabel& label : labels) {
      auto write = [&](QTextCharFormat& f) {
        if (!rvformat::IsTextFormat(f)) return;
        if (label.tag.length > 0) f.setProperty(rvprop::Tag, text(label.tag));
        if (label.name.length > 0) f.setProperty(rvprop::Name, text(label.name));
        f = rvformat::Rederive(self, f);
      };
      const QTextBlock block = qdoc_->findBlock(label.start);
      if (!block.isValid()) continue;
      if (block.length() <= 1)
        editBlockCharFormat(qdoc_, label.start, write);
      else
        editFormats(qdoc_, label.start, labelledItemEnd(qdoc_, block, label.start), write);
    }
  }
  dropLabels();
  if (undo) qdoc_->setUndoRedoEnabled(true);
}

}  // namespace vd
