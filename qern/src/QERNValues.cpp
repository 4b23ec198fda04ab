/*
 * Converts text between UTF-16, the system code page and the marked wide form, packs bytes into
 * length-prefixed blobs, and looks up names in separator-delimited text. The TQERNTextEncoding
 * argument decides whether a leading 0xFF is read as the wide mark or as an ordinary code-page
 * character. Blob readers go through QERNBlobLength, which checks the stated size before a payload
 * is touched. Lookups search lower-cased copies but cut the result from the original text. Shared
 * state is limited to the conversion counter and the cached case tables.
 */
#include "qern/src/QERNValues.h"

#include <array>
#include <atomic>
#include <map>
#include <mutex>

#include "lib/common/vdDebugMode.h"
#include "lib/common/vdStrUtils.h"
#include "platform/CodePage.h"
#include "qern/src/QERNExceptions.h"

namespace vd {

namespace {

std::atomic<std::int64_t> incorrectConversions{0};

// Lower case byte by byte in the system code page: a byte whose lower-case letter is one byte of the same
// code page maps to it, every other byte to itself. One table per code page, made on first use.
const std::array<char, 256>& lowerCaseTable() {
  static std::mutex lock;
  // A map keeps its elements in place when others are added and nothing is erased here, so the
  // returned reference stays valid after the lock is released.
  static std::map<unsigned, std::array<char, 256>> tables;
  const unsigned codePage = platform::systemCodePage();
  std::lock_guard guard(lock);
  auto found = tables.find(codePage);
  if (found != tables.end()) return found->second;
  std::array<char, 256> table{};
  for (int byte = 0; byte < 256; ++byte) {
    table[byte] = static_cast<char>(byte);
    if (byte < 128) {
      if (byte >= 'A' && byte <= 'Z') table[byte] = static_cast<char>(byte - 'A' + 'a');
      continue;
    }
    const std::u16string wide = platform::toWide(std::string(1, static_cast<char>(byte)), codePage);
    // A byte that does not widen to exactly one unit, such as the lead byte of a double-byte
    // character, keeps its own value.
    if (wide.size() != 1) continue;
    bool usedDefault = false;
    const std::string back = platform::fromWide(std::u16string(1, WideLoCase(wide[0])), codePage, &usedDefault);
    // In code page 1252, 0xC4 widens to U+00C4, lowers to U+00E4 and is stored as 0xE4. A
    // lower-case letter the code page lacks sets usedDefault, and the byte stays as it is.
    if (!usedDefault && back.size() == 1) table[byte] = back[0];
  }
  return tables.emplace(codePage, table).first->second;
}

std::string lowerA(std::string_view text) {
  const std::array<char, 256>& table = lowerCaseTable();
  std::string lower(text);
  // The cast matters where char is signed: byte 0xC4 would otherwise give a negative index.
  for (char& c : lower) c = table[static_cast<unsigned char>(c)];
  return lower;
}

std::u16string lowerW(std::u16string_view text) {
  std::u16string lower(text);
  for (char16_t& c : lower) c = WideLoCase(c);
  return lower;
}

// The lookup on lower-cased copies; the value is taken from the original text at the same place (both
// lower-case mappings keep every character's position).
template <class Char>
std::basic_string<Char> dynamicValue(std::basic_string_view<Char> text, std::basic_string_view<Char> lowerText,
                                     std::basic_string_view<Char> lowerName,
                                     std::basic_string_view<Char> defaultValue) {
  const Char separator = Char(kQERNDynamicSeparator);
  std::basic_string<Char> key(lowerName);
  key += separator;
  size_t start;
  if (lowerText.substr(0, key.size()) == key) {
    start = key.size();
  } else {
    // The separator in front stops "age" from matching inside "Page". With | for the separator,
    // "Name|Smith|Age|40|" and "age" find "|age|" at 10, so start is 15, end is 17 and the result
    // is "40".
    const std::basic_string<Char> inner = separator + key;
    const size_t found = lowerText.find(inner);
    if (found == lowerText.npos) return std::basic_string<Char>(defaultValue);
    start = found + inner.size();
  }
  // An empty value that has its closing separator is returned as empty, not replaced by the
  // default.
  const size_t end = text.find(separator, start);
  if (end == text.npos) return std::basic_string<Char>(defaultValue);
  return std::basic_string<Char>(text.substr(start, end - start));
}

std::uint64_t readLittleEndian(std::span<const std::uint8_t> bytes) {
  std::uint64_t value = 0;
  // Goes from the last byte to the first: 2C 01 gives 0x01, then 0x012C, which is 300.
  for (size_t i = bytes.size(); i > 0; --i) value = value << 8 | bytes[i - 1];
  return value;
}

// The payload of a blob after its header is checked against the bytes.
std::span<const std::uint8_t> blobPayload(std::span<const std::uint8_t> blob) {
  size_t headerSize = 0;
  const std::uint64_t length = QERNBlobLength(blob, headerSize);
  // Bytes beyond the stated length are left out without an error.
  return blob.subspan(headerSize, static_cast<size_t>(length));
}

TQERNBlob makeBlob(const void* data, std::uint64_t length) {
  TQERNBlob blob = QERNBlobHeader(length);
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  blob.insert(blob.end(), bytes, bytes + length);
  return blob;
}

}  // namespace

// ---- Text encoding and the wide form --------------------------------------------------------------------

bool isQERNNul(std::string_view value) { return value.size() == 1 && value[0] == '\0'; }

bool isQERNWide(std::string_view value) { return !value.empty() && value[0] == kQERNWideMark; }

std::string encodeQERNWide(std::u16string_view text) {
  std::string value;
  value.reserve(text.size() * 2 + 1);
  // Mark plus two bytes per unit always makes an odd size, which decodeQERNWide relies on. U+00E9
  // becomes FF E9 00; a surrogate pair is simply two units.
  value += kQERNWideMark;
  for (const char16_t c : text) {
    value += static_cast<char>(c & 0xFF);
    value += static_cast<char>(c >> 8);
  }
  return value;
}

bool decodeQERNWide(std::string_view value, std::u16string& text) {
  // On false the output text is left untouched. A lone mark is valid and decodes to empty text.
  if (!isQERNWide(value) || value.size() % 2 == 0) return false;
  text.resize((value.size() - 1) / 2);
  for (size_t i = 0; i < text.size(); ++i) {
    // Without the unsigned casts a low byte such as 0xE9 could sign-extend and spoil the high
    // half.
    text[i] = static_cast<char16_t>(static_cast<unsigned char>(value[1 + 2 * i]) |
                                    static_cast<unsigned char>(value[2 + 2 * i]) << 8);
  }
  return true;
}

void QERNReportIncorrectConvertOfUTF() {
  if (isDebugMode()) incorrectConversions.fetch_add(1);
}

std::int64_t QERNIncorrectConvertCount() { return incorrectConversions.load(); }

std::string WideToQERNWideDirect(TQERNTextEncoding encoding, std::u16string_view text) {
  if (!encoding.utf8) return platform::fromWide(text);
  if (!text.empty() && text[0] == u'\u02D9') {
    QERNReportIncorrectConvertOfUTF();
    return platform::fromWide(text);
  }
  // Plain ASCII is encoded as well, unlike in WideToQERNWide: "ab" becomes FF 61 00 62 00.
  return encodeQERNWide(text);
}

std::string WideToQERNWide(TQERNTextEncoding encoding, std::u16string_view text) {
  // U+00FF is itself above 127, so without the first test such a text would be put into the wide
  // form a second time.
  if ((!text.empty() && text[0] == u'\u00FF') || !hasWideStringChar(encoding, text)) return platform::fromWide(text);
  return WideToQERNWideDirect(encoding, text);
}

std::u16string QERNWideToWide(std::string_view value, bool nulAsNul) {
  // Tested first, since the general path would widen the NUL string to a character 0 even when
  // nulAsNul is false.
  if (isQERNNul(value)) return nulAsNul ? kQERNNulStringW : std::u16string();
  std::u16string text;
  if (decodeQERNWide(value, text)) return text;
  return platform::toWide(value);
}

bool hasWideStringChar(TQERNTextEncoding encoding, std::u16string_view text) {
  if (!encoding.utf8) return false;
  for (const char16_t c : text) {
    if (c > 127) return true;
  }
  return false;
}

bool hasWideStringChar(TQERNTextEncoding encoding, std::string_view text) {
  if (!encoding.utf8) return false;
  for (const char c : text) {
    if (static_cast<unsigned char>(c) > 127) return true;
  }
  return false;
}

std::string QERNValueToAnsi(TQERNTextEncoding encoding, std::string_view value) {
  std::u16string text;
  // For a code-page connection a leading 0xFF is just a character, so the value passes through
  // unchanged.
  if (encoding.utf8 && decodeQERNWide(value, text)) {
    QERNReportIncorrectConvertOfUTF();
    return platform::fromWide(text);
  }
  return std::string(value);
}

std::u16string QERNValueToWide(TQERNTextEncoding encoding, std::string_view value) {
  std::u16string text;
  if (encoding.utf8 && decodeQERNWide(value, text)) return text;
  return platform::toWide(value);
}

// ---- Blobs ----------------------------------------------------------------------------------------------

std::vector<std::uint8_t> QERNBlobHeader(std::uint64_t length) {
  // 254 and 255 announce longer headers, so 253 is the largest one-byte length. A length of 300
  // gives FE 2C 01, and 65,535 already needs five bytes.
  if (length < 254) return {static_cast<std::uint8_t>(length)};
  if (length <= 65534) {
    return {254, static_cast<std::uint8_t>(length & 0xFF), static_cast<std::uint8_t>(length >> 8)};
  }
  // Must precede the shifts below: a larger length would lose its upper bits and state a wrong
  // size.
  if (length > kQERNBlobMaxLength) {
    throw QERNException("QERN: a value of " + std::to_string(length) + " bytes is too long for a blob");
  }
  return {255, static_cast<std::uint8_t>(length & 0xFF), static_cast<std::uint8_t>(length >> 8 & 0xFF),
          static_cast<std::uint8_t>(length >> 16 & 0xFF), static_cast<std::uint8_t>(length >> 24)};
}

std::uint64_t QERNBlobLength(std::span<const std::uint8_t> blob, std::size_t& headerSize) {
  if (blob.empty()) throw QERNException("QERN: a blob without header");
  switch (blob[0]) {
    case 254: headerSize = 3; break;
    case 255: headerSize = 5; break;
    default: headerSize = 1; break;
  }
  if (blob.size() < headerSize) throw QERNException("QERN: a blob's header is cut short");
  const std::uint64_t length = headerSize == 1 ? blob[0] : readLittleEndian(blob.subspan(1, headerSize - 1));
  // Subtracting cannot wrap because the header is known to fit. For FE 2C 01 followed by 299
  // bytes, 300 exceeds 302 - 3 and the blob is refused.
  if (length > blob.size() - headerSize) {
    throw QERNException("QERN: a blob states " + std::to_string(length) + " bytes but holds " +
                        std::to_string(blob.size() - headerSize));
  }
  return length;
}

TQERNBlob WideStringToPointer(std::u16string_view text) {
  // The header counts bytes, not characters: "ab" gives 04 61 00 62 00.
  const std::uint64_t bytes = std::uint64_t{text.size()} * 2;
  TQERNBlob blob = QERNBlobHeader(bytes);
  blob.reserve(blob.size() + bytes);
  for (const char16_t c : text) {
    blob.push_back(static_cast<std::uint8_t>(c & 0xFF));
    blob.push_back(static_cast<std::uint8_t>(c >> 8));
  }
  return blob;
}

std::u16string PointerToWideString(std::span<const std::uint8_t> blob) {
  const std::span<const std::uint8_t> payload = blobPayload(blob);
  if (payload.size() % 2 != 0) throw QERNException("QERN: a UTF-16 blob holds an odd number of bytes");
  std::u16string text(payload.size() / 2, u'\0');
  for (size_t i = 0; i < text.size(); ++i) {
    text[i] = static_cast<char16_t>(payload[2 * i] | payload[2 * i + 1] << 8);
  }
  return text;
}

// Copies the bytes as they are, so a wide-form value keeps its mark and PointerToQERNWide returns
// it unchanged.
TQERNBlob QERNWideToPointer(std::string_view value) { return makeBlob(value.data(), value.size()); }

std::string PointerToQERNWide(std::span<const std::uint8_t> blob) {
  const std::span<const std::uint8_t> payload = blobPayload(blob);
  return std::string(payload.begin(), payload.end());
}

// ---- Dynamic values -------------------------------------------------------------------------------------

std::string getDynamicValueQuickA(std::string_view text, std::string_view name, std::string_view defaultValue) {
  const std::string lowerText = lowerA(text);
  const std::string lowerName = lowerA(name);
  return dynamicValue<char>(text, lowerText, lowerName, defaultValue);
}

std::u16string getDynamicValueQuickW(std::u16string_view text, std::u16string_view name,
                                     std::u16string_view defaultValue) {
  const std::u16string lowerText = lowerW(text);
  const std::u16string lowerName = lowerW(name);
  return dynamicValue<char16_t>(text, lowerText, lowerName, defaultValue);
}

std::string getDynamicValueQuickU(TQERNTextEncoding encoding, std::string_view text, std::string_view name,
                                  std::string_view defaultValue) {
  // Searching wide-form bytes directly would go wrong, as 0x1E can be half of a unit, for example
  // in U+1E00.
  if (encoding.utf8 && (isQERNWide(text) || isQERNWide(defaultValue))) {
    const std::u16string value =
        getDynamicValueQuickW(QERNWideToWide(text, false), QERNWideToWide(name, false),
                              QERNWideToWide(defaultValue, false));
    // An empty result comes back as the lone mark, one byte long, not as an empty string.
    return encodeQERNWide(value);
  }
  return getDynamicValueQuickA(text, name, defaultValue);
}

}  // namespace vd
