// The legacy HTML tokenizer: events, white space, references, attributes, special elements and budgets.
#include <gtest/gtest.h>

#include "lib/common/vdDebugMode.h"
#include "lib/common/vdExceptionHooks.h"
#include "lib/richview/html/old_htmlReader.h"
#include "lib/richview/html/old_styleList.h"
#include "tests/lib/richview/html/FixedFonts.h"
#include "platform/CodePage.h"

namespace vd::oldhtml {
namespace {

// The expected events below are byte strings, so the recorder converts all wide text to UTF-8
// before it joins or compares it.
std::string utf8(std::u16string_view s) { return platform::fromWide(s, platform::CP_UTF8); }

// Records every event as one line of text.
struct Recorder {
  // The handlers capture this, so a recorder has to stay at the address where it was built. A test
  // may replace a single handler afterwards; the others go on filling events.
  explicit Recorder(TStyleList* sheet = nullptr, bool keep = false) : parser(sheet, keep) {
    parser.OnTag = [this](THTMLParser&, const THTMLTagStruct& tag, const TTagAttributeList& attributes) {
      // An opening P reads "<P:78" and a closing one "</P:179": in the expected lines the closing
      // symbol is the opening one plus 101.
      std::string line = std::string(tag.opening ? "<" : "</") + tag.name + ":" + std::to_string(tag.symbol);
      // Attributes are written in the order of the list, which is by name and not by position in
      // the source: title before href in the tag still gives href first.
      for (int i = 0; i < attributes.Count(); ++i)
        line += " " + attributes.Item(i).name + "=[" + utf8(attributes.Item(i).value) + "]";
      events.push_back(line);
    };
    parser.OnText = [this](THTMLParser&, const std::vector<std::u16string>& lines) {
      // Each line gets its own brackets, so one event with two lines, "T[a][b]", differs from two
      // events, "T[a]" and "T[b]".
      std::string line = "T";
      for (const auto& l : lines) line += "[" + utf8(l) + "]";
      events.push_back(line);
    };
    parser.OnComment = [this](THTMLParser&, std::u16string_view c) { events.push_back("C[" + utf8(c) + "]"); };
    parser.OnMarkedSection = [this](THTMLParser&, std::u16string_view c) {
      events.push_back("M[" + utf8(c) + "]");
    };
  }
  // Reads a whole text in one call. Clearing the events first lets one recorder serve several
  // texts, while replaced handlers stay in force. The state starts null, which means a new parse,
  // and must still be null afterwards, because without a budget nothing may be left to resume.
  std::vector<std::string> run(std::u16string_view text) {
    events.clear();
    std::unique_ptr<THTMLPartialParser> state;
    result = parser.Parse(text, state);
    EXPECT_EQ(state, nullptr);
    return events;
  }
  THTMLParser parser;
  std::vector<std::string> events;
  bool result = false;
};

using Events = std::vector<std::string>;

TEST(LegacyHtmlTokenizer, EmptyTextFiresNothing) {
  Recorder r;
  EXPECT_EQ(r.run(u""), Events{});
  // An empty text is answered with false, although no handler has failed.
  EXPECT_FALSE(r.result);
}

TEST(LegacyHtmlTokenizer, WhiteSpaceCollapsesLikeABrowser) {
  // A blank survives only where visible content stands before it in the same paragraph. After
  // "<b>ab</b>" the text is " word", but after "</p>" it is "word", since the block's end starts
  // afresh. The blank may lie outside the inline tag, so the rule has to look back across tags.
  struct Case {
    const char16_t* html;
    Events events;
  } cases[] = {
      {u"<p>two  words</p>", {"<P:78", "T[two words]", "</P:179"}},
      {u"<p><b>ab</b> word", {"<P:78", "<B:75", "T[ab]", "</B:176", "T[ word]"}},
      {u"<p><b>ab</p> word", {"<P:78", "<B:75", "T[ab]", "</P:179", "T[word]"}},
      // One visible character is content as two are ("<b>I</b> agree").
      {u"<p><b>a</b> word", {"<P:78", "<B:75", "T[a]", "</B:176", "T[ word]"}},
      {u"<p><b> </b> word", {"<P:78", "<B:75", "</B:176", "T[word]"}},  // a lone blank is none
      {u"Use <tt>make</tt> to <var>x</var> <samp>y</samp> <dfn>z</dfn> <abbr>w</abbr> <label>v</label> end",
       {"T[Use ]", "<TT:16", "T[make]", "</TT:117", "T[ to ]", "<VAR:21", "T[x]", "</VAR:122", "T[ ]", "<SAMP:69",
        "T[y]", "</SAMP:170", "T[ ]", "<DFN:11", "T[z]", "</DFN:112", "T[ ]", "<ABBR:26", "T[w]", "</ABBR:127",
        "T[ ]", "<LABEL:73", "T[v]", "</LABEL:174", "T[ end]"}},
      {u"<address>a </address><legend>b </legend>", {"<ADDRESS:71", "T[a]", "</ADDRESS:172", "<LEGEND:4", "T[b]",
                                                    "</LEGEND:105"}},
      {u"<p>ab<hr> <b>x</b>", {"<P:78", "T[ab]", "<HR:93", "<B:75", "T[x]", "</B:176"}},
      {u"  \r\n ", {}},
      {u"text <i>it</i>", {"T[text ]", "<I:15", "T[it]", "</I:116"}},
  };
  for (const Case& c : cases) {
    // A fresh recorder for each case keeps the white space state of one text from reaching the
    // next.
    Recorder r;
    EXPECT_EQ(r.run(c.html), c.events) << utf8(c.html);
  }
}

TEST(LegacyHtmlTokenizer, CharacterReferences) {
  // A written line break (&#10;) acts as white space and becomes a blank, while a tab is kept.
  // Zero, surrogates and numbers above 10FFFF give U+FFFD. The overflow cases are 2^32 + 65 and
  // its hexadecimal form, which would come out as "A" in 32-bit arithmetic. What cannot be read as
  // a reference stays as it was typed.
  struct Case {
    const char16_t* html;
    std::u16string text;
  } cases[] = {
      {u"&amp;&#65;&#x42;&nbsp;", u"&AB\u00A0"},
      {u"a&#10;b", u"a b"},
      {u"a&#9;b&#x09;c", u"a\tb\tc"},  // a written tab stays one
      {u"&AMP;", u"&AMP;"},  // names are case-sensitive
      {u"&nosuch; &", u"&nosuch; &"},
      {u"&#; &#x;", u"&#; &#x;"},
      {u"&#128512;", u"\U0001F600"},
      {u"&#x1F600", u"\U0001F600"},
      {u"&#0;&#xD800;&#x110000;", u"\uFFFD\uFFFD\uFFFD"},
      // A long number cannot wrap round into a valid character.
      {u"&#4294967361;&#x100000041;", u"\uFFFD\uFFFD"},
      {u"&euro&copy;x", u"\u20AC\u00A9x"},
      {u"&abcdefghijklmnop;", u"&abcdefghijklmnop;"},
      {u"It&apos;s &apos", u"It's &apos"},  // XML's apostrophe, with its ";" only
  };
  for (const Case& c : cases) {
    Recorder r;
    // Exactly one event is expected, so a reference must not split the text around it.
    EXPECT_EQ(r.run(c.html), Events{"T[" + utf8(c.text) + "]"}) << utf8(c.html);
  }
}

TEST(LegacyHtmlTokenizer, PreKeepsLines) {
  Recorder r;
  std::vector<std::vector<std::u16string>> texts;
  r.parser.OnText = [&](THTMLParser&, const std::vector<std::u16string>& lines) { texts.push_back(lines); };
  // Both "\r\n" and "\n\r" count as one break. A line that ended in a break keeps "\n" and the
  // last one has none, so the filler can tell them apart. After </pre> blanks collapse again and "
  // b" loses one.
  r.run(u"<pre>one  two\r\nthree\n\rfour</pre> a  b");
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[0], (std::vector<std::u16string>{u"one  two\n", u"three\n", u"four"}));
  EXPECT_EQ(texts[1], (std::vector<std::u16string>{u"a b"}));
}

TEST(LegacyHtmlTokenizer, Attributes) {
  // A quote followed directly by a letter does not close the value, so "x"y" gives x"y, and a
  // doubled quote yields one. An unquoted value runs to the blank or ">", and so keeps its
  // slashes. Of two attributes whose names differ only in case the first wins, and a name without
  // a value gets an empty one.
  struct Case {
    const char16_t* html;
    std::string event;
  } cases[] = {
      {u"<a href=\"x\"y\" title=t>", "<A:72 href=[x\"y] title=[t]"},
      {u"<a title='a''b'>", "<A:72 title=[a'b]"},
      {u"<a title=\"\">", "<A:72 title=[]"},
      {u"<img src=a/b.gif/>", "<IMG:90 src=[a/b.gif/]"},
      {u"<br/>", "<BR:88"},
      {u"<td class=a CLASS=b nowrap>", "<TD:80 class=[a] nowrap=[]"},
      {u"<p title=\"line\r\n   two\">", "<P:78 title=[line two]"},
      {u"<p data-x = 1 z:y=2>", "<P:78 data-x=[1] z:y=[2]"},
      {u"<p a 'q' b>", "<P:78 b=[]"},  // a name followed by a quote is dropped
      {u"<p 'q r' id=1>", "<P:78 id=[1]"},
      {u"<p align=left", "<P:78 align=[left]"},
  };
  for (const Case& c : cases) {
    Recorder r;
    const Events events = r.run(c.html);
    // The check has to stop the test here, as events[0] of an empty list would be undefined.
    ASSERT_FALSE(events.empty()) << utf8(c.html);
    EXPECT_EQ(events[0], c.event) << utf8(c.html);
  }
}

// References in attribute values are decoded as in text, so that an exported link with "&" reads back as it was
// written; as browsers do, a named reference without ";" before "=" stays, for URL queries such as "&lang=en".
TEST(LegacyHtmlTokenizer, CharacterReferencesInAttributes) {
  // A line break written as &#10; stays in the value, unlike a break typed in the source, which
  // collapses to a blank. In "&lang=en&copy;" the first name is left alone because "=" follows it,
  // and the second is decoded; with its ";" even &lang; before "=" is decoded.
  struct Case {
    const char16_t* html;
    std::string event;
  } cases[] = {
      {u"<a href=\"?a=1&amp;b=2\">", "<A:72 href=[?a=1&b=2]"},
      {u"<a href='?a=1&amp;b=2'>", "<A:72 href=[?a=1&b=2]"},
      {u"<a href=?a=1&amp;b=2>", "<A:72 href=[?a=1&b=2]"},
      {u"<a title=\"&lt;&#65;&#x42;&quot;&gt;\">", "<A:72 title=[<AB\">]"},
      {u"<a title=\"a&#10;b\">", "<A:72 title=[a\nb]"},
      {u"<a href=\"?x=1&lang=en&copy;\">", "<A:72 href=[?x=1&lang=en\u00A9]"},
      {u"<a href=\"?x=1&lang;=en\">", "<A:72 href=[?x=1\u2329=en]"},
      {u"<a href=\"?q=a&nosuch=b&#;\">", "<A:72 href=[?q=a&nosuch=b&#;]"},
      {u"<a title=\"&\">", "<A:72 title=[&]"},
      {u"<a title='It&apos;s' href=\"?q=&apos;a&apos;\">", "<A:72 href=[?q='a'] title=[It's]"},
      {u"<a title=\"&#x110000;&amp\">", "<A:72 title=[\uFFFD&]"},
  };
  for (const Case& c : cases) {
    Recorder r;
    const Events events = r.run(c.html);
    ASSERT_FALSE(events.empty()) << utf8(c.html);
    EXPECT_EQ(events[0], c.event) << utf8(c.html);
  }
}

TEST(LegacyHtmlTokenizer, UnknownTagsAndAttributes) {
  Recorder r;
  // Without a handler an unknown tag vanishes but its content stays, as two text events because
  // the tag parted them.
  EXPECT_EQ(r.run(u"<p>a<blink2 x=1>b</blink2>"), (Events{"<P:78", "T[a]", "T[b]"}));
  std::vector<std::string> unknown;
  r.parser.OnUnknownTag = [&](THTMLParser&, const std::string& name, bool& handled) {
    unknown.push_back(name);
    // The handler's answer decides: a handled tag is reported with the symbol 100, any other is
    // dropped. Tag names arrive in upper case, attribute names in lower case.
    handled = name == "NEW";
  };
  EXPECT_EQ(r.run(u"<new a=1><old>"), (Events{"<NEW:100 a=[1]"}));
  EXPECT_EQ(unknown, (std::vector<std::string>{"NEW", "OLD"}));

  r.parser.AcceptUnknownAttributes = false;
  r.parser.OnUnknownAttribute = [](THTMLParser&, const THTMLTagStruct&, bool& handled, const std::string& name) {
    handled = name == "keep";
  };
  // The quoted value of a refused attribute must be skipped as a whole; otherwise the b of "a b"
  // would be read as a further attribute.
  EXPECT_EQ(r.run(u"<p drop=\"a b\" keep=1 align=left>"), (Events{"<P:78 align=[left] keep=[1]"}));
}

TEST(LegacyHtmlTokenizer, CommentsSectionsAndDocType) {
  Recorder r;
  // An empty comment fires no event, and a comment without "-->" ends at the next ">".
  EXPECT_EQ(r.run(u"<!-- a --><!----><!-- b >x"), (Events{"C[ a ]", "C[ b ]", "T[x]"}));
  // If no ">" follows at all, only the opener is dropped and the rest is read as text.
  EXPECT_EQ(r.run(u"a<!-- never closed"), (Events{"T[a]", "T[never closed]"}));
  // The handler gets what lies between "<![" and "]>", so the inner "]" of the CDATA section is
  // still part of it.
  EXPECT_EQ(r.run(u"<![CDATA[x]]>y"), (Events{"M[CDATA[x]", "T[y]"}));
  // Script content is skipped before sections are looked for, so the "<![" in the condition opens
  // none.
  EXPECT_EQ(r.run(u"<script>if (a<![b]) x();</script>z"), (Events{"T[z]"}));
  std::vector<std::u16string> words;
  r.parser.OnDocType = [&](THTMLParser&, const std::vector<std::u16string>& w) { words = w; };
  EXPECT_EQ(r.run(u"<!doctype HTML PUBLIC \"-//W3C//DTD HTML 4.01//EN\" ''>x"), (Events{"T[x]"}));
  // Quotes are taken off the words and the empty pair '' yields no word.
  EXPECT_EQ(words, (std::vector<std::u16string>{u"HTML", u"PUBLIC", u"-//W3C//DTD HTML 4.01//EN"}));
  std::u16string many = u"<!DOCTYPE";
  for (int i = 0; i < 15; ++i) many += u" w";
  many += u">";
  r.run(many);
  // Fifteen words are given and ten are kept, so the list handed to the handler is bounded.
  EXPECT_EQ(words.size(), 10u);
}

TEST(LegacyHtmlTokenizer, TitleObjectStyleAndScript) {
  TStyleList sheet{fixedFonts};
  Recorder r(&sheet);
  std::vector<std::string> objects;
  int styles = 0;
  r.parser.OnObject = [&](THTMLParser&, std::u16string_view o) { objects.push_back(utf8(o)); };
  r.parser.OnStyle = [&](THTMLParser&) { ++styles; };
  // Each element here takes a path of its own: the title reports its tags but not its text, the
  // object goes whole and as source to OnObject, the style fills the sheet, and the script is
  // skipped with the "<p>" inside it.
  const Events events = r.run(
      u"<title>T</title><object data=x><param></OBJECT >a<style>P { color: red }</style>"
      u"<SCRIPT>document.write('<p>')</script>b");
  EXPECT_EQ(events, (Events{"<TITLE:14", "</TITLE:115", "T[a]", "T[b]"}));
  EXPECT_EQ(objects, (std::vector<std::string>{"<object data=x><param></OBJECT >"}));
  EXPECT_EQ(styles, 1);
  ASSERT_NE(sheet.Find("P"), nullptr);
  // Colours hold red in the lowest byte, so red is 0x0000FF.
  EXPECT_EQ(sheet.Find("P")->RawProperty(propColor).integer, 0x0000FF);

  Recorder bare;  // no sheet: the style is skipped
  EXPECT_EQ(bare.run(u"<style>P{}</style>c"), (Events{"T[c]"}));
}

TEST(LegacyHtmlTokenizer, VdfBlocks) {
  Recorder r;
  std::string block;
  bool take = true;
  r.parser.OnVdfBlock = [&](THTMLParser&, std::u16string_view b, bool& handled) {
    block = utf8(b);
    handled = take;
  };
  // A handled block is passed on as source, its own tags included, and nothing inside it is
  // tokenized. The closing tag is matched without regard to case.
  EXPECT_EQ(r.run(u"a<vdf x><b>bold</b></VDF>c"), (Events{"T[a]", "T[c]"}));
  EXPECT_EQ(block, "<vdf x><b>bold</b></VDF>");
  take = false;
  // If the handler declines, only the vdf tags are dropped and the content is read as ordinary
  // HTML.
  EXPECT_EQ(r.run(u"<VDF><b>bold</b></vdf>"), (Events{"<B:75", "T[bold]", "</B:176"}));
  r.parser.OnVdfBlock = [](THTMLParser&, std::u16string_view, bool&) { throw Exception("broken block"); };
  // An exception in this handler counts as declining: the content is still read and the parse
  // succeeds, whereas an exception in OnTag ends it.
  EXPECT_EQ(r.run(u"<VDF>x</VDF>y"), (Events{"T[x]", "T[y]"}));
  EXPECT_TRUE(r.result);
}

TEST(LegacyHtmlTokenizer, AttributeObjectsAndDisallowedCharacters) {
  Recorder r(nullptr, true);
  std::vector<std::string> objects;
  r.parser.OnTagAttributes = [&](THTMLParser&, const THTMLTagStruct&, TAttributeList& list) {
    for (int i = 0; i < list.Count(); ++i) objects.push_back(list.Item(i).Name + "=" + list.Item(i).Value);
  };
  r.run(u"<font color=red COLOR=blue face=x>");
  EXPECT_EQ(objects, (std::vector<std::string>{"color=red", "face=x"}));

  std::unique_ptr<THTMLPartialParser> state;
  r.events.clear();
  // The length 6 is needed because the string holds a NUL, at which a plain literal would end. The
  // last argument has the byte order mark, the control character and the NUL removed, so the three
  // letters form one text.
  EXPECT_TRUE(r.parser.Parse(std::u16string(u"\uFEFFa\x01" u"b\0c", 6), state, 0, true));
  EXPECT_EQ(r.events, (Events{"T[abc]"}));
}

TEST(LegacyHtmlTokenizer, ATextTakenOverReadsAsACopyAndStaysForTheNextReader) {
  // The filler's count of table cells hands the page it read on to the fill this way.
  std::u16string page =
      u"<p>a\x01"
      u"b";
  // The NUL is appended as a character, since within the literal it would cut the page short.
  page += u'\0';
  page += u"c</p><table><tr><td>x</td></tr></table>";
  Recorder copied, taken, again;
  std::unique_ptr<THTMLPartialParser> state;
  EXPECT_TRUE(copied.parser.Parse(page, state, 0, true));
  EXPECT_TRUE(taken.parser.ParseTakingText(std::u16string(page), state, 0, true));
  EXPECT_EQ(taken.events, copied.events);
  // After the parse the parser's Text still owns the page, so it can be moved out for another
  // reader without a copy.
  std::u16string left = std::move(taken.parser.Text);
  EXPECT_EQ(left, u"<p>abc</p><table><tr><td>x</td></tr></table>") << "what the tokenizer removes stays removed";
  EXPECT_TRUE(again.parser.ParseTakingText(std::move(left), state, 0, true));
  EXPECT_EQ(again.events, copied.events);
}

TEST(LegacyHtmlTokenizer, BudgetSlicesAndResumes) {
  // Never fewer than 1000 characters: 84 repeats of 12 make 1008, or 2016 bytes.
  std::u16string text;
  while (text.size() < 1000) text += u"<b>word</b> ";
  Recorder whole;
  const Events expected = whole.run(text);

  Recorder r;
  std::unique_ptr<THTMLPartialParser> state;
  ASSERT_TRUE(r.parser.Parse(text, state, 100));
  ASSERT_NE(state, nullptr);
  // Cursor counts characters and the budget counts bytes, hence the factor 2. The margin of 24
  // bytes is one repeat of the text.
  EXPECT_GE(r.parser.Cursor * 2, 100u);
  EXPECT_LT(r.parser.Cursor * 2, 100u + 2 * 12);  // stopped at the first item that spent the budget
  int calls = 1;
  while (state) {
    // On resuming, the state supplies both the text and the budget: the text passed here is not
    // read, and 0 does not lift the limit. Slices of 100 to 124 bytes over 2016 bytes take at
    // least 17 calls.
    ASSERT_TRUE(r.parser.Parse(u"ignored", state, 0));
    ++calls;
  }
  EXPECT_GT(calls, 15);
  // Parse is called directly and not through run, which would clear the events between slices.
  EXPECT_EQ(r.events, expected);
}

TEST(LegacyHtmlTokenizer, CutOffTagEndsAtTheEnd) {
  Recorder r;
  // At the end of the text an open quote and an open tag are both closed, so the value read so far
  // is kept. A lone "<" is text, while "</" is dropped.
  EXPECT_EQ(r.run(u"a<p title=\"x"), (Events{"T[a]", "<P:78 title=[x]"}));
  EXPECT_EQ(r.run(u"<"), (Events{"T[<]"}));
  EXPECT_EQ(r.run(u"a</"), (Events{"T[a]"}));
}

TEST(LegacyHtmlTokenizer, HandlerErrorsAreReportedAndEndTheParse) {
  std::vector<std::string> reports;
  // The hooks are global and refer to the local list, so they must be removed before this test
  // returns.
  setExceptionReportHooks([&](const Exception& e) { reports.push_back(e.message()); },
                          [&](const std::string& t) { reports.push_back(t); });
  Recorder r;
  r.parser.OnTag = [](THTMLParser&, const THTMLTagStruct&, const TTagAttributeList&) {
    throw Exception("handler failed");
  };
  std::unique_ptr<THTMLPartialParser> state;
  // Outside debug mode the exception stays inside Parse, which reports it and returns false.
  EXPECT_FALSE(r.parser.Parse(u"<p>x", state));
  // In debug mode the error is reported and raised again.
  setDebugMode(true);
  EXPECT_THROW(r.parser.Parse(u"<p>x", state), Exception);
  // The mode and the hooks are put back before ASSERT_EQ, which leaves the test at once on failure
  // and would skip the clean-up.
  setDebugMode(false);
  clearExceptionReportHooks();
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[0], "handler failed");
}

}  // namespace
}  // namespace vd::oldhtml
