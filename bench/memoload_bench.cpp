// The memo's own road for the documents at the edge of what the readers take, against the readers alone:
// - BM_MemoOpen: each document read by the loaders into a read-only view (the reader's time) and opened by the
//   memo (its read, its after-load steps, links and the typing style included, and the swap into its
//   editor), both laid out whole at one width, in turns within one iteration; `ratio` is the memo's time over
//   the reader's (sums of the turns, process CPU time, after a first open of both that is not counted),
//   `ratio_max` the worst single turn. Goal: under 1.5 in every case. Afterwards, no part of the open:
//   `spelling_s`, the memo's first spelling pass over the opened document in the slices it runs between the
//   user's events (it must stay linear), and `paint_ms`, one paint of the opened text (the caret's blinking
//   asks for two a second). The documents: one word of 0.8 / 1.6 / 4 / 8 MB (no blank, no other place where a
//   line may wrap) in plain text, HTML, RTF and VDF; many paragraphs; list items; inline tags, RTF groups and
//   lists nested deep; many distinct styles.
// - BM_MemoSave: the word opened in the memo and saved by it in each format, against the writers on the same
//   word read into a read-only view, in turns; `ratio` as above. Goal: under 1.5.
// Runs in a temporary sandbox (VENDALORE_ROOT) of its own, with Debian's en_US dictionary for the spelling.
#include <benchmark/benchmark.h>

#include <QAbstractTextDocumentLayout>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTextDocument>

#include <algorithm>
#include <ctime>
#include <memory>
#include <string>

#include "bench/MemoBenchSandbox.h"
#include "bench/SavedAs.h"
#include "lib/common/vdStreams.h"
#include "lib/richmemo/edit/vdRichViewEditSpelling.h"
#include "lib/richmemo/vdRichMemo.h"
#include "lib/richmemo/vdRichMemoTyping.h"
#include "lib/richview/engine/RVData.h"
#include "lib/richview/engine/ui/RichView.h"
#include "lib/richview/engine/ui/RichViewEdit.h"
#include "lib/richview/style/vdRVStyle.h"
#include "lib/richview/vdRVLoaders.h"
#include "lib/richview/vdRVVDFWriter.h"

