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

#include <cstdio>
#include <memory>
#include <string>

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

}  // namespace
