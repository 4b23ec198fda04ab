#include <QAbstractTextDocumentLayout>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextObjectInterface>
#include <QTextTable>
#include <algorithm>
#include <cmath>
#include <deque>
#include <functional>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "lib/richview/engine/RVChangeLog.h"
#include "lib/richview/engine/RVData.h"
#include "lib/richview/engine/RVFormats.h"
#include "lib/richview/engine/RVProps.h"
#include "lib/richview/engine/RVTable.h"
#include "platform/Fonts.h"

namespace vd {

struct TRVDocument::FormatCache {
  // What of a text style its format shows (the properties TextFormat reads, and nothing else: it is asked for
  // every item a reader adds, so the check is kept short).
  struct Look {
    int Size = 0;
    TFontStyles Style = 0;
    TColor Color = 0, BackColor = 0;
    int VShift = 0, CharSpacing = 0;
    bool Jump = false;
    std::u16string FontName, FallbackFontName;
    explicit Look(const TFontInfo& s)
        : Size(s.Size),
          Style(s.Style),
          Color(s.Color),
          BackColor(s.BackColor),
          VShift(s.VShift),
          CharSpacing(s.CharSpacing),
          Jump(s.Jump),
          FontName(s.FontName),
          FallbackFontName(s.FallbackFontName) {}
    Look() = default;
    // The font's names are compared apart, as different names may show alike.
    bool sameBesideNames(const TFontInfo& s) const {
      return Size == s.Size && Style == s.Style && Color == s.Color && BackColor == s.BackColor && VShift == s.VShift &&
             CharSpacing == s.CharSpacing && Jump == s.Jump;
    }
    bool sameNames(const TFontInfo& s) const {
      return FontName == s.FontName && FallbackFontName == s.FallbackFontName;
    }
  };
  struct Text {
    bool valid = false;
    Look snapshot;
    const QStringList* families = nullptr;  // what the format names (Families::of)
    QTextCharFormat format;
    QTextCharFormat items[rvprop::MarkCount];  // filled when first asked for (ItemTextFormat)
    double lineHeight = -1;                    // measured when first asked for (LineHeight, CharWidth)
    double charWidth = -1;
  };
  struct Para {
    bool valid = false;
    TParaInfo snapshot;
    QTextBlockFormat format;
  };
  // The font families the formats name (kRVMostForeignFontFamilies).
  struct Families {
    struct Name {
      bool installed = false;
      bool named = false;  // installed, or one of the first families that are not
      QStringList alone;   // the name as the format names it
    };
    bool installedRead = false;
    std::unordered_set<std::u16string> installed;                  // case-folded
    std::unordered_map<std::u16string, QString> shown;             // the system's face, by case-folded name
    std::unordered_set<std::u16string> foreign;                    // named, not installed; case-folded
    std::unordered_map<std::u16string, Name> names;                // by the name as a style spells it
    std::unordered_map<std::u16string, bool> fallbacks;            // installed or not, by name
    std::unordered_map<std::u16string, QStringList> withFallback;  // by name, NUL, fallback
    static std::u16string folded(const std::u16string& family);
    bool isInstalled(const std::u16string& foldedFamily);
    // The installed family the system shows for a family that is not installed (empty: its default face).
    const QString& shownFor(const std::u16string& family);
    const Name& name(const std::u16string& family);
    // What the format of `style` names: null for none (the document's font). Styles whose names show alike
    // get the same list, so a change of names that shows nothing new keeps the format.
    const QStringList* of(const TFontInfo& style);
  };
  const TRVStyle* sheet = nullptr;
  std::vector<Text> text;
  std::vector<Para> para;
  Families families;

