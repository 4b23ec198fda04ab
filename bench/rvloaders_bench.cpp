// Plain text through the rich-view loaders into a read-only view: a generated text of mixed Latin, Hebrew,
// digits and web addresses, 1 MB to 20 MB, loaded with loadFromStream as a program's view would load a file.
// Reports the time per run, MB/s and the process's peak resident memory (VmHWM) after the runs, against the
// file size. Goal: linear time; the 20 MB file loads.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "lib/common/vdStreams.h"
#include "lib/richview/style/vdRVStyle.h"
#include "lib/richview/engine/ui/RichView.h"
#include "lib/richview/vdRVLoaders.h"

namespace {

using namespace vd;

void ensureApplication() {
  static QApplication* app = [] {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "rvloaders_bench";
    static char* argv[] = {name, nullptr};
    return new QApplication(argc, argv);
  }();
  (void)app;
}

// UTF-8 text of about `bytes` bytes in lines of 40 to 160 characters.
std::string sampleText(size_t bytes) {
  static const char* const words[] = {"invoice", "order", "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D", "2024", "client",
                                      "http://vendalore.example/item?id=17", "plan", "\xD7\x9E\xD7\xA9\xD7\x99\xD7\x9E\xD7\x94",
                                      "task", "mail@vendalore.example", "delivery", "42.5%"};
  std::string text;
  text.reserve(bytes + 200);
  unsigned seed = 12345;
  size_t line = 0;
  while (text.size() < bytes) {
    seed = seed * 1103515245u + 12345u;
    text += words[(seed >> 16) % std::size(words)];
    line += 8;
    if (line > 40 + (seed >> 8) % 120) {
      text += "\r\n";
      line = 0;
    } else {
      text += ' ';
    }
  }
  return text;
}

long peakResidentKiB() {
  std::ifstream status("/proc/self/status");
  std::string key;
  while (status >> key) {
    if (key == "VmHWM:") {
      long kib = 0;
      status >> kib;
      return kib;
    }
    status.ignore(1 << 12, '\n');
  }
  return 0;
}

void BM_LoadPlainText(benchmark::State& state) {
  ensureApplication();
  const std::string text = sampleText(static_cast<size_t>(state.range(0)) << 20);
  for (auto _ : state) {
    TRichView view;
    view.SetStyle(new TvdRichMemoRVStyle(), true);
    TStringStream stream(text);
    if (!TvdRichViewLoader::loadFromStream(stream, kRVEncodingUTF8, &view)) state.SkipWithError("load failed");
    benchmark::DoNotOptimize(view.ItemCount());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
  state.counters["file_MB"] = static_cast<double>(text.size()) / (1 << 20);
  state.counters["peak_RSS_MB"] = static_cast<double>(peakResidentKiB()) / 1024;
}
BENCHMARK(BM_LoadPlainText)->Arg(1)->Arg(5)->Arg(20)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
