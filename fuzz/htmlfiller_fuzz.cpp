// The HTML filler through the HTML loader's read: the first byte chooses the encoding (1 to 4) and the
// options (tables, pictures, line mode, links), the rest is the page. Every picture the page names is
// supplied, so picture sizes from the page are exercised too. With the top bit, the page is read again into a
// document that keeps its link targets beside the text (a read-only view's): both must dump alike.
#include <QImage>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/FuzzGuiApplication.h"
#include "lib/common/vdStreams.h"
#include "lib/richview/engine/RVData.h"
#include "lib/richview/engine/RVDump.h"
#include "lib/richview/html/filler/vdRVHTMLRead.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  startFuzzGuiApplication(argc, argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 64 * 1024) return 0;
  const uint8_t flags = data[0];
  vd::oldhtml::TvdHtmlReadOptions options;
  options.IgnoreTables = flags & 0x04;
  options.ImportImages = flags & 0x08;
  options.LineMode = flags & 0x10;
  options.AutoLinks = flags & 0x20;
  options.OnLoadImage = [](const std::string& source, std::string&, QImage& picture) {
    picture = QImage(static_cast<int>(source.size() % 7) + 1, 3, QImage::Format_RGB32);
    picture.fill(0);
  };
  const std::string page(reinterpret_cast<const char*>(data) + 1, size - 1);
  vd::TStringStream stream(page);
  vd::TRVStyle sheet;
  vd::TRVDocument document(&sheet);
  // Small cell bounds, so that they are reached and a page's tables stay small enough to fuzz quickly.
  const vd::TRVCellLimits bounds{2000, 4000, 400};
  document.CellLimits = bounds;
  vd::oldhtml::readHtmlStream(stream, 1 + (flags & 0x03), document, options);
  const std::string dump = vd::DumpDocument(document);
  if (flags & 0x80) {
    vd::TStringStream again(page);
    vd::TRVStyle besideSheet;
    vd::TRVDocument beside(&besideSheet);
    beside.SetLabelsBeside(true);
    beside.CellLimits = bounds;
    vd::oldhtml::readHtmlStream(again, 1 + (flags & 0x03), beside, options);
    if (vd::DumpDocument(beside) != dump) std::abort();
  }
  return 0;
}
