// The memo's search feature: what the search panel's Search, Replace and Replace All do in the memo's editor
// (Search and Replace from the caret, down or up; Replace All in the whole text or the selection; with the
// case and whole-word switches). A replace checks the spelling again.
//
//   context.OnSearch(context, u"word", /*down*/ true, /*matchCase*/ false, /*wholeWord*/ true);
#pragma once

#include "lib/richmemo/vdRichMemoContext.h"

namespace vd {

// Sets the context's OnSearch and OnReplace.
class TvdRichMemoFind final : public IvdRichMemoFeature {
 public:
  void Install(TvdRichMemoContext& context) override;
};

}  // namespace vd
