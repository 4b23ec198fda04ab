// The memo as a user types into it and opens files with it, in an offscreen window with its spelling on
// (Debian's en_US dictionary) and its corrections on:
// - one typed character (key press, key release, then the events the memo posts for itself: the state
//   refresh and a slice of the spelling pass) in the middle of a 1 MB and a 5 MB document; goal: under
//   16 ms (one frame) at 5 MB;
// - a typed word with its blank (the word's corrections and the typed-link check run at the blank);
// - opening a 2 MB RTF of many paragraphs and runs, as another word processor writes it (font and colour
//   tables, a style per paragraph, bold, italic and coloured runs, a link field now and then); goal: under 3 s.
// - one typed character as it shows in a shown window, the memo beside a plain QTextEdit holding the same
//   5 MB text under the same display, at the top, the middle and the end of the text, typed with the pauses
//   of quick typing between the keys (the program's timers and posted work run there): each key from its
//   arrival until the window has painted it (mean, p90 and max per key in the counters; the time column
//   includes the pauses); goal: the memo within 1.0x of
//   the QTextEdit, p90 included. The same by turns in a document of 50 pages with headings, lists and tables
//   (BM_TypeInPages, at its middle and end), with the processor time of each turn of ten keys per key. Offscreen by default; QT_QPA_PLATFORM=xcb with DISPLAY set measures on a real
//   X server (Xvfb will do), where the painting goes through the display.
// - a burst of 20 keys typed in 0.43 s (one every 21.5 ms, a quick typist's run of letters) at the top, the
//   middle and the end of the 5 MB text, in the memo and in the QTextEdit by turns in one process
//   (BM_TypeShownBurst): from the first key's arrival until the window painted the last. The keys arrive at
//   their times whether or not the program is busy; one that comes while it is busy waits, and every key that
//   has arrived is handed over when the program returns to its event loop, before the program's own queued
//   work, as the window system's queued input is. The second argument 1 gives every paragraph a word the
//   dictionary does not know (a spelling mark in each). Counters: each editor's mean wall time, the ratio of
//   the memo to the QTextEdit with its spread over the turns (ratio_min, ratio_max), and the processor time of
//   the bursts (memo_cpu_ms, qtextedit_cpu_ms, cpu_ratio), which other programs on the machine disturb less;
//   goal: the memo within 1.0x. At the end of the text both editors keep pace, so both show the last key right
//   after it arrives (about 409 ms).
// Runs in a temporary sandbox (VENDALORE_ROOT) of its own.
#include <benchmark/benchmark.h>

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QEventLoop>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QScrollBar>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench/MemoBenchSandbox.h"
#include "bench/RichPages.h"
#include "lib/richmemo/edit/vdRichViewEditSpelling.h"
#include "lib/richmemo/vdRichMemo.h"
#include "lib/richmemo/vdRichMemoTyping.h"
#include "lib/richview/engine/ui/RichViewEdit.h"

