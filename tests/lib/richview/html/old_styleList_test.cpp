// The legacy style sheet: the default sheet, rules added by STYLE elements and the cascade.
#include <gtest/gtest.h>

#include "lib/richview/html/old_cssParser.h"
#include "lib/richview/html/old_htmlObjects.h"
#include "lib/richview/html/old_styleList.h"
#include "tests/lib/richview/html/FixedFonts.h"

namespace vd::oldhtml {
namespace {

// Styles are checked by pushing elements on a TrvTagStack and reading properties from the entry
// that Push returns. Before each test the fixture builds the default sheet at 12 points and pushes
// one root entry. The style helper adds rules to that same sheet, and push resolves an element
// against the sheet and the entries still open. An element stays open until CloseTop or init, so
// the order of pushes in a test is also the nesting of its elements.
constexpr uint32_t kBlack = 0, kLink = 0xFF0000, kWhite = 0xFFFFFF;

// The name goes in just as the caller wrote it, since the contextual rule test depends on "pre"
// and "PRE" giving different results.
THTMLTagStruct styleTagOf(std::string_view name) {
  THTMLTagStruct tag;
  GetHTMLTagStruct(name, tag);
  return tag;
}

// A stack with the default sheet, the document's STYLE rules and the root entry, as the filler sets it up.
class LegacyCascadeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    init(12);
  }
  // The order matters: the root entry is a copy of DefaultProperties, which Initialize has to set
  // up first. A test may call this again to drop its open elements and its STYLE rules and to
  // change the default size.
  void init(double points) {
    stack.Clear();
    stack.StyleList.Initialize("Arial", "Courier New", 0, 0, 0, kLink, kWhite, kBlack, 0, points);
    stack.PushCopy(*stack.StyleList.DefaultProperties);
  }
  // The text is taken by value so that the closing tag can be added to it; callers pass the rules
  // alone.
  void style(std::u16string css) {
    css += u"</style>";
    const char16_t* p = css.c_str();
    DoStyle(p, stack.StyleList);
  }
  TrvTagProperties* push(std::string_view name, std::vector<std::pair<std::string, std::string>> attributes = {}) {
    TAttributeList list;
    for (const auto& [n, v] : attributes) {
      uint8_t symbol = 0;
      GetHTMLTagAttribSymbol(n, symbol);
      list.Add(symbol, v, n);
    }
    // Push receives a bare pointer, so the attributes are copied to a list that lives as long as
    // the fixture. Each list has its own heap block, so growth of the vector does not move the
    // lists handed out earlier.
    lists.push_back(std::make_unique<TAttributeList>());
    for (int i = 0; i < list.Count(); ++i)
      lists.back()->Add(list.Item(i).Symbol, list.Item(i).Value, list.Item(i).Name);
    return stack.Push(styleTagOf(name), lists.back().get());
  }
  // Colours from style text hold red in the lowest byte and 2 in the highest: #ff0000 reads as
  // 0x020000FF. Colours given to Initialize come back unchanged, as kLink does.
  static uint32_t color(TProperties* e) { return uint32_t(e->RawProperty(propColor).integer); }

  // Declared before the stack and so destroyed after it: the attribute lists outlive the entries
  // made from them.
  std::vector<std::unique_ptr<TAttributeList>> lists;
  TrvTagStack stack{fixedFonts};
};

