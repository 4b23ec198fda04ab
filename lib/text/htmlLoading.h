// Reading HTML bytes into UTF-16: the byte-order mark or the charset that a META tag names decides the
// encoding. Holds the light tag scanner that finds one tag and one of its attributes without building a
// document. Call LoadHTMLfromStream for HTML of unknown encoding, HTMLStream2WideString when the caller knows it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "lib/text/codepages.h"

namespace vd {

class TStream;

// The text ends at its first NUL or at the end of the view, whichever comes first. Positions are 0-based
// indices into the text.

// From `position`, finds the next tag of that name (any letter case), skipping comments, the DOCTYPE and
// "<![" sections. With an attribute name, only a tag that carries that attribute (any letter case) counts,
// and `attributeValue` is its value as written, quotes included. True when found: `tagStart` is the index
// of its "<" and `tagLength` runs to just after its ">". `position` always ends after the last tag read.
bool SimpleTagScan(std::string_view text, size_t& position, std::string_view tagName,
                   std::string_view attributeName, std::string& attributeValue, size_t& tagLength,
                   size_t& tagStart);
bool SimpleTagScan(std::u16string_view text, size_t& position, std::string_view tagName,
                   std::string_view attributeName, std::u16string& attributeValue, size_t& tagLength,
                   size_t& tagStart);

struct TSimpleTagAttributeA {
  std::string name;   // as written
  std::string value;  // as written, quotes included; empty for an attribute without "="
};
struct TSimpleTagAttributeW {
  std::u16string name;
  std::u16string value;
};

// Reads the attributes of a tag from just after its name up to its ">" (or "/>", "<", the end); `position`
// stops on that character. Answers the number of attributes read.
size_t SimpleTagAttributesScan(std::string_view text, size_t& position,
                               std::vector<TSimpleTagAttributeA>& attributes);
size_t SimpleTagAttributesScan(std::u16string_view text, size_t& position,
                               std::vector<TSimpleTagAttributeW>& attributes);

// The first tag of that name, counted from 1: `start` is its "<", `end` its ">". False (and 0, 0) when none.
bool SearchTag(std::string_view text, std::string_view tagName, size_t& start, size_t& end);

// The charset that the first META tag names, either in a charset attribute or in a content attribute that
// holds "charset=" (as http-equiv Content-Type does); `start` and `end` as for SearchTag. False (and all
// empty) when no META tag names one.
bool SearchMetaTagCharset(std::string_view text, size_t& start, size_t& end, std::string& charset);
bool SearchMetaTagCharset(std::u16string_view text, size_t& start, size_t& end, std::string& charset);

// The META charset as a character set; false when there is none or the name is unknown. In 8-bit text a
// META that names a 16- or 32-bit Unicode form cannot be right (it was read byte by byte), and gives UTF_8.
bool GetMimeCharFromMetaTag(std::string_view text, TMimeChar& charset);
bool GetMimeCharFromMetaTag(std::u16string_view text, TMimeChar& charset);
// The Windows code page of the META charset; else `defaultCodePage` when it is not 0; else the system code
// page.
unsigned GetCodePageFromMetaTag(std::string_view text, unsigned defaultCodePage);
unsigned GetCodePageFromMetaTag(std::u16string_view text, unsigned defaultCodePage);

// Reads the stream from its position to its end: FF FE starts UTF-16 little-endian (code page 1200), FE FF
// UTF-16 big-endian (1201), EF BB BF UTF-8 (65001); anything else is 8-bit text in the code page of its META
// charset; a page that names none is UTF-8 when its bytes are well-formed UTF-8 beyond ASCII, else in the
// system code page. A page that cannot convert the bytes falls back to the system code page.
// `codePage` is the page the text was read in. An odd last byte of UTF-16 is dropped.
void LoadHTMLfromStream(TStream& stream, unsigned& codePage, std::u16string& text);

// Reads the rest of the stream in a known encoding: 2 UTF-8, 3 UTF-16 big-endian, 4 UTF-16 little-endian,
// anything else 8-bit text as LoadHTMLfromStream reads it.
void HTMLStream2WideString(TStream& stream, int encoding, std::u16string& text);

}  // namespace vd
