// The HTML filler: turns an HTML page into the items of a rich-view document. It drives the legacy tokenizer
// (old_htmlReader.h), keeps the open elements with their CSS values (TrvTagStack) and a stack of sections
// (document, body, block containers, tables, rows, cells, paragraphs) that say where items go, derives text,
// paragraph and list styles from the resolved values, and adds text, line breaks, tabs, rules, pictures,
// tables and list markers. One filler serves one import; the HTML importer (vdRVHTMLImport.h) creates it.
//
// Items are gathered in light containers (old_htmlFillData.h) and added to the target container of the
// engine when the page has been read. What a page can ask for is bounded: open elements, table nesting,
// rows, columns, spans and picture sizes (HTMLFillerLimits.h).
#pragma once

#include <QImage>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/richview/engine/RVStyle.h"
#include "lib/richview/html/filler/HTMLFillerLimits.h"
#include "lib/richview/html/filler/old_htmlFillData.h"
#include "lib/richview/html/filler/vdRVHTMLImportSettings.h"
#include "lib/richview/html/old_htmlObjects.h"
#include "lib/richview/html/old_htmlReader.h"
#include "lib/text/codepages.h"

namespace vd {
class TCustomRVData;
class TRVDocument;
enum class TRVBound;  // RVData.h
}  // namespace vd

namespace vd::oldhtml {

enum TSectionKind : uint8_t {
  skDocument = 0, skBody = 1, skBlock = 2, skTable = 3, skRow = 4, skCell = 5, skParagraph = 6,
};

// One open list level of a section.
// Where a list's own style (its element's CSS, as the HTML writer gives it) puts its level's items: the text
// this many pixels after the outer level's text, the marker that far before the text's first line, in that
// font. A list whose style gives no padding takes the fixed places of its depth.
struct TListPlacement {
  int Padding = 0;
  std::optional<int> MarkerOffset;  // the (negative) first-line indent
  std::u16string FontName;          // empty: the depth's
  int FontSize = 0;                 // points; 0: the depth's
  std::u16string Bullet;            // the marker's own character ("data-bullet"); empty: the depth's
  bool operator==(const TListPlacement&) const = default;
};

struct TContainerIndentType {
  bool IsCopy = false;
  std::string Name;  // identifies the level across sections
  bool Ended = false;
  uint8_t Ordered = 0;
  int Bullet = 0;
  int Counter = 1;
  int ListNo = -1;        // the list style whose level at this depth the list's markers use
  bool OwnLevel = false;  // that level was made for this list (no other list's markers use it)
  std::optional<TListPlacement> Placement;
};

// One open container level.
class TtagSection {
 public:
  int ItemCount = 0, BreakCount = 0, RuleCount = 0;
  int ContentCount() const { return std::max(0, ItemCount - BreakCount - RuleCount); }
  int ParaNo = 0;
  bool NoLinkStyle = false;
  uint32_t BackColor = 0x1FFFFFFF;
  bool ListItemPending = false;
  int ListType = 0;
  int ListCounter = 0;
  int ListNo = -1;
  std::vector<TContainerIndentType> ListLevels;
  uint8_t Kind = skDocument;
  int ListStart = 0;
  TFillData* RVData = nullptr;
  TFillTable* Table = nullptr;
  TrvTagProperties* Properties = nullptr;
  int StyleNo = 0;
  uint8_t VAlign = 1;

  // Copies the fields that `mask` selects (0x01 container ... 0x1000 pending item).
  void CopyFrom(const TtagSection& source, int mask);
  void AddListLevel(uint8_t ordered, int bullet, int start, int& levelName);
  int OpenLevelCount() const;
  TContainerIndentType* InnermostLevel();
};

// Helpers shared by the filler's source files.
TColor toTColor(uint32_t color);
uint8_t systemCharset();
bool isInternalTarget(std::u16string_view target);
std::u16string trimmedWide(std::u16string_view text);

class ThtmlRVFiller {
 public:
  explicit ThtmlRVFiller(TRvHtmlImportSettings* importer);
  ~ThtmlRVFiller();
  ThtmlRVFiller(const ThtmlRVFiller&) = delete;
  ThtmlRVFiller& operator=(const ThtmlRVFiller&) = delete;

