// Tall documents and many tables, opened by the memo as a user opens a file, in a shown window (offscreen by
// default; QT_QPA_PLATFORM=xcb with DISPLAY set runs it on an X server, Xvfb will do), up to the end of the text
// as Ctrl+End takes the caret there (BM_TallDocument), and shown in a read-only view (BM_TallDocumentInView).
// Each case's counters: opened (1) or refused (0), load_s (the read, or the time to the refusal), end_s (from
// the open until Ctrl+End has laid the text out to its end and painted it), height_px (the laid-out height),
// lines (the editor's paragraphs). The cases: log files of 240,625 and 600,000 lines of 70 to 110 characters
// (a paragraph each, as every line of a text file), 375,000 short lines,
// 600,000 empty and one-letter lines, 300,000 HTML paragraphs, 377,343 HTML line breaks, 200,000 RTF
// paragraphs of a 1 pt "." and a 72 pt "X", and at the document's bounds: 600,000 lines of 40 characters as a
// text file and as an HTML page of DIV lines, 1,100,000 such lines (17,600,000 pixels in the memo's font, near
// the bound on dense text), one HTML table of 500,000 cells and 50,000 HTML tables of 3 by 3 cells. Goal: what
// Qt lays out opens; what would stall Qt's layout (the empty and one-letter lines, the paragraphs of the large
// "X") is refused with the height bound's reason in seconds.
// - Where a QTextEdit stops showing a document to its end, without the memo (BM_QtLayoutToTheEnd): a plain
//   QTextEdit in a shown window, with the memo's font (Tahoma 10 pt, 16 pixels a line here), holds lines of one
//   length, one table, or many tables; then either the event loop runs until Qt's layout in the background
//   has reached the last paragraph and Ctrl+End is pressed (mode 0), or Ctrl+End is pressed at once (mode 1).
//   Each case runs in a process of its own that is ended when the layout has not reached the end 60 s after
//   the window showed: stalled is 1 when it was; otherwise show_s (the window's first layout, all of a table),
//   end_s and height_px. Seen (8 cores, load 6 to 14): in the background, empty lines and lines of 1, 10, 30
//   and 31 characters stall past 8,388,607 pixels, lines of 20 and of 32 to 50 characters do not, 1,100,000
//   lines of 40 characters (17,600,000 pixels) end in 10 s and 1,600,000 (25,600,000 pixels, past the third
//   page's end) in 57 s once and not within 60 s once; Ctrl+End at once ends all of them up to 1,600,000 lines
//   (Qt then lays out in small steps). A table of 500,000 cells in 4 columns ends in 25 s, of 800,000 in 38 to
//   44 s, of 1,000,000 in 51 s once and not within 60 s once, of 600,000 in 100 columns in 60 s once and not
//   within 60 s once; many tables take time with the square of their number: 70,000 tables of 3 by 3 cells 66
//   s, 50,000 30 to 34 s, 80,000 of one cell 15 s. One paragraph of 600,000 lines of 40 characters
//   joined by line breaks stalls (a paragraph is laid out whole, in one step); of 400,000 lines it shows.
// Runs in a temporary sandbox (VENDALORE_ROOT) of its own.
#include <benchmark/benchmark.h>

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextLayout>
#include <QTextTable>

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
#include "lib/richview/engine/ui/RichView.h"
#include "lib/richview/engine/ui/RichViewEdit.h"
#include "lib/richview/style/vdRVStyle.h"
#include "lib/richview/vdRVLoaders.h"

