// The process's one clipboard object: every read and write of the clipboard goes through Clipboard(). It never
// raises for a clipboard that cannot be used; every operation answers a success flag and leaves LastError.
// Formats are Windows-style numbers: CF_TEXT and CF_UNICODETEXT are the plain text, names registered with
// RegisterClipboardFormat get stable numbers from 0xC000 and travel under their own MIME types.
#pragma once

#include <QString>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

class QMimeData;

namespace vd {

class TStream;

inline constexpr uint32_t CF_TEXT = 1;
inline constexpr uint32_t CF_BITMAP = 2;
inline constexpr uint32_t CF_METAFILEPICT = 3;
inline constexpr uint32_t CF_DIB = 8;
inline constexpr uint32_t CF_PALETTE = 9;
inline constexpr uint32_t CF_UNICODETEXT = 13;

// The number of a named format, the same for the same name (compared without regard to case) for the life
// of the process; 0 for an empty name. "text/html", "HTML Format", "Rich Text Format", "Vendalore RichMemo
// Format" and "Vendalore BiDi Text" are registered first, in this order, from 0xC000.
uint32_t RegisterClipboardFormat(std::u16string_view name);
// The registered name of a format; empty for a standard format.
std::u16string GetClipboardFormatRegisteredName(uint32_t format);
// The format of "text/html", whose texts are read as UTF-16.
uint32_t HtmlTextClipboardFormat();
// The MIME type a format travels under: "text/plain" for the two text formats, the name itself for a
// registered MIME type, otherwise Qt's form for named Windows formats.
QString ClipboardFormatMimeType(uint32_t format);

bool IsFormatInFormatsArray(uint32_t format, std::span<const uint32_t> formats);

class TvdClipboard {
 public:
  // LastError values.
  static constexpr uint16_t errNone = 0;
  static constexpr uint16_t errOpen = 1;      // no clipboard to open (no GUI application)
  static constexpr uint16_t errMemory = 2;    // the data could not be allocated
  static constexpr uint16_t errTransfer = 3;  // reading or writing the data failed

  TvdClipboard();
  ~TvdClipboard();
  TvdClipboard(const TvdClipboard&) = delete;
  TvdClipboard& operator=(const TvdClipboard&) = delete;

  // Nested: only the outermost Open and Close take and publish the clipboard's content; formats written in
  // between become one content, emptied before the first write.
  bool Open();
  void Close();
  // Opens, empties and closes; answers whether it could open.
  bool Clear();
  // While open and not yet emptied since the outermost Open: empties and marks it emptied.
  void Adding();

  bool HasFormat(uint32_t format) const;
  // The first available preferred format, else the first available further format that is not preferred;
  // CF_TEXT is answered as CF_UNICODETEXT when that is available; 0 when none.
  uint32_t GetPreferredFormat(std::span<const uint32_t> preferred, std::span<const uint32_t> further) const;
  // "Unformatted Text", "Unformatted Unicode Text", else the registered name (at most 1024 characters).
  std::u16string GetFormatName(uint32_t format) const;
  int GetFormatCount();
  // The format at a place of the enumeration; 0 past the end; -1 when the clipboard cannot be opened.
  int64_t GetFormats(int index);

  // Puts a copy of the bytes under the format.
  bool SetBuffer(uint32_t format, const void* data, int64_t size);
  // Appends the format's data at the stream's position and leaves the position at its start; size -1 when
  // the format is missing (then LastError is errTransfer and the answer still true).
  bool GetAsStream(uint32_t format, TStream* stream, bool clearFirst, int64_t& size);
  // CF_TEXT with its terminating NUL (one NUL byte for an empty string).
  bool SetAsText(const std::string& text);
  // CF_UNICODETEXT with its terminating NUL.
  bool SetAsWideText(const std::u16string& text);
  // CF_UNICODETEXT and "text/html" into `wide`, every other format into `text` as bytes; cut at the first
  // NUL. False when the format is not there.
  bool GetAsText(uint32_t format, std::string& text, std::u16string& wide);

  uint16_t LastError = errNone;

 private:
  const QMimeData* source() const;
  QMimeData& pending();
  bool store(uint32_t format, const char* data, int64_t size);

  int32_t openCount_ = 0;
  bool emptied_ = false;
  bool unicodeWritten_ = false;
  std::unique_ptr<QMimeData> pending_;
};

// The process-wide instance, created on first use.
TvdClipboard& Clipboard();

}  // namespace vd
