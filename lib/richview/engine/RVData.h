// The item layer of a rich-view document. A container (TCustomRVData: the document itself or a table cell)
// is an ordered list of items; every item has a style number (0 or more: a text item of that text style;
// negative: its kind, rvs*), the paragraph style of its paragraph, a tag (its link target) and a name, and
// starts a paragraph, starts a new line inside one (line break) or continues the line.
//
// How to use it:
//   TRVStyle sheet;  TRVDocument doc(&sheet);
//   doc.AddText(u"Hello ", 0, 0);               // a text item starting a paragraph of paragraph style 0
//   doc.AddText(u"world", 1);                   // continues the paragraph (paraNo -1)
//   doc.AddText(u"link", 2, -1, u"http://x");   // tag = link target; text style 2 has Jump set
//   doc.AddLineBreak(u"next line", 0);          // a new line inside the paragraph
//   doc.AddListMarker(0, 1, 3, true, 0);        // list 0, level 1, restarting at 3: starts a paragraph
//   doc.AddBreak(2, rvbsLine, 0x0000FF);        // a red rule (BGR), 2 pixels
//   doc.AddPicture(u"logo", image, -1);
//   auto* table = doc.AddTable(2, 3, 0);        // an empty table in place; fill table->Cells(r, c) after (RVTable.h)
//   doc.ItemCount(); doc.GetItemStyle(i); doc.GetItemText(i); doc.IsParaStart(i); doc.GetItemTag(i) ...
//   DumpDocument(doc)  (RVDump.h) gives a text of items and styles for tests and comparisons.
// A reader builds a whole document inside one TRVBulkEdit (one edit, no undo history) and writes tables in
// place: AddTable(rows, cols) first, then the cells, nested tables inside them the same way.
// Positions are (item index, offset): in a text item offsets run from 1 (before its first character) to
// length + 1 (after its last); in any other item 0 is before it and 1 after it.
//
// Long words: Qt lays out a run of characters without a place to wrap in time that grows with the square of
// its length (a megabyte takes minutes), so no paragraph hands Qt such a run longer than kRVLongestUnbrokenRun.
// Text added beyond that goes into the QTextDocument as pieces of at most that length with a split between
// them, a zero-width space where a line may wrap (rvprop::Split). The split belongs to no item: each piece is
// a text item of the added text's style and tag, and the item after a split ContinuesWord. Writers join the
// pieces again (LastPieceOfWord), so that a word saves as it was read.
//
// Storage: the document's QTextDocument holds every item as characters whose formats carry the item's style
// numbers (one format per style in use; a mark keeps two neighbouring items of one style apart, RVProps.h);
// what they look like is derived from the style sheet (RefreshFormats after a style changed). Tags and names
// are in the formats too, or beside the text in a read-only view's document (SetLabelsBeside). Edits made
// through Qt (a TRichViewEdit) change the same characters, so the item list is read back from the
// QTextDocument, only the paragraphs a change touched where Qt told its range; item identities are kept in the
// list and carried across readings.
#pragma once

#include <QImage>
#include <QPointer>
#include <QTextDocument>
#include <QTextTable>
#include <algorithm>
#include <array>
#include <deque>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "lib/common/vdExceptions.h"
#include "lib/richview/engine/RVItem.h"
#include "lib/richview/engine/RVStyle.h"

class QTextDocument;
class QTextCursor;
class QTextBlock;
class QTextFrame;
class QTextCharFormat;
class QTextBlockFormat;

