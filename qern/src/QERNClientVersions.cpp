/*
 * Decides which of the program's local files are behind the versions a server announces and, if
 * some are, has the installer started. setProgramFile and addFile build the list of local files;
 * checkServerVersions matches it against the server's lines, and isOutdatedVersion judges one file
 * at a time. The outdated list holds plain pointers into the list of local files, so the two are
 * cleared together. Control then runs through downloadAndStart, which lets the owner fetch the
 * version list first, to startInstaller, which may ask the user, signal a running installer or
 * start a new one.
 */
#include "qern/src/QERNClientVersions.h"

#include <algorithm>
#include <cctype>
#include <system_error>

#include "lib/common/commonFunctions.h"
#include "lib/common/commonShellExecute.h"
#include "lib/common/simpleTools.h"
#include "lib/common/tools.h"
#include "platform/CodePage.h"
#include "platform/Identity.h"
#include "platform/NamedMutex.h"
#include "platform/ShellOpen.h"
#include "qern/src/QERNConnector.h"
#include "qern/src/QERNInit.h"
#include "qern/src/QERNVersions.h"

namespace vd {

namespace fs = std::filesystem;

namespace {

bool startsWithLetter(std::string_view text, char letter) { return !text.empty() && text.front() == letter; }

// Relative names as the server writes them: "\" between folders.
std::string windowsRelativeName(const fs::path& relative) {
  std::string name = relative.generic_string();
  std::replace(name.begin(), name.end(), '/', '\\');
  return name;
}

// The default program starter. The arguments stay separate elements on the way, so a path or user
// name with spaces needs no quoting here.
bool startInBackground(const fs::path& program, const std::vector<std::string>& arguments) {
  std::vector<std::u16string> parameters;
  parameters.reserve(arguments.size());
  for (const std::string& argument : arguments) parameters.push_back(platform::toWide(argument));
  return shellExecuteBackground(u"open", platform::toWide(program.string()), parameters, program.parent_path(),
                                nullptr);
}

}  // namespace

// ---- Outdated test --------------------------------------------------------------------------------------

bool isOutdatedVersion(TVersion& file, std::string_view serverEntry) {
  // An R at the very start of the entry makes the whole entry required, whichever piece the file
  // turns out to be behind. With 1.5 installed, "R1.4,1.6" gives the target 1.6 and required,
  // although 1.6 itself has no R.
  bool required = startsWithLetter(serverEntry, 'R');
  std::string target;
  const std::unique_ptr<TStringList> pieces = splitString(serverEntry, ",", true);
  for (int i = 0; i < pieces->Count(); ++i) {
    const std::string text = pieces->Get(i);
    std::string_view piece = text;
    const bool pieceRequired = startsWithLetter(piece, 'R');
    if (pieceRequired) piece.remove_prefix(1);
    const bool forced = startsWithLetter(piece, 'F');
    if (forced) piece.remove_prefix(1);
    // A missing file has nothing to compare with, so each piece applies and the update counts as
    // required even without an R.
    if (file.localVersion.empty()) {
      required = true;
      target = forced ? std::string(piece) : TQERNVersions::getHigherVer(target, piece);
    } else if (isLowerVersion(file.localVersion, piece) || (forced && !isSameName(piece, file.localVersion))) {
      required = required || pieceRequired;
      target = forced ? std::string(piece) : TQERNVersions::getHigherVer(target, piece);
    }
  }
  // Written even when the file turns out to be current, so required means something only together
  // with a true result.
  file.required = required;
  file.targetVersion = target;
  return !target.empty() && target != file.localVersion;
}

// ---- TQERNVersions --------------------------------------------------------------------------------------

TQERNVersions::TQERNVersions(IQERNVersionsOwner* owner) : owner_(owner), starter_(startInBackground) {
  setProgramFile(platform::executablePath());
}

TQERNVersions::~TQERNVersions() = default;

// Drops files added earlier with addFile, which have to be added again after this call. The
// outdated list must be emptied too, because its pointers refer to the entries destroyed here.
void TQERNVersions::setProgramFile(const fs::path& programFile) {
  programFile_ = programFile;
  localFiles_.clear();
  outdated_.clear();
  addFile(programFile_);
  addFile(kQERNInstallerFileName);
}

std::string TQERNVersions::getHigherVer(std::string_view a, std::string_view b) {
  if (a.empty()) return std::string(b);
  if (b.empty()) return std::string(a);
  return std::string(isLowerVersion(a, b) ? b : a);
}

// A file that does not exist is listed as well, with an empty localVersion; this is how a missing
// installer can be noticed as outdated.
void TQERNVersions::addFile(const fs::path& fileName, std::string name) {
  const fs::path folder = programFolder();
  const fs::path full = fileName.has_parent_path() ? fileName : folder / fileName;
  auto version = std::make_unique<TVersion>();
  std::error_code error;
  if (fs::exists(full, error)) version->localVersion = GetFileVersion(full);
  version->fullPath = full;
  // The relative name is the key the server's lines are matched by: with the program in /opt/app,
  // /opt/app/sub/x.dat becomes "sub\x.dat". The result is empty when no relative path can be
  // formed, for example between an absolute and a relative path, and the bare file name is used
  // then.
  fs::path relative = full.lexically_relative(folder);
  if (relative.empty()) relative = full.filename();
  version->relativeFileName = windowsRelativeName(relative);
  version->name = name.empty() ? full.stem().string() : std::move(name);
  localFiles_.push_back(std::move(version));
}

// The pointer stays owned by this object and is valid until setProgramFile rebuilds the list; null
// when no file has that name.
const TVersion* TQERNVersions::localFile(std::string_view relativeName) const {
  for (const auto& file : localFiles_) {
    if (isSameName(file->relativeFileName, relativeName)) return file.get();
  }
  return nullptr;
}

bool TQERNVersions::checkServerVersions(std::string_view versionsText, TQERNConnector* connector) {
  outdated_.clear();
  updateRequired_ = false;
  // Has to be set before downloadAndStart below, since startInstaller offers this address when the
  // installer cannot run.
  downloadAddress_ = connector != nullptr ? connector->getServerParam("applicationDownload", "") : std::string();
  TStringList lines;
  lines.SetText(versionsText);
  for (const auto& file : localFiles_) {
    for (int i = 0; i < lines.Count(); ++i) {
      const std::string line = lines.Get(i);
      const std::size_t equals = line.find('=');
      if (equals == std::string::npos ||
          !isSameName(std::string_view(line).substr(0, equals), file->relativeFileName)) {
        continue;
      }
      if (isOutdatedVersion(*file, std::string_view(line).substr(equals + 1))) {
        outdated_.push_back(file.get());
        if (file->required) updateRequired_ = true;
      }
      // The first line naming the file decides; later lines for the same file are not read.
      break;
    }
  }
  downloadAndStart(connector);
  return !updateRequired_;
}

void TQERNVersions::downloadAndStart(TQERNConnector* connector) {
  if (outdated_.empty()) return;
  if (owner_ != nullptr) owner_->downloadVersionsXML(connector);
  startInstaller(updateRequired_);
}

std::vector<std::string> TQERNVersions::installerArguments(bool background) const {
  std::vector<std::string> arguments{"update"};
  if (background) arguments.emplace_back("background");
  const IQERNVersionsOwner::TConnection connection =
      owner_ != nullptr ? owner_->installerConnection() : IQERNVersionsOwner::TConnection{};
  arguments.push_back("host=" + connection.host);
  arguments.push_back("db=" + connection.database);
  arguments.push_back("port=" + connection.port);
  // The full path of the program file, not just its name.
  arguments.push_back("sender=" + programFile_.string());
  arguments.push_back("user=" + connection.user);
  return arguments;
}

bool TQERNVersions::startInstaller(bool required) {
  // The installer runs this check too, and must not start a second copy of itself.
  if (isSameName(programFile_.filename().string(), kQERNInstallerFileName)) return false;
  const fs::path installer = programFolder() / kQERNInstallerFileName;
  std::error_code error;
  // Without the installer file, or in a remote session without administrator rights, the user is
  // offered the download page instead. This comes before the once-per-run test, so it applies to
  // optional updates too.
  if (!fs::is_regular_file(installer, error) || (isRemoteSession() && !isAdministrator())) {
    if (ask(kQuestionInstallerMissing, platform::toWide(SQERNInstallerMissing))) {
      platform::shellOpenWebAddress(downloadAddress_);
    }
    return false;
  }
  // Both the mutex and a process of that name must be found before an installer counts as running;
  // then it is sent a message and no second one is started.
  if (platform::NamedMutex::open(kQERNInstallerMutexName).isOpen() && existsProcess(kQERNInstallerFileName)) {
    sendMessageToProcesses(1, 0);
    return false;
  }
  bool background = false;
  if (!required) {
    // An optional update is skipped once an installer was started in this run, also when that
    // start was for a required one. A required update ignores the flag.
    if (installerStarted_) return false;
    background = true;
  }
  // Set before the start and regardless of what the starter returns, so a failed start is not
  // repeated for an optional update.
  installerStarted_ = true;
  if (starter_) starter_(installer, installerArguments(background));
  return false;
}

}  // namespace vd
