// TvdRichMemoManager: the process-wide memo manager behind every rich memo. It knows the live memos and
// their document data, owns the spelling dictionaries and the cache of checked words, the user's own words,
// the abbreviation and autocorrection lists and the help topics that help links may point to. Get it with
// getRichMemoManager (the first call creates it, on the user-interface thread); the memo module frees it
// with freeRichMemoManager at its end. Every operation may be called from the spelling threads too: they
// all run under the manager's re-entrant Lock.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "lib/common/vdConfiguredObjects.h"
#include "lib/common/vdLocaleInfo.h"
#include "lib/richmemo/spell/vdSpellDictionary.h"
#include "lib/richmemo/spell/vdSpellWordLists.h"
#include "lib/richmemo/spell/vdSuggestionsGenerator.h"

namespace vd {

class TStream;

// What the manager needs of a memo control; the memo implements it and registers itself.
class IvdRegisteredMemo {
 public:
  virtual ~IvdRegisteredMemo() = default;
  // Applies the editor settings again after the configuration changed.
  virtual void ApplyConfiguration(bool dictionariesChanged) = 0;
  virtual void InvalidateToolbar() = 0;
  // The object is the memo editor's document data or that data's item list. Called under the manager's
  // lock: it must not take a document data's lock, which is taken before the manager's (RegisterData).
  virtual bool HoldsDocumentObject(const void* object) const = 0;
  // Rebuilds the memo's templates menu after the template store changed.
  virtual void RebuildTemplateMenu() {}
};

// What the manager needs of a memo document's data: its own lock, held while it registers and leaves.
class IvdRegisteredData {
 public:
  virtual ~IvdRegisteredData() = default;
  virtual void LockData() = 0;
  virtual void UnlockData() = 0;
};

struct TvdRichMemoSpellerConfig {
  bool IgnoreWordsWithNumbers = true;
  bool IgnoreUpperCaseWords = true;
};

// Suggestions and the word they were made for; assigning copies both.
struct TSuggestionsStringList {
  std::u16string Word;
  std::vector<std::u16string> Items;
  int Count() const { return static_cast<int>(Items.size()); }
};

// How Lookup treats the first letter.
enum class TSpellCaseMode { AsIs, FirstUpper, FirstLower };

inline constexpr int spellerWordsCacheCapacity = 1000;

class TvdRichMemoManager : public TConfiguredObject, public IvdSpellDictionaryOwner {
 public:
  TvdRichMemoManager();
  ~TvdRichMemoManager() override;

  // Guards every list, the dictionaries and the caches; re-entrant.
  std::recursive_mutex& Lock() const { return lock_; }

  // ---- Memos and their document data -------------------------------------------------------------------
  // Nothing for nil or a memo already registered; loads the dictionaries before the first memo is added.
  void RegisterMemo(IvdRegisteredMemo* memo);
  void UnregisterMemo(IvdRegisteredMemo* memo);
  // Each while holding the data's own lock; removal only when registered.
  void RegisterData(IvdRegisteredData* data);
  void UnregisterData(IvdRegisteredData* data);
  bool IsRegistered(const void* object) const;
  // The memo when the object is a registered memo, else the registered memo whose editor's document data or
  // item list the object is; false and nil when none.
  bool FindMemoOf(const void* object, IvdRegisteredMemo*& memo) const;
  // Calls the procedure for every registered memo (document data are skipped). The list is copied under
  // the lock and the calls run outside it, so that a memo may wait for its spelling thread meanwhile; call
  // it on the user-interface thread, where memos are created and destroyed.
  void ForEachMemo(const std::function<void(IvdRegisteredMemo& memo)>& procedure) const;
  void InvalidateToolbars() const;
  // Hands a document (VDF) and a proposed name to the template store's new-template dialog, then rebuilds
  // every memo's templates menu; nothing without a template store.
  void SaveAsTemplate(std::u16string_view name, TStream& stream);

  // ---- Dictionaries and words --------------------------------------------------------------------------
  // The folder of the dictionaries and word lists: "AddictDictionaries" beside the program.
  static std::filesystem::path DictionaryFolder();
  // Where the system keeps its hunspell dictionaries, taken when the program brings none: the folder that
  // $VENDALORE_SYSTEM_DICTIONARIES names when it is set (empty: none; the tests' sandbox sets it), else
  // Debian's "/usr/share/hunspell".
  static std::filesystem::path SystemDictionaryFolder();
  // Once per process: merges the user's words with their file, then adds every ".dic" file of the
  // dictionary folder, in the order of their names; when that folder is missing or holds none, those of
  // the system's folder.
  void LoadDictionaries();
  // 0 before the dictionaries are loaded.
  int DictionaryCount() const;
  TvdRichMemoDictionary* Dictionary(int index) const;
  // Index of the dictionary of that file (compared without letter case); -1 when the file does not exist;
  // otherwise a new dictionary is opened, switched on and appended.
  int AddDictionary(const std::filesystem::path& file);

