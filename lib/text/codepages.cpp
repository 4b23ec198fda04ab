#include "lib/text/codepages.h"

#include <unicode/ucnv.h>
#include <unicode/ucnv_err.h>

#include <array>
#include <memory>

namespace vd {
namespace {

// ICU's converter name for each identifier, in the order of TMimeChar; nullptr where ICU has no table.
constexpr std::array<const char*, static_cast<size_t>(TMimeChar::CP1125) + 1> kIcuNames = {
    "ISO-8859-1", "ISO-8859-2", "ISO-8859-3", "ISO-8859-4", "ISO-8859-5", "ISO-8859-6", "ISO-8859-7",
    "ISO-8859-8", "ISO-8859-9", "ISO-8859-10", "ISO-8859-13", "ISO-8859-14", "ISO-8859-15",
    "windows-1250", "windows-1251", "windows-1252", "windows-1253", "windows-1254", "windows-1255",
    "windows-1256", "windows-1257", "windows-1258",
    "KOI8-R", nullptr /* CP895 */, "ibm-852", "UTF-16BE", "UTF-32BE", "UTF-8", "UTF-7", "IMAP-mailbox-name",
    "UTF-16LE", "UTF-32LE",
    "UTF-16", "UTF-16LE", "UTF-32", "UTF-32LE", nullptr /* C99 */, nullptr /* JAVA */, nullptr /* 8859-16 */,
    "KOI8-U", nullptr /* KOI8_RU */,
    "ibm-862", "ibm-866", "macintosh", "x-mac-centraleurroman", nullptr /* MACICE */, nullptr /* MACCRO */,
    nullptr /* MACRO */, "x-mac-cyrillic", nullptr /* MACUK */, "x-mac-greek", "x-mac-turkish",
    nullptr /* MACHEB */, nullptr /* MACAR */, nullptr /* MACTH */, "hp-roman8", nullptr /* NEXTSTEP */,
    nullptr /* ARMASCII */, nullptr /* GEORGIAN_AC */, nullptr /* GEORGIAN_PS */,
    nullptr /* KOI8_T */, nullptr /* MULELAO */, "ibm-1133", "TIS-620", "windows-874", nullptr /* VISCII */,
    nullptr /* TCVN */, nullptr /* ISO_IR_14 */, nullptr /* JIS_X0201 */,
    nullptr /* JIS_X0208 */, nullptr /* JIS_X0212 */, nullptr /* GB1988_80 */, "GB_2312-80",
    nullptr /* ISO_IR_165 */, "KSC_5601", "EUC-JP",
    "Shift_JIS", "windows-932", "ISO-2022-JP", "ISO-2022-JP-1", "ISO-2022-JP-2", "GB2312", "windows-936",
    "GB18030", "ISO-2022-CN", "ISO-2022-CN-EXT", "HZ-GB-2312", "EUC-TW", "Big5", "windows-950", "Big5-HKSCS",
    "EUC-KR", "windows-949", nullptr /* CP1361 */, "ISO-2022-KR", "ibm-737", "ibm-775", nullptr /* CP853 */,
    "ibm-855", "ibm-857",
    "ibm-858", "ibm-860", "ibm-861", "ibm-863", "ibm-864", "ibm-865", "ibm-869", "ibm-1125",
};

struct ConverterCloser {
  void operator()(UConverter* c) const { ucnv_close(c); }
};
using Converter = std::unique_ptr<UConverter, ConverterCloser>;

Converter openConverter(TMimeChar set) {
  const auto index = static_cast<size_t>(set);
  if (index >= kIcuNames.size() || kIcuNames[index] == nullptr) return nullptr;
  UErrorCode status = U_ZERO_ERROR;
  Converter conv(ucnv_open(kIcuNames[index], &status));
  if (U_FAILURE(status)) return nullptr;
  return conv;
}

}  // namespace

std::string CharsetConversion(std::string_view value, TMimeChar from, TMimeChar to) {
  if (from == to) return std::string(value);
  if (value.empty()) return {};
  Converter source = openConverter(from);
  Converter target = openConverter(to);
  if (!source || !target) return {};
  UErrorCode status = U_ZERO_ERROR;
  ucnv_setToUCallBack(source.get(), UCNV_TO_U_CALLBACK_SKIP, nullptr, nullptr, nullptr, &status);
  ucnv_setFromUCallBack(target.get(), UCNV_FROM_U_CALLBACK_SKIP, nullptr, nullptr, nullptr, &status);
  if (U_FAILURE(status)) return {};

  // Streamed through a pivot buffer, so that no length has to fit ICU's 32-bit counts.
  std::string out;
  std::array<char, 4096> chunk{};
  std::array<UChar, 1024> pivot{};
  UChar* pivotSource = pivot.data();
  UChar* pivotTarget = pivot.data();
  const char* src = value.data();
  const char* srcLimit = value.data() + value.size();
  bool reset = true;
  for (;;) {
    char* dst = chunk.data();
    status = U_ZERO_ERROR;
    ucnv_convertEx(target.get(), source.get(), &dst, chunk.data() + chunk.size(), &src, srcLimit, pivot.data(),
                   &pivotSource, &pivotTarget, pivot.data() + pivot.size(), reset, /*flush=*/true, &status);
    reset = false;
    out.append(chunk.data(), static_cast<size_t>(dst - chunk.data()));
    if (status == U_BUFFER_OVERFLOW_ERROR) continue;
    if (U_FAILURE(status)) return {};
    return out;
  }
}

TMimeChar CPToMimeChar(unsigned codePage) {
  using M = TMimeChar;
  if (codePage >= 1250 && codePage <= 1258)
    return static_cast<M>(static_cast<unsigned>(M::CP1250) + (codePage - 1250));
  if (codePage >= 28591 && codePage <= 28600)  // ISO-8859-1 to -10
    return static_cast<M>(static_cast<unsigned>(M::ISO_8859_1) + (codePage - 28591));
  switch (codePage) {
    case 0:
    case 1200: return M::UCS_2LE;
    case 1201: return M::UCS_2;
    case 12000: return M::UCS_4LE;
    case 12001: return M::UCS_4;
    case 65000: return M::UTF_7;
    case 65001: return M::UTF_8;
    case 28603: return M::ISO_8859_13;
    case 28604: return M::ISO_8859_14;
    case 28605: return M::ISO_8859_15;
    case 28606: return M::ISO_8859_16;
    case 20866: return M::KOI8_R;
    case 21866: return M::KOI8_U;
    case 737: return M::CP737;
    case 775: return M::CP775;
    case 852: return M::CP852;
    case 853: return M::CP853;
    case 855: return M::CP855;
    case 857: return M::CP857;
    case 858: return M::CP858;
    case 860: return M::CP860;
    case 861: return M::CP861;
    case 862: return M::CP862;
    case 863: return M::CP863;
    case 864: return M::CP864;
    case 865: return M::CP865;
    case 866: return M::CP866;
    case 869: return M::CP869;
    case 874: return M::CP874;
    case 895: return M::CP895;
    case 1125: return M::CP1125;
    case 1133: return M::CP1133;
    case 1361: return M::CP1361;
    case 932: return M::CP932;
    case 936: return M::CP936;
    case 949: return M::CP949;
    case 950: return M::CP950;
    case 10000: return M::MAC;
    case 10004: return M::MACAR;
    case 10005: return M::MACHEB;
    case 10006: return M::MACGR;
    case 10007: return M::MACCYR;
    case 10010: return M::MACRO;
    case 10017: return M::MACUK;
    case 10021: return M::MACTH;
    case 10029: return M::MACCE;
    case 10079: return M::MACICE;
    case 10081: return M::MACTU;
    case 10082: return M::MACCRO;
    case 20932:
    case 51932: return M::EUC_JP;
    case 50220:
    case 50221:
    case 50222: return M::ISO_2022_JP;
    case 20936:
    case 51936: return M::GB2312;
    case 52936: return M::HZ;
    case 54936: return M::GB18030;
    case 50225: return M::ISO_2022_KR;
    case 51949: return M::EUC_KR;
    case 50227: return M::ISO_2022_CN;
    default: return M::ISO_8859_1;
  }
}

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
