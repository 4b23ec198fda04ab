/*
 * Moves the wizard's values between TRegistrationValues and its storage, and keeps the marks and
 * login values under the current user's registry keys. saveRegistrationState runs the single
 * writers in a fixed order. A registry write here that fails raises ERegistryException, while a
 * failed read of the licence mark just counts as not agreed.
 */
#include "installer/registration/RegistrationValues.h"

#include <algorithm>
#include <charconv>

#include "lib/common/WideRegistry.h"
#include "lib/common/vdStorage.h"
#include "platform/CodePage.h"
#include "platform/Registry.h"

namespace vd {
namespace {

// Registry key names ignore case, so this and kLoginKey name the same key: the licence mark lies
// beside the login values.
constexpr std::u16string_view kLicenceKey = u"Software\\Vendalore\\login";
constexpr std::u16string_view kLoginKey = u"SOFTWARE\\Vendalore\\login";
constexpr std::u16string_view kGuidanceKey = u"Software\\Vendalore\\Guidance";

platform::RegKey userKey(std::u16string_view path) {
  platform::RegKey key;
  const platform::RegResult result =
      platform::RegKey::root(platform::RegRoot::CurrentUser).create(path, platform::RegAccess::ReadWrite, key);
  if (result != platform::RegResult::Success) {
    throw ERegistryException("Failed to create key " + platform::fromWide(path));
  }
  return key;
}

void check(platform::RegResult result, std::u16string_view value) {
  if (result != platform::RegResult::Success) {
    throw ERegistryException("Failed to set data for '" + platform::fromWide(value) + "'");
  }
}

}  // namespace

// The value names, with their spelling, must stay the same as in loadRegistrationValues; a changed
// name would make values stored earlier read as missing.
void saveRegistrationValues(TvdCustomAppStorage& storage, const TRegistrationValues& values) {
  storage.WriteString(u"email", values.email);
  storage.WriteString(u"username", values.userName);
  storage.WriteString(u"realname", values.realName);
  storage.WriteString(u"employeeCount", values.employeeCount);
  storage.WriteInteger(u"country", values.country);
  storage.WriteInteger(u"bussinessType", values.businessType);
  storage.WriteInteger(u"activeTab", values.activeTab);
  storage.WriteBoolean(u"completed", values.completed);
  storage.WriteBoolean(u"newsLetterAgreed", values.newsletterAgreed);
}

TRegistrationValues loadRegistrationValues(TvdCustomAppStorage& storage) {
  TRegistrationValues values;
  values.email = storage.ReadString(u"email");
  values.userName = storage.ReadString(u"username");
  values.realName = storage.ReadString(u"realname");
  values.employeeCount = storage.ReadString(u"employeeCount");
  // The defaults given here and below repeat the initializers of TRegistrationValues and have to
  // change together with them.
  values.country = storage.ReadInteger(u"country", 0);
  values.businessType = storage.ReadInteger(u"bussinessType", 0);
  values.activeTab = storage.ReadInteger(u"activeTab", 0);
  values.completed = storage.ReadBoolean(u"completed", false);
  values.newsletterAgreed = storage.ReadBoolean(u"newsLetterAgreed", true);
  return values;
}

int reopenedPage(int storedTab, bool licenceAgreed, bool changingLanguage) {
  // Clamping guards against a stored number outside the pages: 7 becomes 5 and -3 becomes 0. Page
  // 1 then turns into 2 only with the licence agreed and no language change running.
  const int page = std::clamp(storedTab, 0, 5);
  return page == 1 && licenceAgreed && !changingLanguage ? 2 : page;
}

bool licenceAgreedBefore() {
  platform::RegKey key;
  if (platform::RegKey::root(platform::RegRoot::CurrentUser).open(kLicenceKey, platform::RegAccess::Read, key) !=
      platform::RegResult::Success) {
    return false;
  }
  std::u16string text;
  if (key.readString(u"licenceReaded", text) != platform::RegResult::Success) return false;
  const std::string digits = platform::fromWide(text);
  int value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // The whole text must be the number 1: "1" and "01" count, while "1x", " 1" and an empty text do
  // not.
  return error == std::errc() && end == digits.data() + digits.size() && value == 1;
}

void markLicenceAgreed() { check(userKey(kLicenceKey).writeString(u"licenceReaded", u"1"), u"licenceReaded"); }

void writeLoginValues(const std::u16string& database, const std::u16string& user) {
  const platform::RegKey key = userKey(kLoginKey);
  // The client reads the session as 8-bit text in the system code page.
  check(key.writeString(u"session", platform::toWide(platform::fromWide(database))), u"session");
  check(key.writeString(u"user", user), u"user");
}

void markGuidanceAutoRun() {
  // Only the key's existence is tested, so an AutoRun value changed later is not set back to 1 by
  // the next save.
  if (platform::RegKey::root(platform::RegRoot::CurrentUser).exists(kGuidanceKey)) return;
  check(userKey(kGuidanceKey).writeDword(u"AutoRun", 1), u"AutoRun");
}

void saveRegistrationState(TvdCustomAppStorage& storage, const TRegistrationValues& values, bool licenceAgreed,
                           const std::u16string& accountDatabase, const std::u16string& accountUser) {
  // Nothing is removed when a condition is false: an earlier licence mark or earlier login values
  // stay. An exception in one step skips the steps after it.
  if (licenceAgreed) markLicenceAgreed();
  saveRegistrationValues(storage, values);
  if (values.completed) writeLoginValues(accountDatabase, accountUser);
  markGuidanceAutoRun();
}

}  // namespace vd
