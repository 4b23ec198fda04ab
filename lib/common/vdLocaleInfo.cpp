/*
 * Turns Windows locale ids into code pages, character sets and a reading direction. An id first
 * passes through resolveLocale, which swaps the default ids for the process-wide default, then
 * becomes an ICU name whose language and script select a row of kCodePages. CPFromLocale,
 * LocaleIsRTL, CodePageFromLocale and CharSetFromLocale all rest on that lookup and differ in what
 * they answer when it fails. The default id is the only state that changes, and setUserDefaultLCID
 * is its only writer.
 */
#include "lib/common/vdLocaleInfo.h"

#include <unicode/uloc.h>

#include <atomic>
#include <cstring>

#include "platform/CodePage.h"

namespace vd {
namespace {

// Atomic, so one thread may change the default while others resolve locales. It never holds one of
// the ids that mean "default", which is why resolveLocale needs a single step.
std::atomic<LCID> g_userDefaultLCID{1033};

// One row of the table, chosen by language and, where the language is written in several scripts
// with different code pages, by script as well.
struct CodePages {
  const char* language;
  const char* script;  // nullptr: any script
  unsigned ansi, oem, mac, ebcdic;
};

// The default code pages Windows gives the locales of each language (the country makes no difference
// here). Languages that Windows serves only in Unicode are not listed and give 0, 1, 2 and 500.
constexpr CodePages kCodePages[] = {
    {"en", nullptr, 1252, 437, 10000, 37},      {"de", nullptr, 1252, 850, 10000, 20273},
    {"fr", nullptr, 1252, 850, 10000, 20297},   {"es", nullptr, 1252, 850, 10000, 20284},
    {"it", nullptr, 1252, 850, 10000, 20280},   {"nl", nullptr, 1252, 850, 10000, 500},
    {"pt", nullptr, 1252, 850, 10000, 500},     {"da", nullptr, 1252, 850, 10000, 20277},
    {"nb", nullptr, 1252, 850, 10000, 20277},   {"nn", nullptr, 1252, 850, 10000, 20277},
    {"no", nullptr, 1252, 850, 10000, 20277},   {"sv", nullptr, 1252, 850, 10000, 20278},
    {"fi", nullptr, 1252, 850, 10000, 20278},   {"is", nullptr, 1252, 850, 10079, 20871},
    {"fo", nullptr, 1252, 850, 10000, 20277},   {"ca", nullptr, 1252, 850, 10000, 500},
    {"eu", nullptr, 1252, 850, 10000, 500},     {"gl", nullptr, 1252, 850, 10000, 500},
    {"af", nullptr, 1252, 850, 10000, 500},     {"id", nullptr, 1252, 850, 10000, 500},
    {"ms", nullptr, 1252, 850, 10000, 500},     {"sw", nullptr, 1252, 437, 10000, 500},
    {"ga", nullptr, 1252, 850, 10000, 500},     {"cy", nullptr, 1252, 850, 10000, 20285},
    {"lb", nullptr, 1252, 850, 10000, 20297},   {"et", nullptr, 1257, 775, 10029, 500},
    {"lv", nullptr, 1257, 775, 10029, 500},     {"lt", nullptr, 1257, 775, 10029, 500},
    {"cs", nullptr, 1250, 852, 10029, 500},     {"sk", nullptr, 1250, 852, 10029, 20880},
    {"pl", nullptr, 1250, 852, 10029, 20880},   {"hu", nullptr, 1250, 852, 10029, 500},
    {"ro", nullptr, 1250, 852, 10029, 20880},   {"hr", nullptr, 1250, 852, 10082, 500},
    {"sl", nullptr, 1250, 852, 10029, 20880},   {"sq", nullptr, 1250, 852, 10029, 20880},
    {"bs", "Latn", 1250, 852, 10082, 870},      {"sr", "Latn", 1250, 852, 10082, 500},
    {"sr", "Cyrl", 1251, 855, 10007, 21025},    {"bs", "Cyrl", 1251, 855, 10007, 21025},
    {"ru", nullptr, 1251, 866, 10007, 20880},   {"uk", nullptr, 1251, 866, 10017, 500},
    {"be", nullptr, 1251, 866, 10007, 500},     {"bg", nullptr, 1251, 866, 10007, 500},
    {"mk", nullptr, 1251, 866, 10007, 500},     {"kk", nullptr, 1251, 866, 10007, 500},
    {"ky", nullptr, 1251, 866, 10007, 500},     {"tt", nullptr, 1251, 866, 10007, 500},
    {"mn", "Cyrl", 1251, 866, 10007, 500},      {"el", nullptr, 1253, 737, 10006, 20273},
    {"tr", nullptr, 1254, 857, 10081, 20905},   {"az", "Latn", 1254, 857, 10081, 20905},
    {"az", "Cyrl", 1251, 866, 10007, 500},      {"uz", "Latn", 1254, 857, 10029, 500},
    {"uz", "Cyrl", 1251, 866, 10007, 500},      {"he", nullptr, 1255, 862, 10005, 20424},
    {"ar", nullptr, 1256, 720, 10004, 20420},   {"fa", nullptr, 1256, 720, 10004, 20420},
    {"ur", nullptr, 1256, 720, 10004, 20420},   {"vi", nullptr, 1258, 1258, 10000, 500},
    {"th", nullptr, 874, 874, 10021, 20838},    {"ja", nullptr, 932, 932, 10001, 20290},
    {"ko", nullptr, 949, 949, 10003, 20833},    {"zh", "Hans", 936, 936, 10008, 500},
    {"zh", "Hant", 950, 950, 10002, 500},
};
// The row for a locale ICU knows but the table does not list. LocaleIsRTL reads its 0, 2 and 1 as
// "undecided" and moves on to the next kind of code page.
constexpr CodePages kUnicodeOnly = {"", nullptr, 0, 1, 2, 500};

// The code pages of a locale; false for a locale id that ICU does not know.
bool localeCodePages(LCID locale, CodePages& pages) {
  // On false, pages is left as the caller set it.
  const std::string name = icuLocaleName(locale);
  if (name.empty()) return false;
  UErrorCode status = U_ZERO_ERROR;
  char full[ULOC_FULLNAME_CAPACITY] = {};
  // Adds the script that a plain name leaves out: "zh_TW" becomes "zh_Hant_TW". Without this step
  // the rows that ask for a script would not match such names.
  uloc_addLikelySubtags(name.c_str(), full, sizeof full, &status);
  if (U_FAILURE(status)) return false;
  char language[ULOC_LANG_CAPACITY] = {};
  char script[ULOC_SCRIPT_CAPACITY] = {};
  uloc_getLanguage(full, language, sizeof language, &status);
  uloc_getScript(full, script, sizeof script, &status);
  // One check covers both calls, since the second does nothing once the first has failed.
  if (U_FAILURE(status)) return false;
  // Set before the search so that a language without a matching row still gets an answer; the
  // first match replaces it.
  pages = kUnicodeOnly;
  for (const CodePages& entry : kCodePages) {
    if (std::strcmp(entry.language, language) == 0 &&
        (entry.script == nullptr || std::strcmp(entry.script, script) == 0)) {
      pages = entry;
      break;
    }
  }
  return true;
}

// Each code page and each character set occurs once in the table below, so it can be searched in
// both directions.
struct CharSetEntry {
  unsigned codePage;
  uint8_t charSet;
};

// The pairs GDI's TranslateCharsetInfo knows.
constexpr CharSetEntry kCharSets[] = {
    {1252, ANSI_CHARSET},        {1250, EASTEUROPE_CHARSET}, {1251, RUSSIAN_CHARSET},
    {1253, GREEK_CHARSET},       {1254, TURKISH_CHARSET},    {1255, HEBREW_CHARSET},
    {1256, ARABIC_CHARSET},      {1257, BALTIC_CHARSET},     {1258, VIETNAMESE_CHARSET},
    {874, THAI_CHARSET},         {932, SHIFTJIS_CHARSET},    {936, GB2312_CHARSET},
    {949, HANGEUL_CHARSET},      {950, CHINESEBIG5_CHARSET}, {1361, JOHAB_CHARSET},
    {42, SYMBOL_CHARSET},
};

}  // namespace

LCID userDefaultLCID() { return g_userDefaultLCID.load(); }

// Maps 0, -1 and the user and system default ids to the current default; other ids pass through
// unchecked.
LCID resolveLocale(LCID locale) {
  const bool isDefault = locale == 0 || locale == LOCALE_USER_DEFAULT || locale == LOCALE_SYSTEM_DEFAULT ||
                         locale == static_cast<LCID>(-1);
  return isDefault ? userDefaultLCID() : locale;
}

bool setUserDefaultLCID(LCID locale) {
  // Refuses the ids that mean "default", which would otherwise make the default refer to itself.
  if (resolveLocale(locale) != locale) return false;
  UErrorCode status = U_ZERO_ERROR;
  char name[ULOC_FULLNAME_CAPACITY] = {};
  uloc_getLocaleForLCID(locale, name, sizeof name, &status);
  // An id ICU cannot name is refused too, and the previous default stays in force.
  if (U_FAILURE(status) || name[0] == '\0') return false;
  g_userDefaultLCID.store(locale);
  return true;
}

// Answers an empty string when ICU has no name for the id, which localeCodePages takes as an
// unknown locale.
std::string icuLocaleName(LCID locale) {
  UErrorCode status = U_ZERO_ERROR;
  char name[ULOC_FULLNAME_CAPACITY] = {};
  uloc_getLocaleForLCID(resolveLocale(locale), name, sizeof name, &status);
  // The warning is not a failure to U_FAILURE, but it means the name filled the buffer without a
  // closing zero, and building a string from it would read past the end.
  if (U_FAILURE(status) || status == U_STRING_NOT_TERMINATED_WARNING) return {};
  return name;
}

// The answer 3 means "none": either the locale is unknown or kind is not one of the four handled
// here.
unsigned CPFromLocale(LCID locale, unsigned kind) {
  CodePages pages{};
  if (!localeCodePages(locale, pages)) return 3;
  switch (kind) {
    case LOCALE_IDEFAULTANSICODEPAGE:
      return pages.ansi;
    case LOCALE_IDEFAULTCODEPAGE:
      return pages.oem;
    case LOCALE_IDEFAULTMACCODEPAGE:
      return pages.mac;
    case LOCALE_IDEFAULTEBCDICCODEPAGE:
      return pages.ebcdic;
    default:
      return 3;
  }
}

// Asks for the ANSI, Mac, OEM and EBCDIC code pages in turn and stops at the first that decides.
// Hebrew has ANSI 1255 and is true at once; English has 1252 and is false at once. An unlisted
// language passes 0, 2 and 1, and its EBCDIC page 500 then gives false.
bool LocaleIsRTL(LCID locale) {
  const unsigned ansi = CPFromLocale(locale, LOCALE_IDEFAULTANSICODEPAGE);
  if (ansi == 1255 || ansi == 1256) return true;
  // Only 0 (no ANSI page) and 3 (lookup failed) leave the question open; another page settles it
  // as left to right.
  if (ansi != 0 && ansi != 3) return false;
  const unsigned mac = CPFromLocale(locale, LOCALE_IDEFAULTMACCODEPAGE);
  if (mac == 10004 || mac == 10005) return true;
  if (mac != 2 && mac != 3) return false;
  const unsigned oem = CPFromLocale(locale, LOCALE_IDEFAULTCODEPAGE);
  if (oem == 862 || oem == 864) return true;
  if (oem != 1 && oem != 3) return false;
  const unsigned ebcdic = CPFromLocale(locale, LOCALE_IDEFAULTEBCDICCODEPAGE);
  return ebcdic == 20420 || ebcdic == 20424;
}

// An unknown locale falls back to the system code page, while a known one without an ANSI code
// page answers 0.
unsigned CodePageFromLocale(LCID locale) {
  CodePages pages{};
  if (!localeCodePages(locale, pages)) return platform::systemCodePage();
  return pages.ansi;
}

uint8_t CharSetFromLocale(LCID locale) {
  // Set beforehand because CodePage2CharSet leaves it alone when it finds nothing. Code page 0 has
  // no entry, so such locales keep DEFAULT_CHARSET, while Japanese goes through 932 to
  // SHIFTJIS_CHARSET.
  uint8_t charSet = DEFAULT_CHARSET;
  CodePage2CharSet(CodePageFromLocale(locale), charSet);
  return charSet;
}

// False means no entry was found and charSet is unchanged, so callers can preset a fallback.
bool CodePage2CharSet(unsigned codePage, uint8_t& charSet) {
  for (const CharSetEntry& entry : kCharSets) {
    if (entry.codePage == codePage) {
      charSet = entry.charSet;
      return true;
    }
  }
  return false;
}

// The reverse search over the same table. DEFAULT_CHARSET has no entry, so it gives false and
// codePage keeps its value.
bool CharSet2CodePage(uint8_t charSet, unsigned& codePage) {
  for (const CharSetEntry& entry : kCharSets) {
    if (entry.charSet == charSet) {
      codePage = entry.codePage;
      return true;
    }
  }
  return false;
}

}  // namespace vd
