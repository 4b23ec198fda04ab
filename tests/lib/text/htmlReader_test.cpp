/*
 * Checks the HTML tokenizer, its document type parser, attribute lists, text runs and block
 * skippers against literal expectations and stored pages. Table tests feed a recorder whose
 * handlers turn callbacks into strings, so a failure shows as a difference between two lists of
 * lines. Tests about token positions, ownership or a handler's answer set handlers of their own.
 * For the stored pages both sides are first brought to one line form, then compared up to the
 * first difference. Handlers must be set before Parse, because they are called while it runs.
 */
#include "lib/text/htmlReader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "lib/common/vdExceptionHooks.h"
#include "lib/common/vdStreams.h"
#include "lib/text/htmlLoading.h"
#include "platform/CodePage.h"
#include "tests/lib/text/TextTestData.h"

namespace vd {
namespace {

using test::U;
using test::W;

// Keeps a value on one line and free of tabs, since tabs separate the fields of a line in the page
// comparison. The backslash is escaped as well, so that a real line break (written as \n) differs
// from a backslash followed by "n" (written as \\n).
std::string escaped(std::string_view text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      default: out += c;
    }
  }
  return out;
}

// Records every event as one line: "tag NAME a=v" (a closing tag as "/NAME"), "text [pre] [keep] ...",
// "comment ...", and so on.
struct ReaderEventRecorder {
  THTMLParser parser;
  std::vector<std::string> events;

  // The handlers capture this, so a recorder must stay where it was built: a copied or moved one
  // would still write to the events of the first.
  explicit ReaderEventRecorder(uint8_t options = kHTMLParserDefaultOptions) {
    parser.SetOptions(options);
    parser.OnTag = [this](THTMLParser&, const THTMLTagStruct& tag, std::unique_ptr<THTMLAttributeList>& list) {
      std::string line = "tag " + std::string(tag.isOpen ? "" : "/") + tag.name;
      // The list pointer is null when there is nothing to list, so it is tested before Count().
      if (list) {
        for (int i = 0; i < list->Count(); ++i) line += " " + list->Get(i).name + "=" + U(list->Get(i).value.text);
      }
      events.push_back(line);
    };
    parser.OnText = [this](THTMLParser&, std::unique_ptr<THTMLTextData>& run) {
      std::string line = "text";
      if (run->WhiteSpaceMode() == htmlWsPre) line += " [pre]";
      if (run->KeepLeadingSpace()) line += " [keep]";
      // Data() is read instead of GetText(), because GetText() would collapse white space and hide
      // what the tokenizer delivered. One space separates the flags from the text, so a run " c"
      // without flags becomes "text  c" with two spaces.
      events.push_back(line + " " + U(std::u16string_view(run->Data(), static_cast<size_t>(run->Count()))));
    };
    parser.OnComment = [this](THTMLParser&, std::u16string_view text) { events.push_back("comment " + U(text)); };
    parser.OnStyle = [this](THTMLParser&, std::u16string_view text) { events.push_back("style " + U(text)); };
    parser.OnScript = [this](THTMLParser&, std::u16string_view text, std::unique_ptr<THTMLAttributeList>& list) {
      // With attributes the line starts "script+attributes ", without them "script ". An empty
      // block with attributes therefore ends in a space, which the expected strings must contain.
      events.push_back("script" + std::string(list ? "+attributes " : " ") + U(text));
    };
    parser.OnEndIf = [this](THTMLParser&) { events.push_back("endif"); };
  }

  // Clears the earlier events first, so one recorder can read several texts. Tests that call
  // parser.Parse directly have to clear the events themselves.
  std::vector<std::string> run(std::string_view html) {
    events.clear();
    parser.Parse(W(html));
    return events;
  }
};

using Events = std::vector<std::string>;

struct TokenCase {
  const char* why;
  const char* html;
  Events events;
  // The masks written as numbers in the table each differ from 0x2F by one bit: 0x2E lacks 0x01,
  // 0x2D lacks 0x02, 0x2B lacks 0x04, 0x27 lacks 0x08, 0x3F adds 0x10 and 0xAF adds 0x80. If the
  // option bits are renumbered, these literals must follow.
  uint8_t options = kHTMLParserDefaultOptions;
};

