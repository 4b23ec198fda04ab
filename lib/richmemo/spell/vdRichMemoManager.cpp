/*
 * Keeps the process's shared spelling state: the registered memos and their data, the
 * dictionaries, the user's words, the word cache and the help topics. Registering the first memo
 * loads the dictionaries and merges the user's word file. CheckWord then normalises a word and
 * passes it to Lookup, which asks the cache, the dictionaries and the user's words; GetSuggestions
 * gathers replacements from the same dictionaries. The member lock_ guards this state and is taken
 * again by nested calls, while calls into memos through ForEachMemo run without it.
 */
#include "lib/richmemo/spell/vdRichMemoManager.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <cstdlib>

#include "lib/common/HelpUtils.h"
#include "lib/common/tools.h"
#include "lib/common/vdExceptionHooks.h"
#include "lib/common/vdFileLock.h"
#include "lib/common/vdOle.h"
#include "lib/common/vdScopeGuard.h"
#include "lib/common/vdStrUtils.h"
#include "lib/common/vdStreams.h"
#include "lib/richmemo/spell/HtmlHelpProcessing.h"
#include "lib/richmemo/spell/Templates.h"
#include "lib/richmemo/spell/vdDictionary.h"
#include "lib/richmemo/spell/vdSpellingHooks.h"
#include "lib/richmemo/spell/vdWordCharacters.h"
#include "lib/text/htmlLoading.h"
#include "platform/SpecialFolders.h"

namespace vd {
namespace {

namespace fs = std::filesystem;

// Allocated and never freed, so the mutex still exists when code that runs during the program's
// exit asks for the manager.
std::mutex& managerCreationLock() {
  static auto* lock = new std::mutex;
  return *lock;
}

// Atomic, so that they can be read without a lock. Neither pointer keeps its object alive.
std::atomic<TvdRichMemoManager*> g_manager{nullptr};
std::atomic<TvdRichMemoDictionary*> g_selectedDictionary{nullptr};
// Process-wide and outside the lock: ReloadSpeller runs once at a time however it is reached.
std::atomic<bool> g_reloadingSpeller{false};

constexpr const char16_t* kCustomWordsFile = u"customdc.vdd";
constexpr const char16_t* kCustomWordsLockFile = u".customdc.vdd.lock";

std::u16string withFirst(std::u16string_view word, char16_t (*map)(char16_t)) {
  std::u16string result(word);
  if (!result.empty()) result[0] = map(result[0]);
  return result;
}

// Digits and apostrophes equal their lower case and so are no upper-case letters here.
bool isUpperLetter(char16_t c) { return WideLoCase(c) != c; }

bool equalsIgnoringCase(std::u16string_view a, std::u16string_view b) {
  return a.size() == b.size() && WideLowerCase(a) == WideLowerCase(b);
}

// The ".dic" files of a folder in the order of their names, as Windows lists a folder whatever this file
// system does; none when the folder is missing.
std::vector<fs::path> dictionaryFilesIn(const fs::path& folder) {
  std::vector<fs::path> files;
  std::error_code ec;
  // The error_code forms keep a missing or unreadable folder from throwing: the loop ends and what
  // was found so far is returned.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code typeError;
    if (!it->is_regular_file(typeError)) continue;
    const std::u16string extension = WideLowerCase(it->path().extension().u16string());
    if (extension == u".dic") files.push_back(it->path());
  }
  // The order matters beyond display: dictionaries are added and later asked in this order, and
  // the first one that knows a word ends the search.
  std::sort(files.begin(), files.end(), [](const fs::path& a, const fs::path& b) {
    return WideLowerCase(a.filename().u16string()) < WideLowerCase(b.filename().u16string());
  });
  return files;
}

// Call it from inside a catch block only. The bare throw raises the current exception again to
// sort it by type, and without a current exception it would end the program.
void reportFailure(const char* what) noexcept {
  try {
    throw;
  } catch (const Exception& e) {
    reportException(e);
  } catch (const std::exception& e) {
    reportException(std::string(what) + ": " + e.what());
  } catch (...) {
    reportException(std::string(what));
  }
}

}  // namespace