  // Reads the page into `target` (the importer's document when null) starting with the paragraph and text
  // style given. With a budget (see THTMLParser) it may stop early and answer the state to resume with;
  // null when the whole page was read and its items were added.
  std::unique_ptr<THTMLPartialParser> Fill(std::u16string_view text, int budget, TCustomRVData* target,
                                           int paraStyle, int textStyle);
  // Goes on with a state Fill answered; the same contract.
  std::unique_ptr<THTMLPartialParser> Resume(std::unique_ptr<THTMLPartialParser> state);

  int LineWidth = 100;

  // The two text styles of this import: size 1 and size 5 (the text style of rules).
  int SmallStyleNo() const { return smallStyle_; }
  int RuleStyleNo() const { return ruleStyle_; }

 private:
  struct PendingTable {
    std::unique_ptr<TFillTable> Table;
    TFillData* Home = nullptr;  // the container the table goes into when it ends
    int ParaNo = 0;
  };

  bool ignoreFormatting() const;
  bool ignoreBackgrounds() const;
  bool lineMode() const;
  bool tablesIgnored() const;
  // Tables read as text because they nest deeper than the document keeps them (not because the import ignores
  // tables): as in the RTF and VDF readers, each of their cells is a paragraph of the deepest cell kept, so
  // that the words of neighbouring cells never run together.
  bool tablesTooDeep() const;

  // Core.
  // The document's cell bound that the tables of the page about to be read pass (all its tables together, or
  // one table), counted ahead of the fill (HTMLTableCells.h, which reads `page` in place) so that such a page
  // is refused before it is read.
  std::optional<TRVBound> tablesPassACellBound(std::u16string& page) const;
  void finishFill();
  void Finish();
  void HandleText(const std::vector<std::u16string>& lines);
  void HandleVdfBlock(std::u16string_view text, bool& handled);
  void AddText(std::u16string_view text, int& direction);
  // AddText for text that may hold tab characters: each tab is a tab item.
  void AddTextAndTabs(std::u16string_view text, int& direction);
  int TakeParagraphBreak();
  void safelyAddText(std::u16string_view text, int styleNo, int para, const std::u16string& target, int& direction);
  void writePhrase(std::u16string_view text, int styleNo, int para, const std::u16string& target, bool rightToLeft,
                   bool directional);
  void writeBasic(std::u16string_view text, int styleNo, int para, const std::u16string& target);
  void AddTextWithLinks(std::u16string_view text, int styleNo, int para);
  void AddTextItem(std::u16string_view text, int styleNo, std::u16string_view target, int para);
  void AddLineBreak(bool asParagraph);
  void AddHtmlLines(std::u16string_view text);
  void countItem(int items, int breaks, int rules);
  void TrimTrailingEmpty();
  TFillData* container() const;
  void setParagraphMode(bool on);

  // Styles.
  int FindOrAddParaStyle(const TParaInfo* style);
  int FindOrAddTextStyle(const vd::TFontInfo& style, bool link);
  int MakeStyle(int styleNo, TRVBiDiMode direction, int charset);
  void MakeParaStyle(TrvTagProperties* element, bool opening);
  void ApplyStyles(uint8_t symbol, TrvTagProperties* element, bool opening);
  void makeTextStyle(TrvTagProperties* element);
  int MakeLinkStyle(int styleNo, const std::u16string& target);

  // Sections.
  void OpenSection(uint8_t kind, TrvTagProperties* element);
  void CloseSections(uint8_t kind);
  void PushSection(int textStyle, uint8_t kind);
  TtagSection& section() { return *sections_.back(); }

  // Tags.
  void HandleTag(const THTMLTagStruct& tag, TAttributeList& attributes);
  void handleTagBody(const THTMLTagStruct& tag, TAttributeList& attributes, TrvTagProperties* element,
                     bool& finalSteps);
  void ApplyAttributes(uint8_t symbol, TrvTagProperties* element, const std::vector<uint8_t>& allowed,
                       TAttributeList& attributes);
  void AddTag(std::string_view name, bool opening);
  void ForceEndPara();
  int ClosingTagCleanup(std::string_view inner, std::string_view outer);
  void closeOpen(std::initializer_list<uint8_t> symbols);
  std::string gv(std::string_view name) const;
  std::u16string gvWide(std::string_view name) const;
  // The current tag's attribute value itself (no copy); null when the tag has no such attribute.
  const std::u16string* attributeWide(std::string_view name) const;
  bool hasAttribute(std::string_view name) const;
  bool isOpen(std::string_view name) const;

  // Form lists and quotations.
  void handleSelect(uint8_t base, bool opening);
  void addQuotationMark(bool opening);

