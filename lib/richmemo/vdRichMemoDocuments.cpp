#include "lib/richmemo/vdRichMemoDocuments.h"

#include <QString>

#include "lib/common/commonFunctions.h"
#include "lib/common/vdStreams.h"
#include "lib/richmemo/vdRichMemo.h"
#include "lib/richview/engine/ui/RichViewEdit.h"
#include "lib/richview/vdRVLoaders.h"
#include "platform/CodePage.h"

namespace vd {

TvdRichMemoDocuments& richMemoDocuments() {
  static TvdRichMemoDocuments documents;
  return documents;
}

void TvdRichMemoDocuments::Read(TvdRichMemo& memo, TStream& stream, int encoding, bool insert) {
  TRichViewEdit* editor = memo.Editor();
  TvdRichViewLoaderParameters options;
  options.AllowTables = memo.HasOption(rmoEnableTables);
  options.AllowImages = memo.HasOption(rmoEnableImages);
  options.AllowSmiles = memo.HasOption(rmoEnableSmiles);
  if (insert)
    TvdRichViewLoader::insert(stream, encoding, true, &options, editor);
  else
    TvdRichViewLoader::load(stream, encoding, editor, &options, editor);
}

void TvdRichMemoDocuments::Write(TvdRichMemo& memo, TStream& stream, TvdRichMemoSaveFormat format,
                                 bool byteOrderMark, bool unicode) {
  TRichViewEdit* editor = memo.Editor();
  switch (format) {
    case kSaveVDF:
      TvdRichViewLoader::convertEditToVDF(editor, &stream, nullptr, unicode, false, byteOrderMark);
      return;
    case kSaveHTML:
      // The memo's own style names stay; pictures go by the memo's naming, else into the page.
      TvdRichViewLoader::convertToHTML(editor, nullptr, nullptr, &stream, false, false, unicode, true);
      return;
    case kSaveRTF: {
      if (unicode) throw VDRichMemoException(kInvalidStreamEncoding);
      TvdRichViewLoader::saveRTF(editor, &stream);
      return;
    }
    case kSavePlainText:
      break;
    default:
      throw VDRichMemoException(kNotImplemented);
  }
  if (unicode) {
    std::u16string text;
    TvdRichViewLoader::convertToTextW(editor, nullptr, text, nullptr);
    std::string bytes;
    if (byteOrderMark) bytes = "\xFF\xFE";
    bytes.reserve(bytes.size() + text.size() * 2);
    for (char16_t c : text) {
      bytes += static_cast<char>(c & 0xFF);
      bytes += static_cast<char>(c >> 8);
    }
    if (!bytes.empty()) stream.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  } else {
    std::string bytes;
    TvdRichViewLoader::convertToTextA(editor, nullptr, bytes, nullptr);
    if (!bytes.empty()) stream.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  }
}

}  // namespace vd
