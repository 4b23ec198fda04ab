/*
 * Checks the CSS reader from the smallest piece to the largest: single values, declaration blocks,
 * shorthands, sets, selectors, whole style sheets, and finally real sheets against results
 * prepared with tinycss2. Most tests follow one path: a UTF-8 literal is turned into UTF-16,
 * parsed, and the result is turned back into a short description or into written CSS, which is
 * compared with a string from a table. The parsers take a position by reference and move it on, so
 * the text they read has to stay alive in a variable meanwhile. Writing takes two steps, WriteTo
 * first and then reading the text out of the same object's builder. The comparison with tinycss2
 * needs rule ids and orders that grow while reading, since the list itself is sorted by
 * specificity.
 */
#include "lib/text/cssReader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "lib/common/vdCharCollections.h"
#include "lib/text/htmlCommons.h"
#include "tests/lib/text/TextTestData.h"

namespace vd {
namespace {

using test::U;
using test::W;

// The set read from a declaration block.
std::unique_ptr<TCSSPropertySet> block(std::string_view css, bool withoutBraces = false) {
  auto set = std::make_unique<TCSSPropertySet>();
  // Held in a variable because position points into it; a temporary from W would be gone before
  // Parse runs.
  const std::u16string text = W(css);
  const char16_t* position = text.c_str();
  // The answer of Parse is ignored, as callers compare the set itself: a block that could not be
  // read shows up as an empty one.
  set->Parse(position, withoutBraces);
  return set;
}

std::string written(const TCSSPropertySet& set, bool indent = false, bool withoutBraces = false) {
  // With nullptr the text goes to the set's own builder, from which the next line takes it. The
  // same object may be written several times in one test, and text of an earlier call must not
  // turn up in a later one.
  set.WriteTo(nullptr, indent, withoutBraces);
  return U(set.Builder().GetText(true));
}

std::string written(const TCSSStyleList& list, bool withStyleTag = false) {
  // As for sets, WriteTo has to come first, since the builder holds the text just once it has run.
  list.WriteTo(nullptr, withStyleTag);
  return U(list.Builder().GetText(true));
}

std::string written(const TCSSSelector& selector) {
  selector.WriteTo(nullptr);
  return U(selector.Builder().GetText(true));
}

// A property's value in a short form: the kind's letter, then what the kind carries, then the text.
//   s"text"  k<keyword>  c<hex colour>  n<number><unit>  p<number><unit>,<number><unit>  l<keyword>  u  r
std::string describe(const TCSSPropertyValue& v) {
  // Indexed by the unit number, so the order must follow the unit constants. The last two entries
  // are the bare number, shown as nothing, and cssUnitNotLength, shown as "?": "5foo" is described
  // as n5?.
  static const char* const kUnits[] = {"in", "cm", "mm", "pt", "pc", "px", "em", "ex", "%", "", "?"};
  const auto number = [](double n, uint8_t unit) {
    // std::to_string writes six decimals, so the zeros at the end are cut: 1.5 goes from
    // "1.500000" to "1.5". For 10 the cut stops at the point, which keeps the zero before it, and
    // the next line removes the point.
    std::string text = std::to_string(n);
    text.erase(text.find_last_not_of('0') + 1);
    if (text.back() == '.') text.pop_back();
    return text + (unit <= cssUnitNotLength ? kUnits[unit] : "!");
  };
  std::string d;
  switch (v.kind) {
    case cssValueString: d = "s"; break;
    case cssValueKeyword: d = std::string("k") + GetCSSKeywordName(v.keyword); break;
    case cssValueColor: {
      char hex[16];
      // Eight digits keep the flag byte visible: #fff reads c02FFFFFF, while the name red reads
      // c000000FF.
      std::snprintf(hex, sizeof hex, "c%08X", v.color);
      d = hex;
      break;
    }
    case cssValueNumber: d = "n" + number(v.number, v.unit); break;
    case cssValueNumberPair: d = "p" + number(v.number, v.unit) + "," + number(v.number2, v.unit2); break;
    case cssValueListKeyword: d = std::string("l") + GetCSSKeywordName(v.keyword); break;
    case cssValueUrl: d = "u"; break;
    default: d = "r"; break;
  }
  return d + " " + U(v.text);
}

// The set's properties as "name=description" lines, "!" marking important ones.
std::string describe(const TCSSPropertySet& set) {
  std::string d;
  // Lines follow the order of the set, so expected texts also pin that order: known properties by
  // number, then unknown ones as they came.
  for (int i = 0; i < set.Count(); ++i) {
    const TCSSProperty& p = set.Property(i);
    d += p.name + (p.important ? "!=" : "=") + describe(p.value) + "\n";
  }
  return d;
}

std::string valueOf(const TCSSPropertySet& set, int number) {
  // "(none)" matches no description, so a property that is missing by mistake fails instead of
  // passing as empty. For cssPropUnknown this would describe just the first of the unknown
  // properties.
  const int index = set.Find(number);
  return index < 0 ? "(none)" : describe(set.Property(index).value);
}

// ---- Property values ----------------------------------------------------------------------------------------

TEST(cssReaderValues, ClassifiesValuesByProperty) {
  // The expected text is the kind with its data, a space, and then the value's own text. A value
  // can therefore be read one way and still be kept as written: AUTO gives the keyword auto and
  // the text AUTO.
  struct Case {
    int property;
    std::string text;
    std::string expected;
    const char* why;
  };
  // The property decides the reading, so the same text appears under several of them: "red" is a
  // colour for color, plain text for width and again a colour for an unknown property. For
  // background-position the horizontal part comes first whatever the order of the words: in
  // "center left", left gives 0% across and center is left with 50% down. What fits no kind stays
  // raw text and is not lost.
  const Case cases[] = {
      {cssPropWidth, "12", "n12px 12", "a plain number becomes px"},
      {cssPropLineHeight, "12", "n12 12", "except for line-height, where it is a factor"},
      {cssPropWidth, "1.5em", "n1.5em 1.5em", ""},
      {cssPropWidth, "5foo", "n5? 5foo", "a number with no known unit is still a number"},
      {cssPropWidth, "auto", "kauto auto", ""},
      {cssPropWidth, "AUTO", "kauto AUTO", "keywords in any case, the text as written"},
      {cssPropWidth, "red", "r red", "width takes no colour"},
      {cssPropColor, "red", "c000000FF red", ""},
      {cssPropColor, "#fff", "c02FFFFFF #fff", ""},
      {cssPropColor, "rgb(255, 0, 0)", "c020000FF rgb(255, 0, 0)", "spaces inside brackets make no list"},
      {cssPropColor, "12", "r 12", "color takes no number"},
      {cssPropColor, "transparent", "r transparent", "a keyword color does not accept"},
      {cssPropColor, "inherit", "kinherit inherit", "inherit is always accepted"},
      {cssPropDisplay, "block", "kblock block", ""},
      {cssPropDisplay, "bold", "r bold", "a keyword of another property"},
      {cssPropBackgroundColor, "transparent", "ktransparent transparent", ""},
      {cssPropBackgroundImage, "url(a.png)", "u url(a.png)", ""},
      {cssPropBackgroundImage, "URL('a b.png')", "u URL('a b.png')", "quotes and spaces inside"},
      {cssPropWidth, "url(a.png)", "r url(a.png)", "width holds no URL"},
      {cssPropContent, "\"x y\"", "s x y", "a string loses its quotes"},
      {cssPropContent, "'it''s'", "r 'it''s'", "two strings stay text"},
      {cssPropContent, "'a\"b'", "s a\"b", ""},
      {cssPropQuotes, "\"<\" \">\"", "r \"<\" \">\"", ""},
      {cssPropFontFamily, "\"Times New Roman\", serif", "s \"Times New Roman\", serif",
       "font-family keeps them"},
      {cssPropFontFamily, "Arial, serif", "r Arial, serif", ""},
      {cssPropCursor, "url(a.cur), pointer", "lpointer url(a.cur), pointer", "the keyword at the end"},
      {cssPropCursor, "url(a.cur), hand", "r url(a.cur), hand", "no keyword at the end"},
      {cssPropBorderSpacing, "2px 3px", "p2px,3px 2px 3px", "two numbers"},
      {cssPropBorderSpacing, "2 3", "p2,3 2 3", "pairs get no px"},
      {cssPropBorderSpacing, "2px, 3em", "p2px,3em 2px, 3em", "a comma between them"},
      {cssPropBorderSpacing, "1px 2px 3px", "r 1px 2px 3px", "three words stay raw"},
      {cssPropBackgroundPosition, "center", "kcenter center", "one word is a keyword"},
      {cssPropBackgroundPosition, "left top", "p0%,0% left top", ""},
      {cssPropBackgroundPosition, "right bottom", "p100%,100% right bottom", ""},
      {cssPropBackgroundPosition, "center left", "p0%,50% center left", "center takes the other axis"},
      {cssPropBackgroundPosition, "top center", "p50%,0% top center", ""},
      {cssPropBackgroundPosition, "center center", "p50%,50% center center", ""},
      {cssPropBackgroundPosition, "10% 20px", "p10%,20px 10% 20px", ""},
      {cssPropTextDecoration, "underline overline", "r underline overline",
       "two keywords that are no position words make no pair"},
      {cssPropBackgroundPosition, "left 10px", "r left 10px", "a word and a number"},
      {cssPropFontWeight, "700", "n700px 700", ""},
      {cssPropZIndex, "auto", "kauto auto", ""},
      {cssPropUnknown, "12", "n12px 12", "an unknown property takes numbers"},
      {cssPropUnknown, "red", "c000000FF red", "colours"},
      {cssPropUnknown, "bold", "kbold bold", "every keyword"},
      {cssPropUnknown, "url(x)", "u url(x)", "and URLs"},
      {cssPropUnknown, "", "r ", "empty"},
  };
  for (const Case& c : cases) {
    TCSSProperty property;
    // The number has to be set before SetValue, which reads the text differently for each
    // property.
    property.number = static_cast<uint8_t>(c.property);
    property.SetValue(W(c.text), true);
    EXPECT_EQ(describe(property.value), c.expected) << GetCSSPropertyName(c.property) << ": " << c.text << " ("
                                                    << c.why << ")";
    EXPECT_TRUE(property.important);
  }
}

// CheckKeyword changes the kind of a value whose keyword the property does not accept: float
// refuses bold and accepts left. An unknown property accepts any keyword it is given here, so bold
// stays a keyword there.
TEST(cssReaderValues, CheckKeywordTurnsRefusedKeywordsIntoText) {
  TCSSProperty property;
  property.number = cssPropFloat;
  property.value.kind = cssValueKeyword;
  property.value.keyword = cssKwBold;
  property.CheckKeyword();
  EXPECT_EQ(property.value.kind, cssValueRaw);
  // The kind has to be set again because the call before turned it into cssValueRaw.
  property.value.kind = cssValueKeyword;
  property.value.keyword = cssKwLeft;
  property.CheckKeyword();
  EXPECT_EQ(property.value.kind, cssValueKeyword);
  property.number = cssPropUnknown;
  property.value.keyword = cssKwBold;
  property.CheckKeyword();
  EXPECT_EQ(property.value.kind, cssValueKeyword);
}

// ---- Declaration blocks -------------------------------------------------------------------------------------

TEST(cssReaderBlocks, ReadsDeclarations) {
  struct Case {
    std::string css;
    bool withoutBraces;
    std::string expected;
    const char* why;
  };
  // Results come in the order of the property numbers, so width is listed before color whichever
  // was written first. In the escape row \72 is the letter r, and the space after it ends the
  // escape and disappears, which leaves "red". Declarations that cannot be read are skipped up to
  // their semicolon, and reading goes on with the next one. Names are bytes in the system code
  // page: the last row expects FC for the letter that takes two bytes in UTF-8.
  const Case cases[] = {
      {"{ color: red; width: 10px }", false, "width=n10px 10px\ncolor=c000000FF red\n", "ordered by number"},
      {"color:red", true, "color=c000000FF red\n", "without braces"},
      {"color:red", false, "", "braces are required unless told"},
      {"  /* c */ { /*x*/ color /*y*/ : /*z*/ red /*w*/ ; }", false, "color=c000000FF red\n", "comments"},
      {"<!-- { color: red } -->", false, "color=c000000FF red\n", "the HTML comment markers"},
      {"{ COLOR: Red }", false, "color=c000000FF Red\n", "names in any case"},
      {"{ color: red !important }", false, "color!=c000000FF red\n", ""},
      {"{ color: red ! IMPORTANT; }", false, "color!=c000000FF red\n", "spaces and case"},
      {"{ color: red !ie }", false, "color=c000000FF red\n", "another word after ! is dropped"},
      {"{ color: red; color: blue }", false, "color=c00FF0000 blue\n", "the later one wins"},
      {"{ *zoom: 1; color: red }", false, "color=c000000FF red\n", "no name: skipped"},
      {"{ color red; width: 1px }", false, "width=n1px 1px\n", "no colon: skipped"},
      {"{ color: ; width: 1px }", false, "width=n1px 1px\n", "an empty value is not stored"},
      {"{ content: \"a;b}c\" }", false, "content=s a;b}c\n", "a string holds ; and }"},
      {"{ content: \"a\\\"b\" }", false, "content=s a\\\"b\n", "an escaped quote does not end it"},
      {"{ content: \"abc\n; width: 1px }", false, "width=n1px 1px\ncontent=s abc\n",
       "an unterminated string ends at the line break"},
      {"{ background-image: url(a.png?x=1;y) }", false, "background-image=u url(a.png?x=1\n",
       "a bracket ends at ;"},
      {"{ background-image: url(\"a;b.png\") }", false, "background-image=u url(\"a;b.png\")\n",
       "but not inside a string"},
      {"{ c\\olor: \\72 ed }", false, "color=c000000FF red\n", "escapes in names and values"},
      {"{ width: 1\\\n0px }", false, "width=n10px 10px\n", "a line continuation"},
      {"{ x: a\\;b\\22 c }", false, "x=r a\\;b\\22 c\n",
       "an escape for a character with a meaning in CSS stays as written"},
      {"{ content: \\0 }", false, "content=r \xEF\xBF\xBD\n", "NUL reads as the replacement character"},
      {"{ x-Custom: 1; y: 2; X-CUSTOM: 3 }", false, "x-Custom=n3px 3\ny=n2px 2\n",
       "unknown properties keep their names, found again without regard to case"},
      {"{ color: red < width: 1px }", false, "color=c000000FF red\n", "< ends a value"},
      {"{ width: 1px", false, "width=n1px 1px\n", "an unclosed block"},
      {"{ --main-color: #06c; }", false, "--main-color=c02CC6600 #06c\n", "custom properties are unknown ones"},
      {"{ f\xC3\xBCr: 1 }", false, "f\xFCr=n1px 1\n", "a name in the system code page"},
  };
  for (const Case& c : cases) {
    const auto set = block(c.css, c.withoutBraces);
    EXPECT_EQ(describe(*set), c.expected) << c.css << " (" << c.why << ")";
  }
}

TEST(cssReaderBlocks, PositionEndsAfterTheBlock) {
  const std::u16string text = u"{ color: red } p { width: 1px }";
  const char16_t* position = text.c_str();
  TCSSPropertySet set;
  EXPECT_TRUE(set.Parse(position, false));
  // The position lands right behind the closing brace, with the space still unread, so the caller
  // can go on with the next rule from there.
  EXPECT_EQ(std::u16string(position), u" p { width: 1px }");
  // The bounded form stops at its end even inside a declaration.
  const char16_t* start = text.c_str();
  TCSSPropertySet part;
  // The first 11 units are "{ color: re", so the value is cut to "re", which is no colour and
  // stays raw. The position must end exactly at the given end.
  EXPECT_TRUE(part.Parse(start, text.c_str() + 11, false));
  EXPECT_EQ(describe(part), "color=r re\n");
  EXPECT_EQ(start, text.c_str() + 11);
  TCSSPropertySet empty;
  const char16_t* none = nullptr;
  // A null position is answered with false, like the block without declarations below, and the set
  // stays usable for the next call.
  EXPECT_FALSE(empty.Parse(none, false));
  const std::u16string braces = u"{ }";
  position = braces.c_str();
  EXPECT_FALSE(empty.Parse(position, false));
}

// An important value gives way just to another important one; among equals the later one wins.
// Shorthands obey this for each side separately: with margin-top fixed at 1px, a later "margin:
// 2px" still sets the other three sides. An unknown property is matched without regard to case and
// keeps its first spelling, so X: 2 meets x and is refused.
TEST(cssReaderBlocks, ImportantDecidesWhichValueWins) {
  struct Case {
    std::string css;
    std::string expected;
  };
  const Case cases[] = {
      {"color: red !important; color: blue", "color!=c000000FF red\n"},
      {"color: red; color: blue !important", "color!=c00FF0000 blue\n"},
      {"color: red !important; color: blue !important", "color!=c00FF0000 blue\n"},
      {"margin-top: 1px !important; margin: 2px", "margin-top!=n1px 1px\nmargin-right=n2px 2px\n"
                                                  "margin-bottom=n2px 2px\nmargin-left=n2px 2px\n"},
      {"x: 1 !important; X: 2", "x!=n1px 1\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(describe(*block(c.css, true)), c.expected) << c.css;
}

// ---- Shorthands ----------------------------------------------------------------------------------------------

TEST(cssReaderShorthands, SplitsWords) {
  // largestIndex is the index of the last part that may be filled, not a count: 2 allows three
  // parts, and -1 allows none. Words beyond it are left out.
  struct Case {
    std::string text;
    int largestIndex;
    std::vector<std::string> parts;
  };
  // White space and commas separate words and vanish, while a slash starts a new word and stays at
  // its front. That is how "12px/1.5" keeps the size apart from the line height. Quotes and
  // brackets hold their content together, so the commas of rgb(1, 2, 3) and the slash in url(a/b
  // c.png) split nothing; in "url(a)/2" the slash right behind the bracket does not split either.
  const Case cases[] = {
      {"  a  b,c , d ", 9, {"a", "b", "c", "d"}},
      {"12px/1.5 Arial", 9, {"12px", "/1.5", "Arial"}},
      {"a/b/c", 9, {"a", "/b", "/c"}},
      {"\"Times New Roman\", serif", 9, {"\"Times New Roman\"", "serif"}},
      {"'it''s' x", 9, {"'it''s'", "x"}},
      {"x\"a b\"y z", 9, {"x\"a b\"y", "z"}},
      {"1px solid rgb(1, 2, 3)", 9, {"1px", "solid", "rgb(1, 2, 3)"}},
      {"url(a/b c.png) no-repeat", 9, {"url(a/b c.png)", "no-repeat"}},
      {"url(a)/2", 9, {"url(a)/2"}},
      {"a b c d e", 2, {"a", "b", "c"}},
      {"a b", -1, {}},
      {"", 3, {}},
  };
  for (const Case& c : cases) {
    std::vector<std::u16string> parts;
    const int count = TCSSPropertySet::SplitValue(W(c.text), parts, c.largestIndex);
    std::vector<std::string> got;
    for (const auto& p : parts) got.push_back(U(p));
    EXPECT_EQ(got, c.parts) << c.text;
    // The returned count has to agree with the vector, also for the rows where nothing is split
    // off.
    EXPECT_EQ(count, static_cast<int>(c.parts.size()));
  }
}

// Missing sides are filled from the opposite one: bottom from top and left from right, and a
// single value serves all four. In "margin: 1 2 3" the left side is missing and takes the 2 from
// the right. A fifth value is ignored.
TEST(cssReaderShorthands, ExpandsSides) {
  struct Case {
    std::string css;
    std::string top, right, bottom, left;
  };
  const Case cases[] = {
      {"margin: 10px", "n10px 10px", "n10px 10px", "n10px 10px", "n10px 10px"},
      {"margin: 10px 20px", "n10px 10px", "n20px 20px", "n10px 10px", "n20px 20px"},
      {"margin: 1 2 3", "n1px 1", "n2px 2", "n3px 3", "n2px 2"},
      {"margin: 1 2 3 4 5", "n1px 1", "n2px 2", "n3px 3", "n4px 4"},
      {"margin: auto 0", "kauto auto", "n0px 0", "kauto auto", "n0px 0"},
  };
  for (const Case& c : cases) {
    const auto set = block(c.css, true);
    EXPECT_EQ(valueOf(*set, cssPropMarginTop), c.top) << c.css;
    EXPECT_EQ(valueOf(*set, cssPropMarginRight), c.right) << c.css;
    EXPECT_EQ(valueOf(*set, cssPropMarginBottom), c.bottom) << c.css;
    EXPECT_EQ(valueOf(*set, cssPropMarginLeft), c.left) << c.css;
  }
  EXPECT_EQ(describe(*block("padding: 1px 2px", true)),
            "padding-top=n1px 1px\npadding-right=n2px 2px\npadding-bottom=n1px 1px\npadding-left=n2px 2px\n");
  // Two colours go to top and right, and left copies the right one, blue.
  const auto colours = block("border-color: red blue", true);
  EXPECT_EQ(valueOf(*colours, cssPropBorderLeftColor), "c00FF0000 blue");
  // The third of three styles belongs to the bottom, hence double.
  const auto styles = block("border-style: dotted solid double", true);
  EXPECT_EQ(valueOf(*styles, cssPropBorderBottomStyle), "kdouble double");
  const auto widths = block("border-width: thin 2px", true);
  EXPECT_EQ(valueOf(*widths, cssPropBorderRightWidth), "n2px 2px");
  // A shorthand without a value stores nothing, not even defaults.
  EXPECT_EQ(block("margin:", true)->Count(), 0);
}

TEST(cssReaderShorthands, ExpandsBorders) {
  const auto all = block("border: 1px solid red", true);
  // Twelve properties: width, style and colour for each of four sides.
  EXPECT_EQ(all->Count(), 12);
  for (int side = 0; side < 4; ++side) {
    EXPECT_EQ(valueOf(*all, cssPropBorderTopWidth + side), "n1px 1px");
    EXPECT_EQ(valueOf(*all, cssPropBorderTopStyle + side), "ksolid solid");
    EXPECT_EQ(valueOf(*all, cssPropBorderTopColor + side), "c000000FF red");
  }
  // A word that is neither width, style nor colour stops at the first side.
  const auto junk = block("border: url(x) thick", true);
  // url(x) leaves no property behind, while the thick after it still becomes the width of all four
  // sides.
  EXPECT_EQ(describe(*junk), "border-top-width=kthick thick\nborder-right-width=kthick thick\n"
                             "border-bottom-width=kthick thick\nborder-left-width=kthick thick\n");
  // The description lists width, colour, style, although the text has the style second: that is
  // the order of the property numbers.
  EXPECT_EQ(describe(*block("border-left: 2 dashed #000", true)),
            "border-left-width=n2px 2\nborder-left-color=c02000000 #000\nborder-left-style=kdashed dashed\n");
  // transparent is the side's colour, not its style.
  const auto transparent = block("border-top: 1px solid transparent", true);
  // transparent is a keyword and not a colour value, so it could be mistaken for a style and
  // replace solid; both properties are checked for that reason.
  EXPECT_EQ(valueOf(*transparent, cssPropBorderTopStyle), "ksolid solid");
  EXPECT_EQ(valueOf(*transparent, cssPropBorderTopColor), "ktransparent transparent");
  const auto none = block("border: none", true);
  EXPECT_EQ(valueOf(*none, cssPropBorderBottomStyle), "knone none");
  const auto rgb = block("border-right: 1px solid rgb(1, 2, 3)", true);
  EXPECT_EQ(valueOf(*rgb, cssPropBorderRightColor), "c02030201 rgb(1, 2, 3)");
}

TEST(cssReaderShorthands, ExpandsFonts) {
  // One font declaration sets eight properties. Those it does not mention, here variant, stretch
  // and size-adjust, get their initial values, so a font set earlier cannot shine through.
  const auto font = block("font: italic bold 12px/1.5 Georgia, \"Times New Roman\"", true);
  EXPECT_EQ(valueOf(*font, cssPropFontStyle), "kitalic italic");
  EXPECT_EQ(valueOf(*font, cssPropFontWeight), "kbold bold");
  EXPECT_EQ(valueOf(*font, cssPropFontSize), "n12px 12px");
  // The line height comes from the word "/1.5" without its slash. It has no unit because a bare
  // number is a factor for this property.
  EXPECT_EQ(valueOf(*font, cssPropLineHeight), "n1.5 1.5");
  // From the first family name on, the rest of the text is one string with its commas and quotes.
  EXPECT_EQ(valueOf(*font, cssPropFontFamily), "s Georgia, \"Times New Roman\"");
  EXPECT_EQ(valueOf(*font, cssPropFontVariant), "knormal normal");
  EXPECT_EQ(valueOf(*font, cssPropFontStretch), "knormal normal");
  EXPECT_EQ(valueOf(*font, cssPropFontSizeAdjust), "knone none");

  // A bare number is a weight if it is one of the weights, as 700 is, and otherwise a size; the
  // last part of the test shows 150 taken as 150px.
  const auto weight = block("font: 700 12px Arial", true);
  EXPECT_EQ(valueOf(*weight, cssPropFontWeight), "n700px 700");
  EXPECT_EQ(valueOf(*weight, cssPropFontSize), "n12px 12px");

  struct Case {
    std::string css;
    int property;
    std::string expected;
    const char* why;
  };
  // Each row looks at one property of the expanded font. The two size rows differ just in their
  // units: in "10 12 Arial" the bare 12 leaves the size at 10, while in "10pt 12pt Arial" the
  // second size replaces the first.
  const Case cases[] = {
      {"font: 12px Times New Roman", cssPropFontFamily, "s Times New Roman", "words of one name stay one name"},
      {"font: 12px", cssPropFontFamily, "s sans-serif", "the family when none is named"},
      {"font: 12px", cssPropLineHeight, "knormal normal", ""},
      {"font: small-caps x-large serif", cssPropFontSize, "kx-large x-large", ""},
      {"font: small-caps x-large serif", cssPropFontVariant, "ksmall-caps small-caps", ""},
      {"font: 10 12 Arial", cssPropFontSize, "n10px 10", "a second bare number does not set the size"},
      {"font: 10pt 12pt Arial", cssPropFontSize, "n12pt 12pt", "numbers with units do"},
      {"font: 150 Arial", cssPropFontSize, "n150px 150", "150 is no weight"},
      {"font: oblique normal 9px x", cssPropFontStyle, "knormal normal", "normal resets the style"},
      {"font: red 9px x", cssPropFontFamily, "s x", "a colour is dropped"},
      {"font: 12px/normal x", cssPropLineHeight, "knormal normal", ""},
      {"font: 12px / 2 x", cssPropLineHeight, "knormal normal", "a slash alone sets nothing"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(valueOf(*block(c.css, true), c.property), c.expected) << c.css << " (" << c.why << ")";
  }

  // A system font stands for the whole font.
  const auto system = block("font-size: 12px; line-height: 2; font: menu", true);
  // The system font is stored as a keyword under font-family, and the size and line height set
  // before it are removed, as they no longer apply. Writing turns the keyword back into "font:
  // menu", since it is no family name.
  EXPECT_EQ(describe(*system), "font-family=kmenu menu\n");
  EXPECT_EQ(written(*system, false, true), "font: menu;");
  const auto kept = block("font-size: 12px !important; font: caption", true);
  // The removal spares important values, so the size stays beside the system font.
  EXPECT_EQ(describe(*kept), "font-family=kcaption caption\nfont-size!=n12px 12px\n");
}

TEST(cssReaderShorthands, ExpandsBackgroundsListsAndOutlines) {
  const auto reset = block("background: red", true);
  // A background with just a colour also resets image, attachment and position. Anything set for
  // these earlier is therefore overwritten, unless it is important.
  EXPECT_EQ(describe(*reset), "background-color=c000000FF red\nbackground-image=knone none\n"
                              "background-attachment=kscroll scroll\nbackground-position=p0%,0% 0% 0%\n");
  struct Case {
    std::string css;
    int property;
    std::string expected;
    const char* why;
  };
  // Two position words have to be joined to one value before it is read: "center left" becomes
  // 0%,50%, which neither word could give alone. Of two colours the last wins, as "#fff
  // transparent" shows. inherit sets nothing, so the colour is the transparent of the reset.
  const Case cases[] = {
      {"background: url(a.png) no-repeat fixed", cssPropBackgroundImage, "u url(a.png)", ""},
      {"background: url(a.png) no-repeat fixed", cssPropBackgroundRepeat, "kno-repeat no-repeat", ""},
      {"background: url(a.png) no-repeat fixed", cssPropBackgroundAttachment, "kfixed fixed", ""},
      {"background: center", cssPropBackgroundPosition, "kcenter center", "one position word"},
      {"background: left top", cssPropBackgroundPosition, "p0%,0% left top", "two make a pair"},
      {"background: center left", cssPropBackgroundPosition, "p0%,50% center left", ""},
      {"background: 10px 20%", cssPropBackgroundPosition, "p10px,20% 10px 20%", "two numbers"},
      {"background: 10px", cssPropBackgroundPosition, "n10px 10px", ""},
      {"background: #fff transparent", cssPropBackgroundColor, "ktransparent transparent", ""},
      {"background: rgb(1, 2, 3) none", cssPropBackgroundColor, "c02030201 rgb(1, 2, 3)", ""},
      {"background: inherit", cssPropBackgroundColor, "ktransparent transparent", "inherit is dropped"},
      {"list-style: square inside url(b.png)", cssPropListStyleType, "ksquare square", ""},
      {"list-style: square inside url(b.png)", cssPropListStylePosition, "kinside inside", ""},
      {"list-style: square inside url(b.png)", cssPropListStyleImage, "u url(b.png)", ""},
      {"outline: thin dotted invert", cssPropOutlineWidth, "kthin thin", ""},
      {"outline: thin dotted invert", cssPropOutlineStyle, "kdotted dotted", ""},
      {"outline: thin dotted invert", cssPropOutlineColor, "kinvert invert", ""},
      {"outline: 2 #123", cssPropOutlineColor, "c02332211 #123", ""},
      {"outline: 2 #123", cssPropOutlineWidth, "n2px 2", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(valueOf(*block(c.css, true), c.property), c.expected) << c.css << " (" << c.why << ")";
  }
  // background-repeat is not reset.
  const auto repeat = block("background-repeat: repeat-x; background: red", true);
  EXPECT_EQ(valueOf(*repeat, cssPropBackgroundRepeat), "krepeat-x repeat-x");
}

// ---- Sets ------------------------------------------------------------------------------------------------------

TEST(cssReaderSets, SetsFindsAndRemoves) {
  // The set keeps itself sorted by property number, with unknown properties at the end in the
  // order they came. The indexes below follow from that: width 0, color 1, mso-x 2, mso-y 3,
  // although width was stored last. An index is therefore good just until the next insertion or
  // removal.
  TCSSPropertySet set;
  EXPECT_TRUE(set.SetByName("Color", u"red", false));
  EXPECT_TRUE(set.SetByName("mso-x", u"1", false));
  EXPECT_TRUE(set.SetByName("mso-y", u"2", false));
  EXPECT_TRUE(set.SetByNumber(cssPropWidth, u"3", true));
  EXPECT_FALSE(set.SetByNumber(cssPropWidth, u"4", false)) << "an important value stays";
  // The number of unknown properties names none of them, so storing by it is refused; such a
  // property needs SetByName.
  EXPECT_FALSE(set.SetByNumber(cssPropUnknown, u"4", false));
  EXPECT_FALSE(set.SetByName("", u"4", false));
  EXPECT_EQ(set.Find(cssPropColor), 1);
  EXPECT_EQ(set.Find(cssPropWidth), 0);
  EXPECT_EQ(set.Find(cssPropHeight), -1);
  // Gives the first unknown property, mso-x. To reach mso-y the name is needed, as in FindByName
  // below.
  EXPECT_EQ(set.Find(cssPropUnknown), 2);
  EXPECT_EQ(set.FindByName("COLOR"), 1);
  EXPECT_EQ(set.FindByName("MSO-Y"), 3);
  EXPECT_EQ(set.FindByName("mso-z"), -1);
  // A shorthand is never stored under its own name, just as its parts.
  EXPECT_EQ(set.FindByName("margin"), -1);

  TCSSPropertyValue value;
  value.kind = cssValueKeyword;
  value.keyword = cssKwBold;
  value.text = u"bold";
  // The record is not read again from its text, unlike with SetByName: kind and keyword are taken
  // as given, so the caller has to keep them consistent with the text.
  EXPECT_TRUE(set.SetValueRecord(cssPropFontWeight, value, false));
  EXPECT_EQ(valueOf(set, cssPropFontWeight), "kbold bold") << "a record is stored as it is";

  // Removing by the unknown number takes out all the unknown properties at once: mso-y is missing
  // from the final description as well, though it was never named.
  set.Remove(cssPropUnknown);
  EXPECT_EQ(set.FindByName("mso-x"), -1);
  EXPECT_TRUE(set.SetByName("mso-x", u"5", false)) << "the name is free again";
  set.Remove(cssPropColor);
  EXPECT_EQ(describe(set), "width!=n3px 3\nfont-weight=kbold bold\nmso-x=n5px 5\n");
}

TEST(cssReaderSets, AssignsAndMerges) {
  const auto a = block("color: red; width: 1px !important; x: 1", true);
  const auto b = block("color: blue; width: 2px; y: 2", true);
  TCSSPropertySet merged;
  merged.Assign(*a);
  // Merging follows the same rule as reading on in one block: the important width of the first set
  // stays, its color is replaced, y is added and x is kept.
  merged.Merge(*b);
  EXPECT_EQ(describe(merged), "width!=n1px 1px\ncolor=c00FF0000 blue\nx=n1px 1\ny=n2px 2\n");
  // Assigning replaces everything, including the important width that a merge could not change.
  merged.Assign(*b);
  EXPECT_EQ(describe(merged), describe(*b));
  // Copying into a set usually begins by emptying it, which here would empty the source too.
  merged.Assign(merged);
  EXPECT_EQ(describe(merged), describe(*b)) << "assigning a set to itself keeps it";
}

// Sets built without an id draw one from the same counter as MakeUniqID, so ids grow in the order
// the sets are made. A given id is taken as it is. The comparison with tinycss2 at the end sorts
// rules by these ids.
TEST(cssReaderSets, RuleIdsComeFromACounter) {
  const uint64_t first = MakeUniqID();
  const uint64_t second = MakeUniqID();
  EXPECT_GT(second, first);
  TCSSPropertySet made;
  EXPECT_GT(made.RuleId(), second);
  TCSSPropertySet given(nullptr, 42);
  EXPECT_EQ(given.RuleId(), 42u);
}

TEST(cssReaderSets, SharesTheBuilder) {
  TWideCharCollection shared(16, 16);
  shared.Append(u"before;");
  TCSSPropertySet set(&shared);
  // The set must use the very builder it was given, not a copy; otherwise the text written below
  // would not reach shared.
  EXPECT_EQ(&set.Builder(), &shared);
  set.SetByName("color", u"red", false);
  set.WriteTo(&shared, false, true);
  EXPECT_EQ(U(shared.GetText(true)), "before;color: red;") << "a given builder is appended to";
}

TEST(cssReaderSets, WritesCss) {
  struct Case {
    std::string css;
    bool indent;
    bool withoutBraces;
    std::string expected;
  };
  // A block with one property stays on a line, and one with more is broken up with a tab before
  // each. indent adds a tab to these lines and to the closing brace, but has no effect without
  // braces. A string was stored without its quotes and gets double ones back, or single ones when
  // it contains a double quote; font-family never lost its quotes and is written as it stands.
  const Case cases[] = {
      {"", false, false, "{ }\r\n"},
      {"color: red", false, false, "{ color: red; }\r\n"},
      {"color: red", false, true, "color: red;"},
      {"color: red !important; width: 0", false, false,
       "{\r\n\twidth: 0;\r\n\tcolor: red ! important;\r\n}\r\n"},
      {"color: red; width: 0", true, false, "{\r\n\t\twidth: 0;\r\n\t\tcolor: red;\r\n\t}\r\n"},
      {"color: red; width: 0", true, true, "width: 0; color: red;"},
      {"MSO-Thing: a b", false, true, "MSO-Thing: a b;"},
      {"content: 'it'; font-family: 'A', B", false, true, "content: \"it\"; font-family: 'A', B;"},
      {"content: 'a\"b'; quotes: 'a' 'b'", false, true, "content: 'a\"b'; quotes: 'a' 'b';"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(written(*block(c.css, true), c.indent, c.withoutBraces), c.expected) << c.css;
  }
}

// ---- Selectors ----------------------------------------------------------------------------------------------

// The selector item by item: combinator, tag number and name, #id, :pseudo(code), (lang), [conditions].
std::string describe(const TCSSSelector& selector) {
  std::string d;
  // Indexed by the combinator: none for the first item, then descendant, child and adjacent. The
  // mask with 3 keeps an unexpected number inside the four entries; kOperators is used in the same
  // way.
  static const char* const kCombinators[] = {"", " ", " > ", " + "};
  static const char* const kOperators[] = {"", "=", "~=", "|="};
  for (int i = 0; i < selector.Count(); ++i) {
    const TCSSSelectorItem& item = selector.Item(i);
    d += kCombinators[item.combinator & 3];
    d += U(item.tagName) + "/" + std::to_string(item.tag);
    if (!item.id.empty()) d += "#" + U(item.id);
    if (item.pseudo.code != cssPseudoNone) {
      d += ":" + U(item.pseudo.name) + "(" + std::to_string(item.pseudo.code) + ")";
    }
    if (!item.lang.empty()) d += "<" + U(item.lang) + ">";
    // Classes appear here too, because .x is stored as the condition [class~=x].
    for (int a = 0; a < item.attributes.Count(); ++a) {
      const TCSSSelectorAttribute& attribute = item.attributes.Attribute(a);
      d += "[" + U(attribute.name) + kOperators[attribute.op & 3] + U(attribute.value) + "]";
    }
  }
  return d;
}

TEST(cssReaderSelectors, ReadsSelectors) {
  struct Case {
    std::string text;
    std::string expected;  // empty: the selector is dropped
    int32_t specificity;
    std::string rest;      // what follows the selector
    const char* why;
  };
  // Specificity adds 1'000 for a tag, 100'000 for a class, condition or pseudo-class, and
  // 10'000'000 for an id. So "x-tag.a.b#i" is 10'000'000 + 2 * 100'000 + 1'000 = 10'201'000; its
  // tag counts although it is unknown. The universal selector adds nothing, which is why "[dir]"
  // has 100'000 and not 101'000.
  const Case cases[] = {
      {"p", "p/99", 1'000, "", ""},
      {"P.x {", "P/99[class~=x]", 101'000, "{", "a class"},
      {"#a p,", "*/179#a p/99", 10'001'000, ",", "an id item, then a descendant"},
      {"div > p + a", "div/40 > p/99 + a/1", 3'000, "", "child and adjacent"},
      {"div>p+a", "div/40 > p/99 + a/1", 3'000, "", "without spaces"},
      {"*", "*/179", 0, "", "the universal selector"},
      {"[dir]", "*/179[dir]", 100'000, "", ""},
      {"a[href=\"x y\"]", "a/1[href=\"x y\"]", 101'000, "", "a quoted value keeps its quotes"},
      {"a[ lang |= en ]", "a/1[lang|=en]", 101'000, "", "spaces inside brackets"},
      {"a[rel~=next]", "a/1[rel~=next]", 101'000, "", ""},
      {"a:hover", "a/1:hover(6)", 101'000, "", ""},
      {"p:first-child", "p/99:first-child(2)", 101'000, "", ""},
      {"p::after", "p/99:after(12)", 101'000, "", "the pseudo-element spelling"},
      {"p:lang(de-ch)", "p/99:lang(8)<DE-CH>", 101'000, "", ""},
      {"p:nth-last", "p/99:nth-last(1)", 101'000, "", "an unknown pseudo-class"},
      {"x-tag.a.b#i", "x-tag/0#i[class~=a][class~=b]", 10'201'000, "", "an unknown tag"},
      {"h1 /* c */ em", "h1/55 em/43", 2'000, "", "a comment is white space"},
      {"a ~ b", "", 0, "", "a combinator this reader does not know"},
      {"a[href^=x]", "", 0, "", "an operator it does not know"},
      {"a:not(.b, .c), p", "", 0, ", p", "a function; the skip passes over the bracket"},
      {"p:lang(english)", "", 0, "", "a lang value longer than 6"},
      {"a:hover:focus", "", 0, "", "two pseudo-classes on one item"},
      {"a >", "", 0, "", "a combinator with nothing after it"},
      {"a[href", "", 0, "", "an unclosed condition"},
      {"svg|a", "", 0, "", "a namespace"},
      {". x", "", 0, "", "a class without a name"},
      {"", "", 0, "", ""},
      {"h1 }", "h1/55", 1'000, "}", "a brace ends it"},
  };
  for (const Case& c : cases) {
    const std::u16string text = W(c.text);
    const char16_t* position = text.c_str();
    TCSSSelector selector;
    // An empty expected text also means that Parse has to return false. A refused selector is left
    // with no items and specificity 0, even if its first part was readable.
    EXPECT_EQ(selector.Parse(position), !c.expected.empty()) << c.text;
    EXPECT_EQ(describe(selector), c.expected) << c.text << " (" << c.why << ")";
    EXPECT_EQ(selector.Specificity(), c.specificity) << c.text;
    // The position is checked for refused selectors as well: it has to reach the comma or the
    // brace, so that the caller can go on with the next selector. In "a:not(.b, .c), p" the comma
    // inside the bracket must not count as that end.
    EXPECT_EQ(U(position), c.rest) << c.text;
  }
}

TEST(cssReaderSelectors, WritesSelectors) {
  struct Case {
    std::string text;
    std::string expected;
  };
  // Known tags are written in capitals and unknown ones as they were read. Each item is written in
  // a fixed order, id and pseudo-class before the classes, so "x-tag.a#i:hover" comes back
  // rearranged. An item without a tag gets a "*". Escapes have to survive: without its backslash,
  // md\:flex would be read as the class md with a pseudo-class flex. \3F is the question mark,
  // which is written as \? in front of XML.
  const Case cases[] = {
      {"div>p + a", "DIV > P + A"},
      {"x-tag.a#i:hover", "x-tag#i:hover.a"},
      {"BDO[DIR=\"ltr\"]", "BDO[DIR=\"ltr\"]"},
      {"*[dir='rtl'] p.a.b", "*[dir='rtl'] P.a.b"},
      {"p:lang(en)", "P:lang(EN)"},
      {":link", "*:link"},
      {".md\\:flex#a\\ b", "*#a\\ b.md\\:flex"},
      {"\\3F xml", "\\?XML"},
  };
  for (const Case& c : cases) {
    const std::u16string text = W(c.text);
    const char16_t* position = text.c_str();
    TCSSSelector selector;
    ASSERT_TRUE(selector.Parse(position)) << c.text;
    EXPECT_EQ(written(selector), c.expected) << c.text;
  }
}

// ---- Style sheets -------------------------------------------------------------------------------------------

void parse(TCSSStyleList& list, std::string_view css, bool fromDefault = false) {
  // The text ends with this function while the tests go on using the list, so the list must not
  // keep pointers into it.
  const std::u16string text = W(css);
  list.Parse(text.data(), static_cast<int64_t>(text.size()), fromDefault);
}

// The declarations in list order as "selector {properties}" lines, with the at-rule in front.
std::string describe(const TCSSStyleList& list) {
  std::string d;
  for (int i = 0; i < list.Count(); ++i) {
    const TCSSDeclaration& declaration = list.Declaration(i);
    // Number 0 means that the declaration stands outside any at-rule.
    if (declaration.AtRule().number != 0) {
      d += "@" + U(declaration.AtRule().name) + " " + U(declaration.AtRule().mediaName) + ": ";
    }
    d += written(declaration.Selector()) + " {";
    const TCSSPropertySet* set = declaration.PropertySet();
    // Each declaration is described with its full set, so a rule with two selectors gives two
    // lines here, where written would give one rule "H1, H2".
    d += set ? written(*set, false, true) : "(no set)";
    d += "}\n";
  }
  return d;
}

TEST(cssReaderStyleSheets, OneRuleManySelectors) {
  TCSSStyleList list;
  parse(list, "h1, h2 { color: red }");
  ASSERT_EQ(list.Count(), 2);
  // Each selector gets a declaration of its own, but they share one rule id and one property set.
  // Changing the set through one declaration therefore changes it for the other.
  EXPECT_EQ(list.Declaration(0).RuleId(), list.Declaration(1).RuleId());
  EXPECT_EQ(list.PropertySets().Count(), 1);
  EXPECT_EQ(list.GetPropertySet(list.Declaration(1)), list.Declaration(0).PropertySet());
  // Declarations of the same rule are joined again when written.
  EXPECT_EQ(written(list), "H1, H2 { color: red; }\r\n");
  EXPECT_EQ(list.Declaration(0).Owner(), &list);
  // The links upwards have to hold: a selector knows its declaration, and a declaration its list.
  EXPECT_EQ(list.Declaration(0).Selector().Owner(), &list.Declaration(0));
}

TEST(cssReaderStyleSheets, SkipsWhatTakesNoEffect) {
  struct Case {
    std::string css;
    std::string expected;
    const char* why;
  };
  // A rule is dropped if no selector or no property of it can be read, and a list of selectors
  // loses just the unreadable ones. Whatever is passed over has to be passed over with its nested
  // braces: stopping at the first "}" of @keyframes would leave "to { top: 1px }" to be read as a
  // rule.
  const Case cases[] = {
      {"p { }", "", "an empty block"},
      {"p { *zoom: 1 }", "", "a block with nothing readable"},
      {"p", "", "no block"},
      {"p, a ~ b { color: red }", "P {color: red;}\n", "the selector that cannot be read is dropped"},
      {"a ~ b { color: red } p { width: 0 }", "P {width: 0;}\n", ""},
      {"{ color: red }", "* {color: red;}\n", "a block without selector is for every element"},
      {"} p { width: 0 }", "P {width: 0;}\n", "a stray brace"},
      {"@charset \"utf-8\"; @import url(a.css); p { width: 0 }", "P {width: 0;}\n", "statements"},
      {"@keyframes k { from { top: 0 } to { top: 1px } } p { width: 0 }", "P {width: 0;}\n",
       "an unknown at-rule is passed over whole"},
      {"@supports (display: grid) { a { color: red } } p { width: 0 }", "P {width: 0;}\n", ""},
      {"@media screen and (min-width: 1px) { a { color: red } } p { width: 0 }", "P {width: 0;}\n",
       "a media query this reader cannot evaluate"},
      {"@media { a { color: red } } p { width: 0 }", "P {width: 0;}\n", "a media rule without a medium"},
      {"<STYLE type=\"text/css\"> p { width: 0 } </STYLE> a { color: red }", "P {width: 0;}\n",
       "a start tag is passed over; </STYLE ends reading"},
      {"<!-- p { width: 0 } --> </style> a { color: red }", "P {width: 0;}\n A {color: red;}\n",
       "only </STYLE in capitals ends it"},
  };
  for (const Case& c : cases) {
    TCSSStyleList list;
    parse(list, c.css);
    std::string expected = c.expected;
    // The case table writes a second rule after a space for readability.
    for (size_t at; (at = expected.find("\n ")) != std::string::npos;) expected.erase(at + 1, 1);
    EXPECT_EQ(describe(list), expected) << c.css << " (" << c.why << ")";
    // Rules without properties never enter the list, so code that walks it finds a set behind each
    // declaration.
    for (int i = 0; i < list.Count(); ++i) EXPECT_NE(list.Declaration(i).PropertySet(), nullptr);
  }
}

TEST(cssReaderStyleSheets, OrdersBySpecificityThenReadingOrder) {
  TCSSStyleList list;
  parse(list, "#a p { color: red } p.x { color: green } p { color: blue } p { color: black }");
  ASSERT_EQ(list.Count(), 4);
  // The list is sorted with the strongest last, so applying it from front to back gives the right
  // result. The p rules have 1'000 each and keep their reading order, p.x has 101'000, and #a p
  // has 10'001'000, although it was read first. The id item shows a "*" for its missing tag.
  EXPECT_EQ(describe(list), "P {color: blue;}\nP {color: black;}\nP.x {color: green;}\n*#a P {color: red;}\n");
  EXPECT_EQ(list.Declaration(2).Selector().Specificity(), 101'000);
  EXPECT_EQ(list.Declaration(3).Selector().Specificity(), 10'001'000);
  EXPECT_LT(list.Declaration(0).Order(), list.Declaration(1).Order()) << "of two p rules the later wins";
}

TEST(cssReaderStyleSheets, ThousandsOfRulesStayInOrder) {
  // Reading order must not reach into the tag count: after 1,500 rules "div p" still outranks "p".
  std::string css;
  for (int i = 0; i < 1500; ++i) css += "x" + std::to_string(i) + " { top: 0 }\n";
  css += "div p { color: red }\np { color: blue }\n#z { color: green }";
  TCSSStyleList list;
  parse(list, css);
  // The 1,500 x rules and p all count one tag, 1'000, so p, read after them, comes next at index
  // 1500. "div p" follows with 2'000 although it was read before p, and #z is last.
  ASSERT_EQ(list.Count(), 1503);
  EXPECT_EQ(written(list.Declaration(1502).Selector()), "*#z");
  EXPECT_EQ(written(list.Declaration(1501).Selector()), "DIV P");
  EXPECT_EQ(written(list.Declaration(1500).Selector()), "P");
  for (int i = 1; i < list.Count(); ++i) {
    const TCSSDeclaration& a = list.Declaration(i - 1);
    const TCSSDeclaration& b = list.Declaration(i);
    // Neighbours must be strictly ascending by specificity and then by order, so no two
    // declarations can tie.
    ASSERT_TRUE(a.Selector().Specificity() < b.Selector().Specificity() ||
                (a.Selector().Specificity() == b.Selector().Specificity() && a.Order() < b.Order()))
        << i;
  }
  // Each count stops short of the next: 150 classes do not outrank one id.
  std::string classes = "p";
  for (int i = 0; i < 150; ++i) classes += ".c" + std::to_string(i);
  TCSSStyleList weights;
  parse(weights, "#i { top: 0 } " + classes + " { top: 1px }");
  // The class count stops at 99: 99 * 100'000 plus 1'000 for the tag is 9'901'000, just below the
  // 10'000'000 of a single id. Counting all 150 would give 15'001'000 and put the classes above
  // it.
  EXPECT_EQ(weights.Declaration(1).Selector().Specificity(), 10'000'000);
  EXPECT_EQ(weights.Declaration(0).Selector().Specificity(), 9'901'000);
}

TEST(cssReaderStyleSheets, ReadsMediaBlocks) {
  TCSSStyleList list;
  parse(list, "@media print { h1 { page-break-before: always } @page { margin: 0 } h2, h3 { color: red } }\n"
              "@media PRINT{p{top:0}}  @media paper { a { top: 0 } } @page { margin: 1cm }");
  // The @page rule is read last but listed first, since its "*" has specificity 0. The @page
  // inside the media block leaves no declaration, while the rules after it are still read.
  EXPECT_EQ(describe(list),
            "@page : * {margin-top: 1cm; margin-right: 1cm; margin-bottom: 1cm; margin-left: 1cm;}\n"
            "@media print: H1 {page-break-before: always;}\n"
            "@media print: H2 {color: red;}\n"
            "@media print: H3 {color: red;}\n"
            "@media PRINT: P {top: 0;}\n"
            "@media paper: A {top: 0;}\n");
  EXPECT_EQ(list.Declaration(1).AtRule().mediaNumber, cssMediaPrint);
  // An unknown medium is kept with its own name and the number cssMediaUnknown, so it can be
  // written back.
  EXPECT_EQ(list.Declaration(5).AtRule().mediaNumber, cssMediaUnknown);
  // Each rule gets a media block of its own when written, even if its neighbour has the same
  // medium. A known medium is written in its table spelling, so PRINT becomes print.
  EXPECT_EQ(written(list),
            "@page * {\r\n\tmargin-top: 1cm;\r\n\tmargin-right: 1cm;\r\n\tmargin-bottom: 1cm;\r\n"
            "\tmargin-left: 1cm;\r\n}\r\n"
            "@media print {\r\n\tH1 { page-break-before: always; }\r\n}\r\n"
            "@media print {\r\n\tH2, H3 { color: red; }\r\n}\r\n"
            "@media print {\r\n\tP { top: 0; }\r\n}\r\n"
            "@media paper {\r\n\tA { top: 0; }\r\n}\r\n");
}

TEST(cssReaderStyleSheets, DefaultSheetAndOwnRules) {
  TCSSStyleList list(nullptr, true);
  ASSERT_GT(list.Count(), 80);
  // IsEmpty disregards the default sheet, and so does writing: the list holds many declarations
  // and still gives no text, not even the STYLE tag asked for.
  EXPECT_TRUE(list.IsEmpty()) << "only the default sheet";
  EXPECT_EQ(written(list, true), "");
  bool foundH1 = false, foundBdo = false, foundPrint = false;
  for (int i = 0; i < list.Count(); ++i) {
    const TCSSDeclaration& d = list.Declaration(i);
    EXPECT_TRUE(d.FromDefaultSheet());
    const std::string selector = written(d.Selector());
    const std::string properties = written(*d.PropertySet(), false, true);
    // The selector alone does not identify the rule, because H1 also occurs in the print part of
    // the sheet; the properties have to match as well.
    if (selector == "H1" && properties.find("font-size: 2em;") != std::string::npos) foundH1 = true;
    if (selector == "BDO[DIR=\"rtl\"]") {
      foundBdo = properties == "direction: rtl; unicode-bidi: bidi-override;";
    }
    if (d.AtRule().mediaNumber == cssMediaPrint && selector == "H1") foundPrint = true;
  }
  EXPECT_TRUE(foundH1);
  EXPECT_TRUE(foundBdo);
  EXPECT_TRUE(foundPrint);
  // Both counts are taken before own rules are added, so that Clear can be checked against them
  // below.
  const int defaults = list.Count();
  const int defaultSets = list.PropertySets().Count();

  parse(list, "p.note { color: red } td, th { top: 0 }");
  EXPECT_FALSE(list.IsEmpty());
  // Just the own rules are written. "TD, TH" comes first although it was read second, because it
  // has the lower specificity.
  EXPECT_EQ(written(list, true),
            "<STYLE type=\"text/css\">\r\n<!--\r\nTD, TH { top: 0; }\r\nP.note { color: red; }\r\n-->\r\n"
            "</STYLE>\r\n");
  // With false just the own declarations go, and their property sets with them; with true the
  // default sheet goes too, and LoadDefault brings it back in full.
  list.Clear(false);
  EXPECT_EQ(list.Count(), defaults) << "the default sheet stays";
  EXPECT_EQ(list.PropertySets().Count(), defaultSets);
  EXPECT_TRUE(list.IsEmpty());
  list.Clear(true);
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(list.PropertySets().Count(), 0);
  list.LoadDefault();
  EXPECT_EQ(list.Count(), defaults);
}

TEST(cssReaderStyleSheets, ReadsHugeAndDeepInputFlat) {
  // Nothing recurses on the nesting of the input: each of these reads without running out of stack.
  const std::vector<std::string> inputs = {
      std::string(200'000, '{'),
      std::string(200'000, '}'),
      std::string(200'000, '('),
      std::string(200'000, '['),
      "p { x: " + std::string(200'000, '(') + " }",
      "p { font: " + std::string(200'000, '/') + " }",
      [] {
        std::string s;
        // None of the media blocks is ever closed, so the input ends 20,000 levels deep.
        for (int i = 0; i < 20'000; ++i) s += "@media print { ";
        return s;
      }(),
      [] {
        std::string s = "p";
        for (int i = 0; i < 50'000; ++i) s += " > p";
        return s + " { color: red }";
      }(),
      [] {
        std::string s = "p { ";
        // The names all differ, so no property replaces another and all 50,000 have to be kept.
        for (int i = 0; i < 50'000; ++i) s += "mso-" + std::to_string(i) + ": 1; ";
        return s + "}";
      }(),
  };
  for (const std::string& css : inputs) {
    // The first inputs are just read and written, without a look at the result: coming back at all
    // is what counts.
    TCSSStyleList list;
    parse(list, css);
    written(list);
  }
  TCSSStyleList chain;
  // The indexes 7 and 8 are the chain of child combinators and the block of mso- properties, so a
  // new input has to be added at the end of the table.
  parse(chain, inputs[7]);
  ASSERT_EQ(chain.Count(), 1);
  EXPECT_EQ(chain.Declaration(0).Selector().Count(), 50'001);
  // The count of tags stops at 99 as the count of classes does: 50'001 tags give 99 * 1'000, still
  // below one class.
  EXPECT_EQ(chain.Declaration(0).Selector().Specificity(), 99'000);
  TCSSStyleList many;
  parse(many, inputs[8]);
  EXPECT_EQ(many.Declaration(0).PropertySet()->Count(), 50'000);
}

TEST(cssReaderStyleSheets, StopsAtTheGivenLengthOrNul) {
  const std::u16string text = u"p { top: 0 } a { top: 0 }";
  TCSSStyleList list;
  // The first 12 units are exactly "p { top: 0 }", so the second rule must stay unread although
  // the text goes on.
  list.Parse(text.data(), 12, false);
  EXPECT_EQ(describe(list), "P {top: 0;}\n");
  // The length is given because the text holds a NUL: 12 units, the NUL and 12 more make 25.
  // Without it the string would end at the NUL, and the test would not show that Parse stops there
  // by itself.
  const std::u16string withNul(u"p { top: 0 }\0a { top: 0 }", 25);
  TCSSStyleList nul;
  nul.Parse(withNul.data(), static_cast<int64_t>(withNul.size()), false);
  EXPECT_EQ(describe(nul), "P {top: 0;}\n");
  // Null, a length of 0 and a negative length add nothing and keep what the list already has,
  // hence the count of 1 afterwards.
  nul.Parse(nullptr, 5, false);
  nul.Parse(text.data(), 0, false);
  nul.Parse(text.data(), -1, false);
  EXPECT_EQ(nul.Count(), 1);
}

TEST(cssReaderStyleSheets, WritesBackWhatItReads) {
  const std::string css = "BDO[DIR=\"ltr\"] { direction: ltr; }\r\n"
                          "P.a > EM + B { content: \"x\"; font-family: 'A B', serif; }\r\n";
  TCSSStyleList list;
  parse(list, css);
  const std::string once = written(list);
  TCSSStyleList again;
  parse(again, once);
  // The second writing is compared with the first and not with the source, whose layout differs:
  // the rule with two properties is broken into lines when written. From then on nothing may
  // change.
  EXPECT_EQ(written(again), once);
  EXPECT_NE(once.find("[DIR=\"ltr\"]"), std::string::npos) << "a quoted condition value is written unchanged";
  EXPECT_NE(once.find("content: \"x\";"), std::string::npos) << "a string keeps being a string";
}

// ---- Real style sheets against tinycss2 --------------------------------------------------------------------

#include "tests/lib/text/data/cssOracleCases.inc"

// The twin of normalise() in data/make_css_oracle_cases.py.
std::string normalise(const std::string& text) {
  // The first pass turns each run of white space into one space, drops it at the start and makes
  // all quotes double. The second pass needs those single spaces, as it looks just one character
  // ahead.
  std::string spaced;
  for (char c : text) {
    const bool space = c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
    if (space) {
      if (!spaced.empty() && spaced.back() != ' ') spaced += ' ';
    } else {
      spaced += c == '\'' ? '"' : c;
    }
  }
  std::string result;
  for (size_t i = 0; i < spaced.size(); ++i) {
    const char c = spaced[i];
    const char next = i + 1 < spaced.size() ? spaced[i + 1] : '\0';
    // Drops a space at the end, inside a bracket's edge or beside a comma: "rgb( 1 , 2 )" becomes
    // "rgb(1,2)". The character before is taken from result, so it is the last one that was kept.
    if (c == ' ' && (result.empty() || next == '\0' || next == ')' || next == ',' || result.back() == '(' ||
                     result.back() == ',')) {
      continue;
    }
    result += c;
  }
  return result;
}

std::string lower(std::string text) {
  // The cast is needed because std::tolower must not be given a negative number, which a byte
  // above 0x7F would be where char is signed.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// The selector in the oracle's canonical form (see make_css_oracle_cases.py).
std::string canonical(const TCSSSelector& selector) {
  std::string text;
  static const char* const kCombinators[] = {"", " ", " > ", " + "};
  static const char* const kOperators[] = {"", "=", "~=", "|="};
  for (int i = 0; i < selector.Count(); ++i) {
    const TCSSSelectorItem& item = selector.Item(i);
    // Tag names are lowered because the reader gives known ones in capitals; ids, classes and
    // condition values keep their case.
    text += kCombinators[item.combinator & 3] + lower(U(item.tagName));
    if (!item.id.empty()) text += "#" + U(item.id);
    for (int a = 0; a < item.attributes.Count(); ++a) {
      const TCSSSelectorAttribute& c = item.attributes.Attribute(a);
      // .x and [class~=x] are stored alike, so both come out as .x here. Any other condition on
      // class keeps its brackets.
      if (c.name == u"class" && c.op == cssAttrIncludes) {
        text += "." + U(c.value);
      } else {
        text += "[" + U(c.name) + kOperators[c.op & 3] + U(c.value) + "]";
      }
    }
    if (item.pseudo.code != cssPseudoNone) {
      text += ":" + lower(U(item.pseudo.name));
      if (item.pseudo.code == cssPseudoLang) text += "(" + U(item.lang) + ")";
    }
  }
  return text;
}

std::string atRuleOf(const TCSSAtRule& atRule) {
  if (atRule.number == 0) return "";
  // Just a media rule carries its medium, as in "media print"; other at-rules are named alone, as
  // in "page", and a rule outside any gives an empty text.
  if (atRule.number == cssAtMedia) return "media " + lower(U(atRule.mediaName));
  return lower(U(atRule.name));
}

std::vector<std::string> lines(std::string_view text) {
  std::vector<std::string> result;
  // A line counts just if it ends with a line break: "a\nb" gives "a" alone. An empty text gives
  // no lines.
  for (size_t at; (at = text.find('\n')) != std::string_view::npos; text.remove_prefix(at + 1)) {
    result.emplace_back(text.substr(0, at));
  }
  return result;
}

// The value as the set writes it, normalised.
std::string writtenValue(const TCSSProperty& property) {
  // A set of its own holds the one property, so the text is a single "name: value;" and can be cut
  // apart by position: "color: red;" loses everything up to ": " and then its last character.
  TCSSPropertySet one;
  one.AddCopy(property);
  std::string text = written(one, false, true);
  text = text.substr(text.find(": ") + 2);
  text = text.substr(0, text.size() - 1);
  const size_t important = text.rfind(" ! important");
  // " ! important" has 12 characters and is cut off just at the very end, so the same words inside
  // a value stay. The caller compares the flag itself separately.
  if (important != std::string::npos && important + 12 == text.size()) text.resize(important);
  return normalise(text);
}

TEST(cssReaderOracle, ReadsRealStyleSheetsAsTinycss2Does) {
  std::map<std::string, std::vector<const CssOracleRule*>> expectedByFile;
  // Pointers keep the order of the table within each file, which has to be the reading order of
  // the rules.
  for (const CssOracleRule& rule : kCssOracleRules) expectedByFile[rule.file].push_back(&rule);
  // Keeps the test from passing with a table that is nearly empty; the count of compared values at
  // the end serves the same purpose.
  ASSERT_GE(expectedByFile.size(), 5u);
  size_t comparedValues = 0;
  for (const auto& [file, expected] : expectedByFile) {
    SCOPED_TRACE(file);
    TCSSStyleList list;
    parse(list, test::readTestFile(test::textTestData("css") / file));
    // The rules in reading order (rule ids grow as rules are read), each with its selectors in order.
    std::map<uint64_t, std::vector<const TCSSDeclaration*>> rules;
    // The list is sorted by specificity, which can pull the selectors of a rule apart. Grouping by
    // rule id joins them again, and the map's ascending keys put the rules back into reading
    // order.
    for (int i = 0; i < list.Count(); ++i) rules[list.Declaration(i).RuleId()].push_back(&list.Declaration(i));
    std::vector<std::vector<const TCSSDeclaration*>> ours;
    for (auto& [id, declarations] : rules) {
      // Within a rule the order restores the selectors as written: for "#a, p" the list has p
      // first, since it is weaker.
      std::sort(declarations.begin(), declarations.end(),
                [](const TCSSDeclaration* a, const TCSSDeclaration* b) { return a->Order() < b->Order(); });
      ours.push_back(declarations);
    }
    // Runs to the longer of the two sides, so a missing or an extra rule is reported with its
    // selectors. The two ASSERT_LT checks have to stand before any use of the index on their side.
    for (size_t r = 0; r < std::max(ours.size(), expected.size()); ++r) {
      ASSERT_LT(r, ours.size()) << "rule missing: " << expected[r]->selectors;
      std::string selectors;
      for (const TCSSDeclaration* d : ours[r]) selectors += canonical(d->Selector()) + "\n";
      ASSERT_LT(r, expected.size()) << "rule too many: " << selectors;
      const CssOracleRule& rule = *expected[r];
      ASSERT_EQ(selectors, rule.selectors) << "rule " << r;
      EXPECT_EQ(atRuleOf(ours[r][0]->AtRule()), rule.atRule) << selectors;
      // The declarations of a rule share one set, so that of the first one serves for all.
      const TCSSPropertySet* set = ours[r][0]->PropertySet();
      ASSERT_NE(set, nullptr);
      for (const std::string& line : lines(rule.winners)) {
        // A line is name, tab, value, tab, flag. The outer tabs are searched from both ends, so a
        // tab inside the value does no harm. In "color\tred\t1" they are at 5 and 9, and the value
        // has 9 - 5 - 1 = 3 characters.
        const size_t tab1 = line.find('\t'), tab2 = line.rfind('\t');
        const std::string name = line.substr(0, tab1);
        const int index = set->FindByName(name);
        ASSERT_GE(index, 0) << selectors << name;
        EXPECT_EQ(writtenValue(set->Property(index)), line.substr(tab1 + 1, tab2 - tab1 - 1)) << selectors << name;
        EXPECT_EQ(set->Property(index).important, line.substr(tab2 + 1) == "1") << selectors << name;
        ++comparedValues;
      }
      // The check in the other direction: an unknown property in our set must be among the names
      // listed for the rule, so nothing may be invented from misread text. Known properties are
      // left out, because a shorthand such as margin adds names that the source does not contain.
      const std::vector<std::string> names = lines(rule.names);
      const std::set<std::string> known(names.begin(), names.end());
      for (int i = 0; i < set->Count(); ++i) {
        if (set->Property(i).number != cssPropUnknown) continue;
        EXPECT_EQ(known.count(lower(set->Property(i).name)), 1u) << selectors << set->Property(i).name;
      }
    }
  }
  EXPECT_GT(comparedValues, 700u);
}

}  // namespace
}  // namespace vd
