#include "lib/richmemo/vdRichMemoAfterLoad.h"

#include "lib/richmemo/vdRichMemoContext.h"

namespace vd {

TvdRichMemoAfterLoadSteps& richMemoAfterLoadSteps() {
  static TvdRichMemoAfterLoadSteps steps = [] {
    TvdRichMemoAfterLoadSteps made;
    // A load that carries a template text ends with the template, inserted by the load's insert mode.
    made.InsertTemplate = [](TvdRichMemo& memo, const std::u16string& text, uint8_t mode) {
      TvdRichMemoContext& context = richMemoContext(memo);
      if (IvdRichMemoTemplates* templates = context.Templates.Feature)
        templates->InsertTemplate(context, nullptr, text, mode);
    };
    return made;
  }();
  return steps;
}

}  // namespace vd
