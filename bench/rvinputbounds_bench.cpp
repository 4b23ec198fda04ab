// Texts at the edge of what the rich-view readers take, read through the loaders into a read-only view as a
// program's view loads a file:
// - one line without a break (no blank, no other place where a line may wrap), 1 / 2 / 8 MB, in plain text,
//   HTML, HTML of one unknown entity over and over, RTF as text, RTF as hex escapes and VDF; laid out at one
//   width afterwards. Goal: 8 MB opens in under 10 s (or is refused in under 1 s), and the time grows with the
//   size, not its square. What opened is saved again in its own format and read and saved once more: the
//   counter same_on_save is 1 when the second save is the first byte for byte (HTML: holds the word whole as
//   well) and the word came back whole (plain text: the first save is the input itself).
// - list items, 100,000 / 500,000 / 1,000,000, in HTML and RTF (each a line: the two larger pass the height
//   bound). Goal: loaded in under 1 GB or refused with a message, never a crash; at most 1.5 KB per list item
//   (KB_per_item: the growth of the resident memory over the load and the layout, per item).
// - empty lines, 100,000 to 1,000,000, as plain text, HTML line breaks and RTF paragraphs (BM_EmptyLines), across
//   the height bound (about 571,000 lines of the default font, 14 pixels each). Goal: the time per line flat up
//   to the bound, and past it a refusal that costs no more than a load.
// - what a cell, an item and a list item cost held and at the peak, against setHtml (BM_UnitCost): the basis
//   of the document's bounds.
// - one big table of 4 columns as each writer saves it, HTML, RTF and VDF, read back into a view and laid
//   out (BM_BigTable): 10,000 rows, 25,001 (100,004 cells, past the per-table bound there was before),
//   125,000 (the per-table bound of 500,000 cells) and 125,001 (just past it, refused). Goal: at the bound in
//   under 1.5 KB a cell at the peak in every format (peak_KB_per_cell) and in time that grows with the cells
//   (s_per_10k_cells flat); past it refused with the bound's reason.
// Peaks (peak_RSS_MB) compare only when each benchmark runs in a process of its own (--benchmark_filter).
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <QAbstractTextDocumentLayout>
#include <QTextDocument>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <string>

#include "bench/BenchApplication.h"
#include "bench/ProcessFigures.h"
#include "bench/SavedAs.h"
#include "bench/TablePages.h"
#include "lib/common/vdStreams.h"
#include "lib/richview/engine/RVData.h"
#include "lib/richview/engine/RVTable.h"
#include "lib/richview/engine/rtf/RVRTFWriter.h"
#include "lib/richview/engine/ui/RichView.h"
#include "lib/richview/style/vdRVStyle.h"
#include "lib/richview/vdRVExport.h"
#include "lib/richview/vdRVLoaders.h"
#include "lib/richview/vdRVVDFWriter.h"

