// RTF into a rich-view document: LoadRTF reads RTF bytes with the plain reader (lib/richview/rtf/RTFReader.h)
// and appends what they hold to a document or table cell, finding or adding the text, paragraph and list
// styles it needs in the container's style sheet, as one edit of the document that keeps no undo history (a load,
// not an insert). Tables nested in cells become tables in those cells. Pictures are decoded only after their
// size was checked; one beyond the picture bounds is scaled down or left out, and the rest is read.
//
//   TRVStyle sheet;  TRVDocument doc(&sheet);
//   if (auto result = LoadRTF(doc, bytes); !result) show(result.Error);
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "lib/richview/rtf/RTFReader.h"

namespace vd {

class TCustomRVData;

struct TRVRTFLimits : rtf::TRTFLimits {
  int MaxPictureSide = 16384;             // pixels, either way
  int64_t MaxPicturePixels = 64ll << 20;  // width times height
  int MaxMergedCells = 1000;              // merged ranges of one table; further ones stay unmerged
};

// Appends the RTF text's content to `data`. On an error (not RTF, damaged, beyond a limit) nothing is added
// and the result says why.
rtf::TRTFReadResult LoadRTF(TCustomRVData& data, std::string_view bytes, const TRVRTFLimits& limits = {});

}  // namespace vd
