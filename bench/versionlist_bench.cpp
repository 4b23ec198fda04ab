// The way from a fetched version list to the download list, for one package of 10,000 to 1,000,000 file
// entries: the check of the list, the package tree and the download rows (the framework's downloader behind
// the installer's adapter). The goal: a million entries read in under 10 s or refused. Lists up to
// kMaxVersionListFiles (100,000) are read; longer ones are refused by the check ("refused" 1), and the time
// is what the refusal took. Each size's list is written once, none of its files is installed, so every entry
// of a list that is read becomes a download row; "us_per_entry" stays flat across the sizes that are read
// when the cost grows linearly with the entries.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <system_error>

#include "bench/BenchSandbox.h"
#include "installer/PackageModel.h"
#include "installer/update/QERNVersionDownloadAdapter.h"
#include "platform/SpecialFolders.h"

namespace {

namespace fs = std::filesystem;

// The run's sandbox, with a program folder.
const fs::path& benchRoot() {
  static const TBenchSandbox sandbox;
  static const bool made = [] {
    fs::create_directories(sandbox.root() / "program");
    vd::platform::setProgramFolder(sandbox.root() / "program");
    return true;
  }();
  (void)made;
  return sandbox.root();
}

// The list's text: one package whose file entries each name a package file of their own.
void writeVersionList(const fs::path& file, int64_t entries) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<versions>\n<package id=\"data\" "
         "default=\"T\"><name>Data</name>\n";
  for (int64_t i = 0; i < entries; ++i) {
    out << "<file name=\"d\\f" << i << "\" required=\"1.0\" packSize=\"9\"/>\n";
  }
  out << "</package>\n</versions>\n";
  if (!out) throw std::runtime_error("the version list could not be written");
}

void BM_VersionListToDownloadRows(benchmark::State& state) {
  const int64_t entries = state.range(0);
  const fs::path working = benchRoot() / ("working-" + std::to_string(entries));
  fs::create_directories(working);
  const fs::path list = working / vd::kVersionListFileName;
  writeVersionList(list, entries);

  vd::TPackageContext context;
  context.programFolder = benchRoot() / "program";
  context.firstInstallation = true;
  size_t rows = 0;
  bool refused = false;
  const auto started = std::chrono::steady_clock::now();
  for (auto _ : state) {
    vd::TQERNVersionDownloadAdapter downloader;
    vd::TPackageModel model(context, working, &downloader);
    std::string reason;
    // A list over the limit ends here, as a fetched one does in the run.
    refused = !vd::checkVersionList(list, reason);
    if (refused) continue;
    model.reloadTree();
    rows = downloader.entries().size();
    benchmark::DoNotOptimize(rows);
  }
  if (!refused && rows != static_cast<size_t>(entries)) state.SkipWithError("not every entry became a download row");
  state.counters["refused"] = refused ? 1 : 0;
  state.counters["us_per_entry"] =
      std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - started).count() /
      static_cast<double>(state.iterations() * entries);
}

BENCHMARK(BM_VersionListToDownloadRows)
    ->Arg(10000)
    ->Arg(30000)
    ->Arg(100000)
    ->Arg(300000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace
