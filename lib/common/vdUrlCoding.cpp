#include "lib/common/vdUrlCoding.h"

#include "lib/common/vdStrUtils.h"
#include "platform/CodePage.h"

#include <unicode/ustring.h>

#include <algorithm>
#include <cstdint>
#include <limits>

namespace vd {
namespace {

int hexDigitValue(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

TAnsiCharSet makeURLEscapeSet() {
  TAnsiCharSet set;
  for (int c = 0; c <= 32; ++c) set.set(static_cast<size_t>(c));
  for (unsigned char c : std::string_view("\"%<>\\`")) set.set(c);
  for (int c = 127; c <= 255; ++c) set.set(static_cast<size_t>(c));
  return set;
}

TAnsiCharSet makeURLValueEscapeSet() {
  TAnsiCharSet set;
  set.set();
  for (int c = 'A'; c <= 'Z'; ++c) set.reset(static_cast<size_t>(c));
  for (int c = 'a'; c <= 'z'; ++c) set.reset(static_cast<size_t>(c));
  for (int c = '0'; c <= '9'; ++c) set.reset(static_cast<size_t>(c));
  for (unsigned char c : std::string_view("-._~")) set.reset(c);
  return set;
}

// UTF-16 -> UTF-8; a lone surrogate becomes U+FFFD, as Windows' own conversion does.
std::string toUTF8(std::u16string_view text) {
  if (text.empty()) return {};
  // ICU takes 32-bit lengths; longer texts are converted in pieces that do not split a surrogate pair.
  constexpr size_t kPiece = 1u << 28;
  std::string out;
  for (size_t start = 0; start < text.size();) {
    size_t count = std::min(kPiece, text.size() - start);
    if (start + count < text.size() && U16_IS_LEAD(text[start + count - 1])) --count;
    const auto* src = reinterpret_cast<const UChar*>(text.data() + start);
    std::string piece(count * 3, '\0');
    int32_t written = 0;
    int32_t substitutions = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strToUTF8WithSub(piece.data(), static_cast<int32_t>(piece.size()), &written, src,
                       static_cast<int32_t>(count), 0xFFFD, &substitutions, &status);
    if (U_FAILURE(status)) return {};
    out.append(piece.data(), static_cast<size_t>(written));
    start += count;
  }
  return out;
}

// Strict UTF-8 -> UTF-16: false for any ill-formed sequence (overlong forms, surrogates, values above
// U+10FFFF, truncated sequences), so that the caller can fall back to the system code page.
bool fromUTF8Strict(std::string_view bytes, std::u16string& out) {
  out.clear();
  if (bytes.empty()) return true;
  if (bytes.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max() / 2)) return false;
  out.resize(bytes.size());  // UTF-16 never needs more units than UTF-8 has bytes
  int32_t written = 0;
  UErrorCode status = U_ZERO_ERROR;
  u_strFromUTF8WithSub(reinterpret_cast<UChar*>(out.data()), static_cast<int32_t>(out.size()), &written,
                       bytes.data(), static_cast<int32_t>(bytes.size()), U_SENTINEL, nullptr, &status);
  if (U_FAILURE(status)) {
    out.clear();
    return false;
  }
  out.resize(static_cast<size_t>(written));
  return true;
}

// The text as bytes, for texts known to hold only characters up to U+007E.
std::string narrowAscii(std::u16string_view text) {
  std::string bytes(text.size(), '\0');
  for (size_t i = 0; i < text.size(); ++i) bytes[i] = static_cast<char>(text[i]);
  return bytes;
}

bool hasCharAbove126(std::u16string_view text) {
  for (char16_t c : text)
    if (c > 126) return true;
  return false;
}

bool isAsciiAlpha(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }
bool isAsciiDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// The host of a URL: after "scheme://" or "//" (or from the start when the text has neither), up to the first
// "/", "?", "#" or "\", without user information, port and a trailing dot. Empty when the text has a scheme
// without an authority ("mailto:", "javascript:") or no host at all.
std::u16string_view hostOf(std::u16string_view url) {
  // Leading and trailing blanks and control characters are not part of a URL (browsers drop them too).
  while (!url.empty() && url.front() <= u' ') url.remove_prefix(1);
  while (!url.empty() && url.back() <= u' ') url.remove_suffix(1);

  bool hadScheme = false;
  size_t p = 0;
  if (!url.empty() && isAsciiAlpha(url[0])) {
    p = 1;
    while (p < url.size() &&
           (isAsciiAlpha(url[p]) || isAsciiDigit(url[p]) || url[p] == u'+' || url[p] == u'-' || url[p] == u'.'))
      ++p;
    if (url.substr(p, 3) == u"://") {
      url.remove_prefix(p + 3);
      hadScheme = true;
    }
  }
  if (!hadScheme && url.substr(0, 2) == u"//") {
    url.remove_prefix(2);
    hadScheme = true;
  }
  std::u16string_view authority = url.substr(0, url.find_first_of(u"/?#\\"));
  size_t at = authority.rfind(u'@');
  std::u16string_view host = at == std::u16string_view::npos ? authority : authority.substr(at + 1);
  if (!host.empty() && host.front() == u'[') {
    size_t close = host.find(u']');
    if (close == std::u16string_view::npos) return {};
    host = host.substr(0, close + 1);
  } else if (size_t colon = host.find(u':'); colon != std::u16string_view::npos) {
    // Without "//", "name:" followed by anything but a port number is a scheme, not a host.
    if (!hadScheme) {
      std::u16string_view port = host.substr(colon + 1);
      if (port.empty()) return {};
      for (char16_t c : port)
        if (!isAsciiDigit(c)) return {};
    }
    host = host.substr(0, colon);
  }
  while (!host.empty() && host.back() == u'.') host.remove_suffix(1);
  return host;
}

}  // namespace

const TAnsiCharSet& URLEscapeSet() {
  static const TAnsiCharSet set = makeURLEscapeSet();
  return set;
}

const TAnsiCharSet& URLValueEscapeSet() {
  static const TAnsiCharSet set = makeURLValueEscapeSet();
  return set;
}

int AnsiCharToHex(unsigned char value, char* output, char prefix, bool twoDigits) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  int written = 0;
  if (prefix != 0) output[written++] = prefix;
  if (twoDigits || value > 15) output[written++] = kDigits[value >> 4];
  output[written++] = kDigits[value & 15];
  return written;
}

