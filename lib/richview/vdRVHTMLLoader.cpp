/*
 * Turns an HTML stream into rich-view document data by translating the load's options into the
 * HTML reader's own and leaving the parsing to oldhtml::readHtmlStream. The shared load code gets
 * here through the class record, whose factory makes a fresh loader on each call. Two callbacks
 * lead back out of the reader: one fetches pictures, the other passes embedded VDF blocks to the
 * VDF loader with the same sheet.
 */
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
  // One static object, so callers such as rvRead can keep its address in a result.
  static const TvdRichViewLoaderClass cls{"TvdRichViewHTMLLoader", &createHTMLLoader};
  return cls;
}

bool TvdRichViewHTMLLoader::readStream(TStream& stream, int encoding, TRichViewEdit* editor, TvdRVReadTarget& target,
                                       TRVStyle* sheet, TvdRichViewLoaderParameters* options) {
  if (!sheet) return false;
  // Tested before Ensure, so a bad encoding makes no document here.
  if (!oldhtml::isHtmlEncoding(encoding)) throw VDException(kInvalidParameters);
  TCustomRVData& data = target.Ensure(sheet);

  oldhtml::TvdHtmlReadOptions read;
  read.TargetIsEditor = true;  // the import fills a document for an editor
  read.ImportImages = AllowedImages(options, target.Context);
  read.IgnoreTables = !AllowedTables(options, target.Context);
  // With null options these fields, LineWidth included, keep the defaults of TvdHtmlReadOptions.
  if (options) {
    read.AutoLinks = !options->NoAutoLinks;
    read.LineMode = options->PlainText;
    read.LinePrefix = options->LinePrefix;
    read.LineSuffix = options->LineSuffix;
    read.HeaderText = options->HeaderText;
    read.FooterText = options->FooterText;
    read.LineWidth = 100;
    read.Fonts = options->Fonts;
  }
  // The options' picture request, else the caller's context's.
  if (TvdLoadPictureEvent request = GetLoadPictureMethod(options, target.Context)) {
    // Holds its own copy of the request; the message the handler fills in is dropped.
    read.OnLoadImage = [request](const std::string& source, std::string&, QImage& picture) {
      std::u16string message;
      request(source, message, picture);
    };
  }
  // Embedded VDF blocks go through the VDF loader into the container the filler gives.
  read.OnVdfBlock = [editor, options, sheet, context = target.Context](std::u16string_view block,
                                                                       TCustomRVData& into) {
    // Only permissions and the picture request are handed down, so prefixes, suffixes, header and
    // footer are not applied again inside a block.
    TvdRichViewLoaderParameters fragment;
    fragment.AllowTables = AllowedTables(options, context);
    fragment.AllowImages = AllowedImages(options, context);
    fragment.OnLoadPicture = GetLoadPictureMethod(options, context);
    TvdRVLoaderOptions variant;
    TvdRVReadTarget blockTarget;
    // With Data set, Ensure returns this container and creates no document.
    blockTarget.Data = &into;
    blockTarget.Context = context;
    // Naming the class skips format detection. The length counts UTF-16 units, not bytes; an empty
    // block answers false.
    return loadTextIntoDocument(block.data(), static_cast<int64_t>(block.size()), editor, &fragment, variant,
                                blockTarget, sheet, &TvdRichViewVDFLoader::Class());
  };
  return oldhtml::readHtmlStream(stream, encoding, data, read);
}

}  // namespace vd
