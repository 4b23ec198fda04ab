// The memo's word check and suggestions on Debian's en_US dictionary: a page of licence text checked word by
// word with the word cache cold and warm, hunspell's own check of the same words as the peer, and the
// suggestions for a few misspellings. Runs in a temporary sandbox (VENDALORE_ROOT) of its own.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <hunspell.hxx>

#include "lib/richmemo/spell/vdRichMemoManager.h"
#include "lib/richmemo/spell/vdWordCharacters.h"
#include "platform/CodePage.h"
#include "platform/SpecialFolders.h"

namespace {

namespace fs = std::filesystem;

// Built on the first call to setup() and kept until the process ends, so the benchmarks share one
// sandbox and one word list. The constructor points the program folder at the sandbox before it
// reads the text.
struct Setup {
  Setup() {
    char pattern[] = "/tmp/vendalore-bench-XXXXXX";
    // mkdtemp replaces the X's inside pattern itself, which is why pattern is a writable array and
    // not a pointer to a literal.
    root = ::mkdtemp(pattern);
    ::setenv("VENDALORE_ROOT", root.c_str(), 1);
    const fs::path dictionaries = root / "program" / "AddictDictionaries";
    fs::create_directories(dictionaries);
    for (const char* file : {"en_US.aff", "en_US.dic"})
      fs::create_symlink(fs::path("/usr/share/hunspell") / file, dictionaries / file);
    vd::platform::setProgramFolder(root / "program");

    std::ifstream in("/usr/share/common-licenses/GPL-3", std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::u16string word;
    // A delimiter ends the current word, and the empty check keeps a run of delimiters from adding
    // empty words. Repeated words stay in the list, so a pass sees them as often as the text has
    // them.
    for (char16_t c : vd::platform::toWide(text, vd::platform::CP_UTF8)) {
      if (vd::charIsDelimiter(c)) {
        if (!word.empty()) words.push_back(word);
        word.clear();
      } else {
        word += c;
      }
    }
  }
  ~Setup() {
    std::error_code ec;
    // remove_all deletes the dictionary links, not the system files they point to. The error_code
    // overload reports a failure without throwing out of the destructor.
    fs::remove_all(root, ec);
  }
  fs::path root;
  std::vector<std::u16string> words;
};

Setup& setup() {
  static Setup instance;
  return instance;
}

void BM_CheckWordColdCache(benchmark::State& state) {
  // Called before the manager exists, so that the program folder is already set when the
  // dictionaries load and the text is read outside the timed loop.
  setup();
  vd::TvdRichMemoManager manager;
  manager.LoadDictionaries();
  for (auto _ : state) {
    // Cleared once per pass, not per word, and inside the timing, so the result includes the cost
    // of clearing.
    manager.ClearWordCache();
    for (const auto& word : setup().words) benchmark::DoNotOptimize(manager.CheckWord(word));
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(setup().words.size()));
}
BENCHMARK(BM_CheckWordColdCache)->Unit(benchmark::kMillisecond);

void BM_CheckWordWarmCache(benchmark::State& state) {
  setup();
  vd::TvdRichMemoManager manager;
  manager.LoadDictionaries();
  // This untimed pass checks each word once, so that the first timed pass already finds the cache
  // filled.
  for (const auto& word : setup().words) manager.CheckWord(word);
  for (auto _ : state)
    for (const auto& word : setup().words) benchmark::DoNotOptimize(manager.CheckWord(word));
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(setup().words.size()));
}
BENCHMARK(BM_CheckWordWarmCache)->Unit(benchmark::kMillisecond);

// The peer: hunspell alone on the same words.
void BM_HunspellSpell(benchmark::State& state) {
  Hunspell hunspell("/usr/share/hunspell/en_US.aff", "/usr/share/hunspell/en_US.dic");
  std::vector<std::string> words;
  // Converted ahead of the loop, so the peer's time holds no UTF-16 to UTF-8 conversion.
  for (const auto& word : setup().words) words.push_back(vd::platform::fromWide(word, vd::platform::CP_UTF8));
  for (auto _ : state)
    for (const auto& word : words) benchmark::DoNotOptimize(hunspell.spell(word));
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(words.size()));
}
BENCHMARK(BM_HunspellSpell)->Unit(benchmark::kMillisecond);

void BM_GetSuggestions(benchmark::State& state) {
  setup();
  vd::TvdRichMemoManager manager;
  manager.LoadDictionaries();
  const std::u16string words[] = {u"teh", u"Recieve", u"definately", u"alot", u"speling"};
  for (auto _ : state)
    for (const auto& word : words) {
      // A fresh list for each word keeps suggestions from piling up across calls; its construction
      // and destruction are timed too.
      vd::TSuggestionsStringList list;
      benchmark::DoNotOptimize(manager.GetSuggestions(word, list));
    }
  // The 5 is the length of the words array above and must change with it: 10 iterations count as
  // 50 items.
  state.SetItemsProcessed(state.iterations() * 5);
}
BENCHMARK(BM_GetSuggestions)->Unit(benchmark::kMillisecond);

}  // namespace
