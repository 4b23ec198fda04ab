#include "lib/richview/vdRVRTFLoader.h"

#include "lib/richview/vdRVReadContext.h"

#include "lib/common/commonTypes.h"
#include "lib/common/vdStreams.h"
#include "lib/richview/engine/RVData.h"
#include "lib/richview/engine/rtf/RVRTFReader.h"
#include "lib/richview/engine/rtf/RVRTFWriter.h"

namespace vd {

namespace {
std::unique_ptr<TvdRichViewLoader> createRTFLoader() { return std::make_unique<TvdRichViewRTFLoader>(); }
}  // namespace

const TvdRichViewLoaderClass& TvdRichViewRTFLoader::Class() {
  static const TvdRichViewLoaderClass cls{"TvdRichViewRTFLoader", &createRTFLoader};
  return cls;
}

bool TvdRichViewRTFLoader::readStream(TStream& stream, int encoding, TRichViewEdit*, TvdRVReadTarget& target,
                                      TRVStyle* sheet, TvdRichViewLoaderParameters*) {
  lastError_.clear();
  if (!sheet) return false;
  if (encoding != kRVEncoding8Bit && encoding != kRVEncodingUTF8) throw VDException(kInvalidParameters);
  TCustomRVData& data = target.Ensure(sheet);
  sheet->UseSound = false;
  const rtf::TRTFReadResult result = LoadRTF(data, readRest(stream));
  lastError_ = result.Error;
  return result.Ok;
}

void markersToText(TRVDocument& document) {
  TRVDocument* doc = &document;
  for (int i = doc->ItemCount() - 1; i >= 0; --i) {
    if (doc->GetItemStyle(i) != rvsListMarker) continue;
    const bool textAfter = i + 1 < doc->ItemCount() && doc->IsTextItem(i + 1) && !doc->IsFromNewLine(i + 1);
    doc->DeleteItems(i, 1);
    if (textAfter && i < doc->ItemCount()) {
      doc->SetItemText(i, u" - " + doc->GetItemText(i));
      doc->SetItemBreaks(i, true, false);
    }
  }
}

void markersToText(QTextEdit* view) {
  TRVDocument* doc = rvViewDocument(view);
  if (!doc) return;
  markersToText(*doc);
  rvViewFormat(view);
}

namespace {

// What the RTF loader does after the common steps, on the document alone: false when the options leave the
// document as it was read.
bool flattenAfterLoad(TRVDocument& document, const TvdRichViewLoaderParameters* options) {
  if (!options || (options->KeepParagraphStyle && !options->PlainText)) return false;
  TRVDocument* doc = &document;
  TRVStyle* sheet = doc->Style();
  if (!sheet) return false;
  markersToText(*doc);
  if (options->PlainText && sheet->TextStyles.Count() > 0 && sheet->ParaStyles.Count() > 0) {
    const TFontInfo& firstText = sheet->TextStyles[0];
    for (int i = 1; i < sheet->TextStyles.Count(); ++i) {
      TFontInfo& style = sheet->TextStyles[i];
      const TRVBiDiMode bidi = style.BiDiMode;
      style.Assign(firstText);
      style.BiDiMode = bidi;
    }
    const TParaInfo& firstPara = sheet->ParaStyles[0];
    for (int i = 1; i < sheet->ParaStyles.Count(); ++i) {
      TParaInfo& style = sheet->ParaStyles[i];
      const TRVAlignment alignment = style.Alignment;
      const TRVBiDiMode bidi = style.BiDiMode;
      style.Assign(firstPara);
      style.Alignment = alignment;
      style.BiDiMode = bidi;
    }
    doc->RefreshFormats();
  }
  // Once through RTF: styles that became equal become one, paragraphs lose their list indents.
  const std::string rtf = SaveRTF(*doc);
  doc->Clear();
  (void)LoadRTF(*doc, rtf);
  return true;
}

}  // namespace

void TvdRichViewRTFLoader::afterLoad(QTextEdit* view, TvdRichViewLoaderParameters* options,
                                     IvdRVReadContext* context) {
  TvdRichViewLoader::afterLoad(view, options, context);
  TRVDocument* doc = rvViewDocument(view);
  if (!doc || !flattenAfterLoad(*doc, options)) return;
  // RTF carries a memo's smileys as pictures: the memo's smiley step makes them smileys again.
  if (context && rvViewEditor(view)) context->AfterReread();
  rvViewFormat(view);
}

void TvdRichViewRTFLoader::afterLoadDocument(TRVDocument& document, TvdRichViewLoaderParameters* options) {
  TvdRichViewLoader::afterLoadDocument(document, options);
  flattenAfterLoad(document, options);
}

void TvdRichViewLoader::saveRTF(QTextEdit* view, TStream* stream) {
  TRVDocument* doc = rvViewDocument(view);
  if (!doc || !stream) return;
  const std::string rtf = SaveRTF(*doc);
  stream->Write(rtf.data(), static_cast<int64_t>(rtf.size()));
}

}  // namespace vd
