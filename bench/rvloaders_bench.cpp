// Texts through the rich-view loaders into a read-only view, as a program's view loads a file, side by side
// with QTextDocument on the same text, each laid out at one width afterwards:
// - plain text of mixed Latin, Hebrew, digits and web addresses, 1 / 5 / 20 MB, against setPlainText; the same
//   with every address one of its own;
// - plain ASCII prose, 1 / 5 / 20 MB, against setPlainText;
// - both of these texts, ours and setPlainText's in turns, each load in a fresh process (BM_PlainTextFresh): the
//   process time of the load and layout, the heap the laid-out document holds and the rise of the resident
//   high-water mark over the load (the memory the load adds), their medians and ratios;
// - one line without line ends, 4 MB, against setPlainText;
// - 8 MB of that text after a head (a sixteenth) of one-character lines, against setPlainText, with the peak
//   address space (peak_VM_MB) beside the peak resident memory: the item list takes room for what it holds;
// - a generated HTML page with tables (264 per MB) and formatted paragraphs, 1 / 5 / 20 MB, against setHtml;
// - RTF of many short formatted runs (a list item every 10 paragraphs, a table every 50) and VDF of runs, links,
//   list items and a table every 500 paragraphs, 1 / 5 / 20 MB: no Qt peer reads them, the goal is linear growth
//   (MB/s flat from 1 to 20 MB).
// The plain text also in turns with setPlainText in one process (BM_PlainTextAgainstQt), whose ratio counters
// hold on a machine whose speed drifts; in the same turns the loaded document's Qt content (its blocks, runs and
// formats) goes into a bare QTextDocument one insert a run, so that replay_ratio tells what Qt alone takes for
// that content against setPlainText: the part of the ratio that no work of the loader's own can take away.
// - 10,000 formatted paragraphs with links inside 0 to 8 tables nested in each other, as HTML and as its VDF
//   twin, against setHtml of the page, in turns in one run (BM_NestedTablesAgainstQt), the views laid out at
//   the width Qt's document is;
// - the memory a VDF document of runs and links holds in a view against setHtml of the same document, in one
//   process (BM_VdfMemoryAgainstQt).
// Each run reports the time, MB/s, the process time of the layout alone (layout_s) and the process's peak
// resident memory (VmHWM); peaks compare only when each benchmark runs in a process of its own
// (--benchmark_filter). Goals: plain text within 1.5x of setPlainText (BM_PlainTextFresh: within 1.2x, and
// within 1.3x of the memory setPlainText's load adds, for both texts),
// HTML with tables within 1.1x of setHtml (in turns and in a process per run), the single line within 3x, all
// of them linear in the size; nested tables within 1.2x of setHtml at every depth, HTML and VDF; the VDF's
// memory within 1.5x of setHtml's.
#include <benchmark/benchmark.h>

#include <QAbstractTextDocumentLayout>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "bench/BenchApplication.h"
#include "bench/FreshProcess.h"
#include "bench/ProcessFigures.h"
#include "bench/TablePages.h"
#include "lib/common/vdStreams.h"
#include "lib/richview/engine/RVData.h"
#include "lib/richview/engine/RVTable.h"
#include "lib/richview/vdRVVDFWriter.h"
#include "lib/richview/style/vdRVStyle.h"
#include "lib/richview/engine/ui/RichView.h"
#include "lib/richview/vdRVExport.h"
#include "lib/richview/vdRVLoaders.h"

