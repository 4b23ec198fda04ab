// Texts at the edge of what the rich-view readers take, read through the loaders into a read-only view as a
// program's view loads a file:
// - one line without a break (no blank, no other place where a line may wrap), 1 / 2 / 8 MB, in plain text,
//   HTML, HTML of one unknown entity over and over, RTF as text, RTF as hex escapes and VDF; laid out at one
//   width afterwards. Goal: 8 MB opens in under 10 s (or is refused in under 1 s), and the time grows with the
//   size, not its square. What opened is saved again in its own format and read and saved once more: the
//   counter same_on_save is 1 when the second save is the first byte for byte (HTML: holds the word whole as
//   well) and the word came back whole (plain text: the first save is the input itself).
// - list items, 100,000 / 500,000 (a document's bound) / 1,000,000, in HTML and RTF. Goal: loaded in under
//   1 GB or refused with a message, never a crash; at most 1 KB per list item (KB_per_item: the growth of the
//   resident memory over the load and the layout, per item).
// Peaks (peak_RSS_MB) compare only when each benchmark runs in a process of its own (--benchmark_filter).
#include <benchmark/benchmark.h>

#include <QAbstractTextDocumentLayout>
#include <QTextDocument>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <string>

#include "bench/BenchApplication.h"
#include "bench/SavedAs.h"
#include "lib/common/vdStreams.h"
#include "lib/richview/engine/RVData.h"
#include "lib/richview/engine/rtf/RVRTFWriter.h"
#include "lib/richview/engine/ui/RichView.h"
#include "lib/richview/style/vdRVStyle.h"
#include "lib/richview/vdRVExport.h"
#include "lib/richview/vdRVLoaders.h"
#include "lib/richview/vdRVVDFWriter.h"

namespace {

using namespace vd;

void ensureApplication() { ensureBenchApplication("rvinputbounds_bench"); }

long statusKiB(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string key;
  while (status >> key) {
    if (key == field) {
      long kib = 0;
      status >> kib;
      return kib;
    }
    status.ignore(1 << 12, '\n');
  }
  return 0;
}

double processSeconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Lays the whole document out at a view's width, as showing it does (see rvloaders_bench).
void layOut(QTextDocument& document) {
  document.setTextWidth(800);
  QAbstractTextDocumentLayout* layout = document.documentLayout();
  benchmark::DoNotOptimize(layout->hitTest(QPointF(0, 3.0e7), Qt::FuzzyHit));
  benchmark::DoNotOptimize(layout->documentSize());
}

// ---- one line without a break ----

enum Shape { kPlain, kHtml, kHtmlEntity, kRtfText, kRtfHex, kVdf };

// `bytes` letters without a blank or any other break opportunity.
std::string word(size_t bytes) {
  std::string w(bytes, 'a');
  for (size_t i = 0; i < bytes; ++i) w[i] = static_cast<char>('a' + (i * 7 + i / 26) % 26);
  return w;
}

std::string longLine(Shape shape, size_t bytes) {
  switch (shape) {
    case kPlain:
      return word(bytes);
    case kHtml:
      return "<html><body><p>" + word(bytes) + "</p></body></html>";
    case kHtmlEntity: {
      std::string page = "<html><body><p>";
      while (page.size() < bytes) page += "&vendalore;";
      return page + "</p></body></html>";
    }
    case kRtfText:
      return "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Arial;}}\\pard " + word(bytes) + "\\par}";
    case kRtfHex: {
      std::string rtf = "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Arial;}}\\pard ";
      const std::string w = word(bytes / 4);
      for (char c : w) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "\\'%02x", static_cast<unsigned char>(c));
        rtf += hex;
      }
      return rtf + "\\par}";
    }
    case kVdf: {
      // Our own writer's form, so that a save gives the input back.
      TvdRichMemoRVStyle sheet;
      TRVDocument doc(&sheet);
      {
        TRVBulkEdit edit(doc);
        const std::string w = word(bytes);
        doc.AddText(std::u16string(w.begin(), w.end()), 0, 0);
      }
      TvdVDFWriteSettings settings;
      settings.Unicode = true;
      return QString::fromStdU16String(TvdVDFWriter::Write(doc, settings)).toStdString();
    }
  }
  return {};
}

// The view's document saved in the format it came in.
std::string save(Shape shape, const TRichView& view) {
  switch (shape) {
    case kPlain:
      return savedAs(TSavedFormat::Plain, view.Document());
    case kHtml:
    case kHtmlEntity:
      return savedAs(TSavedFormat::Html, view.Document());
    case kRtfText:
    case kRtfHex:
      return savedAs(TSavedFormat::Rtf, view.Document());
    case kVdf:
      return savedAs(TSavedFormat::Vdf, view.Document());
  }
  return {};
}

