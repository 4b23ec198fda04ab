// The legacy import's vocabulary: tag and attribute symbols, the entity table, the charset and language
// guesses and the fixed font service.
#include <gtest/gtest.h>

#include "lib/richview/html/old_htmlCommons.h"
#include "lib/richview/html/old_htmlReader.h"
#include "lib/text/htmlCommons.h"

namespace vd::oldhtml {
namespace {

// Checks the lookup tables and small helpers that the legacy import builds on, from tag, attribute
// and entity names to Windows charsets, font metrics and character clean-up. The lookups report
// success by their return value and write the answer through output parameters, and some of those
// are checked after a failed lookup too. Entities also go through THTMLParser, so that the table
// and the tokenizer are shown to agree. The tests share no state.
TEST(LegacyHtmlVocabulary, TagLookup) {
  // For paired tags the closing symbol lies 101 above the opening one: "p" is 78 and "/P" 179,
  // "EMBED" 83 and "/embed" 184. An empty tag keeps its symbol when written as closing, so "BR"
  // and "/Br" are both 88. Unknown names get 100 and 185.
  struct Case {
    const char* name;
    bool known;
    uint8_t symbol;
    bool opening;
    uint8_t kind;
  } cases[] = {
      {"BR", true, 88, true, tkEmpty},       {"br", true, 88, true, tkEmpty},
      {"/Br", true, 88, false, tkEmpty},     {"/P", true, 179, false, tkPaired},
      {"p", true, 78, true, tkPaired},       {"HTML", true, 0, true, tkPaired},
      {"EMBED", true, 83, true, tkPaired},   {"BASEFONT", true, 84, true, tkEmpty},
      {"SPACER", true, 99, true, tkEmpty},   {"!DOCTYPE", true, 89, true, tkEmpty},
      {"/embed", true, 184, false, tkPaired}, {"blink2", false, 100, true, tkUnknown},
      {"/blink2", false, 185, false, tkUnknown},
  };
  for (const Case& c : cases) {
    THTMLTagStruct tag;
    EXPECT_EQ(GetHTMLTagStruct(c.name, tag), c.known) << c.name;
    EXPECT_EQ(tag.symbol, c.symbol) << c.name;
    EXPECT_EQ(tag.opening, c.opening) << c.name;
    EXPECT_EQ(tag.kind, c.kind) << c.name;
    // The name is stored as written, without the slash but with its case kept: "/Br" gives "Br".
    EXPECT_EQ(tag.name, std::string(c.name).substr(c.name[0] == '/' ? 1 : 0)) << c.name;
  }
  THTMLTagStruct tag;
  EXPECT_FALSE(GetHTMLTagStruct("", tag));
  // Symbol 0 also belongs to HTML, so only the return value tells an empty name from that tag.
  EXPECT_EQ(tag.symbol, 0);
  EXPECT_TRUE(tag.name.empty());

  THTMLTagStruct fallback;
  fallback.name = "DIV";
  fallback.symbol = tsDIV;
  // For an unknown name this form fills the output from the fallback but still returns false.
  EXPECT_FALSE(GetHTMLTagStruct("nosuch", true, fallback, tag));
  EXPECT_EQ(tag.symbol, tsDIV);
  EXPECT_TRUE(GetHTMLTagStruct("B", true, fallback, tag));
  EXPECT_EQ(tag.symbol, tsB);
}

TEST(LegacyHtmlVocabulary, EveryTagAndAttributeNameRoundTrips) {
  for (int i = 0; i < kTagCount; ++i) {
    THTMLTagStruct tag;
    ASSERT_TRUE(GetHTMLTagStruct(kTagNames[i], tag)) << kTagNames[i];
    // A symbol is the name's index in the table, so reordering the table changes the symbols.
    EXPECT_EQ(tag.symbol, i);
  }
  for (int i = 0; i < kAttributeCount; ++i) {
    uint8_t symbol = 0;
    ASSERT_TRUE(GetHTMLTagAttribSymbol(lowerAscii(kAttributeNames[i]), symbol)) << kAttributeNames[i];
    EXPECT_EQ(symbol, i);
  }
  uint8_t symbol = 0;
  EXPECT_FALSE(GetHTMLTagAttribSymbol("data-x", symbol));
  // A failed lookup overwrites the 0 set above with the unknown symbol.
  EXPECT_EQ(symbol, atUnknown);
  EXPECT_TRUE(GetHTMLTagAttribSymbol("http-equiv", symbol));
  EXPECT_EQ(symbol, atHTTP_EQUIV);
}

// The 252 entity names of HTML 4.01 as Python's html.entities lists them, each decoded by the tokenizer.
TEST(LegacyHtmlVocabulary, EntityTableMatchesHtml401) {
  struct Entity {
    const char* name;
    char32_t code;
  };
  static constexpr Entity kReference[] = {
#include "tests/lib/richview/html/data/legacyEntityCases.inc"
  };
  // A shortened list would otherwise pass unnoticed, since the loop checks only the entries
  // present.
  ASSERT_EQ(std::size(kReference), 252u);
  THTMLParser parser(nullptr, false);
  std::u16string decoded;
  // Each text event replaces the captured string, so an entity that split the text into several
  // events would fail the comparison below.
  parser.OnText = [&](THTMLParser&, const std::vector<std::u16string>& lines) { decoded = lines.at(0); };
  for (const Entity& e : kReference) {
    char32_t code = 0;
    ASSERT_TRUE(GetHTMLEntityCode(e.name, code)) << e.name;
    EXPECT_EQ(code, e.code) << e.name;
    std::unique_ptr<THTMLPartialParser> state;
    // The letters on both sides show that the entity and its semicolon are replaced and nothing
    // else is.
    std::u16string text = u"x&";
    for (const char* c = e.name; *c; ++c) text.push_back(char16_t(*c));
    text += u";y";
    // Without this, a parse that sent no text could pass or fail on the previous entity's result.
    decoded.clear();
    ASSERT_TRUE(parser.Parse(text, state));
    // One UTF-16 unit is enough, as the HTML 4.01 entities all lie below U+10000.
    EXPECT_EQ(decoded, std::u16string(u"x") + char16_t(e.code) + u"y") << e.name;
  }
}

TEST(LegacyHtmlVocabulary, ContentCharset) {
  // A match may still carry code page 0, as iso-8859-15 does, so the return value and not the
  // numbers tells whether a charset was found. koi8-r is answered with the Windows Cyrillic page
  // 1251.
  struct Case {
    const char* content;
    bool found;
    uint8_t charset;
    uint16_t codePage;
  } cases[] = {
      {"text/html; charset=iso-8859-13", true, 186, 1257},
      {"text/html; charset=ISO-8859-1", true, 0, 1252},
      {"text/html; charset=windows-1251", true, 204, 1251},
      {"text/html; charset=iso-8859-10", true, 186, 1257},
      {"text/html; charset=iso-8859-15", true, 0, 0},
      {"text/html; charset=koi8-r", true, 204, 1251},
      {"text/html; charset=Shift_JIS", true, 128, 932},
      {"text/html; charset=utf-8", true, 0, 65001},
      {"text/html; charset=big5", true, 136, 950},
      // Japanese EUC names the Japanese charset; there is no Windows charset 30.
      {"text/html; charset=euc-jp", true, 128, 932},
      // "8859-1" must not take Thai (8859-11) or Romanian (8859-16) for Western.
      {"text/html; charset=iso-8859-11", false, 0, 0},
      {"text/html; charset=iso-8859-16", false, 0, 0},
      {"text/html", false, 0, 0},
      {"", false, 0, 0},
  };
  for (const Case& c : cases) {
    // 99 is expected in no case, so an output left unwritten on a match is caught.
    uint8_t charset = 99;
    uint16_t codePage = 99;
    EXPECT_EQ(htmlContentCharset(c.content, charset, codePage), c.found) << c.content;
    if (c.found) {
      EXPECT_EQ(charset, c.charset) << c.content;
      EXPECT_EQ(codePage, c.codePage) << c.content;
    }
  }
}

TEST(LegacyHtmlVocabulary, LanguageCharset) {
  struct Case {
    const char* language;
    bool found;
    uint8_t charset;
  } cases[] = {
      {"en", true, 0}, {"HE", true, 177}, {"ar", true, 178}, {"ja", true, 128}, {"tr", true, 162},
      {"az", true, 162}, {"lt", true, 186},
      // Cyrillic-script languages take the Cyrillic charset, not the Turkish one.
      {"kk", true, 204}, {"ky", true, 204}, {"tt", true, 204}, {"ba", true, 204},
      // Thai is charset 222 (136 is Traditional Chinese).
      {"th", true, 222},
      {"en-us", false, 1}, {"", false, 1}, {"xx", false, 1},
  };
  for (const Case& c : cases) {
    uint8_t charset = 99;
    EXPECT_EQ(GetCharSetFromLang(c.language, charset), c.found) << c.language;
    // Unlike the content lookup above, this one sets its output on failure too, to 1, so the check
    // is unconditional. Codes match in any case, but one with a region, such as "en-us", is not
    // found.
    EXPECT_EQ(charset, c.charset) << c.language;
  }
}

TEST(LegacyHtmlVocabulary, FixedFontServiceAndTextWidth) {
  TFixedFontService service;
  EXPECT_EQ(service.pixelsPerInch(), 96);
  EXPECT_TRUE(service.isFamilyInstalled("courier new"));
  EXPECT_FALSE(service.isFamilyInstalled("Lucida Handwriting"));
  TFontRequest font;
  font.family = "Arial";
  // By the Windows convention a negative height is the character height without internal leading,
  // hence the 16 expected below.
  font.height = -16;
  const TFontMetrics m = service.metrics(font);
  EXPECT_EQ(m.height - m.internalLeading, 16);
  EXPECT_EQ(m.ascent + m.descent, m.height);
  EXPECT_EQ(GetTextWidth(service, "abcd", font), 4 * m.aveCharWidth);
  font.family = "Symbol";
  // The family decides here: Symbol reports the symbol charset although ANSI was requested.
  font.charset = kAnsiCharset;
  EXPECT_EQ(service.metrics(font).charset, kSymbolCharset);
  font.family = "Arial";
  font.charset = 204;
  EXPECT_EQ(service.metrics(font).charset, 204);
  font.charset = 31;  // no Windows charset
  EXPECT_EQ(service.metrics(font).charset, kAnsiCharset);
}

TEST(LegacyHtmlVocabulary, CheckVariantAndDisallowedCharacters) {
  // The question is whether a value is present, not whether it is non-zero: 0 and empty text
  // count, unset and null do not.
  EXPECT_FALSE(CheckVariant(TValue{}));
  EXPECT_FALSE(CheckVariant(TValue::null()));
  EXPECT_TRUE(CheckVariant(TValue::ofInt(0)));
  EXPECT_TRUE(CheckVariant(TValue::ofText("")));

  // Tab, carriage return and line feed survive, while the other control characters, U+FEFF and
  // U+FFFE are removed.
  std::u16string text = u"\uFEFFa\tb\r\n\x01\x0B\x0C\x1F\uFFFEc";
  vd::CutUnallowCharsHTML(text);
  EXPECT_EQ(text, u"a\tb\r\nc");
  std::u16string controls = u"\x01\x02\x1F";
  vd::CutUnallowCharsHTML(controls);
  EXPECT_TRUE(controls.empty());
}

}  // namespace
}  // namespace vd::oldhtml
