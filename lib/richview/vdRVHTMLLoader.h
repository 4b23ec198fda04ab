// The loader of HTML ("<html" near the start): the framework picks it by format detection, or a caller names it.
#pragma once

#include "lib/richview/vdRVLoaders.h"

namespace vd {

class TvdRichViewHTMLLoader : public TvdRichViewLoader {
 public:
  static const TvdRichViewLoaderClass& Class();

  // Encodings 1 to 4; "Invalid parameters." for any other.
  bool readStream(TStream& stream, int encoding, TRichViewEdit* editor, TvdRVReadTarget& target, TRVStyle* sheet,
                  TvdRichViewLoaderParameters* options) override;
};

}  // namespace vd
