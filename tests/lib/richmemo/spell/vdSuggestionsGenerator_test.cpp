/*
 * Checks the edit distance and the generator of spelling suggestions built around single edits and
 * word splits. The generator is given a callable that answers whether a candidate is a word; here
 * a small set of strings plays that part and also records the questions. Each call of the helper
 * sets up a fresh generator, so no options carry over between checks. The expected lists are
 * compared as vectors, which makes the order of suggestions part of what is tested.
 */
#include "lib/richmemo/spell/vdSuggestionsGenerator.h"

#include <gtest/gtest.h>

#include <set>

namespace vd {
namespace {

TEST(SuggestionsGeneratorTest, EditDistance) {
  struct Case {
    const char16_t *a, *b;
    int distance;
    const char* why;
  };
  // The pair ca and abc tells two definitions apart: exchanging to ac and then inserting b would
  // cost 2, but an exchanged pair may not be edited again, so the result is 3.
  const Case cases[] = {
      {u"", u"", 0, "both empty"},
      {u"", u"abc", 3, "all inserted"},
      {u"word", u"word", 0, "equal"},
      {u"Word", u"wORD", 0, "letter case does not count"},
      {u"teh", u"the", 1, "neighbours exchanged count once"},
      {u"abcd", u"acbd", 1, "exchange in the middle"},
      {u"kitten", u"sitting", 3, "replace, replace, insert"},
      {u"alot", u"a lot", 1, "a split is one insertion"},
      {u"ca", u"abc", 3, "the restricted distance: no edit of an exchanged pair"},
      {u"\u05E9\u05DC\u05D5\u05DD", u"\u05E9\u05DC\u05DD", 1, "Hebrew"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(GetEditDistance(c.a, c.b), c.distance) << c.why;
    // Reversing the arguments turns insertions into deletions, and the distance must not change.
    EXPECT_EQ(GetEditDistance(c.b, c.a), c.distance) << c.why << " (reversed)";
  }
}

// A dictionary of a few words stands in for the spell checker.
struct WordSet {
  explicit WordSet(std::set<std::u16string> known) : words(std::move(known)) {}
  std::set<std::u16string> words;
  // A vector keeps repeated questions, which a set would hide. It is mutable because the call
  // operator is const.
  mutable std::vector<std::u16string> asked;
  bool operator()(const std::u16string& candidate) const {
    asked.push_back(candidate);
    return words.count(candidate) != 0;
  }
};

std::vector<std::u16string> generate(TSuggestionModes modes, std::u16string_view word, const WordSet& dictionary,
                                     int max = 20, const std::vector<std::u16string>& preferred = {}) {
  TSuggestionsGenerator generator;
  generator.SetUsageCharacters(u"etaoinshrdluc");
  generator.SetOptions(modes);
  // Passing by reference makes the questions land in the caller's dictionary; a copy would keep
  // them to itself.
  return generator.Generate(word, max, std::ref(dictionary), preferred);
}

TEST(SuggestionsGeneratorTest, EachModeFindsItsKindOfEdit) {
  const WordSet dictionary{{u"the", u"tee", u"he", u"th", u"thee", u"tech", u"her", u"hello", u"world"}};
  struct Case {
    TSuggestionMode mode;
    const char16_t* word;
    std::vector<std::u16string> expected;
  };
  // Deleting either e of thee gives the, yet it is expected once. For tha, deletion would also
  // reach the known word th, so its absence shows that substitution ran alone.
  const Case cases[] = {
      {smSingleDeletion, u"thee", {u"tee", u"the"}},
      {smTransposition, u"teh", {u"the"}},
      {smInsertion, u"th", {u"the"}},
      {smSubstitution, u"tha", {u"the"}},
      {smSplitWord, u"helloworld", {u"hello world"}},
  };
  for (const auto& c : cases) {
    auto got = generate(suggestionModeBit(c.mode), c.word, dictionary);
    EXPECT_EQ(got, c.expected) << "mode " << int(c.mode);
  }
  // All modes together, the kinds in order; the word itself is never offered.
  EXPECT_EQ(generate(kAllSuggestionModes, u"teh", dictionary),
            (std::vector<std::u16string>{u"th", u"the", u"tech", u"tee"}));
  // An empty set of modes yields nothing, although the same word has four suggestions above.
  EXPECT_TRUE(generate(0, u"teh", dictionary).empty());
}

TEST(SuggestionsGeneratorTest, LimitsPreferenceAndSplitHalves) {
  const WordSet dictionary{{u"the", u"tee", u"th", u"tech", u"a", u"lot", u"al", u"ot"}};
  // At most max, and what the dictionary's own suggester names comes first, in its order.
  EXPECT_EQ(generate(kAllSuggestionModes, u"teh", dictionary, 2), (std::vector<std::u16string>{u"th", u"the"}));
  // Unprompted, tech would come third. Here it leads, nothing is dropped as it is no known word,
  // and the takes the second and last place, which pushes out th.
  EXPECT_EQ(generate(kAllSuggestionModes, u"teh", dictionary, 2, {u"tech", u"nothing", u"the"}),
            (std::vector<std::u16string>{u"tech", u"the"}));
  // Both halves must be words.
  EXPECT_EQ(generate(suggestionModeBit(smSplitWord), u"alot", dictionary),
            (std::vector<std::u16string>{u"a lot", u"al ot"}));
  EXPECT_TRUE(generate(kAllSuggestionModes, u"teh", dictionary, 0).empty());
  EXPECT_TRUE(generate(kAllSuggestionModes, std::u16string(kMaxSuggestionWordLength + 1, u't'), dictionary).empty());
}

TEST(SuggestionsGeneratorTest, EveryCandidateIsAskedOnce) {
  WordSet dictionary{{u"x"}};
  // The repeated letter provokes duplicates: deleting either a gives ab, and exchanging the two
  // gives aab itself. The suggestions are ignored, since only the recorded questions matter.
  generate(kAllSuggestionModes, u"aab", dictionary);
  std::set<std::u16string> unique(dictionary.asked.begin(), dictionary.asked.end());
  EXPECT_EQ(unique.size(), dictionary.asked.size());
  EXPECT_EQ(unique.count(u"aab"), 0u);
}

}  // namespace
}  // namespace vd