TEST(THTMLParser, TokenizesTheMainForms) {
  const TokenCase cases[] = {
      {"references between tags are decoded; an unknown name keeps its form and its \";\"",
       "<p>a &amp; b &#x41;&#66; &bogus; c</p>", {"tag P", "text a & b AB &bogus; c", "tag /P"}},
      {"a closing BR or HR counts as opening", "x</br>y</hr>", {"text x", "tag BR", "text [keep] y", "tag HR"}},
      {"attributes: quoted, bare, without value; names lower case, values decoded",
       "<A HREF=\"a?b=1&amp;c=2\" Title='x' target=_top checked>",
       {"tag A href=a?b=1&c=2 title=x target=_top checked="}},
      {"a decoded quote inside a quoted value does not end it", "<img alt=\"say &quot;hi&quot; now\">",
       {"tag IMG alt=say \"hi\" now"}},
      {"a stray token after a name drops the attribute", "<td nowrap 5 width=3>", {"tag TD width=3"}},
      {"\"/>\" and \"?>\" end a tag", "<br/><?xml version=\"1.0\"?>z", {"tag BR", "tag ?XML version=1.0", "text z"}},
      {"\"<\" that starts no markup is text", "a < b <3 <", {"text a < b <3 <"}},
      {"a comment ends at \"-->\"", "<!-- one -- two -->x", {"comment  one -- two ", "text x"}},
      {"a comment without \"-->\" ends after the next \">\"", "<!-- a > b", {"comment  a ", "text  b"}},
      {"a comment without any \">\" runs to the end", "x<!-- a", {"text x", "comment  a"}},
      {"comments are not reported without hpoComments", "<!--c-->x", {"text x"}, 0x2B},
      {"a SCRIPT block ends at its closing tag but not inside a quoted string",
       "<script>var s = \"</script>\";</script><b>",
       {"script var s = \"</script>\";", "tag B"}},
      {"an empty SCRIPT is reported only when it has attributes", "<script></script><script src=a.js></script>",
       {"script+attributes "}},
      {"SCRIPT blocks are not reported without hpoScripts", "<script>x()</script>y", {"text y"}, 0x27},
      {"a SCRIPT without closing tag runs to the end", "<script>a<b>c", {"script a<b>c"}},
      {"STYLE content goes to OnStyle", "<style type=text/css>p{}</style >x", {"style p{}", "text x"}},
      {"CDATA without a handler is a pre text that keeps its leading space", "<![CDATA[ a<b ]]>",
       {"text [pre] [keep]  a<b "}},
      {"text in PRE is pre; after </PRE> it is normal again", "<pre> a\n b</pre> c",
       {"tag PRE", "text [pre]  a\n b", "tag /PRE", "text  c"}},
      {"a downlevel-hidden conditional comment is skipped with its end marker",
       "a<!--[if IE]><p>old</p><![endif]-->b", {"text a", "text b"}},
      {"with hpoConditionalComments its content is tokenized",
       "a<!--[if IE]><p>old</p><![endif]-->b", {"text a", "tag P", "text old", "tag /P", "endif", "text b"}, 0x3F},
      {"a downlevel-revealed conditional section is tokenized", "<![if !IE]><b>x</b><![endif]>",
       {"tag B", "text x", "tag /B"}},
      {"with hpoIgnoreConditionalIf the section is ordinary markup", "<![if IE]>x",
       {"tag ![IF", "text x"}, 0xAF},
      {"an unknown tag is kept by default", "<foo bar=1>", {"tag FOO bar=1"}},
      {"without hpoAcceptUnknownTags an unknown tag is dropped and the next text keeps its leading space",
       "<p>a<foo x=1> b", {"tag P", "text a", "text [keep]  b"}, 0x2E},
      {"unknown attributes are dropped with their values without hpoAcceptUnknownAttributes",
       "<p foo=\"a b\" id=x bar>", {"tag P id=x"}, 0x2D},
      {"the document type is not a tag", "<!DOCTYPE html>x", {"text x"}},
  };
  // Each case gets a new recorder, so a block left open by one text, such as an unclosed SCRIPT,
  // cannot influence the next. The whole event list is compared, which makes an extra event fail
  // as surely as a missing one.
  for (const TokenCase& c : cases) {
    ReaderEventRecorder recorder(c.options);
    EXPECT_EQ(recorder.run(c.html), c.events) << c.why;
  }
}

TEST(THTMLParser, KeepsALeadingSpaceOnlyAfterInlineTagsThatFollowText) {
  ReaderEventRecorder recorder;
  // The run " " between </b> and <i> is marked, as it holds the only space between "b" and "c";
  // losing it would join the words. The runs " d" after DIV and " g" after HR are not marked,
  // whereas " f" after the inline IMG is.
  EXPECT_EQ(recorder.run("<p>a<b> b</b> <i>c</i><div> d</div>e<img> f<hr> g"),
            (Events{"tag P", "text a", "tag B", "text [keep]  b", "tag /B", "text [keep]  ", "tag I", "text c",
                    "tag /I", "tag DIV", "text  d", "tag /DIV", "text e", "tag IMG", "text [keep]  f", "tag HR",
                    "text  g"}));
}

