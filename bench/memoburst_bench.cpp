// A burst of keys at the top of a 5 MB text, as a person sees it on a desktop: the memo beside a plain QTextEdit
// on a desktop of the benchmark's own (Xvfb at 1280x1024 with openbox, BenchDesktop.h), each in its own shown
// window holding the same text file, opened as a person opens it (the memo from the file, the QTextEdit with the
// file's text). xdotool types 20 letters through the X server, one every 21 ms (a quick typist's run), at the
// top of the text; a burst lasts from the first key's arrival until the window painted the last key (and the X
// server has the painting). The memo and the QTextEdit type by turns, 20 rounds each, the caret put back at the
// top before every burst and the memo's spelling pass finished, so that neither pays for the other's work.
// Counters: each editor's mean wall time (memo_ms, qtextedit_ms), their ratio with its spread over the rounds
// (ratio, ratio_min, ratio_max), the main thread's processor time of the bursts (memo_cpu_ms, qtextedit_cpu_ms,
// cpu_ratio; the other programs on the machine disturb it less), per key (memo_ms_per_key,
// qtextedit_ms_per_key), and the main thread's processor time in the second after the burst (memo_after_ms,
// qtextedit_after_ms: what each editor still does once the keys show). Goal: the memo within 1.0x of the
// QTextEdit, wall and processor time. The texts:
// - text0: lines of about 100 characters of dictionary words;
// - text1: the same with a name the dictionary does not know at the start of every line (a spelling mark in
//   every paragraph, as real text has names and codes);
// - text2: lines of about 400 characters, marked as text1 (a line is one paragraph in either editor).
// BM_BurstInPages: the same burst in a document of 50 pages with headings, lists and tables
// (bench/RichPages.h), the memo opening the HTML file with tables allowed and the QTextEdit taking the page by
// setHtml in the font the memo shows body text in (so that both lay out and draw the same glyphs), in the
// middle (after the first word under the 26th chapter's first heading, half way down the view) and at the end.
// Runs in a temporary sandbox (VENDALORE_ROOT) of its own; needs Xvfb, openbox and xdotool.
#include <benchmark/benchmark.h>

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QEventLoop>
#include <QKeyEvent>
#include <QScrollBar>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench/BenchDesktop.h"
#include "bench/MemoBenchSandbox.h"
#include "bench/RichPages.h"
#include "lib/richmemo/edit/vdRichViewEditSpelling.h"
#include "lib/richmemo/vdRichMemo.h"
#include "lib/richmemo/vdRichMemoTyping.h"
#include "lib/richview/engine/ui/RichViewEdit.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kBurstKeys = 20;
constexpr int kKeyDelayMs = 21;
constexpr int64_t kTextBytes = 5 << 20;

char* programName() {
  static char name[] = "bench_memoburst";
  return name;
}

// The desktop, started as it is made.
struct TStartedDesktop {
  TStartedDesktop() {
    std::string error;
    if (!desktop.Start(error)) {
      std::fprintf(stderr, "bench_memoburst: no desktop: %s\n", error.c_str());
      std::exit(1);
    }
  }
  vd::bench::TBenchDesktop desktop;
};

// The desktop first: the QApplication that the sandbox makes connects to its display.
struct Setup {
  TStartedDesktop desktop;
  TMemoBenchSandbox sandbox{programName()};
};

Setup& setup() {
  static Setup instance;
  return instance;
}

const char16_t* const kWords[] = {u"order", u"customer", u"delivery", u"the", u"invoice", u"of", u"price",
                                  u"and", u"account", u"warehouse", u"a", u"payment", u"to", u"stock"};

// A line of about `length` characters of plain words, the name the dictionary does not know first when `marked`.
std::string lineOf(int index, size_t length, bool marked) {
  std::u16string text = marked ? u"Vendalor " : u"";
  for (int w = index; text.size() < length; ++w) {
    text += kWords[w % std::size(kWords)];
    text += (w % 11 == 10) ? u". " : u" ";
  }
  return QString::fromStdU16String(text).toStdString();
}

std::string textOf(int variant) {
  const size_t length = variant == 2 ? 400 : 100;
  const bool marked = variant != 0;
  std::string text;
  for (int i = 0; static_cast<int64_t>(text.size()) < kTextBytes; ++i) text += lineOf(i, length, marked) + "\n";
  return text;
}

double threadCpuMs() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1e6;
}

void runFor(int ms) {
  QEventLoop pause;
  QTimer::singleShot(ms, &pause, &QEventLoop::quit);
  pause.exec();
}

// Watches an editor through a burst: the first key's arrival (the program is idle then, so it comes in as it is
// typed), and the first paint of its text after it handled the last key.
class TBurstWatch : public QObject {
 public:
  explicit TBurstWatch(QTextEdit& editor) : editor_(editor) {
    editor.installEventFilter(this);
    editor.viewport()->installEventFilter(this);
  }

