/*
 * Turns the words, numbers and colours of CSS text into the numbers that the rest of the program
 * works with, and turns those numbers back into names. The name arrays are the single source: a
 * name's position in its array is its symbol, and the look-up tables and the keyword masks are
 * filled from them on first use. Names in UTF-16 are narrowed to ASCII before a table look-up,
 * while short lists are searched directly. One number scanner serves lengths, free-standing floats
 * and rgb() components alike. The default style sheet is kept here as text and handed out in
 * narrow or wide form.
 */
#include "lib/text/cssCommons.h"

#include <array>
#include <bitset>
#include <charconv>
#include <cmath>
#include <cstring>

#include "lib/common/vdFastList.h"
#include "lib/text/textCharClasses.h"
#include "platform/CodePage.h"

namespace vd {
namespace {

using textchars::asciiEqualNoCase;
using textchars::hexDigitValue;
using textchars::isAsciiDigit;
using textchars::isAsciiWhitespace;
using textchars::nameAt;

// The "unknown" enumerator stands just past the last real one, so it doubles as the count and as
// the array size. A name array with too many entries fails to compile, but one with too few
// compiles and ends in null pointers, so a new enumerator needs its name at the same position.
constexpr int kPropertyCount = cssPropUnknown;
constexpr int kKeywordCount = cssKwUnknown;

// Position 0 here is cssAtCharset, not necessarily symbol 0, so both directions shift by that
// enumerator: GetCSSAtRuleSymbol adds it and GetCSSAtRuleName subtracts it.
constexpr std::array<const char*, 5> kAtRuleNames = {"charset", "import", "media", "page", "font-face"};

// The position becomes the TCSSMediaTypeNumber by a plain cast, so the order must follow the
// enumeration: "all" is 0 and "tv" is 9.
constexpr std::array<const char*, cssMediaUnknown> kMediaTypeNames = {
    "all", "braille", "embossed", "handheld", "print", "projection", "screen", "speech", "tty", "tv"};

// Shorthands have their own numbering and share no name with kPropertyNames. "margin" is therefore
// unknown to GetCSSPropertySymbol, and a caller that may meet either kind has to ask both
// functions.
constexpr std::array<const char*, cssShortUnknown> kShorthandNames = {
    "margin", "padding", "border-width", "border-color", "border-style", "border-top", "border-right",
    "border-bottom", "border-left", "border", "list-style", "background", "font", "outline"};

// The order is shared with the TCSSPropertyNumber enumeration and with kAllowedKeywords. Inserting
// a property means inserting at the same position in all three, or every later property takes its
// neighbour's keywords.
constexpr std::array<const char*, kPropertyCount> kPropertyNames = {
    "margin-top", "margin-right", "margin-bottom", "margin-left", "padding-top", "padding-right",
    "padding-bottom", "padding-left", "border-top-width", "border-right-width", "border-bottom-width",
    "border-left-width", "border-top-color", "border-right-color", "border-bottom-color", "border-left-color",
    "border-top-style", "border-right-style", "border-bottom-style", "border-left-style", "display",
    "position", "top", "right", "bottom", "left", "float", "clear", "z-index", "direction", "unicode-bidi",
    "width", "min-width", "max-width", "height", "min-height", "max-height", "line-height", "vertical-align",
    "overflow", "clip", "visibility", "content", "quotes", "counter-reset", "counter-increment",
    "marker-offset", "list-style-type", "list-style-image", "list-style-position", "size", "marks",
    "page-break-before", "page-break-after", "page-break-inside", "page", "orphans", "widows", "color",
    "background-color", "background-image", "background-repeat", "background-attachment",
    "background-position", "font-family", "font-style", "font-variant", "font-weight", "font-stretch",
    "font-size", "font-size-adjust", "text-indent", "text-align", "text-decoration", "text-shadow",
    "letter-spacing", "word-spacing", "text-transform", "white-space", "text-align-last", "text-emphasis",
    "text-height", "text-justify", "text-outline", "text-replace", "text-wrap", "caption-side",
    "table-layout", "border-collapse", "border-spacing", "empty-cells", "speak-header", "cursor",
    "outline-width", "outline-style", "outline-color", "reorder",
};

// One flat numbering for the keywords of all properties: "left" has the same symbol whether it is
// met in float, text-align or caption-side. Which property takes which word is decided by
// kAllowedKeywords alone. The words from "icon" to the end stand in none of those lists.
constexpr std::array<const char*, kKeywordCount> kKeywordNames = {
    "inherit", "none", "auto", "thin", "medium", "thick", "transparent", "hidden", "dotted", "dashed",
    "solid", "double", "groove", "ridge", "inset", "outset", "block", "inline-block", "inline", "list-item",
    "marker", "run-in", "compact", "table", "inline-table", "table-row-group", "table-column",
    "table-column-group", "table-header-group", "table-footer-group", "table-row", "table-cell",
    "table-caption", "static", "relative", "absolute", "fixed", "left", "right", "both", "ltr", "rtl",
    "normal", "embed", "bidi-override", "baseline", "middle", "sub", "super", "text-top", "text-bottom",
    "top", "bottom", "visible", "scroll", "collapse", "open-quote", "close-quote", "no-open-quote",
    "no-close-quote", "box", "check", "circle", "diamond", "disc", "hyphen", "square", "decimal",
    "decimal-leading-zero", "lower-roman", "upper-roman", "lower-greek", "lower-alpha", "lower-latin",
    "upper-alpha", "upper-latin", "hebrew", "armenian", "georgian", "cjk-ideographic", "hiragana", "katakana",
    "hiragana-iroha", "katakana-iroha", "outside", "inside", "landscape", "portrait", "crop", "cross",
    "always", "avoid", "repeat", "repeat-x", "repeat-y", "no-repeat", "oblique", "italic", "small-caps",
    "bold", "bolder", "lighter", "wider", "narrower", "ultra-condensed", "extra-condensed", "condensed",
    "semi-condensed", "semi-expanded", "expanded", "extra-expanded", "ultra-expanded", "xx-small", "x-small",
    "small", "large", "x-large", "xx-large", "larger", "smaller", "start", "end", "center", "justify",
    "accent", "dot", "before", "after", "font-size", "text-size", "max-size", "inter-word", "inter-ideograph",
    "inter-cluster", "distribute", "kashida", "tibetan", "unrestricted", "suppress", "underline", "overline",
    "line-through", "blink", "capitalize", "uppercase", "lowercase", "pre", "nowrap", "pre-wrap", "pre-line",
    "separate", "show", "hide", "once", "crosshair", "default", "pointer", "move", "e-resize", "ne-resize",
    "nw-resize", "n-resize", "se-resize", "sw-resize", "s-resize", "w-resize", "text", "wait", "help",
    "invert", "icon", "caption", "small-caption", "menu", "status-bar", "message-box",
};

// The keywords each property accepts besides "inherit", by property number.
constexpr std::array<const char*, kPropertyCount> kAllowedKeywords = {
    "auto",  // margin-top
    "auto",  // margin-right
    "auto",  // margin-bottom
    "auto",  // margin-left
    "",  // padding-top
    "",  // padding-right
    "",  // padding-bottom
    "",  // padding-left
    "thin medium thick",  // border-top-width
    "thin medium thick",  // border-right-width
    "thin medium thick",  // border-bottom-width
    "thin medium thick",  // border-left-width
    "transparent",  // border-top-color
    "transparent",  // border-right-color
    "transparent",  // border-bottom-color
    "transparent",  // border-left-color
    "none hidden dotted dashed solid double groove ridge inset outset",  // border-top-style
    "none hidden dotted dashed solid double groove ridge inset outset",  // border-right-style
    "none hidden dotted dashed solid double groove ridge inset outset",  // border-bottom-style
    "none hidden dotted dashed solid double groove ridge inset outset",  // border-left-style
    // display
    "none block inline-block inline list-item marker run-in compact table inline-table table-row-group "
    "table-column table-column-group table-header-group table-footer-group table-row table-cell "
    "table-caption",
    "static relative absolute fixed",  // position
    "auto",  // top
    "auto",  // right
    "auto",  // bottom
    "auto",  // left
    "none left right",  // float
    "none left right both",  // clear
    "auto",  // z-index
    "ltr rtl",  // direction
    "normal embed bidi-override",  // unicode-bidi
    "auto",  // width
    "none",  // min-width
    "none",  // max-width
    "auto",  // height
    "none",  // min-height
    "none",  // max-height
    "normal",  // line-height
    "baseline middle sub super text-top text-bottom top bottom",  // vertical-align
    "auto hidden visible scroll",  // overflow
    "auto",  // clip
    "hidden visible collapse",  // visibility
    "open-quote close-quote no-open-quote no-close-quote",  // content
    "none",  // quotes
    "none",  // counter-reset
    "none",  // counter-increment
    "auto",  // marker-offset
    // list-style-type
    "box check circle diamond disc hyphen square decimal decimal-leading-zero lower-roman upper-roman "
    "lower-greek lower-alpha lower-latin upper-alpha upper-latin hebrew armenian georgian "
    "cjk-ideographic hiragana katakana hiragana-iroha katakana-iroha",
    "none",  // list-style-image
    "outside inside",  // list-style-position
    "auto landscape portrait",  // size
    "none crop cross",  // marks
    "auto left right always avoid",  // page-break-before
    "auto left right always avoid",  // page-break-after
    "auto left right always avoid",  // page-break-inside
    "auto",  // page
    "",  // orphans
    "",  // widows
    "",  // color
    "transparent",  // background-color
    "none",  // background-image
    "repeat repeat-x repeat-y no-repeat",  // background-repeat
    "fixed scroll",  // background-attachment
    "left right top bottom center",  // background-position
    "",  // font-family
    "normal oblique italic",  // font-style
    "normal small-caps",  // font-variant
    "normal bold bolder lighter",  // font-weight
    // font-stretch
    "normal wider narrower ultra-condensed extra-condensed condensed semi-condensed semi-expanded "
    "expanded extra-expanded ultra-expanded",
    "medium xx-small x-small small large x-large xx-large larger smaller",  // font-size
    "none",  // font-size-adjust
    "",  // text-indent
    "left right start end center justify",  // text-align
    "none underline overline line-through blink",  // text-decoration
    "none",  // text-shadow
    "normal",  // letter-spacing
    "normal",  // word-spacing
    "none capitalize uppercase lowercase",  // text-transform
    "normal pre nowrap pre-wrap pre-line",  // white-space
    "left right start end center justify",  // text-align-last
    "none circle disc accent dot before after",  // text-emphasis
    "auto font-size text-size max-size",  // text-height
    "auto inter-word inter-ideograph inter-cluster distribute kashida tibetan",  // text-justify
    "none",  // text-outline
    "none",  // text-replace
    "none normal unrestricted suppress",  // text-wrap
    "left right top bottom",  // caption-side
    "auto fixed",  // table-layout
    "collapse separate",  // border-collapse
    "",  // border-spacing
    "show hide",  // empty-cells
    "always once",  // speak-header
    // cursor
    "auto crosshair default pointer move e-resize ne-resize nw-resize n-resize se-resize sw-resize "
    "s-resize w-resize text wait help",
    "thin medium thick",  // outline-width
    "none hidden dotted dashed solid double groove ridge inset outset",  // outline-style
    "invert",  // outline-color
    "",  // reorder
};

// A colour name with its value in blue-green-red byte order: "maroon" is 0x000080, which is red
// 0x80 with no green or blue. Entries with the top bit set name a system colour and are not to be
// split into bytes.
struct NamedColor {
  const char* name;
  // Stored without cssExplicitColorFlag, which the rgb() and hex readers add. The name "black"
  // thus gives 0, while "#000" gives the flag itself.
  uint32_t color;
};

// Named colours (red in the low byte) and the system colours. Some names and values differ from today's
// CSS names; stored documents may rely on them, so they stay as they are.
constexpr NamedColor kColors[] = {
    {"black", 0x000000}, {"maroon", 0x000080}, {"green", 0x008000}, {"olive", 0x008080}, {"navy", 0x800000},
    {"purple", 0x800080}, {"teal", 0x808000}, {"gray", 0x808080}, {"silver", 0xC0C0C0}, {"red", 0x0000FF},
    {"lime", 0x00FF00}, {"yellow", 0x00FFFF}, {"blue", 0xFF0000}, {"fuchsia", 0xFF00FF}, {"aqua", 0xFFFF00},
    {"white", 0xFFFFFF}, {"aliceblue", 0xFFF8F0}, {"antiquewhite", 0xD7EBFA}, {"aquamarine", 0xD4FF7F},
    {"azure", 0xFFFFF0}, {"beige", 0xDCF5F5}, {"bisque", 0xC4E4FF}, {"blanchedalmond", 0xCDEBFF},
    {"blueviolet", 0xE22B8A}, {"brown", 0x2A2AA5}, {"burlywood", 0x87B8DE}, {"cadetblue", 0xA09E5F},
    {"chartreuse", 0x00FF7F}, {"chocolate", 0x1E69D2}, {"coral", 0x507FFF}, {"cornflower", 0xED9564},
    {"cornsilk", 0xDCF8FF}, {"crimson", 0x3C14DC}, {"cyan", 0xFFFF00}, {"darkblue", 0x8B0000},
    {"darkcyan", 0x8B8B00}, {"darkgoldenrod", 0x0B86B8}, {"darkgray", 0xA9A9A9}, {"darkgreen", 0x006400},
    {"darkkhaki", 0x6BB7BD}, {"darkmagenta", 0x8B008B}, {"darkolivegreen", 0x2F6B55},
    {"darkorange", 0x008CFF}, {"darkorchid", 0xCC3299}, {"darkred", 0x00008B}, {"darksalmon", 0x7A96E9},
    {"darkseagreen", 0x8BBC8F}, {"darkslateblue", 0x8B3D48}, {"darkslategray", 0x4F4F2F},
    {"darkturquoise", 0xD1CE00}, {"darkviolet", 0xD30094}, {"deeppink", 0x9314FF}, {"deepskyblue", 0xFFBF00},
    {"dimgray", 0x696969}, {"dodgerblue", 0xFF901E}, {"firebrick", 0x2222B2}, {"floralwhite", 0xF0FAFF},
    {"forestgreen", 0x228B22}, {"gainsboro", 0xDCDCDC}, {"ghostwhite", 0xFFF8F8}, {"gold", 0x00D7FF},
    {"goldenrod", 0x20A5DA}, {"greenyellow", 0x2FFFAD}, {"honeydew", 0xF0FFF0}, {"hotpink", 0xB469FF},
    {"indianred", 0x5C5CCD}, {"indigo", 0x82004B}, {"ivory", 0xF0FFFF}, {"khaki", 0x8CE6F0},
    {"lavender", 0xFAE6E6}, {"lavenderblush", 0xF5F0FF}, {"lawngreen", 0x00FC7C}, {"lemonchiffon", 0xCDFAFF},
    {"lightblue", 0xE6D8AD}, {"lightcoral", 0x8080F0}, {"lightcyan", 0xFFFFE0},
    {"lightgoldenrodyellow", 0xD2FAFA}, {"lightgreen", 0x90EE90}, {"lightgray", 0xD3D3D3},
    {"lightpink", 0xC1B6FF}, {"lightsalmon", 0x7AA0FF}, {"lightseagreen", 0xAAB220},
    {"lightskyblue", 0xFACE87}, {"lightslategray", 0x998877}, {"lightsteelblue", 0xDEC4B0},
    {"lightyellow", 0xE0FFFF}, {"limegreen", 0x32CD32}, {"linen", 0xE6F0FA}, {"magenta", 0xFF00FF},
    {"mediumaquamarine", 0xAACD66}, {"mediumblue", 0xCD0000}, {"mediumorchid", 0xD355BA},
    {"mediumpurple", 0xDB7093}, {"mediumseagreen", 0x71B33C}, {"mediumslateblue", 0xEE687B},
    {"mediumspringgreen", 0x9AFA00}, {"mediumturquoise", 0xCCD148}, {"mediumvioletred", 0x8515C7},
    {"midnightblue", 0x701919}, {"mintcream", 0xFAFFF5}, {"mistyrose", 0xE1E4FF}, {"moccasin", 0xB5E4FF},
    {"navajowhite", 0xADDEFF}, {"oldlace", 0xE6F5FD}, {"olivedrab", 0x238E6B}, {"orange", 0x00A5FF},
    {"orangered", 0x0045FF}, {"orchid", 0xD670DA}, {"palegoldenrod", 0xAAE8EE}, {"palegreen", 0x98FB98},
    {"paleturquoise", 0xEEEEAF}, {"palevioletred", 0x9370DB}, {"papayawhip", 0xD5EFFF},
    {"peachpuff", 0xB9DAFF}, {"peru", 0x3F85CD}, {"pink", 0xCBC0FF}, {"plum", 0xDDA0DD},
    {"powderblue", 0xE6E0B0}, {"rosybrown", 0x8F8FBC}, {"royalblue", 0xE16941}, {"saddlebrown", 0x13458B},
    {"salmon", 0x7280FA}, {"sandybrown", 0x60A4F4}, {"seagreen", 0x578B2E}, {"seashell", 0xEEF5FF},
    {"sienna", 0x2D52A0}, {"skyblue", 0xEBCE87}, {"slateblue", 0xCD5A6A}, {"slategray", 0x908070},
    {"snow", 0xFAFAFF}, {"springgreen", 0x7FFF00}, {"steelblue", 0xB48246}, {"tan", 0x8CB4D2},
    {"thistle", 0xD8BFD8}, {"tomato", 0x4763FF}, {"turquoise", 0xD0E040}, {"violet", 0xEE82EE},
    {"wheat", 0xB3DEF5}, {"whitesmoke", 0xF5F5F5}, {"yellowgreen", 0x32CD9A}, {"ActiveBorder", 0x8000000A},
    {"ActiveCaption", 0x80000002}, {"AppWorkSpace", 0x8000000C}, {"Background", 0x80000001},
    {"ButtonFace", 0x8000000F}, {"ButtonHighlight", 0x80000014}, {"ButtonShadow", 0x80000010},
    {"ButtonText", 0x80000012}, {"CaptionText", 0x80000009}, {"GrayText", 0x80000011},
    {"Highlight", 0x8000000D}, {"HighlightText", 0x8000000E}, {"InactiveBorder", 0x8000000B},
    {"InactiveCaption", 0x80000003}, {"InactiveCaptionText", 0x80000013}, {"InfoBackground", 0x80000018},
    {"InfoText", 0x80000017}, {"Menu", 0x80000004}, {"MenuText", 0x80000007}, {"Scrollbar", 0x80000000},
    {"ThreeDDarkShadow", 0x80000015}, {"ThreeDFace", 0x8000000F}, {"ThreeDHighlight", 0x80000014},
    {"ThreeDLightShadow", 0x80000016}, {"ThreeDShadow", 0x80000010}, {"Window", 0x80000005},
    {"WindowFrame", 0x80000006}, {"WindowText", 0x80000008},
};

// Pseudo-classes and pseudo-elements from cssPseudoFirstChild on.
constexpr std::array<const char*, 11> kPseudoNames = {
    "first-child", "link", "visited", "active", "hover", "focus", "lang", "first-line", "first-letter",
    "before", "after"};

// A raw string, so the backslash in content: "\A" reaches the CSS reader as written, and quotes
// and parentheses need no escapes. The order of rules matters where selectors weigh the same: the
// margin shorthand for blockquote, ul, ol, dir and menu sets the left margin to 0, and the later
// margin-left rules put 40px in its place. Moving those up would lose the indents.
const char kDefaultStyleSheet[] = R"css(html, address,
blockquote,
body, dd, div,
dl, dt, fieldset, form,
frame, frameset,
h1, h2, h3, h4,
h5, h6, noframes,
ol, p, ul, center,
dir, hr, menu, pre   { display: block; unicode-bidi: embed }
li              { display: list-item }
head            { display: none }
table           { display: table }
tr              { display: table-row }
thead           { display: table-header-group }
tbody           { display: table-row-group }
tfoot           { display: table-footer-group }
col             { display: table-column }
colgroup        { display: table-column-group }
td, th          { display: table-cell }
caption         { display: table-caption }
th              { font-weight: bolder; text-align: center }
caption         { text-align: center }
body            { margin: 8px }
h1              { font-size: 2em; margin: .67em 0 }
h2              { font-size: 1.5em; margin: .75em 0 }
h3              { font-size: 1.17em; margin: .83em 0 }
h4, p,
blockquote, ul,
fieldset, form,
ol, dl, dir,
menu            { margin: 1.12em 0 }
h5              { font-size: .83em; margin: 1.5em 0 }
h6              { font-size: .75em; margin: 1.67em 0 }
h1, h2, h3, h4,
h5, h6, b,
strong          { font-weight: bolder }
blockquote      { margin-left: 40px; margin-right: 40px }
i, cite, em,
var, address    { font-style: italic }
pre, tt, code,
kbd, samp       { font-family: monospace }
pre             { white-space: pre }
button, textarea,
input, select   { display: inline-block }
big             { font-size: 1.17em }
small, sub, sup { font-size: .83em }
sub             { vertical-align: sub }
sup             { vertical-align: super }
table           { border-spacing: 2px; }
thead, tbody,
tfoot           { vertical-align: middle }
td, th, tr      { vertical-align: inherit }
s, strike, del  { text-decoration: line-through }
hr              { border: 1px inset }
ol, ul, dir,
menu, dd        { margin-left: 40px }
ol              { list-style-type: decimal }
ol ul, ul ol,
ul ul, ol ol    { margin-top: 0; margin-bottom: 0 }
u, ins          { text-decoration: underline }
br:before       { content: "\A"; white-space: pre-line }
center          { text-align: center }
:link, :visited { text-decoration: underline }
:focus          { outline: thin dotted invert }

/* Begin bidirectionality settings (do not change) */
BDO[DIR="ltr"]  { direction: ltr; unicode-bidi: bidi-override }
BDO[DIR="rtl"]  { direction: rtl; unicode-bidi: bidi-override }

*[DIR="ltr"]    { direction: ltr; unicode-bidi: embed }
*[DIR="rtl"]    { direction: rtl; unicode-bidi: embed }

@media print {
  h1            { page-break-before: always }
  h1, h2, h3,
  h4, h5, h6    { page-break-after: avoid }
  ul, ol, dl    { page-break-before: avoid }
}
)css";

// The look-up tables, built once on first use.
struct CssTables {
  // In each list the stored value is the position in the matching name array, so what Find gives
  // can be cast straight to the enumeration.
  TFastList mediaTypes{false, 0x80000000};
  TFastList shorthands{false, 0x80000000};
  TFastList properties{false, 0x80000000};
  TFastList keywords{false, 0x80000000};
  TFastList colors{false, 0x80000000};
  // One row per property and one bit per keyword symbol, so a check is a single bit test. The
  // "inherit" bit is not set from the lists; CSSPropertyAcceptsKeyword deals with that word before
  // it looks here.
  std::array<std::bitset<kKeywordCount>, kPropertyCount> allowed;

