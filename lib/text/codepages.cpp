/*
 * Converts bytes between character sets through ICU and translates between sets, Windows code
 * pages and charset names. One table leads from a set to ICU's converter name and serves both
 * conversion and name lookup; the other pairs code pages with sets and is searched in both
 * directions. Both are scanned from the top, so the order of rows decides which entry wins.
 * Failures are reported by return values: an empty string, page 0 or ISO_8859_1.
 */
#include "lib/text/codepages.h"

#include <unicode/ucnv.h>
#include <unicode/ucnv_err.h>

#include <array>
#include <memory>
#include <utility>
#include <vector>

#include "lib/text/textCharClasses.h"

namespace vd {
namespace {

using textchars::isAsciiWhitespace;

// ICU's converter name of each set it has a table for; the others (CP895, C99, JAVA, ISO-8859-16, KOI8-RU,
// several Mac sets, NEXTSTEP, ARMSCII, the Georgian sets, KOI8-T, MULELAO, VISCII, TCVN, the single JIS and
// GB tables, ISO-IR-165, CP1361 and CP853) cannot be converted in this build.
struct IcuName {
  TMimeChar set;
  const char* name;
};
using M = TMimeChar;
// clang-format off
constexpr IcuName kIcuNames[] = {
    {M::ISO_8859_1, "ISO-8859-1"},   {M::ISO_8859_2, "ISO-8859-2"},   {M::ISO_8859_3, "ISO-8859-3"},
    {M::ISO_8859_4, "ISO-8859-4"},   {M::ISO_8859_5, "ISO-8859-5"},   {M::ISO_8859_6, "ISO-8859-6"},
    {M::ISO_8859_7, "ISO-8859-7"},   {M::ISO_8859_8, "ISO-8859-8"},   {M::ISO_8859_9, "ISO-8859-9"},
    {M::ISO_8859_10, "ISO-8859-10"}, {M::ISO_8859_13, "ISO-8859-13"}, {M::ISO_8859_14, "ISO-8859-14"},
    {M::ISO_8859_15, "ISO-8859-15"},
    {M::CP1250, "windows-1250"}, {M::CP1251, "windows-1251"}, {M::CP1252, "windows-1252"},
    {M::CP1253, "windows-1253"}, {M::CP1254, "windows-1254"}, {M::CP1255, "windows-1255"},
    {M::CP1256, "windows-1256"}, {M::CP1257, "windows-1257"}, {M::CP1258, "windows-1258"},
    {M::KOI8_R, "KOI8-R"}, {M::KOI8_U, "KOI8-U"},
    {M::UCS_2, "UTF-16BE"}, {M::UCS_4, "UTF-32BE"}, {M::UCS_2LE, "UTF-16LE"}, {M::UCS_4LE, "UTF-32LE"},
    {M::UTF_8, "UTF-8"}, {M::UTF_7, "UTF-7"}, {M::UTF_7mod, "IMAP-mailbox-name"},
    {M::UTF_16, "UTF-16"}, {M::UTF_16LE, "UTF-16LE"}, {M::UTF_32, "UTF-32"}, {M::UTF_32LE, "UTF-32LE"},
    {M::MAC, "macintosh"}, {M::MACCE, "x-mac-centraleurroman"}, {M::MACCYR, "x-mac-cyrillic"},
    {M::MACGR, "x-mac-greek"}, {M::MACTU, "x-mac-turkish"}, {M::ROMAN8, "hp-roman8"},
    {M::CP1133, "ibm-1133"}, {M::TIS620, "TIS-620"}, {M::CP874, "windows-874"},
    {M::GB2312_80, "GB_2312-80"}, {M::ISO_IR_149, "KSC_5601"},
    {M::EUC_JP, "EUC-JP"}, {M::SHIFT_JIS, "Shift_JIS"}, {M::CP932, "windows-932"},
    {M::ISO_2022_JP, "ISO-2022-JP"}, {M::ISO_2022_JP1, "ISO-2022-JP-1"}, {M::ISO_2022_JP2, "ISO-2022-JP-2"},
    {M::GB2312, "GB2312"}, {M::CP936, "windows-936"}, {M::GB18030, "GB18030"},
    {M::ISO_2022_CN, "ISO-2022-CN"}, {M::ISO_2022_CNE, "ISO-2022-CN-EXT"}, {M::HZ, "HZ-GB-2312"},
    {M::EUC_TW, "EUC-TW"}, {M::BIG5, "Big5"}, {M::CP950, "windows-950"}, {M::BIG5_HKSCS, "Big5-HKSCS"},
    {M::EUC_KR, "EUC-KR"}, {M::CP949, "windows-949"}, {M::ISO_2022_KR, "ISO-2022-KR"},
    {M::CP737, "ibm-737"}, {M::CP775, "ibm-775"}, {M::CP852, "ibm-852"}, {M::CP855, "ibm-855"},
    {M::CP857, "ibm-857"}, {M::CP858, "ibm-858"}, {M::CP860, "ibm-860"}, {M::CP861, "ibm-861"},
    {M::CP862, "ibm-862"}, {M::CP863, "ibm-863"}, {M::CP864, "ibm-864"}, {M::CP865, "ibm-865"},
    {M::CP866, "ibm-866"}, {M::CP869, "ibm-869"}, {M::CP1125, "ibm-1125"},
};
// clang-format on

struct ConverterCloser {
  // unique_ptr calls this only for a non-null converter.
  void operator()(UConverter* c) const { ucnv_close(c); }
};
using Converter = std::unique_ptr<UConverter, ConverterCloser>;

// Opens a new converter, owned by the caller. Null means that the set has no row in kIcuNames or
// that ICU could not open the name.
Converter openConverter(TMimeChar set) {
  for (const IcuName& entry : kIcuNames) {
    if (entry.set != set) continue;
    UErrorCode status = U_ZERO_ERROR;
    Converter conv(ucnv_open(entry.name, &status));
    if (U_FAILURE(status)) return nullptr;
    return conv;
  }
  return nullptr;
}

struct PageSet {
  unsigned codePage;
  TMimeChar set;
};
// Windows code pages and their sets; the first entry of a page wins. The last two rows serve only the way
// back from a set to its page (each of their pages has an earlier entry).
// clang-format off
constexpr PageSet kPages[] = {
  {0, M::UCS_2LE}, {1200, M::UCS_2LE}, {1201, M::UCS_2}, {12000, M::UCS_4LE}, {12001, M::UCS_4},
  {65000, M::UTF_7}, {65001, M::UTF_8},
  {1250, M::CP1250}, {1251, M::CP1251}, {1252, M::CP1252}, {1253, M::CP1253}, {1254, M::CP1254},
  {1255, M::CP1255}, {1256, M::CP1256}, {1257, M::CP1257}, {1258, M::CP1258},
  {28591, M::ISO_8859_1}, {28592, M::ISO_8859_2}, {28593, M::ISO_8859_3}, {28594, M::ISO_8859_4},
  {28595, M::ISO_8859_5}, {28596, M::ISO_8859_6}, {28597, M::ISO_8859_7}, {28598, M::ISO_8859_8},
  {28599, M::ISO_8859_9}, {28600, M::ISO_8859_10}, {28603, M::ISO_8859_13}, {28604, M::ISO_8859_14},
  {28605, M::ISO_8859_15}, {28606, M::ISO_8859_16},
  {20866, M::KOI8_R}, {21866, M::KOI8_U},
  {737, M::CP737}, {775, M::CP775}, {852, M::CP852}, {853, M::CP853}, {855, M::CP855}, {857, M::CP857},
  {858, M::CP858}, {860, M::CP860}, {861, M::CP861}, {862, M::CP862}, {863, M::CP863}, {864, M::CP864},
  {865, M::CP865}, {866, M::CP866}, {869, M::CP869}, {874, M::CP874}, {895, M::CP895},
  {1125, M::CP1125}, {1133, M::CP1133}, {1361, M::CP1361},
  {932, M::CP932}, {936, M::CP936}, {949, M::CP949}, {950, M::CP950},
  {10000, M::MAC}, {10004, M::MACAR}, {10005, M::MACHEB}, {10006, M::MACGR}, {10007, M::MACCYR},
  {10010, M::MACRO}, {10017, M::MACUK}, {10021, M::MACTH}, {10029, M::MACCE}, {10079, M::MACICE},
  {10081, M::MACTU}, {10082, M::MACCRO},
  {20932, M::EUC_JP}, {51932, M::EUC_JP}, {50220, M::ISO_2022_JP}, {50221, M::ISO_2022_JP},
  {50222, M::ISO_2022_JP}, {20936, M::GB2312}, {51936, M::GB2312}, {52936, M::HZ}, {54936, M::GB18030},
  {50225, M::ISO_2022_KR}, {51949, M::EUC_KR}, {50227, M::ISO_2022_CN},
  {1201, M::UTF_16}, {1200, M::UTF_16LE}, {12001, M::UTF_32}, {12000, M::UTF_32LE}, {932, M::SHIFT_JIS},
  {950, M::BIG5}, {874, M::TIS620},
};
// clang-format on

}  // namespace

// Equal sets return the bytes unchanged and unchecked, even for a set without a converter. An
// empty result stands for empty input as well as for failure, so a caller that must tell them
// apart has to look at its input.
std::string CharsetConversion(std::string_view value, TMimeChar from, TMimeChar to) {
  if (from == to) return std::string(value);
  if (value.empty()) return {};
  Converter source = openConverter(from);
  Converter target = openConverter(to);
  if (!source || !target) return {};
  UErrorCode status = U_ZERO_ERROR;
  // Both callbacks drop what cannot be converted instead of putting a substitute: "a€b" from UTF-8
  // to ISO-8859-1 gives "ab".
  ucnv_setToUCallBack(source.get(), UCNV_TO_U_CALLBACK_SKIP, nullptr, nullptr, nullptr, &status);
  ucnv_setFromUCallBack(target.get(), UCNV_FROM_U_CALLBACK_SKIP, nullptr, nullptr, nullptr, &status);
  if (U_FAILURE(status)) return {};

  // Streamed through a pivot buffer, so that no length has to fit ICU's 32-bit counts.
  std::string out;
  std::array<char, 4096> chunk{};
  std::array<UChar, 1024> pivot{};
  // These two pointers mark the part of the pivot still waiting to be written. They are declared
  // outside the loop because characters left over from one round are taken up in the next.
  UChar* pivotSource = pivot.data();
  UChar* pivotTarget = pivot.data();
  const char* src = value.data();
  const char* srcLimit = value.data() + value.size();
  bool reset = true;
  for (;;) {
    char* dst = chunk.data();
    // ICU functions return at once when handed a failure status, and the overflow of the last
    // round is one, so it has to be cleared each time.
    status = U_ZERO_ERROR;
    ucnv_convertEx(target.get(), source.get(), &dst, chunk.data() + chunk.size(), &src, srcLimit,
                   pivot.data(), &pivotSource, &pivotTarget, pivot.data() + pivot.size(), reset,
                   /*flush=*/true, &status);
    // Only the first round may reset the converters; a later reset would lose their shift state
    // and any partly handled character.
    reset = false;
    // Appended before the status is looked at, since a round that ends in overflow has still
    // filled the chunk with good output.
    out.append(chunk.data(), static_cast<size_t>(dst - chunk.data()));
    // Overflow only means that the chunk is full: 10000 bytes of ASCII output come in rounds of
    // 4096, 4096 and 1808. src has moved on, so the next call continues from there.
    if (status == U_BUFFER_OVERFLOW_ERROR) continue;
    if (U_FAILURE(status)) return {};
    return out;
  }
}

// The first row decides where a page has several: 932 gives CP932, not SHIFT_JIS. An unlisted page
// is taken as ISO_8859_1, which the caller cannot tell from page 28591.
TMimeChar CPToMimeChar(unsigned codePage) {
  for (const PageSet& entry : kPages) {
    if (entry.codePage == codePage) return entry.set;
  }
  return M::ISO_8859_1;
}

// Where several pages share a set, the first is returned: EUC_JP gives 20932, not 51932. The
// result is 0 for a set without a page, such as ISO_2022_JP1.
unsigned MimeCharToCP(TMimeChar set) {
  for (const PageSet& entry : kPages) {
    // Page 0 is accepted as input but not handed out: UCS_2LE matches that row first, is passed
    // over and gives 1200.
    if (entry.set == set && entry.codePage != 0) return entry.codePage;
  }
  return 0;
}

// Finds the set for a charset name, ignoring blanks around it. ISO_8859_1 is both a real answer
// and the fallback, so only known tells them apart; it may be null.
TMimeChar GetCPFromID(std::string_view name, bool* known) {
  if (known != nullptr) *known = false;
  // ICU resolves the IANA names and their aliases ("latin1", "cp1251", "ISO-8859-8-I", "ucs-2") to its
  // converters; a name is one of our sets when it opens the converter that set opens. The sets' converter
  // names are found once.
  static const std::vector<std::pair<std::string, TMimeChar>> kCanonical = [] {
    std::vector<std::pair<std::string, TMimeChar>> names;
    for (const IcuName& entry : kIcuNames) {
      Converter conv = openConverter(entry.set);
      UErrorCode status = U_ZERO_ERROR;
      const char* canonical = conv ? ucnv_getName(conv.get(), &status) : nullptr;
      // The name is copied into the list, because ICU's pointer belongs to the converter, which is
      // closed at the end of this round.
      if (canonical != nullptr && U_SUCCESS(status)) names.emplace_back(canonical, entry.set);
    }
    return names;
  }();

  while (!name.empty() && isAsciiWhitespace(name.front())) name.remove_prefix(1);
  while (!name.empty() && isAsciiWhitespace(name.back())) name.remove_suffix(1);
  // ICU reads options after a comma; a charset name has none, and longer names are no converter's.
  if (name.empty() || name.size() > 60 || name.find_first_of(std::string_view(",\0", 2)) != name.npos) {
    return M::ISO_8859_1;
  }
  UErrorCode status = U_ZERO_ERROR;
  // The view need not end in a NUL, so a string is made for ICU. Names containing a NUL were
  // turned away above, so ICU sees the whole name.
  Converter conv(ucnv_open(std::string(name).c_str(), &status));
  if (U_FAILURE(status) || !conv) return M::ISO_8859_1;
  const char* canonical = ucnv_getName(conv.get(), &status);
  if (U_FAILURE(status) || canonical == nullptr) return M::ISO_8859_1;
  // Sets that share a converter resolve to the earlier row of kIcuNames: "UTF-16LE" gives UCS_2LE
  // rather than UTF_16LE.
  for (const auto& [icuName, set] : kCanonical) {
    if (icuName == canonical) {
      if (known != nullptr) *known = true;
      return set;
    }
  }
  return M::ISO_8859_1;
}

// Writes each UTF-16 unit high byte first, so U+0416 becomes 04 16. This is the byte order of
// UCS_2, which kIcuNames maps to UTF-16BE, so the result can go to CharsetConversion as that set.
// Surrogate pairs pass through as two units.
std::string WideToString(std::u16string_view value) {
  std::string out;
  out.reserve(value.size() * 2);
  for (char16_t c : value) {
    out.push_back(static_cast<char>(c >> 8));
    out.push_back(static_cast<char>(c & 0xFF));
  }
  return out;
}

}  // namespace vd