TEST(THTMLParser, AsksAboutUnknownTagsAndAttributes) {
  // Both accept bits must be off, since otherwise unknown names are kept, as the table test shows,
  // and the recorded questions would differ.
  ReaderEventRecorder recorder(kHTMLParserDefaultOptions & ~(hpoAcceptUnknownTags | hpoAcceptUnknownAttributes));
  std::vector<std::string> asked;
  recorder.parser.OnUnknownTag = [&](THTMLParser&, const std::string& name, bool& handled) {
    asked.push_back("tag " + name);
    // Tag names arrive in upper case and attribute names in lower case, whatever the text uses, so
    // the handlers compare with "MY:TAG" and "data-keep".
    handled = name == "MY:TAG";
  };
  recorder.parser.OnUnknownAttribute = [&](THTMLParser&, const THTMLTagStruct& tag, bool& handled,
                                           const std::string& name) {
    asked.push_back("attribute " + tag.name + " " + name);
    handled = name == "data-keep";
  };
  EXPECT_EQ(recorder.run("<my:tag data-keep=1 data-drop=\"2 3\"></other><p DATA-KEEP>"),
            (Events{"tag MY:TAG data-keep=1", "tag P data-keep="}));
  // The order matters: a tag is asked about before its attributes. A closing tag is asked about
  // with its slash, and P, being known, leads to no tag question, only to one about its attribute.
  EXPECT_EQ(asked, (std::vector<std::string>{"tag MY:TAG", "attribute MY:TAG data-keep", "attribute MY:TAG data-drop",
                                             "tag /OTHER", "attribute P data-keep"}));
}

TEST(THTMLParser, TellsHandlersWhereTheTokenIs) {
  THTMLParser parser;
  std::vector<std::string> seen;
  const auto note = [&](THTMLParser& p) {
    // Writes kind@start+length>position. For <b class=x>, which begins at 15 and has 11
    // characters, this gives "1@15+11>26": start plus length is the position at which reading goes
    // on.
    seen.push_back(std::to_string(p.TokenKind()) + "@" + std::to_string(p.TokenStart()) + "+" +
                   std::to_string(p.TokenLength()) + ">" + std::to_string(p.Position()));
  };
  parser.OnTag = [&](THTMLParser& p, const THTMLTagStruct&, std::unique_ptr<THTMLAttributeList>&) { note(p); };
  parser.OnText = [&](THTMLParser& p, std::unique_ptr<THTMLTextData>&) { note(p); };
  parser.OnComment = [&](THTMLParser& p, std::u16string_view) { note(p); };
  parser.OnScript = [&](THTMLParser& p, std::u16string_view, std::unique_ptr<THTMLAttributeList>&) { note(p); };
  parser.OnDocType = [&](THTMLParser& p, THTMLDocTypeStruct&) { note(p); };
  EXPECT_TRUE(parser.Parse(u"<!doctype html><b class=x>hi</b><!--c--><script>1</script>"));
  // The document type is reported while the position still stands on its ">": "<!doctype html" has
  // 14 characters, so the line ends in 14 although the next token starts at 15. A SCRIPT block is
  // one token from its opening to its closing tag, here 8 + 1 + 9 = 18 characters from 40 to 58.
  EXPECT_EQ(seen, (std::vector<std::string>{"6@0+14>14", "1@15+11>26", "2@26+2>28", "1@28+4>32", "3@32+8>40",
                                            "4@40+18>58"}));
}

TEST(THTMLParser, GivesRunsAndListsAwayUnderDetachData) {
  for (const bool detach : {true, false}) {
    THTMLParser parser;
    parser.SetOptions(kHTMLParserDefaultOptions | (detach ? hpoDetachData : 0));
    std::vector<std::unique_ptr<THTMLTextData>> runs;
    std::vector<std::unique_ptr<THTMLAttributeList>> lists;
    parser.OnText = [&](THTMLParser&, std::unique_ptr<THTMLTextData>& run) {
      // Runs are moved out only under hpoDetachData. In the other pass they stay with the
      // tokenizer and the later checks on runs are left out.
      if (detach) runs.push_back(std::move(run));
    };
    parser.OnTag = [&](THTMLParser&, const THTMLTagStruct&, std::unique_ptr<THTMLAttributeList>& list) {
      // Taking the list without the option is allowed too: the tokenizer makes a new one.
      if (list) lists.push_back(std::move(list));
    };
    EXPECT_TRUE(parser.Parse(u"<p id=1>one<p id=2>two<p id=3>three"));
    // ASSERT instead of EXPECT, because the loop below indexes the lists and the test must not go
    // on with a wrong count.
    ASSERT_EQ(lists.size(), 3u);
    for (size_t i = 0; i < lists.size(); ++i) {
      // The ids are "1", "2" and "3", so a list that was reused and overwritten for a later tag
      // would show up as a wrong value here, after Parse has ended.
      EXPECT_EQ(lists[i]->Get(0).value.text, std::u16string(1, static_cast<char16_t>(u'1' + i)));
    }
    if (detach) {
      ASSERT_EQ(runs.size(), 3u);
      EXPECT_EQ(runs[0]->GetText(), u"one");
      EXPECT_EQ(runs[2]->GetText(), u"three");
    }
  }
}