std::string EncodeTripletA(std::string_view text, char escapeChar, const TAnsiCharSet& escapeSet) {
  std::string out(text.size() * 3, '\0');
  size_t length = 0;
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    if (escapeSet.test(byte))
      length += static_cast<size_t>(AnsiCharToHex(byte, out.data() + length, escapeChar, true));
    else
      out[length++] = c;
  }
  out.resize(length);
  return out;
}

std::string DecodeTripletA(std::string_view text, char escapeChar) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == escapeChar && i + 2 < text.size()) {
      int high = hexDigitValue(static_cast<unsigned char>(text[i + 1]));
      int low = hexDigitValue(static_cast<unsigned char>(text[i + 2]));
      if (high >= 0 && low >= 0) {
        out.push_back(static_cast<char>(high * 16 + low));
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

std::string URLEncodeA(std::string_view text) { return EncodeTripletA(text, '%', URLEscapeSet()); }

std::string URLEncodeW(std::u16string_view text) {
  // An address of plain ASCII that needs no escape (most of them) comes out as it stands.
  const TAnsiCharSet& escape = URLEscapeSet();
  if (std::all_of(text.begin(), text.end(), [&escape](char16_t c) { return c < 0x80 && !escape.test(c); }))
    return std::string(text.begin(), text.end());
  return URLEncodeA(toUTF8(text));
}

std::string URLEncodeValueA(std::string_view text) { return EncodeTripletA(text, '%', URLValueEscapeSet()); }

std::string URLEncodeValueW(std::u16string_view text) { return URLEncodeValueA(toUTF8(text)); }

std::string URLDecodeA(std::string_view text) { return DecodeTripletA(text, '%'); }

std::u16string URLDecodeW(std::string_view text) {
  std::string bytes = URLDecodeA(text);
  std::u16string decoded;
  if (fromUTF8Strict(bytes, decoded) && !decoded.empty()) return decoded;
  return platform::toWide(bytes);
}

std::u16string URLDecodeWSafe(std::u16string_view text) {
  if (hasCharAbove126(text)) return std::u16string(text);
  return URLDecodeW(narrowAscii(text));
}

bool IsURLEncodedW(std::u16string_view text) {
  if (hasCharAbove126(text) || text.find(u'%') == std::u16string_view::npos) return false;
  std::u16string decoded;
  return fromUTF8Strict(URLDecodeA(narrowAscii(text)), decoded) && !decoded.empty();
}

bool IsBaseURLInWhiteList(std::u16string_view url, const std::vector<std::u16string>& whiteList) {
  if (url.empty()) return false;
  std::u16string_view host = hostOf(url);
  if (host.empty()) return false;
  for (const std::u16string& item : whiteList) {
    if (item.size() < 2) continue;
    std::u16string_view entry = item;
    if (entry.front() == u'.') entry.remove_prefix(1);
    if (entry.empty() || entry.size() > host.size()) continue;
    // The entry is the host itself or one of its parent domains: "youtube.com" allows "www.youtube.com",
    // never "notyoutube.com".
    size_t start = host.size() - entry.size();
    if (start > 0 && host[start - 1] != u'.') continue;
    if (WideSameText(host.substr(start), entry)) return true;
  }
  return false;
}

}  // namespace vd