  // Forgets the formats. The families stay: which styles name theirs must not change with the order in which
  // styles are asked for after a refresh.
  void reset(const TRVStyle* newSheet) {
    Families kept = std::move(families);
    *this = FormatCache{};
    sheet = newSheet;
    families = std::move(kept);
  }
};

// Families compare regardless of case, as Qt matches them.
std::u16string TRVDocument::FormatCache::Families::folded(const std::u16string& family) {
  std::u16string key = family;
  for (char16_t& c : key) {
    if (c >= 0x80) return QString::fromStdU16String(family).toCaseFolded().toStdU16String();
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
  }
  return key;
}

bool TRVDocument::FormatCache::Families::isInstalled(const std::u16string& foldedFamily) {
  if (!installedRead) {
    installedRead = true;
    for (const QString& name : QFontDatabase::families()) {
      // Qt lists a family that several foundries make with the foundry ("Z003 [urw]"); documents name it
      // without one, and Qt finds it either way.
      const std::u16string listed = folded(name.toStdU16String());
      installed.insert(listed);
      const QString plain = QString::fromUtf8(platform::familyWithoutFoundry(name.toStdString()));
      if (plain.size() != name.size()) installed.insert(folded(plain.toStdU16String()));
    }
  }
  return installed.count(foldedFamily) > 0;
}

const QString& TRVDocument::FormatCache::Families::shownFor(const std::u16string& family) {
  auto [known, fresh] = shown.try_emplace(folded(family));
  if (fresh)
    known->second = QString::fromStdString(platform::systemFontFamily(QString::fromStdU16String(family).toStdString()));
  return known->second;
}

const TRVDocument::FormatCache::Families::Name& TRVDocument::FormatCache::Families::name(const std::u16string& family) {
  static const Name unnamed;
  if (auto known = names.find(family); known != names.end()) return known->second;
  Name n;
  if (family.empty()) {  // no family: the document's font
    n.named = true;
    return names.emplace(family, std::move(n)).first->second;
  }
  std::u16string key = folded(family);
  n.installed = isInstalled(key);
  if (!n.installed && !foreign.count(key)) {
    if (foreign.size() >= static_cast<size_t>(kRVMostForeignFontFamilies)) {
      // Past the bound a family shows in the face the system puts in its place ("Courier New" in its
      // metric-compatible substitute, "Consolas" in the monospace face), which is one of the installed families
      // Qt loads anyway; only a name the system knows nothing of shows in the document's font. Such a name gets
      // no entry of its own (only the system's empty answer for it is kept), so as not to hold a list for each
      // of a document's many fonts.
      const QString& face = shownFor(family);
      if (face.isEmpty()) return unnamed;
      n.installed = n.named = true;
      n.alone = QStringList{face};
      return names.emplace(family, std::move(n)).first->second;
    }
    foreign.insert(std::move(key));
  }
  n.named = true;
  const QString text = QString::fromStdU16String(family);
  const bool plain = !text.front().isSpace() && !text.back().isSpace() && !text.contains(u',') &&
                     !text.contains(u'"') && !text.contains(u'\'');
  // A name that may be a list of names is split as QFont splits it.
  n.alone = plain ? QStringList{text} : QFont(text).families();
  return names.emplace(family, std::move(n)).first->second;
}

const QStringList* TRVDocument::FormatCache::Families::of(const TFontInfo& style) {
  const Name& n = name(style.FontName);
  if (n.installed) return &n.alone;
  // Qt takes the first installed family of the list, so an installed fallback shows while the font is
  // missing; one that is not installed shows nothing else, as Qt substitutes for the first family.
  bool fallbackShows = false;
  // A fallback that is not installed shows when the system puts a face of its own in its place: a generic
  // family ("monospace", as an RTF font table's \fmodern asks) shows in the system's face for it.
  if (!style.FallbackFontName.empty()) {
    auto [known, fresh] = fallbacks.try_emplace(style.FallbackFontName);
    if (fresh) {
      known->second = isInstalled(folded(style.FallbackFontName));
      if (!known->second) known->second = !shownFor(style.FallbackFontName).isEmpty();
    }
    fallbackShows = known->second;
  }
  if (fallbackShows) {
    std::u16string key = n.named ? style.FontName : std::u16string();  // the unnamed share one list
    key += u'\0';
    key += style.FallbackFontName;
    auto [entry, fresh] = withFallback.try_emplace(std::move(key));
    if (fresh) {
      const QString fallback = isInstalled(folded(style.FallbackFontName))
                                   ? QString::fromStdU16String(style.FallbackFontName)
                                   : shownFor(style.FallbackFontName);
      entry->second =
          n.named ? QStringList{QString::fromStdU16String(style.FontName), fallback} : QStringList{fallback};
    }
    return &entry->second;
  }
  return n.named ? &n.alone : nullptr;
}

namespace {
const char* const kDocumentProperty = "vdRVDocument";

// Makes Qt work out a character format's hash now, kept with its shared data, so that the copies handed to
// inserts are not hashed again at each insert (Qt compares two formats by their hashes first).
void hashOnce(const QTextCharFormat& format) {
  static const QTextCharFormat probe = [] {
    QTextCharFormat f;
    f.setProperty(QTextFormat::UserProperty + 0xFFFF, 1);
    return f;
  }();
  (void)(format == probe);
}
}  // namespace

TRVDocument::TRVDocument(TRVStyle* style) : qdoc_(new QTextDocument()), style_(style) {
  if (!style_) {
    ownStyle_ = std::make_unique<TRVStyle>();
    style_ = ownStyle_.get();
  }
  formats_ = std::make_unique<FormatCache>();
  changeLog_ = std::make_unique<TRVChangeLog>();
  qdoc_->setProperty(kDocumentProperty, QVariant::fromValue<void*>(this));
  // The changes Qt reports with their range go into the change log, so that item lists read again keep the
  // identities of the items that stayed; a change without a range (no layout) cuts the log.
  QObject::connect(qdoc_, &QTextDocument::contentsChange, qdoc_, [this](int position, int removed, int added) {
    TRVChangeLog& log = *changeLog_;
    if (std::exchange(log.layoutGiven, false) && position == 0 && removed == 0 && added == qdoc_->characterCount())
      return;
    labelsThroughQtChange(position, removed, added);
    if (removed > 0) linesRemoved_ = true;
    Touch();
    log.Add({revision_, position, removed, added});
    log.rangeGiven = true;
    log.noted.clear();
  });
  // Qt reports the range of a change only while the document has a layout; this one comes either way.
  QObject::connect(qdoc_, &QTextDocument::contentsChanged, qdoc_, [this] {
    if (std::exchange(changeLog_->rangeGiven, false)) return;
    TRVChangeLog& log = *changeLog_;
    if (!log.noted.empty()) {
      for (TRVChangeLog::Change change : std::exchange(log.noted, {})) {
        Touch();
        change.revision = revision_;
        log.Add(change);
      }
      return;
    }
    Touch();
    log.Cut(revision_);
  });
  QTextCursor c(qdoc_);
  QTextBlockFormat bf;
  bf.setProperty(rvprop::Void, true);
  c.setBlockFormat(bf);
  qdoc_->clearUndoRedoStacks();
  // The layout is made when something first asks for it (a view, a size, printing), so that a document built
  // item by item is not laid out again after every item; the engine's objects are drawn by a handler that
  // comes with the layout.
  QObject::connect(qdoc_, &QTextDocument::documentLayoutChanged, qdoc_, [this] {
    changeLog_->layoutGiven = true;
    rvformat::RegisterHandler(qdoc_);
  });
  ApplyMargins();
}

void TRVDocument::EndTextReading() const {
  if (textReadings_ > 0 && --textReadings_ == 0) readParagraph_ = {};
}

const QString* TRVDocument::readingText(const QTextBlock& block, int characters) const {
  if (textReadings_ == 0) return nullptr;
  ReadParagraph& read = readParagraph_;
  // Any change of the document since (the reading's caller makes none) reads the paragraph again.
  const int documentLength = qdoc_->characterCount();
  if (read.position != block.position() || read.length != block.length() || read.revision != revision_ ||
      read.documentLength != documentLength)
    read = {block.position(), block.length(), documentLength, revision_, 0, false, {}};
  if (!read.copied) {
    // A character read alone costs Qt a search of the document's pieces, many times what a character of the
    // copy costs: the copy is made once the items read alone hold a sixteenth of the paragraph.
    read.readAlone += characters;
    if (read.readAlone * 16 < read.length) return nullptr;
    read.text = block.text();
    read.copied = true;
    ++paragraphCopies_;
  }
  return &read.text;
}

void TRVDocument::BeginBulkEdit() {
  if (bulkDepth_++ > 0) return;
  bulkHasTables_ = false;
  bulkTables_.clear();
  bulkUndo_ = qdoc_->isUndoRedoEnabled();
  qdoc_->setUndoRedoEnabled(false);
  bulkCursor_ = std::make_unique<QTextCursor>(qdoc_);
  bulkCursor_->beginEditBlock();
  // Placed once the edit is open: a cursor placed outside an edit lays its line out.
  bulkCursor_->setPosition(qdoc_->characterCount() - 1);
}

void TRVDocument::EndBulkEdit() {
  if (bulkDepth_ <= 0 || --bulkDepth_ > 0) return;
  // Qt tells of the whole bulk edit only now, and the lists count as read before it. When the item layer's
  // own edits were the last ones (nothing has touched the document or changed its length since), the lists
  // the item layer kept current are right: they stay, and a long text is not read through once more. Not
  // with tables: Qt places an edit's tables among the document's frames only when the edit ends, and a list
  // read before then (a cell's, say) may have missed some.
  const bool kept = listsKeptSinceNote() && !bulkHasTables_;
  const uint64_t keptAt = revision_;
  // Qt's notice of the whole edit: the labels kept beside the text moved with each addition already.
  ++labelsMovedByAppend_;
  bulkCursor_->endEditBlock();
  --labelsMovedByAppend_;
  bulkCursor_.reset();
  if (bulkUndo_) qdoc_->setUndoRedoEnabled(true);
  Touch();
  if (kept) {
    keepCurrentLists(keptAt);
    noteListsKept();
  }
  // What the appends into the new tables' cells kept to go on quickly, and their item lists, which the edit's
  // end left out of date (it had tables), are of no use once the load is done, and a page of small tables has
  // many cells.
  for (const int64_t id : std::exchange(bulkTables_, {}))
    if (auto* table = dynamic_cast<TRVTableItemInfo*>(Object(id)))
      for (const auto& row : table->cells_)
        for (const auto& cell : row)
          if (cell) cell->dropAppendState();
}

void TRVDocument::noteListsKept(int length) {
  keptRevision_ = revision_;
  keptLength_ = length >= 0 ? length : qdoc_->characterCount();
}

bool TRVDocument::listsKeptSinceNote() const {
  return keptRevision_ == revision_ && keptLength_ == qdoc_->characterCount();
}

void RVRefuse(TRVBound bound, int64_t value) {
  const std::string n = std::to_string(value);
  switch (bound) {
    case TRVBound::Items:
      throw ERVItemLimit("The document has more than " + n + " items.");
    case TRVBound::ListItems:
      throw ERVItemLimit("The document has more than " + n + " list items.");
    case TRVBound::Height:
      throw ERVItemLimit("The document's lines are more than " + n + " pixels tall.");
    case TRVBound::DocumentCells:
      throw ERVCellLimit("The document's tables have more than " + n + " cells.");
    case TRVBound::Tables:
      throw ERVCellLimit("The document has more than " + n + " tables.");
    case TRVBound::TableCells:
      break;
  }
  throw ERVCellLimit("A table has more than " + n + " cells.");
}

namespace {
void addCellsWithin(const TCustomRVData& data, const TRVCellLimits& bounds, int depth, int64_t& cells,
                    int64_t& tables) {
  for (int i = 0; i < data.ItemCount(); ++i) {
    const TRVTableItemInfo* table = data.GetTable(i);
    if (!table) continue;
    if (depth > kRVMostNestedTables)
      throw ERVCellLimit("A table is nested in more than " + std::to_string(kRVMostNestedTables) + " tables.");
    if (++tables > bounds.Tables) RVRefuse(TRVBound::Tables, bounds.Tables);
    const int64_t own = static_cast<int64_t>(table->RowCount()) * table->ColCount();
    if (own > bounds.PerTable) RVRefuse(TRVBound::TableCells, bounds.PerTable);
    cells += own;
    if (cells > bounds.PerDocument) RVRefuse(TRVBound::DocumentCells, bounds.PerDocument);
    for (int r = 0; r < table->RowCount(); ++r)
      for (int c = 0; c < table->ColCount(); ++c)
        if (const TRVTableCellData* cell = table->Cells(r, c))
          addCellsWithin(*cell, bounds, depth + 1, cells, tables);
  }
}
}  // namespace

void RVCheckCellBounds(const TCustomRVData& data, const TRVCellLimits& bounds) {
  // What is written starts at `data`: its own tables are the text's (a cell written alone is a text too).
  int64_t cells = 0, tables = 0;
  addCellsWithin(data, bounds, 1, cells, tables);
}

int64_t TRVDocument::CellCount() const {
  int64_t count = 0;
  std::function<void(QTextFrame*)> walk = [&](QTextFrame* frame) {
    for (QTextFrame* child : frame->childFrames()) {
      if (auto* table = qobject_cast<QTextTable*>(child))
        if (table->format().hasProperty(rvprop::ItemId))
          count += static_cast<int64_t>(table->rows()) * table->columns();
      walk(child);
    }
  };
  walk(qdoc_->rootFrame());
  return count;
}

void TRVDocument::ReserveCells(int64_t cells, int64_t tableCells) {
  if (tableCells > CellLimits.PerTable) RVRefuse(TRVBound::TableCells, CellLimits.PerTable);
  // The running count only grows; tables removed since are found by counting again near the bound. Not in a
  // bulk edit: Qt places the edit's tables among the document's frames only when it ends, and a count then
  // would miss them.
  if (cells_ + cells > CellLimits.PerDocument && !InBulkEdit()) cells_ = CellCount();
  if (cells_ + cells > CellLimits.PerDocument) RVRefuse(TRVBound::DocumentCells, CellLimits.PerDocument);
  cells_ += cells;
}

int64_t TRVDocument::TableCount() const {
  int64_t count = 0;
  std::function<void(QTextFrame*)> walk = [&](QTextFrame* frame) {
    for (QTextFrame* child : frame->childFrames()) {
      if (auto* table = qobject_cast<QTextTable*>(child))
        if (table->format().hasProperty(rvprop::ItemId)) ++count;
      walk(child);
    }
  };
  walk(qdoc_->rootFrame());
  return count;
}

void TRVDocument::ReserveTables(int64_t tables) {
  // As the cells: the running count only grows, and is counted again near the bound outside a bulk edit.
  if (tables_ + tables > CellLimits.Tables && !InBulkEdit()) tables_ = TableCount();
  if (tables_ + tables > CellLimits.Tables) RVRefuse(TRVBound::Tables, CellLimits.Tables);
  tables_ += tables;
}

void TRVDocument::ReserveItems(int64_t items, int64_t listItems) {
  // The running counts only grow; items removed since are found by counting again near a bound.
  if (items_ + items > ItemLimits.Items || listItems_ + listItems > ItemLimits.ListItems) {
    std::vector<const TCustomRVData*> containers{this};
    for (const TCustomRVData* cell : CellContainers()) containers.push_back(cell);
    items_ = listItems_ = 0;
    for (const TCustomRVData* data : containers)
      for (const auto& r : data->Items()) {
        ++items_;
        if (r.kind == rvsListMarker) ++listItems_;
      }
  }
  if (listItems_ + listItems > ItemLimits.ListItems) RVRefuse(TRVBound::ListItems, ItemLimits.ListItems);
  if (items_ + items > ItemLimits.Items) RVRefuse(TRVBound::Items, ItemLimits.Items);
  items_ += items;
  listItems_ += listItems;
}

double TRVDocument::paragraphGap(int paraNo, double& spaceAfter) const {
  // Qt puts the larger of a paragraph's top margin and the bottom margin of the one before between them.
  const TParaInfo* p = style_ && style_->ParaStyles.IsValid(paraNo) ? &style_->ParaStyles[paraNo] : nullptr;
  const double before = p ? std::max(0, p->SpaceBefore + p->Border.BorderOffsets.Top) : 0;
  const double gap = std::max(before, spaceAfter);
  spaceAfter = p ? std::max(0, p->SpaceAfter + p->Border.BorderOffsets.Bottom) : 0;
  return gap;
}

double TRVDocument::TableHeight(int rows, int cellPadding, int borderWidth, int cellSpacing) const {
  // Qt sets the rows apart by the table's border on either side and the cell spacing. What the cells wrap is
  // not known before the layout: a page of small tables whose cells wrap lays out about a third taller than
  // its rows at one line each (bench/rvinputbounds_bench, BM_SmallTablesPage), and that much is counted.
  const double row =
      LineHeight(0) + 2.0 * std::max(0, cellPadding) + 2.0 * std::max(0, borderWidth) + std::max(0, cellSpacing);
  return rows * row * kRVTableWrapAllowance;
}

static double tableHeight(const TRVDocument& document, const TRVTableItemInfo& table) {
  return document.TableHeight(table.RowCount(), table.CellPadding, table.BorderWidth,
                              std::max(table.CellHSpacing, table.CellVSpacing));
}

double TRVDocument::tallyItem(HeightTally& tally, int paraNo, bool lineBreak, int styleNo, double characters) const {
  const auto [line, charWidth] = measure(styleNo);
  double pixels = 0;
  if (paraNo >= 0 || lineBreak) {
    pixels += line;
    tally.lineWidth = 0;
    tally.lineHeight = line;
    if (paraNo >= 0) pixels += paragraphGap(paraNo, tally.spaceAfter);
  } else if (characters > 0 && line > tally.lineHeight) {
    // Qt makes a line as tall as the tallest text on it.
    pixels += line - tally.lineHeight;
    tally.lineHeight = line;
  }
  // The text wraps at kRVHeightWrapWidth by the average width of its characters; the lines it wraps into hold
  // its style only.
  tally.lineWidth += characters * charWidth;
  const double wraps = std::floor(tally.lineWidth / kRVHeightWrapWidth);
  if (wraps > 0) {
    tally.lineWidth -= wraps * kRVHeightWrapWidth;
    tally.lineHeight = line;
    pixels += wraps * line;
  }
  return pixels;
}

void TRVDocument::CountHeight(TRVHeightCount& tally, double pixels, double characters, bool paragraphStart) const {
  // The lines from kRVHeightNear before the Height bound on: a view narrower than the width the text is
  // counted at lays them out taller, so that the second page's end may come before TextHeight. (A small bound,
  // as tests set, has a zone and stretches in proportion.)
  const double bound = static_cast<double>(ItemLimits.Height);
  const double zone = std::min(kRVHeightNear, bound / 8), stretch = std::min(kRVLayoutStepHeight / 2, bound / 16);
  const double low = bound - zone, high = std::max(bound, static_cast<double>(ItemLimits.TextHeight));
  const double from = tally.height, to = tally.height + pixels;
  tally.height = to;
  const double nearPixels = pixels > 0 ? std::min(to, high) - std::max(from, low) : 0;
  if (nearPixels > 0) {
    tally.stretchHeight += nearPixels;
    tally.stretchCharacters += characters * nearPixels / pixels;
  } else if (pixels <= 0 && from >= low && from < high) {
    tally.stretchCharacters += characters;
  }
  // Qt lays a paragraph out whole in the step that reaches it: one taller than a step may be, near the bound,
  // makes a step as tall however densely it holds text.
  tally.paragraph = paragraphStart ? pixels : tally.paragraph + pixels;
  if (to > low && from < high && tally.paragraph > 2 * stretch) tally.sparseNear = true;
  // A stretch is checked when it is complete; the last, shorter one is part of a layout step that ends with
  // the document.
  if (tally.stretchHeight >= stretch) {
    if (tally.stretchCharacters * kRVLayoutStepHeight < tally.stretchHeight * kRVLayoutStepCharacters)
      tally.sparseNear = true;
    tally.stretchHeight = tally.stretchCharacters = 0;
  }
}

bool TRVDocument::HeightFits(const TRVHeightCount& tally, int64_t& bound) const {
  bound = ItemLimits.Height;
  if (tally.height <= static_cast<double>(ItemLimits.Height)) return true;
  // Past the Height bound only text that Qt lays out in short steps near it goes on (see TRVItemLimits).
  if (tally.sparseNear) return false;
  bound = ItemLimits.TextHeight;
  return tally.height <= static_cast<double>(ItemLimits.TextHeight);
}

TRVDocument::HeightTally TRVDocument::countHeight() const {
  HeightTally tally;
  const auto& items = Items();
  for (size_t i = 0; i < items.size(); ++i) {
    const ItemRec& r = items[i];
    if (r.table) {
      const auto* table = dynamic_cast<const TRVTableItemInfo*>(Object(r.id));
      CountHeight(tally, table ? tableHeight(*this, *table) : r.table->rows() * LineHeight(0), 0);
      tally.lineWidth = tally.lineHeight = tally.spaceAfter = 0;
      continue;
    }
    const bool text = r.kind >= 0 && !r.placeholder;
    const double characters = text ? r.start + r.length - r.textStart() : 0;
    const int paraNo = r.paraStart ? std::max(0, GetItemPara(static_cast<int>(i))) : -1;
    CountHeight(tally, tallyItem(tally, paraNo, r.lineBreak && !r.paraStart, std::max(r.kind, 0), characters),
                characters, paraNo >= 0);
  }
  return tally;
}

void TRVDocument::ReserveText(int paraNo, bool lineBreak, int styleNo, size_t characters) {
  HeightTally tally = tally_;
  const double pixels = tallyItem(tally, paraNo, lineBreak, styleNo, static_cast<double>(characters));
  ReserveHeight(pixels, static_cast<double>(characters), paraNo >= 0);
  tally.takeCountFrom(tally_);
  tally_ = tally;
}

void TRVDocument::ReserveTable(const TRVTableItemInfo& table) {
  ReserveHeight(tableHeight(*this, table));
  tally_.lineWidth = tally_.lineHeight = tally_.spaceAfter = 0;
}

void TRVDocument::ReserveHeight(double pixels, double characters, bool paragraphStart) {
  // The running count only grows; lines removed since are found by counting again near the bound.
  HeightTally tally = tally_;
  CountHeight(tally, pixels, characters, paragraphStart);
  int64_t bound = 0;
  if (!HeightFits(tally, bound) && std::exchange(linesRemoved_, false)) {
    tally_.takeCountFrom(countHeight());
    tally = tally_;
    CountHeight(tally, pixels, characters, paragraphStart);
  }
  if (!HeightFits(tally, bound)) RVRefuse(TRVBound::Height, bound);
  tally_.takeCountFrom(tally);
}

TRVDocument::~TRVDocument() {
  qdoc_->setProperty(kDocumentProperty, QVariant());
  QObject::disconnect(qdoc_, nullptr, nullptr, nullptr);
  delete qdoc_;
}

TRVDocument* TRVDocument::Of(const QTextDocument* document) {
  if (!document) return nullptr;
  return static_cast<TRVDocument*>(document->property(kDocumentProperty).value<void*>());
}

void TRVDocument::ApplyMargins() {
  QTextFrame* root = qdoc_->rootFrame();
  const QTextFrameFormat old = root->frameFormat();
  QTextFrameFormat f = old;
  f.setMargin(0);
  f.setLeftMargin(LeftMargin);
  f.setTopMargin(TopMargin);
  f.setRightMargin(RightMargin);
  f.setBottomMargin(BottomMargin);
  if (f == old) return;
  // A view setting, not an edit: on a document without history it leaves none.
  const bool hadHistory = qdoc_->isUndoAvailable() || qdoc_->isRedoAvailable();
  root->setFrameFormat(f);
  if (!hadHistory) qdoc_->clearUndoRedoStacks();
}

TCustomRVItemInfo* TRVDocument::Object(int64_t id) const {
  auto it = objects_.find(id);
  return it == objects_.end() ? nullptr : it->second.get();
}

bool TRVDocument::HoldsPictureObjects() const {
  return std::any_of(objects_.begin(), objects_.end(), [](const auto& entry) {
    return entry.second && (entry.second->StyleNo == rvsPicture || entry.second->StyleNo == rvsHotPicture);
  });
}

bool TRVDocument::MayHoldKind(int kind) const {
  const QList<QTextFormat> formats = qdoc_->allFormats();
  for (const QTextFormat& format : formats)
    if (format.hasProperty(rvprop::StyleNo) && format.intProperty(rvprop::StyleNo) == kind) return true;
  return std::any_of(objects_.begin(), objects_.end(),
                     [kind](const auto& entry) { return entry.second && entry.second->StyleNo == kind; });
}

int64_t TRVDocument::Register(std::unique_ptr<TCustomRVItemInfo> item) {
  const int64_t id = NewId();
  objects_[id] = std::move(item);
  return id;
}

const TRVStyle* StyleSheetOf(const TRVDocument& document) { return document.Style(); }

QImage RequestPicture(const TRVDocument& document, const std::u16string& name) {
  return document.OnPictureRequest ? document.OnPictureRequest(name) : QImage();
}

void UpdateListNumbering(const TRVDocument& document) { document.UpdateNumbering(); }

QTextCharFormat TRVDocument::TextFormat(int styleNo) const {
  FormatCache& cache = *formats_;
  if (cache.sheet != style_) cache.reset(style_);
  static const TFontInfo fallback;
  const TFontInfo* s = &fallback;
  if (style_ && style_->TextStyles.IsValid(styleNo))
    s = &style_->TextStyles[styleNo];
  else if (style_ && style_->TextStyles.Count() > 0)
    s = &style_->TextStyles[0];
  const bool cacheable = styleNo >= 0 && styleNo < 100000;
  if (cacheable && static_cast<size_t>(styleNo) < cache.text.size()) {
    auto& entry = cache.text[styleNo];
    if (entry.valid && entry.snapshot.sameBesideNames(*s)) {
      if (entry.snapshot.sameNames(*s)) return entry.format;
      // New names that show as the old ones did (a fallback that is not installed, as loads give every
      // missing font) keep the format, and the characters of the style need no new one.
      if (cache.families.of(*s) == entry.families) {
        entry.snapshot.FontName = s->FontName;
        entry.snapshot.FallbackFontName = s->FallbackFontName;
        return entry.format;
      }
    }
  }
  QTextCharFormat f;
  // Only what the style says (and what the cache check compares): the rest comes from the document's font, as
  // Qt's own formats do, and every property less is less for Qt to compare at each insert. The font's are those
  // QTextCharFormat::setFont(rvformat::FontOf(*s), FontPropertiesSpecifiedOnly) sets, in its order, without a
  // QFont made for each style.
  const QStringList* families = cache.families.of(*s);
  if (families) f.setFontFamilies(*families);
  f.setFontPointSize(std::max(1, s->Size));
  f.setFontWeight((s->Style & fsBold) ? QFont::Bold : QFont::Normal);
  f.setFontItalic(s->Style & fsItalic);
  f.setUnderlineStyle((s->Style & fsUnderline) ? QTextCharFormat::SingleUnderline : QTextCharFormat::NoUnderline);
  f.setFontStrikeOut(s->Style & fsStrikeOut);
  f.setForeground(rvformat::ToQColor(s->Color, Qt::black));
  if (s->BackColor != clNone) f.setBackground(rvformat::ToQColor(s->BackColor));
  if (s->VShift > 0) f.setVerticalAlignment(QTextCharFormat::AlignSuperScript);
  if (s->VShift < 0) f.setVerticalAlignment(QTextCharFormat::AlignSubScript);
  if (s->CharSpacing != 0) {
    f.setFontLetterSpacingType(QFont::AbsoluteSpacing);
    f.setFontLetterSpacing(s->CharSpacing);
  }
  if (s->Jump) f.setAnchor(true);
  // The style number too, so that an item format of the style is this one, shared, rather than a copy with one
  // property more (a document of many styles would hold both for each).
  f.setProperty(rvprop::StyleNo, styleNo);
  if (cacheable) {
    if (cache.text.size() <= static_cast<size_t>(styleNo)) cache.text.resize(styleNo + 1);
    auto& entry = cache.text[styleNo];
    entry.valid = true;
    entry.snapshot = FormatCache::Look(*s);
    entry.families = families;
    entry.format = f;
    for (QTextCharFormat& item : entry.items) item = QTextCharFormat();
    entry.lineHeight = entry.charWidth = -1;
  }
  return f;
}

double TRVDocument::LineHeight(int styleNo) const { return measure(styleNo).first; }

double TRVDocument::CharWidth(int styleNo) const { return measure(styleNo).second; }

std::pair<double, double> TRVDocument::measure(int styleNo) const {
  if (!style_ || !style_->TextStyles.IsValid(styleNo)) styleNo = 0;
  const FormatCache& cache = *formats_;
  // An item of the style went in just before, which brought its entry up to date.
  if (cache.sheet == style_ && static_cast<size_t>(styleNo) < cache.text.size()) {
    const FormatCache::Text& entry = cache.text[static_cast<size_t>(styleNo)];
    if (entry.valid && entry.lineHeight >= 0) return {entry.lineHeight, entry.charWidth};
  }
  const QFontMetricsF metrics(TextFormat(styleNo).font().resolve(qdoc_->defaultFont()));
  // Qt gives a line its font's ascent and descent, and its leading where that is positive (a font's line
  // spacing is less than that where the leading is negative), rounded up to a pixel.
  const std::pair<double, double> measured{
      std::ceil(metrics.ascent() + metrics.descent() + std::max(0.0, metrics.leading())), metrics.averageCharWidth()};
  if (static_cast<size_t>(styleNo) < formats_->text.size() && formats_->text[static_cast<size_t>(styleNo)].valid) {
    formats_->text[static_cast<size_t>(styleNo)].lineHeight = measured.first;
    formats_->text[static_cast<size_t>(styleNo)].charWidth = measured.second;
  }
  return measured;
}

QTextCharFormat TRVDocument::ItemTextFormat(int styleNo, int mark) const {
  const QTextCharFormat look = TextFormat(styleNo);  // brings the style's cache entry up to date
  auto make = [&] {
    QTextCharFormat f = look;  // with the style number
    if (mark > 0) f.setProperty(rvprop::Mark, mark);
    return f;
  };
  if (styleNo < 0 || static_cast<size_t>(styleNo) >= formats_->text.size() || mark < 0 || mark >= rvprop::MarkCount)
    return make();
  QTextCharFormat& item = formats_->text[static_cast<size_t>(styleNo)].items[mark];
  if (item.propertyCount() == 0) {  // not made yet (a made one holds at least its style number)
    item = make();
    hashOnce(item);
  }
  return item;
}

QTextBlockFormat TRVDocument::ParaFormat(int paraNo, const TRVMarkerItemInfo* marker) const {
  static const TParaInfo fallback;
  const TParaInfo* p = &fallback;
  if (style_ && style_->ParaStyles.IsValid(paraNo))
    p = &style_->ParaStyles[paraNo];
  else if (style_ && style_->ParaStyles.Count() > 0)
    p = &style_->ParaStyles[0];
  FormatCache& cache = *formats_;
  if (cache.sheet != style_) cache.reset(style_);
  const bool cacheable = !marker && paraNo >= 0 && paraNo < 100000;
  if (cacheable && static_cast<size_t>(paraNo) < cache.para.size()) {
    const auto& entry = cache.para[paraNo];
    if (entry.valid && entry.snapshot.TParaInfo::IsEqual(*p)) return entry.format;
  }
  QTextBlockFormat b;
  b.setProperty(rvprop::ParaNo, paraNo < 0 ? 0 : paraNo);
  switch (p->Alignment) {
    case rvaLeft:
      b.setAlignment(Qt::AlignLeft | Qt::AlignAbsolute);
      break;
    case rvaRight:
      b.setAlignment(Qt::AlignRight | Qt::AlignAbsolute);
      break;
    case rvaCenter:
      b.setAlignment(Qt::AlignHCenter);
      break;
    case rvaJustify:
      b.setAlignment(Qt::AlignJustify);
      break;
  }
  if (p->BiDiMode == rvbdRightToLeft) b.setLayoutDirection(Qt::RightToLeft);
  if (p->BiDiMode == rvbdLeftToRight) b.setLayoutDirection(Qt::LeftToRight);
  // Only what differs from Qt's defaults is written: Qt's layout looks the properties of every paragraph after
  // an edit up one by one, and each one a format holds makes every look-up longer (typing at the top of a long
  // text walks all the paragraphs below it).
  int leftMargin = p->LeftIndent;
  int textIndent = p->FirstIndent;
  if (marker && style_ && style_->ListStyles.IsValid(marker->ListNo)) {
    const TRVListInfo& list = style_->ListStyles[marker->ListNo];
    if (marker->Level >= 0 && marker->Level < static_cast<int>(list.Levels.size())) {
      const TRVListLevel& level = list.Levels[marker->Level];
      leftMargin = p->LeftIndent + level.LeftIndent;
      textIndent = level.MarkerIndent - level.LeftIndent;
    }
  }
  const auto setNonZero = [&b](void (QTextBlockFormat::*set)(qreal), int value) {
    if (value != 0) (b.*set)(value);
  };
  setNonZero(&QTextBlockFormat::setLeftMargin, leftMargin);
  setNonZero(&QTextBlockFormat::setRightMargin, p->RightIndent);
  setNonZero(&QTextBlockFormat::setTextIndent, textIndent);
  setNonZero(&QTextBlockFormat::setTopMargin, p->SpaceBefore + p->Border.BorderOffsets.Top);
  setNonZero(&QTextBlockFormat::setBottomMargin, p->SpaceAfter + p->Border.BorderOffsets.Bottom);
  switch (p->LineSpacingType) {
    case rvlsPercent:
      if (p->LineSpacing != 100) b.setLineHeight(p->LineSpacing, QTextBlockFormat::ProportionalHeight);
      break;
    case rvlsSpaceBetween:
      b.setLineHeight(p->LineSpacing, QTextBlockFormat::LineDistanceHeight);
      break;
    case rvlsLineHeightAtLeast:
      b.setLineHeight(p->LineSpacing, QTextBlockFormat::MinimumHeight);
      break;
    case rvlsLineHeightExact:
      b.setLineHeight(p->LineSpacing, QTextBlockFormat::FixedHeight);
      break;
  }
  if (p->Background.Color != clNone) b.setBackground(rvformat::ToQColor(p->Background.Color));
  if (p->Options & rvpaoNoWrap) b.setNonBreakableLines(true);
  if (cacheable) {
    if (cache.para.size() <= static_cast<size_t>(paraNo)) cache.para.resize(paraNo + 1);
    auto& entry = cache.para[paraNo];
    entry.valid = true;
    entry.snapshot.TParaInfo::Assign(*p);
    entry.format = b;
  }
  return b;
}

void TRVDocument::SetStyle(TRVStyle* style) {
  if (!style) {
    if (!ownStyle_) ownStyle_ = std::make_unique<TRVStyle>();
    style = ownStyle_.get();
  }
  style_ = style;
  RefreshFormats();
}

void TRVDocument::RefreshFormats() {
  // The cached formats stay: each is checked against its style's look when asked for, so a refresh derives
  // again only the styles that changed (a document of many styles is refreshed more than once on its load).
  if (formats_->sheet != style_) formats_->reset(style_);
  // Only what differs from the sheet is written, so that a refresh with nothing to do is no edit at all (and
  // one on a document without history leaves none). What does change is one step, or part of the command
  // whose undo group is open. (Joining the last step instead would join an open group's step to the one
  // before it.)
  std::unique_ptr<QTextCursor> edit;
  auto cursor = [&]() -> QTextCursor& {
    if (!edit) {
      edit = std::make_unique<QTextCursor>(qdoc_);
      edit->beginEditBlock();
    }
    return *edit;
  };
  const bool hadHistory = qdoc_->isUndoAvailable() || qdoc_->isRedoAvailable();
  // A format's new look depends on the format alone, and characters share a few formats (one per style in
  // use): each is derived once, by its index in the document's format collection, which stays with the
  // same format while the document lives. Empty: the format stays as it is.
  // (By index, in a deque: the indexes are dense, and the looks handed out stay where they are as it grows.)
  struct CharLook {
    bool known = false;
    std::optional<QTextCharFormat> look;
  };
  std::deque<CharLook> charLooks;
  auto newCharLook = [&](int index, const QTextCharFormat& cf) -> const std::optional<QTextCharFormat>& {
    if (static_cast<size_t>(index) >= charLooks.size()) charLooks.resize(static_cast<size_t>(index) + 1);
    CharLook& slot = charLooks[static_cast<size_t>(index)];
    const bool fresh = !std::exchange(slot.known, true);
    std::optional<QTextCharFormat>* it = &slot.look;
    if (fresh && (cf.hasProperty(rvprop::ItemId) || cf.hasProperty(rvprop::StyleNo))) {
      QTextCharFormat derived = rvformat::Rederive(*this, cf);
      // The character that ends a table keeps the table's object index whatever format it is given, and the
      // paragraph after the table has that character's format as its block character format: a look without
      // the index would differ for ever, and every refresh would rewrite those paragraphs (in a view, laying
      // out everything from the first table to the last again).
      if (cf.hasProperty(QTextFormat::ObjectIndex)) derived.setObjectIndex(cf.objectIndex());
      if (derived != cf) *it = std::move(derived);
    }
    return *it;
  };
  auto charLook = [&](int index, const QTextCharFormat& cf) -> const std::optional<QTextCharFormat>& {
    const size_t at = static_cast<size_t>(index);
    return at < charLooks.size() && charLooks[at].known ? charLooks[at].look : newCharLook(index, cf);
  };
  // The same for paragraphs without a list marker (a marker's level gives its paragraph's indents).
  std::unordered_map<int, std::optional<QTextBlockFormat>> paraLooks;
  auto newParaLook = [&](const QTextBlockFormat& old) {
    std::optional<QTextBlockFormat> look;
    if (old.hasProperty(rvprop::ParaNo)) {
      QTextBlockFormat nf = ParaFormat(old.intProperty(rvprop::ParaNo));
      if (old.boolProperty(rvprop::Void)) nf.setProperty(rvprop::Void, true);
      if (nf != old) look = std::move(nf);
    }
    return look;
  };
  // Every character and paragraph has one of the formats of the document's collection: when none of those
  // would look different, nothing does, and the text is not walked (a load refreshes a document that is
  // already right, and a long one has many fragments). A list paragraph's look depends on its marker as well.
  bool walk = false;
  const QList<QTextFormat> collection = qdoc_->allFormats();
  for (int index = 0; index < collection.size() && !walk; ++index) {
    const QTextFormat& format = collection[index];
    if (format.isCharFormat()) {
      const QTextCharFormat cf = format.toCharFormat();
      walk = newCharLook(index, cf).has_value() ||
             (cf.hasProperty(rvprop::StyleNo) && cf.intProperty(rvprop::StyleNo) == rvsListMarker);
    } else if (format.isBlockFormat()) {
      walk = newParaLook(format.toBlockFormat()).has_value();
    }
  }
  if (!walk) return;
  for (QTextBlock block = qdoc_->begin(); block.isValid(); block = block.next()) {
    const TRVMarkerItemInfo* marker = nullptr;
    std::vector<std::pair<QTextFragment, QTextCharFormat>> changes;
    const QTextBlock::iterator first = block.begin();
    for (auto it = first; !it.atEnd(); ++it) {
      QTextFragment f = it.fragment();
      if (it == first) {
        const QTextCharFormat cf = f.charFormat();
        if (cf.objectType() == rvprop::ObjectType &&
            (cf.hasProperty(rvprop::ItemId) || cf.hasProperty(rvprop::StyleNo)))
          marker = dynamic_cast<const TRVMarkerItemInfo*>(Object(cf.property(rvprop::ItemId).toLongLong()));
      }
      const int index = f.charFormatIndex();
      const size_t at = static_cast<size_t>(index);
      const std::optional<QTextCharFormat>& derived =
          at < charLooks.size() && charLooks[at].known ? charLooks[at].look : newCharLook(index, f.charFormat());
      if (derived) changes.emplace_back(f, *derived);
    }
    const int paraIndex = block.blockFormatIndex();
    auto knownPara = marker ? paraLooks.end() : paraLooks.find(paraIndex);
    if (knownPara == paraLooks.end()) {
      const QTextBlockFormat old = block.blockFormat();
      std::optional<QTextBlockFormat> look;
      if (old.hasProperty(rvprop::ParaNo)) {
        QTextBlockFormat nf = ParaFormat(old.intProperty(rvprop::ParaNo), marker);
        if (old.boolProperty(rvprop::Void)) nf.setProperty(rvprop::Void, true);
        if (nf != old) look = std::move(nf);
      }
      if (marker) {
        if (look) {
          QTextCursor& c = cursor();
          c.setPosition(block.position());
          c.setBlockFormat(*look);
        }
      } else {
        knownPara = paraLooks.emplace(paraIndex, std::move(look)).first;
      }
    }
    if (knownPara != paraLooks.end() && knownPara->second) {
      QTextCursor& c = cursor();
      c.setPosition(block.position());
      c.setBlockFormat(*knownPara->second);
    }
    if (!rvprop::IsCellStart(block)) {
      const QTextCharFormat blockChars = block.charFormat();
      if (blockChars.hasProperty(rvprop::StyleNo)) {
        const std::optional<QTextCharFormat>& derived = charLook(block.charFormatIndex(), blockChars);
        if (derived) {
          QTextCursor& c = cursor();
          c.setPosition(block.position());
          c.setBlockCharFormat(*derived);
        }
      }
    }
    for (auto& [fragment, format] : changes) {
      QTextCursor& c = cursor();
      c.setPosition(fragment.position());
      c.setPosition(fragment.position() + fragment.length(), QTextCursor::KeepAnchor);
      c.setCharFormat(format);
    }
  }
  if (!edit) return;
  // The looks keep every item's style, mark, tag and name: no item changes, and the lists that were current
  // stay so once Qt has told of the edit. (Qt tells only when no outer edit is open, so every edit before this
  // one has been told of as well. Inside an outer edit it tells later, and that notice counts as unknown,
  // unless it ends a bulk edit of the item layer, which keeps the lists.)
  const uint64_t before = revision_;
  edit->endEditBlock();
  if (!hadHistory) qdoc_->clearUndoRedoStacks();
  if (revision_ != before) {
    keepCurrentLists(before);
    noteListsKept();
  }
}

void TRVDocument::CopyFrom(const TRVDocument& source) {
  if (&source == this) return;
  Clear();
  AppendFrom(source);
  Color = source.Color;
  BackgroundBitmap = source.BackgroundBitmap;
  BackgroundStyle = source.BackgroundStyle;
  LeftMargin = source.LeftMargin;
  TopMargin = source.TopMargin;
  RightMargin = source.RightMargin;
  BottomMargin = source.BottomMargin;
  ApplyMargins();
}

std::vector<TCustomRVData*> TRVDocument::CellContainers() const {
  std::vector<TCustomRVData*> out;
  std::function<void(const TCustomRVData&)> walk = [&](const TCustomRVData& data) {
    const int count = data.ItemCount();
    for (int i = 0; i < count; ++i) {
      if (data.GetItemStyle(i) != rvsTable) continue;
      TRVTableItemInfo* table = data.GetTable(i);
      if (!table) continue;
      for (int r = 0; r < table->RowCount(); ++r)
        for (int c = 0; c < table->ColCount(); ++c)
          if (TRVTableCellData* cell = table->Cells(r, c)) {
            out.push_back(cell);
            walk(*cell);
          }
    }
  };
  walk(*this);
  return out;
}

namespace {

std::u16string roman(int n, bool upper) {
  if (n <= 0 || n >= 4000) return std::u16string(u"0");
  static const std::pair<int, const char*> table[] = {{1000, "m"}, {900, "cm"}, {500, "d"}, {400, "cd"},
                                                      {100, "c"},  {90, "xc"},  {50, "l"},  {40, "xl"},
                                                      {10, "x"},   {9, "ix"},   {5, "v"},   {4, "iv"},
                                                      {1, "i"}};
  std::u16string out;
  for (const auto& [value, text] : table)
    while (n >= value) {
      for (const char* p = text; *p; ++p) out += static_cast<char16_t>(upper ? *p - 'a' + 'A' : *p);
      n -= value;
    }
  return out;
}

std::u16string alpha(int n, bool upper) {
  if (n <= 0) return u"0";
  std::u16string out;
  while (n > 0) {
    --n;
    out.insert(out.begin(), static_cast<char16_t>((upper ? u'A' : u'a') + n % 26));
    n /= 26;
  }
  return out;
}

std::u16string numberText(const TRVListLevel& level, int n) {
  switch (level.ListType) {
    case rvlstLowerAlpha:
      return alpha(n, false);
    case rvlstUpperAlpha:
      return alpha(n, true);
    case rvlstLowerRoman:
      return roman(n, false);
    case rvlstUpperRoman:
      return roman(n, true);
    default: {
      std::string s = std::to_string(n);
      return std::u16string(s.begin(), s.end());
    }
  }
}

std::u16string latin1(const std::string& s) {
  std::u16string out;
  for (unsigned char ch : s) out += static_cast<char16_t>(ch);
  return out;
}

// Fills a numbered level's format (parseNumberFormat) with the counters of its level and those above it.
std::u16string formatMarker(const TRVListInfo& list, int levelNo, const std::vector<int>& counters) {
  const TRVListLevel& level = list.Levels[levelNo];
  const std::u16string format = level.FormatStringW.empty() ? latin1(level.FormatString) : level.FormatStringW;
  if (!level.HasNumbers()) return format;
  std::u16string out;
  for (const TRVNumberFormatPart& part : parseNumberFormat(format)) {
    if (part.level < 0) {
      out += part.text;
    } else if (part.level <= levelNo && part.level < static_cast<int>(counters.size())) {
      out += numberText(list.Levels[part.level], counters[part.level]);
    }
  }
  return out;
}

}  // namespace

void TRVDocument::UpdateNumbering() const {
  if (numberedRevision_ == revision_) return;
  // The document's own list first: a reading of the paragraphs an edit touched that finds no list marker among
  // them keeps the numbers (TCustomRVData::Reader::update), and typing then costs no walk over every list item
  // and cell of the document.
  Items();
  if (numberedRevision_ == revision_) return;
  numberedRevision_ = revision_;
  ++numberingWalks_;
  struct ListState {
    std::vector<int> counters;
    std::vector<bool> set;
  };
  std::unordered_map<int, ListState> lists;
  std::function<void(const TCustomRVData&)> walk = [&](const TCustomRVData& data) {
    const auto& items = data.Items();
    for (size_t i = 0; i < items.size(); ++i) {
      const auto& r = items[i];
      if (r.table) {
        if (auto* table = dynamic_cast<TRVTableItemInfo*>(Object(r.id)))
          for (int row = 0; row < table->RowCount(); ++row)
            for (int col = 0; col < table->ColCount(); ++col)
              if (TRVTableCellData* cell = table->Cells(row, col)) walk(*cell);
        continue;
      }
      if (r.kind != rvsListMarker) continue;
      auto* marker = dynamic_cast<TRVMarkerItemInfo*>(Object(r.id));
      if (!marker) continue;
      marker->Counter = 0;
      marker->MarkerText.clear();
      if (!style_ || !style_->ListStyles.IsValid(marker->ListNo)) continue;
      const TRVListInfo& list = style_->ListStyles[marker->ListNo];
      const int levels = static_cast<int>(list.Levels.size());
      if (marker->Level < 0 || marker->Level >= levels) continue;
      ListState& state = lists[marker->ListNo];
      state.counters.resize(levels, 0);
      state.set.resize(levels, false);
      const int lv = marker->Level;
      if (marker->Reset)
        state.counters[lv] = marker->StartFrom;
      else if (state.set[lv])
        ++state.counters[lv];
      else
        state.counters[lv] = list.Levels[lv].StartFrom;
      state.set[lv] = true;
      for (int deeper = lv + 1; deeper < levels; ++deeper)
        if (list.Levels[deeper].Options & rvloLevelReset) state.set[deeper] = false;
      for (int upper = 0; upper < lv; ++upper)
        if (!state.set[upper]) state.counters[upper] = list.Levels[upper].StartFrom;
      marker->Counter = state.counters[lv];
      marker->MarkerText = formatMarker(list, lv, state.counters);
    }
  };
  walk(*this);
}

}  // namespace vd

