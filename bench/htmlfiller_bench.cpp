// Importing a 1 MB HTML page into a rich-view document through the HTML importer (tokenizer, filler and
// engine), against QTextDocument::setHtml on the same page. Goal: the import within 2x of setHtml.
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QString>
#include <QTextDocument>

#include "bench/SamplePages.h"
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

}  // namespace