namespace {

using namespace vd;

char* programName() {
  static char name[] = "bench_memoload";
  return name;
}

void setup() { static TMemoBenchSandbox sandbox{programName()}; }

double processSeconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// ---- the documents ----

enum Format { kPlain, kHtml, kRtf, kVdf };
const char* const kFormatNames[] = {"plain", "HTML", "RTF", "VDF"};

// `bytes` letters without a blank or any other place where a line may wrap.
std::string letters(size_t bytes) {
  std::string w(bytes, 'a');
  for (size_t i = 0; i < bytes; ++i) w[i] = static_cast<char>('a' + (i * 11 + i / 26) % 26);
  return w;
}

std::string rtfHeader() { return "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Arial;}}\n"; }

// A read-only view's reading of `text`, written as VDF: VDF as the program itself writes it.
std::string asVdf(const std::string& text) {
  TRichView view;
  view.SetStyle(new TvdRichMemoRVStyle(), true);
  TStringStream stream(text);
  if (!TvdRichViewLoader::loadFromStream(stream, kRVEncoding8Bit, &view)) return {};
  TvdVDFWriteSettings settings;
  settings.Unicode = true;
  return QString::fromStdU16String(TvdVDFWriter::Write(view.Document(), settings)).toStdString();
}

std::string oneWord(Format format, size_t bytes) {
  switch (format) {
    case kPlain:
      return letters(bytes);
    case kHtml:
      return "<html><body><p>" + letters(bytes) + "</p></body></html>";
    case kRtf:
      return rtfHeader() + "\\pard " + letters(bytes) + "\\par}";
    case kVdf:
      return asVdf(letters(bytes));
  }
  return {};
}

std::string paragraphs(Format format, int count) {
  std::string text = format == kHtml ? "<html><body>\n" : format == kRtf ? rtfHeader() : "";
  for (int i = 0; i < count; ++i) {
    const std::string line = "Paragraph " + std::to_string(i) + " of the quick brown fox";
    text += format == kHtml ? "<p>" + line + "</p>\n" : format == kRtf ? line + "\\par\n" : line + "\r\n";
  }
  if (format == kHtml) text += "</body></html>";
  if (format == kRtf) text += "}";
  return format == kVdf ? asVdf(text) : text;
}

std::string listItems(Format format, int count) {
  if (format == kRtf) {
    std::string rtf = rtfHeader() +
                      "{\\*\\listtable{\\list{\\listlevel\\levelnfc23\\levelstartat1{\\leveltext\\'01\\u8226 ?;}"
                      "{\\levelnumbers;}\\fi-360\\li720}\\listid1}}"
                      "{\\*\\listoverridetable{\\listoverride\\listid1\\listoverridecount0\\ls1}}\n";
    for (int i = 0; i < count; ++i)
      rtf += "\\pard{\\listtext\\'95\\tab}\\ls1\\ilvl0\\fi-360\\li720 Entry " + std::to_string(i) + "\\par\n";
    return rtf + "}";
  }
  std::string page = "<html><body><ol>\n";
  for (int i = 0; i < count; ++i) page += "<li>Entry " + std::to_string(i) + "</li>\n";
  page += "</ol></body></html>";
  return format == kVdf ? asVdf(page) : page;
}

// Inline tags nested `depth` deep around a few words, each level changing the format; in RTF, whose reader
// takes groups 256 deep at most, `depth` groups as runs of groups nested 250 deep.
std::string nestedInline(Format format, int depth) {
  const char* const html[] = {"<b>", "<i>", "<u>", "<span style=\"color:#336699\">"};
  const char* const htmlEnd[] = {"</b>", "</i>", "</u>", "</span>"};
  const char* const rtf[] = {"{\\b ", "{\\i ", "{\\ul ", "{\\fs28 "};
  if (format == kRtf) {
    std::string text = rtfHeader() + "\\pard ";
    for (int done = 0; done < depth; done += 250) {
      for (int i = 0; i < 250; ++i) text += rtf[i % 4];
      text += "deep words " + std::to_string(done) + " ";
      text += std::string(250, '}');
    }
    return text + "\\par}";
  }
  std::string text = "<html><body><p>";
  for (int i = 0; i < depth; ++i) text += html[i % 4];
  text += "deep words here";
  for (int i = depth; i-- > 0;) text += htmlEnd[i % 4];
  text += "</p></body></html>";
  return format == kVdf ? asVdf(text) : text;
}

// HTML lists nested `depth` deep, an item at each level.
std::string nestedLists(Format format, int depth) {
  std::string page = "<html><body>";
  for (int i = 0; i < depth; ++i) page += "<ul><li>Level " + std::to_string(i);
  for (int i = 0; i < depth; ++i) page += "</li></ul>";
  page += "</body></html>";
  return format == kVdf ? asVdf(page) : page;
}

std::string hex6(int value) {
  char buffer[8];
  std::snprintf(buffer, sizeof buffer, "%06x", value & 0xFFFFFF);
  return buffer;
}

// `count` runs, each in a text style of its own (HTML: a colour and size per span; RTF: a font and a colour
// of the tables per run), ten to a paragraph.
std::string manyStyles(Format format, int count) {
  std::string text;
  if (format == kRtf) {
    text = "{\\rtf1\\ansi\\deff0{\\fonttbl";
    for (int i = 0; i < count; ++i) text += "{\\f" + std::to_string(i) + "\\fswiss Face " + std::to_string(i) + ";}";
    text += "}{\\colortbl;";
    for (int i = 1; i <= count; ++i) {
      const int c = i * 7919;
      text += "\\red" + std::to_string(c & 255) + "\\green" + std::to_string((c >> 8) & 255) + "\\blue" +
              std::to_string((c >> 16) & 255) + ";";
    }
    text += "}\n";
    for (int i = 0; i < count; ++i) {
      text += "{\\f" + std::to_string(i) + "\\cf" + std::to_string(i + 1) + " run " + std::to_string(i) + "} ";
      if (i % 10 == 9) text += "\\par\n";
    }
    return text + "}";
  }
  text = "<html><body>\n";
  for (int i = 0; i < count; ++i) {
    if (i % 10 == 0) text += "<p>";
    text += "<span style=\"color:#" + hex6(i * 7919) + "; font-size:" + std::to_string(8 + i % 20) + "pt\">run " +
            std::to_string(i) + "</span> ";
    if (i % 10 == 9) text += "</p>\n";
  }
  text += "</body></html>";
  return format == kVdf ? asVdf(text) : text;
}

enum Shape { kWord, kParagraphs, kListItems, kNestedInline, kNestedLists, kManyStyles };
const char* const kShapeNames[] = {"word", "paragraphs", "list items", "nested inline", "nested lists", "styles"};

// `size`: tenths of a megabyte for the word, a count for the others.
std::string document(Shape shape, Format format, int64_t size) {
  const int count = static_cast<int>(size);
  switch (shape) {
    case kWord:
      return oneWord(format, static_cast<size_t>(size) * (1 << 20) / 10);
    case kParagraphs:
      return paragraphs(format, count);
    case kListItems:
      return listItems(format, count);
    case kNestedInline:
      return nestedInline(format, count);
    case kNestedLists:
      return nestedLists(format, count);
    case kManyStyles:
      return manyStyles(format, count);
  }
  return {};
}

std::string label(Shape shape, Format format, int64_t size) {
  const std::string amount =
      shape == kWord ? std::to_string(size / 10) + "." + std::to_string(size % 10) + " MB" : std::to_string(size);
  return std::string(kShapeNames[shape]) + " " + amount + " " + kFormatNames[format];
}

// ---- the two roads ----

// Lays the whole document out at the width it has (a view's: 800), as showing it all does.
void layOut(QTextDocument& document) {
  if (document.textWidth() <= 0) document.setTextWidth(800);
  QAbstractTextDocumentLayout* layout = document.documentLayout();
  benchmark::DoNotOptimize(layout->hitTest(QPointF(0, 3.0e7), Qt::FuzzyHit));
  benchmark::DoNotOptimize(layout->documentSize());
}

// The reader alone: the bytes into a read-only view, as a program's view loads a file. False when refused.
bool readIntoView(TRichView& view, const std::string& bytes) {
  view.SetStyle(new TvdRichMemoRVStyle(), true);
  TStringStream stream(bytes);
  std::string reason;
  if (!TvdRichViewLoader::loadFromStream(stream, kRVEncoding8Bit, &view, nullptr, &reason)) return false;
  layOut(*view.document());
  return true;
}

std::unique_ptr<TvdRichMemo> shownMemo() {
  auto memo = std::make_unique<TvdRichMemo>();
  memo->resize(800, 600);
  memo->show();
  QCoreApplication::processEvents();
  return memo;
}

// The memo's open of the same bytes, as LoadFromFile opens a file, laid out whole. False when refused.
bool openInMemo(TvdRichMemo& memo, const std::string& bytes) {
  TStringStream stream(bytes);
  try {
    memo.LoadFromStream(stream);
  } catch (const std::exception&) {
    return false;
  }
  layOut(*memo.Editor()->document());
  return true;
}

// The memo's first spelling pass over what it opened, in the slices it runs between the user's events, until
// it is done (at most ten minutes).
double spellingPass(TvdRichMemo& memo) {
  TvdRichViewEditSpellingThread& spelling = *memo.Typing()->SpellingThread();
  const double begin = processSeconds();
  QElapsedTimer clock;
  clock.start();
  while (!spelling.Idle() && clock.elapsed() < 600000) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  return processSeconds() - begin;
}

struct TTurns {
  double reader = 0, memo = 0, worst = 0;
  int count = 0;
  // Each road goes first in every other turn. Going first is what costs: Qt drops the fonts of documents
  // freed meanwhile and the first road loads them again (a read naming 30,000 families once paid that in one
  // turn, tens of seconds). Were the road with the smaller sum so far to go first, the faster road would
  // meet that cost every time.
  bool readerFirst() const { return count % 2 == 0; }
  void add(double readerSeconds, double memoSeconds) {
    ++count;
    reader += readerSeconds;
    memo += memoSeconds;
    worst = std::max(worst, memoSeconds / std::max(readerSeconds, 1e-9));
  }
  void report(benchmark::State& state) const {
    const double n = static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
    state.counters["reader_s"] = reader / n;
    state.counters["memo_s"] = memo / n;
    state.counters["ratio"] = memo / std::max(reader, 1e-9);
    state.counters["ratio_max"] = worst;
  }
};

void BM_MemoOpen(benchmark::State& state) {
  setup();
  const auto shape = static_cast<Shape>(state.range(0));
  const auto format = static_cast<Format>(state.range(1));
  const std::string bytes = document(shape, format, state.range(2));
  // A first open of each kind, not counted: what a process does once (fonts looked up, the dictionary read)
  // is no part of either road.
  {
    auto memo = shownMemo();
    TRichView view;
    if (!readIntoView(view, bytes) || !openInMemo(*memo, bytes)) {
      state.SkipWithError("the document was refused");
      return;
    }
  }
  TTurns turns;
  double spelling = 0, paint = 0;
  for (auto _ : state) {
    // The memo is made and the views are freed outside the turns: only the reads count.
    auto memo = shownMemo();
    auto view = std::make_unique<TRichView>();
    const bool readerFirst = turns.readerFirst();
    double readerSeconds = 0, memoSeconds = 0;
    bool read = true, opened = true;
    for (int road = 0; road < 2; ++road) {
      const double begin = processSeconds();
      if ((road == 0) == readerFirst) {
        read = readIntoView(*view, bytes);
        readerSeconds = processSeconds() - begin;
      } else {
        opened = openInMemo(*memo, bytes);
        memoSeconds = processSeconds() - begin;
      }
    }
    if (!read || !opened) {
      state.SkipWithError(!read ? "the reader refused the document" : "the memo refused the document");
      break;
    }
    turns.add(readerSeconds, memoSeconds);
    spelling += spellingPass(*memo);
    // A paint of the opened text, as the caret's blinking asks for twice a second.
    const double paintBegin = processSeconds();
    memo->Editor()->viewport()->repaint();
    paint += processSeconds() - paintBegin;
    state.PauseTiming();
    memo.reset();
    view.reset();
    state.ResumeTiming();
  }
  turns.report(state);
  const double runs = static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
  state.counters["paint_ms"] = 1000 * paint / runs;
  state.counters["spelling_s"] = spelling / runs;
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes.size()));
  state.SetLabel(label(shape, format, state.range(2)));
}