TEST(THTMLParser, HandsVDFBlocksToTheirHandler) {
  for (const bool handled : {true, false}) {
    ReaderEventRecorder recorder;
    std::vector<std::string> blocks;
    recorder.parser.OnVDF = [&](THTMLParser&, std::u16string_view block, bool& take) {
      blocks.push_back(U(block));
      // The answer decides what happens to the block. With true it produces no further events;
      // with false its text is tokenized as ordinary markup, and the handler is still called just
      // once for it.
      take = handled;
    };
    const Events events = recorder.run("a<vdf><p id=0>x</vdf>b<VDF>open");
    // The block is passed with its own tags, in the spelling of the text. A block without a
    // closing tag extends to the end, as "<VDF>open" does.
    EXPECT_EQ(blocks, (std::vector<std::string>{"<vdf><p id=0>x</vdf>", "<VDF>open"}));
    if (handled) {
      EXPECT_EQ(events, (Events{"text a", "text b"}));
    } else {
      EXPECT_EQ(events, (Events{"text a", "tag VDF", "tag P id=0", "text x", "tag /VDF", "text b", "tag VDF",
                                "text open"}));
    }
  }
}

TEST(THTMLParser, ReportsConditionalCommentsAndCData) {
  THTMLParser parser;
  std::vector<std::string> seen;
  parser.SetOptions(kHTMLParserDefaultOptions | hpoConditionalComments);
  parser.OnConditionalComment = [&](THTMLParser&, std::u16string_view condition, bool& process, bool commentForm) {
    // The value of process is recorded before the handler changes it, so the expected lines also
    // show that it arrives as true.
    seen.push_back("if " + U(condition) + (commentForm ? " comment" : "") + (process ? " process" : ""));
    // Answering false skips the section together with its end marker. For "gt IE 6" neither the
    // text "b" nor a second "endif" follows, and reading goes on with "c".
    process = condition != u"gt IE 6";
  };
  parser.OnCDATA = [&](THTMLParser&, bool commentForm, std::u16string_view content) {
    seen.push_back("cdata " + U(content) + (commentForm ? " comment" : ""));
  };
  parser.OnText = [&](THTMLParser&, std::unique_ptr<THTMLTextData>& run) {
    seen.push_back("text " + U(run->GetText()));
  };
  parser.OnEndIf = [&](THTMLParser&) { seen.push_back("endif"); };
  EXPECT_TRUE(parser.Parse(u"<!--[if lt IE 7]>a<![endif]--><!--[if gt IE 6]>b<![ENDIF]-->c<![CDATA[d]]>"));
  EXPECT_EQ(seen, (std::vector<std::string>{"if lt IE 7 comment process", "text a", "endif",
                                            "if gt IE 6 comment process", "text c", "cdata d"}));
}

TEST(THTMLParser, ReportsAnExceptionOfAHandlerAndStops) {
  std::vector<std::string> reports;
  // The hook refers to the local vector, so the hooks must be cleared before this test returns.
  // The checks in between are EXPECTs, which do not leave the function early.
  setExceptionReportHooks([&](const Exception& e) { reports.push_back(e.message()); }, nullptr);
  THTMLParser parser;
  int tags = 0;
  parser.OnTag = [&](THTMLParser&, const THTMLTagStruct&, std::unique_ptr<THTMLAttributeList>&) {
    if (++tags == 2) throw EConvertError("bad tag");
  };
  // The exception does not leave Parse: it goes to the report hook and Parse returns false. The
  // handler throws at <b>, so <c> is never reported and the count stays at 2.
  EXPECT_FALSE(parser.Parse(u"<a><b><c>"));
  EXPECT_EQ(tags, 2);
  EXPECT_EQ(reports, std::vector<std::string>{"bad tag"});
  clearExceptionReportHooks();
  EXPECT_FALSE(parser.Parse(u"")) << "an empty text";
  // The same parser reads again after a failed run, so an exception must leave no state behind
  // that blocks the next Parse.
  EXPECT_TRUE(parser.Parse(u"x"));
}

