// The installer's main window on a version list of 100,000 files, as a background update that shows its
// window runs it: the framework's downloader against the loopback QERN test server (plain line), the list
// fetched, the package tree and the download list built, the downloads started. Measured from the moment the
// list has arrived (the client's "QUIT" after "getVersionsXML", as the server saw it) to the first "DOWNLOAD"
// the server receives ("first_download_s"), and the longest time the window went without painting in that
// span ("longest_paint_gap_ms") while a timer asks it to repaint every 10 ms. Goals: the first download within
// 3 s, a paint at least every 250 ms. Two shapes of the same number of rows: one package of 100,000 files, and
// 100,000 packages of one file each (a tree of as many rows). Runs offscreen in a sandbox of its own
// (VENDALORE_ROOT); the server has no package, so every download fails, and the run is stopped after the first.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QEvent>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "bench/BenchApplication.h"
#include "bench/BenchSandbox.h"
#include "installer/CompanyConnections.h"
#include "installer/ui/VendaloreUpdater.h"
#include "lib/common/WideRegistry.h"
#include "lib/common/ui/vdQtDispatcher.h"
#include "lib/common/vdQuestionHandler.h"
#include "lib/common/vdScriptedQuestions.h"
#include "platform/Registry.h"
#include "platform/SpecialFolders.h"
#include "qern/src/QERNInit.h"
#include "tools/qernserver/QernTestServer.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The run's sandbox, with the offscreen application, the framework and the Qt dispatcher the window needs.
const fs::path& windowRoot() {
  static const TBenchSandbox sandbox;
  static const bool started = [] {
    ensureBenchApplication("bench_updaterwindow");
    vd::QERNInit("Vendalore");
    vd::installQtDispatcher();
    return true;
  }();
  (void)started;
  return sandbox.root();
}

// `packages` packages of `filesEach` files each; every file names a package file of its own.
std::string versionList(int packages, int filesEach) {
  std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<versions>\n";
  int file = 0;
  for (int p = 0; p < packages; ++p) {
    xml += "<package id=\"p" + std::to_string(p) + "\" default=\"T\"><name>Package " + std::to_string(p) + "</name>\n";
    for (int f = 0; f < filesEach; ++f, ++file) {
      xml += "<file name=\"data\\f" + std::to_string(file) + ".dat\" required=\"1.0\" packSize=\"2048\"/>\n";
    }
    xml += "</package>\n";
  }
  return xml + "</versions>\n";
}

// Watches the server's records from a thread of its own: when the version list's line said "QUIT" and when
// the first "DOWNLOAD" came.
class TServerWatch {
 public:
  explicit TServerWatch(vd::test::QernTestServer& server)
      : thread_([this, &server] {
          while (!stop_) {
            const std::vector<std::string> names = server.commandNames();
            const auto list = std::find(names.begin(), names.end(), "getVersionsXML");
            if (list != names.end() && arrived_.load() == Clock::time_point() &&
                std::find(list, names.end(), "QUIT") != names.end()) {
              arrived_ = Clock::now();
            }
            if (std::find(names.begin(), names.end(), "DOWNLOAD") != names.end()) {
              firstDownload_ = Clock::now();
              return;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(500));
          }
        }) {}
  ~TServerWatch() {
    stop_ = true;
    thread_.join();
  }
  Clock::time_point arrived() const { return arrived_; }
  Clock::time_point firstDownload() const { return firstDownload_; }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<Clock::time_point> arrived_{};
  std::atomic<Clock::time_point> firstDownload_{};
  std::thread thread_;
};

// The times the window painted.
class TPaintLog : public QObject {
 public:
  explicit TPaintLog(QWidget& window) : window_(window) { window_.installEventFilter(this); }
  ~TPaintLog() override { window_.removeEventFilter(this); }
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == &window_ && event->type() == QEvent::Paint) paints.push_back(Clock::now());
    return false;
  }
  // The longest span between paints inside [from, to], its ends counting as paints.
  std::chrono::duration<double, std::milli> longestGap(Clock::time_point from, Clock::time_point to) const {
    std::vector<Clock::time_point> marks{from};
    for (const Clock::time_point paint : paints) {
      if (paint > from && paint < to) marks.push_back(paint);
    }
    marks.push_back(to);
    Clock::duration longest{};
    for (size_t i = 1; i < marks.size(); ++i) longest = std::max(longest, marks[i] - marks[i - 1]);
    return longest;
  }
  std::vector<Clock::time_point> paints;

 private:
  QWidget& window_;
};

