/*
 * Exercises a process-wide table of named settings through its free functions, its typed readers
 * and writers, and the interface object that forwards to the same table. Values are kept as text:
 * a typed write formats the value, and a typed read parses it back, with rules for text that does
 * not parse. Names that start with @@VD: bypass the table and go to two hooks supplied by the
 * host. Debug mode decides whether an overlong name is dropped silently or raises, so tests set it
 * through a scope object that restores it.
 */
#include "lib/common/configuration.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "lib/common/vdDateUtils.h"
#include "lib/common/vdDebugMode.h"
#include "tests/lib/common/ExceptionText.h"
#include "tests/lib/common/LocaleTestScope.h"

namespace vd {
namespace {

using test::exceptionText;

// The table is process-wide and never forgets a name, so every test uses names of its own.

class DebugMode {
 public:
  // The old mode is saved in the initializer, before the body switches it, so nested scopes unwind
  // correctly.
  explicit DebugMode(bool on) : previous_(isDebugMode()) { setDebugMode(on); }
  ~DebugMode() { setDebugMode(previous_); }

 private:
  bool previous_;
};

// Both hooks are process-wide too; each test that sets them leaves them empty.
class SystemHooks {
 public:
  SystemHooks(TSetSystemConfHook set, TGetSystemConfHook get) {
    setSystemConfHook = std::move(set);
    getSystemConfHook = std::move(get);
  }
  // Clears the hooks instead of restoring earlier ones, so two of these scopes must not overlap.
  ~SystemHooks() {
    setSystemConfHook = nullptr;
    getSystemConfHook = nullptr;
  }
};

TEST(Configuration, NamesIgnoreLetterCaseAndTheFirstWriteIsAlsoTheDefault) {
  setConf(u"caseA", u"1");
  EXPECT_EQ(getConf(u"CASEa", u"x"), u"1");
  EXPECT_EQ(getConfDefValue(u"casea"), u"1");  // first write, though not as default

  // Unicode letters fold too, and neighbours in the sorted table stay apart.
  setConf(u"caseÄrger", u"ä");
  // These names sort next to caseA, so a lookup that stops at a near match would return the wrong
  // value in the checks below.
  setConf(u"caseB", u"b");
  setConf(u"caseAA", u"aa");
  // Differs from the earlier name in letter case alone, so it overwrites that entry and does not
  // add a second one.
  setConf(u"CASEärger", u"Ä");
  EXPECT_EQ(getConf(u"caseärger"), u"Ä");
  EXPECT_EQ(getConf(u"casea"), u"1");
  EXPECT_EQ(getConf(u"caseaa"), u"aa");
  EXPECT_EQ(getConf(u"CASEB"), u"b");

  EXPECT_EQ(getConf(u"caseMissing", u"fallback"), u"fallback");
  EXPECT_EQ(getConfDefValue(u"caseMissing"), u"");
  setConf(u"caseEmpty", u"");
  EXPECT_EQ(getConf(u"caseEmpty", u"fallback"), u"");  // an empty value is a value
}

TEST(Configuration, PlainWritesChangeTheValueAndDefaultWritesBoth) {
  setConf(u"writeA", u"1");
  setConf(u"writeA", u"2");
  EXPECT_EQ(getConf(u"writeA"), u"2");
  EXPECT_EQ(getConfDefValue(u"writeA"), u"1");
  // The third argument marks a default write, which replaces the value and the default together.
  // The plain write of 2 above left the default at 1.
  setConf(u"writeA", u"3", true);
  EXPECT_EQ(getConf(u"writeA"), u"3");
  EXPECT_EQ(getConfDefValue(u"writeA"), u"3");
}

TEST(Configuration, ReadOnlyNamesTakeOnlyDefaultWrites) {
  setConf(u"roA", u"1");
  setConfReadOnly(u"RoA", true);
  // A plain write to a read-only name is ignored without an error, so the caller learns of it only
  // by reading back.
  setConf(u"roA", u"2");
  EXPECT_EQ(getConf(u"roA"), u"1");
  EXPECT_EQ(getConfDefValue(u"roA"), u"1");
  setConf(u"roA", u"3", true);
  EXPECT_EQ(getConf(u"roA"), u"3");
  EXPECT_EQ(getConfDefValue(u"roA"), u"3");

  setConfReadOnly(u"roA", false);
  setConf(u"roA", u"4");
  EXPECT_EQ(getConf(u"roA"), u"4");
}

TEST(Configuration, MarkingAnUnknownNameReadOnlyCreatesNothing) {
  // The mark applies to an existing entry and is not remembered for later, so a name has to be
  // written before it can be protected.
  setConfReadOnly(u"roLater", true);
  EXPECT_EQ(getConf(u"roLater", u"none"), u"none");
  setConf(u"roLater", u"1");
  setConf(u"roLater", u"2");  // created writable
  EXPECT_EQ(getConf(u"roLater"), u"2");
}

TEST(Configuration, NamesLongerThan39CodeUnitsAreRefused) {
  // Three letters plus 36 make 39, the longest name accepted; one more gives the 40 that is
  // refused.
  const std::u16string name39 = u"len" + std::u16string(36, u'x');
  const std::u16string name40 = u"len" + std::u16string(37, u'x');
  ASSERT_EQ(name39.size(), 39u);
  {
    DebugMode debug(false);
    setConf(name39, u"kept");
    setConf(name40, u"dropped");
    EXPECT_EQ(getConf(name39), u"kept");
    EXPECT_EQ(getConf(name40, u"none"), u"none");
    EXPECT_EQ(getConfDefValue(name40), u"");
  }
  {
    DebugMode debug(true);
    // In debug mode the same write raises instead of being dropped. Copying the name character by
    // character into a narrow string works because it is plain ASCII.
    EXPECT_EQ(exceptionText([&] { setConf(name40, u"v"); }),
              "Exception: Invalid config name \"" + std::string(name40.begin(), name40.end()) +
                  "\" - too long - 40 characters, should be max. 39");
    // The length counts UTF-16 code units; the name is shown as UTF-8.
    const std::u16string emoji = std::u16string(38, u'e') + u"\U0001F600";
    EXPECT_EQ(exceptionText([&] { setConf(emoji, u"v"); }),
              "Exception: Invalid config name \"" + std::string(38, 'e') +
                  "\xF0\x9F\x98\x80\" - too long - 40 characters, should be max. 39");
    // The typed writers go through the same length check; the 30 characters compared are the fixed
    // start of the message.
    EXPECT_EQ(exceptionText([&] { setConfBool(name40, true); }).substr(0, 30), "Exception: Invalid config name");
    // Reading an overlong name does not raise, even in debug mode; it simply finds nothing.
    EXPECT_EQ(getConf(name40, u"none"), u"none");
  }
}

TEST(Configuration, SystemNamesAreRecognisedByTheirPrefix) {
  struct Case {
    std::string name;
    bool system;
  };
  // Letter case does not matter, but the colon does, and the prefix must stand at the very start.
  // The bare prefix with no name after it already counts.
  const std::vector<Case> cases = {
      {"@@VD:theme", true}, {"@@vd:Theme", true}, {"@@VD:", true},  {"@@VD", false},
      {"x@@VD:theme", false}, {"@@VD;theme", false}, {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(isSystemConfig(c.name), c.system) << c.name;
}

TEST(Configuration, SystemNamesWithoutHooksReadTheDefaultAndNeverEnterTheTable) {
  // With no hook to take them, both writes vanish, including the default write, so every read
  // falls back to what the caller passed.
  setConf(u"@@VD:sysA", u"v");
  setConf(u"@@vd:sysA", u"v", true);
  EXPECT_EQ(getConf(u"@@VD:sysA", u"default"), u"default");
  EXPECT_EQ(getConfDefValue(u"@@VD:sysA"), u"");
  EXPECT_EQ(getConfInt(u"@@VD:sysA", 7), 7);
}

TEST(Configuration, SystemNamesGoToTheHostsHooksWithoutThePrefix) {
  std::vector<std::pair<std::string, std::u16string>> written;
  // The setter hook gets the name with the prefix removed and its letter case kept. The getter
  // hook returns false when it has no answer, and the caller's default is used then.
  SystemHooks hooks(
      [&](const std::string& name, const std::u16string& value) { written.emplace_back(name, value); },
      [](const std::string& name, std::u16string& value) {
        if (name != "Answered") return false;
        value = u"from host";
        return true;
      });
  // Debug mode is on so that a length check on system names would raise here instead of dropping
  // the write unseen.
  DebugMode debug(true);
  const std::u16string longName = u"@@VD:" + std::u16string(60, u'n');  // no length limit here
  setConf(u"@@vd:Theme", u"dark");
  setConf(longName, u"long");
  setConfBool(u"@@VD:Flag", true);
  ASSERT_EQ(written.size(), 3u);
  EXPECT_EQ(written[0], (std::pair<std::string, std::u16string>{"Theme", u"dark"}));
  EXPECT_EQ(written[1].first, std::string(60, 'n'));
  // Typed writers convert to text before the hook is reached, so the host receives -1 for true.
  EXPECT_EQ(written[2], (std::pair<std::string, std::u16string>{"Flag", u"-1"}));

  EXPECT_EQ(getConf(u"@@VD:Answered", u"default"), u"from host");
  EXPECT_EQ(getConf(u"@@VD:Other", u"default"), u"default");
  EXPECT_EQ(getConf(u"Answered", u"default"), u"default");  // a table name never reaches the hook
}

TEST(Configuration, BooleansAreWrittenAsMinusOneAndZero) {
  setConfBool(u"boolTrue", true);
  setConfBool(u"boolFalse", false);
  EXPECT_EQ(getConf(u"boolTrue"), u"-1");
  EXPECT_EQ(getConf(u"boolFalse"), u"0");
}

TEST(Configuration, BooleansReadNumbersAndTheWordsTrueAndFalse) {
  struct Case {
    std::u16string text;
    bool defaultValue;
    bool expected;
  };
  // Any number other than zero reads as true, fractions included. Text that is neither a number
  // nor one of the two words gives the caller's default, which is why yes appears with both
  // defaults.
  const std::vector<Case> cases = {
      {u"-1", false, true},   {u"5", false, true},     {u"0", true, false},   {u"1.5", false, true},
      {u"True", false, true}, {u"TRUE", false, true},  {u"False", true, false}, {u"false", true, false},
      {u"yes", false, false}, {u"yes", true, true},    {u"", true, true},     {u"", false, false},
  };
  int n = 0;
  for (const Case& c : cases) {
    // The counter gives each case its own name, boolReada, boolReadb and so on, so that no case
    // reads an entry left by another.
    const std::u16string name = u"boolRead" + std::u16string(1, static_cast<char16_t>(u'a' + n++));
    setConf(name, c.text);
    EXPECT_EQ(getConfBool(name, c.defaultValue), c.expected) << std::string(c.text.begin(), c.text.end());
  }
  EXPECT_TRUE(getConfBool(u"boolMissing", true));
}

TEST(Configuration, IntegersReadOnlyWholeIntegerTexts) {
  struct Case {
    std::u16string text;
    int32_t expected;  // the default is 99
  };
  // The whole text must be an integer that fits 32 signed bits. 2147483647 is read, while
  // 2147483648 is one too large and gives the default 99, as do trailing letters, a lone sign and
  // a decimal point.
  const std::vector<Case> cases = {
      {u"42", 42},          {u"-7", -7}, {u"+3", 3},   {u"2147483647", 2147483647}, {u"-2147483648", INT32_MIN},
      {u"2147483648", 99},  {u"12a", 99}, {u"", 99},   {u"+", 99},                  {u"+-3", 99},
      {u"1.0", 99},         {u"-", 99},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::u16string name = u"intRead" + std::u16string(1, static_cast<char16_t>(u'a' + n++));
    setConf(name, c.text);
    EXPECT_EQ(getConfInt(name, 99), c.expected) << std::string(c.text.begin(), c.text.end());
  }
  setConfInt(u"intWritten", -123456);
  EXPECT_EQ(getConf(u"intWritten"), u"-123456");
  EXPECT_EQ(getConfInt(u"intWritten", 0), -123456);
}

TEST(Configuration, ColoursReadNoColourForAnEmptyOrMissingValue) {
  setConf(u"colEmpty", u"");
  // Empty and missing values give clNone and not the caller's 255. Only text that is present but
  // is not a number falls back to the default.
  EXPECT_EQ(getConfColor(u"colEmpty", 255), clNone);
  EXPECT_EQ(getConfColor(u"colMissing", 255), clNone);
  setConf(u"colBad", u"red");
  EXPECT_EQ(getConfColor(u"colBad", 255), 255);
  for (TColor color : {TColor{0}, TColor{0x00FF00}, static_cast<TColor>(0xFF000008), clNone}) {
    setConfColor(u"colRound", color);
    EXPECT_EQ(getConfColor(u"colRound", 1), color);
  }
  // The last colour of the loop was clNone, so its decimal text is what remains in the entry.
  EXPECT_EQ(getConf(u"colRound"), u"536870911");
}

TEST(Configuration, FloatsRoundTripWithTheLocalesDecimalSeparator) {
  // The comparison is exact, so the stored text has to carry enough digits to rebuild the same
  // double, even for 1/3.
  for (double value : {0.1, -2.5e-300, 1e308, 123456.789, 0.0, 1.0 / 3.0}) {
    setConfFloat(u"floatRound", value);
    EXPECT_EQ(getConfFloat(u"floatRound", -1), value);
  }
  setConfFloat(u"floatText", 1.5);
  EXPECT_EQ(getConf(u"floatText"), u"1.5");
  setConf(u"floatBad", u"1,5x");
  EXPECT_EQ(getConfFloat(u"floatBad", -1), -1);
  EXPECT_EQ(getConfFloat(u"floatMissing", 2.5), 2.5);
  setConf(u"floatHuge", u"1E400");  // no double holds it
  EXPECT_EQ(getConfFloat(u"floatHuge", -1), -1);

  // From here on the decimal separator is a comma. The entry floatText was written as 1.5 before
  // the switch and no longer parses, so a stored number is only readable under a locale with the
  // same separator.
  test::LocaleScope german(1031, 1252);  // de-DE
  ASSERT_TRUE(german.ok());
  setConfFloat(u"floatGerman", 1.5);
  EXPECT_EQ(getConf(u"floatGerman"), u"1,5");
  EXPECT_EQ(getConfFloat(u"floatGerman", -1), 1.5);
  EXPECT_EQ(getConfFloat(u"floatText", -1), -1);  // "1.5": the point is not this locale's separator
}

TEST(Configuration, TimesKeepTheTimeOfDayByTheLocalesLongTimeFormat) {
  // A TDateTime counts days and its fraction is the time of day: 13:45 is 825 of 1440 minutes,
  // about 0.5729.
  const TDateTime time = EncodeTime(13, 45, 0, 0);
  setConfTime(u"timeA", time);
  EXPECT_NEAR(getConfTime(u"timeA", -1), time, 1e-9);
  // The 45000 whole days are lost in the text, so the fraction alone is read back.
  setConfTime(u"timeDated", 45000 + time);  // the date is not part of the text
  EXPECT_NEAR(getConfTime(u"timeDated", -1), time, 1e-9);
  setConf(u"timeBad", u"noon");
  EXPECT_EQ(getConfTime(u"timeBad", -1), -1);
  EXPECT_EQ(getConfTime(u"timeMissing", 0.25), 0.25);
}

TEST(Configuration, FontsAreStoredAsTextAndReadOverTheDefaultFont) {
  TFont font;
  font.Name = u"Tahoma";
  font.Size = 10;
  font.Color = 255;
  font.Style = fsBold | fsUnderline;
  setConfFont(u"fontA", &font);
  EXPECT_EQ(getConf(u"fontA"), fontToStr(font));

  TFont defaultFont;
  defaultFont.Name = u"Arial";
  defaultFont.Size = 12;
  defaultFont.Style = fsItalic;
  TFont read;
  // The stored text is applied over the default font. It carries name, size, colour and style, so
  // nothing of Arial, 12 or italic is left in the result.
  getConfFont(u"fontA", &read, &defaultFont);
  EXPECT_EQ(read, font);

  TFont fromDefault;
  getConfFont(u"fontMissing", &fromDefault, &defaultFont);
  EXPECT_EQ(fromDefault, defaultFont);  // nothing stored: the default font's attributes stand

  TFont untouched = font;
  // With nothing stored and no default font, the caller's font keeps its attributes.
  getConfFont(u"fontMissing", &untouched, nullptr);
  EXPECT_EQ(untouched, font);
  getConfFont(u"fontA", nullptr, &defaultFont);  // no font: nothing to do

  // A null font writes no entry at all, so a later read still sees the name as missing.
  setConfFont(u"fontNone", nullptr);
  EXPECT_EQ(getConf(u"fontNone", u"absent"), u"absent");
}

TEST(TvdConfiguration, TheProcessWideObjectForwardsToTheTable) {
  IntfPtr<IvdConfiguration> configuration = vdConfiguration();
  ASSERT_TRUE(configuration);
  // Initializing again must keep the existing object, since callers may already hold a reference
  // to it.
  initializeConfiguration();
  EXPECT_EQ(vdConfiguration(), configuration);  // made once

  configuration->setConf(u"intfA", u"1", false);
  configuration->setConfReadOnly(u"intfA", true);
  // The entry was made read-only through the object, so this typed write is ignored, and the free
  // function still reads 1 from the shared table.
  configuration->setConfInt(u"intfA", 2);
  EXPECT_EQ(getConf(u"intfA"), u"1");
  configuration->setConfBool(u"intfB", true);
  EXPECT_TRUE(configuration->getConfBool(u"INTFB", false));
  EXPECT_EQ(configuration->getConfColor(u"intfMissing", 3), clNone);
  EXPECT_EQ(configuration->getConfDefValue(u"intfA"), u"1");
}

// The bodies are empty because the listeners are never called here; the list tells them apart by
// address.
void listenerA() {}
void listenerB() {}
void methodTarget() {}

TEST(TvdConfiguration, KeepsProcedureListenersAndIgnoresMethodListeners) {
  IntfPtr<TvdConfiguration> configuration(new TvdConfiguration);
  configuration->addListener(&listenerA);
  configuration->addListener(&listenerB);
  configuration->addListener(&listenerA);
  // Five additions leave three entries: the null procedure and the method are ignored, while the
  // repeated listenerA is kept as a second entry.
  configuration->addListener(TConfChangeProc{nullptr});
  TConfChangeMethod method;
  method.Code = [](void*) { methodTarget(); };
  configuration->addListener(method);
  ASSERT_EQ(configuration->Listeners().Count(), 3);

  // Removes index 0 from A, B, A, which leaves B, A in their old order. Removing the method
  // afterwards changes nothing, as it was never stored.
  configuration->removeListener(&listenerA);  // the first occurrence only
  configuration->removeListener(method);
  ASSERT_EQ(configuration->Listeners().Count(), 2);
  EXPECT_EQ(configuration->Listeners().GetItem(0), &listenerB);
  EXPECT_EQ(configuration->Listeners().GetItem(1), &listenerA);
}

}  // namespace
}  // namespace vd
