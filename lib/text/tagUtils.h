// Small services around markup: the sniffers that tell HTML, VDF and RTF text apart before a loader is
// chosen, the right-to-left test for plain text, the normalisation of pasted HTML, turning plain-text links
// into HTML anchors, the HTML font-size scale of the HTML import, and a Variant test.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "lib/text/codepages.h"

namespace vd {

class TWideCharCollection;
class Variant;
struct TCssFont;

// True when the first 4,096 characters hold an HTML start tag: "<html" (any case) and the next ">" outside a
// quoted attribute value, both inside those characters. The pointer forms read `length` characters and give
// in `end` the number of characters up to and including that ">"; the string forms give that number plus
// one.
bool isHTML(const char* text, int64_t length, int64_t& end);
bool isHTML(const char16_t* text, int64_t length, int64_t& end);
bool isHTML(std::string_view text);
bool isHTML(std::u16string_view text);
bool isHTML(std::string_view text, int64_t& end);
bool isHTML(std::u16string_view text, int64_t& end);

// True when the text begins with "<vdf" (any case). A byte-order mark or a blank in front defeats it. The
// pointer forms read a NUL-terminated text (nil is not VDF).
bool isVDF(const char* text);
bool isVDF(const char16_t* text);
bool isVDF(std::string_view text);
bool isVDF(std::u16string_view text);

// True when the text begins with "{\rtf" (any case).
bool isRTF(const char* text);
bool isRTF(const char16_t* text);
bool isRTF(std::string_view text);
bool isRTF(std::u16string_view text);

// True when text in this character set can read from right to left: UTF-8 and the Hebrew and Arabic sets
// (the Windows, ISO, DOS and Mac forms).
bool CanRightToLeftTxt(TMimeChar charset);
// True when CanRightToLeftTxt holds, the text has a letter, and every letter is Hebrew (U+0590 to U+05FF)
// or Arabic (U+0600 to U+06FF).
bool IsRightToLeftPlainTxt(TMimeChar charset, std::u16string_view text);

// Pasted HTML made regular for the memo: read into an HTML document (structure repaired, conditional
// comments kept as comments) under a style sheet that gives monospace blocks 10 points and the body the
// font (or Times New Roman 12 points, black, without a font), and written back with that style sheet in
// HEAD and a META charset of ucs2.
std::u16string NormalizeHTML(std::u16string_view html, const TCssFont* font);

// Turns every link that FindLinkEx finds into `<a HREF="target">display</a>`; a link that already is an
// anchor's HREF value or an anchor's text stays as it is, with the text before it. With `encode` the text
// between links is written with character references.
std::u16string ReplaceAllLinksInWString(std::u16string_view text, bool encode);
// Appends the text to the builder with every link as an anchor (no test for existing anchors); the link's
// text is written with named references, the text between links as with ReplaceAllLinksInWString.
void ReplaceAllLinksInWStringWithAHREF(std::u16string_view text, TWideCharCollection& builder, bool encode);

// The HTML font sizes 1 to 7 in points: the first scale 7, 10, 12, 14, 18, 24, 36 (size 3 = 12 points), the
// second 7, 8, 10, 12, 15, 20, 30 (size 3 = 10 points). PreComputeFontSizes rescales both, process-wide, so
// that size 3 equals the base.
void PreComputeFontSizes(int basePoints);
// The points of an HTML size (clamped to 1 to 7).
int DFtoF(int htmlSize, bool secondScale);
// The smallest HTML size from 1 to 6 whose points are at least `points`; 7 otherwise.
int FtoDF(double points, bool secondScale);

// True when the variant is neither Empty nor Null.
bool CheckVariant(const Variant& value);

}  // namespace vd
