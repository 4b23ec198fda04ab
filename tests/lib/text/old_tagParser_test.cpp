/*
 * Checks a tag parser that reports what it reads through callbacks, and the parameter list it
 * hands to them. A recorder hooks itself to a parser and turns the callbacks into lines of text,
 * so a test compares one list of strings that covers names, values, order and positions at once.
 * The same input is often parsed as 8-bit and as UTF-16 text, and both must give the same lines.
 * The last two tests fill a parameter list directly, without a parser. Where a test parses more
 * than once, it clears the recorded lines in between.
 */
#include "lib/text/old_tagParser.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "lib/common/vdStreams.h"

namespace vd {
namespace {

// Characters from 0x80 up become "#", which keeps them apart from the "?" that the parser's own
// conversion to 8 bits puts into names and values.
std::string narrow(std::u16string_view text) {
  std::string out;
  for (const char16_t c : text) out += c < 0x80 ? static_cast<char>(c) : '#';
  return out;
}

// Writes every event as one line: "T NAME K=v K=v" for a tag (values as stored), "S NAME source" when the
// source event is used, "X text" for plain text, each with the token's start and length.
struct TagParserEventRecorder {
  std::vector<std::string> events;

  static std::string params(const TTagParamList& list) {
    std::string out;
    for (int i = 0; i < list.Count(); ++i) {
      std::string value;
      // The result can be ignored because i stays below Count(). GetValueA gives the 8-bit form,
      // so a value from UTF-16 text passes through the system code page before it is recorded.
      list.GetValueA(i, value);
      out += " " + list.Param(i).name + "=" + value;
    }
    return out;
  }

  // The token knows which form it holds, and the matching accessor has to be picked by Wide().
  static std::string text(const TTagText& t) { return t.Wide() ? narrow(t.W()) : std::string(t.A()); }

  static std::string token(const TTagParser& parser) {
    return " @" + std::to_string(parser.TokenStart()) + "+" + std::to_string(parser.TokenLength());
  }

