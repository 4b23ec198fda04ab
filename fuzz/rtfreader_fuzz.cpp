// Reads arbitrary bytes as RTF (with small bounds, so that the bounds themselves are reached) and checks
// what the reader promises: an error leaves no document; a document's runs, pictures and table rows name
// only what exists and stay within the bounds, tables nested in cells included; every paragraph's text,
// written back as RTF text, reads back the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "lib/richview/rtf/RTFReader.h"
#include "lib/richview/rtf/RTFWriting.h"

namespace {

using namespace vd::rtf;

void checkParagraph(const TRTFDocument& doc, const TRTFParagraph& p) {
  if (p.MarkFormat < 0 || p.MarkFormat >= static_cast<int>(doc.CharFormats.size())) std::abort();
  if (p.Format.ListLevel < 0 || p.Format.ListLevel > 8) std::abort();
  std::u16string text;
  for (const TRTFInline& item : p.Inlines) {
    if (item.Format < 0 || item.Format >= static_cast<int>(doc.CharFormats.size())) std::abort();
    if (item.Kind == TRTFInline::rtfiPicture &&
        (item.Picture < 0 || item.Picture >= static_cast<int>(doc.Pictures.size())))
      std::abort();
    if (item.Kind == TRTFInline::rtfiText) text += item.Text;
  }
  std::string rtf = "{\\rtf1\\ansi\\ansicpg1252 ";
  AppendRTFText(rtf, text, 1252);
  rtf += "}";
  TRTFDocument again;
  if (!ReadRTF(rtf, again)) std::abort();
  std::u16string read;
  for (const TRTFBlock& block : again.Blocks)
    for (const TRTFInline& item : block.Paragraph.Inlines) read += item.Text;
  if (read != text) std::abort();
}

void checkBlocks(const TRTFDocument& doc, const std::vector<TRTFBlock>& blocks, const TRTFLimits& limits,
                 int depth) {
  for (const TRTFBlock& block : blocks) {
    if (!block.Table) {
      checkParagraph(doc, block.Paragraph);
      continue;
    }
    if (depth >= limits.MaxTableDepth) std::abort();
    if (block.Table->Rows.empty()) std::abort();
    int64_t cells = 0;
    for (const TRTFRow& row : block.Table->Rows) {
      cells += static_cast<int64_t>(row.Cells.size());
      for (const TRTFCell& cell : row.Cells) checkBlocks(doc, cell.Blocks, limits, depth + 1);
    }
    if (cells > limits.MaxTableCells) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TRTFLimits limits;
  limits.MaxGroupDepth = 64;
  limits.MaxPictureBytes = 4096;
  limits.MaxTableCells = 64;
  limits.MaxTableDepth = 3;
  TRTFDocument doc;
  const TRTFReadResult result = ReadRTF(std::string_view(reinterpret_cast<const char*>(data), size), doc, limits);
  if (!result.Ok) {
    if (!doc.Blocks.empty() || result.Error.empty()) std::abort();
    return 0;
  }
  for (const TRTFPicture& picture : doc.Pictures)
    if (picture.Data.size() > limits.MaxPictureBytes) std::abort();
  checkBlocks(doc, doc.Blocks, limits, 0);
  return 0;
}
