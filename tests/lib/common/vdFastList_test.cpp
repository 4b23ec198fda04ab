/*
 * Exercises a table from names to numbers, stored as a tree with one step per character. A node
 * holds an array that spans only the characters from its lowest to its highest, and the array
 * grows as names are added. A value of 0 reads as absent, so a name that is merely the prefix of
 * another is not found. A mask given to the constructor marks stored values, which lets 0 itself
 * be kept.
 */
#include "lib/common/vdFastList.h"

#include <gtest/gtest.h>

#include <string>

namespace vd {
namespace {

TEST(vdFastList, FindsAddedNamesAndOnlyThose) {
  TFastList list(true, 0);
  ASSERT_TRUE(list.Add("TABLE", 2));
  ASSERT_TRUE(list.Add("TD", 4));
  ASSERT_TRUE(list.Add("TR", 3));
  ASSERT_TRUE(list.Add("A", 5));
  struct Case {
    const char* name;
    bool found;
    uint32_t value;
  } cases[] = {
      {"TABLE", true, 2}, {"TD", true, 4}, {"TR", true, 3}, {"A", true, 5},
      {"TAB", false, 0},    // a prefix of a name holds no value
      {"T", false, 0},      // the first character of several names
      {"TABLES", false, 0}, // longer than any name
      {"B", false, 0},      {"", false, 0},
  };
  for (const auto& c : cases) {
    // The 99 shows that a failed Find sets the output to 0 instead of leaving it alone.
    uint32_t value = 99;
    EXPECT_EQ(list.Find(c.name, value), c.found) << c.name;
    EXPECT_EQ(value, c.value) << c.name;
  }
}

TEST(vdFastList, CaseInsensitiveListsUpperCaseAsciiLettersOnAddAndFind) {
  TFastList insensitive(false, 0);
  TFastList sensitive(true, 0);
  for (TFastList* list : {&insensitive, &sensitive}) {
    list->Add("nbsp", 160);
    list->Add("\xE9t\xE9", 7);  // letters above ASCII keep their case
  }
  uint32_t value = 0;
  EXPECT_TRUE(insensitive.Find("NbSp", value));
  EXPECT_EQ(value, 160u);
  EXPECT_FALSE(sensitive.Find("NbSp", value));
  EXPECT_TRUE(sensitive.Find("nbsp", value));
  // Only the T is folded here. \xC9 is the Latin-1 capital of \xE9, yet it counts as a different
  // character.
  EXPECT_TRUE(insensitive.Find("\xE9T\xE9", value));
  EXPECT_FALSE(insensitive.Find("\xC9T\xC9", value));
}

TEST(vdFastList, RefusesWhatItCannotStore) {
  TFastList list(true, 0);
  EXPECT_FALSE(list.Add("", 1));
  EXPECT_FALSE(list.Add(std::string(256, 'a'), 1));
  // 255 characters is the longest name accepted; one more is refused by Add and not found by Find.
  EXPECT_TRUE(list.Add(std::string(255, 'a'), 1));
  EXPECT_FALSE(list.Add("z", 0));  // value and mask both 0 would read as absent
  uint32_t value = 0;
  EXPECT_FALSE(list.Find("z", value));
  EXPECT_TRUE(list.Find(std::string(255, 'a'), value));
  EXPECT_FALSE(list.Find(std::string(256, 'a'), value));
}

TEST(vdFastList, MaskLetsZeroBeStoredAndIsRemovedOnFind) {
  // With this mask a 0 is stored as 0x80000000, which no longer reads as absent, and Find takes
  // the bit off again.
  TFastList list(true, 0x80000000u);
  EXPECT_TRUE(list.Add("z", 0));
  EXPECT_TRUE(list.Add("y", 0x10));
  uint32_t value = 99;
  EXPECT_TRUE(list.Find("z", value));
  EXPECT_EQ(value, 0u);
  EXPECT_TRUE(list.Find("y", value));
  EXPECT_EQ(value, 0x10u);
  // Bits shared with the mask are lost on the way.
  EXPECT_TRUE(list.Add("x", 0x80000001u));
  EXPECT_TRUE(list.Find("x", value));
  EXPECT_EQ(value, 1u);
}

TEST(vdFastList, FirstValueOfANameStays) {
  TFastList list(false, 0);
  EXPECT_TRUE(list.Add("amp", 38));
  // Both spellings are the same name in this list. Add still returns true, although the 38 is kept
  // and the 99 dropped.
  EXPECT_TRUE(list.Add("AMP", 99));
  uint32_t value = 0;
  EXPECT_TRUE(list.Find("amp", value));
  EXPECT_EQ(value, 38u);
}

TEST(vdFastList, NodesWidenTheirRangeToTheCharactersAdded) {
  TFastList list(true, 0);
  list.Add("A", 1);
  EXPECT_EQ(list.Root().Low(), 'A');
  EXPECT_EQ(list.Root().High(), 'A');
  list.Add("Z", 2);
  list.Add("M", 3);
  EXPECT_EQ(list.Root().Low(), 'A');
  EXPECT_EQ(list.Root().High(), 'Z');
  // The array has a slot for every character in the range, used or not: 'Z' - 'A' + 1 = 90 - 65 +
  // 1 = 26 pointers.
  EXPECT_EQ(list.Root().ArraySize(), 26 * static_cast<int64_t>(sizeof(void*)));
  EXPECT_NE(list.Root().GetChild('Z'), nullptr);
  EXPECT_EQ(list.Root().GetChild('B'), nullptr);
  EXPECT_EQ(list.Root().GetChild('a'), nullptr);  // outside the range
  // Widening kept the values of the earlier names.
  uint32_t value = 0;
  EXPECT_TRUE(list.Find("A", value));
  EXPECT_EQ(value, 1u);
  EXPECT_TRUE(list.Find("M", value));
  EXPECT_EQ(value, 3u);
}

TEST(vdFastList, ItemSetRangeAndClear) {
  TFastListItem item;
  // An empty node has crossed bounds, Low above High, so no character lies in its range.
  EXPECT_EQ(item.Low(), 255);
  EXPECT_EQ(item.High(), 0);
  EXPECT_EQ(item.ArraySize(), 0);
  TFastListItem* child = item.AddChild('m', 7);
  child->AddChild('n', 8);
  EXPECT_EQ(item.GetValue('m'), 7u);
  item.SetValue('m', 9);  // a stored value stays
  EXPECT_EQ(item.GetValue('m'), 7u);
  item.SetRange('a', 'z');
  EXPECT_EQ(item.GetChild('m'), child);  // moved to its new place
  EXPECT_EQ(item.ArraySize(), 26 * static_cast<int64_t>(sizeof(void*)));
  // This zeroes the values but keeps the nodes, so the same child is still found. Clear, further
  // down, also drops the children and resets the bounds.
  item.ClearValues();
  EXPECT_EQ(item.GetValue('m'), 0u);
  EXPECT_EQ(item.GetChild('m'), child);
  item.Clear();
  EXPECT_EQ(item.GetChild('m'), nullptr);
  EXPECT_EQ(item.Low(), 255);
  EXPECT_EQ(item.ArraySize(), 0);
}

}  // namespace
}  // namespace vd
