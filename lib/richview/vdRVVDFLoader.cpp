/*
 * Loads VDF from a byte stream or from UTF-16 text. Both entries end in read, which turns the
 * options and the context into reader settings and runs the reader over the target's data. They
 * refuse a null sheet first, because read uses it unchecked.
 */
#include "lib/richview/vdRVVDFLoader.h"

#include "lib/common/commonTypes.h"
#include "lib/common/vdStreams.h"
#include "lib/richview/engine/RVData.h"
#include "lib/richview/vdRVVDFReader.h"
#include "platform/CodePage.h"

namespace vd {

namespace {
std::unique_ptr<TvdRichViewLoader> createVDFLoader() { return std::make_unique<TvdRichViewVDFLoader>(); }
}  // namespace

const TvdRichViewLoaderClass& TvdRichViewVDFLoader::Class() {
  static const TvdRichViewLoaderClass cls{"TvdRichViewVDFLoader", &createVDFLoader};
  return cls;
}

bool TvdRichViewVDFLoader::read(std::u16string_view text, TvdRVReadTarget& target,
                                TRVStyle* sheet, TvdRichViewLoaderParameters* options) {
  TCustomRVData& data = target.Ensure(sheet);
  sheet->UseSound = false;
  TvdVDFReadSettings settings;
  settings.AllowTables = AllowedTables(options, target.Context);
  settings.AllowImages = AllowedImages(options, target.Context);
  settings.AllowSmiles = AllowedSmiles(options, target.Context);
  settings.LinkDetection = !target.ForEditor;
  // A picture request set on the loader itself goes before the one found through the options and
  // the context; BackgroundView below follows the same order.
  settings.LoadPicture = LoadPicture ? LoadPicture : GetLoadPictureMethod(options, target.Context);
  settings.ColorTarget = &data.Document();
  QTextEdit* background = BackgroundView ? BackgroundView : (options ? options->BackgroundView : nullptr);
  // This receives only background pictures loaded by content id; embedded ones go to ColorTarget.
  settings.BackgroundTarget = background ? rvViewDocument(background) : nullptr;
  settings.InsertingTemplate = options != nullptr && options->InsertingTemplate;
  TvdVDFReader reader(data, sheet, settings);
  reader.ReadW(text);
  // The reader's destructor would finish too, but it swallows exceptions; the explicit call lets a
  // failure reach the caller.
  reader.Finish();
  return true;
}

bool TvdRichViewVDFLoader::readStream(TStream& stream, int encoding, TRichViewEdit*, TvdRVReadTarget& target,
                                      TRVStyle* sheet, TvdRichViewLoaderParameters* options) {
  if (encoding != kRVEncoding8Bit && encoding != kRVEncodingUTF8 && encoding != kRVEncodingUTF16LE)
    throw VDException(kInvalidParameters);
  if (!sheet) return false;
  std::string bytes = readRest(stream);
  // The text is made UTF-16 first, so that references in 8-bit text name any character.
  std::u16string text;
  if (encoding == kRVEncoding8Bit) {
    text = platform::toWide(bytes, platform::CP_ACP);
  } else if (encoding == kRVEncodingUTF8) {
    if (bytes.starts_with("\xEF\xBB\xBF")) bytes.erase(0, 3);
    text = platform::toWide(bytes, platform::CP_UTF8);
  } else {
    // An odd last byte is dropped, so 5 bytes give 2 characters. The low byte comes first: 41 00
    // becomes 0x0041. A leading byte order mark stays in the text until ReadW removes it.
    text.resize(bytes.size() / 2);
    for (size_t i = 0; i < text.size(); ++i)
      text[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                      static_cast<unsigned char>(bytes[2 * i + 1]) << 8);
  }
  return read(text, target, sheet, options);
}

bool TvdRichViewVDFLoader::readText(const char16_t* text, int64_t length, TRichViewEdit*,
                                    TvdRVReadTarget& target, TRVStyle* sheet, TvdRichViewLoaderParameters* options) {
  if (!text || length < 1 || !sheet) return false;
  const bool read = this->read(std::u16string_view(text, static_cast<size_t>(length)), target, sheet, options);
  // This has to follow the read, since a BGCOLOR tag in the text sets the same document's colour.
  if (read && options && options->ClearViewColor) target.Ensure(sheet).Document().Color = clNone;
  return read;
}

}  // namespace vd