  // The keyword list has to be complete before the masks are built, because the last loop looks up
  // each allowed word in it.
  CssTables() {
    for (size_t i = 0; i < kMediaTypeNames.size(); ++i) mediaTypes.Add(kMediaTypeNames[i], uint32_t(i));
    for (size_t i = 0; i < kShorthandNames.size(); ++i) shorthands.Add(kShorthandNames[i], uint32_t(i));
    for (size_t i = 0; i < kPropertyNames.size(); ++i) properties.Add(kPropertyNames[i], uint32_t(i));
    for (size_t i = 0; i < kKeywordNames.size(); ++i) keywords.Add(kKeywordNames[i], uint32_t(i));
    // The mask cannot hold the system colours' top bit, so colours are stored by their index in the table.
    for (size_t i = 0; i < std::size(kColors); ++i) colors.Add(kColors[i].name, uint32_t(i));
    // Splits each list at single spaces. For "none left right" the first pass takes "none" and
    // leaves "left right"; the last pass finds no space and takes "right" whole. An empty list, as
    // for the paddings, runs no pass and leaves its row without bits.
    for (size_t p = 0; p < kAllowedKeywords.size(); ++p) {
      std::string_view list = kAllowedKeywords[p];
      while (!list.empty()) {
        const size_t space = list.find(' ');
        uint32_t keyword = 0;
        // A word that is not in kKeywordNames sets no bit and raises no error, so a misspelt entry
        // shows only as a property that refuses the keyword.
        if (keywords.Find(list.substr(0, space), keyword)) allowed[p].set(keyword);
        // The npos case needs its own branch: npos + 1 wraps to 0, so substr would give back the
        // same last word and the loop would not end.
        list = space == std::string_view::npos ? std::string_view() : list.substr(space + 1);
      }
    }
  }
};

// A local static, so the tables are ready even for a call made while other globals are still being
// constructed, and C++ makes a second thread wait until the first has finished building. The name
// arrays are compile-time constants and need no set-up of their own.
const CssTables& cssTables() {
  static const CssTables instance;
  return instance;
}

// Reads a number from the characters that at(i) answers (0 past the end); answers the count of characters
// read, 0 when no number stands there.
template <class At>
size_t scanNumber(At at, double& value) {
  // Positions are asked for in rising order, and none beyond the first character that does not
  // belong to the number. This is what lets a caller pass a reader over NUL-terminated text
  // without a length.
  size_t i = 0;
  bool negative = false;
  if (at(0) == u'+' || at(0) == u'-') {
    negative = at(0) == u'-';
    i = 1;
  }
  // After an optional sign, a digit or a dot must follow, so "-" and "+px" are no number. "-.5em"
  // passes: three characters are read and the value is -0.5. On every return of 0 the caller's
  // value is left as it was.
  if (!isAsciiDigit(at(i)) && at(i) != u'.') return 0;
  // The digits in plain ASCII for a correctly rounded conversion.
  std::string digits;
  bool dot = false;
  for (;; ++i) {
    const char16_t c = at(i);
    if (isAsciiDigit(c)) {
      digits += char(c);
    } else if (c == u'.') {
      // A second dot spoils the whole number instead of ending it: "1.2.3" answers 0, not 1.2 with
      // ".3" left over.
      if (dot) return 0;
      dot = true;
      digits += '.';
    } else {
      // Any other character ends the number, and that includes "e". There is no exponent form, so
      // "2em" gives 2 with "em" left for the unit, and "1e3" gives 1.
      break;
    }
  }
  // A lone dot, with or without a sign, counts as zero and its characters count as read.
  // from_chars would reject it and leave the value unset.
  if (digits == ".") {
    value = 0;
  } else {
    // The sign was kept out of the digits because from_chars does not accept a leading plus; it is
    // applied at the end. The conversion does not depend on the locale, so the dot is the decimal
    // separator everywhere.
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    (void)end;
    // Beyond a double's range: infinite for a large whole part, 0 for a fraction too small.
    if (error == std::errc::result_out_of_range) {
      // from_chars leaves the value untouched when it is out of range, so the case is told from
      // the digits: any digit other than 0 before the dot means too large. A part such as "000",
      // or nothing before the dot, means too small.
      const std::string_view whole = std::string_view(digits).substr(0, digits.find('.'));
      value = whole.find_first_not_of('0') == std::string_view::npos ? 0.0 : HUGE_VAL;
    }
  }
  if (negative) value = -value;
  return i;
}

// An rgb() component: a number, optionally with "%", rounded half to even and kept in its low 8 bits.
bool readRgbComponent(std::u16string_view text, size_t& i, uint32_t& component) {
  double number = 0;
  // The reader counts from i and answers NUL past the end, which stops the scan, since the view
  // need not be NUL-terminated.
  const size_t read = scanNumber([&](size_t k) { return i + k < text.size() ? text[i + k] : u'\0'; }, number);
  if (read == 0) return false;
  i += read;
  if (i < text.size() && text[i] == u'%') {
    ++i;
    // Percentages map 100 to 255 and stop there, so "150%" is also 255. "50%" gives 127.5, which
    // then rounds to 128. A plain number is not capped: 255 stays 255, but 256 keeps only its low
    // byte, 0.
    number = number >= 100 ? 255 : number * 255 / 100;
  }
  // With the default rounding mode a half goes to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
  // std::round would give 3 for the first.
  const double rounded = std::nearbyint(number);
  // A component far out of range is no colour rather than an undefined conversion.
  if (!(std::fabs(rounded) < 9.2e18)) return false;
  // Going through a signed 64-bit integer keeps negative values defined; the mask then takes the
  // low byte of the two's complement form, so -1 gives 255.
  component = static_cast<uint32_t>(static_cast<int64_t>(rounded)) & 0xFF;
  return true;
}

// Moves i itself, and stops at the end of the text, so callers must compare i with the size before
// reading the next character.
void skipCssSpaces(std::u16string_view text, size_t& i) {
  while (i < text.size() && isAsciiWhitespace(text[i])) ++i;
}

// Expects text that already begins with "rgb(", as PropertyStrValueToColor has checked; the scan
// starts right after those four characters. The colour is written only when the whole text fits.
bool readRgb(std::u16string_view text, uint32_t& color) {
  size_t i = 4;
  uint32_t parts[3] = {};
  for (int k = 0; k < 3; ++k) {
    skipCssSpaces(text, i);
    if (!readRgbComponent(text, i, parts[k])) return false;
    skipCssSpaces(text, i);
    // A comma must follow the first two components and the closing parenthesis the third, so two
    // or four components are refused. Spaces may stand around each component, but not between a
    // number and its "%".
    const char16_t separator = k < 2 ? u',' : u')';
    if (i >= text.size() || text[i] != separator) return false;
    ++i;
  }
  skipCssSpaces(text, i);
  // Only spaces may follow the closing parenthesis.
  if (i != text.size()) return false;
  // Red goes to the low byte: "rgb(10, 20, 30)" gives 0x1E140A plus the flag.
  color = (parts[0] | parts[1] << 8 | parts[2] << 16) + cssExplicitColorFlag;
  return true;
}

// Expects "#" as the first character and skips it without looking. Only three or six digits are
// accepted, and the colour stays untouched on failure.
bool readHexColor(std::u16string_view text, uint32_t& color) {
  const std::u16string_view digits = text.substr(1);
  if (digits.size() != 3 && digits.size() != 6) return false;
  uint32_t bytes[3] = {};
  for (size_t k = 0; k < 3; ++k) {
    if (digits.size() == 3) {
      const int d = hexDigitValue(digits[k]);
      if (d < 0) return false;
      // Multiplying by 17 repeats the digit, as the short form means: A is 10, and 10 * 17 is 170,
      // or 0xAA. "#F80" thus reads the same as "#FF8800".
      bytes[k] = uint32_t(d) * 17;
    } else {
      const int high = hexDigitValue(digits[2 * k]);
      const int low = hexDigitValue(digits[2 * k + 1]);
      if (high < 0 || low < 0) return false;
      bytes[k] = uint32_t(high * 16 + low);
    }
  }
  // The text gives red first, but red belongs in the low byte, so "#FF8800" becomes 0x0088FF plus
  // the flag.
  color = (bytes[0] | bytes[1] << 8 | bytes[2] << 16) + cssExplicitColorFlag;
  return true;
}

// The enumeration is deduced from the "unknown" argument, so the value passed for a miss also
// fixes the type that a found position is cast to. It has to be the enumeration that belongs to
// the list.
template <class Result>
Result findIn(const TFastList& list, std::string_view name, Result unknown) {
  uint32_t value = 0;
  return list.Find(name, value) ? static_cast<Result>(value) : unknown;
}

}  // namespace

