/*
 * Loads HTML into a document's flat list of items, then checks the repaired structure, the
 * computed styles and the text written back. Helpers turn a document into plain lines or one
 * string, so most tests compare whole results at once. The writer tests load, save and load again,
 * and expect the same description and then a stable text. Style rules come from the page or are
 * parsed into the document's sheet before loading; that order matters, because elements with text
 * are styled while the document loads.
 */
#include "lib/text/htmlDocument.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "lib/text/htmlDocumentWriter.h"
#include "lib/text/tagUtils.h"
#include "lib/common/vdHtmlCoding.h"
#include "lib/text/vdfReader.h"
#include "platform/CodePage.h"
#include "tests/lib/text/TextTestData.h"

namespace vd {
namespace {

using test::U;
using test::W;

// Folds each run of white space to one space, drops it at the front and keeps one at the end: "  a
// \n b " gives "a b ", and white space alone gives an empty string. A no-break space is not in the
// list and so stays as content.
std::string collapsed(std::u16string_view text) {
  std::string out;
  bool space = false;
  for (char16_t c : text) {
    if (c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == u'\f') {
      space = true;
      continue;
    }
    if (space && !out.empty()) out += ' ';
    space = false;
    out += U(std::u16string_view(&c, 1));
  }
  if (space && !out.empty()) out += ' ';
  return out;
}

// Lists attributes in document order, with values as the writer would quote them, such as
// class="x" after a space. An attribute with an empty value looks the same as one without any, so
// that difference goes unnoticed in comparisons.
std::string attributes(const THTMLAttributeList* list) {
  std::string out;
  if (list == nullptr) return out;
  for (int i = 0; i < list->Count(); ++i) {
    const THTMLAttribute& attribute = list->Get(i);
    out += " " + attribute.name;
    if (!attribute.value.text.empty()) out += "=" + U(HTMLAttributeValueToWideString(attribute.value));
  }
  return out;
}

// The document as lines: one per tag ("<NAME a=v" or "</NAME", with its depth), comment, script, VDF block,
// and one per stretch of text (neighbouring runs joined, white space folded), so that two documents compare
// line by line.
std::vector<std::string> describeHtmlItems(THTMLDocument& document) {
  std::vector<std::string> lines;
  if (!document.DocType().topElement.empty()) lines.push_back("doctype " + U(HTMLDocTypeToString(document.DocType())));
  std::u16string text;
  // Ends a stretch of text. One that folds to nothing leaves no line, so white space the writer
  // adds between blocks does not count as a difference.
  auto flush = [&] {
    if (text.empty()) return;
    const std::string folded = collapsed(text);
    if (!folded.empty() && folded != " ") lines.push_back("text " + folded);
    text.clear();
  };
  for (int i = 0; i < document.Count(); ++i) {
    THTMLItem* item = document.Get(i);
    if (item->Kind() == htmlItemText) {
      text += static_cast<THTMLItemText*>(item)->Text().GetText();
      continue;
    }
    flush();
    const std::string depth = " @" + std::to_string(item->Depth());
    switch (item->Kind()) {
      case htmlItemComment:
        lines.push_back("comment " + U(static_cast<THTMLItemComment*>(item)->Text()));
        break;
      case htmlItemScript: {
        auto* script = static_cast<THTMLItemScript*>(item);
        std::string content = collapsed(script->Content());
        // The writer puts line breaks around a script's content, so one folded space at either end
        // is taken off before comparing.
        if (!content.empty() && content.front() == ' ') content.erase(0, 1);
        if (!content.empty() && content.back() == ' ') content.pop_back();
        lines.push_back("script" + attributes(script->Attributes()) + " " + content + depth);
        break;
      }
      default: {
        auto* tag = static_cast<THTMLItemTag*>(item);
        // Saving replaces the charset in a META, so a first and a second reading may rightly
        // differ there. The fixed line still shows that the item exists and where it stands, but
        // it hides changes in other META tags too.
        if (tag->Tag().tag == htmlTagMETA) {
          lines.push_back("meta (charset as the writer says)");
          break;
        }
        // An embedded VDF block is also a tag item, so this has to be asked before the plain tag
        // is described. Its inner document is compared by its own written form.
        if (auto* vdf = dynamic_cast<THTMLItemVDF*>(tag)) {
          TWideCharCollection out(64, 64);
          vdf->Document().WriteTo(out);
          lines.push_back("vdf " + U(out.GetText(true)) + depth);
        } else {
          lines.push_back((tag->IsOpen() ? "<" : "</") + tag->Tag().name + attributes(tag->Attributes()) + depth);
        }
      }
    }
  }
  // Text at the very end has no item after it that would flush it.
  flush();
  // The rules come last whatever their place in the source, because they belong to the document's
  // sheet and not to an item.
  TWideCharCollection css(64, 64);
  document.StyleSheet().WriteTo(&css, false);
  if (css.Count() > 0) lines.push_back("style " + U(css.GetText(true)));
  return lines;
}

// One string with a line break after each entry lets a failed comparison show exactly which lines
// differ.
std::string joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& line : lines) out += line + "\n";
  return out;
}

