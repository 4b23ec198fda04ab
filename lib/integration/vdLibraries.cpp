/*
 * Brings a set of COM libraries and their registry entries into order, or merely checks them. A
 * run first clears obsolete libraries, then takes StdVCL and after it the Outlook bridge through
 * the same step: swap in a waiting copy, load, call the registration entry point, compare
 * versions. The step answers with a word whose low byte is the status, and the first non-zero
 * status ends the run. The program's arguments are the only state kept between calls, under a
 * lock, and have to be set before a run for the switch to count.
 */
#include "lib/integration/vdLibraries.h"

#include <array>
#include <filesystem>
#include <mutex>
#include <string>

#include "lib/common/commonFunctions.h"
#include "lib/common/vdConfinedFolder.h"
#include "lib/common/vdQuestionHandler.h"
#include "lib/integration/MiniReg.h"
#include "lib/integration/sysintCommon.h"
#include "lib/integration/vdGuidText.h"
#include "lib/integration/vdOutlookAPI.h"
#include "platform/FileInUse.h"

namespace vd {

const TGUID CLSID_vdOutlookBridgeClass = {0xEEF4A1E1, 0xE430, 0x490B, {0xB0, 0x6C, 0xAE, 0x52, 0xD6, 0x1B, 0xEA, 0x6F}};

namespace {

namespace fs = std::filesystem;

using TRegisterEntry = HRESULT (*)();
using TVersionEntry = void (*)(int32_t* major, int32_t* minor);

// Libraries that older clients used: their files, registrations and interfaces go before every
// registration or unregistration.
struct TObsoleteLibrary {
  std::u16string_view file;     // beside the installer; empty: only the registry entries are left
  bool registered;              // unregistered before its file goes
  std::u16string_view typeLib;  // empty: none
  std::initializer_list<std::u16string_view> interfaces;
};

// The clean-up goes through the entries in this order. Every identifier is parsed by GUIDOf during
// the run, so a mistyped one raises EConvertError there and not at compile time. Interfaces are
// looked at only when the entry also names a type library.
const std::array<TObsoleteLibrary, 6> kObsoleteLibraries = {{
    {u"dlls/vdOutXt.dll", false, u"", {}},
    {u"dlls/vdOutlookAPI_lib.dll", false, u"", {}},
    {u"dlls/vdQERN_lib.dll", true, u"{0097870C-F72D-4D83-83FE-677D64BF15B1}",
     {u"{EFDBF5F2-5761-4D9B-8A22-D58F1F791014}", u"{18EC2F48-A97F-40E5-9CE1-6F400E319FC2}",
      u"{6AF327B4-C2E8-4539-B996-F4A53F66890D}", u"{2B4B5643-B117-4851-AF7A-A332D574E94E}",
      u"{6B5AC548-ACCB-46E3-9829-4C9E0EC54E2E}", u"{0902FD10-56F5-47A1-94F9-5A424E8EF9F8}",
      u"{EB4CA0EB-370B-45EE-845C-44A2DC307BE7}"}},
    {u"dlls/vdCommonAPI_lib.dll", true, u"{95D54DAB-6D82-4F6C-A6FD-10D9B567287F}",
     {u"{935903C4-AD7B-4E67-84FE-68889C928CA1}", u"{20A496AE-4153-4818-B716-541AFF368671}",
      u"{6A20F9C0-BADB-47AC-99BE-0A1A4F4DC4D2}"}},
    {u"dlls/vdMailAPI_lib.dll", true, u"{EFEB7331-3909-4844-B516-8391DC20E502}",
     {u"{0ACED4F5-D33A-4090-9C99-10046566F387}", u"{7EE77E2B-7C70-431E-B7F8-660C5BE57E11}",
      u"{482A3391-9CB3-4512-A10C-4E61D6CBEA88}", u"{6A525BF1-6079-437D-A8FD-A01291E01EEC}",
      u"{02C25AF1-37EB-49B1-AD94-6030645604D0}", u"{F1E5464C-6E50-4019-A762-5AD4EB301818}",
      u"{90EA954A-D47B-469D-8E15-BB8018E599F2}", u"{1829CD27-0112-4667-BADE-4A26DAA4C373}",
      u"{FA5A68D4-3201-49CD-8F66-31DD00E3B9CF}", u"{A622009A-4382-4D79-A7FB-9B14DD3D4BB4}",
      u"{8D13980D-6487-4F46-B3EB-093C3C183C59}", u"{877DD587-C38D-45F1-A246-6FB60F0771EA}",
      u"{823B36FA-0BD8-45F0-A8A7-2A5353124F61}", u"{199EB02B-24C9-470D-B587-A16FCB99C908}",
      u"{066FE9D0-41E3-4C4E-9CCD-85991800858C}", u"{7C732B2C-6F5C-4010-A8A7-88FBE97D60EA}",
      u"{B5C329A6-D253-4134-854F-9628DF83FE62}", u"{B00CA8FA-C0E2-4B13-A60E-15AAB3F57FBD}",
      u"{944625C6-4C23-4658-AA88-A8D60B7CF93E}", u"{515EA14F-D466-4606-AD74-83ADD4EDD64D}",
      u"{E79807B7-D709-44C7-8E7E-4C30BA5A9AED}", u"{B07B8B14-01EB-478F-A0C7-CAEEB6FDBF31}",
      u"{ACEC3B68-9675-44E7-9610-6DABCFA630B2}", u"{1B6E7556-75E0-4A42-BCA9-4197718BF0EA}",
      u"{1B3C559E-2D7B-428D-83C8-5DA9777380D9}", u"{8DB45DAA-A4F0-46F3-AC10-1114918F5CF2}",
      u"{54AD0E98-83A5-4266-9D9E-92BF759E26D9}", u"{37891A36-9EE9-486E-B4E5-03C8EF21155B}",
      u"{BDC3B1E7-FB53-4498-8F48-C1BB338D6248}", u"{BD5EDDA6-11CE-46E0-A2C9-D1E682DA92F3}",
      u"{DF134993-8953-465D-942C-4DDA359680CF}", u"{FA184F3D-3C14-4B77-9E86-766E58300E5B}",
      u"{885186B4-AD6F-4C7A-872C-D8DCA5996BC9}", u"{DDB3BBC5-3331-4D3B-AF42-E992C45A8563}",
      u"{3B882FEA-18B2-48D6-8B48-CFC9BCDBE295}", u"{075C2CA3-FAB2-4EC5-B540-8286AD2411E9}",
      u"{000353F8-EEDC-4049-8D26-FF4188EF47EA}", u"{D2C06D87-F472-4FE2-B3DD-229F36983911}",
      u"{7E0FE858-BE90-49DF-A8DC-483E0F6D6F94}", u"{DA8F75CF-E88E-41ED-9187-717C36DCBA96}",
      u"{AF791353-7B2E-4787-9AB8-9C27BD0EFE3A}", u"{55E93F0B-1C47-4FCB-A942-517F68503EBC}",
      u"{5BD5D378-80BB-4F6B-BD79-5BD8402A3E5E}", u"{4BB892E7-4F5F-4108-89C2-199CB2FB3AAA}",
      u"{F064E002-845F-40D6-B2CF-2969E66FF63C}", u"{F3C45757-E109-4C68-868B-11B92FB2E644}",
      u"{2B4FF2CA-C0DC-42F2-A842-8A1457BA3909}", u"{EBC929F0-7CE9-416C-A948-F460EBA45123}",
      u"{8D0B470A-5ED9-4D34-82A2-381232106323}", u"{EF08947A-DFD5-4A73-BFDF-95F799F21BEC}",
      u"{0750126C-848C-48F2-886D-70E9FD656C41}", u"{6F916AC1-64FA-44D4-9505-B85B5A5E82C2}",
      u"{168A0E6D-F861-4723-BE39-C3F2FA263A43}", u"{C666087F-0F5C-41ED-A2A3-A788F3442681}"}},
    {u"", false, u"{9572C70B-340F-4E83-985C-5062C5436EEB}",
     {u"{65473802-753A-444D-A7FC-D41B5C2D9FB0}", u"{0DDD9DD7-6B90-4CC4-8538-3A1496F73E0D}",
      u"{55CEB989-0EF0-4483-BB11-9EE008CA9827}", u"{641E3C5F-916E-4723-A2A5-EB0625580B8F}",
      u"{9F027E79-D774-4091-9989-5AF6BDDD6671}"}},
}};

std::mutex g_commandLineLock;
std::vector<std::u16string> g_commandLine;

fs::path pathOf(std::u16string_view fileName) { return fs::path(std::u16string(fileName)); }

// False for an empty name, a folder or a path that cannot be examined: the error_code overload
// turns a failed look-up into false instead of an exception.
bool fileExists(std::u16string_view fileName) {
  std::error_code ec;
  return !fileName.empty() && fs::is_regular_file(pathOf(fileName), ec);
}

// The switch may stand anywhere among the arguments. The size test passes over an empty argument
// or a lone "-" before front() and substr(1) are used; "/NoOutlook" matches, "nooutlook" without a
// sign does not.
bool hasNoOutlookSwitch() {
  std::lock_guard lock(g_commandLineLock);
  for (const auto& argument : g_commandLine)
    if (argument.size() > 1 && (argument.front() == u'-' || argument.front() == u'/') &&
        WideSameText(std::u16string_view(argument).substr(1), u"nooutlook"))
      return true;
  return false;
}

void tell(const char* id, TQuestionKind kind, const std::string& text) {
  TQuestion question;
  question.id = id;
  question.kind = kind;
  question.text = fs::path(text).u16string();
  question.buttons = {{u"OK", mrOk}};
  question.defaultResult = mrOk;
  question.cancelResult = mrOk;
  askQuestion(question);
}

// The folder of a library file, reached from the program folder without following a link when the file lies
// below it (installerFolder): nothing there is renamed or deleted through a folder planted as a link.
TConfinedFolder::TOpened libraryFolder(const fs::path& file, std::string& name) {
  return openFolderOf(fs::path(installerFolder()), file, name);
}

// Unregisters the present library and puts the waiting copy in its place. The copy is renamed over the
// file, so that at every moment one of the two is there; a file in use by another program stays.
bool replaceByNewCopy(const fs::path& file, const fs::path& newCopy) {
  std::string name;
  const TConfinedFolder::TOpened folder = libraryFolder(file, name);
  if (folder.outcome != TConfinedFolderOpening::opened) return false;
  const TConfinedEntryKind kind = folder.folder.kindOf(name);
  if (kind == TConfinedEntryKind::file) {
    // The exclusive open is a probe made before unregistering, so a library in use keeps both its
    // file and its registration.
    if (platform::tryOpenExclusive(file) != 0) return false;
    // The result is not looked at: an old library that fails to unregister is replaced all the
    // same.
    registerLibrary(file.u16string(), nullptr, libModeUnregister);
  } else if (kind != TConfinedEntryKind::missing && kind != TConfinedEntryKind::link) {
    return false;  // a folder or a device in the library's place stays
  }
  // Both names lie in the opened folder, because the copy's name is the file's name with ".new"
  // added. A missing file or a link has nothing to unregister, so the rename follows directly.
  return folder.folder.renameFile(newCopy.filename().string(), name);
}

// Works through the table without looking at the results of unregistering, registry clean-up or
// deletion, so a leftover that resists does not hold up the rest.
void removeObsoleteLibraries() {
  const std::u16string folder = installerFolder();
  for (const auto& library : kObsoleteLibraries) {
    // The names are joined without a separator, so installerFolder() has to end with one;
    // tryLibrary relies on the same.
    std::u16string file = library.file.empty() ? std::u16string() : folder + std::u16string(library.file);
    // Unregistering runs the library's own code, so it has to come before the file is removed
    // below.
    if (library.registered && fileExists(file)) registerLibrary(file, nullptr, libModeUnregister);
    if (!library.typeLib.empty()) {
      deleteRegTypeLibCompletely(GUIDOf(library.typeLib));
      std::vector<TGUID> interfaces;
      for (auto text : library.interfaces) interfaces.push_back(GUIDOf(text));
      deleteRegInterfaceCompletely(interfaces);
    }
    if (file.empty()) continue;
    std::string name;
    const TConfinedFolder::TOpened opened = libraryFolder(pathOf(file), name);
    if (opened.outcome == TConfinedFolderOpening::opened && opened.folder.kindOf(name) != TConfinedEntryKind::folder) {
      opened.folder.removeFile(name);
    }
  }
}

}  // namespace

void setLibrariesCommandLine(std::vector<std::u16string> arguments) {
  std::lock_guard lock(g_commandLineLock);
  g_commandLine = std::move(arguments);
}

bool registerLibrary(std::u16string_view fileName, platform::SharedLibrary* module, uint8_t mode) {
  if (mode == libModeCheck) return true;
  // Holds the library when the caller passed none. It is declared outside the try block, so it
  // stays loaded until the entry point has returned, and it is released on every way out.
  platform::SharedLibrary own;
  if (!module) {
    if (!own.load(pathOf(fileName))) return false;
    module = &own;
  }
  try {
    if (mode == libModeRegister) {
      // The first entry point found decides: when DllRegisterServerVD exists and fails,
      // DllRegisterServer is not tried. S_OK alone counts as success, so S_FALSE is a failure
      // here.
      if (auto entry = module->entry<TRegisterEntry>("DllRegisterServerVD")) return entry() == S_OK;
      if (auto entry = module->entry<TRegisterEntry>("DllRegisterServer")) return entry() == S_OK;
      return false;
    }
    if (auto entry = module->entry<TRegisterEntry>("DllUnregisterServer")) return entry() == S_OK;
    return false;
  } catch (...) {
    return false;  // whatever the library raised, it did not register
  }
}

// Tells the user about a failure, whereas the first registration call in tryLibrary stays quiet.
// In a check run it only confirms that the file exists.
uint16_t proceedLibrary(std::u16string_view fileName, platform::SharedLibrary* module, uint8_t library, uint8_t mode,
                        bool silent) {
  if (!fileExists(fileName)) return libraryWord(library, libNotLoadable);
  uint8_t status = libDone;
  if ((mode == libModeRegister || mode == libModeUnregister) && !registerLibrary(fileName, module, mode)) {
    status = libRegistrationFailed;
    if (!silent) {
      std::string text = mode == libModeUnregister ? SLibraryNotUnregistered : SLibraryNotRegistered;
      text.replace(text.find("%s"), 2, pathOf(fileName).string());
      tell(mode == libModeUnregister ? "integration.libraryNotUnregistered" : "integration.libraryNotRegistered",
           TQuestionKind::error, text);
    }
  }
  return libraryWord(library, status);
}

// Takes one library from file to version check; each failure returns at once with the library
// number in the word. Library 2 with a wrong version gives 2 << 8 | 3 = 0x0203.
uint16_t tryLibrary(const TTypeLibReader* reader, std::u16string fileName, bool replaceNew, uint16_t major,
                    uint16_t minor, uint8_t library, uint8_t mode, bool silent) {
  // An empty name (the bridge registered at two different files) names no library.
  if (fileName.empty()) return libraryWord(library, libNotLoadable);
  // A relative name is the program's own library, beside the program: never one the working folder holds.
  if (pathOf(fileName).is_relative()) fileName = installerFolder() + fileName;
  const fs::path file = pathOf(fileName);

  std::error_code ec;
  fs::path newCopy = file;
  newCopy += ".new";
  // The swap comes before the load, so that the new copy is the one registered and compared. When
  // it fails, the step ends here and the old file is not loaded either.
  if (mode != libModeCheck && replaceNew && fs::exists(newCopy, ec) && !replaceByNewCopy(file, newCopy))
    return libraryWord(library, libRegistrationFailed);

  platform::SharedLibrary module;
  if (!module.load(file)) return libraryWord(library, libNotLoadable);
  if (!registerLibrary(fileName, &module, mode)) return libraryWord(library, libRegistrationFailed);

  // Without a type library reader the library itself is asked. A missing entry point, an exception
  // and any version but the exact one all give libWrongVersion: 2.68 fails where 2.67 is wanted.
  if (!reader) {
    if (auto entry = module.entry<TVersionEntry>("vdLibraryVersion")) {
      int32_t libraryMajor = 0, libraryMinor = 0;
      try {
        entry(&libraryMajor, &libraryMinor);
      } catch (...) {
        return libraryWord(library, libWrongVersion);
      }
      if (libraryMajor == major && libraryMinor == minor) return libraryWord(library, libDone);
    }
    return libraryWord(library, libWrongVersion);
  }

  TTLibAttr attributes;
  reader->read(&attributes, false);
  if (attributes.wMajorVerNum == major && attributes.wMinorVerNum == minor) return libraryWord(library, libDone);
  // Registered at another version: register once more and read the registration afresh.
  uint16_t word = proceedLibrary(fileName, &module, library, mode, silent);
  if ((word & 0xFF) != libDone) return word;
  // Reader and record are both cleared, so that a second read that finds nothing cannot pass with
  // the values of the first.
  reader->reset();
  attributes = TTLibAttr{};
  reader->read(&attributes, false);
  if (attributes.wMajorVerNum == major && attributes.wMinorVerNum == minor) return libraryWord(library, libDone);
  return libraryWord(library, libWrongVersion);
}

// Answers without creating an object: it follows the registry from the class to its server file
// and loads that file for a moment. The order of the tests decides the code, so a registered
// server whose file is gone gives CO_E_DLLNOTFOUND, not CO_E_ERRORINDLL.
HRESULT createInprocClass(const TGUID& clsid) {
  std::u16string key = u"CLSID\\" + GUIDToString(clsid) + u"\\InprocServer32";
  if (!regKeyExists(platform::RegRoot::ClassesRoot, key)) return REGDB_E_CLASSNOTREG;
  std::u16string server = regReadString(platform::RegRoot::ClassesRoot, key + u"\\");
  if (server.empty()) return REGDB_E_CLASSNOTREG;
  if (!fileExists(server)) return CO_E_DLLNOTFOUND;
  platform::SharedLibrary module;
  return module.load(pathOf(server)) ? S_OK : CO_E_ERRORINDLL;
}

uint16_t registerLibrariesInternal(uint8_t mode, bool silent) {
  // Obsolete entries go first, so that removing them cannot undo a registration made later in the
  // run.
  if (mode != libModeCheck) removeObsoleteLibraries();

  uint16_t word = tryLibrary(&StdVCLTypeLibReader, u"dlls/StdVCL40.dll", true, 4, 0, libStdVCL, mode, silent);
  // The low byte is tested because the word of a finished step is not zero: StdVCL done is 0x0100.
  if ((word & 0xFF) != libDone) return word;

  if (!hasNoOutlookSwitch()) {
    const std::u16string bridge = vdOutlookAPI_LibraryName();
    // An empty bridge name comes back as libNotLoadable and ends the run.
    word = tryLibrary(nullptr, bridge, true, 2, 67, libOutlookBridge, mode, silent);
    if ((word & 0xFF) != libDone) return word;
    // A bridge whose class is not registered is registered, also in an unregistering run: the client
    // cannot reach Outlook without it. A check-only run registers nothing.
    HRESULT created = createInprocClass(CLSID_vdOutlookBridgeClass);
    if (mode != libModeCheck && (created == REGDB_E_CLASSNOTREG || created == REGDB_E_IIDNOTREG)) {
      // No replacement this time, since the step above has already dealt with a waiting copy. The
      // mode is fixed to register, whatever the mode of the run.
      word = tryLibrary(nullptr, bridge, false, 2, 67, libOutlookBridge, libModeRegister, silent);
      if ((word & 0xFF) != libDone) return word;
    }
  }

  if (!silent && mode != libModeCheck)
    tell(mode == libModeRegister ? "integration.librariesRegistered" : "integration.librariesUnregistered",
         TQuestionKind::information, mode == libModeRegister ? SAllLibrariesRegistered : SAllLibrariesUnregistered);
  return 0;
}

uint16_t registerLibraries(bool doRegister, bool silent) {
  return registerLibrariesInternal(doRegister ? libModeRegister : libModeUnregister, silent);
}

}  // namespace vd
