// The process-wide registration hooks of the spell checker: a host may learn of every misspelt word seen,
// every word the user adds to the dictionary, and every misspelt word together with the word the user
// replaced it by. Nothing is registered by default; empty hooks do nothing.
#pragma once

#include <functional>
#include <string_view>

namespace vd {

using TWordRegistrationHook = std::function<void(std::u16string_view word)>;
using TCorrectionRegistrationHook = std::function<void(std::u16string_view misspelt, std::u16string_view correction)>;

// Each empty function empties its slot. Safe to call while other threads register words.
void setSpellingRegistrationHooks(TWordRegistrationHook misspeltWord, TWordRegistrationHook customWord,
                                  TCorrectionRegistrationHook correction);

// Call the matching hook when it is set.
void TryRegMisspelledWord(std::u16string_view word);
void TryRegCustomWord(std::u16string_view word);
void TryRegMisspelledWordCorrection(std::u16string_view misspelt, std::u16string_view correction);

}  // namespace vd
