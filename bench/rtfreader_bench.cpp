// Reading a 10 MB RTF file: the plain reader alone (RTF bytes into the model) and the whole load into an
// engine document (styles, items, tables). The file mixes what word processors write: formatted runs,
// Czech text as \'hh in code page 1250 and as \uN, list paragraphs and a small table every 50 paragraphs.
// Reported as bytes per second of RTF.
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <string>

#include "lib/richview/engine/RVData.h"
#include "lib/richview/engine/rtf/RVRTFReader.h"
#include "lib/richview/rtf/RTFReader.h"

namespace {

void ensureApp() {
  static int argc = 1;
  static char name[] = "rtfreader_bench";
  static char* argv[] = {name, nullptr};
  if (!QGuiApplication::instance()) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    new QGuiApplication(argc, argv);
  }
}

const std::string& sampleRtf() {
  static const std::string rtf = [] {
    std::string s =
        "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\froman\\fcharset0 Times New Roman;}"
        "{\\f1\\fswiss\\fcharset238 Arial CE;}}{\\colortbl;\\red192\\green0\\blue0;\\red0\\green0\\blue255;}"
        "{\\*\\listtable{\\list{\\listlevel\\levelnfc0\\levelstartat1{\\leveltext\\'02\\'00.;}{\\levelnumbers\\'01;}"
        "\\fi-360\\li720}\\listid1}}{\\*\\listoverridetable{\\listoverride\\listid1\\listoverridecount0\\ls1}}\n";
    for (int i = 0; s.size() < (10u << 20); ++i) {
      s += "\\pard\\plain\\f0\\fs24\\ql\\sa120 {\\loch Paragraph " + std::to_string(i) +
           " of plain text, }{\\b bold}{, }{\\i\\cf1 italic red}{ and }{\\ul\\cf2\\fs28 large blue}{ words; "
           "then }{\\f1 P\\'f8\\'edli\\'9a \\'9elu\\'9dou\\'e8k\\'fd k\\'f9\\'f2}{ and }"
           "{P\\u345\\'3f\\u237\\'edli\\u353\\'9a \\u382\\'9elu\\u357\\'3fou\\u269\\'3fk\\u253\\'fd.}\\par\n";
      if (i % 10 == 0)
        s += "\\pard\\plain{\\listtext 1.\\tab}\\ls1\\ilvl0\\li720\\fi-360 {A list item with some text}\\par\n";
      if (i % 50 == 0) {
        for (int r = 0; r < 3; ++r) {
          s += "\\trowd\\cellx2000\\cellx4000\\cellx6000\n";
          for (int c = 0; c < 3; ++c)
            s += "\\pard\\intbl {Cell " + std::to_string(r) + "," + std::to_string(c) + "}\\cell ";
          s += "\\row\n";
        }
      }
    }
    return s + "}";
  }();
  return rtf;
}

void BM_ReadRTF(benchmark::State& state) {
  const std::string& rtf = sampleRtf();
  for (auto _ : state) {
    vd::rtf::TRTFDocument doc;
    auto result = vd::rtf::ReadRTF(rtf, doc);
    if (!result) state.SkipWithError(result.Error.c_str());
    benchmark::DoNotOptimize(doc.Blocks.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(rtf.size()));
}
BENCHMARK(BM_ReadRTF)->Unit(benchmark::kMillisecond);

void BM_LoadRTF(benchmark::State& state) {
  ensureApp();
  const std::string& rtf = sampleRtf();
  for (auto _ : state) {
    vd::TRVStyle sheet;
    vd::TRVDocument doc(&sheet);
    auto result = vd::LoadRTF(doc, rtf);
    if (!result) state.SkipWithError(result.Error.c_str());
    benchmark::DoNotOptimize(doc.ItemCount());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(rtf.size()));
}
BENCHMARK(BM_LoadRTF)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
