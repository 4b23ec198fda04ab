/*
 * Presents Qt's clipboard as numbered Windows-style formats, translating between numbers,
 * registered names and MIME types. Writes gather in a pending QMimeData, which the outermost Close
 * hands to Qt as one content; reads look at the pending data first and at the system clipboard
 * otherwise. Each write or stream read opens and closes for itself, so it works alone or nested in
 * a caller's Open. The name registry is shared by the whole process and guarded by its own mutex,
 * while the open count and the flags of the clipboard object have no lock.
 */
#include "lib/text/ui/vdClipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QStringList>
#include <cstring>
#include <mutex>
#include <vector>

#include "lib/common/vdStreams.h"
#include "platform/CodePage.h"

namespace vd {
namespace {

constexpr uint32_t kFirstRegistered = 0xC000;
const QString kWindowsMime = QStringLiteral("application/x-qt-windows-mime;value=\"%1\"");

struct FormatRegistry {
  std::mutex lock;
  // A name's index plus 0xC000 is its number, so names are only appended; removing or reordering
  // them would change numbers already given out. "Rich Text Format" at index 2 is 0xC002.
  std::vector<QString> names;

  FormatRegistry() {
    for (const char* name :
         {"text/html", "HTML Format", "Rich Text Format", "Vendalore RichMemo Format", "Vendalore BiDi Text"})
      names.push_back(QString::fromLatin1(name));
  }
};

FormatRegistry& registry() {
  // Built on first use, and by the language's rules only once, even when several threads arrive
  // together.
  static FormatRegistry instance;
  return instance;
}

QString qstringOf(std::u16string_view text) {
  return QString(reinterpret_cast<const QChar*>(text.data()), static_cast<qsizetype>(text.size()));
}

std::u16string fromQString(const QString& text) {
  return std::u16string(reinterpret_cast<const char16_t*>(text.utf16()), static_cast<size_t>(text.size()));
}

QByteArray utf16Bytes(const QString& text) {
  QByteArray bytes(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
  // The two zero bytes are the UTF-16 terminator: "ab" becomes 6 bytes.
  bytes.append(2, '\0');
  return bytes;
}

// UTF-16 bytes up to the first NUL character.
QString textFromUtf16(const char* data, int64_t size) {
  std::u16string text;
  // The bound skips an odd last byte: of 5 bytes, the pairs at 0 and 2 are read. memcpy is used
  // because the data need not be aligned for char16_t.
  for (int64_t i = 0; i + 1 < size; i += 2) {
    char16_t c;
    std::memcpy(&c, data + i, 2);
    if (c == 0) break;
    text += c;
  }
  return qstringOf(text);
}

// The format of a MIME type found on the clipboard: Qt's named Windows formats and other MIME types are
// registered under their names.
uint32_t formatOfMime(const QString& mime) {
  const QString windowsPrefix = QStringLiteral("application/x-qt-windows-mime;value=\"");
  if (mime.startsWith(windowsPrefix) && mime.endsWith(u'"')) {
    // Cuts the prefix and the closing quote. A value of "Rich Text Format" gives 0xC002 through
    // the registry, while "#8" is the number 8 itself, the reverse of ClipboardFormatMimeType.
    const QString name = mime.mid(windowsPrefix.size(), mime.size() - windowsPrefix.size() - 1);
    if (name.startsWith(u'#')) return name.mid(1).toUInt();
    return RegisterClipboardFormat(fromQString(name));
  }
  // An unknown name is added here, so merely listing the clipboard's formats can extend the
  // registry.
  return RegisterClipboardFormat(fromQString(mime));
}

}  // namespace

uint32_t RegisterClipboardFormat(std::u16string_view name) {
  if (name.empty()) return 0;
  const QString wanted = qstringOf(name);
  FormatRegistry& r = registry();
  // Search and append share one lock; otherwise two threads could both miss a name and register it
  // under two numbers.
  std::lock_guard guard(r.lock);
  for (size_t i = 0; i < r.names.size(); ++i)
    if (r.names[i].compare(wanted, Qt::CaseInsensitive) == 0) return kFirstRegistered + static_cast<uint32_t>(i);
  r.names.push_back(wanted);
  return kFirstRegistered + static_cast<uint32_t>(r.names.size() - 1);
}

std::u16string GetClipboardFormatRegisteredName(uint32_t format) {
  FormatRegistry& r = registry();
  std::lock_guard guard(r.lock);
  if (format < kFirstRegistered || format - kFirstRegistered >= r.names.size()) return {};
  // Answers a copy made under the lock, since a later registration may move the vector's strings.
  return fromQString(r.names[format - kFirstRegistered]);
}

uint32_t HtmlTextClipboardFormat() {
  static const uint32_t format = RegisterClipboardFormat(u"text/html");
  return format;
}

QString ClipboardFormatMimeType(uint32_t format) {
  if (format == CF_TEXT || format == CF_UNICODETEXT) return QStringLiteral("text/plain");
  const std::u16string name = GetClipboardFormatRegisteredName(format);
  // Covers standard formats and unregistered numbers alike: CF_DIB travels under the value "#8".
  if (name.empty()) return kWindowsMime.arg(QStringLiteral("#%1").arg(format));
  const QString qname = qstringOf(name);
  // A slash and no space mark a MIME type: "text/html" stays as it is, "HTML Format" gets the
  // Windows form.
  if (qname.contains(u'/') && !qname.contains(u' ')) return qname;
  return kWindowsMime.arg(qname);
}

bool IsFormatInFormatsArray(uint32_t format, std::span<const uint32_t> formats) {
  for (uint32_t f : formats)
    if (f == format) return true;
  return false;
}

// Defined here, where QMimeData is a complete type; the unique_ptr member cannot delete it in the
// header, which only declares the class.
TvdClipboard::TvdClipboard() = default;
TvdClipboard::~TvdClipboard() = default;

bool TvdClipboard::Open() {
  // Nested calls reset this too, so LastError speaks for the latest operation; over several
  // writes, the returned flags have to be combined.
  LastError = errNone;
  if (openCount_ == 0) {
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()) || !QGuiApplication::clipboard()) {
      LastError = errOpen;
      return false;
    }
    // A new outermost session starts with nothing gathered, so its first write empties the old
    // content.
    emptied_ = false;
    unicodeWritten_ = false;
    pending_.reset();
  }
  ++openCount_;
  return true;
}

