// VendaloreInstall: the installer and updater of the Vendalore client.
#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "installer/InstallerCommandLine.h"
#include "installer/ui/InstallerStartup.h"
#include "lib/common/vdExceptionHooks.h"
#include "lib/integration/ui/ExceptDlg.h"
#include "platform/Sandbox.h"
#include "platform/display/Display.h"

#ifndef VENDALORE_VERSION
#error "VENDALORE_VERSION names the program's version (installer/main/CMakeLists.txt)"
#endif

// The program's version as its file carries it: the ELF note of owner "Vendalore", type 1, with the four
// parts as 16-bit numbers, which the framework reads back as the program file's own version.
#define VD_TEXT(...) #__VA_ARGS__
#define VD_EXPANDED_TEXT(...) VD_TEXT(__VA_ARGS__)
asm(".pushsection .note.vendalore.version,\"a\",@note\n"
    ".balign 4\n"
    ".long 10\n"  // the owner's length, with its NUL
    ".long 8\n"   // the version's length
    ".long 1\n"   // the note's type: the program's version
    ".asciz \"Vendalore\"\n"
    ".balign 4\n"
    ".short " VD_EXPANDED_TEXT(VENDALORE_VERSION_PARTS) "\n"
    ".balign 4\n"
    ".popsection\n");

namespace {

const char kUsage[] =
    "usage: VendaloreInstall [update|continue|background] [host=<host>] [port=<port>] [db=<database>]\n"
    "                        [sender=<program>] [param=<parameter>] [/quick=<file>] [/lang=<locale id>]\n"
    "                        [/packages=<id>|<id>...] [/demo] [/debug] [/register] [/forcereboot]\n"
    "                        [/forcewmf] [/forceflash] [/forceversion] [/partner=<name>] [cafile=<file>]\n"
    "       VendaloreInstall -h | --help | /?\n"
    "\n"
    "Installs the Vendalore client, or brings an installed client up to date from the company's\n"
    "Vendalore server. cafile= names a certificate authority (PEM) to trust beside the system's.\n"
    "\n"
    "Exit codes: 0 updated or nothing to do, 1 an error ended the installer, 2 the version list or a\n"
    "package could not be downloaded, 3 a package could not be installed (it is kept for the next run).\n"
    "A word it does not know is named, and ends it with 2 before anything else happens.\n";

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "-h") == 0 || std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "/?") == 0) {
      std::fputs(kUsage, stdout);
      return 0;
    }
  }
  // Checked before Qt takes its own options out, so that a mistyped word is named even when Qt would have
  // taken it; Qt's options are no words of the installer.
  if (const std::optional<std::string> unknown = vd::firstUnknownArgument({argv + 1, argv + argc})) {
    std::fprintf(stderr, "VendaloreInstall: unknown argument \"%s\"\n", unknown->c_str());
    std::fputs(kUsage, stderr);
    return 2;
  }
  // Qt ends the program with an abort of its own when it finds no display to show the windows on. Checked
  // before the settings' folder and Qt's runtime folder are made, so that a start that ends here leaves nothing.
  switch (vd::platform::displayState()) {
    case vd::platform::TDisplayState::available:
      break;
    case vd::platform::TDisplayState::missing:
      std::fputs(
          "VendaloreInstall: needs a display to show its windows, and none is set (DISPLAY or WAYLAND_DISPLAY; "
          "QT_QPA_PLATFORM=offscreen runs it without one)\n",
          stderr);
      return vd::kExitFailed;
    case vd::platform::TDisplayState::unreachable:
      std::fprintf(stderr,
                   "VendaloreInstall: needs a display to show its windows, and the display \"%s\" (DISPLAY) does "
                   "not answer: its X server is not running, refuses the connection or did not answer within %d "
                   "seconds, its host's name included (QT_QPA_PLATFORM=offscreen runs it without one)\n",
                   std::getenv("DISPLAY"), static_cast<int>(vd::platform::kDisplayAnswerTime.count() / 1000));
      return vd::kExitFailed;
  }
  vd::platform::provideQtRuntimeFolder(vd::platform::sandboxRoot());
  QApplication::setApplicationName(QString::fromLatin1(vd::kInstallerProgramName));
  // Exceptions that escape an event handler reach the exception dialog through the application object.
  vd::TvdExceptionApplication application(argc, argv);
  vd::TInstallerStartOptions options;
  // Qt has taken its own options out of the command line by now.
  options.arguments.assign(argv + 1, argv + argc);
  options.version = VENDALORE_VERSION;
  try {
    return vd::runInstaller(std::move(options));
  } catch (const std::exception& error) {
    vd::reportExceptionTakeCurrent();
    std::fprintf(stderr, "VendaloreInstall: %s\n", error.what());
    return 1;
  }
}
