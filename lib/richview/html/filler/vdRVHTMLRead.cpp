/*
 * Sets up an importer for one load, then converts the stream and fills the target. The checks on
 * encoding and style sheet come first, so a refused call leaves the stream and the sheet
 * untouched. Options, hooks and base styles must all be in place before ImportHtml runs.
 */
#include "lib/richview/html/filler/vdRVHTMLRead.h"

#include "lib/common/vdStreams.h"
#include "lib/richview/engine/RVData.h"
#include "lib/text/htmlLoading.h"

namespace vd::oldhtml {

bool readHtmlStream(TStream& stream, int encoding, TCustomRVData& target, const TvdHtmlReadOptions& options) {
  if (!isHtmlEncoding(encoding)) return false;
  TRVDocument& document = target.Document();
  TRVStyle* sheet = document.Style();
  if (!sheet) return false;
  sheet->UseSound = false;

  // The importer's settings keep only a pointer to the font service, so this object is declared
  // first and outlives the importer.
  const TFixedFontService fixedFonts;
  TRvHtmlImporter importer(options.Fonts ? *options.Fonts : fixedFonts);
  importer.RichView = &document;
  importer.RichViewIsEditor = options.TargetIsEditor;
  importer.ClearDocument = false;
  importer.AutoLinks = options.AutoLinks;
  if (options.ImportImages)
    importer.Options |= rvhtmloImportImages;
  else
    importer.Options &= ~rvhtmloImportImages;
  if (options.IgnoreTables)
    importer.Options |= rvhtmloIgnoreTable;
  else
    importer.Options &= ~rvhtmloIgnoreTable;
  importer.Options |= rvhtmloIgnoreWebImages;
  importer.OnLoadImage = options.OnLoadImage;
  importer.PictureFolder = options.PictureFolder;
  importer.OnBackground = options.OnBackground;
  importer.OnVdfBlock = options.OnVdfBlock;
  importer.Params.LineMode = options.LineMode;
  importer.Params.LinePrefix = options.LinePrefix;
  importer.Params.LineSuffix = options.LineSuffix;
  importer.Params.HeaderText = options.HeaderText;
  importer.Params.FooterText = options.FooterText;
  importer.Params.LineWidth = options.LineWidth;
  importer.LineMode = options.LineMode;
  if (importer.LineMode) importer.Options |= rvhtmloIgnoreFormatting;

  // Paragraph style 0 of the import: left-aligned.
  if (sheet->ParaStyles.Count() == 0) sheet->ParaStyles.Add().Alignment = rvaLeft;
  // MakeLinkStyle falls back to text style 0, so an empty sheet gets one entry before the import.
  if (sheet->TextStyles.Count() == 0) sheet->TextStyles.Add();

  std::u16string text;
  HTMLStream2WideString(stream, encoding, text);
  // A null container stands for the document itself; a cell, say, is passed as its own container.
  importer.ImportHtml(text, 0, true, &target == &document ? nullptr : &target, 0);
  return true;
}

}  // namespace vd::oldhtml