namespace vd {

int64_t TRVDocument::ResolveTable(QTextTable* table, int64_t id) const {
  auto adopted = adoptedTables_.find(table);
  if (adopted != adoptedTables_.end()) return adopted->second;
  auto* self = const_cast<TRVDocument*>(this);
  auto look = pendingLooks_.find(id);
  auto* object = dynamic_cast<TRVTableItemInfo*>(Object(id));
  if (look == pendingLooks_.end() && object && (!object->qtable_ || object->qtable_ == table)) {
    // The table's own frame, or a frame made again by undo or redo.
    object->qtable_ = table;
    return id;
  }
  // A copy of a table: an object of its own over the copied cells.
  const int64_t made = self->Register(
      TRVTableItemInfo::adopt(self, table, look != pendingLooks_.end() ? look->second.get() : object));
  if (look != pendingLooks_.end()) pendingLooks_.erase(look);
  adoptedTables_[table] = made;
  QObject::connect(table, &QObject::destroyed, qdoc_, [this, table] { adoptedTables_.erase(table); });
  return made;
}

void TRVDocument::AdoptRange(int from, int to, const TRVDocument* source) {
  std::unordered_map<int64_t, int64_t> ids;
  auto newId = [&](int64_t old, const QTextCharFormat* format) -> int64_t {
    if (old == 0) return 0;
    auto found = ids.find(old);
    if (found != ids.end()) return found->second;
    int64_t id = 0;
    const bool object = format && format->objectType() == rvprop::ObjectType &&
                        !format->boolProperty(rvprop::Placeholder);
    TCustomRVItemInfo* original = object && source ? source->Object(old) : nullptr;
    if (original && !dynamic_cast<TRVTableItemInfo*>(original))
      id = Register(original->Clone());
    else
      id = NewId();
    ids.emplace(old, id);
    return id;
  };
  QTextCursor c(qdoc_);
  c.beginEditBlock();
  // Tables: their frames are not in the document's frame tree before the edit ends, so each copied table
  // gets its object when the items are next read (ResolveTable), with the look of the source's table.
  if (source) {
    std::function<void(const TCustomRVData&)> looks = [&](const TCustomRVData& data) {
      for (int i = 0; i < data.ItemCount(); ++i)
        if (TRVTableItemInfo* table = data.GetTable(i)) {
          pendingLooks_[data.GetItemId(i)] = table->LookCopy();
          for (int r = 0; r < table->RowCount(); ++r)
            for (int col = 0; col < table->ColCount(); ++col)
              if (TRVTableCellData* cell = table->Cells(r, col)) looks(*cell);
        }
    };
    looks(*source);
  }
  struct Change {
    int start, end;
    QTextCharFormat format;
    bool block;
  };
  std::vector<Change> changes;
  auto engineFormat = [](const QTextCharFormat& f) {
    return f.hasProperty(rvprop::ItemId) || f.hasProperty(rvprop::StyleNo);
  };
  for (QTextBlock block = qdoc_->findBlock(from); block.isValid() && block.position() <= to; block = block.next()) {
    if (block.length() <= 1 && engineFormat(block.charFormat()) && !rvprop::IsCellStart(block))
      changes.push_back({block.position(), block.position(), block.charFormat(), true});
    for (auto it = block.begin(); !it.atEnd(); ++it) {
      const QTextFragment frag = it.fragment();
      const int s = std::max(from, frag.position());
      const int e = std::min(to, frag.position() + frag.length());
      if (s < e && engineFormat(frag.charFormat())) changes.push_back({s, e, frag.charFormat(), false});
    }
  }
  // Objects first, so that an object's line-break character finds the object's new identity.
  for (Change& change : changes)
    if (change.format.objectType() == rvprop::ObjectType)
      newId(change.format.property(rvprop::ItemId).toLongLong(), &change.format);
  for (Change& change : changes) {
    if (change.format.hasProperty(rvprop::ItemId))
      change.format.setProperty(rvprop::ItemId,
                                rvprop::IdValue(newId(change.format.property(rvprop::ItemId).toLongLong(), nullptr)));
    change.format = rvformat::Rederive(*this, change.format);
    c.setPosition(change.start);
    if (change.block) {
      c.setBlockCharFormat(change.format);
    } else {
      c.setPosition(change.end, QTextCursor::KeepAnchor);
      c.setCharFormat(change.format);
    }
  }
  // The items at both ends of what came in stay apart from the items they now stand beside.
  if (from < to) {
    rvformat::KeepApart(qdoc_, from, rvformat::ItemRunEnd(qdoc_, from, to));
    rvformat::KeepApart(qdoc_, rvformat::ItemRunStart(qdoc_, to, from), to);
  }
  c.endEditBlock();
}

}  // namespace vd

