// The CSS vocabulary: at-rules, media types, shorthand and plain property names, keywords, colour names and
// pseudo-classes, each numbered, with the keywords each property accepts; reading the text of a value as a
// number with a unit or as a colour; and the default style sheet. The CSS reader, the classification of HTML
// attribute values and the document's cascade work with these numbers. The tables are built on first use.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vd {

enum TCSSAtRuleNumber : uint8_t {
  cssAtCharset = 1, cssAtImport, cssAtMedia, cssAtPage, cssAtFontFace, cssAtUnknown
};

enum TCSSMediaTypeNumber : uint8_t {
  cssMediaAll = 0, cssMediaBraille, cssMediaEmbossed, cssMediaHandheld, cssMediaPrint, cssMediaProjection,
  cssMediaScreen, cssMediaSpeech, cssMediaTty, cssMediaTv, cssMediaUnknown
};

enum TCSSShorthandNumber : uint8_t {
  cssShortMargin = 0, cssShortPadding, cssShortBorderWidth, cssShortBorderColor, cssShortBorderStyle,
  cssShortBorderTop, cssShortBorderRight, cssShortBorderBottom, cssShortBorderLeft, cssShortBorder,
  cssShortListStyle, cssShortBackground, cssShortFont, cssShortOutline, cssShortUnknown
};

// Each side's four properties follow one another (top, right, bottom, left), and the border width, colour
// and style groups lie 4 apart, so code may compute a side's property from its group's first.
enum TCSSPropertyNumber : uint8_t {
  cssPropMarginTop = 0, cssPropMarginRight, cssPropMarginBottom, cssPropMarginLeft, cssPropPaddingTop,
  cssPropPaddingRight, cssPropPaddingBottom, cssPropPaddingLeft, cssPropBorderTopWidth,
  cssPropBorderRightWidth, cssPropBorderBottomWidth, cssPropBorderLeftWidth, cssPropBorderTopColor,
  cssPropBorderRightColor, cssPropBorderBottomColor, cssPropBorderLeftColor, cssPropBorderTopStyle,
  cssPropBorderRightStyle, cssPropBorderBottomStyle, cssPropBorderLeftStyle, cssPropDisplay, cssPropPosition,
  cssPropTop, cssPropRight, cssPropBottom, cssPropLeft, cssPropFloat, cssPropClear, cssPropZIndex,
  cssPropDirection, cssPropUnicodeBidi, cssPropWidth, cssPropMinWidth, cssPropMaxWidth, cssPropHeight,
  cssPropMinHeight, cssPropMaxHeight, cssPropLineHeight, cssPropVerticalAlign, cssPropOverflow, cssPropClip,
  cssPropVisibility, cssPropContent, cssPropQuotes, cssPropCounterReset, cssPropCounterIncrement,
  cssPropMarkerOffset, cssPropListStyleType, cssPropListStyleImage, cssPropListStylePosition, cssPropSize,
  cssPropMarks, cssPropPageBreakBefore, cssPropPageBreakAfter, cssPropPageBreakInside, cssPropPage,
  cssPropOrphans, cssPropWidows, cssPropColor, cssPropBackgroundColor, cssPropBackgroundImage,
  cssPropBackgroundRepeat, cssPropBackgroundAttachment, cssPropBackgroundPosition, cssPropFontFamily,
  cssPropFontStyle, cssPropFontVariant, cssPropFontWeight, cssPropFontStretch, cssPropFontSize,
  cssPropFontSizeAdjust, cssPropTextIndent, cssPropTextAlign, cssPropTextDecoration, cssPropTextShadow,
  cssPropLetterSpacing, cssPropWordSpacing, cssPropTextTransform, cssPropWhiteSpace, cssPropTextAlignLast,
  cssPropTextEmphasis, cssPropTextHeight, cssPropTextJustify, cssPropTextOutline, cssPropTextReplace,
  cssPropTextWrap, cssPropCaptionSide, cssPropTableLayout, cssPropBorderCollapse, cssPropBorderSpacing,
  cssPropEmptyCells, cssPropSpeakHeader, cssPropCursor, cssPropOutlineWidth, cssPropOutlineStyle,
  cssPropOutlineColor, cssPropReorder, cssPropUnknown = 97,
};

