// UTF-8 and UTF-16 to wide text (platform::toWide) against ICU's converters on the same bytes. The goal: UTF-8
// to UTF-16 at 1 GB/s or more on ASCII-heavy text (the HTML pages of the tokenizer's tests, repeated to
// 16 MB). Also: pure ASCII, text that is one third Hebrew, and UTF-16 big-endian (byte swapping).
// bytes_per_second counts input bytes.
#include <benchmark/benchmark.h>
#include <unicode/ucnv.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

#include "platform/CodePage.h"

namespace {

constexpr size_t kSize = size_t{16} << 20;

std::string repeated(const std::string& piece) {
  std::string text;
  text.reserve(kSize + piece.size());
  while (text.size() < kSize) text += piece;
  return text;
}

const std::string& text(int kind) {
  static const std::string html = [] {
    const std::filesystem::path folder =
        std::filesystem::path(__FILE__).parent_path().parent_path() / "tests/lib/text/data/htmlReader";
    std::string samples;
    for (const char* name : {"expat-reference", "fpc-faq", "nodejs-documentation", "python-policy", "underscore",
                             "zlib-how"}) {
      std::ifstream in(folder / (std::string(name) + ".html"), std::ios::binary);
      if (!in) throw std::runtime_error("missing sample page " + std::string(name));
      samples.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return repeated(samples);
  }();
  static const std::string ascii = repeated("The quick brown fox jumps over the lazy dog. 0123456789\r\n");
  static const std::string hebrew = repeated("word \xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D word ");
  static const std::string utf16be = [] {
    std::string bytes;
    for (char c : html) {
      bytes += '\0';
      bytes += c;
    }
    return bytes;
  }();
  switch (kind) {
    case 0: return html;
    case 1: return ascii;
    case 2: return hebrew;
    default: return utf16be;
  }
}

const char* kLabels[] = {"html", "ascii", "hebrew", "utf16be"};

void BM_ToWide(benchmark::State& state) {
  const int kind = static_cast<int>(state.range(0));
  const std::string& bytes = text(kind);
  const unsigned codePage = kind == 3 ? 1201 : vd::platform::CP_UTF8;
  size_t units = 0;
  for (auto _ : state) units += vd::platform::toWide(bytes, codePage).size();
  benchmark::DoNotOptimize(units);
  state.SetLabel(kLabels[kind]);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes.size()));
}
BENCHMARK(BM_ToWide)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

// ICU's converter on the same bytes, into a buffer of the same size, as the conversion did before.
void BM_ToWide_Icu(benchmark::State& state) {
  const int kind = static_cast<int>(state.range(0));
  const std::string& bytes = text(kind);
  UErrorCode status = U_ZERO_ERROR;
  UConverter* conv = ucnv_open(kind == 3 ? "UTF-16BE" : "UTF-8", &status);
  ucnv_setToUCallBack(conv, UCNV_TO_U_CALLBACK_SUBSTITUTE, nullptr, nullptr, nullptr, &status);
  size_t units = 0;
  for (auto _ : state) {
    std::u16string out(bytes.size(), u'\0');
    UChar* target = out.data();
    const char* source = bytes.data();
    status = U_ZERO_ERROR;
    ucnv_reset(conv);
    ucnv_toUnicode(conv, &target, out.data() + out.size(), &source, bytes.data() + bytes.size(), nullptr, true,
                   &status);
    units += static_cast<size_t>(target - out.data());
  }
  ucnv_close(conv);
  benchmark::DoNotOptimize(units);
  state.SetLabel(kLabels[kind]);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes.size()));
}
BENCHMARK(BM_ToWide_Icu)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

}  // namespace
