// The string builders against std::u16string with its capacity reserved: both are reused across iterations
// (Clear / clear keep the buffer), so the loops measure appending alone.
#include <benchmark/benchmark.h>

#include <string>

#include "lib/common/vdCharCollections.h"

namespace {

constexpr int64_t kLength = 4096;
constexpr char16_t kWord[] = u"abcdefgh";
constexpr size_t kWordLength = 8;

void BM_WideBuilder_AppendChar(benchmark::State& state) {
  vd::TWideCharCollection builder(512, 128);  // as the text writers create theirs: it grows on the first round
  for (auto _ : state) {
    builder.Clear();
    for (int64_t i = 0; i < kLength; ++i) builder.AppendChar(static_cast<char16_t>(u'a' + (i & 15)));
    benchmark::DoNotOptimize(builder.Data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kLength);
}
BENCHMARK(BM_WideBuilder_AppendChar);

void BM_U16String_PushBack(benchmark::State& state) {
  std::u16string text;
  text.reserve(kLength);
  for (auto _ : state) {
    text.clear();
    for (int64_t i = 0; i < kLength; ++i) text.push_back(static_cast<char16_t>(u'a' + (i & 15)));
    benchmark::DoNotOptimize(text.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kLength);
}
BENCHMARK(BM_U16String_PushBack);

void BM_WideBuilder_AppendWord(benchmark::State& state) {
  vd::TWideCharCollection builder(512, 128);
  const std::u16string_view word(kWord, kWordLength);
  for (auto _ : state) {
    builder.Clear();
    for (int64_t i = 0; i < kLength / static_cast<int64_t>(kWordLength); ++i) builder.Append(word);
    benchmark::DoNotOptimize(builder.Data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kLength);
}
BENCHMARK(BM_WideBuilder_AppendWord);

void BM_U16String_AppendWord(benchmark::State& state) {
  std::u16string text;
  text.reserve(kLength);
  const std::u16string_view word(kWord, kWordLength);
  for (auto _ : state) {
    text.clear();
    for (int64_t i = 0; i < kLength / static_cast<int64_t>(kWordLength); ++i) text.append(word);
    benchmark::DoNotOptimize(text.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kLength);
}
BENCHMARK(BM_U16String_AppendWord);

void BM_AnsiBuilder_AppendChar(benchmark::State& state) {
  vd::TAnsiCharCollection builder(512, 128);
  for (auto _ : state) {
    builder.Clear();
    for (int64_t i = 0; i < kLength; ++i) builder.AppendChar(static_cast<char>('a' + (i & 15)));
    benchmark::DoNotOptimize(builder.Data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kLength);
}
BENCHMARK(BM_AnsiBuilder_AppendChar);

void BM_String_PushBack(benchmark::State& state) {
  std::string text;
  text.reserve(kLength);
  for (auto _ : state) {
    text.clear();
    for (int64_t i = 0; i < kLength; ++i) text.push_back(static_cast<char>('a' + (i & 15)));
    benchmark::DoNotOptimize(text.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kLength);
}
BENCHMARK(BM_String_PushBack);

// A fresh builder per text, sized up front as a caller that knows the length sizes it (one spare slot, as
// the string keeps one for its NUL), against a fresh reserved string.
void BM_WideBuilder_FreshPresized(benchmark::State& state) {
  for (auto _ : state) {
    vd::TWideCharCollection builder(kLength + 1, 128);
    for (int64_t i = 0; i < kLength; ++i) builder.AppendChar(static_cast<char16_t>(u'a' + (i & 15)));
    benchmark::DoNotOptimize(builder.Data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kLength);
}
BENCHMARK(BM_WideBuilder_FreshPresized);

// What a parser pays per text run when it does not know the length: growth from (512, 128) and the one
// copy GetText makes. For information; the reserved string below knows its length and makes no copy.
void BM_WideBuilder_FreshGrowingWithGetText(benchmark::State& state) {
  for (auto _ : state) {
    vd::TWideCharCollection builder(512, 128);
    for (int64_t i = 0; i < kLength; ++i) builder.AppendChar(static_cast<char16_t>(u'a' + (i & 15)));
    std::u16string text = builder.GetText(true);
    benchmark::DoNotOptimize(text.data());
  }
  state.SetItemsProcessed(state.iterations() * kLength);
}
BENCHMARK(BM_WideBuilder_FreshGrowingWithGetText);

void BM_U16String_FreshReserved(benchmark::State& state) {
  for (auto _ : state) {
    std::u16string text;
    text.reserve(kLength);
    for (int64_t i = 0; i < kLength; ++i) text.push_back(static_cast<char16_t>(u'a' + (i & 15)));
    benchmark::DoNotOptimize(text.data());
  }
  state.SetItemsProcessed(state.iterations() * kLength);
}
BENCHMARK(BM_U16String_FreshReserved);

}  // namespace
