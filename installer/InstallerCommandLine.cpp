/*
 * Sorts the installer's arguments into settings taken out at once and a remaining list that is
 * searched on demand. parse() consumes three prefixes and keeps the rest in arguments_, which
 * hasWord(), value() and flags() scan anew on each call, so they find nothing before parse() has
 * run. Background mode is kept apart: parse() copies it into background_ at its end, and
 * setBackgroundMode() can change it later without altering what flags() answers.
 * firstUnknownArgument() checks a raw argument list instead, and readPartnerName() prefers the
 * machine's registry to the arguments.
 */
#include "installer/InstallerCommandLine.h"

#include <algorithm>
#include <charconv>

#include "installer/InstallerStartInfo.h"
#include "lib/common/simpleTools.h"
#include "platform/CodePage.h"
#include "platform/Registry.h"
#include "platform/SpecialFolders.h"

namespace vd {

namespace {

bool startsWithText(std::string_view text, std::string_view prefix) { return startsWith(text, prefix, false); }

// Equal length plus a matching prefix makes equality, so words and prefixes share one rule for
// upper and lower case.
bool sameWord(std::string_view a, std::string_view b) { return a.size() == b.size() && startsWithText(a, b); }

}  // namespace

// std::from_chars accepts a leading minus but no plus, so a plus is stripped first. After that
// "+-5" has to be refused by hand, or it would read as -5.
std::optional<int> parseInteger(std::string_view text) {
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    if (text.empty() || text.front() == '-') return std::nullopt;
  }
  int number = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  // The check of the end refuses trailing characters: for "12a" the conversion yields 12 but stops
  // before the "a". Empty text and a number too large for int are caught by the error code.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return number;
}

// The result of buildStartInfo is dropped, so a file without a usable connection does not stop the
// parse. The program folder is looked up only when a "/quick=" argument is actually read.
TInstallerCommandLine::TInstallerCommandLine()
    : quickReader_([](const std::string& fileName) {
        buildStartInfo(fileName, platform::specialFolder(platform::SpecialFolder::program));
      }) {}

// A second call adds to arguments_ and to the preferred packages instead of replacing them. When
// "/lang=" is repeated the last one counts, whereas value() answers with the first match.
void TInstallerCommandLine::parse(const std::vector<std::string>& arguments) {
  for (const std::string& argument : arguments) {
    if (startsWithText(argument, "/quick=")) {
      if (quickReader_) quickReader_(argument.substr(7));
    } else if (startsWithText(argument, "/lang=")) {
      // "/lang=1031" gives 1031; "/lang=" with nothing behind it gives -1, which keeps it apart
      // from the 0 of an absent argument.
      languageId_ = parseInteger(std::string_view(argument).substr(6)).value_or(-1);
    } else if (startsWithText(argument, "/packages=")) {
      buildPreferedPackages(std::string_view(argument).substr(10));
    } else {
      arguments_.push_back(argument);
    }
  }
  // Has to follow the loop, because flags() searches the finished arguments_. It also overwrites a
  // mode set earlier through setBackgroundMode().
  background_ = flags().background;
}

namespace {

// The switches and words of the command line with the flag each sets: the one list that flags() reads and
// firstUnknownArgument knows.
struct TSwitch {
  std::string_view word;
  // A pointer to member lets flags() set the field straight from the table, so a new switch needs
  // a field and a table row but no further branch.
  bool TInstallerFlags::*flag;
};
constexpr TSwitch kSwitches[] = {
    {"/demo", &TInstallerFlags::demo},
    {"/debug", &TInstallerFlags::debug},
    {"/register", &TInstallerFlags::registration},
    {"/forcewmf", &TInstallerFlags::forceWmf},
    {"/forceflash", &TInstallerFlags::forceFlash},
    {"/forceversion", &TInstallerFlags::forceVersion},
    {"/forcereboot", &TInstallerFlags::forceReboot},
    {"background", &TInstallerFlags::background},
    {"update", &TInstallerFlags::update},
    {"continue", &TInstallerFlags::continueRun},
};
// Words read elsewhere: the library registration's switch, in both its forms.
constexpr std::string_view kOtherWords[] = {"/nooutlook", "-nooutlook"};
// Names of values (name=value), including the prefixes the parse takes out.
constexpr std::string_view kValueNames[] = {"host",   "port",   "db",    "sender",    "param",
                                            "cafile", "/quick", "/lang", "/packages", "/partner"};

}  // namespace

std::optional<std::string> firstUnknownArgument(const std::vector<std::string>& arguments) {
  for (const std::string& argument : arguments) {
    const std::string_view text(argument);
    // Without "=" the search gives npos and substr takes the whole argument, so hasValue becomes
    // false. "host=" therefore counts as a value, though an empty one, while a bare "host" is
    // reported as unknown.
    const std::string_view name = text.substr(0, text.find('='));
    const bool hasValue = name.size() < text.size();
    const auto is = [name](std::string_view known) { return sameWord(name, known); };
    // A word also counts in the form word=value, as the lookups take it.
    const bool known =
        std::any_of(std::begin(kSwitches), std::end(kSwitches), [&](const TSwitch& s) { return is(s.word); }) ||
        std::any_of(std::begin(kOtherWords), std::end(kOtherWords), is) ||
        (hasValue && std::any_of(std::begin(kValueNames), std::end(kValueNames), is));
    if (!known) return argument;
  }
  return std::nullopt;
}

