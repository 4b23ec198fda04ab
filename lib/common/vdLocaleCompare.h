// The locale comparison of strings that the system's string lists sort and search with (what Windows'
// CompareString answers for the user's default locale): letters in dictionary order, lower case before upper
// case, accents after the plain letter. It uses ICU's root collation, so results do not depend on the
// machine's locale. Call it wherever text is ordered for people or looked up in a sorted string list.
#pragma once

#include <string_view>

namespace vd {

// Negative, 0 or positive. Only equal strings compare as 0 (with ignoreCase: strings equal after case
// folding), so a sorted list never takes two different keys for one.
int localeCompareW(std::u16string_view a, std::u16string_view b, bool ignoreCase);
// The same for 8-bit text in the system code page.
int localeCompareA(std::string_view a, std::string_view b, bool ignoreCase);

}  // namespace vd
