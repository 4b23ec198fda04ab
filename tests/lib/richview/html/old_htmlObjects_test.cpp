// Tag attributes as objects and the stack of open elements.
#include <gtest/gtest.h>

#include "lib/richview/html/old_htmlObjects.h"
#include "tests/lib/richview/html/FixedFonts.h"

namespace vd::oldhtml {
namespace {

// Checks attribute lists and the stack of open elements, whose inherited values must follow each
// open, close and reopen. The stack fixture first pushes a root copied from the style list's
// defaults, so tested elements start at index 1. An element takes its properties from its own
// style and from the element it was opened in. Closing removes it from the open stack, but its
// record stays in AllProperties until ReleaseClosed is called with a callback that does not claim
// it.
THTMLTagStruct tagOf(std::string_view name) {
  THTMLTagStruct tag;
  GetHTMLTagStruct(name, tag);
  return tag;
}

TEST(LegacyAttributeList, FirstOccurrenceWins) {
  TAttributeList list;
  ASSERT_NE(list.Add(atCLASS, "First", "class"), nullptr);
  // A repeated attribute gives a null return and the first value stays, so a caller must not use
  // the result unchecked.
  EXPECT_EQ(list.Add(atCLASS, "second", "CLASS"), nullptr);
  ASSERT_NE(list.AddNamed("data-x", "1"), nullptr);
  // Attributes without a symbol are told apart by name, in any letter case.
  EXPECT_EQ(list.AddNamed("DATA-X", "2"), nullptr);
  ASSERT_NE(list.Add(atID, "Main", "id"), nullptr);
  ASSERT_NE(list.Add(atTITLE, "Tip Text", "title"), nullptr);
  EXPECT_EQ(list.Count(), 4);
  // Class and id are returned in lower case while the title keeps its case; the stored values stay
  // as written, as AsStrings shows below.
  EXPECT_EQ(list.GetClass(), "first");
  EXPECT_EQ(list.GetId(), "main");
  EXPECT_EQ(list.CachedId, "main");
  EXPECT_EQ(list.GetTitle(), "Tip Text");
  TAttribute* a = nullptr;
  EXPECT_TRUE(list.FindByName("Data-X", a));
  EXPECT_EQ(a->Value, "1");
  EXPECT_FALSE(list.FindByName("", a));
  EXPECT_TRUE(list.Find(atID, a));
  EXPECT_EQ(list.Get(atSTYLE), nullptr);
  EXPECT_EQ(list.GetStyle(fixedFonts), nullptr);
  EXPECT_EQ(list.AsStrings(), (std::vector<std::string>{"class=First", "data-x=1", "id=Main", "title=Tip Text"}));
  // The style is added after GetStyle has already returned null, so that earlier answer must not
  // stick.
  list.Add(atSTYLE, "color: #ff0000", "style");
  TProperties* style = list.GetStyle(fixedFonts);
  ASSERT_NE(style, nullptr);
  EXPECT_EQ(uint32_t(style->RawProperty(propColor).integer), 0x020000FFu);
  // "f00" widens to FF0000; with red in the low byte and the 0x02 marker of a hex colour that
  // gives 0x020000FF.
  TAttribute colour{atCOLOR, "color", "f00"};
  EXPECT_EQ(TAttributeList::ColorValue(colour), 0x020000FFu);  // an HTML colour needs no "#"
  colour.Value = "";
  EXPECT_EQ(TAttributeList::ColorValue(colour), kColorNone);
  list.Clear();
  EXPECT_EQ(list.Count(), 0);
  // Clearing must also drop the cached id, or the old "main" would come back.
  EXPECT_EQ(list.GetId(), "");
}

class LegacyTagStackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The defaults have to be initialized before they are copied as the root element.
    stack.StyleList.Initialize("Arial", "Courier New", 0, 0, 0, 0xFF0000, 0xFFFFFF, 0, 0, 12);
    stack.PushCopy(*stack.StyleList.DefaultProperties);
  }
  TrvTagProperties* push(std::string_view name, std::string_view style = {}) {
    // Push receives a bare pointer, so the fixture owns each list until the test ends.
    lists.push_back(std::make_unique<TAttributeList>());
    if (!style.empty()) lists.back()->Add(atSTYLE, style, "style");
    return stack.Push(tagOf(name), lists.back().get());
  }
  std::string names() const {
    // Index 0 is the root and is left out.
    std::string out;
    for (int i = 1; i < stack.Count(); ++i) out += stack.Item(i)->Tag.name + " ";
    return out;
  }
  // Declared before the stack, so the lists are destroyed after it.
  std::vector<std::unique_ptr<TAttributeList>> lists;
  TrvTagStack stack{fixedFonts};
};

