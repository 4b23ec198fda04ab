// The rich-view engine's item layer against QTextDocument, side by side in one run:
// - 10,000 paragraphs of four runs through the item layer (AddText) against the same text and formats
//   inserted straight through QTextCursor, built and laid out; goal: within 1.3x the time and at most 25 bytes
//   of memory per character (the counter bytes_per_char: heap growth while the document is alive, over its
//   characters);
// - the same 10,000 paragraphs written into the innermost of 8 nested tables (in place, one bulk edit)
//   against the same paragraphs unnested; goal: within 3x (built; laid out, Qt's own nested-table layout grows
//   with the depth);
// - 40,000 runs in one paragraph against the same runs over paragraphs (linear in the runs);
// - documents of 256 to 10,240 font families nobody has installed (linear in the families).
// Run the Release build: bench_rvengine_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <memory>
#include <string>

#include "bench/ProcessFigures.h"
#include "lib/richview/engine/RVData.h"
#include "lib/richview/engine/RVTable.h"

namespace {

using vd::bench::heapInUse;

constexpr int kParagraphs = 10000;

void ensureApp() {
  static int argc = 1;
  static char name[] = "rvengine_bench";
  static char* argv[] = {name, nullptr};
  if (!QGuiApplication::instance()) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    new QGuiApplication(argc, argv);
  }
}

void fillSheet(vd::TRVStyle& sheet) {
  sheet.TextStyles.Add().Style = vd::fsBold;
  sheet.TextStyles.Add().Color = 0x008000;
  sheet.ParaStyles.Add().SpaceBefore = 4;
}

std::u16string number(int i) {
  std::string s = std::to_string(i);
  return std::u16string(s.begin(), s.end());
}

// The paragraphs through the item layer, into a document or a cell.
void addParagraphs(vd::TCustomRVData& into) {
  for (int i = 0; i < kParagraphs; ++i) {
    into.AddText(u"Paragraph " + number(i) + u": ", 0, i % 2);
    into.AddText(u"a bold part", 1);
    into.AddText(u" and the rest of the text, ", 0);
    into.AddText(u"green at the end.", 2);
  }
}

void BM_ItemLayer(benchmark::State& state) {
  ensureApp();
  vd::TRVStyle sheet;
  fillSheet(sheet);
  double bytesPerChar = 0;
  for (auto _ : state) {
    const size_t before = heapInUse();
    auto doc = std::make_unique<vd::TRVDocument>(&sheet);
    doc->Qt()->setUndoRedoEnabled(false);
    addParagraphs(*doc);
    doc->Qt()->setTextWidth(600);
    benchmark::DoNotOptimize(doc->Qt()->size());
    benchmark::DoNotOptimize(doc->ItemCount());
    state.PauseTiming();
    bytesPerChar = double(heapInUse() - before) / doc->Qt()->characterCount();
    doc.reset();
    state.ResumeTiming();
  }
  state.counters["bytes_per_char"] = bytesPerChar;
  state.SetItemsProcessed(state.iterations() * kParagraphs);
}
BENCHMARK(BM_ItemLayer)->Unit(benchmark::kMillisecond);

void BM_QTextCursor(benchmark::State& state) {
  ensureApp();
  vd::TRVStyle sheet;
  fillSheet(sheet);
  // The same visible formats the engine derives, made once.
  vd::TRVDocument formats(&sheet);
  const QTextCharFormat text[3] = {formats.TextFormat(0), formats.TextFormat(1), formats.TextFormat(2)};
  const QTextBlockFormat para[2] = {formats.ParaFormat(0), formats.ParaFormat(1)};
  double bytesPerChar = 0;
  for (auto _ : state) {
    const size_t before = heapInUse();
    auto doc = std::make_unique<QTextDocument>();
    doc->setUndoRedoEnabled(false);
    QTextCursor c(doc.get());
    for (int i = 0; i < kParagraphs; ++i) {
      if (i == 0)
        c.setBlockFormat(para[0]);
      else
        c.insertBlock(para[i % 2], text[0]);
      c.insertText(QString::fromStdU16String(u"Paragraph " + number(i) + u": "), text[0]);
      c.insertText(QStringLiteral("a bold part"), text[1]);
      c.insertText(QStringLiteral(" and the rest of the text, "), text[0]);
      c.insertText(QStringLiteral("green at the end."), text[2]);
    }
    doc->setTextWidth(600);
    benchmark::DoNotOptimize(doc->size());
    state.PauseTiming();
    c = QTextCursor();
    bytesPerChar = double(heapInUse() - before) / doc->characterCount();
    doc.reset();
    state.ResumeTiming();
  }
  state.counters["bytes_per_char"] = bytesPerChar;
  state.SetItemsProcessed(state.iterations() * kParagraphs);
}
BENCHMARK(BM_QTextCursor)->Unit(benchmark::kMillisecond);