namespace {

using vd::bench::heapInUse;
using vd::bench::median;
using vd::bench::statusKiB;

using namespace vd;

void ensureApplication() { ensureBenchApplication("rvloaders_bench"); }

// UTF-8 text of about `bytes` bytes in lines of 40 to 160 characters. With `distinctLinks` every web and mail
// address is one of its own, as in real text (otherwise the same two come again and again).
std::string sampleText(size_t bytes, bool distinctLinks = false) {
  static const char* const words[] = {"invoice",
                                      "order",
                                      "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D",
                                      "2024",
                                      "client",
                                      "http://vendalore.example/item?id=17",
                                      "plan",
                                      "\xD7\x9E\xD7\xA9\xD7\x99\xD7\x9E\xD7\x94",
                                      "task",
                                      "mail@vendalore.example",
                                      "delivery",
                                      "42.5%"};
  std::string text;
  text.reserve(bytes + 200);
  unsigned seed = 12345;
  size_t line = 0;
  while (text.size() < bytes) {
    seed = seed * 1103515245u + 12345u;
    const char* const word = words[(seed >> 16) % std::size(words)];
    text += word;
    if (distinctLinks && (std::strchr(word, '/') || std::strchr(word, '@'))) text += std::to_string(text.size());
    line += 8;
    if (line > 40 + (seed >> 8) % 120) {
      text += "\r\n";
      line = 0;
    } else {
      text += ' ';
    }
  }
  return text;
}

// ASCII prose of about `bytes` bytes in lines of 40 to 160 characters: no addresses, no digits, no other script.
std::string asciiText(size_t bytes) {
  static const char* const words[] = {"the",   "invoice", "was",  "sent",    "to",     "our",  "client", "with",
                                      "every", "order",   "of",   "the",     "season", "and",  "a",      "note",
                                      "about", "delivery", "plans", "before", "their",  "task", "ended.", "Then,"};
  std::string text;
  text.reserve(bytes + 200);
  unsigned seed = 54321;
  size_t line = 0;
  while (text.size() < bytes) {
    seed = seed * 1103515245u + 12345u;
    const char* const word = words[(seed >> 16) % std::size(words)];
    text += word;
    line += std::strlen(word) + 1;
    if (line > 40 + (seed >> 8) % 120) {
      text += "\r\n";
      line = 0;
    } else {
      text += ' ';
    }
  }
  return text;
}

long peakResidentKiB() { return statusKiB("VmHWM:"); }

// A text of about `bytes` bytes whose first sixteenth is lines of one character, the rest sampleText's: a
// reader that judged the whole text by its head would take room for many times the items it makes.
std::string shortHeadText(size_t bytes) {
  std::string text;
  text.reserve(bytes + 200);
  while (text.size() < bytes / 16) text += "a\r\n";
  return text + sampleText(bytes - text.size());
}

// One line of about `bytes` bytes: the plain words without a line end.
std::string singleLine(size_t bytes) {
  std::string text = sampleText(bytes);
  for (char& c : text)
    if (c == '\r' || c == '\n') c = ' ';
  return text;
}

// RTF of about `bytes` bytes: paragraphs of eight formatted runs (fonts, code-page and Unicode characters),
// a list item after every ten and a 3 x 3 table after every fifty.
std::string runsRtf(size_t bytes) {
  std::string s =
      "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\froman\\fcharset0 Times New Roman;}"
      "{\\f1\\fswiss\\fcharset238 Arial CE;}}{\\colortbl;\\red192\\green0\\blue0;\\red0\\green0\\blue255;}"
      "{\\*\\listtable{\\list{\\listlevel\\levelnfc0\\levelstartat1{\\leveltext\\'02\\'00.;}"
      "{\\levelnumbers\\'01;}\\fi-360\\li720}\\listid1}}{\\*\\listoverridetable{\\listoverride\\listid1"
      "\\listoverridecount0\\ls1}}\n";
  s.reserve(bytes + 4096);
  for (int i = 0; s.size() < bytes; ++i) {
    s += "\\pard\\plain\\f0\\fs24\\ql\\sa120 {Paragraph " + std::to_string(i) +
         " of plain text, }{\\b bold}{, }{\\i\\cf1 italic red}{ and }{\\ul\\cf2\\fs28 large blue}{ words; "
         "then }{\\f1 P\\'f8\\'edli\\'9a \\'9elu\\'9dou\\'e8k\\'fd k\\'f9\\'f2}{ and }"
         "{P\\u345\\'3f\\u237\\'edli\\u353\\'9a.}\\par\n";
    if (i % 10 == 0)
      s += "\\pard\\plain{\\listtext 1.\\tab}\\ls1\\ilvl0\\li720\\fi-360 {A list item with some text}\\par\n";
    if (i % 50 == 0)
      for (int r = 0; r < 3; ++r) {
        s += "\\trowd\\cellx2000\\cellx4000\\cellx6000\n";
        for (int c = 0; c < 3; ++c)
          s += "\\pard\\intbl {Cell " + std::to_string(r) + "," + std::to_string(c) + "}\\cell ";
        s += "\\row\n";
      }
  }
  return s + "}";
}

std::u16string number16(int i) {
  const std::string s = std::to_string(i);
  return std::u16string(s.begin(), s.end());
}

// VDF (UTF-8) of about `bytes` bytes, written from a document of runs of three styles with links, a list item
// every seven paragraphs and a 3 x 3 table every five hundred.
std::string runsVdf(size_t bytes) {
  TvdRichMemoRVStyle sheet;
  sheet.TextStyles.Add().Style = fsBold;
  sheet.TextStyles.Add().Color = 0x008000;
  sheet.ParaStyles.Add().SpaceBefore = 4;
  sheet.ListStyles.Add().AddLevel().ListType = rvlstDecimal;
  TRVDocument doc(&sheet);
  {
    TRVBulkEdit edit(doc);
    const std::u16string words = u"Some words of a paragraph, with an ampersand & and a quote \" in them, ";
    size_t written = 0;
    for (int i = 0; written < bytes; ++i) {
      if (i % 7 == 0) doc.AddListMarker(0, 0, 1, false, 1);
      doc.AddText(words + number16(i), 0, i % 7 == 0 ? -1 : i % 2);
      doc.AddText(u" bold part ", 1);
      doc.AddText(u"a link", 2, -1, u"http://example.com/" + number16(i));
      written += 172;
      if (i % 500 == 499) {
        TRVTableItemInfo* table = doc.AddTable(3, 3, 0);
        for (int r = 0; r < 3; ++r)
          for (int c = 0; c < 3; ++c) table->Cells(r, c)->AddText(u"cell " + number16(r * 3 + c), 0, 0);
        written += 450;
      }
    }
  }
  return QString::fromStdU16String(TvdVDFWriter::Write(doc, {})).toStdString();
}

double processSeconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// The width every document is laid out at; the views show their text at it.
constexpr int kWidth = 800;

// Lays the whole document out at a view's width, as showing it does: a view lays out what it shows and then
// the rest in steps that double in size (Qt's layout timer). Asking for the document's size first would make
// Qt lay the rest out in steps of a few thousand characters, each of which walks every table of the document:
// quadratic in a document with tables, and no view does that. A view's document is laid out at the width
// already (what the view took when it got it, all of a table at the top): Qt would lay it all out again.
void layOut(QTextDocument& document) {
  if (document.textWidth() != kWidth) document.setTextWidth(kWidth);
  QAbstractTextDocumentLayout* layout = document.documentLayout();
  benchmark::DoNotOptimize(layout->hitTest(QPointF(0, 3.0e7), Qt::FuzzyHit));
  benchmark::DoNotOptimize(layout->documentSize());
}

// `layoutSeconds`: the process time of the layouts alone (the counter layout_s), to tell a reader's growth
// from Qt's.
void report(benchmark::State& state, size_t bytes, double layoutSeconds) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
  state.counters["file_MB"] = static_cast<double>(bytes) / (1 << 20);
  state.counters["peak_RSS_MB"] = static_cast<double>(peakResidentKiB()) / 1024;
  state.counters["peak_VM_MB"] = static_cast<double>(statusKiB("VmPeak:")) / 1024;
  state.counters["layout_s"] = benchmark::Counter(layoutSeconds, benchmark::Counter::kAvgIterations);
}