void TvdClipboard::Close() {
  if (openCount_ == 0) return;
  if (--openCount_ > 0) return;
  // Qt takes ownership of the released object. A session that only read has nothing pending and
  // leaves the clipboard as it is.
  if (pending_) QGuiApplication::clipboard()->setMimeData(pending_.release());
}

bool TvdClipboard::Clear() {
  if (!Open()) return false;
  // Inside an outer Open this drops the formats gathered so far; alone, the Close below publishes
  // the empty content at once. The Unicode flag goes with the text it described.
  pending_ = std::make_unique<QMimeData>();
  unicodeWritten_ = false;
  Close();
  return true;
}

void TvdClipboard::Adding() {
  // Runs before each store but empties only once per session, so a second format joins the first
  // instead of replacing it.
  if (openCount_ > 0 && !emptied_) {
    Clear();
    emptied_ = true;
  }
}

const QMimeData* TvdClipboard::source() const {
  // Within a writing session, reads see what has been gathered, not what the system clipboard
  // still holds.
  if (pending_) return pending_.get();
  if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return nullptr;
  QClipboard* clipboard = QGuiApplication::clipboard();
  return clipboard ? clipboard->mimeData() : nullptr;
}

QMimeData& TvdClipboard::pending() {
  if (!pending_) pending_ = std::make_unique<QMimeData>();
  return *pending_;
}

bool TvdClipboard::HasFormat(uint32_t format) const {
  const QMimeData* data = source();
  if (!data || format == 0) return false;
  // Both text formats are served from one slot, so they are available together or not at all.
  if (format == CF_TEXT || format == CF_UNICODETEXT) return data->hasText();
  return data->hasFormat(ClipboardFormatMimeType(format));
}

uint32_t TvdClipboard::GetPreferredFormat(std::span<const uint32_t> preferred,
                                          std::span<const uint32_t> further) const {
  uint32_t result = 0;
  for (uint32_t f : preferred)
    if (HasFormat(f)) {
      result = f;
      break;
    }
  if (result == 0)
    for (uint32_t f : further)
      if (HasFormat(f) && !IsFormatInFormatsArray(f, preferred)) {
        result = f;
        break;
      }
  // The wider format is answered even when the caller listed only CF_TEXT, so a caller must be
  // ready for a format it did not name.
  if (result == CF_TEXT && HasFormat(CF_UNICODETEXT)) result = CF_UNICODETEXT;
  return result;
}

std::u16string TvdClipboard::GetFormatName(uint32_t format) const {
  if (format == CF_TEXT) return u"Unformatted Text";
  if (format == CF_UNICODETEXT) return u"Unformatted Unicode Text";
  std::u16string name = GetClipboardFormatRegisteredName(format);
  if (name.size() > 1024) name.resize(1024);
  return name;
}

int TvdClipboard::GetFormatCount() {
  // Both 0 past the end and -1 for a failed open stop the loop. The list is rebuilt at each step.
  int count = 0;
  while (GetFormats(count) > 0) ++count;
  return count;
}

int64_t TvdClipboard::GetFormats(int index) {
  if (!Open()) return -1;
  std::vector<uint32_t> formats;
  if (const QMimeData* data = source()) {
    // Plain text counts as two formats, so its MIME type is skipped below. With "text/plain" and
    // "text/html" present, places 0 to 2 give 13, 1 and 0xC000, and place 3 gives 0.
    if (data->hasText()) formats.insert(formats.end(), {CF_UNICODETEXT, CF_TEXT});
    for (const QString& mime : data->formats())
      if (mime != QStringLiteral("text/plain")) formats.push_back(formatOfMime(mime));
  }
  Close();
  return index >= 0 && static_cast<size_t>(index) < formats.size() ? formats[index] : 0;
}

