// The sample update that the end-to-end test and the update demo run: an older installation of the client in
// a program folder with "connections.xml" naming the loopback QERN test server, and on that server (TLS on an
// odd port, with certificates of a test CA made for the run and trusted by the framework) a version list with
// newer packages built as ".vduf" files. The client and the run program in the packages are small shell
// scripts that record how they were started, so that a run can be checked from outside. Change `packages`
// before start() to vary the update.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tools/qernserver/QernTestServer.h"

namespace vd::test {

struct TSampleFile {
  std::string target;                    // as the version list names it ("help\manual.txt")
  std::string vduf;                      // the package file's base name; empty: the target's file name
  std::string version;                   // "required"; also the package file's version
  std::string action;                    // the "action" attribute; empty: none
  std::optional<std::string> installed;  // the older installation's bytes; nothing: not installed
  std::string content;                   // the bytes the package carries for the target
  // Further entries of the same package file: target name and bytes.
  std::vector<std::pair<std::string, std::string>> moreEntries{};
  bool lzma = true;  // LZMA blocks, else stored ones

  // The name the server knows the package file by.
  std::string packageName() const;
};

struct TSamplePackage {
  std::string id;
  std::string name;
  bool byDefault = true;
  std::vector<TSampleFile> files;
};

class TUpdateScenario {
 public:
  static constexpr const char* kCompany = "Demo company";
  static constexpr const char* kDatabase = "DEMO";
  static constexpr const char* kHost = "127.0.0.1";

  // Everything lives below the root: "program" (the installation), "outside" (a file a hostile version list
  // names), "records" (what the stand-in programs write), "certificates".
  explicit TUpdateScenario(std::filesystem::path root);
  ~TUpdateScenario();
  TUpdateScenario(const TUpdateScenario&) = delete;
  TUpdateScenario& operator=(const TUpdateScenario&) = delete;

  // The packages of the version list, in order. The samples: the client (a newer "Vendalore.exe"), the help
  // (a larger text in several chunks), the English texts (action "lang"), reports (one package file with
  // two entries, not installed yet), tools (installed and current: nothing to download) and an old plugin
  // (installed; one of its names leads out of the program folder and is refused by the installer).
  std::vector<TSamplePackage> packages;
  // Files of the older installation that the version list does not name (a user's notes, the compiled
  // language files), by target name.
  std::vector<std::pair<std::string, std::string>> otherFiles;

  TSampleFile& file(std::string_view target);
  const std::filesystem::path& root() const { return root_; }
  const std::filesystem::path& programFolder() const { return programFolder_; }
  // The file outside the program folder that the old plugin's hostile name points at.
  std::filesystem::path outsideFile() const { return root_ / "outside.txt"; }
  // A target name as a path in the program folder.
  std::filesystem::path installedPath(std::string_view target) const;

  // Starts the server and publishes the version list and the package files (built now), writes the older
  // installation and "connections.xml" with the server's address, and trusts the test CA.
  void start();
  QernTestServer& server() { return *server_; }
  std::uint16_t port() const;
  std::string versionsXml() const;
  // The ".vduf" bytes of the file's package.
  std::string packageBytes(const TSampleFile& file) const;

  // A shell script that records how it was started (its arguments) into the record, then ends.
  std::string recordingStub(std::string_view title, const std::filesystem::path& record) const;
  std::filesystem::path clientRecord() const { return root_ / "records" / "client"; }
  std::filesystem::path runProgramRecord() const { return root_ / "records" / "run-program"; }
  // The arguments of the stand-in's start, once its record is there (waiting up to the time-out).
  static std::optional<std::vector<std::string>> waitForRecord(const std::filesystem::path& record,
                                                               std::chrono::milliseconds timeout);

 private:
  std::filesystem::path root_;
  std::filesystem::path programFolder_;
  std::unique_ptr<QernTestServer> server_;
};

}  // namespace vd::test