// Lays `document` out (layOut) after a load that began at `begin`: the process seconds since then, the layout's
// alone in `layoutSeconds`.
double laidOutSince(double begin, QTextDocument& document, double& layoutSeconds) {
  const double start = processSeconds();
  layOut(document);
  const double end = processSeconds();
  layoutSeconds = end - start;
  return end - begin;
}

// `text` through the loaders into `view`, a fresh one, as a program's view loads a file; false when the loader
// refused the text.
bool readIntoView(TRichView& view, const std::string& text, int encoding) {
  view.setLineWrapMode(QTextEdit::FixedPixelWidth);
  view.setLineWrapColumnOrWidth(kWidth);
  view.SetStyle(new TvdRichMemoRVStyle(), true);
  TStringStream stream(text);
  return TvdRichViewLoader::loadFromStream(stream, encoding, &view);
}

// One load of `text` into a fresh view and its layout: the process seconds of both, the layout's alone in
// `layoutSeconds`; false when the loader refused the text.
bool viewRun(const std::string& text, int encoding, double& seconds, double& layoutSeconds) {
  const double begin = processSeconds();
  TRichView view;
  const bool loaded = readIntoView(view, text, encoding);
  seconds = laidOutSince(begin, *view.document(), layoutSeconds);
  benchmark::DoNotOptimize(view.ItemCount());
  return loaded;
}

