/*
 * Reads, writes and strips the reading order stored at the start of UTF-16 texts and turns texts
 * into display order. One scan, vdBiDiStringGetReadingOrderInternal, feeds the order queries, the
 * setter and the display code. Display order goes from orderLines through orderText to reorder,
 * which runs ICU on a text without its prefix; the lines are then joined and wrapped so that a
 * later scan recognises them as ordered. Interface direction and language support come from
 * vdLocale and settle what a text leaves open. The last functions convert text between keyboard
 * layouts through two parallel tables.
 */
#include "lib/text/vdBiDiString.h"

#include <unicode/ubidi.h>
#include <unicode/uchar.h>
#include <unicode/utf16.h>

#include <memory>
#include <vector>

#include "lib/common/vdLocale.h"

namespace vd {
namespace {

static_assert(kBiDiPrefixLeftToRight.size() == kBiDiPrefixRightToLeft.size(),
              "both full reading-order prefixes must have the same length");

bool isStrongLTR(UChar32 c) { return u_charDirection(c) == U_LEFT_TO_RIGHT; }
// Unicode gives Arabic letters a strong class of their own, so both right-to-left classes have to
// be tested.
bool isStrongRTL(UChar32 c) {
  const UCharDirection d = u_charDirection(c);
  return d == U_RIGHT_TO_LEFT || d == U_RIGHT_TO_LEFT_ARABIC;
}

// LRE to RLO is the closed range U+202A to U+202E, so RLE, PDF and LRO are covered too.
bool isDirectionControl(char16_t c) {
  return c == kBiDiLRM || c == kBiDiRLM || (c >= kBiDiLRE && c <= kBiDiRLO);
}

// A length of 0 or more is taken as given, without looking for a NUL; a negative one needs a
// terminated buffer. Null counts as empty whatever the length says.
int64_t lengthOf(const char16_t* text, int64_t length) {
  if (!text) return 0;
  if (length >= 0) return length;
  int64_t n = 0;
  while (text[n] != 0) ++n;
  return n;
}

// A stored prefix is found when the text's first min(prefix length, text length) characters equal its first
// characters, so that a text cut short inside a prefix still counts as carrying it.
bool prefixMatches(std::u16string_view text, std::u16string_view prefix) {
  const size_t n = std::min(text.size(), prefix.size());
  // Without the n > 0 test an empty text would match every prefix.
  return n > 0 && text.substr(0, n) == prefix.substr(0, n);
}

// The first strong character from `from`: 1 left to right, 2 right to left, 0 none.
int firstStrong(std::u16string_view text, size_t from) {
  size_t i = from;
  while (i < text.size()) {
    UChar32 c;
    // Decodes a surrogate pair as one character, because the direction belongs to the code point
    // and not to its halves.
    U16_NEXT(text.data(), i, text.size(), c);
    if (isStrongLTR(c)) return 1;
    if (isStrongRTL(c)) return 2;
  }
  return 0;
}

bool interfaceIsRTL() { return vdLocale().RightToLeftInterface(); }

}  // namespace

TvdBiDiReadingOrderEx vdBiDiReadingOrderToEx(TvdBiDiReadingOrder order) {
  // The extended values are the plain ones moved up by one to make room for roxUnknown:
  // roRightToLeft, 2, becomes roxRightToLeft, 3. The cap sends anything above 3 to 4.
  return static_cast<TvdBiDiReadingOrderEx>(std::min<int>(order, 3) + 1);
}

TvdBiDiReadingOrder vdBiDiReadingOrderFromEx(TvdBiDiReadingOrderEx order) {
  switch (order) {
    case roxLeftToRight: return roLeftToRight;
    case roxRightToLeft: return roRightToLeft;
    case roxRightToLeftNatural: return roRightToLeftNatural;
    // Takes in roxUnknown as well, so converting to the plain order loses the difference between
    // "no direction found" and "left to right by its letters".
    default: return roLeftToRightNatural;
  }
}

TvdBiDiReadingOrderInfo vdBiDiStringGetReadingOrderInternal(const char16_t* buffer, int64_t length) {
  TvdBiDiReadingOrderInfo info;
  const int64_t n = lengthOf(buffer, length);
  // Nothing to scan: the defaults stand, with unknown order, no prefix and zero lengths. The order
  // of the tests matters, since buffer[0] may only be read once n is known not to be 0.
  if (n == 0 || buffer[0] == 0) return info;
  const std::u16string_view text(buffer, static_cast<size_t>(n));

  if (prefixMatches(text, kBiDiPrefixLeftToRight)) {
    info.order = roxLeftToRight;
    info.prefix = bpLeftToRight;
    // Capped at n because a cut prefix matches too; a text of only its first two characters gets a
    // prefixLength of 2, not 4.
    info.prefixLength = std::min<int64_t>(n, kBiDiPrefixLeftToRight.size());
  } else if (prefixMatches(text, kBiDiPrefixRightToLeft)) {
    info.order = roxRightToLeft;
    info.prefix = bpRightToLeft;
    info.prefixLength = std::min<int64_t>(n, kBiDiPrefixRightToLeft.size());
  } else {
    // The marker is neutral, so the scan for the first strong character may start at the beginning.
    const bool marker = text.starts_with(kBiDiPrefixMarker);
    if (marker) {
      info.prefix = bpMarker;
      info.prefixLength = static_cast<int64_t>(kBiDiPrefixMarker.size());
    }
    // The marker turns the result round: marker plus Hebrew letters reads explicitly left to
    // right, and the same letters alone read naturally right to left. With no strong character the
    // order is unknown even though the marker is reported as prefix.
    switch (firstStrong(text, 0)) {
      case 1: info.order = marker ? roxRightToLeft : roxLeftToRightNatural; break;
      case 2: info.order = marker ? roxLeftToRight : roxRightToLeftNatural; break;
      default: info.order = roxUnknown; break;
    }
  }

  // Steps over the wrapping that orderLines writes: an LRO and at most one direction mark behind
  // it. For a full prefix, LRO, LRM, "abc" and PDF, n is 10, start ends at 6 and the inner length
  // is 10 - 6 - 1 = 3.
  int64_t start = info.prefixLength;
  if (start < n && text[start] == kBiDiLRO) {
    info.hasLRO = true;
    ++start;
    if (start < n && (text[start] == kBiDiLRM || text[start] == kBiDiRLM)) ++start;
  }
  info.innerStart = start;
  // The lower bound of 0 is needed when the closing PDF belongs to the prefix itself: for a bare
  // four-character prefix the sum is 4 - 4 - 1 = -1.
  info.innerLength = std::max<int64_t>(0, n - start - (text.back() == kBiDiPDF ? 1 : 0));
  return info;
}

TvdBiDiReadingOrderEx vdBiDiStringGetReadingOrderEx(std::u16string_view text) {
  return vdBiDiStringGetReadingOrderInternal(text.data(), static_cast<int64_t>(text.size())).order;
}

TvdBiDiReadingOrderEx vdBiDiStringGetReadingOrderEx(const char16_t* buffer, int64_t length,
                                                    TvdBiDiPrefix* prefixFound) {
  const TvdBiDiReadingOrderInfo info = vdBiDiStringGetReadingOrderInternal(buffer, length);
  if (prefixFound) *prefixFound = info.prefix;
  return info.order;
}

TvdBiDiReadingOrderEx vdBiDiStringGetReadingOrderEx(std::u16string_view text, int64_t& innerStart,
                                                    int64_t& innerLength, bool& hasLRO) {
  const TvdBiDiReadingOrderInfo info =
      vdBiDiStringGetReadingOrderInternal(text.data(), static_cast<int64_t>(text.size()));
  // The scan counts from 0, while this overload answers a position counted from 1.
  innerStart = info.innerStart + 1;
  innerLength = info.innerLength;
  hasLRO = info.hasLRO;
  return info.order;
}

TvdBiDiReadingOrder vdBiDiStringGetReadingOrder(std::u16string_view text) {
  return vdBiDiReadingOrderFromEx(vdBiDiStringGetReadingOrderEx(text));
}

TvdBiDiReadingOrder vdBiDiStringGetReadingOrder(const char16_t* buffer, int64_t length,
                                                TvdBiDiPrefix* prefixFound) {
  return vdBiDiReadingOrderFromEx(vdBiDiStringGetReadingOrderEx(buffer, length, prefixFound));
}

namespace {
bool isRTLOrder(TvdBiDiReadingOrderEx order) {
  if (order == roxRightToLeft || order == roxRightToLeftNatural) return true;
  if (order == roxLeftToRight || order == roxLeftToRightNatural) return false;
  // Reached by roxUnknown: a text without direction follows the interface.
  return interfaceIsRTL();
}
}  // namespace

bool vdBiDiStringIsRTL() { return interfaceIsRTL(); }

bool vdBiDiStringIsRTL(std::u16string_view text, TvdBiDiReadingOrderEx* order) {
  const TvdBiDiReadingOrderEx found = vdBiDiStringGetReadingOrderEx(text);
  if (order) *order = found;
  return isRTLOrder(found);
}

bool vdBiDiStringIsRTL(const char16_t* buffer, int64_t length, TvdBiDiPrefix* prefixFound) {
  return isRTLOrder(vdBiDiStringGetReadingOrderEx(buffer, length, prefixFound));
}

// Swaps, adds or drops the prefix depending on what the scan found. `wrap` acts only where the
// text is rebuilt at the end; the early return and the in-place swap ignore it.
void vdBiDiStringSetReadingOrder(std::u16string& text, TvdBiDiReadingOrder order, bool wrap) {
  if (text.empty()) return;
  const TvdBiDiReadingOrderInfo info =
      vdBiDiStringGetReadingOrderInternal(text.data(), static_cast<int64_t>(text.size()));
  const bool fullPrefixes = vdBiDiUTF8SupportEnabled;
  const bool fullPrefixFound = info.prefixLength > static_cast<int64_t>(kBiDiPrefixMarker.size());
  // The order already fits, so the text stays as it is, unless it carries a full prefix while the
  // switch asks for the marker form. Asking roLeftToRight of plain "abc" gets past this test (2
  // against 1), but no marker is needed and the text is rebuilt unchanged.
  if (info.order == vdBiDiReadingOrderToEx(order) && !(fullPrefixFound && !fullPrefixes)) return;

  const bool wantLTR = order == roLeftToRight || order == roLeftToRightNatural;
  std::u16string_view needed;
  if (fullPrefixes) {
    needed = wantLTR ? kBiDiPrefixLeftToRight : kBiDiPrefixRightToLeft;
  } else {
    // Scans behind the old prefix, since only the letters decide whether the marker is needed: it
    // is written when they read against the wanted direction. Without a strong character nothing
    // is needed, and an old prefix is dropped.
    const int strong = firstStrong(text, static_cast<size_t>(info.prefixLength));
    if ((strong == 2 && wantLTR) || (strong == 1 && !wantLTR)) needed = kBiDiPrefixMarker;
  }

  const size_t found = static_cast<size_t>(info.prefixLength);
  // One prefix replaces another and the rest of the text is not touched.
  if (info.prefix != bpNone && !needed.empty()) {
    text.replace(0, found, needed);
    return;
  }
  // Either there was no prefix or none is needed now. Marker plus "abc" set to roLeftToRight comes
  // out as "abc", which reads left to right by itself.
  std::u16string body = text.substr(found);
  std::u16string rebuilt(needed);
  // The tests on both ends keep a body that is already enclosed from getting a second LRO or PDF.
  if (wrap && !body.starts_with(kBiDiLRO)) rebuilt += kBiDiLRO;
  rebuilt += body;
  if (wrap && !body.ends_with(kBiDiPDF)) rebuilt += kBiDiPDF;
  text = std::move(rebuilt);
}

std::u16string vdBiDiStringWithReadingOrder(std::u16string_view text, TvdBiDiReadingOrder order) {
  std::u16string result(text);
  vdBiDiStringSetReadingOrder(result, order);
  return result;
}

void vdBiDiStringRemoveDirectionPrefix(std::u16string& text) {
  if (text.empty()) return;
  UChar32 first = 0;
  U16_GET(text.data(), 0, 0, text.size(), first);
  // Quick way out for ordinary text: the prefixes begin with U+202D, U+202E or U+001D, none of
  // which is in this range or alphabetic.
  if ((first >= 32 && first <= 127) || u_hasBinaryProperty(first, UCHAR_ALPHABETIC)) return;
  for (const std::u16string_view prefix : {kBiDiPrefixLeftToRight, kBiDiPrefixRightToLeft, kBiDiPrefixMarker}) {
    // The whole prefix must be there, unlike in the reading-order scan, which also accepts a cut
    // one. At most one prefix is removed per call.
    if (text.starts_with(prefix)) {
      text.erase(0, prefix.size());
      return;
    }
  }
}

std::u16string vdBiDiStringWithoutDirectionPrefix(std::u16string_view text) {
  std::u16string result(text);
  vdBiDiStringRemoveDirectionPrefix(result);
  return result;
}

std::u16string vdBiDiStringWithoutDirectionPrefix(std::u16string_view text, TvdBiDiReadingOrder& order) {
  // The order has to come from the text with its prefix: marker plus "abc" answers roRightToLeft,
  // while the bare "abc" would answer roLeftToRightNatural.
  order = vdBiDiStringGetReadingOrder(text);
  return vdBiDiStringWithoutDirectionPrefix(text);
}

TvdBiDiReadingOrder vdBiDiGetComponentReadingOrder(const IvdInputOrderControl* control) {
  if (!control) return roLeftToRightNatural;
  // A control knows only two directions, so the natural orders do not survive a round trip through
  // it.
  return control->GetInputOrder() == eioRightToLeft ? roRightToLeft : roLeftToRight;
}

void vdBiDiSetComponentReadingOrder(IvdInputOrderControl* control, TvdBiDiReadingOrder order) {
  if (!control) return;
  const bool rtl = order == roRightToLeft || order == roRightToLeftNatural;
  control->SetInputOrder(rtl ? eioRightToLeft : eioLeftToRight);
}

std::u16string vdBiDiStringWithReadingOrder(std::u16string_view text, const IvdInputOrderControl* control) {
  return vdBiDiStringWithReadingOrder(text, vdBiDiGetComponentReadingOrder(control));
}

TvdBiDiReadingOrder vdBiDiStringSetToControl(std::u16string_view text, IvdInputOrderControl* control,
                                             std::u16string& shown) {
  // `shown` is cleared before `text` is read, so `text` must not be a view into it.
  shown.clear();
  if (text.empty()) return roLeftToRightNatural;
  TvdBiDiReadingOrder order;
  const std::u16string bare = vdBiDiStringWithoutDirectionPrefix(text, order);
  const bool support = vdBiDiSupport();
  shown.reserve(bare.size());
  for (size_t i = 0; i < bare.size();) {
    const size_t start = i;
    UChar32 c;
    U16_NEXT(bare.data(), i, bare.size(), c);
    if (c == kBiDiLRM || c == kBiDiRLM || c == kBiDiLRE || c == kBiDiRLE || c == kBiDiLRO || c == kBiDiRLO)
      continue;
    if (!support && isStrongRTL(c)) {
      // One circle per character: a right-to-left character stored as a surrogate pair also
      // becomes a single circle.
      shown += kBiDiBlackCircle;
      continue;
    }
    // Copies the original code units, which keeps surrogate pairs whole.
    shown.append(bare, start, i - start);
  }
  vdBiDiSetComponentReadingOrder(control, order);
  return order;
}

char16_t vdBiDiMirrorChar(char16_t c) {
  const UChar32 partner = u_charMirror(c);
  // ICU answers the character itself when it has no partner, and a partner above U+FFFF would not
  // fit the result.
  if (partner == c || partner > 0xFFFF) return c;
  // Pairs added to the mirroring table after Unicode 5.1 stay unmirrored, as the text was always drawn.
  UVersionInfo age;
  UVersionInfo partnerAge;
  u_charAge(c, age);
  u_charAge(partner, partnerAge);
  // Compares major, then minor version: 4.1 and 5.1 pass, 5.2 does not. Both characters must pass,
  // so that mirroring twice leads back to the start.
  auto upTo51 = [](const UVersionInfo v) { return v[0] < 5 || (v[0] == 5 && v[1] <= 1); };
  if (!upTo51(age) || !upTo51(partnerAge)) return c;
  return static_cast<char16_t>(partner);
}

void vdBiDiMirrorChars(std::u16string& text) {
  // Going by code unit is enough here: a surrogate half has no mirror partner, so pairs stay
  // intact.
  for (char16_t& c : text) c = vdBiDiMirrorChar(c);
}

bool vdBiDiStringCountCharactersLTRandRTL(const char16_t* buffer, int64_t length, int64_t* ltrCount,
                                          bool* rtlFirst, int64_t* rtlCount) {
  if (rtlFirst) *rtlFirst = false;
  if (!buffer || length == 0) {
    if (ltrCount) *ltrCount = -1;
    if (rtlCount) *rtlCount = -1;
    return false;
  }
  const int64_t n = lengthOf(buffer, length);
  int64_t ltr = 0;
  int64_t rtl = 0;
  // If neither count is asked for, the first letter already settles both the return value and
  // `rtlFirst`, so the loop can stop there.
  const bool countsWanted = ltrCount || rtlCount;
  int64_t i = 0;
  while (i < n && buffer[i] != 0) {
    UChar32 c;
    U16_NEXT(buffer, i, n, c);
    const UBlockCode block = ublock_getCode(c);
    // Block membership decides, not direction, so digits and punctuation in these blocks count as
    // well, such as the Arabic comma U+060C.
    if (block == UBLOCK_HEBREW || block == UBLOCK_ARABIC) {
      if (ltr == 0 && rtl == 0 && rtlFirst) *rtlFirst = true;
      ++rtl;
      if (!countsWanted) break;
    } else if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) {
      ++ltr;
      if (!countsWanted) break;
    }
  }
  if (ltrCount) *ltrCount = ltr;
  if (rtlCount) *rtlCount = rtl;
  return ltr > 0 || rtl > 0;
}

