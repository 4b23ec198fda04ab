/*
 * Checks the VDF reader at two levels: the parser, which turns UTF-16 text into tag and text
 * events, and the document, which arranges those events into a list of items with levels and
 * parents and can write them out again. Parser tests install handlers that append to a list of
 * strings; most document tests turn the loaded items into one line each, so that a whole tree is
 * compared at once. The round-trip tests load a text, write it, load the result and compare the
 * two.
 */
#include "lib/text/vdfReader.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "lib/common/vdCharCollections.h"
#include "lib/common/vdExceptions.h"
#include "platform/CodePage.h"
#include "tests/lib/text/TextTestData.h"

namespace vd {
namespace {

using test::U;
using test::W;

// Values are printed without quotes, and an empty one still gets its equals sign, so <td nowrap>
// shows as <TD NOWRAP=>. Closing tags print their attributes too.
std::string tagText(const TVDFTagStruct& tag, const TVDFAttributes& attributes) {
  std::string out = (tag.IsOpen ? "<" : "</") + tag.Name;
  for (int i = 0; i < attributes.Count(); ++i) out += " " + attributes.Get(i).Name + "=" + U(attributes.Get(i).Value);
  return out + ">";
}

// One line per item: its level, the tag (attributes as stored) or the text in quotes, and the index of its
// parent ("^-" for none).
std::vector<std::string> describeVdfItems(const TVDFDocument& document) {
  // Parents are pointers, so a first pass numbers all items and the second can print a parent as
  // its index. at() throws for a parent that is not in the document, which fails the test instead
  // of printing a made-up number.
  std::map<const TVDFItem*, int> index;
  for (int i = 0; i < document.Count(); ++i) index[document.Get(i)] = i;
  std::vector<std::string> lines;
  for (int i = 0; i < document.Count(); ++i) {
    const TVDFItem* item = document.Get(i);
    std::string line = std::to_string(item->Level()) + " ";
    if (item->Kind() == vdfItemText) {
      line += "'" + U(static_cast<const TVDFItemText*>(item)->Text()) + "'";
    } else {
      const auto* tag = static_cast<const TVDFItemTag*>(item);
      line += tagText(tag->Tag(), tag->Attributes());
    }
    line += item->Parent() == nullptr ? " ^-" : " ^" + std::to_string(index.at(item->Parent()));
    lines.push_back(line);
  }
  return lines;
}

// The document lives only inside this call, which works because the lines are plain strings with
// no pointer into it. The state check is not fatal, so the items are still compared when it fails.
std::vector<std::string> load(std::string_view text) {
  TVDFDocument document;
  document.Load(W(text));
  EXPECT_EQ(document.State(), vdfLoaded);
  return describeVdfItems(document);
}

// Keeps the result in UTF-16, so that it can go straight back into Load and be compared unit by
// unit.
std::u16string writtenVdf(const TVDFDocument& document) {
  TWideCharCollection builder(64, 64);
  document.WriteTo(builder);
  return builder.GetText(true);
}

using Lines = std::vector<std::string>;

TEST(TVDFParser, ReadsTagsAttributesAndText) {
  struct Case {
    const char* why;
    const char* text;
    std::vector<std::string> events;
  };
  const Case cases[] = {
      {"names and attribute names are upper-cased; attributes are sorted; \"/\" and \">\" close the tag",
       "<lm lev=0 id=1/>", {"<LM ID=1 LEV=0>"}},
      {"a closing tag's name loses its slash", "</td>", {"</TD>"}},
      {"the first attribute of a name counts, whatever its case", "<f id=1 ID=2>", {"<F ID=1>"}},
      {"a quoted value keeps blanks, slashes and angle brackets", "<a url=\"a b/<c>\">", {"<A URL=a b/<c>>"}},
      {"a line break in a quoted value reads as one blank", "<a url='x\r\n   y'>", {"<A URL=x y>"}},
      {"a quote inside a value stays unless white space, / or > follows; a doubled one is one",
       "<a t=\"a\"b\" u=\"c\"\"d\">", {"<A T=a\"b U=c\"d>"}},
      {"an attribute without \"=\" has an empty value", "<td nowrap w=5>", {"<TD NOWRAP= W=5>"}},
      {"an unquoted value ends at \"/\"", "<img cid=a/b>", {"<IMG CID=a>", "text b>"}},
      {"white space runs fold into one blank", "a \t\r\n b", {"text a b"}},
      {"references: nbsp, decimal, hexadecimal; 10 reads as a blank", "&nbsp;&#65;&#x42;&#10;.",
       {"text \xC2\xA0" "AB ."}},
      {"an unknown entity keeps its ampersand and letters but loses its semicolon", "&bogus;x &amp &;",
       {"text &bogusx & &"}},
      {"\"<\" before anything but !, /, ? or a letter is text", "a <3 < b", {"text a <3 < b"}},
      {"names outside the table are tags with id 0", "<FOO x=1>", {"<FOO X=1>"}},
      {"a character above 255 is never white space", "<f\xE2\x80\xA8 id=1>", {"<F\xE2\x80\xA8 ID=1>"}},
  };
  for (const Case& c : cases) {
    TVDFParser parser;
    std::vector<std::string> events;
    parser.OnTag = [&](TVDFParser&, const TVDFTagStruct& tag, const TVDFAttributes& attributes) {
      events.push_back(tagText(tag, attributes));
    };
    parser.OnText = [&](TVDFParser&, const std::u16string& text) { events.push_back("text " + U(text)); };
    parser.Parse(W(c.text));
    EXPECT_EQ(events, c.events) << c.why;
  }
}

TEST(TVDFParser, AsksAboutUnknownTagsAndTellsWhereItemsAre) {
  TVDFParser parser;
  std::vector<std::string> events;
  // A closing tag is asked about with its slash, so X is accepted and /X refused. The refused one
  // gives no tag event, yet it still splits the text around it into ab and c.
  parser.OnUnknownTag = [&](TVDFParser&, const std::string& name, bool& accept) {
    events.push_back("ask " + name);
    accept = name != "/X";
  };
  // ItemStart and ItemLength are read inside the handler, where they describe the item being
  // reported: <x a=1> starts at 0 and spans 7 units, brackets included.
  parser.OnTag = [&](TVDFParser& p, const TVDFTagStruct& tag, const TVDFAttributes&) {
    events.push_back(tag.Name + "@" + std::to_string(p.ItemStart()) + "+" + std::to_string(p.ItemLength()) + " id" +
                     std::to_string(tag.Id));
  };
  parser.OnText = [&](TVDFParser& p, const std::u16string& text) {
    events.push_back(U(text) + "@" + std::to_string(p.ItemStart()) + "+" + std::to_string(p.ItemLength()));
  };
  // The explicit length of 24 takes in the NUL and what follows it. The first tag has 7 units, ab
  // 2 and the refused tag 6, which puts c at 15 and <p> at 16; the NUL at 19 ends the parse, so
  // <br> gives no event.
  parser.Parse(std::u16string(u"<x a=1>ab</x y>c<p>\0<br>", 24));
  EXPECT_EQ(events, (std::vector<std::string>{"ask X", "X@0+7 id0", "ab@7+2", "ask /X", "c@15+1", "P@16+3 id9"}));
}

TEST(TVDFDocument, RepairsTheNesting) {
  struct Case {
    const char* why;
    const char* text;
    // The closing tag of a container has the level of its opening tag and that tag as parent, as
    // in 3 </TD> ^3, while a flat tag such as </P> has the surrounding container as parent.
    Lines items;
  };
  // In the case with two cells, the second <td> closes the first before it opens, and the end of
  // the text closes what is still open from the inside out: cell, row, table, root. The second
  // cell is item 6, so b and the cell's closing tag point at ^6.
  const Case cases[] = {
      {"an empty text gives an empty document", "", {}},
      {"text before the first tag comes first, and no root is made up", "hi<p>", {"0 'hi' ^-", "0 <P> ^-"}},
      {"two cells opened by TD alone get their root, table, row and closing tags", "<td>a<td>b",
       {"0 <VDF> ^-", "1 <TABLE> ^0", "2 <TR> ^1", "3 <TD> ^2", "4 'a' ^3", "3 </TD> ^3", "3 <TD> ^2", "4 'b' ^6",
        "3 </TD> ^6", "2 </TR> ^2", "1 </TABLE> ^1", "0 </VDF> ^0"}},
      {"a closing tag without an open container of its name is dropped", "<vdf>a</td>b</vdf>",
       {"0 <VDF> ^-", "1 'a' ^0", "1 'b' ^0", "0 </VDF> ^0"}},
      {"a closing tag closes the containers inside its own", "<vdf><table><tr><td>x</vdf>",
       {"0 <VDF> ^-", "1 <TABLE> ^0", "2 <TR> ^1", "3 <TD> ^2", "4 'x' ^3", "3 </TD> ^3", "2 </TR> ^2",
        "1 </TABLE> ^1", "0 </VDF> ^0"}},
      {"a new table closes an open table or link first", "<vdf><a url=u><table>",
       {"0 <VDF> ^-", "1 <A URL=u> ^0", "1 </A> ^1", "1 <TABLE> ^0", "1 </TABLE> ^3", "0 </VDF> ^0"}},
      {"text and tags directly in a row move in front of the table, at its level",
       "<vdf><table><tr>x<p><td>y</td></tr></table></vdf>",
       {"0 <VDF> ^-", "1 'x' ^0", "1 <P> ^0", "1 <TABLE> ^0", "2 <TR> ^3", "3 <TD> ^4", "4 'y' ^5",
        "3 </TD> ^5", "2 </TR> ^4", "1 </TABLE> ^3", "0 </VDF> ^0"}},
      {"a link directly in a table moves out with its content and closing tag",
       "<vdf><table><a url=u>l</a><tr><td>c</table>",
       {"0 <VDF> ^-", "1 <A URL=u> ^0", "2 'l' ^1", "1 </A> ^1", "1 <TABLE> ^0", "2 <TR> ^4", "3 <TD> ^5",
        "4 'c' ^6", "3 </TD> ^6", "2 </TR> ^5", "1 </TABLE> ^4", "0 </VDF> ^0"}},
      {"a row after a cell without </tr> opens a table in the row, which then moves in front of the outer one",
       "<vdf><table><tr><td>a<tr>",
       {"0 <VDF> ^-", "1 <TABLE> ^0", "2 <TR> ^1", "2 </TR> ^2", "1 </TABLE> ^1", "1 <TABLE> ^0", "2 <TR> ^5",
        "3 <TD> ^6", "4 'a' ^7", "3 </TD> ^7", "2 </TR> ^6", "1 </TABLE> ^5", "0 </VDF> ^0"}},
      {"a flat tag's closing tag moves out of a table with it, to the same parent",
       "<vdf><table><p></p><tr></table>",
       {"0 <VDF> ^-", "1 <P> ^0", "1 </P> ^0", "1 <TABLE> ^0", "2 <TR> ^3", "2 </TR> ^4", "1 </TABLE> ^3",
        "0 </VDF> ^0"}},
      {"flat tags keep their closing form", "<vdf><p></p></vdf>",
       {"0 <VDF> ^-", "1 <P> ^0", "1 </P> ^0", "0 </VDF> ^0"}},
  };
  for (const Case& c : cases) EXPECT_EQ(load(c.text), c.items) << c.why;
}

TEST(TVDFDocument, WalksItsItems) {
  TVDFDocument document;
  EXPECT_EQ(document.State(), vdfIdle);
  document.First();
  EXPECT_EQ(document.CurrentIndex(), -1);
  document.Load(u"<p>x");
  // The text holds one tag and one text; the other two items are the root put around them and its
  // closing tag. The check is fatal, since the steps below depend on this count.
  ASSERT_EQ(document.Count(), 4);
  document.First();
  EXPECT_EQ(document.CurrentIndex(), 0);
  EXPECT_EQ(document.CurrentLevel(), 0);
  document.Next();
  EXPECT_EQ(document.CurrentItem(), document.Get(1));
  EXPECT_EQ(document.CurrentLevel(), 1);
  // Index 3 is the last item, so one more step leaves the list: index and level become -1 and the
  // item null.
  document.GoTo(3);
  document.Next();
  EXPECT_EQ(document.CurrentIndex(), -1);
  EXPECT_EQ(document.CurrentItem(), nullptr);
  EXPECT_EQ(document.CurrentLevel(), -1);
  document.GoTo(9);
  EXPECT_EQ(document.CurrentIndex(), -1);
  EXPECT_EQ(document.Get(-1), nullptr);
  document.Clear();
  EXPECT_EQ(document.Count(), 0);
  EXPECT_EQ(document.State(), vdfIdle);
}

TEST(TVDFDocument, ClosesItsContainersWhenAHandlerRaises) {
  TVDFDocument document;
  // The handler throws at <x>, when the root and the table are already open. The exception must
  // reach the caller of Load, but both containers still get their closing tags, and <x> leaves no
  // item.
  document.Parser().OnUnknownTag = [](TVDFParser&, const std::string&, bool&) { throw EConvertError("no"); };
  EXPECT_THROW(document.Load(u"<vdf><table><x>"), EConvertError);
  EXPECT_EQ(document.State(), vdfLoaded);
  EXPECT_EQ(describeVdfItems(document), (Lines{"0 <VDF> ^-", "1 <TABLE> ^0", "1 </TABLE> ^1", "0 </VDF> ^0"}));
}

TEST(TVDFDocument, WritesTagsAttributesAndEscapedText) {
  // The expected text shows the writer's choices. Attributes come out sorted by name; ID=0 stays
  // bare while a value with blanks gets quotes, and a quote inside is doubled. In text, U+00E9 is
  // written as it is, but U+0416 becomes &#1046;. The </p> without a <p> survives, as flat tags
  // are not matched up.
  TVDFDocument document;
  document.Load(W("<vdf><fontdef id=0 fn=\"Times New Roman\" name='say \"hi\"' cl=#000000>"
                  "<f id=0>a &lt;b&gt; &amp; &quot;c&quot;&nbsp;\xC3\xA9\xD0\x96&#128512;<br></p><lm id=1 lev=0/>"
                  "<a url=\"http://e.com/?a=1&amp;b=2\">l</a></vdf>"));
  EXPECT_EQ(U(writtenVdf(document)),
            "<VDF><FONTDEF CL=#000000 FN=\"Times New Roman\" ID=0 NAME=\"say \"\"hi\"\"\"><F ID=0>"
            "a &lt;b&gt; &amp; &quot;c&quot;&nbsp;\xC3\xA9&#1046;&#128512;<BR></P><LM ID=1 LEV=0>"
            "<A URL=\"http://e.com/?a=1&amp;b=2\">l</A></VDF>");
}

// Reading what the document wrote must give the same items: the written form quotes every value that would
// not read back bare and escapes every character of text that reading would change.
TEST(TVDFDocument, SurvivesReadWriteRead) {
  std::vector<std::string> texts;
  const auto folder = test::textTestData("sniff");
  for (const char* name : {"note.vdf", "table.vdf", "mixed-case.vdf"}) {
    texts.push_back(test::readTestFile(folder / name));
  }
  texts.push_back(
      "<vdf><fontdef id=0 fn=\"Times New Roman\" name='a \"q\" b' x=a\"b empty=\"\" sl=\"a/b\" lt=\"<\">"
      "<p id=0><f id=0>a  &amp;&lt;b&gt; &quot;q&quot; &nbsp;x&#233;&#1046;&#128512; end &#32; two&#32;</p>"
      "<a url=\"http://e.com/?a=1&amp;b=2\">l</a><table><tr><td w=50% color=255>c</td></tr></table>"
      "<lm id=1 lev=0/><tab ldr=\".\"><smile id=3 smilestr=:-)><img cid=\"cid:a b\"></vdf>");
  for (const std::string& text : texts) {
    TVDFDocument first;
    first.Load(W(text));
    const std::u16string once = writtenVdf(first);
    TVDFDocument second;
    second.Load(once);
    // The first check shows that no item was lost or changed, the second that the written form is
    // stable when read and written again.
    EXPECT_EQ(describeVdfItems(second), describeVdfItems(first)) << text << "\nwritten: " << U(once);
    EXPECT_EQ(writtenVdf(second), once) << text;
  }
  // A broken document can lose item boundaries (two texts that the repair brings together read back as
  // one), but what is written once is written again unchanged.
  for (const char* text : {"<td>a<td>b</tr>x<table>y<tr>z</vdf>tail", "a</td>b<p>  c</p></p>"}) {
    TVDFDocument first;
    first.Load(W(text));
    TVDFDocument second;
    second.Load(writtenVdf(first));
    EXPECT_EQ(U(writtenVdf(second)), U(writtenVdf(first))) << text;
  }
}

// Names keep a lone surrogate as it was read: written and read again, it sorts among the other attributes
// where it sorted before, and the tag writes what it read.
TEST(TVDFDocument, KeepsLoneSurrogatesInNames) {
  // The first case rests on the sort order: 0xD974 comes before 0xE6E6, but had it turned into
  // U+FFFD it would come after. In the third, both names would become the same one, and as the
  // first attribute of a name counts, the second would vanish.
  struct Case {
    std::u16string text;
    const char* why;
  } cases[] = {
      {std::u16string(u"</ ") + char16_t(0xD974) + u" " + char16_t(0xE6E6),
       "a high surrogate beside a private-use name"},
      {std::u16string(u"<p ") + char16_t(0xDC01) + u"=1 " + char16_t(0xFFFD) + u"=2>",
       "a low surrogate and the replacement character, which it must not turn into"},
      {std::u16string(u"<p a") + char16_t(0xD800) + u" a" + char16_t(0xD801) + u">",
       "two lone surrogates stay two attributes"},
      {std::u16string(u"<p ") + char16_t(0xD83D) + char16_t(0xDE00) + u"=x>", "a pair is one character"},
  };
  for (const Case& c : cases) {
    TVDFDocument first;
    first.Load(c.text);
    const std::u16string once = writtenVdf(first);
    TVDFDocument second;
    second.Load(once);
    EXPECT_EQ(describeVdfItems(second), describeVdfItems(first)) << c.why;
    EXPECT_EQ(writtenVdf(second), once) << c.why;
    // U+FFFD may appear in the output exactly when the source had it, which is so only in the
    // second case; elsewhere it would mean that a surrogate was replaced.
    EXPECT_EQ(once.find(char16_t(0xFFFD)) != std::u16string::npos,
              c.text.find(char16_t(0xFFFD)) != std::u16string::npos)
        << c.why;
  }
}

// A deep or huge input finishes, and nesting stops at the document's depth.
TEST(TVDFDocument, BoundsTheNestingOfDeepInput) {
  // Nothing is closed in either input: 100000 links make a million units, and 20000 tables inside
  // cells make 320000.
  std::u16string links;
  for (int i = 0; i < 100000; ++i) links += u"<a url=x>t";
  std::u16string tables;
  for (int i = 0; i < 20000; ++i) tables += u"<table><tr><td>c";
  for (const std::u16string* text : {&links, &tables}) {
    TVDFDocument document;
    document.Load(*text);
    int deepest = 0;
    for (int i = 0; i < document.Count(); ++i) deepest = std::max(deepest, document.Get(i)->Level());
    EXPECT_LE(deepest, TVDFDocument::kMaxDepth);
    // The lower bound keeps the check above from passing on a document that did not nest at all.
    EXPECT_GT(deepest, 10);
    EXPECT_EQ(document.Get(document.Count() - 1)->Level(), 0) << "every container is closed";
  }
}

}  // namespace
}  // namespace vd
