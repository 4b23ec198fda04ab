// What the registration wizard remembers between runs (its storage "Software\Vendalore\RegistrationOnline"
// under the current user) and what it leaves in the registry for the client: the licence mark, the login
// session and user of a completed registration, and the first-run "AutoRun" mark. The password is never
// stored. Save on every page move and check; load when the wizard is shown.
#pragma once

#include <string>

namespace vd {

class TvdCustomAppStorage;

inline constexpr char16_t kRegistrationStorageRoot[] = u"Software\\Vendalore\\RegistrationOnline";

struct TRegistrationValues {
  std::u16string email;
  std::u16string userName;
  std::u16string realName;
  std::u16string employeeCount;
  int country = 0;       // 0: none chosen
  int businessType = 0;  // 0: "N/A"
  int activeTab = 0;
  bool completed = false;  // the registration was completed; the next run starts afresh
  bool newsletterAgreed = true;
};

// Writes the nine values into the storage.
void saveRegistrationValues(TvdCustomAppStorage& storage, const TRegistrationValues& values);
// Reads them; missing values give the defaults above.
TRegistrationValues loadRegistrationValues(TvdCustomAppStorage& storage);

// The page to reopen: the stored page but at most 5, and 2 instead of 1 when the licence is agreed (unless a
// language change is running).
int reopenedPage(int storedTab, bool licenceAgreed, bool changingLanguage);

// "licenceReaded" under HKCU "Software\Vendalore\login": whether the licence was agreed before, and marking it.
bool licenceAgreedBefore();
void markLicenceAgreed();
// The client's login values under HKCU "SOFTWARE\Vendalore\login": "session" (the account's database, in
// the system code page) and "user".
void writeLoginValues(const std::u16string& database, const std::u16string& user);
// Creates HKCU "Software\Vendalore\Guidance" with "AutoRun" = 1 (a 32-bit number) unless the key exists.
void markGuidanceAutoRun();

// Everything saveValues writes: the licence mark while the licence is agreed, the nine values, the login
// values while the registration is completed, and the first-run mark.
void saveRegistrationState(TvdCustomAppStorage& storage, const TRegistrationValues& values, bool licenceAgreed,
                           const std::u16string& accountDatabase, const std::u16string& accountUser);

}  // namespace vd
