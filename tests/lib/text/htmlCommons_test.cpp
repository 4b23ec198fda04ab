/*
 * Pins down the tables and conversions that HTML reading and writing rest on. Character references
 * are decoded and encoded, first against a generated table and then by hand-written cases for the
 * rules that differ from Python's. Tag, attribute and keyword names are looked up by name and by
 * number, and loops over whole tables check that both directions agree. Attribute values go from
 * their written form to a classified value, and from there either back to quoted text or on to a
 * CSS value.
 */
#include "lib/text/htmlCommons.h"

#include <gtest/gtest.h>

#include <string>

#include "lib/common/vdCharCollections.h"
#include "tests/lib/text/TextTestData.h"

namespace vd {
namespace {

// kHtml4Entities and kUnescapeCases: expectations written once by Python (html.entities and html.unescape),
// see data/make_html_entity_cases.py; the test does not run Python.
#include "tests/lib/text/data/htmlEntityCases.inc"

// Gives the expected UTF-16 form without help from the code under test. For 0x1F600 the offset
// above 0x10000 is 0xF600; its upper bits, 0x3D, give 0xD83D and its lower ten, 0x200, give
// 0xDE00. The code must not exceed 0x10FFFF, since nothing here checks it.
std::u16string utf16(char32_t code) {
  if (code <= 0xFFFF) return std::u16string(1, static_cast<char16_t>(code));
  return {static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10)),
          static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF))};
}

using test::ascii;

TEST(htmlCommons, EveryHtml4EntityRoundTrips) {
  for (const auto& e : kHtml4Entities) {
    char32_t code = 0;
    ASSERT_TRUE(GetHTMLEntityCode(e.name, code)) << e.name;
    EXPECT_EQ(code, e.code) << e.name;
    ASSERT_NE(GetHTMLEntityName(e.code), nullptr) << e.name;
    EXPECT_STREQ(GetHTMLEntityName(e.code), e.name);
    const std::u16string reference = u"&" + ascii(e.name) + u";";
    EXPECT_EQ(HTMLEntityToString(reference), utf16(e.code)) << e.name;
    // Tags must not be skipped here, because the table also holds the less-than sign, which would
    // otherwise be copied as the start of a tag.
    EXPECT_EQ(StringToHTMLEntity(utf16(e.code), false, false), reference) << e.name;
    EXPECT_EQ(StringToHTMLEntity(utf16(e.code), false, true), reference) << "named-only too: " << e.name;
  }
  int named = 0;
  // Each comparison adds 0 or 1, so this counts the named characters among the first 0x30000
  // codes. The loop above has already found a name for each table entry, so with distinct entries
  // a total of 252 leaves no room for a further name.
  for (char32_t code = 0; code < 0x30000; ++code) named += GetHTMLEntityName(code) != nullptr;
  EXPECT_EQ(named, 252) << "no character has a name outside the HTML 4.01 table";
  EXPECT_EQ(std::size(kHtml4Entities), 252u);
}

TEST(htmlCommons, DecodesAsPythonsUnescapeWhereTheRulesAgree) {
  // The case must be bound by reference, because the message works out its index from the distance
  // between its address and the start of the array.
  for (const auto& c : kUnescapeCases) {
    EXPECT_EQ(HTMLEntityToString(std::u16string_view(c.text)), c.expected)
        << "input of " << std::u16string_view(c.text).size() << " units, first case index "
        << (&c - kUnescapeCases);
  }
}