// Gives the items in order, separated by spaces: text in quotes, closing tags with a slash. White
// space is not folded and attributes are left out, so a B with a class appears as plain "B".
// Neighbouring texts stay apart, which makes it visible where a stray tag was dropped between
// them.
std::string structure(std::string_view html) {
  THTMLDocument document;
  document.Load(W(html));
  std::string out;
  for (int i = 0; i < document.Count(); ++i) {
    THTMLItem* item = document.Get(i);
    if (!out.empty()) out += ' ';
    if (item->Kind() == htmlItemText) {
      out += "'" + U(static_cast<THTMLItemText*>(item)->Text().GetText()) + "'";
    } else if (item->Kind() == htmlItemComment) {
      out += "<!--" + U(static_cast<THTMLItemComment*>(item)->Text()) + "-->";
    } else {
      auto* tag = static_cast<THTMLItemTag*>(item);
      out += (tag->IsOpen() ? "" : "/") + tag->Tag().name;
    }
  }
  return out;
}

// Reads, writes, reads the output again and compares; answers the first written text.
std::u16string expectRoundTrip(std::u16string_view html, const std::string& what) {
  // The input itself is not compared with the written text, since repair and layout may change it
  // freely. What must hold is that the output describes the same document, and that writing the
  // output once more changes nothing further.
  THTMLDocument first;
  first.Load(html);
  const std::u16string written = first.SaveToString(true);
  THTMLDocument second;
  second.Load(written);
  EXPECT_EQ(joined(describeHtmlItems(first)), joined(describeHtmlItems(second)))
      << what << "\nwritten:\n" << U(written);
  // From the second round on the output is a fixed point. (The first round may still drop a run of white
  // space alone, which the reader kept only because of white space before it that the writer leaves out.)
  const std::u16string rewritten = second.SaveToString(true);
  THTMLDocument third;
  third.Load(rewritten);
  EXPECT_EQ(U(rewritten), U(third.SaveToString(true))) << what;
  return written;
}