namespace {

namespace fs = std::filesystem;

char* programName() {
  static char name[] = "bench_memotyping";
  return name;
}

const char16_t* const kWords[] = {u"order", u"customer", u"delivery", u"the", u"invoice", u"of", u"price",
                                  u"and", u"account", u"warehouse", u"a", u"payment", u"to", u"stock"};

struct Setup {
  TMemoBenchSandbox sandbox{programName()};
  const fs::path& root = sandbox.root();
};

Setup& setup() {
  static Setup instance;
  return instance;
}

// A paragraph of about 100 characters of plain words.
std::u16string paragraphText(int index) {
  std::u16string text;
  for (int w = index; text.size() < 100; ++w) {
    text += kWords[w % std::size(kWords)];
    text += (w % 11 == 10) ? u". " : u" ";
  }
  return text;
}

void settle() {
  for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
}

// A shown memo holding `bytes` characters of text, the caret in its middle, its first state refresh and
// spelling slice done.
std::unique_ptr<vd::TvdRichMemo> memoWithText(int64_t bytes) {
  setup();
  // Opened from a text file, as the user opens one.
  std::string text;
  for (int i = 0; static_cast<int64_t>(text.size()) < bytes; ++i)
    text += QString::fromStdU16String(paragraphText(i)).toStdString() + "\n";
  const fs::path file = setup().root / ("document-" + std::to_string(bytes) + ".txt");
  std::ofstream(file, std::ios::binary) << text;
  auto memo = std::make_unique<vd::TvdRichMemo>();
  memo->resize(800, 600);
  memo->LoadFromFile(file.u16string());
  memo->show();
  QApplication::setActiveWindow(memo.get());
  memo->Editor()->setFocus();
  QTextCursor middle = memo->Editor()->textCursor();
  middle.setPosition(memo->Editor()->document()->characterCount() / 2);
  middle.movePosition(QTextCursor::EndOfWord);
  memo->Editor()->setTextCursor(middle);
  settle();
  return memo;
}

void typeCharacter(QWidget& editor, Qt::Key key, const QString& text) {
  QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
  QApplication::sendEvent(&editor, &press);
  QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
  QApplication::sendEvent(&editor, &release);
  settle();
}

void BM_TypeOneCharacter(benchmark::State& state) {
  auto memo = memoWithText(state.range(0) << 20);
  QWidget& editor = *memo->Editor();
  for (auto _ : state) typeCharacter(editor, Qt::Key_X, QStringLiteral("x"));
  state.SetLabel(std::to_string(state.range(0)) + " MB");
}
BENCHMARK(BM_TypeOneCharacter)->Arg(1)->Arg(5)->Unit(benchmark::kMillisecond)->Iterations(50);

// ---- Typing as it shows on screen --------------------------------------------------------------------------

enum TWhere : int64_t { kTop = 0, kMiddle = 1, kEnd = 2 };

const char* whereName(int64_t where) { return where == kTop ? "top" : where == kMiddle ? "middle" : "end"; }

std::string textOf(int64_t bytes) {
  std::string text;
  for (int i = 0; static_cast<int64_t>(text.size()) < bytes; ++i)
    text += QString::fromStdU16String(paragraphText(i)).toStdString() + "\n";
  return text;
}

// The same text with a name the dictionary does not know in every paragraph, as real text has names, codes and
// typing errors: the spelling marks one word of every paragraph.
std::string markedTextOf(int64_t bytes) {
  std::string text;
  for (int i = 0; static_cast<int64_t>(text.size()) < bytes; ++i)
    text += "Vendalor " + QString::fromStdU16String(paragraphText(i)).toStdString() + "\n";
  return text;
}

void placeCaret(QTextEdit& editor, int64_t where) {
  QTextCursor cursor = editor.textCursor();
  const int last = editor.document()->characterCount() - 1;
  cursor.setPosition(where == kTop ? 0 : where == kMiddle ? last / 2 : last);
  if (where != kEnd) cursor.movePosition(QTextCursor::EndOfWord);
  editor.setTextCursor(cursor);
  editor.ensureCursorVisible();
}

// placeCaret, then the text scrolled so that the caret's line is half way down the view where the text lets it
// (a key repaints from its line to the view's end, so that both editors repaint alike).
void placeCaretHalfWay(QTextEdit& editor, int64_t where) {
  placeCaret(editor, where);
  // In the document of pages, the middle is a place of the same text in either editor: after the first word of
  // the paragraph under the middle chapter's first section heading.
  if (where == kMiddle)
    if (QTextCursor heading = editor.document()->find(QStringLiteral("Section 26.1")); !heading.isNull()) {
      heading.movePosition(QTextCursor::NextBlock);
      heading.movePosition(QTextCursor::EndOfWord);
      editor.setTextCursor(heading);
    }
  QScrollBar* bar = editor.verticalScrollBar();
  bar->setValue(bar->value() + editor.cursorRect().top() - editor.viewport()->height() / 2);
}

// Watches the editor for the paint that shows a key: the first paint after the key was handled.
class TPaintWatch : public QObject {
 public:
  explicit TPaintWatch(QWidget& editor) : editor_(editor) {
    editor.installEventFilter(this);
    editor.findChild<QWidget*>(QStringLiteral("qt_scrollarea_viewport"))->installEventFilter(this);
  }
  bool keyHandled = false;
  bool painted = false;
  QEventLoop* waiting = nullptr;  // quit once painted

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == &editor_ && event->type() == QEvent::KeyRelease) keyHandled = true;
    if (watched != &editor_ && event->type() == QEvent::Paint && keyHandled) {
      painted = true;
      if (waiting) waiting->quit();
    }
    return false;
  }

 private:
  QWidget& editor_;
};

