// The framework's exception classes. QERNException carries the framework's error code (a byte, 0 unless a
// caller states another) and a sub-code; raise it wherever the framework refuses or fails an operation, and
// one of its descendants where the caller must tell the server's refusal, a failed transport or a refused
// client version apart. VDUserException carries a text meant for the user as it is.
#pragma once

#include <cstdint>
#include <string>

#include "lib/common/vdExceptions.h"

namespace vd {

class QERNException : public Exception {
 public:
  explicit QERNException(const std::string& message, std::uint8_t code = 0, std::int32_t subCode = 0)
      : Exception(message, "QERNException"), code_(code), subCode_(subCode) {}

  std::uint8_t code() const noexcept { return code_; }
  std::int32_t subCode() const noexcept { return subCode_; }

 protected:
  // For derived classes, which pass their own class name.
  QERNException(const std::string& message, const char* className, std::uint8_t code, std::int32_t subCode)
      : Exception(message, className), code_(code), subCode_(subCode) {}

 private:
  std::uint8_t code_;
  std::int32_t subCode_;
};

#define VD_DECLARE_QERN_EXCEPTION(Name)                                                             \
  class Name : public QERNException {                                                               \
   public:                                                                                          \
    explicit Name(const std::string& message, std::uint8_t code = 0, std::int32_t subCode = 0)      \
        : QERNException(message, #Name, code, subCode) {}                                           \
  }

// An error text from the server, parsed for its code.
VD_DECLARE_QERN_EXCEPTION(QERNServerException);
// The server's versions check refused this client.
VD_DECLARE_QERN_EXCEPTION(QERNInvalidVersionException);

#undef VD_DECLARE_QERN_EXCEPTION

// The transport failed to connect, to read or to write.
class QERNConnectException : public QERNException {
 public:
  explicit QERNConnectException(const std::string& message, std::uint8_t code = 0, std::int32_t subCode = 0)
      : QERNException(message, "QERNConnectException", code, subCode) {}

 protected:
  QERNConnectException(const std::string& message, const char* className, std::uint8_t code, std::int32_t subCode)
      : QERNException(message, className, code, subCode) {}
};

// The line brought too little for too long (a stalled or crawling server), or the run's time is up: a
// failed transport that a run counts against its limits.
class QERNStallException : public QERNConnectException {
 public:
  explicit QERNStallException(const std::string& message) : QERNConnectException(message) {}
};

// The proxy wants a login that it was not given, or refused the one it was given (its answer 407): no line
// goes through it until a person gives a login. The sub-code tells which of the two.
class QERNProxyLoginException : public QERNConnectException {
 public:
  static constexpr std::int32_t kLoginWanted = 1;   // no login was sent
  static constexpr std::int32_t kLoginRefused = 2;  // the login sent was refused

  QERNProxyLoginException(const std::string& message, std::int32_t subCode, std::uint8_t code = 0)
      : QERNConnectException(message, "QERNProxyLoginException", code, subCode) {}
  bool loginRefused() const noexcept { return subCode() == kLoginRefused; }
};

// A message meant for the user, shown as it is without further text.
VD_DECLARE_EXCEPTION(VDUserException, Exception);

}  // namespace vd
