/*
 * Builds the errors of COM calls by handing message, code and class name down to EOleSysError,
 * while each level stores what it adds: first the help context, then source and help file.
 */
#include "lib/integration/vdOleErrors.h"

namespace vd {

EOleSysErrorWithText::EOleSysErrorWithText(const std::string& message, HRESULT errorCode, uint32_t helpContext,
                                           const char* className)
    : EOleSysError(message, errorCode, className), helpContext_(helpContext) {}

EOleException::EOleException(const std::string& message, HRESULT errorCode, const std::string& source,
                             const std::string& helpFile, uint32_t helpContext)
    : EOleException(message, errorCode, source, helpFile, helpContext, "EOleException") {}

// Derived classes enter here to pass their own class name down.
EOleException::EOleException(const std::string& message, HRESULT errorCode, const std::string& source,
                             const std::string& helpFile, uint32_t helpContext, const char* className)
    : EOleSysErrorWithText(message, errorCode, helpContext, className), source_(source), helpFile_(helpFile) {}

}  // namespace vd