// The first half reads the sheet's stored values, the second half resolves elements. BODY's top
// margin shows the difference: it is stored as AutoParagraph and becomes 8 when GetLength is
// asked.
TEST_F(LegacyCascadeTest, DefaultSheet) {
  TStyleList& sheet = stack.StyleList;
  ASSERT_NE(sheet.Find("DEFAULT"), nullptr);
  EXPECT_EQ(sheet.DefaultProperties, sheet.Find("default"));
  EXPECT_EQ(sheet.Find("BODY")->RawProperty(propMarginLeft).integer, 10);
  EXPECT_EQ(sheet.Find("BODY")->RawProperty(propMarginTop).integer, AutoParagraph);
  EXPECT_EQ(sheet.Find("TH")->RawProperty(propFontWeight).text, "bold");
  EXPECT_EQ(uint32_t(sheet.Find("A")->RawProperty(propColor).integer), kLink);
  EXPECT_EQ(sheet.Find("OL")->RawProperty(propListStyleType).text, "decimal");
  EXPECT_EQ(sheet.Find("P")->Tag.symbol, tsP);
  EXPECT_EQ(sheet.Find("address")->RawProperty(propFontStyle).text, "ITALIC");

  auto* body = push("BODY");
  EXPECT_EQ(body->GetLength(propMarginTop), 8);
  EXPECT_EQ(body->GetLength(propMarginLeft), 10);
  auto* b = push("B");
  EXPECT_TRUE(b->GetFont().style & fsBold);
  auto* code = push("CODE");
  // 12 * 0.833 is 9.996, so the size is compared with a tolerance.
  EXPECT_NEAR(code->RawProperty(propFontSize).real, 12 * 0.833, 1e-9);
  EXPECT_EQ(code->GetFont().family, "Courier New");
}

// Each import keeps its own default size: a keyword size follows its own sheet, never the one another import
// set up since.
TEST_F(LegacyCascadeTest, EachImportKeepsItsOwnDefaultSize) {
  // This sheet is set up after the fixture's, so a default size shared between sheets would turn
  // the 12 point results below into 20 point ones.
  TrvTagStack other{fixedFonts};
  other.StyleList.Initialize("Arial", "Courier New", 0, 0, 0, kLink, kWhite, kBlack, 0, 20);
  other.PushCopy(*other.StyleList.DefaultProperties);
  TAttributeList large;
  uint8_t symbol = 0;
  GetHTMLTagAttribSymbol("style", symbol);
  large.Add(symbol, "font-size: large", "style");
  EXPECT_DOUBLE_EQ(other.Push(styleTagOf("SPAN"), &large)->RawProperty(propFontSize).real, 20 * 1.5);
  EXPECT_DOUBLE_EQ(push("SPAN", {{"style", "font-size: large"}})->RawProperty(propFontSize).real, 12 * 1.5);
  // This SPAN sits inside the one of 18 points and still gets 12 / 1.2 = 10: a keyword does not
  // look at its parent.
  EXPECT_DOUBLE_EQ(push("SPAN", {{"style", "font-size: x-small"}})->RawProperty(propFontSize).real, 12 / 1.2);
  // A set with no size of its own measures with its sheet's.
  EXPECT_DOUBLE_EQ(stack.StyleList.Find("B")->GetFontInfo().size, 12);
  EXPECT_DOUBLE_EQ(other.StyleList.Find("B")->GetFontInfo().size, 20);
}

// H6 is pushed inside the open H1 and still gives 8, so heading sizes scale with the default size
// and not with the parent's 24.
TEST_F(LegacyCascadeTest, HeadingSizesFollowTheDefaultSize) {
  EXPECT_DOUBLE_EQ(push("H1")->RawProperty(propFontSize).real, 24);
  EXPECT_DOUBLE_EQ(push("H6")->RawProperty(propFontSize).real, 8);
  init(10);
  EXPECT_DOUBLE_EQ(push("H1")->RawProperty(propFontSize).real, 20);
  // Written 10.0 because 10 / 12 in integers would be 0. The expected size is about 6.67.
  EXPECT_DOUBLE_EQ(push("H6")->RawProperty(propFontSize).real, 10.0 / 12 * 8);
}

// The last colour wins, while the alignment from the middle rule and the top margin from the
// default sheet survive.
TEST_F(LegacyCascadeTest, LookupsIgnoreCaseAndSameTextEntriesMergeInOrder) {
  style(u"p { color: #ff0000 } P { text-align: right } p { color: #00ff00 }");
  auto* p = push("P");
  // "p" and "P" are one selector: the default sheet's P, then the document's rules in their order.
  EXPECT_EQ(color(p), 0x0200FF00u);
  int align = 0;
  EXPECT_TRUE(p->GetTextAlign(align));
  EXPECT_EQ(align, 1);
  EXPECT_EQ(p->GetLength(propMarginTop), 8);
}

