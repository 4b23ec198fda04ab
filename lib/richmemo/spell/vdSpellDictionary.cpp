/*
 * Judges a pair in the constructor from the head of its word list and its affix file, and leaves
 * the costly work to Load, which the word queries call themselves. Load builds the Engine, which
 * joins hunspell to a converter for the dictionary's encoding, and fills the character table. Find
 * sends a UTF-16 word through that converter to hunspell. Suggest merges generated edits, judged
 * by the manager, with hunspell's own suggestions, then filters, sorts and cuts them. A refused
 * pair has an empty path_ and a null engine_, so Find and Suggest yield nothing for it.
 */
#include "lib/richmemo/spell/vdSpellDictionary.h"

#include <hunspell.hxx>
#include <unicode/uchar.h>
#include <unicode/ucnv.h>
#include <unicode/uloc.h>

#include <algorithm>
#include <climits>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>

#include "lib/common/vdStrUtils.h"
#include "lib/richmemo/spell/vdWordCharacters.h"
#include "platform/CodePage.h"

namespace vd {
namespace {

// The start of the ".dic" file that decides whether the pair is accepted.
constexpr size_t kHeaderBytes = 1024;
// How many words' suggestions from hunspell are kept.
constexpr size_t kRecentSuggestions = 16;

// A file that cannot be opened gives an empty string, because gcount is then 0; a file shorter
// than the limit gives just the bytes it has.
std::string readFileStart(const std::filesystem::path& file, size_t limit) {
  std::ifstream in(file, std::ios::binary);
  std::string bytes(limit, '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(limit));
  bytes.resize(static_cast<size_t>(in.gcount()));
  return bytes;
}

std::string readWholeFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The result points into the caller's buffer and must not outlive it. Dropping "\r" lets the first
// line of a CR LF file, such as "49568\r", pass isDigits.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

std::vector<std::string_view> fields(std::string_view line) {
  std::vector<std::string_view> result;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
    const size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') ++i;
    if (i > start) result.push_back(line.substr(start, i - start));
  }
  return result;
}

// Text in the dictionary's own encoding (hunspell's SET), through ICU.
class DictionaryCodec {
 public:
  // An encoding name that ICU does not know falls back to ISO-8859-1. If that fails to open too,
  // converter_ stays null, and encode and decode return nothing instead of using it.
  explicit DictionaryCodec(const std::string& encoding) {
    UErrorCode status = U_ZERO_ERROR;
    converter_ = ucnv_open(encoding.c_str(), &status);
    if (U_FAILURE(status)) {
      if (converter_) ucnv_close(converter_);
      status = U_ZERO_ERROR;
      converter_ = ucnv_open("ISO-8859-1", &status);
    }
    if (converter_) {
      status = U_ZERO_ERROR;
      // By default ICU writes a substitute for a character the encoding lacks. Stopping turns that
      // into an error, so encode can refuse the word rather than hand hunspell a different one.
      ucnv_setFromUCallBack(converter_, UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    }
  }
  ~DictionaryCodec() {
    if (converter_) ucnv_close(converter_);
  }
  // The object owns the ICU converter; a copy would close it a second time.
  DictionaryCodec(const DictionaryCodec&) = delete;
  DictionaryCodec& operator=(const DictionaryCodec&) = delete;

  // Nothing when the text holds a character the encoding lacks.
  std::optional<std::string> encode(std::u16string_view text) const {
    if (!converter_) return std::nullopt;
    if (text.empty()) return std::string();
    std::string out(text.size() * static_cast<size_t>(ucnv_getMaxCharSize(converter_)) + 8, '\0');
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length = ucnv_fromUChars(converter_, out.data(), static_cast<int32_t>(out.size()),
                                           text.data(), static_cast<int32_t>(text.size()), &status);
    ucnv_reset(converter_);
    if (U_FAILURE(status)) return std::nullopt;
    out.resize(static_cast<size_t>(length));
    return out;
  }

  std::u16string decode(std::string_view bytes) const {
    if (!converter_ || bytes.empty()) return {};
    std::u16string out(bytes.size() + 1, u'\0');
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length = ucnv_toUChars(converter_, out.data(), static_cast<int32_t>(out.size()), bytes.data(),
                                         static_cast<int32_t>(bytes.size()), &status);
    ucnv_reset(converter_);
    if (U_FAILURE(status) && status != U_STRING_NOT_TERMINATED_WARNING) return {};
    out.resize(static_cast<size_t>(length));
    return out;
  }

 private:
  UConverter* converter_ = nullptr;
};

// The part from the first dot on is dropped, so "en_US.UTF-8" is looked up as "en_US", which gives
// 1033. A name for which ICU has no id gives 0.
LCID languageFromName(std::string_view name) {
  const std::string locale(name.substr(0, name.find('.')));
  if (locale.empty()) return 0;
  return uloc_getLCID(locale.c_str());
}

bool isDigits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

struct TvdRichMemoDictionary::Engine {
  Engine(const std::filesystem::path& aff, const std::filesystem::path& dic, const std::string& encoding)
      : hunspell(aff.c_str(), dic.c_str()), codec(encoding) {}
  Hunspell hunspell;
  DictionaryCodec codec;
  // The ".aff" lines the character set and the suggestions need.
  std::string tryLetters;
  std::string wordChars;
  std::vector<std::string> affixAdditions;
  std::vector<std::string> inputConversions;
  // hunspell's own suggestions for the words asked last.
  std::map<std::u16string, std::vector<std::u16string>> recentSuggestions;
};

// path_ is the sign of acceptance: it is set only after the checks on the first line and the
// ".aff" file, and cleared again if a later step throws, so that Load finds nothing to read.
TvdRichMemoDictionary::TvdRichMemoDictionary(IvdSpellDictionaryOwner* manager, const std::filesystem::path& file)
    : manager_(manager) {
  if (manager_) generator_.SetOptions(manager_->SuggestionOptions());
  try {
    const std::string header = readFileStart(file, kHeaderBytes);
    const std::string_view firstLine = trim(std::string_view(header).substr(0, header.find('\n')));
    std::filesystem::path aff = file;
    aff.replace_extension(".aff");
    std::error_code ec;
    if (!isDigits(firstLine) || !std::filesystem::is_regular_file(aff, ec)) return;
    path_ = std::filesystem::absolute(file, ec);
    if (ec) path_ = file;
    affPath_ = aff;
    title_ = platform::toWide(file.filename().string(), platform::CP_UTF8);
    // The order matters: the file name gives the language first, a LANG line in the affix file may
    // then replace it, and the code page is derived last from whichever of the two holds.
    language_ = languageFromName(file.stem().string());
    readAffixFile(aff);
    codePage_ = CodePageFromLocale(language_);
  } catch (const std::exception&) {
    path_.clear();
    title_.clear();
  }
}

// Defined here because deleting engine_ needs the complete Engine type, which the header only
// declares.
TvdRichMemoDictionary::~TvdRichMemoDictionary() = default;

// Only the header lines: LANG and SET. The rest is read by Load.
void TvdRichMemoDictionary::readAffixFile(const std::filesystem::path& affFile) {
  const std::string text = readWholeFile(affFile);
  std::string_view rest(text);
  if (rest.substr(0, 3) == "\xEF\xBB\xBF") rest.remove_prefix(3);
  while (!rest.empty()) {
    const size_t end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    const auto parts = fields(line);
    if (parts.size() < 2) continue;
    if (parts[0] == "SET") encoding_ = std::string(parts[1]);
    else if (parts[0] == "LANG") {
      if (const LCID id = languageFromName(parts[1]); id != 0) language_ = id;
    }
  }
}

bool TvdRichMemoDictionary::FitsCodePage(std::u16string_view word) const {
  if (codePage_ == 0) return true;
  bool usedDefault = false;
  platform::fromWide(word, codePage_, &usedDefault);
  return !usedDefault;
}

void TvdRichMemoDictionary::Load() {
  if (loaded_) return;
  // Set before any work, so a load that throws is not tried again; engine_ then stays null, and
  // Find and Suggest yield nothing.
  loaded_ = true;
  if (path_.empty()) return;
  auto engine = std::make_unique<Engine>(affPath_, path_, encoding_);

  const std::string aff = readWholeFile(affPath_);
  std::string_view rest(aff);
  while (!rest.empty()) {
    const size_t end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    const auto parts = fields(line);
    if (parts.size() < 2) continue;
    if (parts[0] == "TRY") engine->tryLetters = std::string(parts[1]);
    else if (parts[0] == "WORDCHARS") engine->wordChars = std::string(parts[1]);
    else if (parts[0] == "ICONV" && parts.size() >= 3) engine->inputConversions.emplace_back(parts[1]);
    else if ((parts[0] == "PFX" || parts[0] == "SFX") && parts.size() >= 5) {
      // In "SFX A y ies [^aeiou]y" the fourth field is the text added, "ies"; flags after a slash
      // are cut off. The rule's opening line, "SFX A Y 1", has four fields and fails the size
      // test.
      std::string_view add = parts[3].substr(0, parts[3].find('/'));
      if (add != "0") engine->affixAdditions.emplace_back(add);
    }
  }

  // The character set: every character of the words, the affixes, TRY and WORDCHARS, in both letter cases.
  characterSet_.assign(0x10000, false);
  // Indexing needs no range check, as the table has an entry for each of the 65536 values of a
  // char16_t. A character outside the basic plane is recorded as its two surrogates.
  auto addCharacters = [this](std::u16string_view text) {
    for (char16_t c : text) {
      characterSet_[c] = true;
      characterSet_[WideUpCase(c)] = true;
      characterSet_[WideLoCase(c)] = true;
    }
  };
  const std::u16string words = engine->codec.decode(readWholeFile(path_));
  size_t position = words.find(u'\n');  // the first line holds the word count
  while (position != std::u16string::npos && position < words.size()) {
    size_t i = position + 1;
    size_t start = i;
    while (i < words.size() && words[i] != u'\n' && words[i] != u'\t' && words[i] != u' ' && words[i] != u'\r') {
      // An unescaped slash starts the affix flags, so "walk/DGS" gives "walk". In "km\/h" the
      // slash follows a backslash and belongs to the word, so the scan goes on.
      if (words[i] == u'/') {
        if (i > start && words[i - 1] == u'\\') {
          ++i;
          continue;
        }
        break;
      }
      ++i;
    }
    addCharacters(std::u16string_view(words).substr(start, i - start));
    position = words.find(u'\n', i);
  }
  characterSet_[u'\\'] = false;  // only an escape in the word list
  addCharacters(engine->codec.decode(engine->tryLetters));
  addCharacters(engine->codec.decode(engine->wordChars));
  for (const auto& add : engine->affixAdditions) addCharacters(engine->codec.decode(add));
  for (const auto& from : engine->inputConversions) addCharacters(engine->codec.decode(from));

  // The characters the suggestions try: TRY's letters in its order; never a word delimiter, which would
  // split the candidate; in code page 1252 none above 128.
  std::u16string usage;
  for (char16_t c : engine->codec.decode(engine->tryLetters)) {
    if (IsWordDelimiterWChar(c)) continue;
    if (codePage_ == 1252) {
      const std::string byte = platform::fromWide(std::u16string_view(&c, 1), 1252);
      // Plain letters pass, while "é" is byte 233 in this code page and is left out.
      if (byte.size() == 1 && static_cast<unsigned char>(byte[0]) > 128) continue;
    }
    usage += c;
  }
  generator_.SetUsageCharacters(std::move(usage));
  engine_ = std::move(engine);
}

bool TvdRichMemoDictionary::FitsCharacterSet(std::u16string_view word) {
  Load();
  if (characterSet_.empty()) return true;
  return std::all_of(word.begin(), word.end(), [this](char16_t c) { return characterSet_[c]; });
}

bool TvdRichMemoDictionary::Find(std::u16string_view word) {
  // Tested before Load, so a lookup does not make a disabled dictionary read its word data.
  if (!Enabled) return false;
  Load();
  if (!engine_ || word.empty()) return false;
  const auto encoded = engine_->codec.encode(word);
  // A word that the dictionary's encoding cannot express counts as unknown, not as an error.
  if (!encoded) return false;
  return engine_->hunspell.spell(*encoded);
}

void TvdRichMemoDictionary::Suggest(std::u16string_view word, int max, std::vector<std::u16string>& list) {
  list.clear();
  Load();
  if (!engine_ || word.empty() || max <= 0 || !FitsCharacterSet(word)) return;

  // hunspell's suggester is the slow part; a menu asks for the same few words over and over.
  auto ownSuggestionsOf = [this](std::u16string_view text) {
    // The key keeps its letter case, so "Teh" and "teh" are two entries. Words without suggestions
    // are stored too, which saves asking again.
    const std::u16string key(text);
    if (const auto known = engine_->recentSuggestions.find(key); known != engine_->recentSuggestions.end())
      return known->second;
    std::vector<std::u16string> result;
    if (const auto encoded = engine_->codec.encode(text))
      for (const auto& suggestion : engine_->hunspell.suggest(*encoded)) {
        std::u16string decoded = engine_->codec.decode(suggestion);
        if (!decoded.empty()) result.push_back(std::move(decoded));
      }
    // The cache is emptied as a whole once it holds 16 words, and the next new word starts it
    // afresh. Results are returned by value, so ownSuggestions below survives the clearing.
    if (engine_->recentSuggestions.size() >= kRecentSuggestions) engine_->recentSuggestions.clear();
    engine_->recentSuggestions.emplace(key, result);
    return result;
  };
  const std::vector<std::u16string> ownSuggestions = ownSuggestionsOf(word);
  // The order in which the edit-based candidates are offered. hunspell ranks the names it knows first for a
  // capitalised word ("Teh": "Te", "Th", ...); what a capitalised word at a sentence start most likely means
  // is what its lower-case form means ("The"), so those rank first.
  std::vector<std::u16string> preferred;
  const std::u16string rest(word.substr(1));
  // Holds for "Teh" but not for "teh" or "TEH": the first letter must change when lowered, and the
  // rest must be lower case already.
  if (word.size() > 1 && WideLoCase(word[0]) != word[0] && WideLowerCase(rest) == rest)
    for (const auto& suggestion : ownSuggestionsOf(WideLowerCase(word))) {
      std::u16string capitalised = suggestion;
      capitalised[0] = WideUpCase(capitalised[0]);
      preferred.push_back(std::move(capitalised));
    }
  preferred.insert(preferred.end(), ownSuggestions.begin(), ownSuggestions.end());

  struct Entry {
    std::u16string text;
    int distance = 0;
    bool own = false;  // from hunspell's suggester
  };
  std::vector<Entry> entries;
  const std::u16string source(word);
  // Without a manager the test refuses each candidate, so only hunspell's own suggestions can
  // remain.
  const auto candidates = generator_.Generate(
      word, max,
      [this](const std::u16string& candidate) { return manager_ && manager_->IsValidCandidate(*this, candidate); },
      preferred);
  for (const auto& candidate : candidates) entries.push_back({candidate, 0, false});
  // A suggestion that the generator found too is not added again. Its entry keeps own false, so
  // the phonetic limit below does not apply to it.
  if (PhoneticSuggestions)
    for (const auto& suggestion : ownSuggestions)
      if (std::none_of(entries.begin(), entries.end(), [&](const Entry& e) { return e.text == suggestion; }))
        entries.push_back({suggestion, 0, true});

  const TPhoneticsMap limits = manager_ ? manager_->PhoneticSettings() : TPhoneticsMap{};
  const std::u16string lowerWord = WideLowerCase(source);
  std::vector<Entry> kept;
  for (auto& entry : entries) {
    if (entry.text == source) continue;
    entry.distance = GetEditDistance(entry.text, source);
    // With a divisor of 2 and a maximum of 3, distance 7 passes, as 7 / 2 is 3 in integer
    // division, and distance 8 does not.
    if (entry.own && !limits.Accepts(entry.distance)) continue;
    if (entry.text.front() == u'\'' || entry.text.back() == u'\'') continue;
    if (WideLowerCase(entry.text) == lowerWord) entry.distance = INT_MIN;
    kept.push_back(std::move(entry));
  }
  // Nearest first, by exchange: each later entry nearer than the one now in place takes its place.
  for (size_t i = 0; i + 1 < kept.size(); ++i)
    for (size_t j = i + 1; j < kept.size(); ++j)
      if (kept[j].distance < kept[i].distance) std::swap(kept[i], kept[j]);
  // The exchange above can reorder equals: distances 2a, 2b, 1c become 1c, 2b, 2a. The cut has to
  // follow it, since generated and own entries together may exceed max and a near one may have
  // stood last.
  if (kept.size() > static_cast<size_t>(max)) kept.resize(static_cast<size_t>(max));
  for (auto& entry : kept) list.push_back(std::move(entry.text));
}

}  // namespace vd
