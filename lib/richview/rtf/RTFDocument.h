// The model an RTF file is read into: paragraphs of text runs, tabs, line breaks and pictures with their
// character and paragraph formats resolved (font names, colours as BGR values, sizes in half points,
// indents in twips), tables as rows of cells on their right edges (a cell's blocks may hold tables nested in
// it), and the lists of the list tables. It
// holds no Qt type, so the reader can be tested and fuzzed on its own; the engine's RTF module
// (lib/richview/engine/rtf) builds a rich-view document from it.
#pragma once

#include <compare>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "lib/common/configuration.h"  // TColor, clNone

namespace vd::rtf {

enum TRTFDirection : uint8_t { rtfdNone, rtfdLeftToRight, rtfdRightToLeft };
enum TRTFAlign : uint8_t { rtfaLeft, rtfaRight, rtfaCenter, rtfaJustify };
// The kind of face a font table entry says its font is (\froman, \fswiss, \fmodern, ...), which shows the
// text in a face of that kind where the font itself is missing.
enum TRTFFontFamily : uint8_t { rtfffNil, rtfffRoman, rtfffSwiss, rtfffModern, rtfffScript, rtfffDecor, rtfffTech };

// The format of a run of characters.
struct TRTFCharFormat {
  std::u16string FontName;  // empty: the reader's default font had no name
  int Charset = 0;          // the font's \fcharset
  TRTFFontFamily FontFamily = rtfffNil;
  int SizeHalfPoints = 24;
  bool Bold = false, Italic = false, Underline = false, StrikeOut = false;
  TColor Color = clNone;      // clNone: automatic (the text colour)
  TColor BackColor = clNone;  // clNone: none
  int VShift = 0;             // percent of the size; positive raises (superscript)
  int CharSpacing = 0;        // twips added between characters
  TRTFDirection Direction = rtfdNone;
  std::u16string Link;  // the target of a HYPERLINK field around the run
  auto operator<=>(const TRTFCharFormat&) const = default;
};

// The format of a paragraph; lengths in twips.
struct TRTFParaFormat {
  TRTFAlign Align = rtfaLeft;
  int LeftIndent = 0, RightIndent = 0, FirstIndent = 0;
  int SpaceBefore = 0, SpaceAfter = 0;
  int LineSpacing = 0;  // \sl: 0 single; positive at least, negative exactly that much
  bool LineSpacingMultiple = false;  // \slmult1: LineSpacing is 240ths of a line
  TRTFDirection Direction = rtfdNone;
  bool KeepTogether = false, KeepWithNext = false;
  TColor Background = clNone;
  bool BorderBottom = false;  // a line under the paragraph (an empty such paragraph is a rule)
  TColor BorderColor = clNone;
  int ListOverride = 0;  // \ls: 0 when the paragraph is not a list paragraph
  int ListLevel = 0;     // \ilvl, 0 to 8
  bool InTable = false;
  auto operator<=>(const TRTFParaFormat&) const = default;
};

struct TRTFPicture {
  enum TFormat : uint8_t { Png, Jpeg, Other } Format = Other;
  std::string Data;  // the picture file's bytes
  int Width = 0, Height = 0;          // \picw, \pich (pixels for PNG and JPEG)
  int GoalWidth = 0, GoalHeight = 0;  // \picwgoal, \pichgoal (twips), 0 when not given
  int ScaleX = 100, ScaleY = 100;     // percent
};

struct TRTFInline {
  enum TKind : uint8_t { rtfiText, rtfiTab, rtfiLineBreak, rtfiPicture } Kind = rtfiText;
  std::u16string Text;
  int Format = 0;   // index into TRTFDocument::CharFormats
  int Picture = -1;  // index into TRTFDocument::Pictures
};

struct TRTFParagraph {
  TRTFParaFormat Format;
  std::vector<TRTFInline> Inlines;
  int MarkFormat = 0;  // the character format of the paragraph mark (what an empty paragraph looks like)
};

struct TRTFTable;

// A paragraph, or a table when Table is set.
struct TRTFBlock {
  TRTFParagraph Paragraph;
  std::unique_ptr<TRTFTable> Table;
};

// A border of a table or of a cell as the file gives it.
struct TRTFBorder {
  bool Given = false;     // the file names this border (shown or not)
  bool Shown = false;     // a border kind other than none was given
  int Width = 0;          // \brdrw: twips; 0 when not given
  TColor Color = clNone;  // \brdrcf
};

struct TRTFBorders {
  TRTFBorder Top, Left, Bottom, Right;
};

struct TRTFCell {
  int Right = 0;  // \cellx: right edge in twips from the row's origin
  bool MergeFirst = false, Merged = false;    // \clmgf, \clmrg
  bool VMergeFirst = false, VMerged = false;  // \clvmgf, \clvmrg
  TColor Back = clNone;
  uint8_t VAlign = 0;  // 0 top, 1 centre, 2 bottom
  TRTFBorders Borders;            // \clbrdrt, \clbrdrl, \clbrdrb, \clbrdrr
  std::vector<TRTFBlock> Blocks;  // its paragraphs, and the tables nested in it (\itap, \nestcell, \nestrow)
};

struct TRTFRow {
  int Left = 0;  // \trleft
  TRTFBorders Edges;            // \trbrdrt, \trbrdrl, \trbrdrb, \trbrdrr: the table's edges
  TRTFBorder InsideH, InsideV;  // \trbrdrh, \trbrdrv: the lines between cells
  std::vector<TRTFCell> Cells;
};

struct TRTFTable {
  std::vector<TRTFRow> Rows;
};

struct TRTFListLevel {
  int NumberFormat = 0;  // \levelnfc: 0 decimal, 1 upper roman, 2 lower roman, 3 upper letter, 4 lower
                         // letter, 23 bullet, 255 none
  int StartAt = 1;
  // \leveltext without its length character; the characters below 10 stand for the number of that level.
  std::u16string Text;
  std::u16string FontName;  // the marker's font, empty when the level names none
  int Charset = 0;
  int LeftIndent = 0, FirstIndent = 0;  // twips
};

struct TRTFList {
  int Id = 0;
  std::vector<TRTFListLevel> Levels;
};

// A list override (\ls): the list it numbers with, and level starts it overrides.
struct TRTFListOverride {
  int Number = 0;  // the \ls number paragraphs name
  int ListId = 0;
  std::map<int, int> StartAt;  // level -> start
};

struct TRTFDocument {
  std::vector<TRTFBlock> Blocks;
  std::vector<TRTFCharFormat> CharFormats;  // the distinct formats the runs use
  std::vector<TRTFPicture> Pictures;
  std::vector<TRTFList> Lists;
  std::vector<TRTFListOverride> ListOverrides;
  unsigned CodePage = 1252;  // \ansicpg

  const TRTFList* FindList(int id) const;
  const TRTFListOverride* FindOverride(int number) const;
};

}  // namespace vd::rtf
