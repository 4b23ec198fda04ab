#include "platform/CodePage.h"

#include <iterator>

#include <unicode/ucnv.h>
#include <unicode/ucnv_err.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vd::platform {
namespace {

constexpr unsigned kUtf16BigEndian = 1201;
constexpr char16_t kReplacement = 0xFFFD;

// ---- UTF-8 and UTF-16 without a converter ----
// The readers of wide text convert whole files and pages, most of them UTF-8 and mostly ASCII. These give
// the results of ICU's converters with the substitution callback (which the other pages go through),
// malformed input included, many times faster.

// Widens the ASCII bytes at s into o, 16 at a time, while 16 remain; stops on the first byte above 0x7F.
// Writes up to 16 units beyond what it takes, for which the caller leaves room.
inline void widenAscii(const unsigned char*& s, const unsigned char* end, char16_t*& o) {
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  while (end - s >= 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm_unpacklo_epi8(bytes, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 8), _mm_unpackhi_epi8(bytes, zero));
    const int high = _mm_movemask_epi8(bytes);
    if (high != 0) {
      const int ascii = __builtin_ctz(static_cast<unsigned>(high));
      s += ascii;
      o += ascii;
      return;
    }
    s += 16;
    o += 16;
  }
#else
  while (end - s >= 8) {
    uint64_t word;
    std::memcpy(&word, s, 8);
    if ((word & 0x8080808080808080ull) != 0) break;
    for (int i = 0; i < 8; ++i) o[i] = s[i];
    s += 8;
    o += 8;
  }
#endif
  while (s < end && *s < 0x80) *o++ = *s++;
}

// UTF-8 to UTF-16: every maximal subpart of an ill-formed sequence (the longest start of a well-formed
// sequence, or one byte) becomes one U+FFFD, as ICU's converter gives it. Decodes whole sequences that start
// before `stop` (a sequence may read on up to `end`), so that a text can be decoded in pieces; `o` needs
// room for one unit per byte taken plus 16. Advances `s` and `o`.
void decodeUtf8(const unsigned char*& s, const unsigned char* stop, const unsigned char* end, char16_t*& o) {
  while (s < stop) {
    widenAscii(s, stop, o);
    // Runs of non-ASCII (whole words of Greek, Hebrew, Cyrillic, CJK) stay in this loop; widenAscii is
    // asked again only where ASCII resumes.
    while (s < stop && *s >= 0x80) {
      const unsigned lead = *s;
      const size_t left = static_cast<size_t>(end - s);
      if (lead >= 0xC2 && lead <= 0xDF) {
        if (left >= 2 && (s[1] & 0xC0) == 0x80) {
          *o++ = static_cast<char16_t>((lead & 0x1F) << 6 | (s[1] & 0x3F));
          s += 2;
        } else {
          *o++ = kReplacement;
          s += 1;
        }
      } else if (lead >= 0xE0 && lead <= 0xEF) {
        // E0 needs A0-BF next (no overlong forms), ED 80-9F (no surrogates).
        const unsigned low = lead == 0xE0 ? 0xA0 : 0x80;
        const unsigned high = lead == 0xED ? 0x9F : 0xBF;
        if (left < 2 || s[1] < low || s[1] > high) {
          *o++ = kReplacement;
          s += 1;
        } else if (left < 3 || (s[2] & 0xC0) != 0x80) {
          *o++ = kReplacement;
          s += 2;
        } else {
          *o++ = static_cast<char16_t>((lead & 0x0F) << 12 | (s[1] & 0x3F) << 6 | (s[2] & 0x3F));
          s += 3;
        }
      } else if (lead >= 0xF0 && lead <= 0xF4) {
        // F0 needs 90-BF next (no overlong forms), F4 80-8F (nothing above U+10FFFF).
        const unsigned low = lead == 0xF0 ? 0x90 : 0x80;
        const unsigned high = lead == 0xF4 ? 0x8F : 0xBF;
        if (left < 2 || s[1] < low || s[1] > high) {
          *o++ = kReplacement;
          s += 1;
        } else if (left < 3 || (s[2] & 0xC0) != 0x80) {
          *o++ = kReplacement;
          s += 2;
        } else if (left < 4 || (s[3] & 0xC0) != 0x80) {
          *o++ = kReplacement;
          s += 3;
        } else {
          const uint32_t code = (lead & 0x07) << 18 | (s[1] & 0x3Fu) << 12 | (s[2] & 0x3Fu) << 6 | (s[3] & 0x3Fu);
          *o++ = static_cast<char16_t>(0xD7C0 + (code >> 10));
          *o++ = static_cast<char16_t>(0xDC00 | (code & 0x3FF));
          s += 4;
        }
      } else {
        // A trail byte without a lead, C0 and C1 (overlong forms) and F5-FF.
        *o++ = kReplacement;
        s += 1;
      }
    }
  }
}

