// What every load into a memo's editor ends with, after the loaders' own after-load steps: the load's
// template, the memo's smileys, its style conversion and the addresses of the text turned into links. Three
// of these steps belong to other modules of the memo, which fill their call points when they start; an
// empty call point does nothing.
//
//   richMemoAfterLoadSteps().InsertTemplate = [](TvdRichMemo& memo, const std::u16string& text, uint8_t mode) {...};
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace vd {

class TvdRichMemo;
struct TvdRichViewLoaderParameters;

struct TvdRichMemoAfterLoadSteps {
  // The templates module: inserts the load's template text (its format detected) with the insert mode.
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