  struct Burst {
    double wallMs = 0;
    double cpuMs = 0;
    double afterCpuMs = 0;
    bool complete = false;
  };

  Burst type() {
    pressed_ = 0;
    lastHandled_ = painted_ = false;
    vd::bench::TChildProgram typist;
    std::string letters;
    for (int i = 0; i < kBurstKeys; ++i) letters += static_cast<char>('a' + i % 26);
    Burst burst;
    if (!vd::bench::TBenchDesktop::TypeKeys(typist, letters, kKeyDelayMs)) return burst;
    // The thread sleeps between the events (a loop of processEvents with a time would spin, and the processor
    // time would be the wall time).
    if (!painted_) {
      QEventLoop wait;
      waiting_ = &wait;
      QTimer::singleShot(30000, &wait, &QEventLoop::quit);
      wait.exec();
      waiting_ = nullptr;
    }
    QApplication::sync();
    burst.complete = painted_;
    burst.wallMs = std::chrono::duration<double, std::milli>(Clock::now() - firstKey_).count();
    burst.cpuMs = threadCpuMs() - firstKeyCpu_;
    // What the editor does once the keys show: its timers and posted work of the next second.
    const double afterStart = threadCpuMs();
    runFor(1000);
    burst.afterCpuMs = threadCpuMs() - afterStart;
    typist.Wait();
    return burst;
  }

 private:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == &editor_ && event->type() == QEvent::KeyPress) {
      if (pressed_ == 0) {
        firstKey_ = Clock::now();
        firstKeyCpu_ = threadCpuMs();
      }
      // Queued behind the key: it runs once the key was handled, before the paint the key asked for.
      if (++pressed_ == kBurstKeys) QMetaObject::invokeMethod(this, [this] { lastHandled_ = true; }, Qt::QueuedConnection);
    }
    if (watched != &editor_ && event->type() == QEvent::Paint && lastHandled_) {
      painted_ = true;
      if (waiting_) waiting_->quit();
    }
    return false;
  }

  QTextEdit& editor_;
  QEventLoop* waiting_ = nullptr;
  int pressed_ = 0;
  bool lastHandled_ = false;
  bool painted_ = false;
  Clock::time_point firstKey_;
  double firstKeyCpu_ = 0;
};

// Brings `window` forward and waits until the window manager gave it the focus.
bool activate(QWidget& window, QTextEdit& editor) {
  window.raise();
  window.activateWindow();
  const auto giveUp = Clock::now() + std::chrono::seconds(5);
  while (QApplication::activeWindow() != &window && Clock::now() < giveUp)
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
  editor.setFocus();
  return QApplication::activeWindow() == &window;
}

double mean(const std::vector<double>& values) {
  double sum = 0;
  for (double v : values) sum += v;
  return values.empty() ? 0 : sum / static_cast<double>(values.size());
}

// Places the caret: at the top (after the first word), in the middle (after the word at the middle character) or
// at the very end.
enum TWhere : int64_t { kTop = 0, kMiddle = 1, kEnd = 2 };

const char* whereName(int64_t where) { return where == kTop ? "top" : where == kMiddle ? "middle" : "end"; }

void placeCaret(QTextEdit& editor, int64_t where) {
  QTextCursor cursor = editor.textCursor();
  const int last = editor.document()->characterCount() - 1;
  cursor.setPosition(where == kTop ? 0 : where == kMiddle ? last / 2 : last);
  if (where != kEnd) cursor.movePosition(QTextCursor::EndOfWord);
  // In the document of pages, the middle is a place of the same text in either editor: after the first word of
  // the paragraph under the middle chapter's first section heading, half way down the view (a key repaints from
  // its line down, so that both editors repaint alike).
  const bool pages = where == kMiddle && !editor.document()->find(QStringLiteral("Section 26.1")).isNull();
  if (pages) {
    cursor = editor.document()->find(QStringLiteral("Section 26.1"));
    cursor.movePosition(QTextCursor::NextBlock);
    cursor.movePosition(QTextCursor::EndOfWord);
  }
  editor.setTextCursor(cursor);
  editor.ensureCursorVisible();
  if (pages) {
    QScrollBar* bar = editor.verticalScrollBar();
    bar->setValue(bar->value() + editor.cursorRect().top() - editor.viewport()->height() / 2);
  }
}

