// How a memo's document is read from and written to a stream in each format: the bridge between the memo
// and the rich-view loaders and writers. Read picks the loader by the stream's content; Write takes the
// writer of the format.
#pragma once

#include "lib/richmemo/vdRichMemoTypes.h"

namespace vd {

class TStream;
class TvdRichMemo;

class TvdRichMemoDocuments {
 public:
  // The stream's remaining bytes, in the encoding (1 8-bit, 2 UTF-8, 3 UTF-16 big-endian, 4 UTF-16
  // little-endian), replace the memo's document or go in at the caret. A text its reader refuses raises
  // VDRichMemoException with the reader's reason and leaves the document as it was.
  void Read(TvdRichMemo& memo, TStream& stream, int encoding, bool insert);
  // The whole document in the format: 8-bit text, or UTF-16 little-endian with its mark when asked. Plain
  // 8-bit text that cannot carry a character of the document raises VDRichMemoException naming it, and
  // nothing is written.
  void Write(TvdRichMemo& memo, TStream& stream, TvdRichMemoSaveFormat format, bool byteOrderMark, bool unicode);
};

TvdRichMemoDocuments& richMemoDocuments();

}  // namespace vd