TEST(THTMLParser, CutsDisallowedCharactersOnRequest) {
  ReaderEventRecorder recorder;
  recorder.events.clear();
  // The literal is split after \x01 because a hex escape takes in all hex digits that follow:
  // written in one piece, \x01b would be a single character. The second argument turns on the
  // cutting, which also removes the byte order mark in front.
  recorder.parser.Parse(u"\xFEFF<b>a\x01" u"b\x0B</b>", true);
  EXPECT_EQ(recorder.events, (Events{"tag B", "text ab", "tag /B"}));
  recorder.events.clear();
  // The length 5 is given explicitly, since a string built from the bare literal would already
  // stop at the NUL and the tokenizer would never see "<b>".
  recorder.parser.Parse(std::u16string(u"a\0<b>", 5));
  EXPECT_EQ(recorder.events, Events{"text a"}) << "the text ends at its first NUL";
}

// Inputs whose shape would make a careless tokenizer search the rest of the text again for every token, or
// recurse once per level: each must finish in one pass.
TEST(THTMLParser, ReadsHugeAndDeeplyNestedInputInOnePass) {
  const int n = 200000;
  std::u16string nested;
  for (int i = 0; i < n; ++i) nested += u"<div><span>";
  std::u16string comments;
  // No "-->" occurs anywhere, so each comment has to fall back to the next ">". Looking for "-->"
  // anew each time would read on average half of the 1.2 million characters for each of 200000
  // comments, about 120 billion steps. Such a rescan shows as an extremely long run, not as a
  // failed comparison.
  for (int i = 0; i < n; ++i) comments += u"<!-- >";
  std::u16string vdf;
  for (int i = 0; i < n; ++i) vdf += u"<vdf>";
  std::u16string quotes;
  // The apostrophe is not closed within its own tag. Its partner is the one in the next
  // repetition, so quoted values reach across tag boundaries.
  for (int i = 0; i < n; ++i) quotes += u"<a title='x>";
  for (const std::u16string* text : {&nested, &comments, &vdf, &quotes}) {
    THTMLParser parser;
    int64_t events = 0;
    parser.OnTag = [&](THTMLParser&, const THTMLTagStruct&, std::unique_ptr<THTMLAttributeList>&) { ++events; };
    parser.OnComment = [&](THTMLParser&, std::u16string_view) { ++events; };
    parser.OnVDF = [&](THTMLParser&, std::u16string_view, bool&) { ++events; };
    EXPECT_TRUE(parser.Parse(*text));
    EXPECT_GT(events, 0);
  }
}

// ---- Real pages against Python's html.parser ---------------------------------------------------------------

// The expected lines were written once by tests/lib/text/data/htmlReader/make_events.py from Python's
// html.parser (see that file for the line forms). Where this tokenizer reads differently on purpose, the
// lines are adapted here:
// 1. "<x/>" is one opening tag (html.parser: "startend").
// 2. "</br>" and "</hr>" count as opening tags.
// 3. A STYLE tag's attributes are not reported (OnStyle gets the content only).
// 4. "<?xml ...?>" is read as the tag ?XML; it is compared as a processing instruction.
// Text between tags is not compared: html.parser decodes HTML5's references and keeps white space as it is.
std::vector<std::string> pythonLines(const std::string& expected) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < expected.size()) {
    const size_t end = expected.find('\n', start);
    // For a last line without a line break, end is npos and the count is huge; substr limits it to
    // what is left, so the line is still read whole.
    std::string line = expected.substr(start, end - start);
    start = end == std::string::npos ? expected.size() : end + 1;
    // "startend\t" has 9 characters, hence substr(9). Below, "end\t" has 4.
    if (line.starts_with("startend\t")) line = "start\t" + line.substr(9);
    if (line == "end\tBR" || line == "end\tHR") line = "start\t" + line.substr(4);
    if (line.starts_with("start\tSTYLE")) line = "start\tSTYLE";
    lines.push_back(line);
  }
  return lines;
}