// Qt's own document on the same text, the measure the loaders are held against: seconds as above.
double qtRun(const std::string& text, bool html, double& layoutSeconds) {
  const double begin = processSeconds();
  QTextDocument document;
  document.setUndoRedoEnabled(false);
  if (html)
    document.setHtml(QString::fromUtf8(text));
  else
    document.setPlainText(QString::fromUtf8(text));
  return laidOutSince(begin, document, layoutSeconds);
}

void loadIntoView(benchmark::State& state, const std::string& text, int encoding) {
  double layoutSeconds = 0;
  for (auto _ : state) {
    double seconds = 0;
    double layout = 0;
    if (!viewRun(text, encoding, seconds, layout)) state.SkipWithError("load failed");
    layoutSeconds += layout;
  }
  report(state, text.size(), layoutSeconds);
}

void loadIntoQtDocument(benchmark::State& state, const std::string& text, bool html) {
  double layoutSeconds = 0;
  for (auto _ : state) {
    double layout = 0;
    qtRun(text, html, layout);
    layoutSeconds += layout;
  }
  report(state, text.size(), layoutSeconds);
}

// The Qt content of a loaded document: per block its formats and its runs of one format.
struct QtRuns {
  struct Block {
    QTextBlockFormat format;
    QTextCharFormat charFormat;
    std::vector<std::pair<QString, QTextCharFormat>> runs;
  };
  std::vector<Block> blocks;
};

QtRuns runsOf(const QTextDocument& document) {
  QtRuns content;
  for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
    QtRuns::Block& out = content.blocks.emplace_back();
    out.format = block.blockFormat();
    out.charFormat = block.charFormat();
    for (auto it = block.begin(); !it.atEnd(); ++it)
      out.runs.emplace_back(it.fragment().text(), it.fragment().charFormat());
  }
  return content;
}

// The same runs inserted into a bare QTextDocument, one insert a run, and laid out: what Qt itself takes for a
// document of these formats and runs, with no engine around it.
double replayRun(const QtRuns& content, double& layoutSeconds) {
  const double begin = processSeconds();
  QTextDocument document;
  document.setUndoRedoEnabled(false);
  QTextCursor cursor(&document);
  cursor.beginEditBlock();
  bool first = true;
  for (const QtRuns::Block& block : content.blocks) {
    if (first) {
      cursor.setBlockFormat(block.format);
      cursor.setBlockCharFormat(block.charFormat);
    } else {
      cursor.insertBlock(block.format, block.charFormat);
    }
    first = false;
    for (const auto& [text, format] : block.runs) cursor.insertText(text, format);
  }
  cursor.endEditBlock();
  return laidOutSince(begin, document, layoutSeconds);
}

// Our load and Qt's of the same text in turns, back to back (which goes first alternates), so that their ratio
// holds on a machine whose speed drifts over minutes: the counters are the median, least and greatest ratio of
// the turns, and replay_ratio the median of the replays of the loaded content against Qt's load. Every turn runs
// in a process that has loaded the text once already (for the content to replay). Memory is not told apart in
// one process: BM_LoadPlainText and BM_QtSetPlainText give it.
void compareWithQt(benchmark::State& state, const std::string& text, int turns) {
  QtRuns content;
  {
    TRichView view;
    if (!readIntoView(view, text, kRVEncodingUTF8)) state.SkipWithError("load failed");
    content = runsOf(*view.document());
  }
  std::vector<double> ratios;
  std::vector<double> replayRatios;
  for (auto _ : state) {
    for (int turn = 0; turn < turns; ++turn) {
      double ours = 0;
      double qt = 0;
      double replay = 0;
      double layout = 0;
      if (turn % 2 == 1) {
        qt = qtRun(text, false, layout);
        replay = replayRun(content, layout);
      }
      if (!viewRun(text, kRVEncodingUTF8, ours, layout)) state.SkipWithError("load failed");
      if (turn % 2 == 0) {
        replay = replayRun(content, layout);
        qt = qtRun(text, false, layout);
      }
      ratios.push_back(ours / qt);
      replayRatios.push_back(replay / qt);
    }
  }
  if (ratios.empty()) return;
  std::sort(ratios.begin(), ratios.end());
  std::sort(replayRatios.begin(), replayRatios.end());
  state.counters["ratio"] = ratios[ratios.size() / 2];
  state.counters["ratio_least"] = ratios.front();
  state.counters["ratio_greatest"] = ratios.back();
  state.counters["replay_ratio"] = replayRatios[replayRatios.size() / 2];
}

