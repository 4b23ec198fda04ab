// The memo's paste formats as they travel on this platform's clipboard: which MIME types stand for each of
// the seven formats of the paste priority list, which of them a clipboard holds (in the clipboard's own
// order, for the paste-special list), their names, and their data.
//
//   const QMimeData* data = QGuiApplication::clipboard()->mimeData();
//   for (uint32_t f : memoClipboardFormats(data)) list << memoClipboardFormatName(f);
//   QByteArray bytes; QString text; QImage picture;
//   if (readMemoClipboardFormat(data, CF_RTF(), bytes, text, picture)) ...
#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>
#include <cstdint>
#include <string>
#include <vector>

class QMimeData;

namespace vd {

// The MIME type of the memo's own format (its VDF text, UTF-8) on the clipboard and in drags.
inline const QString kRichMemoClipboardMimeType = QStringLiteral("application/x-vendalore-richmemo");

// The memo's paste format that a MIME type carries; 0 for none. Plain text answers CF_UNICODETEXT.
uint32_t memoClipboardFormatOfMime(const QString& mime);
// Whether the data holds the paste format.
bool memoClipboardHasFormat(const QMimeData* data, uint32_t format);
// The paste formats the data holds, in the order of its MIME types, each once; plain text gives the
// Unicode text and then the text format.
std::vector<uint32_t> memoClipboardFormats(const QMimeData* data);
// The name the paste-special list shows for a format ("Unformatted Unicode Text", "Rich Text Format", ...;
// "Bitmap" for pictures).
std::u16string memoClipboardFormatName(uint32_t format);
// The format's data: `bytes` for the memo's own format, RTF and "HTML Format"; `text` for the two plain
// text formats and "text/html"; `picture` for the bitmap. False when the data does not hold the format
// (then everything is left empty).
bool readMemoClipboardFormat(const QMimeData* data, uint32_t format, QByteArray& bytes, QString& text,
                             QImage& picture);

}  // namespace vd
