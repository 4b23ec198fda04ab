#include "lib/common/vdLocaleCompare.h"

#include <unicode/ucol.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <climits>
#include <string>

#include "platform/CodePage.h"

namespace vd {
namespace {

int sign(int value) { return (value > 0) - (value < 0); }

UCollator* openCollator(UCollationStrength strength) {
  UErrorCode status = U_ZERO_ERROR;
  UCollator* collator = ucol_open("", &status);
  if (U_FAILURE(status) || collator == nullptr) return nullptr;
  ucol_setStrength(collator, strength);
  return collator;
}

// Opened once and shared: ICU allows concurrent comparisons on one collator. Never closed, so comparisons
// made while the process ends still work.
const UCollator* collatorFor(bool ignoreCase) {
  static UCollator* const caseSensitive = openCollator(UCOL_TERTIARY);
  // Secondary strength keeps accents apart but not letter case, as NORM_IGNORECASE does.
  static UCollator* const caseInsensitive = openCollator(UCOL_SECONDARY);
  return ignoreCase ? caseInsensitive : caseSensitive;
}

int ordinal(std::u16string_view a, std::u16string_view b) { return sign(a.compare(b)); }

// Collation ignores some characters (controls, for one) and may equate different spellings; the tie-break
// keeps different keys apart.
int tieBreak(std::u16string_view a, std::u16string_view b, bool ignoreCase) {
  if (!ignoreCase) return ordinal(a, b);
  UErrorCode status = U_ZERO_ERROR;
  const int result = u_strCaseCompare(a.data(), static_cast<int32_t>(a.size()), b.data(),
                                      static_cast<int32_t>(b.size()), U_FOLD_CASE_DEFAULT | U_COMPARE_CODE_POINT_ORDER,
                                      &status);
  return U_SUCCESS(status) ? sign(result) : ordinal(a, b);
}

bool isAscii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

std::u16string widen(std::string_view text) {
  if (isAscii(text)) return std::u16string(text.begin(), text.end());
  return platform::toWide(text);
}

}  // namespace

int localeCompareW(std::u16string_view a, std::u16string_view b, bool ignoreCase) {
  if (a == b) return 0;
  const UCollator* collator = collatorFor(ignoreCase);
  if (collator == nullptr || a.size() > INT32_MAX || b.size() > INT32_MAX) return ordinal(a, b);
  const UCollationResult result = ucol_strcoll(collator, a.data(), static_cast<int32_t>(a.size()), b.data(),
                                               static_cast<int32_t>(b.size()));
  if (result != UCOL_EQUAL) return result == UCOL_LESS ? -1 : 1;
  return tieBreak(a, b, ignoreCase);
}

int localeCompareA(std::string_view a, std::string_view b, bool ignoreCase) {
  if (a == b) return 0;
  const int result = localeCompareW(widen(a), widen(b), ignoreCase);
  // Bytes the code page cannot map all read as U+FFFD; different bytes still make different keys.
  if (result != 0 || ignoreCase) return result;
  return sign(a.compare(b));
}

}  // namespace vd