namespace vd::rvformat {

namespace {
QString qs(std::u16string_view s) {
  return QString(reinterpret_cast<const QChar*>(s.data()), static_cast<qsizetype>(s.size()));
}
}  // namespace

QTextCharFormat TextCharFormat(const TRVDocument& document, int styleNo, int mark, std::u16string_view tag,
                               std::u16string_view name) {
  QTextCharFormat f = document.ItemTextFormat(styleNo, mark);
  if (!tag.empty()) {
    const QString text = qs(tag);  // one string, shared by both properties
    f.setProperty(rvprop::Tag, text);
    if (f.isAnchor()) f.setAnchorHref(text);
  }
  if (!name.empty()) f.setProperty(rvprop::Name, qs(name));
  return f;
}

QTextCharFormat ObjectCharFormat(const TRVDocument& document, int kind, int64_t id, std::u16string_view tag,
                                 std::u16string_view name) {
  // A list marker measures and draws itself in its level's font, on the baseline: its format needs no look of
  // its own, and every marker has a format of its own (its identity), kept once per list item.
  QTextCharFormat f = kind == rvsListMarker ? QTextCharFormat() : document.TextFormat(0);
  if (kind != rvsListMarker) f.setAnchor(false);
  f.setObjectType(rvprop::ObjectType);
  f.setProperty(rvprop::ItemId, rvprop::IdValue(id));
  f.setProperty(rvprop::StyleNo, kind);
  if (!tag.empty()) {
    f.setProperty(rvprop::Tag, qs(tag));
    if (kind == rvsHotPicture) {
      f.setAnchor(true);
      f.setAnchorHref(qs(tag));
    }
  }
  if (!name.empty()) f.setProperty(rvprop::Name, qs(name));
  if (kind == rvsListMarker) f.setVerticalAlignment(QTextCharFormat::AlignBaseline);
  return f;
}

QTextCharFormat Rederive(const TRVDocument& document, const QTextCharFormat& old) {
  const int64_t id = old.property(rvprop::ItemId).toLongLong();
  const int styleNo = old.hasProperty(rvprop::StyleNo) ? old.intProperty(rvprop::StyleNo) : 0;
  const std::u16string tag = old.stringProperty(rvprop::Tag).toStdU16String();
  const std::u16string name = old.stringProperty(rvprop::Name).toStdU16String();
  QTextCharFormat f;
  if (old.objectType() == rvprop::ObjectType && !old.boolProperty(rvprop::Placeholder)) {
    f = ObjectCharFormat(document, styleNo, id, tag, name);
  } else {
    f = TextCharFormat(document, styleNo < 0 ? 0 : styleNo, MarkOf(old), tag, name);
    // The line-break character of an object item names its object.
    if (id != 0) f.setProperty(rvprop::ItemId, rvprop::IdValue(id));
    // (Set only where it differs: a format left alone stays the shared, already hashed one.)
    if (styleNo < 0) f.setProperty(rvprop::StyleNo, styleNo);
    if (old.objectType() == rvprop::ObjectType) {
      f.setObjectType(rvprop::ObjectType);
      f.setProperty(rvprop::Placeholder, true);
    }
  }
  if (old.boolProperty(rvprop::Tab)) f.setProperty(rvprop::Tab, true);
  if (old.boolProperty(rvprop::Split)) f.setProperty(rvprop::Split, true);
  if (old.hasProperty(rvprop::Leader)) f.setProperty(rvprop::Leader, old.property(rvprop::Leader));
  if (old.hasProperty(rvprop::LineEnd)) f.setProperty(rvprop::LineEnd, old.property(rvprop::LineEnd));
  return f;
}

namespace {

// Lays out and draws the engine's object characters through the items' own Measure and Draw.
class ObjectHandler : public QObject, public QTextObjectInterface {
  Q_OBJECT
  Q_INTERFACES(QTextObjectInterface)

