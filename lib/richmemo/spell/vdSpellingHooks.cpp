#include "lib/richmemo/spell/vdSpellingHooks.h"

#include <memory>
#include <mutex>

namespace vd {
namespace {

struct Hooks {
  TWordRegistrationHook misspeltWord;
  TWordRegistrationHook customWord;
  TCorrectionRegistrationHook correction;
};

std::mutex& hooksLock() {
  static auto* lock = new std::mutex;
  return *lock;
}

std::shared_ptr<const Hooks>& hooksSlot() {
  static auto* slot = new std::shared_ptr<const Hooks>;
  return *slot;
}

// A hook runs outside the lock, so that it may set the hooks itself.
std::shared_ptr<const Hooks> currentHooks() {
  std::lock_guard guard(hooksLock());
  return hooksSlot();
}

}  // namespace

void setSpellingRegistrationHooks(TWordRegistrationHook misspeltWord, TWordRegistrationHook customWord,
                                  TCorrectionRegistrationHook correction) {
  auto hooks =
      std::make_shared<const Hooks>(Hooks{std::move(misspeltWord), std::move(customWord), std::move(correction)});
  std::lock_guard guard(hooksLock());
  hooksSlot() = std::move(hooks);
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