// ---- Creation ---------------------------------------------------------------------------------------------

TvdRichMemoManager::TvdRichMemoManager() {
  // Each list has its own try block, so a damaged autocorrection file does not keep the
  // abbreviations from loading, and neither stops the manager from being made.
  const fs::path folder = DictionaryFolder();
  try {
    autoCorrections_.LoadFromFile(folder / "autocorrect.adu");
  } catch (...) {
    reportFailure("Autocorrection list");
  }
  try {
    abbreviations_.LoadFromFile(folder / "abbrev.ada");
  } catch (...) {
    reportFailure("Abbreviation list");
  }
  autoCorrections_.Enabled = true;
  abbreviations_.Enabled = true;
  ReadHelpTopics(QuickHelpFileName().u16string(), u"toc.hhc", u"hlp:");
}

TvdRichMemoManager::~TvdRichMemoManager() {
  // The selected dictionary is one of ours.
  g_selectedDictionary.store(nullptr);
}

TvdRichMemoManager& getRichMemoManager() {
  if (TvdRichMemoManager* manager = g_manager.load()) return *manager;
  // The constructor runs under this lock, which is not recursive: code it calls must not come back
  // to getRichMemoManager on the same thread, or it would block for good.
  std::lock_guard guard(managerCreationLock());
  // Another thread may have made the manager while this one waited for the lock.
  if (TvdRichMemoManager* manager = g_manager.load()) return *manager;
  auto* manager = new TvdRichMemoManager();
  // Published after the constructor has finished, so that the unlocked check above cannot hand out
  // a half-built manager.
  g_manager.store(manager);
  return *manager;
}

TvdRichMemoManager* richMemoManagerIfExists() { return g_manager.load(); }

void freeRichMemoManager() {
  std::lock_guard guard(managerCreationLock());
  // The pointer is cleared before the destructor starts, so richMemoManagerIfExists answers null
  // meanwhile. References handed out earlier become invalid, and their holders must be done with
  // them.
  delete g_manager.exchange(nullptr);
}

TvdRichMemoDictionary* SelectedSpellDictionary() { return g_selectedDictionary.load(); }
void SetSelectedSpellDictionary(TvdRichMemoDictionary* dictionary) { g_selectedDictionary.store(dictionary); }

// ---- Memos and their document data ------------------------------------------------------------------------

void TvdRichMemoManager::RegisterMemo(IvdRegisteredMemo* memo) {
  if (memo == nullptr) return;
  std::lock_guard guard(lock_);
  // IsRegistered takes lock_ again on this thread, as do many methods below, so lock_ has to stay
  // a recursive mutex. A memo that is already in the list is not added twice.
  if (IsRegistered(memo)) return;
  try {
    LoadDictionaries();
  } catch (...) {
    // A user word file that cannot be merged must not keep the memo from working.
    reportFailure("Loading the spelling dictionaries");
  }
  registered_.push_back({memo, nullptr});
}

void TvdRichMemoManager::UnregisterMemo(IvdRegisteredMemo* memo) {
  std::lock_guard guard(lock_);
  std::erase_if(registered_, [memo](const Registration& r) { return r.memo != nullptr && r.memo == memo; });
}

void TvdRichMemoManager::RegisterData(IvdRegisteredData* data) {
  if (data == nullptr) return;
  // The data's own lock comes first, then lock_, here and in UnregisterData. Taking them in the
  // opposite order in one place could make two threads wait for each other. On leaving, lock_ is
  // released before the data is unlocked.
  data->LockData();
  TScopeGuard unlockOnExit([data] { data->UnlockData(); });
  std::lock_guard guard(lock_);
  if (!IsRegistered(data)) registered_.push_back({nullptr, data});
}

void TvdRichMemoManager::UnregisterData(IvdRegisteredData* data) {
  if (data == nullptr) return;
  data->LockData();
  {
    std::lock_guard guard(lock_);
    std::erase_if(registered_, [data](const Registration& r) { return r.data != nullptr && r.data == data; });
  }
  data->UnlockData();
}

