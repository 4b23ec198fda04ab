// The run time's exception classes that the whole code base raises and catches. Messages are the system's
// own texts in UTF-8. Subsystems derive their own (EvdStorageException, QERNException, ...) from these.
#pragma once

#include <stdexcept>
#include <string>

namespace vd {

// The base of every exception the system raises on purpose (the run time's Exception).
class Exception : public std::runtime_error {
 public:
  explicit Exception(const std::string& message) : std::runtime_error(message) {}
  const char* className() const noexcept { return className_; }
  std::string message() const { return what(); }

 protected:
  Exception(const std::string& message, const char* className)
      : std::runtime_error(message), className_(className) {}

 private:
  const char* className_ = "Exception";
};

#define VD_DECLARE_EXCEPTION(Name, Base)                                                     \
  class Name : public Base {                                                                 \
   public:                                                                                   \
    explicit Name(const std::string& message) : Base(message, #Name) {}                     \
                                                                                             \
   protected:                                                                                \
    Name(const std::string& message, const char* className) : Base(message, className) {}  \
  }

// A silent abort: stops the current operation without a message; the event loop's wrapper swallows it and
// the exception reporter never reports it.
class EAbort : public Exception {
 public:
  EAbort() : Exception("Operation aborted", "EAbort") {}
  explicit EAbort(const std::string& message) : Exception(message, "EAbort") {}
};

VD_DECLARE_EXCEPTION(EOutOfMemory, Exception);
VD_DECLARE_EXCEPTION(EConvertError, Exception);
VD_DECLARE_EXCEPTION(EListError, Exception);
VD_DECLARE_EXCEPTION(EStringListError, Exception);
VD_DECLARE_EXCEPTION(EStreamError, Exception);
VD_DECLARE_EXCEPTION(EReadError, EStreamError);
VD_DECLARE_EXCEPTION(EWriteError, EStreamError);
VD_DECLARE_EXCEPTION(EFOpenError, EStreamError);
VD_DECLARE_EXCEPTION(EFCreateError, EStreamError);
VD_DECLARE_EXCEPTION(EInvalidOperation, Exception);
VD_DECLARE_EXCEPTION(EArgumentException, Exception);
VD_DECLARE_EXCEPTION(ENotSupportedException, Exception);
VD_DECLARE_EXCEPTION(EOSError, Exception);

}  // namespace vd
