// Importing a 1 MB HTML page into a rich-view document through the HTML importer (tokenizer, filler and
// engine), against QTextDocument::setHtml on the same page. Goal: the import within 2x of setHtml.
// A page of tables (1 and 2 MB) imported by the importer called alone, as its header shows it, against the
// same import inside a bulk edit of the caller's, in turns in one run. Goal: within 1.2x, at both sizes.
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QString>
#include <QTextDocument>
#include <algorithm>
#include <ctime>
#include <optional>
#include <vector>

#include "bench/SamplePages.h"
#include "bench/TablePages.h"
#include "lib/richview/engine/RVData.h"
#include "lib/richview/html/filler/vdRVHTMLImport.h"

namespace {

constexpr size_t kPageSize = 1024 * 1024;

void ensureApp() {
  static int argc = 1;
  static char name[] = "htmlfiller_bench";
  static char* argv[] = {name, nullptr};
  if (!QGuiApplication::instance()) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    new QGuiApplication(argc, argv);
  }
}

const QString& page() {
  static const QString text = QString::fromUtf8(vd::bench::makeSamplePage(kPageSize));
  return text;
}

void BM_HtmlImport(benchmark::State& state) {
  ensureApp();
  const std::u16string text = page().toStdU16String();
  const vd::oldhtml::TFixedFontService fonts;
  for (auto _ : state) {
    vd::TRVStyle sheet;
    vd::TRVDocument document(&sheet);
    document.Qt()->setUndoRedoEnabled(false);
    vd::oldhtml::TRvHtmlImporter importer(fonts);
    importer.RichView = &document;
    importer.RichViewIsEditor = true;
    importer.ClearDocument = false;
    importer.Options |= vd::oldhtml::rvhtmloIgnoreWebImages;
    importer.ImportHtmlWithParams(text, true, nullptr);
    benchmark::DoNotOptimize(document.ItemCount());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * page().size() * 2);
}
BENCHMARK(BM_HtmlImport)->Unit(benchmark::kMillisecond);

void BM_QTextDocumentSetHtml(benchmark::State& state) {
  ensureApp();
  for (auto _ : state) {
    QTextDocument document;
    document.setUndoRedoEnabled(false);
    document.setHtml(page());
    benchmark::DoNotOptimize(document.blockCount());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * page().size() * 2);
}
BENCHMARK(BM_QTextDocumentSetHtml)->Unit(benchmark::kMillisecond);

double processSeconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// One import of `text` into a fresh document, inside a bulk edit of the caller's when `inBulkEdit`: its
// process seconds.
double importOnce(const std::u16string& text, bool inBulkEdit) {
  const vd::oldhtml::TFixedFontService fonts;
  const double begin = processSeconds();
  vd::TRVStyle sheet;
  vd::TRVDocument document(&sheet);
  {
    std::optional<vd::TRVBulkEdit> bulk;
    if (inBulkEdit) bulk.emplace(document);
    vd::oldhtml::TRvHtmlImporter importer(fonts);
    importer.RichView = &document;
    importer.ClearDocument = false;
    importer.Options |= vd::oldhtml::rvhtmloIgnoreWebImages;
    importer.ImportHtmlWithParams(text, true, nullptr);
  }
  benchmark::DoNotOptimize(document.ItemCount());
  return processSeconds() - begin;
}

// Argument: MB of the page of tables. Counters: the median ratio of the turns, alone over inside, and the
// median seconds of each.
void BM_HtmlImportAloneAgainstBulkEdit(benchmark::State& state) {
  ensureApp();
  const std::u16string text =
      QString::fromUtf8(vd::bench::tablePage(static_cast<size_t>(state.range(0)) << 20)).toStdU16String();
  std::vector<double> ratios, alone, inside;
  for (auto _ : state) {
    for (int turn = 0; turn < 5; ++turn) {
      const bool aloneFirst = turn % 2 == 0;
      const double first = importOnce(text, !aloneFirst);
      const double second = importOnce(text, aloneFirst);
      alone.push_back(aloneFirst ? first : second);
      inside.push_back(aloneFirst ? second : first);
      ratios.push_back(alone.back() / inside.back());
    }
  }
  for (auto* v : {&ratios, &alone, &inside}) std::sort(v->begin(), v->end());
  state.counters["ratio"] = ratios[ratios.size() / 2];
  state.counters["ratio_greatest"] = ratios.back();
  state.counters["alone_s"] = alone[alone.size() / 2];
  state.counters["inside_s"] = inside[inside.size() / 2];
}
BENCHMARK(BM_HtmlImportAloneAgainstBulkEdit)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
