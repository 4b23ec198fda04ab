// The script guard on 600 KB of text: real pages (the HTML reader's test pages, repeated) and text built so
// that every "<" starts a tag inside the tag before it ("<a <a <a ...", "<a x='<a x='...", "<a=a/<a=a/...").
// The goal: every kind of text read in time linear in its size (the same bytes per second at both sizes).
#include <benchmark/benchmark.h>

#include <string>

#include "bench/SamplePages.h"
#include "lib/text/htmlScriptGuard.h"
#include "platform/CodePage.h"

namespace {

constexpr size_t kSize = 600000;

std::u16string realPages(size_t size) {
  std::string page = vd::bench::makeSamplePage(size);
  page.resize(size);
  return vd::platform::toWide(page, vd::platform::CP_UTF8);
}

std::u16string repeated(std::u16string_view block, size_t size) {
  std::u16string text;
  while (text.size() < size) text += block;
  return text;
}

void run(benchmark::State& state, const std::u16string& text) {
  for (auto _ : state) benchmark::DoNotOptimize(vd::RemoveHTMLScripts(text));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size() * 2));
}

void BM_ScriptGuard_RealPages(benchmark::State& state) { run(state, realPages(static_cast<size_t>(state.range(0)))); }
void BM_ScriptGuard_NestedTags(benchmark::State& state) {
  run(state, repeated(u"<a ", static_cast<size_t>(state.range(0))));
}
void BM_ScriptGuard_NestedQuotes(benchmark::State& state) {
  run(state, repeated(u"<a x='", static_cast<size_t>(state.range(0))));
}
void BM_ScriptGuard_ValuesToTheEnd(benchmark::State& state) {
  run(state, repeated(u"<a=a/", static_cast<size_t>(state.range(0))));
}

}  // namespace

BENCHMARK(BM_ScriptGuard_RealPages)->Arg(kSize / 4)->Arg(kSize)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScriptGuard_NestedTags)->Arg(kSize / 4)->Arg(kSize)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScriptGuard_NestedQuotes)->Arg(kSize / 4)->Arg(kSize)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScriptGuard_ValuesToTheEnd)->Arg(kSize / 4)->Arg(kSize)->Unit(benchmark::kMillisecond);