namespace vd {

class TCustomRVData;
class TRVDocument;
class TRVTableItemInfo;
struct TRVChangeLog;

// A table that would pass a cell bound; the message says which bound and its value.
VD_DECLARE_EXCEPTION(ERVCellLimit, Exception);

// An item that would pass an item bound; the message says which bound and its value.
VD_DECLARE_EXCEPTION(ERVItemLimit, Exception);

// The refusal of each bound, with its message: the document's own, and a reader's that counts what it will
// add before it adds it.
enum class TRVBound { Items, ListItems, Height, DocumentCells, TableCells, Tables };
[[noreturn]] void RVRefuse(TRVBound bound, int64_t value);

// Tables nested in one another, a table in the text being 1: the readers read deeper ones as the text of the
// deepest cell they keep (HTML, RTF and VDF alike).
inline constexpr int kRVMostNestedTables = 8;

// Refuses (ERVCellLimit, as a reader would) the tables of `data` and of the cells in it that pass `bounds`,
// the bounds every reader applies unless its caller widens them, or that nest deeper than the readers keep.
// The writers check this before they write anything, so that what they save reads back as it was, or the
// save says why it cannot.
void RVCheckCellBounds(const TCustomRVData& data, const TRVCellLimits& bounds = {});

// The longest run of characters without a place where a line may wrap that a paragraph hands Qt whole (see
// "Long words" above). A thousand characters cost Qt little; the pieces of a longer run cost it no more per
// character than ordinary text.
inline constexpr int kRVLongestUnbrokenRun = 1000;

// Font families: Qt loads a font for every family a document's formats name, at a cost of a fraction of a
// millisecond each (more when many stay in use in one paragraph), so a document of 100,000 fonts would take
// minutes to lay out. The formats name every installed family, and the first kRVMostForeignFontFamilies
// distinct families that are not installed (Qt shows each as its substitute); a style whose family comes
// later shows in the document's font (its fallback family, when it names one). The style sheet keeps every
// name, so writers save what was read.
inline constexpr int kRVMostForeignFontFamilies = 256;

// How a line of a plain text ended, kept for the lines of a text whose lines did not all end alike
// (TCustomRVData::SetLineEndBefore), so that the text can be written again as it was; Usual: as most of them;
// PS: with the paragraph separator U+2029.
enum class TRVLineEnd : uint8_t { Usual, CRLF, LF, CR, PS };

// Engine internals: a text item's tag and name kept beside the text (TRVDocument::SetLabelsBeside), by the
// document position of the item's first character; their characters are in one string of the document's.
struct TRVLabelText {
  uint32_t offset = 0, length = 0;  // length 0: none
};
struct TRVItemLabel {
  int start;
  TRVLabelText tag, name;
};

// Where an item is in the QTextDocument (for views and editors).
struct TRVItemSpan {
  int Start = 0;  // position of its first character (its line-break character included)
  int End = 0;    // position after its last character (Start when it has none)
};

class TCustomRVData {
 public:
  virtual ~TCustomRVData();
  TCustomRVData(const TCustomRVData&) = delete;
  TCustomRVData& operator=(const TCustomRVData&) = delete;

  // The document whose QTextDocument holds this container's items; the style sheet it uses.
  virtual TRVDocument& Document() const = 0;
  TRVStyle* GetRVStyle() const;
  // The table a cell belongs to; null for a document.
  virtual TRVTableItemInfo* ParentTable() const { return nullptr; }

  // --- Reading items ---
  int ItemCount() const;
  // ItemCount() == 0, told without reading the whole container when its item list is not current: the text is
  // read only as far as its first item.
  bool IsEmpty() const;
  int GetItemStyle(int item) const;  // text style number (>= 0) or kind (rvs*)
  int GetItemPara(int item) const;   // paragraph style of the item's paragraph
  std::u16string GetItemText(int item) const;  // a text item's text; "\t" for a tab; empty for others
  std::u16string GetItemTag(int item) const;   // link target
  std::u16string GetItemName(int item) const;
  bool IsParaStart(int item) const;     // first item of a paragraph
  bool IsLineBreak(int item) const;     // starts a new line inside its paragraph
  bool IsFromNewLine(int item) const { return IsParaStart(item) || IsLineBreak(item); }
  // A text item that goes on with the word of the item before it, which the document split because it was
  // too long to lay out whole.
  bool ContinuesWord(int item) const;
  bool IsTextItem(int item) const { return GetItemStyle(item) >= 0; }
  // Text style of a text or tab item; -1 for others.
  int GetItemTextStyle(int item) const;
  std::u16string GetTabLeader(int item) const;
  // The object of a non-text item (break, picture, marker, table, ...); null for text and tab items.
  TCustomRVItemInfo* GetItem(int item) const;
  template <typename T>
  T* GetItemAs(int item) const {
    return dynamic_cast<T*>(GetItem(item));
  }
  TRVTableItemInfo* GetTable(int item) const;
  // An identity that stays with an item while it is edited (0 for characters typed where no item was).
  int64_t GetItemId(int item) const;
  int GetOffsBeforeItem(int item) const { return IsTextItem(item) ? 1 : 0; }
  int GetOffsAfterItem(int item) const;

  // Paragraph of an item: its first and last item.
  int GetFirstParaItem(int item) const;
  int GetLastParaItem(int item) const;
  // The list marker that opens the paragraph of `item`: false when the paragraph is not a list paragraph.
  bool GetListMarkerInfo(int item, int& listNo, int& level, int& startFrom, bool& reset) const;

