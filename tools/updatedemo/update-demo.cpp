// vendalore-update-demo: one update of an older Vendalore installation, as the client starts it with
// `update`, run by the installer's engine with nobody at the screen. Everything happens in a fresh folder
// under the system's temporary folder: the older installation (its client running), "connections.xml", and
// the loopback QERN test server (TLS on an odd port, with a test CA made for the run) that serves the
// version list and the sample packages. The engine fetches the list, builds the package tree, downloads the
// packages with their SHA-1 check, closes the running client (answering its question as an unattended user
// would: yes), unpacks and places the files, removes the package the user unchecked and restarts the client
// with its arguments. Each step is printed, then a summary that checks the result; the exit code is 0 when
// every check holds.

#include <chrono>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "installer/package/vdufPackage.h"
#include "installer/update/DownloadRun.h"
#include "lib/common/vdScriptedQuestions.h"
#include "platform/Sandbox.h"
#include "platform/SpecialFolders.h"
#include "platform/StopSignals.h"
#include "qern/src/QERNInit.h"
#include "qern/src/QERNVersionDownloader.h"
#include "tools/updaterun/HeadlessUpdate.h"
#include "tools/updaterun/StubProcess.h"
#include "tools/updaterun/UpdateScenario.h"
#include "tools/vdufbuilder/VdufBuilder.h"

namespace {

namespace fs = std::filesystem;
using namespace vd;
using namespace vd::test;

const char kUsage[] =
    "usage: vendalore-update-demo [--keep]\n"
    "\n"
    "Runs one update of an older Vendalore installation against the bundled QERN test server and sample\n"
    "packages, in a fresh folder under the temporary folder, and prints every step. --keep leaves the\n"
    "folder for a look afterwards.\n";

void printFolder(const fs::path& folder) {
  std::map<std::string, std::uintmax_t> files;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->is_regular_file(ec)) files[it->path().lexically_relative(folder).string()] = it->file_size(ec);
  }
  for (const auto& [name, size] : files) std::cout << "    " << name << " (" << size << " bytes)\n";
}

class TSummary {
 public:
  void check(bool holds, const std::string& what) {
    std::cout << (holds ? "  ok      " : "  FAILED  ") << what << "\n";
    failures_ += holds ? 0 : 1;
  }
  int failures() const { return failures_; }

 private:
  int failures_ = 0;
};

bool holds(const fs::path& file, const std::string& bytes) {
  std::error_code ec;
  return fs::is_regular_file(file, ec) && readBinaryFile(file) == bytes;
}

bool isThere(const fs::path& file) {
  std::error_code ec;
  return fs::exists(file, ec);
}

