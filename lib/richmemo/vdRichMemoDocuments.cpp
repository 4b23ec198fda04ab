#include "lib/richmemo/vdRichMemoDocuments.h"

#include <QString>

#include "lib/common/commonFunctions.h"
#include "lib/common/vdStreams.h"
#include "lib/richmemo/vdRichMemo.h"
#include "lib/richview/engine/ui/RichViewEdit.h"
#include "lib/richview/vdRVLoaders.h"
#include "platform/CodePage.h"

namespace vd {

namespace {

std::string readRest(TStream& stream) {
  std::string bytes;
  loadStringFromStream(&stream, bytes);
  return bytes;
}

std::u16string decode(const std::string& bytes, int encoding) {
  switch (encoding) {
    case 1:
      return platform::toWide(bytes);
    case 2:
      return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size())).toStdU16String();
    case 3:
    case 4: {
      std::u16string text(bytes.size() / 2, u'\0');
      for (size_t i = 0; i < text.size(); ++i) {
        const auto lo = static_cast<unsigned char>(bytes[2 * i + (encoding == 4 ? 0 : 1)]);
        const auto hi = static_cast<unsigned char>(bytes[2 * i + (encoding == 4 ? 1 : 0)]);
        text[i] = static_cast<char16_t>(lo | (hi << 8));
      }
      if (!text.empty() && text[0] == u'\uFEFF') text.erase(0, 1);
      return text;
    }
    default:
      throw VDRichMemoException(kInvalidStreamEncoding);
  }
}

}  // namespace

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
  if (format != kSavePlainText) throw VDRichMemoException(kNotImplemented);
  const std::u16string text = memo.Editor()->Document().GetPlainText();
  if (unicode) {
    if (byteOrderMark) stream.WriteBuffer("\xFF\xFE", 2);
    std::string bytes;
    bytes.reserve(text.size() * 2);
    for (char16_t c : text) {
      bytes += static_cast<char>(c & 0xFF);
      bytes += static_cast<char>(c >> 8);
    }
    if (!bytes.empty()) stream.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  } else {
    const std::string bytes = platform::fromWide(text);
    if (!bytes.empty()) stream.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  }
}

}  // namespace vd