  // --- Adding items at the end. paraNo -1 continues the last paragraph; 0 or more starts a paragraph of
  // that style (while ParagraphMode is off, a new line of the last paragraph instead, except for the
  // container's first item and full-width items). Each answers the new item's index. ---
  int AddText(std::u16string_view text, int styleNo, int paraNo = -1, std::u16string_view tag = {});
  // Text items of text style `styleNo` without a tag, each starting a paragraph of style `paraNo` (0 or more),
  // as many AddText calls would add them one after the other. A reader with many lines of one run each (a
  // plain text) hands them over together: during a bulk edit, those that may go into the QTextDocument in one
  // insert do (as QTextDocument::setPlainText puts its lines in). Answers the last new item's index (-1 when
  // `texts` is empty).
  int AddTextParagraphs(const std::vector<std::u16string_view>& texts, int styleNo, int paraNo);
  // A text item on a new line of the last paragraph.
  int AddLineBreak(std::u16string_view text, int styleNo, std::u16string_view tag = {});
  int AddTab(int textStyleNo, int paraNo = -1, std::u16string_view leader = {});
  int AddBreak(int width = 1, TRVBreakStyle style = rvbsLine, TColor color = clNone, int paraNo = 0);
  int AddPicture(std::u16string_view name, const QImage& image, int paraNo = -1, std::u16string_view tag = {},
                 bool hot = false);
  // A list marker always starts a paragraph (paraNo -1: the last paragraph's style).
  int AddListMarker(int listNo, int level, int startFrom = 1, bool reset = false, int paraNo = -1);
  int AddCheckpoint(std::u16string_view name);
  // Adds a free-standing table (its cells filled or not); answers the table, now owned by the document.
  // Filled cells are copied into the document: a reader adds the table empty (below) and fills it there.
  TRVTableItemInfo* AddTable(std::unique_ptr<TRVTableItemInfo> table, int paraNo = 0);
  // Adds an empty table of rows x cols in place: its cells are ranges of this document from the start, so
  // what goes into them (nested tables included) is written once, where it stays. ERVCellLimit beyond the
  // document's cell bounds.
  TRVTableItemInfo* AddTable(int rows, int cols, int paraNo = 0);
  // Any other non-text item (custom kinds included).
  int AddItem(std::unique_ptr<TCustomRVItemInfo> item, int paraNo = -1, std::u16string_view tag = {},
              std::u16string_view name = {});

  // --- Changing items ---
  void SetItemText(int item, std::u16string_view text);  // text items
  void SetItemTextStyle(int item, int styleNo);           // text and tab items
  void SetItemTag(int item, std::u16string_view tag);
  void SetItemName(int item, std::u16string_view name);
  void SetItemPara(int item, int paraNo);  // the whole paragraph of the item
  // Makes the item start a paragraph, a line, or (both false) continue the line.
  void SetItemBreaks(int item, bool paraStart, bool lineBreak);
  // Removes `count` items from `first`; paragraphs left empty go with them.
  void DeleteItems(int first, int count);
  void Clear();
  // Refreshes what a non-text item looks like after its object changed.
  void ItemChanged(int item);

  // How the line before `item` (an item that starts a paragraph or a line) ended in the plain text it was read
  // from, where that differs from the text's usual line end. A paragraph's end is kept with its QTextBlock
  // (its user state, which no format change touches), a line break's on its character. Lines made afterwards
  // (Enter, a paste) have none: they end as the text's lines usually do.
  void SetLineEndBefore(int item, TRVLineEnd end);
  TRVLineEnd LineEndBefore(int item) const;

  // Makes room for `count` items in the item list, for a reader that can tell how many it will add: the list
  // then does not grow step by step (each step a new block of memory for all the items so far). A guess, so it
  // takes room for no more items than a document holds by default, and room it cannot have is no error: the
  // list then grows as the items come.
  void ReserveItemList(size_t count) const {
    count = std::min(count, static_cast<size_t>(TRVItemLimits{}.Items));
    try {
      items_.reserve(count);
    } catch (const std::bad_alloc&) {
    }
  }

  bool ParagraphMode() const { return paragraphMode_; }
  void SetParagraphMode(bool on) { paragraphMode_ = on; }

  // Appends copies of `source`'s items (tables with their cells); style numbers are kept as they are.
  void AppendFrom(const TCustomRVData& source);
  // The text of the items, paragraphs separated by "\r\n", line breaks by "\r\n", tabs as "\t".
  std::u16string GetPlainText() const;

