// How the HTML loader reads a stream into a container: the bytes become UTF-16 in the stream's encoding
// (1 8-bit with the META charset or the system code page, 2 UTF-8, 3 UTF-16 big-endian, 4 UTF-16
// little-endian), and an importer set up from the load's options fills the container. The loader
// (lib/richview, vdRVHTMLLoader) and the HTML fuzz target call it; it needs no widgets.
#pragma once

#include <filesystem>
#include <string>

#include "lib/richview/html/filler/vdRVHTMLImport.h"

namespace vd {
class TStream;
class TCustomRVData;
}  // namespace vd

namespace vd::oldhtml {

struct TvdHtmlReadOptions {
  bool AutoLinks = true;
  bool ImportImages = true;
  bool IgnoreTables = false;
  bool LineMode = false;  // the load's PlainText: lines of text, no formatting
  std::u16string LinePrefix, LineSuffix, HeaderText, FooterText;
  int LineWidth = 100;
  bool TargetIsEditor = true;
  TvdLoadImageEvent OnLoadImage;
  std::filesystem::path PictureFolder;
  TvdHtmlBackgroundEvent OnBackground;
  TvdHtmlVdfBlockEvent OnVdfBlock;
  // The fonts the page is measured with; null: the fixed list at 96 pixels per inch.
  const IFontService* Fonts = nullptr;
};

// True when the encoding is one the HTML loader reads.
inline bool isHtmlEncoding(int encoding) { return encoding >= 1 && encoding <= 4; }

// Reads the rest of the stream into `target` (a document or a cell of one, whose sheet gets the styles).
// False, with nothing read, for an encoding other than 1 to 4 or a target without a style sheet.
bool readHtmlStream(TStream& stream, int encoding, TCustomRVData& target, const TvdHtmlReadOptions& options);

}  // namespace vd::oldhtml
