#include "lib/richview/vdRVVDFLoader.h"

#include "lib/common/commonTypes.h"

namespace vd {

namespace {
std::unique_ptr<TvdRichViewLoader> createVDFLoader() { return std::make_unique<TvdRichViewVDFLoader>(); }
}  // namespace

const TvdRichViewLoaderClass& TvdRichViewVDFLoader::Class() {
  static const TvdRichViewLoaderClass cls{"TvdRichViewVDFLoader", &createVDFLoader};
  return cls;
}

bool TvdRichViewVDFLoader::readStream(TStream&, int, TRichViewEdit*, TvdRVReadTarget&, TRVStyle*,
                                      TvdRichViewLoaderParameters*) {
  // The reader of this format is still to come: say so rather than show the markup as text.
  throw VDException("The VDF reader is not available.");
}

}  // namespace vd