  // --- Positions in the QTextDocument ---
  TRVItemSpan ItemSpan(int item) const;
  // Document position of (item, offset).
  int PositionOf(int item, int offset) const;
  // Item and offset at a document position inside this container; false when none is. Between two items of
  // a line the position is the start of the right one, or, with caretSide, the end of the item on the left
  // (where a caret stays: typing there extends a text item on the left, or makes a new one after an object).
  bool FindPosition(int position, int& item, int& offset, bool caretSide = false) const;

  // For the engine: the QTextDocument and the range of this container.
  QTextDocument* TextDocument() const;

 protected:
  TCustomRVData();
  // Iteration root: the document's root frame, or a table cell.
  virtual bool IsRootContainer() const = 0;
  virtual QTextTableCell Cell() const { return {}; }

 public:
  // Engine internals, shared with the views and tables.
  // A QTextFormat that a growing list moves rather than copies: QTextFormat has no move of its own, and every
  // copy counts its shared data up and down again (a load of a few hundred thousand items paid for it at each
  // growth of the list).
  struct MovableFormat : QTextFormat {
    MovableFormat() = default;
    MovableFormat(const QTextFormat& format) : QTextFormat(format) {}
    MovableFormat(const MovableFormat&) = default;
    MovableFormat(MovableFormat&& other) noexcept { swap(other); }
    MovableFormat& operator=(const MovableFormat&) = default;
    MovableFormat& operator=(MovableFormat&& other) noexcept {
      swap(other);
      return *this;
    }
    ~MovableFormat() = default;
  };
  // A document holds one a run of text, so it is kept small: 48 bytes.
  struct ItemRec {
    int kind = 0;    // style number as GetItemStyle answers
    int start = 0;   // document position of its first character
    int length = 0;  // characters (0 for an empty paragraph's item)
    // How far its text starts after its first character: after a line-break character, say (0 to 2).
    uint8_t textOffset = 0;
    bool paraStart : 1 = false;
    bool lineBreak : 1 = false;
    bool placeholder : 1 = false;    // an empty text item kept as a zero-width object character
    bool continuesWord : 1 = false;  // a split stands right before it (ContinuesWord)
    int64_t id = 0;
    QTextTable* table = nullptr;
    // The format of the character that recFormat reads for the item, where the read or the append that made
    // the record knew it (invalid otherwise): what all the item's characters share (its style, tag, name and
    // leader) is read from it, not looked up again in a long paragraph's fragments.
    MovableFormat format;
    // The first character of its text; set once `start` is.
    int textStart() const { return start + textOffset; }
    void setTextStart(int position) { textOffset = static_cast<uint8_t>(position - start); }
  };
  static_assert(sizeof(ItemRec) <= 48);
  const std::vector<ItemRec>& Items() const;
  void InvalidateItems() const { cacheRevision_ = ~uint64_t{0}; }

 private:
  void rebuild() const;
  void setMarkerBlockFormat(int index);
  QTextCursor endCursor() const;
  // During a bulk edit of a document, the edit's own cursor, kept at the document's end, through which the
  // document's appends go (null for a cell, or outside a bulk edit).
  QTextCursor* bulkEndCursor() const;
  // `textStyleNo`: the text style `format` was made for, when the caller knows it is a text format (-1: read
  // what it is from the format).
  int appendChars(std::u16string_view text, const QTextCharFormat& format, int paraNo, bool fullWidth,
                  bool lineBreak, int textStyleNo = -1);
  int appendObject(std::unique_ptr<TCustomRVItemInfo> item, int paraNo, std::u16string_view tag,
                   std::u16string_view name, bool forceParagraph, bool lineBreak = false);
  // Texts [from, to) of AddTextParagraphs that go in with one insert at the end of the bulk edit's cursor:
  // none holds a character Qt starts a paragraph at, nor a run that needs a split; the last item is neither
  // full-width nor an empty paragraph's. `lastRun`: the characters since the last place to wrap in the last.
  int appendParagraphs(const std::vector<std::u16string_view>& texts, size_t from, size_t to, int styleNo,
                       int paraNo, int lastRun);
  // A text item (or with `tab`, a tab item), its tag and name in its format or beside the text.
  int appendText(std::u16string_view text, int styleNo, int paraNo, bool lineBreak, std::u16string_view tag,
                 std::u16string_view name = {}, bool tab = false, std::u16string_view leader = {});
  // The tag and name of a text or tab item kept beside the text; null when there are none there.
  const TRVItemLabel* labelBeside(int item) const;
  // Sets what is given of a text or tab item's tag and name beside the text; false when the document keeps
  // them in formats, or this item's are there.
  bool setLabelBeside(int item, const std::u16string_view* tag, const std::u16string_view* name);
  void checkIndex(int item) const;
  // Moves the records after `position` by `delta` characters, and lengthens the table record that holds it.
  bool shiftRecords(int position, int delta);
  class ListKeeper;
  // Makes `change`, which adds or removes characters inside `table` only (rows, merged cells) at `position`,
  // and keeps the item lists that were current around the table current: a reader adds a table's rows as it
  // reaches them, and reading the whole document again after each made every table cost as much as the text
  // before it.
  static void changeInsideTable(const TRVTableItemInfo& table, int position, const std::function<void()>& change);
  // Brings the lists that were current at `revision` (this container's and those of the cells inside it whose
  // lists were current as well) up to the document's revision: an edit that changed no item was told of.
  void keepCurrentLists(uint64_t revision) const;
  // Reads the container's items from the QTextDocument (RVData.cpp).
  struct Reader;
  friend struct Reader;
  // What the engine keeps beside the item list (RVData.cpp).
  struct State;
  // Lets go of what appends keep to go on quickly and of the item list (both made again when needed): for the
  // cells of a table that went in during a bulk edit, whose lists the edit's end left out of date anyway.
  void dropAppendState() const;

