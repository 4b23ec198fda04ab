// Pictures that a page carries inside itself as data: URLs (<img src="data:image/png;base64,...">), as the
// memo's HTML export writes them: the filler reads them when no host supplied the picture. Only PNG, JPEG and
// GIF are read, each within the bounds that hold for every picture the filler reads.
#pragma once

#include <QImage>
#include <QSize>

#include <cstddef>
#include <string>
#include <string_view>

namespace vd::oldhtml {

// The encoded data of one picture (a larger one is not decoded at all) and its size in pixels: a photograph
// of 32 megapixels at most, which decodes into 128 MB; the whole page, not one picture of it, is what a
// reader must keep room for.
inline constexpr size_t kMaxPictureBytes = size_t{16} << 20;
inline constexpr int kMaxPictureSide = 20000;
inline constexpr qint64 kMaxPicturePixels = qint64{32} << 20;

// Whether a picture of that size may be decoded.
bool pictureSizeAllowed(const QSize& size);
// Whether the address is a data: URL (of any kind).
bool isDataUrl(std::string_view source);
// Whether the address is a data: URL whose data is more than a picture may be: measured in place, so that
// the attribute is never copied for a picture that would be refused.
bool dataUrlBeyondBounds(std::u16string_view source);
// The picture of a data: URL with the media type image/png, image/jpeg or image/gif, base64 or
// percent-encoded; a null picture for any other type, data that is not a picture of its type, or one beyond
// the bounds.
QImage readDataUrlPicture(std::string_view source);

}  // namespace vd::oldhtml
