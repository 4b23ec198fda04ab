#include "lib/text/vdMultiLanguages.h"

#include "lib/common/vdExceptions.h"
#include "platform/CodePage.h"

namespace vd {
namespace {

bool fail(unsigned codePage, bool raise) {
  if (raise) throw EConvertError("Code page " + std::to_string(codePage) + " cannot be converted.");
  return false;
}

}  // namespace

// Both directions convert the whole text: a double-byte page or UTF-8 may need more than one byte per
// character, and a fixed-size output buffer would cut such text while still answering success. A non-empty
// input always converts to something (unmapped characters are substituted), so an empty output is a failure.

bool convertStringToUnicode(const std::string& text, unsigned codePage, std::u16string& out, bool raise) {
  out.clear();
  if (text.empty()) return false;
  if (!platform::isValidCodePage(codePage)) return fail(codePage, raise);
  out = platform::toWide(text, codePage);
  return !out.empty() || fail(codePage, raise);
}

bool convertStringFromUnicode(const std::u16string& text, unsigned codePage, std::string& out, bool raise) {
  out.clear();
  if (text.empty()) return false;
  if (!platform::isValidCodePage(codePage)) return fail(codePage, raise);
  out = platform::fromWide(text, codePage);
  return !out.empty() || fail(codePage, raise);
}

}  // namespace vd