  mutable std::vector<ItemRec> items_;
  mutable uint64_t cacheRevision_ = ~uint64_t{0};
  mutable std::unique_ptr<State> state_;
  // Last, so that a table cell's small members fill the space after it.
  bool paragraphMode_ = true;
  friend class TRVDocument;
  friend class TRVTableItemInfo;
};

// A document: the top-level container, owner of its QTextDocument and of its non-text items' objects.
class TRVDocument : public TCustomRVData {
 public:
  explicit TRVDocument(TRVStyle* style = nullptr);
  ~TRVDocument() override;

  TRVDocument& Document() const override { return const_cast<TRVDocument&>(*this); }
  QTextDocument* Qt() const { return qdoc_; }

  TRVStyle* Style() const { return style_; }
  // True while the document shows with the default sheet it made itself because it was given none.
  bool UsesOwnStyle() const { return ownStyle_ && style_ == ownStyle_.get(); }
  // Changes the style sheet (not owned) and derives every visible format again.
  void SetStyle(TRVStyle* style);
  // Derives every character's and paragraph's visible format from the style sheet again; call after
  // styles were changed in place.
  void RefreshFormats();

  // Replaces this document's content by a copy of `source`'s (items and background); the style sheet stays.
  void CopyFrom(const TRVDocument& source);

  // Where the tags and names of text and tab items are kept. By default in their characters' Qt formats,
  // where Qt's own edits and undo carry them with the characters, at the price of one Qt format per distinct
  // tag. A read-only view's document keeps them beside the text instead (text of one style then shares one
  // format however many links it holds), by the position of each item's first character: the item layer
  // moves them along as it adds items, and any other change of the item layer writes them into the formats
  // first. A Qt edit made past the item layer (a read-only view makes none) moves them where Qt tells its
  // range, and a target goes with the first character of its item. Turning it off (an editor takes the
  // document) writes them into the formats as well.
  void SetLabelsBeside(bool beside);
  bool LabelsBeside() const { return labelsBeside_; }
  // Writes the tags and names kept beside the text into the characters' formats; what the document holds
  // stays the same, and its undo history starts afresh.
  void WriteLabelsIntoFormats() const;
  // Whether a tag or name is kept beside the text at `position` or after it.
  bool HasLabelsFrom(int position) const { return !labels_.empty() && labels_.back().start >= position; }

  // Bulk building (a whole load): everything until the last EndBulkEdit is one edit of the QTextDocument, so
  // that Qt reads its frames and lays it out once, and no undo history is kept (the history starts afresh
  // after it). Counted. Use TRVBulkEdit.
  void BeginBulkEdit();
  void EndBulkEdit();
  bool InBulkEdit() const { return bulkDepth_ > 0; }

  // A pass that only reads the text (a spelling pass, a search for addresses): meanwhile the items of a long
  // paragraph take their texts from one copy of the paragraph rather than character by character, once the
  // pass has read a share of the paragraph item by item (so that the copy costs no more than a few times what
  // was read, and a pass that reads a few of its items pays for those alone). Counted. Use TRVTextReading.
  void BeginTextReading() const { ++textReadings_; }
  void EndTextReading() const;
  // How many times text readings copied a long paragraph (tests and benchmarks: a pass over a paragraph that
  // does not change copies it once).
  int64_t ParagraphCopies() const { return paragraphCopies_; }

