// Writing and reading a VDF document of 1, 2, 5 and 10 MB through the rich-view VDF writer and reader:
// paragraphs of mixed text styles with links, list items and a table every 500 paragraphs. Goal: both in
// linear time (the time per byte stays flat from 1 to 10 MB), a 10 MB read within a few seconds. BM_BuildVDF
// measures making the written document through the engine alone, which both others start from.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <map>
#include <memory>
#include <string>

#include "lib/richview/style/vdRVStyle.h"
#include "lib/richview/engine/RVData.h"
#include "lib/richview/engine/RVTable.h"
#include "lib/richview/vdRVVDFReader.h"
#include "lib/richview/vdRVVDFWriter.h"

namespace {

void ensureApp() {
  static int argc = 1;
  static char name[] = "vdfdocument_bench";
  static char* argv[] = {name, nullptr};
  if (!QApplication::instance()) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    new QApplication(argc, argv);
  }
}

std::u16string number(int i) {
  const std::string s = std::to_string(i);
  return std::u16string(s.begin(), s.end());
}

// A document whose VDF is about `bytes` long.
void fill(vd::TRVDocument& doc, vd::TvdRichMemoRVStyle& sheet, size_t bytes) {
  sheet.TextStyles.Add().Style = vd::fsBold;
  sheet.TextStyles.Add().Color = 0x008000;
  sheet.ParaStyles.Add().SpaceBefore = 4;
  sheet.ListStyles.Add().AddLevel().ListType = vd::rvlstDecimal;
  const std::u16string words = u"Some words of a paragraph, with an ampersand & and a quote \" in them, ";
  size_t written = 0;
  for (int i = 0; written < bytes; ++i) {
    if (i % 7 == 0) doc.AddListMarker(0, 0, 1, false, 1);
    doc.AddText(words + number(i), 0, i % 7 == 0 ? -1 : i % 2);
    doc.AddText(u" bold part ", 1);
    doc.AddText(u"a link", 2, -1, u"http://example.com/" + number(i));
    written += 230;
    if (i % 500 == 499) {
      auto table = std::make_unique<vd::TRVTableItemInfo>(3, 3, &sheet);
      for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) table->Cells(r, c)->AddText(u"cell " + number(r * 3 + c), 0, 0);
      doc.AddTable(std::move(table), 0);
      written += 600;
    }
  }
}

const std::u16string& sampleText(size_t megabytes) {
  static std::map<size_t, std::u16string> texts;
  auto it = texts.find(megabytes);
  if (it == texts.end()) {
    vd::TvdRichMemoRVStyle sheet;
    vd::TRVDocument doc(&sheet);
    fill(doc, sheet, megabytes << 20);
    it = texts.emplace(megabytes, vd::TvdVDFWriter::Write(doc, {})).first;
  }
  return it->second;
}

void BM_BuildVDF(benchmark::State& state) {
  ensureApp();
  for (auto _ : state) {
    vd::TvdRichMemoRVStyle sheet;
    vd::TRVDocument doc(&sheet);
    fill(doc, sheet, static_cast<size_t>(state.range(0)) << 20);
    benchmark::DoNotOptimize(doc.ItemCount());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * (state.range(0) << 20)));
}
BENCHMARK(BM_BuildVDF)->Unit(benchmark::kMillisecond)->Iterations(1)->Arg(1)->Arg(2)->Arg(5)->Arg(10);

void BM_WriteVDF(benchmark::State& state) {
  ensureApp();
  vd::TvdRichMemoRVStyle sheet;
  vd::TRVDocument doc(&sheet);
  fill(doc, sheet, static_cast<size_t>(state.range(0)) << 20);
  size_t size = 0;
  for (auto _ : state) {
    const std::u16string text = vd::TvdVDFWriter::Write(doc, {});
    size = text.size();
    benchmark::DoNotOptimize(text.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
  state.counters["vdf_bytes"] = static_cast<double>(size);
}
BENCHMARK(BM_WriteVDF)->Unit(benchmark::kMillisecond)->Iterations(2)->Arg(1)->Arg(2)->Arg(5)->Arg(10);

// Reads the text into a new document and style sheet, as opening a file does; answers the item count.
int readVDF(const std::u16string& text) {
  vd::TvdRichMemoRVStyle sheet;
  vd::TRVDocument doc(&sheet);
  vd::TvdVDFReader reader(doc, &sheet);
  reader.ReadW(text);
  reader.Finish();
  return doc.ItemCount();
}

void BM_ReadVDF(benchmark::State& state) {
  ensureApp();
  const std::u16string& text = sampleText(static_cast<size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(readVDF(text));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
  state.counters["vdf_bytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_ReadVDF)->Unit(benchmark::kMillisecond)->Iterations(2)->Arg(1)->Arg(2)->Arg(5)->Arg(10);

// A text with many font definitions (10,000, 20,000, 40,000), each used by one run: the reader finds each
// definition's style and each run's font by id, in time that must grow with the count, not its square.
const std::u16string& fontsText(int fonts) {
  static std::map<int, std::u16string> texts;
  auto it = texts.find(fonts);
  if (it == texts.end()) {
    vd::TvdRichMemoRVStyle sheet;
    vd::TRVDocument doc(&sheet);
    for (int i = 0; i < fonts; ++i) {
      vd::TFontInfo& style = sheet.TextStyles.Add();
      style.Size = 8 + i % 20;
      style.Color = static_cast<vd::TColor>(i);
      doc.AddText(u"run " + number(i), sheet.TextStyles.Count() - 1, i % 50 == 0 ? 0 : -1);
    }
    it = texts.emplace(fonts, vd::TvdVDFWriter::Write(doc, {})).first;
  }
  return it->second;
}

void BM_ReadVDFFontDefinitions(benchmark::State& state) {
  ensureApp();
  const std::u16string& text = fontsText(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(readVDF(text));
  state.counters["fonts_per_second"] =
      benchmark::Counter(static_cast<double>(state.range(0)) * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ReadVDFFontDefinitions)->Unit(benchmark::kMillisecond)->Iterations(1)->Arg(10000)->Arg(20000)->Arg(40000);

}  // namespace
