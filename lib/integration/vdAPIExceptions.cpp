/*
 * Reads the text and result code out of a COM exception object to build a C++ exception around it,
 * and works out the class name to report for a C++ exception.
 */
#include "lib/integration/vdAPIExceptions.h"

#include <typeinfo>

#include "lib/integration/vdStackTrace.h"
#include "platform/CodePage.h"

namespace vd {
namespace {

std::u16string messageOf(const IntfPtr<IvdComException>& comException) {
  std::u16string message;
  // A failing getter may already have written to the string, so its text is dropped.
  if (!comException || Failed(comException->Get_message(message))) message.clear();
  return message;
}

HRESULT codeOf(const IntfPtr<IvdComException>& comException) {
  int32_t code = E_UNEXPECTED;
  // A failed call's own result is not passed on; the caller gets E_UNEXPECTED instead.
  if (!comException || Failed(comException->Get_errorCode(code))) return E_UNEXPECTED;
  return code;
}

}  // namespace

EvdComException::EvdComException(const IntfPtr<IvdComException>& comException)
    : EvdComException(comException, messageOf(comException), codeOf(comException)) {}

EvdComException::EvdComException(const IntfPtr<IvdComException>& comException, const std::u16string& message,
                                 HRESULT code)
    : EOleException(platform::fromWide(message, platform::CP_UTF8), code, "", "", 0, "EvdComException"),
      comException_(comException) {}

std::string vdExceptionClassName(const std::exception& exception) {
  if (const auto* ole = dynamic_cast<const EOleSysErrorWithText*>(&exception)) return ole->ClassName();
  if (const auto* own = dynamic_cast<const Exception*>(&exception)) return own->className();
  std::string name = demangledName(typeid(exception).name());
  // Without namespaces and enclosing classes; a template's arguments stay as they are.
  const std::size_t open = name.find('<');
  // The search starts at the '<' so that a "::" inside the template arguments is not found:
  // "vd::Foo<std::string>" has '<' at 7 and the match at 2, leaving "Foo<std::string>". Without a
  // '<', open is npos and the whole name is searched.
  const std::size_t colon = name.rfind("::", open);
  if (colon != std::string::npos) name.erase(0, colon + 2);
  return name;
}

}  // namespace vd