bool TvdRichMemoManager::IsRegistered(const void* object) const {
  std::lock_guard guard(lock_);
  // Addresses are compared and nothing is dereferenced, so a pointer to an object that is already
  // gone may be asked about. The pointer must be the interface pointer that was registered: the
  // address of the whole object can differ under multiple inheritance.
  return std::any_of(registered_.begin(), registered_.end(), [object](const Registration& r) {
    return (r.memo != nullptr && static_cast<const void*>(r.memo) == object) ||
           (r.data != nullptr && static_cast<const void*>(r.data) == object);
  });
}

bool TvdRichMemoManager::FindMemoOf(const void* object, IvdRegisteredMemo*& memo) const {
  memo = nullptr;
  if (object == nullptr) return false;
  std::lock_guard guard(lock_);
  // Two passes: a memo that is itself the object wins over one that merely holds it, whatever
  // their order in the list. The second pass calls into the memos with lock_ held.
  for (const auto& r : registered_)
    if (r.memo != nullptr && static_cast<const void*>(r.memo) == object) {
      memo = r.memo;
      return true;
    }
  for (const auto& r : registered_)
    if (r.memo != nullptr && r.memo->HoldsDocumentObject(object)) {
      memo = r.memo;
      return true;
    }
  return false;
}

void TvdRichMemoManager::ForEachMemo(const std::function<void(IvdRegisteredMemo& memo)>& procedure) const {
  // The list is copied and the procedure runs without lock_, so it may register or unregister
  // memos. Doing that while walking registered_ itself would invalidate the loop.
  std::vector<IvdRegisteredMemo*> memos;
  {
    std::lock_guard guard(lock_);
    for (const auto& r : registered_)
      if (r.memo != nullptr) memos.push_back(r.memo);
  }
  for (IvdRegisteredMemo* memo : memos)
    // One that left the list during an earlier call is skipped.
    if (IsRegistered(memo)) procedure(*memo);
}

void TvdRichMemoManager::InvalidateToolbars() const {
  ForEachMemo([](IvdRegisteredMemo& memo) { memo.InvalidateToolbar(); });
}

void TvdRichMemoManager::SaveAsTemplate(std::u16string_view name, TStream& stream) {
  TTemplates* store = templateStore();
  if (!store) return;
  store->NewTemplate(std::u16string(name), stream);
  // The store is shared by the process, so every registered memo rebuilds its menu, not just the
  // one the document came from.
  ForEachMemo([](IvdRegisteredMemo& memo) { memo.RebuildTemplateMenu(); });
}

// ---- Dictionaries -----------------------------------------------------------------------------------------

fs::path TvdRichMemoManager::DictionaryFolder() {
  return platform::specialFolder(platform::SpecialFolder::program) / "AddictDictionaries";
}

fs::path TvdRichMemoManager::SystemDictionaryFolder() {
  // The variable replaces the default folder. Set but empty, it gives an empty path, and
  // LoadDictionaries then looks in no system folder.
  if (const char* folder = std::getenv("VENDALORE_SYSTEM_DICTIONARIES")) return fs::path(folder);
  return "/usr/share/hunspell";
}

void TvdRichMemoManager::LoadDictionaries() {
  std::lock_guard guard(lock_);
  // A list that exists, even an empty one, marks the loading as done. It is created before the
  // files are read, so an exception from the word file at the end does not make the next call load
  // the dictionaries again.
  if (dictionaries_) return;
  dictionaries_ = std::make_unique<std::vector<std::unique_ptr<TvdRichMemoDictionary>>>();
  wordCache_.clear();
  std::vector<fs::path> files = dictionaryFilesIn(DictionaryFolder());
  if (files.empty()) {
    const fs::path system = SystemDictionaryFolder();
    if (!system.empty()) files = dictionaryFilesIn(system);
  }
  for (const auto& file : files) AddDictionary(file);
  // Last: a word file that cannot be read or written is reported by the caller, the dictionaries stand.
  SyncCustomWords(false);
}

int TvdRichMemoManager::DictionaryCount() const {
  std::lock_guard guard(lock_);
  return dictionaries_ ? static_cast<int>(dictionaries_->size()) : 0;
}

