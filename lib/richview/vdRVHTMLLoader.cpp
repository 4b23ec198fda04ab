#include "lib/richview/vdRVHTMLLoader.h"

#include "lib/common/commonTypes.h"

namespace vd {

namespace {
std::unique_ptr<TvdRichViewLoader> createHTMLLoader() { return std::make_unique<TvdRichViewHTMLLoader>(); }
}  // namespace

const TvdRichViewLoaderClass& TvdRichViewHTMLLoader::Class() {
  static const TvdRichViewLoaderClass cls{"TvdRichViewHTMLLoader", &createHTMLLoader};
  return cls;
}

bool TvdRichViewHTMLLoader::readStream(TStream&, int, TRichViewEdit*, TvdRVReadTarget&, TRVStyle*,
                                      TvdRichViewLoaderParameters*) {
  // The reader of this format is still to come: say so rather than show the markup as text.
  throw VDException("The HTML reader is not available.");
}

}  // namespace vd