enum TCSSKeywordNumber : uint8_t {
  cssKwInherit = 0, cssKwNone, cssKwAuto, cssKwThin, cssKwMedium, cssKwThick, cssKwTransparent, cssKwHidden,
  cssKwDotted, cssKwDashed, cssKwSolid, cssKwDouble, cssKwGroove, cssKwRidge, cssKwInset, cssKwOutset,
  cssKwBlock, cssKwInlineBlock, cssKwInline, cssKwListItem, cssKwMarker, cssKwRunIn, cssKwCompact, cssKwTable,
  cssKwInlineTable, cssKwTableRowGroup, cssKwTableColumn, cssKwTableColumnGroup, cssKwTableHeaderGroup,
  cssKwTableFooterGroup, cssKwTableRow, cssKwTableCell, cssKwTableCaption, cssKwStatic, cssKwRelative,
  cssKwAbsolute, cssKwFixed, cssKwLeft, cssKwRight, cssKwBoth, cssKwLtr, cssKwRtl, cssKwNormal, cssKwEmbed,
  cssKwBidiOverride, cssKwBaseline, cssKwMiddle, cssKwSub, cssKwSuper, cssKwTextTop, cssKwTextBottom,
  cssKwTop, cssKwBottom, cssKwVisible, cssKwScroll, cssKwCollapse, cssKwOpenQuote, cssKwCloseQuote,
  cssKwNoOpenQuote, cssKwNoCloseQuote, cssKwBox, cssKwCheck, cssKwCircle, cssKwDiamond, cssKwDisc,
  cssKwHyphen, cssKwSquare, cssKwDecimal, cssKwDecimalLeadingZero, cssKwLowerRoman, cssKwUpperRoman,
  cssKwLowerGreek, cssKwLowerAlpha, cssKwLowerLatin, cssKwUpperAlpha, cssKwUpperLatin, cssKwHebrew,
  cssKwArmenian, cssKwGeorgian, cssKwCjkIdeographic, cssKwHiragana, cssKwKatakana, cssKwHiraganaIroha,
  cssKwKatakanaIroha, cssKwOutside, cssKwInside, cssKwLandscape, cssKwPortrait, cssKwCrop, cssKwCross,
  cssKwAlways, cssKwAvoid, cssKwRepeat, cssKwRepeatX, cssKwRepeatY, cssKwNoRepeat, cssKwOblique, cssKwItalic,
  cssKwSmallCaps, cssKwBold, cssKwBolder, cssKwLighter, cssKwWider, cssKwNarrower, cssKwUltraCondensed,
  cssKwExtraCondensed, cssKwCondensed, cssKwSemiCondensed, cssKwSemiExpanded, cssKwExpanded,
  cssKwExtraExpanded, cssKwUltraExpanded, cssKwXxSmall, cssKwXSmall, cssKwSmall, cssKwLarge, cssKwXLarge,
  cssKwXxLarge, cssKwLarger, cssKwSmaller, cssKwStart, cssKwEnd, cssKwCenter, cssKwJustify, cssKwAccent,
  cssKwDot, cssKwBefore, cssKwAfter, cssKwFontSize, cssKwTextSize, cssKwMaxSize, cssKwInterWord,
  cssKwInterIdeograph, cssKwInterCluster, cssKwDistribute, cssKwKashida, cssKwTibetan, cssKwUnrestricted,
  cssKwSuppress, cssKwUnderline, cssKwOverline, cssKwLineThrough, cssKwBlink, cssKwCapitalize, cssKwUppercase,
  cssKwLowercase, cssKwPre, cssKwNowrap, cssKwPreWrap, cssKwPreLine, cssKwSeparate, cssKwShow, cssKwHide,
  cssKwOnce, cssKwCrosshair, cssKwDefault, cssKwPointer, cssKwMove, cssKwEResize, cssKwNeResize,
  cssKwNwResize, cssKwNResize, cssKwSeResize, cssKwSwResize, cssKwSResize, cssKwWResize, cssKwText, cssKwWait,
  cssKwHelp, cssKwInvert, cssKwIcon, cssKwCaption, cssKwSmallCaption, cssKwMenu, cssKwStatusBar,
  cssKwMessageBox, cssKwUnknown = 176,
};

// Pseudo-classes and pseudo-elements of a selector.
enum TCSSPseudoNumber : uint8_t {
  cssPseudoNone = 0, cssPseudoUnknown, cssPseudoFirstChild, cssPseudoLink, cssPseudoVisited, cssPseudoActive,
  cssPseudoHover, cssPseudoFocus, cssPseudoLang, cssPseudoFirstLine, cssPseudoFirstLetter, cssPseudoBefore,
  cssPseudoAfter
};

