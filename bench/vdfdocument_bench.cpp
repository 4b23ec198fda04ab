// Writing and reading VDF documents through the rich-view VDF writer and reader: paragraphs of mixed text
// styles with links, list items and a 3 x 3 table every 500 paragraphs. BM_BuildVDF measures making the written
// document through the engine alone, which the others start from; BM_WriteVDF and BM_ReadVDF the writer and the
// reader alone (the reader used directly, with no loader around it), 1 to 20 MB of VDF: the time per byte stays
// flat.
//
// Against Qt: the same document written as an HTML page (its HTML twin) goes through QTextDocument::setHtml, the
// measure a VDF read is held against, at 1 to 20 MB of VDF:
// - BM_VDFAgainstQtInTurns/MB/view/turns: a read of the VDF as a program reads a file (rvRead, no view; or with
//   `view` into a read-only view laid out at 800 pixels) and setHtml of the twin (no layout; or laid out at the
//   same width), in turns in one process, which goes first alternating. Counters: the median, least and greatest
//   ratio of the process times, the median seconds of each, and our MB/s of VDF (flat when the read is linear).
// - BM_VDFAgainstQtFresh/MB/view/content/turns: the same with every load in a fresh process of this program (the
//   sides alternate), which also tells the heap each holds once loaded (mallinfo2: growth over the texts alone)
//   and how far the process's resident high-water mark rose while loading: heap_ratio, peak_ratio and the MB of
//   each. `content` 1: the document above, every link with an address of its own (Qt then keeps a format per
//   link); 0: the same with all links to one address (Qt's formats are few, and what our document keeps beside
//   the text shows most); 2: the page of tables of the HTML benchmarks (bench/TablePages.h, about 700 small
//   tables per MB), MB of HTML, read and written as VDF: what each table and cell costs shows most.
// - BM_ReadVDFMemory/MB/content/turns: the reader used directly on a document of its own (no loader around it)
//   against setHtml, in fresh processes as above.
// Goals: the read linear in the size and within 1.0x of setHtml's time at every size; the heap within 1.5x of
// setHtml's, with no view and in a laid-out view.
#include <benchmark/benchmark.h>


#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QTextDocument>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "bench/FreshProcess.h"
#include "bench/ProcessFigures.h"
#include "bench/TablePages.h"
#include "lib/common/vdStreams.h"
#include "lib/richview/engine/RVData.h"
#include "lib/richview/engine/RVTable.h"
#include "lib/richview/engine/ui/RichView.h"
#include "lib/richview/style/vdRVStyle.h"
#include "lib/richview/vdRVExport.h"
#include "lib/richview/vdRVLoaders.h"
#include "lib/richview/vdRVVDFReader.h"
#include "lib/richview/vdRVVDFWriter.h"