namespace {

using vd::bench::heapInUse;
using vd::bench::statusKiB;

using namespace vd;

void ensureApplication() { ensureBenchApplication("rvinputbounds_bench"); }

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

// load() timed: the process seconds it took in `seconds`, whether it loaded in the counter "loaded".
bool timedLoad(benchmark::State& state, TRichView& view, const std::string& text, std::string& reason,
               double& seconds) {
  const double begin = processSeconds();
  const bool loaded = load(view, text, reason);
  seconds = processSeconds() - begin;
  state.counters["loaded"] = loaded ? 1 : 0;
  return loaded;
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

// ---- empty lines ----

enum LinesShape { kPlainLines, kHtmlBreaks, kRtfPars };

// `lines` empty lines: line ends in plain text, <br> in HTML, \par in RTF.
std::string emptyLines(LinesShape shape, int lines) {
  std::string text;
  switch (shape) {
    case kPlainLines:
      text.reserve(static_cast<size_t>(lines) * 2);
      for (int i = 0; i < lines; ++i) text += "\r\n";
      return text;
    case kHtmlBreaks:
      text = "<html><body><p>";
      text.reserve(static_cast<size_t>(lines) * 5 + 64);
      for (int i = 0; i < lines; ++i) text += "<br>\n";
      return text + "</p></body></html>\n";
    case kRtfPars:
      text = "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Arial;}}\\pard\n";
      text.reserve(static_cast<size_t>(lines) * 6 + 64);
      for (int i = 0; i < lines; ++i) text += "\\par\n";
      return text + "}";
  }
  return text;
}

// Empty lines across the document's height bound, each size read in a fresh view. Goal: the read time per line
// flat up to the bound (us_per_line), and past it a refusal with the bound's reason at a cost no greater than a
// load's.
void BM_EmptyLines(benchmark::State& state) {
  ensureApplication();
  const auto shape = static_cast<LinesShape>(state.range(0));
  const int lines = static_cast<int>(state.range(1));
  const std::string text = emptyLines(shape, lines);
  for (auto _ : state) {
    std::string reason;
    TRichView view;
    double seconds = 0;
    const bool loaded = timedLoad(state, view, text, reason, seconds);
    state.counters["us_per_line"] = seconds * 1e6 / lines;
    if (loaded) {
      state.counters["items"] = view.ItemCount();
      state.PauseTiming();
      layOut(*view.document());
      state.counters["height_px"] = view.document()->documentLayout()->documentSize().height();
      state.ResumeTiming();
    } else {
      state.SetLabel("refused: " + reason);
    }
  }
  state.counters["peak_RSS_MB"] = static_cast<double>(statusKiB("VmHWM:")) / 1024;
}
BENCHMARK(BM_EmptyLines)
    ->ArgNames({"shape", "lines"})
    ->ArgsProduct({{kPlainLines, kHtmlBreaks, kRtfPars}, {100000, 400000, 590000, 600000, 1000000}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// ---- what a cell, an item and a list item cost ----

enum Unit { kCells, kItems, kListItems, kRuns };

// An HTML page of `units` of one kind: cells of tables of 3 rows and 30 columns (a short paragraph between two
// tables, so that 3,000,000 cells stay within the height bound),
// paragraphs of one word and a number (one item each), list items of a word and a number, or runs of a word
// alternately bold and plain in paragraphs of 20 (one item each).
std::string unitPage(Unit unit, int units) {
  std::string page = "<html><body>\n";
  page.reserve(static_cast<size_t>(units) * 24 + 64);
  switch (unit) {
    case kCells:
      for (int table = 0; (table + 1) * 90 <= units; ++table) {
        page += "<p>Table " + std::to_string(table) + "</p><table border=1>";
        for (int r = 0; r < 3; ++r) {
          page += "<tr>";
          for (int c = 0; c < 30; ++c) page += "<td>c" + std::to_string(c) + "</td>";
          page += "</tr>";
        }
        page += "</table>\n";
      }
      break;
    case kItems:
      for (int i = 0; i < units; ++i) page += "<p>Line " + std::to_string(i) + "</p>\n";
      break;
    case kListItems:
      page += "<ul>\n";
      for (int i = 0; i < units; ++i) page += "<li>Item " + std::to_string(i) + "</li>\n";
      page += "</ul>\n";
      break;
    case kRuns:
      for (int i = 0; i < units; ++i) {
        if (i % 20 == 0) page += i == 0 ? "<p>" : "</p>\n<p>";
        page += i % 2 == 0 ? "<b>w" + std::to_string(i % 100) + "</b>" : " w" + std::to_string(i % 100) + " ";
      }
      page += "</p>\n";
      break;
  }
  return page + "</body></html>\n";
}

// The memory `units` cells, items or list items cost read into a view and laid out (ours), or read by setHtml
// into a QTextDocument and laid out (Qt's): the heap each holds once loaded (held_B_per_unit), and the peak
// resident memory of the process over the page's bytes held as well (peak_B_per_unit; a run in a process of
// its own, --benchmark_filter, for the peak). Arguments: unit, count, qt. The bounds on a document's cells,
// items and list items follow from these: whatever Qt loads within a 4 GB address space must load, and what
// passes a bound must be refused before it exhausts that space.
void BM_UnitCost(benchmark::State& state) {
  ensureApplication();
  const auto unit = static_cast<Unit>(state.range(0));
  const int units = static_cast<int>(state.range(1));
  const bool qt = state.range(2) == 1;
  const std::string page = unitPage(unit, units);
  const long residentBefore = statusKiB("VmRSS:");
  for (auto _ : state) {
    const size_t before = heapInUse();
    if (qt) {
      QTextDocument document;
      document.setUndoRedoEnabled(false);
      document.setHtml(QString::fromUtf8(page));
      layOut(document);
      state.counters["held_B_per_unit"] = static_cast<double>(heapInUse() - before) / units;
    } else {
      std::string reason;
      TRichView view;
      const bool loaded = load(view, page, reason);
      if (!loaded) {
        state.SkipWithError(("refused: " + reason).c_str());
        break;
      }
      layOut(*view.document());
      state.counters["held_B_per_unit"] = static_cast<double>(heapInUse() - before) / units;
    }
  }
  state.counters["page_B_per_unit"] = static_cast<double>(page.size()) / units;
  state.counters["peak_B_per_unit"] = static_cast<double>(statusKiB("VmHWM:") - residentBefore) * 1024 / units;
}
// At the bounds (3,000,000 cells, 4,000,000 runs) under `ulimit -v 4194304`: ours loads both within the 4 GB
// address space; Qt loads the cells and runs out of it on the runs. Qt's list items take time that grows with
// the square of their number (20,000 here; 100,000 take minutes).
BENCHMARK(BM_UnitCost)
    ->ArgNames({"unit", "count", "qt"})
    ->ArgsProduct({{kCells, kItems, kRuns}, {100000}, {0, 1}})
    ->ArgsProduct({{kListItems}, {20000}, {0, 1}})
    ->ArgsProduct({{kCells}, {3000000}, {0, 1}})
    ->ArgsProduct({{kRuns}, {4000000}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// ---- one big table in each format ----

enum TableFormat { kTableHtml, kTableRtf, kTableVdf };

// A table of `rows` x 4 cells holding "r<row>c<column>", as the writer of `format` saves it. Past the
// per-table bound (which the writers refuse to write) the writer's table of 25,000 rows with its last row
// written twice: the text a reader meets when another program saved such a table.
std::string bigTable(TableFormat format, int rows) {
  constexpr int kColumns = 4;
  constexpr int kAtTheBound = 125000;  // 500,000 cells
  if (rows > kAtTheBound) {
    std::string text = bigTable(format, kAtTheBound);
    const char* const rowStart[] = {"<tr", "\\trowd", "<tr>"};
    const char* const rowEnd[] = {"</tr>\n", "\\row\n", "</tr>"};
    const size_t first = text.rfind(rowStart[format]);
    const size_t last = first == std::string::npos ? first : text.find(rowEnd[format], first);
    if (last == std::string::npos) return text;
    const size_t after = last + std::string_view(rowEnd[format]).size();
    const std::string row = text.substr(first, after - first);
    for (int extra = kAtTheBound; extra < rows; ++extra) text.insert(after, row);
    if (format == kTableVdf) {
      const std::string declared = "<table row=" + std::to_string(kAtTheBound) + " ";
      const size_t at = text.find(declared);
      if (at != std::string::npos) text.replace(at, declared.size(), "<table row=" + std::to_string(rows) + " ");
    }
    return text;
  }
  TvdRichMemoRVStyle sheet;
  TRVDocument doc(&sheet);
  {
    TRVBulkEdit edit(doc);
    TRVTableItemInfo* table = doc.AddTable(rows, kColumns, 0);
    for (int r = 0; r < rows; ++r)
      for (int c = 0; c < kColumns; ++c)
        table->Cells(r, c)->AddText(QString("r%1c%2").arg(r).arg(c).toStdU16String(), 0, 0);
    doc.AddText(u"after the table", 0, 0);
  }
  const TSavedFormat saved[] = {TSavedFormat::Html, TSavedFormat::Rtf, TSavedFormat::Vdf};
  return savedAs(saved[format], doc);
}

// The table of `rows` x 4 (arguments: format, rows) read into a view and laid out: the process seconds, the
// peak resident memory over what the process held before the read (with the text), per cell; whether it
// loaded (past the bound: refused, with the reason as the label). The peak compares only in a process of its
// own (--benchmark_filter).
void BM_BigTable(benchmark::State& state) {
  ensureApplication();
  const auto format = static_cast<TableFormat>(state.range(0));
  const int rows = static_cast<int>(state.range(1));
  const std::string text = bigTable(format, rows);
  malloc_trim(0);
  const long residentBefore = statusKiB("VmRSS:");
  for (auto _ : state) {
    std::string reason;
    TRichView view;
    double seconds = 0;
    const bool loaded = timedLoad(state, view, text, reason, seconds);
    if (loaded) {
      const double begin = processSeconds();
      layOut(*view.document());
      seconds += processSeconds() - begin;
    }
    state.counters["s"] = seconds;
    state.counters["s_per_10k_cells"] = seconds * 10000 / (rows * 4.0);
    state.SetLabel(loaded ? "loaded" : "refused: " + reason);
  }
  state.counters["text_MB"] = static_cast<double>(text.size()) / (1 << 20);
  state.counters["peak_KB_per_cell"] = static_cast<double>(statusKiB("VmHWM:") - residentBefore) / (rows * 4.0);
  state.counters["peak_RSS_MB"] = static_cast<double>(statusKiB("VmHWM:")) / 1024;
}
BENCHMARK(BM_BigTable)
    ->ArgNames({"format", "rows"})
    ->ArgsProduct({{kTableHtml, kTableRtf, kTableVdf}, {10000, 25001, 125000, 125001}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// ---- pages of tables at and past the bounds ----

// The page of small tables (bench/TablePages.h) of `MB` megabytes read into a view and laid out, and set into
// a QTextDocument by setHtml and laid out, in turns (which goes first alternating). Arguments: MB, turns.
// Goal: the 20 MB page (14,000 tables, 170,000 cells) loads, as Qt loads it. Counters: loaded, the median
// seconds of each and their ratio, the cells read.
void BM_SmallTablesPage(benchmark::State& state) {
  ensureApplication();
  const std::string page = vd::bench::smallTablesPage(static_cast<size_t>(state.range(0)) << 20);
  const int turns = static_cast<int>(state.range(1));
  std::vector<double> ours, qt;
  bool loaded = true;
  int64_t cells = 0;
  for (auto _ : state) {
    for (int turn = 0; turn < turns; ++turn) {
      for (int side = 0; side < 2; ++side) {
        const double begin = processSeconds();
        if ((side + turn) % 2 == 0) {
          std::string reason;
          TRichView view;
          if (!load(view, page, reason)) {
            loaded = false;
            state.SetLabel("refused: " + reason);
          } else {
            layOut(*view.document());
            cells = view.Document().CellCount();
          }
          ours.push_back(processSeconds() - begin);
        } else {
          QTextDocument document;
          document.setUndoRedoEnabled(false);
          document.setHtml(QString::fromStdString(page));
          layOut(document);
          qt.push_back(processSeconds() - begin);
        }
      }
    }
  }
  std::sort(ours.begin(), ours.end());
  std::sort(qt.begin(), qt.end());
  state.counters["loaded"] = loaded ? 1 : 0;
  state.counters["cells"] = static_cast<double>(cells);
  state.counters["ours_s"] = ours[ours.size() / 2];
  state.counters["qt_s"] = qt[qt.size() / 2];
  state.counters["ratio"] = ours[ours.size() / 2] / qt[qt.size() / 2];
  state.counters["peak_RSS_MB"] = static_cast<double>(statusKiB("VmHWM:")) / 1024;
}
BENCHMARK(BM_SmallTablesPage)->ArgNames({"MB", "turns"})->Args({20, 1})->Unit(benchmark::kMillisecond)->Iterations(1);

// A page just past a bound, read until the reader refuses it: cells of tables of 3 rows (3,060,000 cells, about
// 35 MB), and the page of small tables taller than the height bound (60 MB; the bound passes at about 55). Goal:
// refused with the bound's reason at once when the count passes it, in under 1 s per 10 MB read (s_per_10MB: the
// refusal's seconds per 10 MB of the page, which ends just past the bound).
void BM_PagePastABound(benchmark::State& state) {
  ensureApplication();
  const bool cells = state.range(0) == 0;
  const std::string page =
      cells ? unitPage(kCells, 3060000) : vd::bench::smallTablesPage(static_cast<size_t>(60) << 20);
  for (auto _ : state) {
    std::string reason;
    TRichView view;
    double seconds = 0;
    const bool loaded = timedLoad(state, view, page, reason, seconds);
    state.counters["refused_s"] = seconds;
    state.counters["s_per_10MB"] = seconds * 10 / (static_cast<double>(page.size()) / (1 << 20));
    state.SetLabel(loaded ? "loaded" : "refused: " + reason);
  }
  state.counters["page_MB"] = static_cast<double>(page.size()) / (1 << 20);
  state.counters["peak_RSS_MB"] = static_cast<double>(statusKiB("VmHWM:")) / 1024;
}
BENCHMARK(BM_PagePastABound)->ArgNames({"height"})->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);
