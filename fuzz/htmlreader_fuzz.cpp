// Runs the HTML tokenizer over arbitrary bytes, read as UTF-16 and as one character per byte, under option
// sets taken from the first byte. Every token must lie inside the text, each event must come after the one
// before it, the contents handed to events must be views into the text, and the parse must reach the end.
// Also reads the document type from every place and prints it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "lib/text/htmlReader.h"

namespace {

// The handlers registered here abort at the first broken rule, and they also write out or print
// what they are given, so that those paths run on the same input.
void check(const std::u16string& text, uint8_t options) {
  vd::THTMLParser parser;
  parser.SetOptions(options);
  size_t lastStart = 0;
  bool first = true;
  // Runs taken from the text event stay here until the function returns, so they outlive the event
  // that delivered them.
  std::vector<std::unique_ptr<vd::THTMLTextData>> kept;
  const auto token = [&](vd::THTMLParser& p) {
    const size_t end = p.TextEnd();
    if (p.TokenStart() > p.Position() || p.Position() > end || p.TokenStart() + p.TokenLength() != p.Position()) {
      std::abort();
    }
    // Starts must strictly increase, except that a special token may repeat or precede the last
    // start. The flag is needed because a first token at 0 would otherwise equal the initial
    // lastStart.
    if (!first && p.TokenStart() <= lastStart && p.TokenKind() != vd::htmlTokenSpecial) std::abort();
    first = false;
    lastStart = p.TokenStart();
  };
  const auto inside = [](vd::THTMLParser& p, std::u16string_view view) {
    const std::u16string_view text = p.Text();
    // An empty view is exempt, since its pointer need not point into the text.
    if (!view.empty() && (view.data() < text.data() || view.data() + view.size() > text.data() + text.size())) {
      std::abort();
    }
  };
  parser.OnTag = [&](vd::THTMLParser& p, const vd::THTMLTagStruct&, std::unique_ptr<vd::THTMLAttributeList>& list) {
    token(p);
    if (list) {
      // A tag without attributes must come with a null list, never with an empty one.
      if (list->Count() == 0) std::abort();
      vd::TWideCharCollection out(16, 16);
      list->WriteTo(out);
    }
  };
  parser.OnText = [&](vd::THTMLParser& p, std::unique_ptr<vd::THTMLTextData>& run) {
    token(p);
    if (run->Count() == 0) std::abort();
    vd::TWideCharCollection out(16, 16);
    run->WriteTo(out);
    for (const vd::THTMLTextLine& line : run->Lines()) {
      if (line.start < 0 || line.length < 0 || line.start + line.length > run->Count()) std::abort();
    }
    // Moving the run out leaves the parser's pointer null, so this has to come after every other
    // use of it.
    if ((p.Options() & vd::hpoDetachData) != 0 && kept.size() < 64) kept.push_back(std::move(run));
  };
  parser.OnComment = [&](vd::THTMLParser& p, std::u16string_view content) {
    token(p);
    inside(p, content);
  };
  parser.OnStyle = [&](vd::THTMLParser& p, std::u16string_view content) {
    token(p);
    inside(p, content);
  };
  parser.OnScript = [&](vd::THTMLParser& p, std::u16string_view content, std::unique_ptr<vd::THTMLAttributeList>&) {
    token(p);
    inside(p, content);
  };
  parser.OnCDATA = [&](vd::THTMLParser& p, bool, std::u16string_view content) {
    token(p);
    inside(p, content);
  };
  parser.OnConditionalComment = [&](vd::THTMLParser& p, std::u16string_view condition, bool& process, bool) {
    inside(p, condition);
    // The answer depends on the length, so the input itself picks the branch: 4 characters are
    // processed, 5 are not.
    process = condition.size() % 2 == 0;
  };
  parser.OnVDF = [&](vd::THTMLParser& p, std::u16string_view block, bool& handled) {
    inside(p, block);
    handled = block.size() % 2 == 0;
  };
  parser.OnDocType = [&](vd::THTMLParser&, vd::THTMLDocTypeStruct& docType) { (void)vd::HTMLDocTypeToString(docType); };
  parser.OnUnknownTag = [](vd::THTMLParser&, const std::string& name, bool& handled) {
    handled = name.size() % 2 == 0;
  };
  parser.OnUnknownAttribute = [](vd::THTMLParser&, const vd::THTMLTagStruct&, bool& handled, const std::string& name) {
    // The parity is the reverse of the one for unknown tags: a 3-letter attribute is handled, a
    // 3-letter tag is not.
    handled = name.size() % 2 == 1;
  };
  const bool reachedEnd = parser.Parse(text, (options & 1) != 0);
  // Stopping early is accepted when bit 0 is set, which is also Parse's second argument, and for a
  // text that is empty or begins with NUL.
  if (!reachedEnd && !text.empty() && text[0] != 0 && (options & 1) == 0) std::abort();
}

void docTypes(const std::u16string& text) {
  // Only the first 32 starting places are tried, which bounds the work on long inputs.
  for (size_t from = 0; from < text.size() && from < 32; ++from) {
    size_t position = from;
    vd::THTMLDocTypeStruct docType;
    vd::ParseHTMLDocType(text, position, docType);
    // The position may stay where it was, but it must not move back or pass the end.
    if (position < from || position > text.size()) std::abort();
    (void)vd::HTMLDocTypeToString(docType);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t options = data[0];
  ++data;
  --size;
  // An odd last byte is dropped: 5 bytes give 2 units.
  std::u16string wide(size / 2, u'\0');
  if (!wide.empty()) std::memcpy(wide.data(), data, wide.size() * 2);
  const std::u16string bytes(data, data + size);
  check(bytes, options);
  check(wide, options);
  // The complement runs the byte text with each option bit both set and clear: 0x05 is followed by
  // 0xFA.
  check(bytes, static_cast<uint8_t>(options ^ 0xFF));
  docTypes(bytes);
  return 0;
}
