// Package download throughput of the version downloader over loopback: a 64 MiB package from the test
// server through the pool's login, the "DOWNLOAD" exchange into the ".part" file, the SHA-1 check and the
// rename, with progress reports crossing to the waiting thread through the dispatcher. Plain and TLS lines.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

#include "lib/common/vdDispatcher.h"
#include "platform/SpecialFolders.h"
#include "qern/src/QERNInit.h"
#include "qern/src/QERNSocketConnector.h"
#include "qern/src/QERNVersionDownloader.h"
#include "tools/qernserver/QernTestCertificates.h"
#include "tools/qernserver/QernTestServer.h"

namespace {

namespace fs = std::filesystem;

// Times whole downloads, each pass fetching one package into the program folder and ending when
// the downloader's callback has run on this thread. One shared Setting holds the folder,
// certificates and content for both runs, while each run starts its own server and downloader.
// Clearing the old item and file and checking the new file's size stay outside the timed part.
constexpr std::size_t kPackageSize = std::size_t{64} << 20;

struct Setting {
  Setting() {
    // The process id keeps two runs at the same time out of each other's folder, which the
    // destructor deletes whole.
    folder = fs::temp_directory_path() / ("qern-download-bench-" + std::to_string(::getpid()));
    fs::create_directories(folder / "program");
    ::setenv("VENDALORE_ROOT", (folder / "root").c_str(), 1);
    vd::platform::setProgramFolder(folder / "program");
    vd::QERNInit("Vendalore");
    certificates = vd::test::makeQernTestCertificates(folder / "certs");
    vd::setQERNTrustedCAFile(certificates.caCertificate);
    content.resize(kPackageSize);
    // A xorshift state must not start at zero, or every byte would be zero. The fixed seed gives
    // the same content in each run.
    std::uint64_t x = 0x9E3779B97F4A7C15u;
    for (char& c : content) {
      x ^= x << 13;
      x ^= x >> 7;
      x ^= x << 17;
      c = static_cast<char>(x);
    }
  }
  ~Setting() {
    // With an error code remove_all reports a failed removal there instead of throwing out of the
    // destructor.
    std::error_code ignored;
    fs::remove_all(folder, ignored);
  }
  fs::path folder;
  vd::test::QernTestCertificates certificates;
  std::string content;
};

Setting& setting() {
  static Setting instance;
  return instance;
}

void BM_DownloadPackage64MiB(benchmark::State& state) {
  const bool tls = state.range(0) != 0;
  vd::test::QernTestServerOptions options;
  options.tls = tls;
  options.certificateFile = setting().certificates.serverCertificate;
  options.keyFile = setting().certificates.serverKey;
  options.users = {{"bench", "bench"}};
  // The largest length a 16-bit word can hold: 67108864 bytes make 1024 full chunks and a last one
  // of 1024 bytes.
  options.chunkSize = 65535;
  vd::test::QernTestServer server(options);
  server.addPackage("bench", "1", setting().content);
  server.start();

  vd::TQERNVersionDownloader downloader(nullptr);
  downloader.pool().setConnection("bench", "bench", "DB", vd::test::QernTestServer::host(),
                                  std::to_string(server.port()), new vd::TQERNConnectorSBSocket(nullptr), false);
  int reports = 0;
  downloader.setOnProgress([&](vd::TQERNVersionDownloader&, int, const vd::TQERNVersionDownloadList&, std::int64_t,
                               std::int64_t total) { reports += total > 0; });
  for (auto _ : state) {
    state.PauseTiming();
    downloader.clear();
    fs::path local = setting().folder / "program" / "autoUpdater" / "bench-1.vduf";
    // Returns false without throwing when the file is missing, as on the first pass.
    fs::remove(local);
    vd::TQERNVersionDownload& item = downloader.addDownload("Bench", "bench.dll", "bench", "1", "", 0, 0, false);
    state.ResumeTiming();
    // The user-interface thread runs the downloader's reports until its end comes.
    std::optional<bool> arrived;
    // Empty means still running, false ended with a failure, true complete.
    downloader.downloadAll([&](bool all) { arrived = all; });
    while (!arrived) vd::vdDispatcher().processPending(std::chrono::milliseconds(10));
    if (!*arrived) throw std::runtime_error("download failed: " + item.errorText());
    state.PauseTiming();
    if (fs::file_size(local) != kPackageSize) throw std::runtime_error("short file");
    // The timer must run again before the loop ends, since the library stops it there itself.
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(kPackageSize) * state.iterations());
  state.counters["reports_per_file"] = static_cast<double>(reports) / static_cast<double>(state.iterations());
  state.SetLabel(tls ? "TLS" : "plain");
}
// Wall time counts the work of other threads, which this thread's CPU time would miss.
BENCHMARK(BM_DownloadPackage64MiB)->Arg(0)->Arg(1)->Iterations(5)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
