// What every load into a memo's editor ends with, after the loaders' own after-load steps: the load's
// template, the memo's smileys, its style conversion and the addresses of the text turned into links. The
// template and the links are call points: the template's is the memo's own insert from the start, the links
// module fills its own when it starts; an empty call point does nothing.
//
//   richMemoAfterLoadSteps().ConvertTextLinksToHyperlinks = [](TvdRichMemo& memo) {...};
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace vd {

class TvdRichMemo;
struct TvdRichViewLoaderParameters;

struct TvdRichMemoAfterLoadSteps {
  // Inserts the load's template text (its format detected) with the insert mode into the memo.
  std::function<void(TvdRichMemo& memo, const std::u16string& templateText, uint8_t insertMode)> InsertTemplate;
  // The links module: turns the addresses in the loaded text into links (only while AutoTextToLink is on).
  std::function<void(TvdRichMemo& memo)> ConvertTextLinksToHyperlinks;
};

TvdRichMemoAfterLoadSteps& richMemoAfterLoadSteps();

// The memo's after-load step for a load into its editor (options may be null), in order: the template
// (when the options carry one), the picture flag, the smileys, the style conversion, the links; the smileys
// and what follows them inside the memo's update bracket.
void richMemoAfterLoad(TvdRichMemo& memo, const TvdRichViewLoaderParameters* options);

}  // namespace vd
