/*
 * Checks lists that pair each name with a second value, in byte, wide and typed-parameter forms.
 * Entries go in through add, splitting or loading and are read back by index or name, with null,
 * empty and absent kept as three distinct results. The parameter list adds number, boolean, date
 * and text conversions on top, and its text encoding decides how wide values are stored and read.
 * Date handling also depends on the global format settings, which the date test therefore
 * restores.
 */
#include "qern/src/QERNDoubleStringLists.h"

#include <gtest/gtest.h>

#include "lib/common/vdExceptions.h"
#include "lib/common/vdFormatSettings.h"
#include "qern/src/QERNValues.h"

namespace vd {
namespace {

using namespace std::string_literals;

// Stands for "no value" and differs from the empty string; a missing name gives the caller's
// default instead.
const std::string nul = kQERNNulString;

TEST(DoubleStringListTest, AddReplacesOrAppendsAsConfigured) {
  TDoubleStringList list;
  list.add("host", "alpha");
  // Names match without regard to case: the value is replaced, but the entry keeps its first
  // spelling, "host".
  list.add("HOST", "beta");
  ASSERT_EQ(list.Count(), 1);
  EXPECT_EQ(list.Get(0), "host");
  EXPECT_EQ(list.getSecond(0), "beta");

  list.setReplaceExisting(false);
  list.add("host", "gamma");
  ASSERT_EQ(list.Count(), 2);
  // With two entries of the same name, a lookup by name returns the first one, so "gamma" is
  // reachable only by index.
  EXPECT_EQ(list.getValue("host", "d"), "beta");

  TDoubleStringList sorted(true);
  sorted.setReplaceExisting(false);
  sorted.add("b", "1");
  sorted.add("a", "2");
  sorted.add("B", "3");  // a sorted list ignores the duplicate
  ASSERT_EQ(sorted.Count(), 2);
  EXPECT_EQ(sorted.Get(0), "a");
  EXPECT_EQ(sorted.getValue("b", "d"), "1");
}

TEST(DoubleStringListTest, SecondValuesKeepNullEmptyAndBytesApart) {
  TDoubleStringList list;
  list.add("null", nul);
  list.add("empty", "");
  // The s suffix keeps the embedded zero, giving three bytes; a plain literal would end at the
  // zero and store only "a".
  list.add("binary", "a\0\xFF"s);
  // 70000 is above 65535, so a length kept in 16 bits would cut this value.
  list.add("long", std::string(70000, 'x'));
  EXPECT_FALSE(list.hasSecond(0));
  EXPECT_EQ(list.getSecond(0), nul);
  EXPECT_TRUE(list.hasSecond(1));
  EXPECT_EQ(list.getSecond(1), "");
  EXPECT_EQ(list.getSecond(2), "a\0\xFF"s);
  EXPECT_EQ(list.getSecond(3).size(), 70000u);
  EXPECT_EQ(list.getValue("absent", "d"), "d");

  // Storing the null text removes the second value instead of keeping it as text. Entries 0 and 1
  // are now both null, so the search for null finds 0 first.
  list.setSecond(1, nul);
  EXPECT_FALSE(list.hasSecond(1));
  EXPECT_EQ(list.indexOfSecond(nul), 0);
  EXPECT_EQ(list.indexOfSecond("a\0\xFF"s), 2);
  EXPECT_EQ(list.indexOfSecond("zz"), -1);
}

TEST(DoubleStringListTest, AddSplit) {
  struct Case {
    std::string text;
    bool trim;
    std::string name;
    std::string value;
  };
  // Only the first separator splits, so "a = 1 = 2" keeps "1 = 2" as its value. Text without a
  // separator gets a null value, while "x=" gets an empty one.
  const Case cases[] = {
      {"a=1", false, "a", "1"},
      {" a = 1 = 2 ", true, "a", "1 = 2"},
      {" a = 1", false, " a ", " 1"},
      {"flag", false, "flag", nul},
      {"x=", false, "x", ""},
  };
  for (const Case& c : cases) {
    TDoubleStringList list;
    list.addSplit(c.text, '=', c.trim);
    ASSERT_EQ(list.Count(), 1) << c.text;
    EXPECT_EQ(list.Get(0), c.name) << c.text;
    EXPECT_EQ(list.getSecond(0), c.value) << c.text;
  }
}

TEST(DoubleStringListTest, DeletingAndRemovingFreeValues) {
  TDoubleStringList list;
  list.setReplaceExisting(false);
  list.add("a", "1");
  list.add("b", "2");
  list.add("a", "3");
  list.add("A", "4");
  // Both "a" entries go, leaving "b" and "A" with their own values "2" and "4". Unlike lookups,
  // removal respects case.
  EXPECT_TRUE(list.remove("a"));  // exactly that name
  ASSERT_EQ(list.Count(), 2);
  EXPECT_EQ(list.getSecond(1), "4");
  EXPECT_FALSE(list.remove("zz"));
  list.Delete(0);
  EXPECT_EQ(list.getSecond(0), "4");
  list.SetText("x\ny");  // replaces every entry through Clear and Add
  EXPECT_EQ(list.Count(), 2);
  EXPECT_EQ(list.getSecond(1), nul);
}

TEST(DoubleStringListTest, ObjectSlotBelongsToTheList) {
  TDoubleStringList list;
  int object = 0;
  list.add("a", "1");
  // The list keeps its second values in the object slots, so an object from outside is refused
  // rather than overwriting one. The value stored for "a" survives the failed calls.
  EXPECT_THROW(list.AddObject("b", &object), EInvalidOperation);
  EXPECT_THROW(list.PutObject(0, &object), EInvalidOperation);
  EXPECT_EQ(list.getSecond(0), "1");
  TStringList plain;
  plain.AddObject("p", &object);
  // Objects are refused on this path too, when they arrive along with another list's strings.
  EXPECT_THROW(list.AddStrings(plain), EInvalidOperation);
  list.Add("c");  // plain adds make entries without second value
  // The name exists without a value, so the null text is returned and the default is not used.
  EXPECT_EQ(list.getValue("c", "d"), nul);
}

TEST(DoubleStringListTest, AssignGivesEveryEntryItsOwnValue) {
  auto source = std::make_unique<TDoubleStringList>();
  source->add("a", "1");
  source->add("b", nul);
  TDoubleStringList copy;
  copy.add("old", "x");
  copy.Assign(*source);
  // The source is destroyed before the copy is read, so values merely shared between the two lists
  // would now be dangling.
  source.reset();
  ASSERT_EQ(copy.Count(), 2);
  EXPECT_EQ(copy.getSecond(0), "1");
  EXPECT_EQ(copy.getSecond(1), nul);

  TStringList plain;
  plain.Add("p");
  // Entries taken from a plain list have no second values, and the earlier pairs are gone.
  copy.Assign(plain);
  ASSERT_EQ(copy.Count(), 1);
  EXPECT_EQ(copy.getSecond(0), nul);
}

TEST(TNTDoubleStringListTest, WideValues) {
  TTNTDoubleStringList list(true);
  // The result is the entry's index. The second add finds the same path in other case and returns
  // 0 again, so the count stays at 2.
  EXPECT_EQ(list.add(u"C:\\mail\\a.txt", u"\u05E9.txt"), 0);
  EXPECT_EQ(list.add(u"c:\\MAIL\\A.TXT", u"b.txt"), 0);  // replaces
  EXPECT_EQ(list.add(u"\u00C9", kQERNNulStringW), 1);
  EXPECT_EQ(list.Count(), 2);
  EXPECT_EQ(list.getSecond(0), u"b.txt");
  EXPECT_EQ(list.getSecond(1), kQERNNulStringW);
  // Case is ignored beyond ASCII as well: the small accented letter finds the entry stored under
  // the capital one.
  EXPECT_EQ(list.getValue(u"\u00E9", u"d"), kQERNNulStringW);
  EXPECT_TRUE(list.remove(u"\u00C9"));
  EXPECT_FALSE(list.remove(u"\u00C9"));
  list.Clear();
  EXPECT_EQ(list.Count(), 0);
}

TEST(QERNDoubleStringListTest, TypedParameters) {
  TQERNDoubleStringList list;
  list.setParamInt("count", -42);
  list.setParamBoolean("yes", true);
  // False is stored as an empty text, which is why reading it back gives whatever default the
  // caller passes.
  list.setParamBoolean("no", false);
  EXPECT_EQ(list.getParam("count"), "-42");
  EXPECT_EQ(list.getParamInt("count", 0), -42);
  EXPECT_EQ(list.getParam("no"), "");
  EXPECT_TRUE(list.getParamBoolean("yes", false));
  EXPECT_TRUE(list.getParamBoolean("no", true));  // an empty value reads as the default
  EXPECT_FALSE(list.getParamBoolean("no", false));

  struct Case {
    std::string value;
    bool boolean;
    std::int64_t number;
  };
  // The number default is 7, so a 7 marks text that is not a whole number, such as "12x".
  // Surrounding blanks are accepted, and 99999999999 needs more than 32 bits.
  const Case cases[] = {
      {"T", true, 7}, {"Y", true, 7}, {"1", true, 1}, {"F", false, 7}, {"N", false, 7},
      {"0", false, 0}, {" 12 ", false, 12}, {"12x", false, 7}, {"99999999999", false, 99999999999},
  };
  for (const Case& c : cases) {
    list.setParamU("v", c.value);
    EXPECT_EQ(list.getParamBoolean("v", false), c.boolean) << c.value;
    EXPECT_EQ(list.getParamInt("v", 7), c.number) << c.value;
  }
  EXPECT_EQ(list.getParamInt("absent", 7), 7);
  EXPECT_TRUE(list.hasParam("COUNT"));
  EXPECT_FALSE(list.hasParam("absent"));
}

TEST(QERNDoubleStringListTest, DateTimeParameters) {
  // The format settings are global to the process, so the test puts them back at its end;
  // otherwise later tests would see these formats.
  const TFormatSettings saved = FormatSettings();
  TFormatSettings settings = saved;
  settings.DateSeparator = '.';
  settings.ShortDateFormat = "d.m.yyyy";
  settings.LongTimeFormat = "hh:nn";
  SetFormatSettings(settings);

  TQERNDoubleStringList list;
  const TDateTime moment = EncodeDateTime(2024, 3, 7, 9, 5, 0, 0);
  list.setParamDateTime("at", moment);
  // Stored in the server form, day, month, year, hour, minute and second without separators,
  // regardless of the local format set above.
  EXPECT_EQ(list.getParam("at"), "07032024090500");
  EXPECT_DOUBLE_EQ(list.getParamDateTime("at", -1), moment);
  // Text in the local format is read as well, so both forms work for the same parameter.
  list.setParam("local", "8.3.2024 10:00");
  EXPECT_DOUBLE_EQ(list.getParamDateTime("local", -1), EncodeDateTime(2024, 3, 8, 10, 0, 0, 0));
  list.setParam("bad", "soon");
  EXPECT_DOUBLE_EQ(list.getParamDateTime("bad", -1), -1);
  EXPECT_DOUBLE_EQ(list.getParamDateTime("absent", -1), -1);
  SetFormatSettings(saved);
}

TEST(QERNDoubleStringListTest, WideValuesFollowTheListsEncoding) {
  TQERNDoubleStringList codePage;
  codePage.setParamW("t", u"caf\u00E9 \u05E9");
  // The default encoding is a code page: the accented letter becomes byte E9, and the Hebrew
  // letter, which it lacks, becomes a question mark for good.
  EXPECT_EQ(codePage.getParamU("t"), "caf\xE9 ?");
  EXPECT_EQ(codePage.getParamW("t"), u"caf\u00E9 ?");

  TQERNDoubleStringList list(kQERNUTF8Text);
  list.setParamW("t", u"caf\u00E9 \u05E9");
  // Under UTF-8 the value is kept in the marked wide form, so nothing is lost. getParam still
  // returns code page text, with a question mark for the Hebrew letter.
  EXPECT_TRUE(isQERNWide(list.getParamU("t")));
  EXPECT_EQ(list.getParamW("t"), u"caf\u00E9 \u05E9");
  EXPECT_EQ(list.getParam("t"), "caf\xE9 ?");
  list.setParamW("ascii", u"plain");
  EXPECT_EQ(list.getParamU("ascii"), "plain");
  // setParam stores a wide-form value converted to the code page.
  list.setParam("p", encodeQERNWide(u"\u00E9"));
  EXPECT_EQ(list.getParamU("p"), "\xE9");
  EXPECT_EQ(list.indexOfValue(u"caf\u00E9 \u05E9"), list.IndexOf("t"));
  EXPECT_EQ(list.getNameByValue(u"plain", "d"), "ascii");
  EXPECT_EQ(list.getNameByValue(u"nothing", "d"), "d");
  EXPECT_EQ(list.getParamW("absent", u"dflt"), u"dflt");

  // A copy keeps the values' form and so the encoding that reads them.
  TQERNDoubleStringList copy;
  copy.Assign(list);
  EXPECT_TRUE(copy.textEncoding().utf8);
  EXPECT_EQ(copy.getParamW("t"), u"caf\u00E9 \u05E9");
  EXPECT_EQ(codePage.getParamW("t"), u"caf\u00E9 ?") << "the other list keeps its own";
}

TEST(QERNDoubleStringListTest, NewLineEncodedValues) {
  TQERNDoubleStringList list;
  // Semicolons and bars become blanks, and each line break, CR LF or LF alone, becomes the one
  // separator 1F. The final break is dropped on encoding, and decoding ends each line with CR LF,
  // so it reappears.
  list.setParamWNewLineEncoded("memo", u"first;line\r\nsecond|x\nthird\r\n", u";|", u'\x1F');
  EXPECT_EQ(list.getParamW("memo"), u"first line\x1Fsecond x\x1Fthird");
  std::u16string text;
  list.getParamWNewLineDecoded("memo", u'\x1F', text);
  EXPECT_EQ(text, u"first line\r\nsecond x\r\nthird\r\n");
}

TEST(QERNDoubleStringListTest, LoadAndSaveStrings) {
  TQERNDoubleStringList list;
  // The first piece has no separator and takes the name "first". The empty piece between the two
  // semicolons is skipped, which leaves 4 entries.
  list.loadFromString(" main ; b = 2 ;; flag ; a=1 ", ';', true, '=', "first");
  EXPECT_EQ(list.getParam("first"), "main");
  EXPECT_EQ(list.getParam("b"), "2");
  EXPECT_EQ(list.getParamU("flag"), nul);
  EXPECT_EQ(list.getParam("a"), "1");
  EXPECT_EQ(list.Count(), 4);
  // Sorted: a, b, first, flag; the first name leads and is skipped among the entries.
  EXPECT_EQ(list.saveToString(';', "FIRST"), "main;a=1;b=2;flag=" + nul);
  EXPECT_EQ(list.saveToString(','), "a=1,b=2,first=main,flag=" + nul);

  list.loadFromString("x = 1", ';', false, '=');
  // Without trimming, the blanks stay in the name and the value, so the entry is found as "x "
  // with its blank.
  EXPECT_EQ(list.getParam("x ", "d"), " 1");

  // The encoding is set before loading so that the Hebrew value can be stored without loss. The
  // saved text then shows that loading replaced the earlier entries.
  list.setTextEncoding(kQERNUTF8Text);
  list.loadFromStringW(u"k=\u05E9;m=plain", u';', true, u'=');
  EXPECT_EQ(list.getParamW("k"), u"\u05E9");
  EXPECT_EQ(list.saveToStringW(u';'), u"k=\u05E9;m=plain");
}

TEST(QERNDoubleStringListTest, DynamicValues) {
  struct Case {
    std::string text;
    std::vector<std::pair<std::string, std::string>> expected;
    const char* why;
  };
  // Names and values alternate, separated by 1E. The literals are split so that a following digit
  // or letter is not read as part of the hex escape.
  const Case cases[] = {
      {"a\x1E" "1\x1E" "b\x1E" "2\x1E", {{"a", "1"}, {"b", "2"}}, "pairs"},
      {"a\x1E" "1\x1E" "b\x1E" "2", {{"a", "1"}, {"b", "2"}}, "last value without separator"},
      {"a\x1E" "1\x1E" "b", {{"a", "1"}}, "odd piece dropped"},
      {"a\x1E" "1\x1E" "b\x1E", {{"a", "1"}}, "odd piece dropped, separator after it"},
      {"a\x1E\x1E" "b\x1E" "2\x1E", {{"a", ""}, {"b", "2"}}, "an empty value keeps the pairs in step"},
      {" a \x1E 1 \x1E", {{"a", "1"}}, "trimmed"},
      {"", {}, "empty"},
  };
  for (const Case& c : cases) {
    TQERNDoubleStringList list;
    list.add("stale", "x");
    list.setFromDynamicValuesStringA(c.text);
    ASSERT_EQ(list.Count(), static_cast<int>(c.expected.size())) << c.why;
    // The default "absent" tells a dropped name from one stored with an empty value.
    for (const auto& [name, value] : c.expected) EXPECT_EQ(list.getParam(name, "absent"), value) << c.why;
  }

  TQERNDoubleStringList list(kQERNUTF8Text);
  // The whole text is in the wide form here, separators included, so it has to be decoded before
  // it is split.
  list.setFromDynamicValuesStringU(encodeQERNWide(u"n\x1E\u05E9\x1E"));
  EXPECT_EQ(list.getParamW("n"), u"\u05E9");
  list.setFromDynamicValuesStringU("n\x1E" "plain\x1E");
  EXPECT_EQ(list.getParam("n"), "plain");
}

}  // namespace
}  // namespace vd
