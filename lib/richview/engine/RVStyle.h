// The rich-view style sheet: indexed text styles (TFontInfo), paragraph styles (TParaInfo) and list styles
// (TRVListInfo with their TRVListLevel levels). Items of a document name their styles by index; what a
// document shows is always derived from these styles.
//
// How to use it:
//   TRVStyle sheet;                                   // one text style and one paragraph style to start with
//   TFontInfo& bold = sheet.TextStyles.Add();         // appended, a copy of the defaults
//   bold.Style = fsBold;
//   int n = sheet.TextStyles.FindSuchStyle(copy, {rvfiBaseStyleNo});   // -1 when no equal style exists
//   int m = sheet.TextStyles.FindOrAdd(copy);         // the equal style, or a new copy added
// Styles are never edited in place once items use them unless the documents are told (TRVDocument::
// RefreshFormats). Subclasses (the memo's style sheet) override the Create*Style factories so that every
// collection holds their style classes, and extend Assign and IsEqual.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "lib/richview/engine/RVTypes.h"

namespace vd {

class TRVStyle;
template <typename T>
class TRVStyleCollection;
class TFontInfo;
class TParaInfo;
class TRVListInfo;

// What every style has: its collection (and through it the owning sheet), whether it is a standard style
// (kept when unused) and the number of the style it is based on (-1 none).
class TCustomRVInfo {
 public:
  virtual ~TCustomRVInfo() = default;
  bool Standard = true;
  int BaseStyleNo = -1;

  // The sheet whose collection holds the style; null for a free-standing style.
  TRVStyle* Owner() const { return owner_; }
  // Index in its collection; -1 when free-standing.
  int Index() const;
  // Further properties of a subclass for the style dump, as " key=value" pairs.
  virtual std::string DumpExtra() const { return {}; }

 private:
  template <typename T>
  friend class TRVStyleCollection;
  TRVStyle* owner_ = nullptr;
  const std::vector<std::unique_ptr<TCustomRVInfo>>* items_ = nullptr;
};

// Properties of a text style that the look-ups can ignore; the numbers are stable.
enum TRVFontInfoProperty {
  rvfiFontName,
  rvfiSize,
  rvfiCharset,
  rvfiUnicode,
  rvfiBold,
  rvfiItalic,
  rvfiUnderline,
  rvfiStrikeOut,
  rvfiVShift,
  rvfiColor,
  rvfiBackColor,
  rvfiJump,
  rvfiHoverColor,
  rvfiHoverBackColor,
  rvfiJumpCursor,
  rvfiProtection,
  rvfiCharSpacing,
  rvfiBiDiMode,
  rvfiBaseStyleNo,
  rvfiNextStyleNo,
  rvfiHoverUnderline,
};
using TRVFontInfoProperties = TRVPropertySet<TRVFontInfoProperty>;

// A text style.
class TFontInfo : public TCustomRVInfo {
 public:
  using IgnoreSet = TRVFontInfoProperties;
  std::u16string FontName = u"Arial";
  // Shown in place of FontName while that font is not installed (empty: the platform's choice). Only the
  // display uses it: the style keeps, compares and saves FontName.
  std::u16string FallbackFontName;
  int Size = 10;  // points
  TFontStyles Style = 0;
  TColor Color = rvclWindowText;
  TColor BackColor = clNone;
  int Charset = DEFAULT_CHARSET;
  bool Unicode = false;
  int VShift = 0;       // percent of the size; positive raises (superscript)
  int CharSpacing = 0;  // extra pixels between characters
  TRVBiDiMode BiDiMode = rvbdUnspecified;
  TRVProtectOptions Protection = 0;
  // Hyperlink look: Jump makes the text a link (its item's tag is the target).
  bool Jump = false;
  TColor HoverColor = clNone;
  TColor HoverBackColor = clNone;
  bool HoverUnderline = false;
  int JumpCursor = 101;  // the hand cursor
  int NextStyleNo = -1;

