// How a memo's document is read from and written to a stream in each format: the bridge between the memo
// and the rich-view loaders and writers. Read picks the loader by the stream's content; Write takes the
// writer of the format.
#pragma once

#include <string>
#include <string_view>

#include "lib/richmemo/vdRichMemoTypes.h"

namespace vd {

class TStream;
class TvdRichMemo;
struct TvdRichViewLoaderClass;
struct TvdRichViewLoaderParameters;

class TvdRichMemoDocuments {
 public:
  // The stream's remaining bytes, in the encoding (1 8-bit, 2 UTF-8, 3 UTF-16 big-endian, 4 UTF-16
  // little-endian), replace the memo's document or go in at the caret. A text its reader refuses raises
  // VDRichMemoException with the reader's reason and leaves the document as it was. Answers the form of a
  // plain text that replaced the document: the encoding it was read in (8-bit text that is well-formed UTF-8
  // is read as UTF-8), its first line end (CR LF when it has none) and whether other lines end otherwise (each
  // then keeps its own end); the mark is the caller's to tell. Any other read answers a form with encoding 0.
  TvdTextForm Read(TvdRichMemo& memo, TStream& stream, int encoding, bool insert);
  // The whole document in the format: 8-bit text, or UTF-16 little-endian with its mark when asked. Plain
  // 8-bit text that cannot carry a character of the document raises VDRichMemoException naming it, and
  // nothing is written.
  void Write(TvdRichMemo& memo, TStream& stream, TvdRichMemoSaveFormat format, bool byteOrderMark, bool unicode);
  // The whole document as plain text in the form. False, with nothing written, when the form is 8-bit and the
  // system code page cannot carry a character of the text; `missing` then names the first such character.
  bool WriteText(TvdRichMemo& memo, TStream& stream, const TvdTextForm& form, std::u16string* missing = nullptr);
};

TvdRichMemoDocuments& richMemoDocuments();

// Replaces the memo's document by the text's bytes (in the encoding; the format sniffed unless given), read with
// the options and the memo's permissions, pictures and default text style; the loaders' after-load steps are
// made on the read document before the editor takes it, the memo's own (template, smileys, style conversion,
// links) after. A text its reader refuses raises VDRichMemoException with the reader's reason and leaves the
// document as it was.
void loadIntoMemo(TvdRichMemo& memo, std::string_view bytes, int encoding,
                  const TvdRichViewLoaderClass* format, const TvdRichViewLoaderParameters& options);

}  // namespace vd