// Narrows a name for the tables, which take 8-bit text. An empty text succeeds with an empty name.
// On a character that is NUL or above 0x7F the name keeps the part before it, so it is to be used
// only when the answer is true.
bool TryGetAsciiName(std::u16string_view text, std::string& name) {
  name.clear();
  // Longer text is refused before any copying, so a long value tried as a keyword or colour name
  // costs nothing.
  if (text.size() > 255) return false;
  for (const char16_t c : text) {
    if (c == 0 || c > 0x7F) return false;
    name += static_cast<char>(c);
  }
  return true;
}

// Five names are few enough for a direct search, so this works without building the tables.
TCSSAtRuleNumber GetCSSAtRuleSymbol(std::string_view name) {
  for (size_t i = 0; i < kAtRuleNames.size(); ++i) {
    if (asciiEqualNoCase(name, kAtRuleNames[i])) return static_cast<TCSSAtRuleNumber>(cssAtCharset + i);
  }
  return cssAtUnknown;
}

TCSSMediaTypeNumber GetCSSMediaTypeSymbol(std::string_view name) {
  return findIn(cssTables().mediaTypes, name, cssMediaUnknown);
}

TCSSPropertyNumber GetCSSPropertySymbol(std::string_view name) {
  return findIn(cssTables().properties, name, cssPropUnknown);
}

