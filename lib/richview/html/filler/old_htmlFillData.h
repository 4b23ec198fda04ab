// What the HTML filler writes into while it reads a page: light containers of items (the document and table
// cells) and tables that grow as their cells arrive, kept outside the engine until the page is read. The
// filler edits the last items of a container all the time (text joins the item before it, an empty item
// takes the next text, a trailing empty item goes), which these containers do in place; Materialize then
// adds everything to an engine container (TCustomRVData) in one pass, tables written where they stay.
//
// What the containers hold is counted as it arrives against the bounds of the document it goes into
// (TFillCounts), so that a page past a bound is refused when it passes it, not after the whole page was read:
// the count is never more than what the document will count when the page goes in.
//
// The paragraph rule is the engine's: an item added with a paragraph style (paraNo 0 or more) starts a
// paragraph, or, while ParagraphMode is off, a new line of the last paragraph, except the container's
// first item, a full-width item (rule, table) and an item after one; paraNo -1 continues the line.
#pragma once

#include <QImage>
#include <memory>
#include <string>
#include <vector>

#include "lib/richview/engine/RVItem.h"
#include "lib/richview/engine/RVStyle.h"

namespace vd {
class TCustomRVData;
class TRVDocument;
}

namespace vd::oldhtml {

class TFillTable;

// The items, list items, cells and line heights that the containers of one fill hold now, against the bounds
// of `Document` (its item, cell and height bounds; ERVItemLimit or ERVCellLimit when one is passed).
struct TFillCounts {
  const TRVDocument* Document = nullptr;
  int64_t Items = 0, ListItems = 0, Cells = 0, Tables = 0;
  // The lines as the document's height bounds count them, with the characters of text they hold; what goes
  // lowers their height only.
  TRVHeightCount Lines;
  // `paragraphStart`: the height starts a paragraph or a table, else it goes on with the last paragraph.
  void Add(int64_t items, int64_t listItems, int64_t cells, double height, double characters = 0,
           bool paragraphStart = true);
  void AddTables(int64_t tables);
  // The measures the document counts its height by (TRVDocument::LineHeight and the rest), for a text style
  // `styleNo` (otherwise the first one).
  double LineHeight(int styleNo) const;
  double CharWidth(int styleNo) const;
  double TableHeight(const TFillTable& table) const;
};

struct TFillItem {
  int StyleNo = 0;  // a text style (0 or more) or the item's kind (rvs*)
  int ParaNo = 0;   // the paragraph style of the item's paragraph
  bool ParaStart = false;
  bool LineBreak = false;
  bool Tab = false;     // a tab item in text style StyleNo
  std::u16string Text;  // text items
  std::u16string Tag;   // link target
  std::u16string Name;
  std::unique_ptr<TCustomRVItemInfo> Object;  // pictures, rules, markers, check points
  std::unique_ptr<TFillTable> Table;          // StyleNo rvsTable

  bool IsText() const { return StyleNo >= 0 && !Tab; }
  bool IsEmptyText() const { return IsText() && Text.empty(); }
  bool FullWidth() const { return Table != nullptr || (Object && Object->FullWidth()); }
};

class TFillData {
 public:
  TFillData() = default;
  ~TFillData();
  TFillData(const TFillData&) = delete;
  TFillData& operator=(const TFillData&) = delete;

  int ItemCount() const { return static_cast<int>(Items.size()); }
  TFillItem& Item(int index) { return Items[static_cast<size_t>(index)]; }
  TFillItem* Last() { return Items.empty() ? nullptr : &Items.back(); }

  // Adds an item under the paragraph rule above; answers it. `force` starts a paragraph whatever the mode.
  TFillItem& Append(TFillItem item, int paraNo, bool force = false);
  TFillItem& AddText(std::u16string_view text, int styleNo, int paraNo, std::u16string_view tag = {});
  TFillItem& AddTab(int textStyleNo, int paraNo);
  TFillItem& AddObject(std::unique_ptr<TCustomRVItemInfo> object, int paraNo, std::u16string_view tag = {},
                       std::u16string_view name = {}, bool force = false);
  // A text item on a new line of the last paragraph (a paragraph start when the container is empty).
  TFillItem& AddLineBreak(std::u16string_view text, int styleNo, int paraNo);
  void DeleteLast();
  void Delete(int index);
  void Clear();

