/*
 * Repairs the associations of .eml, .msg and .vcf where the product is still entered as their
 * owner. PatchAssociations runs the machine-wide repair if it may write there, then the one for
 * the current user, and notifies the system once if either reports a change. Each repair compares
 * the default value of the ending's class key with the product's type from GetVDFileType and looks
 * at the backup of the previous owner. MoveKey gives a backup back by copying the key tree and
 * then deleting the source, while SetDefault writes fixed standard entries.
 */
#include "lib/integration/registerExtension.h"

#include <array>
#include <utility>

#include "lib/common/vdStrUtils.h"
#include "lib/integration/MiniReg.h"
#include "lib/integration/sysintCommon.h"

namespace vd {

namespace {

using platform::RegAccess;
using platform::RegKey;
using platform::RegResult;
using platform::RegRoot;

// Endings carry their dot and are compared without regard to case. Several endings may share one
// type, as .MSG and .EML do.
constexpr std::array<std::pair<std::u16string_view, std::u16string_view>, 9> kFileTypes = {{
    {u".VDI", u"Vendalore.Document"},
    {u".VDC", u"Vendalore.Contact"},
    {u".VDHTML", u"Vendalore.HTML"},
    {u".VCF", u"Vendalore.Contact"},
    {u".MSG", u"Vendalore.Mail"},
    {u".EML", u"Vendalore.Mail"},
    {u".ICS", u"Vendalore.Calendar"},
    {u".VDPLUGIN", u"Vendalore.Plugin"},
    {u".VDSETTINGS", u"Vendalore.Settings"},
}};

// Ends in a backslash so that an ending can follow directly. kMarkerKey does not, which is why
// PatchHKCU puts one between it and the ending.
constexpr std::u16string_view kClasses = u"Software\\Classes\\";
// The spelling is part of the stored path; with another one, markers already written under it
// would not be found.
constexpr std::u16string_view kMarkerKey = u"SOFTWARE\\Vendalore\\Uninstall\\Assotiations";
constexpr uint32_t kKeepProductAssociation = 11;

bool isProductType(std::u16string_view typeName, std::u16string_view ending) {
  // An ending without a product type gives an empty text here, which must not count as equal to an
  // empty owner.
  std::u16string product = GetVDFileType(ending);
  return !product.empty() && WideSameText(typeName, product);
}

std::u16string withLeadingBackslash(std::u16string_view key) {
  if (!key.empty() && key.front() == u'\\') return std::u16string(key);
  return u"\\" + std::u16string(key);
}

// The machine-wide repair, also telling whether a previous owner's association could not be given back.
bool patchMachine(std::u16string_view ending, bool& restoreFailed) {
  std::u16string classKey = regPath({kClasses, ending, u"\\"});
  std::u16string backupKey = regPath({AssociationsBackupKey, ending, u"\\"});
  std::u16string owner =
      regKeyExists(RegRoot::LocalMachine, classKey) ? regReadString(RegRoot::LocalMachine, classKey) : std::u16string();
  if (owner.empty()) {
    SetDefault(RegRoot::LocalMachine, kClasses, ending);
    return false;
  }
  if (!isProductType(owner, ending)) return false;  // another program owns the association
  // The product owns the ending from here on. With .eml owned by Vendalore.Mail and a backup
  // naming another program's class, the backup key is moved over the class key. With an empty
  // backup, or one that names Vendalore.Mail itself, there is no earlier owner to return to and
  // the standard entries are written. restoreFailed is only ever set, so one failure is remembered
  // across all endings.
  std::u16string previous = regReadString(RegRoot::LocalMachine, backupKey);
  if (previous.empty() || isProductType(previous, ending))
    SetDefault(RegRoot::LocalMachine, kClasses, ending);
  else if (!MoveKey(RegRoot::LocalMachine, RegRoot::LocalMachine, backupKey, classKey, true))
    restoreFailed = true;
  return true;
}

}  // namespace

std::u16string GetVDFileType(std::u16string_view ending) {
  std::u16string key(ending);
  // Both "eml" and ".eml" are accepted. An empty ending becomes "." and matches nothing in the
  // table.
  if (key.empty() || key.front() != u'.') key.insert(key.begin(), u'.');
  for (const auto& [name, type] : kFileTypes)
    if (WideSameText(name, key)) return std::u16string(type);
  return {};
}

// baseKey must end in a backslash, as the ending is appended directly. Both writes are tried even
// when the first fails.
bool SetDefaultEML(RegRoot root, std::u16string_view baseKey) {
  bool name = regWriteString(root, regPath({baseKey, u".EML\\"}), u"Microsoft Internet Mail Message");
  bool type = regWriteString(root, regPath({baseKey, u".EML\\Content Type"}), u"message/rfc822");
  return name && type;
}

bool SetDefaultMSG(RegRoot root, std::u16string_view baseKey) {
  return regWriteString(root, regPath({baseKey, u".MSG\\"}), u"msgfile");
}

bool SetDefaultVCF(RegRoot root, std::u16string_view baseKey) {
  bool name = regWriteString(root, regPath({baseKey, u".VCF\\"}), u"vcard_wab_auto_file");
  bool type = regWriteString(root, regPath({baseKey, u".VCF\\Content Type"}), u"text/x-vcard");
  return name && type;
}

// Knows only these three endings and needs the leading dot; for any other it writes nothing and
// gives false.
bool SetDefault(RegRoot root, std::u16string_view baseKey, std::u16string_view ending) {
  if (WideSameText(ending, u".eml")) return SetDefaultEML(root, baseKey);
  if (WideSameText(ending, u".msg")) return SetDefaultMSG(root, baseKey);
  if (WideSameText(ending, u".vcf")) return SetDefaultVCF(root, baseKey);
  return false;
}

bool CopyValues(const RegKey& source, const RegKey& destination) {
  std::vector<platform::RegValueInfo> values;
  if (source.values(values) != RegResult::Success) return false;
  bool copied = true;
  for (const auto& info : values) {
    platform::RegValue value;
    // copied stands last in the condition so that a failed value does not stop the remaining ones
    // from being copied; the result is still false at the end. Type and data are passed on
    // unchanged.
    copied = source.queryValue(info.name, value) == RegResult::Success &&
             destination.setValue(info.name, value.type, value.data) == RegResult::Success && copied;
  }
  return copied;
}

// Copies depth first and merges: values and subkeys that exist only in the destination stay there.
bool CopyKeys(const RegKey& source, const RegKey& destination) {
  bool copied = CopyValues(source, destination);
  std::vector<std::u16string> names;
  if (source.subKeyNames(names) != RegResult::Success) return false;
  for (const auto& name : names) {
    RegKey from, to;
    // As in CopyValues, copied comes last, so the other subkeys are still copied after a failure.
    copied = source.open(name, RegAccess::Read, from) == RegResult::Success &&
             destination.create(name, RegAccess::ReadWrite, to) == RegResult::Success && CopyKeys(from, to) && copied;
  }
  return copied;
}

bool MoveKey(RegRoot sourceRoot, RegRoot destinationRoot, std::u16string_view sourceKey,
             std::u16string_view destinationKey, bool move) {
  std::u16string from = withLeadingBackslash(sourceKey);
  std::u16string to = withLeadingBackslash(destinationKey);
  RegKey source, destination;
  // The source is opened first, so a missing one does not leave an empty destination key behind.
  if (RegKey::root(sourceRoot).open(from, RegAccess::Read, source) != RegResult::Success) return false;
  if (RegKey::root(destinationRoot).create(to, RegAccess::ReadWrite, destination) != RegResult::Success) return false;
  // The source is deleted only after a complete copy. A failed copy therefore leaves the source
  // whole, though the destination may already hold part of it.
  if (!CopyKeys(source, destination)) return false;
  return !move || regDeleteKeyTree(sourceRoot, from);
}

bool PatchHKLM(std::u16string_view ending) {
  bool restoreFailed = false;
  return patchMachine(ending, restoreFailed);
}

bool PatchHKCU(std::u16string_view ending) {
  std::u16string classKey = regPath({kClasses, ending, u"\\"});
  std::u16string backupKey = regPath({AssociationsBackupKey, ending, u"\\"});
  std::u16string marker = regPath({kMarkerKey, u"\\", ending});
  // Without a class key for the user there is nothing to repair; a leftover backup and marker are
  // cleared, which does not count as a change.
  if (!regKeyExists(RegRoot::CurrentUser, classKey)) {
    if (regKeyExists(RegRoot::CurrentUser, backupKey)) regDeleteKeyTree(RegRoot::CurrentUser, backupKey);
    if (regValueExists(RegRoot::CurrentUser, marker)) regDeleteValue(RegRoot::CurrentUser, marker);
    return false;
  }
  std::u16string owner = regReadString(RegRoot::CurrentUser, classKey);
  // A class key without an owner is removed together with its backup and marker. HKEY_CLASSES_ROOT
  // lays the user's classes over the machine's, so the machine-wide entry shows again.
  if (owner.empty()) {
    regDeleteKeyTree(RegRoot::CurrentUser, classKey);
    regDeleteKeyTree(RegRoot::CurrentUser, backupKey);
    regDeleteValue(RegRoot::CurrentUser, marker);
    return true;
  }
  if (!isProductType(owner, ending)) return false;
  std::u16string previous = regReadString(RegRoot::CurrentUser, backupKey);
  uint32_t keep = regReadDword(RegRoot::CurrentUser, marker, 0);
  // Only the backup is filled in here; the user's class key stays with the product. For .msg owned
  // by Vendalore.Mail with no backup and no marker, keep is 0 and the backup's .MSG default
  // becomes msgfile. The next run then finds msgfile as the previous owner and reports no change.
  if ((previous.empty() || isProductType(previous, ending)) && keep != kKeepProductAssociation) {
    SetDefault(RegRoot::CurrentUser, AssociationsBackupKey, ending);
    return true;
  }
  return false;
}

void PatchAssociations() {
  bool changed = false;
  // Creating a test key shows whether this process may write to the machine's classes. If not, the
  // whole machine-wide part is skipped and the backups there are left alone.
  if (TryCreateRegKey(RegRoot::LocalMachine, "Software\\Classes\\CheckAccess\\")) {
    regDeleteKeyTree(RegRoot::LocalMachine, u"Software\\Classes\\CheckAccess\\");
    bool restoreFailed = false;
    for (std::u16string_view ending : {u".eml", u".msg", u".vcf"})
      changed = patchMachine(ending, restoreFailed) || changed;
    // The backups have been given back; one that could not be stays for the next start.
    if (!restoreFailed) regDeleteKeyTree(RegRoot::LocalMachine, AssociationsBackupKey);
  }
  // Runs whatever the rights on the machine's part were. The call stands before "|| changed" so
  // that each ending is handled even after one has already reported a change.
  for (std::u16string_view ending : {u".eml", u".msg", u".vcf"}) changed = PatchHKCU(ending) || changed;
  if (changed) NotifySystemChangedRegistry();
}

}  // namespace vd