bool vdBiDiStringCountCharactersLTRandRTL(std::u16string_view text, int64_t* ltrCount, bool* rtlFirst,
                                          int64_t* rtlCount) {
  return vdBiDiStringCountCharactersLTRandRTL(text.data(), static_cast<int64_t>(text.size()), ltrCount,
                                              rtlFirst, rtlCount);
}

bool vdBiDiSupport() { return vdLocale().RTLLanguagesInstalled(); }

// ---- Display order ----

namespace {

struct UBiDiCloser {
  void operator()(UBiDi* bidi) const { ubidi_close(bidi); }
};

// Brings a text without prefix into visual order with the Unicode algorithm: each visual run left to right
// as it is, each right-to-left run backwards (surrogate pairs kept together) with its characters mirrored.
// Direction controls and NUL are dropped. A failure of the algorithm leaves the text in logical order.
void reorder(std::u16string_view text, bool rightToLeft, TvdBiDiDeviceOrderedText& out) {
  auto keep = [&](char16_t c) { return c != 0 && !isDirectionControl(c); };
  UErrorCode status = U_ZERO_ERROR;
  // `status` runs through all the ICU calls, so a failure in any of them ends in the one fallback
  // below. The object refers to the text without copying it; `text` must outlive it.
  std::unique_ptr<UBiDi, UBiDiCloser> bidi(ubidi_openSized(static_cast<int32_t>(text.size()), 0, &status));
  if (U_SUCCESS(status))
    ubidi_setPara(bidi.get(), reinterpret_cast<const UChar*>(text.data()), static_cast<int32_t>(text.size()),
                  rightToLeft ? 1 : 0, nullptr, &status);
  const int32_t runs = U_SUCCESS(status) ? ubidi_countRuns(bidi.get(), &status) : 0;
  if (U_FAILURE(status)) {
    for (char16_t c : text)
      if (keep(c)) out.text += c;
    return;
  }
  for (int32_t r = 0; r < runs; ++r) {
    int32_t start = 0;
    int32_t length = 0;
    const UBiDiDirection dir = ubidi_getVisualRun(bidi.get(), r, &start, &length);
    if (dir == UBIDI_LTR) {
      for (int32_t i = start; i < start + length; ++i)
        if (keep(text[i])) out.text += text[i];
      continue;
    }
    // Walks the run from its end, U16_PREV moving i down by one character. With X and Y as Hebrew
    // letters, "(XY)" comes out as "(YX)": each bracket changes place and is mirrored, and
    // `mirrored` grows by 2.
    int32_t i = start + length;
    while (i > start) {
      const int32_t end = i;
      UChar32 c;
      U16_PREV(text.data(), start, i, c);
      // The step covered two code units, a surrogate pair; it is copied in its stored order, since
      // reversing the halves would break it.
      if (end - i == 2) {
        out.text.append(text.substr(i, 2));
        continue;
      }
      const char16_t ch = static_cast<char16_t>(c);
      if (!keep(ch)) continue;
      const char16_t mirrored = vdBiDiMirrorChar(ch);
      if (mirrored != ch) ++out.mirrored;
      out.text += mirrored;
    }
  }
}

TvdBiDiDeviceOrderedText orderText(std::u16string_view text, int flags, bool support) {
  TvdBiDiDeviceOrderedText out;
  if (text.empty()) return out;
  const TvdBiDiReadingOrderInfo info =
      vdBiDiStringGetReadingOrderInternal(text.data(), static_cast<int64_t>(text.size()));
  // An LRO behind the prefix and a closing PDF mark the result of an earlier ordering. The inner
  // text is taken as it is, because ordering it again would turn its right-to-left runs back.
  if (text.size() > 1 && text.back() == kBiDiPDF && info.hasLRO) {
    // Already in display order.
    out.text = text.substr(static_cast<size_t>(info.innerStart), static_cast<size_t>(info.innerLength));
    vdBiDiStringCountCharactersLTRandRTL(out.text, &out.ltrCount, nullptr, &out.rtlCount);
    // An empty text reports -1, which would spoil the sums in orderLines.
    out.ltrCount = std::max<int64_t>(out.ltrCount, 0);
    out.rtlCount = std::max<int64_t>(out.rtlCount, 0);
    out.rightToLeft = info.order == roxRightToLeft || info.order == roxRightToLeftNatural;
    return out;
  }
  out.rightToLeft = isRTLOrder(info.order);
  const std::u16string bare = vdBiDiStringWithoutDirectionPrefix(text);
  bool rtlFirst = false;
  vdBiDiStringCountCharactersLTRandRTL(bare, &out.ltrCount, &rtlFirst, &out.rtlCount);
  out.ltrCount = std::max<int64_t>(out.ltrCount, 0);
  out.rtlCount = std::max<int64_t>(out.rtlCount, 0);
  // Letter counts can settle what the strong-character scan could not: Arabic-Indic digits are not
  // strong but lie in the Arabic block, so a text of only such digits turns right to left here.
  // This has to be done before reorder, which takes the result as paragraph direction.
  if (info.order == roxUnknown) {
    if (out.rtlCount > 0 && out.ltrCount == 0) out.rightToLeft = true;
    if (out.ltrCount > 0 && out.rtlCount == 0) out.rightToLeft = false;
    if (rtlFirst) out.rightToLeft = true;
  }
  reorder(bare, out.rightToLeft, out);
  // Added after reorder, which drops direction controls and would remove the mark again.
  if (support && !(flags & vdBiDiNoPrefixInOutput) && !out.text.empty())
    out.text.insert(out.text.begin(), out.rightToLeft ? kBiDiRLM : kBiDiLRM);
  return out;
}

void orderLines(std::span<const std::u16string> lines, int flags, std::u16string& output, bool support,
                bool defaultRTL) {
  output.clear();
  std::vector<TvdBiDiDeviceOrderedText> ordered;
  int64_t ltr = 0;
  bool rtlLineBeforeFirstLetter = false;
  bool letterSeen = false;
  for (const std::u16string& line : lines) {
    TvdBiDiDeviceOrderedText one = orderText(line, flags, support);
    // Lines that come out empty, such as those holding only direction controls, take no part in
    // the join or in the choice of direction.
    if (one.text.empty()) continue;
    ltr += one.ltrCount;
    if (!letterSeen) {
      if (one.ltrCount + one.rtlCount > 0)
        letterSeen = true;
      else if (one.rightToLeft)
        rtlLineBeforeFirstLetter = true;
    }
    ordered.push_back(std::move(one));
  }
  if (ordered.empty()) return;
  // A single line states its own direction in the prefix; several lines share the interface's.
  const bool baseRTL = ordered.size() == 1 ? ordered.front().rightToLeft : defaultRTL;

  if (support && !(flags & vdBiDiNoPrefixInOutput)) {
    output += baseRTL ? kBiDiPrefixRightToLeft : kBiDiPrefixLeftToRight;
    output += kBiDiLRO;
  }
  // The output runs from left to right, so in a right-to-left interface the first line belongs at
  // the right end and the lines are joined last to first.
  bool reverse = defaultRTL;
  if (defaultRTL && !(flags & vdBiDiNoRightToLeftFallback) && ltr == 0 && !rtlLineBeforeFirstLetter) {
    reverse = false;
    // With the given line order kept, lines in which reorder mirrored something have their
    // mirrorable characters turned round again.
    for (TvdBiDiDeviceOrderedText& one : ordered)
      if (one.mirrored > 0) vdBiDiMirrorChars(one.text);
  }
  if (reverse) {
    for (auto it = ordered.rbegin(); it != ordered.rend(); ++it) output += it->text;
  } else {
    for (const TvdBiDiDeviceOrderedText& one : ordered) output += one.text;
  }
  if (support && !(flags & vdBiDiNoPrefixInOutput)) output += kBiDiPDF;
  // Nothing was wrapped in this case; remaining controls come from lines that were already ordered
  // and so bypassed reorder's filter. Replacing them one for one keeps the length.
  if (!support)
    for (char16_t& c : output)
      if (isDirectionControl(c)) c = kBiDiZeroWidthSpace;
}

}  // namespace

