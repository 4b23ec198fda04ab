// Runs the simple tag parser over arbitrary bytes, as 8-bit and as UTF-16 text, and checks that the tokens
// follow one another without gaps, lie inside the text, end at the first NUL, and that every parameter of
// every tag can be read back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "lib/text/old_tagParser.h"

namespace {

template <class Char>
void check(const std::vector<Char>& text, bool withSource) {
  // The parser is given the full length; it must stop at the first NUL itself.
  size_t stop = 0;
  while (stop < text.size() && text[stop] != 0) ++stop;
  int64_t expectedStart = 0;
  vd::TTagParser parser;
  const auto token = [&](vd::TTagParser& sender, int64_t length) {
    if (sender.TokenStart() != expectedStart || sender.TokenLength() != length || length <= 0) std::abort();
    expectedStart += length;
    if (expectedStart > static_cast<int64_t>(stop)) std::abort();
  };
  const auto readAll = [](vd::TTagParamList& params) {
    for (int i = 0; i < params.Count(); ++i) {
      const std::string& name = params.Param(i).name;
      if (params.IndexOf(name) < 0) std::abort();
      params.GetParamA(name);
      params.GetParamW(name);
      int32_t value = 0;
      params.TryGetParamInt(name, value);
    }
  };
  parser.OnPlainText = [&](vd::TTagParser& sender, vd::TTagText t, int) { token(sender, t.length); };
  parser.OnTagParams = [&](vd::TTagParser& sender, const std::string&, vd::TTagParamList& params) {
    token(sender, sender.TokenLength());
    readAll(params);
  };
  if (withSource) {
    parser.OnTagSource = [&](vd::TTagParser& sender, const std::string&, int, vd::TTagParamList& params,
                             vd::TTagText source) {
      token(sender, source.length);
      readAll(params);
    };
  }
  if constexpr (sizeof(Char) == 1) {
    parser.ParseA(text.data(), static_cast<int64_t>(text.size()));
  } else {
    parser.ParseW(text.data(), static_cast<int64_t>(text.size()));
  }
  if (expectedStart != static_cast<int64_t>(stop)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // The first byte chooses the events; exact-size copies let a read past the end be caught.
  const bool withSource = data[0] & 1;
  std::vector<char> narrow(data + 1, data + size);
  check(narrow, withSource);
  std::vector<char16_t> wide((size - 1) / 2);
  if (!wide.empty()) std::memcpy(wide.data(), data + 1, wide.size() * 2);
  check(wide, withSource);
  return 0;
}
