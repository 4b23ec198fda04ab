// Tall documents opened by the memo as a user opens a file, in a shown window (offscreen by default;
// QT_QPA_PLATFORM=xcb with DISPLAY set runs it on an X server, Xvfb will do), up to the end of the text as
// Ctrl+End takes the caret there (BM_TallDocument). Each case's counters: opened (1) or refused (0), load_s (the
// read, or the time to the refusal), end_s (from the open until Ctrl+End has laid the text out to its end and
// painted it), height_px (the laid-out height), lines (the editor's paragraphs). The cases: log files of 240,625
// and 600,000 lines of 70 to 110 characters (the memo's plain-text load wraps those over 100 characters into
// two paragraphs), 375,000 short lines, 600,000 empty and one-letter lines, 300,000 HTML paragraphs, 377,343 HTML
// line breaks, and 200,000 RTF paragraphs of a 1 pt "." and a 72 pt "X". Goal: what Qt lays out opens; what
// would stall Qt's layout (the empty and one-letter lines, the paragraphs of the large "X") is refused with the
// height bound's reason in seconds.
// - What stalls Qt's own layout, without the memo (BM_QtPastPageEnd): a plain QTextEdit in a shown window holds
//   lines of one length (0 to 90 characters), enough of them to pass 8,388,607 pixels (the end of the one page
//   Qt lays a document without pages out on); the event loop runs until the background layout is done (at
//   most 40 s), then Ctrl+End. Each case runs in a process of its own that is ended after 90 s: stalled is 1
//   when it was; otherwise end_s and height_px. Seen: empty, one-letter and 30-character lines stall; 20-, 33-
//   and 35-character lines do not, nor any of 40 characters and more (the steps Qt lays out in are 200,000
//   characters: the stall depends on where a step crosses the page's end).
// Runs in a temporary sandbox (VENDALORE_ROOT) of its own.
#include <benchmark/benchmark.h>

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "bench/FreshProcess.h"

#include "bench/MemoBenchSandbox.h"
#include "lib/common/vdStreams.h"
#include "lib/richmemo/vdRichMemo.h"
#include "lib/richview/engine/ui/RichViewEdit.h"