void BM_LoadPlainText(benchmark::State& state) {
  ensureApplication();
  loadIntoView(state, sampleText(static_cast<size_t>(state.range(0)) << 20), kRVEncodingUTF8);
}
BENCHMARK(BM_LoadPlainText)->Arg(1)->Arg(5)->Arg(20)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_QtSetPlainText(benchmark::State& state) {
  ensureApplication();
  loadIntoQtDocument(state, sampleText(static_cast<size_t>(state.range(0)) << 20), false);
}
BENCHMARK(BM_QtSetPlainText)->Arg(1)->Arg(5)->Arg(20)->Unit(benchmark::kMillisecond)->Iterations(1);

// The same with an address of its own at every link: the loader's document then holds one link target per link.
void BM_LoadPlainTextDistinctLinks(benchmark::State& state) {
  ensureApplication();
  loadIntoView(state, sampleText(static_cast<size_t>(state.range(0)) << 20, true), kRVEncodingUTF8);
}
BENCHMARK(BM_LoadPlainTextDistinctLinks)->Arg(1)->Arg(5)->Arg(20)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_QtSetPlainTextDistinctLinks(benchmark::State& state) {
  ensureApplication();
  loadIntoQtDocument(state, sampleText(static_cast<size_t>(state.range(0)) << 20, true), false);
}
BENCHMARK(BM_QtSetPlainTextDistinctLinks)->Arg(1)->Arg(5)->Arg(20)->Unit(benchmark::kMillisecond)->Iterations(1);

// Arguments: MB, turns.
void BM_PlainTextAgainstQt(benchmark::State& state) {
  ensureApplication();
  compareWithQt(state, sampleText(static_cast<size_t>(state.range(0)) << 20), static_cast<int>(state.range(1)));
}
BENCHMARK(BM_PlainTextAgainstQt)
    ->Args({1, 7})
    ->Args({5, 5})
    ->Args({20, 3})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

void BM_LoadSingleLine(benchmark::State& state) {
  ensureApplication();
  loadIntoView(state, singleLine(static_cast<size_t>(state.range(0)) << 20), kRVEncodingUTF8);
}
BENCHMARK(BM_LoadSingleLine)->Arg(4)->Unit(benchmark::kMillisecond)->Iterations(1);

// The text whose head is short lines: the address space the load takes (peak_VM_MB) as well as its resident
// memory, against Qt's; a process under an address-space limit (ulimit -v) opens what Qt opens.
void BM_LoadPlainTextShortHead(benchmark::State& state) {
  ensureApplication();
  loadIntoView(state, shortHeadText(static_cast<size_t>(state.range(0)) << 20), kRVEncodingUTF8);
}
BENCHMARK(BM_LoadPlainTextShortHead)->Arg(8)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_QtSetPlainTextShortHead(benchmark::State& state) {
  ensureApplication();
  loadIntoQtDocument(state, shortHeadText(static_cast<size_t>(state.range(0)) << 20), false);
}
BENCHMARK(BM_QtSetPlainTextShortHead)->Arg(8)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_QtSetPlainTextSingleLine(benchmark::State& state) {
  ensureApplication();
  loadIntoQtDocument(state, singleLine(static_cast<size_t>(state.range(0)) << 20), false);
}
BENCHMARK(BM_QtSetPlainTextSingleLine)->Arg(4)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_LoadHtmlTables(benchmark::State& state) {
  ensureApplication();
  loadIntoView(state, vd::bench::tablePage(static_cast<size_t>(state.range(0)) << 20), kRVEncodingUTF8);
}
BENCHMARK(BM_LoadHtmlTables)->Arg(1)->Arg(5)->Arg(10)->Arg(20)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_QtSetHtmlTables(benchmark::State& state) {
  ensureApplication();
  loadIntoQtDocument(state, vd::bench::tablePage(static_cast<size_t>(state.range(0)) << 20), true);
}
BENCHMARK(BM_QtSetHtmlTables)->Arg(1)->Arg(5)->Arg(10)->Arg(20)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_LoadRtfRuns(benchmark::State& state) {
  ensureApplication();
  loadIntoView(state, runsRtf(static_cast<size_t>(state.range(0)) << 20), kRVEncoding8Bit);
}
BENCHMARK(BM_LoadRtfRuns)->Arg(1)->Arg(5)->Arg(20)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_LoadVdf(benchmark::State& state) {
  ensureApplication();
  loadIntoView(state, runsVdf(static_cast<size_t>(state.range(0)) << 20), kRVEncodingUTF8);
}
BENCHMARK(BM_LoadVdf)->Arg(1)->Arg(5)->Arg(20)->Unit(benchmark::kMillisecond)->Iterations(1);

