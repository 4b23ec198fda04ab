// Converts arbitrary bytes as UTF-8, UTF-16 little-endian and UTF-16 big-endian to wide text and compares
// the result with what ICU's converters give for the same bytes with the substitution callback.
#include <unicode/ucnv.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/CodePage.h"

namespace {

std::u16string icuToWide(const char* converter, const std::string& bytes) {
  UErrorCode status = U_ZERO_ERROR;
  UConverter* conv = ucnv_open(converter, &status);
  if (U_FAILURE(status)) std::abort();
  ucnv_setToUCallBack(conv, UCNV_TO_U_CALLBACK_SUBSTITUTE, nullptr, nullptr, nullptr, &status);
  std::u16string out(bytes.size() + 1, u'\0');
  UChar* target = out.data();
  const char* source = bytes.data();
  ucnv_toUnicode(conv, &target, out.data() + out.size(), &source, bytes.data() + bytes.size(), nullptr, true,
                 &status);
  ucnv_close(conv);
  if (U_FAILURE(status)) std::abort();
  out.resize(static_cast<size_t>(target - out.data()));
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  if (bytes.empty()) return 0;
  if (vd::platform::toWide(bytes, vd::platform::CP_UTF8) != icuToWide("UTF-8", bytes)) std::abort();
  if (vd::platform::toWide(bytes, vd::platform::CP_UTF16) != icuToWide("UTF-16LE", bytes)) std::abort();
  if (vd::platform::toWide(bytes, 1201) != icuToWide("UTF-16BE", bytes)) std::abort();
  return 0;
}
