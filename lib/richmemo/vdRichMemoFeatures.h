// The memo's features, made in the order the memo installs them. The memo reaches its features only
// through this list and the context they install themselves into.
//
//   for (auto& feature : createRichMemoFeatures()) feature->Install(context);
#pragma once

#include <memory>
#include <vector>

#include "lib/richmemo/vdRichMemoContext.h"

namespace vd {

std::vector<std::unique_ptr<IvdRichMemoFeature>> createRichMemoFeatures();

}  // namespace vd
