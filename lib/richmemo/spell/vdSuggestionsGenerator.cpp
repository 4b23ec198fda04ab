/*
 * Measures the distance between words and generates candidates one edit away from a word. Generate
 * builds each enabled kind in turn, drops repeated texts, asks the caller's test about the rest,
 * then ranks and cuts the result. The usage characters set beforehand feed insertions and
 * substitutions; with none set, those two kinds yield nothing.
 */
#include "lib/richmemo/spell/vdSuggestionsGenerator.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "lib/common/vdStrUtils.h"

namespace vd {

int GetEditDistance(std::u16string_view a, std::u16string_view b) {
  const std::u16string x = WideLowerCase(a), y = WideLowerCase(b);
  const size_t n = x.size(), m = y.size();
  // Three rows: the one before the previous is needed for exchanged neighbours.
  std::vector<int> before(m + 1), previous(m + 1), current(m + 1);
  for (size_t j = 0; j <= m; ++j) previous[j] = static_cast<int>(j);
  for (size_t i = 1; i <= n; ++i) {
    current[0] = static_cast<int>(i);
    for (size_t j = 1; j <= m; ++j) {
      const int cost = x[i - 1] == y[j - 1] ? 0 : 1;
      int best = std::min({previous[j] + 1, current[j - 1] + 1, previous[j - 1] + cost});
      // For "teh" and "the", the last cell finds "eh" against "he" and takes before[1] + 1 = 0 +
      // 1, so the distance is 1. Without this step it would be 2.
      if (i > 1 && j > 1 && x[i - 1] == y[j - 2] && x[i - 2] == y[j - 1]) best = std::min(best, before[j - 2] + 1);
      current[j] = best;
    }
    // The rows rotate, so the one just filled becomes previous. That is why the result is read
    // from previous, which also holds for an empty first word, where it is m.
    std::swap(before, previous);
    std::swap(previous, current);
  }
  return previous[m];
}

void TSuggestionsGenerator::SetUsageCharacters(std::u16string characters) {
  std::u16string unique;
  for (char16_t c : characters)
    if (unique.find(c) == std::u16string::npos) unique += c;
  usage_ = std::move(unique);
}

std::vector<std::u16string> TSuggestionsGenerator::Generate(std::u16string_view word, int max,
                                                            const TCandidateTest& isValid,
                                                            const std::vector<std::u16string>& preferred) const {
  std::vector<std::u16string> valid;
  if (max <= 0 || word.empty() || word.size() > kMaxSuggestionWordLength || !isValid) return valid;

  // Starting with the word itself keeps it from being offered, for example when two equal
  // neighbours are exchanged.
  std::unordered_set<std::u16string> seen{std::u16string(word)};
  // The halves of splits meet the other candidates: the dictionary is asked once for each text.
  std::unordered_map<std::u16string, bool> verdicts;
  auto accepted = [&](const std::u16string& text) {
    const auto known = verdicts.find(text);
    if (known != verdicts.end()) return known->second;
    const bool verdict = isValid(text);
    verdicts.emplace(text, verdict);
    return verdict;
  };
  auto consider = [&](std::u16string candidate) {
    if (!seen.insert(candidate).second) return;
    if (accepted(candidate)) valid.push_back(std::move(candidate));
  };
  const std::u16string source(word);
  const size_t length = source.size();

  // A one-letter word is left alone, as deleting its letter would give an empty candidate.
  if (options_ & suggestionModeBit(smSingleDeletion))
    for (size_t i = 0; i < length && length > 1; ++i) consider(source.substr(0, i) + source.substr(i + 1));
  if (options_ & suggestionModeBit(smTransposition))
    for (size_t i = 0; i + 1 < length; ++i) {
      std::u16string candidate = source;
      std::swap(candidate[i], candidate[i + 1]);
      consider(std::move(candidate));
    }
  // Positions run up to and including the end: three letters and 26 usage characters make 4 * 26 =
  // 104 insertions before repeats are dropped.
  if (options_ & suggestionModeBit(smInsertion))
    for (size_t i = 0; i <= length; ++i)
      for (char16_t c : usage_) consider(source.substr(0, i) + c + source.substr(i));
  if (options_ & suggestionModeBit(smSubstitution))
    for (size_t i = 0; i < length; ++i)
      for (char16_t c : usage_) {
        if (c == source[i]) continue;
        std::u16string candidate = source;
        candidate[i] = c;
        consider(std::move(candidate));
      }
  if (options_ & suggestionModeBit(smSplitWord))
    for (size_t i = 1; i < length; ++i) {
      const std::u16string first = source.substr(0, i), second = source.substr(i);
      const std::u16string candidate = first + u' ' + second;
      if (!seen.insert(candidate).second) continue;
      // The halves are tested, not the joined text, and the second is asked about only if the
      // first is accepted.
      if (accepted(first) && accepted(second)) valid.push_back(candidate);
    }

  // Candidates the dictionary's own suggester also names first, in its order; the rest keep theirs.
  std::stable_sort(valid.begin(), valid.end(), [&](const std::u16string& a, const std::u16string& b) {
    auto rank = [&](const std::u16string& s) {
      const auto found = std::find(preferred.begin(), preferred.end(), s);
      return found == preferred.end() ? preferred.size() : static_cast<size_t>(found - preferred.begin());
    };
    return rank(a) < rank(b);
  });
  // Cut only after ranking, so a preferred candidate from the last kinds can still displace
  // earlier ones.
  if (valid.size() > static_cast<size_t>(max)) valid.resize(static_cast<size_t>(max));
  return valid;
}

}  // namespace vd
