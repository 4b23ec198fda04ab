#include "lib/richview/vdRVRTFLoader.h"

#include <vector>

#include "lib/richview/vdRVReadContext.h"

#include "lib/common/commonTypes.h"
#include "lib/common/vdStreams.h"
#include "lib/richview/engine/RVData.h"
#include "lib/richview/engine/RVTable.h"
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

// A text item that may join the item before it: a text of the same style and link on the same line, neither
// a tab. A piece of a word too long to lay out whole stays apart from the piece before it: a second read splits
// the word there again.
bool joinsItemBefore(const TCustomRVData& data, int i) {
  if (data.IsFromNewLine(i) || data.ContinuesWord(i) || data.GetItemStyle(i) < 0 ||
      data.GetItemStyle(i) != data.GetItemStyle(i - 1))
    return false;
  if (data.GetItemText(i) == u"\t" || data.GetItemText(i - 1) == u"\t") return false;
  return data.GetItemTag(i) == data.GetItemTag(i - 1);
}

// Every item takes the first style of the sheet equal to its own, and a text item of a line that now has the
// style and link of the item before it joins that item: what a second read of the document would make of
// styles that became equal. Table cells too.
void joinEqualStyles(TCustomRVData& data, TRVStyle& sheet) {
  std::vector<int> textStyle(static_cast<size_t>(sheet.TextStyles.Count()), -1);
  std::vector<int> paraStyle(static_cast<size_t>(sheet.ParaStyles.Count()), -1);
  const auto firstEqualText = [&](int no) {
    if (!sheet.TextStyles.IsValid(no)) return no;
    int& found = textStyle[static_cast<size_t>(no)];
    if (found < 0) found = sheet.TextStyles.FindSuchStyle(sheet.TextStyles[no], {rvfiBaseStyleNo});
    return found < 0 ? no : found;
  };
  const auto firstEqualPara = [&](int no) {
    if (!sheet.ParaStyles.IsValid(no)) return no;
    int& found = paraStyle[static_cast<size_t>(no)];
    if (found < 0) found = sheet.ParaStyles.FindSuchStyle(sheet.ParaStyles[no], {rvpiBaseStyleNo});
    return found < 0 ? no : found;
  };
  for (int i = 0; i < data.ItemCount(); ++i) {
    if (data.IsParaStart(i)) {
      const int para = data.GetItemPara(i);
      if (const int equal = firstEqualPara(para); equal != para) data.SetItemPara(i, equal);
    }
    if (const TRVTableItemInfo* table = data.GetTable(i)) {
      for (int r = 0; r < table->RowCount(); ++r)
        for (int c = 0; c < table->ColCount(); ++c)
          if (TRVTableCellData* cell = table->Cells(r, c)) joinEqualStyles(*cell, sheet);
      continue;
    }
    const int kind = data.GetItemStyle(i);
    if (kind < 0) continue;
    if (const int equal = firstEqualText(kind); equal != kind) data.SetItemTextStyle(i, equal);
  }
  // From the last item to the first, so that a join keeps the numbers of the items before it. The items that
  // join make one text at once: joined one by one, a long line's text would be copied over and over.
  for (int last = data.ItemCount() - 1; last > 0;) {
    int first = last;
    while (first > 0 && joinsItemBefore(data, first)) --first;
    if (first < last) {
      std::u16string text;
      for (int k = first; k <= last; ++k) text += data.GetItemText(k);
      data.SetItemText(first, text);
      data.DeleteItems(first + 1, last - first);
    }
    last = first - 1;
  }
}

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
  joinEqualStyles(*doc, *sheet);
  return true;
}

}  // namespace

void TvdRichViewRTFLoader::afterLoad(QTextEdit* view, TvdRichViewLoaderParameters* options,
                                     IvdRVReadContext* context) {
  TvdRichViewLoader::afterLoad(view, options, context);
  TRVDocument* doc = rvViewDocument(view);
  if (!doc || !flattenAfterLoad(*doc, options)) return;
  rvViewFormat(view);
}

void TvdRichViewRTFLoader::afterReadDocument(TRVDocument& document, const TvdRichViewLoaderParameters* options) {
  if (flattenAfterLoad(document, options)) document.RefreshFormats();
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
