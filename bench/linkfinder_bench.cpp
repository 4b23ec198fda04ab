// Speed of the link finder over about 10 MB of mixed UTF-16 text (prose in several scripts with web and
// mail addresses, view references and UNC paths), as the word wrapping and the loaders scan it. Goal: at
// least 100 MB/s on one core.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "lib/text/vdLinksHandler.h"

namespace {

// Builds the text both benchmarks scan. The generator's fixed seed makes every run produce the
// same text, so timings and link counts can be compared between runs.
std::u16string makeMixedText(size_t bytes) {
  const std::vector<std::u16string> words = {
      u"the",
      u"order",
      u"was",
      u"shipped",
      u"on",
      u"time.",
      u"Please",
      u"call",
      u"us:",
      u"tomorrow,",
      u"invoice",
      u"#12",
      u"total",
      u"3.50",
      u"\u05E9\u05DC\u05D5\u05DD",
      u"\u05D4\u05D6\u05DE\u05E0\u05D4",
      u"\u0437\u0430\u043A\u0430\u0437",
      u"\u0433\u043E\u0442\u043E\u0432.",
      u"caf\u00E9",
      u"na\u00EFve",
      u"e.g.",
      u"Mr.",
      u"10:30",
      u"a/b",
      u"C:",
      u"(see",
      u"below)",
      u"\u65E5\u672C\u8A9E",
  };
  const std::vector<std::u16string> links = {
      u"http://www.example.com/orders?id=42&view=full",
      u"www.vendalore-example.org/help.",
      u"sales@example.com",
      u"#INV-2041",
      u"\\\\fileserver\\shared\\reports",
      u"https://example.com/caf%C3%A9",
      u"mailto:john.doe@example.co.uk",
      u"ftp.example.net/pub/file.zip",
  };
  std::mt19937 random(12345);
  std::u16string text;
  // Two bytes per char16_t, so bytes / 2 units. The last round may overshoot by one entry and its
  // separator, at most 45 + 2 units, which the spare 64 hold without reallocation.
  text.reserve(bytes / 2 + 64);
  while (text.size() * 2 < bytes) {
    // About one entry in 60 is a link, so most of the scan passes over ordinary words.
    if (random() % 60 == 0) {
      text += links[random() % links.size()];
    } else {
      text += words[random() % words.size()];
    }
    text += (random() % 12 == 0) ? u"\r\n" : u" ";
  }
  return text;
}

void BM_FindLink(benchmark::State& state) {
  const std::u16string text = makeMixedText(10u << 20);
  int64_t found = 0;
  for (auto _ : state) {
    // No end is passed to the finder: the terminating null of c_str() is all that marks it.
    const char16_t* position = text.c_str();
    std::string target;
    for (;;) {
      // Zeroed before each call, since a length still 0 afterwards ends the pass.
      int64_t length = 0;
      vd::FindLink(position, length, target);
      if (length == 0) break;
      ++found;
      position += length;
    }
    benchmark::DoNotOptimize(found);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size() * 2));
  // found adds up over all iterations, so dividing gives the links of one pass, a figure that
  // should stay the same however many iterations run.
  state.counters["links"] = static_cast<double>(found) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_FindLink)->Unit(benchmark::kMillisecond);

void BM_FindLinkEx(benchmark::State& state) {
  const std::u16string text = makeMixedText(10u << 20);
  for (auto _ : state) {
    const char16_t* position = text.c_str();
    std::u16string display;
    std::string target;
    for (;;) {
      int64_t length = 0;
      vd::FindLinkEx(position, length, display, target);
      if (length == 0) break;
      position += length;
    }
    // No links are counted here; the final position is what keeps the scan's result in use.
    benchmark::DoNotOptimize(position);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size() * 2));
}
BENCHMARK(BM_FindLinkEx)->Unit(benchmark::kMillisecond);

}  // namespace