bool TvdClipboard::store(uint32_t format, const char* data, int64_t size) {
  QMimeData& target = pending();
  if (format == CF_UNICODETEXT) {
    target.setText(textFromUtf16(data, size));
    unicodeWritten_ = true;
  } else if (format == CF_TEXT) {
    // The plain text slot holds the Unicode text when both are written.
    if (!unicodeWritten_) {
      const std::string_view bytes(data, static_cast<size_t>(size));
      // Cuts at the first NUL, which SetAsText includes in its byte count; without one, find gives
      // npos and substr keeps the whole text.
      target.setText(qstringOf(platform::toWide(bytes.substr(0, bytes.find('\0')))));
    }
  } else if (format == HtmlTextClipboardFormat()) {
    target.setHtml(textFromUtf16(data, size));
  } else {
    target.setData(ClipboardFormatMimeType(format), QByteArray(data, static_cast<qsizetype>(size)));
  }
  return true;
}

bool TvdClipboard::SetBuffer(uint32_t format, const void* data, int64_t size) {
  if (!Open()) return false;
  bool ok = true;
  // Refused before Adding, so a bad argument does not empty the clipboard. Size 0 with null data
  // is accepted.
  if (size < 0 || (size > 0 && !data) || format == 0) {
    LastError = errTransfer;
    ok = false;
  } else {
    try {
      Adding();
      ok = store(format, static_cast<const char*>(data), size);
    } catch (const std::bad_alloc&) {
      LastError = errMemory;
      ok = false;
    } catch (...) {
      // A write that did not happen is reported as a failure.
      LastError = errTransfer;
      ok = false;
    }
  }
  // Reached after the caught exceptions too; otherwise the open count would stay raised and the
  // outermost Close would never publish.
  Close();
  return ok;
}

bool TvdClipboard::GetAsStream(uint32_t format, TStream* stream, bool clearFirst, int64_t& size) {
  size = -1;
  if (!stream) return false;
  // Clearing applies to memory streams only; any other stream is written from its current
  // position.
  if (clearFirst)
    if (auto* memory = dynamic_cast<TMemoryStream*>(stream)) memory->Clear();
  if (!Open()) return false;
  bool result = true;
  // Set after Open, which resets it, and cleared again once the data is written; a missing format
  // therefore leaves errTransfer.
  LastError = errTransfer;
  const QMimeData* data = source();
  if (data && HasFormat(format)) {
    QByteArray bytes;
    if (format == CF_UNICODETEXT) {
      bytes = utf16Bytes(data->text());
    } else if (format == CF_TEXT) {
      bytes = QByteArray::fromStdString(platform::fromWide(fromQString(data->text())));
      bytes.append('\0');
    } else if (format == HtmlTextClipboardFormat()) {
      bytes = utf16Bytes(data->html());
    } else {
      bytes = data->data(ClipboardFormatMimeType(format));
    }
    try {
      // The position is put back after writing, so the caller can read the data from there.
      const int64_t position = stream->Position();
      size = bytes.size();
      stream->WriteBuffer(bytes.constData(), bytes.size());
      stream->SetPosition(position);
      LastError = errNone;
    } catch (...) {
      result = false;
    }
  }
  Close();
  return result;
}

// The added 1 counts the terminator that c_str() guarantees: "ab" passes 3 bytes.
bool TvdClipboard::SetAsText(const std::string& text) { return SetBuffer(CF_TEXT, text.c_str(), text.size() + 1); }

bool TvdClipboard::SetAsWideText(const std::u16string& text) {
  return SetBuffer(CF_UNICODETEXT, text.c_str(), 2 * static_cast<int64_t>(text.size()) + 2);
}

bool TvdClipboard::GetAsText(uint32_t format, std::string& text, std::u16string& wide) {
  text.clear();
  wide.clear();
  // GetAsStream answers true for a missing format, so the absence is turned into false here.
  if (!HasFormat(format)) return false;
  TMemoryStream stream;
  int64_t size = -1;
  const bool result = GetAsStream(format, &stream, true, size);
  if (result && size > 0) {
    const auto* bytes = static_cast<const char*>(stream.Memory());
    if (format == CF_UNICODETEXT || format == HtmlTextClipboardFormat()) {
      wide.resize(static_cast<size_t>(size / 2));
      std::memcpy(wide.data(), bytes, wide.size() * 2);
      // Without a NUL, find gives npos and the minimum keeps the full length; the characters a, b,
      // NUL are cut to 2.
      wide.resize(std::min(wide.size(), wide.find(u'\0')));
    } else {
      text.assign(bytes, static_cast<size_t>(size));
      text.resize(std::min(text.size(), text.find('\0')));
    }
  }
  return result;
}

TvdClipboard& Clipboard() {
  static TvdClipboard instance;
  return instance;
}

}  // namespace vd
