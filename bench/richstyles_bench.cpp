// Documents with many distinct styles through the rich-view loaders into a read-only view, as a program's view
// opens them: HTML with a text style of its own on every span (a colour and a size each; in a style attribute
// and through a class rule of the page's style sheet), RTF with a font table
// and a colour table of that many entries each used once, VDF with that many font definitions each used once
// (and, as other programs write it, each based on the one before, with a list definition per paragraph).
// The RTF documents are also saved back as RTF from the view that opened them (the save alone timed). Each
// runs at 10,000, 30,000 and 100,000 distinct styles. Goal: 100,000 in under 5 s in every format, and
// linear from 10,000 (the per_style_us counter flat across the three sizes).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <ctime>
#include <string>

#include "bench/BenchApplication.h"
#include "lib/common/vdStreams.h"
#include "lib/richview/engine/RVData.h"
#include "lib/richview/engine/ui/RichView.h"
#include "lib/richview/style/vdRVStyle.h"
#include "lib/richview/vdRVLoaders.h"
#include "lib/richview/vdRVVDFWriter.h"

namespace {

using namespace vd;

void ensureApplication() { ensureBenchApplication("richstyles_bench"); }

std::string hex6(int value) {
  char buffer[8];
  std::snprintf(buffer, sizeof buffer, "%06x", value & 0xFFFFFF);
  return buffer;
}

// Every span a colour and size of its own; ten spans to a paragraph.
std::string htmlStyles(int count) {
  std::string s = "<html><body>\n";
  for (int i = 0; i < count; ++i) {
    if (i % 10 == 0) s += "<p>";
    s += "<span style=\"color:#" + hex6(i * 7919) + "; font-size:" + std::to_string(8 + i % 20) + "pt\">word " +
         std::to_string(i) + "</span> ";
    if (i % 10 == 9) s += "</p>\n";
  }
  return s + "</body></html>";
}

// The same through a style sheet: one class rule per span.
std::string htmlClassStyles(int count) {
  std::string s = "<html><head><style>\n";
  for (int i = 0; i < count; ++i)
    s += ".c" + std::to_string(i) + " { color: #" + hex6(i * 7919) + "; font-size: " + std::to_string(8 + i % 20) +
         "pt }\n";
  s += "</style></head><body>\n";
  for (int i = 0; i < count; ++i) {
    if (i % 10 == 0) s += "<p>";
    s += "<span class=c" + std::to_string(i) + ">word " + std::to_string(i) + "</span> ";
    if (i % 10 == 9) s += "</p>\n";
  }
  return s + "</body></html>";
}

// A font table of `count` fonts, each used by one run.
std::string rtfFonts(int count) {
  std::string s = "{\\rtf1\\ansi\\deff0{\\fonttbl";
  for (int i = 0; i < count; ++i) s += "{\\f" + std::to_string(i) + "\\fswiss Font " + std::to_string(i) + ";}";
  s += "}\n";
  for (int i = 0; i < count; ++i) {
    s += "{\\f" + std::to_string(i) + " word " + std::to_string(i) + "} ";
    if (i % 10 == 9) s += "\\par\n";
  }
  return s + "}";
}

// A colour table of `count` colours, each used by one run.
std::string rtfColours(int count) {
  std::string s = "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Arial;}}{\\colortbl;";
  for (int i = 1; i <= count; ++i) {
    const int c = i * 7919;
    s += "\\red" + std::to_string(c & 255) + "\\green" + std::to_string((c >> 8) & 255) + "\\blue" +
         std::to_string((c >> 16) & 255) + ";";
  }
  s += "}\n";
  for (int i = 1; i <= count; ++i) {
    s += "{\\cf" + std::to_string(i) + " word " + std::to_string(i) + "} ";
    if (i % 10 == 0) s += "\\par\n";
  }
  return s + "}";
}

// VDF as the writer makes it of a document whose every run has a text style of its own: one font definition
// per run.
std::string vdfFontDefinitions(int count) {
  TvdRichMemoRVStyle sheet;
  TRVDocument doc(&sheet);
  {
    TRVBulkEdit edit(doc);
    for (int i = 0; i < count; ++i) {
      TFontInfo& style = sheet.TextStyles.Add();
      style.Color = (i * 7919) & 0xFFFFFF;
      style.Size = 8 + i % 20;
      const std::string word = "word " + std::to_string(i) + " ";
      doc.AddText(std::u16string(word.begin(), word.end()), sheet.TextStyles.Count() - 1, i % 10 == 0 ? 0 : -1);
    }
  }
  return QString::fromStdU16String(TvdVDFWriter::Write(doc, {})).toStdString();
}

// VDF as other programs write it: each font definition based on the one before it, and a list definition
// for every paragraph, each used by a list marker.
std::string vdfBasedAndListDefinitions(int count) {
  std::string s = "<vdf><fontdef id=f0 fn=Arial sz=10>";
  for (int i = 0; i < count; ++i) {
    const std::string n = std::to_string(i);
    if (i > 0) s += "<fontdef id=f" + n + " base=f" + std::to_string(i - 1) + " sz=" + std::to_string(8 + i % 20) + ">";
    s += "<listdef id=l" + n + " lc=1 l0tp=decimal><p id=0><lm id=l" + n + " lev=0><f id=f" + n +
         ">word " + n + "</p>";
  }
  return s + "</vdf>";
}

double processSeconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

void loadIntoView(benchmark::State& state, const std::string& text, int encoding) {
  ensureApplication();
  double seconds = 0;
  for (auto _ : state) {
    const double begin = processSeconds();
    TRichView view;
    view.SetStyle(new TvdRichMemoRVStyle(), true);
    TStringStream stream(text);
    std::string reason;
    if (!TvdRichViewLoader::loadFromStream(stream, encoding, &view, nullptr, &reason))
      state.SkipWithError(("load refused: " + reason).c_str());
    seconds += processSeconds() - begin;
    benchmark::DoNotOptimize(view.ItemCount());
  }
  const double perLoad = seconds / static_cast<double>(state.iterations());
  state.counters["per_style_us"] = perLoad * 1e6 / static_cast<double>(state.range(0));
  state.counters["MB"] = static_cast<double>(text.size()) / (1 << 20);
}

// The RTF of many fonts and colours opened in a view and saved back as RTF: the save alone is timed.
void saveAsRtf(benchmark::State& state, const std::string& rtf) {
  ensureApplication();
  TRichView view;
  view.SetStyle(new TvdRichMemoRVStyle(), true);
  TStringStream stream(rtf);
  if (!TvdRichViewLoader::loadFromStream(stream, kRVEncoding8Bit, &view)) state.SkipWithError("load refused");
  double seconds = 0;
  size_t written = 0;
  for (auto _ : state) {
    const double begin = processSeconds();
    TStringStream out;
    TvdRichViewLoader::saveRTF(&view, &out);
    seconds += processSeconds() - begin;
    written = out.DataString().size();
  }
  state.counters["per_style_us"] =
      seconds / static_cast<double>(state.iterations()) * 1e6 / static_cast<double>(state.range(0));
  state.counters["MB_written"] = static_cast<double>(written) / (1 << 20);
}

void BM_HtmlTextStyles(benchmark::State& state) {
  loadIntoView(state, htmlStyles(static_cast<int>(state.range(0))), kRVEncodingUTF8);
}
void BM_HtmlClassStyles(benchmark::State& state) {
  loadIntoView(state, htmlClassStyles(static_cast<int>(state.range(0))), kRVEncodingUTF8);
}
void BM_RtfFonts(benchmark::State& state) {
  loadIntoView(state, rtfFonts(static_cast<int>(state.range(0))), kRVEncoding8Bit);
}
void BM_RtfColours(benchmark::State& state) {
  loadIntoView(state, rtfColours(static_cast<int>(state.range(0))), kRVEncoding8Bit);
}
void BM_RtfFontsSaved(benchmark::State& state) { saveAsRtf(state, rtfFonts(static_cast<int>(state.range(0)))); }
void BM_RtfColoursSaved(benchmark::State& state) {
  saveAsRtf(state, rtfColours(static_cast<int>(state.range(0))));
}
void BM_VdfFontDefinitions(benchmark::State& state) {
  ensureApplication();
  loadIntoView(state, vdfFontDefinitions(static_cast<int>(state.range(0))), kRVEncodingUTF8);
}

void BM_VdfBasedAndListDefinitions(benchmark::State& state) {
  loadIntoView(state, vdfBasedAndListDefinitions(static_cast<int>(state.range(0))), kRVEncodingUTF8);
}

#define STYLE_COUNTS Arg(10000)->Arg(30000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(1)
BENCHMARK(BM_HtmlTextStyles)->STYLE_COUNTS;
BENCHMARK(BM_HtmlClassStyles)->STYLE_COUNTS;
BENCHMARK(BM_RtfFonts)->STYLE_COUNTS;
BENCHMARK(BM_RtfColours)->STYLE_COUNTS;
BENCHMARK(BM_RtfFontsSaved)->STYLE_COUNTS;
BENCHMARK(BM_RtfColoursSaved)->STYLE_COUNTS;
BENCHMARK(BM_VdfFontDefinitions)->STYLE_COUNTS;
BENCHMARK(BM_VdfBasedAndListDefinitions)->STYLE_COUNTS;

}  // namespace
