// The loader class of each format: the one table that format detection dispatches through.
#include "lib/richview/vdRVHTMLLoader.h"
#include "lib/richview/vdRVLoaders.h"
#include "lib/richview/vdRVPlainLoader.h"
#include "lib/richview/vdRVRTFLoader.h"
#include "lib/richview/vdRVVDFLoader.h"

namespace vd {

const TvdRichViewLoaderClass& loaderClassForFormat(TvdRVLoaderFormat format) {
  switch (format) {
    case rvlfVDF:
      return TvdRichViewVDFLoader::Class();
    case rvlfRTF:
      return TvdRichViewRTFLoader::Class();
    case rvlfHTML:
      return TvdRichViewHTMLLoader::Class();
    case rvlfPlain:
      break;
  }
  return TvdRichViewPlainLoader::Class();
}

}  // namespace vd
