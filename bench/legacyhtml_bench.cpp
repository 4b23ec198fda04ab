// The legacy HTML import's tokenizer against libxml2's HTML parser (htmlReadMemory) on the same 10 MB page,
// side by side in one run. The goal: the tokenizer at least as fast as libxml2. The page is the real
// documentation pages of the text library's HTML tests, repeated. BM_LegacyHtml_Ratio times, in turns
// inside each iteration, libxml2 parsing the UTF-8 bytes into its tree, our reading of the same bytes
// (UTF-8 to UTF-16, then the tokenizer with handlers that look at every tag, attribute and text run), and
// the tokenizer alone on the UTF-16 text; the counters "ratio" and "ratio_tokenizer" are libxml2's time
// over ours (above 1: ours is faster).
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

#include "lib/richview/html/old_htmlReader.h"
#include "platform/CodePage.h"
#include "bench/SamplePages.h"

namespace {

constexpr size_t kPageSize = size_t{10} << 20;

const std::string& page() {
  static const std::string instance = vd::bench::makeSamplePage(kPageSize);
  return instance;
}


using vd::bench::parseWithLibxml2;

// Handlers that touch what the filler would: every tag, attribute value and text line.
struct Counting {
  vd::oldhtml::TFixedFontService fonts;
  vd::oldhtml::TStyleList sheet{fonts};
  vd::oldhtml::THTMLParser parser{&sheet, false};
  int64_t tags = 0;
  int64_t characters = 0;

  Counting() {
    parser.OnTag = [this](vd::oldhtml::THTMLParser&, const vd::oldhtml::THTMLTagStruct& tag,
                          const vd::oldhtml::TTagAttributeList& attributes) {
      tags += tag.symbol;
      for (int i = 0; i < attributes.Count(); ++i)
        characters += static_cast<int64_t>(attributes.Item(i).value.size());
    };
    parser.OnText = [this](vd::oldhtml::THTMLParser&, const std::vector<std::u16string>& lines) {
      for (const auto& line : lines) characters += static_cast<int64_t>(line.size());
    };
  }
  bool parse(const std::u16string& text) {
    std::unique_ptr<vd::oldhtml::THTMLPartialParser> state;
    return parser.Parse(text, state);
  }
};

void BM_LegacyHtml_Ratio(benchmark::State& state) {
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
    if (libxml2First) {
      const auto t0 = Clock::now();
      parseWithLibxml2(bytes);
      libxml2 += Clock::now() - t0;
    }
    const auto t1 = Clock::now();
    if (!counting.parse(vd::platform::toWide(bytes, vd::platform::CP_UTF8))) state.SkipWithError("parse");
    const auto t2 = Clock::now();
    if (!counting.parse(text)) state.SkipWithError("parse");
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
BENCHMARK(BM_LegacyHtml_Ratio)->Unit(benchmark::kMillisecond)->MinTime(4);

void BM_LegacyHtml_Tokenizer(benchmark::State& state) {
  const std::string& bytes = page();
  const std::u16string text = vd::platform::toWide(bytes, vd::platform::CP_UTF8);
  Counting counting;
  for (auto _ : state)
    if (!counting.parse(text)) state.SkipWithError("parse");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes.size()));
  benchmark::DoNotOptimize(counting.tags + counting.characters);
}
BENCHMARK(BM_LegacyHtml_Tokenizer)->Unit(benchmark::kMillisecond);

}  // namespace
