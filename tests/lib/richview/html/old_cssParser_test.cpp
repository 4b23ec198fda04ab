// The legacy CSS reader: STYLE element content into the sheet, style attributes into a property set, and
// the shorthand expansion.
#include <gtest/gtest.h>

#include "lib/richview/html/old_cssParser.h"
#include "lib/richview/html/old_htmlStyle.h"
#include "lib/richview/html/old_styleList.h"
#include "tests/lib/richview/html/FixedFonts.h"

namespace vd::oldhtml {
namespace {

// Feeds short style sheets and style attributes to the legacy CSS reader and checks which raw
// property values come out. The fixture's read() runs DoStyle into one sheet per test, so rules
// from successive reads pile up there until Clear() is called. Its text() and integer() helpers
// then look a rule up by selector. Inline styles take the other path, through ParsePropertyStr
// into a separate property set, and SplitValue is checked on its own.
class LegacyCssParserTest : public ::testing::Test {
 protected:
  // Reads a STYLE element's content followed by its closing tag and some text; returns what follows.
  std::u16string read(std::u16string css, bool* result = nullptr) {
    // DoStyle moves p forward inside css, so the string must stay unchanged until the return
    // copies what is left. A result of "after" shows that the closing tag was consumed and nothing
    // beyond it.
    css += u"</STYLE>after";
    const char16_t* p = css.c_str();
    const bool r = DoStyle(p, sheet);
    if (result) *result = r;
    return std::u16string(p);
  }
  std::string text(std::string_view selector, int prop) {
    // An absent rule gives a marker text, which keeps it distinct from a rule whose property text
    // is empty.
    const TProperties* rule = sheet.Find(selector);
    return rule ? rule->RawProperty(prop).text : std::string("<no rule>");
  }
  int32_t integer(std::string_view selector, int prop) {
    const TProperties* rule = sheet.Find(selector);
    // An absent rule gives -1, which differs from the literal numbers the tests expect.
    return rule ? rule->RawProperty(prop).integer : -1;
  }
  TStyleList sheet{fixedFonts};
};

TEST_F(LegacyCssParserTest, BoxExpansion) {
  // Missing sides are copied from the ones given: with "1px 2px 3px" the left side takes the right
  // one's 2px. A fifth value is dropped.
  struct Case {
    const char* value;
    const char* top;
    const char* right;
    const char* bottom;
    const char* left;
  } cases[] = {
      {"1px", "1px", "1px", "1px", "1px"},
      {"1px 2px", "1px", "2px", "1px", "2px"},
      {"1px 2px 3px", "1px", "2px", "3px", "2px"},
      {"1px 2px 3px 4px", "1px", "2px", "3px", "4px"},
      {"1px 2px 3px 4px 5px", "1px", "2px", "3px", "4px"},
  };
  for (const Case& c : cases) {
    TProperties p{fixedFonts};
    std::u16string style = u"margin: ";
    for (const char* k = c.value; *k; ++k) style.push_back(char16_t(*k));
    ParsePropertyStr(style, p);
    EXPECT_EQ(p.RawProperty(propMarginTop).text, c.top) << c.value;
    EXPECT_EQ(p.RawProperty(propMarginRight).text, c.right) << c.value;
    EXPECT_EQ(p.RawProperty(propMarginBottom).text, c.bottom) << c.value;
    EXPECT_EQ(p.RawProperty(propMarginLeft).text, c.left) << c.value;
  }
  // Two values set top and bottom, then right and left, so "red blue" makes the left border blue.
  // Colours hold red in the low byte: red is 0x0000FF and blue 0xFF0000.
  read(u"P { padding: 1px 2px; border-style: solid none; border-color: red blue; border-width: 3px }");
  EXPECT_EQ(text("P", propPaddingLeft), "2px");
  EXPECT_EQ(text("P", propBorderTopStyle), "solid");
  EXPECT_EQ(text("P", propBorderRightStyle), "none");
  // Besides the four sides, the shorthand's own property is filled, here with the first of the two
  // values.
  EXPECT_EQ(text("P", propBorderStyle), "solid");
  EXPECT_EQ(integer("P", propBorderTopColor), 0x0000FF);
  EXPECT_EQ(integer("P", propBorderLeftColor), 0xFF0000);
  EXPECT_EQ(text("P", propBorderBottomWidth), "3px");
}

TEST_F(LegacyCssParserTest, FontShorthand) {
  read(u"P { font: bold italic 12px/1.5 Arial } H1 { font: 450 small-caps 10pt Verdana, serif }");
  EXPECT_EQ(text("P", propFontWeight), "bold");
  EXPECT_EQ(text("P", propFontStyle), "italic");
  EXPECT_EQ(text("P", propFontSize), "12px");
  // The slash separates the size from the line height and is not stored: "12px/1.5" leaves 12px
  // and 1.5.
  EXPECT_EQ(text("P", propLineHeight), "1.5");
  EXPECT_EQ(text("P", propFontFamily), "Arial");
  EXPECT_FALSE(sheet.Find("H1")->IsAssigned(propFontWeight));  // 450 is no weight
  EXPECT_EQ(text("H1", propFontVariant), "small-caps");
  EXPECT_EQ(text("H1", propFontFamily), "serif");  // each family part on its own: the last one stays
  // The same expansion works for a style attribute, and 700 is taken as a weight where 450 above
  // is not.
  TProperties p{fixedFonts};
  ParsePropertyStr(u"font: 700 x-large Tahoma", p);
  EXPECT_EQ(p.RawProperty(propFontWeight).text, "700");
  EXPECT_EQ(p.RawProperty(propFontSize).text, "x-large");
}

TEST_F(LegacyCssParserTest, BorderShorthands) {
  read(u"P { border: 2px solid red } DIV { border-top: 1px dotted #00f }");
  // The loop relies on the side width constants being consecutive from top to left.
  for (int i = propBorderTopWidth; i <= propBorderLeftWidth; ++i) EXPECT_EQ(text("P", i), "2px");
  EXPECT_EQ(text("P", propBorderStyle), "solid");
  EXPECT_EQ(text("P", propBorderLeftStyle), "solid");
  EXPECT_EQ(integer("P", propBorderColor), 0x0000FF);
  EXPECT_EQ(integer("P", propBorderRightColor), 0x0000FF);
  EXPECT_EQ(text("DIV", propBorderTopWidth), "1px");
  EXPECT_EQ(text("DIV", propBorderTopStyle), "dotted");
  // A hex colour carries 0x02 in its top byte, which the named red above does not. "#00f" widens
  // to 0000FF, and with red in the low byte that reads 0xFF0000 plus the marker.
  EXPECT_EQ(integer("DIV", propBorderTopColor), 0x02FF0000);
  // A shorthand for one side must leave the other sides unassigned.
  EXPECT_FALSE(sheet.Find("DIV")->IsAssigned(propBorderLeftWidth));
}

TEST_F(LegacyCssParserTest, BackgroundShorthand) {
  read(u"P { background: red no-repeat left top fixed url(a.png) }");
  EXPECT_EQ(integer("P", propBackgroundColor), 0x0000FF);
  EXPECT_EQ(text("P", propBackgroundRepeat), "no-repeat");
  // The later position word is stored before the earlier one, each followed by a space, so "left
  // top" becomes "top left ". The same order explains "3) 2 " below.
  EXPECT_EQ(text("P", propBackgroundPosition), "top left ");
  EXPECT_EQ(text("P", propBackgroundAttachment), "fixed");
  EXPECT_EQ(text("P", propBackgroundImage), "url(a.png)");
  // White space and commas split inside the brackets too: "rgb(1" is the colour (it does not read), the
  // next pieces are position words.
  read(u"DIV { background: rgb(1, 2, 3) }");
  EXPECT_EQ(uint32_t(integer("DIV", propBackgroundColor)), kColorNone);
  EXPECT_EQ(text("DIV", propBackgroundPosition), "3) 2 ");
  read(u"UL { list-style: square url(b.gif) }");
  EXPECT_EQ(text("UL", propListStyleType), "square");
  EXPECT_EQ(text("UL", propListStyleImage), "url(b.gif)");
}

TEST_F(LegacyCssParserTest, InlineStyles) {
  TProperties p{fixedFonts};
  // The string packs several irregular forms together: "=" in place of ":", a piece with no
  // separator, empty declarations and line breaks around a value. The bad pieces are skipped
  // without harming their neighbours, and values come out in lower case.
  ParsePropertyStr(u"COLOR: #FF0000; Text-Align: CENTER; nothing here; width = 10PX\r\n;;  ;height:\n5px", p);
  EXPECT_EQ(uint32_t(p.RawProperty(propColor).integer), 0x020000FFu);
  EXPECT_EQ(p.RawProperty(propTextAlign).text, "center");
  EXPECT_EQ(p.RawProperty(propWidth).text, "10px");
  EXPECT_EQ(p.RawProperty(propHeight).text, "5px");
  TProperties empty{fixedFonts};
  ParsePropertyStr(u"", empty);
  // Separators alone must assign nothing, which the loop checks for each property.
  ParsePropertyStr(u":::;;;=", empty);
  for (int i = 0; i < kPropCount; ++i) EXPECT_FALSE(empty.IsAssigned(i)) << i;
}

TEST_F(LegacyCssParserTest, RulesAndSelectors) {
  bool result = false;
  EXPECT_EQ(read(u"<!-- H1, .Note { color: red } DIV P { text-align: right } * { z-index: 2 } -->", &result),
            u"after");
  EXPECT_TRUE(result);
  EXPECT_EQ(integer("H1", propColor), 0x0000FF);
  EXPECT_EQ(integer(".Note", propColor), 0x0000FF);
  EXPECT_EQ(text("DIV", propTextAlign), "right");  // the first part stands for the rule
  EXPECT_EQ(sheet.Find("P"), nullptr);
  // The universal selector is stored under an empty name.
  EXPECT_EQ(integer("", propZIndex), 2);
  EXPECT_EQ(text("H1", propColor), "");  // names and values keep their case; colours are numbers

  // An unknown property is skipped up to its semicolon, and the declaration after it still counts.
  read(u"P { unknown-thing: 1; color: blue; }");
  EXPECT_EQ(integer("P", propColor), 0xFF0000);

  // Blank content makes DoStyle return false, yet the pointer still moves past the closing tag.
  EXPECT_EQ(read(u"   ", &result), u"after");
  EXPECT_FALSE(result);
  const char16_t* none = nullptr;
  EXPECT_FALSE(DoStyle(none, sheet));
}

TEST_F(LegacyCssParserTest, AtRules) {
  // Skipping an at-rule has to match nested braces, or the inner "}" would end it too early.
  // "@font-face;" has no block and ends at its semicolon, so B is read as an ordinary rule.
  read(u"@page { margin: 1in; @nested { a { b } } } @font-face; B { color: red }");
  EXPECT_EQ(sheet.Find("@page"), nullptr);
  EXPECT_EQ(sheet.Find("margin"), nullptr);
  EXPECT_EQ(integer("B", propColor), 0x0000FF);
  // "@media" alone is the at-keyword: the medium name reads as the selector of an ordinary rule.
  sheet.Clear();
  read(u"@media screen { P { color: red } }");
  EXPECT_EQ(sheet.Find("P"), nullptr);
  EXPECT_EQ(integer("screen", propColor), 0x0000FF);
  // A keyword that names the screen has its block read.
  sheet.Clear();
  read(u"@screen-only { P { color: red } I { color: blue } } B { color: lime }");
  EXPECT_EQ(integer("P", propColor), 0x0000FF);
  EXPECT_EQ(integer("I", propColor), 0xFF0000);
  EXPECT_EQ(integer("B", propColor), 0x00FF00);
}

TEST_F(LegacyCssParserTest, CommentsAndCutValues) {
  read(u"/* one */ P /* two */ { /* three */ color /* four */ : red }");
  EXPECT_EQ(integer("P", propColor), 0x0000FF);
  sheet.Clear();
  // An unclosed comment must not swallow the whole sheet: the rule after the line break is still
  // read, and in the next case the one after a "}".
  read(u"/* never closed\nB { color: red }");
  EXPECT_EQ(integer("B", propColor), 0x0000FF);
  sheet.Clear();
  read(u"/* never closed } I { color: red }");
  EXPECT_EQ(integer("I", propColor), 0x0000FF);
  sheet.Clear();
  EXPECT_EQ(read(u"/* never closed at all"), u"after");
  sheet.Clear();
  // A value ends at "<": the declaration cut by the closing tag keeps what came before it.
  EXPECT_EQ(read(u"P { color: red"), u"after");
  EXPECT_EQ(integer("P", propColor), 0x0000FF);
}

TEST_F(LegacyCssParserTest, DeepNestingDoesNotRecurse) {
  std::u16string css = u"@page ";
  // With 200,000 levels, a reader making one call per brace could exhaust the stack. Finding B
  // afterwards shows that the braces were matched to the end.
  css.append(200000, u'{');
  css += u"x";
  css.append(200000, u'}');
  css += u" B { color: red }";
  EXPECT_EQ(read(css), u"after");
  EXPECT_EQ(integer("B", propColor), 0x0000FF);
}

TEST_F(LegacyCssParserTest, SplitValue) {
  // The limit is the highest index, not the count: with 3, "a b c d e" yields four parts and drops
  // "e". Quoted text stays whole with its quotes, and an open quote runs to the end. Brackets
  // protect a slash but not a comma or blank.
  struct Case {
    const char16_t* value;
    int max;
    std::vector<std::u16string> parts;
  } cases[] = {
      {u"  a  b ", 6, {u"a", u"b"}},
      {u"a,b , c", 6, {u"a", u"b", u"c"}},
      {u"12px/1.5 Arial", 6, {u"12px", u"/1.5", u"Arial"}},
      {u"url(a/b) x", 6, {u"url(a/b)", u"x"}},
      {u"'Times New Roman', \"A \"\"B\"\"\"", 6, {u"'Times New Roman'", u"\"A \"\"B\"\"\""}},
      {u"rgb(1, 2, 3)", 6, {u"rgb(1", u"2", u"3)"}},
      {u"a b c d e", 3, {u"a", u"b", u"c", u"d"}},
      {u"", 6, {}},
      {u"'open", 6, {u"'open"}},
  };
  for (const Case& c : cases) {
    std::vector<std::u16string> parts;
    // Starting at -1 keeps an unwritten count from passing as the 0 expected for an empty value.
    int count = -1;
    SplitValue(c.value, parts, c.max, count);
    ASSERT_EQ(count, static_cast<int>(c.parts.size()));
    for (int i = 0; i < count; ++i) EXPECT_EQ(parts[i], c.parts[i]);
  }
}

}  // namespace
}  // namespace vd::oldhtml