  // Bounds on items (see TRVItemLimits). Throws ERVItemLimit when `items` more items, `listItems` of them list
  // markers, would pass a bound; otherwise counts them.
  TRVItemLimits ItemLimits;
  void ReserveItems(int64_t items, int64_t listItems);
  // Throws ERVItemLimit when `pixels` more of the document's lines, holding `characters` characters of text,
  // would pass the height bounds; otherwise counts them.
  void ReserveHeight(double pixels, double characters = 0, bool paragraphStart = true);
  // The same for `characters` of text style `styleNo` added to the document itself: in a new paragraph of
  // style `paraNo` (0 or more), on a new line of the last paragraph (`lineBreak`), or after what the last line
  // holds; they count the lines they start and wrap into, the space above a paragraph, and what a taller
  // style adds to the line it joins (see TRVItemLimits).
  void ReserveText(int paraNo, bool lineBreak, int styleNo, size_t characters);
  // The same for a table added to the document itself.
  void ReserveTable(const TRVTableItemInfo& table);
  // The height bounds' count of lines one under another (see TRVItemLimits), for a reader that counts what it
  // will add before it adds it: `pixels` more of lines holding `characters` characters of text, starting a
  // paragraph (or a table) or going on with the last one (`paragraphStart`); and whether
  // lines so counted stay within the bounds (`bound`: the bound they are held to).
  void CountHeight(TRVHeightCount& count, double pixels, double characters, bool paragraphStart = true) const;
  bool HeightFits(const TRVHeightCount& count, int64_t& bound) const;
  // The height Qt gives a line of text style `styleNo` (the first one for an unknown style), and the average
  // width of its characters, in pixels.
  double LineHeight(int styleNo) const;
  double CharWidth(int styleNo) const;
  // The height counted for a table of `rows` rows with this cell padding, border width and cell spacing: a
  // line of the first text style a row, and an allowance for what its cells wrap (see TRVItemLimits).
  double TableHeight(int rows, int cellPadding, int borderWidth, int cellSpacing) const;

  // Bounds on table cells (see TRVCellLimits); the cells the document's tables have now.
  TRVCellLimits CellLimits;
  int64_t CellCount() const;
  // Throws ERVCellLimit when `cells` more cells, `tableCells` of them in one table, would pass a bound;
  // otherwise counts them.
  void ReserveCells(int64_t cells, int64_t tableCells);
  // The tables the document holds now, nested ones included; throws ERVCellLimit when `tables` more would
  // pass the bound on them, otherwise counts them.
  int64_t TableCount() const;
  void ReserveTables(int64_t tables);

  // View settings that travel with the document.
  TColor Color = clNone;  // background colour; none: the sheet's
  QImage BackgroundBitmap;
  TBackgroundStyle BackgroundStyle = bsNoBitmap;
  int LeftMargin = 5, TopMargin = 5, RightMargin = 5, BottomMargin = 5;
  void ApplyMargins();

  // Asked for the picture of a picture item that has none (by the item's name); a view or loader sets it.
  std::function<QImage(const std::u16string& name)> OnPictureRequest;

  // Engine internals.
  uint64_t Revision() const { return revision_; }
  void Touch() { ++revision_; }
  // How many times the document's own item list was read whole rather than brought up to date from the change
  // log (the tests and benchmarks of editing look at it: typing reads only the paragraphs it touched).
  uint64_t WholeReadings() const { return wholeReadings_; }
  // The same for the lists of table cells (typing outside a cell moves its list along without reading it), and
  // how many times the list numbers were worked out over the whole document (typing that neither adds nor
  // removes a list item keeps them).
  uint64_t CellReadings() const { return cellReadings_; }
  uint64_t NumberingWalks() const { return numberingWalks_; }
  TCustomRVItemInfo* Object(int64_t id) const;
  int64_t Register(std::unique_ptr<TCustomRVItemInfo> item);
  int64_t NewId() { return ++lastId_; }
  // False when no picture item (plain or hot) was ever added to the document, a copied one included: a step
  // that looks only at pictures need not read the document's items at all.
  bool HoldsPictureObjects() const;
  // False when no item of the document can be of `kind` (a text style number or an object's kind): no format
  // of its text carries that style number and none of its objects is of that kind. Answered without reading
  // the items.
  bool MayHoldKind(int kind) const;
  // Numbers the list markers again when the document changed since the last time.
  void UpdateNumbering() const;
  QTextCharFormat TextFormat(int styleNo) const;  // visible format of a text style, with its number
  // A tagless text item's whole format (look, style number, mark), kept per style: every item of one style
  // hands Qt the same format, which Qt then finds without working out its hash again.
  QTextCharFormat ItemTextFormat(int styleNo, int mark) const;
  // Visible format of a paragraph style; a list paragraph's indents come from its marker's level.
  QTextBlockFormat ParaFormat(int paraNo, const TRVMarkerItemInfo* marker = nullptr) const;
  static TRVDocument* Of(const QTextDocument* document);
  // Gives the characters of [from, to), put there by copying another document's QTextDocument content,
  // identities of this document: new item identities, copies of `source`'s item objects, tables of their own.
  void AdoptRange(int from, int to, const TRVDocument* source);
  // The object identity of a table frame met while reading items (copies get objects of their own).
  int64_t ResolveTable(QTextTable* table, int64_t id) const;
  // Puts a free-standing table at the cursor (the editor's insert; AddTable appends).
  TRVTableItemInfo* InsertTableAt(QTextCursor& cursor, std::unique_ptr<TRVTableItemInfo> table, int paraNo);
  std::vector<TCustomRVData*> CellContainers() const;  // every table cell, nested ones included