// The whole text, decoded in pieces through a buffer on the stack and appended to a result whose memory is
// reserved but never filled first: writing the result once is what the conversion costs.
std::u16string decodeUtf8Text(std::string_view bytes) {
  constexpr size_t kPiece = 16384;
  std::u16string out;
  out.reserve(bytes.size());
  char16_t piece[kPiece + 32];
  const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
  const auto* const end = s + bytes.size();
  while (s < end) {
    char16_t* o = piece;
    decodeUtf8(s, s + std::min<size_t>(kPiece, static_cast<size_t>(end - s)), end, o);
    out.append(piece, static_cast<size_t>(o - piece));
  }
  if (out.size() < out.capacity() / 2) out.shrink_to_fit();
  return out;
}

bool isSurrogate(char16_t u) { return (u & 0xF800) == 0xD800; }
bool isLeadSurrogate(char16_t u) { return (u & 0xFC00) == 0xD800; }
bool isTrailSurrogate(char16_t u) { return (u & 0xFC00) == 0xDC00; }

// UTF-16 bytes in either order to UTF-16: a surrogate without its partner becomes U+FFFD, and so does an
// odd byte at the end (together with a lead surrogate right before it), as ICU's converters give it.
std::u16string decodeUtf16(std::string_view bytes, bool bigEndian) {
  const size_t units = bytes.size() / 2;
  std::u16string out(units, u'\0');
  char16_t* const o = out.data();
  const char* const in = bytes.data();
  const bool swap = bigEndian == (std::endian::native == std::endian::little);
  const auto unitAt = [&](size_t k) {
    uint16_t unit;
    std::memcpy(&unit, in + 2 * k, 2);
    return static_cast<char16_t>(swap ? __builtin_bswap16(unit) : unit);
  };
  // In blocks: units copied (swapped when the order differs) while looking for surrogates, in one loop the
  // compiler vectorises; only a block that holds some is looked at again, unit by unit.
  for (size_t i = 0; i < units;) {
    const size_t blockEnd = std::min(units, i + 64);
    bool any = false;
    for (size_t k = i; k < blockEnd; ++k) {
      const char16_t unit = unitAt(k);
      o[k] = unit;
      any |= isSurrogate(unit);
    }
    if (!any) {
      i = blockEnd;
      continue;
    }
    // The unit after the block may be a pair's trail: it is copied before it is looked at.
    if (blockEnd < units) o[blockEnd] = unitAt(blockEnd);
    while (i < blockEnd) {
      if (!isSurrogate(o[i])) {
        ++i;
      } else if (isLeadSurrogate(o[i]) && i + 1 < units && isTrailSurrogate(o[i + 1])) {
        i += 2;
      } else {
        o[i++] = kReplacement;
      }
    }
  }
  // A lead surrogate at the end has become U+FFFD; with an odd byte after it the two make one replacement.
  if (bytes.size() % 2 != 0 && (units == 0 || !isLeadSurrogate(unitAt(units - 1)))) out.push_back(kReplacement);
  return out;
}

std::atomic<unsigned> g_systemCodePage{1252};

struct ConverterCloser {
  void operator()(UConverter* c) const { ucnv_close(c); }
};
using Converter = std::unique_ptr<UConverter, ConverterCloser>;

// ICU knows the Windows pages as "windows-NNNN" (1250-1258, 874, 932, 936, 949, 950 ...) and the OEM and
// other IBM pages as "ibm-NNNN"/"cpNNNN".
Converter openConverter(unsigned codePage) {
  if (codePage == CP_ACP) codePage = g_systemCodePage.load();
  std::string names[4];
  if (codePage == CP_UTF8) {
    names[0] = "UTF-8";
  } else if (codePage == CP_UTF16) {
    names[0] = "UTF-16LE";
  } else {
    names[0] = "windows-" + std::to_string(codePage);
    names[1] = "cp" + std::to_string(codePage);
    names[2] = "ibm-" + std::to_string(codePage);
  }
  for (const auto& name : names) {
    if (name.empty()) break;
    UErrorCode status = U_ZERO_ERROR;
    UConverter* c = ucnv_open(name.c_str(), &status);
    if (U_SUCCESS(status) && c != nullptr) return Converter(c);
  }
  return nullptr;
}

