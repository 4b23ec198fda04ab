// The filler tests' shared fixture: imports an HTML text into a fresh document the way the HTML loader
// does (by loader, no document clearing, web images ignored) and answers the document and its dump.
#pragma once

#include <QImage>
#include <memory>
#include <string>

#include "lib/richview/engine/RVData.h"
#include "lib/richview/engine/RVDump.h"
#include "lib/richview/engine/RVStyle.h"
#include "lib/richview/engine/RVTable.h"
#include "lib/richview/html/filler/vdRVHTMLImport.h"

namespace vd::test {

// The filler tests measure with the fixed fonts at 96 pixels per inch, the same on every machine.
inline const oldhtml::TFixedFontService& fixedFonts() {
  static const oldhtml::TFixedFontService fonts;
  return fonts;
}

struct TImportedPage {
  std::unique_ptr<TRVStyle> sheet = std::make_unique<TRVStyle>();
  std::unique_ptr<TRVDocument> document = std::make_unique<TRVDocument>(sheet.get());
  std::string dump() const { return DumpItems(*document); }
};

inline std::unique_ptr<TImportedPage> importPage(std::u16string_view html,
                                                 const std::function<void(oldhtml::TRvHtmlImporter&)>& setup = {}) {
  auto page = std::make_unique<TImportedPage>();
  oldhtml::TRvHtmlImporter importer(fixedFonts());
  importer.RichView = page->document.get();
  importer.RichViewIsEditor = true;
  importer.ClearDocument = false;
  importer.Options |= oldhtml::rvhtmloIgnoreWebImages;
  if (setup) setup(importer);
  importer.ImportHtmlWithParams(html, true, nullptr);
  return page;
}

inline std::unique_ptr<TImportedPage> importPage(std::string_view utf8,
                                                 const std::function<void(oldhtml::TRvHtmlImporter&)>& setup = {}) {
  return importPage(QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())).toStdU16String(), setup);
}

}  // namespace vd::test
