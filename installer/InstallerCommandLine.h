// The installer's command line: read once when the main form is created, then asked for its words
// ("/demo", `update`, ...) and values ("host=", "param=", ...). "/quick=" adds a company connection from the
// end of a file, "/lang=" gives the locale id, "/packages=" the preferred packages of an unattended update.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vd {

// The flags the main form keeps for the whole process, taken from the words of the command line.
struct TInstallerFlags {
  bool demo = false;          // "/demo": unpack only; no action, registration or client start
  bool debug = false;         // "/debug": the framework's debug mode
  bool registration = false;  // "/register": the online-registration wizard replaces the pages
  bool forceWmf = false;      // "/forcewmf": Windows Media Format setups count as needed
  bool forceFlash = false;    // "/forceflash": Flash setups count as needed
  bool forceVersion = false;  // "/forceversion": remove the client and the language files first
  bool forceReboot = false;   // "/forcereboot": the registration wizard ends with a restart of Windows
  bool background = false;    // `background` (or "/register"): hidden, unattended download
  bool update = false;        // `update`: start on the packages page, or unattended in background mode
  bool continueRun = false;   // `continue`: install at once what has been downloaded
};

class TInstallerCommandLine {
 public:
  // Reads "/quick=" files through this; the default is buildStartInfo (InstallerStartInfo.h) into the program
  // folder (where the program's start makes the current folder). Tests and callers may replace it before parse.
  using TQuickReader = std::function<void(const std::string& fileName)>;

  TInstallerCommandLine();

  // Processes the arguments (without the program's own name) in order; prefixes ignore case.
  void parse(const std::vector<std::string>& arguments);
  void setQuickReader(TQuickReader reader) { quickReader_ = std::move(reader); }

  // The arguments that are neither "/quick=", "/lang=" nor "/packages=", in order.
  const std::vector<std::string>& arguments() const { return arguments_; }
  // The locale id of "/lang="; 0 when absent, -1 when its text is not a number.
  int languageId() const { return languageId_; }

  // Whether an argument equals the word (ignoring case) or has the form word=value.
  bool hasWord(std::string_view word) const;
  // The text after "name=" of the first argument with that name (ignoring case); nothing when absent.
  std::optional<std::string> value(std::string_view name) const;
  // The value, or the default when it is absent or empty (host, port and database keep the company's).
  std::string valueOr(std::string_view name, std::string_view defaultValue) const;

  TInstallerFlags flags() const;
  // "sender=": the client program to restart; "Vendalore.exe" by default.
  std::string clientPath() const;
  // "param=" with every "`" made a double quote: the parameters of the client's restart.
  std::string clientParameters() const;

  // Preferred packages. The list exists from the first non-empty identifier on.
  void buildPreferedPackages(std::string_view text);
  void addPreferedPackage(std::string_view id);
  bool isPreferedPackage(std::string_view id) const;
  bool hasPreferedPackages() const { return preferred_.has_value(); }
  // Preferred-packages mode: the list exists and the installer runs in background mode, which the main form
  // may leave (for example when no company exists).
  bool isPreferedPackagesMode() const;
  void setBackgroundMode(bool on) { background_ = on; }
  bool backgroundMode() const { return background_; }

 private:
  std::vector<std::string> arguments_;
  int languageId_ = 0;
  std::optional<std::vector<std::string>> preferred_;
  bool background_ = false;
  TQuickReader quickReader_;
};

// The first argument that is none of the installer's words, switches or values (a typing error, an option of
// another program), to be named in the answer; nothing when every argument is one of them. Words and value names
// ignore case, as the lookups do; "nooutlook" may also be given as "-nooutlook", as the library registration
// reads it.
std::optional<std::string> firstUnknownArgument(const std::vector<std::string>& arguments);

// The text as a decimal number with an optional sign; nothing when it is not one or leaves 32 bits.
std::optional<int> parseInteger(std::string_view text);

// ---- Partner name ---------------------------------------------------------------------------------------

// What stands for "no partner": one character with the code 0.
inline const std::string kNoPartner(1, '\0');

// The value "PartnerName" of the machine key "SOFTWARE\Vendalore\Install\Partner" when the key can be opened;
// otherwise the text of the first argument that begins with "/partner=", which is then written there (an
// empty text too); kNoPartner without either.
std::string readPartnerName(const TInstallerCommandLine& commandLine);

}  // namespace vd
