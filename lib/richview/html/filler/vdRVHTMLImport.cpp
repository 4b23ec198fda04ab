/*
 * Prepares the target document's style sheet, then hands the text to a filler that does the import
 * in one or more parts. ImportHtml settles the base text and paragraph styles, copies the base
 * style into the defaults and finds the code page before it creates the filler. While a part
 * returns a state, the filler is kept for ContinueImport; a null state ends the import and drops
 * it.
 */
#include "lib/richview/html/filler/vdRVHTMLImport.h"

#include "lib/common/vdLocaleInfo.h"
#include "lib/richview/engine/RVData.h"
#include "lib/richview/html/filler/old_htmlFillerRVobjects.h"
#include "lib/text/htmlLoading.h"
#include "lib/text/tagUtils.h"
#include "platform/CodePage.h"

namespace vd::oldhtml {

TRvHtmlImporter::TRvHtmlImporter(const IFontService& fonts, unsigned codePage)
    : TRvHtmlImportSettings(fonts, codePage) {
  PreComputeFontSizes(DefaultFontSize);
}

// Defined here because the header only forward-declares ThtmlRVFiller, and unique_ptr needs the
// complete type to delete it.
TRvHtmlImporter::~TRvHtmlImporter() = default;

void TRvHtmlImporter::SetDefaultCodePage(int which, unsigned codePage) {
  if (!platform::isValidCodePage(codePage)) return;
  if (which == 1) DocumentCodePage = codePage;
  if (which == 2) DefaultCodePage = codePage;
}

std::unique_ptr<THTMLPartialParser> TRvHtmlImporter::ImportHtml(std::u16string_view text, int textStyle,
                                                                bool byLoader, TCustomRVData* container,
                                                                int paraStyle) {
  if (!RichView || !RichView->Style()) return nullptr;
  TRVStyle& sheet = *RichView->Style();
  DefaultLinkFontNo = textStyle;
  ByLoader = byLoader;
  if (ClearDocument) {
    RichView->Clear();
    sheet.ListStyles.Clear();
    sheet.ParaStyles.Clear();
    sheet.ParaStyles.Add();
    paraStyle = 0;
    // Styles up to textStyle survive, and at least one does: with five styles and textStyle 2,
    // indexes 3 and 4 go.
    while (sheet.TextStyles.Count() > textStyle + 1 && sheet.TextStyles.Count() > 1)
      sheet.TextStyles.Delete(sheet.TextStyles.Count() - 1);
  }
  // An index outside the sheet gets a newly added style, so the filler starts with a valid one.
  if (sheet.ParaStyles.Count() <= paraStyle || paraStyle < 0) {
    sheet.ParaStyles.Add();
    paraStyle = sheet.ParaStyles.Count() - 1;
  }
  if (sheet.TextStyles.Count() <= textStyle || textStyle < 0) {
    vd::TFontInfo& style = sheet.TextStyles.Add();
    style.FontName = DefaultFontName;
    style.Size = DefaultFontSize;
    style.Color = DefaultColor;
    style.Style = DefaultFontStyle;
    style.Unicode = true;
    textStyle = sheet.TextStyles.Count() - 1;
    DefaultLinkFontNo = textStyle;
  }
  // The base style overrides the importer's defaults; a style just added above merely gives back
  // the same values.
  vd::TFontInfo& base = sheet.TextStyles[textStyle];
  DefaultFontName = base.FontName;
  DefaultFontSize = base.Size;
  DefaultColor = base.Color;
  DefaultFontStyle = base.Style;
  base.Standard = true;
  base.Unicode = true;
  // A code page already set takes precedence over the page's meta tag.
  if (DocumentCodePage == 0) {
    const unsigned fromMeta = GetCodePageFromMetaTag(text, DefaultCodePage);
    if (platform::isValidCodePage(fromMeta)) DocumentCodePage = fromMeta;
  }
  // Runs before the filler, so it marks just the styles present at this point.
  for (int i = 0; i < sheet.TextStyles.Count(); ++i) sheet.TextStyles[i].Standard = true;

  filler_ = std::make_unique<ThtmlRVFiller>(this);
  filler_->LineWidth = Params.LineWidth;
  // One edit of the document, whoever calls: Qt reads the document's frames again after every edit that adds
  // a table, which made a page of tables quadratic. Inside a caller's bulk edit this one costs nothing.
  TRVBulkEdit bulk(*RichView);
  auto state = filler_->Fill(text, Budget, container, paraStyle, textStyle);
  if (!state) {
    filler_.reset();
    ByLoader = false;
  }
  return state;
}

std::unique_ptr<THTMLPartialParser> TRvHtmlImporter::ImportHtmlWithParams(std::u16string_view text, bool byLoader,
                                                                          const TRvHtmlImporterParams* params) {
  if (params) {
    Params = *params;
    LineMode = params->LineMode;
    if (LineMode) Options |= rvhtmloIgnoreFormatting;
  }
  return ImportHtml(text, 0, byLoader, nullptr, 0);
}

std::unique_ptr<THTMLPartialParser> TRvHtmlImporter::ContinueImport(std::unique_ptr<THTMLPartialParser> state) {
  // Resuming needs the filler that ImportHtml kept, so a call after the import has ended returns
  // null.
  if (!filler_ || !state || !RichView) return nullptr;
  std::unique_ptr<THTMLPartialParser> next;
  {
    // The inner block closes the bulk edit before the filler can be dropped.
    TRVBulkEdit bulk(*RichView);
    next = filler_->Resume(std::move(state));
  }
  if (!next) {
    filler_.reset();
    ByLoader = false;
  }
  return next;
}

}  // namespace vd::oldhtml