vd::TUpdaterServices benchServices() {
  vd::TUpdaterServices services;
  services.arguments = {"update", "background"};
  services.makeDownloader = nullptr;  // the framework's
  services.terminateApplication = [] {};
  services.shiftHeld = [] { return false; };
  services.outlookInstalled = [] { return false; };
  services.mediaProbes.windowsMediaLoadable = [] { return true; };
  services.mediaProbes.flashInstalled = [] { return true; };
  services.mediaProbes.isWin2K = [] { return false; };
  services.mediaProbes.isWinNT = [] { return true; };
  services.runHooks.actions.startProgram = [](const fs::path&, const std::vector<std::string>&) { return true; };
  services.runHooks.broadcastCloseRequest = [] {};
  return services;
}

// An older installation of every file the list names: each is looked at (its version read) when the list is.
void installOlderFiles(const fs::path& program, int files) {
  fs::create_directories(program / "data");
  for (int file = 0; file < files; ++file) {
    std::ofstream(program / "data" / ("f" + std::to_string(file) + ".dat"), std::ios::binary) << "older";
  }
}

struct TRunFigures {
  bool measured = false;
  double firstDownloadSeconds = 0;
  double longestGapMs = 0;
};

// One run of the window against the server, from its start to the first download, where it is stopped:
// every row is canceled and the program told to end; the form goes once the run has ended.
TRunFigures runWindowOnce(vd::test::QernTestServer& server) {
  TRunFigures figures;
  TServerWatch watch(server);
  vd::TVendaloreUpdater* form = vd::vdCreateForm<vd::TVendaloreUpdater>(benchServices());
  {
    form->show();
    TPaintLog paints(*form);
    QTimer repaint;
    QObject::connect(&repaint, &QTimer::timeout, form, [form] { form->update(); });
    repaint.start(10);
    // The run goes on in the event loop's turns, its workers' ends coming as events: the first download is
    // noticed, and the run stopped, from a timer. The loop sleeps until an event comes, as the program's does,
    // so that the workers (the version list's at the lowest priority) have the processor meanwhile.
    bool stopped = false;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, form, [&] {
      if (figures.measured || watch.firstDownload() == Clock::time_point()) return;
      figures.measured = true;
      repaint.stop();
      const Clock::time_point arrived = watch.arrived();
      const Clock::time_point started = watch.firstDownload();
      figures.firstDownloadSeconds = std::chrono::duration<double>(started - arrived).count();
      figures.longestGapMs = paints.longestGap(arrived, started).count();
      if (form->downloader() != nullptr) form->downloader()->stopAll();
      form->terminateApplication();
      stopped = true;
    });
    check.start(2);
    const Clock::time_point deadline = Clock::now() + std::chrono::minutes(10);
    while (!stopped && Clock::now() < deadline) {
      QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
  }
  delete form;
  QApplication::processEvents();
  return figures;
}

void BM_UpdaterWindowOnALargeList(benchmark::State& state) {
  const int packages = static_cast<int>(state.range(0));
  const int filesEach = static_cast<int>(state.range(1));
  const bool installed = state.range(2) != 0;
  const fs::path& root = windowRoot();

  vd::test::QernTestServerOptions options;
  options.users = {{"", ""}};  // the installer logs in without a user
  vd::test::QernTestServer server(options);
  server.start();
  server.setVersionsXml(versionList(packages, filesEach));

  auto questions = std::make_shared<vd::TScriptedQuestionHandler>();
  vd::TQuestionHandlerScope questionScope(questions);
  TRunFigures figures;
  int run = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // A fresh installation for every round: nothing downloaded, no list of a run before, no start history.
    const fs::path program = root / ("program-" + std::to_string(++run));
    fs::create_directories(program);
    vd::platform::setProgramFolder(program);
    vd::storeConnection(program, "Demo company", vd::test::QernTestServer::host(), std::to_string(server.port()),
                        "DEMO");
    if (installed) installOlderFiles(program, packages * filesEach);
    std::error_code ec;
    fs::remove(vd::getApplicationWorkingDir() / "versions.xml", ec);
    (void)vd::platform::RegKey::root(vd::platform::RegRoot::CurrentUser).deleteTree(u"Software\\Vendalore\\installer");
    {
      vd::TWideRegistry registry;
      if (registry.OpenKey(u"\\Software\\Vendalore\\login", true)) registry.WriteString(u"licenceReaded", u"1");
    }
    state.ResumeTiming();

    figures = runWindowOnce(server);

    state.PauseTiming();
    fs::remove_all(program, ec);
    state.ResumeTiming();
    if (!figures.measured) {
      state.SkipWithError("no download started within ten minutes");
      break;
    }
  }
  server.stop();
  state.counters["first_download_s"] = figures.firstDownloadSeconds;
  state.counters["longest_paint_gap_ms"] = figures.longestGapMs;
}

BENCHMARK(BM_UpdaterWindowOnALargeList)
    ->ArgNames({"packages", "files_each", "installed"})
    ->Args({1, 100000, 0})
    ->Args({100000, 1, 0})
    ->Args({1, 100000, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

}  // namespace