// The word in each format at 0.8, 1.6, 4 and 8 MB; the other shapes at sizes the readers take in a few
// seconds.
void openCases(benchmark::internal::Benchmark* b) {
  for (int format : {kPlain, kHtml, kRtf, kVdf})
    for (int tenths : {8, 16, 40, 80}) b->Args({kWord, format, tenths});
  for (int format : {kPlain, kHtml, kRtf, kVdf})
    for (int count : {50000, 200000}) b->Args({kParagraphs, format, count});
  for (int format : {kHtml, kRtf, kVdf}) b->Args({kListItems, format, 100000});
  for (int format : {kHtml, kRtf, kVdf}) b->Args({kNestedInline, format, 100000});
  for (int format : {kHtml, kVdf}) b->Args({kNestedLists, format, 2000});
  for (int format : {kHtml, kRtf, kVdf})
    for (int count : {10000, 30000}) b->Args({kManyStyles, format, count});
}
BENCHMARK(BM_MemoOpen)
    ->ArgNames({"shape", "format", "size"})
    ->Apply(openCases)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

// The view's document saved in `format`.
std::string saveView(Format format, const TRichView& view) {
  const TSavedFormat formats[] = {TSavedFormat::Plain, TSavedFormat::Html, TSavedFormat::Rtf, TSavedFormat::Vdf};
  return savedAs(formats[format], view.Document());
}

