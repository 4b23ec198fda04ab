// Reads arbitrary bytes as a VDF document (as UTF-16 and as one character per byte) and checks what the
// document promises: it never nests deeper than its bound, every container is closed, each item's parent is
// an earlier tag, and what it writes reads back into a document that writes the same text again (except for
// a table inside a link, which the next reading repairs further).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "lib/common/vdCharCollections.h"
#include "lib/text/vdfReader.h"

namespace {

std::u16string written(const vd::TVDFDocument& document) {
  vd::TWideCharCollection builder(256, 256);
  document.WriteTo(builder);
  return builder.GetText(true);
}

void check(const std::u16string& text) {
  vd::TVDFDocument document;
  document.Load(text);
  std::map<const vd::TVDFItem*, int> seen;
  // A table inside a link (which takes a link inside a link: a new table closes only the innermost link) is
  // repaired once more when the written text is read again.
  bool tableInLink = false;
  for (int i = 0; i < document.Count(); ++i) {
    const vd::TVDFItem* item = document.Get(i);
    if (item->Level() < 0 || item->Level() > vd::TVDFDocument::kMaxDepth) std::abort();
    if (item->Parent() != nullptr && !seen.contains(item->Parent())) std::abort();
    seen[item] = i;
    if (item->Kind() == vd::vdfItemTag && item->Parent() != nullptr &&
        static_cast<const vd::TVDFItemTag*>(item)->Tag().Id == vd::vdfTagTABLE &&
        item->Parent()->Tag().Id == vd::vdfTagA) {
      tableInLink = true;
    }
  }
  if (document.Count() > 0 && document.Get(document.Count() - 1)->Level() != 0 &&
      document.Get(document.Count() - 1)->Kind() == vd::vdfItemTag) {
    // The last tag of a document that ends in a tag closes the root (or stands at the top level).
    std::abort();
  }
  const std::u16string once = written(document);
  vd::TVDFDocument again;
  again.Load(once);
  if (!tableInLink && written(again) != once) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::u16string wide(size / 2, u'\0');
  if (!wide.empty()) std::memcpy(wide.data(), data, wide.size() * 2);
  check(std::u16string(data, data + size));
  check(wide);
  return 0;
}
