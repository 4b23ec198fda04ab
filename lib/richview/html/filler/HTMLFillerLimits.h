// Limits on what a page can ask of the HTML filler (old_htmlFillerRVobjects.h), apart so that the count of a
// page's table cells ahead of the fill (HTMLTableCells.h) follows the same ones. A table's size is bounded by
// the document's cell bounds (TRVCellLimits), as in every reader: a page past them is refused.
#pragma once

namespace vd::oldhtml {

inline constexpr int kMaxOpenElements = 512;  // deeper opening tags are dropped
inline constexpr int kMaxTableDepth =
    8;  // deeper tables are read as text, a paragraph a cell (each level costs the engine twice the last)
inline constexpr int kMaxSpan = 100;           // COLSPAN and ROWSPAN
inline constexpr int kMaxPictureSize = 10000;  // pixels, width and height of a picture item

}  // namespace vd::oldhtml