// Rules of later STYLE elements, read after elements were resolved, still come after the earlier ones, and a
// declaration for a selector already written the same way changes that rule.
TEST_F(LegacyCascadeTest, RulesOfLaterStyleElementsKeepTheirOrder) {
  style(u"p { color: #ff0000 } .a { color: #ff0000 }");
  // This push makes the stack resolve an element between two STYLE elements, which is the
  // situation under test.
  EXPECT_EQ(color(push("P")), 0x020000FFu);
  style(u".a { text-align: right } p.b { color: #0000ff }");
  auto* span = push("SPAN", {{"class", "a"}});
  EXPECT_EQ(color(span), 0x020000FFu);
  int align = 0;
  EXPECT_TRUE(span->GetTextAlign(align)) << "the earlier rule took the declaration";
  EXPECT_EQ(align, 1);
  EXPECT_EQ(color(push("P", {{"class", "b"}})), 0x02FF0000u) << "a rule of the later element";
  style(u".a { color: #00ff00 }");
  EXPECT_EQ(color(push("SPAN", {{"class", "a"}})), 0x0200FF00u);
}

// The sheet's own TD and TH entries are read and no element is pushed, so the colour cannot have
// come by inheritance.
TEST_F(LegacyCascadeTest, BodyColourReachesTableCellsOnlyInLowerCase) {
  style(u"BODY { color: #0000ff }");
  EXPECT_EQ(color(stack.StyleList.Find("TD")), kBlack);
  style(u"body { color: #ff0000 }");
  EXPECT_EQ(color(stack.StyleList.Find("TD")), 0x020000FFu);
  EXPECT_EQ(color(stack.StyleList.Find("TH")), 0x020000FFu);
}

TEST_F(LegacyCascadeTest, ZeroClearsADefaultLength) {
  style(u"DD { margin-left: 0 }");
  // A zero length is stored as IntNull, and GetLength then answers 0.
  EXPECT_EQ(stack.StyleList.Find("DD")->RawProperty(propMarginLeft).integer, IntNull);
  EXPECT_EQ(push("DD")->GetLength(propMarginLeft), 0);
  init(12);
  EXPECT_EQ(push("DD")->GetLength(propMarginLeft), 40);
  // A later rule's 0 clears an earlier rule's length.
  style(u".flat { margin-left: 0 }");
  EXPECT_EQ(push("DD", {{"class", "flat"}})->GetLength(propMarginLeft), 0);
}

// IsAssigned is checked apart from the value, since a width that reads 0 can still be assigned.
// Each DIV is closed before the next, so they are siblings and take nothing from each other. Class
// "B" also finds the rule for .b.
TEST_F(LegacyCascadeTest, SideBorderWidthsOnlyTakeBareNumbers) {
  style(u".a { border-left-width: 3px } .b { border-left-width: 3 } .c { border-right-width: 0 }");
  auto* a = push("DIV", {{"class", "a"}});
  EXPECT_FALSE(a->IsAssigned(propBorderLeftWidth));
  stack.CloseTop();
  auto* b = push("DIV", {{"class", "B"}});
  EXPECT_TRUE(b->IsAssigned(propBorderLeftWidth));
  EXPECT_EQ(b->RawProperty(propBorderLeftWidth).integer, 0);
  stack.CloseTop();
  auto* c = push("DIV", {{"class", "c"}});
  EXPECT_EQ(c->RawProperty(propBorderRightWidth).integer, 0);
}

