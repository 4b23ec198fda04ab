// The help reader on a 60 MiB page of a compiled help file (stored LZX blocks, so that the reading, not the
// decoding, is measured): the reader as the memo uses it (the structure check, then CHMLib on a worker in 1 MiB
// blocks) against CHMLib asked for 64 bytes at a time, the way the reader once read.
#include <benchmark/benchmark.h>
#include <chm_lib.h>

#include <fstream>
#include <string>
#include <vector>

#include "bench/BenchSandbox.h"
#include "lib/richmemo/spell/HtmlHelpProcessing.h"
#include "tests/lib/richmemo/spell/CompiledHelpBuilder.h"

namespace {

constexpr size_t kPage = 60u * 1024 * 1024;

const std::filesystem::path& helpFile() {
  static TBenchSandbox sandbox;
  static const std::filesystem::path file = [] {
    const std::filesystem::path path = sandbox.root() / "large.chm";
    std::string page(kPage, '\0');
    for (size_t i = 0; i < page.size(); ++i) page[i] = static_cast<char>('a' + i % 23);
    std::ofstream(path, std::ios::binary) << vd::test::buildCompiledHelp({{"/large.htm", page}});
    return path;
  }();
  return file;
}

void BM_HelpReader(benchmark::State& state) {
  const std::u16string file = helpFile().u16string();
  for (auto _ : state) {
    const std::vector<uint8_t> bytes = vd::CHMReadInnerFile(file, u"large.htm");
    if (bytes.size() != kPage) state.SkipWithError("short");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kPage));
}
BENCHMARK(BM_HelpReader)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

void BM_ChmLibIn64ByteBlocks(benchmark::State& state) {
  for (auto _ : state) {
    chmFile* chm = chm_open(helpFile().c_str());
    chmUnitInfo unit{};
    chm_resolve_object(chm, "/large.htm", &unit);
    std::vector<uint8_t> buffer;
    LONGINT64 done = 0;
    for (;;) {
      buffer.resize(static_cast<size_t>(done + 64));
      const LONGINT64 got = chm_retrieve_object(chm, &unit, buffer.data() + done, static_cast<LONGUINT64>(done), 64);
      done += got;
      if (got < 64) break;
    }
    chm_close(chm);
    if (static_cast<size_t>(done) != kPage) state.SkipWithError("short");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kPage));
}
BENCHMARK(BM_ChmLibIn64ByteBlocks)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

}  // namespace
