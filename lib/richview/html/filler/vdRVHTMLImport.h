// The component through which HTML reaches a rich-view document: it holds the target document, the default
// fonts, colours and code page, the import options and the hooks, prepares the document's style sheet, and
// runs one HTML filler (old_htmlFillerRVobjects.h) per import. The HTML loader creates one per load.
//
//   TRvHtmlImporter importer(fonts);              // the font service the page is measured with
//   importer.RichView = &document;                 // a TRVDocument with its style sheet
//   importer.OnLoadImage = [](const std::string& source, std::string& fileName, QImage& picture) { ... };
//   importer.ImportHtmlWithParams(html, true, nullptr);
//
// Each import (and each resumed part of one) is one bulk edit of the document (TRVBulkEdit): one Qt edit that
// keeps no undo steps; inside a bulk edit of the caller's it adds nothing.
//
// Pictures come only from OnLoadImage, from inside PictureFolder (when set) or from the page itself (data:
// URLs of PNG, JPEG and GIF, vdRVDataPictures.h): a page never makes the import open a file or share path it
// names on its own, and nothing it holds starts a browser or any other active object.
#pragma once

#include <QImage>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "lib/richview/engine/RVStyle.h"
#include "lib/richview/html/old_htmlReader.h"

namespace vd {
class TCustomRVData;
class TRVDocument;
}  // namespace vd

namespace vd::oldhtml {

class ThtmlRVFiller;

using TRVHTMLOptions = unsigned;
inline constexpr TRVHTMLOptions rvhtmloAutoHyperlinks = 1;
inline constexpr TRVHTMLOptions rvhtmloBasePathLinks = 2;
inline constexpr TRVHTMLOptions rvhtmloImgSrcToImageName = 4;
inline constexpr TRVHTMLOptions rvhtmloImportImages = 8;
inline constexpr TRVHTMLOptions rvhtmloIgnoreTable = 16;
inline constexpr TRVHTMLOptions rvhtmloIgnoreBackgrounds = 32;
inline constexpr TRVHTMLOptions rvhtmloIgnoreFormatting = 64;
inline constexpr TRVHTMLOptions rvhtmloIgnoreIndentsAndSpaces = 128;
inline constexpr TRVHTMLOptions rvhtmloIgnoreWebImages = 256;

struct TRvHtmlImporterParams {
  bool LineMode = false;  // lines of plain text with a prefix and a width
  std::u16string LinePrefix;
  std::u16string LineSuffix;  // not read by the import
  std::u16string HeaderText;  // lines added before the page
  std::u16string FooterText;  // lines added after it
  int LineWidth = 100;
};

// Supplies the picture of a source (an IMG's SRC or a background); leaves `picture` null when it has none.
using TvdLoadImageEvent = std::function<void(const std::string& source, std::string& fileName, QImage& picture)>;
// The body's CSS background: image, attachment, repeat and position as the style gave them.
using TvdHtmlBackgroundEvent =
    std::function<void(const std::optional<std::string>& image, TCustomRVData& data,
                       const std::optional<std::string>& attachment, const std::optional<std::string>& repeat,
                       const std::optional<std::string>& position)>;
// Loads an embedded VDF block into a container; false when it did not.
using TvdHtmlVdfBlockEvent = std::function<bool(std::u16string_view block, TCustomRVData& data)>;

class TRvHtmlImporter {
 public:
  // `fonts` measures the page's fonts and lengths and outlives the importer; `codePage` 0 keeps the system
  // code page as the default.
  explicit TRvHtmlImporter(const IFontService& fonts, unsigned codePage = 0);
  ~TRvHtmlImporter();
  TRvHtmlImporter(const TRvHtmlImporter&) = delete;
  TRvHtmlImporter& operator=(const TRvHtmlImporter&) = delete;

  TRVDocument* RichView = nullptr;
  bool RichViewIsEditor = false;  // a plain view gets margins of 10 left and right, 0 top and bottom
  bool AutoLinks = true;
  unsigned DefaultCodePage;
  bool ClearDocument = true;
  std::u16string DefaultFontName = u"Times New Roman";
  TFontStyles DefaultFontStyle = 0;
  std::u16string DefaultCFontName = u"Courier New";  // PRE, CODE, TT, KBD, SAMP
  int DefaultFontSize = 12;
  TColor DefaultColor = rvclWindowText;
  TColor DefaultLinkCol = 0xFF0000;
  int DefaultLinkFontNo = -1;
  TColor DefaultBGColor = rvclWindow;
  bool EnforceListLevels = true;
  TRVHTMLOptions Options = rvhtmloAutoHyperlinks | rvhtmloBasePathLinks | rvhtmloImportImages;
  TvdLoadImageEvent OnLoadImage;
  // A folder whose files a page may name by relative paths; empty: no file is ever read.
  std::filesystem::path PictureFolder;
  std::string BasePath;
  unsigned DocumentCodePage = 0;
  bool LineMode = false;
  TRvHtmlImporterParams Params;
  bool ByLoader = false;
  int Budget = -1;
  TvdHtmlBackgroundEvent OnBackground;
  TvdHtmlVdfBlockEvent OnVdfBlock;
  // Called with a link's style before an equal style is looked up; may change it.
  std::function<void(TRvHtmlImporter&, const std::string& target, vd::TFontInfo& style)> OnLinkStyle;
  // Called with each link target met.
  std::function<void(const std::string& target)> OnLink;

  // which 1 sets DocumentCodePage, 2 DefaultCodePage; a code page the system does not know is ignored.
  void SetDefaultCodePage(int which, unsigned codePage);
  // Imports `text` into `container` (the document when null) starting with the text and paragraph style
  // given. Answers the state to resume with (ContinueImport) when a Budget stopped it early, else null.
  std::unique_ptr<THTMLPartialParser> ImportHtml(std::u16string_view text, int textStyle, bool byLoader,
                                                 TCustomRVData* container, int paraStyle);
  std::unique_ptr<THTMLPartialParser> ImportHtmlWithParams(std::u16string_view text, bool byLoader,
                                                           const TRvHtmlImporterParams* params);
  std::unique_ptr<THTMLPartialParser> ContinueImport(std::unique_ptr<THTMLPartialParser> state);

  // The link style made from `styleNo` (underlined, blue, red when hovered, a jump): an equal style at or
  // after it, else a new one.
  void MakeLinkStyle(const std::string& target, int& styleNo);

  const IFontService& Fonts() const { return *fonts_; }

 private:
  const IFontService* fonts_;
  std::unique_ptr<ThtmlRVFiller> filler_;
};

// The TColor of a colour of the legacy style model (its flags removed).
TColor toTColor(uint32_t color);

}  // namespace vd::oldhtml