TEST(htmlCommons, DecodesReferencesByItsOwnRules) {
  struct Case {
    std::u16string text;
    std::u16string expected;
    const char* why;
  };
  // Two limits shape these cases. A name is collected for at most 11 letters, so the '&' after
  // "abcdefghijk" is still seen as the start of the next reference. A number must be checked while
  // its digits are added up: in 32 bits, 4294967361 would end as 65 and read as "A", where U+FFFD
  // is wanted.
  const Case cases[] = {
      {u"&lt;b&gt;", u"<b>", "tag-like text"},
      {u"&Auml;&auml;", u"\u00C4\u00E4", "names are case-sensitive"},
      {u"&AMP; &Amp;", u"&AMP; &Amp;", "upper-case amp is no name and keeps its ';'"},
      {u"&#x41;&#X41;&#65;", u"AAA", "hexadecimal (either x) and decimal"},
      {u"a&#10;b&#9;c&#13;", u"a b c ", "codes 9 to 13 read as a space"},
      {u"&#0;", u"\uFFFD", "0 is no character"},
      {u"&#xD83D;&#xDE00;", u"\uFFFD\uFFFD", "surrogate codes are no characters, even in pairs"},
      {u"&#x1F600;", u"\U0001F600", "above U+FFFF: a surrogate pair"},
      {u"&#x110000;", u"\uFFFD", "beyond U+10FFFF"},
      {u"&#4294967361;", u"\uFFFD", "2^32 + 65 must not wrap round to A"},
      {u"&#x10000000000041;", u"\uFFFD", "a long hexadecimal number must not wrap either"},
      {u"It&apos;s", u"It's", "XML's apostrophe reads, though it is never written"},
      {u"&nbsp x", u"\u00A0 x", "';' is optional after a known name"},
      {u"&nbspx", u"&nbspx", "a longer run is another, unknown name"},
      {u"&copyright;", u"&copyright;", "no prefix matching"},
      {u"&abcdefghijklmnop;", u"&abcdefghijklmnop;", "a run beyond 11 letters is cut, looked up and copied"},
      {u"&abcdefghijk&amp;", u"&abcdefghijk&", "a reference right after an 11-letter run"},
      {u"&#", u"&#", "no digits: copied"},
      {u"&#x", u"&#x", "no hexadecimal digits: copied"},
      {u"&#xg;", u"&#xg;", "not a hexadecimal digit"},
      {u"&", u"&", "a lone '&' at the end"},
      {u"&&amp;", u"&&", "a lone '&' before a reference"},
      {u"&\u00E9;", u"&\u00E9;", "names are ASCII"},
      {u"", u"", "empty"},
  };
  for (const auto& c : cases) EXPECT_EQ(HTMLEntityToString(c.text), c.expected) << c.why;
}

TEST(htmlCommons, DecodingUsesTheCallersBuilderAndEightBitText) {
  // The small builder already holds text, so the test shows both that old content is dropped and
  // that the result outgrows the first capacity.
  TWideCharCollection builder(4, 4);
  builder.Append(u"left over");
  EXPECT_EQ(HTMLEntityToString(u"a&amp;b", &builder), u"a&b");
  EXPECT_EQ(builder.GetText(true), u"a&b") << "the builder is cleared first and holds the result";
  // The bytes are read in the given code page while references keep their Unicode meaning. In 1255
  // the byte E0 is U+05D0, the same character as reference 1488, so both halves of the second text
  // must come out equal.
  EXPECT_EQ(HTMLEntityToString(std::string_view("caf&eacute; \xE9\x80"), 1252), u"caf\u00E9 \u00E9\u20AC");
  EXPECT_EQ(HTMLEntityToString(std::string_view("&#1488; \xE0"), 1255), u"\u05D0 \u05D0");
}

