/*
 * Brackets a block read: the list stays unsorted while pairs arrive, then is re-sorted with
 * duplicates ignored.
 */
#include "qern/src/QERNParams.h"

namespace vd {

TQERNParams::ReadingScope::ReadingScope(TQERNParams& params) : params_(params) {
  params_.SetSorted(false);
  params_.setReplaceExisting(false);
}

TQERNParams::ReadingScope::~ReadingScope() {
  params_.SetDuplicates(dupIgnore);
  params_.SetSorted(true);
  params_.setReplaceExisting(true);
}

}  // namespace vd
