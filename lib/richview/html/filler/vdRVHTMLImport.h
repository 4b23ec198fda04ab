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

#include <cstdint>
#include <memory>
#include <string_view>

#include "lib/richview/engine/RVStyle.h"
#include "lib/richview/html/filler/vdRVHTMLImportSettings.h"
#include "lib/richview/html/old_htmlReader.h"

namespace vd {
class TCustomRVData;
}  // namespace vd

namespace vd::oldhtml {

class ThtmlRVFiller;

class TRvHtmlImporter : public TRvHtmlImportSettings {
 public:
  // `fonts` measures the page's fonts and lengths and outlives the importer; `codePage` 0 keeps the system
  // code page as the default.
  explicit TRvHtmlImporter(const IFontService& fonts, unsigned codePage = 0);
  ~TRvHtmlImporter();
  TRvHtmlImporter(const TRvHtmlImporter&) = delete;
  TRvHtmlImporter& operator=(const TRvHtmlImporter&) = delete;

  // which 1 sets DocumentCodePage, 2 DefaultCodePage; a code page the system does not know is ignored.
  void SetDefaultCodePage(int which, unsigned codePage);
  // Imports `text` into `container` (the document when null) starting with the text and paragraph style
  // given. Answers the state to resume with (ContinueImport) when a Budget stopped it early, else null.
  std::unique_ptr<THTMLPartialParser> ImportHtml(std::u16string_view text, int textStyle, bool byLoader,
                                                 TCustomRVData* container, int paraStyle);
  std::unique_ptr<THTMLPartialParser> ImportHtmlWithParams(std::u16string_view text, bool byLoader,
                                                           const TRvHtmlImporterParams* params);
  std::unique_ptr<THTMLPartialParser> ContinueImport(std::unique_ptr<THTMLPartialParser> state);

 private:
  std::unique_ptr<ThtmlRVFiller> filler_;
};

// The TColor of a colour of the legacy style model (its flags removed).
TColor toTColor(uint32_t color);

}  // namespace vd::oldhtml
