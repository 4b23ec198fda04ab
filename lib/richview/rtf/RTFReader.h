// Reads RTF bytes into the plain RTF model (RTFDocument.h). The reader understands groups and
// destinations, the font and colour tables, code pages (\ansicpg, \fcharset, \cpg, \'hh) and Unicode
// (\uN, \ucN), character and paragraph properties, reading direction, lists (\listtable,
// \listoverridetable, \ls, \ilvl), HYPERLINK fields, PNG and JPEG pictures (\pict, also inside shapes),
// tables (\trowd, \cellx, \cell, \row, merged cells) and tables nested in their cells (\itap, \nestcell,
// \nestrow, \nesttableprops), and footnote marks (\chftn, numbered as the document says); it skips the
// destinations it does not know (\* groups, headers, the footnotes' own text, the marker texts \listtext and
// \pntext of list paragraphs).
//
// RTF is 8-bit text whose characters past ASCII are bytes of its code page. A text that starts with UTF-8's
// byte-order mark was Unicode text (an RTF text held in UTF-16, given to the reader as UTF-8): its characters
// past ASCII are those characters, each one unit of text (a \uN's fallback skips it whole, whatever \ucN says).
//
// The file decides how much it asks for, so everything it can make grow is bounded (TRTFLimits): group
// nesting, \bin lengths, picture data, table cells. A file beyond a bound, or one that does not
// start with "{\rtf" or ends inside a group, gives an error and no document. Tables nested deeper than
// MaxTableDepth are read as the paragraphs of the deepest cell kept, as readers without nested tables read
// them.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "lib/richview/rtf/RTFDocument.h"

namespace vd::rtf {

struct TRTFLimits {
  int MaxGroupDepth = 256;
  size_t MaxPictureBytes = 32u << 20;  // one picture's data (and a \bin length)
  // Cells of one table, and rows times columns of its grid. No bound of their own on rows or columns: a wide
  // table costs what a tall one of as many cells costs. The rich-view document's per-table bound.
  int MaxTableCells = 500000;
  int MaxTableDepth = 8;               // a table in the text is 1, one nested in its cells 2, ...
};

struct [[nodiscard]] TRTFReadResult {
  bool Ok = false;
  std::string Error;  // the words the user reads
  size_t Offset = 0;  // where in the file the reader stopped
  explicit operator bool() const { return Ok; }
};

// Reads `bytes` into `document` (replacing what it held). On an error the document is left empty.
TRTFReadResult ReadRTF(std::string_view bytes, TRTFDocument& document, const TRTFLimits& limits = {});

}  // namespace vd::rtf
