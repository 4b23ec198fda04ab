#include "lib/richview/vdRVRTFLoader.h"

#include "lib/common/commonTypes.h"

namespace vd {

namespace {
std::unique_ptr<TvdRichViewLoader> createRTFLoader() { return std::make_unique<TvdRichViewRTFLoader>(); }
}  // namespace

const TvdRichViewLoaderClass& TvdRichViewRTFLoader::Class() {
  static const TvdRichViewLoaderClass cls{"TvdRichViewRTFLoader", &createRTFLoader};
  return cls;
}

bool TvdRichViewRTFLoader::readStream(TStream&, int, TRichViewEdit*, TvdRVReadTarget&, TRVStyle*,
                                      TvdRichViewLoaderParameters*) {
  // The reader of this format is still to come: say so rather than show the markup as text.
  throw VDException("The RTF reader is not available.");
}

}  // namespace vd