// The converter of a code page for this thread, opened on its first use and kept: opening one costs more
// than converting a word, and callers such as the spelling checks convert word by word. Reset for a new
// text; the caller sets its callbacks each time.
UConverter* reusedConverter(unsigned codePage) {
  if (codePage == CP_ACP) codePage = g_systemCodePage.load();
  thread_local std::vector<std::pair<unsigned, Converter>> converters;
  for (auto& [page, conv] : converters) {
    if (page == codePage) {
      ucnv_reset(conv.get());
      return conv.get();
    }
  }
  Converter conv = openConverter(codePage);
  if (!conv) return nullptr;
  converters.emplace_back(codePage, std::move(conv));
  return converters.back().second.get();
}

}  // namespace

unsigned systemCodePage() { return g_systemCodePage.load(); }

bool setSystemCodePage(unsigned codePage) {
  if (codePage == CP_ACP || !isValidCodePage(codePage)) return false;
  g_systemCodePage.store(codePage);
  return true;
}

bool isValidCodePage(unsigned codePage) { return openConverter(codePage) != nullptr; }

std::u16string toWide(std::string_view bytes, unsigned codePage) {
  const unsigned page = codePage == CP_ACP ? g_systemCodePage.load() : codePage;
  if (page == CP_UTF8) {
    return decodeUtf8Text(bytes);
  }
  if (page == CP_UTF16 || page == kUtf16BigEndian) return decodeUtf16(bytes, page == kUtf16BigEndian);
  UConverter* const conv = bytes.empty() ? nullptr : reusedConverter(codePage);
  if (!conv) return {};
  UErrorCode status = U_ZERO_ERROR;
  ucnv_setToUCallBack(conv, UCNV_TO_U_CALLBACK_SUBSTITUTE, nullptr, nullptr, nullptr, &status);
  // Streamed in pieces, so that texts of any length convert (ICU's one-call forms count in 32 bits).
  std::u16string out;
  out.reserve(bytes.size());
  const char* source = bytes.data();
  const char* const sourceEnd = source + bytes.size();
  UChar piece[16384];
  for (;;) {
    UChar* target = piece;
    status = U_ZERO_ERROR;
    ucnv_toUnicode(conv, &target, piece + std::size(piece), &source, sourceEnd, nullptr, true, &status);
    out.append(piece, static_cast<size_t>(target - piece));
    if (status == U_BUFFER_OVERFLOW_ERROR) continue;
    if (U_FAILURE(status)) return {};
    return out;
  }
}

std::string fromWide(std::u16string_view text, unsigned codePage, bool* usedDefault) {
  if (usedDefault != nullptr) *usedDefault = false;
  UConverter* const conv = text.empty() ? nullptr : reusedConverter(codePage);
  if (!conv) return {};
  // Unmappable characters are replaced by '?', as WideCharToMultiByte does with its default character.
  // The substitution callback is told to use '?' and counts its calls through the context.
  struct Context {
    bool used = false;
  } context;
  UErrorCode status = U_ZERO_ERROR;
  ucnv_setSubstChars(conv, "?", 1, &status);
  status = U_ZERO_ERROR;
  UConverterFromUCallback oldAction = nullptr;
  const void* oldContext = nullptr;
  ucnv_setFromUCallBack(
      conv,
      [](const void* ctx, UConverterFromUnicodeArgs* args, const UChar* units, int32_t length, UChar32 cp,
         UConverterCallbackReason reason, UErrorCode* err) {
        if (reason <= UCNV_IRREGULAR) const_cast<Context*>(static_cast<const Context*>(ctx))->used = true;
        UCNV_FROM_U_CALLBACK_SUBSTITUTE(nullptr, args, units, length, cp, reason, err);
      },
      &context, &oldAction, &oldContext, &status);
  std::string out;
  out.reserve(text.size());
  const UChar* source = text.data();
  const UChar* const sourceEnd = source + text.size();
  char piece[16384];
  for (;;) {
    char* target = piece;
    status = U_ZERO_ERROR;
    ucnv_fromUnicode(conv, &target, piece + sizeof piece, &source, sourceEnd, nullptr, true, &status);
    out.append(piece, static_cast<size_t>(target - piece));
    if (status == U_BUFFER_OVERFLOW_ERROR) continue;
    if (U_FAILURE(status)) return {};
    break;
  }
  if (usedDefault != nullptr) *usedDefault = context.used;
  return out;
}

}  // namespace vd::platform
