// VendaloreInstall: the installer and updater of the Vendalore client.
#include <cstdio>
#include <cstring>

namespace {

const char kUsage[] =
    "Usage: VendaloreInstall [update|continue|background] [host=<host>] [port=<port>] [db=<database>]\n"
    "                        [sender=<program>] [param=<parameter>] [/quick=<file>] [/lang=<locale id>]\n"
    "                        [/packages=<id>|<id>...] [/demo] [/debug] [/register] [/forcereboot]\n"
    "                        [/forcewmf] [/forceflash] [/forceversion] [/partner=<name>]\n"
    "\n"
    "Installs the Vendalore client, or brings an installed client up to date from the company's\n"
    "Vendalore server.\n";

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "/?") == 0) {
      std::fputs(kUsage, stdout);
      return 0;
    }
  }
  std::fputs(kUsage, stdout);
  return 0;
}
