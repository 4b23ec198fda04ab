// Reads arbitrary bytes through the rich-view VDF reader into a document of the engine (the first byte picks
// the encoding: 8-bit, UTF-8 or UTF-16; its low bit turns link detection on), dumps the document, writes it as
// VDF and reads that again. Hostile sizes (tables, spans, pictures, nesting) must stay within the reader's
// limits, and nothing may crash or leak. The first reading goes into a document that keeps its link targets
// in formats and into one that keeps them beside the text (a read-only view's): both must dump alike.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz/FuzzGuiApplication.h"
#include "lib/richview/style/vdRVStyle.h"
#include "lib/richview/engine/RVData.h"
#include "lib/richview/engine/RVDump.h"
#include "lib/richview/vdRVVDFReader.h"
#include "lib/richview/vdRVVDFWriter.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  startFuzzGuiApplication(argc, argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 64 * 1024) return 0;
  static const int encodings[] = {1, 2, 4};
  const int encoding = encodings[(data[0] >> 1) % 3];
  vd::TvdVDFReadSettings settings;
  settings.LinkDetection = (data[0] & 1) != 0;
  settings.LoadPicture = [](const std::string& name, std::u16string&, QImage& picture) {
    if (name.size() % 2 == 1) picture = QImage(4, 4, QImage::Format_RGB32);
  };
  const std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);

  // Tables past the document's cell bounds are refused, the same in both documents; the bounds are smaller
  // than a program's so that each input stays quick.
  const vd::TRVCellLimits bounds{10000, 20000, 2000};
  vd::TvdRichMemoRVStyle sheet;
  vd::TRVDocument document(&sheet);
  document.CellLimits = bounds;
  std::string refusal;
  try {
    vd::TvdVDFReader reader(document, &sheet, settings);
    reader.ReadBytes(bytes, encoding);
    reader.Finish();
  } catch (const vd::ERVCellLimit& e) {
    refusal = e.what();
  }
  const std::string dump = vd::DumpDocument(document);
  {
    vd::TvdRichMemoRVStyle besideSheet;
    vd::TRVDocument beside(&besideSheet);
    beside.SetLabelsBeside(true);
    beside.CellLimits = bounds;
    std::string besideRefusal;
    try {
      vd::TvdVDFReader reader(beside, &besideSheet, settings);
      reader.ReadBytes(bytes, encoding);
      reader.Finish();
    } catch (const vd::ERVCellLimit& e) {
      besideRefusal = e.what();
    }
    if (besideRefusal != refusal) std::abort();
    if (!refusal.empty()) return 0;
    const std::string besideDump = vd::DumpDocument(beside);
    if (besideDump != dump) {
      std::fprintf(stderr, "in formats:\n%s\nbeside the text:\n%s\n", dump.c_str(), besideDump.c_str());
      std::abort();
    }
  }

  vd::TvdVDFWriteSettings write;
  write.Images = true;
  write.EmbedImages = true;
  const std::u16string text = vd::TvdVDFWriter::Write(document, write);
  vd::TvdRichMemoRVStyle sheet2;
  vd::TRVDocument again(&sheet2);
  vd::TvdVDFReader reader(again, &sheet2, settings);
  reader.ReadW(text);
  reader.Finish();
  (void)vd::DumpDocument(again);
  return 0;
}
