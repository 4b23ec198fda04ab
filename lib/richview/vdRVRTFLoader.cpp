#include "lib/richview/vdRVRTFLoader.h"

#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>
#include <optional>
#include <vector>

#include "lib/richview/vdRVReadContext.h"

#include "lib/common/commonTypes.h"
#include "lib/common/vdStreams.h"
#include "lib/richview/engine/RVData.h"
#include "lib/richview/engine/RVDocumentEdits.h"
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

bool markersToText(TRVDocument& document) {
  TRVDocument* doc = &document;
  // The markers that a text follows on their line are read first and changed from the last to the first in
  // Qt's text: a change moves only what comes after it, and no item list is read in between (reading it
  // after every change would read the whole document again each time). The others (a marker alone, or
  // before a picture or a new line) go item by item afterwards, as the item layer deletes an item.
  struct TMarker {
    int item;
    int start;
    bool textAfter;
  };
  std::vector<TMarker> markers;
  for (int i = 0; i < doc->ItemCount(); ++i) {
    if (doc->GetItemStyle(i) != rvsListMarker) continue;
    const bool textAfter = i + 1 < doc->ItemCount() && doc->IsTextItem(i + 1) && !doc->IsFromNewLine(i + 1) &&
                           !doc->GetItemText(i + 1).empty();
    markers.push_back({i, doc->ItemSpan(i).Start, textAfter});
  }
  if (markers.empty()) return false;
  const bool anyFollowed = std::any_of(markers.begin(), markers.end(), [](const TMarker& m) { return m.textAfter; });
  if (anyFollowed) {
    // Tags kept beside the text would not follow changes made in Qt's text alone.
    if (doc->LabelsBeside()) doc->WriteLabelsIntoFormats();
    QTextDocument* qdoc = doc->Qt();
    QTextCursor c(qdoc);
    c.beginEditBlock();
    for (auto it = markers.rbegin(); it != markers.rend(); ++it) {
      if (!it->textAfter) continue;
      c.setPosition(it->start);
      c.setPosition(it->start + 1, QTextCursor::KeepAnchor);
      c.removeSelectedText();
      // The text that followed the marker now opens the paragraph, with " - " before it in its own format.
      const std::optional<QTextCharFormat> format = rvedit::CharAt(qdoc, c.block(), it->start);
      c.insertText(QStringLiteral(" - "), format ? *format : c.charFormat());
    }
    c.endEditBlock();
  }
  // The other markers' item numbers once the markers before them that a text followed are gone.
  std::vector<int> others;
  int followedBefore = 0;
  for (const TMarker& m : markers) {
    if (m.textAfter) ++followedBefore;
    else others.push_back(m.item - followedBefore);
  }
  for (auto it = others.rbegin(); it != others.rend(); ++it) doc->DeleteItems(*it, 1);
  return true;
}

void markersToText(QTextEdit* view) {
  TRVDocument* doc = rvViewDocument(view);
  if (!doc) return;
  markersToText(*doc);
  rvViewFormat(view);
}

namespace {

// A text item that may join the item before it: a text of the same style and link on the same line, neither
// a tab nor empty. A piece of a word too long to lay out whole stays apart from the piece before it: a second
// read splits the word there again.
bool joinsItemBefore(const TCustomRVData& data, int i) {
  if (data.IsFromNewLine(i) || data.ContinuesWord(i) || data.GetItemStyle(i) < 0 ||
      data.GetItemStyle(i) != data.GetItemStyle(i - 1))
    return false;
  const std::u16string text = data.GetItemText(i), before = data.GetItemText(i - 1);
  if (text.empty() || before.empty() || text == u"\t" || before == u"\t") return false;
  return data.GetItemTag(i) == data.GetItemTag(i - 1);
}

// Every item takes the first style of the sheet equal to its own, and a text item of a line that now has the
// style and link of the item before it joins that item: what a second read of the document would make of
// styles that became equal. Table cells too. False when nothing changed.
bool joinEqualStyles(TCustomRVData& data, TRVStyle& sheet) {
  bool changed = false;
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
      if (const int equal = firstEqualPara(para); equal != para) {
        data.SetItemPara(i, equal);
        changed = true;
      }
    }
    if (const TRVTableItemInfo* table = data.GetTable(i)) {
      for (int r = 0; r < table->RowCount(); ++r)
        for (int c = 0; c < table->ColCount(); ++c)
          if (TRVTableCellData* cell = table->Cells(r, c)) changed |= joinEqualStyles(*cell, sheet);
      continue;
    }
    const int kind = data.GetItemStyle(i);
    if (kind < 0) continue;
    if (const int equal = firstEqualText(kind); equal != kind) {
      data.SetItemTextStyle(i, equal);
      changed = true;
    }
  }
  // The runs of items that join, read first and joined from the last to the first in Qt's text: the
  // characters of a run after its first item take that item's format, which moves no position, and no item
  // list is read in between (reading it after every join would read the whole document again each time).
  struct TRun {
    int formatAt;  // the first item's first character
    int from, to;  // the characters of the items after it
  };
  std::vector<TRun> runs;
  for (int last = data.ItemCount() - 1; last > 0;) {
    int first = last;
    while (first > 0 && joinsItemBefore(data, first)) --first;
    if (first < last)
      runs.push_back({data.PositionOf(first, 1), data.ItemSpan(first + 1).Start, data.ItemSpan(last).End});
    last = first - 1;
  }
  if (runs.empty()) return changed;
  TRVDocument& owner = data.Document();
  // Tags kept beside the text would not follow changes made in Qt's text alone.
  if (owner.LabelsBeside()) owner.WriteLabelsIntoFormats();
  QTextDocument* qdoc = owner.Qt();
  QTextCursor c(qdoc);
  c.beginEditBlock();
  for (const TRun& run : runs) {
    const std::optional<QTextCharFormat> format = rvedit::CharAt(qdoc, qdoc->findBlock(run.formatAt), run.formatAt);
    if (!format) continue;
    c.setPosition(run.from);
    c.setPosition(run.to, QTextCursor::KeepAnchor);
    c.setCharFormat(*format);
  }
  c.endEditBlock();
  return true;
}

// What the RTF loader does after the common steps, on the document alone: false when the document and its
// sheet are as they were read (the options keep them so, or there was nothing to flatten).
bool flattenAfterLoad(TRVDocument& document, const TvdRichViewLoaderParameters* options) {
  if (!options || (options->KeepParagraphStyle && !options->PlainText)) return false;
  TRVDocument* doc = &document;
  TRVStyle* sheet = doc->Style();
  if (!sheet) return false;
  bool changed = markersToText(*doc);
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
    changed = true;
  }
  changed |= joinEqualStyles(*doc, *sheet);
  return changed;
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