bool load(TRichView& view, const std::string& text, std::string& reason) {
  view.SetStyle(new TvdRichMemoRVStyle(), true);
  TStringStream stream(text);
  return TvdRichViewLoader::loadFromStream(stream, kRVEncodingUTF8, &view, nullptr, &reason);
}

// The longest run of letters in `text`: the word, when it came back whole.
size_t longestWord(const std::string& text) {
  size_t best = 0, run = 0;
  for (char c : text) {
    run = c >= 'a' && c <= 'z' ? run + 1 : 0;
    best = std::max(best, run);
  }
  return best;
}

void BM_LongLine(benchmark::State& state) {
  ensureApplication();
  const auto shape = static_cast<Shape>(state.range(0));
  const size_t bytes = static_cast<size_t>(state.range(1)) << 20;
  const std::string text = longLine(shape, bytes);
  double layoutSeconds = 0;
  bool same = false;
  for (auto _ : state) {
    std::string reason;
    TRichView view;
    const double begin = processSeconds();
    const bool loaded = load(view, text, reason);
    const double read = processSeconds();
    if (loaded) layOut(*view.document());
    layoutSeconds += processSeconds() - read;
    state.PauseTiming();
    if (!loaded) {
      state.counters["refused_s"] = read - begin;
      state.SkipWithError(("refused: " + reason).c_str());
      break;
    }
    const std::string first = save(shape, view);
    TRichView again;
    load(again, first, reason);
    const std::string second = save(shape, again);
    const size_t whole = shape == kHtmlEntity ? 0 : shape == kRtfHex ? bytes / 4 : bytes;
    // HTML's import makes its classes anew, so that its second save may name them otherwise: the word must
    // come back whole in both.
    const bool html = shape == kHtml || shape == kHtmlEntity;
    same = (html ? longestWord(second) >= whole : second == first) && longestWord(first) >= whole &&
           (shape != kPlain || first == text);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
  state.counters["layout_s"] = benchmark::Counter(layoutSeconds, benchmark::Counter::kAvgIterations);
  state.counters["peak_RSS_MB"] = static_cast<double>(statusKiB("VmHWM:")) / 1024;
  state.counters["same_on_save"] = same ? 1 : 0;
}
BENCHMARK(BM_LongLine)
    ->ArgNames({"shape", "MB"})
    ->ArgsProduct({{kPlain, kHtml, kHtmlEntity, kRtfText, kRtfHex, kVdf}, {1, 2, 8}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// ---- list items ----

std::string htmlList(int items) {
  std::string page = "<html><body><ul>\n";
  page.reserve(static_cast<size_t>(items) * 32 + 64);
  for (int i = 0; i < items; ++i) page += "<li>Item " + std::to_string(i) + "</li>\n";
  return page + "</ul></body></html>\n";
}

std::string rtfList(int items) {
  std::string rtf =
      "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Arial;}}"
      "{\\*\\listtable{\\list{\\listlevel\\levelnfc23\\levelstartat1{\\leveltext\\'01\\u8226 ?;}{\\levelnumbers;}"
      "\\fi-360\\li720}\\listid1}}{\\*\\listoverridetable{\\listoverride\\listid1\\listoverridecount0\\ls1}}\n";
  rtf.reserve(static_cast<size_t>(items) * 64 + 256);
  for (int i = 0; i < items; ++i)
    rtf += "\\pard{\\listtext\\'95\\tab}\\ls1\\ilvl0\\fi-360\\li720 Item " + std::to_string(i) + "\\par\n";
  return rtf + "}";
}

void BM_ListItems(benchmark::State& state) {
  ensureApplication();
  const bool rtf = state.range(0) == 1;
  const int items = static_cast<int>(state.range(1));
  const std::string text = rtf ? rtfList(items) : htmlList(items);
  for (auto _ : state) {
    std::string reason;
    const long before = statusKiB("VmRSS:");
    TRichView view;
    const double begin = processSeconds();
    const bool loaded = load(view, text, reason);
    if (loaded) layOut(*view.document());
    const long after = statusKiB("VmRSS:");
    state.counters["loaded"] = loaded ? 1 : 0;
    if (loaded) {
      state.counters["KB_per_item"] = static_cast<double>(after - before) / items;
      state.counters["items"] = view.ItemCount();
    } else {
      state.counters["refused_s"] = processSeconds() - begin;
      state.SetLabel("refused: " + reason);
    }
  }
  state.counters["peak_RSS_MB"] = static_cast<double>(statusKiB("VmHWM:")) / 1024;
}
BENCHMARK(BM_ListItems)
    ->ArgNames({"rtf", "items"})
    ->ArgsProduct({{0, 1}, {100000, 500000, 1000000}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace
