// Tall documents in the memo shown on a display, as a person sees them: the memo opens the text, Ctrl+End is
// pressed, and the event loop runs (as the program's does) until the editor shows the last line with the
// caret on it, then 30 s more with nothing to do, in windows of 5 s. Run it on an X server
// (QT_QPA_PLATFORM=xcb, DISPLAY set; Xvfb with a window manager will do), each case in a process of its own
// under a time limit (--benchmark_filter), as a document that never shows its end keeps the process busy.
// BM_LinesOnDisplay: lines of 40 characters, a paragraph each (the argument, in thousands of lines; 16 pixels
// a line), the dense text the memo lets in up to its height bound on dense text; BM_TableOnDisplay: one HTML
// table of 124,999 rows of 4 cells, with borders (1) and without (0). Counters (a case the height bound
// refuses ends with the refusal as its error): load_s, end_s (from Ctrl+End until the last line is shown, -1
// when not within 120 s),
// height_px, idle_paints and idle_cpu_s (the editor's paints and the process's CPU in the last 5 s window:
// a document that does not change costs no work beside the caret's blink).
// Seen on Xvfb with openbox (8 cores, load 22 to 29), before the bound was lowered: 1,100,000 lines (17,600,000
// pixels) and 1,300,000 (20,800,000) show their end 7 to 10 s after Ctrl+End; 1,400,000 (22,400,000),
// 1,450,000 and 1,550,000 never do: the caret is at the end, the scroll bar's range stays at 0 to 1,453 and
// the view at the first line, a core busy. The table of 499,996 cells shows its end in under a second, then
// keeps 0.6 to 1 core busy for at least 30 s while nobody acts (with borders or without, the caret blinking or
// not): the spelling pass over its cells, each cell's text read through a copy of a long paragraph made afresh
// in each slice of the pass (since one copy serves the whole pass: bench/memoidle_bench).
#include <benchmark/benchmark.h>

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QKeyEvent>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QTimer>

#include <sys/resource.h>

#include <cstdio>
#include <exception>
#include <memory>
#include <string>

#include "bench/BenchEventLoop.h"
#include "bench/MemoBenchSandbox.h"
#include "lib/common/vdStreams.h"
#include "lib/richmemo/vdRichMemo.h"
#include "lib/richview/engine/ui/RichViewEdit.h"

namespace {

using namespace vd;

char* programName() {
  static char name[] = "bench_rvdisplay";
  return name;
}

void setup() { static TMemoBenchSandbox sandbox{programName()}; }

// Counts the paints of a widget.
class TPaintCounter : public QObject {
 public:
  int paints = 0;
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++paints;
    return QObject::eventFilter(watched, event);
  }
};

void runOnDisplay(benchmark::State& state, const std::string& bytes) {
  setup();
  double loadSeconds = 0, endSeconds = -1, height = 0, idleCpu = 0;
  int idlePaints = 0;
  for (auto _ : state) {
    auto memo = std::make_unique<TvdRichMemo>();
    memo->resize(800, 600);
    memo->show();
    memo->activateWindow();
    runUntil(500, [] { return false; });
    TStringStream stream(bytes);
    QElapsedTimer timer;
    timer.start();
    try {
      memo->LoadFromStream(stream);
    } catch (const std::exception& e) {
      state.SkipWithError((std::string("refused: ") + e.what()).c_str());
      break;
    }
    loadSeconds = static_cast<double>(timer.nsecsElapsed()) * 1e-9;
    std::fprintf(stderr, "loaded in %.1f s\n", loadSeconds);
    QTextEdit& editor = *memo->Editor();
    TPaintCounter counter;
    editor.viewport()->installEventFilter(&counter);
    editor.setFocus();
    timer.restart();
    QKeyEvent press(QEvent::KeyPress, Qt::Key_End, Qt::ControlModifier);
    QApplication::sendEvent(&editor, &press);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_End, Qt::ControlModifier);
    QApplication::sendEvent(&editor, &release);
    std::fprintf(stderr, "Ctrl+End handled in %.1f s\n", static_cast<double>(timer.nsecsElapsed()) * 1e-9);
    QElapsedTimer progress;
    progress.start();
    const bool shown = runUntil(120000, [&] {
      QScrollBar* bar = editor.verticalScrollBar();
      if (progress.elapsed() > 5000) {
        progress.restart();
        std::fprintf(stderr, "%.0f s: caret at end %d, scroll %d/%d, caret rect y %d, height %.0f, paints %d\n",
                     static_cast<double>(timer.nsecsElapsed()) * 1e-9, editor.textCursor().atEnd() ? 1 : 0,
                     bar->value(), bar->maximum(), editor.cursorRect().y(),
                     editor.document()->documentLayout()->documentSize().height(), counter.paints);
      }
      return editor.textCursor().atEnd() && editor.viewport()->rect().contains(editor.cursorRect().center()) &&
             counter.paints > 0;  // painted since Ctrl+End
    });
    if (shown) endSeconds = static_cast<double>(timer.nsecsElapsed()) * 1e-9;
    height = editor.document()->documentLayout()->documentSize().height();
    std::fprintf(stderr, "end shown: %d after %.1f s, height %.0f, scroll %d/%d\n", shown ? 1 : 0,
                 static_cast<double>(timer.nsecsElapsed()) * 1e-9, height, editor.verticalScrollBar()->value(),
                 editor.verticalScrollBar()->maximum());
    runUntil(1000, [] { return false; });
    for (int window = 0; window < 6; ++window) {
      const int paintsBefore = counter.paints;
      const double cpuBefore = cpuSeconds();
      runUntil(5000, [] { return false; });
      idlePaints = counter.paints - paintsBefore;
      idleCpu = cpuSeconds() - cpuBefore;
      std::fprintf(stderr, "idle 5 s: %d paints, %.2f s CPU, height %.0f\n", idlePaints, idleCpu,
                   editor.document()->documentLayout()->documentSize().height());
    }
  }
  state.counters["load_s"] = loadSeconds;
  state.counters["end_s"] = endSeconds;
  state.counters["height_px"] = height;
  state.counters["idle_paints"] = idlePaints;
  state.counters["idle_cpu_s"] = idleCpu;
}

std::string fortyCharacterLines(int count) {
  std::string text;
  text.reserve(static_cast<size_t>(count) * 42);
  for (int i = 0; i < count; ++i) {
    std::string line = "line " + std::to_string(i) + " of forty characters";
    while (line.size() < 40) line += '.';
    line.resize(40);
    text += line + "\r\n";
  }
  return text;
}

void BM_LinesOnDisplay(benchmark::State& state) {
  runOnDisplay(state, fortyCharacterLines(static_cast<int>(state.range(0)) * 1000));
}
BENCHMARK(BM_LinesOnDisplay)->Arg(1100)->Arg(1300)->Arg(1400)->Arg(1550)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_TableOnDisplay(benchmark::State& state) {
  std::string text = state.range(0) == 1 ? "<html><body><table border=1>" : "<html><body><table>";
  for (int r = 0; r < 124999; ++r) {
    text += "<tr>";
    for (int c = 0; c < 4; ++c) text += "<td>r" + std::to_string(r) + "c" + std::to_string(c) + "</td>";
    text += "</tr>\n";
  }
  text += "</table></body></html>";
  runOnDisplay(state, text);
}
BENCHMARK(BM_TableOnDisplay)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
