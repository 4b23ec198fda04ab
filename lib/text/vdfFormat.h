// The VDF tag format's vocabulary and the written forms of its attribute values (colours, lengths, booleans,
// font style letters, alignments, list types, picture bodies, content ids, cell sizes). Call these from every
// VDF reader and writer, so that all sides agree on one form. Readers take the value as the tokenizer gives
// it (quotes removed) and never raise.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace vd {

struct TVDFTagInfo {
  const char* name;  // upper case
  bool container;    // has a closing tag and takes part in the nesting
};
// The format's tags: the first 21 in the order of the tag table (ids 1 to 21), then SHOWMEBUTTON, which only
// the rich-view loader knows. ID and SHOWMEBUTTON are read but never written.
inline constexpr std::array<TVDFTagInfo, 22> kVDFTags = {{
    {"VDF", true}, {"TABLE", true}, {"TR", true}, {"TD", true}, {"A", true},
    {"FONTDEF", false}, {"F", false}, {"PARADEF", false}, {"P", false}, {"LISTDEF", false}, {"LM", false},
    {"TAB", false}, {"BR", false}, {"DUMMY", false}, {"IMG", false}, {"IMGEMB", false}, {"IMGBG", false},
    {"IMGBGEMB", false}, {"SMILE", false}, {"BGCOLOR", false}, {"ID", false}, {"SHOWMEBUTTON", false},
}};

// Integer: decimal digits with an optional sign, within 32 bits. False (value unchanged) otherwise.
bool VDFReadInteger(std::string_view text, int32_t& value);

// Colours are colour numbers: red in the lowest byte, then green and blue; a system colour has the top bit
// set. The HTML form of a colour resolved to red, green and blue: "#" and two lower-case hexadecimal digits
// each for red, green and blue (FONTDEF and LISTDEF).
std::string VDFColorToHTML(int32_t rgb);
// The TABLE form: "#" and the colour number in lower-case hexadecimal, at least six digits (blue first).
std::string VDFTableColorToString(int32_t color);
// The reader of FONTDEF, LISTDEF, PARADEF and BGCOLOR colours: "#" and exactly six hexadecimal digits is the
// HTML form; "$", "0x" or "0X" and up to eight hexadecimal digits the colour number; anything else a decimal
// colour number. `color` starts as `defaultColor` and keeps it when the text is empty or unreadable; answers
// whether a colour was read.
bool VDFReadColor(std::string_view text, int32_t& color, int32_t defaultColor);
// The reader of TABLE colours: "#" and one to eight hexadecimal digits of the colour number, or a decimal
// colour number; otherwise as VDFReadColor.
bool VDFReadTableColor(std::string_view text, int32_t& color, int32_t defaultColor);

// Paragraph and list indents: "0" for 0; otherwise the inches with four decimals and the unit, in double
// quotes ("\"0.5000in\""). The decimal point is "." whatever the locale. `pixelsPerInch` must be positive.
std::string VDFLengthToString(int32_t pixels, int32_t pixelsPerInch);
// Reads a length: parts separated by ";", each trimmed; the first part that ends in "in", "mm" or "cm"
// (rounded to whole pixels, halves to even) or "px" (truncated) after a number decides; a part of at most
// two characters that is a whole number counts as pixels when no part has a unit, the last such one winning.
// "." and "," both read as the decimal point. False, and 0 pixels, when nothing was read.
bool VDFReadLength(std::string_view text, int32_t pixelsPerInch, int32_t& pixels);

// "yes" / "no"; the reader takes either in any case and refuses anything else.
const char* VDFBooleanToString(bool value);
bool VDFReadBoolean(std::string_view text, bool& value);

enum TVDFFontStyle : uint8_t {
  vdfBold = 0x01,
  vdfItalic = 0x02,
  vdfUnderline = 0x04,
  vdfStrikeOut = 0x08,
  vdfOverline = 0x10,
  vdfAllCaps = 0x20,
};
// The letters b, i, u, s, o, c of the styles set, in that order.
std::string VDFFontStylesToString(uint8_t styles);
// Each letter (any case) adds its style; other characters are passed over. True when the text is not empty
// and named at least one style.
bool VDFReadFontStyles(std::string_view text, uint8_t& styles);

enum class TVDFAlignment : uint8_t { Left, Right, Center };
const char* VDFAlignmentToString(TVDFAlignment alignment);
// "left", "right", "center" in any case; false for anything else.
bool VDFReadAlignment(std::string_view text, TVDFAlignment& alignment);

enum class TVDFListType : uint8_t { Bullet, UniBullet, LowerAlpha, UpperAlpha, LowerRoman, UpperRoman, Decimal };
const char* VDFListTypeToString(TVDFListType type);
// "bullet", "unibullet", "loweralpha", "upperalpha", "lowerroman", "upperroman", "decimal" in any case;
// false for anything else.
bool VDFReadListType(std::string_view text, TVDFListType& type);

// A picture carried in the text: its file bytes as two upper-case hexadecimal digits each.
std::string VDFPictureBodyToString(std::string_view bytes);
// False (and no bytes) for an empty body, an odd length or a character that is no hexadecimal digit.
bool VDFReadPictureBody(std::string_view text, std::string& bytes);

// A content id: "cid:" and the picture's name; the prefix (exact case) is added when it is missing.
std::string NormalizeCID(std::string_view text);

// TD sizes: pixels, or a percentage written as the number and "%" and held as its negative.
std::string VDFCellSizeToString(int32_t size);
// "n%" gives -n, a plain integer itself; empty or unreadable gives 0.
int32_t VDFReadCellSize(std::string_view text);

}  // namespace vd
