// The writing side of VDF: a rich-view document (or a range of its items) as VDF text, with the definitions
// of the styles it uses written before their first use. TvdRichViewVDFLoader's convertEditToVDF and
// convertToVDF (vdRVVDFLoader.h) write an editor's document through it.
//
//   TvdVDFWriteSettings settings;  settings.Unicode = false;     // 8-bit output is plain ASCII
//   std::u16string text = TvdVDFWriter::Write(document, settings);   // empty for an empty document
//
// Every text value is quoted and written with references, so names, format strings, links and smiley texts
// with blanks, quotes or ">" read back whole; lengths use "." whatever the locale; empty table cells and rows
// are written, so a re-read table keeps its shape.
#pragma once

#include <QImage>
#include <functional>
#include <string>

namespace vd {

class TCustomRVData;
class TRVDocument;
class TFontInfo;
class TParaInfo;

struct TvdVDFWriteSettings {
  bool Unicode = false;      // UTF-16 output: characters up to U+00FE stay; 8-bit output: ASCII only
  bool Images = false;       // the document's pictures are written (the memo allows pictures)
  bool EmbedImages = false;  // pictures as IMGEMB with their bodies (always so for a selection)
  // A selection: from (StartItem, StartOffset) to (EndItem, EndOffset) of the document; -1 for the ends.
  bool Selection = false;
  int StartItem = -1, StartOffset = -1, EndItem = -1, EndOffset = -1;
  // The content id of a picture in the memo's picture list (empty: not in the list, not written), and the
  // memo's OnSavePicture, told of every picture written by content id.
  std::function<std::string(const QImage& picture)> PictureContentId;
  std::function<void(const std::string& contentId, const QImage& picture)> OnSavePicture;
  // What definitions without a base are compared with (null: a copy of the sheet's first style).
  const TFontInfo* DefaultTextStyle = nullptr;
  const TParaInfo* DefaultParaStyle = nullptr;
};

class TvdVDFWriter {
 public:
  // The document as VDF; empty when it has no item or only one empty text item or one tab. The document's
  // sheet must be a memo style sheet ("Invalid parameters." otherwise); it is put into exporting mode for
  // the run and taken out of it again whatever happens.
  static std::u16string Write(const TRVDocument& document, const TvdVDFWriteSettings& settings);
  // The text as the bytes of the output form: UTF-16 little-endian (with the byte-order mark when asked) or
  // the 8-bit ASCII characters.
  static std::string ToBytes(const std::u16string& text, bool unicode, bool byteOrderMark);
};

// A picture drawn at (width, height) when that is smaller than its own area; else the picture itself.
QImage ConvertImage(const QImage& picture, int width, int height);

}  // namespace vd