TEST_F(LegacyTagStackTest, ClosingInTheMiddleRefreshesInheritedValues) {
  push("DIV", "color: #000001");
  push("DIV", "color: #000002");
  auto* inner = push("SPAN");
  // "#000002" has blue 2, which sits in the third byte, hence 0x02020000 with the hex marker on
  // top.
  EXPECT_EQ(inner->RawProperty(propColor).integer, 0x02020000);
  EXPECT_FALSE(stack.Close(99, true));
  // Index 2 is the second DIV. Once it is gone, the SPAN must inherit from the first one, and its
  // colour becomes 0x02010000.
  EXPECT_TRUE(stack.Close(2, true));
  EXPECT_EQ(inner->RawProperty(propColor).integer, 0x02010000);
  EXPECT_EQ(names(), "DIV SPAN ");
  EXPECT_TRUE(stack.AllProperties.size() == 4u);  // closed elements stay allocated
}

TEST_F(LegacyTagStackTest, ClosedElementsAreFreedOnceNothingRefersToThem) {
  auto* kept = push("DIV");
  push("B");
  push("I");
  stack.CloseTag(tagOf("I"), true);
  stack.CloseTag(tagOf("B"), true);
  stack.CloseTag(tagOf("DIV"), true);
  // These are the root and the three closed elements.
  ASSERT_EQ(stack.AllProperties.size(), 4u);
  // The DIV is still referred to (a section it began is open); the B and I go.
  stack.ReleaseClosed([&](const TrvTagProperties* element) { return element == kept; });
  ASSERT_EQ(stack.AllProperties.size(), 2u);
  // Using the pointer is valid here only because the callback claimed this element.
  EXPECT_EQ(stack.AllProperties[1].get(), kept);
  EXPECT_TRUE(kept->Closed);
  stack.ReleaseClosed([](const TrvTagProperties*) { return false; });
  EXPECT_EQ(stack.AllProperties.size(), 1u);
  // Open elements are never asked about, and many closed ones do not pile up.
  push("P");
  for (int i = 0; i < 1000; ++i) {
    push("SPAN");
    stack.CloseTag(tagOf("SPAN"), true);
    stack.ReleaseClosed([](const TrvTagProperties* element) {
      EXPECT_TRUE(element->Closed);
      return false;
    });
  }
  // Just the root and the open P are left, so each round freed its SPAN.
  EXPECT_EQ(stack.AllProperties.size(), 2u);
  EXPECT_EQ(names(), "P ");
}

TEST_F(LegacyTagStackTest, AnElementOpenedAfterReleasedOnesHoldsNothingOfThem) {
  // The same SPAN pushed in a stack that never released anything: what the reused records must equal.
  TrvTagStack fresh{fixedFonts};
  fresh.StyleList.Initialize("Arial", "Courier New", 0, 0, 0, 0xFF0000, 0xFFFFFF, 0, 0, 12);
  fresh.PushCopy(*fresh.StyleList.DefaultProperties);
  TAttributeList none;
  const TrvTagProperties* expected = fresh.Push(tagOf("SPAN"), &none);

  // Each round fills records with values that could leak into a later element: inherited and own
  // properties, a paragraph style number and an id. The released pointer is not valid after
  // ReleaseClosed.
  for (int round = 0; round < 3; ++round) {
    auto* released = push("DIV", "color: #000001; margin-left: 30px; font-weight: bold");
    released->ParaStyleNo = 7;
    released->Attributes.Add(atID, "old", "id");
    push("B", "background-color: #00ff00");
    stack.CloseTag(tagOf("B"), true);
    stack.CloseTag(tagOf("DIV"), true);
    stack.ReleaseClosed([](const TrvTagProperties*) { return false; });
  }
  const TrvTagProperties* reused = stack.Push(tagOf("SPAN"), &none);
  EXPECT_FALSE(reused->Closed);
  EXPECT_EQ(reused->ParaStyleNo, -1);
  EXPECT_EQ(reused->Attributes.Count(), 0);
  EXPECT_EQ(reused->Tag.name, "SPAN");
  for (int p = 0; p < kPropCount; ++p) {
    EXPECT_TRUE(reused->RawProperty(p) == expected->RawProperty(p)) << "property " << p;
    // The value and the assigned flag are compared separately, since a leftover flag could hide
    // behind an equal value.
    EXPECT_EQ(reused->IsAssigned(p), expected->IsAssigned(p)) << "property " << p;
  }
  EXPECT_EQ(reused->BackgroundColor, expected->BackgroundColor);
}

TEST_F(LegacyTagStackTest, CloseAboveKeepsTheNamedElement) {
  push("TABLE");
  push("TR");
  push("TD");
  push("B");
  push("I");
  stack.CloseAbove(tagOf("TD"), nullptr);
  EXPECT_EQ(names(), "TABLE TR TD ");
  stack.CloseAbove(tagOf("P"), nullptr);  // no P open: nothing
  EXPECT_EQ(names(), "TABLE TR TD ");
  EXPECT_EQ(stack.CloseTag(tagOf("TR"), true), stack.Top());
  // Closing the TR in the middle takes out that element alone; the TD opened inside it stays.
  EXPECT_EQ(names(), "TABLE TD ");
}

