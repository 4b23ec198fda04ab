// A quick count of the table cells the HTML filler will make for a page, taken from the tokenizer's tags
// before the page is filled, so that a page whose tables pass the document's cell bound is refused before
// the costly fill rather than at the end of it. The filler (old_htmlFillerRVobjects.h) calls it when it
// builds tables (neither line mode nor tables read as text).
//
// The count follows the filler's own grid rules (a row per TR, a column per cell beyond the widest row,
// empty rows removed) for tables written out in full: every row and cell
// closed, no spans, no table inside another, only text and phrase tags (B, SPAN, A, FONT, BR, ...) in the
// cells, no table past `tableBound` cells (which the filler refuses with that reason), and no more open
// elements than the filler keeps. At the first tag that leaves that form it stops
// and keeps what it counted so far, which the filler will have counted too by that point of the page: the
// count never passes the most cells the filler holds at once, so that it refuses no page the filler would
// read.
#pragma once

#include <cstdint>
#include <string>

namespace vd::oldhtml {

class IFontService;

// The most cells the tables of `page` hold at once while the filler reads it, or fewer (see above); stops
// counting once the count passes `enough`, or at a table that passes `tableBound`, which `tablePastBound`
// then says. `openElements` is the number of elements the filler has open
// when the page begins; `fonts` measures the page's STYLE elements, read as the filler reads them so that
// the tags come out the same. `page` is the text the filler's tokenizer is given; it is read in place and
// left as the tokenizer prepares a text (without the characters it removes), which reads the same.
int64_t LeastTableCellPeak(std::u16string& page, int openElements, int64_t enough, int64_t tableBound,
                           const IFontService& fonts, bool* tablePastBound = nullptr);

// A page's text of fewer characters than this many per cell of the bound cannot make LeastTableCellPeak pass
// it: a table written out in full takes at least 9 characters a row and a cell ("<tr></tr>", "<td></td>"),
// so that its R x C cells take n >= 9 (R + C) characters, which holds at most (n / 18)^2 cells, and no more
// than `tableBound` B: at most sqrt(B) / 18 a character (18 for 100,000 cells).
int64_t MostCountedCellsPerCharacter(int64_t tableBound);

}  // namespace vd::oldhtml