TCSSShorthandNumber GetCSSShorthandSymbol(std::string_view name) {
  return findIn(cssTables().shorthands, name, cssShortUnknown);
}

// The keyword is written in both cases, cssKwUnknown on a miss. Test the answer and not the number
// against 0, since the first keyword, "inherit", is stored with position 0.
bool GetCSSKeywordSymbol(std::string_view name, TCSSKeywordNumber& keyword) {
  keyword = findIn(cssTables().keywords, name, cssKwUnknown);
  return keyword != cssKwUnknown;
}

bool GetCSSKeywordSymbolW(std::u16string_view name, TCSSKeywordNumber& keyword) {
  std::string ascii;
  // Set before the conversion, because a name that is not ASCII ends the expression below without
  // reaching the call that would write the keyword.
  keyword = cssKwUnknown;
  return TryGetAsciiName(name, ascii) && GetCSSKeywordSymbol(ascii, keyword);
}

// Compares the UTF-16 name directly, with no ASCII copy. As with the at-rules, the position is
// shifted by the first enumerator, so kPseudoNames must keep the enumeration's order from
// cssPseudoFirstChild on.
TCSSPseudoNumber GetCSSSelectorPseudo(std::u16string_view name) {
  for (size_t i = 0; i < kPseudoNames.size(); ++i) {
    if (asciiEqualNoCase(name, kPseudoNames[i])) {
      return static_cast<TCSSPseudoNumber>(cssPseudoFirstChild + i);
    }
  }
  return cssPseudoUnknown;
}