// Lets the program run as it does between two keys of a person typing quickly (its timers and posted work
// included), then one key from the moment it arrives until the window painted it: a key that comes while the
// program is busy waits, as the user's does.
double typeShownCharacter(QWidget& editor, TPaintWatch& watch) {
  QEventLoop pause;
  QTimer::singleShot(60, &pause, &QEventLoop::quit);
  pause.exec();
  watch.keyHandled = watch.painted = false;
  const auto start = std::chrono::steady_clock::now();
  QCoreApplication::postEvent(&editor, new QKeyEvent(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, QStringLiteral("x")));
  QCoreApplication::postEvent(&editor,
                              new QKeyEvent(QEvent::KeyRelease, Qt::Key_X, Qt::NoModifier, QStringLiteral("x")));
  // The thread sleeps between the events (a loop of processEvents with a time would spin).
  if (!watch.painted) {
    QEventLoop wait;
    watch.waiting = &wait;
    QTimer::singleShot(5000, &wait, &QEventLoop::quit);
    wait.exec();
    watch.waiting = nullptr;
  }
  QApplication::sync();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// `count` keys by typeShownCharacter, then a second in which the editor's timers and posted work run: the
// times of the keys. One function for each editor, so that a profile tells their keys apart.
std::vector<double> keysThenSecond(QWidget& editor, TPaintWatch& watch, int count) {
  std::vector<double> times;
  for (int k = 0; k < count; ++k) times.push_back(typeShownCharacter(editor, watch));
  QEventLoop pause;
  QTimer::singleShot(1000, &pause, &QEventLoop::quit);
  pause.exec();
  return times;
}
[[gnu::noinline]] std::vector<double> keysInMemo(QWidget& editor, TPaintWatch& watch, int count) {
  std::vector<double> times = keysThenSecond(editor, watch, count);
  benchmark::DoNotOptimize(times.data());
  return times;
}
[[gnu::noinline]] std::vector<double> keysInQTextEdit(QWidget& editor, TPaintWatch& watch, int count) {
  std::vector<double> times = keysThenSecond(editor, watch, count);
  benchmark::ClobberMemory();
  return times;
}

void reportKeys(benchmark::State& state, std::vector<double> times) {
  std::sort(times.begin(), times.end());
  double sum = 0;
  for (double t : times) sum += t;
  state.counters["mean_ms"] = times.empty() ? 0 : sum / static_cast<double>(times.size());
  state.counters["p90_ms"] = times.empty() ? 0 : times[times.size() * 9 / 10];
  state.counters["max_ms"] = times.empty() ? 0 : times.back();
  state.SetLabel(std::string(whereName(state.range(0))) + ", 5 MB, " + QGuiApplication::platformName().toStdString());
}

void BM_TypeShownMemo(benchmark::State& state) {
  setup();
  const fs::path file = setup().root / "shown-document.txt";
  if (!fs::exists(file)) std::ofstream(file, std::ios::binary) << textOf(5 << 20);
  vd::TvdRichMemo memo;
  memo.resize(800, 600);
  memo.LoadFromFile(file.u16string());
  memo.show();
  QApplication::setActiveWindow(&memo);
  memo.Editor()->setFocus();
  placeCaret(*memo.Editor(), state.range(0));
  settle();
  TPaintWatch watch(*memo.Editor());
  std::vector<double> times;
  for (auto _ : state) times.push_back(typeShownCharacter(*memo.Editor(), watch));
  reportKeys(state, std::move(times));
}
BENCHMARK(BM_TypeShownMemo)->Arg(kTop)->Arg(kMiddle)->Arg(kEnd)->Unit(benchmark::kMillisecond)->Iterations(40);

void BM_TypeShownQTextEdit(benchmark::State& state) {
  setup();
  QTextEdit edit;
  edit.resize(800, 600);
  edit.setPlainText(QString::fromStdString(textOf(5 << 20)));
  edit.show();
  QApplication::setActiveWindow(&edit);
  edit.setFocus();
  placeCaret(edit, state.range(0));
  settle();
  TPaintWatch watch(edit);
  std::vector<double> times;
  for (auto _ : state) times.push_back(typeShownCharacter(edit, watch));
  reportKeys(state, std::move(times));
}
BENCHMARK(BM_TypeShownQTextEdit)->Arg(kTop)->Arg(kMiddle)->Arg(kEnd)->Unit(benchmark::kMillisecond)->Iterations(40);

// Keys typed one by one in the middle and at the end of a document of 50 pages with headings, lists and tables
// (bench/RichPages.h), in the memo (which opens the HTML file with tables allowed) and in a QTextEdit (setHtml
// of the page, in the font the memo shows body text in), each in its own shown window, offscreen, by turns of ten keys at the same place of the text
// (the middle: after the first word under the 26th chapter's first heading, half way down the view): each key
// from its arrival until the window painted it (memo_ms, qtextedit_ms: means per key), and the main thread's
// processor time of the turn, from its first key until a second after its last (what the editor's timers and
// posted work cost once the keys show, the memo's spelling of the typed text included), per key (memo_cpu_ms,
// qtextedit_cpu_ms); the ratios of both. Taking the focus and scrolling to the place are not counted. Goal:
// the memo within 1.0x.
void BM_TypeInPages(benchmark::State& state) {
  setup();
  const std::string html = vd::bench::pagesOf(50);
  const fs::path file = setup().root / "pages.html";
  if (!fs::exists(file)) std::ofstream(file, std::ios::binary) << html;
  vd::TvdRichMemo memo;
  memo.Setoptions(memo.options() | vd::rmo(vd::rmoEnableTables) | vd::rmo(vd::rmoEnableImages));
  memo.resize(800, 600);
  memo.LoadFromFile(file.u16string());
  memo.show();
  QTextEdit edit;
  edit.resize(800, 600);
  edit.document()->setDefaultFont(vd::bench::bodyFontOf(*memo.Editor()));
  edit.setHtml(QString::fromStdString(html));
  edit.show();
  TPaintWatch memoWatch(*memo.Editor());
  TPaintWatch editWatch(edit);
  vd::TvdRichViewEditSpellingThread* spelling = memo.Typing()->SpellingThread();
  const auto cpuMs = [] {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1e6;
  };
  const auto runFor = [](int ms) {
    QEventLoop pause;
    QTimer::singleShot(ms, &pause, &QEventLoop::quit);
    pause.exec();
  };
  constexpr int kTurnKeys = 10;
  std::vector<double> memoTimes, editTimes, memoCpu, editCpu;
  const auto turn = [&](QWidget& window, QTextEdit& editor, TPaintWatch& watch, std::vector<double>* times,
                        std::vector<double>* cpu) {
    QApplication::setActiveWindow(&window);
    editor.setFocus();
    placeCaretHalfWay(editor, state.range(0));
    runFor(200);
    spelling->RunPass();
    settle();
    const double start = cpuMs();
    const std::vector<double> keys = !times                ? keysThenSecond(editor, watch, kTurnKeys)
                                     : &editor == &edit ? keysInQTextEdit(editor, watch, kTurnKeys)
                                                        : keysInMemo(editor, watch, kTurnKeys);
    if (times) times->insert(times->end(), keys.begin(), keys.end());
    if (cpu) cpu->push_back((cpuMs() - start) / kTurnKeys);
  };
  // A turn each that is not counted.
  turn(memo, *memo.Editor(), memoWatch, nullptr, nullptr);
  turn(edit, edit, editWatch, nullptr, nullptr);
  for (auto _ : state) {
    turn(memo, *memo.Editor(), memoWatch, &memoTimes, &memoCpu);
    turn(edit, edit, editWatch, &editTimes, &editCpu);
  }
  const auto mean = [](const std::vector<double>& values) {
    double sum = 0;
    for (double v : values) sum += v;
    return values.empty() ? 0 : sum / static_cast<double>(values.size());
  };
  state.counters["memo_ms"] = mean(memoTimes);
  state.counters["qtextedit_ms"] = mean(editTimes);
  state.counters["ratio"] = mean(memoTimes) / mean(editTimes);
  state.counters["memo_cpu_ms"] = mean(memoCpu);
  state.counters["qtextedit_cpu_ms"] = mean(editCpu);
  state.counters["cpu_ratio"] = mean(memoCpu) / mean(editCpu);
  state.SetLabel(std::string("50 pages, ") + whereName(state.range(0)) + ", " +
                 QGuiApplication::platformName().toStdString());
}
BENCHMARK(BM_TypeInPages)->Arg(kMiddle)->Arg(kEnd)->Unit(benchmark::kMillisecond)->Iterations(8);

// ---- A burst of keys as it shows on screen -----------------------------------------------------------------

constexpr int kBurstKeys = 20;
constexpr double kBurstSpacingMs = 430.0 / kBurstKeys;

// Hands the editor the keys of a burst at their arrival times: each time the event loop wakes, every key that
// has arrived meanwhile is posted, ahead of what the program queues after it. Watches for the paint that shows
// the last key: the first paint of the editor's text after it was handled.
class TKeyBurst : public QObject {
 public:
  explicit TKeyBurst(QWidget& editor) : editor_(editor) {
    editor.installEventFilter(this);
    editor.findChild<QWidget*>(QStringLiteral("qt_scrollarea_viewport"))->installEventFilter(this);
    connect(QThread::currentThread()->eventDispatcher(), &QAbstractEventDispatcher::awake, this, [this] { deliver(); });
  }

  // The thread's processor time during the last burst, in milliseconds: what the burst cost this program,
  // whatever else the machine ran meanwhile.
  double cpuMs = 0;

  // From the first key's arrival until the window painted the last key, in milliseconds.
  double type() {
    const double cpuStart = threadCpuMs();
    sent_ = released_ = 0;
    painted_ = false;
    start_ = std::chrono::steady_clock::now();
    deliver();
    const auto giveUp = start_ + std::chrono::seconds(30);
    while (!painted_ && std::chrono::steady_clock::now() < giveUp) {
      // Sleeps until the next key's arrival (or the paint) when nothing else is to be done: a loop of
      // processEvents with a time would spin, and the processor time would be the wall time.
      const double elapsed =
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start_).count();
      const int wait = sent_ < kBurstKeys ? std::max(0, static_cast<int>(std::ceil(sent_ * kBurstSpacingMs - elapsed)))
                                          : 1000;
      QEventLoop loop;
      waiting_ = &loop;
      QTimer::singleShot(wait, &loop, &QEventLoop::quit);
      loop.exec();
      waiting_ = nullptr;
      deliver();
    }
    QApplication::sync();
    cpuMs = threadCpuMs() - cpuStart;
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start_).count();
  }

 private:
  static double threadCpuMs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1e6;
  }

  void deliver() {
    if (sent_ >= kBurstKeys) return;
    const double elapsed = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start_).count();
    while (sent_ < kBurstKeys && sent_ * kBurstSpacingMs <= elapsed) {
      const QString text = QString(QChar(u'a' + sent_ % 26));
      const auto key = static_cast<Qt::Key>(Qt::Key_A + sent_ % 26);
      ++sent_;
      QCoreApplication::postEvent(&editor_, new QKeyEvent(QEvent::KeyPress, key, Qt::NoModifier, text));
      QCoreApplication::postEvent(&editor_, new QKeyEvent(QEvent::KeyRelease, key, Qt::NoModifier, text));
    }
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == &editor_ && event->type() == QEvent::KeyRelease && sent_ > 0) ++released_;
    if (watched != &editor_ && event->type() == QEvent::Paint && released_ == kBurstKeys) {
      painted_ = true;
      if (waiting_) waiting_->quit();
    }
    return false;
  }

  QWidget& editor_;
  QEventLoop* waiting_ = nullptr;
  int sent_ = kBurstKeys;
  int released_ = 0;
  bool painted_ = false;
  std::chrono::steady_clock::time_point start_;
};

