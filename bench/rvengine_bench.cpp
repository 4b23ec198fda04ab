// Building and laying out a 10,000-paragraph document through the rich-view engine's item layer, against
// the same text and formats inserted straight through QTextCursor. Goal: the item layer within 2x.
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <string>

#include "lib/richview/engine/RVData.h"

namespace {

constexpr int kParagraphs = 10000;

void ensureApp() {
  static int argc = 1;
  static char name[] = "rvengine_bench";
  static char* argv[] = {name, nullptr};
  if (!QGuiApplication::instance()) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    new QGuiApplication(argc, argv);
  }
}

void fillSheet(vd::TRVStyle& sheet) {
  sheet.TextStyles.Add().Style = vd::fsBold;
  sheet.TextStyles.Add().Color = 0x008000;
  sheet.ParaStyles.Add().SpaceBefore = 4;
}

std::u16string number(int i) {
  std::string s = std::to_string(i);
  return std::u16string(s.begin(), s.end());
}

void BM_ItemLayer(benchmark::State& state) {
  ensureApp();
  vd::TRVStyle sheet;
  fillSheet(sheet);
  for (auto _ : state) {
    vd::TRVDocument doc(&sheet);
    doc.Qt()->setUndoRedoEnabled(false);
    for (int i = 0; i < kParagraphs; ++i) {
      doc.AddText(u"Paragraph " + number(i) + u": ", 0, i % 2);
      doc.AddText(u"a bold part", 1);
      doc.AddText(u" and the rest of the text, ", 0);
      doc.AddText(u"green at the end.", 2);
    }
    doc.Qt()->setTextWidth(600);
    benchmark::DoNotOptimize(doc.Qt()->size());
    benchmark::DoNotOptimize(doc.ItemCount());
  }
  state.SetItemsProcessed(state.iterations() * kParagraphs);
}
BENCHMARK(BM_ItemLayer)->Unit(benchmark::kMillisecond);

void BM_QTextCursor(benchmark::State& state) {
  ensureApp();
  vd::TRVStyle sheet;
  fillSheet(sheet);
  // The same visible formats the engine derives, made once.
  vd::TRVDocument formats(&sheet);
  const QTextCharFormat text[3] = {formats.TextFormat(0), formats.TextFormat(1), formats.TextFormat(2)};
  const QTextBlockFormat para[2] = {formats.ParaFormat(0), formats.ParaFormat(1)};
  for (auto _ : state) {
    QTextDocument doc;
    doc.setUndoRedoEnabled(false);
    QTextCursor c(&doc);
    for (int i = 0; i < kParagraphs; ++i) {
      if (i == 0)
        c.setBlockFormat(para[0]);
      else
        c.insertBlock(para[i % 2], text[0]);
      c.insertText(QString::fromStdU16String(u"Paragraph " + number(i) + u": "), text[0]);
      c.insertText(QStringLiteral("a bold part"), text[1]);
      c.insertText(QStringLiteral(" and the rest of the text, "), text[0]);
      c.insertText(QStringLiteral("green at the end."), text[2]);
    }
    doc.setTextWidth(600);
    benchmark::DoNotOptimize(doc.size());
  }
  state.SetItemsProcessed(state.iterations() * kParagraphs);
}
BENCHMARK(BM_QTextCursor)->Unit(benchmark::kMillisecond);

}  // namespace