// `paragraphs` formatted paragraphs inside `depth` one-cell tables nested in each other, a line of text before
// each inner table, as an HTML page (depth 0: the paragraphs in the page itself).
std::string nestedTablePage(int depth, int paragraphs) {
  std::string page = "<html><head><title>Nested</title></head><body>\n";
  for (int level = 0; level < depth; ++level)
    page += "<p>Level " + std::to_string(level) + "</p><table border=1 cellpadding=2><tr><td>\n";
  for (int i = 0; i < paragraphs; ++i)
    page += "<p>Paragraph " + std::to_string(i) + ": <b>a bold part</b> and the rest of the text, "
            "<font color=\"#008000\">green at the end</font>, with <a href=\"http://vendalore.example/p?id=" +
            std::to_string(i) + "\">a link</a>.</p>\n";
  for (int level = 0; level < depth; ++level) page += "</td></tr></table>\n";
  return page + "</body></html>\n";
}

// The same content as VDF: the page read into a document and written back.
std::string asVdf(const std::string& html) {
  TvdRVLoadedDocument loaded;
  TStringStream stream(html);
  if (!TvdRichViewLoader::loadDocument(stream, kRVEncodingUTF8, loaded)) return {};
  return QString::fromStdU16String(TvdVDFWriter::Write(*loaded.Document, {})).toStdString();
}

// Ours (into a view, laid out) against setHtml of `page` (laid out) in turns, which goes first alternating;
// `text` is what we load (the page itself or its VDF twin). Counters: the median ratio, and the median seconds
// of each, so that growth with the depth can be set beside Qt's own.
void againstSetHtml(benchmark::State& state, const std::string& page, const std::string& text, int turns) {
  std::vector<double> ratios, oursSeconds, qtSeconds;
  for (auto _ : state) {
    for (int turn = 0; turn < turns; ++turn) {
      double ours = 0, qt = 0, layout = 0;
      if (turn % 2 == 1) qt = qtRun(page, true, layout);
      if (!viewRun(text, kRVEncodingUTF8, ours, layout)) state.SkipWithError("load failed");
      if (turn % 2 == 0) qt = qtRun(page, true, layout);
      ratios.push_back(ours / qt);
      oursSeconds.push_back(ours);
      qtSeconds.push_back(qt);
    }
  }
  if (ratios.empty()) return;
  for (auto* v : {&ratios, &oursSeconds, &qtSeconds}) std::sort(v->begin(), v->end());
  state.counters["ratio"] = ratios[ratios.size() / 2];
  state.counters["ratio_least"] = ratios.front();
  state.counters["ratio_greatest"] = ratios.back();
  state.counters["ours_s"] = oursSeconds[oursSeconds.size() / 2];
  state.counters["qt_s"] = qtSeconds[qtSeconds.size() / 2];
}

