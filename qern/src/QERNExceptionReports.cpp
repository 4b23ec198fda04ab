/*
 * Takes error reports from other code and either passes them to an installed hook or keeps them in
 * an in-memory queue until getStoredException takes them off. The report template copies the
 * matching hook out of the shared state and falls back to a queueExceptionReport overload when
 * that hook is empty. The overloads for a text or an exception add the current call stack and end
 * in the one that takes a stack, which writes to the queue. Hooks and queue have a lock each, so
 * that threads can report, install hooks and take reports at the same time.
 */
#include "qern/src/QERNExceptionReports.h"

#include <cxxabi.h>
#include <execinfo.h>

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <typeinfo>

#include "lib/common/vdDebugMode.h"
#include "lib/common/vdExceptionHooks.h"
#include "lib/common/vdExceptions.h"

namespace vd {

namespace {

struct ReportState {
  std::mutex hooksLock;
  TQERNReportStackHook stackHook;
  TQERNReportTextHook textHook;
  TQERNReportExceptionHook exceptionHook;
  TQERNReportFilterHook filter;

  // Guards the queue and also the text and call stack of the reports still in it. The mutex is not
  // recursive, so code that runs under it must not queue a report on the same thread.
  std::mutex queueLock;
  std::deque<std::unique_ptr<TExceptionStorage>> queue;
};

// Never destroyed: reports may come from other static objects' destructors at exit.
ReportState& reportState() {
  static ReportState* const s = new ReportState;
  return *s;
}

// The first `limit` UTF-8 characters of the text (a character is its lead byte with its continuation bytes).
std::string_view firstCharacters(std::string_view text, int limit) {
  int characters = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    // Continuation bytes have the form 10xxxxxx and are not counted. Stopping at the next lead
    // byte keeps the last character whole: "aé" is the bytes 61 C3 A9, so limit 1 cuts before C3
    // and limit 2 keeps all three.
    if ((byte & 0xC0) != 0x80) {
      if (characters == limit) return text.substr(0, i);
      ++characters;
    }
  }
  return text;
}

std::string demangle(const char* name) {
  int status = 0;
  // The demangler allocates its result with malloc, so it is copied into a string and then
  // released with free, which accepts null. A name that cannot be demangled is returned as it
  // came.
  char* plain = abi::__cxa_demangle(name, nullptr, nullptr, &status);
  std::string result = status == 0 && plain != nullptr ? plain : name;
  std::free(plain);
  if (result.rfind("vd::", 0) == 0) result.erase(0, 4);
  return result;
}

}  // namespace

std::string exceptionClassName(const std::exception& exception) {
  if (const auto* ours = dynamic_cast<const Exception*>(&exception)) return ours->className();
  return demangle(typeid(exception).name());
}

// A thread that copied an old hook before the swap may still call it after this returns, so
// whatever that hook refers to must outlive such calls.
void setQERNReportHooks(TQERNReportStackHook stackHook, TQERNReportTextHook textHook,
                        TQERNReportExceptionHook exceptionHook) {
  ReportState& s = reportState();
  std::lock_guard guard(s.hooksLock);
  s.stackHook = std::move(stackHook);
  s.textHook = std::move(textHook);
  s.exceptionHook = std::move(exceptionHook);
}

void setQERNReportFilter(TQERNReportFilterHook filter) {
  ReportState& s = reportState();
  std::lock_guard guard(s.hooksLock);
  s.filter = std::move(filter);
}

namespace {

// Calls the installed hook of a report form, or its queueing routine when none is installed. A report must
// never become an error of its own.
template <class Hook, class Queue, class... Args>
void report(Hook ReportState::*slot, Queue queue, const Args&... args) noexcept {
  try {
    Hook hook;
    {
      // The hook is copied under the lock and called after its release, so a hook may itself
      // report or install hooks without locking the same mutex twice.
      std::lock_guard guard(reportState().hooksLock);
      hook = reportState().*slot;
    }
    if (hook) {
      hook(args...);
    } else {
      queue(args...);
    }
  } catch (...) {
  }
}

}  // namespace

void QERNreportException(std::string_view text, const TStrings* callStack, TQERNLog* log, bool visible) noexcept {
  // The lambda picks the overload, because the bare name of an overloaded function cannot be
  // deduced as a template argument.
  report(&ReportState::stackHook,
         [](std::string_view t, const TStrings* c, TQERNLog* l, bool v) { queueExceptionReport(t, c, l, v); }, text,
         callStack, log, visible);
}

