// How the memo's text, paragraph and list styles write themselves as the VDF definition tags FONTDEF, PARADEF
// and LISTDEF and read themselves back from such a tag (the methods GetVDFDefinition and RestoreFromVDF of
// TvdRVFontInfo, TvdRVParaInfo and TvdRVListInfo live in vdRVStyleVDF.cpp), and the written forms of their
// values. The VDF writer asks for the definitions while the sheet is exporting; the VDF loader creates a
// style for each definition it reads.
//
// Every text value (style and font names, list format strings) is written in double quotes with "&", "<",
// ">", both quotes and every character above 127 as character references, so any value reads back whole and
// a definition is plain ASCII in 8-bit and UTF-16 output alike. Lengths are written with "." as the decimal
// point whatever the user's locale.
#pragma once

#include <string>
#include <string_view>

#include "lib/richview/engine/RVStyle.h"

namespace vd {

class TTagParamList;

// Lengths of the VDF text are converted at this many pixels per inch (the engine's pixel).
inline constexpr int kVDFPixelsPerInch = 96;

// --- written forms ---
// The font name, in double quotes (references for the special characters) when it holds anything but
// letters, digits, "-" and "_"; else unchanged.
std::string getVDFFontNameSafeValue(std::u16string_view name);
// The letters b, i, u, s (Style) then o, c (StyleEx: overline, all capitals); empty when none.
std::string getVDFFontStyleValue(TFontStyles style, unsigned styleEx);
std::string getVDFFontStyleSimpleValue(TFontStyles style);
// Empty for clNone; else "#rrggbb" of the colour resolved to red, green and blue.
std::string getVDFColorSafeValue(TColor color);
// A style name in double quotes with its special characters as references.
std::string getVDFStyleNameSafeValue(std::u16string_view name);
std::string getVDFParaAlignmentValue(TRVAlignment alignment);  // justify writes "left"
std::string getVDFListLevelAlignmentValue(TRVMarkerAlignment alignment);
std::string getVDFListLevelTypeValue(TRVListType type);
// "0", or the inches with four decimals and "in", in double quotes.
std::string getVDFIndentSafeValue(int pixels);
// Any text as a quoted value: "&", "<", ">", the quotes and every character above 127 as references.
std::string VDFQuotedValue(std::u16string_view text);
// 8-bit text (a list level's format string) as a quoted value: bytes above 127 as references of the byte.
std::string VDFQuotedBytes(std::string_view bytes);

// --- readers; each keeps its output when it answers false ---
bool restoreVDFColorValue(std::string_view text, TColor& color, TColor defaultColor);
bool restoreVDFFontStylesValue(std::string_view text, TFontStyles& style, unsigned& styleEx);
bool restoreVDFIndentValue(std::string_view text, int& pixels);
bool restoreVDFParaAlignmentValue(std::string_view text, TRVAlignment& alignment);
bool restoreVDFListLevelAlignmentValue(std::string_view text, TRVMarkerAlignment& alignment);
bool restoreVDFListLevelTypeValue(std::string_view text, TRVListType& type);

// An attribute's text value as written, its references resolved (no second unquoting); empty when absent.
std::u16string VDFAttributeText(const TTagParamList& attributes, std::string_view name);
// An attribute's value as 8-bit ASCII (numbers, colours, keywords), unquoted; empty when absent.
std::string VDFAttributeAscii(const TTagParamList& attributes, std::string_view name);
// An 8-bit format string read back: references of codes up to 255 give that byte, other characters go
// through the system code page.
std::string VDFAttributeBytes(const TTagParamList& attributes, std::string_view name);

}  // namespace vd