// The burst in the memo and in the QTextEdit by turns, each in its own shown window on the same 5 MB text (with
// a spelling mark in every paragraph when the second argument is 1), the caret put back before every turn so
// that each burst types at the same place. Before each turn the memo's spelling pass has finished, so that
// neither editor's burst pays for the other's background work; the memo's own pass after its keys (it waits
// for a pause in the typing) counts where it comes before the last key shows.
void BM_TypeShownBurst(benchmark::State& state) {
  setup();
  const bool marked = state.range(1) != 0;
  const std::string text = marked ? markedTextOf(5 << 20) : textOf(5 << 20);
  const fs::path file = setup().root / (marked ? "burst-marked.txt" : "burst.txt");
  if (!fs::exists(file)) std::ofstream(file, std::ios::binary) << text;
  vd::TvdRichMemo memo;
  memo.resize(800, 600);
  memo.LoadFromFile(file.u16string());
  memo.show();
  // The QTextEdit holds the text as the memo shows it (a line of the file is one paragraph in both), so that each
  // paragraph after the caret costs both editors alike at every key.
  QTextEdit edit;
  edit.resize(800, 600);
  edit.setPlainText(memo.Editor()->toPlainText());
  edit.show();
  vd::TvdRichViewEditSpellingThread* spelling = memo.Typing()->SpellingThread();
  TKeyBurst memoKeys(*memo.Editor());
  TKeyBurst editKeys(edit);
  const auto turn = [&](QWidget& window, QTextEdit& editor, TKeyBurst& keys) {
    QApplication::setActiveWindow(&window);
    editor.setFocus();
    placeCaret(editor, state.range(0));
    // The program's own timers and posted work run, then the memo's pass ends.
    QEventLoop pause;
    QTimer::singleShot(400, &pause, &QEventLoop::quit);
    pause.exec();
    spelling->RunPass();
    settle();
    return keys.type();
  };
  // Both texts laid out whole (a long text's layout otherwise goes on in the background, in either editor's
  // turn), and one burst each that is not counted.
  for (QTextEdit* editor : {static_cast<QTextEdit*>(memo.Editor()), &edit}) placeCaret(*editor, kEnd);
  turn(memo, *memo.Editor(), memoKeys);
  turn(edit, edit, editKeys);
  std::vector<double> memoTimes, editTimes, memoCpu, editCpu;
  for (auto _ : state) {
    memoTimes.push_back(turn(memo, *memo.Editor(), memoKeys));
    memoCpu.push_back(memoKeys.cpuMs);
    editTimes.push_back(turn(edit, edit, editKeys));
    editCpu.push_back(editKeys.cpuMs);
  }
  const auto mean = [](const std::vector<double>& times) {
    double sum = 0;
    for (double t : times) sum += t;
    return times.empty() ? 0 : sum / static_cast<double>(times.size());
  };
  std::vector<double> ratios;
  for (size_t i = 0; i < memoTimes.size(); ++i) ratios.push_back(memoTimes[i] / editTimes[i]);
  state.counters["memo_ms"] = mean(memoTimes);
  state.counters["qtextedit_ms"] = mean(editTimes);
  state.counters["ratio"] = mean(memoTimes) / mean(editTimes);
  state.counters["ratio_min"] = *std::min_element(ratios.begin(), ratios.end());
  state.counters["ratio_max"] = *std::max_element(ratios.begin(), ratios.end());
  state.counters["memo_cpu_ms"] = mean(memoCpu);
  state.counters["qtextedit_cpu_ms"] = mean(editCpu);
  state.counters["cpu_ratio"] = mean(memoCpu) / mean(editCpu);
  state.SetLabel(std::string(whereName(state.range(0))) + (marked ? ", 5 MB with marks, " : ", 5 MB, ") +
                 std::to_string(kBurstKeys) + " keys in 430 ms, " + QGuiApplication::platformName().toStdString());
}
BENCHMARK(BM_TypeShownBurst)
    ->ArgsProduct({{kTop, kMiddle, kEnd}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

// A word and the blank after it: the blank ends the word, so its corrections and the link check run.
void BM_TypeWordAndBlank(benchmark::State& state) {
  auto memo = memoWithText(state.range(0) << 20);
  QWidget& editor = *memo->Editor();
  for (auto _ : state) {
    typeCharacter(editor, Qt::Key_T, QStringLiteral("t"));
    typeCharacter(editor, Qt::Key_E, QStringLiteral("e"));
    typeCharacter(editor, Qt::Key_N, QStringLiteral("n"));
    typeCharacter(editor, Qt::Key_Space, QStringLiteral(" "));
  }
  state.SetLabel(std::to_string(state.range(0)) + " MB, 4 keys");
}
BENCHMARK(BM_TypeWordAndBlank)->Arg(5)->Unit(benchmark::kMillisecond)->Iterations(20);

// An RTF as word processors write it: tables of fonts and colours, styles, and runs that change format
// every few words.
std::string makeRtf(int64_t bytes) {
  std::string rtf =
      "{\\rtf1\\ansi\\ansicpg1252\\deff0\\deflang1033"
      "{\\fonttbl{\\f0\\froman\\fprq2\\fcharset0 Times New Roman;}{\\f1\\fswiss\\fprq2\\fcharset0 Arial;}"
      "{\\f2\\fswiss\\fprq2\\fcharset0 Tahoma;}}"
      "{\\colortbl;\\red0\\green0\\blue0;\\red0\\green0\\blue255;\\red192\\green0\\blue0;}"
      "{\\stylesheet{\\s0\\snext0\\f2\\fs20 Normal;}{\\s1\\sbasedon0\\snext0\\b\\f1\\fs28 heading 1;}}"
      "\\paperw11906\\paperh16838\\margl1134\\margr1134\\margt1134\\margb1134\n";
  for (int p = 0; static_cast<int64_t>(rtf.size()) < bytes; ++p) {
    if (p % 40 == 0) {
      rtf += "\\pard\\plain\\s1\\sb240\\sa120\\keepn\\b\\f1\\fs28 Chapter " + std::to_string(p / 40 + 1) + "\\par\n";
      continue;
    }
    rtf += "\\pard\\plain\\s0\\sa120\\sl276\\slmult1\\f2\\fs20 ";
    for (int w = 0; w < 18; ++w) {
      const std::string word = QString::fromStdU16String(kWords[(p + w) % std::size(kWords)]).toStdString();
      switch ((p + w) % 9) {
        case 2: rtf += "{\\b " + word + "} "; break;
        case 5: rtf += "{\\i\\cf3 " + word + "} "; break;
        case 7: rtf += "{\\ul\\f0\\fs22 " + word + "} "; break;
        default: rtf += word + " "; break;
      }
    }
    if (p % 25 == 3)
      rtf += "{\\field{\\*\\fldinst{HYPERLINK \"https://example.com/p" + std::to_string(p) +
             "\"}}{\\fldrslt{\\cf2\\ul example.com}}} ";
    rtf += "end.\\par\n";
  }
  rtf += "}";
  return rtf;
}

void BM_OpenRtf(benchmark::State& state) {
  setup();
  const fs::path file = setup().root / "document.rtf";
  const std::string rtf = makeRtf(state.range(0) << 20);
  std::ofstream(file, std::ios::binary) << rtf;
  for (auto _ : state) {
    vd::TvdRichMemo memo;
    memo.resize(800, 600);
    memo.LoadFromFile(file.u16string());
    benchmark::DoNotOptimize(memo.Editor()->ItemCount());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(rtf.size()));
  state.SetLabel(std::to_string(state.range(0)) + " MB RTF");
}
BENCHMARK(BM_OpenRtf)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
