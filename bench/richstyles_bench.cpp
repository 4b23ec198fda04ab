// Documents with many distinct styles through the rich-view loaders into a read-only view, as a program's view
// opens them: HTML with a text style of its own on every span (a colour and a size each; in a style attribute
// and through a class rule of the page's style sheet), RTF with a font table and a colour table of that many
// entries each used once, VDF with that many font definitions each used once (and, as other programs write
// it, each based on the one before, with a list definition per paragraph), and RTF and VDF whose runs, each in
// a font family of its own, all stand in one paragraph. The RTF documents are also saved back as RTF from the
// view that opened them (the save alone timed). RTF whose every run has a font and a colour of its own is also
// read and then laid out whole, as a view shows it: Qt loads a font for each family the formats name only
// then; Qt keeps the fonts it loaded, so the first round (in ratio_max) shows what a program's first open of
// the document costs. Each runs at 10,000, 30,000 and 100,000 distinct styles (the paragraph of fonts at 5,000
// to 100,000).
//
// Every case is timed in turns with its reference: the same document, byte for byte as long, whose
// definitions (style attributes, class rules, font and colour table entries, font definitions) take only 100
// distinct looks in turn, so that it holds 100 styles; round after round, the reference and the case
// alternate which goes first. Counters: vs_100_styles, the case's time over the reference's (the median of the
// rounds' ratios, with ratio_min and ratio_max their spread); per_style_us, the case's time per style (flat
// across the sizes when linear); s, the case's time (CPU seconds of the process). Goals: vs_100_styles within
// 3 at 100,000 styles in every case (ratio_max too for the RTF laid out), and 100,000 styles in under 5 s.
#include <benchmark/benchmark.h>

#include <QAbstractTextDocumentLayout>
#include <QTextDocument>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "bench/BenchApplication.h"
#include "bench/ProcessFigures.h"
#include "lib/common/vdStreams.h"
#include "lib/richview/engine/ui/RichView.h"
#include "lib/richview/style/vdRVStyle.h"
#include "lib/richview/vdRVLoaders.h"