namespace {

using namespace vd;

char* programName() {
  static char name[] = "bench_rvheight";
  return name;
}

void setup() { static TMemoBenchSandbox sandbox{programName()}; }

enum TTallCase { kLog240k, kLog600k, kShortLines, kEmptyLines, kLetterLines, kHtmlParagraphs, kHtmlBreaks, kTallX };
const char* const kTallCaseNames[] = {"log 240,625 lines",   "log 600,000 lines",       "375,000 short lines",
                                      "600,000 empty lines", "600,000 letter lines",    "300,000 HTML paragraphs",
                                      "377,343 HTML breaks", "200,000 RTF 1pt . 72pt X"};

// A log line of 70 to 110 characters (a quarter of them wrapped into two paragraphs by the memo's load).
std::string logLine(int i) {
  char head[96];
  std::snprintf(head, sizeof head, "2026-12-17 09:%02d:%02d.%03d INFO  [worker-%d] order %d for customer %d ", i % 60,
                (i / 60) % 60, i % 1000, i % 8, 100000 + i, (i * 7919) % 99991);
  std::string line = head;
  const char* const words[] = {"shipped", "from", "warehouse", "north", "after", "payment", "checked"};
  for (int w = i; line.size() < 70 + static_cast<size_t>(i % 41); ++w) line += std::string(words[w % 7]) + " ";
  return line;
}

std::string documentOf(TTallCase tallCase) {
  std::string text;
  const auto lines = [&text](int count, auto line) {
    for (int i = 0; i < count; ++i) text += line(i) + "\r\n";
  };
  switch (tallCase) {
    case kLog240k:
      lines(240625, logLine);
      break;
    case kLog600k:
      lines(600000, logLine);
      break;
    case kShortLines:
      lines(375000, [](int i) { return "line " + std::to_string(i); });
      break;
    case kEmptyLines:
      lines(600000, [](int) { return std::string(); });
      break;
    case kLetterLines:
      lines(600000, [](int) { return std::string("x"); });
      break;
    case kHtmlParagraphs:
      text = "<html><body>";
      for (int i = 0; i < 300000; ++i) text += "<p>paragraph " + std::to_string(i) + "</p>\n";
      text += "</body></html>";
      break;
    case kHtmlBreaks:
      text = "<html><body><p>";
      for (int i = 0; i < 377343; ++i) text += "line " + std::to_string(i) + "<br>\n";
      text += "</p></body></html>";
      break;
    case kTallX:
      text = "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\f0 ";
      for (int i = 0; i < 200000; ++i) text += "\\pard\\fs2 .\\fs144 X\\par\n";
      text += "}";
      break;
  }
  return text;
}

void BM_TallDocument(benchmark::State& state) {
  setup();
  const auto tallCase = static_cast<TTallCase>(state.range(0));
  const std::string bytes = documentOf(tallCase);
  bool opened = false;
  double loadSeconds = 0, endSeconds = 0, height = 0, lines = 0;
  std::string reason;
  for (auto _ : state) {
    auto memo = std::make_unique<TvdRichMemo>();
    memo->resize(800, 600);
    memo->show();
    QApplication::processEvents();
    TStringStream stream(bytes);
    QElapsedTimer timer;
    timer.start();
    try {
      memo->LoadFromStream(stream);
      opened = true;
    } catch (const std::exception& e) {
      opened = false;
      reason = e.what();
    }
    loadSeconds = static_cast<double>(timer.nsecsElapsed()) * 1e-9;
    if (opened) {
      timer.restart();
      QTextEdit& editor = *memo->Editor();
      editor.setFocus();
      QKeyEvent press(QEvent::KeyPress, Qt::Key_End, Qt::ControlModifier);
      QApplication::sendEvent(&editor, &press);
      QKeyEvent release(QEvent::KeyRelease, Qt::Key_End, Qt::ControlModifier);
      QApplication::sendEvent(&editor, &release);
      QApplication::processEvents();
      endSeconds = static_cast<double>(timer.nsecsElapsed()) * 1e-9;
      height = editor.document()->documentLayout()->documentSize().height();
      lines = editor.document()->blockCount();
    }
  }
  state.counters["opened"] = opened ? 1 : 0;
  state.counters["load_s"] = loadSeconds;
  state.counters["end_s"] = endSeconds;
  state.counters["height_px"] = height;
  state.counters["lines"] = lines;
  state.SetLabel(std::string(kTallCaseNames[tallCase]) + (opened ? "" : ": " + reason));
}
BENCHMARK(BM_TallDocument)->DenseRange(kLog240k, kTallX)->Unit(benchmark::kMillisecond)->Iterations(1);

// ---- Qt's layout past its page's end ------------------------------------------------------------------------

constexpr const char* kQtLayoutChild = "VENDALORE_RVHEIGHT_QT_LAYOUT";

// In the child: `lines` lines of `length` characters in a shown QTextEdit, laid out in the background, then
// Ctrl+End; prints the seconds Ctrl+End took and the laid-out height.
[[noreturn]] void runQtLayoutChild(int length, int lines) {
  alarm(90);  // a stalled layout never returns: the process ends here
  static int argc = 1;
  static char name[] = "bench_rvheight";
  static char* argv[] = {name, nullptr};
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  QString line;
  for (int w = 0; line.size() < length; ++w) line += QStringLiteral("word ");
  line.truncate(length);
  QString text;
  text.reserve((length + 1) * lines);
  for (int i = 0; i < lines; ++i) text += line + u'\n';
  QTextEdit edit;
  edit.resize(800, 600);
  edit.setPlainText(text);
  edit.show();
  // The scroll bar follows the background layout (asking the layout for its size would lay it out whole at
  // once); a line of the default font is 14 pixels.
  QAbstractTextDocumentLayout* layout = edit.document()->documentLayout();
  QElapsedTimer timer;
  timer.start();
  while (edit.verticalScrollBar()->maximum() < 14 * lines - 1000 && timer.elapsed() < 40000)
    QApplication::processEvents(QEventLoop::AllEvents, 50);
  timer.restart();
  QKeyEvent press(QEvent::KeyPress, Qt::Key_End, Qt::ControlModifier);
  QApplication::sendEvent(&edit, &press);
  QApplication::processEvents();
  std::printf("%f %f\n", static_cast<double>(timer.nsecsElapsed()) * 1e-9, layout->documentSize().height());
  std::fflush(stdout);
  std::_Exit(0);
}

struct TQtLayoutChildRunner {
  TQtLayoutChildRunner() {
    if (const char* request = std::getenv(kQtLayoutChild); request != nullptr && std::strchr(request, ':'))
      runQtLayoutChild(std::atoi(request), std::atoi(std::strchr(request, ':') + 1));
  }
} qtLayoutChildRunner;

void BM_QtPastPageEnd(benchmark::State& state) {
  const int length = static_cast<int>(state.range(0)), lines = static_cast<int>(state.range(1));
  bool stalled = false;
  double endSeconds = 0, height = 0;
  for (auto _ : state) {
    std::string answer;
    stalled =
        !vd::bench::runFreshProcess(kQtLayoutChild, std::to_string(length) + ":" + std::to_string(lines), answer) ||
        std::sscanf(answer.c_str(), "%lf %lf", &endSeconds, &height) != 2;
  }
  state.counters["stalled"] = stalled ? 1 : 0;
  state.counters["end_s"] = endSeconds;
  state.counters["height_px"] = height;
  state.SetLabel(std::to_string(lines) + " lines of " + std::to_string(length) + " characters");
}
BENCHMARK(BM_QtPastPageEnd)
    ->ArgNames({"length", "lines"})
    ->Args({0, 600000})
    ->Args({1, 600000})
    ->Args({20, 600000})
    ->Args({30, 600000})
    ->Args({33, 600000})
    ->Args({35, 600000})
    ->Args({40, 600000})
    ->Args({60, 600000})
    ->Args({90, 830000})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace
