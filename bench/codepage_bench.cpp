// UTF-8 and UTF-16 to wide text (platform::toWide) against ICU's converters on the same bytes. The goal: UTF-8
// to UTF-16 at 1 GB/s or more on ASCII-heavy text (the HTML pages of the tokenizer's tests, repeated to
// 16 MB). Also: pure ASCII, text that is one third Hebrew, and UTF-16 big-endian (byte swapping). ICU's
// converter on the same bytes is the peer. bytes_per_second counts input bytes.
#include <benchmark/benchmark.h>
#include <unicode/ucnv.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>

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

// Arguments: the text, and the size of the pieces it is converted in (0: whole). A whole 16 MB text needs
// 32 MB of fresh memory for its result every time, whose first touch the figure then includes; in 64 KB
// pieces the heap hands the same memory back, and the figure is the conversion's own.
void BM_ToWide(benchmark::State& state) {
  const int kind = static_cast<int>(state.range(0));
  const size_t piece = static_cast<size_t>(state.range(1));
  const std::string& bytes = text(kind);
  const unsigned codePage = kind == 3 ? 1201 : vd::platform::CP_UTF8;
  size_t units = 0;
  for (auto _ : state) {
    if (piece == 0) {
      units += vd::platform::toWide(bytes, codePage).size();
      continue;
    }
    for (size_t at = 0; at < bytes.size(); at += piece) {
      units += vd::platform::toWide(std::string_view(bytes).substr(at, piece), codePage).size();
    }
  }
  benchmark::DoNotOptimize(units);
  state.SetLabel(std::string(kLabels[kind]) + (piece == 0 ? " whole" : " in pieces"));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes.size()));
}
BENCHMARK(BM_ToWide)->ArgsProduct({{0, 1, 2, 3}, {0, 65536}})->Unit(benchmark::kMillisecond);

// ICU's converter on the same bytes, into a buffer of the same size, as the conversion did before.
void BM_ToWide_Icu(benchmark::State& state) {
  const int kind = static_cast<int>(state.range(0));
  const size_t piece = state.range(1) == 0 ? std::string::npos : static_cast<size_t>(state.range(1));
  const std::string& bytes = text(kind);
  UErrorCode status = U_ZERO_ERROR;
  UConverter* conv = ucnv_open(kind == 3 ? "UTF-16BE" : "UTF-8", &status);
  ucnv_setToUCallBack(conv, UCNV_TO_U_CALLBACK_SUBSTITUTE, nullptr, nullptr, nullptr, &status);
  size_t units = 0;
  for (auto _ : state) {
    for (size_t at = 0; at < bytes.size(); at += piece) {
      const std::string_view part = std::string_view(bytes).substr(at, piece);
      std::u16string out(part.size(), u'\0');
      UChar* target = out.data();
      const char* source = part.data();
      status = U_ZERO_ERROR;
      ucnv_reset(conv);
      ucnv_toUnicode(conv, &target, out.data() + out.size(), &source, part.data() + part.size(), nullptr, true,
                     &status);
      units += static_cast<size_t>(target - out.data());
      if (piece == std::string::npos) break;
    }
  }
  ucnv_close(conv);
  benchmark::DoNotOptimize(units);
  state.SetLabel(std::string(kLabels[kind]) + (piece == std::string::npos ? " whole" : " in pieces"));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes.size()));
}
BENCHMARK(BM_ToWide_Icu)->ArgsProduct({{0, 1, 2, 3}, {0, 65536}})->Unit(benchmark::kMillisecond);

}  // namespace
