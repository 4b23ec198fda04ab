#include "lib/richview/html/filler/vdRVDataPictures.h"

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>

#include <algorithm>
#include <string>

namespace vd::oldhtml {

namespace {

template <typename Char>
bool isBlank(Char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f';
}

// The most characters the data of a data: URL may have: four base64 characters give three bytes, a percent
// triplet one.
size_t maxDataCharacters(bool base64) { return base64 ? kMaxPictureBytes / 3 * 4 + 4 : kMaxPictureBytes * 3; }

std::string lowerTrimmed(std::string_view text) {
  while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
  std::string result(text);
  std::transform(result.begin(), result.end(), result.begin(),
                 [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; });
  return result;
}

// The reader's format name for the media type; null for a type that is not read.
const char* formatOf(const std::string& mediaType) {
  if (mediaType == "image/png") return "png";
  if (mediaType == "image/jpeg" || mediaType == "image/jpg" || mediaType == "image/pjpeg") return "jpeg";
  if (mediaType == "image/gif") return "gif";
  return nullptr;
}

}  // namespace

bool pictureSizeAllowed(const QSize& size) {
  return size.isValid() && size.width() > 0 && size.height() > 0 && size.width() <= kMaxPictureSide &&
         size.height() <= kMaxPictureSide && qint64{size.width()} * size.height() <= kMaxPicturePixels;
}

bool isDataUrl(std::string_view source) {
  while (!source.empty() && isBlank(source.front())) source.remove_prefix(1);
  return source.size() >= 5 && lowerTrimmed(source.substr(0, 5)) == "data:";
}

bool dataUrlBeyondBounds(std::u16string_view source) {
  while (!source.empty() && isBlank(source.front())) source.remove_prefix(1);
  if (source.size() < 5) return false;
  std::string scheme;
  for (char16_t c : source.substr(0, 5)) scheme.push_back(c < 0x80 ? static_cast<char>(c) : '?');
  if (lowerTrimmed(scheme) != "data:") return false;
  const size_t comma = source.find(u',');
  if (comma == std::u16string_view::npos) return false;
  // The header is short in any real address; a long one is measured as data.
  const std::u16string_view header = source.substr(5, std::min<size_t>(comma - 5, 256));
  const size_t semicolon = header.rfind(u';');
  std::string last;
  if (semicolon != std::u16string_view::npos)
    for (char16_t c : header.substr(semicolon + 1)) last.push_back(c < 0x80 ? static_cast<char>(c) : '?');
  const bool base64 = lowerTrimmed(last) == "base64";
  const std::u16string_view payload = source.substr(comma + 1);
  if (payload.size() <= maxDataCharacters(base64)) return false;
  const size_t significant = static_cast<size_t>(
      std::count_if(payload.begin(), payload.end(), [](char16_t c) { return !isBlank(c); }));
  return significant > maxDataCharacters(base64);
}

QImage readDataUrlPicture(std::string_view source) {
  while (!source.empty() && isBlank(source.front())) source.remove_prefix(1);
  if (!isDataUrl(source)) return {};
  source.remove_prefix(5);
  const size_t comma = source.find(',');
  if (comma == std::string_view::npos) return {};
  const std::string_view header = source.substr(0, comma);
  const std::string_view payload = source.substr(comma + 1);

  // "type/subtype;name=value;...;base64"
  const size_t semicolon = header.find(';');
  const char* format = formatOf(lowerTrimmed(header.substr(0, semicolon)));
  if (!format) return {};
  const bool base64 = semicolon != std::string_view::npos &&
                      lowerTrimmed(header.substr(header.rfind(';') + 1)) == "base64";

  // Four base64 characters give three bytes, a percent triplet one: the text is measured before any copy, so
  // an oversized one costs nothing.
  const size_t significant = static_cast<size_t>(
      std::count_if(payload.begin(), payload.end(), [](char c) { return !isBlank(c); }));
  if (significant > maxDataCharacters(base64)) return {};

  QByteArray bytes;
  if (base64) {
    // Line breaks in the page's source stay in the attribute as blanks.
    QByteArray encoded;
    encoded.reserve(static_cast<qsizetype>(significant));
    for (char c : payload)
      if (!isBlank(c)) encoded.append(c);
    auto decoded = QByteArray::fromBase64Encoding(encoded, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) return {};
    bytes = std::move(decoded.decoded);
  } else {
    bytes = QByteArray::fromPercentEncoding(
        QByteArray::fromRawData(payload.data(), static_cast<qsizetype>(payload.size())));
  }
  if (bytes.isEmpty() || static_cast<size_t>(bytes.size()) > kMaxPictureBytes) return {};

  QBuffer buffer(&bytes);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer, format);
  if (!pictureSizeAllowed(reader.size())) return {};
  QImage picture;
  if (!reader.read(&picture) || picture.isNull()) return {};
  return picture;
}

}  // namespace vd::oldhtml
