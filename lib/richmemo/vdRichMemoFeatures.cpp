/*
 * Builds the set of features for a memo: a call makes new objects, one of each feature class, and
 * hands them to the caller, which owns them through the returned pointers. Nothing is installed
 * here, so a feature does no work for a memo until the caller installs it.
 */
#include "lib/richmemo/vdRichMemoFeatures.h"

#include "lib/richmemo/vdRichMemoClipboard.h"
#include "lib/richmemo/vdRichMemoContextMenu.h"
#include "lib/richmemo/vdRichMemoFind.h"
#include "lib/richmemo/vdRichMemoFormatting.h"
#include "lib/richmemo/vdRichMemoKeys.h"
#include "lib/richmemo/vdRichMemoLinks.h"
#include "lib/richmemo/vdRichMemoListDialogs.h"
#include "lib/richmemo/vdRichMemoLists.h"
#include "lib/richmemo/vdRichMemoTemplates.h"
#include "lib/richmemo/vdRichMemoTyping.h"
#include "lib/richmemo/vdSmiles.h"

namespace vd {

std::vector<std::unique_ptr<IvdRichMemoFeature>> createRichMemoFeatures() {
  std::vector<std::unique_ptr<IvdRichMemoFeature>> features;
  // The vector keeps the order of these lines, so moving one changes the order of installation. A
  // new feature needs a line at its place in the sequence.
  features.push_back(std::make_unique<TvdRichMemoClipboard>());
  features.push_back(std::make_unique<TvdRichMemoFormatting>());
  features.push_back(std::make_unique<TvdRichMemoKeys>());
  features.push_back(std::make_unique<TvdRichMemoLists>());
  features.push_back(std::make_unique<TvdRichMemoTypingFeature>());
  features.push_back(std::make_unique<TvdRichMemoFind>());
  features.push_back(std::make_unique<TvdRichMemoLinks>());
  features.push_back(std::make_unique<TvdRichMemoContextMenuFeature>());
  features.push_back(std::make_unique<TvdRichMemoListDialogs>());
  features.push_back(std::make_unique<TvdRichMemoSmileys>());
  features.push_back(std::make_unique<TvdRichMemoTemplates>());
  return features;
}

}  // namespace vd
