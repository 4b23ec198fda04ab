// The spell checker's edit-based suggestions: candidates one edit away from a misspelt word (a letter left
// out, two neighbours exchanged, a letter put in, a letter replaced, the word split in two), each kept only
// when the dictionary accepts it; and the edit distance that orders and filters every suggestion list.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vd {

// The five kinds of candidate, as bit numbers of a TSuggestionModes set.
enum TSuggestionMode : uint8_t {
  smSingleDeletion = 0,
  smTransposition = 1,
  smInsertion = 2,
  smSubstitution = 3,
  smSplitWord = 4,
};
using TSuggestionModes = uint8_t;
inline constexpr TSuggestionModes kAllSuggestionModes = 31;

inline constexpr TSuggestionModes suggestionModeBit(TSuggestionMode mode) {
  return static_cast<TSuggestionModes>(1u << mode);
}

// Edits between two words: characters put in, left out or replaced, and two neighbours exchanged, each
// counting 1 (the optimal string alignment distance). Letter case does not count.
int GetEditDistance(std::u16string_view a, std::u16string_view b);

// The limits of the suggestions that the dictionary's own suggester adds: the distance divided by
// DistanceDivisor may be at most MaxDistance; Limit is the most suggestions given for a word.
struct TPhoneticsMap {
  int DistanceDivisor = 1;
  int MaxDistance = 3;
  int Limit = 6;
  bool Accepts(int distance) const { return distance / (DistanceDivisor > 0 ? DistanceDivisor : 1) <= MaxDistance; }
};

// Words longer than this get no edit-based candidates.
inline constexpr size_t kMaxSuggestionWordLength = 64;

class TSuggestionsGenerator {
 public:
  using TCandidateTest = std::function<bool(const std::u16string& candidate)>;

  TSuggestionModes Options() const { return options_; }
  void SetOptions(TSuggestionModes options) { options_ = options & kAllSuggestionModes; }

  // The characters that insertions and replacements try, in the order tried.
  const std::u16string& UsageCharacters() const { return usage_; }
  void SetUsageCharacters(std::u16string characters);

  // At most `max` distinct candidates of the enabled kinds that `isValid` accepts (each half of a split
  // separately). Candidates that also appear in `preferred` come
  // first, in its order; the others follow in the order of the kinds above, then from the word's start.
  std::vector<std::u16string> Generate(std::u16string_view word, int max, const TCandidateTest& isValid,
                                       const std::vector<std::u16string>& preferred = {}) const;

 private:
  TSuggestionModes options_ = kAllSuggestionModes;
  std::u16string usage_;
};

}  // namespace vd