  virtual void Assign(const TFontInfo& source);
  // Equal in every property outside `ignore` (Standard is not compared).
  virtual bool IsEqual(const TFontInfo& other, TRVFontInfoProperties ignore = {}) const;
  virtual std::unique_ptr<TFontInfo> Clone() const;
  // A hash of the properties IsEqual compares, leaving out `ignore`: styles equal apart from `ignore` hash
  // alike (a subclass's own properties are not in it; its IsEqual only narrows what is equal).
  size_t LookupHash(TRVFontInfoProperties ignore) const;
};

// Properties of a paragraph style that the look-ups can ignore; the numbers are stable (10 to 14 are the
// background colour and its four offsets).
enum TRVParaInfoProperty {
  rvpiFirstIndent,
  rvpiLeftIndent,
  rvpiRightIndent,
  rvpiSpaceBefore,
  rvpiSpaceAfter,
  rvpiAlignment,
  rvpiNextParaNo,
  rvpiDefStyleNo,
  rvpiLineSpacing,
  rvpiLineSpacingType,
  rvpiBackground_Color,
  rvpiBackground_BOLeft,
  rvpiBackground_BOTop,
  rvpiBackground_BORight,
  rvpiBackground_BOBottom,
  rvpiBorder_Color,
  rvpiBorder_Style,
  rvpiBorder_Width,
  rvpiBorder_InternalWidth,
  rvpiBorder_BOLeft,
  rvpiBorder_BOTop,
  rvpiBorder_BORight,
  rvpiBorder_BOBottom,
  rvpiBorder_Vis_Left,
  rvpiBorder_Vis_Top,
  rvpiBorder_Vis_Right,
  rvpiBorder_Vis_Bottom,
  rvpiOptions,
  rvpiBiDiMode,
  rvpiBaseStyleNo,
};
using TRVParaInfoProperties = TRVPropertySet<TRVParaInfoProperty>;

struct TRVRect {
  int Left = 0, Top = 0, Right = 0, Bottom = 0;
  bool operator==(const TRVRect&) const = default;
};
struct TRVBooleanRect {
  bool Left = true, Top = true, Right = true, Bottom = true;
  bool operator==(const TRVBooleanRect&) const = default;
};

struct TRVBorder {
  TRVBorderStyle Style = rvbNone;
  TColor Color = rvclWindowText;
  int Width = 1;
  int InternalWidth = 1;  // gap between the lines of double and triple borders
  TRVRect BorderOffsets;  // from the text to the border
  TRVBooleanRect VisibleBorders;
  bool operator==(const TRVBorder&) const = default;
};

struct TRVBackgroundRect {
  TColor Color = clNone;
  TRVRect BorderOffsets;  // how far the colour reaches beyond the text
  bool operator==(const TRVBackgroundRect&) const = default;
};

// A paragraph style. Indents and spaces are in the sheet's units (pixels).
class TParaInfo : public TCustomRVInfo {
 public:
  using IgnoreSet = TRVParaInfoProperties;
  int FirstIndent = 0;  // of the first line, relative to LeftIndent
  int LeftIndent = 0;
  int RightIndent = 0;
  int SpaceBefore = 0;
  int SpaceAfter = 0;
  TRVAlignment Alignment = rvaLeft;
  int LineSpacing = 100;
  TRVLineSpacingType LineSpacingType = rvlsPercent;
  TRVBiDiMode BiDiMode = rvbdUnspecified;
  TRVParagraphOptions Options = 0;
  TRVBorder Border;
  TRVBackgroundRect Background;
  int NextParaNo = -1;
  int DefStyleNo = -1;

