// What an HTML import reads with: the target document, the default fonts, colours and code page, the import
// options and the hooks. The importer (vdRVHTMLImport.h) is made of these settings and runs the filler
// (old_htmlFillerRVobjects.h), which reads them and asks them for link styles; neither the settings nor the
// filler know the importer.
#pragma once

#include <QImage>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "lib/richview/engine/RVStyle.h"

namespace vd {
class TCustomRVData;
class TRVDocument;
}  // namespace vd

namespace vd::oldhtml {

class IFontService;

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

struct TRvHtmlImportSettings {
  // `fonts` measures the page's fonts and lengths and outlives the settings; `codePage` 0 keeps the system
  // code page as the default.
  explicit TRvHtmlImportSettings(const IFontService& fonts, unsigned codePage = 0);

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
  std::function<void(TRvHtmlImportSettings&, const std::string& target, vd::TFontInfo& style)> OnLinkStyle;
  // Called with each link target met.
  std::function<void(const std::string& target)> OnLink;

  // The link style made from `styleNo` (underlined, blue, red when hovered, a jump): an equal style at or
  // after it, else a new one.
  void MakeLinkStyle(const std::string& target, int& styleNo);

  const IFontService& Fonts() const { return *fonts_; }

 private:
  const IFontService* fonts_;
};

}  // namespace vd::oldhtml