// Produces the same line form from the tokenizer's events. No OnText handler is set, which is how
// text between tags stays out of the comparison.
std::vector<std::string> ourLines(const std::u16string& page) {
  std::vector<std::string> lines;
  THTMLParser parser;
  const auto tagLine = [](const char* kind, const std::string& name, const THTMLAttributeList* list) {
    std::string line = std::string(kind) + "\t" + name;
    for (int i = 0; list != nullptr && i < list->Count(); ++i) {
      line += "\t" + list->Get(i).name + "=" + escaped(U(list->Get(i).value.text));
    }
    return line;
  };
  parser.OnDocType = [&](THTMLParser&, THTMLDocTypeStruct&) { lines.push_back("doctype"); };
  parser.OnTag = [&](THTMLParser&, const THTMLTagStruct& tag, std::unique_ptr<THTMLAttributeList>& list) {
    if (tag.name.starts_with('?')) {
      lines.push_back("pi");
    } else {
      // A closing tag is written without attributes, even if the tokenizer delivers a list for it.
      lines.push_back(tagLine(tag.isOpen ? "start" : "end", tag.name, tag.isOpen ? list.get() : nullptr));
    }
  };
  parser.OnComment = [&](THTMLParser&, std::u16string_view text) { lines.push_back("comment\t" + escaped(U(text))); };
  // The tokenizer reports a SCRIPT or STYLE block as one event, while the expected lines have its
  // start, content and end separately. One event is therefore spread over three lines, with an
  // empty content line if there is no content.
  const auto block = [&](const char* name, std::u16string_view content, const THTMLAttributeList* list) {
    lines.push_back(tagLine("start", name, list));
    lines.push_back("content\t" + escaped(U(content)));
    lines.push_back(std::string("end\t") + name);
  };
  parser.OnScript = [&](THTMLParser&, std::u16string_view content, std::unique_ptr<THTMLAttributeList>& list) {
    block("SCRIPT", content, list.get());
  };
  parser.OnStyle = [&](THTMLParser&, std::u16string_view content) { block("STYLE", content, nullptr); };
  // EXPECT is needed here: the fatal ASSERT macros contain a plain return and do not compile in a
  // function that returns a value.
  EXPECT_TRUE(parser.Parse(page));
  return lines;
}

TEST(THTMLParser, ReadsRealPagesAsPythonsParserDoes) {
  const auto folder = test::textTestData("htmlReader");
  for (const char* name : {"expat-reference", "fpc-faq", "nodejs-documentation", "python-policy", "underscore",
                           "zlib-how"}) {
    TStringStream stream(test::readTestFile(folder / (std::string(name) + ".html")));
    unsigned codePage = 0;
    std::u16string page;
    LoadHTMLfromStream(stream, codePage, page);
    const std::vector<std::string> expected = pythonLines(test::readTestFile(folder / (std::string(name) + ".events")));
    const std::vector<std::string> ours = ourLines(page);
    const size_t common = std::min(expected.size(), ours.size());
    size_t at = 0;
    while (at < common && expected[at] == ours[at]) ++at;
    // Reports only the first difference, since the lines after it are usually shifted and would
    // say little. If one list is just the beginning of the other, at equals the shorter length and
    // the shorter side is printed as "(end)".
    if (at < common || expected.size() != ours.size()) {
      ADD_FAILURE() << name << ": line " << at + 1 << " of " << expected.size() << "/" << ours.size()
                    << "\n  python: " << (at < expected.size() ? expected[at].substr(0, 300) : "(end)")
                    << "\n  ours:   " << (at < ours.size() ? ours[at].substr(0, 300) : "(end)");
    }
  }
}

// ---- Document type -----------------------------------------------------------------------------------------

TEST(ParseHTMLDocType, ReadsThePartsAndPrintsThemAgain) {
  struct Case {
    const char* text;  // from behind "<!DOCTYPE "
    const char* top;
    const char* availability;
    const char* owner;
    const char* keyword;
    const char* label;
    const char* variant;
    // In the cases below "Strict" gives 2 and "Transitional" 3; 0 means that no variant was
    // recognized. "Final" is not taken as a variant and stays in the label "HTML 3.2 Final".
    int variantNumber;
    const char* language;
    const char* systemId;
    const char* printed;  // empty: the text up to its ">"
  };
  const Case cases[] = {
      {"HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\" \"http://www.w3.org/TR/html4/loose.dtd\">", "HTML",
       "PUBLIC", "W3C", "DTD", "HTML 4.01", "Transitional", 3, "EN", "\"http://www.w3.org/TR/html4/loose.dtd\"", ""},
      {"html PUBLIC \"-//W3C//DTD XHTML 1.0 strict//en\">", "HTML", "PUBLIC", "W3C", "DTD", "XHTML 1.0", "Strict",
       2, "EN", "", "HTML PUBLIC \"-//W3C//DTD XHTML 1.0 Strict//EN\""},
      {"HTML PUBLIC \"-//W3C//DTD HTML 3.2 Final//EN\">", "HTML", "PUBLIC", "W3C", "DTD", "HTML 3.2 Final", "", 0,
       "EN", "", ""},
      {"html>", "HTML", "", "", "", "", "", 0, "", "", "HTML"},
      {"html SYSTEM \"about:legacy-compat\">", "HTML", "SYSTEM", "", "", "", "", 0, "", "\"about:legacy-compat\"",
       "HTML SYSTEM \"about:legacy-compat\""},
  };
  for (const Case& c : cases) {
    const std::u16string text = W(c.text);
    size_t position = 0;
    THTMLDocTypeStruct docType;
    ParseHTMLDocType(text, position, docType);
    EXPECT_EQ(docType.topElement, c.top) << c.text;
    EXPECT_EQ(docType.availability, c.availability) << c.text;
    EXPECT_EQ(docType.owner, c.owner) << c.text;
    EXPECT_EQ(docType.keyword, c.keyword) << c.text;
    EXPECT_EQ(docType.label, c.label) << c.text;
    EXPECT_EQ(docType.variant, c.variant) << c.text;
    EXPECT_EQ(docType.variantNumber, c.variantNumber) << c.text;
    EXPECT_EQ(docType.language, c.language) << c.text;
    EXPECT_EQ(U(docType.systemIdentifier), c.systemId) << c.text;
    // The parser stops on the ">" without passing it, so its caller has to step over it. This
    // agrees with the position that an OnDocType handler sees.
    EXPECT_EQ(text[position], u'>') << c.text;
    // An empty expectation means that printing gives back the input: the text is cut before its
    // ">". Cases where case is normalized, such as "strict//en" to "Strict//EN", spell out the
    // result.
    const std::string printed = *c.printed ? c.printed : std::string(c.text, std::string_view(c.text).find('>'));
    EXPECT_EQ(U(HTMLDocTypeToString(docType)), printed) << c.text;
    EXPECT_FALSE(docType.registered);
  }
  size_t position = 0;
  THTMLDocTypeStruct registered;
  // A public identifier that begins with "+" sets registered, while those with "-" above leave it
  // false.
  ParseHTMLDocType(u"X PUBLIC \"+//ISBN 1//DTD Y//EN\">", position, registered);
  EXPECT_TRUE(registered.registered);
  ClearHTMLDocType(registered);
  EXPECT_EQ(HTMLDocTypeToString(registered), u"");
}

