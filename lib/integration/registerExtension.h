// The product's file types and the repair of the ".eml", ".msg" and ".vcf" associations: at every start the
// installer gives machine associations that the product took back to Windows or their previous owners, and
// keeps the per-user backups holding a Windows default (PatchAssociations).
#pragma once

#include <string>
#include <string_view>

#include "platform/Registry.h"

namespace vd {

// The product's type name of a file ending (with or without its dot, any case); empty when it has none.
std::u16string GetVDFileType(std::u16string_view ending);

// The Windows default association of an ending below a base key (a path ending with a backslash).
bool SetDefaultEML(platform::RegRoot root, std::u16string_view baseKey);
bool SetDefaultMSG(platform::RegRoot root, std::u16string_view baseKey);
bool SetDefaultVCF(platform::RegRoot root, std::u16string_view baseKey);
// Dispatches on ".eml", ".msg" or ".vcf" (any case); nothing for other endings.
bool SetDefault(platform::RegRoot root, std::u16string_view baseKey, std::u16string_view ending);

// Copies a key tree with its values (types kept) and subkeys into the destination key (created when
// missing); with move the source goes afterwards, and only when the whole copy succeeded, so that a failed
// copy never loses the tree. False when the source is missing or a part could not be copied or removed.
bool MoveKey(platform::RegRoot sourceRoot, platform::RegRoot destinationRoot, std::u16string_view sourceKey,
             std::u16string_view destinationKey, bool move);
// The recursive parts of MoveKey: every subkey tree, and every value of one key; false when a part failed
// (the rest is still copied).
bool CopyKeys(const platform::RegKey& source, const platform::RegKey& destination);
bool CopyValues(const platform::RegKey& source, const platform::RegKey& destination);

// Repair of one ending machine-wide or per user; true when something changed.
bool PatchHKLM(std::u16string_view ending);
bool PatchHKCU(std::u16string_view ending);
// The repair of ".eml", ".msg" and ".vcf"; tells the desktop when something changed. The machine's backup
// area goes afterwards, unless a previous owner's association could not be given back.
void PatchAssociations();

inline constexpr std::u16string_view AssociationsBackupKey = u"SOFTWARE\\Vendalore\\Uninstall\\Assotiations\\";

}  // namespace vd