TvdRichMemoDictionary* TvdRichMemoManager::Dictionary(int index) const {
  std::lock_guard guard(lock_);
  // An index out of range, or a call before loading, gives null. The manager keeps ownership of
  // the dictionary.
  if (!dictionaries_ || index < 0 || index >= static_cast<int>(dictionaries_->size())) return nullptr;
  return (*dictionaries_)[static_cast<size_t>(index)].get();
}

int TvdRichMemoManager::AddDictionary(const fs::path& file) {
  std::lock_guard guard(lock_);
  if (!dictionaries_) dictionaries_ = std::make_unique<std::vector<std::unique_ptr<TvdRichMemoDictionary>>>();
  std::error_code ec;
  // Compared as absolute path in lower case, so the same file named in another way gives the index
  // it already has instead of a second entry. When no absolute path can be made, the path is
  // compared as given.
  const fs::path full = fs::absolute(file, ec);
  const std::u16string key = WideLowerCase((ec ? file : full).u16string());
  for (size_t i = 0; i < dictionaries_->size(); ++i) {
    const auto& existing = (*dictionaries_)[i];
    if (!existing->Path().empty() && WideLowerCase(existing->Path().u16string()) == key) return static_cast<int>(i);
  }
  // A path that is no regular file answers -1 and leaves the list alone.
  if (!fs::is_regular_file(file, ec)) return -1;
  auto dictionary = std::make_unique<TvdRichMemoDictionary>(this, file);
  dictionary->Enabled = true;
  dictionaries_->push_back(std::move(dictionary));
  // Words cached as wrong may be right in the new dictionary.
  wordCache_.clear();
  return static_cast<int>(dictionaries_->size()) - 1;
}

std::vector<TvdRichMemoDictionary*> TvdRichMemoManager::dictionariesToVisit() const {
  // A selected dictionary is visited alone, whatever else is loaded. The caller must hold lock_,
  // since dictionaries_ is read here without taking it.
  if (TvdRichMemoDictionary* selected = SelectedSpellDictionary()) return {selected};
  std::vector<TvdRichMemoDictionary*> result;
  if (dictionaries_)
    for (const auto& d : *dictionaries_) result.push_back(d.get());
  return result;
}

void TvdRichMemoManager::ClearWordCache() {
  std::lock_guard guard(lock_);
  wordCache_.clear();
}

int TvdRichMemoManager::WordCacheCount() const {
  std::lock_guard guard(lock_);
  return static_cast<int>(wordCache_.size());
}

// ---- The user's words -------------------------------------------------------------------------------------

fs::path TvdRichMemoManager::GetUserDictionaryFolder() {
  const std::u16string working = GetWorkingDirW();
  // Without a working folder the path stays empty, which SyncCustomWords turns into an exception.
  // A folder that cannot be created raises nothing here.
  if (working.empty()) return {};
  const fs::path folder = fs::path(working) / "Vendalore" / "Dictionaries";
  std::error_code ec;
  fs::create_directories(folder, ec);
  return folder;
}

void TvdRichMemoManager::AddCustomWord(std::u16string_view word) {
  if (word.empty()) return;
  {
    std::lock_guard guard(lock_);
    if (customWords_.count(word) != 0) return;
    // The word may be cached as wrong from an earlier check.
    wordCache_.clear();
    customWords_.emplace(word);
  }
  // Called after lock_ is released. The word is already in memory by now, so it stays accepted in
  // this process even if writing the file below throws.
  TryRegCustomWord(word);
  SyncCustomWords(false);
}

