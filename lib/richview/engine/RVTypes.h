// The rich-view engine's small shared vocabulary: font style bits, alignments, reading directions, list and
// border kinds, background placements and the item style numbers of non-text items. Everything here is plain
// data; the style sheet (RVStyle.h) and the item layer (RVData.h) build on it.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "lib/common/configuration.h"  // TColor, clNone
#include "lib/common/tools.h"          // fsBold, fsItalic, fsUnderline, fsStrikeOut
#include "lib/common/vdLocaleInfo.h"   // ANSI_CHARSET, DEFAULT_CHARSET, SYMBOL_CHARSET, ...

namespace vd {

// The system colours that styles start with: the window and its text (the controls name them rvclWindow and
// rvclWindowText).
inline constexpr TColor rvclWindow = static_cast<TColor>(0xFF000005u);
inline constexpr TColor rvclWindowText = static_cast<TColor>(0xFF000008u);

// Font style bits of a text style or a list marker font (fsBold, fsItalic, fsUnderline, fsStrikeOut).
using TFontStyles = unsigned;

enum TRVAlignment : uint8_t { rvaLeft, rvaRight, rvaCenter, rvaJustify };

// Reading direction of a text or paragraph style; unspecified follows the surroundings.
enum TRVBiDiMode : uint8_t { rvbdUnspecified, rvbdLeftToRight, rvbdRightToLeft };

// Placement of a view's background picture.
enum TBackgroundStyle : uint8_t {
  bsNoBitmap,
  bsStretched,
  bsTiled,
  bsTiledAndScrolled,
  bsCentered,
  bsTopLeft,
  bsTopRight,
  bsBottomLeft,
  bsBottomRight
};

// Kind of a list level's marker.
enum TRVListType : uint8_t {
  rvlstBullet,            // the level's format string (8-bit, marker font charset) is the marker
  rvlstPicture,           // a picture (drawn as a bullet here)
  rvlstImageList,         // an image-list entry (drawn as a bullet here)
  rvlstDecimal,           // 1, 2, 3
  rvlstLowerAlpha,        // a, b, c
  rvlstUpperAlpha,        // A, B, C
  rvlstLowerRoman,        // i, ii, iii
  rvlstUpperRoman,        // I, II, III
  rvlstImageListCounter,  // numbered like decimal
  rvlstUnicodeBullet      // the level's UTF-16 format string is the marker
};

enum TRVMarkerAlignment : uint8_t { rvmaLeft, rvmaRight, rvmaCenter };

// List level options.
using TRVListLevelOptions = uint8_t;
inline constexpr TRVListLevelOptions rvloContinuous = 0x01;  // numbering goes on across other paragraphs
inline constexpr TRVListLevelOptions rvloLevelReset = 0x02;  // a marker of a lower level restarts this level

// Paragraph style options.
using TRVParagraphOptions = uint8_t;
inline constexpr TRVParagraphOptions rvpaoNoWrap = 0x01;
inline constexpr TRVParagraphOptions rvpaoReadOnly = 0x02;
inline constexpr TRVParagraphOptions rvpaoStyleProtect = 0x04;
inline constexpr TRVParagraphOptions rvpaoDoNotWantReturns = 0x08;
inline constexpr TRVParagraphOptions rvpaoKeepLinesTogether = 0x10;
inline constexpr TRVParagraphOptions rvpaoKeepWithNext = 0x20;

// Text style protection flags.
using TRVProtectOptions = uint16_t;
inline constexpr TRVProtectOptions rvprStyleProtect = 0x01;      // style conversions leave it alone
inline constexpr TRVProtectOptions rvprStyleSplitProtect = 0x02;
inline constexpr TRVProtectOptions rvprModifyProtect = 0x04;
inline constexpr TRVProtectOptions rvprDeleteProtect = 0x08;
inline constexpr TRVProtectOptions rvprConcateProtect = 0x10;
inline constexpr TRVProtectOptions rvprDoNotAutoSwitch = 0x20;   // the typing style never switches to it
inline constexpr TRVProtectOptions rvprParaStartProtect = 0x40;

enum TRVLineSpacingType : uint8_t { rvlsPercent, rvlsSpaceBetween, rvlsLineHeightAtLeast, rvlsLineHeightExact };

enum TRVBorderStyle : uint8_t { rvbNone, rvbSingle, rvbDouble, rvbTriple, rvbThickInside, rvbThickOutside };

// Style of a break (horizontal rule) item.
enum TRVBreakStyle : uint8_t { rvbsLine, rvbsRectangle, rvbs3d, rvbsDotted, rvbsDashed };

enum TRVVAlign : uint8_t { rvvaTop, rvvaMiddle, rvvaBottom };  // vertical alignment of table cells

// Item style numbers: an item whose style number is 0 or more is a text item of that text style; the
// negative numbers are the kinds of the other items.
inline constexpr int rvsBreak = -1;
inline constexpr int rvsCheckpoint = -2;
inline constexpr int rvsPicture = -3;
inline constexpr int rvsHotspot = -4;
inline constexpr int rvsComponent = -5;
inline constexpr int rvsBullet = -6;
inline constexpr int rvsHotPicture = -10;
inline constexpr int rvsListMarker = -11;
inline constexpr int rvsSmiley = -13;  // reserved for the memo's smiley pictures
inline constexpr int rvsTab = -14;
inline constexpr int rvsTable = -60;

// A set of enumerated properties (the ignore sets of the style look-ups).
template <typename E>
class TRVPropertySet {
 public:
  constexpr TRVPropertySet() = default;
  constexpr TRVPropertySet(std::initializer_list<E> items) {
    for (E e : items) bits_ |= bit(e);
  }
  constexpr bool has(E e) const { return (bits_ & bit(e)) != 0; }
  constexpr TRVPropertySet& add(E e) {
    bits_ |= bit(e);
    return *this;
  }
  constexpr TRVPropertySet& remove(E e) {
    bits_ &= ~bit(e);
    return *this;
  }
  // Every property numbered first..last (inclusive).
  static constexpr TRVPropertySet range(int first, int last) {
    TRVPropertySet s;
    for (int i = first; i <= last; ++i) s.bits_ |= uint64_t{1} << i;
    return s;
  }
  constexpr bool empty() const { return bits_ == 0; }
  constexpr uint64_t bits() const { return bits_; }

