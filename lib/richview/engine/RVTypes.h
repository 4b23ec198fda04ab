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
// are not counted. Qt lays out a document without pages as pages 8,388,607 pixels tall (the most its
// fixed-point numbers hold) whose next page never comes: a line that a layout step lays out across a page's
// end asks for the next page for good, and the view stalls. Qt lays out in the background in steps of
// kRVLayoutStepCharacters, each from the page its first line stands on, which it rounds to a 128th of a page
// (65,536 pixels): a step that starts more than that before a page's end and reaches past it stalls; one that starts
// nearer counts as on the next page. Empty and short lines make steps a million pixels tall, so a document of
// them stalls just past the first page's end (in a shown QTextEdit with the memo's font, 16 pixels a line:
// 520,000 empty lines show, 530,000 stall, as do lines of 1, 10 and 30 characters); steps of dense text stay
// within the 65,536 pixels or cross a page's end where their starts happen to fall (lines of 32 to 50
// characters, steps of 64,000 to 99,000 pixels, showed to their end every time; of 30 and 31 characters,
// 101,000 and 105,000 pixels, stalled every time; bench/rvheight_bench, BM_QtLayoutToTheEnd). A paragraph is
// laid out whole in the step that reaches it, so one paragraph past a page's end (600,000 lines joined by line
// breaks) stalls however densely its lines hold text. So a document whose lines pass Height (below the first
// page's end, for what is not counted) is refused, unless the lines from kRVHeightNear before Height on hold
// text densely enough that a layout step there spans at most kRVLayoutStepHeight pixels (each stretch of half
// that height holds half a step's characters, and no paragraph there is taller than a step); such text goes
// on to TextHeight. Offscreen a QTextEdit lays dense text out to its end below the third page's end (1,600,000
// lines of 40 characters, 25,600,000 pixels, in 57 s once), but shown on an X server it does not: there
// 1,300,000 such lines (20,800,000 pixels) show their end within 10 s of Ctrl+End, while 1,400,000
// (22,400,000 pixels) and more never do, the caret at the end and the view on the first line (the memo's
// editor on Xvfb with a window manager; a plain QTextEdit stalls there too). TextHeight keeps more than a tenth below
// the height seen to reach its end on a display; Qt's pixel numbers end at 33,554,431.
inline constexpr double kRVHeightWrapWidth = 800;
inline constexpr double kRVTableWrapAllowance = 4.0 / 3.0;
inline constexpr double kRVHeightNear = 1000000;
inline constexpr double kRVLayoutStepCharacters = 200000;
inline constexpr double kRVLayoutStepHeight = 90000;

// Lines one under another as the height bounds count them (TRVDocument::CountHeight): their pixels, and from
// kRVHeightNear before the Height bound on, stretches of half a layout step's height: the pixels and
// characters of text of the stretch being counted, and whether one held too few or a paragraph there was
// taller than a layout step may be (its lines are laid out in one step, however densely they hold text).
struct TRVHeightCount {
  double height = 0;
  double stretchHeight = 0;
  double stretchCharacters = 0;
  double paragraph = 0;  // the pixels of the last paragraph (Qt lays a paragraph out whole, in one step)
  bool sparseNear = false;
};

struct TRVItemLimits {
  int64_t Items = 4000000;
  int64_t ListItems = 2000000;
  int64_t Height = 8000000;
  int64_t TextHeight = 18000000;
};

// A document refuses tables beyond these bounds (ERVCellLimit): cells of one table (rows times columns of its
// grid), cells of all its tables together, nested ones included, and its tables, nested ones included. They lie
// where a shown QTextEdit with the memo's font still lays such a document out to its end within about a minute
// (bench/rvheight_bench, BM_QtLayoutToTheEnd; a machine of 8 cores doing other work besides): one table of
// 500,000 cells in 4 columns in 25 s, of 800,000 in 38 to 44 s, of 1,000,000 in 51 s once and not within 60 s
// once; of 600,000 cells in 100 columns (wide tables cost more a cell) in 60 s once and not within 60 s once;
// Qt's time grows with the square of the number of tables, so 70,000 tables of 3 by 3 cells took 66 s, 80,000
// of one cell 15 s, while 1,000 tables of 30 by 30 cells (900,000 cells) took 18 s. Loaded and laid out, a
// cell with a short text costs 1.0 to 1.4 KB at the peak of its read in each format (bench/rvinputbounds_bench,
// BM_BigTable, BM_UnitCost), so a document at the bounds stays within about 1.5 GB. Small tables of few rows
// meet the height bound first. Rows and columns have no bound of their own. The HTML, RTF and VDF readers
// refuse a table past these bounds rather than read part of it, and the writers refuse to save one
// (RVCheckCellBounds).
struct TRVCellLimits {
  int64_t PerTable = 500000;
  int64_t PerDocument = 1000000;
  int64_t Tables = 50000;
};

}  // namespace vd