void TvdRichMemoManager::SyncCustomWords(bool discardFile) {
  std::lock_guard guard(lock_);
  const fs::path folder = GetUserDictionaryFolder();
  if (folder.empty()) throw EFCreateError("Cannot create file \"customdc.vdd\": no folder for the user's dictionary");
  const fs::path file = folder / kCustomWordsFile;
  // Other programs of the user add words to the same file: without a lock between processes, one's write
  // would drop the words another wrote since this read.
  const TFileLock fileLock(folder / kCustomWordsLockFile);
  std::vector<std::u16string> lines;
  bool fileExists = false;
  // Merging forms a union: with "b" in memory and "a" in the file, both end up in both places.
  // With discardFile the file is not read, and the words in memory replace its content.
  if (!discardFile) {
    fileExists = readWordFile(file, lines);
    for (const auto& line : lines)
      if (customWords_.emplace(line).second) wordCache_.clear();
  }
  // The set gives the words sorted and without duplicates, so a file whose lines are in another
  // order or repeated counts as changed and is rewritten in sorted form.
  const std::vector<std::u16string> words(customWords_.begin(), customWords_.end());
  // Unchanged content is not written again, so that reading never fails for want of write access.
  if (fileExists && lines == words) return;
  writeWordFile(file, words);
}

std::vector<std::u16string> TvdRichMemoManager::CustomWords() const {
  std::lock_guard guard(lock_);
  return {customWords_.begin(), customWords_.end()};
}

// ---- Checking ---------------------------------------------------------------------------------------------

TSuggestionModes TvdRichMemoManager::SuggestionOptions() const {
  std::lock_guard guard(lock_);
  return suggestionOptions_;
}

void TvdRichMemoManager::SetSuggestionOptions(TSuggestionModes options) {
  std::lock_guard guard(lock_);
  if (options == suggestionOptions_) return;
  suggestionOptions_ = options;
  if (dictionaries_)
    for (const auto& d : *dictionaries_) d->SetSuggestionOptions(options);
}

bool TvdRichMemoManager::acceptedBy(const std::set<std::u16string, std::less<>>& list,
                                    std::u16string_view word) const {
  // This works one way: an entry "Paris" accepts "paris", but an entry "paris" does not accept
  // "Paris".
  return list.count(word) != 0 || list.count(withFirst(word, WideUpCase)) != 0;
}

// Language 0 stands for ordinary checking, where capitals are evened out first; with a language
// the case is taken as it is. With exact the word is also not trimmed, and a miss is answered
// without being recorded. An empty word is correct.
bool TvdRichMemoManager::CheckWord(std::u16string_view passed, LCID language, bool exact) {
  if (passed.empty()) return true;
  std::lock_guard guard(lock_);
  std::u16string word(passed);
  bool caseChanged = false;
  bool hasDigit = false;
  if (language == 0) {
    // Apostrophes are counted on both sides so that they do not spoil the comparisons: "IT'S"
    // gives capitals 4, equal to its size, and is treated as all upper case.
    size_t capitals = 0, apostrophes = 0;  // capitals count the apostrophes too
    for (char16_t c : word) {
      if (IsApostropheWChar(c)) {
        ++capitals;
        ++apostrophes;
      } else if (isUpperLetter(c)) {
        ++capitals;
      }
      if (spellerConfig_.IgnoreWordsWithNumbers && u_isdigit(c)) hasDigit = true;
    }
    const bool firstCapital = isUpperLetter(word[0]);
    if (capitals == word.size()) {
      if (spellerConfig_.IgnoreUpperCaseWords) return true;
      if (!hasDigit) {
        word = WideLowerCase(word);
        caseChanged = true;
      }
    }
    // One capital, at the start: "Paris" has capitals 1 and apostrophes 0 and becomes "paris".
    // "O'Neil" has capitals 3 and apostrophes 1, so its inner capital keeps it as typed.
    if (firstCapital && capitals == apostrophes + 1) {
      word = WideLowerCase(word);
      caseChanged = true;
    }
    if (hasDigit) return true;
  }

  if (!exact) {
    // Outer apostrophes are dropped first, as they may be quotation marks, then a possessive
    // ending: "'dog's'" becomes "dog's" and then "dog".
    size_t start = 0, end = word.size();
    while (start < end && IsApostropheWChar(word[start])) ++start;
    while (end > start && IsApostropheWChar(word[end - 1])) --end;
    word = word.substr(start, end - start);
    if (word.size() > 2 && IsApostropheWChar(word[word.size() - 2]) && word.back() == u's')
      word.resize(word.size() - 2);
  }

  if (IsAbbreviation(word)) return true;
  bool found = Lookup(word, language, exact, TSpellCaseMode::AsIs);
  // The lowered form is tried first, so "House" is found as "house". Names that a dictionary holds
  // with a capital need this second try: "paris" fails, "Paris" is found.
  if (!found && caseChanged) found = Lookup(word, language, exact, TSpellCaseMode::FirstUpper);
  // Exact checks come from IsValidCandidate, so a rejected candidate must not enter the list of
  // the user's misspelt words.
  if (exact || found) return found;

  if (IsDelimitersWord(passed)) return true;
  // Recorded as it was passed, not in its lowered or trimmed form, so IsMisspeltWord has to be
  // asked with the same spelling.
  misspeltWords_.emplace(passed);
  TryRegMisspelledWord(passed);
  return false;
}