// The memo and the QTextEdit, each in its own shown window, typed into by turns at `where`: one burst each that
// is not counted, then a burst of each per iteration; the counters as the file's opening comment says.
void burstsByTurns(benchmark::State& state, vd::TvdRichMemo& memo, QTextEdit& edit, int64_t where) {
  vd::TvdRichViewEditSpellingThread* spelling = memo.Typing()->SpellingThread();
  TBurstWatch memoWatch(*memo.Editor());
  TBurstWatch editWatch(edit);

  const auto turn = [&](QWidget& window, QTextEdit& editor, TBurstWatch& watch) {
    if (!activate(window, editor)) state.SkipWithError("the window manager gave the window no focus");
    placeCaret(editor, where);
    // The program's own timers and posted work run, the paints of the raised window included; then the memo's
    // spelling pass ends.
    runFor(400);
    spelling->RunPass();
    runFor(50);
    return watch.type();
  };
  // Both texts laid out whole (a long text's layout otherwise goes on in the background, in either editor's
  // turn), and one burst each that is not counted.
  for (QTextEdit* editor : {static_cast<QTextEdit*>(memo.Editor()), &edit}) editor->moveCursor(QTextCursor::End);
  turn(memo, *memo.Editor(), memoWatch);
  turn(edit, edit, editWatch);

  std::vector<double> memoWall, editWall, memoCpu, editCpu, memoAfter, editAfter, ratios;
  bool complete = true;
  for (auto _ : state) {
    const TBurstWatch::Burst m = turn(memo, *memo.Editor(), memoWatch);
    const TBurstWatch::Burst e = turn(edit, edit, editWatch);
    complete = complete && m.complete && e.complete;
    memoWall.push_back(m.wallMs);
    editWall.push_back(e.wallMs);
    memoCpu.push_back(m.cpuMs);
    editCpu.push_back(e.cpuMs);
    memoAfter.push_back(m.afterCpuMs);
    editAfter.push_back(e.afterCpuMs);
    ratios.push_back(m.wallMs / e.wallMs);
  }
  if (!complete) state.SkipWithError("a burst did not show its last key within 30 s");
  state.counters["memo_ms"] = mean(memoWall);
  state.counters["qtextedit_ms"] = mean(editWall);
  state.counters["ratio"] = mean(memoWall) / mean(editWall);
  state.counters["ratio_min"] = *std::min_element(ratios.begin(), ratios.end());
  state.counters["ratio_max"] = *std::max_element(ratios.begin(), ratios.end());
  state.counters["memo_cpu_ms"] = mean(memoCpu);
  state.counters["qtextedit_cpu_ms"] = mean(editCpu);
  state.counters["cpu_ratio"] = mean(memoCpu) / mean(editCpu);
  state.counters["memo_ms_per_key"] = mean(memoWall) / kBurstKeys;
  state.counters["qtextedit_ms_per_key"] = mean(editWall) / kBurstKeys;
  state.counters["memo_cpu_ms_per_key"] = mean(memoCpu) / kBurstKeys;
  state.counters["qtextedit_cpu_ms_per_key"] = mean(editCpu) / kBurstKeys;
  state.counters["memo_after_ms"] = mean(memoAfter);
  state.counters["qtextedit_after_ms"] = mean(editAfter);
}

void BM_BurstAtTop(benchmark::State& state) {
  setup();
  const int variant = static_cast<int>(state.range(0));
  const fs::path file = setup().sandbox.root() / ("burst-text" + std::to_string(variant) + ".txt");
  const std::string text = textOf(variant);
  std::ofstream(file, std::ios::binary) << text;

  vd::TvdRichMemo memo;
  memo.setGeometry(40, 40, 800, 600);
  memo.LoadFromFile(file.u16string());
  memo.show();
  QTextEdit edit;
  edit.setGeometry(440, 380, 800, 600);
  edit.setPlainText(QString::fromStdString(text));
  edit.show();
  burstsByTurns(state, memo, edit, kTop);
  state.SetLabel("text" + std::to_string(variant) + ", 5 MB, " + std::to_string(kBurstKeys) + " keys " +
                 std::to_string(kKeyDelayMs) + " ms apart, 1280x1024");
}
BENCHMARK(BM_BurstAtTop)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->Iterations(20);

// The burst in the middle and at the end of the 50 pages: the memo opens the HTML file with its tables and
// pictures allowed (as a program that places it does), the QTextEdit takes the page by setHtml.
void BM_BurstInPages(benchmark::State& state) {
  setup();
  const int64_t where = state.range(0);
  const fs::path file = setup().sandbox.root() / "pages.html";
  const std::string html = vd::bench::pagesOf(50);
  std::ofstream(file, std::ios::binary) << html;

  vd::TvdRichMemo memo;
  memo.Setoptions(memo.options() | vd::rmo(vd::rmoEnableTables) | vd::rmo(vd::rmoEnableImages));
  memo.setGeometry(40, 40, 800, 600);
  memo.LoadFromFile(file.u16string());
  memo.show();
  QTextEdit edit;
  edit.setGeometry(440, 380, 800, 600);
  edit.document()->setDefaultFont(vd::bench::bodyFontOf(*memo.Editor()));
  edit.setHtml(QString::fromStdString(html));
  edit.show();
  burstsByTurns(state, memo, edit, where);
  state.SetLabel(std::string("50 pages, ") + whereName(where) + ", " + std::to_string(kBurstKeys) + " keys " +
                 std::to_string(kKeyDelayMs) + " ms apart, 1280x1024");
}
BENCHMARK(BM_BurstInPages)->Arg(kMiddle)->Arg(kEnd)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace
