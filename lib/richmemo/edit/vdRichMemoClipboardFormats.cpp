/*
 * Translates the MIME types on a Qt clipboard to the memo's numeric formats and reads the data
 * back by format. Listing, testing and reading share memoClipboardFormatOfMime, so a name added to
 * mimeTable reaches all three. Plain text and pictures also go through QMimeData's own text and
 * image calls.
 */
#include "lib/richmemo/edit/vdRichMemoClipboardFormats.h"

#include <QMimeData>
#include <QStringList>
#include <algorithm>

#include "lib/richmemo/edit/vdRichMemo_Utils.h"
#include "lib/text/ui/vdClipboard.h"

namespace vd {

namespace {

// The MIME types of each format, the first of each the one this program writes. Programs on this platform
// put RTF under any of three names; Windows programs (through compatibility layers) use the named forms.
struct MimeNames {
  // A function, not a number: the id is asked for at each match, not when the table is built.
  uint32_t (*format)();
  QStringList mimes;
};

const std::vector<MimeNames>& mimeTable() {
  static const std::vector<MimeNames> table = {
      {CF_RICHMEMO,
       {kRichMemoClipboardMimeType,
        QStringLiteral("application/x-qt-windows-mime;value=\"Vendalore RichMemo Format\"")}},
      {CF_RTF,
       {QStringLiteral("text/rtf"), QStringLiteral("application/rtf"), QStringLiteral("text/richtext"),
        QStringLiteral("application/x-qt-windows-mime;value=\"Rich Text Format\"")}},
      {CF_HTML, {QStringLiteral("application/x-qt-windows-mime;value=\"HTML Format\"")}},
      {CF_HTMLTEXT, {QStringLiteral("text/html")}},
  };
  return table;
}

bool isImageMime(const QString& mime) {
  return mime.startsWith(QLatin1String("image/")) || mime == QLatin1String("application/x-qt-image");
}

}  // namespace

uint32_t memoClipboardFormatOfMime(const QString& mime) {
  const QString type = mime.section(u';', 0, 0).trimmed();
  for (const MimeNames& entry : mimeTable()) {
    for (const QString& name : entry.mimes) {
      // The full string serves names with a value parameter, the part before the semicolon the
      // rest: text/html;charset=utf-8 matches text/html.
      if (mime.compare(name, Qt::CaseInsensitive) == 0 || type.compare(name, Qt::CaseInsensitive) == 0)
        return entry.format();
    }
  }
  if (type.compare(QLatin1String("text/plain"), Qt::CaseInsensitive) == 0) return CF_UNICODETEXT;
  if (isImageMime(type)) return CF_BITMAP;
  return 0;
}

bool memoClipboardHasFormat(const QMimeData* data, uint32_t format) {
  if (!data || format == 0) return false;
  // The MIME lookup answers CF_UNICODETEXT for plain text, so the loop below would not find
  // CF_TEXT.
  if (format == CF_TEXT || format == CF_UNICODETEXT) return data->hasText();
  if (format == CF_BITMAP) {
    if (data->hasImage()) return true;
    for (const QString& mime : data->formats()) {
      if (isImageMime(mime)) return true;
    }
    return false;
  }
  for (const QString& mime : data->formats()) {
    if (memoClipboardFormatOfMime(mime) == format) return true;
  }
  return false;
}

std::vector<uint32_t> memoClipboardFormats(const QMimeData* data) {
  std::vector<uint32_t> formats;
  if (!data) return formats;
  auto add = [&formats](uint32_t format) {
    if (format != 0 && std::find(formats.begin(), formats.end(), format) == formats.end()) formats.push_back(format);
  };
  for (const QString& mime : data->formats()) {
    const uint32_t format = memoClipboardFormatOfMime(mime);
    // One text/plain type yields both text formats, Unicode first. add drops repeats: text/rtf and
    // application/rtf give a single CF_RTF.
    if (format == CF_UNICODETEXT) {
      add(CF_UNICODETEXT);
      add(CF_TEXT);
    } else {
      add(format);
    }
  }
  // Qt also reports text for data without text/plain, such as a list of URLs.
  if (data->hasText()) {
    add(CF_UNICODETEXT);
    add(CF_TEXT);
  }
  return formats;
}

std::u16string memoClipboardFormatName(uint32_t format) {
  if (format == CF_BITMAP) return u"Bitmap";
  return Clipboard().GetFormatName(format);
}

bool readMemoClipboardFormat(const QMimeData* data, uint32_t format, QByteArray& bytes, QString& text,
                             QImage& picture) {
  // Cleared first, so a false result leaves all three empty.
  bytes.clear();
  text.clear();
  picture = QImage();
  if (!memoClipboardHasFormat(data, format)) return false;
  if (format == CF_TEXT || format == CF_UNICODETEXT) {
    text = data->text();
    return true;
  }
  if (format == CF_HTMLTEXT()) {
    // Qt decodes the page by its byte-order mark or META charset.
    text = data->html();
    return true;
  }
  if (format == CF_BITMAP) {
    picture = qvariant_cast<QImage>(data->imageData());
    // Pictures of other programs may come as the bytes of their file format only.
    for (const QString& mime : data->formats()) {
      // Stops at the first picture that decodes. If none does, the result is still true with a
      // null picture, so callers have to test it.
      if (!picture.isNull()) break;
      if (isImageMime(mime)) picture = QImage::fromData(data->data(mime));
    }
    return true;
  }
  // With RTF under several names, the clipboard's order picks the bytes, not the table's.
  for (const QString& mime : data->formats()) {
    if (memoClipboardFormatOfMime(mime) == format) {
      bytes = data->data(mime);
      return true;
    }
  }
  return false;
}

}  // namespace vd