TEST(htmlCommons, EncodesCharacterReferences) {
  struct Case {
    std::u16string text;
    bool skipTags;
    bool namedOnly;
    std::u16string expected;
    const char* why;
  };
  // The two flags are independent: skipTags decides whether text from '<' to '>' is copied
  // untouched, and namedOnly whether a character without a name is copied or written as a number.
  // The NUL case needs its explicit length of 6, as a plain literal would already end at the NUL
  // before the function saw it.
  const Case cases[] = {
      {u"\u0416\u05D0", false, true, u"\u0416\u05D0", "named-only leaves Cyrillic and Hebrew"},
      {u"\u0416\u05D0", false, false, u"&#1046;&#1488;", "otherwise they are numeric"},
      {u"a\u00A0b", false, true, u"a&nbsp;b", "a no-break space has a name"},
      {u"<b>x & y</b>", true, false, u"<b>x &amp; y</b>", "tags copied whole"},
      {u"<b>x</b>", false, false, u"&lt;b&gt;x&lt;/b&gt;", "tags encoded"},
      {u"<a title=\"&\">", true, false, u"<a title=\"&\">", "nothing inside a tag is encoded"},
      {u"a <b", true, false, u"a <b", "an unclosed tag runs to the end"},
      {u"\"'", false, false, u"&quot;'", "the apostrophe has no HTML 4 name"},
      {u"a\r\n b\u2028c\u2029", false, false, u"a\r\n b\u2028c\u2029", "breaks and spaces stay"},
      {u"\U0001F600", false, false, u"&#128512;", "a surrogate pair is one code"},
      {u"\U0001F600", false, true, u"\U0001F600", "named-only copies it"},
      {std::u16string(1, u'\xD800') + u"x", false, false, u"&#65533;x", "a lone surrogate is no character"},
      {std::u16string(u"ab\0&cd", 6), false, false, u"ab", "the text ends at a NUL"},
      {u"\u0080\u00FF", false, false, u"&#128;&yuml;", "C1 controls numeric, named Latin-1 by name"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(StringToHTMLEntity(c.text, c.skipTags, c.namedOnly), c.expected) << c.why;
  }

  // The flag of the W and A forms runs the other way from skipTags above: false keeps the tags and
  // true encodes them.
  EXPECT_EQ(StringToHTMLEntityW(u"<i>\u05D0</i>", false), u"<i>&#1488;</i>");
  EXPECT_EQ(StringToHTMLEntityW(u"<i>", true), u"&lt;i&gt;");
  EXPECT_EQ(StringToHTMLEntityA(u"<a title=\u00E9>\u00E9\u05D0", false), "<a title=\xC3\xA9>&eacute;&#1488;")
      << "UTF-8, so that a tag's own text survives";
  // With a code page the result is bytes: the Hebrew letter becomes E0 in 1255, while the accented
  // letter is still written by name.
  EXPECT_EQ(StringToHTMLEntity(u"<p>\u05D0\u00E9", true, true, 1255), "<p>\xE0&eacute;");
}

TEST(htmlCommons, DecodingUndoesEncoding) {
  // Chosen where a round trip could lose something. Text that looks like a reference needs its own
  // '&' encoded, U+0080 must come back as itself and not as the euro sign, and a tab has to be
  // copied, because reference 9 would read back as a space. A NUL or a lone surrogate could not
  // survive and is therefore absent.
  const std::u16string texts[] = {
      u"plain", u"a < b & c > d \"q\"", u"\u0416\u05D0\u00A0\u20AC\U0001F600", u"&amp; written out",
      u"\u0080\u009F\u00AD\uFFFD", u"tab\there",
  };
  for (const auto& text : texts) {
    EXPECT_EQ(HTMLEntityToString(StringToHTMLEntity(text, false, false)), text);
    EXPECT_EQ(HTMLEntityToString(StringToHTMLEntity(text, false, true)), text);
  }
}

TEST(htmlCommons, TagStructs) {
  struct Case {
    std::string name;
    bool known;
    int tag;
    bool isOpen;
    bool hasClose;
    std::string storedName;
  };
  // The struct is filled even when the name is unknown: the number is 0, the name is kept without
  // its slash, and the tag counts as having a closing form. Lookup is by exact upper-case name, so
  // "p" is unknown. XMP at 158 and AREA at 159 stand on either side of a change in hasClose.
  const Case cases[] = {
      {"P", true, htmlTagP, true, true, "P"},
      {"/P", true, htmlTagP, false, true, "P"},
      {"A", true, 1, true, true, "A"},
      {"XMP", true, 158, true, true, "XMP"},
      {"AREA", true, 159, true, false, "AREA"},
      {"BR", true, htmlTagBR, true, false, "BR"},
      {"/BR", true, htmlTagBR, false, false, "BR"},
      {"VDF", true, 178, true, false, "VDF"},
      {"?XML", true, htmlTagQXML, true, false, "?XML"},
      {"EV:LISTENER", true, htmlTagEV_LISTENER, true, true, "EV:LISTENER"},
      {"p", false, 0, true, true, "p"},
      {"/FOO", false, 0, false, true, "FOO"},
      {"", false, 0, true, true, ""},
  };
  for (const auto& c : cases) {
    THTMLTagStruct tag;
    EXPECT_EQ(GetHTMLTagStruct(c.name, tag), c.known) << c.name;
    EXPECT_EQ(tag.tag, c.tag) << c.name;
    EXPECT_EQ(tag.isOpen, c.isOpen) << c.name;
    EXPECT_EQ(tag.hasClose, c.hasClose) << c.name;
    EXPECT_EQ(tag.name, c.storedName) << c.name;
  }
  // A name moved within the table without its enumeration constant, or the reverse, shows up here
  // as a wrong number.
  for (int number = 1; number <= htmlLastTag; ++number) {
    THTMLTagStruct tag;
    ASSERT_TRUE(GetHTMLTagStruct(GetHTMLTagName(number), tag)) << number;
    EXPECT_EQ(tag.tag, number) << "the enumeration follows the table";
  }
  EXPECT_STREQ(GetHTMLTagName(0), "");
  EXPECT_STREQ(GetHTMLTagName(179), "");
}

TEST(htmlCommons, MadeAndClosingTagStructs) {
  THTMLTagStruct tag;
  EXPECT_TRUE(MakeHTMLTagStruct(htmlTagTABLE, true, tag));
  EXPECT_EQ(tag.name, "TABLE");
  EXPECT_TRUE(tag.isOpen);
  // The result says whether the tag has a closing form, not whether the struct was filled: for IMG
  // it is false, yet the name is set.
  EXPECT_FALSE(MakeHTMLTagStruct(htmlTagIMG, false, tag));
  EXPECT_EQ(tag.name, "IMG");
  EXPECT_FALSE(tag.isOpen);
  EXPECT_TRUE(MakeHTMLTagStruct(htmlTagAny, true, tag)) << "numbers above the table count as containers";
  EXPECT_TRUE(MakeHTMLTagStruct(0, true, tag));

  EXPECT_TRUE(MakeCloseHTMLTagStruct(htmlTagDIV, tag));
  EXPECT_EQ(tag.name, "DIV");
  EXPECT_EQ(tag.tag, htmlTagDIV);
  EXPECT_FALSE(tag.isOpen);
  EXPECT_TRUE(tag.hasClose);
  // HR has no closing form, so the struct is emptied. The same variable held DIV just before, and
  // leftovers of it would fail the next three checks.
  EXPECT_FALSE(MakeCloseHTMLTagStruct(htmlTagHR, tag));
  EXPECT_EQ(tag.name, "");
  EXPECT_EQ(tag.tag, 0);
  EXPECT_FALSE(tag.hasClose);

  THTMLTagStruct open;
  GetHTMLTagStruct("BLINKY", open);
  EXPECT_TRUE(MakeCloseHTMLTagStruct(open, tag));
  EXPECT_EQ(tag.name, "BLINKY") << "an unknown tag closes under its own name";
  EXPECT_FALSE(tag.isOpen);
}

TEST(htmlCommons, AttributeNamesAndKeywords) {
  // Numbers start at 0, so 0 is a real attribute and 186 stands for an unknown one. Names match
  // exactly: upper case or a trailing space makes them unknown.
  const std::pair<const char*, int> names[] = {
      {"accesskey", 0}, {"href", htmlAttrHref}, {"z-index", htmlAttrZIndex}, {"xml:lang", htmlAttrXmlLang},
      {"reorder", 185}, {"onclick", htmlAttrOnclick}, {"HREF", 186}, {"nohref ", 186}, {"", 186},
  };
  for (const auto& [name, number] : names) {
    THTMLAttributeNumber found;
    EXPECT_EQ(GetHTMLAttributeSymbol(name, found), number != htmlAttrUnknown) << name;
    EXPECT_EQ(found, number) << name;
  }
  for (int number = 0; number < htmlAttrUnknown; ++number) {
    THTMLAttributeNumber found;
    ASSERT_TRUE(GetHTMLAttributeSymbol(GetHTMLAttributeName(number), found));
    EXPECT_EQ(found, number);
  }
  for (int keyword = 0; keyword < htmlAttributeKeywordCount; ++keyword) {
    // 255 is no keyword's number here, so a lookup that returns true without storing a result
    // cannot pass, not even for keyword 0.
    uint8_t found = 255;
    const std::string name = GetHTMLAttributeKeywordName(keyword);
    ASSERT_TRUE(GetHTMLAttributeKeywordSymbol(ascii(name), found)) << name;
    EXPECT_EQ(found, keyword);
  }
  uint8_t keyword = 0;
  EXPECT_TRUE(GetHTMLAttributeKeywordSymbol(u"_BLANK", keyword));
  EXPECT_EQ(keyword, 0);
  EXPECT_TRUE(GetHTMLAttributeKeywordSymbol(u"Text/CSS", keyword));
  EXPECT_STREQ(GetHTMLAttributeKeywordName(keyword), "text/css");
  // The last letter is followed by a combining accent, so ignoring case must not turn into
  // ignoring marks.
  EXPECT_FALSE(GetHTMLAttributeKeywordSymbol(u"blan\u006B\u0301", keyword));
  EXPECT_STREQ(GetHTMLAttributeKeywordName(135), "yes");
  EXPECT_STREQ(GetHTMLAttributeKeywordName(136), "");
}

TEST(htmlCommons, ClassifiesAttributeValues) {
  struct Case {
    int attribute;
    std::u16string written;
    THTMLAttributeValueKind kind;
    std::u16string text;
    double number;
    uint8_t unit;
    uint32_t color;
    const char* keyword;
  };
  // The attribute and the written form decide together. "100" is a number for width but plain text
  // for id, and an unquoted url() counts as a URL for href but not for title. Quotes come off and
  // doubled ones inside are halved, yet a quoted "50%" is still a number and a quoted "center"
  // still a keyword; only what fits no such kind becomes a string. Colours hold red in the lowest
  // byte, so #ff0000 ends in 0000FF.
  const Case cases[] = {
      {htmlAttrWidth, u"100", htmlValueNumber, u"100", 100, cssUnitNone, 0, ""},
      {htmlAttrWidth, u"\"50%\"", htmlValueNumber, u"50%", 50, cssUnitPercent, 0, ""},
      {htmlAttrWidth, u"12px", htmlValueNumber, u"12px", 12, cssUnitPx, 0, ""},
      {htmlAttrWidth, u"abc", htmlValueText, u"abc", 0, cssUnitNotLength, 0, ""},
      {htmlAttrId, u"100", htmlValueText, u"100", 0, cssUnitNotLength, 0, ""},
      {htmlAttrBgcolor, u"#ff0000", htmlValueColor, u"#ff0000", 0, cssUnitNotLength, 0x020000FF, ""},
      {htmlAttrBgcolor, u"'Red'", htmlValueColor, u"Red", 0, cssUnitNotLength, 0x0000FF, ""},
      {htmlAttrColor, u"left", htmlValueKeyword, u"left", 0, cssUnitNotLength, 0, "left"},
      {htmlAttrHref, u"URL(a.png)", htmlValueUrl, u"URL(a.png)", 0, cssUnitNotLength, 0, ""},
      {htmlAttrHref, u"'url(a.png)'", htmlValueString, u"url(a.png)", 0, cssUnitNotLength, 0, ""},
      {htmlAttrTitle, u"url(a.png)", htmlValueText, u"url(a.png)", 0, cssUnitNotLength, 0, ""},
      {htmlAttrTarget, u"_BLANK", htmlValueKeyword, u"_BLANK", 0, cssUnitNotLength, 0, "_blank"},
      {htmlAttrAlign, u"\"center\"", htmlValueKeyword, u"center", 0, cssUnitNotLength, 0, "center"},
      {htmlAttrTitle, u"'it''s'", htmlValueString, u"it's", 0, cssUnitNotLength, 0, ""},
      {htmlAttrTitle, u"\"say \"\"hi\"\"\"", htmlValueString, u"say \"hi\"", 0, cssUnitNotLength, 0, ""},
      {htmlAttrTitle, u"", htmlValueText, u"", 0, cssUnitNotLength, 0, ""},
      {htmlAttrUnknown, u"yes", htmlValueKeyword, u"yes", 0, cssUnitNotLength, 0, "yes"},
  };
  for (const auto& c : cases) {
    THTMLAttributeValue value;
    ParseHTMLAttributeValue(c.attribute, c.written, value);
    // Copying unit by unit into a narrow string is enough for a message, as the written values are
    // all ASCII.
    const std::string context = std::string(GetHTMLAttributeName(c.attribute)) + "=" +
                                std::string(c.written.begin(), c.written.end());
    EXPECT_EQ(value.kind, c.kind) << context;
    EXPECT_EQ(value.text, c.text) << context;
    EXPECT_EQ(value.number, c.number) << context;
    EXPECT_EQ(value.unit, c.unit) << context;
    EXPECT_EQ(value.color, c.color) << context;
    if (c.kind == htmlValueKeyword) {
      EXPECT_STREQ(GetHTMLAttributeKeywordName(value.keyword), c.keyword) << context;
    }
  }
}

TEST(htmlCommons, WritesAttributeValuesDoubleQuotedAndEscaped) {
  struct Case {
    THTMLAttributeValueKind kind;
    std::u16string text;
    uint8_t keyword;
    std::u16string expected;
    const char* why;
  };
  const Case cases[] = {
      {htmlValueString, u"a b", 0, u"\"a b\"", "a string"},
      {htmlValueString, u"say \"hi\"", 0, u"\"say &quot;hi&quot;\"", "a double quote cannot end the value"},
      {htmlValueText, u"x\" onclick=\"y", 0, u"\"x&quot; onclick=&quot;y\"", "no attribute can be injected"},
      {htmlValueString, u"it's", 0, u"\"it's\"", "single quotes need nothing"},
      {htmlValueText, u"'a'", 0, u"\"'a'\"", "a text that begins with a quote is quoted too"},
      {htmlValueUrl, u"url(a&b.png)", 0, u"\"url(a&amp;b.png)\"", "ampersands as references"},
      {htmlValueText, u"<b>", 0, u"\"&lt;b&gt;\"", "no markup"},
      {htmlValueString, u"", 0, u"\"\"", "empty"},
      {htmlValueKeyword, u"_BLANK", 0, u"\"_blank\"", "a keyword as its table name"},
      {htmlValueColor, u"rgb(1, 2, 3)", 0, u"\"rgb(1, 2, 3)\"", "a colour with spaces stays one value"},
      {htmlValueNumber, u"50%", 0, u"\"50%\"", "a number"},
  };
  // Only kind, text and keyword are set. Numbers and colours must therefore be written from their
  // text, while a keyword comes from the table: number 0 gives "_blank" although the text says
  // "_BLANK".
  for (const auto& c : cases) {
    THTMLAttributeValue value;
    value.kind = c.kind;
    value.text = c.text;
    value.keyword = c.keyword;
    EXPECT_EQ(HTMLAttributeValueToWideString(value), c.expected) << c.why;
  }
}

TEST(htmlCommons, ConvertsAttributeValuesToCssValues) {
  struct Case {
    int attribute;
    std::u16string written;
    TCSSValueKind kind;
    int keyword;
  };
  const Case cases[] = {
      {htmlAttrTitle, u"'x'", cssValueString, 0},
      {htmlAttrAlign, u"left", cssValueKeyword, cssKwLeft},
      {htmlAttrValign, u"Middle", cssValueKeyword, cssKwMiddle},
      {htmlAttrTarget, u"_blank", cssValueRaw, 0},
      {htmlAttrBgcolor, u"#00ff00", cssValueColor, 0},
      {htmlAttrWidth, u"40%", cssValueNumber, 0},
      {htmlAttrBackground, u"url(x.png)", cssValueUrl, 0},
      {htmlAttrTitle, u"plain", cssValueRaw, 0},
  };
  for (const auto& c : cases) {
    THTMLAttributeValue value;
    ParseHTMLAttributeValue(c.attribute, c.written, value);
    TCSSPropertyValue css;
    // The odd starting value shows that the conversion sets the keyword in every case. The
    // "_blank" case needs this most: it is a keyword in HTML but not in CSS, so it must arrive as
    // raw text with keyword 0.
    css.keyword = 99;
    HTMLAttributeValueToCSSPropertyValue(value, css);
    const std::string context(c.written.begin(), c.written.end());
    EXPECT_EQ(css.kind, c.kind) << context;
    EXPECT_EQ(css.text, value.text) << context;
    EXPECT_EQ(css.keyword, c.keyword) << context;
    EXPECT_EQ(css.color, value.color) << context;
    EXPECT_EQ(css.number, value.number) << context;
    EXPECT_EQ(css.unit, value.unit) << context;
  }
}

TEST(htmlCommons, CutsCharactersHtmlMayNotHold) {
  struct Case {
    std::u16string text;
    std::u16string expected;
  };
  // The second text is given its length of 10 because it holds a NUL. Its literal is split before
  // the last letter, since "c" is a hexadecimal digit and would otherwise become part of the
  // escape. U+FEFF goes wherever it stands, not just in front, and U+FFFE goes while U+FFFF stays.
  const Case cases[] = {
      {u"\uFEFFtext\uFEFF more", u"text more"},
      {std::u16string(u"a\0b\x01\x08\x0B\x0C\x0E\x1F" u"c", 10), u"abc"},
      {u"tab\tlf\ncr\r", u"tab\tlf\ncr\r"},
      {u"\uFFFE\uFFFF\u00A0", u"\uFFFF\u00A0"},
      {u"", u""},
  };
  for (const auto& c : cases) {
    std::u16string text = c.text;
    CutUnallowCharsHTML(text);
    EXPECT_EQ(text, c.expected);
  }
}

}  // namespace
}  // namespace vd