// DIV, .x and DIV.x all set the colour and DIV.x wins: #000003 reads as 0x02030000. The four
// selectors with an id each set a property of their own, so each value proves that its selector
// matched.
TEST_F(LegacyCascadeTest, SelectorOrderAndInlineStyle) {
  style(u"DIV { color: #000001 } .x { color: #000002 } DIV.x { color: #000003 } #i { text-align: center }"
        u" DIV#i { letter-spacing: 4px } .x#i { word-wrap: break-word } DIV.x#i { font-style: italic }"
        u" DIV.y { color: #000009 }");
  auto* e = push("DIV", {{"class", "X"}, {"id", "I"}});
  EXPECT_EQ(color(e), 0x02030000u);
  EXPECT_EQ(e->RawProperty(propTextAlign).text, "center");
  EXPECT_EQ(e->RawProperty(propLetterSpacing).text, "4px");
  EXPECT_EQ(e->RawProperty(propWordWrap).text, "break-word");
  EXPECT_EQ(e->RawProperty(propFontStyle).text, "italic");
  EXPECT_EQ(e->ClassName, "x");
  EXPECT_EQ(e->Id, "i");
  stack.CloseTop();
  // The inline colour beats DIV.x, and 150% of the root's 12 gives 18.
  auto* inl = push("DIV", {{"class", "x"}, {"style", "COLOR: #000004; Font-Size: 150%"}});
  EXPECT_EQ(color(inl), 0x02040000u);
  EXPECT_DOUBLE_EQ(inl->RawProperty(propFontSize).real, 18);
}

// The elements stay open on purpose: 2em gives 24, and again inside that 48. The keyword ignores
// the 48 and gives 12 * 2 = 24.
TEST_F(LegacyCascadeTest, FontSizesResolveAgainstTheParent) {
  style(u".big { font-size: 2em } .kw { font-size: x-large } TD { font-size: 150% }");
  auto* outer = push("DIV", {{"class", "big"}});
  EXPECT_DOUBLE_EQ(outer->RawProperty(propFontSize).real, 24);
  auto* inner = push("SPAN", {{"class", "big"}});
  EXPECT_DOUBLE_EQ(inner->RawProperty(propFontSize).real, 48);
  auto* keyword = push("SPAN", {{"class", "kw"}});
  EXPECT_DOUBLE_EQ(keyword->RawProperty(propFontSize).real, 24);
  // A cell's per cent is of the default size, whatever it sits in.
  auto* cell = push("TD");
  EXPECT_DOUBLE_EQ(cell->RawProperty(propFontSize).real, 18);
  auto* plain = push("I");
  EXPECT_DOUBLE_EQ(plain->RawProperty(propFontSize).real, 18);
}

TEST_F(LegacyCascadeTest, ContextualRuleComparesTheTagAsWritten) {
  THTMLTagStruct pre = styleTagOf("pre");
  stack.Push(pre, nullptr);
  auto* p = push("P");
  EXPECT_EQ(p->GetLength(propMarginTop), 0);  // "P 11pre": a P inside a pre
  EXPECT_EQ(p->GetLength(propMarginBottom), 8);
  // Drops the open lower-case pre, which would otherwise still be an ancestor of the next P.
  init(12);
  stack.Push(styleTagOf("PRE"), nullptr);
  EXPECT_EQ(push("P")->GetLength(propMarginTop), 8);
}

// The selector names the nearest ancestor first: b directly around the note, then i around b, so i
// is pushed before b. The rule for u finds no open u and its colour stays out.
TEST_F(LegacyCascadeTest, ContextualRulesByClassAndSeveralAncestors) {
  stack.StyleList.AddModifyProp(".note 1b i", propColor, "#000005");
  stack.StyleList.AddModifyProp(".note 1u", propColor, "#000006");
  push("i");
  push("b");
  auto* n = push("SPAN", {{"class", "note"}});
  EXPECT_EQ(color(n), 0x02050000u);
}

TEST_F(LegacyCascadeTest, AddDuplicateAndCharsets) {
  TStyleList& sheet = stack.StyleList;
  TProperties* copy = sheet.AddDuplicate("X", *sheet.Find("TH"));
  EXPECT_EQ(copy->RawProperty(propFontWeight).text, "bold");
  // The copy answers with the value of TH but does not count it as assigned.
  EXPECT_FALSE(copy->IsAssigned(propFontWeight));
  sheet.SetCharsetAll(204, 0);
  // Charset 204 is the Russian one, whose Windows code page is 1251.
  EXPECT_EQ(sheet.Find("P")->CodePage, 1251);
  sheet.SetTableCellColor(0x123);
  EXPECT_EQ(color(sheet.Find("TH")), 0x123u);
}

}  // namespace
}  // namespace vd::oldhtml
