// What a shown document that nobody touches costs: one HTML table of 124,999 rows of 4 cells (499,996 cells,
// borders on) opened in the memo and in a QTextEdit, each in a process of its own, Ctrl+End pressed, and once
// the end shows, the process's CPU over the next seconds while nobody acts. The memo reads the table as text
// (a row a line, a tab between cells) and runs its spelling pass over it meanwhile (Debian's en_US dictionary),
// Qt lays out a table; both blink the caret. Run it offscreen or on an X server (QT_QPA_PLATFORM=xcb, DISPLAY
// set).
// BM_TableIdleAgainstQt/seconds/rounds: memo and QTextEdit in turns. Counters: memo_cpu_per_s and
// qt_cpu_per_s (the medians over the rounds of the CPU seconds per idle second, the first five idle seconds
// left out, which hold what the end's showing left: the memo's spelling pass among it), with the rounds'
// lowest and highest (_min, _max), memo_first5_cpu_s (the median CPU of those first five seconds) and
// memo_pass_s (the median seconds from the end's showing until the spelling pass had checked every cell, -1
// when it had not by the end). Goal: a document that does not change costs no work beside the caret's blink,
// so memo_cpu_per_s at or under qt_cpu_per_s.
// Seen offscreen (Debug build, 8 cores at a load of 20 to 30), 30 s, 3 rounds: before the spelling pass kept one
// copy of the table's paragraph for the whole pass, the memo took 0.56 to 1.01 CPU seconds a second (the pass
// never ended: a copy of the paragraph each slice, one cell a slice); since, 0.016 to 0.026, the pass ending
// 2 to 3 s after the end shows. QTextEdit took 1.33 to 1.75 in both runs. On Xvfb with openbox (one round
// of 20 s): the memo 1.01 before, 0.013 since (the pass ending 2 s after the end shows); QTextEdit 1.77.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QKeyEvent>
#include <QScrollBar>
#include <QTextEdit>
#include <QTimer>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bench/BenchEventLoop.h"
#include "bench/FreshProcess.h"
#include "bench/MemoBenchSandbox.h"
#include "bench/ProcessFigures.h"
#include "lib/common/vdStreams.h"
#include "lib/richmemo/edit/vdRichViewEditSpelling.h"
#include "lib/richmemo/vdRichMemo.h"
#include "lib/richmemo/vdRichMemoTyping.h"
#include "lib/richview/engine/ui/RichViewEdit.h"

