// One update as the installer runs it with nobody at the screen: the update session (as the main form
// holds it) with a printing observer in place of the form, its steps waited for by running the dispatcher's
// tasks as the program's event loop does. The command line and "connections.xml" give the
// server, the framework's version downloader (through TQERNVersionDownloadAdapter) fetches the version list
// and the package files, the package model builds the tree and the download list, a scripted user unchecks
// packages, and the download run installs and ends the program; meanwhile what workers, the process killer
// and background setups hand to the user-interface thread is run. Every step is printed. A fixture for the end-to-end
// test and the update demo; questions go to whatever handler the caller installed (vdScriptedQuestions.h).
#pragma once

#include <chrono>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "installer/PackageModel.h"
#include "installer/update/DownloadRun.h"
#include "installer/update/UpdateSession.h"
#include "tools/updaterun/HeadlessRunHost.h"

namespace vd::test {

struct THeadlessUpdateOptions {
  std::filesystem::path programFolder;  // the installation; the platform's program folder must be the same
  std::vector<std::string> arguments;   // the installer's command line, as the client passes it
  std::vector<std::string> uncheck;     // packages (ids) the user unchecks on the packages page
  bool formVisible = true;              // false: a background run asks from the notification area
  std::uintptr_t hintAnswer = 1;        // the answer to that question (0 ends the program)
  std::function<void()> whileHintWaits;      // what happens before the person answers it (nothing: answered at once)
  std::chrono::milliseconds timeout{60000};  // the longest wait for the run to end the program
  std::chrono::milliseconds pageTime{0};     // how long the user reads the packages page before Download
  std::function<void()> whilePageShows;      // what happens meanwhile (the tree is built, the lock not taken)
  TDownloadRunHooks hooks;              // program starts are printed, then handed to hooks.actions.startProgram
  IInstallerIntegration* integration = nullptr;  // nil: the integration subsystem's own
};

class THeadlessUpdate {
 public:
  THeadlessUpdate(THeadlessUpdateOptions options, std::ostream& out);
  ~THeadlessUpdate();
  THeadlessUpdate(const THeadlessUpdate&) = delete;
  THeadlessUpdate& operator=(const THeadlessUpdate&) = delete;

  // The road of `update`: fetch the version list, let the user choose, download and install (with
  // `continue`: install what is downloaded at once), then wait until the program would end or nothing is
  // left to wait for. False when the version list could not be fetched (a background run then goes on to the
  // main run as the program does, which ends it).
  bool run();
  // Fetches the version list (the tree is built from it) and waits for it; whether it came.
  bool fetchVersionInformation();
  // The user presses Download/Install again on the installation page, then the wait as above.
  void downloadAndInstallAgain();
  // Runs what is handed to the user-interface thread until the program ends, or until no step of the
  // session runs or waits (for the server, the installation, the client, a background setup), or the
  // time-out. An error that ended a step is raised here.
  void waitForTheEnd();

  // The download list's rows as the installation page shows them: name, target, status text.
  std::vector<std::string> rowTexts() const;
  void printRows();

  const TDownloadRunSettings& settings() const { return session_->run()->settings(); }
  TUpdateSession& session() { return *session_; }
  TPackageModel& model() { return *session_->model(); }
  THeadlessRunHost& host() { return *host_; }
  TDownloadRun& downloadRun() { return *session_->run(); }
  // The program's exit code for the run so far.
  int exitCode() const { return session_->exitCode(); }

 private:
  // Where a step's end goes: an error is kept for waitForTheEnd.
  TUpdateSession::TStepDone stepEnded();

  THeadlessUpdateOptions options_;
  std::ostream& out_;
  std::exception_ptr failure_;
  std::unique_ptr<TUpdateSession> session_;
  std::unique_ptr<THeadlessRunHost> host_;
};

}  // namespace vd::test