// The table gives a position in kColors and the value is read from there. The colour is left
// untouched when the name is not ASCII or not known, so a caller can set a default beforehand.
bool GetCSSColorByName(std::u16string_view name, uint32_t& color) {
  std::string ascii;
  uint32_t index = 0;
  if (!TryGetAsciiName(name, ascii) || !cssTables().colors.Find(ascii, index)) return false;
  color = kColors[index].color;
  return true;
}

const char* GetCSSPropertyName(int property) { return nameAt(kPropertyNames, property); }
const char* GetCSSShorthandName(int shorthand) { return nameAt(kShorthandNames, shorthand); }
const char* GetCSSKeywordName(int keyword) { return nameAt(kKeywordNames, keyword); }
const char* GetCSSMediaTypeName(int mediaType) { return nameAt(kMediaTypeNames, mediaType); }
// Takes off the offset that GetCSSAtRuleSymbol adds, so a number below cssAtCharset reaches nameAt
// as a negative position.
const char* GetCSSAtRuleName(int atRule) { return nameAt(kAtRuleNames, atRule - cssAtCharset); }

// The keyword's range is checked first, so cssKwUnknown is refused for every property, known or
// not, and the bit test stays within its row.
bool CSSPropertyAcceptsKeyword(int property, int keyword) {
  if (keyword < 0 || keyword >= kKeywordCount) return false;
  // "inherit" fits every property, and a property number outside the table restricts nothing, so
  // any known keyword passes there. For a known property the mask decides: "both" is accepted for
  // clear and refused for float.
  if (keyword == cssKwInherit || property < 0 || property >= kPropertyCount) return true;
  return cssTables().allowed[static_cast<size_t>(property)].test(static_cast<size_t>(keyword));
}

