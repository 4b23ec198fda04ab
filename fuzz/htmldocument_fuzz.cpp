// Reads arbitrary bytes (one character per byte, and as UTF-16) into an HTML document, computes every
// element's style, writes the document and reads the output again. The nesting must stay within its bound,
// and from the second round on writing must give the same text: the writer's layout never changes what it
// reads back as. (Pages with a VDF block are left out of that comparison: the block is written by the VDF
// writer, whose quoting the HTML tokenizer does not share.)
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "lib/text/htmlDocument.h"

namespace {

std::u16string roundTrip(const std::u16string& text, uint8_t options) {
  vd::THTMLDocument document;
  document.SetOptions(options);
  document.Load(text);
  for (int i = 0; i < document.Count(); ++i) {
    vd::THTMLItem* item = document.Get(i);
    if (item->Depth() < 0 || item->Depth() > vd::THTMLDocument::kMaxDepth || item->Index() != i) std::abort();
    if (item->Kind() == vd::htmlItemTag) static_cast<vd::THTMLItemTag*>(item)->GetPropertySet();
  }
  return document.SaveToString((options & 1) != 0);
}

void check(const std::u16string& text, uint8_t options) {
  const std::u16string once = roundTrip(text, options);
  const std::u16string twice = roundTrip(once, options);
  const std::u16string thrice = roundTrip(twice, options);
  if (twice.find(u"<VDF") != std::u16string::npos) return;
  if (twice != thrice) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > 20000) return 0;
  // The document's own options, with or without conditional IF sections read as comments.
  const uint8_t options = static_cast<uint8_t>(0x7F | (data[0] & 0x80));
  ++data;
  --size;
  check(std::u16string(data, data + size), options);
  std::u16string wide(size / 2, u'\0');
  if (!wide.empty()) std::memcpy(wide.data(), data, wide.size() * 2);
  check(wide, options);
  return 0;
}