bool TvdRichMemoManager::Lookup(std::u16string_view word, LCID language, bool exact, TSpellCaseMode caseMode) {
  std::lock_guard guard(lock_);
  if (!dictionaries_ || dictionaries_->empty() || word.empty()) return false;
  // Asked before the dictionaries and the cache, with the word as it came in, before caseMode
  // changes its first letter.
  if (acceptedBy(alwaysAccepted_, word)) return true;

  std::u16string copy(word);
  if (caseMode == TSpellCaseMode::FirstUpper) copy = withFirst(word, WideUpCase);
  else if (caseMode == TSpellCaseMode::FirstLower) copy = withFirst(word, WideLoCase);

  CacheEntry result;
  const TvdRichMemoDictionary* selected = SelectedSpellDictionary();
  for (TvdRichMemoDictionary* dictionary : dictionariesToVisit()) {
    if (!dictionary->FitsCodePage(copy)) continue;
    if (exact && language != 0 && dictionary->Language() != language) continue;
    if (!exact && !dictionary->FitsCharacterSet(copy)) continue;
    // The cache is read after the dictionary has passed the filters above. When a language is
    // given, an entry counts only if it carries that language, so a word found in one language
    // does not answer for another.
    if (const auto cached = wordCache_.find(copy);
        cached != wordCache_.end() && (language == 0 || cached->second.language == language))
      return cached->second.correct;
    if (dictionary->Find(copy)) {
      result.language = dictionary->Language();
      result.correct = true;
      break;
    }
    if (selected) break;
  }
  // The user's words belong to no language and are asked last, when no visited dictionary has the
  // word.
  if (!result.correct && acceptedBy(customWords_, copy)) {
    result.correct = true;
    result.custom = true;
  }
  // The cache is keyed by the text looked up, so that a capitalised form found in a later pass never
  // answers for the lower-case word.
  if (!exact && wordCache_.count(copy) == 0) wordCache_.emplace(copy, result);
  return result.correct;
}

bool TvdRichMemoManager::IsAbbreviation(std::u16string_view word) {
  std::lock_guard guard(lock_);
  if (word.empty() || abbreviations_.Count() == 0 || !abbreviations_.Enabled) return false;
  // The lower-case form is tried as well, so "Etc" is covered by an entry "etc", while an entry
  // with capitals needs the same capitals in the text.
  const std::u16string lower = WideLowerCase(word);
  // The one abbreviation list serves all languages, but an entry counts only together with a
  // dictionary whose code page can hold the word. A selected dictionary is asked without looking
  // at Enabled or HasLanguage.
  auto known = [&](const TvdRichMemoDictionary& dictionary) {
    if (!dictionary.FitsCodePage(word)) return false;
    return abbreviations_.Contains(word) || (lower != word && abbreviations_.Contains(lower));
  };
  if (const TvdRichMemoDictionary* selected = SelectedSpellDictionary()) return known(*selected);
  if (!dictionaries_) return false;
  for (const auto& dictionary : *dictionaries_)
    if (dictionary->Enabled && dictionary->HasLanguage() && known(*dictionary)) return true;
  return false;
}

bool TvdRichMemoManager::IsValidCandidate(TvdRichMemoDictionary& dictionary, const std::u16string& candidate) {
  try {
    return CheckWord(candidate, dictionary.Language(), true);
  } catch (const EOleSysError& e) {
    // E_FAIL means this candidate is rejected and the search can go on; other error codes are
    // passed to the caller.
    if (e.ErrorCode() == E_FAIL) return false;
    throw;
  }
}

