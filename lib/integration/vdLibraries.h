// Putting the client's COM libraries in the "dlls" folder in order after an "outlookNewPlugin" package was
// unpacked: removes the registrations and files of libraries that older clients used, replaces a library by
// its waiting ".new" copy, registers StdVCL and the Outlook bridge library and checks their versions.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "lib/integration/vdAPITypeLibs.h"
#include "platform/SharedLibrary.h"

namespace vd {

// Mode of a run.
inline constexpr uint8_t libModeRegister = 0;
inline constexpr uint8_t libModeUnregister = 1;
inline constexpr uint8_t libModeCheck = 2;  // no replacement, no registration calls, no clean-up

// Result word: the library number in the high byte, the status in the low byte.
inline constexpr uint8_t libStdVCL = 1;
inline constexpr uint8_t libOutlookBridge = 2;
inline constexpr uint8_t libDone = 0;
inline constexpr uint8_t libRegistrationFailed = 1;  // also: the ".new" copy could not replace the file
inline constexpr uint8_t libNotLoadable = 2;         // missing or not loadable
inline constexpr uint8_t libWrongVersion = 3;
inline constexpr uint16_t libraryWord(uint8_t library, uint8_t status) {
  return static_cast<uint16_t>(library << 8 | status);
}

inline constexpr const char* SLibraryNotRegistered = "Library \"%s\" could not be registered.";
inline constexpr const char* SLibraryNotUnregistered = "Library \"%s\" could not be unregistered.";
inline constexpr const char* SAllLibrariesRegistered = "All libraries were successfully registered.";
inline constexpr const char* SAllLibrariesUnregistered = "All libraries were successfully unregistered.";

// The whole run: mode 0 when doRegister, else 1. 0 when every step succeeded, else the first failing word.
uint16_t registerLibraries(bool doRegister, bool silent);
uint16_t registerLibrariesInternal(uint8_t mode, bool silent);

// One library step; reader is nullptr for a library that reports its version through "vdLibraryVersion".
uint16_t tryLibrary(const TTypeLibReader* reader, std::u16string fileName, bool replaceNew, uint16_t major,
                    uint16_t minor, uint8_t library, uint8_t mode, bool silent);
// Calls the library's registration entry points ("DllRegisterServerVD" before "DllRegisterServer", or
// "DllUnregisterServer"); mode 2 answers true at once. Without a module the file is loaded and freed again.
bool registerLibrary(std::u16string_view fileName, platform::SharedLibrary* module, uint8_t mode);
// A registration with an error message unless silent.
uint16_t proceedLibrary(std::u16string_view fileName, platform::SharedLibrary* module, uint8_t library, uint8_t mode,
                        bool silent);

// The program's arguments, for the switch "nooutlook" ("-" or "/", any case) that leaves the Outlook bridge
// library alone; the program sets them at start.
void setLibrariesCommandLine(std::vector<std::u16string> arguments);

// COM's answer when an in-process class is created: S_OK when the class's "InprocServer32" names a library
// that loads, REGDB_E_CLASSNOTREG when the class or its server is not registered, CO_E_DLLNOTFOUND when the
// file is missing, CO_E_ERRORINDLL when it does not load.
HRESULT createInprocClass(const TGUID& clsid);
inline constexpr HRESULT REGDB_E_CLASSNOTREG = static_cast<HRESULT>(0x80040154u);
inline constexpr HRESULT REGDB_E_IIDNOTREG = static_cast<HRESULT>(0x80040155u);
inline constexpr HRESULT CO_E_DLLNOTFOUND = static_cast<HRESULT>(0x800401F8u);
inline constexpr HRESULT CO_E_ERRORINDLL = static_cast<HRESULT>(0x800401F9u);

extern const TGUID CLSID_vdOutlookBridgeClass;  // {EEF4A1E1-E430-490B-B06C-AE52D61BEA6F}

}  // namespace vd
