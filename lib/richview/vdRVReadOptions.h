// What a read of a document is told besides its bytes: the encoding codes of a text, and the options record of
// a load, insert or read (TvdRichViewLoaderParameters). Below the loaders, the after-load steps and the read
// context, which all take them.
#pragma once

#include <QImage>
#include <cstdint>
#include <functional>
#include <string>

#include "lib/richview/engine/RVTypes.h"

class QTextEdit;

namespace vd::oldhtml {
class IFontService;
}

namespace vd {

class TFontInfo;

// The encoding codes passed with every text stream.
inline constexpr int kRVEncoding8Bit = 1;     // the system code page
inline constexpr int kRVEncodingUTF8 = 2;
inline constexpr int kRVEncodingUTF16BE = 3;  // HTML and plain text only
inline constexpr int kRVEncodingUTF16LE = 4;

// The error message of the loaders' argument checks.
inline constexpr char kInvalidParameters[] = "Invalid parameters.";
// The reason a read gives when the process ran short of memory while it read or shaped the document.
inline constexpr char kNotEnoughMemory[] = "There is not enough memory to read the document.";

// Supplies the picture for a picture name or content id: sets `picture` (left null: no picture) and, when it
// has something to say, `message`.
using TvdLoadPictureEvent =
    std::function<void(const std::string& name, std::u16string& message, QImage& picture)>;

// The options of a load (all off and empty by default).
struct TvdRichViewLoaderParameters {
  bool PlainText = false;          // without pictures, tables and smileys; RTF also drops all formatting
  std::u16string LinePrefix;       // before every paragraph of the loaded text (every line of plain text)
  std::u16string LineSuffix;       // after it
  std::u16string HeaderText;       // text of any format before the loaded content
  std::u16string FooterText;       // and after it
  bool AllowTables = false;
  bool AllowImages = false;
  TvdLoadPictureEvent OnLoadPicture;  // pictures of the text are asked of it; empty: none are supplied
  bool AllowSmiles = false;
  std::u16string SeparatorText;    // middle of a separator line: the line and what follows it are cut off
  std::u16string TemplateText;     // a memo template inserted after the load
  uint8_t TemplateInsertMode = 0;
  bool InsertingTemplate = false;  // this read is a template's insert: VDF drops near-white paragraph backgrounds
  QTextEdit* BackgroundView = nullptr;  // receives a VDF background picture
  const TFontInfo* DefaultFont = nullptr;  // the look the loaded text takes (null: the view's font)
  bool ClearViewColor = false;     // after VDF from a wide text the view's colour becomes none
  bool KeepParagraphStyle = false;
  uint8_t ListInsertMode = 0;      // 0, 1 or 2 (insert)
  bool NoAutoLinks = false;        // the HTML loader leaves addresses in the text as they are
  const oldhtml::IFontService* Fonts = nullptr;  // HTML is measured with them (null: fixed fonts at 96 ppi)
  TRVItemLimits ItemLimits;        // the bounds of the document a read makes (RVData.h); beyond them it is refused
};

}  // namespace vd