TEST(HTMLDocument, RepairsStructure) {
  // HTML and HEAD are added only once a BODY appears; a bare P stays without them. Elements left
  // open get their closing items, at the latest at the end of the text. Content that may not stand
  // directly in a table or row moves in front of the whole table, which is why "lost" comes before
  // TABLE. Removing an empty pair can empty the pair around it, so the check has to work outwards.
  const struct {
    const char* html;
    const char* items;
    const char* why;
  } cases[] = {
      {"<body>x", "HTML HEAD /HEAD BODY 'x' /BODY /HTML", "BODY first gains HTML and HEAD"},
      {"<p>a<div>b</div>", "P 'a' /P DIV 'b' /DIV", "DIV closes P"},
      {"<b>a<p>b</p>", "B 'a' /B P 'b' /P", "P closes B"},
      {"<p>a</i>b</p>", "P 'a' 'b' /P", "stray closing I is dropped"},
      {"<div><b>a</div>c", "DIV B 'a' /B /DIV 'c'", "closing DIV closes the B inside first"},
      {"<body><td>x</td></body>", "HTML HEAD /HEAD BODY TABLE TR TD 'x' /TD /TR /TABLE /BODY /HTML",
       "TD outside a table gets TABLE and TR"},
      {"<table>lost<tr><td>x</td></tr></table>", "'lost' TABLE TR TD 'x' /TD /TR /TABLE",
       "text between TABLE and TR moves in front"},
      {"<table><tr><td>a</td><b>bold</b></tr></table>", "B 'bold' /B TABLE TR TD 'a' /TD /TR /TABLE",
       "an element in a row moves with its content"},
      {"<table><tr><td><table><tr><td>in</td></tr></table></td></tr></table>",
       "TABLE TR TD TABLE TR TD 'in' /TD /TR /TABLE /TD /TR /TABLE", "nested table stays"},
      {"<table><thead><tr><th>h</th></tr></thead><tr><td>d</td></tr></table>",
       "TABLE THEAD TR TH 'h' /TH /TR /THEAD TR TD 'd' /TD /TR /TABLE", "a row in THEAD needs no new table"},
      {"<ul><li>a<li>b</ul>", "UL LI 'a' /LI LI 'b' /LI /UL", "LI closes the open LI"},
      {"<p>a<b></b>c</p>", "P 'a' 'c' /P", "empty bold pair is removed"},
      {"<p>a<b class=x></b>c</p>", "P 'a' B /B 'c' /P", "empty bold pair with a class stays"},
      {"<b><i></i></b>x", "'x'", "nested empty pairs go together"},
      {"<html><body>a<body>b</body>c</body></html>",
       "HTML HEAD /HEAD BODY 'a' DIV 'b' /DIV 'c' /BODY /HTML", "second BODY becomes a DIV"},
      {"<br></br>x", "BR BR 'x'", "a closing BR reads as a BR"},
      {"<p>a</img>b</p>", "P 'a' 'b' /P", "closing tags of empty tags are ignored"},
      {"<foo>a</foo><bar>b</foo></bar>", "FOO 'a' /FOO BAR 'b' /BAR", "unknown tags close by name"},
      {"<!-- note -->", "<!-- note -->", "comment"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.items, structure(c.html)) << c.why;
}

TEST(HTMLDocument, DepthAndWalking) {
  THTMLDocument document;
  document.Load(u"<div><p>x</p></div>");
  ASSERT_EQ(document.Count(), 5);
  // A closing tag has the depth of its opening tag, so the list reads the same in both directions
  // and the text alone is at 2.
  const int depths[] = {0, 1, 2, 1, 0};
  document.First();
  for (int expected : depths) {
    ASSERT_NE(document.CurrentItem(), nullptr);
    EXPECT_EQ(document.CurrentDepth(), expected);
    document.Next();
  }
  // Walking past the last item leaves no current item, which shows as a null pointer, index -1
  // and, below, depth -1.
  EXPECT_EQ(document.CurrentItem(), nullptr);
  EXPECT_EQ(document.CurrentIndex(), -1);
  document.GoTo(99);
  EXPECT_EQ(document.CurrentDepth(), -1);
  // The closing P answers with its opening tag's properties.
  auto* open = static_cast<THTMLItemTag*>(document.Get(1));
  auto* close = static_cast<THTMLItemTag*>(document.Get(3));
  // The addresses are compared, not the contents: both tags must answer with the very same set.
  // The closing tag's parent is its opening tag and not the DIV around it.
  EXPECT_EQ(&open->GetPropertySet(), &close->GetPropertySet());
  EXPECT_EQ(close->Parent(), open);
}

TEST(HTMLDocument, DeepNestingIsFlattenedNotRecursed) {
  std::u16string html;
  // Makes 200,000 elements inside one another. Building, walking or styling them by unlimited
  // recursion could exhaust the stack, so the reader has to hold the depth at kMaxDepth.
  for (int i = 0; i < 100000; ++i) html += u"<div><span>";
  html += u"x";
  THTMLDocument document;
  document.Load(html);
  int maxDepth = 0;
  for (int i = 0; i < document.Count(); ++i) maxDepth = std::max(maxDepth, document.Get(i)->Depth());
  EXPECT_LE(maxDepth, THTMLDocument::kMaxDepth);
  // The innermost text computes its style through every ancestor.
  THTMLItem* text = nullptr;
  for (int i = 0; i < document.Count() && text == nullptr; ++i) {
    if (document.Get(i)->Kind() == htmlItemText) text = document.Get(i);
  }
  ASSERT_NE(text, nullptr);
  ASSERT_NE(text->Parent(), nullptr);
  // The result is not needed; the call only has to return, having gone through the styles of the
  // ancestors.
  text->Parent()->GetPropertySet();
  const std::u16string written = document.SaveToString(true);
  THTMLDocument again;
  again.Load(written);
  EXPECT_EQ(joined(describeHtmlItems(document)), joined(describeHtmlItems(again)));
  // Closing tags of the dropped containers do not close the ones kept.
  THTMLDocument closed;
  // As many closing tags as opening ones must bring the level back to 0, so the last text has to
  // stand beside the outer DIV and not inside it.
  std::u16string balanced;
  for (int i = 0; i < 300; ++i) balanced += u"<div>";
  balanced += u"x";
  for (int i = 0; i < 300; ++i) balanced += u"</div>";
  balanced += u"after";
  closed.Load(balanced);
  EXPECT_EQ(closed.Get(closed.Count() - 1)->Kind(), htmlItemText);
  EXPECT_EQ(closed.Get(closed.Count() - 1)->Depth(), 0);
}

// ---- Cascade ----

std::string computed(std::string_view css, std::string_view html, std::string_view id, const char* property) {
  // Answers the text of one property for the element with the given id. The sheet is parsed before
  // Load, because loading already computes the style of elements with text. Of the two flags, true
  // clears the old items and false keeps the rules just parsed.
  THTMLDocument document;
  const std::u16string sheet = W(css);
  document.StyleSheet().Parse(sheet.data(), static_cast<int64_t>(sheet.size()), false);
  document.Load(W(html), true, false);
  for (int i = 0; i < document.Count(); ++i) {
    auto* item = document.Get(i);
    if (item->Kind() != htmlItemTag) continue;
    auto* tag = static_cast<THTMLItemTag*>(item);
    THTMLAttributeValue value;
    // Closing tags are passed over, and so are elements without an attribute list, whose pointer
    // is null. The id is compared exactly here, unlike in style rules.
    if (!tag->IsOpen() || tag->Attributes() == nullptr || !tag->Attributes()->GetValueByNumber(htmlAttrId, value) ||
        U(value.text) != id) {
      continue;
    }
    const TCSSPropertySet& set = tag->GetPropertySet();
    const int index = set.FindByName(property);
    return index < 0 ? "(none)" : U(set.Property(index).value.text);
  }
  return "(no element)";
}

TEST(HTMLDocument, CascadeFollowsTheRules) {
  // Read together, the cases give an order of strength: an important rule, the style attribute, an
  // id, a class, a tag name, and between equals the later rule. Presentational attributes such as
  // align or type lose even to a tag rule. Inheritance stands below all of this, so a parent's
  // important colour yields to a span's ordinary one. "(none)" means that the property is absent,
  // not that it has a default value.
  const struct {
    const char* css;
    const char* html;
    const char* property;
    const char* expected;
    const char* why;
  } cases[] = {
      {"p{color:red}", "<p id=t>x</p>", "color", "red", "tag rule"},
      {"p{color:red} .c{color:blue}", "<p id=t class=c>x</p>", "color", "blue", "class beats tag"},
      {".c{color:blue} p{color:red}", "<p id=t class=c>x</p>", "color", "blue", "class beats a later tag rule"},
      {"#t{color:green} .c{color:blue}", "<p id=t class=c>x</p>", "color", "green", "id beats class"},
      {"#t{color:green}", "<p id=t style='color:navy'>x</p>", "color", "navy", "style attribute beats id"},
      {"p{color:red !important}", "<p id=t style='color:navy'>x</p>", "color", "red",
       "important rule beats style attribute"},
      {"#t{color:green} p{color:red !important}", "<p id=t>x</p>", "color", "red", "important beats specificity"},
      {"p{color:red} p{color:blue}", "<p id=t>x</p>", "color", "blue", "later of two equal rules wins"},
      {"div{color:red}", "<div><span id=t>x</span></div>", "color", "red", "inherited from the parent"},
      {"div{color:red !important} span{color:blue}", "<div><span id=t>x</span></div>", "color", "blue",
       "an element's own rule beats an important inherited value"},
      {".c{color:blue}", "<p id=t>x</p>", "color", "(none)", "class rule needs the class"},
      {".c{color:blue}", "<div class=c><p>x<span id=t>y</span></p></div>", "color", "blue", "class inherited"},
      {"[title=\"a b\"]{color:blue}", "<p id=t title='a b'>x</p>", "color", "blue", "quoted attribute value"},
      {"[lang|=en]{color:blue}", "<p id=t lang=en-US>x</p>", "color", "blue", "dash match"},
      {"div p{color:blue}", "<div><blockquote><p id=t>x</p></blockquote></div>", "color", "blue", "descendant"},
      {"div > p{color:blue}", "<div><blockquote><p id=t>x</p></blockquote></div>", "color", "(none)",
       "child needs the parent"},
      {"h1 + p{color:blue}", "<div><h1>a</h1><p id=t>x</p></div>", "color", "blue", "adjacent sibling"},
      {"p:first-child{color:blue}", "<div><p id=t>x</p><p>y</p></div>", "color", "blue", "first child"},
      {"p:first-child{color:blue}", "<div><p>x</p><p id=t>y</p></div>", "color", "(none)", "not the first child"},
      {"p:lang(en){color:blue}", "<p id=t lang=EN>x</p>", "color", "blue", "lang pseudo-class"},
      {"p:hover{color:blue}", "<p id=t>x</p>", "color", "(none)", "other pseudo-classes never match"},
      {"", "<font id=t size=7>x</font>", "font-size", "xx-large", "FONT size 7"},
      {"", "<font id=t size=+1>x</font>", "font-size", "larger", "FONT size +1"},
      {"", "<ol id=t type=A><li>x</ol>", "list-style-type", "upper-alpha", "OL type A"},
      {"", "<ol id=t type=i><li>x</ol>", "list-style-type", "lower-roman", "OL type i"},
      {"ol{list-style-type:disc}", "<ol id=t type=A><li>x</ol>", "list-style-type", "disc",
       "the page's style sheet beats the attribute"},
      {"", "<td id=t bgcolor=#ff0000>x</td>", "background-color", "#ff0000", "bgcolor"},
      {"", "<p id=t align=center>x</p>", "text-align", "center", "align keyword"},
      {"p{text-align:left}", "<p id=t align=center>x</p>", "text-align", "left", "style sheet beats attribute"},
      {"", "<table id=t border=2><tr><td>x</td></tr></table>", "border-left-width", "2", "border on all sides"},
      {"", "<pre id=t>x</pre>", "white-space", "pre", "default style sheet"},
      {"foo{color:red}", "<bar id=t>x</bar>", "color", "(none)", "unknown tags match by name"},
      {"foo{color:red}", "<foo id=t>x</foo>", "color", "red", "unknown tag by its name"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.expected, computed(c.css, c.html, "t", c.property)) << c.why << ": " << c.css << " " << c.html;
  }
}

TEST(HTMLDocument, ConditionsNeedAttributes) {
  THTMLDocument document;
  const std::u16string css = u"[title]{color:blue} .c{color:red} *{margin-top:1px}";
  document.StyleSheet().Parse(css.data(), static_cast<int64_t>(css.size()), false);
  // The P has no attributes at all, so class and title conditions must fail cleanly. The margin is
  // there as a cross-check: without it, a sheet that was never applied would pass as well.
  document.Load(u"<p>x</p>", true, false);
  const TCSSPropertySet& set = static_cast<THTMLItemTag*>(document.Get(0))->GetPropertySet();
  EXPECT_LT(set.Find(cssPropColor), 0) << "an element without attributes matches no condition";
  EXPECT_GE(set.Find(cssPropMarginTop), 0) << "the universal selector still applies";
}

TEST(HTMLDocument, PresentationalAttributes) {
  const struct {
    const char* tag;
    const char* attributes;
    int property;
    const char* expected;
  } cases[] = {
      {"FONT", "size=1", cssPropFontSize, "xx-small"},
      {"FONT", "size=-1", cssPropFontSize, "smaller"},
      {"FONT", "size=9", cssPropFontSize, "(none)"},
      {"P", "size=7", cssPropFontSize, "(none)"},
      {"FONT", "face=Arial", cssPropFontFamily, "Arial"},
      {"OL", "type=a", cssPropListStyleType, "lower-alpha"},
      {"OL", "type=I", cssPropListStyleType, "upper-roman"},
      {"UL", "type=square", cssPropListStyleType, "square"},
      {"TD", "valign=top", cssPropVerticalAlign, "top"},
      {"DIV", "dir=rtl", cssPropDirection, "rtl"},
      {"TABLE", "bordercolor=red", cssPropBorderBottomColor, "red"},
      {"IMG", "width=50%", cssPropWidth, "50%"},
  };
  for (const auto& c : cases) {
    // The conversion is called directly, so neither style sheets nor inheritance play a part. A
    // FONT size of 9 lies outside the accepted values and size on a P means nothing, so both must
    // yield no property. Item 0 is the tag itself, even for TD, which gains no TABLE and TR here
    // as it would inside a BODY.
    THTMLDocument document;
    // The id keeps an empty FONT from being removed.
    document.Load(W(std::string("<") + c.tag + " id=k " + c.attributes + ">"));
    auto* tag = static_cast<THTMLItemTag*>(document.Get(0));
    TCSSPropertySet set;
    HTMLAttributesToCSSPropertySet(tag->Tag(), tag->Attributes(), set);
    const int index = set.Find(c.property);
    EXPECT_EQ(c.expected, index < 0 ? std::string("(none)") : U(set.Property(index).value.text))
        << c.tag << " " << c.attributes;
  }
}

TEST(HTMLDocument, ClearKeepsTheDefaultSheet) {
  THTMLDocument document;
  document.Load(u"<style>p{color:red}</style><pre>a  b</pre>");
  // IsEmpty speaks only of the rules added to the document. The built-in defaults are kept apart
  // from them, so the sheet can be empty while PRE still preserves its two spaces, as the load
  // after Clear shows.
  EXPECT_FALSE(document.StyleSheet().IsEmpty());
  document.Load(u"<pre>a  b</pre>", true, false);
  EXPECT_FALSE(document.StyleSheet().IsEmpty()) << "rules kept when asked";
  document.Clear();
  EXPECT_EQ(document.Count(), 0);
  EXPECT_TRUE(document.StyleSheet().IsEmpty());
  document.Load(u"<pre>a  b</pre>");
  EXPECT_EQ(U(static_cast<THTMLItemText*>(document.Get(1))->Text().GetText()), "a  b") << "default sheet kept";
  // Loading without clearing adds to the items.
  document.Load(u"<p>c</p>", false);
  // Three items from the PRE and three from the P: an opening tag, a text and a closing tag each.
  EXPECT_EQ(document.Count(), 6);
  EXPECT_EQ(document.State(), htmlDocLoaded);
}

TEST(HTMLDocument, WhiteSpaceModeComesFromTheStyle) {
  THTMLDocument document;
  // White space is folded while the text is read, according to the computed style of its element.
  // The rule must therefore be in the sheet before Load; the second DIV has no class and its three
  // spaces become one. Each DIV makes three items, so the texts are numbers 1 and 4.
  const std::u16string css = u".keep{white-space:pre}";
  document.StyleSheet().Parse(css.data(), static_cast<int64_t>(css.size()), false);
  document.Load(u"<div class=keep>a   b</div><div>a   b</div>", true, false);
  ASSERT_EQ(document.Count(), 6);
  EXPECT_EQ(U(static_cast<THTMLItemText*>(document.Get(1))->Text().GetText()), "a   b");
  EXPECT_EQ(U(static_cast<THTMLItemText*>(document.Get(4))->Text().GetText()), "a b");
}

// Computed styles are kept as each element's own values over what it inherits, shared between elements and
// found through an index of the rules; these cases are where that could part from copying the parent's set.
TEST(HTMLDocumentStyles, OwnValuesOverInheritedOnes) {
  // A system font in the style attribute takes away the inherited size, while the same declaration
  // in a rule leaves it at 20px. When equal rules are merged, the last place has to count: red,
  // blue, red must end as red, not blue. The Kelvin sign, U+212A, folds to a plain k, so an index
  // keyed by name has to fold ids and classes exactly as the matching does. Where the matching id
  // sits on the DIV, the colour reaches the P by inheritance.
  const struct {
    const char* css;
    const char* html;
    const char* property;
    const char* expected;
    const char* why;
  } cases[] = {
      {"div{font-size:20px}", "<div><p id=t style='font: caption'>x</p></div>", "font-size", "(none)",
       "a system font in the style attribute hides the inherited size"},
      {"div{font-size:20px}", "<div style='font: caption'><p><b id=t>x</b></p></div>", "font-size", "(none)",
       "and so for the descendants"},
      {"div{font-size:20px} p{font: caption}", "<div><p id=t>x</p></div>", "font-size", "20px",
       "a rule's system font sets only what the rule holds"},
      {"div{font-size:20px}", "<div><p style='font: caption; font-size: 9px'><b id=t>x</b></p></div>",
       "font-size", "9px", "a value set again after the system font"},
      {"p{color:red} p{color:blue} p{color:red}", "<p id=t>x</p>", "color", "red", "a rule repeated later wins"},
      {"p{color:red} p{color:blue} p{color:red}", "<p>a</p><p id=t>x</p>", "color", "red", "for every element"},
      {"p{color:red !important} p{color:blue} p{color:red !important}", "<p id=t>x</p>", "color", "red",
       "repeated important rule"},
      {"p{color:red} p{color:blue !important} p{color:red}", "<p id=t>x</p>", "color", "blue",
       "a repeated rule does not beat an important one between"},
      {".Note{color:red}", "<p id=t class=note>x</p>", "color", "red", "classes match without regard to case"},
      {".a{color:red}", "<p id=t class='b,a'>x</p>", "color", "red", "a class after a comma"},
      {"#K{color:red}", "<div id=k><p id=t>x</p></div>", "color", "red", "ids without regard to case"},
      {"#K{color:red}", "<p id=k>x</p><p id=t>y</p>", "color", "(none)", "an id rule for another element"},
      {"#\xE2\x84\xAA{color:red}", "<div id=k><p id=t>x</p></div>", "color", "red",
       "an id rule with the Kelvin sign matches k"},
      {"*#k{color:red}", "<div id='\xE2\x84\xAA'><p id=t>x</p></div>", "color", "red",
       "the Kelvin sign is a k without regard to case"},
      {".k{color:red}", "<div class='\xE2\x84\xAA'><p id=t>x</p></div>", "color", "red", "and so in classes"},
      {"p{color:red}", "<div><p id=t style='color:green'>x</p><p>y</p></div>", "color", "green",
       "an element with its own style attribute shares nothing"},
      {"foo{color:red}", "<FOO><bar id=t>x</bar></FOO>", "color", "red", "an unknown tag's rule by its name"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.expected, computed(c.css, c.html, "t", c.property)) << c.why << ": " << c.css << " " << c.html;
  }
}

TEST(HTMLDocumentStyles, SingleValuesAgreeWithTheWholeSet) {
  THTMLDocument document;
  const std::u16string css =
      u"div{color:red; x-one: 1} .c{white-space:pre; x-two: 2} p > b{font: menu} b{font-size:3px !important}";
  // The style attribute of the DIV replaces the rule's x-one, and the B gets both a system font
  // and an important size. This makes single lookups cross inherited, own, replaced and important
  // values.
  document.StyleSheet().Parse(css.data(), static_cast<int64_t>(css.size()), false);
  document.Load(u"<div style='x-one: 9; font: caption'><p class=c>a<b>b</b><i style='line-height:2'>c</i></p>"
                u"<pre>d</pre></div>",
                true, false);
  for (int i = 0; i < document.Count(); ++i) {
    if (document.Get(i)->Kind() != htmlItemTag) continue;
    auto* tag = static_cast<THTMLItemTag*>(document.Get(i));
    // A fresh document, so that the single values are asked before any whole set exists.
    THTMLDocument fresh;
    fresh.StyleSheet().Parse(css.data(), static_cast<int64_t>(css.size()), false);
    fresh.Load(document.Source(), true, false);
    auto* same = static_cast<THTMLItemTag*>(fresh.Get(i));
    // The whole set is asked only from the first document and the single values only from the
    // fresh one, so neither way can profit from what the other has stored. The same source gives
    // the same item numbers in both.
    const TCSSPropertySet& set = tag->GetPropertySet();
    for (int number = 0; number < cssPropUnknown; ++number) {
      const int index = set.Find(number);
      const TCSSPropertyValue* value = same->GetPropertyValue(number);
      // Presence must agree in both directions: a single lookup answers null exactly when the
      // whole set lacks the property.
      ASSERT_EQ(index >= 0, value != nullptr) << i << " " << GetCSSPropertyName(number);
      if (value != nullptr) {
        EXPECT_EQ(U(value->text), U(set.Property(index).value.text));
      }
    }
    // Inherited values are never important; the element's own keep their flag.
    for (int k = 0; k < set.Count(); ++k) {
      // Only the rule for B is marked important, so a flag found on another element would have
      // come in by inheritance.
      if (set.Property(k).important) {
        EXPECT_EQ(tag->Tag().tag, htmlTagB) << set.Property(k).name;
      }
    }
  }
  // Unknown properties: inherited ones first in their order, a replaced one in its place.
  auto* b = static_cast<THTMLItemTag*>(document.Get(3));
  // Items 0 to 3 are the DIV, the P, its text and the B. The DIV's own value 9 replaces the 1 of
  // the rule without changing the order, and x-two from the P's class follows. The B sets neither,
  // so it shows purely what it inherits.
  ASSERT_EQ(b->Tag().tag, htmlTagB);
  std::string unknown;
  const TCSSPropertySet& set = b->GetPropertySet();
  for (int k = 0; k < set.Count(); ++k) {
    if (set.Property(k).number == cssPropUnknown)
      unknown += set.Property(k).name + "=" + U(set.Property(k).value.text) + ";";
  }
  EXPECT_EQ(unknown, "x-one=9;x-two=2;");
}

TEST(HTMLDocumentStyles, RulesAddedLaterReachElementsAskedLater) {
  THTMLDocument document;
  document.Load(u"<div><p>text</p></div><table><tr><td></td></tr></table>");
  // The P was styled for its text while loading; the empty cell not yet.
  const std::u16string css = u"p{color:red} td{color:blue}";
  // Adding rules does not undo a style already computed: the P keeps its old one and stays without
  // a colour, while the cell is first asked afterwards and turns blue. Code that wants rules to
  // reach a whole document has to add them before loading.
  document.StyleSheet().Parse(css.data(), static_cast<int64_t>(css.size()), false);
  std::string colors;
  for (int i = 0; i < document.Count(); ++i) {
    auto* item = document.Get(i);
    if (item->Kind() != htmlItemTag || !static_cast<THTMLItemTag*>(item)->IsOpen()) continue;
    auto* tag = static_cast<THTMLItemTag*>(item);
    const TCSSPropertyValue* color = tag->GetPropertyValue(cssPropColor);
    colors += tag->Tag().name + "=" + (color ? U(color->text) : "-") + " ";
  }
  EXPECT_EQ(colors, "DIV=- P=- TABLE=- TR=- TD=blue ");
}

// ---- Writer ----

TEST(HTMLDocumentWriter, Layout) {
  // Line breaks and indentation are written only where a reader would fold them away. In
  // "see<code>" they would become a new space, so everything stays on one line; where the text has
  // a space already, the break is harmless. The three spaces before "here" are two of indentation
  // and the text's own one. A short comment stays in line, as its neighbours may be running text.
  const struct {
    const char* html;
    const char* written;
    const char* why;
  } cases[] = {
      {"just text", "just text", "text alone gets no line break"},
      {"<pre>a\n  b</pre>", "<PRE>a\n  b</PRE>", "PRE content untouched"},
      {"<div><p>x</p></div>", "\r\n<DIV>\r\n  <P>x</P>\r\n</DIV>\r\n", "blocks on their own lines"},
      {"<b>see<code>x</code>here</b>", "<B>see<CODE>x</CODE>here</B>",
       "no layout where it would add spaces to the text"},
      {"<b>see <code>x</code> here</b>", "<B>see \r\n  <CODE>x</CODE>\r\n   here</B>",
       "layout where the text has spaces anyway"},
      {"<b>a<br>b</b>", "<B>a<BR>b</B>", "no break after BR where the next text would keep it"},
      {"<b>a <br> b</b>", "<B>a <BR>\r\n  b</B>", "a break after BR where the text has a space anyway"},
      {"<b title='a\"b&c'>&lt;x&gt; &amp; &nbsp;</b>",
       "<B title=\"a&quot;b&amp;c\">&lt;x&gt; &amp; &nbsp;</B>", "text and attributes escaped"},
      {"<!--" "0123456789012345678901234567890123456789012345678901234567890" "-->",
       "\r\n<!--0123456789012345678901234567890123456789012345678901234567890-->\r\n", "long comment on its own line"},
      {"<!--01234567890123456789012345678901234567890123456789-->",
       "<!--01234567890123456789012345678901234567890123456789-->", "comment of 50 stays in line"},
      {"<?xml version=\"1.0\"?>x", "<?XML version=\"1.0\"?>x", "XML declaration keeps its question mark"},
  };
  for (const auto& c : cases) {
    THTMLDocument document;
    document.Load(W(c.html));
    EXPECT_EQ(c.written, U(document.SaveToString(true))) << c.why;
    expectRoundTrip(W(c.html), c.why);
  }
  // A count below zero gives an empty string instead of being taken for a huge length.
  EXPECT_EQ(MakeWideCharLine(u' ', 3), u"   ");
  EXPECT_EQ(MakeWideCharLine(u' ', -1), u"");
}

TEST(HTMLDocumentWriter, StyleBlockAndMetaCharset) {
  const std::u16string html =
      u"<html><head><meta http-equiv=Content-Type content='text/html; charset=windows-1255'>"
      u"<meta name=keywords content='a, b'><style>p { color: red }</style></head><body><p>x</p></body></html>";
  THTMLDocument document;
  document.Load(html);
  // The flag of SaveToString selects the charset that is written: utf-8 for true, ucs2 for false.
  // It replaces the page's windows-1255, while the META with keywords must keep its content.
  const std::string utf8 = U(document.SaveToString(true));
  EXPECT_NE(utf8.find("content=\"text/html; charset=utf-8\""), std::string::npos) << utf8;
  EXPECT_NE(utf8.find("content=\"a, b\""), std::string::npos) << utf8;
  // The search text covers the tag, the line break and the opening of the comment around the
  // rules, so it fixes the exact form of the block. The order check then shows that the block is
  // written inside HEAD.
  const size_t style = utf8.find("<STYLE type=\"text/css\">\r\n<!--\r\n");
  const size_t headEnd = utf8.find("</HEAD>");
  ASSERT_NE(style, std::string::npos) << utf8;
  EXPECT_LT(style, headEnd);
  EXPECT_NE(utf8.find("P { color: red; }"), std::string::npos) << utf8;
  EXPECT_NE(U(document.SaveToString(false)).find("charset=ucs2"), std::string::npos);
  expectRoundTrip(html, "style and meta");
  // Without HEAD the rules still come out, in front.
  expectRoundTrip(u"<style>p{color:red}</style><p>x</p>", "style without head");
}

TEST(HTMLDocumentWriter, ScriptsAndVDF) {
  // The string in the script holds a closing DIV, so the reader must take everything up to the
  // closing SCRIPT as content and not as tags.
  const std::u16string script =
      u"<head><script type=\"text/javascript\">var a = \"</div>\"; function f() { return a + 'long enough'; }"
      u"</script></head>";
  const std::string written = U(expectRoundTrip(script, "script"));
  EXPECT_NE(written.find("<SCRIPT type=\"text/javascript\">\r\nvar a"), std::string::npos) << written;
  expectRoundTrip(u"<p>a<vdf><b>bold</b></vdf>b</p>", "vdf block");
  // The round trip alone does not prove that the block was recognised, because ordinary tags would
  // also come back the same. Hence the look for an item of the VDF type.
  THTMLDocument document;
  document.Load(u"<p>a<vdf><b>bold</b></vdf>b</p>");
  bool found = false;
  for (int i = 0; i < document.Count(); ++i) found |= dynamic_cast<THTMLItemVDF*>(document.Get(i)) != nullptr;
  EXPECT_TRUE(found);
}

TEST(HTMLDocumentWriter, RoundTripOfAwkwardInput) {
  // Each input strains one point where reading and writing could drift apart: spaces beside inline
  // tags, text misplaced in a table, raw content in XMP, kept line breaks in TEXTAREA, an unknown
  // reference, tags left open or a second BODY. The DOCTYPE literal is put in parentheses to show
  // that its two parts form a single case.
  const char* const cases[] = {
      "<p>a<b> b</b> c <i>d</i>e</p>",
      "<table><tr><td>a</td>text<td>b</td></tr></table>",
      "<ul><li>one<li>two <b>bold</b><li> three</ul>",
      "<p>x</p>   <p>y</p>",
      "<div>a<hr>b<img src=x.png>c</div>",
      "<h1 class=\"t\" id=x>Title &amp; more</h1><p>&#x41;&#66;&copy;&unknown;</p>",
      "<a href=\"http://example.com/?a=1&b=2\">link</a>",
      "<textarea>  keep\n  this  </textarea>",
      "<xmp><b>not bold</b></xmp>",
      "<p>unclosed <b>bold <i>both",
      ("<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\" \"http://www.w3.org/TR/html4/loose.dtd\">"
       "<html><body>x</body></html>"),
      "<body><p>a</p><body><p>b</p></body></body>",
      "<span>a</span> <span>b</span>",
      "<p>a<!-- c -->b</p>",
      "x<foo a=1>y</foo>z",
  };
  for (const char* html : cases) expectRoundTrip(W(html), html);
}

// Real pages: HTML files under /usr/share/doc (when the machine has them) read, write and read again into
// the same document. The pages are taken in name order, up to a size that keeps the test short under the
// sanitizers.
TEST(HTMLDocumentWriter, RealPagesRoundTrip) {
  const std::filesystem::path root = "/usr/share/doc";
  std::error_code error;
  if (!std::filesystem::is_directory(root, error)) GTEST_SKIP() << "no " << root;
  std::vector<std::filesystem::path> paths;
  // The error code forms are used so that an unreadable directory ends or thins out the search
  // instead of throwing an exception.
  for (auto it = std::filesystem::recursive_directory_iterator(
           root, std::filesystem::directory_options::skip_permission_denied, error);
       it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
    if (error) break;
    // When the size cannot be read, file_size returns the largest possible value, so such a file
    // fails the limit and is left out.
    if (it->path().extension() == ".html" && it->is_regular_file(error) && it->file_size(error) <= 200'000) {
      paths.push_back(it->path());
    }
  }
  // A directory walk has no fixed order; sorting makes repeated runs on the same files test the
  // same pages.
  std::sort(paths.begin(), paths.end());
  // Every third page, at most 1 MB in all.
  int pages = 0;
  uintmax_t total = 0;
  // The total is tested before a page is read, so the last page can carry it past the limit by up
  // to its own size of at most 200,000 bytes.
  for (size_t i = 0; i < paths.size() && total < 1'000'000; i += 3) {
    std::ifstream file(paths[i], std::ios::binary);
    std::stringstream bytes;
    bytes << file.rdbuf();
    total += bytes.str().size();
    expectRoundTrip(W(bytes.str()), paths[i].string());
    // One failing page already prints its whole written text, so the loop stops there and does not
    // pile up more output.
    if (::testing::Test::HasFailure()) break;
    ++pages;
  }
  if (pages == 0) GTEST_SKIP() << "no HTML pages under " << root;
  RecordProperty("pages", pages);
}

// ---- Normalisation ----

TEST(NormalizeHTML, AddsStyleAndCharset) {
  // A fragment without HEAD: the rules come in front; a conditional comment stays a comment.
  const std::string plain = U(NormalizeHTML(u"<p>x<!--[if IE]>old<![endif]--></p>", nullptr));
  // With no font given, the normal text gets times new roman at 12pt. The rule for monospaced
  // elements has its own family and size, so that they do not take on those of the page.
  EXPECT_NE(plain.find("PRE, TT, CODE, KBD, SAMP {\r\n\tfont-family: monospace;\r\n\tfont-size: 10pt;"),
            std::string::npos)
      << plain;
  EXPECT_NE(plain.find("\tfont-family: times new roman;"), std::string::npos) << plain;
  EXPECT_NE(plain.find("\tfont-size: 12pt;"), std::string::npos) << plain;
  EXPECT_NE(plain.find("<P>x<!--[if IE]>old<![endif]--></P>"), std::string::npos) << plain;

  // Only bold is set, yet the result must also state "font-style: normal": attributes that are off
  // are written out too, not left open.
  TCssFont font;
  font.name = u"Arial";
  font.size = 14;
  font.bold = true;
  const std::string styled =
      U(NormalizeHTML(u"<html><head><meta http-equiv=content-type content='text/html; charset=utf-8'>"
                      u"<style>p{margin:0}</style></head><body>hi</body></html>",
                      &font));
  EXPECT_NE(styled.find("\tfont-family: Arial;"), std::string::npos) << styled;
  EXPECT_NE(styled.find("\tfont-weight: bold;"), std::string::npos) << styled;
  EXPECT_NE(styled.find("\tfont-style: normal;"), std::string::npos) << styled;
  EXPECT_NE(styled.find("P {"), std::string::npos) << "the page's own rules stay: " << styled;
  // The page named utf-8, but the result is a wide string, and its META must say ucs2, as with
  // SaveToString(false).
  EXPECT_NE(styled.find("content=\"text/html; charset=ucs2\""), std::string::npos) << styled;
  const size_t style = styled.find("<STYLE");
  ASSERT_NE(style, std::string::npos);
  // A HEAD that is missing gives npos, the largest value, and so fails this first comparison too.
  EXPECT_LT(styled.find("<HEAD>"), style);
  EXPECT_LT(style, styled.find("</HEAD>"));
}

}  // namespace
}  // namespace vd
