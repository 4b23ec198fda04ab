// What the system knows about a locale (a Windows locale id such as 1033 for en-US): its ICU locale, its
// default code pages, the GDI character set of its ANSI code page and whether it reads right to left. Ask
// here before choosing a code page or a text direction from a locale. The user's default locale is one
// process-wide setting (default 1033), so that results do not depend on the machine, like the system code
// page of platform/CodePage.h.
#pragma once

#include <cstdint>
#include <string>

namespace vd {

using LCID = uint32_t;

inline constexpr LCID LOCALE_USER_DEFAULT = 0x0400;
inline constexpr LCID LOCALE_SYSTEM_DEFAULT = 0x0800;
inline constexpr LCID LOCALE_HEBREW = 1037;

// Kinds of code page that a locale names (GetLocaleInfo's LOCALE_IDEFAULT*CODEPAGE).
inline constexpr unsigned LOCALE_IDEFAULTCODEPAGE = 0x000B;  // OEM
inline constexpr unsigned LOCALE_IDEFAULTANSICODEPAGE = 0x1004;
inline constexpr unsigned LOCALE_IDEFAULTMACCODEPAGE = 0x1011;
inline constexpr unsigned LOCALE_IDEFAULTEBCDICCODEPAGE = 0x1012;

// GDI character sets.
inline constexpr uint8_t ANSI_CHARSET = 0;
inline constexpr uint8_t DEFAULT_CHARSET = 1;
inline constexpr uint8_t SYMBOL_CHARSET = 2;
inline constexpr uint8_t SHIFTJIS_CHARSET = 128;
inline constexpr uint8_t HANGEUL_CHARSET = 129;
inline constexpr uint8_t JOHAB_CHARSET = 130;
inline constexpr uint8_t GB2312_CHARSET = 134;
inline constexpr uint8_t CHINESEBIG5_CHARSET = 136;
inline constexpr uint8_t GREEK_CHARSET = 161;
inline constexpr uint8_t TURKISH_CHARSET = 162;
inline constexpr uint8_t VIETNAMESE_CHARSET = 163;
inline constexpr uint8_t HEBREW_CHARSET = 177;
inline constexpr uint8_t ARABIC_CHARSET = 178;
inline constexpr uint8_t BALTIC_CHARSET = 186;
inline constexpr uint8_t RUSSIAN_CHARSET = 204;
inline constexpr uint8_t THAI_CHARSET = 222;
inline constexpr uint8_t EASTEUROPE_CHARSET = 238;

// The user's default locale; what -1, 0, LOCALE_USER_DEFAULT and LOCALE_SYSTEM_DEFAULT stand for.
LCID userDefaultLCID();
// False (and no change) for a locale id that ICU does not know.
bool setUserDefaultLCID(LCID locale);

// The id itself, or the user's default for -1, 0, LOCALE_USER_DEFAULT and LOCALE_SYSTEM_DEFAULT.
LCID resolveLocale(LCID locale);
// The ICU name of the locale ("de_DE"), the default locales resolved; empty for an unknown id.
std::string icuLocaleName(LCID locale);

// The number the locale gives for a kind of code page (above), 3 when it gives none: an unknown locale or
// kind. Locales that Windows serves only in Unicode give 0 (ANSI), 1 (OEM) and 2 (Macintosh).
unsigned CPFromLocale(LCID locale, unsigned kind);
// True when the ANSI code page is 1255 or 1256; for ANSI 0 or 3, when the Macintosh page is 10004 or 10005;
// for Macintosh 2 or 3, when the OEM page is 862 or 864; for OEM 1 or 3, when the EBCDIC page is 20420 or
// 20424.
bool LocaleIsRTL(LCID locale);
// The locale's default ANSI code page (0 for a Unicode-only locale); the system code page for an unknown
// locale.
unsigned CodePageFromLocale(LCID locale);
// The GDI character set of that code page; DEFAULT_CHARSET when the code page has none.
uint8_t CharSetFromLocale(LCID locale);
// Conversions between ANSI code pages and GDI character sets; false, and the output unchanged, when there
// is no mapping.
bool CodePage2CharSet(unsigned codePage, uint8_t& charSet);
bool CharSet2CodePage(uint8_t charSet, unsigned& codePage);

}  // namespace vd