void QERNreportException(std::string_view text, TQERNLog* log, bool visible) noexcept {
  report(&ReportState::textHook, [](std::string_view t, TQERNLog* l, bool v) { queueExceptionReport(t, l, v); }, text,
         log, visible);
}

void QERNreportException(const std::exception& exception, TQERNLog* log, bool visible) noexcept {
  report(&ReportState::exceptionHook,
         [](const std::exception& e, TQERNLog* l, bool v) { queueExceptionReport(e, l, v); }, exception, log, visible);
}

void queueExceptionReport(std::string_view text, const TStrings* callStack, TQERNLog* log, bool visible) noexcept {
  if (isDebugMode()) return;
  try {
    // The mark is added after the cut so that it survives it: a hidden text of 250 characters
    // without carriage returns is queued as 200 plus the 9 of " [Hidden]".
    std::string cut(firstCharacters(text, kQERNReportTextLimit));
    std::erase(cut, '\r');
    if (!visible) cut += " [Hidden]";
    const bool hasLines = callStack != nullptr && callStack->Count() > 0;

    ReportState& s = reportState();
    std::lock_guard guard(s.queueLock);
    TExceptionStorage* storage = nullptr;
    // The prepared texts are compared, so two messages that differ only after their 200th
    // character count as the same. A newest report that already has a stack is left alone, and the
    // repeat gets an entry of its own.
    if (hasLines && !s.queue.empty() && s.queue.back()->text == cut && s.queue.back()->callStack == nullptr) {
      storage = s.queue.back().get();
    } else {
      auto added = std::make_unique<TExceptionStorage>();
      added->text = cut;
      storage = added.get();
      // The move leaves the object where it is, so storage stays valid, and the lock keeps other
      // threads from taking the report off meanwhile. If filling the stack below throws, the text
      // is already queued.
      s.queue.push_back(std::move(added));
    }
    if (hasLines && storage->callStack == nullptr) {
      storage->callStack = std::make_unique<TStringList>();
      storage->callStack->AddStrings(*callStack);
    }
    // A stack exists here only if this call has just created it, so the log lines follow the
    // frames and are not added to a report twice.
    if (storage->callStack != nullptr && log != nullptr) {
      for (const std::string& line : lastLinesList(log, kQERNReportLogLines)) storage->callStack->Add(line);
    }
  } catch (...) {
  }
}

void queueExceptionReport(std::string_view text, TQERNLog* log, bool visible) noexcept {
  if (isDebugMode()) return;
  try {
    const std::unique_ptr<TStringList> stack = QERNgetCurrentCallStact();
    queueExceptionReport(text, stack.get(), log, visible);
  } catch (...) {
  }
}

void queueExceptionReport(const std::exception& exception, TQERNLog* log, bool visible) noexcept {
  if (isDebugMode()) return;
  try {
    TQERNReportFilterHook filter;
    {
      std::lock_guard guard(reportState().hooksLock);
      filter = reportState().filter;
    }
    // The filter runs without the lock. One that throws drops the report as well, since the
    // exception ends in the catch below.
    if (filter && !filter(exception)) return;
    const std::unique_ptr<TStringList> stack = QERNgetCurrentCallStact();
    queueExceptionReport(exception.what(), stack.get(), log, visible);
  } catch (...) {
  }
}

std::unique_ptr<TStringList> QERNgetCurrentCallStact() {
  auto lines = std::make_unique<TStringList>();
  void* frames[64];
  const int count = backtrace(frames, 64);
  // The result is one allocated block that holds the strings too, so a single free after the loop
  // releases it. It is null when memory runs out, and then the bare addresses are listed.
  char** symbols = backtrace_symbols(frames, count);
  // The first frame is this routine itself.
  for (int i = 1; i < count; ++i) {
    if (symbols != nullptr) {
      lines->Add(symbols[i]);
    } else {
      char address[32];
      std::snprintf(address, sizeof address, "%p", frames[i]);
      lines->Add(address);
    }
  }
  std::free(symbols);
  return lines;
}

std::unique_ptr<TExceptionStorage> getStoredException() {
  ReportState& s = reportState();
  std::lock_guard guard(s.queueLock);
  if (s.queue.empty()) return nullptr;
  std::unique_ptr<TExceptionStorage> oldest = std::move(s.queue.front());
  s.queue.pop_front();
  return oldest;
}

// The number can change as soon as the lock is released, so a consumer should rely on
// getStoredException returning nil to know that the queue is empty.
int storedExceptionCount() {
  ReportState& s = reportState();
  std::lock_guard guard(s.queueLock);
  return static_cast<int>(s.queue.size());
}

void QERNreportInconsistency(const std::string& text) noexcept { reportException(text); }

}  // namespace vd
