/*
 * Pins down how the string lists turn text into items and back, keep sorted order, handle
 * name=value items and objects, raise errors and signal changes, first for byte strings and at the
 * end for UTF-16 strings. Tables of cases cover the text formats, with a fresh list for each case.
 * Other tests walk one list through a chain of calls, where an expected index depends on the
 * earlier steps. Saved files are compared as raw bytes, apart from the code that loads them.
 */
#include "lib/common/vdRtlStringLists.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/TestSandbox.h"

namespace vd {
namespace {

using Items = std::vector<std::string>;

Items stringItemsOf(const TStrings& list) {
  Items items;
  for (int i = 0; i < list.Count(); ++i) items.push_back(list.Get(i));
  return items;
}

// Goes through Add, so on a sorted list the items land in order and the duplicates rule applies to
// them.
TStringList& fill(TStringList& list, const Items& items) {
  for (const auto& s : items) list.Add(s);
  return list;
}

std::string readBytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

void writeBytes(const std::filesystem::path& file, const std::string& bytes) {
  // The temporary stream closes at the end of the statement, so the bytes are in the file before a
  // caller loads it.
  std::ofstream(file, std::ios::binary) << bytes;
}

TEST(vdRtlStringLists, TextSplitsAtEveryKindOfLineBreakAndJoinsWithCrLf) {
  // A CR LF pair counts as one break, while a lone LF or CR also ends a line. The NUL case passes
  // a length, since building the string from a plain literal would stop at the NUL.
  struct Case {
    std::string text;
    Items items;
  } cases[] = {
      {"", {}},
      {"a", {"a"}},
      {"a\r\nb\r\n", {"a", "b"}},  // a final break adds no empty line
      {"a\nb\rc", {"a", "b", "c"}},
      {"a\r\n\r\nb", {"a", "", "b"}},
      {"a\n\rb", {"a", "", "b"}},  // LF CR is two breaks
      {"\r\n", {""}},
      {std::string("a\0b\nc", 5), {std::string("a\0b", 3), "c"}},  // a NUL is an ordinary character
  };
  for (const auto& c : cases) {
    TStringList list;
    list.SetText(c.text);
    EXPECT_EQ(stringItemsOf(list), c.items) << c.text;
  }
  TStringList list;
  fill(list, {"a", "", "b"});
  // The last item gets a CR LF too, which is why a final break adds no item when the text is read
  // again.
  EXPECT_EQ(list.Text(), "a\r\n\r\nb\r\n");
  EXPECT_EQ(TStringList().Text(), "");
}

TEST(vdRtlStringLists, CommaTextReadsQuotesBlanksAndEmptyItems) {
  // Blanks next to a comma do not make an extra item. A closing quote ends its item even without a
  // delimiter, so "a"b gives a and b. Doubled quotes inside quotes give one quote, and a NUL
  // separates like a blank here, unlike in SetText.
  struct Case {
    std::string text;
    Items items;
  } cases[] = {
      {"a,b,c", {"a", "b", "c"}},
      {"a b", {"a", "b"}},  // blanks separate as well
      {"  a ,  b  ", {"a", "b"}},
      {"\"a b\",c", {"a b", "c"}},
      {"\"say \"\"hi\"\"\"", {"say \"hi\""}},
      {"\"open", {"open"}},  // an unterminated quote runs to the end
      {"\"a\"b,c", {"a", "b", "c"}},
      {"a,,b", {"a", "", "b"}},
      {",a", {"", "a"}},
      {"a,", {"a", ""}},    // a delimiter at the very end stands before an empty item
      {"a, ", {"a"}},       // ... but not when blanks follow it
      {"\"\"", {""}},
      {"", {}},
      {std::string("a\0b", 3), {"a", "b"}},
  };
  for (const auto& c : cases) {
    TStringList list;
    list.SetCommaText(c.text);
    EXPECT_EQ(stringItemsOf(list), c.items) << c.text;
  }
}

TEST(vdRtlStringLists, CommaTextQuotesWhatWouldNotReadBack) {
  // Blanks, tabs, commas and quotes force an item into quotes. An empty item is written bare
  // between commas, but a list of just one empty item needs "" so that it does not read back as an
  // empty list.
  struct Case {
    Items items;
    std::string text;
  } cases[] = {
      {{"a", "b"}, "a,b"},
      {{"a b", "c,d", "e\"f"}, "\"a b\",\"c,d\",\"e\"\"f\""},
      {{"a", "", "b"}, "a,,b"},
      {{""}, "\"\""},
      {{}, ""},
      {{"tab\there"}, "\"tab\there\""},
  };
  for (const auto& c : cases) {
    TStringList list;
    fill(list, c.items);
    EXPECT_EQ(list.CommaText(), c.text);
    TStringList back;
    back.SetCommaText(list.CommaText());
    EXPECT_EQ(stringItemsOf(back), c.items) << c.text;
  }
}

TEST(vdRtlStringLists, DelimitedTextFollowsTheListsSettingsWhileCommaTextIgnoresThem) {
  TStringList list;
  list.SetDelimiter(';');
  list.SetQuoteChar('\'');
  // The blank still separates because the list is not strict yet, while the comma is an ordinary
  // character under the ; delimiter.
  list.SetDelimitedText("a b;'c;d';e,f");
  EXPECT_EQ(stringItemsOf(list), (Items{"a", "b", "c;d", "e,f"}));
  EXPECT_EQ(list.DelimitedText(), "a;b;'c;d';e,f");
  EXPECT_EQ(list.CommaText(), "a,b,c;d,\"e,f\"");

  list.SetStrictDelimiter(true);
  list.SetDelimitedText(" a b ;;c ");
  EXPECT_EQ(stringItemsOf(list), (Items{" a b ", "", "c "}));
  EXPECT_EQ(list.DelimitedText(), " a b ;;c ");  // blanks need no quotes when strict
  list.SetCommaText("x y");                      // CommaText is never strict
  EXPECT_EQ(stringItemsOf(list), (Items{"x", "y"}));
  EXPECT_EQ(list.Delimiter(), ';');
  EXPECT_TRUE(list.StrictDelimiter());
}

TEST(vdRtlStringLists, NamesAndValues) {
  TStringList list;
  fill(list, {"host=example.org", "Port=7111", "flag", "empty=", "eq=a=b"});
  EXPECT_EQ(list.Names(0), "host");
  EXPECT_EQ(list.Names(2), "");
  EXPECT_EQ(list.Values("PORT"), "7111");  // names ignore case like the list
  EXPECT_EQ(list.Values("eq"), "a=b");
  EXPECT_EQ(list.Values("missing"), "");
  EXPECT_EQ(list.ValueFromIndex(2), "");  // an item without a separator has no value
  EXPECT_EQ(list.ValueFromIndex(3), "");
  EXPECT_EQ(list.IndexOfName("flag"), -1);
  EXPECT_EQ(list.IndexOfName("empty"), 3);

  // The name matches Port without regard to case, and the whole item is rewritten with the
  // caller's spelling.
  list.SetValue("port", "7112");
  EXPECT_EQ(list.Get(1), "port=7112");
  list.SetValue("user", "me");
  EXPECT_EQ(list.Get(5), "user=me");
  // An empty value removes the item, so port=7112 moves from index 1 to 0 for the next calls.
  list.SetValue("host", "");
  EXPECT_EQ(list.IndexOfName("host"), -1);
  list.SetValueFromIndex(0, "7113");
  EXPECT_EQ(list.Get(0), "port=7113");
  list.SetValueFromIndex(-1, "x");
  EXPECT_EQ(list.Get(list.Count() - 1), "=x");

  list.SetNameValueSeparator(':');
  list.Add("key:value");
  EXPECT_EQ(list.Values("key"), "value");

  TStringList sorted;
  sorted.SetSorted(true);
  sorted.SetValue("b", "2");
  sorted.SetValue("a", "1");  // a new item takes its place in the order
  EXPECT_EQ(stringItemsOf(sorted), (Items{"a=1", "b=2"}));
  // A new name can be inserted into a sorted list, but changing the value of an existing one
  // raises and leaves a=1 as it was.
  EXPECT_THROW(sorted.SetValue("a", "3"), EStringListError);
  EXPECT_EQ(stringItemsOf(sorted), (Items{"a=1", "b=2"}));
}

TEST(vdRtlStringLists, SortedListsKeepTheLocalesOrderAndApplyTheDuplicatesRule) {
  TStringList list;
  fill(list, {"cherry", "Banana", "apple", "banana"});
  // Sorting keeps Banana and banana although they are equal without case: the duplicates rule acts
  // on Add, not on items already there.
  list.SetSorted(true);
  EXPECT_EQ(stringItemsOf(list), (Items{"apple", "Banana", "banana", "cherry"}));

  // With dupIgnore, Add returns the index of the equal item already there, whose spelling stays.
  // With dupAccept the new item goes in front of its equal, hence BANANA at 1 before banana.
  struct Case {
    TDuplicates duplicates;
    int index;
    Items items;
  } cases[] = {
      {dupIgnore, 1, {"apple", "banana", "cherry"}},
      {dupAccept, 1, {"apple", "BANANA", "banana", "cherry"}},
  };
  for (const auto& c : cases) {
    TStringList sorted;
    sorted.SetSorted(true);
    sorted.SetDuplicates(c.duplicates);
    fill(sorted, {"cherry", "banana", "apple"});
    EXPECT_EQ(sorted.Add("BANANA"), c.index);
    EXPECT_EQ(stringItemsOf(sorted), c.items);
  }
  TStringList strict;
  strict.SetSorted(true);
  strict.SetDuplicates(dupError);
  strict.Add("a");
  try {
    strict.Add("A");
    ADD_FAILURE() << "a duplicate was accepted";
  } catch (const EStringListError& e) {
    EXPECT_EQ(e.message(), "String list does not allow duplicates");
  }
  EXPECT_EQ(strict.Count(), 1);
}

TEST(vdRtlStringLists, FindAnswersTheFirstMatchOrTheInsertionPoint) {
  TStringList list;
  list.SetSorted(true);
  list.SetDuplicates(dupAccept);
  fill(list, {"b", "d", "d", "d", "f"});
  // In b, d, d, d, f the key D answers 1, the first of the three equals; e answers 4, where it
  // would be inserted, and z answers 5, the item count.
  struct Case {
    std::string key;
    bool found;
    int index;
  } cases[] = {{"a", false, 0}, {"b", true, 0}, {"c", false, 1}, {"D", true, 1}, {"e", false, 4}, {"z", false, 5}};
  for (const auto& c : cases) {
    // Starts at -1, which no case expects, so a Find that left the index unset would show up even
    // when nothing is found.
    int index = -1;
    EXPECT_EQ(list.Find(c.key, index), c.found) << c.key;
    EXPECT_EQ(index, c.index) << c.key;
  }
  EXPECT_EQ(list.IndexOf("d"), 1);
  EXPECT_EQ(list.IndexOf("x"), -1);
}

TEST(vdRtlStringLists, CaseSensitivityAndLocaleChooseTheComparison) {
  TStringList list;
  fill(list, {"b", "B", "a", "A"});
  EXPECT_EQ(list.IndexOf("A"), 2);  // unsorted and case-insensitive: the first equal one
  list.SetCaseSensitive(true);
  EXPECT_EQ(list.IndexOf("A"), 3);
  list.SetSorted(true);
  EXPECT_EQ(stringItemsOf(list), (Items{"a", "A", "b", "B"}));
  list.SetUseLocale(false);  // code units: upper case first
  EXPECT_EQ(stringItemsOf(list), (Items{"A", "B", "a", "b"}));
  // Ignoring case, A, B, a, b becomes A, a, B, b, so the first match for b is the B at 2.
  list.SetCaseSensitive(false);  // the list sorts again; equal-ignoring-case keep their order
  EXPECT_EQ(list.IndexOf("b"), 2);
  int index = 0;
  EXPECT_TRUE(list.Find("B", index));
}

TEST(vdRtlStringLists, SortedListsRefusePositionalChangesWithoutLosingItems) {
  TStringList list;
  fill(list, {"b", "a"});
  list.SetSorted(true);
  // The indexes are valid for two items, so the sorted state alone causes the refusal. The
  // contents are checked after each call because a Move that took its item out before being
  // refused would lose it.
  struct Case {
    const char* what;
    std::function<void()> call;
  } cases[] = {
      {"Insert", [&] { list.Insert(0, "z"); }},
      {"InsertObject", [&] { list.InsertObject(0, "z", nullptr); }},
      {"Put", [&] { list.Put(0, "z"); }},
      {"Move", [&] { list.Move(0, 1); }},
  };
  for (const auto& c : cases) {
    try {
      c.call();
      ADD_FAILURE() << c.what;
    } catch (const EStringListError& e) {
      EXPECT_EQ(e.message(), "Operation not allowed on sorted list") << c.what;
    }
    EXPECT_EQ(stringItemsOf(list), (Items{"a", "b"})) << c.what;
  }
}

TEST(vdRtlStringLists, IndexErrorsRaiseEStringListErrorWithTheIndex) {
  TStringList list;
  fill(list, {"a", "b"});
  struct Case {
    const char* what;
    std::function<void()> call;
    std::string message;
  } cases[] = {
      {"Get", [&] { list.Get(2); }, "List index out of bounds (2)"},
      {"GetObject", [&] { list.GetObject(-1); }, "List index out of bounds (-1)"},
      {"Put", [&] { list.Put(7, "x"); }, "List index out of bounds (7)"},
      {"PutObject", [&] { list.PutObject(2, nullptr); }, "List index out of bounds (2)"},
      {"Delete", [&] { list.Delete(2); }, "List index out of bounds (2)"},
      {"Insert", [&] { list.Insert(3, "x"); }, "List index out of bounds (3)"},
      {"Exchange", [&] { list.Exchange(0, 2); }, "List index out of bounds (2)"},
      {"Move to", [&] { list.Move(0, 2); }, "List index out of bounds (2)"},
      {"Names", [&] { list.Names(5); }, "List index out of bounds (5)"},
      {"Capacity", [&] { list.SetCapacity(1); }, "List capacity out of bounds (1)"},
  };
  for (const auto& c : cases) {
    try {
      c.call();
      ADD_FAILURE() << c.what << " did not raise";
    } catch (const EStringListError& e) {
      EXPECT_EQ(e.message(), c.message) << c.what;
    }
  }
  EXPECT_EQ(stringItemsOf(list), (Items{"a", "b"}));
}

TEST(vdRtlStringLists, ObjectsTravelWithTheirStrings) {
  TStringList list;
  // The objects are integers cast to pointers, so the test relies on the list carrying them
  // without following or freeing them.
  list.AddObject("c", objectFromInt(3));
  list.AddObject("a", objectFromInt(1));
  list.InsertObject(1, "b", objectFromInt(2));
  list.Exchange(0, 2);
  EXPECT_EQ(stringItemsOf(list), (Items{"a", "b", "c"}));
  EXPECT_EQ(objectToInt(list.GetObject(0)), 1);
  list.Move(0, 2);
  EXPECT_EQ(stringItemsOf(list), (Items{"b", "c", "a"}));
  EXPECT_EQ(objectToInt(list.GetObject(2)), 1);
  EXPECT_EQ(list.IndexOfObject(objectFromInt(3)), 1);
  EXPECT_EQ(list.IndexOfObject(objectFromInt(9)), -1);
  list.Put(0, "B");
  EXPECT_EQ(objectToInt(list.GetObject(0)), 2);
  list.SetSorted(true);
  EXPECT_EQ(objectToInt(list.GetObject(list.IndexOf("c"))), 3);
  EXPECT_EQ(list.AddObject("a", objectFromInt(7)), 0);  // ignored duplicate: the first object stays
  EXPECT_EQ(objectToInt(list.GetObject(0)), 1);
}

TEST(vdRtlStringLists, ChangeEventsWaitForTheOutermostEndUpdate) {
  TStringList list;
  int changing = 0;
  int changed = 0;
  list.OnChanging = [&](TStringList&) { ++changing; };
  list.OnChange = [&](TStringList& sender) {
    EXPECT_EQ(&sender, &list);
    ++changed;
  };
  list.Add("a");
  list.Delete(0);
  EXPECT_EQ(changing, 2);
  EXPECT_EQ(changed, 2);
  // Replacing all the items counts as one change, whatever their number: after the Add and Delete
  // above, these two calls bring both counters to 4.
  list.SetText("a\nb\nc");
  list.SetCommaText("x,y");
  list.BeginUpdate();
  list.BeginUpdate();
  // This change stays unreported after the inner EndUpdate; the outer one reports it once, taking
  // changed from 4 to 5.
  list.Add("z");
  list.EndUpdate();
  EXPECT_EQ(changed, 4);
  list.EndUpdate();
  EXPECT_EQ(changing, 5);
  EXPECT_EQ(changed, 5);
}

TEST(vdRtlStringLists, CustomSortSeesTheWholeListWhileItSorts) {
  TStringList list;
  fill(list, {"ccc", "a", "bb", "dddd"});
  // The callback gets indexes, not strings, so the items must stay in place and readable until the
  // sort is done. Subtracting the length at i from that at j puts the longest first.
  list.CustomSort([](TStringList& l, int i, int j) {
    EXPECT_EQ(l.Count(), 4);
    return static_cast<int>(l.Get(j).size()) - static_cast<int>(l.Get(i).size());
  });
  EXPECT_EQ(stringItemsOf(list), (Items{"dddd", "ccc", "bb", "a"}));
  list.SetSorted(true);
  EXPECT_EQ(stringItemsOf(list), (Items{"a", "bb", "ccc", "dddd"}));
  list.CustomSort([](TStringList&, int, int) { return 1; });  // a sorted list is left alone
  EXPECT_EQ(stringItemsOf(list), (Items{"a", "bb", "ccc", "dddd"}));
}

TEST(vdRtlStringLists, AssignAddStringsAndEquals) {
  TStringList source;
  fill(source, {"x", "y"});
  source.PutObject(1, objectFromInt(5));
  source.SetDelimiter('|');
  TStringList copy;
  copy.Add("old");
  copy.Assign(source);
  EXPECT_TRUE(copy.Equals(source));
  EXPECT_EQ(copy.Delimiter(), '|');
  EXPECT_EQ(objectToInt(copy.GetObject(1)), 5);
  copy.Assign(copy);
  EXPECT_EQ(stringItemsOf(copy), (Items{"x", "y"}));
  // Source and target are the same list, so the number of items to add has to be fixed up front; a
  // loop up to the growing count would not end.
  copy.AddStrings(copy);
  EXPECT_EQ(stringItemsOf(copy), (Items{"x", "y", "x", "y"}));
  EXPECT_FALSE(copy.Equals(source));
  TStringList upper;
  fill(upper, {"X", "Y"});
  EXPECT_FALSE(upper.Equals(source));  // exact comparison, whatever the list's case rule
}

TEST(vdRtlStringLists, EightBitFilesHoldTheTextAsItIs) {
  const auto file = test::makeTempFolder() / "lines.txt";
  TStringList list;
  fill(list, {"caf\xE9", "b"});
  list.SaveToFile(file);
  EXPECT_EQ(readBytes(file), "caf\xE9\r\nb\r\n");
  TStringList back;
  back.LoadFromFile(file);
  EXPECT_EQ(stringItemsOf(back), (Items{"caf\xE9", "b"}));
  // The open has to fail before the list is cleared, which is why back still has its two items.
  EXPECT_THROW(back.LoadFromFile(file.parent_path() / "missing.txt"), EFOpenError);
  EXPECT_EQ(back.Count(), 2);
}

TEST(vdRtlStringLists, WideFilesAreWrittenAsUtf16AndReadByTheirByteOrderMark) {
  const auto folder = test::makeTempFolder();
  TTntStringList list;
  list.Add(u"\u00e9\u20ac");
  list.Add(u"b");
  list.SaveToFile(folder / "saved.txt");
  // After the mark FF FE each code unit is stored low byte first: 2 + 4 + 4 + 2 + 4 = 16 bytes.
  // The length is passed because of the zero bytes, and the literal is split because \x00b would
  // be read as one hex escape.
  EXPECT_EQ(readBytes(folder / "saved.txt"), std::string("\xFF\xFE\xE9\x00\xAC\x20\r\x00\n\x00"
                                                         "b\x00\r\x00\n\x00",
                                                         16));

  // The mark picks the decoding and is not part of the text; without one the bytes are read as
  // code page text. In the odd case the lone 0x41 at the end is no full code unit and is dropped.
  struct Case {
    const char* what;
    std::string bytes;
    std::u16string text;
  } cases[] = {
      {"UTF-16LE", std::string("\xFF\xFE" "a\x00\xAC\x20", 6), u"a\u20ac"},
      {"UTF-16BE", std::string("\xFE\xFF\x00" "a\x20\xAC", 6), u"a\u20ac"},
      {"UTF-8", "\xEF\xBB\xBF" "a\xE2\x82\xAC", u"a\u20ac"},
      {"code page", "a\x80", u"a\u20ac"},  // 0x80 is the euro sign in 1252
      {"odd byte", std::string("\xFF\xFE" "a\x00\x41", 5), u"a"},
      {"empty", "", u""},
  };
  for (const auto& c : cases) {
    writeBytes(folder / "in.txt", c.bytes);
    TTntStringList back;
    back.LoadFromFile(folder / "in.txt");
    EXPECT_EQ(back.Text(), c.text.empty() ? u"" : c.text + u"\r\n") << c.what;
  }
}

TEST(vdRtlStringLists, WideListsShareTheRules) {
  TTntStringList list;
  list.SetCommaText(u"\"\u00e9 t\u00e9\",b");
  EXPECT_EQ(list.Count(), 2);
  EXPECT_EQ(list.Get(0), u"\u00e9 t\u00e9");
  list.SetSorted(true);
  list.Add(u"\u00c9 T\u00c9");  // equal ignoring case: ignored
  EXPECT_EQ(list.Count(), 2);
  EXPECT_EQ(list.IndexOf(u"B"), 0);
  list.SetValue(u"k", u"v");
  EXPECT_EQ(list.Values(u"K"), u"v");
  // k=v comes after the accented item because the order is the locale's; by code units 0xE9 would
  // follow k, which is 0x6B.
  EXPECT_EQ(list.Text(), u"b\r\n\u00e9 t\u00e9\r\nk=v\r\n");
}

}  // namespace
}  // namespace vd