namespace {

using vd::bench::heapInUse;
using vd::bench::median;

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

// A document whose VDF is about `bytes` long; with `distinctLinks` every link has an address of its own, else
// all go to one.
void fill(vd::TRVDocument& doc, vd::TvdRichMemoRVStyle& sheet, size_t bytes, bool distinctLinks = true) {
  sheet.TextStyles.Add().Style = vd::fsBold;
  sheet.TextStyles.Add().Color = 0x008000;
  sheet.ParaStyles.Add().SpaceBefore = 4;
  sheet.ListStyles.Add().AddLevel().ListType = vd::rvlstDecimal;
  const std::u16string words = u"Some words of a paragraph, with an ampersand & and a quote \" in them, ";
  // Built as a reader builds: one edit, no undo.
  vd::TRVBulkEdit edit(doc);
  size_t written = 0;
  for (int i = 0; written < bytes; ++i) {
    if (i % 7 == 0) doc.AddListMarker(0, 0, 1, false, 1);
    doc.AddText(words + number(i), 0, i % 7 == 0 ? -1 : i % 2);
    doc.AddText(u" bold part ", 1);
    doc.AddText(u"a link", 2, -1, distinctLinks ? u"http://example.com/" + number(i) : u"http://example.com/");
    written += 173;  // the VDF a paragraph takes
    if (i % 500 == 499) {
      auto table = std::make_unique<vd::TRVTableItemInfo>(3, 3, &sheet);
      for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) table->Cells(r, c)->AddText(u"cell " + number(r * 3 + c), 0, 0);
      doc.AddTable(std::move(table), 0);
      written += 450;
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
BENCHMARK(BM_ReadVDF)->Unit(benchmark::kMillisecond)->Iterations(2)->Arg(1)->Arg(2)->Arg(5)->Arg(10)->Arg(20);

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

// ---- Against Qt ----

// The document of `fill` as VDF and as its HTML twin, both UTF-8.
struct Twin {
  std::string vdf, html;
};

// The contents (the `content` argument below).
enum TwinContent { kOneLinkAddress = 0, kLinkAddresses = 1, kTablesPage = 2 };

const Twin& twin(size_t megabytes, int content = kLinkAddresses) {
  static std::map<std::pair<size_t, int>, Twin> twins;
  auto it = twins.find({megabytes, content});
  if (it == twins.end()) {
    Twin made;
    if (content == kTablesPage) {
      made.html = vd::bench::tablePage(megabytes << 20);
      vd::TvdRVReadOptions options;
      options.Encoding = vd::kRVEncodingUTF8;
      const vd::TvdRVReadResult read = vd::rvRead(made.html, options);
      if (read) made.vdf = QString::fromStdU16String(vd::TvdVDFWriter::Write(*read.Loaded.Document, {})).toStdString();
    } else {
      vd::TvdRichMemoRVStyle sheet;
      vd::TRVDocument doc(&sheet);
      fill(doc, sheet, megabytes << 20, content == kLinkAddresses);
      made.vdf = QString::fromStdU16String(vd::TvdVDFWriter::Write(doc, {})).toStdString();
      made.html = vd::RVSaveHTML(doc, {});
    }
    it = twins.emplace(std::pair{megabytes, content}, std::move(made)).first;
  }
  return it->second;
}

double processSeconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

constexpr int kViewWidth = 800;

// Lays the whole document out at the view's width, as a view does that shows it and then the rest.
void layOut(QTextDocument& document) {
  if (document.textWidth() != kViewWidth) document.setTextWidth(kViewWidth);
  QAbstractTextDocumentLayout* layout = document.documentLayout();
  benchmark::DoNotOptimize(layout->hitTest(QPointF(0, 3.0e7), Qt::FuzzyHit));
  benchmark::DoNotOptimize(layout->documentSize());
}

// What is loaded: the VDF as a program reads a file, the VDF through the reader used directly (never in a view),
// or the HTML twin through setHtml.
enum class Side { Read, Reader, Qt };

// One load of a side, with or without a view: the process seconds it took, and in `heap` what the heap holds
// more once it is done (measured before what it built goes). False when our read refused the text.
bool loadOnce(const Twin& texts, Side side, bool view, double& seconds, size_t& heap) {
  const size_t heapBefore = heapInUse();
  const double begin = processSeconds();
  if (side == Side::Reader) {
    const std::u16string text = QString::fromStdString(texts.vdf).toStdU16String();
    vd::TvdRichMemoRVStyle sheet;
    vd::TRVDocument doc(&sheet);
    vd::TvdVDFReader reader(doc, &sheet);
    reader.ReadW(text);
    reader.Finish();
    seconds = processSeconds() - begin;
    heap = heapInUse() - heapBefore - text.capacity() * sizeof(char16_t);
    benchmark::DoNotOptimize(doc.ItemCount());
  } else if (side == Side::Read && view) {
    vd::TRichView richView;
    richView.setLineWrapMode(QTextEdit::FixedPixelWidth);
    richView.setLineWrapColumnOrWidth(kViewWidth);
    richView.SetStyle(new vd::TvdRichMemoRVStyle(), true);
    vd::TStringStream stream(texts.vdf);
    if (!vd::TvdRichViewLoader::loadFromStream(stream, vd::kRVEncodingUTF8, &richView)) return false;
    layOut(*richView.document());
    seconds = processSeconds() - begin;
    heap = heapInUse() - heapBefore;
  } else if (side == Side::Read) {
    vd::TvdRVReadOptions options;
    options.Encoding = vd::kRVEncodingUTF8;
    const vd::TvdRVReadResult read = vd::rvRead(texts.vdf, options);
    if (!read) return false;
    seconds = processSeconds() - begin;
    heap = heapInUse() - heapBefore;
    benchmark::DoNotOptimize(read.Loaded.Document->ItemCount());
  } else {
    QTextDocument document;
    document.setUndoRedoEnabled(false);
    document.setHtml(QString::fromUtf8(texts.html));
    if (view) layOut(document);
    seconds = processSeconds() - begin;
    heap = heapInUse() - heapBefore;
  }
  return true;
}

void reportTurns(benchmark::State& state, const Twin& texts, const std::vector<double>& ours,
                 const std::vector<double>& qt) {
  std::vector<double> ratios;
  for (size_t i = 0; i < ours.size() && i < qt.size(); ++i) ratios.push_back(ours[i] / qt[i]);
  if (ratios.empty()) return;
  state.counters["ratio"] = median(ratios);
  state.counters["ratio_least"] = *std::min_element(ratios.begin(), ratios.end());
  state.counters["ratio_greatest"] = *std::max_element(ratios.begin(), ratios.end());
  state.counters["ours_s"] = median(ours);
  state.counters["qt_s"] = median(qt);
  state.counters["ours_MBps"] = static_cast<double>(texts.vdf.size()) / (1 << 20) / median(ours);
  state.counters["vdf_MB"] = static_cast<double>(texts.vdf.size()) / (1 << 20);
  state.counters["html_MB"] = static_cast<double>(texts.html.size()) / (1 << 20);
}

// Arguments: MB of VDF, view (0 or 1), turns.
void BM_VDFAgainstQtInTurns(benchmark::State& state) {
  ensureApp();
  const Twin& texts = twin(static_cast<size_t>(state.range(0)));
  const bool view = state.range(1) != 0;
  std::vector<double> ours, qt;
  for (auto _ : state) {
    for (int turn = 0; turn < state.range(2); ++turn) {
      double o = 0, q = 0;
      size_t heap = 0;
      if (turn % 2 == 1) loadOnce(texts, Side::Qt, view, q, heap);
      if (!loadOnce(texts, Side::Read, view, o, heap)) state.SkipWithError("the VDF read failed");
      if (turn % 2 == 0) loadOnce(texts, Side::Qt, view, q, heap);
      ours.push_back(o);
      qt.push_back(q);
    }
  }
  reportTurns(state, texts, ours, qt);
}
BENCHMARK(BM_VDFAgainstQtInTurns)
    ->ArgNames({"MB", "view", "turns"})
    ->Args({1, 0, 5})
    ->Args({2, 0, 5})
    ->Args({5, 0, 3})
    ->Args({10, 0, 3})
    ->Args({20, 0, 3})
    ->Args({1, 1, 5})
    ->Args({2, 1, 5})
    ->Args({5, 1, 3})
    ->Args({10, 1, 3})
    ->Args({20, 1, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// A process of this program started to measure one load: the variable holds "side:MB:view:content", the side
// "read", "reader" or "qt". It answers the seconds, the heap held and the rise of its resident high-water mark.
constexpr const char* kChildVariable = "VD_VDF_BENCH_CHILD";

[[noreturn]] void runChild(const char* request) {
  char side[8] = {};
  unsigned long megabytes = 0;
  int view = 0, content = kLinkAddresses;
  if (std::sscanf(request, "%7[a-z]:%lu:%d:%d", side, &megabytes, &view, &content) != 4) std::_Exit(2);
  ensureApp();
  const Twin& texts = twin(megabytes, content);
  const long residentBefore = vd::bench::startPeakFromHere();
  double seconds = 0;
  size_t heap = 0;
  const Side which = std::strcmp(side, "read") == 0     ? Side::Read
                     : std::strcmp(side, "reader") == 0 ? Side::Reader
                                                        : Side::Qt;
  if (!loadOnce(texts, which, view != 0, seconds, heap)) std::_Exit(3);
  vd::bench::answerLoad(seconds, heap, residentBefore);
}

// `turns` loads of our side and of setHtml's, each in a fresh process, the sides alternating; the counters of
// reportTurns, and the heap held and the peak of each (their medians and ratios).
void freshTurns(benchmark::State& state, const char* ourSide, size_t megabytes, bool view, int content, int turns) {
  using vd::bench::figures;
  using vd::bench::TFreshLoad;
  const std::string request =
      ":" + std::to_string(megabytes) + ":" + (view ? "1" : "0") + ":" + std::to_string(content);
  std::vector<TFreshLoad> ours, qt;
  if (!vd::bench::freshTurns(
          state, turns,
          [&](bool qtSide, TFreshLoad& load) {
            return vd::bench::loadInFreshProcess(kChildVariable, (qtSide ? "qt" : ourSide) + request, load);
          },
          ours, qt))
    return;
  ensureApp();
  reportTurns(state, twin(megabytes, content), figures(ours, &TFreshLoad::seconds), figures(qt, &TFreshLoad::seconds));
  const double oursHeap = median(figures(ours, &TFreshLoad::heap)), qtHeap = median(figures(qt, &TFreshLoad::heap));
  const double oursPeak = median(figures(ours, &TFreshLoad::peak)), qtPeak = median(figures(qt, &TFreshLoad::peak));
  state.counters["ours_heap_MB"] = oursHeap / (1 << 20);
  state.counters["qt_heap_MB"] = qtHeap / (1 << 20);
  state.counters["heap_ratio"] = oursHeap / qtHeap;
  state.counters["ours_peak_MB"] = oursPeak / (1 << 20);
  state.counters["qt_peak_MB"] = qtPeak / (1 << 20);
  state.counters["peak_ratio"] = oursPeak / qtPeak;
}

// Arguments: MB (of VDF; of HTML for the page of tables), view (0 or 1), content, turns.
void BM_VDFAgainstQtFresh(benchmark::State& state) {
  freshTurns(state, "read", static_cast<size_t>(state.range(0)), state.range(1) != 0, static_cast<int>(state.range(2)),
             static_cast<int>(state.range(3)));
}
BENCHMARK(BM_VDFAgainstQtFresh)
    ->ArgNames({"MB", "view", "content", "turns"})
    ->Args({1, 0, 1, 4})
    ->Args({5, 0, 1, 2})
    ->Args({10, 0, 1, 2})
    ->Args({20, 0, 1, 2})
    ->Args({1, 1, 1, 4})
    ->Args({5, 1, 1, 2})
    ->Args({10, 1, 1, 2})
    ->Args({1, 0, 0, 2})
    ->Args({5, 0, 0, 2})
    ->Args({1, 1, 0, 2})
    ->Args({5, 1, 0, 2})
    ->Args({1, 0, 2, 4})
    ->Args({5, 0, 2, 2})
    ->Args({1, 1, 2, 2})
    ->Args({5, 1, 2, 2})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// The reader used directly on a document of its own (no loader around it), against setHtml of the twin, each in
// a fresh process. Arguments: MB, content, turns.
void BM_ReadVDFMemory(benchmark::State& state) {
  freshTurns(state, "reader", static_cast<size_t>(state.range(0)), false, static_cast<int>(state.range(1)),
             static_cast<int>(state.range(2)));
}
BENCHMARK(BM_ReadVDFMemory)
    ->ArgNames({"MB", "content", "turns"})
    ->Args({1, 1, 2})
    ->Args({5, 1, 2})
    ->Args({1, 0, 2})
    ->Args({5, 0, 2})
    ->Args({1, 2, 2})
    ->Args({5, 2, 2})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// Before the benchmark's main: a process started to measure one load does that and ends.
const vd::bench::TFreshProcessEntry freshProcessEntry(kChildVariable, runChild);

}  // namespace
