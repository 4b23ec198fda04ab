#include "lib/richview/vdRVHTMLLoader.h"

#include "lib/common/commonTypes.h"
#include "lib/richview/engine/RVData.h"
#include "lib/richview/html/filler/vdRVHTMLRead.h"
#include "lib/richview/vdRVVDFLoader.h"

namespace vd {

namespace {
std::unique_ptr<TvdRichViewLoader> createHTMLLoader() { return std::make_unique<TvdRichViewHTMLLoader>(); }
}  // namespace

const TvdRichViewLoaderClass& TvdRichViewHTMLLoader::Class() {
  static const TvdRichViewLoaderClass cls{"TvdRichViewHTMLLoader", &createHTMLLoader};
  return cls;
}

bool TvdRichViewHTMLLoader::readStream(TStream& stream, int encoding, TRichViewEdit* editor, TvdRVReadTarget& target,
                                       TRVStyle* sheet, TvdRichViewLoaderParameters* options) {
  if (!sheet) return false;
  if (!oldhtml::isHtmlEncoding(encoding)) throw VDException(kInvalidParameters);
  TCustomRVData& data = target.Ensure(sheet);

  oldhtml::TvdHtmlReadOptions read;
  read.TargetIsEditor = true;  // the import fills the load's temporary editor
  read.ImportImages = AllowedImages(options, editor);
  read.IgnoreTables = !AllowedTables(options, editor);
  if (options) {
    read.AutoLinks = !options->NoAutoLinks;
    read.LineMode = options->PlainText;
    read.LinePrefix = options->LinePrefix;
    read.LineSuffix = options->LineSuffix;
    read.HeaderText = options->HeaderText;
    read.FooterText = options->FooterText;
    read.LineWidth = 100;
  }
  // The options' picture request, else the memo's own when the editor is a memo's.
  if (TvdLoadPictureEvent request = GetLoadPictureMethod(options, editor)) {
    read.OnLoadImage = [request](const std::string& source, std::string&, QImage& picture) {
      std::u16string message;
      request(source, message, picture);
    };
  }
  // Embedded VDF blocks go through the VDF loader into the container the filler gives.
  read.OnVdfBlock = [editor, options, sheet](std::u16string_view block, TCustomRVData& into) {
    TvdRichViewLoaderParameters fragment;
    fragment.AllowTables = AllowedTables(options, editor);
    fragment.AllowImages = AllowedImages(options, editor);
    fragment.OnLoadPicture = GetLoadPictureMethod(options, editor);
    TvdRVLoaderOptions variant;
    TvdRVReadTarget blockTarget;
    blockTarget.Data = &into;
    return loadTextIntoDocument(block.data(), static_cast<int64_t>(block.size()), editor, &fragment, variant,
                                blockTarget, sheet, &TvdRichViewVDFLoader::Class());
  };
  return oldhtml::readHtmlStream(stream, encoding, data, read);
}

}  // namespace vd
