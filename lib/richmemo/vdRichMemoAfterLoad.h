// The call points of what every load into a memo's editor ends with (the memo's documents module runs that
// step: the load's template, the memo's smileys, its style conversion and the addresses of the text turned
// into links). The template's call point is the templates feature's insert from the start, the links module
// fills its own when it starts; an empty call point does nothing. The features fill them here, below the
// memo, and the memo's loads call them.
//
//   richMemoAfterLoadSteps().ConvertTextLinksToHyperlinks = [](TvdRichMemo& memo) {...};
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace vd {

class TvdRichMemo;

struct TvdRichMemoAfterLoadSteps {
  // Inserts the load's template text (its format detected) with the insert mode into the memo.
  std::function<void(TvdRichMemo& memo, const std::u16string& templateText, uint8_t insertMode)> InsertTemplate;
  // The links module: turns the addresses in the loaded text into links (only while AutoTextToLink is on).
  std::function<void(TvdRichMemo& memo)> ConvertTextLinksToHyperlinks;
};

TvdRichMemoAfterLoadSteps& richMemoAfterLoadSteps();

}  // namespace vd