int runDemo(const fs::path& root) {
  const auto started = std::chrono::steady_clock::now();
  QERNInit("Vendalore");
  TUpdateScenario scenario(root / "update");
  scenario.start();
  const fs::path program = scenario.programFolder();
  platform::setProgramFolder(program);
  // The client that asks for the update is still running: a stand-in program at the client's path.
  TStubProcess olderClient(scenario.installedPath(kClientFileName));

  std::cout << "== The older installation in " << program.string() << "\n";
  printFolder(program);
  std::cout << "== The server: QERN test server on " << TUpdateScenario::kHost << ":" << scenario.port()
            << " (TLS; certificates of a test CA made for this run)\n";
  for (const TSamplePackage& package : scenario.packages) {
    for (const TSampleFile& file : package.files) {
      std::cout << "    " << package.name << ": " << file.target << " version " << file.version << ", package "
                << packageFileNameOf(file.packageName(), file.version) << " (" << scenario.packageBytes(file).size()
                << " bytes)\n";
    }
  }


  std::cout << "== The older client is running (process " << olderClient.pid() << ")\n";

  // The answers of a user who lets the update do its work.
  auto answers = std::make_shared<TScriptedQuestionHandler>();
  answers->answer("installer.closeClient", mrYes)
      .answer("installer.fileLocked", mrYes)
      .answer("installer.closeApplication", mrYes)
      .answer("installer.officeRunning", mrOk)
      .answerDefault("installer.connectionError")
      .answerDefault("installer.clientStillRunning");
  TQuestionHandlerScope questions(std::make_shared<TPrintingQuestionHandler>(answers, std::cout));

  THeadlessUpdateOptions options;
  options.programFolder = program;
  options.arguments = {"update",        "host=" + std::string(TUpdateScenario::kHost),
                       "port=" + std::to_string(scenario.port()), "db=" + std::string(TUpdateScenario::kDatabase),
                       "sender=Vendalore.exe", "param=/session=`Demo company` /user=anna"};
  options.uncheck = {"oldplugin"};
  std::cout << "== The update\n";
  THeadlessUpdate update(options, std::cout);
  const bool fetched = update.run();
  const std::string parameters = update.settings().clientParameters;

  std::cout << "== Summary\n";
  TSummary summary;
  summary.check(fetched, "the version list came over TLS and the package tree was built");
  for (const TSamplePackage& package : scenario.packages) {
    for (const TSampleFile& file : package.files) {
      const fs::path placed = scenario.installedPath(file.target);
      if (package.id == "oldplugin") {
        summary.check(!isThere(placed), "removed (unchecked by the user): " + file.target);
      } else if (package.id == "tools") {
        summary.check(holds(placed, file.content), "current already, left alone: " + file.target);
      } else {
        summary.check(holds(placed, file.content), "placed byte for byte: " + file.target);
        for (const auto& [target, bytes] : file.moreEntries) {
          summary.check(holds(scenario.installedPath(target), bytes), "placed byte for byte: " + target);
        }
      }
    }
  }
  for (const auto& [target, bytes] : scenario.otherFiles) {
    if (target.starts_with("languages")) {
      summary.check(!isThere(scenario.installedPath(target)), "compiled language file reset: " + target);
    } else {
      summary.check(holds(scenario.installedPath(target), bytes), "not in the version list, left alone: " + target);
    }
  }
  summary.check(isThere(scenario.outsideFile()), "a name leading out of the program folder was refused");
  bool packagesLeft = false;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(autoUpdaterFolder(), ec), end; !ec && it != end; it.increment(ec)) {
    packagesLeft = packagesLeft || it->is_regular_file(ec);
  }
  summary.check(!packagesLeft, "no package file (\".vduf\" or \".part\") is left in autoUpdater");
  summary.check(olderClient.waitForEnd(5000), "the older client was ended after the question");
  const auto arguments = TUpdateScenario::waitForRecord(scenario.clientRecord(), std::chrono::seconds(5));
  std::string shown;
  for (const std::string& argument : arguments.value_or(std::vector<std::string>{})) shown += " [" + argument + "]";
  summary.check(arguments && *arguments == splitParameters(parameters),
                "the new client was started with its arguments:" + shown);
  int sessions = 0;
  bool allTls = true;
  for (const QernSessionRecord& session : scenario.server().sessions()) {
    ++sessions;
    allTls = allTls && session.tls && session.tlsError.empty();
  }
  summary.check(allTls, "every one of the " + std::to_string(sessions) + " connections to the server used TLS");
  summary.check(update.host().terminated(), "the installer ended after the installation");
  summary.check(update.exitCode() == kExitSucceeded,
                "the installer's exit code: " + std::to_string(update.exitCode()) + " (0: updated)");

  const auto elapsed =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
  std::cout << (summary.failures() == 0 ? "The update succeeded" : "The update FAILED") << " in "
            << elapsed.count() << " ms";
  if (summary.failures() != 0) std::cout << " (" << summary.failures() << " checks failed)";
  std::cout << ".\n";
  return summary.failures() == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::cout.setf(std::ios::unitbuf);  // each step shows as it happens, also through a pipe
  bool keep = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--keep") == 0) {
      keep = true;
    } else if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::cout << kUsage;
      return 0;
    } else {
      std::cerr << "vendalore-update-demo: unknown argument \"" << argv[i] << "\"\n" << kUsage;
      return 2;
    }
  }
  std::unique_ptr<platform::TDemoSandbox> sandbox;
  try {
    sandbox = std::make_unique<platform::TDemoSandbox>("vendalore-update-demo", keep);
  } catch (const std::exception& error) {
    std::cerr << "vendalore-update-demo: " << error.what() << "\n";
    return 2;
  }
  const fs::path& root = sandbox->root();

  // The demonstration runs in a process of its own that this one guards: however it ends (Ctrl+C, SIGTERM, a
  // crash or its own end), every process it started ends, and only then does the folder go (it holds the test
  // CA's private keys), when nothing writes there any more.
  return platform::runGuarded([&] {
    int code = 2;
    try {
      code = runDemo(root);
    } catch (const std::exception& error) {
      std::cerr << "vendalore-update-demo: " << error.what() << "\n";
    }
    return code;
  });
}
