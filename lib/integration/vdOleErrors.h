// The class library's errors of a COM call (EOleException and the base it shares with the OLE error classes),
// below the COM object model: the run time's own dispatch call raises them, and the exceptions carried across
// the boundary (vdAPIExceptions) build on them.
#pragma once

#include <cstdint>
#include <string>

#include "lib/common/vdOle.h"

namespace vd {

// EOleSysError with a message of its own and its own class name (the base library's EOleSysError words its
// message from the code); the base of the OLE error classes below.
class EOleSysErrorWithText : public EOleSysError {
 public:
  EOleSysErrorWithText(const std::string& message, HRESULT errorCode, uint32_t helpContext,
                       const char* className = "EOleSysError");
  uint32_t HelpContext() const { return helpContext_; }
  const char* ClassName() const { return className(); }

 private:
  uint32_t helpContext_;
};

// The class library's error of a COM call with exception information: description, code, source and help.
class EOleException : public EOleSysErrorWithText {
 public:
  EOleException(const std::string& message, HRESULT errorCode, const std::string& source,
                const std::string& helpFile, uint32_t helpContext);
  const std::string& Source() const { return source_; }
  const std::string& HelpFile() const { return helpFile_; }

 protected:
  EOleException(const std::string& message, HRESULT errorCode, const std::string& source,
                const std::string& helpFile, uint32_t helpContext, const char* className);

 private:
  std::string source_;
  std::string helpFile_;
};

}  // namespace vd
