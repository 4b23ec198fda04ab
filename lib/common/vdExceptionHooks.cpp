/*
 * Keeps a pair of callbacks in one shared slot and routes errors to them: a vd::Exception goes to
 * the exception callback, while other exceptions become a text for the text callback. An error
 * held in a pointer is first rethrown, so that it is the current exception when
 * reportExceptionTakeCurrent sorts it by type. Whatever a callback throws is swallowed here.
 */
#include "lib/common/vdExceptionHooks.h"

#include <cxxabi.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <typeinfo>

#include "lib/common/vdHookSlot.h"

namespace vd {
namespace {

struct Hooks {
  TExceptionReportHook onException;
  TTextReportHook onText;
};

// A report running on another thread keeps the hooks it started with while the reporter ends. Never
// destroyed: a report may still come while the process ends.
TvdHookSlot<Hooks>& hooksSlot() {
  static auto* slot = new TvdHookSlot<Hooks>;
  return *slot;
}

std::shared_ptr<const Hooks> currentHooks() { return hooksSlot().get(); }

std::string demangledName(const std::type_info* type) {
  if (type == nullptr) return "Unknown exception";
  int status = 0;
  // The demangler allocates the name with malloc, hence free as the deleter; when it fails, the
  // mangled name is returned instead.
  std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(type->name(), nullptr, nullptr, &status),
                                              std::free);
  return status == 0 && name ? std::string(name.get()) : std::string(type->name());
}

}  // namespace

void setExceptionReportHooks(TExceptionReportHook exceptionHook, TTextReportHook textHook) {
  hooksSlot().set(std::make_shared<const Hooks>(Hooks{std::move(exceptionHook), std::move(textHook)}));
}

void clearExceptionReportHooks() { hooksSlot().set(nullptr); }

void reportException(const std::string& text) noexcept {
  try {
    auto hooks = currentHooks();
    if (hooks && hooks->onText) hooks->onText(text);
  } catch (...) {
    // A report that fails is dropped: reporting must never become a new error.
  }
}

void reportException(const Exception& exception) noexcept {
  // The cast also matches classes derived from EAbort, so they stay silent too.
  if (dynamic_cast<const EAbort*>(&exception) != nullptr) return;
  try {
    auto hooks = currentHooks();
    if (hooks && hooks->onException) hooks->onException(exception);
  } catch (...) {
  }
}

void reportExceptionTakeCurrent() noexcept {
  std::exception_ptr current = std::current_exception();
  if (!current) return;
  try {
    // Rethrowing lets the catch clauses choose by type. Exception has to come before
    // std::exception, its base, or it would be reported as a text.
    std::rethrow_exception(current);
  } catch (const Exception& e) {
    reportException(e);
  } catch (const std::exception& e) {
    // Building the text allocates and so can throw; an exception leaving this noexcept function
    // would end the process.
    try {
      std::string text = demangledName(&typeid(e));
      const char* message = e.what();
      if (message != nullptr && *message != '\0') text.append(": ").append(message);
      reportException(text);
    } catch (...) {
    }
  } catch (...) {
    try {
      reportException(demangledName(abi::__cxa_current_exception_type()));
    } catch (...) {
    }
  }
}

void reportException(std::exception_ptr error) noexcept {
  if (!error) return;
  try {
    std::rethrow_exception(error);
  } catch (...) {
    // Must be called inside the handler, because only there is the rethrown error the current
    // exception.
    reportExceptionTakeCurrent();
  }
}

void reportUnheardException(std::exception_ptr error) noexcept {
  if (!error) return;
  const std::shared_ptr<const Hooks> hooks = currentHooks();
  if (hooks && (hooks->onException || hooks->onText)) {
    reportException(error);
    return;
  }
  try {
    try {
      // This clause has to precede std::exception, which would otherwise catch EAbort and print
      // it.
      std::rethrow_exception(error);
    } catch (const EAbort&) {
    } catch (const std::exception& e) {
      std::fprintf(stderr, "Unhandled error: %s: %s\n", demangledName(&typeid(e)).c_str(), e.what());
    } catch (...) {
      std::fprintf(stderr, "Unhandled error: %s\n", demangledName(abi::__cxa_current_exception_type()).c_str());
    }
  } catch (...) {}
}

}  // namespace vd
