#include "lib/richmemo/vdRichMemoAfterLoad.h"

#include "lib/richmemo/vdRichMemo.h"
#include "lib/richmemo/vdRichMemoFormatting.h"
#include "lib/richmemo/vdSmiles.h"
#include "lib/richview/engine/RVData.h"
#include "lib/richview/engine/RVTable.h"
#include "lib/richview/engine/ui/RichViewEdit.h"
#include "lib/richview/vdRVLoaders.h"

namespace vd {

namespace {

bool holdsPicture(const TCustomRVData& data) {
  for (int i = 0; i < data.ItemCount(); ++i) {
    const int kind = data.GetItemStyle(i);
    if (kind == rvsPicture || kind == rvsHotPicture) return true;
    if (const TRVTableItemInfo* table = data.GetTable(i)) {
      for (int r = 0; r < table->RowCount(); ++r)
        for (int c = 0; c < table->ColCount(); ++c)
          if (const TRVTableCellData* cell = table->Cells(r, c); cell && holdsPicture(*cell)) return true;
    }
  }
  return false;
}

}  // namespace

TvdRichMemoAfterLoadSteps& richMemoAfterLoadSteps() {
  static TvdRichMemoAfterLoadSteps steps = [] {
    TvdRichMemoAfterLoadSteps made;
    // A load that carries a template text ends with the template, inserted by the load's insert mode.
    made.InsertTemplate = [](TvdRichMemo& memo, const std::u16string& text, uint8_t mode) {
      memo.InsertTemplate(nullptr, text, mode);
    };
    return made;
  }();
  return steps;
}

void richMemoAfterLoad(TvdRichMemo& memo, const TvdRichViewLoaderParameters* options) {
  TRichViewEdit* editor = memo.Editor();
  if (!editor) return;
  const TvdRichMemoAfterLoadSteps& steps = richMemoAfterLoadSteps();
  if (options && !options->TemplateText.empty() && steps.InsertTemplate)
    steps.InsertTemplate(memo, options->TemplateText, options->TemplateInsertMode);
  memo.HasPictures = holdsPicture(editor->Document());

  memo.BeginUpdate();
  struct TEndUpdate {
    TvdRichMemo& memo;
    ~TEndUpdate() { memo.EndUpdate(); }
  } endUpdate{memo};
  applyMemoSmileys(memo.Context());
  RunStyleConversionAfterLoad(memo.Context());
  if (memo.AutoTextToLink && steps.ConvertTextLinksToHyperlinks) steps.ConvertTextLinksToHyperlinks(memo);
}

}  // namespace vd
