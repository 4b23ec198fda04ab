// The system-facing routines that every layer calls: text to and from streams and files with byte-order-mark
// detection, deleting files and COM registrations, temporary files, file versions, and small questions about
// the machine. Queries answer false, 0 or empty instead of raising when a file, key or value is missing;
// stream readers turn stream errors into an empty result and let other exceptions pass.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "lib/common/vdPEFile.h"
#include "lib/common/vdRtlStringLists.h"
#include "lib/common/vdStrUtils.h"
#include "lib/common/vdStreams.h"

namespace vd {

// ---- Text to and from streams and files -----------------------------------------------------------------

// Text encodings as getEncoding reports them.
inline constexpr int encNoStream = 0;
inline constexpr int encAnsi = 1;       // no byte-order mark: 8-bit text
inline constexpr int encUTF8 = 2;       // EF BB BF
inline constexpr int encUTF16BE = 3;    // FE FF
inline constexpr int encUTF16LE = 4;    // FF FE
inline constexpr int encUTF32BE = 5;    // 00 00 FE FF
inline constexpr int encUTF32LE = 6;    // FF FE 00 00

// Writes nothing for an empty text; otherwise the UTF-8 mark EF BB BF first when asked, then the text's
// bytes. A short write raises EWriteError.
void saveStringToStream(std::string_view text, TStream& stream, bool withMark);
// Replaces the file with the text as saveStringToStream writes it. The new content goes to a temporary file
// beside it (".NAME.XXXXXXXX.tmp") that then takes the file's place, so the file is either wholly old or wholly
// new; the folder is synced after the rename so that the new file survives a power loss. Temporary files of
// that name pattern that earlier saves left behind (killed before their rename) are removed; those of saves in
// progress stay. False for an empty name or when the file cannot be written (the old file is then untouched).
bool saveStringToFile(std::string_view text, const std::filesystem::path& fileName, bool withMark);
// Empty for an empty text; with utf8 the mark EF BB BF and the UTF-8 form, otherwise the text in the system
// code page.
void saveWideStringToAnsiString(std::u16string_view text, std::string& result, bool utf8);

// Everything from the position to the end; the number of bytes read. 0 for no stream; a stream error leaves
// the text empty and answers 0.
int64_t loadStringFromStream(TStream* stream, std::string& text);
// (size - position) div 2 UTF-16 little-endian characters from the position; the number of characters.
// Stream errors as loadStringFromStream.
int64_t loadWideStringFromStream(TStream* stream, std::u16string& text);
// The rest of the stream as text: UTF-16 after an FF FE or FE FF mark, UTF-8 after EF BB BF; without a
// mark UTF-16 little-endian when the bytes are plainly that, else UTF-8 when they are valid UTF-8, else
// 8-bit text in the code page (0: the system code page). The number of characters (0 for none); -1 on a
// stream error, with the text empty.
int64_t loadWideStringFromStreamEx(TStream* stream, std::u16string& text, unsigned codePage);

// The encoding from the first (up to 4) bytes; encNoStream for no buffer.
int getEncoding(const void* buffer, int64_t count);
// The encoding of the text at the stream's position. The stream is left after a UTF-8 or UTF-16 mark and
// where it was otherwise (also after a UTF-32 mark). Without a mark, a stream longer than 2 bytes whose first
// byte is not 0 and second is 0 counts as UTF-16 little-endian.
int getEncoding(TStream* stream);

// ---- Files ----------------------------------------------------------------------------------------------

// Deletes the file (a link itself, never what it points to). False for an empty name, a name that does not
// exist, a folder, or when the system refuses.
bool deleteFileEx(const std::filesystem::path& fileName);
// The system's temporary folder with its final separator; empty when it is longer than 1,024 characters.
std::u16string GetTempPath();
// A new, empty file in the temporary folder whose name is the prefix (8-bit, system code page), a unique
// part and ".tmp"; created by this call, so no other caller gets the same name. Empty when the prefix holds a
// path separator or a NUL (it must name a file, not a place) or when the file cannot be made.
std::filesystem::path getTempFilePath(std::string_view prefix);
// The file's version; all 0 when it has none or cannot be read.
void getFileVersionW(const std::filesystem::path& fileName, TFileVersion& version);
// True for every file whose extension is not ".exe" (any case); an ".exe" file only when it is a whole
// executable of a known kind (see getBinaryType).
bool isEXEFileNoDamage(const std::filesystem::path& fileName);

// ---- COM registrations ----------------------------------------------------------------------------------

// For each GUID: deletes the key prefix + "{GUID}" with everything below it under HKEY_CLASSES_ROOT and
// under HKEY_CURRENT_USER "Software\Classes\", where it exists: the user's and the machine's registration
// both go (the machine's only where this user may change it).
void deleteRegGuidKeyCompletely(std::u16string_view prefix, std::span<const TGUID> guids);
// The same with the prefixes "TypeLib\" and "Interface\".
void deleteRegTypeLibCompletely(const TGUID& guid);
void deleteRegInterfaceCompletely(std::span<const TGUID> guids);

// ---- The machine ----------------------------------------------------------------------------------------

// The Windows version flags that older code branches on, fixed for this system: an NT-family system of a
// version after Windows 2000.
bool isWinNT();
bool isWin2K();
// The processor has MMX.
bool HasMMX();
// Under HKEY_CLASSES_ROOT: "Outlook.Application\CurVer" names a version key whose "CLSID" names a class whose
// "CLSID\{class}\LocalServer32" names a file that exists.
bool isOutlookInstalled();
// The value "Version" of HKEY_LOCAL_MACHINE "Software\Microsoft\Internet Explorer" in the system code page;
// empty when it is absent.
std::string GetIEVersion();
// Whether the process has administrator rights (runs as root).
bool isAdministrator();
// Whether the user works from another computer (SSH, xrdp, an X display on another host); see
// platform::isRemoteSession for the signs.
bool isRemoteSession();
// The native processor architecture: 0 x86, 1 x64, 2 IA64, 3 Alpha, 4 Alpha 64-bit, 5 MSIL, 6 another known
// kind (ARM, MIPS, PowerPC, SH), 7 unknown (the platform::arch* constants).
int getProcessorArchitecture();
// Clears the list and fills it with the family names of the installed TrueType and OpenType fonts, sorted
// without regard to case, each once (names equal but for case count as one), without names beginning with
// "@"; a TTntStringList is then sorted by its own comparison. The number of names; 0 for no list.
int getFontList(TTntStrings* list);

}  // namespace vd