 public:
  using QObject::QObject;

  QSizeF intrinsicSize(QTextDocument* doc, int posInDocument, const QTextFormat& format) override {
    (void)posInDocument;
    if (format.boolProperty(rvprop::Placeholder)) return {0, 0};
    TRVDocument* owner = TRVDocument::Of(doc);
    if (!owner) return {0, 0};
    TCustomRVItemInfo* item = owner->Object(format.property(rvprop::ItemId).toLongLong());
    if (!item) return {0, 0};
    double width = doc->textWidth();
    if (width <= 0) width = doc->pageSize().width();
    if (width <= 0) width = 400;
    width -= 2 * doc->documentMargin() + 2;
    return item->Measure(*owner, std::max(1.0, width));
  }

  void drawObject(QPainter* painter, const QRectF& rect, QTextDocument* doc, int posInDocument,
                  const QTextFormat& format) override {
    (void)posInDocument;
    if (format.boolProperty(rvprop::Placeholder)) return;
    TRVDocument* owner = TRVDocument::Of(doc);
    if (!owner) return;
    TCustomRVItemInfo* item = owner->Object(format.property(rvprop::ItemId).toLongLong());
    if (item) item->Draw(*painter, rect, *owner);
  }
};

}  // namespace

void RegisterHandler(QTextDocument* document) {
  QAbstractTextDocumentLayout* layout = document->documentLayout();
  const char* key = "vdRVObjectHandler";
  if (layout->property(key).value<QObject*>() != nullptr) return;
  auto* handler = new ObjectHandler(layout);
  layout->registerHandler(rvprop::ObjectType, handler);
  layout->setProperty(key, QVariant::fromValue<QObject*>(handler));
}

}  // namespace vd::rvformat

#include "RVDocument.moc"
