/*
 * Tests how the registration's values are kept in the current user's registry, and which page is
 * reopened from them. Values are saved and loaded through the storage object, and then read back
 * straight from the registry to check where they went and under which names. The registry tests
 * run inside a sandbox owned by the fixture; the page choice is plain arithmetic and needs
 * neither.
 */
#include "installer/registration/RegistrationValues.h"

#include <gtest/gtest.h>

#include <vector>

#include "lib/common/vdRegistryStorage.h"
#include "platform/Registry.h"
#include "tests/support/TestSandbox.h"

namespace vd {
namespace {

// Reads past the storage object, so a test sees what was really written. The result of open() is
// not checked here, so a missing key shows up in the caller's own checks.
platform::RegKey userKey(std::u16string_view path) {
  platform::RegKey key;
  platform::RegKey::root(platform::RegRoot::CurrentUser).open(path, platform::RegAccess::Read, key);
  return key;
}

class RegistrationValuesTest : public ::testing::Test {
 protected:
  RegistrationValuesTest() { storage_.SetRoot(kRegistrationStorageRoot); }
  // Declared before the storage, so it is constructed first and destroyed last, and the storage
  // lives wholly inside it.
  test::TestSandbox sandbox_;
  TvdAppRegistryStorage storage_;
};

TEST_F(RegistrationValuesTest, TheNineValuesComeBackAndMissingOnesGiveDefaults) {
  // Loaded before anything was saved, so these are the defaults.
  const TRegistrationValues fresh = loadRegistrationValues(storage_);
  EXPECT_TRUE(fresh.newsletterAgreed) << "the newsletter box starts ticked";
  EXPECT_FALSE(fresh.completed);
  EXPECT_EQ(fresh.activeTab, 0);

  // The last two values, completed and newsletterAgreed, are the opposite of their defaults. One
  // that was not stored would come back as its default and fail the checks below.
  TRegistrationValues values{u"j\u00F6@b.example", u"joe", u"Joe Doe", u"50", 57, 3, 4, true, false};
  saveRegistrationValues(storage_, values);
  const TRegistrationValues read = loadRegistrationValues(storage_);
  EXPECT_EQ(read.email, values.email);
  EXPECT_EQ(read.userName, values.userName);
  EXPECT_EQ(read.realName, values.realName);
  EXPECT_EQ(read.employeeCount, values.employeeCount);
  EXPECT_EQ(read.country, 57);
  EXPECT_EQ(read.businessType, 3);
  EXPECT_EQ(read.activeTab, 4);
  EXPECT_TRUE(read.completed);
  EXPECT_FALSE(read.newsletterAgreed);

  std::vector<std::u16string> names;
  // values() fills an output argument, so a lambda wraps it to give the loop a list.
  for (const platform::RegValueInfo& value : [&] {
         std::vector<platform::RegValueInfo> list;
         userKey(kRegistrationStorageRoot).values(list);
         return list;
       }()) {
    names.push_back(value.name);
  }
  EXPECT_EQ(names.size(), 9u) << "no password among them";
}

TEST_F(RegistrationValuesTest, LoginValuesOnlyForACompletedRegistration) {
  TRegistrationValues values;
  // The database and user are passed in here too, yet no session may be written while completed is
  // false.
  saveRegistrationState(storage_, values, false, u"Vendalore Public", u"joe");
  EXPECT_FALSE(userKey(u"SOFTWARE\\Vendalore\\login").valueExists(u"session"));
  EXPECT_FALSE(licenceAgreedBefore());

  values.completed = true;
  saveRegistrationState(storage_, values, true, u"Vendalore Public", u"joe");
  std::u16string session, user, licence;
  EXPECT_EQ(userKey(u"Software\\Vendalore\\login").readString(u"session", session), platform::RegResult::Success);
  userKey(u"Software\\Vendalore\\login").readString(u"user", user);
  userKey(u"Software\\Vendalore\\login").readString(u"licenceReaded", licence);
  EXPECT_EQ(session, u"Vendalore Public");
  EXPECT_EQ(user, u"joe");
  EXPECT_EQ(licence, u"1");
  EXPECT_TRUE(licenceAgreedBefore());
}

TEST_F(RegistrationValuesTest, TheLicenceMarkIsReadAsANumber) {
  platform::RegKey key;
  platform::RegKey::root(platform::RegRoot::CurrentUser)
      .create(u"Software\\Vendalore\\login", platform::RegAccess::ReadWrite, key);
  // The mark has to be the number 1 as a whole: 11 rules out a test of the first character, and 0
  // and x rule out a test for any text.
  for (const auto& [text, agreed] : std::vector<std::pair<std::u16string, bool>>{
           {u"1", true}, {u"0", false}, {u"x", false}, {u"", false}, {u"11", false}}) {
    key.writeString(u"licenceReaded", text);
    EXPECT_EQ(licenceAgreedBefore(), agreed);
  }
}

TEST_F(RegistrationValuesTest, AutoRunIsMarkedOnlyWhenTheKeyIsMissing) {
  markGuidanceAutoRun();
  std::uint32_t value = 0;
  EXPECT_EQ(userKey(u"Software\\Vendalore\\Guidance").readDword(u"AutoRun", value), platform::RegResult::Success);
  EXPECT_EQ(value, 1u);

  platform::RegKey key;
  platform::RegKey::root(platform::RegRoot::CurrentUser)
      .create(u"Software\\Vendalore\\Guidance", platform::RegAccess::ReadWrite, key);
  // The first call has already made the key, so a zero is put in place of its 1. A second call
  // that wrote regardless would set it back to 1.
  key.writeDword(u"AutoRun", 0);
  markGuidanceAutoRun();
  userKey(u"Software\\Vendalore\\Guidance").readDword(u"AutoRun", value);
  EXPECT_EQ(value, 0u) << "the user's own setting is left alone";
}

TEST(RegistrationReopen, ThePageToReopen) {
  struct Case {
    int stored;
    bool licence, changingLanguage;
    int page;
  };
  // The stored page is limited to 0 to 5, so 7 gives 5 and -3 gives 0. Page 1 moves on to 2 once
  // the licence is agreed, except while the language is being changed. Page 3 stays 3 with the
  // licence agreed, so the step applies to page 1 and not to later ones.
  for (const Case& c : std::vector<Case>{{7, false, false, 5}, {1, true, false, 2}, {1, true, true, 1},
                                         {1, false, false, 1}, {-3, false, false, 0}, {3, true, false, 3}}) {
    EXPECT_EQ(reopenedPage(c.stored, c.licence, c.changingLanguage), c.page) << c.stored;
  }
}

}  // namespace
}  // namespace vd