// ---- Attribute list and text runs --------------------------------------------------------------------------

TEST(THTMLAttributeList, FindsWritesAndCopiesAttributes) {
  THTMLAttributeList list;
  list.AddParsed(htmlAttrHref, "href", u"\"a b.html\"");
  list.AddParsed(htmlAttrWidth, "width", u"50%");
  list.AddParsed(htmlAttrUnknown, "data-x", u"");
  EXPECT_EQ(list.IndexOfName("HREF"), 0);
  EXPECT_EQ(list.IndexOfName("nope"), -1);
  EXPECT_EQ(list.IndexOfNumber(htmlAttrWidth), 1);
  EXPECT_TRUE(list.HasName("Data-X"));
  EXPECT_TRUE(list.HasAnyOf({htmlAttrSrc, htmlAttrWidth}));
  EXPECT_FALSE(list.HasAnyOf({htmlAttrSrc}));
  THTMLAttributeValue value;
  ASSERT_TRUE(list.GetValueByNumber(htmlAttrWidth, value));
  // "50%" is read as the number 50, but the list also keeps the text: WriteTo below prints "50%"
  // again.
  EXPECT_EQ(value.kind, htmlValueNumber);
  EXPECT_EQ(value.number, 50);
  EXPECT_FALSE(list.GetValue(7, value));
  EXPECT_EQ(list.Get(0).value.kind, htmlValueString);
  TWideCharCollection builder(16, 16);
  list.WriteTo(builder);
  // Values come out in double quotes whether or not they were given with them, and an empty value
  // is written as the bare name.
  EXPECT_EQ(builder.GetText(true), u" href=\"a b.html\" width=\"50%\" data-x");
  THTMLAttributeList copy;
  copy.Assign(list);
  EXPECT_EQ(copy.Count(), 3);
}

TEST(THTMLTextData, PreparesEachWhiteSpaceMode) {
  struct Case {
    THTMLWhiteSpaceMode mode;
    bool keep;
    std::u16string text;
    std::u16string prepared;
    std::vector<std::u16string> lines;
  };
  const Case cases[] = {
      {htmlWsNormal, false, u"  a \n\t b  ", u"a b ", {}},
      {htmlWsNowrap, true, u"  a \r\n b", u" a b", {}},
      {htmlWsPre, false, u" a\r\nb\n\rc\rd\n", u" a\r\nb\n\rc\rd\n", {u" a", u"b", u"c", u"d"}},
      {htmlWsPreWrap, false, u"x\n\ny", u"x\n\ny", {u"x", u"", u"y"}},
      {htmlWsPreLine, false, u"  a  b \n  c", u"a b \nc", {u"a b ", u"c"}},
  };
  for (const Case& c : cases) {
    THTMLTextData run;
    run.Append(c.text);
    run.SetWhiteSpaceMode(c.mode);
    run.SetKeepLeadingSpace(c.keep);
    // GetText() comes before Lines(), so the run is already prepared when its lines are read. In
    // normal mode "  a \n\t b  " becomes "a b ": the leading space goes, and each later stretch of
    // white space shrinks to one space.
    EXPECT_EQ(run.GetText(), c.prepared) << int(c.mode);
    std::vector<std::u16string> lines;
    for (const THTMLTextLine& line : run.Lines()) {
      // A line is a start and a length within the run's own data, so it is copied out before
      // Clear() below. "\r\n" and "\n\r" each count as one break, and a break at the very end
      // opens no further line.
      lines.emplace_back(run.Data() + line.start, static_cast<size_t>(line.length));
    }
    EXPECT_EQ(lines, c.lines) << int(c.mode);
    THTMLTextData copy;
    copy.Assign(run);
    // The copy takes over the prepared state and the lines, without a GetText() call of its own.
    EXPECT_TRUE(copy.Prepared());
    EXPECT_EQ(copy.Lines().size(), c.lines.size());
    run.Clear();
    EXPECT_FALSE(run.Prepared());
    EXPECT_EQ(run.WhiteSpaceMode(), htmlWsNormal);
  }
  THTMLTextData run;
  run.Append(u"a<b> & \x00A0\x0416");
  TWideCharCollection builder(16, 16);
  run.WriteTo(builder);
  EXPECT_EQ(builder.GetText(true), u"a&lt;b&gt; &amp; &nbsp;\x0416");
  EXPECT_EQ(HTMLWhiteSpaceModeFromCSSKeyword(cssKwPreLine), htmlWsPreLine);
  // A keyword that names no white space mode falls back to normal.
  EXPECT_EQ(HTMLWhiteSpaceModeFromCSSKeyword(cssKwNone), htmlWsNormal);
}

