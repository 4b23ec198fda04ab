// The HTML document (THTMLDocument::Load: tokenizer, repaired tree, every text run's white-space mode from
// its element's computed style) against libxml2's HTML parser (htmlReadMemory, then xmlFreeDoc) on the same
// page, side by side in one run. Goals: at least as fast as libxml2 on a 25 MB page, peak memory at most
// twice libxml2's, and loading time linear in the page size from 5 to 50 MB.
//
// The page is the real documentation pages of the tokenizer's tests, whole (with their STYLE blocks),
// repeated up to the size. Both sides start from the same UTF-8 bytes: ours converts them to UTF-16 and
// loads the document, libxml2 parses them into its tree; both free what they built inside the timing.
//
// BM_HtmlDocument_Ratio/N: in turns inside each iteration (libxml2 first in one iteration, last in the
//   next): libxml2, THTMLDocument::Load on the page's UTF-16 text, and ours from the UTF-8 bytes (conversion
//   and Load). "ratio" is libxml2's time over Load's (above 1: ours is faster); "ratio_with_conversion"
//   counts the conversion to ours.
// BM_HtmlDocument_Scaling/N: ours on an N MB page; "MBps" stays flat when loading is linear.
// Both come twice: with the allocator as it is, and with a warm heap (see keepHeapWarm).
// BM_HtmlDocument_PeakMemory/N: each side loads the N MB page in a fresh process of this program; "peak_MB"
//   is how far the process's resident high-water mark rose above what it held before (the page's bytes);
//   "heap_MB" is what malloc holds once the document is built (mallinfo2), the document's own size.
#include <benchmark/benchmark.h>
#include <libxml/HTMLparser.h>
#include <libxml/parser.h>
#include <malloc.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/FreshProcess.h"
#include "bench/SamplePages.h"
#include "lib/text/htmlDocument.h"
#include "platform/CodePage.h"

namespace {

constexpr size_t kMB = size_t{1} << 20;
constexpr const char* kChildVariable = "VD_HTMLDOCUMENT_BENCH_CHILD";

const std::string& page(size_t megabytes) {
  static std::map<size_t, std::string> pages;
  auto found = pages.find(megabytes);
  if (found == pages.end()) found = pages.emplace(megabytes, vd::bench::makeSamplePage(megabytes * kMB)).first;
  return found->second;
}


using vd::bench::parseWithLibxml2;

int64_t loadOurs(const std::string& bytes) {
  vd::THTMLDocument document;
  document.Load(vd::platform::toWide(bytes, vd::platform::CP_UTF8));
  return document.Count();
}

// The second argument of the timed benchmarks: 1 keeps the heap warm. Memory touched for the first time
// costs a page fault; on some virtual machines that is 50 us a page and more, which then decides every
// figure, for libxml2 as for ours. With a warm heap malloc neither maps nor trims memory, so after a first
// round each side reuses memory it has touched before, and the figures are the parsers' own. The setting
// stays for the rest of the run; these benchmarks come after the cold ones.
void keepHeapWarm(const benchmark::State& state) {
  if (state.range(1) == 0) return;
  mallopt(M_MMAP_MAX, 0);
  mallopt(M_TRIM_THRESHOLD, std::numeric_limits<int>::max());
}

using Clock = std::chrono::steady_clock;
double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

void BM_HtmlDocument_Ratio(benchmark::State& state) {
  const std::string& bytes = page(static_cast<size_t>(state.range(0)));
  const std::u16string text = vd::platform::toWide(bytes, vd::platform::CP_UTF8);
  xmlSetGenericErrorFunc(nullptr, vd::bench::silentLibxml2);
  keepHeapWarm(state);
  if (state.range(1) != 0) {
    parseWithLibxml2(bytes);
    loadOurs(bytes);
  }
  Clock::duration libxml2{};
  Clock::duration load{};
  Clock::duration total{};
  int64_t items = 0;
  bool libxml2First = true;
  for (auto _ : state) {
    // Whichever runs right after libxml2 has freed its tree finds a busier heap; the turns alternate.
    if (libxml2First) {
      const auto t0 = Clock::now();
      parseWithLibxml2(bytes);
      libxml2 += Clock::now() - t0;
    }
    const auto t1 = Clock::now();
    {
      vd::THTMLDocument document;
      document.Load(std::u16string_view(text));
      items = document.Count();
    }
    const auto t2 = Clock::now();
    items = loadOurs(bytes);
    const auto t3 = Clock::now();
    if (!libxml2First) {
      parseWithLibxml2(bytes);
      libxml2 += Clock::now() - t3;
    }
    load += t2 - t1;
    total += t3 - t2;
    libxml2First = !libxml2First;
  }
  // ratio: THTMLDocument::Load on the UTF-16 text; ratio_with_conversion: the UTF-8 bytes converted first.
  state.counters["ratio"] = seconds(libxml2) / seconds(load);
  state.counters["ratio_with_conversion"] = seconds(libxml2) / seconds(total);
  const double megabytes = static_cast<double>(bytes.size()) * static_cast<double>(state.iterations()) / 1e6;
  state.counters["libxml2_MBps"] = megabytes / seconds(libxml2);
  state.counters["load_MBps"] = megabytes / seconds(load);
  state.counters["with_conversion_MBps"] = megabytes / seconds(total);
  state.counters["items"] = static_cast<double>(items);
}
BENCHMARK(BM_HtmlDocument_Ratio)
    ->ArgsProduct({{5, 25}, {0}})
    ->ArgNames({"MB", "warm"})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(4)
    ->UseRealTime();

void BM_HtmlDocument_Scaling(benchmark::State& state) {
  const std::string& bytes = page(static_cast<size_t>(state.range(0)));
  keepHeapWarm(state);
  if (state.range(1) != 0) loadOurs(bytes);
  int64_t items = 0;
  for (auto _ : state) items = loadOurs(bytes);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes.size()));
  state.counters["MBps"] = benchmark::Counter(static_cast<double>(bytes.size()) / 1e6,
                                              benchmark::Counter::kIsIterationInvariantRate);
  state.counters["items"] = static_cast<double>(items);
}
BENCHMARK(BM_HtmlDocument_Scaling)
    ->ArgsProduct({{5, 10, 25, 50}, {0}})
    ->ArgNames({"MB", "warm"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_HtmlDocument_Ratio)
    ->ArgsProduct({{5, 25}, {1}})
    ->ArgNames({"MB", "warm"})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(4)
    ->UseRealTime();
BENCHMARK(BM_HtmlDocument_Scaling)
    ->ArgsProduct({{5, 10, 25, 50}, {1}})
    ->ArgNames({"MB", "warm"})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2)
    ->UseRealTime();