  virtual void Assign(const TParaInfo& source);
  virtual bool IsEqual(const TParaInfo& other, TRVParaInfoProperties ignore = {}) const;
  virtual std::unique_ptr<TParaInfo> Clone() const;
  size_t LookupHash(TRVParaInfoProperties ignore) const;  // as TFontInfo::LookupHash
};

// The font of a list marker.
struct TRVMarkerFont {
  std::u16string Name = u"Arial";
  int Size = 10;
  TFontStyles Style = 0;
  TColor Color = rvclWindowText;
  int Charset = DEFAULT_CHARSET;
  bool operator==(const TRVMarkerFont&) const = default;
};

// Whether a level of the type numbers its items: decimal, alphabetic, roman or image-list counter.
bool IsNumberedListType(TRVListType type);

// One piece of a numbered level's format: literal text, or the counter of a level.
struct TRVNumberFormatPart {
  std::u16string text;  // when level is -1
  int level = -1;
};
// A numbered level's format in pieces: each "%s" is the counter of the next level from level 0 on, "%N:s"
// (or "%Ns") that of level N, "%%" a percent sign; any other "%" stands as itself, and so does a level
// number of six digits or more.
std::vector<TRVNumberFormatPart> parseNumberFormat(std::u16string_view format);

// One level of a list style.
class TRVListLevel {
 public:
  TRVListType ListType = rvlstBullet;
  // The marker: for bullets the bullet text; for numbered levels a format in which every "%s" takes the
  // number of the next level from level 0 ("%s.%s." at level 1 reads "3.1."). FormatStringW, when not empty,
  // is used in place of the 8-bit FormatString (whose bytes are read in the marker font's charset).
  std::string FormatString = "\xB7";
  std::u16string FormatStringW;
  TRVMarkerFont Font;
  int StartFrom = 1;
  int FirstIndent = 0;   // of the text after the marker, relative to LeftIndent
  int LeftIndent = 24;   // of the paragraph's text
  int MarkerIndent = 0;  // of the marker
  TRVMarkerAlignment MarkerAlignment = rvmaLeft;
  TRVListLevelOptions Options = rvloContinuous | rvloLevelReset;

  bool operator==(const TRVListLevel&) const = default;
  bool HasNumbers() const;  // decimal, alphabetic, roman or counter
  // The default marker font (a level whose font still equals it follows the text).
  static TRVMarkerFont DefaultFont() { return TRVMarkerFont{}; }
};

// A list style: up to nine levels.
class TRVListInfo : public TCustomRVInfo {
 public:
  struct IgnoreSet {};  // list styles are compared whole
  std::vector<TRVListLevel> Levels;
  bool OneLevelPreview = false;

  TRVListLevel& AddLevel();
  virtual void Assign(const TRVListInfo& source);
  virtual bool IsEqual(const TRVListInfo& other, IgnoreSet = {}) const;
  virtual std::unique_ptr<TRVListInfo> Clone() const;
  size_t LookupHash(IgnoreSet) const;  // as TFontInfo::LookupHash
};

// An ordered collection of styles of one kind, owned by a sheet. Indices are the style numbers; deleting a
// style renumbers the ones after it (documents that use them must be renumbered by the caller).
template <typename T>
class TRVStyleCollection {
 public:
  explicit TRVStyleCollection(TRVStyle* owner) : owner_(owner) {}
  TRVStyleCollection(const TRVStyleCollection&) = delete;
  TRVStyleCollection& operator=(const TRVStyleCollection&) = delete;

  int Count() const { return static_cast<int>(items_.size()); }
  T& operator[](int index) const;  // raises EListError outside 0..Count-1
  T* Item(int index) const;        // null outside 0..Count-1
  bool IsValid(int index) const { return index >= 0 && index < Count(); }

