/*
 * Keeps the three registration callbacks in one process-wide slot and passes words on to them.
 * Setting replaces all three together, and each TryReg function takes the current set and calls
 * its callback if that is not empty.
 */
#include "lib/richmemo/spell/vdSpellingHooks.h"

#include <memory>

#include "lib/common/vdHookSlot.h"

namespace vd {
namespace {

struct Hooks {
  TWordRegistrationHook misspeltWord;
  TWordRegistrationHook customWord;
  TCorrectionRegistrationHook correction;
};

TvdHookSlot<Hooks>& hooksSlot() {
  // Never deleted, so the slot stays usable while other static objects are being destroyed.
  static auto* slot = new TvdHookSlot<Hooks>;
  return *slot;
}

// The caller's shared pointer keeps the hooks alive during a call even if they are replaced
// meanwhile.
std::shared_ptr<const Hooks> currentHooks() { return hooksSlot().get(); }

}  // namespace

void setSpellingRegistrationHooks(TWordRegistrationHook misspeltWord, TWordRegistrationHook customWord,
                                  TCorrectionRegistrationHook correction) {
  hooksSlot().set(
      std::make_shared<const Hooks>(Hooks{std::move(misspeltWord), std::move(customWord), std::move(correction)}));
}

void TryRegMisspelledWord(std::u16string_view word) {
  if (auto hooks = currentHooks(); hooks && hooks->misspeltWord) hooks->misspeltWord(word);
}

void TryRegCustomWord(std::u16string_view word) {
  if (auto hooks = currentHooks(); hooks && hooks->customWord) hooks->customWord(word);
}

void TryRegMisspelledWordCorrection(std::u16string_view misspelt, std::u16string_view correction) {
  if (auto hooks = currentHooks(); hooks && hooks->correction) hooks->correction(misspelt, correction);
}

}  // namespace vd
