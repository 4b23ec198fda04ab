#include "lib/richview/html/filler/HTMLTableCells.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "lib/common/vdExceptions.h"
#include "lib/richview/html/filler/HTMLFillerLimits.h"
#include "lib/richview/html/old_htmlReader.h"
#include "lib/richview/html/old_styleList.h"

namespace vd::oldhtml {

namespace {

uint8_t baseOf(const THTMLTagStruct& tag) {
  if (!tag.opening && tag.symbol >= kCloseOffset && tag.symbol <= kCloseOffset + kLastPairedTag)
    return static_cast<uint8_t>(tag.symbol - kCloseOffset);
  return tag.symbol;
}

// clang-format off
bool isTablePart(uint8_t base) {
  switch (base) {
    case tsTABLE: case tsTR: case tsTD: case tsTH: case tsTBODY: case tsTHEAD: case tsTFOOT: case tsCAPTION:
    case tsCOL: case tsCOLGROUP:
      return true;
    default:
      return false;
  }
}

// Phrase tags: the filler opens no section for them and changes no table, and the end tag of a cell closes
// whatever of them is still open inside it.
bool isPhrase(uint8_t base) {
  switch (base) {
    case tsB: case tsI: case tsU: case tsS: case tsSTRIKE: case tsEM: case tsSTRONG: case tsSUB: case tsSUP:
    case tsSMALL: case tsBIG: case tsCITE: case tsVAR: case tsQ: case tsSPAN: case tsA: case tsFONT: case tsCODE:
    case tsTT: case tsKBD: case tsSAMP: case tsDFN: case tsABBR: case tsACRONYM: case tsDEL: case tsINS:
    case tsNOBR: case tsLABEL:
      return true;
    default:
      return false;
  }
}

// Tags whose end tag makes the filler close the innermost open element of that name, whatever else is open.
bool endTagCloses(uint8_t base) {
  switch (base) {
    case tsP: case tsDIV: case tsDL: case tsDT: case tsDD: case tsADDRESS: case tsFORM: case tsFIELDSET:
    case tsLEGEND: case tsBLOCKQUOTE: case tsH1: case tsH2: case tsH3: case tsH4: case tsH5: case tsH6:
    case tsTITLE: case tsNOEMBED:
      return true;
    default:
      return isPhrase(base);
  }
}

// clang-format on

// Empty elements (BR, IMG, HR, META, ...): the filler closes them as soon as it has handled them.
bool closesAtOnce(const THTMLTagStruct& tag) { return tag.opening && tag.kind == tkEmpty; }

// Ends the walk; the count stays what it was.
[[noreturn]] void stop() { throw EAbort(); }

// The walk over the tags: where it is (outside the tables, in a table between its rows, in a row between its
// cells, in a cell), an upper bound on the elements the filler has open, and the grid of the table being
// read as the filler builds it (TFillTable and ThtmlRVFiller::handleTable).
class TCellWalk {
 public:
  TCellWalk(int openElements, int64_t enough, int64_t tableBound)
      : outsideOpen_(static_cast<size_t>(std::max(openElements, 0))), enough_(enough), tableBound_(tableBound) {}

  void tag(const THTMLTagStruct& tag, const TTagAttributeList& attributes) {
    const uint8_t base = baseOf(tag);
    if (place_ == kOutside) outside(tag, base);
    else if (place_ == kCell) inCell(tag, base);
    else inTable(tag, base, attributes);
  }

  // Text goes into a cell or outside the tables; between rows or cells the walk does not follow it.
  void text() {
    if (place_ == kTable || place_ == kRow) stop();
  }

  int64_t peak() const { return peak_; }
  bool tablePastBound() const { return tablePastBound_; }

 private:
  enum TPlace { kOutside, kTable, kRow, kCell };

  int openElements() const { return static_cast<int>(outside_.size() + outsideOpen_) + inner_; }

  // The filler pushes an opening tag only below kMaxOpenElements open elements.
  void pushInner() {
    if (openElements() >= kMaxOpenElements) stop();
    ++inner_;
  }

  void outside(const THTMLTagStruct& tag, uint8_t base) {
    if (tag.opening) {
      if (base == tsTABLE) {
        pushInner();  // the table's own element
        place_ = kTable;
        rows_ = width_ = 0;
        row_ = column_ = -1;
        rowEmpty_ = false;
        return;
      }
      if (isTablePart(base)) stop();
      if (closesAtOnce(tag)) return;
      // Past the filler's limit this walk would follow no table any more.
      if (openElements() >= kMaxOpenElements) stop();
      outside_.push_back(base);
      return;
    }
    if (isTablePart(base)) stop();
    if (tag.kind == tkEmpty || !endTagCloses(base)) return;
    const auto open = std::find(outside_.rbegin(), outside_.rend(), base);
    if (open != outside_.rend()) outside_.erase(std::next(open).base());
  }

