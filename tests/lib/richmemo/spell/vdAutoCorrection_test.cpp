// The word rules of correcting as you type.
#include "lib/richmemo/spell/vdAutoCorrection.h"

#include <gtest/gtest.h>

namespace vd {
namespace {

struct UpperCaseCase {
  int mode;
  const char16_t* word;
  bool beginsSentence;
  const char16_t* expected;  // null: stays
};

// Two initial capitals are corrected only when a lower-case letter follows, so "THis" becomes
// "This" while "THIS" and "TH" stay. The caps-lock rule wants one small letter followed by at
// least two letters, all capitals: "cAPS" becomes "Caps", but "cA" and "cAPs" stay. Starting a
// sentence leaves web words and words that already hold a capital alone.
TEST(VdAutoCorrectionUpperCase, Modes) {
  const UpperCaseCase cases[] = {
      {kCorrectTwoInitialCaps, u"THis", false, u"This"},
      {kCorrectTwoInitialCaps, u"THIS", false, nullptr},  // more than two capitals
      {kCorrectTwoInitialCaps, u"TH", false, nullptr},    // too short
      {kCorrectTwoInitialCaps, u"tHIs", false, nullptr},  // a lower-case letter first
      {kCorrectTwoInitialCaps, u"ÉCole", false, u"École"},
      {kCapitalizeSentence, u"hello", true, u"Hello"},
      {kCapitalizeSentence, u"hello", false, nullptr},
      {kCapitalizeSentence, u"www", true, nullptr},
      {kCapitalizeSentence, u"https", true, nullptr},
      {kCapitalizeSentence, u"eBay", true, nullptr},      // has a capital
      {kCapitalizeSentence, u"a.", true, nullptr},
      {kCorrectCapsLock, u"cAPS", false, u"Caps"},
      {kCorrectCapsLock, u"cAPs", false, nullptr},
      {kCorrectCapsLock, u"cA", false, nullptr},
      {kCorrectCapsLock, u"Caps", false, nullptr},
  };
  for (const UpperCaseCase& c : cases) {
    // A marker value: when a word stays as it is, the function must answer false and also leave
    // the caller's string alone.
    std::u16string corrected = u"untouched";
    const bool changed = CheckUpperCase(c.mode, c.word, c.beginsSentence, corrected);
    EXPECT_EQ(changed, c.expected != nullptr)
        << c.mode << " " << std::string(c.word, c.word + std::u16string_view(c.word).size());
    EXPECT_EQ(corrected, c.expected ? c.expected : u"untouched");
  }
}

TEST(VdAutoCorrectionSentence, StartsAfterSentenceEndsButNotAfterAbbreviations) {
  // Knows only "approx", without its full stop. The refusals after "e.g." and after the number
  // "3." must therefore come from the function's own rules.
  const auto abbreviation = [](std::u16string_view word) { return word == u"approx"; };
  const std::pair<const char16_t*, bool> cases[] = {
      {u"", true},
      {u" \t", true},
      {u"It works. ", true},
      {u"Really? ", true},
      {u"Stop!\u00A0", true},
      {u"see e.g. ", false},
      {u"item 3. ", false},
      {u"approx. ", false},
      {u"one, ", false},
      {u"(", false},
      {u"word ", false},
      // A character whose low byte is that of a blank is no blank.
      {u"It works.\u0120", false},
  };
  for (const auto& [before, expected] : cases)
    EXPECT_EQ(BeginsSentenceAfter(before, abbreviation), expected) << std::u16string_view(before).size();
}

// Each refused character has the low byte of a blank, so a check that narrowed it to one byte
// would wrongly accept it.
TEST(VdAutoCorrectionCharacters, BlanksAreWholeCharacters) {
  EXPECT_TRUE(IsSpacerChar(u' '));
  EXPECT_TRUE(IsSpacerChar(u'\t'));
  EXPECT_TRUE(IsSpacerChar(u'\u00A0'));
  EXPECT_FALSE(IsSpacerChar(u'\u0120'));  // low byte 32
  EXPECT_FALSE(IsSpacerChar(u'\u05A0'));  // low byte 160
  EXPECT_FALSE(IsSpacerChar(u'\u0109'));  // low byte 9
  EXPECT_TRUE(charIsExceptionDelimiter(u'\''));
  EXPECT_TRUE(IsSentenceInternalDelimiter(u'\u2014'));
  EXPECT_FALSE(IsSentenceInternalDelimiter(u'.'));
  EXPECT_TRUE(scanDelimiters(u"word, more", true));
  // With false as the second argument, the apostrophe inside a word does not count as a delimiter.
  EXPECT_FALSE(scanDelimiters(u"don't", false));
}

}  // namespace
}  // namespace vd
