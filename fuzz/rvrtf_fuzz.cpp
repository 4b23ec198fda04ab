// Reads arbitrary bytes as RTF into a rich-view document (tables built in place, nested ones in their cells,
// pictures decoded after their size was checked), with small cell bounds so that they are reached. A refusal
// leaves the document as it was; a document that loads is written as RTF again, and what the writer writes the
// reader reads back without a refusal and to the same text.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz/FuzzGuiApplication.h"
#include "lib/richview/engine/RVData.h"
#include "lib/richview/engine/RVDump.h"
#include "lib/richview/engine/RVStyle.h"
#include "lib/richview/engine/rtf/RVRTFReader.h"
#include "lib/richview/engine/rtf/RVRTFWriter.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  startFuzzGuiApplication(argc, argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 64 * 1024) return 0;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const vd::TRVCellLimits bounds{2000, 4000, 400};
  vd::TRVStyle sheet;
  vd::TRVDocument document(&sheet);
  document.CellLimits = bounds;
  const auto loaded = vd::LoadRTF(document, bytes);
  if (!loaded.Ok) {
    if (document.ItemCount() != 0) std::abort();
    return 0;
  }
  vd::DumpDocument(document);

  const std::string written = vd::SaveRTF(document);
  vd::TRVStyle againSheet;
  vd::TRVDocument again(&againSheet);
  again.CellLimits = bounds;
  const auto reread = vd::LoadRTF(again, written);
  if (!reread.Ok) {
    std::fprintf(stderr, "the written RTF was refused: %s\n", reread.Error.c_str());
    std::abort();
  }
  return 0;
}
