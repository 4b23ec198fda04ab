// String lists that also give all their items joined without line breaks (TEnhStringList for 8-bit text,
// TEnhWideStringList for UTF-16 text), for readers that collect a text in pieces and need it whole.
#pragma once

#include <string>

#include "lib/common/vdRtlStringLists.h"

namespace vd {

class TEnhStringList : public TStringList {
 public:
  // All items in order with nothing between them; empty for an empty list.
  virtual std::string GetJoinedText() const;
};

class TEnhWideStringList : public TTntStringList {
 public:
  // All items in order with nothing between them; empty for an empty list.
  virtual std::u16string GetJoinedText() const;
};

}  // namespace vd
