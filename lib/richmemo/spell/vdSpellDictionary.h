// One spelling dictionary of the memo (TvdRichMemoDictionary): a hunspell ".aff"/".dic" pair from the
// dictionary folder, named by its ".dic" file. Its language comes from the ".aff" file's LANG line or else
// from the file name ("en_US.dic"), its code page from the language, its character set from the letters
// its words and affixes use. Word data is read on first use. The memo manager (vdRichMemoManager.h) owns
// the dictionaries and calls them under its lock; a dictionary is not safe to use from two threads at once.
// A dictionary knows its owner only through IvdSpellDictionaryOwner, so the two headers do not need each other.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "lib/common/vdLocaleInfo.h"
#include "lib/richmemo/spell/vdSuggestionsGenerator.h"

namespace vd {

class TvdRichMemoDictionary;

// What a dictionary asks of the manager that owns it: the suggestion settings every dictionary shares, and
// whether a candidate word is correct by the dictionary's language.
class IvdSpellDictionaryOwner {
 public:
  virtual TSuggestionModes SuggestionOptions() const = 0;
  virtual TPhoneticsMap PhoneticSettings() const = 0;
  virtual bool IsValidCandidate(TvdRichMemoDictionary& dictionary, const std::u16string& candidate) = 0;

 protected:
  ~IvdSpellDictionaryOwner() = default;
};

class TvdRichMemoDictionary {
 public:
  // Reads the start of the ".dic" file: the pair is accepted (Path and Title set) when its first line is the
  // word count that a hunspell word list begins with and its ".aff" file lies beside it. A pair that is not
  // accepted stays listed without a title and knows no word. Read errors count as not accepted.
  TvdRichMemoDictionary(IvdSpellDictionaryOwner* manager, const std::filesystem::path& file);
  ~TvdRichMemoDictionary();
  TvdRichMemoDictionary(const TvdRichMemoDictionary&) = delete;
  TvdRichMemoDictionary& operator=(const TvdRichMemoDictionary&) = delete;

  bool Enabled = true;
  // Also add the suggestions of hunspell's own suggester.
  bool PhoneticSuggestions = true;

  // The full path of the ".dic" file; empty when the pair was not accepted.
  const std::filesystem::path& Path() const { return path_; }
  // The ".dic" file's name with its extension; empty when the pair was not accepted.
  const std::u16string& Title() const { return title_; }
  IvdSpellDictionaryOwner* Manager() const { return manager_; }

  // The Windows language id (1033 for en_US); 0 when unknown.
  LCID Language() const { return language_; }
  // The primary language (the low ten bits of the id) is known.
  bool HasLanguage() const { return (language_ & 0x3FF) != 0; }
  // The ANSI code page of the language (1252, 1255, ...), 0 for a language written in Unicode only.
  unsigned CodePage() const { return codePage_; }
  // The word can be written in the code page (always for code page 0).
  bool FitsCodePage(std::u16string_view word) const;

  bool Loaded() const { return loaded_; }
  // Reads the word data once: the hunspell dictionary, the character set and the characters the suggestions
  // try (the ".aff" file's TRY letters without word delimiters; in code page 1252 without the characters
  // above 128). Nothing for a pair that was not accepted.
  void Load();
  // True when the dictionary has no character set or holds every character of the word. Loads.
  bool FitsCharacterSet(std::u16string_view word);
  // False when not Enabled; otherwise loads and asks hunspell.
  bool Find(std::u16string_view word);

  TSuggestionModes SuggestionOptions() const { return generator_.Options(); }
  void SetSuggestionOptions(TSuggestionModes options) { generator_.SetOptions(options); }
  const TSuggestionsGenerator& Generator() const { return generator_; }

  // Up to `max` suggestions for the word, nearest first (a case-only variant of the word before all):
  // edit-based candidates that the manager accepts for this dictionary's language, then hunspell's own
  // suggestions within the manager's phonetic limits; entries that begin or end with "'" are dropped. Empty
  // when the word has a character outside the character set.
  void Suggest(std::u16string_view word, int max, std::vector<std::u16string>& list);

 private:
  struct Engine;
  void readAffixFile(const std::filesystem::path& affFile);

  IvdSpellDictionaryOwner* manager_;
  std::filesystem::path path_;
  std::filesystem::path affPath_;
  std::u16string title_;
  std::string encoding_ = "ISO8859-1";  // hunspell's default when the ".aff" file names none
  LCID language_ = 0;
  unsigned codePage_ = 0;
  bool loaded_ = false;
  std::unique_ptr<Engine> engine_;
  std::vector<bool> characterSet_;  // indexed by UTF-16 unit; empty when the dictionary has none
  TSuggestionsGenerator generator_;
};

}  // namespace vd
