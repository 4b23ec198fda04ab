// Word wrapping of long texts: prose wraps in time linear in its length, and a text with a giant word full
// of punctuation (a long link, a data dump) stays usable.
#include <benchmark/benchmark.h>

#include <string>

#include "lib/text/vdWordWrap.h"

namespace {

std::u16string prose(size_t length) {
  const std::u16string sentence =
      u"The installer downloads every package, checks its digest (SHA-1) and unpacks it; see "
      u"https://www.example.com/help/install-packages.html for details, or write to support@example.com.\r\n";
  std::u16string text;
  while (text.size() < length) text += sentence;
  return text;
}

void BM_WrapProse(benchmark::State& state) {
  const std::u16string text = prose(static_cast<size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(vd::WideWrapTextEx(text, u"\r\n", 72, true));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size() * 2));
}
BENCHMARK(BM_WrapProse)->Arg(64 << 10)->Arg(1 << 20);

// One word without spaces, broken after every hyphen that the column reaches.
void BM_WrapGiantWord(benchmark::State& state) {
  std::u16string text;
  while (text.size() < static_cast<size_t>(state.range(0))) text += u"abcdefgh-";
  for (auto _ : state) benchmark::DoNotOptimize(vd::WideWrapTextEx(text, u"\r\n", 72, false));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size() * 2));
}
BENCHMARK(BM_WrapGiantWord)->Arg(4 << 10)->Arg(64 << 10);

}  // namespace