  void ClearWordCache();
  // Nothing for an empty word or one already held. Otherwise adds it, tells the custom-word hook and saves
  // the list; raises EFCreateError when the file cannot be written (the word stays in memory).
  void AddCustomWord(std::u16string_view word);
  // Unless discardFile, merges the words of "customdc.vdd" in the user dictionary folder into the list;
  // then writes the list back when the file differs. Other processes' merges wait for this one (a file lock,
  // ".customdc.vdd.lock" beside the list), so that words added at the same time are all kept. Raises EFCreateError when
  // it cannot be written, and EReadError when it exists but cannot be read.
  void SyncCustomWords(bool discardFile);
  std::vector<std::u16string> CustomWords() const;
  // The user's application-data folder followed by "Vendalore/Dictionaries", created when missing; empty
  // when the application-data folder cannot be had.
  static std::filesystem::path GetUserDictionaryFolder();

  TSuggestionModes SuggestionOptions() const override;
  // When the set differs: stores it and passes it to every dictionary.
  void SetSuggestionOptions(TSuggestionModes options);
  TPhoneticsMap PhoneticSettings() const override { return phoneticSettings_; }

  // True when the word counts as correctly spelt. `language` restricts to dictionaries of that language id
  // (0 for any); `exact` is set for the candidates of the suggestion generator: no case, apostrophe or
  // possessive rules, and nothing is remembered.
  bool CheckWord(std::u16string_view word, LCID language = 0, bool exact = false);
  bool Lookup(std::u16string_view word, LCID language, bool exact, TSpellCaseMode caseMode);
  bool IsAbbreviation(std::u16string_view word);
  // Up to PhoneticSettings().Limit suggestions for the word into the list (its Word set to the word);
  // answers their number. Never the word itself; a variant that differs only in letter case comes first.
  int GetSuggestions(std::u16string_view word, TSuggestionsStringList& list);
  // The candidate is correct by this dictionary's language, exactly.
  bool IsValidCandidate(TvdRichMemoDictionary& dictionary, const std::u16string& candidate) override;
  // Every misspelt word seen in this process.
  bool IsMisspeltWord(std::u16string_view word) const;
  std::vector<std::u16string> MisspeltWords() const;
  // The replacement that the autocorrection list gives for the typed word (looked up as given).
  bool FindAutoCorrection(std::u16string_view typed, std::u16string& replacement) const;
  int WordCacheCount() const;

  // ---- Configuration -----------------------------------------------------------------------------------
  // Reloads the speller, then lets every registered memo apply its configuration.
  void ConfigurationChanged() override;
  // Loads the dictionaries, switches every one on and clears the word cache; nothing while already running.
  void ReloadSpeller();
  // Change it under Lock, then call ConfigurationChanged.
  TvdRichMemoSpellerConfig& GetConfiguration() { return spellerConfig_; }
  // The default reading order of new documents: false (left to right); nothing in this program sets it.
  static bool GetRightToLeftDefault();

  // ---- Help topics -------------------------------------------------------------------------------------
  // Keeps the file and the link prefix; when both the file and the contents name are given and the file
  // exists, reads the contents out of the compiled help file into HelpTopics ("target=title" lines); a
  // failure to read is reported and leaves no topics. A missing file clears the file, prefix and topics.
  void ReadHelpTopics(const std::u16string& helpFile, const std::u16string& tocName, const std::u16string& linkPrefix);
  // Nil when there are no topics. The list never changes once read: a new read makes a new one.
  std::shared_ptr<const std::vector<std::u16string>> HelpTopics() const;
  std::u16string HelpFile() const;
  std::u16string HelpLinkPrefix() const;

 private:
  struct CacheEntry {
    LCID language = 0;  // of the dictionary that knew the word; 0 when none did
    bool correct = false;
    bool custom = false;  // a word of the user's list
  };
  bool acceptedBy(const std::set<std::u16string, std::less<>>& list, std::u16string_view word) const;
  bool loadDictionariesLocked();
  std::vector<TvdRichMemoDictionary*> dictionariesToVisit() const;

  mutable std::recursive_mutex lock_;
  struct Registration {
    IvdRegisteredMemo* memo = nullptr;
    IvdRegisteredData* data = nullptr;
  };
  std::vector<Registration> registered_;
  TvdRichMemoSpellerConfig spellerConfig_;
  std::set<std::u16string, std::less<>> customWords_;
  std::unique_ptr<std::vector<std::unique_ptr<TvdRichMemoDictionary>>> dictionaries_;
  TPhoneticsMap phoneticSettings_;
  TAbbreviationList abbreviations_;
  TAutoCorrectionList autoCorrections_;
  std::set<std::u16string, std::less<>> alwaysAccepted_{u"@", u"Vendalore"};
  std::set<std::u16string, std::less<>> misspeltWords_;
  std::shared_ptr<const std::vector<std::u16string>> helpTopics_;
  std::u16string helpFile_;
  std::u16string helpLinkPrefix_;
  std::map<std::u16string, CacheEntry, std::less<>> wordCache_;
  TSuggestionModes suggestionOptions_ = kAllSuggestionModes;
};

// The manager, created on the first call.
TvdRichMemoManager& getRichMemoManager();
// The manager when it exists, else nil; never creates it.
TvdRichMemoManager* richMemoManagerIfExists();
// Frees the manager (the memo module's end); a later getRichMemoManager creates a new one.
void freeRichMemoManager();

// The one dictionary that checking and suggestions are restricted to, or nil for all of them; the memo sets
// it from the stored default language and its language menu. Read without the manager's lock.
TvdRichMemoDictionary* SelectedSpellDictionary();
void SetSelectedSpellDictionary(TvdRichMemoDictionary* dictionary);

}  // namespace vd
