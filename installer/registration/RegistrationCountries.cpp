/*
 * Holds the country names of the registration and turns a chosen index into the text sent with the
 * "country" parameter. Indexes count from 1, because 0 stands for no choice, while the vector
 * counts from 0; countryParameter bridges the two. The order of the list is therefore part of the
 * contract: a name inserted in the middle shifts the index of all names after it.
 */
#include "installer/registration/RegistrationCountries.h"

namespace vd {

// The list is built on the first call and lives until the program ends, so the returned reference
// can be kept. C++ guarantees that this first construction happens once, even when several threads
// call at the same time.
const std::vector<std::u16string>& registrationCountries() {
  // The names go to the service exactly as spelled here, so correcting or modernizing one also
  // changes what a registration sends. Names that contain a comma, such as "Korea, Republic of",
  // are single entries.
  static const std::vector<std::u16string> countries = {
      u"Aaland Islands", u"Afghanistan", u"Albania", u"Algeria", u"American Samoa", u"Andorra", u"Angola",
      u"Anguilla", u"Antarctica", u"Antigua and Barbuda", u"Argentina", u"Armenia", u"Aruba", u"Australia",
      u"Austria", u"Azerbaijan", u"Bahamas", u"Bahrain", u"Bangladesh", u"Barbados", u"Belarus", u"Belgium",
      u"Belize", u"Benin", u"Bermuda", u"Bhutan", u"Bolivia", u"Botswana", u"Bouvet Island", u"Brazil",
      u"British Indian Ocean Territory", u"Brunei Darussalam", u"Bulgaria", u"Burkina Faso", u"Burundi", u"Cambodia",
      u"Cameroon", u"Canada", u"Cape Verde", u"Cayman Islands", u"Central African Republic", u"Chad", u"Chile",
      u"China", u"Christmas Island", u"Cocos (Keeling) Islands", u"Colombia", u"Comoros",
      u"Congo, Democratic Republic of (Was Zaire)", u"Congo, Republic of", u"Cook Islands", u"Costa Rica",
      u"Cote D'ivoire", u"Croatia (Local Name: Hrvatska)", u"Cuba", u"Cyprus", u"Czech Republic", u"Denmark",
      u"Djibouti", u"Dominica", u"Dominican Republic", u"Ecuador", u"Egypt", u"El Salvador", u"Equatorial Guinea",
      u"Eritrea", u"Estonia", u"Ethiopia", u"Falkland Islands (Malvinas)", u"Faroe Islands", u"Fiji", u"Finland",
      u"France", u"French Guiana", u"French Polynesia", u"French Southern Territories", u"Gabon", u"Gambia",
      u"Georgia", u"Germany", u"Ghana", u"Gibraltar", u"Greece", u"Greenland", u"Grenada", u"Guadeloupe", u"Guam",
      u"Guatemala", u"Guinea", u"Guinea-bissau", u"Guyana", u"Haiti", u"Heard and Mc Donald Islands", u"Honduras",
      u"Hong Kong", u"Hungary", u"Iceland", u"India", u"Indonesia", u"Iran (Islamic Republic of)", u"Iraq",
      u"Ireland", u"Israel", u"Italy", u"Jamaica", u"Japan", u"Jordan", u"Kazakhstan", u"Kenya", u"Kiribati",
      u"Korea, Democratic People's Republic of", u"Korea, Republic of", u"Kuwait", u"Kyrgyzstan",
      u"Lao People's Democratic Republic", u"Latvia", u"Lebanon", u"Lesotho", u"Liberia", u"Libyan Arab Jamahiriya",
      u"Liechtenstein", u"Lithuania", u"Luxembourg", u"Macau", u"Macedonia, The Former Yugoslav Republic of",
      u"Madagascar", u"Malawi", u"Malaysia", u"Maldives", u"Mali", u"Malta", u"Marshall Islands", u"Martinique",
      u"Mauritania", u"Mauritius", u"Mayotte", u"Mexico", u"Micronesia, Federated States of",
      u"Moldova, Republic of", u"Monaco", u"Mongolia", u"Montserrat", u"Morocco", u"Mozambique", u"Myanmar",
      u"Namibia", u"Nauru", u"Nepal", u"Netherlands", u"Netherlands Antilles", u"New Caledonia", u"New Zealand",
      u"Nicaragua", u"Niger", u"Nigeria", u"Niue", u"Norfolk Island", u"Northern Mariana Islands", u"Norway",
      u"Oman", u"Pakistan", u"Palau", u"Palestinian Territory", u"Panama", u"Papua New Guinea", u"Paraguay", u"Peru",
      u"Philippines", u"Pitcairn", u"Poland", u"Portugal", u"Puerto Rico", u"Qatar", u"Reunion", u"Romania",
      u"Russian Federation", u"Rwanda", u"Saint Helena", u"Saint Kitts and Nevis", u"Saint Lucia",
      u"Saint Pierre and Miquelon", u"Saint Vincent and the Grenadines", u"Samoa", u"San Marino",
      u"Sao Tome and Principe", u"Saudi Arabia", u"Senegal", u"Serbia and Montenegro", u"Seychelles",
      u"Sierra Leone", u"Singapore", u"Slovakia", u"Slovenia", u"Solomon Islands", u"Somalia", u"South Africa",
      u"South Georgia and the South Sandwich Islands", u"Spain", u"Sri Lanka", u"Sudan", u"Suriname",
      u"Svalbard and Jan Mayen Islands", u"Swaziland", u"Sweden", u"Switzerland", u"Syrian Arab Republic", u"Taiwan",
      u"Tajikistan", u"Tanzania, United Republic of", u"Thailand", u"Timor-Leste", u"Togo", u"Tokelau", u"Tonga",
      u"Trinidad and Tobago", u"Tunisia", u"Turkey", u"Turkmenistan", u"Turks and Caicos Islands", u"Tuvalu",
      u"Uganda", u"Ukraine", u"United Arab Emirates", u"United Kingdom", u"United States",
      u"United States Minor Outlying Islands", u"Uruguay", u"Uzbekistan", u"Vanuatu",
      u"Vatican City State (Holy See)", u"Venezuela", u"Viet Nam", u"Virgin Islands (British)",
      u"Virgin Islands (U.S.)", u"Wallis and Futuna Islands", u"Western Sahara", u"Yemen", u"Zambia", u"Zimbabwe",
  };
  // Returned by const reference: callers share the one list without copying it and cannot change
  // it.
  return countries;
}

// Index 1 gives "Aaland Islands", the element at position 0, and index 14 gives "Australia" at
// position 13.
std::u16string countryParameter(int index) {
  const std::vector<std::u16string>& countries = registrationCountries();
  // Zero, negative and too large indexes all give "n/a", so a request can be built without a
  // chosen country. The last valid index equals the size of the list, hence ">" and not ">=". The
  // size is cast to int to keep the comparison signed.
  if (index < 1 || index > static_cast<int>(countries.size())) return u"n/a";
  // The check above leaves index - 1 between 0 and size - 1, so the cast cannot wrap and the
  // unchecked access stays inside the vector.
  return countries[static_cast<size_t>(index - 1)];
}

}  // namespace vd