TEST_F(LegacyTagStackTest, CloseKindsSparesTheRootAndTheTop) {
  push("P");
  push("P");
  // With no element to keep, the top one is spared and only the lower P closes. The second call
  // finds nothing more and returns false.
  EXPECT_TRUE(stack.CloseKinds({tsP}, false, nullptr));
  EXPECT_EQ(names(), "P ");  // the top P stays
  EXPECT_FALSE(stack.CloseKinds({tsP}, false, nullptr));
  auto* keep = stack.TopElement();
  push("B");
  // Given an element to keep, the call closes the B on top and leaves the P.
  EXPECT_TRUE(stack.CloseKinds({tsP, tsB}, false, keep));
  EXPECT_EQ(names(), "P ");
  // Tagging the root as P makes its kind match, which shows that it is spared even so.
  stack.Item(0)->Tag = tagOf("P");
  stack.CloseTop();
  EXPECT_FALSE(stack.CloseKinds({tsP}, false, stack.TopElement()));
  EXPECT_EQ(stack.Count(), 1);
  // With only the root left, closing the top does nothing.
  stack.CloseTop();
  EXPECT_EQ(stack.Count(), 1);
}

TEST_F(LegacyTagStackTest, FindOpenAndStopNames) {
  auto* table = push("TABLE");
  push("TD");
  push("DIV");
  EXPECT_TRUE(stack.FindOpen("TABLE", nullptr, false, ""));
  // The search runs down from the top and ends at the stop name, so the TD hides the TABLE below
  // it. The stop name matches in any case, unlike the name sought.
  EXPECT_FALSE(stack.FindOpen("TABLE", nullptr, false, "td"));
  EXPECT_FALSE(stack.FindOpen("table", nullptr, false, ""));  // names compare exactly
  EXPECT_FALSE(stack.FindOpen("DIV", table, false, ""));
  EXPECT_TRUE(stack.FindOpen("TD", table, true, ""));
  EXPECT_EQ(stack.FindByName("TD"), stack.Item(2));
  EXPECT_EQ(stack.FindByName("PRE"), nullptr);
  EXPECT_TRUE(stack.AnyOpen({"PRE", "DIV"}));
  EXPECT_FALSE(stack.AnyOpen({"PRE", "UL"}));
}

TEST_F(LegacyTagStackTest, TableChildTakesTheTableAlignment) {
  auto* table = push("TABLE", "text-align: right");
  auto* row = push("TR");
  // The TR has no style of its own, yet the alignment counts as assigned to it and not merely
  // inherited.
  EXPECT_TRUE(row->IsAssigned(propTextAlign));
  EXPECT_EQ(row->RawProperty(propTextAlign).text, "right");
  int align = 0;
  EXPECT_TRUE(row->GetTextAlign(align));
  EXPECT_EQ(align, 1);
  (void)table;
}

TEST_F(LegacyTagStackTest, ReopenRebuildsAnElementUnderAnotherParent) {
  auto* table = push("TABLE", "text-decoration: overline; text-align: center");
  push("DIV", "text-decoration: underline");
  auto* row = push("TR");
  auto* cell = push("SPAN");
  EXPECT_EQ(row->RawProperty(propTextDecoration).text, "underline");
  // The TR was built inside the DIV and took its underline. Rebuilding it with the table as parent
  // replaces index 3, and the SPAN above is refreshed to the table's overline.
  auto* again = stack.Reopen(row, tagOf("TR"), table, nullptr);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(stack.Item(3), again);
  EXPECT_EQ(again->RawProperty(propTextDecoration).text, "overline");
  EXPECT_EQ(again->RawProperty(propTextAlign).text, "center");
  EXPECT_EQ(cell->RawProperty(propTextDecoration).text, "overline");
  // Still the root and four elements, so the rebuilt TR took the old record's place; go on with
  // the returned pointer, not with row.
  EXPECT_EQ(stack.AllProperties.size(), 5u);
  // The style list's defaults were only copied into the root and are not on the stack themselves,
  // so there is nothing to reopen.
  EXPECT_EQ(stack.Reopen(stack.StyleList.DefaultProperties, tagOf("TR"), nullptr, nullptr), nullptr);
  stack.Clear();
  // Unlike CloseTop, Clear removes the root as well.
  EXPECT_EQ(stack.Count(), 0);
  EXPECT_TRUE(stack.AllProperties.empty());
}

TEST_F(LegacyTagStackTest, DeepNestingStaysIterative) {
  for (int i = 0; i < 5000; ++i) push(i % 2 ? "DIV" : "SPAN");
  // Index 2 is the lowest DIV, so closing it refreshes the 4,998 elements above; one call per
  // level could run out of stack.
  EXPECT_TRUE(stack.Close(2, true));
  stack.CloseAbove(tagOf("SPAN"), nullptr);
  // The last push was a DIV, so only that one closes to reach the nearest SPAN.
  EXPECT_EQ(stack.TopElement()->Tag.name, "SPAN");
}

}  // namespace
}  // namespace vd::oldhtml