namespace {

using vd::bench::median;

using namespace vd;

constexpr const char* kChild = "VENDALORE_MEMOIDLE_CHILD";
constexpr const char* kAnswer = "idle-cpu:";  // starts the child's line of figures
constexpr int kLeftOutSeconds = 5;

std::string tablePage() {
  std::string text = "<html><body><table border=1>";
  for (int r = 0; r < 124999; ++r) {
    text += "<tr>";
    for (int c = 0; c < 4; ++c) text += "<td>r" + std::to_string(r) + "c" + std::to_string(c) + "</td>";
    text += "</tr>\n";
  }
  return text + "</table></body></html>";
}

// Shows the editor, presses Ctrl+End, waits (120 s at most) until the caret shows at the end, then lets the
// given seconds pass; `passed` is asked once a second whether the background work has ended. Prints the CPU
// of the first five seconds, of the rest, and the second the work had ended at (-1: not by the end).
void measureIdle(QTextEdit& editor, int seconds, const std::function<bool()>& passed) {
  editor.setFocus();
  QKeyEvent press(QEvent::KeyPress, Qt::Key_End, Qt::ControlModifier);
  QApplication::sendEvent(&editor, &press);
  QKeyEvent release(QEvent::KeyRelease, Qt::Key_End, Qt::ControlModifier);
  QApplication::sendEvent(&editor, &release);
  const bool shown = runUntil(120000, [&] {
    return editor.textCursor().atEnd() && editor.viewport()->rect().contains(editor.cursorRect().center());
  });
  if (!shown) {
    std::printf("%s -1 -1 -1\n", kAnswer);
    return;
  }
  double passSeconds = -1, firstCpu = 0;
  const double start = cpuSeconds();
  for (int second = 1; second <= seconds; ++second) {
    runUntil(1000, [] { return false; });
    if (passSeconds < 0 && passed()) passSeconds = second;
    if (second == kLeftOutSeconds) firstCpu = cpuSeconds() - start;
  }
  const double restCpu = cpuSeconds() - start - firstCpu;
  std::printf("%s %f %f %f\n", kAnswer, firstCpu, restCpu / (seconds - kLeftOutSeconds), passSeconds);
}

// In the child: "side seconds" (side 0 the memo, 1 a QTextEdit).
[[noreturn]] void runChild(const char* request) {
  int side = 0, seconds = 0;
  std::sscanf(request, "%d %d", &side, &seconds);
  seconds = std::max(seconds, kLeftOutSeconds + 1);
  static char name[] = "bench_memoidle";
  {
    TMemoBenchSandbox sandbox(name);
    const std::string page = tablePage();
    if (side == 0) {
      auto memo = std::make_unique<TvdRichMemo>();
      memo->resize(800, 600);
      memo->show();
      memo->activateWindow();
      runUntil(500, [] { return false; });
      TStringStream stream(page);
      memo->LoadFromStream(stream);
      TvdRichViewEditSpellingThread* spelling = memo->Typing()->SpellingThread();
      measureIdle(*memo->Editor(), seconds, [spelling] { return spelling->Idle(); });
    } else {
      auto edit = std::make_unique<QTextEdit>();
      edit->resize(800, 600);
      edit->show();
      edit->activateWindow();
      runUntil(500, [] { return false; });
      edit->setHtml(QString::fromStdString(page));
      measureIdle(*edit, seconds, [] { return true; });
    }
    std::fflush(stdout);
  }
  std::_Exit(0);
}

void BM_TableIdleAgainstQt(benchmark::State& state) {
  // The child measures once the program is up (before its main the memo's globals may not be made yet).
  if (const char* request = std::getenv(kChild); request != nullptr && *request != '\0') runChild(request);
  const int seconds = static_cast<int>(state.range(0));
  const int rounds = static_cast<int>(state.range(1));
  std::vector<double> memo, qt, memoFirst, pass;
  for (auto _ : state) {
    for (int round = 0; round < rounds; ++round)
      for (int side = 0; side < 2; ++side) {
        std::string answer;
        double first = -1, rest = -1, passSeconds = -1;
        const bool ran =
            vd::bench::runFreshProcess(kChild, std::to_string(side) + " " + std::to_string(seconds), answer);
        const size_t figures = answer.find(kAnswer);
        if (!ran || figures == std::string::npos ||
            std::sscanf(answer.c_str() + figures + std::strlen(kAnswer), "%lf %lf %lf", &first, &rest,
                        &passSeconds) != 3 ||
            rest < 0) {
          state.SkipWithError("a side did not show the table's end");
          return;
        }
        std::fprintf(stderr, "round %d %s: first %d s %.2f s CPU, then %.3f s CPU a second; pass %.0f s\n",
                     round + 1, side == 0 ? "memo" : "Qt  ", kLeftOutSeconds, first, rest, passSeconds);
        (side == 0 ? memo : qt).push_back(rest);
        if (side == 0) {
          memoFirst.push_back(first);
          pass.push_back(passSeconds);
        }
      }
  }
  state.counters["memo_cpu_per_s"] = median(memo);
  state.counters["memo_min"] = *std::min_element(memo.begin(), memo.end());
  state.counters["memo_max"] = *std::max_element(memo.begin(), memo.end());
  state.counters["qt_cpu_per_s"] = median(qt);
  state.counters["qt_min"] = *std::min_element(qt.begin(), qt.end());
  state.counters["qt_max"] = *std::max_element(qt.begin(), qt.end());
  state.counters["memo_first5_cpu_s"] = median(memoFirst);
  state.counters["memo_pass_s"] = median(pass);
}
BENCHMARK(BM_TableIdleAgainstQt)->Args({30, 3})->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