  void inTable(const THTMLTagStruct& tag, uint8_t base, const TTagAttributeList& attributes) {
    const bool inRow = place_ == kRow;
    switch (base) {
      case tsTR:
        if (inRow) {
          if (tag.opening) stop();
          endRow();
          return;
        }
        if (!tag.opening) stop();
        startRow();
        return;
      case tsTD:
      case tsTH:
        if (!inRow || !tag.opening || attributes.FindSymbol(atCOLSPAN) || attributes.FindSymbol(atROWSPAN)) stop();
        startCell(base);
        return;
      case tsTBODY:
      case tsTHEAD:
      case tsTFOOT:
        // Open until their end tag or the table's; they change nothing of the grid.
        if (inRow) stop();
        if (tag.opening) {
          pushInner();
          ++wrappers_;
        } else if (wrappers_ > 0) {
          --wrappers_;
          --inner_;
        }
        return;
      case tsTABLE:
        if (inRow || tag.opening) stop();
        // The filler closes the table and all that is open inside it.
        done_ += cells();
        inner_ = wrappers_ = 0;
        place_ = kOutside;
        return;
      default:
        stop();
    }
  }

  void inCell(const THTMLTagStruct& tag, uint8_t base) {
    if (base == cell_ && !tag.opening) {
      // The filler closes the cell and all that is open inside it.
      inner_ = wrappers_ + 2;
      place_ = kRow;
      return;
    }
    if (isPhrase(base)) {
      if (tag.opening) pushInner();
      return;
    }
    if (base == tsBR || base == tsIMG) return;
    stop();
  }

  int64_t cells() const { return static_cast<int64_t>(rows_) * columns(); }
  int columns() const { return rows_ > 0 ? width_ : 0; }

  [[noreturn]] void pastTableBound() {
    tablePastBound_ = true;
    stop();
  }

  void counted() {
    peak_ = std::max(peak_, done_ + cells());
    if (peak_ > enough_) stop();
  }

  void addRow() {
    width_ = std::max(columns(), 1);
    ++rows_;
    counted();
  }

  void deleteEmptyRow() {
    if (rowEmpty_ && row_ >= 0 && row_ < rows_) {
      --rows_;
      --row_;
      column_ = -1;
    }
  }

  void startRow() {
    pushInner();
    deleteEmptyRow();
    rowEmpty_ = true;
    ++row_;
    // The filler refuses a table past the per-table bound, with that reason: the walk ends before it.
    if (row_ >= rows_ && static_cast<int64_t>(rows_ + 1) * std::max(columns(), 1) > tableBound_) pastTableBound();
    if (row_ >= rows_) addRow();
    column_ = -1;
    place_ = kRow;
  }

  void endRow() {
    // The row's element is closed with all inside it.
    inner_ = wrappers_ + 1;
    deleteEmptyRow();
    rowEmpty_ = false;
    place_ = kTable;
  }

  void startCell(uint8_t base) {
    pushInner();
    rowEmpty_ = false;
    while (rows_ <= row_) addRow();
    ++column_;
    if (column_ >= columns()) {
      if (static_cast<int64_t>(std::max(rows_, 1)) * (columns() + 1) > tableBound_) pastTableBound();
      if (rows_ == 0) addRow();
      else {
        ++width_;
        counted();
      }
    }
    cell_ = base;
    place_ = kCell;
  }

  TPlace place_ = kOutside;
  std::vector<uint8_t> outside_;  // the elements opened outside the tables that may still be open
  size_t outsideOpen_;            // those open before the page
  int inner_ = 0;                 // the elements open from the table's own on, at most
  int wrappers_ = 0;              // TBODY, THEAD and TFOOT open in the table
  int rows_ = 0, width_ = 0, row_ = -1, column_ = -1;
  bool rowEmpty_ = false;
  uint8_t cell_ = tsTD;
  int64_t done_ = 0;  // the cells of the tables read
  int64_t peak_ = 0;
  const int64_t enough_;
  const int64_t tableBound_;
  bool tablePastBound_ = false;
};

}  // namespace

int64_t MostCountedCellsPerCharacter(int64_t tableBound) {
  return std::max<int64_t>(1, static_cast<int64_t>(std::ceil(std::sqrt(static_cast<double>(tableBound)) / 18)));
}

int64_t LeastTableCellPeak(std::u16string& page, int openElements, int64_t enough, int64_t tableBound,
                           const IFontService& fonts, bool* tablePastBound) {
  TCellWalk walk(openElements, enough, tableBound);
  // The filler's tokenizer reads STYLE elements into its sheet and passes OBJECT elements whole: this one
  // does the same, so that both end those elements at the same place.
  TStyleList styles(fonts);
  THTMLParser parser(&styles, false);
  parser.OnTag = [&](THTMLParser&, const THTMLTagStruct& tag, const TTagAttributeList& attributes) {
    walk.tag(tag, attributes);
  };
  parser.OnText = [&](THTMLParser&, const std::vector<std::u16string>&) { walk.text(); };
  parser.OnObject = [](THTMLParser&, std::u16string_view) {};
  // What the filler makes of a VDF block depends on the block's reader.
  parser.OnVdfBlock = [](THTMLParser&, std::u16string_view, bool&) { stop(); };
  std::unique_ptr<THTMLPartialParser> state;
  try {
    parser.ParseTakingText(std::move(page), state, 0, true);
  } catch (const EAbort&) {}
  page = std::move(parser.Text);
  if (tablePastBound) *tablePastBound = walk.tablePastBound();
  return walk.peak();
}

}  // namespace vd::oldhtml
