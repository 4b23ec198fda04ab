// The legacy property set: unit conversions at 96 pixels per inch, colours, value forms, resolution of
// lengths, the derived font and inheritance.
#include <gtest/gtest.h>

#include <cmath>

#include "lib/richview/html/old_htmlStyle.h"
#include "tests/lib/richview/html/FixedFonts.h"

namespace vd::oldhtml {
namespace {

// Puts red in the lowest byte: bgr(0xAA, 0xBB, 0xCC) is 0xCCBBAA.
constexpr uint32_t bgr(uint32_t r, uint32_t g, uint32_t b) { return r | (g << 8) | (b << 16); }

class LegacyStyleTest : public ::testing::Test {};

TEST_F(LegacyStyleTest, FontSizeConversionAt96Ppi) {
  // Pixels convert as 16 * 72 / 96 = 12 points. The parent size matters to em, ex, per cent,
  // larger (10 * 1.25) and smaller (10 * 0.75), with an ex of half an em. Size words go by the
  // default size instead: medium is 1.2 * 12 = 14.4, and x-large is 24 even under a parent of 5.
  // An unreadable size gives the default 12, but an empty one gives 0.
  struct Case {
    const char* text;
    double parent;
    double points;
  } cases[] = {
      {"12pt", 10, 12},   {"16px", 10, 12},    {"16", 10, 12},       {"1in", 10, 72},     {"2.54cm", 10, 72},
      {"25.4mm", 10, 72}, {"1pc", 10, 12},     {"2em", 10, 20},      {"2ex", 10, 10},     {"150%", 10, 15},
      {"larger", 10, 12.5}, {"smaller", 10, 7.5}, {"xx-small", 10, 8}, {"x-small", 10, 10}, {"small", 10, 12},
      {"medium", 10, 14.4}, {"large", 10, 18}, {"x-large", 5, 24},   {"xx-large", 10, 36}, {"foo", 10, 12},
      {"1e2pt", 10, 12},  // "e" starts the unit, so "e2pt" is an unknown unit
      {"", 10, 0},        {" 9PT ", 10, 9},
  };
  // The import's default point size is 12.
  for (const Case& c : cases) EXPECT_NEAR(FontSizeConv(c.text, c.parent, 96, 12), c.points, 1e-9) << c.text;
}

TEST_F(LegacyStyleTest, LengthConversionAt96Ppi) {
  // The calls below pass an ex of 8 and an em of 16 pixels, so "3ex" is 24 and "2em" is 32. A per
  // cent is taken of base, and so is 0 when base is 0. A bare number counts pixels, unless
  // relative is set: then "3" with base 10 is 30. Fractions are rounded to the nearest pixel. The
  // fallback -7 is a value that no readable case yields, so it shows that the text was refused.
  struct Case {
    const char* text;
    bool relative;
    int base;
    int pixels;
  } cases[] = {
      {"1in", false, 0, 96},    {"2.54cm", false, 0, 96}, {"25.4mm", false, 0, 96}, {"12pt", false, 0, 16},
      {"10px", false, 0, 10},   {"1pc", false, 0, 16},    {"2em", false, 0, 32},    {"3ex", false, 0, 24},
      {"50%", false, 200, 100}, {"10%", false, 0, 0},     {"3", true, 10, 30},      {"3", false, 10, 3},
      {"abc", false, 0, -7},    {"auto", false, 0, -7},   {"-2px", false, 0, -2},   {"1.4px", false, 0, 1},
      {"1.6px", false, 0, 2},   {"1e99px", false, 0, -7},  // "e" starts the unit  {"99999999999px", false, 0,
                                                           // 1000000000},
  };
  for (const Case& c : cases)
    EXPECT_EQ(LengthConv(c.text, c.relative, c.base, -7, 8, 16, 96), c.pixels) << c.text;
}

TEST_F(LegacyStyleTest, CssColourKeywordsMatchTheCssTable) {
  struct Named {
    const char* name;
    uint32_t rgb;
  };
  // The included file holds only the initializers of this array, as pairs of a name and 0xRRGGBB.
  static constexpr Named kReference[] = {
#include "tests/lib/richview/html/data/cssColorCases.inc"
  };
  // Guards the loop below against a shortened reference list, which would pass unnoticed.
  ASSERT_EQ(std::size(kReference), 147u);
  for (const Named& n : kReference) {
    uint32_t color = 0;
    ASSERT_TRUE(ColorFromString(n.name, true, color)) << n.name;
    // The reference has red on top and the result has it at the bottom, so the bytes are swapped:
    // 0xFF8000 must come out as 0x0080FF. Named colours carry no kColorFlagRGB.
    EXPECT_EQ(color, bgr(n.rgb >> 16, (n.rgb >> 8) & 0xFF, n.rgb & 0xFF)) << n.name;
  }
  // The count is higher than 147 because the library also knows names that the CSS list lacks.
  EXPECT_EQ(ColorNameCount(), 176);
}

TEST_F(LegacyStyleTest, ColourTexts) {
  // Colours given by digits or rgb() carry kColorFlagRGB, named and system colours do not. Three
  // digits are doubled, so "abc" is AABBCC; digits after the sixth and text before the "#" are
  // ignored. In rgb() 50% is 127.5, rounded to 128, values are clamped to 0..255 and an unreadable
  // part is 0.
  struct Case {
    const char* text;
    bool requireHash;
    bool ok;
    uint32_t color;
  } cases[] = {
      {"#abc", true, true, kColorFlagRGB | bgr(0xAA, 0xBB, 0xCC)},
      {"#AaBbCc", true, true, kColorFlagRGB | bgr(0xAA, 0xBB, 0xCC)},
      {"abc", true, false, 0},
      {"abc", false, true, kColorFlagRGB | bgr(0xAA, 0xBB, 0xCC)},
      {"rgb(100%, 0, 50%)", true, true, kColorFlagRGB | bgr(255, 0, 128)},
      {"RGB(300, -5, x)", true, true, kColorFlagRGB | bgr(255, 0, 0)},
      {"rgb 1,2,3", true, false, 0},
      {"#1234567", true, true, kColorFlagRGB | bgr(0x12, 0x34, 0x56)},
      {"x#00ff00", true, true, kColorFlagRGB | bgr(0, 255, 0)},
      {"#12 ", true, true, kColorFlagRGB | bgr(0, 0x11, 0x22)},  // "1122" is RRGGBB 001122
      {"Grey", true, true, bgr(128, 128, 128)},
      {" grey ", true, true, bgr(128, 128, 128)},
      {"transparent", true, true, kColorNone},
      {"windowtext", true, true, kSystemColorBase + 8},
      {"AppWorkspace", true, true, kSystemColorBase + 12},
      {"scrollbar", true, true, kSystemColorBase + 0},
      // ThreeDHighlight is COLOR_3DHIGHLIGHT (20), ThreeDLightShadow COLOR_3DLIGHT (22).
      {"threedhighlight", true, true, kSystemColorBase + 20},
      {"threedlightshadow", true, true, kSystemColorBase + 22},
      {"", false, false, 0},
      {"   ", false, false, 0},
  };
  for (const Case& c : cases) {
    // The colour is compared only for accepted texts; what a refusal leaves in it is not laid down
    // here.
    uint32_t color = 0x12345;
    EXPECT_EQ(ColorFromString(c.text, c.requireHash, color), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(color, c.color) << c.text;
    }
  }
}

// The remembered last answer must not turn a refused text into a colour when only the hash rule differs.
TEST_F(LegacyStyleTest, ColourCacheKeepsTheHashRule) {
  uint32_t color = 0;
  // The order matters: the first call stores an accepted answer for "fed", the second asks for the
  // same text under the stricter rule, and the third shows that the refusal has not replaced the
  // colour.
  EXPECT_TRUE(ColorFromString("fed", false, color));
  EXPECT_FALSE(ColorFromString("fed", true, color));
  EXPECT_TRUE(ColorFromString("fed", false, color));
  EXPECT_EQ(color, kColorFlagRGB | bgr(0xFF, 0xEE, 0xDD));
}

TEST_F(LegacyStyleTest, CreateAndValueForms) {
  TProperties p{fixedFonts};
  // The raw value shows whether a property was set: an unset margin is IntNull, while GetProperty
  // turns that into a usable 0. Unset properties differ in kind, so z-index is an Integer from the
  // start and font-size is Unset.
  EXPECT_EQ(p.RawProperty(propMarginLeft).integer, IntNull);
  EXPECT_EQ(p.RawProperty(propZIndex).kind, TValue::Integer);
  EXPECT_EQ(p.RawProperty(propFontSize).kind, TValue::Unset);
  EXPECT_EQ(p.GetProperty(propMarginLeft).integer, 0);
  EXPECT_EQ(p.BackgroundColor, kColorNone);
  TProperties q{fixedFonts};
  // Serial grows with each object built, which tells a newer set from an older one.
  EXPECT_GT(q.Serial, p.Serial);

  p.SetPropertyValue(propColor, "abc");  // a CSS colour needs its "#": black
  EXPECT_EQ(p.RawProperty(propColor).integer, 0);
  // An unreadable background becomes no colour, while an unreadable text colour becomes black.
  p.SetPropertyValue(propBackgroundColor, "nonsense");
  EXPECT_EQ(uint32_t(p.RawProperty(propBackgroundColor).integer), kColorNone);
  p.SetPropertyValue(propColor, "#ff0000");
  EXPECT_EQ(uint32_t(p.RawProperty(propColor).integer), kColorFlagRGB | bgr(255, 0, 0));
  // The general border colour is written through to all four sides, and border-style below behaves
  // alike.
  p.SetPropertyValue(propBorderColor, "red");
  for (int i : {propBorderColor, propBorderTopColor, propBorderRightColor, propBorderBottomColor,
                propBorderLeftColor})
    EXPECT_EQ(uint32_t(p.RawProperty(i).integer), bgr(255, 0, 0)) << i;
  p.SetPropertyValue(propBorderStyle, "dashed");
  EXPECT_EQ(p.RawProperty(propBorderLeftStyle).text, "dashed");
  // A side set later overrides only itself; the general value and the other sides stay.
  p.SetPropertyValue(propBorderTopStyle, "none");
  EXPECT_EQ(p.RawProperty(propBorderStyle).text, "dashed");
  EXPECT_EQ(p.RawProperty(propBorderTopStyle).text, "none");
  p.SetPropertyValue(propVisibility, "hidden");
  EXPECT_EQ(p.RawProperty(propVisibility).integer, 1);
  p.SetPropertyValue(propVisibility, "collapse");
  EXPECT_EQ(p.RawProperty(propVisibility).integer, 1);
  p.SetPropertyValue(propTextTransform, "Uppercase");
  EXPECT_EQ(p.RawProperty(propTextTransform).integer, 1);
  // An unknown word here falls back to "normal", whereas an unknown font-variant leaves the
  // property unassigned.
  p.SetPropertyValue(propWordWrap, "anywhere");
  EXPECT_EQ(p.RawProperty(propWordWrap).text, "normal");
  p.SetPropertyValue(propFontVariant, "petite-caps");
  EXPECT_FALSE(p.IsAssigned(propFontVariant));
  p.SetPropertyByName("FONT-SIZE", "12pt");
  EXPECT_EQ(p.RawProperty(propFontSize).text, "12pt");
  // An unknown name is passed over without an exception, as style sheets may contain any property.
  p.SetPropertyByName("no-such-property", "1");
  // The first call fills the gap and stores the family in lower case; the second finds it assigned
  // and changes nothing.
  p.SetPropertyIfUnassigned(propFontFamily, TValue::ofText("ARIAL"));
  EXPECT_EQ(p.RawProperty(propFontFamily).text, "arial");
  p.SetPropertyIfUnassigned(propFontFamily, TValue::ofText("Other"));
  EXPECT_EQ(p.RawProperty(propFontFamily).text, "arial");
}

TEST_F(LegacyStyleTest, DerivedQueries) {
  TProperties p{fixedFonts};
  int align = -1;
  // The result tells whether an alignment is set at all, and only then is the argument meaningful.
  EXPECT_FALSE(p.GetTextAlign(align));
  p.SetPropertyValue(propTextAlign, "Center");
  EXPECT_TRUE(p.GetTextAlign(align));
  EXPECT_EQ(align, 2);
  // "none" does not store a value but takes the earlier "Center" away.
  p.SetPropertyValue(propTextAlign, "none");
  EXPECT_FALSE(p.GetTextAlign(align));
  EXPECT_FALSE(p.IsAssigned(propTextAlign));

  EXPECT_FALSE(p.GetVerticalAlign(align));
  p.SetPropertyValue(propVerticalAlign, "text-top");
  EXPECT_TRUE(p.GetVerticalAlign(align));
  EXPECT_EQ(align, 1);
  EXPECT_EQ(p.GetDirection(), 1);
  p.SetPropertyValue(propDirection, "RTL");
  EXPECT_EQ(p.GetDirection(), 2);
  // The argument is the default to return. 5 differs from the 7 of "square", so the two outcomes
  // cannot be confused.
  EXPECT_EQ(p.GetListStyleType(5), 5);
  p.SetPropertyValue(propListStyleType, "square");
  EXPECT_EQ(p.GetListStyleType(5), 7);
  p.SetPropertyValue(propListStyleType, "Square");  // exact words only
  EXPECT_EQ(p.GetListStyleType(5), 5);
  // A word the import does not know keeps the default, never a marker of none.
  for (const char* unknown : {"bullet", "dash", "lower-greek", "'-'", ""}) {
    p.SetPropertyValue(propListStyleType, unknown);
    EXPECT_EQ(p.GetListStyleType(5), 5) << unknown;
  }

  EXPECT_FALSE(p.HasBorder());
  EXPECT_EQ(p.GetBorderColor(), kColorNone);
  // A single side with a visible style is enough for a border.
  p.SetPropertyValue(propBorderBottomStyle, "solid");
  EXPECT_TRUE(p.HasBorder());
  EXPECT_EQ(p.GetBorderStyle(), 1);
  // The colour is found on the top side although only the bottom has a style, so the search for it
  // does not depend on the styles.
  p.SetPropertyValue(propBorderTopColor, "#0000ff");
  EXPECT_EQ(p.GetBorderColor(), kColorFlagRGB | bgr(0, 0, 255));
  EXPECT_EQ(p.GetBackgroundColor(), kColorNone);
  p.SetPropertyValue(propBackgroundColor, "#00ff00");
  EXPECT_EQ(p.GetBackgroundColor(), kColorFlagRGB | bgr(0, 255, 0));
  // The BackgroundColor field is kept apart from the property and takes its value over in this
  // call.
  p.UpdateBackgroundColor();
  EXPECT_EQ(p.BackgroundColor, kColorFlagRGB | bgr(0, 255, 0));
}

TEST_F(LegacyStyleTest, ResolvedLengths) {
  TProperties p{fixedFonts};
  p.SetPropertyValue(propMarginLeft, "auto");
  p.SetPropertyValue(propMarginRight, "10%");
  p.SetPropertyValue(propPaddingLeft, "2em");
  // Auto is a marker, not a length, so callers have to test for it before they calculate.
  EXPECT_EQ(p.GetLength(propMarginLeft), Auto);
  EXPECT_EQ(p.GetLength(propMarginRight), 0);  // the per-cent base of margins is 0
  EXPECT_EQ(p.GetLength(propPaddingLeft), 2 * p.EmSize);

  p.SetPropertyValue(propBorderTopWidth, "thick");
  // A width counts only if its own side has a visible style; once the style is set, the same
  // "thick" gives 6.
  EXPECT_EQ(p.GetLength(propBorderTopWidth), 0);  // no top border style
  p.SetPropertyValue(propBorderTopStyle, "solid");
  EXPECT_EQ(p.GetLength(propBorderTopWidth), 6);
  p.SetPropertyValue(propBorderBottomStyle, "double");
  EXPECT_EQ(p.GetLength(propBorderBottomWidth), 4);  // unset width, visible style
  p.SetPropertyValue(propBorderBottomWidth, "3px");
  EXPECT_EQ(p.MaxBorderWidth(), 6);

  // An unset width is 0 and only a written "auto" gives Auto, whereas an unset top is Auto by
  // itself.
  EXPECT_EQ(p.GetLength(propWidth), 0);
  p.SetPropertyValue(propWidth, "auto");
  EXPECT_EQ(p.GetLength(propWidth), Auto);
  EXPECT_EQ(p.GetLength(propTop), Auto);
  p.SetPropertyValue(propHeight, "50%");
  p.SetPropertyValue(propPaddingTop, "5px");
  // 50% of the base 400 is 200; from it go the top padding of 5, the top border of 6 and the
  // bottom border of 3, which leaves 186.
  EXPECT_EQ(p.GetLength(propHeight), 200 - 5 - 6 - 3);
  EXPECT_EQ(uint32_t(p.GetLength(propBackgroundColor)), kColorNone);

  struct Case {
    uint8_t symbol;
    int margin;
  } cases[] = {{tsP, 8}, {tsBODY, 8}, {tsUL, 8}, {tsBLOCKQUOTE, 16}, {tsDIV, 0}};
  for (const Case& c : cases) {
    TProperties e{fixedFonts};
    e.Tag.symbol = c.symbol;
    // AutoParagraph stands for the margin that the element has by default, so the result depends
    // on the tag symbol: 16 for BLOCKQUOTE and none for DIV.
    e.SetProperty(propMarginTop, TValue::ofInt(AutoParagraph));
    EXPECT_EQ(e.GetLength(propMarginTop), c.margin) << int(c.symbol);
  }
  TProperties m{fixedFonts};
  m.SetProperty(propMarginTop, TValue::ofInt(-5));
  // Negative margins are cut off at 0.
  EXPECT_EQ(m.GetLength(propMarginTop), 0);
  m.SetPropertyValue(propMarginBottom, "50%");
  // The per-cent base of the bottom margin is 400, not 0 as for the right margin above.
  EXPECT_EQ(m.GetLength(propMarginBottom), 200);
}

TEST_F(LegacyStyleTest, FontFromValues) {
  TProperties p{fixedFonts};
  // The names are tried in order: the first is not installed, so the generic monospace is used,
  // which stands for Courier New.
  p.SetPropertyValue(propFontFamily, "'No Such Face', monospace");
  p.SetProperty(propFontSize, TValue::ofReal(12));
  p.SetPropertyValue(propFontWeight, "700");
  p.SetPropertyValue(propFontStyle, "Oblique");
  p.SetPropertyValue(propTextDecoration, "overline");
  p.SetPropertyValue(propLineHeight, "1.5");
  p.SetPropertyValue(propVerticalAlign, "super");
  p.SetPropertyValue(propLetterSpacing, "2px");
  const TMyFont& font = p.GetFont();
  EXPECT_EQ(font.family, "Courier New");
  // 12 points are 16 pixels at 96 per inch. As in Windows fonts, the negative sign means the
  // height of the characters and not of the cell.
  EXPECT_EQ(font.height, -16);
  EXPECT_EQ(font.style, fsBold | fsItalic);
  EXPECT_EQ(p.EmSize, 16);
  EXPECT_EQ(p.ExSize, 8);
  // A line height without a unit multiplies the font size: 1.5 * 16 = 24.
  EXPECT_EQ(font.lineHeight, 24);
  const TFontInfo& info = p.GetFontInfo();
  EXPECT_EQ(info.fontName, "Courier New");
  EXPECT_DOUBLE_EQ(info.size, 12);
  // The overline appears here and not in font.style, which holds bold and italic alone.
  EXPECT_EQ(info.styleEx, 1);
  EXPECT_EQ(info.vShift, 45);
  EXPECT_EQ(info.charSpacing, 2);
  EXPECT_EQ(&p.GetFont(), &font);  // built once

  // Every character of the fixed fonts is equally wide, and the letter spacing of 2 in info is not
  // added to the result.
  EXPECT_EQ(GetTextWidth(fixedFonts, "abc", info), 3 * font.aveCharWidth);

  TProperties none{fixedFonts};
  none.SetPropertyValue(propFontFamily, "Nothing, Installed");
  // If no name of the list is installed the family stays empty, and no substitute is chosen here.
  EXPECT_EQ(none.GetFont().family, "");
  TProperties symbol{fixedFonts};
  symbol.SetPropertyValue(propFontFamily, "Symbol");
  EXPECT_EQ(symbol.GetFont().charset, kSymbolCharset);

  std::string list = " \"Times\" , serif,x";
  // Each call cuts the first name off the list it is given, without its quotes and blanks, and
  // replaces a generic name such as serif by a real one. A caller can therefore loop until the
  // list is empty.
  EXPECT_EQ(NextFontName(list), "Times");
  EXPECT_EQ(NextFontName(list), "Times New Roman");
  EXPECT_EQ(NextFontName(list), "x");
  EXPECT_EQ(list, "");
}

TEST_F(LegacyStyleTest, Inheritance) {
  TProperties span{fixedFonts};
  span.Tag.name = "SPAN";
  span.SetPropertyValue(propBackgroundColor, "#ff0000");
  span.SetPropertyValue(propBorderStyle, "solid");
  span.SetPropertyValue(propBorderLeftColor, "#00ff00");
  span.SetPropertyValue(propMarginLeft, "5px");
  span.SetPropertyValue(propColor, "#0000ff");
  TProperties child{fixedFonts};
  // A SPAN hands on its background and the borders of its sides, so that text nested inside it
  // still shows them, but not its margin. Its colour is not assigned to the child either, unlike
  // that of the DIV below.
  child.Inherit(&span);
  EXPECT_EQ(uint32_t(child.RawProperty(propBackgroundColor).integer), kColorFlagRGB | bgr(255, 0, 0));
  EXPECT_EQ(uint32_t(child.RawProperty(propBorderLeftColor).integer), kColorFlagRGB | bgr(0, 255, 0));
  EXPECT_EQ(child.RawProperty(propBorderStyle).kind, TValue::Unset);  // border-style itself never
  EXPECT_EQ(child.RawProperty(propBorderTopStyle).text, "solid");
  EXPECT_EQ(child.RawProperty(propMarginLeft).integer, IntNull);
  EXPECT_FALSE(child.IsAssigned(propColor));

  TProperties div{fixedFonts};
  div.Tag.name = "DIV";
  div.SetPropertyValue(propBackgroundColor, "#ff0000");
  div.SetPropertyValue(propTextAlign, "right");
  div.SetPropertyValue(propColor, "#0000ff");
  div.Charset = 177;
  div.Title = "t";
  div.EmSize = 21;
  TProperties fromDiv{fixedFonts};
  fromDiv.Inherit(&div);
  // A DIV keeps its background to itself, while alignment, colour, charset and title pass to the
  // child.
  EXPECT_EQ(fromDiv.RawProperty(propBackgroundColor).kind, TValue::Unset);
  EXPECT_EQ(fromDiv.RawProperty(propTextAlign).text, "right");
  EXPECT_EQ(uint32_t(fromDiv.RawProperty(propColor).integer), kColorFlagRGB | bgr(0, 0, 255));
  EXPECT_EQ(fromDiv.Charset, 177);
  EXPECT_EQ(fromDiv.Title, "t");
  // The ex size is half the inherited em size in whole pixels: 21 / 2 = 10.
  EXPECT_EQ(fromDiv.ExSize, 10);

  // Only the name changes, so the missing alignment below is due to the tag: a TABLE does not pass
  // text-align to its content.
  div.Tag.name = "TABLE";
  TProperties fromTable{fixedFonts};
  fromTable.Inherit(&div);
  EXPECT_EQ(fromTable.RawProperty(propTextAlign).kind, TValue::Unset);
  fromTable.Inherit(nullptr);  // nothing happens
}

TEST_F(LegacyStyleTest, CharsetAndCodePage) {
  TProperties p{fixedFonts};
  // Setting a charset also sets the matching code page, so the two need not be set separately.
  p.SetCharset(204);
  EXPECT_EQ(p.Charset, 204);
  EXPECT_EQ(p.CodePage, 1251);
  p.SetCharset(177);
  EXPECT_EQ(p.CodePage, 1255);
  p.SetCharset(kDefaultCharset);  // the system's (1252 here)
  EXPECT_EQ(p.Charset, 1);
  EXPECT_EQ(p.CodePage, 1252);
  // UTF-8 is chosen by code page, together with a MimeCharset of its own.
  p.SetUTF8();
  EXPECT_EQ(p.CodePage, 65001);
  EXPECT_EQ(p.MimeCharset, 27);
  p.SetCharset(31);
  // A charset set after SetUTF8 decides the code page again, so the last call wins.
  EXPECT_EQ(p.CodePage, 1250);
}

}  // namespace
}  // namespace vd::oldhtml
