// The HTML filler through its importer: text and paragraphs, lists, tables, pictures, code pages, and pages
// that ask for more than the filler gives (spans, sizes, nesting).
#include "lib/richview/html/filler/old_htmlFillerRVobjects.h"
#include "lib/richview/html/filler/old_htmlHRtagItem.h"

#include <gtest/gtest.h>

#include <QPainter>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "lib/common/vdStreams.h"
#include "lib/text/htmlLoading.h"
#include "tests/lib/richview/html/filler/FillerFixture.h"
#include "tests/support/TestSandbox.h"

namespace {

using vd::test::importPage;

// The items of a container as "kind:text" words, cells as [..] groups, for compact expectations.
std::string shape(const vd::TCustomRVData& data) {
  // Works by recursion: a table's cells are containers like the document itself, so a nested table
  // is written inside its cell's brackets.
  std::string out;
  for (int i = 0; i < data.ItemCount(); ++i) {
    if (!out.empty()) out += ' ';
    // P starts a paragraph, L a new line in the same paragraph, and a dash continues the line.
    // "<p>Hello <b>bold</b></p>" thus reads P'Hello ' -'bold'.
    out += data.IsParaStart(i) ? "P" : data.IsLineBreak(i) ? "L" : "-";
    // A style number from 0 up is a text style of the sheet; a negative one names the kind of an
    // item that is not text.
    const int kind = data.GetItemStyle(i);
    if (kind >= 0) {
      out += "'" + QString::fromStdU16String(data.GetItemText(i)).toStdString() + "'";
    } else if (vd::TRVTableItemInfo* table = data.GetTable(i)) {
      out += "table" + std::to_string(table->RowCount()) + "x" + std::to_string(table->ColCount()) + "{";
      // Cells swallowed by a merge are null and leave no brackets, while an empty cell that exists
      // shows as []. That is how the COLSPAN case tells three merged columns from three cells.
      for (int r = 0; r < table->RowCount(); ++r)
        for (int c = 0; c < table->ColCount(); ++c)
          if (vd::TRVTableCellData* cell = table->Cells(r, c)) out += "[" + shape(*cell) + "]";
      out += "}";
    } else {
      out += kind == vd::rvsListMarker ? "marker" : kind == vd::rvsTab ? "tab" : "kind" + std::to_string(kind);
    }
  }
  return out;
}

// One page and its expected outcome. Depending on the test, the shape field is compared with what
// shape() or paragraphs() makes of the document.
struct ShapeCase {
  const char* html;
  const char* shape;
  const char* why;
};

TEST(HtmlFillerText, ItemsAndParagraphs) {
  const ShapeCase cases[] = {
      {"<p>Hello <b>bold</b> world</p>", "P'Hello ' -'bold' -' world'", "inline tags split runs, not paragraphs"},
      {"<p>one</p><p>two</p>", "P'one' P'two'", "each P opens a paragraph"},
      {"<p>first<br>second</p>", "P'first' L'second'", "a BR makes a new line of the same paragraph"},
      {"<title>T</title>body text", "P'body text'", "TITLE text is never added"},
      {"<noembed>x</noembed>y", "P'y'", "NOEMBED content is not added either"},
      {"a<b>b</b>", "P'a' -'b'", "text outside any block"},
      {"<body><p>x</p><object><param name=a value=b>inner</object>z", "P'x' P'z'", "OBJECT elements are dropped whole"},
      {"<div>a</div><div>b</div>", "P'a' P'b'", "blocks open paragraphs"},
      {"<p>a</p><p><br></p><p>b</p>", "P'a' P'' P'b'", "a paragraph of one BR is one empty line, as browsers show it"},
      {"<control type=ie url=\"http://example.com/\">", "P'http://example.com/'",
       "an embedded browser is never made: its address stands in its place"},
      {"<control type=other url=\"x\">q", "P'q'", "other controls give nothing"},
      // A blank where a line ends is not shown, so it is no part of the text.
      {"<ol>\n<li><span>one</span>\n</li>\n<li>two\n</li></ol>", "Pmarker -'one' Pmarker -'two'",
       "no blank at the end of a list item"},
      {"<ol>\n<li><span>Item</span>\n<ol>\n<li><span>Sub</span>\n</li></ol>\n</li></ol>\n<p>after</p>",
       "Pmarker -'Item' Pmarker -'Sub' P'after'", "a SPAN opening a nested list's item keeps the rest of the page"},
      {"<p>a\n</p><p>b <b>c</b> d </b> <i>e</i> </p>", "P'a' P'b ' -'c' -' d ' -'e'",
       "blanks before the end of a paragraph go, blanks between words stay"},
      {"<div>x <br>y</div><table><tr><td>cell </td></tr></table>", "P'x' L'y' Ptable1x1{[P'cell']}",
       "nor before a line break or the end of a cell"},
      {"<p>kept <img src=x> kept &#32;</p>", "P'kept  kept  '",
       "blanks before pictures (here left out) and written ones stay"},
  };
  for (const ShapeCase& c : cases) {
    // Automatic links are off, so the address in the CONTROL case is there through the tag alone
    // and not through the search for addresses in text.
    auto page = importPage(std::string_view(c.html), [](vd::oldhtml::TRvHtmlImporter& i) { i.AutoLinks = false; });
    EXPECT_EQ(shape(*page->document), c.shape) << c.why << "\n" << c.html;
  }
}

// The paragraphs of a document joined by "/", as a text-mode browser shows a page line by line.
std::string paragraphs(const vd::TCustomRVData& data) {
  // Items that are not text add nothing, so list markers do not show: two list items read
  // "one/two". A line break within a paragraph adds no "/" either, and "first<br>second" would
  // read "firstsecond".
  std::u16string out;
  for (int i = 0; i < data.ItemCount(); ++i) {
    // The first item is left out of the test, so the result does not begin with a "/".
    if (i > 0 && data.IsParaStart(i)) out += u"/";
    if (data.GetItemStyle(i) >= 0) out += data.GetItemText(i);
  }
  return QString::fromStdU16String(out).toStdString();
}

TEST(HtmlFillerText, ElementsReadAsTextBrowsersShowThem) {
  const ShapeCase cases[] = {
      {"<dl><dt>One</dt><dd>Two</dd></dl>after", "One/Two/after",
       "a definition list's terms and definitions are blocks"},
      {"before<address>Street 1</address>after", "before/Street 1/after", "ADDRESS is a block"},
      {"before<form>Name</form>after", "before/Name/after", "FORM is a block"},
      {"<fieldset><legend>Title</legend>Body</fieldset>", "Title/Body", "FIELDSET and LEGEND are blocks"},
      {"<menu><li>one</li><li>two</li></menu><dir><li>three</li></dir>", "one/two/three", "MENU and DIR items"},
      {"<header>Head</header><nav>Nav</nav><main><article>A</article><section>S</section><aside>B</aside></main>"
       "<footer>Foot</footer>",
       "Head/Nav/A/S/B/Foot", "the sectioning elements of later HTML are blocks"},
      {"<figure>pic<figcaption>Caption</figcaption></figure>", "pic/Caption", "a figure's caption too"},
      {"Use <tt>make</tt> to build", "Use make to build", "the blank after a closed TT stays"},
      {"<var>x</var> and <samp>out</samp> and <dfn>term</dfn> and <abbr>HTML</abbr> and <label>L</label> end",
       "x and out and term and HTML and L end", "and after VAR, SAMP, DFN, ABBR and LABEL"},
      {"<p><b>I</b> agree, <i>a</i> b</p>", "I agree, a b", "after a one-character inline element"},
      {"<p>He said <q>yes</q> twice</p>", "He said \u201Cyes\u201D twice", "a Q element is quoted within its line"},
      {"<p><q>a <q>b</q> c</q></p>", "\u201Ca \u2018b\u2019 c\u201D", "a quotation in a quotation takes single marks"},
      {"Find <select name=s><option>Search Documentation</option>\n<option>Search Changelog</option></select> now",
       "Find Search Documentation now", "a form's list shows its first option, as a closed list does"},
      {"<select><option value=1>One<option value=2 selected>Two<OPTION SELECTED>Three</select>", "Two",
       "or the first one marked SELECTED"},
      {"<select><optgroup label=g><option>One</option></optgroup><option>Two</option></select>", "One",
       "options in groups count alike"},
      {"<select><option>One<option>Two<p>kept</p>", "One/kept", "a list left open ends at the next block"},
      {"<p>a <b> </b> b</p>", "a b", "a lone blank is no content: still one blank"},
      {"<p><font face=\"Symbol\">&#183;</font> item</p>", "\u2022 item",
       "a bullet in the Symbol font (a word processor's list marker) is the bullet it stands for"},
      {"<p><span style=\"font-family:Symbol\">\u00B7</span> item</p>", "\u2022 item",
       "as a font family of CSS, installed or not"},
      {"<p><span style=\"font-family:'Symbol'\">&#61623;</span></p>", "\u2022", "and in its private-use form"},
      {"<p><span style=\"font-family:Wingdings\"><b>&#167;</b>&#216;&#252;</span></p>", "\u25AA\u27A2\u2714",
       "Wingdings' bullets, inherited by an inner element"},
      {"<p>&#183; a <span style=\"font-family:Arial, Symbol\">&#183;</span></p>", "\u00B7 a \u00B7",
       "a middle dot in other fonts stays one"},
  };
  for (const ShapeCase& c : cases) {
    // In a page's body, as the pages a browser is compared with have them.
    const std::string html = std::string("<body>") + c.html + "</body>";
    // The dump of a failed case is not enough to find it again, so the message below carries the
    // reason and the bare HTML without the body around it.
    auto page = importPage(std::string_view(html), [](vd::oldhtml::TRvHtmlImporter& i) { i.AutoLinks = false; });
    EXPECT_EQ(paragraphs(*page->document), c.shape) << c.why << "\n" << c.html;
  }
}

TEST(HtmlFillerText, LongLinesJoinIntoOneItem) {
  // There is no blank in these 45,000 characters, so the line offers no place to break between
  // words.
  const std::string text(45000, 'x');
  auto page = importPage(std::string_view("<p>" + text + "</p>"));
  // One word: the document keeps it as pieces that continue it (too long to lay out whole), and they join to
  // the whole line.
  const vd::TRVDocument& doc = *page->document;
  ASSERT_GE(doc.ItemCount(), 1);
  // The number of pieces is left open. What must hold is that the word that begins at item 0 ends
  // at the last item, so no piece starts a new word.
  EXPECT_EQ(vd::LastPieceOfWord(doc, 0), doc.ItemCount() - 1);
  EXPECT_EQ(doc.GetPlainText().size(), 45000u);
}

TEST(HtmlFillerText, AutomaticLinksAndAnchors) {
  // The first address is plain text and has to be found by the import. The second stands in an A
  // element, with another A inside it that is not closed first.
  auto page = importPage(
      std::string_view("see http://example.com/x now <a href=\"http://a.b/\">link <a href=\"http://c.d/\">in</a></a>"));
  const vd::TRVDocument& doc = *page->document;
  // The items are 'see ', the address, ' now ' and 'link in'. The later checks index 1 and 3, so
  // the count is asserted before them.
  ASSERT_GE(doc.ItemCount(), 4);
  EXPECT_EQ(doc.GetItemText(1), u"http://example.com/x");
  EXPECT_EQ(doc.GetItemTag(1), u"http://example.com/x");
  EXPECT_TRUE(page->sheet->TextStyles[doc.GetItemStyle(1)].Jump);
  EXPECT_EQ(doc.GetItemTag(3), u"http://a.b/") << "a link inside a link keeps the outer target";
  // The inner A does not even split the run: "link " and "in" share the outer target and stay one
  // item.
  EXPECT_EQ(shape(doc), "P'see ' -'http://example.com/x' -' now ' -'link in'");
}

TEST(HtmlFillerText, RuleSizesAndShading) {
  auto page = importPage(std::string_view("a<hr size=x noshade>b<hr size=7>"));
  const vd::TRVDocument& doc = *page->document;
  // The items are a, rule, b, rule, which puts the two rules at 1 and 3. GetItemAs gives null for
  // an item of another type, and the next assertion catches that.
  ASSERT_EQ(doc.ItemCount(), 4);
  auto* flat = doc.GetItemAs<vd::oldhtml::TRVhtmlHRtagItemInfo>(1);
  auto* shaded = doc.GetItemAs<vd::oldhtml::TRVhtmlHRtagItemInfo>(3);
  ASSERT_TRUE(flat && shaded);
  EXPECT_EQ(flat->LineWidth, 2) << "a SIZE that is no number gives 2 pixels";
  // NOSHADE decides the style: with it the rule is a plain line, without it a 3D one. The two
  // rules differ in both attributes, so one page covers both.
  EXPECT_EQ(flat->Style, vd::rvbsLine);
  EXPECT_EQ(shaded->LineWidth, 7);
  EXPECT_EQ(shaded->Style, vd::rvbs3d);
}

TEST(HtmlFillerText, RuleStylesBelongToTheImport) {
  // Each import makes its own rule style in its own sheet: nothing is remembered between imports.
  auto first = importPage(std::string_view("<hr>"));
  auto second = importPage(std::string_view("<p>x</p><hr>"));
  // The rule is item 0 on the first page and item 1 on the second, where a paragraph stands before
  // it.
  auto* a = first->document->GetItemAs<vd::oldhtml::TRVhtmlHRtagItemInfo>(0);
  auto* b = second->document->GetItemAs<vd::oldhtml::TRVhtmlHRtagItemInfo>(1);
  ASSERT_TRUE(a && b);
  // A style number has meaning only in the sheet of its own page, so each rule is looked up in the
  // sheet it was imported with.
  EXPECT_EQ(first->sheet->TextStyles[a->TextStyleNo].Size, 5);
  EXPECT_EQ(second->sheet->TextStyles[b->TextStyleNo].Size, 5);
}

// ---- Lists ------------------------------------------------------------------------------------------------

std::vector<std::u16string> markers(const vd::TRVDocument& doc) {
  // The numbers are worked out here and not during the import; MarkerText is read after this call
  // so that it holds the current text.
  doc.UpdateNumbering();
  std::vector<std::u16string> out;
  for (int i = 0; i < doc.ItemCount(); ++i)
    if (auto* m = doc.GetItemAs<vd::TRVMarkerItemInfo>(i)) out.push_back(m->MarkerText);
  return out;
}

// The expected markers stand in the order of the page, nested lists included. In <ol><li>a<ol
// type=a><li>b</ol><ul><li>c</ul><li>d</ol> both inner lists sit at depth two: the first gives
// "a.", the second the circle of that depth, and the outer list then goes on with "2.".
TEST(HtmlFillerLists, Numbering) {
  struct Case {
    const char* html;
    std::vector<std::u16string> markers;
    const char* why;
  } cases[] = {
      {"<ol start=5><li>a<li>b<li>c</ol>", {u"5.", u"6.", u"7."}, "START numbers the first item"},
      {"<ol><li value=10>a<li>b</ol>", {u"10.", u"11."}, "a VALUE on the first item starts the list there"},
      {"<ul><li>a<ul><li>b<ul><li>c</ul></ul></ul>",
       {u"\u25CF", u"\u25CB", u"\u25A0"},
       "disc, circle, square by depth"},
      {"<ul style=\"list-style-type: square\"><li>a</ul>", {u"\u25A0"}, "a list's own style wins"},
      {"<ul type=\"bullet\"><li>a</ul>", {u"\u25CF"}, "a word the import does not know (DocBook's): the default"},
      {"<ul><li>a<ul style=\"list-style-type: dash\"><li>b</ul></ul>",
       {u"\u25CF", u"\u25CB"},
       "an unknown word keeps the bullet of the depth"},
      {"<ul style=\"list-style-type: '-'\"><li>a</ul>", {u"\u25CF"}, "a marker string: the default"},
      {"<ol style=\"list-style-type: lower-greek\"><li>a<li>b</ol>", {u"1.", u"2."}, "unknown numbering: decimal"},
      {"<ol type=a><li>x<li>y</ol>", {u"a.", u"b."}, "lower-alpha numbering"},
      {"<ol start=\"0\"><li>a<li>b<li>c</ol>",
       {u"0.", u"1.", u"2."},
       "START 0 numbers from 0, as a licence's sections"},
      {"<ol start=-2><li>a<li>b</ol>", {u"-2.", u"-1."}, "and a negative START from there"},
      {"<ul><li>a<ul><li>b</ul><ol><li>c<li>d</ol><li>e</ul>",
       {u"\u25CF", u"\u25CB", u"1.", u"2.", u"\u25CF"},
       "a nested OL after a nested UL at the same depth is numbered"},
      {"<ol><li>a<ol type=a><li>b</ol><ul><li>c</ul><li>d</ol>",
       {u"1.", u"a.", u"\u25CB", u"2."},
       "a nested UL after a nested OL has bullets, and the outer list counts on"},
      {"<ol><li>a<ol><li>b</ol><ol start=5><li>c</ol></ol>",
       {u"1.", u"1.", u"5."},
       "a second nested list of another start starts there"},
  };
  for (const Case& c : cases) {
    auto page = importPage(std::string_view(c.html));
    EXPECT_EQ(markers(*page->document), c.markers) << c.why << "\n" << page->dump();
  }
}

TEST(HtmlFillerLists, NestedIndents) {
  auto page = importPage(std::string_view("<ul><li>a<ul><li>b<ul><li>c</ul></ul></ul>"));
  // Lists nested in one another share one list style with a level for each depth, so three nested
  // lists give one style and not three.
  ASSERT_EQ(page->sheet->ListStyles.Count(), 1);
  const auto& levels = page->sheet->ListStyles[0].Levels;
  ASSERT_EQ(levels.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    // The text of each level stands 20 further in than that of the level above: 40, 60 and 80. The
    // markers lie beyond 20, 40 and 60.
    EXPECT_EQ(levels[i].LeftIndent, 40 + 20 * i);
    EXPECT_GT(levels[i].MarkerIndent, 20 * (i + 1)) << "the marker indent adds two blanks of the marker font";
  }
}

TEST(HtmlFillerLists, ASpanInANestedItemLosesNothing) {
  // The span used to take the paragraph style of a paragraph that had not started (none), which stopped the
  // page there: the nested item and everything after it were lost.
  for (const char* html : {"<ol><li>a<ol><li><span>b</span></li></ol></li></ol><p>End</p>",
                           "<ul><li>a<ul><li><span>b</span> c</li></ul>z</li><li>x</li></ul><p>End</p>"}) {
    auto page = importPage(std::string_view(html));
    const std::u16string text = page->document->GetPlainText();
    EXPECT_NE(text.find(u"b"), std::u16string::npos) << html << "\n" << page->dump();
    EXPECT_NE(text.find(u"End"), std::u16string::npos) << html << "\n" << page->dump();
    // The first page has two items and no "<li>x". The second has three, a, b and x, and the last
    // of them comes after the nested list has closed. Counting markers shows that no item is lost,
    // even where its text would still be found.
    EXPECT_EQ(markers(*page->document).size(), std::string_view(html).find("<li>x") == std::string_view::npos ? 2u : 3u)
        << html << "\n" << page->dump();
  }
}

// A list whose own style gives a padding places its level there, as the HTML writer writes a document's lists:
// the text by the padding after the outer level's text, the marker by the first-line indent before it (which
// the items' own first lines do not take), in the marker font the style names. Lists without one keep the
// places of their depth.
TEST(HtmlFillerLists, AListsOwnPaddingPlacesItsLevel) {
  // The expected places of one case, outer level first. A marker indent of 0 does not mean zero:
  // it says that no exact value is expected, and the loop then asks merely that the marker stands
  // left of the text.
  struct Case {
    const char* html;
    std::vector<std::pair<int, int>> levels;  // marker indent, left indent
    const char* font;                          // of the first level's marker; null: the depth's own
    const char* why;
  };
  // In the nested case the outer text stands at 36 and its marker at 36 - 18 = 18. The inner
  // padding counts from the outer text: 36 + 30 = 66 for the text and 66 - 12 = 54 for the marker.
  const Case cases[] = {
      {"<ul style=\"padding-left: 72px; text-indent: -24px; font-family: 'Symbol'; font-size: 10pt\"><li>a</ul>",
       {{48, 72}}, "Symbol", "as the writer writes a memo's bullets"},
      {"<ol style=\"padding-left: 36px; text-indent: -18px\"><li>a<ol style=\"padding-left: 30px; text-indent: "
       "-12px\"><li>b</ol></ol>",
       {{18, 36}, {54, 66}}, nullptr, "a nested level from the outer one's text"},
      {"<ul style=\"padding-left: 50px\"><li>a</ul>", {{0, 50}}, nullptr,
       "without a first-line indent the marker keeps the depth's distance"},
      {"<ul><li>a</ul>", {{0, 40}}, "Times New Roman", "no padding: the depth's places"},
  };
  for (const Case& c : cases) {
    auto page = importPage(std::string_view(c.html));
    ASSERT_EQ(page->sheet->ListStyles.Count(), 1) << c.why;
    const auto& levels = page->sheet->ListStyles[0].Levels;
    // The sizes must agree before the loop, as it indexes both lists with the same number.
    ASSERT_EQ(levels.size(), c.levels.size()) << c.why;
    for (size_t i = 0; i < levels.size(); ++i) {
      EXPECT_EQ(levels[i].LeftIndent, c.levels[i].second) << c.why << ", level " << i;
      if (c.levels[i].first > 0) EXPECT_EQ(levels[i].MarkerIndent, c.levels[i].first) << c.why << ", level " << i;
      else EXPECT_LT(levels[i].MarkerIndent, levels[i].LeftIndent) << c.why << ", level " << i;
    }
    if (c.font) EXPECT_EQ(levels[0].Font.Name, QString::fromLatin1(c.font).toStdU16String()) << c.why;
    // The first-line indent of the list serves to place the marker. If the items took it as well,
    // one of the paragraph styles would show -24, -18 or -12 here.
    for (int p = 0; p < page->sheet->ParaStyles.Count(); ++p)
      EXPECT_EQ(page->sheet->ParaStyles[p].FirstIndent, 0) << c.why << ", paragraph style " << p;
  }
}

TEST(HtmlFillerLists, PlainPrefixesWhenFormattingIsIgnored) {
  // Without formatting there are no list markers as items; the numbers and the dash become part of
  // the text instead, which is why the plain text is searched.
  auto page = importPage(std::string_view("<ol><li>a<li>b</ol><ul><li>c</ul>"), [](vd::oldhtml::TRvHtmlImporter& i) {
    i.Options |= vd::oldhtml::rvhtmloIgnoreFormatting;
  });
  const std::u16string text = page->document->GetPlainText();
  EXPECT_NE(text.find(u" 1. a"), std::u16string::npos) << page->dump();
  EXPECT_NE(text.find(u" 2. b"), std::u16string::npos) << page->dump();
  EXPECT_NE(text.find(u" - c"), std::u16string::npos) << page->dump();
}

// ---- Tables -----------------------------------------------------------------------------------------------

TEST(HtmlFillerTables, Shapes) {
  // The expected cells are listed row by row. In the first case the second row has three cells, so
  // the table becomes 2 x 3 and the first row ends in an empty []. In the second, A covers the
  // whole first row and the row of B and C gets an empty third cell.
  const ShapeCase cases[] = {
      {"<table><tr><td>A<td>B<tr><td>C<td>D<td>E</table>", "Ptable2x3{[P'A'][P'B'][][P'C'][P'D'][P'E']}",
       "a longer second row gives every row a third cell"},
      {"<table><tr><td colspan=3>A<tr><td>B<td>C</table>", "Ptable2x3{[P'A'][P'B'][P'C'][]}",
       "COLSPAN grows the table and merges the cells"},
      {"<table><tr><tr><td>X</table>", "Ptable1x1{[P'X']}", "a row without cells is deleted"},
      {"<td>stray</td>text", "P'straytext'", "table parts outside a table are dropped"},
      {"<table><tr><td>a<table><tr><td>in</table></td></tr></table>", "Ptable1x1{[P'a' Ptable1x1{[P'in']}]}",
       "a table in a cell"},
      {"<table><tr><td>open", "Ptable1x1{[P'open']}", "a table left open is still added"},
  };
  for (const ShapeCase& c : cases) {
    auto page = importPage(std::string_view(c.html));
    EXPECT_EQ(shape(*page->document), c.shape) << c.why << "\n" << page->dump();
  }
}

TEST(HtmlFillerTables, IgnoredTablesBecomeTabsAndParagraphs) {
  // Nothing may get lost when tables are ignored: cells of a row are parted by a tab and rows by a
  // paragraph end, which plain text shows as CR LF.
  auto page = importPage(std::string_view("<table><tr><td>a</td><td>b</td></tr><tr><td>c</td><td>d</td></tr></table>"),
                         [](vd::oldhtml::TRvHtmlImporter& i) { i.Options |= vd::oldhtml::rvhtmloIgnoreTable; });
  EXPECT_EQ(page->document->GetPlainText(), u"a\tb\r\nc\td") << page->dump();
}

TEST(HtmlFillerTables, Widths) {
  // One number holds both units: a percentage is negative (50% gives -50), pixels are positive,
  // and 0 means that the page gives no width. A width of 99999999 is cut to 10000.
  struct Case {
    const char* html;
    int width;
  } cases[] = {
      {"<table width=50%><tr><td>x</table>", -50},
      {"<table width=300><tr><td>x</table>", 300},
      {"<table><tr><td>x</table>", 0},
      {"<table width=99999999><tr><td>x</table>", 10000},
  };
  for (const Case& c : cases) {
    auto page = importPage(std::string_view(c.html));
    vd::TRVTableItemInfo* table = page->document->GetTable(0);
    ASSERT_TRUE(table) << c.html;
    EXPECT_EQ(table->BestWidth, c.width) << c.html;
  }
}

TEST(HtmlFillerTables, EmptyColumnGetsWidthOne) {
  // The second column is empty in both rows, and it is the whole column that counts. Its cells get
  // width 1, while those of the first column, which hold text and ask for no width, stay at 0.
  auto page = importPage(std::string_view("<table><tr><td>a<td></td></tr><tr><td>b<td></td></table>"));
  vd::TRVTableItemInfo* table = page->document->GetTable(0);
  ASSERT_TRUE(table);
  EXPECT_EQ(table->Cells(1, 1)->BestWidth, 1);
  EXPECT_EQ(table->Cells(1, 0)->BestWidth, 0);
}

TEST(HtmlFillerTables, WhatAPageAsksForIsBounded) {
  // Spans and columns far beyond the bounds: the page is refused with the per-table bound's reason, soon.
  std::string wide = "<table><tr><td colspan=100000 rowspan=100000>x</td>";
  // Five thousand more cells follow the one with the huge spans in the same row, so the columns
  // exceed what the spans alone ask for.
  for (int i = 0; i < 5000; ++i) wide += "<td>c</td>";
  wide += "</table>";
  const auto started = std::chrono::steady_clock::now();
  try {
    importPage(std::string_view(wide));
    // Reached when the import returns normally, which is the failure here: the page has to end in
    // the exception. An exception of another type is not caught and fails the test as well.
    ADD_FAILURE() << "read";
  } catch (const vd::ERVCellLimit& e) {
    EXPECT_STREQ(e.what(), "A table has more than 500000 cells.");
  }
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(60));
  // Nesting far beyond the limit: the import ends, and deeper tables read as text.
  std::string html = "<table><tr><td>x</table>";
  // None of these 200 tables is closed, so the import also has to end them by itself at the end of
  // the page.
  for (int i = 0; i < 200; ++i) html += "<table><tr><td>";
  html += "deep";
  auto page = importPage(std::string_view(html));
  // Nesting: count the tables inside one another.
  int depth = 0;
  const vd::TCustomRVData* data = page->document.get();
  for (;;) {
    int found = -1;
    // Keeps the last table of the container. At the top that passes over the small closed table
    // and picks the nested one, whose first cell the walk then enters.
    for (int i = 0; i < data->ItemCount(); ++i)
      if (data->GetTable(i)) found = i;
    if (found < 0) break;
    ++depth;
    data = data->GetTable(found)->Cells(0, 0);
    // The cell may be null where a merge covers it, so the walk stops before using it.
    if (!data) break;
  }
  // An upper bound and not the exact depth; CellsOfTablesTooDeepStayApart checks where the kept
  // tables end.
  EXPECT_LE(depth, vd::oldhtml::kMaxTableDepth + 1);
  EXPECT_NE(page->document->GetPlainText().find(u"deep"), std::u16string::npos) << "deeper tables read as text";
}