 protected:
  bool IsRootContainer() const override { return true; }

 private:
  QTextDocument* qdoc_;
  TRVStyle* style_;
  std::unique_ptr<TRVStyle> ownStyle_;
  std::unordered_map<int64_t, std::unique_ptr<TCustomRVItemInfo>> objects_;
  int64_t lastId_ = 0;
  uint64_t revision_ = 1;
  mutable uint64_t wholeReadings_ = 0;
  mutable uint64_t cellReadings_ = 0;
  mutable uint64_t numberingWalks_ = 0;
  mutable uint64_t numberedRevision_ = 0;
  int bulkDepth_ = 0;
  bool bulkUndo_ = false;
  // The revision and length of the text when the item layer last left its lists current after its own edit:
  // a bulk edit that ends with nothing changed since keeps those lists instead of reading them again.
  uint64_t keptRevision_ = 0;
  int keptLength_ = -1;
  bool bulkHasTables_ = false;  // a table went in during the bulk edit
  // The tables that went in during the bulk edit: their cells' append caches go when it ends.
  std::vector<int64_t> bulkTables_;
  // `length`: the document's character count when the caller knows it (-1: count it).
  void noteListsKept(int length = -1);
  bool listsKeptSinceNote() const;
  std::unique_ptr<QTextCursor> bulkCursor_;
  // The last long paragraph an item's text was read from during a text reading, with what the document was
  // then: the characters read from it item by item so far, and its copy once they make a share of it.
  struct ReadParagraph {
    int position = -1, length = 0, documentLength = 0;
    uint64_t revision = 0;
    int64_t readAlone = 0;
    bool copied = false;
    QString text;
  };
  mutable int textReadings_ = 0;
  mutable ReadParagraph readParagraph_;
  mutable int64_t paragraphCopies_ = 0;
  // The text of `block` from the copy, during a text reading, for an item of `characters` characters; null
  // while the reading has read too little of the paragraph for a copy to pay (and outside a reading).
  const QString* readingText(const QTextBlock& block, int characters) const;
  int64_t cells_ = 0;  // cells counted so far; counted exactly again when a bound is near
  int64_t tables_ = 0;  // tables counted so far, the same way
  int64_t items_ = 0, listItems_ = 0;  // items added so far; likewise
  // The document's lines as counted for the height bounds, line by line in the document's order.
  struct HeightTally : TRVHeightCount {
    double lineWidth = 0;   // the pixels of text on the last line, wrapped ones taken
    double lineHeight = 0;  // the height of the last line: its tallest item's
    double spaceAfter = 0;  // the space below the last paragraph
    void takeCountFrom(const TRVHeightCount& other) { static_cast<TRVHeightCount&>(*this) = other; }
  };
  HeightTally tally_;  // the lines added so far; counted exactly again near the bounds, like items_
  // Lines may have gone since tally_ was counted (only then is it counted again near the bound: a count of
  // the lines as they stand differs a little from the running one, and counting again at every line near
  // the bound would cost each line the whole document).
  bool linesRemoved_ = false;
  // The space above a paragraph of style `paraNo` after one with `spaceAfter` below it; sets `spaceAfter` to
  // the paragraph's own.
  double paragraphGap(int paraNo, double& spaceAfter) const;
  // The pixels that an item with `characters` of text of style `styleNo` adds to the lines of `tally`: in a
  // new paragraph of style `paraNo` (0 or more), on a new line (`lineBreak`) or on the last line. Counts its
  // characters too, and leaves tally.height to CountHeight.
  double tallyItem(HeightTally& tally, int paraNo, bool lineBreak, int styleNo, double characters) const;
  HeightTally countHeight() const;                       // the document's lines now (see TRVItemLimits)
  std::pair<double, double> measure(int styleNo) const;  // LineHeight and CharWidth
  struct FormatCache;
  std::unique_ptr<FormatCache> formats_;
  // The changes since the item lists were read, for carrying item identities across a reading (RVChangeLog.h).
  std::unique_ptr<TRVChangeLog> changeLog_;
  // Tags and names kept beside the text (SetLabelsBeside).
  mutable std::vector<TRVItemLabel> labels_;  // in order of position
  // Their texts, one after the other (in blocks that never move, so that the store grows without a copy of
  // itself); a text equal to one of the last few kept is not kept again (an address that comes back nearby).
  mutable std::deque<char16_t> labelChars_;
  mutable std::array<TRVLabelText, 8> recentLabelTexts_{};
  size_t nextRecentLabelText_ = 0;
  std::u16string labelText(TRVLabelText text) const;
  TRVLabelText keepLabelText(std::u16string_view text);
  void dropLabels() const;
  bool labelsBeside_ = false;
  // While the item layer adds characters, it moves the labels itself, and Qt's notice of the change passes.
  int labelsMovedByAppend_ = 0;
  const TRVItemLabel* labelAt(int start) const;
  // Sets, changes or (both texts empty) removes the label of the item starting at `start`.
  void setLabel(int start, TRVLabelText tag, TRVLabelText name);
  // Moves the labels through a change Qt tells of, unless it is the item layer's own addition.
  void labelsThroughQtChange(int position, int removed, int added);
  // The labels after `position`, taken out while characters go in there; put back moved by `delta`.
  std::vector<TRVItemLabel> takeLabelsAfter(int position);
  void putLabelsBack(std::vector<TRVItemLabel>&& labels, int delta);
  friend struct TCustomRVData::Reader;
  friend class TCustomRVData;
  mutable std::unordered_map<const QTextFrame*, int64_t> adoptedTables_;
  mutable std::unordered_map<int64_t, std::unique_ptr<TRVTableItemInfo>> pendingLooks_;
};

namespace rvformat {
// The formats a document derives from its style sheet, and the handler through which its layout measures and
// draws the items that are not text (RVDocument.cpp).
// The full format of a text item's characters: style number, mark (0 to rvprop::MarkCount - 1), tag and name
// plus the visible look.
QTextCharFormat TextCharFormat(const TRVDocument& document, int styleNo, int mark, std::u16string_view tag,
                               std::u16string_view name);
// The format of a non-text item's object character.
QTextCharFormat ObjectCharFormat(const TRVDocument& document, int kind, int64_t id, std::u16string_view tag,
                                 std::u16string_view name);
// The same engine properties (mark and identity included) with the look derived again from the style sheet.
QTextCharFormat Rederive(const TRVDocument& document, const QTextCharFormat& old);
// Makes the document's layout use the engine's object handler (again after a view replaced the layout).
void RegisterHandler(QTextDocument* document);
}  // namespace rvformat

// The last item of the word whose first piece is `item`: the items after it that continue its word with its
// text style and tag (`item` itself when none do). Writers write them as the one text they were read as.
int LastPieceOfWord(const TCustomRVData& data, int item);

// A text reading (see TRVDocument::BeginTextReading). One may outlive its document, as a pass held over the
// slices of an editor whose document was replaced meanwhile: it then ends with nothing to do.
class TRVTextReading {
 public:
  explicit TRVTextReading(const TRVDocument& document) : document_(document), qdoc_(document.Qt()) {
    document_.BeginTextReading();
  }
  ~TRVTextReading() {
    if (qdoc_) document_.EndTextReading();
  }
  TRVTextReading(const TRVTextReading&) = delete;
  TRVTextReading& operator=(const TRVTextReading&) = delete;
  // Whether this is a reading of `document`, which lives.
  bool Reads(const TRVDocument& document) const { return qdoc_ && &document_ == &document; }

 private:
  const TRVDocument& document_;
  QPointer<QTextDocument> qdoc_;  // goes with the document
};

// RAII of a bulk edit: a reader's whole load.
class TRVBulkEdit {
 public:
  explicit TRVBulkEdit(TRVDocument& document) : document_(document) { document_.BeginBulkEdit(); }
  ~TRVBulkEdit() { document_.EndBulkEdit(); }
  TRVBulkEdit(const TRVBulkEdit&) = delete;
  TRVBulkEdit& operator=(const TRVBulkEdit&) = delete;

 private:
  TRVDocument& document_;
};

}  // namespace vd
