#include "lib/richmemo/vdRichMemoListDialogs.h"

#include "lib/richmemo/dialogs/vdRichMemo_frmNumberingBullets.h"
#include "lib/richview/style/vdRVStyle.h"
#include "lib/richmemo/edit/vdRichViewEdit.h"
#include "lib/richmemo/vdRichMemoContext.h"

namespace vd {

void TvdRichMemoListDialogs::Install(TvdRichMemoContext& context) {
  context.OnBulletsDialog = [](TvdRichMemoContext& owner, TRVListInfo& list, int textStyle, int paraStyle,
                               bool& newList, int& startFrom, bool& useStart) {
    // The dialog works on the memo's style classes; styles of a plain sheet (or none at all) are copied in.
    TvdRVFontInfo text;
    TvdRVParaInfo para;
    if (TRVStyle* sheet = owner.Editor()->Style()) {
      if (const TFontInfo* style = sheet->TextStyles.Item(textStyle)) text.Assign(*style);
      if (const TParaInfo* style = sheet->ParaStyles.Item(paraStyle)) para.Assign(*style);
    }
    return executeRichMemoNumberingBulletsDialog(list, text, para, newList, startFrom, useStart);
  };
}

}  // namespace vd