// Arguments: depth, paragraphs, format (0: the HTML page, 1: its VDF twin), turns. Goal: within 1.2x of setHtml
// of the same page at every depth, for HTML and VDF, growing with the depth no faster than Qt's own time.
void BM_NestedTablesAgainstQt(benchmark::State& state) {
  ensureApplication();
  const std::string page = nestedTablePage(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  const std::string text = state.range(2) == 0 ? page : asVdf(page);
  if (text.empty()) state.SkipWithError("no VDF twin");
  againstSetHtml(state, page, text, static_cast<int>(state.range(3)));
}
BENCHMARK(BM_NestedTablesAgainstQt)
    ->ArgNames({"depth", "paragraphs", "vdf", "turns"})
    ->Args({0, 10000, 0, 3})->Args({1, 10000, 0, 3})->Args({2, 10000, 0, 3})->Args({4, 10000, 0, 1})
    ->Args({8, 10000, 0, 1})
    ->Args({0, 10000, 1, 3})->Args({1, 10000, 1, 3})->Args({2, 10000, 1, 3})->Args({4, 10000, 1, 1})
    ->Args({8, 10000, 1, 1})
    ->Unit(benchmark::kMillisecond)->Iterations(1);

// The VDF twin read alone into a document that no view shows (no layout). Arguments: depth, paragraphs. Goal:
// the nested read close to the unnested one (the cells are written once, however deep).
void BM_NestedTablesVdfRead(benchmark::State& state) {
  ensureApplication();
  const std::string vdf =
      asVdf(nestedTablePage(static_cast<int>(state.range(0)), static_cast<int>(state.range(1))));
  for (auto _ : state) {
    TvdRVLoadedDocument loaded;
    TStringStream stream(vdf);
    if (!TvdRichViewLoader::loadDocument(stream, kRVEncodingUTF8, loaded)) state.SkipWithError("load failed");
    benchmark::DoNotOptimize(loaded.Document->ItemCount());
  }
}
BENCHMARK(BM_NestedTablesVdfRead)
    ->ArgNames({"depth", "paragraphs"})->Args({0, 10000})->Args({8, 10000})->Unit(benchmark::kMillisecond);

// The page of tables the same way, in turns with setHtml. Arguments: MB, turns. Goal: within 1.1x (also in a
// process per run: BM_LoadHtmlTables against BM_QtSetHtmlTables).
void BM_TablesPageAgainstQt(benchmark::State& state) {
  ensureApplication();
  const std::string page = vd::bench::tablePage(static_cast<size_t>(state.range(0)) << 20);
  againstSetHtml(state, page, page, static_cast<int>(state.range(1)));
}
BENCHMARK(BM_TablesPageAgainstQt)
    ->Args({1, 5})
    ->Args({5, 3})
    ->Args({10, 3})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// The memory a VDF document of runs and links (runsVdf) holds loaded into a view and laid out, against
// setHtml of the same document (written as HTML from the loaded one) laid out: heap growth while each is
// alive, in one process, and the Qt formats each holds. Argument: MB. Goal: within 1.5x.
void BM_VdfMemoryAgainstQt(benchmark::State& state) {
  ensureApplication();
  const std::string vdf = runsVdf(static_cast<size_t>(state.range(0)) << 20);
  std::string html;
  double ours = 0, qt = 0, oursFormats = 0, qtFormats = 0;
  for (auto _ : state) {
    {
      const size_t before = heapInUse();
      TRichView view;
      if (!readIntoView(view, vdf, kRVEncodingUTF8)) state.SkipWithError("load failed");
      layOut(*view.document());
      ours = static_cast<double>(heapInUse() - before);
      oursFormats = static_cast<double>(view.document()->allFormats().size());
      html = RVSaveHTML(view.Document(), {});
    }
    {
      const QString text = QString::fromUtf8(html);
      const size_t before = heapInUse();
      QTextDocument document;
      document.setUndoRedoEnabled(false);
      document.setHtml(text);
      layOut(document);
      qt = static_cast<double>(heapInUse() - before);
      qtFormats = static_cast<double>(document.allFormats().size());
    }
  }
  state.counters["ours_MB"] = ours / (1 << 20);
  state.counters["qt_MB"] = qt / (1 << 20);
  state.counters["ratio"] = ours / qt;
  state.counters["ours_formats"] = oursFormats;
  state.counters["qt_formats"] = qtFormats;
}
BENCHMARK(BM_VdfMemoryAgainstQt)->Arg(1)->Arg(5)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_LoadAsciiText(benchmark::State& state) {
  ensureApplication();
  loadIntoView(state, asciiText(static_cast<size_t>(state.range(0)) << 20), kRVEncodingUTF8);
}
BENCHMARK(BM_LoadAsciiText)->Arg(1)->Arg(5)->Arg(20)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_QtSetAsciiText(benchmark::State& state) {
  ensureApplication();
  loadIntoQtDocument(state, asciiText(static_cast<size_t>(state.range(0)) << 20), false);
}
BENCHMARK(BM_QtSetAsciiText)->Arg(1)->Arg(5)->Arg(20)->Unit(benchmark::kMillisecond)->Iterations(1);

// A process of this program started to measure one load of a plain text: the variable holds "side:MB:text", the
// side "ours" or "qt", the text 0 for the mixed one (sampleText), 1 for ASCII prose. It answers the process
// seconds of the load and layout, the heap the laid-out document holds and the rise of the resident high-water
// mark from before the load to its end.
constexpr const char* kChildVariable = "VD_RVLOADERS_BENCH_CHILD";

[[noreturn]] void runChild(const char* request) {
  char side[8] = {};
  unsigned long megabytes = 0;
  int kind = 0;
  if (std::sscanf(request, "%7[a-z]:%lu:%d", side, &megabytes, &kind) != 3) std::_Exit(2);
  ensureApplication();
  const std::string text = kind == 0 ? sampleText(megabytes << 20) : asciiText(megabytes << 20);
  const bool ours = std::strcmp(side, "ours") == 0;
  const long residentBefore = vd::bench::startPeakFromHere();
  const size_t heapBefore = heapInUse();
  double seconds = 0, layout = 0;
  size_t heap = 0;
  if (ours) {
    const double begin = processSeconds();
    TRichView view;
    if (!readIntoView(view, text, kRVEncodingUTF8)) std::_Exit(3);
    seconds = laidOutSince(begin, *view.document(), layout);
    heap = heapInUse() - heapBefore;
  } else {
    const double begin = processSeconds();
    QTextDocument document;
    document.setUndoRedoEnabled(false);
    document.setPlainText(QString::fromUtf8(text));
    seconds = laidOutSince(begin, document, layout);
    heap = heapInUse() - heapBefore;
  }
  vd::bench::answerLoad(seconds, heap, residentBefore);
}

// Our load of a plain text into a view and setPlainText's, each laid out, in turns (which goes first
// alternating), each in a fresh process. Counters: the ratio of the median process times and the least and
// greatest ratio of one turn's pair; the medians of the heap held and of the memory the load adds (the rise of
// the resident high-water mark) of each and their ratios. Arguments: MB, text (0 mixed, 1 ASCII), turns. Goal:
// within 1.2x of setPlainText's time and 1.3x of the memory its load adds.
void BM_PlainTextFresh(benchmark::State& state) {
  using vd::bench::figures;
  using vd::bench::TFreshLoad;
  const std::string size = std::to_string(state.range(0)), kind = std::to_string(state.range(1));
  std::vector<TFreshLoad> ours, qt;
  if (!vd::bench::freshTurns(
          state, static_cast<int>(state.range(2)),
          [&](bool qtSide, TFreshLoad& load) {
            return vd::bench::loadInFreshProcess(kChildVariable, (qtSide ? "qt:" : "ours:") + size + ":" + kind, load);
          },
          ours, qt))
    return;
  std::vector<double> ratios;
  for (size_t k = 0; k < ours.size(); ++k) ratios.push_back(ours[k].seconds / qt[k].seconds);
  const double oursSeconds = median(figures(ours, &TFreshLoad::seconds));
  const double qtSeconds = median(figures(qt, &TFreshLoad::seconds));
  state.counters["ratio"] = oursSeconds / qtSeconds;
  state.counters["ratio_least"] = *std::min_element(ratios.begin(), ratios.end());
  state.counters["ratio_greatest"] = *std::max_element(ratios.begin(), ratios.end());
  state.counters["ours_s"] = oursSeconds;
  state.counters["qt_s"] = qtSeconds;
  const double oursHeap = median(figures(ours, &TFreshLoad::heap)), qtHeap = median(figures(qt, &TFreshLoad::heap));
  const double oursPeak = median(figures(ours, &TFreshLoad::peak)), qtPeak = median(figures(qt, &TFreshLoad::peak));
  state.counters["ours_heap_MB"] = oursHeap / (1 << 20);
  state.counters["qt_heap_MB"] = qtHeap / (1 << 20);
  state.counters["heap_ratio"] = oursHeap / qtHeap;
  state.counters["ours_added_MB"] = oursPeak / (1 << 20);
  state.counters["qt_added_MB"] = qtPeak / (1 << 20);
  state.counters["added_ratio"] = oursPeak / qtPeak;
}
BENCHMARK(BM_PlainTextFresh)
    ->ArgNames({"MB", "ascii", "turns"})
    ->Args({1, 0, 5})
    ->Args({5, 0, 5})
    ->Args({20, 0, 5})
    ->Args({1, 1, 5})
    ->Args({5, 1, 5})
    ->Args({20, 1, 5})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// Before the benchmark's main: a process started to measure one load does that and ends.
const vd::bench::TFreshProcessEntry freshProcessEntry(kChildVariable, runChild);

}  // namespace