  // A new style of the sheet's class, with default properties, appended.
  T& Add();
  // A copy of `style` (its class kept), appended; answers its index.
  int AddCopy(const T& style);
  // Takes a free-standing style (made by the sheet's factory), appended; answers its index.
  int Append(std::unique_ptr<T> style);
  void Insert(int index, std::unique_ptr<T> style);
  void Delete(int index);
  void Clear();
  // Index of `style` in this collection, -1 when it is not one of them.
  int IndexOf(const TCustomRVInfo* style) const;
  // The first style equal to `style` (apart from `ignore`), trying `startFrom` first when it is valid; -1
  // when none is equal.
  int FindSuchStyle(const T& style, typename T::IgnoreSet ignore = {}, int startFrom = -1) const;
  // The equal style, or a copy of `style` appended.
  int FindOrAdd(const T& style);
  // Replaces every style by copies of `source`'s (their class kept as this sheet makes them).
  void Assign(const TRVStyleCollection& source);

  TRVStyle* Owner() const { return owner_; }

 private:
  // FindSuchStyle looks styles up by LookupHash, one table per ignore set asked for, so that a reader that
  // adds many distinct styles stays linear. A style handed out for writing (operator[], Item, Add) may change
  // through that reference, so it is hashed again before the next look-up; inserting or deleting renumbers
  // the styles and drops the tables.
  struct LookupTable {
    uint64_t ignoreKey = 0;
    typename T::IgnoreSet ignore{};
    std::vector<size_t> hashes;                                // per style
    std::unordered_map<size_t, std::vector<int>> byHash;       // style numbers in increasing order
  };
  // Below this many styles a walk is as quick and needs no table.
  static constexpr int kLookupTableFrom = 16;

  void adopt(T* style);
  void touch(int index) const;
  void dropLookupTables();
  const LookupTable& lookupTable(uint64_t ignoreKey, typename T::IgnoreSet ignore) const;
  void rehash(LookupTable& table, int index) const;

  TRVStyle* owner_;
  std::vector<std::unique_ptr<TCustomRVInfo>> items_;
  mutable std::vector<LookupTable> lookupTables_;
  mutable std::vector<int> touched_;  // styles handed out for writing since the last look-up
  mutable bool allTouched_ = false;   // more of them than there are styles: every style is hashed again
};

using TFontInfos = TRVStyleCollection<TFontInfo>;
using TParaInfos = TRVStyleCollection<TParaInfo>;
using TRVListInfos = TRVStyleCollection<TRVListInfo>;

// The style sheet. A new sheet holds one text style and one paragraph style (the defaults). A subclass
// whose factories make its own style classes calls ResetDefaults() in its constructor, so that the two
// default styles are of its classes too.
class TRVStyle {
 public:
  TRVStyle();
  virtual ~TRVStyle();
  TRVStyle(const TRVStyle&) = delete;
  TRVStyle& operator=(const TRVStyle&) = delete;

  TFontInfos TextStyles{this};
  TParaInfos ParaStyles{this};
  TRVListInfos ListStyles{this};

  int SpacesInTab = 0;     // 0: tabs are tab stops; above 0: a tab is that many blanks wide
  int DefTabWidth = 48;    // pixels between default tab stops
  TColor Color = rvclWindow; // the document's background where a view does not set one
  TColor SelColor = clNone;
  bool UseSound = true;

  // The factories of the collections' style classes; a specialised sheet returns its own subclasses.
  virtual std::unique_ptr<TFontInfo> CreateTextStyle() const;
  virtual std::unique_ptr<TParaInfo> CreateParaStyle() const;
  virtual std::unique_ptr<TRVListInfo> CreateListStyle() const;

  // Copies every style and setting of `source`.
  virtual void Assign(const TRVStyle& source);
  // Removes every style (documents need at least text style 0 and paragraph style 0 before they show).
  void ClearStyles();
  // Every style removed; one default text style and one default paragraph style made by the factories.
  void ResetDefaults();

  // Changes whenever a collection changes (add, delete, assign); lets documents drop cached formats.
  uint64_t Revision() const { return revision_; }
  void Changed() { ++revision_; }

 private:
  uint64_t revision_ = 0;
};

}  // namespace vd

#include "lib/richview/engine/RVStyle.inl"
