/*
 * Checks how file associations are given back, to a previous owner or to the Windows default, in
 * the machine and the user hive. The tests plant class keys and backups with associate, run a
 * repair, and read the registry again. PatchHKLM and PatchHKCU are tried one ending at a time, and
 * PatchAssociations as the whole run over both hives. The two sides differ: the machine side takes
 * the product's association away, while the user side leaves it in place and looks after its
 * backup. The helpers SetDefault and MoveKey are tested first, on keys of their own.
 */
#include "lib/integration/registerExtension.h"

#include <gtest/gtest.h>

#include "tests/lib/integration/IntegrationSandbox.h"

namespace vd {
namespace {

using platform::RegKey;
using platform::RegResult;
using platform::RegRoot;
using platform::RegType;

// Used below both roots. A subkey named after the ending holds the former association, and in the
// user hive a DWORD value of the same name acts as a marker beside it. The spelling has to match
// the code under test letter for letter, or the planted backups would not be found.
constexpr std::u16string_view kBackup = u"SOFTWARE\\Vendalore\\Uninstall\\Assotiations";

TEST(GetVDFileType, EndingsWithOrWithoutDotInAnyCase) {
  // The dot is optional and case is ignored on the way in, while the type comes back in one fixed
  // spelling. Two endings may share a type, as .eml and .msg do.
  const std::pair<std::u16string_view, std::u16string_view> cases[] = {
      {u".VDI", u"Vendalore.Document"},
      {u"vdhtml", u"Vendalore.HTML"},
      {u".eml", u"Vendalore.Mail"},
      {u".Msg", u"Vendalore.Mail"},
      {u"vcf", u"Vendalore.Contact"},
      {u".ics", u"Vendalore.Calendar"},
      {u".vdplugin", u"Vendalore.Plugin"},
      {u".VDSETTINGS", u"Vendalore.Settings"},
      {u".txt", u""},
      {u"", u""},
  };
  for (const auto& [ending, type] : cases) EXPECT_EQ(GetVDFileType(ending), type) << test::narrow(ending);
}

class Associations : public test::IntegrationSandbox {
 protected:
  // An association owned by `type` under the root, with an open command.
  static void associate(RegRoot root, std::u16string_view key, std::u16string_view type) {
    createKey(root, key).writeString(u"", type);
    // The nested keys and the expandable string are there for the moves: a copy that stopped at
    // the first level or turned the value into a plain string would show up here.
    createKey(root, std::u16string(key) + u"\\shell\\open\\command")
        .writeExpandString(u"", u"%ProgramFiles%\\x.exe %1");
  }
};

TEST_F(Associations, DefaultsWrittenBelowABaseKey) {
  // The base key is passed with its trailing backslash, and the ending's key lands directly below
  // it.
  EXPECT_TRUE(SetDefault(RegRoot::CurrentUser, u"Base\\", u".EML"));
  EXPECT_TRUE(SetDefault(RegRoot::CurrentUser, u"Base\\", u".msg"));
  EXPECT_TRUE(SetDefault(RegRoot::CurrentUser, u"Base\\", u".Vcf"));
  EXPECT_FALSE(SetDefault(RegRoot::CurrentUser, u"Base\\", u".txt"));
  // Registry key names ignore case, so these reads find the keys whichever spelling SetDefault
  // used.
  EXPECT_EQ(stringValue(RegRoot::CurrentUser, u"Base\\.EML", u""), u"Microsoft Internet Mail Message");
  EXPECT_EQ(stringValue(RegRoot::CurrentUser, u"Base\\.EML", u"Content Type"), u"message/rfc822");
  EXPECT_EQ(stringValue(RegRoot::CurrentUser, u"Base\\.MSG", u""), u"msgfile");
  EXPECT_EQ(stringValue(RegRoot::CurrentUser, u"Base\\.VCF", u""), u"vcard_wab_auto_file");
  EXPECT_EQ(stringValue(RegRoot::CurrentUser, u"Base\\.VCF", u"Content Type"), u"text/x-vcard");
  // An ending without a Windows default must not leave an empty key behind.
  EXPECT_FALSE(keyExists(RegRoot::CurrentUser, u"Base\\.txt"));
  platform::setMachineHiveReadOnly(true);
  EXPECT_FALSE(SetDefault(RegRoot::LocalMachine, u"Software\\Classes\\", u".eml"));
}

TEST_F(Associations, MoveKeyCopiesTheWholeTreeThenRemovesTheSource) {
  associate(RegRoot::LocalMachine, u"Src", u"Other.Mail");
  createKey(RegRoot::LocalMachine, u"Src").writeBinary(u"EditFlags", std::vector<uint8_t>{2, 0, 0, 0});
  createKey(RegRoot::LocalMachine, u"Dst").writeString(u"Kept", u"yes");
  // The destination is given with a leading backslash and is still found as Dst below. It already
  // exists, so the move merges into it: its own value Kept survives next to the copied ones.
  EXPECT_TRUE(MoveKey(RegRoot::LocalMachine, RegRoot::LocalMachine, u"Src", u"\\Dst", true));
  EXPECT_FALSE(keyExists(RegRoot::LocalMachine, u"Src"));
  EXPECT_EQ(stringValue(RegRoot::LocalMachine, u"Dst", u""), u"Other.Mail");
  EXPECT_EQ(stringValue(RegRoot::LocalMachine, u"Dst", u"Kept"), u"yes");
  platform::RegValue command;
  RegKey key;
  ASSERT_EQ(RegKey::root(RegRoot::LocalMachine).open(u"Dst\\shell\\open\\command", platform::RegAccess::Read, key),
            RegResult::Success);
  ASSERT_EQ(key.queryValue(u"", command), RegResult::Success);
  EXPECT_EQ(command.type, RegType::ExpandSz) << "types are kept";

  // The result tells whether something was copied. A missing source must not leave an empty
  // destination key either.
  EXPECT_FALSE(MoveKey(RegRoot::CurrentUser, RegRoot::CurrentUser, u"Dst2", u"Dst3", true))
      << "a missing source copies nothing";
  EXPECT_FALSE(keyExists(RegRoot::CurrentUser, u"Dst3"));
}

TEST_F(Associations, FailedCopyKeepsTheSource) {
  associate(RegRoot::CurrentUser, u"Src", u"Other.Mail");
  // Only the machine hive is closed, so the copy fails while a deletion of the source in the user
  // hive would still succeed. A MoveKey that did not look at the result of the copy would lose the
  // association here.
  platform::setMachineHiveReadOnly(true);
  EXPECT_FALSE(MoveKey(RegRoot::CurrentUser, RegRoot::LocalMachine, u"Src", u"Dst", true));
  EXPECT_EQ(stringValue(RegRoot::CurrentUser, u"Src", u""), u"Other.Mail") << "nothing lost";
  EXPECT_TRUE(keyExists(RegRoot::CurrentUser, u"Src\\shell\\open\\command"));
}

TEST_F(Associations, MachineEmlOwnedByTheProductGoesBackToWindows) {
  associate(RegRoot::LocalMachine, u"Software\\Classes\\.eml", u"Vendalore.Mail");
  // No backup is planted for .eml, so there is no previous owner to return to and the Windows
  // default takes its place.
  PatchAssociations();
  EXPECT_EQ(stringValue(RegRoot::LocalMachine, u"Software\\Classes\\.eml", u""), u"Microsoft Internet Mail Message");
  EXPECT_EQ(stringValue(RegRoot::LocalMachine, u"Software\\Classes\\.eml", u"Content Type"), u"message/rfc822");
  EXPECT_FALSE(keyExists(RegRoot::LocalMachine, kBackup)) << "the machine's backup area is gone";
  EXPECT_FALSE(keyExists(RegRoot::LocalMachine, u"Software\\Classes\\CheckAccess"));
}

TEST_F(Associations, MachineAssociationGoesBackToItsPreviousOwner) {
  associate(RegRoot::LocalMachine, u"Software\\Classes\\.msg", u"Vendalore.Mail");
  associate(RegRoot::LocalMachine, std::u16string(kBackup) + u"\\.msg", u"Outlook.File.msg.15");
  // This goes beyond what associate writes: the whole tree of the backup has to come back, shell
  // extensions included, not just the owner's name.
  createKey(RegRoot::LocalMachine, std::u16string(kBackup) + u"\\.msg\\ShellEx\\{8895b1c6}").writeString(u"", u"{id}");
  EXPECT_TRUE(PatchHKLM(u".msg"));
  EXPECT_EQ(stringValue(RegRoot::LocalMachine, u"Software\\Classes\\.msg", u""), u"Outlook.File.msg.15");
  EXPECT_EQ(stringValue(RegRoot::LocalMachine, u"Software\\Classes\\.msg\\ShellEx\\{8895b1c6}", u""), u"{id}");
  EXPECT_FALSE(keyExists(RegRoot::LocalMachine, std::u16string(kBackup) + u"\\.msg"));
}

TEST_F(Associations, MachineCases) {
  // The three cases share one sandbox and do not disturb each other, as each works on an ending of
  // its own.
  associate(RegRoot::LocalMachine, u"Software\\Classes\\.msg", u"Outlook.File.msg.15");
  EXPECT_FALSE(PatchHKLM(u".msg")) << "another program's association";
  EXPECT_EQ(stringValue(RegRoot::LocalMachine, u"Software\\Classes\\.msg", u""), u"Outlook.File.msg.15");

  // A false result therefore does not mean that the registry was left untouched.
  EXPECT_FALSE(PatchHKLM(u".vcf")) << "no key: the Windows default is created, nothing counts as changed";
  EXPECT_EQ(stringValue(RegRoot::LocalMachine, u"Software\\Classes\\.VCF", u""), u"vcard_wab_auto_file");

  // The owner is written in lower case here, so the comparison with the product's type has to
  // ignore case. Restoring the backup would hand the ending straight back to the product, which is
  // why it is passed over.
  associate(RegRoot::LocalMachine, u"Software\\Classes\\.eml", u"vendalore.mail");
  associate(RegRoot::LocalMachine, std::u16string(kBackup) + u"\\.eml", u"Vendalore.Mail");
  EXPECT_TRUE(PatchHKLM(u".eml")) << "a backup naming the product itself gives way to the Windows default";
  EXPECT_EQ(stringValue(RegRoot::LocalMachine, u"Software\\Classes\\.eml", u""), u"Microsoft Internet Mail Message");
}

// The steps build on each other and cannot be reordered: the class key, the backup and the marker
// left by one step are the starting point of the next.
TEST_F(Associations, UserCases) {
  const std::u16string classKey = u"Software\\Classes\\.eml";
  const std::u16string backupKey = std::u16string(kBackup) + u"\\.eml";

  associate(RegRoot::CurrentUser, classKey, u"Vendalore.Mail");
  createKey(RegRoot::CurrentUser, kBackup).writeDword(u".eml", 11);
  EXPECT_FALSE(PatchHKCU(u".eml")) << "the user keeps the product's association";
  EXPECT_FALSE(keyExists(RegRoot::CurrentUser, backupKey));

  // The same state as before except for the marker. With 11 no backup was made, with 0 the Windows
  // default is placed in the backup.
  createKey(RegRoot::CurrentUser, kBackup).writeDword(u".eml", 0);
  EXPECT_TRUE(PatchHKCU(u".eml")) << "the backup gets the Windows default";
  EXPECT_EQ(stringValue(RegRoot::CurrentUser, std::u16string(kBackup) + u"\\.EML", u""),
            u"Microsoft Internet Mail Message");
  EXPECT_EQ(stringValue(RegRoot::CurrentUser, classKey, u""), u"Vendalore.Mail") << "the user's own stays";

  // This overwrites the default that the step before put into the backup. A backup that names
  // another program is left as it is.
  associate(RegRoot::CurrentUser, backupKey, u"Thunderbird.Mail");
  EXPECT_FALSE(PatchHKCU(u".eml")) << "a previous owner is kept in the backup";
  EXPECT_EQ(stringValue(RegRoot::CurrentUser, backupKey, u""), u"Thunderbird.Mail");

  createKey(RegRoot::CurrentUser, classKey).writeString(u"", u"");
  EXPECT_TRUE(PatchHKCU(u".eml")) << "an empty association goes with its backup and marker";
  EXPECT_FALSE(keyExists(RegRoot::CurrentUser, classKey));
  EXPECT_FALSE(keyExists(RegRoot::CurrentUser, backupKey));
  // createKey serves to open the backup key here, so the question can also be asked if the repair
  // removed the key altogether.
  EXPECT_FALSE(createKey(RegRoot::CurrentUser, kBackup).valueExists(u".eml"));

  associate(RegRoot::CurrentUser, backupKey, u"Thunderbird.Mail");
  createKey(RegRoot::CurrentUser, kBackup).writeDword(u".eml", 11);
  // The result is false although the backup and the marker are deleted. In the step before, where
  // an association went as well, it was true.
  EXPECT_FALSE(PatchHKCU(u".eml")) << "no association: a stale backup and marker go";
  EXPECT_FALSE(keyExists(RegRoot::CurrentUser, backupKey));
  EXPECT_FALSE(createKey(RegRoot::CurrentUser, kBackup).valueExists(u".eml"));
}

TEST_F(Associations, WithoutMachineRightsOnlyTheUserSideIsRepaired) {
  associate(RegRoot::LocalMachine, u"Software\\Classes\\.eml", u"Vendalore.Mail");
  associate(RegRoot::LocalMachine, std::u16string(kBackup) + u"\\.eml", u"Thunderbird.Mail");
  associate(RegRoot::CurrentUser, u"Software\\Classes\\.msg", u"");
  // Closed only after the machine keys are planted. With rights, the same .eml keys would be
  // repaired to Thunderbird.Mail, as the next test shows, so their unchanged state proves that the
  // machine side was skipped.
  platform::setMachineHiveReadOnly(true);
  PatchAssociations();
  EXPECT_EQ(stringValue(RegRoot::LocalMachine, u"Software\\Classes\\.eml", u""), u"Vendalore.Mail");
  EXPECT_TRUE(keyExists(RegRoot::LocalMachine, std::u16string(kBackup) + u"\\.eml"));
  EXPECT_FALSE(keyExists(RegRoot::CurrentUser, u"Software\\Classes\\.msg")) << "the user's side was repaired";
}

TEST_F(Associations, RepairIsIdempotent) {
  associate(RegRoot::LocalMachine, u"Software\\Classes\\.eml", u"Vendalore.Mail");
  associate(RegRoot::LocalMachine, std::u16string(kBackup) + u"\\.eml", u"Thunderbird.Mail");
  associate(RegRoot::CurrentUser, u"Software\\Classes\\.vcf", u"Vendalore.Contact");
  PatchAssociations();
  EXPECT_EQ(stringValue(RegRoot::LocalMachine, u"Software\\Classes\\.eml", u""), u"Thunderbird.Mail");
  EXPECT_FALSE(keyExists(RegRoot::LocalMachine, kBackup));
  // After the first run .eml belongs to another program, which PatchHKLM leaves alone. Were the
  // result true, each further run would count as a change.
  EXPECT_FALSE(PatchHKLM(u".eml"));
  EXPECT_FALSE(PatchHKCU(u".vcf")) << "the backup already holds the Windows default";
  // The first run met no machine key for .msg and created the Windows default, which is not the
  // product's, so nothing is left to take back.
  EXPECT_FALSE(PatchHKLM(u".msg"));
}

}  // namespace
}  // namespace vd
