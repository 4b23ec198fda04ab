// Conversion of text between the character sets that mail, HTML and the base library's entity decoding name
// (ISO-8859 sets, Windows and DOS code pages, UTF encodings, East Asian sets), through ICU. Call
// CharsetConversion with two identifiers; CPToMimeChar gives the identifier of a Windows code page.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vd {

// Character-set identifiers. The numbers are stable (callers store and pass them as numbers: 25 is UCS-2,
// two bytes per character, high byte first); the sets from UTF_16 on follow the first group.
enum class TMimeChar : uint8_t {
  ISO_8859_1, ISO_8859_2, ISO_8859_3, ISO_8859_4, ISO_8859_5, ISO_8859_6, ISO_8859_7, ISO_8859_8,
  ISO_8859_9, ISO_8859_10, ISO_8859_13, ISO_8859_14, ISO_8859_15,
  CP1250, CP1251, CP1252, CP1253, CP1254, CP1255, CP1256, CP1257, CP1258,
  KOI8_R, CP895, CP852, UCS_2, UCS_4, UTF_8, UTF_7, UTF_7mod, UCS_2LE, UCS_4LE,
  UTF_16, UTF_16LE, UTF_32, UTF_32LE, C99, JAVA, ISO_8859_16, KOI8_U, KOI8_RU,
  CP862, CP866, MAC, MACCE, MACICE, MACCRO, MACRO, MACCYR, MACUK, MACGR, MACTU,
  MACHEB, MACAR, MACTH, ROMAN8, NEXTSTEP, ARMASCII, GEORGIAN_AC, GEORGIAN_PS,
  KOI8_T, MULELAO, CP1133, TIS620, CP874, VISCII, TCVN, ISO_IR_14, JIS_X0201,
  JIS_X0208, JIS_X0212, GB1988_80, GB2312_80, ISO_IR_165, ISO_IR_149, EUC_JP,
  SHIFT_JIS, CP932, ISO_2022_JP, ISO_2022_JP1, ISO_2022_JP2, GB2312, CP936,
  GB18030, ISO_2022_CN, ISO_2022_CNE, HZ, EUC_TW, BIG5, CP950, BIG5_HKSCS,
  EUC_KR, CP949, CP1361, ISO_2022_KR, CP737, CP775, CP853, CP855, CP857,
  CP858, CP860, CP861, CP863, CP864, CP865, CP869, CP1125,
};

// Converts `value` from one character set to the other. Characters that have no form in the target set, and
// bytes that are not valid in the source set, are left out, so a single character without a form gives an
// empty result. The same identifier on both sides gives the value unchanged; a set this build cannot
// convert (for example CP895 or the Mac Thai set) gives an empty result.
std::string CharsetConversion(std::string_view value, TMimeChar from, TMimeChar to);

// The identifier of a Windows code page: 0 and 1200 give UCS_2LE (UTF-16); pages without an identifier give
// ISO_8859_1.
TMimeChar CPToMimeChar(unsigned codePage);

// The Windows code page of a set: the first page that CPToMimeChar maps to it (UCS_2LE gives 1200); 0 for a
// set without a Windows code page.
unsigned MimeCharToCP(TMimeChar set);

// The set that a charset name stands for (IANA names and their aliases, any letter case: "windows-1251",
// "ISO-8859-8-I", "latin1", "utf-8"). An unknown name gives ISO_8859_1; `known` tells the two apart.
TMimeChar GetCPFromID(std::string_view name, bool* known = nullptr);

// UTF-16 text as an 8-bit string of two bytes per character, high byte first (the UCS_2 form).
std::string WideToString(std::u16string_view value);

}  // namespace vd