int TvdRichMemoManager::GetSuggestions(std::u16string_view passed, TSuggestionsStringList& list) {
  list.Items.clear();
  list.Word = std::u16string(passed);
  std::lock_guard guard(lock_);
  // The list is already cleared and carries the word at this point, so an early return leaves a
  // valid empty result. Words of one character get no suggestions.
  if (passed.size() <= 1 || !dictionaries_ || dictionaries_->empty()) return 0;

  auto& items = list.Items;
  auto holds = [&items](std::u16string_view s) { return std::find(items.begin(), items.end(), s) != items.end(); };
  // A negative limit is treated as 0, since the conversion to size_t would make it huge.
  const size_t limit = static_cast<size_t>(std::max(phoneticSettings_.Limit, 0));
  std::u16string word(passed);
  bool capitalisedPass = false;
  // True when nothing after the first character is upper case: "Hte" is looked up as "hte" and
  // then again as "Hte". "NASA" keeps its capitals and gets a single pass.
  if (const std::u16string rest = word.substr(1); WideLowerCase(rest) == rest) {
    word[0] = WideLoCase(word[0]);
    capitalisedPass = true;
  }
  const bool onlySelected = SelectedSpellDictionary() != nullptr;
  size_t count = 0;
  std::vector<std::u16string> suggestions;
  for (TvdRichMemoDictionary* dictionary : dictionariesToVisit()) {
    dictionary->Suggest(word, 6, suggestions);
    const size_t room = limit > items.size() ? limit - items.size() : 0;
    // The word itself, in its typed or lowered form, is no suggestion, and one that an earlier
    // dictionary gave is not repeated.
    for (size_t i = 0; i < suggestions.size() && i < room; ++i) {
      const std::u16string& s = suggestions[i];
      if (s == word || s == passed || holds(s)) continue;
      items.push_back(s);
      ++count;
    }
    // Suggestions for the capitalised form are inserted at their own rank p, so the best of both
    // passes stand near the front instead of one group following the other.
    if (capitalisedPass) {
      word[0] = WideUpCase(word[0]);
      dictionary->Suggest(word, 6, suggestions);
      for (size_t p = 0; p < suggestions.size(); ++p) {
        const std::u16string& s = suggestions[p];
        if (equalsIgnoringCase(s, word) || holds(WideLowerCase(s)) || holds(s)) continue;
        items.insert(items.begin() + static_cast<std::ptrdiff_t>(std::min(p, items.size())), s);
      }
      // The second pass changes the mix but not the length: with three suggestions a, b, c and
      // count 3, inserting X at 0 gives X, a, b, c, and the cut leaves X, a, b.
      if (items.size() > count) items.resize(count);
    }
    // Six suggestions are enough to leave the remaining dictionaries unasked.
    if (items.size() >= 6 || onlySelected) break;
  }
  if (items.size() > limit) items.resize(limit);
  // A variant of the word that differs only in letter case is the likeliest meaning: it goes first.
  const auto caseVariant = std::find_if(items.begin(), items.end(),
                                        [&](const std::u16string& s) { return equalsIgnoringCase(s, passed); });
  // The rotation moves that one entry and keeps the order of the others: for "monday", the list
  // mundane, Monday, money becomes Monday, mundane, money.
  if (caseVariant != items.end()) std::rotate(items.begin(), caseVariant, caseVariant + 1);
  return list.Count();
}

bool TvdRichMemoManager::IsMisspeltWord(std::u16string_view word) const {
  std::lock_guard guard(lock_);
  return misspeltWords_.count(word) != 0;
}

std::vector<std::u16string> TvdRichMemoManager::MisspeltWords() const {
  std::lock_guard guard(lock_);
  return {misspeltWords_.begin(), misspeltWords_.end()};
}

bool TvdRichMemoManager::FindAutoCorrection(std::u16string_view typed, std::u16string& replacement) const {
  std::lock_guard guard(lock_);
  return autoCorrections_.Enabled && autoCorrections_.Find(typed, replacement);
}