  // Lists.
  void handleList(const THTMLTagStruct& tag, TAttributeList& attributes, TrvTagProperties* element,
                  bool& finalSteps);
  void addListLevel(uint8_t ordered, int bullet, std::optional<int> start, TrvTagProperties* element);
  int listStyleFor(int listNo, int depth, int bullet, std::optional<int> start, bool& made,
                   const std::optional<TListPlacement>& placement);
  std::optional<TListPlacement> listPlacement(TrvTagProperties* element);
  void SetupListLevel(TRVListLevel& level, int bullet, int nesting);
  void StartListItem();
  void UpdateMarkerFont();
  void HandleEnumBullet();
  void EndListLevel(uint8_t ordered);
  int newListStyle();

  // Tables.
  void handleTable(const THTMLTagStruct& tag, TAttributeList& attributes, TrvTagProperties* element,
                   bool& finalSteps);
  void WasDeleteEmptyTableRow();
  void DoMerge(int columns, int rows);
  void ApplyTableBorders(TrvTagProperties* element);
  static void correctCellBestWidths(TFillTable& table);
  void FlushTable();

  // Pictures.
  QImage LoadPicture(const std::string& source);
  void handleImage(TAttributeList& attributes, TrvTagProperties* element);
  std::string withBasePath(std::string source) const;

  TRvHtmlImportSettings* importer_;
  TRVDocument* document_ = nullptr;
  TRVStyle* sheet_ = nullptr;
  TCustomRVData* target_ = nullptr;
  TFillCounts counts_;  // what root_ and the tables being filled hold, against the document's bounds
  TFillData root_;
  TFillData* RVData_ = nullptr;  // where items go now; none between the cells of a table
  std::vector<std::unique_ptr<TtagSection>> sections_;
  std::vector<PendingTable> pendingTables_;
  std::unique_ptr<THTMLParser> parser_;
  // A VDF block whose reader failed: the whole fill fails with it before anything reaches the document.
  std::exception_ptr blockFailure_;
  // A bound of the document passed while the page was read: the fill stops and fails with it.
  std::exception_ptr refusal_;
  template <class F>
  void refusingPastBounds(F&& handle);
  template <class F>
  void parseRefusingPastBounds(F&& parse);
  TrvTagStack Elements;
  std::vector<TTagAttribute> wideAttributes_;  // the current tag's attributes as UTF-16

  uint32_t BaseTableFontColor = 0;
  bool TextOutput = true;
  int CurrentPara = -1;
  int TextStyle = 0;
  std::u16string ListPrefix;
  std::string LastTag;
  int LineColumn = 1;
  TFillTable* Table = nullptr;
  int LastParaStyle = 0, BlockParaStyle = 0;
  std::u16string LinkTarget;
  bool InListItem = false;
  bool BodySeen = false;
  uint8_t Symbol = 0, PrevSymbol = 100;
  bool RowEmpty = false;
  bool PrevHadMargin = false;
  bool CellClosed = false, RowClosed = false;
  uint8_t Charset = 1;
  TMimeChar MimeCharset = TMimeChar::CP1252;
  int linkStyleBase_ = 0;
  int smallStyle_ = 0, ruleStyle_ = 0;
  // What an element's text style was made of, and the style number it got. A page asks for its few styles
  // at every tag, and finding one among the sheet's compares it with each of them; the sheet's styles only
  // grow during a fill, so a style found (or added) for the same values is the one a search would find again.
  struct TTextStyleMade {
    std::string FontName;
    int Size = 0, Style = 0, Charset = 0, CharSpacing = 0, VShift = 0, BiDi = 0, PlainBase = -1;
    uint32_t Color = 0, BackColor = 0;
    bool Link = false;
    int StyleNo = 0;
    bool SameValues(const TTextStyleMade& other) const;
  };
  std::vector<TTextStyleMade> textStylesMade_;
  // The same for a style given a text direction and character set (MakeStyle): what it was asked with, and
  // the style number it answered.
  struct TDirectedStyle {
    int StyleNo = 0, Direction = 0, Charset = 0, Made = 0;
  };
  std::vector<TDirectedStyle> directedStyles_;
  int tableDepth_ = 0;      // open tables that are built
  int ignoredTables_ = 0;   // open tables read as text because they nest too deep
  int nextLevelName_ = 0;
  // A form's list (SELECT) shows one option, as a browser's closed list does: the text of the others is
  // left out.
  bool inSelect_ = false;
  bool optionHidden_ = false;
  int optionIndex_ = 0, shownOption_ = 0;
};

}  // namespace vd::oldhtml