// Reads a number at the position and moves the position past it: on "12px" the value is 12 and the
// position then stands at "p". When no number stands there, both the position and the value stay
// as they were, so the caller can try another reading of the same text.
bool PWideStrToFloat(const char16_t*& position, double& value) {
  if (position == nullptr) return false;
  const char16_t* p = position;
  // A NUL ends the text, so the scan never reads past it.
  const size_t read = scanNumber([p](size_t k) { return p[k]; }, value);
  if (read == 0) return false;
  position += read;
  return true;
}

// True means that the text starts with a number, not that the unit is known: "12abc" answers true
// with 12 and cssUnitNotLength, so callers that need a length must check the unit as well. Without
// a number the answer is false, with value 0 and cssUnitNotLength.
bool PropertyStrValueToFloat(std::u16string_view text, double& value, uint8_t& unit) {
  unit = cssUnitNotLength;
  value = 0;
  const size_t read =
      scanNumber([text](size_t k) { return k < text.size() ? text[k] : u'\0'; }, value);
  if (read == 0) return false;
  // The unit must follow the number directly and fill the rest of the text. In "12 px" the rest
  // begins with a space and matches no unit.
  const std::u16string_view rest = text.substr(read);
  if (rest.empty()) {
    unit = cssUnitNone;
  } else if (rest == u"%") {
    unit = cssUnitPercent;
  } else {
    // Listed in the order of the enumerators from cssUnitIn on, since the position is added to
    // that one: "px" is at 5 and gives cssUnitIn + 5.
    static constexpr const char* kUnits[] = {"in", "cm", "mm", "pt", "pc", "px", "em", "ex"};
    for (size_t i = 0; i < std::size(kUnits); ++i) {
      if (asciiEqualNoCase(rest, kUnits[i])) unit = static_cast<uint8_t>(cssUnitIn + i);
    }
  }
  return true;
}

// The first characters choose the reader and there is no second try: a malformed "#" or "rgb("
// text is not looked up as a name afterwards. Each of the three readers writes the colour only on
// success.
bool PropertyStrValueToColor(std::u16string_view text, uint32_t& color) {
  if (!text.empty() && text[0] == u'#') return readHexColor(text, color);
  // substr only shortens here, so text under four characters, even empty, is fine and simply does
  // not match. "rgba(" does not match either and goes to the name look-up.
  if (asciiEqualNoCase(text.substr(0, 4), "rgb(")) return readRgb(text, color);
  return GetCSSColorByName(text, color);
}

std::string GetDefaultCSS() { return kDefaultStyleSheet; }

// The sheet holds only ASCII characters, which code page 1251 maps to the same values in UTF-16. A
// character beyond ASCII added to the sheet would be read as a byte of that page, whatever
// encoding the source is saved in.
std::u16string GetDefaultCSSWide() { return platform::toWide(GetDefaultCSS(), 1251); }

}  // namespace vd