TvdBiDiDeviceOrderedText vdBiDiStringGetDeviceOrderedInternal(std::u16string_view text, int flags) {
  return orderText(text, flags, vdBiDiSupport());
}

void vdBiDiStringGetDeviceOrdered(std::u16string_view text, TvdBiDiReadingOrder, int flags,
                                  std::u16string& output) {
  // The copy is made before orderLines clears `output`, so `text` may be a view into `output`. The
  // unnamed order parameter has no influence; direction comes from the text and the interface.
  const std::u16string line(text);
  orderLines(std::span<const std::u16string>(&line, 1), flags, output, vdBiDiSupport(), vdBiDiStringIsRTL());
}

void vdBiDiStringGetDeviceOrdered(std::span<const std::u16string> lines, TvdBiDiReadingOrder,
                                  std::u16string& output, int flags) {
  orderLines(lines, flags, output, vdBiDiSupport(), vdBiDiStringIsRTL());
}

// ---- Text typed in the wrong keyboard layout ----

std::u16string_view getKeyboardChar(int layout) {
  static constexpr std::u16string_view latin = u"abcdefghijklmnopqrstuvwxyz;,.`";
  static constexpr std::u16string_view hebrew =
      u"\u05E9\u05E0\u05D1\u05D2\u05E7\u05DB\u05E2\u05D9\u05DF\u05D7\u05DC\u05DA\u05E6\u05DE\u05DD\u05E4/"
      u"\u05E8\u05D3\u05D0\u05D5\u05D4'\u05E1\u05D8\u05D6\u05E3\u05EA\u05E5;";
  static_assert(latin.size() == 30 && hebrew.size() == 30);
  if (layout == 0) return latin;
  if (layout == 1) return hebrew;
  return {};
}

void convertTextByTable(std::u16string& text, std::u16string_view fromTable, std::u16string_view toTable,
                        bool caseSensitive) {
  for (char16_t& c : text) {
    // Without `caseSensitive` a capital is looked up by its small letter, so "A" converts like
    // "a"; a character not found keeps its case.
    const char16_t key = caseSensitive ? c : static_cast<char16_t>(u_tolower(c) <= 0xFFFF ? u_tolower(c) : c);
    const size_t at = fromTable.find(key);
    // Each character is mapped once: "`" becomes ";" going to Hebrew and is not looked up again,
    // although ";" is a Latin key too. The size test leaves the text unchanged when the target
    // layout is unknown and its table empty.
    if (at != std::u16string_view::npos && at < toTable.size()) c = toTable[at];
  }
}

void convertTypedText(std::u16string& text, int fromLayout, int toLayout, bool caseSensitive) {
  convertTextByTable(text, getKeyboardChar(fromLayout), getKeyboardChar(toLayout), caseSensitive);
}

void convertTypedTextW(std::u16string_view text, int fromLayout, int toLayout, std::u16string& output,
                       bool caseSensitive) {
  output.assign(text);
  convertTypedText(output, fromLayout, toLayout, caseSensitive);
}

}  // namespace vd
