// The HTML tokenizer against libxml2's HTML parser (htmlReadMemory) on the same 10 MB page, side by side in
// one run. The goal: the tokenizer at least as fast as libxml2. The page is the real documentation pages of
// the tokenizer's tests, repeated. BM_HtmlReader_Ratio times, in turns inside each iteration, libxml2
// parsing the UTF-8 bytes into its tree, our reading of the same bytes (UTF-8 to UTF-16, then the
// tokenizer with handlers that look at every tag, attribute and text run), and the tokenizer alone on the
// UTF-16 text, libxml2 first in one iteration and last in the next; the counters "ratio" and
// "ratio_tokenizer" are libxml2's time over ours (above 1: ours is faster).
#include <benchmark/benchmark.h>
#include <libxml/HTMLparser.h>
#include <libxml/parser.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

#include "lib/text/htmlReader.h"
#include "platform/CodePage.h"
#include "bench/SamplePages.h"

namespace {

constexpr size_t kPageSize = size_t{10} << 20;

const std::string& page() {
  static const std::string instance = vd::bench::makeSamplePage(kPageSize);
  return instance;
}


using vd::bench::parseWithLibxml2;

// Handlers that touch what a reader of the page would: every tag, attribute value and text run.
struct Counting {
  vd::THTMLParser parser;
  int64_t tags = 0;
  int64_t characters = 0;

  Counting() {
    parser.OnTag = [this](vd::THTMLParser&, const vd::THTMLTagStruct& tag,
                          std::unique_ptr<vd::THTMLAttributeList>& attributes) {
      tags += tag.tag;
      for (int i = 0; attributes && i < attributes->Count(); ++i) {
        characters += static_cast<int64_t>(attributes->Get(i).value.text.size());
      }
    };
    parser.OnText = [this](vd::THTMLParser&, std::unique_ptr<vd::THTMLTextData>& text) { characters += text->Count(); };
    parser.OnScript = [this](vd::THTMLParser&, std::u16string_view content, std::unique_ptr<vd::THTMLAttributeList>&) {
      characters += static_cast<int64_t>(content.size());
    };
    parser.OnStyle = [this](vd::THTMLParser&, std::u16string_view content) {
      characters += static_cast<int64_t>(content.size());
    };
  }
};

void BM_HtmlReader_Ratio(benchmark::State& state) {
  const std::string& bytes = page();
  const std::u16string text = vd::platform::toWide(bytes, vd::platform::CP_UTF8);
  xmlSetGenericErrorFunc(nullptr, vd::bench::silentLibxml2);
  Counting counting;
  using Clock = std::chrono::steady_clock;
  Clock::duration libxml2{};
  Clock::duration ours{};
  Clock::duration tokenizer{};
  bool libxml2First = true;
  for (auto _ : state) {
    // Whichever runs right after libxml2 has freed its tree finds a busier heap; the turns alternate.
    if (libxml2First) {
      const auto t0 = Clock::now();
      parseWithLibxml2(bytes);
      libxml2 += Clock::now() - t0;
    }
    const auto t1 = Clock::now();
    if (!counting.parser.Parse(vd::platform::toWide(bytes, vd::platform::CP_UTF8))) state.SkipWithError("parse");
    const auto t2 = Clock::now();
    if (!counting.parser.Parse(text)) state.SkipWithError("parse");
    const auto t3 = Clock::now();
    if (!libxml2First) {
      parseWithLibxml2(bytes);
      libxml2 += Clock::now() - t3;
    }
    ours += t2 - t1;
    tokenizer += t3 - t2;
    libxml2First = !libxml2First;
  }
  const auto seconds = [](Clock::duration d) { return std::chrono::duration<double>(d).count(); };
  state.counters["ratio"] = seconds(libxml2) / seconds(ours);
  state.counters["ratio_tokenizer"] = seconds(libxml2) / seconds(tokenizer);
  const double megabytes = static_cast<double>(bytes.size()) * static_cast<double>(state.iterations()) / 1e6;
  state.counters["libxml2_MBps"] = megabytes / seconds(libxml2);
  state.counters["ours_MBps"] = megabytes / seconds(ours);
  state.counters["tokenizer_MBps"] = megabytes / seconds(tokenizer);
  benchmark::DoNotOptimize(counting.tags + counting.characters);
}
BENCHMARK(BM_HtmlReader_Ratio)->Unit(benchmark::kMillisecond)->MinTime(4);

void BM_HtmlReader_Libxml2(benchmark::State& state) {
  const std::string& bytes = page();
  xmlSetGenericErrorFunc(nullptr, vd::bench::silentLibxml2);
  for (auto _ : state) parseWithLibxml2(bytes);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes.size()));
}
BENCHMARK(BM_HtmlReader_Libxml2)->Unit(benchmark::kMillisecond);

void BM_HtmlReader_Tokenizer(benchmark::State& state) {
  const std::string& bytes = page();
  Counting counting;
  for (auto _ : state) {
    if (!counting.parser.Parse(vd::platform::toWide(bytes, vd::platform::CP_UTF8))) state.SkipWithError("parse");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes.size()));
  benchmark::DoNotOptimize(counting.tags + counting.characters);
}
BENCHMARK(BM_HtmlReader_Tokenizer)->Unit(benchmark::kMillisecond);

}  // namespace