// The unit of a number: a length unit, percent, a number written without a unit (cssUnitNone), or a text
// after the number that is no unit (cssUnitNotLength).
enum TCSSUnit : uint8_t {
  cssUnitIn = 0, cssUnitCm, cssUnitMm, cssUnitPt, cssUnitPc, cssUnitPx, cssUnitEm, cssUnitEx, cssUnitPercent,
  cssUnitNone, cssUnitNotLength
};

// Colours are 32-bit Windows colour values: red in the low byte, then green, then blue. A colour written as
// "#..." or "rgb(...)" carries this flag besides; a system colour is this base plus the system colour index.
inline constexpr uint32_t cssExplicitColorFlag = 0x02000000;
inline constexpr uint32_t cssSystemColorBase = 0x80000000;

// The value of a CSS property (and of an HTML attribute converted to one), classified by kind.
enum TCSSValueKind : uint8_t {
  cssValueString = 0,   // quoted string, stored without its quotes
  cssValueKeyword,      // keyword of the table above
  cssValueColor,
  cssValueNumber,       // number and unit
  cssValueNumberPair,   // two numbers with their units (a background position: horizontal, vertical)
  cssValueListKeyword,  // keyword taken from the end of a list (cursor)
  cssValueUrl,          // text beginning with "url("
  cssValueRaw           // text of no other kind
};

struct TCSSPropertyValue {
  std::u16string text;  // as written (without its quotes for a string)
  TCSSValueKind kind = cssValueRaw;
  uint8_t keyword = 0;  // cssValueKeyword, cssValueListKeyword
  uint32_t color = 0;   // cssValueColor
  double number = 0;    // cssValueNumber
  uint8_t unit = cssUnitNotLength;
  double number2 = 0;   // cssValueNumberPair: the second number (number holds the first)
  uint8_t unit2 = cssUnitNotLength;
};

// The text as an ASCII name for the look-ups below; false for a text longer than 255 characters or holding
// a NUL or a character above U+007F, which no name of the tables has.
bool TryGetAsciiName(std::u16string_view text, std::string& name);

// Look-ups by name, without regard to case. Unknown names give the "unknown" number of their table.
TCSSAtRuleNumber GetCSSAtRuleSymbol(std::string_view name);
TCSSMediaTypeNumber GetCSSMediaTypeSymbol(std::string_view name);
TCSSPropertyNumber GetCSSPropertySymbol(std::string_view name);
TCSSShorthandNumber GetCSSShorthandSymbol(std::string_view name);
// False and cssKwUnknown for a name that is no keyword.
bool GetCSSKeywordSymbol(std::string_view name, TCSSKeywordNumber& keyword);
bool GetCSSKeywordSymbolW(std::u16string_view name, TCSSKeywordNumber& keyword);
// The code of a pseudo-class or pseudo-element name (without its colons); cssPseudoUnknown when unknown.
TCSSPseudoNumber GetCSSSelectorPseudo(std::u16string_view name);
// The colour of a colour name of the table (no cssExplicitColorFlag); false when the name is none.
bool GetCSSColorByName(std::u16string_view name, uint32_t& color);

// The table names (lower case); empty for numbers outside the tables.
const char* GetCSSPropertyName(int property);
const char* GetCSSShorthandName(int shorthand);
const char* GetCSSKeywordName(int keyword);
const char* GetCSSMediaTypeName(int mediaType);
const char* GetCSSAtRuleName(int atRule);

// Whether a property accepts the keyword: "inherit" always; an unknown property every keyword.
bool CSSPropertyAcceptsKeyword(int property, int keyword);

// Reads a number at position in a NUL-terminated text and advances past it: an optional "+" or "-", then
// digits with at most one ".". A second "." makes the read fail. False (position unchanged) when no number
// stands there.
bool PWideStrToFloat(const char16_t*& position, double& value);
// True when the text begins with a number; the unit is what follows it: nothing (cssUnitNone), "%", or one
// of in, cm, mm, pt, pc, px, em, ex in either case; anything else gives cssUnitNotLength while the result
// stays true. An empty text gives false and cssUnitNotLength.
bool PropertyStrValueToFloat(std::u16string_view text, double& value, uint8_t& unit);
// True when the text is a colour: "#" and 3 or 6 hexadecimal digits, "rgb(r, g, b)" with numbers or
// percentages (both carrying cssExplicitColorFlag), or a colour name of the table.
bool PropertyStrValueToColor(std::u16string_view text, uint32_t& color);

// The program's default style sheet (the CSS 2.1 sample style sheet for HTML 4) as 8-bit text, and as UTF-16
// converted from code page 1251.
std::string GetDefaultCSS();
std::u16string GetDefaultCSSWide();

}  // namespace vd