// The size is compared first so that the character behind the word can be read within bounds.
// "update=1" counts as `update`; "updates" does not, because its seventh character is not "=".
bool TInstallerCommandLine::hasWord(std::string_view word) const {
  return std::any_of(arguments_.begin(), arguments_.end(), [&](const std::string& argument) {
    return sameWord(argument, word) ||
           (argument.size() > word.size() && argument[word.size()] == '=' && startsWithText(argument, word));
  });
}

// Only the "=" directly behind the name is tested, so "host=a=b" gives "a=b". "host=" gives an
// empty text, which is not the same as nothing; valueOr() is the one that treats both alike.
std::optional<std::string> TInstallerCommandLine::value(std::string_view name) const {
  for (const std::string& argument : arguments_) {
    if (argument.size() > name.size() && argument[name.size()] == '=' && startsWithText(argument, name)) {
      return argument.substr(name.size() + 1);
    }
  }
  return std::nullopt;
}

std::string TInstallerCommandLine::valueOr(std::string_view name, std::string_view defaultValue) const {
  std::optional<std::string> found = value(name);
  return found && !found->empty() ? *found : std::string(defaultValue);
}

TInstallerFlags TInstallerCommandLine::flags() const {
  TInstallerFlags flags;
  for (const TSwitch& s : kSwitches) flags.*s.flag = hasWord(s.word);
  // Registration mode is a background run.
  flags.background = flags.background || flags.registration;
  return flags;
}

std::string TInstallerCommandLine::clientPath() const { return valueOr("sender", "Vendalore.exe"); }

std::string TInstallerCommandLine::clientParameters() const {
  std::string parameters = value("param").value_or("");
  std::replace(parameters.begin(), parameters.end(), '`', '"');
  return parameters;
}

void TInstallerCommandLine::buildPreferedPackages(std::string_view text) {
  size_t start = 0;
  // The comparison includes text.size() so that the piece behind the last bar is handled too;
  // after it, start becomes size + 1 and the loop ends. "a||b" yields "a", an empty piece that
  // addPreferedPackage drops, and "b".
  while (start <= text.size()) {
    size_t end = text.find('|', start);
    if (end == std::string_view::npos) end = text.size();
    addPreferedPackage(text.substr(start, end - start));
    start = end + 1;
  }
}

// Creating the list only for a non-empty identifier makes "/packages=" with nothing behind it
// equal to no argument at all: isPreferedPackage() then still accepts every package.
void TInstallerCommandLine::addPreferedPackage(std::string_view id) {
  if (id.empty()) return;
  if (!preferred_) preferred_.emplace();
  preferred_->emplace_back(id);
}

bool TInstallerCommandLine::isPreferedPackage(std::string_view id) const {
  if (!preferred_) return true;
  return std::any_of(preferred_->begin(), preferred_->end(), [&](const std::string& p) { return sameWord(p, id); });
}

// Asks background_ and not flags(), so setBackgroundMode(false) ends this mode even though the
// word is still among the arguments.
bool TInstallerCommandLine::isPreferedPackagesMode() const { return preferred_.has_value() && background_; }

// ---- Partner name ---------------------------------------------------------------------------------------

namespace {

using platform::RegAccess;
using platform::RegKey;
using platform::RegResult;
using platform::RegRoot;

constexpr char16_t kPartnerKey[] = u"SOFTWARE\\Vendalore\\Install\\Partner";
constexpr char16_t kPartnerValue[] = u"PartnerName";

}  // namespace

// An existing key settles the answer even when its value cannot be read: the result is then an
// empty text, which differs from kNoPartner, and the arguments are not consulted.
std::string readPartnerName(const TInstallerCommandLine& commandLine) {
  const RegKey machine = RegKey::root(RegRoot::LocalMachine);
  RegKey key;
  if (machine.open(kPartnerKey, RegAccess::Read, key) == RegResult::Success) {
    std::u16string name;
    if (key.readString(kPartnerValue, name) != RegResult::Success) return {};
    return platform::fromWide(name);
  }
  for (const std::string& argument : commandLine.arguments()) {
    if (startsWith(argument, "/partner=", false)) {
      std::string name = argument.substr(9);
      // A standard user may not write the machine key; the name still holds for this run.
      if (machine.create(kPartnerKey, RegAccess::ReadWrite, key) == RegResult::Success) {
        key.writeString(kPartnerValue, platform::toWide(name));
      }
      return name;
    }
  }
  return kNoPartner;
}

}  // namespace vd
