/*
 * Tests the manager behind the memo's spelling: checking words, the user's word lists,
 * suggestions, help topics, the register of memos and the one instance shared by the process. Most
 * tests put their files into the sandbox first, then create a manager of their own, load the
 * dictionaries and ask it questions, because the lists are read from those folders. Two tests
 * compare the answers with the hunspell program and skip that part when it is not installed.
 * Hooks, the selected dictionary, the working folder and the environment belong to the whole
 * process, so a test that changes them puts them back.
 */
#include "lib/richmemo/spell/vdRichMemoManager.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unicode/uchar.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <thread>

#include "lib/common/vdExceptionHooks.h"
#include "lib/common/vdScopeGuard.h"
#include "lib/common/vdStrUtils.h"
#include "lib/richmemo/spell/vdSpellingHooks.h"
#include "lib/richmemo/spell/vdWordCharacters.h"
#include "lib/text/vdLinksHandler.h"
#include "platform/CodePage.h"
#include "tests/lib/richmemo/spell/SpellTestData.h"
#include "tests/support/TestHelpers.h"

namespace vd {
namespace {

namespace fs = std::filesystem;

std::string utf8(std::u16string_view text) { return platform::fromWide(text, platform::CP_UTF8); }
std::u16string wide(std::string_view text) { return platform::toWide(text, platform::CP_UTF8); }

// Creates missing parent folders and replaces an existing file. Binary mode keeps line ends and
// byte order marks exactly as the test wrote them.
void writeText(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
}

// The words of a text as the memo's spelling thread cuts them: at every character that is not a letter or
// a digit, except "'".
std::vector<std::u16string> wordsOf(std::u16string_view text) {
  std::vector<std::u16string> words;
  std::u16string word;
  for (char16_t c : text) {
    if (charIsDelimiter(c)) {
      // The check for an empty word keeps a run of delimiters, such as a comma and a blank, from
      // producing empty words.
      if (!word.empty()) words.push_back(word);
      word.clear();
    } else {
      word += c;
    }
  }
  // A text that ends in a letter has no delimiter after its last word, so that word is added here.
  if (!word.empty()) words.push_back(word);
  return words;
}

// Stands in for a memo and records what the manager asks of it. It claims its own two integers as
// document objects, by address, so FindMemoOf can be tested with the memo itself and with things
// the memo holds.
class FakeMemo : public IvdRegisteredMemo {
 public:
  void ApplyConfiguration(bool dictionariesChanged) override { applied.push_back(dictionariesChanged); }
  void InvalidateToolbar() override { ++toolbars; }
  bool HoldsDocumentObject(const void* object) const override { return object == &documentData || object == &itemList; }
  std::vector<bool> applied;
  int toolbars = 0;
  int documentData = 0;
  int itemList = 0;
};

// Counts the calls, so a test can see that the manager locks and unlocks the data in pairs.
class FakeData : public IvdRegisteredData {
 public:
  void LockData() override { ++locked; }
  void UnlockData() override { ++unlocked; }
  int locked = 0, unlocked = 0;
};

// ---- Checking words ---------------------------------------------------------------------------------------

class RichMemoManagerTest : public ::testing::Test {
 protected:
  // Built before each test body, so the program folder already points into the sandbox when a
  // manager is created.
  test::SpellSandbox sandbox_{"en_US"};
};

TEST_F(RichMemoManagerTest, CheckWordRules) {
  TvdRichMemoManager manager;
  manager.LoadDictionaries();
  ASSERT_EQ(manager.DictionaryCount(), 1);
  struct Case {
    const char16_t* word;
    bool correct;
    bool recordedAsMisspelt;
    const char* why;
  };
  // Each row gives the answer of CheckWord and whether the word is then on record as misspelt. A
  // capitalised word is looked up in lower case first and then as written: "Hello" is found by the
  // first lookup and "Paris" by the second, while "paris" has no second form to try.
  const Case cases[] = {
      {u"", true, false, "an empty word"},
      {u"hello", true, false, "a plain word"},
      {u"Hello", true, false, "capitalised: checked in lower case"},
      {u"Paris", true, false, "capitalised: found with its capital in the second pass"},
      {u"paris", false, true, "a proper noun in lower case"},
      {u"IBM", true, false, "capitals only are ignored"},
      {u"XQZT", true, false, "capitals only, even unknown"},
      {u"teacher's", true, false, "possessive"},
      {u"teacher\u2019s", true, false, "possessive with the typographic apostrophe"},
      {u"'quoted'", true, false, "apostrophes around the word"},
      {u"mp3", true, false, "a digit makes the word correct"},
      {u"--", true, false, "delimiters only"},
      {u"...", true, false, "full stops only"},
      {u"@", true, false, "always accepted"},
      {u"Vendalore", true, false, "always accepted"},
      {u"caf\u00E9", false, true, "not in the dictionary, as hunspell says"},
      {u"teh", false, true, "misspelt"},
      {u"brwn", false, true, "misspelt"},
      {u"na\u00EFve", false, true, "not in the dictionary, as hunspell says"},
      {u"\u043F\u0440\u0438\u0432\u0435\u0442", false, true, "Cyrillic: not in the code page of any dictionary"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(manager.CheckWord(c.word), c.correct) << c.why << ": " << utf8(c.word);
    // Asked after CheckWord on purpose, because IsMisspeltWord only reports what earlier checks
    // recorded.
    EXPECT_EQ(manager.IsMisspeltWord(c.word), c.recordedAsMisspelt) << c.why << ": " << utf8(c.word);
  }
  // The answers stay the same when they come from the cache.
  for (const auto& c : cases) EXPECT_EQ(manager.CheckWord(c.word), c.correct) << "again: " << utf8(c.word);
  EXPECT_GT(manager.WordCacheCount(), 0);
}

TEST_F(RichMemoManagerTest, ConfigurationAndExactChecks) {
  TvdRichMemoManager manager;
  manager.LoadDictionaries();
  {
    // Other threads may read the configuration, so it is changed under the manager's lock. The
    // braces end the lock before ConfigurationChanged is called.
    std::lock_guard guard(manager.Lock());
    manager.GetConfiguration().IgnoreUpperCaseWords = false;
    manager.GetConfiguration().IgnoreWordsWithNumbers = false;
  }
  manager.ConfigurationChanged();
  EXPECT_TRUE(manager.CheckWord(u"HELLO")) << "checked in lower case";
  EXPECT_FALSE(manager.CheckWord(u"XQZT"));
  // With the rule for digits switched off, a word with a digit is looked up like any other and is
  // not found.
  EXPECT_FALSE(manager.CheckWord(u"mp3q"));

  // Exact checks (the suggestion candidates): one language, no rules, nothing remembered.
  const int cached = manager.WordCacheCount();
  EXPECT_TRUE(manager.CheckWord(u"the", 1033, true));
  EXPECT_FALSE(manager.CheckWord(u"the", 1037, true)) << "no Hebrew dictionary";
  EXPECT_FALSE(manager.CheckWord(u"'the'", 1033, true)) << "apostrophes stay";
  EXPECT_FALSE(manager.CheckWord(u"zzxq", 1033, true));
  // The exact check just above answered false for this word, yet it must leave no record.
  EXPECT_FALSE(manager.IsMisspeltWord(u"zzxq"));
  EXPECT_EQ(manager.WordCacheCount(), cached);
}

TEST_F(RichMemoManagerTest, DictionariesOfTheFolder) {
  // Two real ones, one whose word list has no count line, one without its affix file, and other files.
  for (const char* extension : {".aff", ".dic"})
    fs::create_symlink(test::kSystemDictionaries / (std::string("he_IL") + extension),
                       sandbox_.dictionaryFolder() / (std::string("he_IL") + extension));
  writeText(sandbox_.dictionaryFolder() / "broken.dic", "hello\nworld\n");
  fs::copy_file(test::kSystemDictionaries / "en_US.aff", sandbox_.dictionaryFolder() / "broken.aff");
  writeText(sandbox_.dictionaryFolder() / "alone.dic", "1\nalone\n");
  writeText(sandbox_.dictionaryFolder() / "readme.txt", "not a dictionary");

  TvdRichMemoManager manager;
  EXPECT_EQ(manager.DictionaryCount(), 0) << "nothing before the first need";
  manager.LoadDictionaries();
  // Every ".dic" file takes a place in the list, also the two that cannot be used; "readme.txt"
  // does not.
  ASSERT_EQ(manager.DictionaryCount(), 4);
  struct Expected {
    const char16_t* title;
    LCID language;
    unsigned codePage;
  };
  // The order is that of the file names: alone, broken, en_US, he_IL. The two refused dictionaries
  // keep their places with an empty title and with zero as language and code page, so the indexes
  // of the good ones are 2 and 3.
  const Expected expected[] = {{u"", 0, 0}, {u"", 0, 0}, {u"en_US.dic", 1033, 1252}, {u"he_IL.dic", 1037, 1255}};
  for (int i = 0; i < 4; ++i) {
    TvdRichMemoDictionary* d = manager.Dictionary(i);
    EXPECT_EQ(d->Title(), expected[i].title) << i;
    EXPECT_EQ(d->Language(), expected[i].language) << i;
    EXPECT_EQ(d->CodePage(), expected[i].codePage) << i;
    EXPECT_TRUE(d->Enabled);
  }
  EXPECT_FALSE(manager.Dictionary(0)->Find(u"alone")) << "a pair that was not accepted knows no word";
  EXPECT_FALSE(manager.Dictionary(1)->Find(u"hello"));
  // A file already in the list gives its existing index, even when the name is written in another
  // case, and is not loaded twice. A file that does not exist gives -1.
  EXPECT_EQ(manager.AddDictionary(sandbox_.dictionaryFolder() / "EN_us.DIC"), 2) << "same file, other case";
  EXPECT_EQ(manager.AddDictionary(sandbox_.dictionaryFolder() / "none.dic"), -1);

  // Hebrew and English side by side; Cyrillic fits neither code page.
  TvdRichMemoDictionary& english = *manager.Dictionary(2);
  TvdRichMemoDictionary& hebrew = *manager.Dictionary(3);
  const std::u16string shalom = u"\u05E9\u05DC\u05D5\u05DD";
  const std::u16string privet = u"\u043F\u0440\u0438\u0432\u0435\u0442";
  EXPECT_TRUE(manager.CheckWord(shalom));
  EXPECT_TRUE(manager.CheckWord(u"hello"));
  EXPECT_FALSE(manager.CheckWord(privet));
  // Code page 1252 has no Hebrew letters and 1255 has no Cyrillic ones. A word that cannot be
  // written in a dictionary's code page cannot be looked up there, so it counts as unknown to that
  // dictionary.
  EXPECT_FALSE(english.FitsCodePage(shalom));
  EXPECT_FALSE(english.FitsCodePage(privet));
  EXPECT_FALSE(hebrew.FitsCodePage(privet));
  EXPECT_TRUE(hebrew.FitsCharacterSet(shalom));
  EXPECT_FALSE(hebrew.FitsCharacterSet(u"\u0430\u0431"));
  EXPECT_FALSE(english.FitsCharacterSet(shalom));

  // A selected dictionary restricts the check; a disabled one knows nothing until the speller reloads.
  SetSelectedSpellDictionary(&hebrew);
  // "hello" was found correct a few lines above. Without clearing the cache that answer could be
  // given again, and the new selection would not be tested.
  manager.ClearWordCache();
  EXPECT_FALSE(manager.CheckWord(u"hello"));
  EXPECT_TRUE(manager.CheckWord(shalom));
  // The selection is not part of this manager. Left set, it would point to a dictionary that is
  // gone once the test ends.
  SetSelectedSpellDictionary(nullptr);
  english.Enabled = false;
  manager.ClearWordCache();
  EXPECT_FALSE(manager.CheckWord(u"hello"));
  // The reload switches the dictionary on again. "hello" was answered wrong just before and no
  // ClearWordCache call stands in between, so the reload must also get rid of the old answers.
  manager.ReloadSpeller();
  EXPECT_TRUE(english.Enabled);
  EXPECT_TRUE(manager.CheckWord(u"hello"));
}

TEST_F(RichMemoManagerTest, CacheIsKeyedByTheTextLookedUp) {
  TvdRichMemoManager manager;
  manager.LoadDictionaries();
  // The order matters. "Paris" is tried as "paris" first and found only with its capital; if that
  // find were stored under the lower-case text, the next line would accept "paris". The third
  // check covers the other direction, where the failure of "paris" must not spoil "Paris".
  EXPECT_TRUE(manager.CheckWord(u"Paris"));
  EXPECT_FALSE(manager.CheckWord(u"paris")) << "the capitalised find must not answer for the lower-case word";
  EXPECT_TRUE(manager.CheckWord(u"Paris"));
}

// ---- The user's words, abbreviations and autocorrections --------------------------------------------------

TEST_F(RichMemoManagerTest, CustomWordsMergeWithTheirFile) {
  const fs::path file = TvdRichMemoManager::GetUserDictionaryFolder() / "customdc.vdd";
  // Holds a byte order mark, both kinds of line end and an empty line. None of these may end up in
  // a word, so exactly two words are read.
  writeText(file, "\xEF\xBB\xBFZorblax\r\nexisting\n\n");
  std::vector<std::u16string> registered;
  // The second hook is told of words that the user adds. Here it collects them for the comparison
  // below.
  setSpellingRegistrationHooks(
      nullptr, [&](std::u16string_view w) { registered.emplace_back(w); }, nullptr);

  TvdRichMemoManager manager;
  manager.LoadDictionaries();
  EXPECT_EQ(manager.CustomWords(), (std::vector<std::u16string>{u"Zorblax", u"existing"}));
  EXPECT_TRUE(manager.CheckWord(u"Zorblax"));
  EXPECT_FALSE(manager.CheckWord(u"Quuxly"));

  // Another process adds a word meanwhile; ours merges it and keeps one copy of a word both hold.
  writeText(file, "Zorblax\nexisting\nfromOther\n");
  // The word is already known, so the registration hook is not called for it; the empty word below
  // is not registered either. Only "Quuxly" reaches the hook.
  manager.AddCustomWord(u"existing");
  manager.AddCustomWord(u"Quuxly");
  manager.AddCustomWord(u"");
  // The merged list is written sorted by character value, which puts capitals before small
  // letters, with one word on each line.
  EXPECT_EQ(test::readFile(file), "Quuxly\nZorblax\nexisting\nfromOther\n");
  EXPECT_EQ(manager.CustomWords().size(), 4u);
  EXPECT_TRUE(manager.CheckWord(u"Quuxly")) << "the cache was cleared";
  EXPECT_EQ(registered, (std::vector<std::u16string>{u"Quuxly"}));
  // The hook refers to a local list, so it is removed before that list goes out of scope.
  setSpellingRegistrationHooks(nullptr, nullptr, nullptr);

  // Discarding the file writes memory's list over it.
  writeText(file, "onlyInFile\n");
  // With true the file's own words are dropped, so "onlyInFile" disappears. AddCustomWord, in
  // contrast, merges the file's words into memory.
  manager.SyncCustomWords(true);
  EXPECT_EQ(test::readFile(file), "Quuxly\nZorblax\nexisting\nfromOther\n");
}

TEST_F(RichMemoManagerTest, FailedCustomWordWriteIsReportedAndKeepsTheWord) {
  const fs::path file = TvdRichMemoManager::GetUserDictionaryFolder() / "customdc.vdd";
  TvdRichMemoManager manager;
  manager.LoadDictionaries();
  // A file where the user's dictionary folder belongs: the word file can be neither found nor written.
  const fs::path folder = file.parent_path();
  // The folder is replaced by a plain file of the same name, so no file can be created below that
  // path, whatever rights the user of the test has.
  fs::remove_all(folder);
  writeText(folder, "");
  // The word goes into memory before the file is written. The exception therefore reports only the
  // lost write, and the word counts as correct from now on.
  EXPECT_THROW(manager.AddCustomWord(u"Quuxly"), EFCreateError);
  EXPECT_TRUE(manager.CheckWord(u"Quuxly")) << "the word stays in memory";
  fs::remove(folder);
  // With the obstacle gone, the next word creates the folder again and writes the whole list, so
  // "Quuxly" from the failed attempt reaches the file as well.
  manager.AddCustomWord(u"Zorblax");
  EXPECT_EQ(test::readFile(file), "Quuxly\nZorblax\n");
}

// Each program of the user merges its words with the file under a lock between processes: words that four
// programs add at the same time all stay.
TEST_F(RichMemoManagerTest, WordsThatProgramsAddAtTheSameTimeAreAllKept) {
  constexpr int kPrograms = 4;
  constexpr int kWordsEach = 150;
  const fs::path file = TvdRichMemoManager::GetUserDictionaryFolder() / "customdc.vdd";
  // Used as a starting gate: nothing is ever written to it, and the children wait in read until
  // the last write end is closed.
  int start[2];
  ASSERT_EQ(::pipe(start), 0);
  std::vector<pid_t> children;
  for (int p = 0; p < kPrograms; ++p) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child gives up its inherited copy of the write end first. As long as any process holds
    // one open, read does not report the end and nobody starts.
    if (child == 0) {
      ::close(start[1]);
      char go;
      (void)!::read(start[0], &go, 1);  // all programs start together once the parent closes the pipe
      int code = 0;
      // An exception must not leave this block, or the child would go on as a second copy of the
      // test program. After it, _exit ends the child without running destructors, so the sandbox
      // that the parent still needs is not removed.
      try {
        TvdRichMemoManager manager;
        for (int w = 0; w < kWordsEach; ++w)
          manager.AddCustomWord(wide("word" + std::to_string(p) + "x" + std::to_string(w)));
      } catch (...) {
        code = 1;
      }
      ::_exit(code);
    }
    children.push_back(child);
  }
  ::close(start[0]);
  ::close(start[1]);
  // Every child is waited for before the file is read, so the count below sees the finished list.
  // A child that threw ends with code 1 and fails the test.
  for (pid_t child : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  std::istringstream lines(test::readFile(file));
  // A set counts a word once even if it was written twice, so the size reaches 4 * 150 = 600 only
  // if no word was lost.
  std::set<std::string> kept;
  for (std::string line; std::getline(lines, line);) kept.insert(line);
  EXPECT_EQ(kept.size(), size_t{kPrograms * kWordsEach});
}

TEST_F(RichMemoManagerTest, AbbreviationsAndAutoCorrections) {
  writeText(sandbox_.dictionaryFolder() / "abbrev.ada", "vdx\netc\nMr\n");
  // Of these lines only "teh=the" and the first "adn" count. A line without a word, without an
  // equals sign or without a replacement is skipped, and a second line for the same word does not
  // replace the first.
  writeText(sandbox_.dictionaryFolder() / "autocorrect.adu", "teh=the\n=empty\nnoequals\nadn=and\nadn=other\nx=\n");
  TvdRichMemoManager manager;
  manager.LoadDictionaries();
  EXPECT_TRUE(manager.IsAbbreviation(u"etc"));
  EXPECT_TRUE(manager.IsAbbreviation(u"ETC")) << "then in lower case";
  EXPECT_TRUE(manager.IsAbbreviation(u"Mr"));
  EXPECT_FALSE(manager.IsAbbreviation(u"mr")) << "exact first, then lower case only";
  EXPECT_FALSE(manager.IsAbbreviation(u"xyz"));
  EXPECT_TRUE(manager.CheckWord(u"vdx")) << "an abbreviation is correct";

  std::u16string replacement;
  EXPECT_TRUE(manager.FindAutoCorrection(u"teh", replacement));
  EXPECT_EQ(replacement, u"the");
  EXPECT_TRUE(manager.FindAutoCorrection(u"adn", replacement));
  EXPECT_EQ(replacement, u"and") << "the first line of a word counts";
  EXPECT_FALSE(manager.FindAutoCorrection(u"noequals", replacement));
  EXPECT_FALSE(manager.FindAutoCorrection(u"x", replacement));
  EXPECT_FALSE(manager.FindAutoCorrection(u"", replacement));
}

// The sandbox has a dictionary but no abbreviation list, no correction list and no help file. Each
// question must then answer false or null rather than fail.
TEST_F(RichMemoManagerTest, MissingListsLeaveTheirFeaturesEmpty) {
  TvdRichMemoManager manager;
  std::u16string replacement;
  EXPECT_FALSE(manager.FindAutoCorrection(u"teh", replacement));
  EXPECT_FALSE(manager.IsAbbreviation(u"etc"));
  EXPECT_EQ(manager.HelpTopics(), nullptr);
}

// ---- Suggestions ------------------------------------------------------------------------------------------

TEST_F(RichMemoManagerTest, SuggestionsAreFewValidAndNeverTheWord) {
  TvdRichMemoManager manager;
  manager.LoadDictionaries();
  struct Case {
    const char16_t* word;
    const char16_t* expectedAmong;  // may be nil
    const char16_t* expectedFirst;  // may be nil
  };
  // A capitalised word gets the suggestions of its lower-case form first; the memo gives the chosen one the
  // capital back.
  const Case cases[] = {
      {u"teh", u"the", nullptr},
      {u"Teh", u"the", nullptr},
      {u"paris", u"Paris", u"Paris"},
      {u"recieve", u"receive", nullptr},
      {u"alot", u"a lot", nullptr},
      {u"hELLO", nullptr, nullptr},
      {u"speling", u"spelling", nullptr},
      {u"hello", nullptr, nullptr},
      {u"definately", u"definitely", nullptr},
      {u"Vendalor", u"vendalore", nullptr},
      {u"x", nullptr, nullptr},
  };
  // Collects the suggestions for all words, one on each line, so that hunspell runs once for the
  // whole list.
  std::string allSuggestions;
  for (const auto& c : cases) {
    TSuggestionsStringList list;
    const int count = manager.GetSuggestions(c.word, list);
    const std::string name = utf8(c.word);
    EXPECT_EQ(count, list.Count()) << name;
    EXPECT_EQ(list.Word, c.word);
    EXPECT_LE(count, 6) << name;
    // Being a set, it is smaller than the list as soon as one suggestion appears twice.
    std::set<std::u16string> unique(list.Items.begin(), list.Items.end());
    EXPECT_EQ(unique.size(), list.Items.size()) << name << ": no suggestion twice";
    EXPECT_EQ(unique.count(c.word), 0u) << name << ": never the word itself";
    if (c.expectedAmong) {
      EXPECT_EQ(unique.count(c.expectedAmong), 1u) << name;
    }
    if (c.expectedFirst) {
      ASSERT_FALSE(list.Items.empty()) << name;
      EXPECT_EQ(list.Items.front(), c.expectedFirst) << name;
    }
    // Looks for a suggestion that differs from the word only in case, such as "Paris" for "paris".
    // If there is one, it must stand first, as checked below.
    const bool hasCaseVariant = std::any_of(list.Items.begin(), list.Items.end(), [&](const std::u16string& item) {
      return WideLowerCase(item) == WideLowerCase(c.word);
    });
    if (hasCaseVariant) {
      EXPECT_EQ(WideLowerCase(list.Items.front()), WideLowerCase(c.word)) << name << ": case variant first";
    }
    // The product's name is left out, because the manager accepts it by a rule of its own and
    // Debian's dictionary need not know it.
    for (const auto& item : list.Items)
      if (WideLowerCase(item) != u"vendalore") allSuggestions += utf8(item) + "\n";
  }
  EXPECT_EQ(manager.GetSuggestions(u"x", *std::make_unique<TSuggestionsStringList>()), 0) << "one letter";

  // hunspell's pipe mode accepts every suggestion ("*" correct, "+" by affix, "-" compound); a suggestion of
  // two words is two lines.
  if (!test::hunspellAvailable()) GTEST_SKIP() << "the hunspell program is not installed";
  std::istringstream answers(test::runHunspell("-a", allSuggestions));
  std::string line;
  std::getline(answers, line);  // the banner
  int checked = 0;
  while (std::getline(answers, line)) {
    // In pipe mode hunspell ends the answers to each input line with an empty line, which says
    // nothing about a word.
    if (line.empty()) continue;
    ++checked;
    EXPECT_TRUE(line[0] == '*' || line[0] == '+' || line[0] == '-') << line;
  }
  // Keeps the test from passing when hunspell printed little or nothing and the loop had no
  // answers to look at.
  EXPECT_GT(checked, 20);
}

TEST_F(RichMemoManagerTest, SuggestionModesReachEveryDictionary) {
  TvdRichMemoManager manager;
  manager.LoadDictionaries();
  manager.SetSuggestionOptions(suggestionModeBit(smTransposition));
  EXPECT_EQ(manager.Dictionary(0)->SuggestionOptions(), suggestionModeBit(smTransposition));
  // Phonetic suggestions have a switch of their own on the dictionary. With it off, swapping
  // neighbouring letters is the only method left, and "teh" gives exactly "the".
  manager.Dictionary(0)->PhoneticSuggestions = false;
  TSuggestionsStringList list;
  manager.GetSuggestions(u"teh", list);
  EXPECT_EQ(list.Items, (std::vector<std::u16string>{u"the"}));
  manager.SetSuggestionOptions(0);
  EXPECT_EQ(manager.GetSuggestions(u"teh", list), 0);
}

// ---- Agreement with the hunspell program ------------------------------------------------------------------

TEST_F(RichMemoManagerTest, MarksTheWordsHunspellMarksInALicenceText) {
  if (!test::hunspellAvailable()) GTEST_SKIP() << "the hunspell program is not installed";
  std::string text;
  for (const char* licence : {"GPL-3", "Apache-2.0", "MPL-2.0"})
    text += test::readFile(fs::path("/usr/share/common-licenses") / licence) + "\n";
  // Makes sure there is a real text to compare; two empty sets of misspelt words would agree as
  // well.
  ASSERT_GT(text.size(), 10000u);
  // Adds words whose treatment is known: three misspellings, an address that must be skipped as a
  // link, accented words, capitals only, a digit and a possessive.
  text += "Teh quick brwn fox recieved Vendalore mail at ann@example.org, naïve café IBM 3rd teacher's.\n";

  TvdRichMemoManager manager;
  manager.LoadDictionaries();
  // The spelling thread leaves the words of links alone, as hunspell does.
  std::u16string withoutLinks = wide(text);
  for (const char16_t* position = withoutLinks.c_str(); *position != 0;) {
    int64_t length = 0;
    std::string target;
    // Moves position on to the next link and gives its length, or stops at the terminating null.
    // The link is then overwritten with blanks instead of being cut out, so the string keeps its
    // size and position stays valid.
    FindLink(position, length, target);
    for (int64_t i = 0; i < length; ++i) const_cast<char16_t*>(position)[i] = u' ';
    position += length;
  }
  // Both sets hold lower-case forms, so "Teh" and "teh" count as one word on either side.
  std::set<std::u16string> ours;
  for (const auto& word : wordsOf(withoutLinks))
    if (!manager.CheckWord(word)) ours.insert(WideLowerCase(word));

  // The words the engine leaves alone on purpose: capitals only, with a digit, made of delimiters, "@" and
  // the product's name.
  auto exempt = [](const std::u16string& word) {
    size_t capitals = 0;
    for (char16_t c : word) {
      if (u_isdigit(c)) return true;
      // Apostrophes count along with the capitals. "MPL" has 3 of 3 and is exempt; "MPL's" has 4
      // of 5, because of the small "s", and is compared.
      if (IsApostropheWChar(c) || WideLoCase(c) != c) ++capitals;
    }
    return capitals == word.size() || IsDelimitersWord(word) || word == u"Vendalore";
  };
  std::set<std::u16string> theirs;
  std::istringstream listed(test::runHunspell("-l", text));
  std::string line;
  // The exemption is tested on the word as hunspell printed it, since lowering its case first
  // would hide the capitals.
  while (std::getline(listed, line))
    if (!line.empty() && !exempt(wide(line))) theirs.insert(WideLowerCase(wide(line)));
  EXPECT_EQ(ours, theirs);
  // Shows that the two sets are not equal merely because both are empty.
  EXPECT_EQ(ours.count(u"brwn"), 1u);
}

// ---- Memos, data and the process-wide manager -------------------------------------------------------------

TEST_F(RichMemoManagerTest, RegisteredMemosAndData) {
  TvdRichMemoManager manager;
  FakeMemo first, second;
  FakeData data;
  manager.RegisterMemo(&first);
  // A memo registered twice is still visited once, and a null pointer is ignored; the count of 2
  // visits further down depends on both.
  manager.RegisterMemo(&first);
  manager.RegisterMemo(nullptr);
  EXPECT_EQ(manager.DictionaryCount(), 1) << "the first memo loads the dictionaries";
  // A second memo does not scan the folder again.
  writeText(sandbox_.dictionaryFolder() / "late.dic", "1\nlate\n");
  manager.RegisterMemo(&second);
  EXPECT_EQ(manager.DictionaryCount(), 1);

  manager.RegisterData(&data);
  manager.RegisterData(&data);
  // Registering locks and unlocks the data in each call, also in the repeated one. The two calls
  // to UnregisterData below bring the count to 4, although the second finds nothing to remove.
  EXPECT_EQ(data.locked, 2);
  EXPECT_EQ(data.unlocked, 2);

  IvdRegisteredMemo* found = nullptr;
  EXPECT_TRUE(manager.FindMemoOf(&second, found));
  EXPECT_EQ(found, &second);
  // A memo is found by its own address or by an object for which its HoldsDocumentObject answers
  // true. When nothing matches, the result is set to null, so the memo of an earlier search does
  // not remain in it.
  EXPECT_TRUE(manager.FindMemoOf(&second.itemList, found));
  EXPECT_EQ(found, &second);
  EXPECT_TRUE(manager.FindMemoOf(&first.documentData, found));
  EXPECT_EQ(found, &first);
  int stranger = 0;
  EXPECT_FALSE(manager.FindMemoOf(&stranger, found));
  EXPECT_EQ(found, nullptr);
  EXPECT_FALSE(manager.FindMemoOf(&data, found)) << "document data are no memo";

  int visited = 0;
  manager.ForEachMemo([&](IvdRegisteredMemo&) { ++visited; });
  EXPECT_EQ(visited, 2) << "each memo once, data skipped";
  manager.InvalidateToolbars();
  EXPECT_EQ(first.toolbars, 1);
  manager.ConfigurationChanged();
  // One call with false for each memo: the configuration changed, but the dictionaries did not.
  EXPECT_EQ(first.applied, std::vector<bool>{false});
  EXPECT_EQ(second.applied, std::vector<bool>{false});

  manager.UnregisterMemo(&first);
  manager.UnregisterData(&data);
  manager.UnregisterData(&data);
  EXPECT_EQ(data.locked, 4);
  EXPECT_FALSE(manager.IsRegistered(&first));
  EXPECT_FALSE(manager.IsRegistered(&data));
  EXPECT_TRUE(manager.IsRegistered(&second));
  visited = 0;
  manager.ForEachMemo([&](IvdRegisteredMemo&) { ++visited; });
  EXPECT_EQ(visited, 1);
}

TEST_F(RichMemoManagerTest, HelpTopicsFromTheCompiledHelpFile) {
  std::vector<std::string> reports;
  // Collects the errors that ReadHelpTopics reports instead of throwing. The hook refers to the
  // local list, so it is cleared at the end of the test.
  setExceptionReportHooks([&](const Exception& e) { reports.push_back(e.message()); }, nullptr);
  TvdRichMemoManager manager;
  const std::u16string help = (test::spellTestData("help") / "vendaloreQuick.chm").u16string();

  manager.ReadHelpTopics(help, u"toc.hhc", u"hlp:");
  ASSERT_NE(manager.HelpTopics(), nullptr);
  EXPECT_EQ(*manager.HelpTopics(),
            (std::vector<std::u16string>{u"intro.htm=Introduction", u"tasks.htm=Action items & tasks",
                                         u"messages.htm#send=Messages"}));
  manager.ReadHelpTopics(help, u"toc.hhc", u"hlp:");
  EXPECT_EQ(manager.HelpTopics()->size(), 3u) << "read again, not appended";
  EXPECT_EQ(manager.HelpFile(), help);
  EXPECT_EQ(manager.HelpLinkPrefix(), u"hlp:");
  EXPECT_TRUE(reports.empty());

  manager.ReadHelpTopics(help, u"missing.hhc", u"hlp:");
  EXPECT_EQ(manager.HelpTopics(), nullptr) << "no contents in the help file";
  EXPECT_EQ(reports.size(), 1u) << "the storage error is reported";

  // Loads good topics again first, so that the next call has something to clear. Otherwise the
  // empty results would prove nothing about a missing help file.
  manager.ReadHelpTopics(help, u"toc.hhc", u"hlp:");
  manager.ReadHelpTopics(u"/nowhere/missing.chm", u"toc.hhc", u"hlp:");
  EXPECT_EQ(manager.HelpTopics(), nullptr);
  EXPECT_TRUE(manager.HelpFile().empty());
  EXPECT_TRUE(manager.HelpLinkPrefix().empty());
  EXPECT_EQ(reports.size(), 1u) << "a missing help file is no error";
  clearExceptionReportHooks();
}

// The manager takes its help file from beside the program, whatever the working folder: a "help" folder that
// someone put where the program was started from is never read, and the help beside the program is read from
// any working folder.
TEST_F(RichMemoManagerTest, HelpFileComesFromBesideTheProgramNeverFromTheWorkingFolder) {
  // Lies next to the program folder, not inside it, so a help file found here can only have come
  // through the working folder.
  const fs::path planted = sandbox_.programFolder().parent_path() / "started-here";
  writeText(planted / "help" / "vendaloreQuick.chm",
            test::readFile(test::spellTestData("help") / "vendaloreQuick.chm"));
  const fs::path previous = fs::current_path();
  fs::current_path(planted);
  // Restores the working folder even when an ASSERT leaves the test early. It is declared after
  // "previous" and so runs while that path still exists.
  TScopeGuard backToThePreviousFolder([&previous] { fs::current_path(previous); });
  struct Case {
    bool besideTheProgram;
    const char* why;
  } cases[] = {{false, "only the working folder has a help file: no help"},
               {true, "the help file beside the program is read, the working folder's is not"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const fs::path installed = sandbox_.programFolder() / "help" / "vendaloreQuick.chm";
    if (c.besideTheProgram)
      writeText(installed, test::readFile(test::spellTestData("help") / "vendaloreQuick.chm"));
    // A new manager for each case, because the help file must be looked for afresh. ReadHelpTopics
    // is not called here; the manager has to find the file by itself.
    TvdRichMemoManager manager;
    if (c.besideTheProgram) {
      EXPECT_EQ(fs::path(manager.HelpFile()), installed);
      ASSERT_NE(manager.HelpTopics(), nullptr);
      EXPECT_EQ(manager.HelpTopics()->size(), 3u);
      EXPECT_EQ(manager.HelpLinkPrefix(), u"hlp:");
    } else {
      EXPECT_TRUE(manager.HelpFile().empty()) << utf8(manager.HelpFile());
      EXPECT_EQ(manager.HelpTopics(), nullptr);
      EXPECT_TRUE(manager.HelpLinkPrefix().empty());
    }
  }
}

TEST_F(RichMemoManagerTest, OneManagerPerProcessSafeFromSpellingThreads) {
  const std::vector<std::u16string> words{u"hello", u"teh", u"Paris", u"paris", u"recieve", u"IBM", u"world"};
  std::vector<bool> expected;
  {
    // Works out the expected answers in a single thread with a separate manager, which is gone
    // before the shared one is used.
    TvdRichMemoManager reference;
    reference.LoadDictionaries();
    for (const auto& w : words) expected.push_back(reference.CheckWord(w));
  }

  // Each thread writes only to its own place in these lists, which have their full size from the
  // start, so the test needs no lock of its own.
  std::vector<TvdRichMemoManager*> seen(4, nullptr);
  std::vector<TvdRichMemoDictionary*> dictionaries(4, nullptr);
  std::vector<int> wrong(4, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      TvdRichMemoManager& manager = getRichMemoManager();
      seen[t] = &manager;
      manager.LoadDictionaries();
      dictionaries[t] = manager.Dictionary(0);
      for (int round = 0; round < 20; ++round) {
        for (size_t i = 0; i < words.size(); ++i)
          if (manager.CheckWord(words[i]) != expected[i]) ++wrong[t];
        // Spreads the disturbance: thread 1, for instance, does this in rounds 1, 6, 11 and 16.
        // The cache is thus cleared 16 times in all while other threads may be checking words, and
        // no answer may change.
        if (round % 5 == t) {
          TSuggestionsStringList list;
          manager.GetSuggestions(u"teh", list);
          manager.ClearWordCache();
        }
      }
    });
  // The results are read, and the manager is freed, only after all threads have ended.
  for (auto& thread : threads) thread.join();
  for (int t = 0; t < 4; ++t) {
    EXPECT_EQ(seen[t], seen[0]);
    EXPECT_NE(dictionaries[t], nullptr);
    EXPECT_EQ(dictionaries[t], dictionaries[0]) << "the dictionaries load once";
    EXPECT_EQ(wrong[t], 0);
  }
  EXPECT_EQ(richMemoManagerIfExists(), seen[0]);
  // Removes the shared manager, so a later test does not inherit one whose dictionaries came from
  // this sandbox.
  freeRichMemoManager();
  EXPECT_EQ(richMemoManagerIfExists(), nullptr);
}

// A file of the source tree, found upwards from this source file's folder; empty when none is.
fs::path shippedFile(const char* relative) {
  std::error_code ec;
  for (fs::path base = test::sourceFolder(__FILE__); !base.empty(); base = base.parent_path()) {
    if (fs::exists(base / relative, ec)) return base / relative;
    // The parent of the root folder is the root itself, so without this line the search would
    // never end when the file is nowhere.
    if (base == base.parent_path()) break;
  }
  return {};
}

// Without dictionaries of its own the program takes the system's; the word lists beside it still count.
// (The test main names no system folder; each case names the one it plays.)
TEST(RichMemoManagerSystemDictionaries, TakenOnlyWhenTheProgramBringsNone) {
  // Copies the text of the variable, because the pointer from getenv need not stay valid once
  // setenv or unsetenv is called.
  const std::optional<std::string> previous =
      std::getenv("VENDALORE_SYSTEM_DICTIONARIES")
          ? std::optional<std::string>(std::getenv("VENDALORE_SYSTEM_DICTIONARIES"))
          : std::nullopt;
  // No names are given, so the dictionary folder exists but holds no dictionary.
  test::SpellSandbox sandbox{};
  const fs::path system = sandbox.programFolder().parent_path() / "system-hunspell";
  fs::create_directories(system);
  for (const char* file : {"en_US.aff", "en_US.dic", "he_IL.aff", "he_IL.dic"})
    fs::create_symlink(test::kSystemDictionaries / file, system / file);
  // The list the program ships, beside it.
  const fs::path shipped = shippedFile("resources/AddictDictionaries/autocorrect.adu");
  ASSERT_FALSE(shipped.empty());
  fs::copy_file(shipped, sandbox.dictionaryFolder() / "autocorrect.adu");
  ASSERT_TRUE(fs::exists(sandbox.dictionaryFolder() / "autocorrect.adu")) << "the shipped list is not found";

  const struct {
    const char* why;
    const char* systemFolder;  // null: the variable is unset (Debian's folder)
    bool ownDictionary;
    std::vector<std::u16string> titles;
  } cases[] = {
      {"no dictionary beside the program: the system's", "system", false, {u"en_US.dic", u"he_IL.dic"}},
      {"one beside the program: only that one", "system", true, {u"own.dic"}},
      {"no system folder named: none", "", false, {}},
      {"Debian's folder by default", nullptr, false, {u"en_US.dic", u"he_IL.dic"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    // Null removes the variable. The text "system" is only a marker; the folder used for it is the
    // one built above.
    if (c.systemFolder == nullptr)
      unsetenv("VENDALORE_SYSTEM_DICTIONARIES");
    else
      setenv("VENDALORE_SYSTEM_DICTIONARIES", *c.systemFolder ? system.c_str() : "", 1);
    // Clears away what the case before may have copied. Removing a file that does not exist is no
    // error.
    fs::remove(sandbox.dictionaryFolder() / "own.aff");
    fs::remove(sandbox.dictionaryFolder() / "own.dic");
    // The copy is en_US under another name, so the title "own.dic" tells that the dictionary came
    // from beside the program.
    if (c.ownDictionary)
      for (const char* extension : {".aff", ".dic"})
        fs::copy_file(test::kSystemDictionaries / (std::string("en_US") + extension),
                      sandbox.dictionaryFolder() / (std::string("own") + extension));
    TvdRichMemoManager manager;
    manager.LoadDictionaries();
    std::vector<std::u16string> titles;
    for (int i = 0; i < manager.DictionaryCount(); ++i) titles.push_back(manager.Dictionary(i)->Title());
    EXPECT_EQ(titles, c.titles);
    std::u16string replacement;
    // Checked in every case, also where no dictionary was loaded: the correction list beside the
    // program does not depend on where the dictionaries come from.
    EXPECT_TRUE(manager.FindAutoCorrection(u"teh", replacement));
    EXPECT_EQ(replacement, u"the");
    // Without a dictionary there is nothing to look words up in, so that case checks only the
    // titles and the correction list.
    if (!c.titles.empty()) {
      EXPECT_TRUE(manager.CheckWord(u"house"));
      EXPECT_FALSE(manager.CheckWord(u"hoouse"));
    }
  }
  // Puts the variable back, including the difference between unset and set, since later tests in
  // this process read it too.
  if (previous)
    setenv("VENDALORE_SYSTEM_DICTIONARIES", previous->c_str(), 1);
  else
    unsetenv("VENDALORE_SYSTEM_DICTIONARIES");
}

}  // namespace
}  // namespace vd