  std::vector<TFillItem> Items;
  bool ParagraphMode = true;
  TFillTable* OwnerTable = nullptr;  // the table of a cell
  TFillCounts* Counts = nullptr;     // none: nothing is counted
  bool CountsLines = false;          // its lines are the document's own (a fill of the document itself)

  // Hands what this container counted to `other`, which took its items.
  void HandCountsTo(TFillData& other);
  // The last item's text grew by `characters`.
  void TextGrew(size_t characters);

 private:
  // What this container's own items count (a table item's cells count with its table).
  int64_t items_ = 0, listItems_ = 0;
  double height_ = 0;
  double lineWidth_ = 0;   // the text on the last line, wrapped lines taken (as the document counts it)
  double lineHeight_ = 0;  // the height of the last line: its tallest text's
  void count(const TFillItem& item, int sign);
  void countWidth(int styleNo, size_t characters);
};

// A cell: its container (none when merged into another cell) and its look.
struct TFillCell {
  std::unique_ptr<TFillData> Data = std::make_unique<TFillData>();
  int ColSpan = 1, RowSpan = 1;
  TColor Color = clNone;
  TColor BorderColor = clNone;
  TColor BorderLightColor = clNone;
  TRVBooleanRect VisibleBorders;
  int BestWidth = 0;
  int BestHeight = 0;
  TRVVAlign VAlign = rvvaTop;
  QImage BackgroundImage;
  TBackgroundStyle BackgroundStyle = bsNoBitmap;
};

// A table being filled: always rectangular; the look mirrors the engine's table.
class TFillTable {
 public:
  explicit TFillTable(TFillCounts* counts = nullptr);
  ~TFillTable();
  TFillTable(const TFillTable&) = delete;
  TFillTable& operator=(const TFillTable&) = delete;

  int RowCount() const { return static_cast<int>(Rows.size()); }
  int ColCount() const { return Rows.empty() ? 0 : static_cast<int>(Rows[0].size()); }
  // The cell at (row, col); null when merged away or outside.
  TFillCell* Cell(int row, int col);
  // A row with ColCount cells (one cell when the table has none), a cell more in every row (one row when the
  // table has none); each refuses (ERVCellLimit) a table that would pass the document's per-table bound.
  void AddRow();
  void AddColumn();
  void DeleteRow(int row);
  // Merges colSpan x rowSpan cells from (row, col) into that cell; false (nothing changed) when the range
  // leaves the table or cuts through a merged cell.
  bool Merge(int row, int col, int colSpan, int rowSpan);
  int64_t cellBound() const;

  std::vector<std::vector<TFillCell>> Rows;
  TFillCounts* const Counts;  // its cells and their containers count there
  int CurrentRow = -1;
  int CurrentCol = -1;

  int BorderWidth = 0;
  TRVBorderStyle BorderStyle = rvbSingle;
  TColor BorderColor = rvclWindowText;
  TColor BorderLightColor = rvclWindowText;
  int BorderHSpacing = 2, BorderVSpacing = 2;
  int CellBorderWidth = 0;
  TRVBorderStyle CellBorderStyle = rvbSingle;
  TColor CellBorderColor = rvclWindowText;
  TColor CellBorderLightColor = rvclWindowText;
  int CellPadding = 1;
  int CellHSpacing = 2, CellVSpacing = 2;
  TColor Color = clNone;
  int BestWidth = 0;
  QImage BackgroundImage;
  TBackgroundStyle BackgroundStyle = bsNoBitmap;
};

// Adds every item of `source` to the end of `target` (tables with their cells, nested ones included), each
// table in place.
void Materialize(TFillData& source, TCustomRVData& target);

}  // namespace vd::oldhtml