// ---- Peak memory, measured in a process of its own ----

int64_t statusKilobytes(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const std::string prefix = std::string(field) + ":";
  while (std::getline(in, line)) {
    if (line.compare(0, prefix.size(), prefix) == 0) return std::strtoll(line.c_str() + prefix.size(), nullptr, 10);
  }
  return -1;
}

int64_t heapInUse() {
  const struct mallinfo2 info = mallinfo2();
  return static_cast<int64_t>(info.uordblks + info.hblkhd);
}

// The child: builds the page, forgets the high-water mark, loads and reports "peak heap" in bytes.
[[noreturn]] void runChild(const char* request) {
  const std::string side(request, std::strchr(request, ':'));
  const size_t megabytes = std::strtoull(std::strchr(request, ':') + 1, nullptr, 10);
  const std::string bytes = vd::bench::makeSamplePage(megabytes * kMB);
  xmlSetGenericErrorFunc(nullptr, vd::bench::silentLibxml2);
  malloc_trim(0);
  {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";  // the high-water mark starts again from the resident size
  }
  const int64_t before = statusKilobytes("VmRSS");
  const int64_t heapBefore = heapInUse();
  int64_t heap = 0;
  if (side == "ours") {
    vd::THTMLDocument document;
    document.Load(vd::platform::toWide(bytes, vd::platform::CP_UTF8));
    heap = heapInUse() - heapBefore;
  } else {
    htmlDocPtr document = htmlReadMemory(bytes.data(), static_cast<int>(bytes.size()), nullptr, "UTF-8",
                                         HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING |
                                             HTML_PARSE_NONET);
    heap = heapInUse() - heapBefore;
    xmlFreeDoc(document);
  }
  const int64_t peak = statusKilobytes("VmHWM") - before;
  std::printf("%lld %lld\n", static_cast<long long>(peak * 1024), static_cast<long long>(heap));
  std::fflush(stdout);
  std::_Exit(0);
}

// Runs the child for one side; false when it could not be run.
bool measureInChild(const std::string& side, size_t megabytes, double& peakMB, double& heapMB) {
  std::string answer;
  if (!vd::bench::runFreshProcess(kChildVariable, side + ":" + std::to_string(megabytes), answer)) return false;
  long long peak = 0;
  long long heap = 0;
  if (std::sscanf(answer.c_str(), "%lld %lld", &peak, &heap) != 2) return false;
  peakMB = static_cast<double>(peak) / 1e6;
  heapMB = static_cast<double>(heap) / 1e6;
  return true;
}

void BM_HtmlDocument_PeakMemory(benchmark::State& state) {
  const size_t megabytes = static_cast<size_t>(state.range(0));
  double oursPeak = 0, oursHeap = 0, libxml2Peak = 0, libxml2Heap = 0;
  for (auto _ : state) {
    if (!measureInChild("ours", megabytes, oursPeak, oursHeap) ||
        !measureInChild("libxml2", megabytes, libxml2Peak, libxml2Heap)) {
      state.SkipWithError("the measuring process failed");
      return;
    }
  }
  state.counters["ours_peak_MB"] = oursPeak;
  state.counters["libxml2_peak_MB"] = libxml2Peak;
  state.counters["peak_ratio"] = oursPeak / libxml2Peak;
  state.counters["ours_heap_MB"] = oursHeap;
  state.counters["libxml2_heap_MB"] = libxml2Heap;
}
BENCHMARK(BM_HtmlDocument_PeakMemory)->Arg(5)->Arg(25)->Arg(50)->Iterations(1)->Unit(benchmark::kMillisecond);

// Before the benchmark's main: a process started to measure one side does that and ends.
struct ChildRunner {
  ChildRunner() {
    if (const char* request = std::getenv(kChildVariable); request != nullptr && std::strchr(request, ':')) {
      runChild(request);
    }
  }
} childRunner;

}  // namespace