std::string saveMemo(Format format, TvdRichMemo& memo) {
  const TvdRichMemoSaveFormat formats[] = {kSavePlainText, kSaveHTML, kSaveRTF, kSaveVDF};
  TStringStream out;
  memo.SaveToStream(out, formats[format]);
  return out.DataString();
}

void BM_MemoSave(benchmark::State& state) {
  setup();
  const auto format = static_cast<Format>(state.range(0));
  const std::string bytes = document(kWord, format, state.range(1));
  auto memo = shownMemo();
  TRichView view;
  if (!openInMemo(*memo, bytes) || !readIntoView(view, bytes)) {
    state.SkipWithError("the word was refused");
    return;
  }
  TTurns turns;
  size_t written = 0;
  for (auto _ : state) {
    const bool readerFirst = turns.readerFirst();
    double readerSeconds = 0, memoSeconds = 0;
    for (int road = 0; road < 2; ++road) {
      const double begin = processSeconds();
      if ((road == 0) == readerFirst) {
        benchmark::DoNotOptimize(saveView(format, view).size());
        readerSeconds = processSeconds() - begin;
      } else {
        written = saveMemo(format, *memo).size();
        memoSeconds = processSeconds() - begin;
      }
    }
    turns.add(readerSeconds, memoSeconds);
  }
  turns.report(state);
  state.counters["MB_written"] = static_cast<double>(written) / (1 << 20);
  state.SetLabel(label(kWord, format, state.range(1)));
}
BENCHMARK(BM_MemoSave)
    ->ArgNames({"format", "size"})
    ->ArgsProduct({{kPlain, kHtml, kRtf, kVdf}, {8, 80}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

}  // namespace