// ---- Block skippers ----------------------------------------------------------------------------------------

TEST(SearchTag, PassesCommentsAndQuotedStrings) {
  struct Case {
    const char16_t* text;
    bool found;
    size_t start;
    size_t after;
  };
  const Case cases[] = {
      {u"ab</Script>cd", true, 2, 11},
      {u"'</script>'</script >x", true, 11, 21},
      {u"<!-- </script> --></script>", true, 18, 27},
      {u"</scripts></script\n>", true, 10, 20},
      {u"</script", false, 8, 8},
      {u"\"unclosed </script>", false, 19, 19},
  };
  for (const Case& c : cases) {
    const std::u16string_view text(c.text);
    // On success start is the "<" of the tag and position lies behind its ">": for "ab</Script>cd"
    // these are 2 and 2 + 9 = 11. On failure both are the length of the text, as with an unclosed
    // quote that swallows the tag.
    size_t position = 0;
    size_t start = 0;
    EXPECT_EQ(SearchCloseTag(text, position, "SCRIPT", start), c.found) << U(text);
    EXPECT_EQ(start, c.start) << U(text);
    EXPECT_EQ(position, c.after) << U(text);
  }
  size_t position = 0;
  size_t start = 0;
  // The tag name is passed in two parts, its first character and the rest, and matches regardless
  // of case.
  EXPECT_TRUE(SearchTag(u"x<vdf a=1>", position, u'v', "DF", start));
  EXPECT_EQ(start, 1u);
}

TEST(ParseHTMLBlocks, SkipQuotedStringsAndCommentsInBothForms) {
  // The skipper expects the position on the opening quote, which is index 1 here. The quotes at 3
  // and 4 form a pair and are passed; the one at 6 ends the string, leaving 7. An unclosed string
  // runs to the end of the text.
  size_t position = 1;
  ParseHTMLQuotedBlock(std::u16string_view(u"x'a''b'c"), position);
  EXPECT_EQ(position, 7u) << "a doubled quote does not end the string";
  position = 0;
  ParseHTMLQuotedBlock(std::string_view("\"open"), position);
  EXPECT_EQ(position, 5u);

  struct Case {
    const char* text;
    bool moved;
    size_t after;
  };
  // Without "-->" the skipper stops behind the next ">": in "<!-- a > b" that is at 7, so the
  // result is 8. With no ">" at all it returns false and leaves the position alone, so a caller
  // must test the result or it would stay on the same spot.
  const Case cases[] = {{"<!-- a -->b", true, 10}, {"<!-- a > b", true, 8}, {"<!-- a", false, 0}, {"<!---->", true, 7}};
  for (const Case& c : cases) {
    size_t narrowPosition = 0;
    EXPECT_EQ(ParseHTMLCommentBlock(std::string_view(c.text), narrowPosition), c.moved) << c.text;
    EXPECT_EQ(narrowPosition, c.after) << c.text;
    const std::u16string wide = W(c.text);
    size_t widePosition = 0;
    // Made anew for each text. The narrow call above goes without this argument, and both ways
    // must give the same result.
    THTMLCommentEnds<char16_t> ends;
    EXPECT_EQ(ParseHTMLCommentBlock(wide, widePosition, &ends), c.moved) << c.text;
    EXPECT_EQ(widePosition, c.after) << c.text;
  }
}

}  // namespace
}  // namespace vd