TEST(HtmlFillerTables, LongAndWideTablesKeepEveryCellInItsPlace) {
  // Past 20,000 cells (rows of one cell) and past 200 columns: each value stays in its own row and column.
  const struct { int rows, cols; } shapes[] = {{20001, 1}, {2, 250}};
  // Each cell's text names its own row and column, such as r20000c0 for the last row of the long
  // table. A value that lands elsewhere is therefore seen from its text alone.
  for (const auto& shape : shapes) {
    SCOPED_TRACE(std::to_string(shape.rows) + " x " + std::to_string(shape.cols));
    std::string html = "<table>";
    for (int r = 0; r < shape.rows; ++r) {
      html += "<tr>";
      for (int c = 0; c < shape.cols; ++c) html += "<td>r" + std::to_string(r) + "c" + std::to_string(c) + "</td>";
      html += "</tr>\n";
    }
    auto page = importPage(std::string_view(html + "</table>"));
    const vd::TRVTableItemInfo* table = page->document->GetTable(0);
    ASSERT_TRUE(table);
    ASSERT_EQ(table->RowCount(), shape.rows);
    ASSERT_EQ(table->ColCount(), shape.cols);
    // The first and the last cell are enough for a shift: a row or column that is dropped or
    // doubled on the way moves the last one.
    for (const auto& [r, c] : {std::pair{0, 0}, std::pair{shape.rows - 1, shape.cols - 1}}) {
      const vd::TRVTableCellData* cell = table->Cells(r, c);
      ASSERT_TRUE(cell);
      EXPECT_EQ(cell->ItemCount(), 1);
      EXPECT_EQ(QString::fromStdU16String(cell->GetItemText(0)).toStdString(),
                "r" + std::to_string(r) + "c" + std::to_string(c));
    }
  }
}

