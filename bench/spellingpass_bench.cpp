// The memo's spelling pass over a 100,000-word document (the GNU GPL's words repeated, 100 words a
// paragraph) in an offscreen editor on Debian's en_US dictionary, with the word cache cold for each pass,
// against hunspell's own command line listing the misspelt words of the same text ("hunspell -l"); both are
// counted in words per second. Runs in a temporary sandbox (VENDALORE_ROOT) of its own.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "bench/MemoBenchSandbox.h"
#include "lib/richmemo/edit/vdRichViewEdit.h"
#include "lib/richmemo/edit/vdRichViewEditSpelling.h"
#include "lib/richmemo/spell/vdRichMemoManager.h"
#include "lib/richmemo/spell/vdWordCharacters.h"
#include "platform/CodePage.h"
#include "platform/SpecialFolders.h"

namespace {

namespace fs = std::filesystem;

char* programName() {
  static char name[] = "bench_spellingpass";
  return name;
}

constexpr int kWords = 100000;
constexpr int kWordsPerParagraph = 100;

struct Setup {
  Setup() {
    std::ifstream in("/usr/share/common-licenses/GPL-3", std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::u16string> source;
    std::u16string word;
    for (char16_t c : vd::platform::toWide(text, vd::platform::CP_UTF8)) {
      if (vd::charIsDelimiter(c)) {
        if (!word.empty()) source.push_back(word);
        word.clear();
      } else {
        word += c;
      }
    }
    std::u16string paragraph;
    for (int i = 0; i < kWords; ++i) {
      paragraph += source[i % source.size()];
      paragraph += (i % 12 == 11) ? u". " : u" ";
      if ((i + 1) % kWordsPerParagraph == 0) {
        paragraphs.push_back(paragraph);
        plain += vd::platform::fromWide(paragraph, vd::platform::CP_UTF8) + "\n";
        paragraph.clear();
      }
    }
    textFile = root / "document.txt";
    std::ofstream(textFile, std::ios::binary) << plain;
  }
  TMemoBenchSandbox sandbox{programName()};
  const fs::path& root = sandbox.root();
  std::vector<std::u16string> paragraphs;
  std::string plain;
  fs::path textFile;
};

Setup& setup() {
  static Setup instance;
  return instance;
}

void BM_SpellingPass(benchmark::State& state) {
  setup();
  vd::TvdRichMemoManager& manager = vd::getRichMemoManager();
  manager.LoadDictionaries();
  vd::TvdRichViewEdit edit;
  for (const auto& paragraph : setup().paragraphs) edit.Document().AddText(paragraph, 0, 0);
  edit.resize(600, 400);
  edit.show();
  vd::TvdRichViewEditSpellingThread spelling(&edit);
  spelling.SetActive(true);
  size_t marks = 0;
  for (auto _ : state) {
    state.PauseTiming();
    manager.ClearWordCache();
    spelling.ClearAllMarks();
    state.ResumeTiming();
    spelling.RunPass();
    state.PauseTiming();
    marks = spelling.Marks().size();
    state.ResumeTiming();
  }
  state.counters["marked"] = static_cast<double>(marks);
  state.SetItemsProcessed(state.iterations() * kWords);
}
BENCHMARK(BM_SpellingPass)->Unit(benchmark::kMillisecond)->Iterations(3);

// The peer: hunspell's command line listing the misspelt words of the same text.
void BM_HunspellCommandLine(benchmark::State& state) {
  if (!fs::exists("/usr/bin/hunspell")) {
    state.SkipWithError("hunspell is not installed");
    return;
  }
  const std::string command =
      "/usr/bin/hunspell -i utf-8 -d /usr/share/hunspell/en_US -l < " + setup().textFile.string();
  size_t lines = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    lines = 0;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
      char buffer[4096];
      while (std::fgets(buffer, sizeof buffer, pipe)) ++lines;
      ::pclose(pipe);
    }
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  state.counters["marked"] = static_cast<double>(lines);
  state.SetItemsProcessed(state.iterations() * kWords);
}
BENCHMARK(BM_HunspellCommandLine)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

}  // namespace