// ---- Configuration ----------------------------------------------------------------------------------------

void TvdRichMemoManager::ConfigurationChanged() {
  // The order counts: the speller is reloaded before the memos apply the configuration, so that
  // they work with the new state.
  TConfiguredObject::ConfigurationChanged();
  ReloadSpeller();
  ForEachMemo([](IvdRegisteredMemo& memo) { memo.ApplyConfiguration(false); });
}

void TvdRichMemoManager::ReloadSpeller() {
  // A call made while a reload is running returns at once and is not queued. This also covers a
  // nested call on the same thread, which the recursive lock_ would let through.
  if (g_reloadingSpeller.exchange(true)) return;
  // Declared before the lock guard and therefore destroyed after it: the flag is cleared once
  // lock_ is free, on exceptions too.
  struct Clear {
    ~Clear() { g_reloadingSpeller.store(false); }
  } clearOnEveryPath;
  std::lock_guard guard(lock_);
  try {
    LoadDictionaries();
  } catch (...) {
    reportFailure("Loading the spelling dictionaries");
  }
  if (dictionaries_)
    for (const auto& d : *dictionaries_) d->Enabled = true;
  // Cleared last, because cached answers may date from a time when other dictionaries were
  // enabled.
  wordCache_.clear();
}

bool TvdRichMemoManager::GetRightToLeftDefault() { return false; }

std::shared_ptr<const std::vector<std::u16string>> TvdRichMemoManager::HelpTopics() const {
  std::lock_guard guard(lock_);
  // Callers share the list instead of copying it. ReadHelpTopics puts a new list in its place and
  // does not alter the old one, so a caller may go on reading it without the lock. The pointer is
  // null when no topics were read.
  return helpTopics_;
}

std::u16string TvdRichMemoManager::HelpFile() const {
  std::lock_guard guard(lock_);
  return helpFile_;
}

std::u16string TvdRichMemoManager::HelpLinkPrefix() const {
  std::lock_guard guard(lock_);
  return helpLinkPrefix_;
}

// ---- Help topics ------------------------------------------------------------------------------------------

void TvdRichMemoManager::ReadHelpTopics(const std::u16string& helpFile, const std::u16string& tocName,
                                        const std::u16string& linkPrefix) {
  std::error_code ec;
  if (helpFile.empty() || !fs::is_regular_file(fs::path(helpFile), ec)) {
    // Without a help file the name, the prefix and the topics are cleared together, so that no
    // topic remains that points into a missing file.
    std::lock_guard guard(lock_);
    helpFile_.clear();
    helpLinkPrefix_.clear();
    helpTopics_.reset();
    return;
  }
  {
    std::lock_guard guard(lock_);
    // Set before the contents are read, so the file and its prefix are available even when reading
    // the topics fails.
    helpFile_ = helpFile;
    helpLinkPrefix_ = linkPrefix;
  }
  if (tocName.empty()) return;
  // Read without holding the manager's lock; the wait blocks, as the manager may be in the making (under the
  // lock of its creation), and an event served meanwhile could ask for it.
  std::shared_ptr<std::vector<std::u16string>> topics;
  try {
    const std::vector<uint8_t> bytes = CHMReadInnerFile(helpFile, tocName, kCHMReadTimeLimit, TCHMWait::block);
    // The bytes go into the stream unchanged; turning them into UTF-16 is left to
    // LoadHTMLfromStream.
    TStringStream stream(std::string(bytes.begin(), bytes.end()));
    unsigned codePage = 0;
    std::u16string contents;
    LoadHTMLfromStream(stream, codePage, contents);
    // Read again, the topics replace the earlier ones.
    topics = std::make_shared<std::vector<std::u16string>>();
    TCHMTocRead().Read(contents, *topics);
  } catch (const EOleSysError& e) {
    reportException(e);
  }
  // The lock is held for the exchange alone. When reading the help file has failed with a reported
  // error, topics is still null, and the exchange drops the earlier list, which may belong to
  // another file than helpFile_ now names.
  std::lock_guard guard(lock_);
  helpTopics_ = std::move(topics);
}

}  // namespace vd