 private:
  static constexpr uint64_t bit(E e) { return uint64_t{1} << static_cast<int>(e); }
  uint64_t bits_ = 0;
};

// A document refuses items beyond these bounds (TRVDocument::ReserveItems, ERVItemLimit), so that a file
// cannot make a document larger than the process can hold: items of all its containers together (cells'
// included, each piece of a long word one), and list items among them. The bounds follow from what each costs
// loaded and laid out, at the peak of the read (bench/rvinputbounds_bench, BM_UnitCost): a run of text within
// a paragraph about 0.26 KB (Qt's document 1.1 KB, which therefore holds no more than about 3.5 million of
// them in a 4 GB address space), a paragraph 0.75 KB, a list item with its text 1.4 KB; at the bounds a
// document stays within about 3 GB. (Paragraphs and list items of the document itself meet the height bound
// first.)
//
// Height bounds the pixels the document's lines take one under another (TRVDocument::ReserveText): each
// paragraph and line break of the document itself at the height Qt gives the tallest text on it, wrapped at
// kRVHeightWrapWidth by the average width of its characters, the space above a paragraph, and each row of its
// tables at the height of the first text style, with kRVTableWrapAllowance for what the cells wrap; pictures
// are not counted. Qt lays out a document without pages as one page 8,388,607 pixels tall (the most its
// fixed-point numbers hold), and a line that a layout step lays out across that page's end keeps asking for
// a next page that never comes: the view stalls for good. Qt lays out in steps of 200,000 characters, so
// empty and short lines make steps over a million pixels tall. In a shown QTextEdit, documents of 600,000
// empty or one-letter lines past that mark stalled every time; of lines of 10 to 35 characters some documents
// stalled and some did not, as the steps happened to fall; documents of 40 characters a line and more, whose
// steps span 70,000 pixels at most, showed to their end every time (up to 11.8 million pixels; the memo's own
// cases are in bench/rvheight_bench). So a document whose lines pass Height (below the page end, for what is
// not counted) is refused, unless the lines from kRVHeightNear before Height on hold text densely enough that
// a layout step there spans at most kRVLayoutStepHeight pixels (each stretch of half that height holds half a
// step's characters); such text goes on to TextHeight (below the second page's end).
inline constexpr double kRVHeightWrapWidth = 800;
inline constexpr double kRVTableWrapAllowance = 4.0 / 3.0;
inline constexpr double kRVHeightNear = 1000000;
inline constexpr double kRVLayoutStepCharacters = 200000;
inline constexpr double kRVLayoutStepHeight = 70000;

struct TRVItemLimits {
  int64_t Items = 4000000;
  int64_t ListItems = 2000000;
  int64_t Height = 8000000;
  int64_t TextHeight = 16000000;
};

}  // namespace vd