namespace {

using namespace vd;

char* programName() {
  static char name[] = "bench_rvheight";
  return name;
}

void setup() { static TMemoBenchSandbox sandbox{programName()}; }

enum TTallCase {
  kLog240k,
  kLog600k,
  kShortLines,
  kEmptyLines,
  kLetterLines,
  kHtmlParagraphs,
  kHtmlBreaks,
  kTallX,
  kFortyCharacterLines,
  kFortyCharacterHtml,
  kDenseToTheBound,
  kHtmlTableAtTheBound,
  kHtmlTablesAtTheBound,
  kTallCases
};
const char* const kTallCaseNames[] = {"log 240,625 lines",
                                      "log 600,000 lines",
                                      "375,000 short lines",
                                      "600,000 empty lines",
                                      "600,000 letter lines",
                                      "300,000 HTML paragraphs",
                                      "377,343 HTML breaks",
                                      "200,000 RTF 1pt . 72pt X",
                                      "600,000 lines of 40 characters",
                                      "600,000 HTML lines (DIV) of 40 characters",
                                      "1,100,000 lines of 40 characters",
                                      "HTML table of 500,000 cells",
                                      "50,000 HTML tables of 3 x 3 cells"};

// A line of 40 characters, numbered.
std::string fortyCharacters(int i) {
  std::string line = "line " + std::to_string(i) + " of forty characters";
  while (line.size() < 40) line += '.';
  line.resize(40);
  return line;
}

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
      break;    case kFortyCharacterLines:
      lines(600000, fortyCharacters);
      break;
    case kFortyCharacterHtml:
      text = "<html><body>";
      for (int i = 0; i < 600000; ++i) text += "<div>" + fortyCharacters(i) + "</div>\n";
      text += "</body></html>";
      break;
    case kDenseToTheBound:
      lines(1100000, fortyCharacters);
      break;
    case kHtmlTableAtTheBound:
      text = "<html><body><table border=1>";
      for (int r = 0; r < 125000; ++r) {
        text += "<tr>";
        for (int c = 0; c < 4; ++c) text += "<td>r" + std::to_string(r) + "c" + std::to_string(c) + "</td>";
        text += "</tr>\n";
      }
      text += "</table></body></html>";
      break;
    case kHtmlTablesAtTheBound:
      text = "<html><body>";
      for (int t = 0; t < 50000; ++t) {
        text += "<table border=1>";
        for (int r = 0; r < 3; ++r) text += "<tr><td>a</td><td>b</td><td>c</td></tr>";
        text += "</table>\n";
      }
      text += "</body></html>";
      break;
    case kTallCases:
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
BENCHMARK(BM_TallDocument)->DenseRange(kLog240k, kTallCases - 1)->Unit(benchmark::kMillisecond)->Iterations(1);

// The same documents in a read-only view as a program's view loads a file, laid out to their end as Ctrl+End
// would lay them out.
void BM_TallDocumentInView(benchmark::State& state) {
  setup();
  const auto tallCase = static_cast<TTallCase>(state.range(0));
  const std::string bytes = documentOf(tallCase);
  bool opened = false;
  double loadSeconds = 0, endSeconds = 0, height = 0;
  std::string reason;
  for (auto _ : state) {
    TRichView view;
    view.SetStyle(new TvdRichMemoRVStyle(), true);
    view.resize(800, 600);
    view.show();
    QApplication::processEvents();
    TStringStream stream(bytes);
    QElapsedTimer timer;
    timer.start();
    opened = TvdRichViewLoader::loadFromStream(stream, kRVEncodingUTF8, &view, nullptr, &reason);
    loadSeconds = static_cast<double>(timer.nsecsElapsed()) * 1e-9;
    if (opened) {
      timer.restart();
      QAbstractTextDocumentLayout* layout = view.document()->documentLayout();
      (void)layout->blockBoundingRect(view.document()->lastBlock());
      QApplication::processEvents();
      endSeconds = static_cast<double>(timer.nsecsElapsed()) * 1e-9;
      height = layout->documentSize().height();
    }
  }
  state.counters["opened"] = opened ? 1 : 0;
  state.counters["load_s"] = loadSeconds;
  state.counters["end_s"] = endSeconds;
  state.counters["height_px"] = height;
  state.SetLabel(std::string(kTallCaseNames[tallCase]) + (opened ? "" : ": " + reason));
}
BENCHMARK(BM_TallDocumentInView)
    ->DenseRange(kLog240k, kTallCases - 1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// ---- A QTextEdit alone: where its layout stops reaching the end ---------------------------------------------

constexpr const char* kQtLayoutChild = "VENDALORE_RVHEIGHT_QT_LAYOUT";

enum TQtShape { kQtLines, kQtTable, kQtTables };

// In the child: the document the request names ("mode shape a b c": lines of a characters, b of them; one
// table of a columns and b rows; a tables of b rows and c columns, a line of text after each) in a shown
// QTextEdit with the memo's font; then, by the mode, the event loop until Qt's background layout has reached
// the last paragraph and Ctrl+End (0), or Ctrl+End at once (1). Prints the seconds the window's first layout
// took, the seconds to the end and the laid-out height; a layout that has not reached the end 60 s after the
// window showed ends the process.
[[noreturn]] void runQtLayoutChild(const char* request) {
  int mode = 0, shape = 0, a = 0, b = 0, c = 0;
  std::sscanf(request, "%d %d %d %d %d", &mode, &shape, &a, &b, &c);
  static int argc = 1;
  static char name[] = "bench_rvheight";
  static char* argv[] = {name, nullptr};
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  QTextEdit edit;
  edit.setFont(QFont(QStringLiteral("Tahoma"), 10));
  edit.resize(800, 600);
  if (shape == kQtLines) {
    QString line;
    for (int w = 0; line.size() < a; ++w) line += QStringLiteral("word ");
    line.truncate(a);
    QString text;
    text.reserve(static_cast<qsizetype>(a + 1) * b);
    for (int i = 0; i < b; ++i) text += line + u'\n';
    edit.setPlainText(text);
  } else {
    QTextCursor cursor(edit.document());
    cursor.beginEditBlock();
    const int tables = shape == kQtTable ? 1 : a, rows = b, cols = shape == kQtTable ? a : c;
    for (int t = 0; t < tables; ++t) {
      QTextTableFormat format;
      format.setBorder(1);
      format.setCellPadding(1);
      format.setCellSpacing(2);
      QTextTable* table = cursor.insertTable(rows, cols, format);
      for (int r = 0; r < rows; ++r)
        for (int k = 0; k < cols; ++k)
          table->cellAt(r, k).firstCursorPosition().insertText(QStringLiteral("cell %1").arg(r));
      cursor.movePosition(QTextCursor::End);
      if (shape == kQtTables) cursor.insertText(QStringLiteral("text"));
    }
    cursor.endEditBlock();
  }
  alarm(60);  // a stalled layout never returns: the process ends here
  QElapsedTimer timer;
  timer.start();
  edit.show();
  QApplication::processEvents();
  const double showSeconds = static_cast<double>(timer.nsecsElapsed()) * 1e-9;
  timer.restart();
  if (mode == 0) {
    // A paragraph has lines once Qt has laid it out; laying the last one out is the end of the background layout.
    const QTextBlock last = edit.document()->lastBlock();
    while (last.layout()->lineCount() == 0) QApplication::processEvents(QEventLoop::AllEvents, 50);
  }
  QKeyEvent press(QEvent::KeyPress, Qt::Key_End, Qt::ControlModifier);
  QApplication::sendEvent(&edit, &press);
  QApplication::processEvents();
  const double endSeconds = static_cast<double>(timer.nsecsElapsed()) * 1e-9;
  std::printf("%f %f %f\n", showSeconds, endSeconds, edit.document()->documentLayout()->documentSize().height());
  std::fflush(stdout);
  std::_Exit(0);
}

struct TQtLayoutChildRunner {
  TQtLayoutChildRunner() {
    if (const char* request = std::getenv(kQtLayoutChild); request != nullptr && *request != '\0')
      runQtLayoutChild(request);
  }
} qtLayoutChildRunner;

void BM_QtLayoutToTheEnd(benchmark::State& state) {
  std::string request;
  for (int i = 0; i < 5; ++i) request += std::to_string(state.range(i)) + " ";
  bool stalled = false;
  double showSeconds = 0, endSeconds = 0, height = 0;
  for (auto _ : state) {
    std::string answer;
    stalled = !vd::bench::runFreshProcess(kQtLayoutChild, request, answer) ||
              std::sscanf(answer.c_str(), "%lf %lf %lf", &showSeconds, &endSeconds, &height) != 3;
  }
  state.counters["stalled"] = stalled ? 1 : 0;
  state.counters["show_s"] = showSeconds;
  state.counters["end_s"] = endSeconds;
  state.counters["height_px"] = height;
  const auto shape = static_cast<TQtShape>(state.range(1));
  const std::string mode = state.range(0) == 0 ? "in the background: " : "Ctrl+End at once: ";
  const std::string a = std::to_string(state.range(2)), b = std::to_string(state.range(3)),
                    c = std::to_string(state.range(4));
  state.SetLabel(mode + (shape == kQtLines   ? b + " lines of " + a + " characters"
                         : shape == kQtTable ? "a table of " + b + " rows x " + a + " columns"
                                             : a + " tables of " + b + " x " + c));
}
BENCHMARK(BM_QtLayoutToTheEnd)
    ->ArgNames({"mode", "shape", "a", "b", "c"})
    // Lines past the first page's end, 530,000 to 600,000 of them (16 pixels each).
    ->Args({0, kQtLines, 0, 530000, 0})
    ->Args({1, kQtLines, 0, 530000, 0})
    ->Args({0, kQtLines, 1, 530000, 0})
    ->Args({0, kQtLines, 10, 530000, 0})
    ->Args({0, kQtLines, 20, 530000, 0})
    ->Args({0, kQtLines, 30, 560000, 0})
    ->Args({0, kQtLines, 31, 560000, 0})
    ->Args({0, kQtLines, 32, 560000, 0})
    ->Args({0, kQtLines, 35, 560000, 0})
    ->Args({0, kQtLines, 40, 600000, 0})
    ->Args({0, kQtLines, 50, 560000, 0})
    ->Args({0, kQtLines, 1000, 60000, 0})
    // Dense text past the second and third pages' ends.
    ->Args({0, kQtLines, 40, 1100000, 0})
    ->Args({0, kQtLines, 40, 1600000, 0})
    ->Args({1, kQtLines, 40, 2100000, 0})
    // One table.
    ->Args({0, kQtTable, 4, 125000, 0})
    ->Args({0, kQtTable, 4, 200000, 0})
    ->Args({0, kQtTable, 4, 250000, 0})
    ->Args({0, kQtTable, 100, 6000, 0})
    ->Args({0, kQtTable, 1, 800000, 0})
    // Many tables.
    ->Args({0, kQtTables, 50000, 3, 3})
    ->Args({0, kQtTables, 70000, 3, 3})
    ->Args({0, kQtTables, 80000, 1, 1})
    ->Args({0, kQtTables, 1000, 30, 30})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace
