// The versions check at login: the program's files (its own and the installer "VendaloreInstall.exe") are
// compared with the versions the server announces in the hello's "versions"; when some are outdated the
// version list is fetched and the installer is started with the connection data, in the foreground for a
// required update and otherwise once per run in the background. The pool owns one and runs it when a
// connector asks for the versions.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "lib/common/vdRtlStringLists.h"

namespace vd {

class TQERNConnector;

// The installer program beside the client (on Windows "VendaloreInstall.exe"), and the single-instance mutex
// a running installer holds, whose name stays the one every version of the installer takes.
inline constexpr const char* kQERNInstallerFileName = "VendaloreInstall";
inline constexpr const char* kQERNInstallerMutexName = "VendaloreInstall.exe";
inline constexpr const char* SQERNInstallerMissing =
    "There are updates for this  application, but your auto update cannot proceed because you do not have full "
    "installation.\r\nDo you want to open Vendalore site to download installer and correct the installation "
    "manually?";
// The identifier of that question, for scripts and tests.
inline constexpr const char* kQuestionInstallerMissing = "qern.installerMissing";

// One local file and what the server wants of it.
class TVersion : public TObject {
 public:
  std::string relativeFileName;  // relative to the program's folder, "\" separated
  std::string localVersion;      // empty: the file is missing
  std::filesystem::path fullPath;
  std::string name;              // the file name without extension unless given
  bool required = false;
  std::string targetVersion;     // the version the server wants (when outdated)
};

// The outdated test of one file against its server entry (a comma-separated list of versions, each may be
// prefixed "R" (required) then "F" (forced)). Sets file.required and file.targetVersion; true when the file
// is outdated.
bool isOutdatedVersion(TVersion& file, std::string_view serverEntry);

// What the versions check needs of the pool that owns it.
class IQERNVersionsOwner {
 public:
  // The connection the installer is started for.
  struct TConnection {
    std::string host;
    std::string database;
    std::string port;
    std::string user;
  };

  virtual ~IQERNVersionsOwner() = default;
  virtual TConnection installerConnection() const = 0;
  // Fetches the version list over the connector, before the installer starts.
  virtual void downloadVersionsXML(TQERNConnector* connector) = 0;
};

class TQERNVersions {
 public:
  // How the installer is started: program path and argument vector (the program start of the platform by
  // default). True when started.
  using TProgramStarter =
      std::function<bool(const std::filesystem::path& program, const std::vector<std::string>& arguments)>;

  // Adds the running program's file and the installer.
  explicit TQERNVersions(IQERNVersionsOwner* owner);
  ~TQERNVersions();
  TQERNVersions(const TQERNVersions&) = delete;
  TQERNVersions& operator=(const TQERNVersions&) = delete;

  // Adds the local file when it exists; a name without folder is taken from the program's folder; the name
  // defaults to the file name without extension.
  void addFile(const std::filesystem::path& fileName, std::string name = {});
  // Reads the server's lines ("relative name=versions"), fills the outdated list, then downloadAndStart.
  // False when a required update is pending.
  bool checkServerVersions(std::string_view versionsText, TQERNConnector* connector);
  // When some file is outdated: the version list over the connector, then startInstaller.
  void downloadAndStart(TQERNConnector* connector);
  // Starts the installer when it may; false in every case.
  bool startInstaller(bool required);
  // The arguments the installer gets: "update", optionally "background", then "host=", "db=", "port=",
  // "sender=", "user=" each with its value, one argument each.
  std::vector<std::string> installerArguments(bool background) const;

  // The higher of two version texts (an empty one gives the other).
  static std::string getHigherVer(std::string_view a, std::string_view b);

  int localFileCount() const { return static_cast<int>(localFiles_.size()); }
  const TVersion* localFile(std::string_view relativeName) const;
  const std::vector<TVersion*>& outdatedFiles() const { return outdated_; }
  bool updateRequired() const { return updateRequired_; }
  bool installerStarted() const { return installerStarted_; }
  // The hello's "applicationDownload" of the last check: the page offered when the installer cannot run.
  const std::string& downloadAddress() const { return downloadAddress_; }

  // For tests and hosts: the program folder and file taken as the running program's (default: the running
  // executable), and how programs are started.
  void setProgramFile(const std::filesystem::path& programFile);
  const std::filesystem::path& programFile() const { return programFile_; }
  std::filesystem::path programFolder() const { return programFile_.parent_path(); }
  void setProgramStarter(TProgramStarter starter) { starter_ = std::move(starter); }

 private:
  IQERNVersionsOwner* owner_;
  std::filesystem::path programFile_;
  std::vector<std::unique_ptr<TVersion>> localFiles_;
  std::vector<TVersion*> outdated_;
  bool updateRequired_ = false;
  bool installerStarted_ = false;
  std::string downloadAddress_;
  TProgramStarter starter_;
};

}  // namespace vd
