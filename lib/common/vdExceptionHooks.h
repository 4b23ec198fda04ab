// Report slots for errors the base library catches and does not show: the exception reporter fills them when
// it starts and empties them when it ends. Call the report routines wherever an error must not travel further
// (destructors, window procedures, clean-up steps); with empty slots they do nothing, and they never raise.
#pragma once

#include <exception>
#include <functional>
#include <string>

#include "lib/common/vdExceptions.h"

namespace vd {

// Receives an exception object to report (never an EAbort).
using TExceptionReportHook = std::function<void(const Exception&)>;
// Receives the text of an unexpected situation that is not an exception (UTF-8, like exception messages).
using TTextReportHook = std::function<void(const std::string&)>;

// Fills both slots; an empty function empties its slot. Safe to call while other threads report.
void setExceptionReportHooks(TExceptionReportHook exceptionHook, TTextReportHook textHook);
// Empties both slots.
void clearExceptionReportHooks();

// Reports a situation given only as a text.
void reportException(const std::string& text) noexcept;
// Reports the exception object; an EAbort is a silent abort and is not reported.
void reportException(const Exception& exception) noexcept;
// Reports the exception being handled: one of ours as such, any other as its class name, ": " and its
// message (or the class name alone when it carries none). Does nothing outside a handler.
void reportExceptionTakeCurrent() noexcept;
// Reports the exception the pointer holds as reportExceptionTakeCurrent does (an error that ended work going
// on on its own); nothing for none.
void reportException(std::exception_ptr error) noexcept;
// The same for an error that nobody else hears of (work that ended on its own with nobody waiting for it):
// with no reporter in place it goes to standard error, so that it is never lost without a word. An EAbort
// stays silent.
void reportUnheardException(std::exception_ptr error) noexcept;

}  // namespace vd
