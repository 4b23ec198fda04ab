// The countries of the registration page: the list the page shows after its first entry ("Please select
// your country"), and the English name that the registration request sends for a chosen entry, whatever
// language the list is shown in.
#pragma once

#include <string>
#include <vector>

namespace vd {

// The 239 English country names in the page's order (the page's entries 1 to 239).
const std::vector<std::u16string>& registrationCountries();
// The "country" parameter for the page's entry `index`: "n/a" for the first entry (none chosen) and for an
// index outside the list, else the English name at that place.
std::u16string countryParameter(int index);

}  // namespace vd
