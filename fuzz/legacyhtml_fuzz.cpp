// Runs the legacy HTML import's reader over arbitrary bytes, read as UTF-16 and as one character per byte:
// the tokenizer (whole and in budget slices, which must report the same events), the CSS reader of its
// STYLE elements and style attributes, and the cascade of every opened element on the tag stack. Views
// handed to events must lie inside the text, and every parse must reach the end.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "lib/richview/html/old_htmlObjects.h"
#include "lib/richview/html/old_htmlReader.h"

namespace {

using namespace vd::oldhtml;

const TFixedFontService fixedFonts;

std::vector<std::string> run(const std::u16string& text, int budget) {
  TrvTagStack stack{fixedFonts};
  stack.StyleList.Initialize("Arial", "Courier New", 0, 0, 0, 0xFF0000, 0xFFFFFF, 0, 0, 12);
  stack.PushCopy(*stack.StyleList.DefaultProperties);
  THTMLParser parser(&stack.StyleList, true);
  std::vector<std::string> events;
  const auto inside = [&](std::u16string_view view) {
    const std::u16string& t = parser.Text;
    if (!view.empty() && (view.data() < t.data() || view.data() + view.size() > t.data() + t.size())) std::abort();
  };
  parser.OnTagAttributes = [&](THTMLParser&, const THTMLTagStruct& tag, TAttributeList& attributes) {
    events.push_back(tag.name + std::to_string(attributes.Count()));
    if (tag.opening && tag.kind == tkPaired && stack.Count() < 200) {
      TrvTagProperties* element = stack.Push(tag, &attributes);
      element->GetLength(propMarginLeft);
      element->GetLength(propHeight);
      element->GetFontInfo();
    } else if (!tag.opening) {
      stack.CloseTag(tag, true);
    }
  };
  parser.OnText = [&](THTMLParser&, const std::vector<std::u16string>& lines) {
    events.push_back("T" + std::to_string(lines.size()));
  };
  parser.OnComment = [&](THTMLParser&, std::u16string_view v) { inside(v); };
  parser.OnMarkedSection = [&](THTMLParser&, std::u16string_view v) { inside(v); };
  parser.OnObject = [&](THTMLParser&, std::u16string_view v) { inside(v); };
  parser.OnVdfBlock = [&](THTMLParser&, std::u16string_view v, bool& handled) {
    inside(v);
    handled = v.size() % 2 == 0;
  };
  parser.OnDocType = [&](THTMLParser&, const std::vector<std::u16string>& words) {
    if (words.size() > 10) std::abort();
  };
  std::unique_ptr<THTMLPartialParser> state;
  parser.Parse(text, state, budget);
  for (int guard = 0; state; ++guard) {
    if (guard > static_cast<int>(text.size()) + 2) std::abort();  // every slice must make progress
    parser.Parse(u"", state, budget);
  }
  if (parser.Cursor != parser.Text.size()) std::abort();
  return events;
}

void check(const std::u16string& text) {
  const std::vector<std::string> whole = run(text, 0);
  // Slices can only split between items, so the events are the same.
  if (run(text, 10) != whole) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 16) return 0;
  std::u16string bytes(data, data + size);
  check(bytes);
  std::u16string wide(size / 2, u'\0');
  for (size_t i = 0; i < wide.size(); ++i) wide[i] = char16_t(data[2 * i] | (data[2 * i + 1] << 8));
  check(wide);
  return 0;
}
