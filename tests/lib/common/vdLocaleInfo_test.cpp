/*
 * Checks how a locale id is turned into code pages, a character set and a reading direction, and
 * how character sets and code pages map to each other. Most answers are looked up per locale in
 * tables of known pairs. Default ids first resolve to the user's locale, which LocaleScope
 * replaces for one test, while unknown ids take fallback values that differ from function to
 * function.
 */
#include "lib/common/vdLocaleInfo.h"

#include <gtest/gtest.h>

#include "platform/CodePage.h"
#include "tests/lib/common/LocaleTestScope.h"

namespace vd {
namespace {

TEST(vdLocaleInfo, LocalesGiveTheirCodePagesCharacterSetAndDirection) {
  struct Case {
    LCID locale;
    unsigned ansi;
    uint8_t charSet;
    bool rtl;
    const char* why;
  };
  // The direction follows the ANSI page: the rows with 1255 and 1256 read right to left, all
  // others don't. Locales without an ANSI page give 0 and DEFAULT_CHARSET, and so count as left to
  // right even where the script is not.
  const Case cases[] = {
      {1033, 1252, ANSI_CHARSET, false, "en-US"},
      {1031, 1252, ANSI_CHARSET, false, "de-DE"},
      {1037, 1255, HEBREW_CHARSET, true, "he-IL reads right to left by its ANSI page"},
      {1025, 1256, ARABIC_CHARSET, true, "ar-SA"},
      {1065, 1256, ARABIC_CHARSET, true, "fa-IR shares the Arabic page"},
      {1049, 1251, RUSSIAN_CHARSET, false, "ru-RU"},
      {1045, 1250, EASTEUROPE_CHARSET, false, "pl-PL"},
      {1032, 1253, GREEK_CHARSET, false, "el-GR"},
      {1055, 1254, TURKISH_CHARSET, false, "tr-TR"},
      {1041, 932, SHIFTJIS_CHARSET, false, "ja-JP"},
      {2052, 936, GB2312_CHARSET, false, "zh-CN"},
      {1028, 950, CHINESEBIG5_CHARSET, false, "zh-TW"},
      {0x081A, 1250, EASTEUROPE_CHARSET, false, "Serbian in Latin letters"},
      {0x0C1A, 1251, RUSSIAN_CHARSET, false, "Serbian in Cyrillic letters"},
      {0x045A, 0, DEFAULT_CHARSET, false, "Syriac is served in Unicode only; its pages name no right-to-left page"},
      {0x0439, 0, DEFAULT_CHARSET, false, "Hindi is served in Unicode only"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(CodePageFromLocale(c.locale), c.ansi);
    // CodePageFromLocale has to agree with the ANSI kind of the general lookup for locales that
    // are known.
    EXPECT_EQ(CPFromLocale(c.locale, LOCALE_IDEFAULTANSICODEPAGE), c.ansi);
    EXPECT_EQ(CharSetFromLocale(c.locale), c.charSet);
    EXPECT_EQ(LocaleIsRTL(c.locale), c.rtl);
  }
}

TEST(vdLocaleInfo, RightToLeftFollowsTheOtherCodePagesOfARightToLeftLocale) {
  EXPECT_EQ(CPFromLocale(1037, LOCALE_IDEFAULTCODEPAGE), 862u);
  EXPECT_EQ(CPFromLocale(1037, LOCALE_IDEFAULTMACCODEPAGE), 10005u);
  EXPECT_EQ(CPFromLocale(1037, LOCALE_IDEFAULTEBCDICCODEPAGE), 20424u);
  EXPECT_EQ(CPFromLocale(1025, LOCALE_IDEFAULTMACCODEPAGE), 10004u);
  // As with the 0 for its ANSI page, Syriac answers with small numbers that match no right-to-left
  // page.
  EXPECT_EQ(CPFromLocale(0x045A, LOCALE_IDEFAULTCODEPAGE), 1u);
  EXPECT_EQ(CPFromLocale(0x045A, LOCALE_IDEFAULTMACCODEPAGE), 2u);
}

TEST(vdLocaleInfo, AnUnknownLocaleGivesThreeAndTheSystemCodePage) {
  const LCID unknown = 0x1234;
  EXPECT_EQ(icuLocaleName(unknown), "");
  for (unsigned kind : {LOCALE_IDEFAULTANSICODEPAGE, LOCALE_IDEFAULTCODEPAGE, LOCALE_IDEFAULTMACCODEPAGE,
                        LOCALE_IDEFAULTEBCDICCODEPAGE}) {
    // The answer is 3 for an unknown locale whatever the kind, and also for a known locale asked
    // for an unsupported kind.
    EXPECT_EQ(CPFromLocale(unknown, kind), 3u);
  }
  EXPECT_EQ(CPFromLocale(1033, 0x0001), 3u) << "a kind that is no code page";
  EXPECT_FALSE(LocaleIsRTL(unknown));
  // This function doesn't pass the 3 on to its caller but falls back to the system code page.
  EXPECT_EQ(CodePageFromLocale(unknown), platform::systemCodePage());
}

TEST(vdLocaleInfo, DefaultIdsStandForTheUsersLocale) {
  // Read before the scope below replaces the user's locale, so it depends on other tests having
  // restored 1033.
  EXPECT_EQ(userDefaultLCID(), 1033u);
  EXPECT_FALSE(LocaleIsRTL(LOCALE_USER_DEFAULT));
  // The system code page stays Western here, yet the direction is right to left: the locale's own
  // page decides, not the system's.
  test::LocaleScope hebrew(1037, 1252);
  ASSERT_TRUE(hebrew.ok());
  for (LCID id : {static_cast<LCID>(-1), LCID{0}, LOCALE_USER_DEFAULT, LOCALE_SYSTEM_DEFAULT}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(resolveLocale(id), 1037u);
    EXPECT_TRUE(LocaleIsRTL(id));
    EXPECT_EQ(icuLocaleName(id), "he_IL");
  }
  EXPECT_FALSE(setUserDefaultLCID(0x1234)) << "an unknown id is refused";
  EXPECT_FALSE(setUserDefaultLCID(LOCALE_USER_DEFAULT)) << "a default id names no locale";
  // Both refused calls left the earlier setting in force.
  EXPECT_EQ(userDefaultLCID(), 1037u);
}

TEST(vdLocaleInfo, CodePagesAndCharacterSetsConvertBothWays) {
  const std::pair<unsigned, uint8_t> pairs[] = {
      {1252, ANSI_CHARSET},   {1250, EASTEUROPE_CHARSET}, {1251, RUSSIAN_CHARSET}, {1255, HEBREW_CHARSET},
      {1256, ARABIC_CHARSET}, {1257, BALTIC_CHARSET},     {874, THAI_CHARSET},     {949, HANGEUL_CHARSET},
      {42, SYMBOL_CHARSET},
  };
  for (const auto& [codePage, charSet] : pairs) {
    // 99 is none of the expected values, so an output that was never written would show up.
    uint8_t gotCharSet = 99;
    unsigned gotCodePage = 99;
    EXPECT_TRUE(CodePage2CharSet(codePage, gotCharSet));
    EXPECT_EQ(gotCharSet, charSet);
    EXPECT_TRUE(CharSet2CodePage(charSet, gotCodePage));
    EXPECT_EQ(gotCodePage, codePage);
  }
  uint8_t charSet = 99;
  unsigned codePage = 99;
  // Failure is reported by the return value alone, so a caller must test it before using the
  // output, which keeps whatever it held.
  EXPECT_FALSE(CodePage2CharSet(437, charSet)) << "an OEM page has no character set";
  EXPECT_EQ(charSet, 99) << "the output is left alone";
  EXPECT_FALSE(CharSet2CodePage(77, codePage)) << "the Macintosh character set has no ANSI page";
  EXPECT_EQ(codePage, 99u);
}

}  // namespace
}  // namespace vd