// The paragraphs inside `depth` nested one-cell tables, written in place as a reader does (one bulk edit), and
// laid out when the second argument is 1; depth 0 is the same paragraphs in the document itself. (Qt lays a
// nested table's cells out again for each level around it, so the laid-out times grow with the depth.)
void BM_NestedTables(benchmark::State& state) {
  ensureApp();
  vd::TRVStyle sheet;
  fillSheet(sheet);
  const int depth = static_cast<int>(state.range(0));
  const bool layout = state.range(1) != 0;
  for (auto _ : state) {
    vd::TRVDocument doc(&sheet);
    {
      vd::TRVBulkEdit edit(doc);
      vd::TCustomRVData* into = &doc;
      for (int level = 0; level < depth; ++level) {
        into->AddText(u"Level " + number(level), 0, 0);
        into = into->AddTable(1, 1, 0)->Cells(0, 0);
      }
      addParagraphs(*into);
    }
    if (layout) {
      doc.Qt()->setTextWidth(600);
      benchmark::DoNotOptimize(doc.Qt()->size());
    }
    benchmark::DoNotOptimize(doc.ItemCount());
  }
  state.SetItemsProcessed(state.iterations() * kParagraphs);
}
BENCHMARK(BM_NestedTables)
    ->Args({0, 0})
    ->Args({8, 0})
    ->Args({0, 1})
    ->Args({1, 1})
    ->Args({2, 1})
    ->Unit(benchmark::kMillisecond);

// 40,000 runs of alternating styles as one paragraph against the same runs as 40,000 paragraphs, written
// in one bulk edit as a reader does and laid out; goal: the one paragraph grows linearly with its runs, within
// a small factor of the paragraphs (Qt itself lays a long paragraph out more slowly than short ones).
void BM_RunsInOneParagraph(benchmark::State& state) {
  ensureApp();
  vd::TRVStyle sheet;
  fillSheet(sheet);
  const bool oneParagraph = state.range(0) != 0;
  const int runs = static_cast<int>(state.range(1));
  for (auto _ : state) {
    vd::TRVDocument doc(&sheet);
    {
      vd::TRVBulkEdit edit(doc);
      for (int i = 0; i < runs; ++i)
        doc.AddText(u"run " + number(i) + u" of the text, ", i % 2, oneParagraph && i > 0 ? -1 : 0);
    }
    doc.Qt()->setTextWidth(600);
    benchmark::DoNotOptimize(doc.Qt()->size());
    benchmark::DoNotOptimize(doc.ItemCount());
  }
  state.SetItemsProcessed(state.iterations() * runs);
}
BENCHMARK(BM_RunsInOneParagraph)
    ->Args({0, 10000})->Args({1, 10000})->Args({0, 40000})->Args({1, 40000})
    ->Unit(benchmark::kMillisecond);

// A paragraph for each of N text styles, each naming a family nobody has installed (a document of many fonts):
// past the first 256 each family is looked up among the names the system knows (fontconfig is asked, a tenth
// of a millisecond, only for those) and shows in the document's font; goal: linear in the families, no worse
// per family than the families within the bound, which Qt is handed. Built, formatted and laid out.
void BM_MissingFontFamilies(benchmark::State& state) {
  ensureApp();
  const int families = static_cast<int>(state.range(0));
  vd::TRVStyle sheet;
  for (int i = 0; i < families; ++i) sheet.TextStyles.Add().FontName = u"Missing Family " + number(i);
  for (auto _ : state) {
    vd::TRVDocument doc(&sheet);
    {
      vd::TRVBulkEdit edit(doc);
      for (int i = 0; i < families; ++i) doc.AddText(u"a paragraph in its own font", i, 0);
    }
    doc.Qt()->setTextWidth(600);
    benchmark::DoNotOptimize(doc.Qt()->size());
  }
  state.SetItemsProcessed(state.iterations() * families);
}
BENCHMARK(BM_MissingFontFamilies)->Arg(256)->Arg(2560)->Arg(10240)->Unit(benchmark::kMillisecond);

}  // namespace