  // The callbacks keep a pointer to this recorder, so it must live as long as the parser may call
  // them. The tests declare the recorder before the parser, and the parser is therefore destroyed
  // first.
  void attach(TTagParser& parser, bool withSource = false) {
    parser.OnTagParams = [this](TTagParser& sender, const std::string& name, TTagParamList& list) {
      events.push_back("T " + name + params(list) + token(sender));
    };
    // The source callback is attached on request because it takes the place of the parameter
    // callback. With it set in the other tests, their "T" lines would turn into "S" lines.
    if (withSource) {
      parser.OnTagSource = [this](TTagParser& sender, const std::string& name, int, TTagParamList& list,
                                  TTagText source) {
        events.push_back("S " + name + params(list) + " [" + text(source) + "]" + token(sender));
      };
    }
    parser.OnPlainText = [this](TTagParser& sender, TTagText t, int) {
      events.push_back("X " + text(t) + token(sender));
    };
  }
};

// Returns the events of the 8-bit run and passes those of the UTF-16 run out through wideEvents.
// Two separate parsers are used, so nothing can carry over from one run to the other.
std::vector<std::string> parseBoth(const std::string& text, std::vector<std::string>& wideEvents) {
  TagParserEventRecorder narrowRecorder;
  TTagParser narrowParser;
  narrowRecorder.attach(narrowParser);
  narrowParser.ParseStringA(text);

  TagParserEventRecorder wideRecorder;
  TTagParser wideParser;
  wideRecorder.attach(wideParser);
  // Each char is widened to one UTF-16 unit. That is the same text for ASCII input only, and it
  // keeps starts and lengths equal in both runs.
  wideParser.ParseStringW(std::u16string(text.begin(), text.end()));
  wideEvents = wideRecorder.events;
  return narrowRecorder.events;
}

TEST(old_tagParser, SplitsTextIntoTagsAndPlainText) {
  struct Case {
    std::string text;
    std::vector<std::string> events;
    const char* why;
  };
  // Positions count from the start of the text, and a tag's length includes its brackets if they
  // are there. In the second row "<vdf>" covers 0 to 4, so F starts at 5 and its 23 characters put
  // "Hi" at 28. A parameter without "=" is listed with an empty value. In "<x a=b<y>" the first
  // tag has no ">" of its own, so it ends after 6 characters and the next begins at 6.
  const Case cases[] = {
      {"just some text", {"X just some text @0+14"}, "text without any tag is one run"},
      {"<vdf><F id=3 name=\"Arial\" b>Hi</vdf>",
       {"T VDF @0+5", "T F B= ID=3 NAME=Arial @5+23", "X Hi @28+2", "T /VDF @30+6"},
       "names upper-cased, parameters sorted by name, a closing tag's name begins with '/'"},
      {"<BR/>x", {"T BR @0+5", "X x @5+1"}, "a name directly followed by '/>' has no parameters"},
      {"<img src = 'a b.png' />", {"T IMG SRC=a b.png @0+23"}, "white space around '=', quotes removed"},
      {"<x a=\"it\"\"s\">", {"T X A=it\"\"s @0+13"}, "a doubled quote stays in the stored value"},
      {"<x a=\"b>c\">", {"T X A=b @0+8", "X c\"> @8+3"}, "'>' ends even a quoted value"},
      {"<x a=\"open", {"T X A=open @0+10"}, "an unterminated value runs to the end"},
      {"<x a=b<y>", {"T X A=b @0+6", "T Y @6+3"}, "'<' ends an unquoted value and the tag"},
      {"<x a=1\tb\r\nc=2>", {"T X A=1 B= C=2 @0+14"}, "any white space separates"},
      {"<p", {"T P @0+2"}, "a tag cut off by the end"},
      {"<", {"T  @0+1"}, "a lone '<' at the end"},
      {"a<b>c", {"X a @0+1", "T B @1+3", "X c @4+1"}, "text around a tag"},
      {"<lm id=1 lev=0 sf=2>", {"T LM ID=1 LEV=0 SF=2 @0+20"}, "a VDF list marker"},
      {"", {}, "empty text"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> wide;
    EXPECT_EQ(parseBoth(c.text, wide), c.events) << c.why;
    EXPECT_EQ(wide, c.events) << "UTF-16: " << c.why;
  }
}

TEST(old_tagParser, StopsAtTheLengthOrANul) {
  TagParserEventRecorder recorder;
  TTagParser parser;
  recorder.attach(parser);
  const std::string text("ab<c>de", 7);
  // Four characters cover "ab<c", so the tag is cut off before its ">" and is still reported, with
  // length 2.
  parser.ParseA(text.data(), 4);
  EXPECT_EQ(recorder.events, (std::vector<std::string>{"X ab @0+2", "T C @2+2"}));

  recorder.events.clear();
  // The length is given because the literal would otherwise end at its NUL. The parser does stop
  // there, so the tag behind it is not reported.
  const std::u16string withNul(u"ab\0<c>", 6);
  parser.ParseStringW(withNul);
  EXPECT_EQ(recorder.events, (std::vector<std::string>{"X ab @0+2"}));

  recorder.events.clear();
  // Neither a length of zero nor a null pointer with a length gives an event.
  parser.ParseA(text.data(), 0);
  parser.ParseA(nullptr, 5);
  EXPECT_TRUE(recorder.events.empty());
}

TEST(old_tagParser, CharactersAboveLatin1NeverDelimit) {
  TagParserEventRecorder recorder;
  TTagParser parser;
  recorder.attach(parser);
  // U+013C, U+013E, U+0120 and U+012F share their low bytes with '<', '>', ' ' and '/'.
  parser.ParseStringW(u"a\u013Cb<x\u0120y v=\"1\u013E2\" w=p\u012Fq>");
  // The "#" in the plain text comes from narrow, while the "?" in the tag comes from the parser.
  // The whole tag is one token of 19 units, which shows that none of the four characters ended a
  // name, a value or the tag.
  EXPECT_EQ(recorder.events,
            (std::vector<std::string>{"X a#b @0+3", "T X?Y V=1?2 W=p?q @3+19"}))
      << "names hold '?' for such characters, and so do 8-bit values in the system code page";
  EXPECT_TRUE(parser.Wide());
}

TEST(old_tagParser, SourceEventReplacesTheParamsEvent) {
  TagParserEventRecorder recorder;
  TTagParser parser;
  recorder.attach(parser, true);
  parser.ParseStringA("x<font size=2 >y</font>");
  // The source runs from "<" to ">" as written, including the blank before ">", while name and
  // parameters arrive parsed as usual.
  EXPECT_EQ(recorder.events, (std::vector<std::string>{"X x @0+1", "S FONT SIZE=2 [<font size=2 >] @1+14",
                                                        "X y @15+1", "S /FONT [</font>] @16+7"}));
  EXPECT_FALSE(parser.Wide());
}

TEST(old_tagParser, RefusedAttributesSkipTheTag) {
  TagParserEventRecorder recorder;
  TTagParser parser;
  recorder.attach(parser);
  std::vector<std::string> asked;
  // The callback is asked once for each of the two tags, with the name already in capitals, before
  // any parameter is read.
  parser.OnAcceptAttributes = [&](TTagParser&, const std::string& name, bool& accept) {
    asked.push_back(name);
    accept = name != "SCRIPT";
  };
  parser.ParseStringA("<script a=1 b='>'>t<p a=1>");
  EXPECT_EQ(asked, (std::vector<std::string>{"SCRIPT", "P"}));
  // A refused tag is still reported, but without parameters, and it ends at the first ">" even
  // inside quotes. That is the 16th character here, so the rest "'>t" becomes plain text at 16.
  EXPECT_EQ(recorder.events,
            (std::vector<std::string>{"T SCRIPT @0+16", "X '>t @16+3", "T P A=1 @19+7"}));
  EXPECT_TRUE(TTagParser().AcceptTagAttributes("ANY")) << "accepted when nobody is asked";
}

TEST(old_tagParser, ReadsTheWholeStream) {
  TagParserEventRecorder recorder;
  TTagParser parser;
  recorder.attach(parser);
  TStringStream narrowStream("skip<a url=x>");
  // Reading starts at the stream's current position, and token positions count from there: "skip"
  // leaves no event and the tag starts at 0.
  narrowStream.Seek(4, soBeginning);
  parser.LoadFromStream(&narrowStream, false);
  EXPECT_EQ(recorder.events, (std::vector<std::string>{"T A URL=x @0+9"}));

  recorder.events.clear();
  const std::u16string wide = u"<b>\u05D0";
  // The stream holds bytes, so the UTF-16 text is passed as its raw memory, two bytes for each
  // unit. The parser has to turn those back into 4 units, the last one at position 3.
  TStringStream wideStream(std::string(reinterpret_cast<const char*>(wide.data()), wide.size() * 2));
  parser.LoadFromStream(&wideStream, true);
  EXPECT_EQ(recorder.events, (std::vector<std::string>{"T B @0+3", "X # @3+1"}));

  recorder.events.clear();
  TStringStream empty("");
  parser.LoadFromStream(&empty, false);
  parser.LoadFromStream(nullptr, true);
  EXPECT_TRUE(recorder.events.empty());
}

TEST(old_tagParser, ParameterListLookups) {
  // The argument selects 8-bit storage here and wide storage in the next test. Both kinds accept
  // values of either form and convert them.
  TTagParamList list(false);
  list.AddParam("size", std::string_view("12"));
  list.AddParam("NAME", std::string_view("\"'Arial'\""));
  list.AddParam("Q", std::string_view("'it''s'"));
  list.AddParam("EMPTY", std::string_view(""));
  list.AddParam("NEG", std::string_view("-7"));
  list.AddParam("BIG", std::string_view("99999999999"));
  list.AddParam("HEX", std::string_view("$1F"));
  list.AddParam("QUOTED", std::string_view("'42'"));
  list.AddParam("WIDE", std::u16string_view(u"caf\u00E9"));

  EXPECT_EQ(list.IndexOf("Size"), list.IndexOf("SIZE"));
  EXPECT_GE(list.IndexOf("size"), 0);
  EXPECT_EQ(list.IndexOf("MISSING"), -1);
  const auto upper = [](std::string name) {
    // The cast to unsigned char matters because std::toupper is undefined for negative values,
    // which a plain char may hold.
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return name;
  };
  for (int i = 1; i < list.Count(); ++i) {
    // The strict comparison works because the names added above differ even when case is ignored.
    EXPECT_LT(upper(list.Param(i - 1).name), upper(list.Param(i).name)) << "sorted without regard to case";
  }

  EXPECT_EQ(list.GetParamA("name"), "'Arial'") << "one pair of quotes removed";
  EXPECT_EQ(list.GetParamA("Q"), "it's") << "a doubled quote inside stands for one";
  EXPECT_EQ(list.GetParamA("MISSING"), "");
  EXPECT_EQ(list.GetParamW("wide"), u"caf\u00E9");
  EXPECT_EQ(list.GetParamA("WIDE"), "caf\xE9") << "8-bit values are in the system code page";

  struct IntCase {
    const char* name;
    bool number;
    int32_t value;
  };
  // BIG is beyond the largest 32-bit value, 2,147,483,647, and is refused rather than cut down.
  // HEX shows that "$1F" is not read as a number, and QUOTED that the quotes are removed before
  // the number is read.
  const IntCase ints[] = {{"SIZE", true, 12}, {"NEG", true, -7}, {"QUOTED", true, 42}, {"EMPTY", false, 0},
                          {"BIG", false, 0},  {"HEX", false, 0}, {"NAME", false, 0},  {"MISSING", false, 0}};
  for (const auto& c : ints) {
    int32_t value = 0;
    EXPECT_EQ(list.TryGetParamInt(c.name, value), c.number) << c.name;
    // The default of -1 differs from the numbers in the table, so a result of -1 means that the
    // default was used.
    EXPECT_EQ(list.GetParamInt(c.name, -1), c.number ? c.value : -1) << c.name;
  }

  std::string a = "stale";
  std::u16string w = u"stale";
  // An index outside the list must also empty the output string, so that a caller who ignores the
  // result does not go on with an old value.
  EXPECT_FALSE(list.GetValueA(-1, a));
  EXPECT_FALSE(list.GetValueW(list.Count(), w));
  EXPECT_EQ(a, "");
  EXPECT_EQ(w, u"");
}

TEST(old_tagParser, DuplicateNamesAreKept) {
  TTagParamList list(true);
  list.AddParam("A", std::u16string_view(u"1"));
  list.AddParam("a", std::u16string_view(u"2"));
  list.AddParam("B", std::string_view("\xE9"));
  EXPECT_EQ(list.Count(), 3);
  EXPECT_TRUE(list.Wide());
  const std::u16string first = list.GetParamW("A");
  // "A" and "a" are the same name to the list, and no order is promised between equal names.
  // Either value is a correct answer.
  EXPECT_TRUE(first == u"1" || first == u"2");
  EXPECT_EQ(list.GetParamW("B"), u"\u00E9") << "an 8-bit value is converted into a wide list";
  list.Clear();
  EXPECT_EQ(list.Count(), 0);
}

}  // namespace
}  // namespace vd
