// The loader of VDF text (the product's own markup; "<vdf" at the start): the framework picks it by format detection, or a caller names it.
#pragma once

#include "lib/richview/vdRVLoaders.h"

namespace vd {

class TvdRichViewVDFLoader : public TvdRichViewLoader {
 public:
  static const TvdRichViewLoaderClass& Class();

  // Encodings 1, 2 and 4; "Invalid parameters." for any other.
  bool readStream(TStream& stream, int encoding, TRichViewEdit* editor, TvdRVReadTarget& target, TRVStyle* sheet,
                  TvdRichViewLoaderParameters* options) override;
};

}  // namespace vd