namespace {

using vd::bench::median;

using namespace vd;

// The distinct styles of each case's reference.
constexpr int kReferenceStyles = 100;
// Rounds of each case and its reference.
constexpr int kRounds = 3;

void ensureApplication() { ensureBenchApplication("richstyles_bench"); }

std::string hex6(int value) {
  char buffer[8];
  std::snprintf(buffer, sizeof buffer, "%06x", value & 0xFFFFFF);
  return buffer;
}

// Six digits: a reference's names and values are as long as the case's.
std::string six(int value) {
  char buffer[12];
  std::snprintf(buffer, sizeof buffer, "%06d", value % 1000000);
  return buffer;
}

// `count` spans each with a style attribute of its own, whose values take `distinct` looks in turn (a colour
// and a size each); ten spans to a paragraph.
std::string htmlStyles(int count, int distinct) {
  std::string s = "<html><body>\n";
  for (int i = 0; i < count; ++i) {
    const int k = i % distinct;
    if (i % 10 == 0) s += "<p>";
    s += "<span style=\"color:#" + hex6(k * 7919) + "; font-size:" + std::to_string(10 + k % 20) + "pt\">word " +
         six(i) + "</span> ";
    if (i % 10 == 9) s += "</p>\n";
  }
  return s + "</body></html>";
}

// The same through a style sheet: a class rule for each span, the rules taking `distinct` looks in turn.
std::string htmlClassStyles(int count, int distinct) {
  std::string s = "<html><head><style>\n";
  for (int i = 0; i < count; ++i) {
    const int k = i % distinct;
    s += ".c" + six(i) + " { color: #" + hex6(k * 7919) + "; font-size: " + std::to_string(10 + k % 20) + "pt }\n";
  }
  s += "</style></head><body>\n";
  for (int i = 0; i < count; ++i) {
    if (i % 10 == 0) s += "<p>";
    s += "<span class=c" + six(i) + ">word " + six(i) + "</span> ";
    if (i % 10 == 9) s += "</p>\n";
  }
  return s + "</body></html>";
}

// A font table of `count` fonts, each used by one run, whose names take `distinct` families in turn; ten runs
// to a paragraph, or all in one.
std::string rtfFonts(int count, int distinct, bool oneParagraph = false) {
  std::string s = "{\\rtf1\\ansi\\deff0{\\fonttbl";
  for (int i = 0; i < count; ++i) s += "{\\f" + six(i) + "\\fswiss Font " + six(i % distinct) + ";}";
  s += "}\n";
  for (int i = 0; i < count; ++i) {
    s += "{\\f" + six(i) + " word " + six(i) + "} ";
    if (i % 10 == 9 && !oneParagraph) s += "\\par\n";
  }
  return s + "}";
}

// A colour table of `count` colours taking `distinct` values in turn.
std::string rtfColourTable(int count, int distinct) {
  std::string s = "{\\colortbl;";
  for (int i = 1; i <= count; ++i) {
    const int c = 0x100000 + ((i - 1) % distinct) * 7;  // three digits of each
    s += "\\red" + std::to_string(100 + (c & 127)) + "\\green" + std::to_string(100 + ((c >> 7) & 127)) + "\\blue" +
         std::to_string(100 + ((c >> 14) & 127)) + ";";
  }
  return s + "}\n";
}

// A colour table of `count` colours, each used by one run, taking `distinct` values in turn.
std::string rtfColours(int count, int distinct) {
  std::string s = "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Arial;}}" + rtfColourTable(count, distinct);
  for (int i = 1; i <= count; ++i) {
    s += "{\\cf" + six(i) + " word " + six(i) + "} ";
    if (i % 10 == 0) s += "\\par\n";
  }
  return s + "}";
}

// Font and colour tables of `count` entries each, every run in a font and a colour of its own, the entries
// taking `distinct` looks in turn; ten runs to a paragraph. The families' names hold `count`, so that the
// first read of each size meets families the process has not loaded yet, as a program's first open does.
std::string rtfFontsAndColours(int count, int distinct) {
  std::string s = "{\\rtf1\\ansi\\deff0{\\fonttbl";
  for (int i = 0; i < count; ++i) s += "{\\f" + six(i) + "\\fswiss Face " + six(count) + " " + six(i % distinct) + ";}";
  s += "}" + rtfColourTable(count, distinct);
  for (int i = 0; i < count; ++i) {
    s += "{\\f" + six(i) + "\\cf" + six(i + 1) + " word " + six(i) + "} ";
    if (i % 10 == 9) s += "\\par\n";
  }
  return s + "}";
}

// VDF as the writer makes it of a document whose every run has a text style of its own, one font definition
// each (ten runs to a paragraph, or all in one, each definition naming a family of its own then); the
// definitions take `distinct` looks and ids in turn (a definition of an id and look met before makes no new
// style).
std::string vdfFontDefinitions(int count, int distinct, bool oneParagraph = false) {
  std::string s = "<vdf><p id=0>";
  for (int i = 0; i < count; ++i) {
    const int k = i % distinct;
    const std::string id = six(k);
    s += "<fontdef id=" + id + (oneParagraph ? " fn=\"Font " + id + "\"" : std::string()) +
         " sz=" + std::to_string(10 + k % 20) + " cl=#" + hex6(k * 7919) + " rtl=no><f id=" + id + ">word " + six(i) +
         " ";
    if (i % 10 == 9 && !oneParagraph) s += "<p id=0>";
  }
  return s + "</vdf>";
}

// VDF as other programs write it: each font definition based on the one before it, and a list definition
// for every paragraph, each used by a list marker; the definitions take `distinct` ids in turn. (A list
// definition always makes a list style: the reference holds as many list styles, and 100 text styles.)
std::string vdfBasedAndListDefinitions(int count, int distinct) {
  std::string s = "<vdf><fontdef id=f000000 fn=Arial sz=10>";
  for (int i = 0; i < count; ++i) {
    const int k = i % distinct;
    const std::string n = six(k);
    if (k > 0) s += "<fontdef id=f" + n + " base=f" + six(k - 1) + " sz=" + std::to_string(10 + k % 20) + ">";
    s += "<listdef id=l" + n + " lc=1 l0tp=decimal><p id=0><lm id=l" + n + " lev=0><f id=f" + n + ">word " + six(i) +
         "</p>";
  }
  return s + "</vdf>";
}

double processSeconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Runs `run` on the case's text and on the reference's in turns, kRounds times each, and reports the counters
// named at the top. `run` returns the seconds its timed part took.
void inTurns(benchmark::State& state, const std::string& subject, const std::string& reference,
             const std::function<double(benchmark::State&, const std::string&)>& run) {
  ensureApplication();
  std::vector<double> subjectSeconds, ratios;
  for (auto _ : state) {
    for (int round = 0; round < kRounds; ++round) {
      double referenceTime = 0, subjectTime = 0;
      if (round % 2 == 0) {
        referenceTime = run(state, reference);
        subjectTime = run(state, subject);
      } else {
        subjectTime = run(state, subject);
        referenceTime = run(state, reference);
      }
      subjectSeconds.push_back(subjectTime);
      ratios.push_back(subjectTime / std::max(referenceTime, 1e-9));
    }
  }
  const double seconds = median(subjectSeconds);
  state.counters["s"] = seconds;
  state.counters["per_style_us"] = seconds * 1e6 / static_cast<double>(state.range(0));
  state.counters["vs_100_styles"] = median(ratios);
  state.counters["ratio_min"] = *std::min_element(ratios.begin(), ratios.end());
  state.counters["ratio_max"] = *std::max_element(ratios.begin(), ratios.end());
  state.counters["MB"] = static_cast<double>(subject.size()) / (1 << 20);
}

// Opens the text in a new view, laid out whole at a view's width when `shown`: the seconds it took.
std::function<double(benchmark::State&, const std::string&)> loadIntoView(int encoding, bool shown = false) {
  return [encoding, shown](benchmark::State& state, const std::string& text) {
    const double begin = processSeconds();
    double seconds = 0;
    {
      TRichView view;
      view.SetStyle(new TvdRichMemoRVStyle(), true);
      TStringStream stream(text);
      std::string reason;
      if (!TvdRichViewLoader::loadFromStream(stream, encoding, &view, nullptr, &reason))
        state.SkipWithError(("load refused: " + reason).c_str());
      if (shown) {
        view.document()->setTextWidth(800);
        benchmark::DoNotOptimize(view.document()->documentLayout()->documentSize());
      }
      seconds = processSeconds() - begin;
      benchmark::DoNotOptimize(view.ItemCount());
    }
    return seconds;
  };
}

// Opens the RTF in a view and saves it back as RTF: the seconds the save took.
double saveAsRtf(benchmark::State& state, const std::string& rtf) {
  TRichView view;
  view.SetStyle(new TvdRichMemoRVStyle(), true);
  TStringStream stream(rtf);
  if (!TvdRichViewLoader::loadFromStream(stream, kRVEncoding8Bit, &view)) state.SkipWithError("load refused");
  const double begin = processSeconds();
  TStringStream out;
  TvdRichViewLoader::saveRTF(&view, &out);
  const double seconds = processSeconds() - begin;
  state.counters["MB_written"] = static_cast<double>(out.DataString().size()) / (1 << 20);
  return seconds;
}

int styles(const benchmark::State& state) { return static_cast<int>(state.range(0)); }

void BM_HtmlTextStyles(benchmark::State& state) {
  inTurns(state, htmlStyles(styles(state), styles(state)), htmlStyles(styles(state), kReferenceStyles),
          loadIntoView(kRVEncodingUTF8));
}
void BM_HtmlClassStyles(benchmark::State& state) {
  inTurns(state, htmlClassStyles(styles(state), styles(state)), htmlClassStyles(styles(state), kReferenceStyles),
          loadIntoView(kRVEncodingUTF8));
}
void BM_RtfFonts(benchmark::State& state) {
  inTurns(state, rtfFonts(styles(state), styles(state)), rtfFonts(styles(state), kReferenceStyles),
          loadIntoView(kRVEncoding8Bit));
}
void BM_RtfColours(benchmark::State& state) {
  inTurns(state, rtfColours(styles(state), styles(state)), rtfColours(styles(state), kReferenceStyles),
          loadIntoView(kRVEncoding8Bit));
}
void BM_RtfFontsAndColoursShown(benchmark::State& state) {
  inTurns(state, rtfFontsAndColours(styles(state), styles(state)), rtfFontsAndColours(styles(state), kReferenceStyles),
          loadIntoView(kRVEncoding8Bit, true));
}
void BM_RtfFontsSaved(benchmark::State& state) {
  inTurns(state, rtfFonts(styles(state), styles(state)), rtfFonts(styles(state), kReferenceStyles), saveAsRtf);
}
void BM_RtfColoursSaved(benchmark::State& state) {
  inTurns(state, rtfColours(styles(state), styles(state)), rtfColours(styles(state), kReferenceStyles), saveAsRtf);
}
void BM_VdfFontDefinitions(benchmark::State& state) {
  inTurns(state, vdfFontDefinitions(styles(state), styles(state)), vdfFontDefinitions(styles(state), kReferenceStyles),
          loadIntoView(kRVEncodingUTF8));
}
void BM_VdfBasedAndListDefinitions(benchmark::State& state) {
  inTurns(state, vdfBasedAndListDefinitions(styles(state), styles(state)),
          vdfBasedAndListDefinitions(styles(state), kReferenceStyles), loadIntoView(kRVEncodingUTF8));
}
// Many font families in one paragraph: Qt loads a font for each family a paragraph names.
void BM_RtfFontsInOneParagraph(benchmark::State& state) {
  inTurns(state, rtfFonts(styles(state), styles(state), true), rtfFonts(styles(state), kReferenceStyles, true),
          loadIntoView(kRVEncoding8Bit));
}
void BM_VdfFontsInOneParagraph(benchmark::State& state) {
  inTurns(state, vdfFontDefinitions(styles(state), styles(state), true),
          vdfFontDefinitions(styles(state), kReferenceStyles, true), loadIntoView(kRVEncodingUTF8));
}

#define STYLE_COUNTS Arg(10000)->Arg(30000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(1)
#define FONTS_IN_ONE_PARAGRAPH \
  Arg(5000)->Arg(10000)->Arg(20000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(1)
BENCHMARK(BM_HtmlTextStyles)->STYLE_COUNTS;
BENCHMARK(BM_HtmlClassStyles)->STYLE_COUNTS;
BENCHMARK(BM_RtfFonts)->STYLE_COUNTS;
BENCHMARK(BM_RtfColours)->STYLE_COUNTS;
BENCHMARK(BM_RtfFontsAndColoursShown)->STYLE_COUNTS;
BENCHMARK(BM_RtfFontsSaved)->STYLE_COUNTS;
BENCHMARK(BM_RtfColoursSaved)->STYLE_COUNTS;
BENCHMARK(BM_VdfFontDefinitions)->STYLE_COUNTS;
BENCHMARK(BM_VdfBasedAndListDefinitions)->STYLE_COUNTS;
BENCHMARK(BM_RtfFontsInOneParagraph)->FONTS_IN_ONE_PARAGRAPH;
BENCHMARK(BM_VdfFontsInOneParagraph)->FONTS_IN_ONE_PARAGRAPH;

}  // namespace
