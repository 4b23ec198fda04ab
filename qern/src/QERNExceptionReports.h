// The queue of exception reports that the data layer sends to the server: any part of the framework hands
// an exception or a text to QERNreportException, which passes it to the installed report hook (by default
// the queue below); the data layer takes the reports off with getStoredException. Reports are neither
// queued nor filtered in debug mode, where the framework raises instead.
//
// Framework consistency messages ("QERN: ...") do not come here: QERNreportInconsistency hands them to the
// base library's report slots (lib/common/vdExceptionHooks.h).
#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "lib/common/vdRtlStringLists.h"
#include "qern/src/QERNLog.h"

namespace vd {

// One queued report: the text and, when one was taken, the call stack followed by the log's newest lines.
class TExceptionStorage {
 public:
  std::string text;
  std::unique_ptr<TStringList> callStack;  // nil when the report carries none
};

// The longest text a queued report keeps, in characters.
inline constexpr int kQERNReportTextLimit = 200;
// How many of the log's newest lines a report with a call stack carries.
inline constexpr int kQERNReportLogLines = 100;

// The three report forms and the filter. The filter answers false to drop an exception report.
using TQERNReportStackHook =
    std::function<void(std::string_view text, const TStrings* callStack, TQERNLog* log, bool visible)>;
using TQERNReportTextHook = std::function<void(std::string_view text, TQERNLog* log, bool visible)>;
using TQERNReportExceptionHook = std::function<void(const std::exception& exception, TQERNLog* log, bool visible)>;
using TQERNReportFilterHook = std::function<bool(const std::exception& exception)>;

// Installs the hooks; an empty function puts back the queueing routine (the filter: none). Safe while
// other threads report.
void setQERNReportHooks(TQERNReportStackHook stackHook, TQERNReportTextHook textHook,
                        TQERNReportExceptionHook exceptionHook);
void setQERNReportFilter(TQERNReportFilterHook filter);

// The report forms: each calls its hook. They never raise.
void QERNreportException(std::string_view text, const TStrings* callStack, TQERNLog* log, bool visible) noexcept;
void QERNreportException(std::string_view text, TQERNLog* log, bool visible) noexcept;
void QERNreportException(const std::exception& exception, TQERNLog* log, bool visible) noexcept;

// The queueing routines behind the default hooks.
// Text with call stack: under the queue's lock the text is cut to its first 200 characters, carriage
// returns are removed and " [Hidden]" is appended when not visible. When the newest queued report has the
// same text and no call stack yet and lines are given, they go into it; otherwise a new report is queued.
// A report that has call-stack lines gets the log's newest 100 lines appended.
void queueExceptionReport(std::string_view text, const TStrings* callStack, TQERNLog* log, bool visible) noexcept;
// Text alone: the current call stack is taken, then as above.
void queueExceptionReport(std::string_view text, TQERNLog* log, bool visible) noexcept;
// An exception: dropped when the filter answers false; otherwise its message with the current call stack.
void queueExceptionReport(const std::exception& exception, TQERNLog* log, bool visible) noexcept;

// The call stack of the code that is running (the handler of the exception being handled), one frame a
// line.
std::unique_ptr<TStringList> QERNgetCurrentCallStact();

// Takes the oldest queued report off the queue; nil when it is empty.
std::unique_ptr<TExceptionStorage> getStoredException();
// How many reports wait.
int storedExceptionCount();

// Hands a framework consistency message ("QERN: ...") to the base library's report slots.
void QERNreportInconsistency(const std::string& text) noexcept;

// The class name of an exception: ours carry theirs; others give their demangled type name.
std::string exceptionClassName(const std::exception& exception);

}  // namespace vd
