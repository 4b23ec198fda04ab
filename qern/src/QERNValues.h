// How the framework carries text: 8-bit strings throughout, with Unicode text in the framework's wide form
// (a leading byte 0xFF, then UTF-16 code units low byte first) for a server that speaks UTF-8; the NUL string
// (one character 0) as the null value; length-prefixed blobs in which name/value lists keep their second
// values; and the dynamic-values text (names and values each followed by character 30).
//
// Decoders of blobs and of the wide form read outside bytes: they check sizes before they allocate and raise
// QERNException for a header that promises more than the bytes hold, never reading past them.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vd {

// ---- Text encoding and the wide form --------------------------------------------------------------------

// How one server carries text, as its hello announced ("serverDefaultCodePage"). UTF-8: text travels as
// UTF-8 and non-ASCII text lives in the program in the wide form. The code page: all text is converted
// with the system code page. It belongs to the connection to that server (TQERNConnector::textEncoding),
// which hands it to whatever encodes or decodes that server's values, so that two connections to servers
// that differ never read one another's text with the wrong encoding.
struct TQERNTextEncoding {
  bool utf8 = false;
};
inline constexpr TQERNTextEncoding kQERNCodePageText{false};
inline constexpr TQERNTextEncoding kQERNUTF8Text{true};

inline constexpr char kQERNWideMark = '\xFF';
// The framework's null value and its UTF-16 counterpart.
inline const std::string kQERNNulString(1, '\0');
inline const std::u16string kQERNNulStringW(1, u'\0');

bool isQERNNul(std::string_view value);
// Non-empty and the first byte is 0xFF.
bool isQERNWide(std::string_view value);

// Code page: converted with the system code page. UTF-8: a text beginning with U+02D9 (a wide-form string
// that was widened in the Central European code page) is counted as an incorrect conversion and converted
// with the code page; any other text becomes the wide form.
std::string WideToQERNWideDirect(TQERNTextEncoding encoding, std::u16string_view text);
// Converted with the code page when it begins with U+00FF (a wide-form string widened in the Western code
// page), when the encoding is the code page or when it has no character above 127; else
// WideToQERNWideDirect.
std::string WideToQERNWide(TQERNTextEncoding encoding, std::u16string_view text);
// The NUL string gives the wide NUL string when nulAsNul is set, else empty; the wide form is decoded;
// anything else is widened with the code page. A value that begins with 0xFF but has an odd number of
// bytes after it is no wide form and is widened with the code page, so that nothing of it is lost.
std::u16string QERNWideToWide(std::string_view value, bool nulAsNul = true);
// The encoding is UTF-8 and some character is above 127 (some byte is 128 or more).
bool hasWideStringChar(TQERNTextEncoding encoding, std::u16string_view text);
bool hasWideStringChar(TQERNTextEncoding encoding, std::string_view text);
// UTF-8 and wide form: counted as an incorrect conversion, decoded and converted with the code page. Else
// unchanged.
std::string QERNValueToAnsi(TQERNTextEncoding encoding, std::string_view value);
// UTF-8 and wide form: decoded. Else widened with the code page.
std::u16string QERNValueToWide(TQERNTextEncoding encoding, std::string_view value);

// The wide form of the text, whatever the encoding.
std::string encodeQERNWide(std::u16string_view text);
// The code units of a wide-form value (isQERNWide and an odd length); false for anything else.
bool decodeQERNWide(std::string_view value, std::u16string& text);

// Counts one lossy conversion in debug mode; nothing otherwise.
void QERNReportIncorrectConvertOfUTF();
std::int64_t QERNIncorrectConvertCount();

// ---- Blobs ----------------------------------------------------------------------------------------------

// A length-prefixed byte block: header, then the bytes. The header is one byte n for n below 254; the byte
// 254 and n as 2 bytes (low byte first) up to 65,534; above that the byte 255 and n as 4 bytes.
using TQERNBlob = std::vector<std::uint8_t>;

// The largest byte count a blob header can state.
inline constexpr std::uint64_t kQERNBlobMaxLength = 0xFFFFFFFFu;

// The header for n bytes; raises QERNException when n is over kQERNBlobMaxLength (never cut).
std::vector<std::uint8_t> QERNBlobHeader(std::uint64_t length);
// Reads the header: the byte count it states and the header's own size. Raises QERNException when the
// bytes are too short for the header or for the count it states.
std::uint64_t QERNBlobLength(std::span<const std::uint8_t> blob, std::size_t& headerSize);

// UTF-16 blobs hold 2 bytes per character (low byte first), their length counting bytes.
TQERNBlob WideStringToPointer(std::u16string_view text);
// Raises QERNException for a damaged blob or an odd byte count.
std::u16string PointerToWideString(std::span<const std::uint8_t> blob);
// 8-bit blobs hold the string's bytes.
TQERNBlob QERNWideToPointer(std::string_view value);
std::string PointerToQERNWide(std::span<const std::uint8_t> blob);

// ---- Dynamic values -------------------------------------------------------------------------------------

inline constexpr char kQERNDynamicSeparator = '\x1E';

// The value of the name in a dynamic-values text, names compared without regard to case; the default when
// the name is absent or its value has no character 30 after it.
std::string getDynamicValueQuickA(std::string_view text, std::string_view name, std::string_view defaultValue);
std::u16string getDynamicValueQuickW(std::u16string_view text, std::u16string_view name,
                                     std::u16string_view defaultValue);
// UTF-8 and the text or the default in the wide form: both decoded, looked up in UTF-16 and the result
// given in the wide form. Else the 8-bit lookup.
std::string getDynamicValueQuickU(TQERNTextEncoding encoding, std::string_view text, std::string_view name,
                                  std::string_view defaultValue);

}  // namespace vd
