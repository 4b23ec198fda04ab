// Runs the HTML pre-processor, the script guard and the HTML clipboard reader over arbitrary bytes (read as
// one character per byte and as UTF-16). What the guard leaves must hold nothing it would remove, a page
// with scripts removed must pass the guard unchanged, and the clipboard reader must take no more than
// the text. A clipboard text made by the writer must read back with usable offsets.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "lib/text/htmlClipboardFormat.h"
#include "lib/text/htmlScriptGuard.h"
#include "lib/text/tagUtilsVisual.h"

namespace {

void preprocess(const std::u16string& text, uint8_t options) {
  vd::THTMLPreProcessor pre;
  const std::vector<std::u16string> list = {u"youtube.com", u"a"};
  if ((options & 1) != 0) pre.SetActiveXWhiteList(&list);
  if ((options & 2) != 0) pre.SetCharsetUCS2();
  pre.RemoveScripts = (options & 4) != 0;
  if ((options & 8) != 0) {
    pre.OnLoadImage = [](vd::TObject*, const std::string& location, std::unique_ptr<vd::TvdGraphic>&,
                         std::u16string& fileName) {
      if (location.size() % 2 == 0) fileName = u"x\"><b onclick=y>.png";
      return true;
    };
  }
  const std::u16string out = pre.Process(text);
  if (pre.RemoveScripts && vd::RemoveHTMLScripts(out) != out) std::abort();
  if (pre.Process(text) != out) std::abort();
}

void guard(const std::u16string& text) {
  const std::u16string out = vd::RemoveHTMLScripts(text);
  if (vd::RemoveHTMLScripts(out) != out) std::abort();
}

void clipboard(const std::string& bytes) {
  std::string folder;
  std::string html;
  vd::PrepareHTMLFormatClipboardHeader(bytes, folder, html);
  if (html.size() > bytes.size() || folder.size() > bytes.size()) std::abort();
  vd::PrepareHTMLFormatClipboardHeader(bytes, true, html);

  const std::string made = vd::AddHTMLFormatClipboardHeader(bytes, "file:///tmp/x.html");
  if (made.empty() != bytes.empty()) std::abort();
  if (!made.empty() && !vd::PrepareHTMLFormatClipboardHeader(made, folder, html)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > 64 * 1024) return 0;
  const uint8_t options = data[0];
  ++data;
  --size;
  const std::u16string bytes(data, data + size);
  std::u16string wide(size / 2, u'\0');
  if (!wide.empty()) std::memcpy(wide.data(), data, wide.size() * 2);
  preprocess(bytes, options);
  preprocess(wide, options);
  guard(bytes);
  clipboard(std::string(reinterpret_cast<const char*>(data), size));
  return 0;
}