TEST(HtmlFillerTables, TheDocumentsCellBoundsCoverEveryTableNestedOnesIncluded) {
  // Tables are written into the document where they stay, nested ones too, so the document's bounds see
  // every cell as it is made.
  const auto grid = [](int rows, int cols, const std::string& inFirstCells = {}, int filled = 0) {
    // Builds rows x cols cells without end tags. The first `filled` cells, counted row by row,
    // hold inFirstCells and the others an x, so grid(10, 10, inner, 2) is a table with a further
    // table in each of its first two cells.
    std::string html = "<table>";
    for (int r = 0; r < rows; ++r) {
      html += "<tr>";
      for (int c = 0; c < cols; ++c) html += "<td>" + (r * cols + c < filled ? inFirstCells : std::string("x"));
    }
    return html + "</table>";
  };
  // A table of 100 cells, right at the per-table bound used below. Two of them nested in another
  // make 100 + 2 * 100 = 300 cells, past the document's 250, although no single table is over its
  // own bound.
  const std::string inner = grid(10, 10);
  const struct {
    const char* why;
    std::string html;
    const char* refusal;  // null: read
  } cases[] = {
      {"two tables within the bounds", grid(10, 10) + grid(10, 10), nullptr},
      {"a table over the per-table bound", grid(11, 10), "A table has more than 100 cells."},
      {"a row over the per-table bound", grid(1, 101), "A table has more than 100 cells."},
      {"rows of one cell over the per-table bound", grid(101, 1), "A table has more than 100 cells."},
      {"three tables over the document's bound", grid(10, 10) + grid(10, 10) + grid(10, 10),
       "The document's tables have more than 250 cells."},
      {"nested tables over the document's bound", grid(10, 10, inner, 2),
       "The document's tables have more than 250 cells."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    // The first number is the bound for one table, the second the bound for the tables of the
    // document together. They are set in the setup step because they must be in place before the
    // import starts.
    const auto bounded = [](vd::oldhtml::TRvHtmlImporter& importer) { importer.RichView->CellLimits = {100, 250}; };
    if (!c.refusal) {
      auto page = importPage(std::string_view(c.html), bounded);
      // The one case that is read has two tables of 100 cells each.
      EXPECT_EQ(page->document->CellCount(), 200);
      continue;
    }
    try {
      importPage(std::string_view(c.html), bounded);
      ADD_FAILURE() << "read";
    } catch (const vd::ERVCellLimit& e) {
      EXPECT_STREQ(e.what(), c.refusal);
    }
  }
}

TEST(HtmlFillerTables, APagePastABoundIsRefusedWhereItPassesIt) {
  // The import reads a budget of the page at a time. A bound passed within the first part ends the import
  // there with the bound's refusal, without the rest of the page being read; within the bounds the first
  // part ends with the state to go on from.
  const auto repeated = [](const std::string& piece, int count) {
    std::string out;
    for (int i = 0; i < count; ++i) out += piece;
    return out;
  };
  // 5,000 comments of 29 characters, about 145,000 in all. They add no items, so a refusal can
  // come from the head of the page alone, and they are far longer than the budget of the first
  // part.
  const std::string tail = repeated("<!-- the rest of the page -->", 5000);
  // The numbers bound the items, the list items and the height in pixels, in this order. The last
  // case adds a fourth, the height up to which dense text may go on.
  const vd::TRVItemLimits few = {30, 5, 100000};
  // The heads pass one bound each. Six tables of four cells make 24, past the 20 cells set below,
  // while the ten tables of two cells in the first case make exactly 20 and are still read.
  const struct {
    const char* why;
    std::string head;
    vd::TRVItemLimits limits;
    const char* refusal;  // null: within the bounds
  } cases[] = {
      {"within the bounds", repeated("<p>x</p>", 10) + repeated("<table><tr><td>a<td>b</table>", 10), few, nullptr},
      {"items", repeated("<p>x</p>", 40), few, "The document has more than 30 items."},
      {"list items", "<ul>" + repeated("<li>x", 8) + "</ul>", few, "The document has more than 5 list items."},
      {"cells", repeated("<table><tr><td>a<td>b<td>c<td>d</table>", 6), few,
       "The document's tables have more than 20 cells."},
      {"height",
       "<p>" + repeated("<br>", 25) + "</p>",
       {1000, 1000, 200},
       "The document's lines are more than 200 pixels tall."},
      {"dense text goes on past the height bound, as in the other formats",
       repeated("<p>" + repeated("dense text ", 6) + "</p>", 25),
       {1000, 1000, 200},
       nullptr},
      {"but not in one paragraph, which Qt lays out in one step",
       "<p>" + repeated(repeated("dense text ", 6) + "<br>", 25) + "</p>",
       {1000, 1000, 200},
       "The document's lines are more than 200 pixels tall."},
      {"to the bound on dense text",
       repeated("<p>" + repeated("dense text ", 6) + "</p>", 25),
       {1000, 1000, 200, 300},
       "The document's lines are more than 300 pixels tall."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    const std::string html = c.head + tail;
    const std::u16string text = QString::fromStdString(html).toStdU16String();
    vd::test::TImportedPage page;
    // The limits belong to the document and have to be set before the importer runs against it.
    page.document->ItemLimits = c.limits;
    page.document->CellLimits = {20, 20};
    vd::oldhtml::TRvHtmlImporter importer(vd::test::fixedFonts());
    importer.RichView = page.document.get();
    importer.RichViewIsEditor = true;
    importer.ClearDocument = false;
    // The budget counts two for each character of UTF-16 text. The 200 characters on top let the
    // first part take in the whole head and stop early in the comments that follow.
    importer.Budget = static_cast<int>(2 * (c.head.size() + 200));
    std::string refusal;
    std::unique_ptr<vd::oldhtml::THTMLPartialParser> state;
    try {
      // A state comes back when the budget runs out before the page ends; it holds what is needed
      // to go on. It is not used further here, as the test is about the first part.
      state = importer.ImportHtmlWithParams(text, true, nullptr);
    } catch (const vd::ERVItemLimit& e) {
      // Item and cell bounds throw different types. Both end in the same string, which stays empty
      // when nothing was refused and so can be compared in one line.
      refusal = e.what();
    } catch (const vd::ERVCellLimit& e) {
      refusal = e.what();
    }
    EXPECT_EQ(refusal, c.refusal ? c.refusal : "");
    // Either a refusal or a state, never both: a page refused in its first part leaves no state,
    // and a page within the bounds must still have its tail to read.
    EXPECT_EQ(state != nullptr, c.refusal == nullptr) << "the first part of the page ends the import";
    EXPECT_EQ(page.document->ItemCount(), 0) << "nothing reaches the document before the page is read";
  }
}

// A document holds so many tables (nested ones included) at most: Qt lays a document of many tables out in
// a time that grows with the square of their number. A page of more is refused with that bound's reason.
TEST(HtmlFillerTables, APageOfMoreTablesThanTheDocumentHoldsIsRefused) {
  // The count goes by tables at any depth. The nested case has two outer tables with one inside
  // each, which makes four against a bound of three, though just two stand in the document itself.
  const struct {
    const char* why;
    const char* html;
    const char* refusal;  // null: read
  } cases[] = {
      {"as many as the bound", "<table><tr><td>a</table><table><tr><td>b</table><table><tr><td>c</table>", nullptr},
      {"one more", "<table><tr><td>a</table><table><tr><td>b</table><table><tr><td>c</table><table><tr><td>d</table>",
       "The document has more than 3 tables."},
      {"nested ones count", "<table><tr><td><table><tr><td>a</table></table><table><tr><td><table><tr><td>b</table></table>",
       "The document has more than 3 tables."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    std::string refusal;
    try {
      // The third number bounds the tables. The cell bounds before it are far above what these
      // pages hold, so they cannot be the cause of a refusal.
      importPage(std::string_view(c.html),
                 [](vd::oldhtml::TRvHtmlImporter& importer) { importer.RichView->CellLimits = {100, 1000, 3}; });
    } catch (const vd::ERVCellLimit& e) {
      refusal = e.what();
    }
    EXPECT_EQ(refusal, c.refusal ? c.refusal : "");
  }
}

TEST(HtmlFillerTables, TablesPastTheDocumentsCellBoundAreRefusedBeforeThePageIsRead) {
  // Three tables of 2 x 5 cells, read a budget of the first table's size at a time: a page whose tables pass
  // the document's bound, or one of whose tables passes the per-table bound, is refused by the first part
  // already, with the bound's reason; one at the bounds reads whole.
  std::string table = "<table>";
  // Two rows of five cells, 10 in all. Three such tables make 30, so a bound of 30 is met exactly
  // and passes, 29 is one too few, and 9 is already passed by a single table.
  for (int r = 0; r < 2; ++r) {
    table += "<tr>";
    for (int c = 0; c < 5; ++c) table += "<td>" + std::to_string(c) + "</td>";
    table += "</tr>";
  }
  table += "</table>\n";
  const std::string html = "<p>Tables</p>" + table + table + table;
  const struct {
    vd::TRVCellLimits bounds;
    const char* refusal;  // null: read
  } cases[] = {
      {{100, 30}, nullptr},
      {{100, 29}, "The document's tables have more than 29 cells."},
      {{9, 100}, "A table has more than 9 cells."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.refusal ? c.refusal : "read");
    const std::u16string text = QString::fromStdString(html).toStdU16String();
    vd::test::TImportedPage page;
    page.document->CellLimits = c.bounds;
    vd::oldhtml::TRvHtmlImporter importer(vd::test::fixedFonts());
    importer.RichView = page.document.get();
    importer.RichViewIsEditor = true;
    importer.ClearDocument = false;
    // About one table's length to a part, at two for each character. The page holds three, so it
    // cannot be finished in the first part, and a refusal there must come from cells counted
    // ahead.
    importer.Budget = static_cast<int>(2 * table.size());
    std::string refusal;
    int parts = 1;
    try {
      auto state = importer.ImportHtmlWithParams(text, true, nullptr);
      // The state is handed over to the importer and replaced by the next one; null means that the
      // page is read to its end. A refusal in a later part would leave parts above 1.
      while (state) {
        ++parts;
        state = importer.ContinueImport(std::move(state));
      }
    } catch (const vd::ERVCellLimit& e) {
      refusal = e.what();
    }
    EXPECT_EQ(refusal, c.refusal ? c.refusal : "");
    if (c.refusal) EXPECT_EQ(parts, 1) << "refused by the first part";
    else EXPECT_GT(parts, 1) << "read a part at a time";
    // A refused page leaves no cells behind in the document, not even those of tables that were
    // within the bounds.
    EXPECT_EQ(page.document->CellCount(), c.refusal ? 0 : 30);
  }
}

// Tables nested deeper than the document keeps read as text of the deepest cell kept, each of their cells a
// paragraph of its own, as the RTF and VDF readers read them: the words of neighbouring cells never run
// together, wherever the deeper table stands in its cell.
TEST(HtmlFillerTables, CellsOfTablesTooDeepStayApart) {
  // Names of the three shapes for the messages; the index is the shape number that nest() switches
  // on.
  const char* const shapes[] = {"text before the nested table in its cell", "the nested table first, a cell after it",
                                "the nested table between two cells"};
  // Builds from the inside out: level 1 is the table right around the innermost one, and level
  // depth - 1 is the outermost. With depth 3 and shape 0 the page holds "level2 text", then
  // "level1 text", then "deepest", each one table further in.
  const auto nest = [](int shape, int depth) {
    // `depth` tables, the innermost holding "deepest" alone.
    std::string html = "<table><tr><td>deepest</td></tr></table>";
    for (int level = 1; level < depth; ++level) {
      const std::string text = "level" + std::to_string(level) + " text";
      switch (shape) {
        case 0: html = "<table><tr><td>" + text + html + "</td></tr></table>"; break;
        case 1: html = "<table><tr><td>" + html + "</td><td>" + text + "</td></tr></table>"; break;
        default: html = "<table><tr><td>" + text + "</td><td>" + html + "</td><td>after" + std::to_string(level) +
                        "</td></tr></table>"; break;
      }
    }
    return html;
  };
  for (int shape = 0; shape < 3; ++shape) {
    // The depths lie at the limit, just past it and well past it, because the first table that is
    // not kept is where cells could run together.
    for (const int depth : {vd::oldhtml::kMaxTableDepth, vd::oldhtml::kMaxTableDepth + 1,
                            vd::oldhtml::kMaxTableDepth + 2, vd::oldhtml::kMaxTableDepth + 5}) {
      SCOPED_TRACE(std::string(shapes[shape]) + ", " + std::to_string(depth) + " deep");
      auto page = importPage("<html><body>" + nest(shape, depth) + "</body></html>");
      // Every word of the page, and nothing glued: the plain text's words are the page's words.
      std::vector<std::string> words;
      std::string word;
      // The blank added at the end closes the last word, which would otherwise never reach the
      // list.
      for (const char16_t c : page->document->GetPlainText() + u" ") {
        if (c == u' ' || c == u'\t' || c == u'\r' || c == u'\n') {
          if (!word.empty()) words.push_back(word);
          word.clear();
        } else {
          // Narrowing to char loses nothing here, as the page holds ASCII words only.
          word += static_cast<char>(c);
        }
      }
      // "level1 text" counts as two words. If two cells ran together, the result would hold a word
      // such as "textlevel1" that is not on this list.
      std::vector<std::string> expected{"deepest"};
      for (int level = 1; level < depth; ++level) {
        expected.push_back("level" + std::to_string(level));
        expected.push_back("text");
        if (shape == 2) expected.push_back("after" + std::to_string(level));
      }
      // Both lists are sorted because the shapes put their words in different orders; this
      // comparison is about lost, doubled or joined words and not about their order.
      std::sort(words.begin(), words.end());
      std::sort(expected.begin(), expected.end());
      EXPECT_EQ(words, expected) << page->dump();
    }
  }
  // The deepest cell kept holds the cells of the tables below it, one paragraph each.
  const vd::TCustomRVData* deepest = nullptr;
  auto page = importPage("<html><body>" + nest(0, vd::oldhtml::kMaxTableDepth + 2) + "</body></html>");
  // Goes down through the first cell of the last table at each level. When a container has no
  // table, or its first cell is null, deepest is left at the last container entered.
  for (const vd::TCustomRVData* data = page->document.get(); data;) {
    deepest = data;
    const vd::TRVTableItemInfo* table = nullptr;
    for (int i = 0; i < data->ItemCount(); ++i)
      if (data->GetTable(i)) table = data->GetTable(i);
    data = table ? table->Cells(0, 0) : nullptr;
  }
  ASSERT_NE(deepest, nullptr);
  // The page has two tables more than the document keeps. The last kept cell is that of level 2,
  // and the texts of the two tables below it follow as paragraphs, in the order of the page.
  EXPECT_EQ(shape(*deepest), "P'level2 text' P'level1 text' P'deepest'");
}

TEST(HtmlFillerTables, DeepElementNestingEnds) {
  std::string html;
  // Leaves 60,000 elements open, three for each round. The text after them must still arrive, so
  // neither the reading nor the closing at the page's end may depend on a small depth.
  for (int i = 0; i < 20000; ++i) html += "<div><span><tt>";
  html += "end";
  auto page = importPage(std::string_view(html));
  EXPECT_NE(page->document->GetPlainText().find(u"end"), std::u16string::npos);
}

// ---- Pictures ---------------------------------------------------------------------------------------------

QImage picture(int w, int h) {
  // A QImage made from a size has undefined pixels until it is filled.
  QImage image(w, h, QImage::Format_RGB32);
  image.fill(Qt::red);
  return image;
}

// The loaded picture is 200 x 50. A height of 25 halves it and gives a width of 100, but a width
// of 100 leaves the height at 50, so the two attributes do not act alike. The last case shows that
// a clamped width does not change the height given beside it.
TEST(HtmlFillerPictures, SizesFromThePage) {
  struct Case {
    const char* html;
    int width, height;
    const char* why;
  } cases[] = {
      {"<img src=p.png width=100>", 100, 50, "a width alone keeps the picture's height"},
      {"<img src=p.png height=25>", 100, 25, "a height alone keeps the ratio"},
      {"<img src=p.png>", 200, 50, "no size: the picture's own"},
      {"<img src=p.png width=99999999 height=3>", vd::oldhtml::kMaxPictureSize, 3, "sizes are clamped"},
  };
  for (const Case& c : cases) {
    auto page = importPage(std::string_view(c.html), [](vd::oldhtml::TRvHtmlImporter& i) {
      i.OnLoadImage = [](const std::string& source, std::string&, QImage& out) {
        // Other names leave the picture null, so a case passes only if the importer asks for the
        // name written in the page.
        if (source == "p.png") out = picture(200, 50);
      };
    });
    auto* item = page->document->GetItemAs<vd::TRVGraphicItemInfo>(0);
    ASSERT_TRUE(item) << c.html << "\n" << page->dump();
    EXPECT_EQ(item->ImageWidth, c.width) << c.why;
    EXPECT_EQ(item->ImageHeight, c.height) << c.why;
  }
}

TEST(HtmlFillerPictures, LinkedPicture) {
  auto page =
      importPage(std::string_view("<a href=\"http://x.y/\"><img src=p.png></a>"), [](vd::oldhtml::TRvHtmlImporter& i) {
        i.OnLoadImage = [](const std::string&, std::string&, QImage& out) { out = picture(4, 4); };
      });
  // The link and its picture make a single item: the item's style marks it as a linked picture and
  // its tag holds the target.
  ASSERT_EQ(page->document->ItemCount(), 1);
  EXPECT_EQ(page->document->GetItemStyle(0), vd::rvsHotPicture);
  EXPECT_EQ(page->document->GetItemTag(0), u"http://x.y/");
}

TEST(HtmlFillerPictures, FilesOnlyFromTheCallersFolder) {
  vd::test::TestSandbox sandbox;
  const std::filesystem::path folder = sandbox.root() / "pictures";
  std::filesystem::create_directories(folder / "sub");
  picture(8, 4).save(QString::fromStdString((folder / "sub" / "in.png").string()));
  // This picture lies one level above the folder and is written like the one inside it. A case
  // that names it and gets no picture is thus refused for the place and not for want of a file.
  picture(8, 4).save(QString::fromStdString((sandbox.root() / "out.png").string()));
  const std::string outside = (sandbox.root() / "out.png").string();
  struct Case {
    std::string html;
    bool loaded;
    const char* why;
  } cases[] = {
      {"<img src=\"sub/in.png\">", true, "a relative name inside the folder"},
      {"<img src=\"../out.png\">", false, "a name that leads out of the folder"},
      {"<img src=\"" + outside + "\">", false, "an absolute path the page names"},
      {"<img src=\"file://" + outside + "\">", false, "a file URL"},
      {"<img src=\"\\\\server\\share\\x.png\">", false, "a share path"},
      {"<img src=\"http://example.com/x.png\">", false, "a web picture"},
  };
  for (const Case& c : cases) {
    auto page = importPage(std::string_view(c.html),
                           [&](vd::oldhtml::TRvHtmlImporter& i) { i.PictureFolder = folder; });
    // Loaded means exactly one item and that item a picture. An empty document and one with some
    // text in the picture's place both count as not loaded.
    EXPECT_EQ(page->document->ItemCount() == 1 && page->document->GetItemStyle(0) == vd::rvsPicture, c.loaded)
        << c.why << "\n" << page->dump();
  }
  // Without a folder nothing is read from disk at all.
  auto page = importPage(std::string_view("<img src=\"sub/in.png\">"));
  EXPECT_EQ(page->document->ItemCount(), 0);
}

TEST(HtmlFillerPictures, CellHeightWithoutImages) {
  // The cell holds nothing but a picture that is not imported. It is then left empty, and its
  // height is set to 1.
  auto page = importPage(std::string_view("<table><tr><td><img src=p.png></table>"),
                         [](vd::oldhtml::TRvHtmlImporter& i) { i.Options &= ~vd::oldhtml::rvhtmloImportImages; });
  vd::TRVTableItemInfo* table = page->document->GetTable(0);
  ASSERT_TRUE(table);
  EXPECT_EQ(table->Cells(0, 0)->BestHeight, 1);
}

// ---- Code pages -------------------------------------------------------------------------------------------

struct EncodedPage {
  // The codec name appears in the messages alone; the bytes go through the decoding and the result
  // is compared with the expected text.
  const char* codec;
  std::string bytes;
  const char* expectedUtf8;
};

// Decodes the bytes the way the loader does before it imports, so that the tests cover the choice
// of code page as well as the HTML. The number is passed on unchanged: 1 for pages whose own META
// names the charset, 2 for the UTF-8 page and 4 for the UTF-16 one.
std::u16string readAsLoader(const std::string& bytes, int encoding) {
  vd::TStringStream stream(bytes);
  std::u16string text;
  vd::HTMLStream2WideString(stream, encoding, text);
  return text;
}

TEST(HtmlFillerCodePages, MetaCharsetsReadAsPythonsCodecs) {
  // The included file stands inside the braces, so it may hold nothing but initialisers for
  // EncodedPage, and comments.
  const EncodedPage pages[] = {
#include "tests/lib/richview/html/filler/data/encodingPages.inc"
  };
  for (const EncodedPage& p : pages) {
    auto page = importPage(readAsLoader(p.bytes, 1));
    EXPECT_EQ(page->document->GetPlainText(), QString::fromUtf8(p.expectedUtf8).toStdU16String())
        << p.codec << "\n" << page->dump();
  }
}

TEST(HtmlFillerCodePages, Utf8AndUtf16GiveTheSameDocument) {
  auto utf8 = importPage(readAsLoader(VD_SAME_PAGE_UTF8, 2));
  auto utf16 = importPage(readAsLoader(VD_SAME_PAGE_UTF16, 4));
  EXPECT_EQ(vd::DumpDocument(*utf8->document), vd::DumpDocument(*utf16->document));
  // Equal dumps alone would also come from two documents that lost the same text, so one word with
  // letters outside ASCII is looked for as well.
  EXPECT_NE(utf8->document->GetPlainText().find(u"Gr\u00fc\u00dfe"), std::u16string::npos) << utf8->dump();
}

// ---- Partial reads ----------------------------------------------------------------------------------------

TEST(HtmlFillerSlices, ABudgetGivesTheSameDocument) {
  std::string html = "<html><body>";
  // The repeated paragraphs and tables make sure that parts end at many different places, inside
  // tags, cells and runs of text among them.
  for (int i = 0; i < 50; ++i) html += "<p>para " + std::to_string(i) + " <b>bold</b></p><table><tr><td>c</table>";
  html += "</body></html>";
  const std::u16string text = QString::fromStdString(html).toStdU16String();
  // The page read in one go is the measure. The importer below repeats the settings of importPage
  // by hand, and a setting changed there has to be changed here too, or the two dumps differ for
  // that reason.
  auto whole = importPage(text);
  auto sliced = std::make_unique<vd::test::TImportedPage>();
  vd::oldhtml::TRvHtmlImporter importer(vd::test::fixedFonts());
  importer.RichView = sliced->document.get();
  importer.RichViewIsEditor = true;
  importer.ClearDocument = false;
  importer.Options |= vd::oldhtml::rvhtmloIgnoreWebImages;
  // A hundred characters a part, at two for each, on a page of some thousands.
  importer.Budget = 200;
  auto state = importer.ImportHtmlWithParams(text, true, nullptr);
  int slices = 1;
  while (state) {
    // The same importer has to go on with the state, which is moved in and replaced by the next
    // one until it comes back null.
    state = importer.ContinueImport(std::move(state));
    ++slices;
  }
  // Guards the comparison below: with a page read in one or two parts it would prove little.
  EXPECT_GT(slices, 2);
  EXPECT_EQ(vd::DumpDocument(*sliced->document), vd::DumpDocument(*whole->document));
}

}  // namespace

namespace {

// The text style of the first item whose text holds `text`.
const vd::TFontInfo* styleOfText(const vd::test::TImportedPage& page, std::u16string_view text) {
  // The result points into the page's own sheet, so it is good only while the page lives. Null
  // means that no text item holds the words, and the callers assert on that before they use it.
  const vd::TRVDocument& doc = *page.document;
  for (int i = 0; i < doc.ItemCount(); ++i)
    if (doc.GetItemStyle(i) >= 0 && doc.GetItemText(i).find(text) != std::u16string::npos)
      return &page.sheet->TextStyles[doc.GetItemStyle(i)];
  return nullptr;
}

TEST(HtmlFillerStyles, FontsFromTags) {
  // Each case carries its own check, as the cases look at different fields of the style. The text
  // picks the item, which in the CODE case is the one after the element and not the one in it.
  struct Case {
    const char* html;
    const char16_t* text;
    std::function<bool(const vd::TFontInfo&)> check;
    const char* why;
  } cases[] = {
      {"<font size=5>big</font>", u"big", [](const vd::TFontInfo& s) { return s.Size == 18; },
       "HTML size 5 is 18 points"},
      {"<font color=red>red</font>", u"red", [](const vd::TFontInfo& s) { return s.Color == 0x0000FF; },
       "colour names"},
      {"<font face=\"Courier New\">mono</font>", u"mono",
       [](const vd::TFontInfo& s) { return s.FontName == u"Courier New"; }, "FACE"},
      {"<pre>code  kept</pre>", u"code", [](const vd::TFontInfo& s) { return s.FontName == u"Courier New"; },
       "PRE in the monospace font"},
      {"<h1>Title</h1>", u"Title", [](const vd::TFontInfo& s) { return (s.Style & vd::fsBold) && s.Size > 12; },
       "H1 is big and bold"},
      {"<i>it</i>", u"it", [](const vd::TFontInfo& s) { return (s.Style & vd::fsItalic) != 0; }, "I"},
      {"<code>c</code> after", u"after", [](const vd::TFontInfo& s) { return s.FontName != u"Courier New"; },
       "text after a closed CODE is not in its font"},
  };
  for (const Case& c : cases) {
    auto page = importPage(std::string_view(c.html));
    const vd::TFontInfo* style = styleOfText(*page, c.text);
    // A missing text ends the test here, before the null pointer would be passed to the check.
    ASSERT_TRUE(style) << c.html << "\n" << page->dump();
    EXPECT_TRUE(c.check(*style)) << c.why << "\n" << vd::DumpDocument(*page->document);
  }
}

// A machine without "Courier New" whose system has a monospaced family of its own.
class TFontsWithoutCourierNew : public vd::oldhtml::TFixedFontService {
 public:
  // The list names the installed families and leaves out "Courier New"; the 96 pixels per inch are
  // those of the other tests.
  TFontsWithoutCourierNew() : TFixedFontService(96, {"Arial", "Times New Roman", "Tahoma"}) {}
  std::string familyFor(std::string_view family) const override {
    // Answers the generic name with a family that is found nowhere else in these tests, so its
    // appearance in a style shows that the importer asked for the system's monospaced font. Other
    // names go to the fixed service.
    return vd::oldhtml::sameTextAscii(family, "monospace") ? "Test Mono" : TFixedFontService::familyFor(family);
  }
};

// PRE, CODE, TT and KBD show in "Courier New", and in the system's monospaced family where that is not
// installed.
TEST(HtmlFillerStyles, MonospacedElements) {
  for (const char* html : {"<pre>text</pre>", "<p><code>text</code>", "<p><tt>text</tt>", "<p><kbd>text</kbd>"}) {
    auto page = importPage(std::string_view(html));
    const vd::TFontInfo* style = styleOfText(*page, u"text");
    ASSERT_TRUE(style) << html;
    EXPECT_EQ(QString::fromStdU16String(style->FontName).toStdString(), "Courier New") << html;
  }
  // Declared outside the loop because the importers are built on it and it has to outlive them.
  const TFontsWithoutCourierNew fonts;
  for (const char* html : {"<pre>text</pre>", "<p><code>text</code>", "<p><tt>text</tt>", "<p><kbd>text</kbd>"}) {
    SCOPED_TRACE(html);
    // importPage measures with the shared fixed fonts and offers no way to pass others, so the
    // page and the importer are set up by hand here.
    vd::test::TImportedPage page;
    vd::oldhtml::TRvHtmlImporter importer(fonts);
    importer.RichView = page.document.get();
    importer.RichViewIsEditor = true;
    importer.ClearDocument = false;
    importer.ImportHtmlWithParams(QString::fromUtf8(html).toStdU16String(), true, nullptr);
    const vd::TFontInfo* style = styleOfText(page, u"text");
    ASSERT_TRUE(style) << page.dump();
    EXPECT_EQ(QString::fromStdU16String(style->FontName).toStdString(), "Test Mono");
  }
}

TEST(HtmlFillerStyles, ParagraphsFromTags) {
  auto page =
      importPage(std::string_view("<center>mid</center><p align=right>right</p><blockquote>quoted</blockquote>"));
  const vd::TRVDocument& doc = *page->document;
  // Compares the whole text of an item and not a part of it, so each word must be an item by
  // itself. Null stands for a text that was not found.
  auto paraOf = [&](std::u16string_view text) -> const vd::TParaInfo* {
    for (int i = 0; i < doc.ItemCount(); ++i)
      if (doc.GetItemStyle(i) >= 0 && doc.GetItemText(i) == text) return &page->sheet->ParaStyles[doc.GetItemPara(i)];
    return nullptr;
  };
  // All three are asserted before any is used, as the lines below go through the pointers.
  ASSERT_TRUE(paraOf(u"mid") && paraOf(u"right") && paraOf(u"quoted")) << page->dump();
  EXPECT_EQ(paraOf(u"mid")->Alignment, vd::rvaCenter);
  EXPECT_EQ(paraOf(u"right")->Alignment, vd::rvaRight);
  // The size of the indent is left open; it is enough that a quotation stands in from the margin.
  EXPECT_GT(paraOf(u"quoted")->LeftIndent, 0);
}

}  // namespace
