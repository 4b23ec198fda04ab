// The plain RTF reader: text through code pages and Unicode, formats, destinations, lists, tables,
// pictures, and the bounds that keep a hostile file from taking the machine.
#include "lib/richview/rtf/RTFReader.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "lib/richview/rtf/RTFWriting.h"

namespace vd::rtf {
namespace {

// Short RTF texts go through ReadRTF, and the TRTFDocument it fills is compared, mostly as one
// flat string. For that string documentText hands the blocks to blocksText, which calls itself for
// table cells and paragraphText for paragraphs. Formats are checked through the index that an
// inline holds into CharFormats, lists through their ids. The read helper reports a failed read as
// a test failure, so tests that expect a refusal call ReadRTF directly. The last test starts from
// the writer's side and reads its output back.
std::u16string paragraphText(const TRTFParagraph& p) {
  std::u16string text;
  for (const TRTFInline& item : p.Inlines) {
    if (item.Kind == TRTFInline::rtfiText) text += item.Text;
    if (item.Kind == TRTFInline::rtfiTab) text += u"\t";
    if (item.Kind == TRTFInline::rtfiLineBreak) text += u"\n";
    if (item.Kind == TRTFInline::rtfiPicture) text += u"[picture]";
  }
  return text;
}

// The text of every block, separated by `separator`; a table as its rows, each "[...]" with its cells
// separated by "|" and a cell's blocks by "+" (tables nested in cells alike).
std::u16string blocksText(const std::vector<TRTFBlock>& blocks, std::u16string_view separator) {
  std::u16string text;
  for (size_t b = 0; b < blocks.size(); ++b) {
    // The separator stands before every block but the first, so an empty last paragraph shows up
    // as a trailing separator: "x" and an empty paragraph in a cell give "x+".
    if (b) text += separator;
    // A block without a table is a paragraph.
    if (!blocks[b].Table) {
      text += paragraphText(blocks[b].Paragraph);
      continue;
    }
    // Rows follow each other without a separator, so "[a][b]" is one table of two rows, while two
    // tables side by side at the top level would read "[a]/[b]".
    for (const TRTFRow& row : blocks[b].Table->Rows) {
      text += u"[";
      for (size_t c = 0; c < row.Cells.size(); ++c) {
        if (c) text += u"|";
        // Blocks in a cell are joined by "+" at every depth. A table nested in a first cell,
        // followed by an empty paragraph, reads "[[i1|i2]+|B]".
        text += blocksText(row.Cells[c].Blocks, u"+");
      }
      text += u"]";
    }
  }
  return text;
}

// The text of every paragraph (table cells as "|"-separated rows), paragraphs separated by "/".
std::u16string documentText(const TRTFDocument& doc) { return blocksText(doc.Blocks, u"/"); }

// EXPECT is used because the ASSERT macros of GoogleTest need a function that returns void. The
// document is returned even after a failure, so callers check sizes before they index into it.
TRTFDocument read(const std::string& rtf) {
  TRTFDocument doc;
  TRTFReadResult result = ReadRTF(rtf, doc);
  EXPECT_TRUE(result.Ok) << result.Error << " in " << rtf;
  return doc;
}

// The RTF is a std::string so that a case can be put together from parts, such as a byte-order
// mark and a body.
struct TextCase {
  const char* why;
  std::string rtf;
  std::u16string text;
};

TEST(RTFReaderText, DecodesCodePagesUnicodeAndDestinations) {
  // In the row on font charsets, 'e8 is read through charset 238 as U+010D, 'f9 through the inner
  // group's charset 177 as U+05E9, and '9a after that group through 238 again as U+0161: leaving a
  // group brings the outer font back. In the row on \binN, the three braces after \bin3 are data,
  // so the fourth closes the group and "b" is still text.
  const TextCase cases[] = {
      {"plain text; line ends in the file are not text", "{\\rtf1 Hello\r\n world\\par}", u"Hello world"},
      {"text after the last \\par is a paragraph", "{\\rtf1 one\\par two}", u"one/two"},
      {"escaped braces and backslash", "{\\rtf1 a\\{b\\}c\\\\d}", u"a{b}c\\d"},
      {"\\ansicpg decides \\'hh", "{\\rtf1\\ansi\\ansicpg1250 \\'e8\\'f8}", u"\u010D\u0159"},
      {"the font's charset decides \\'hh",
       "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}{\\f1\\fcharset238 Arial CE;}{\\f2\\fcharset177 Arial;}}\\f1 \\'e8{\\f2 "
       "\\'f9}\\'9a}",
       u"\u010D\u05E9\u0161"},
      {"a font without \\fcharset takes \\ansicpg",
       "{\\rtf1\\ansi\\ansicpg1251{\\fonttbl{\\f0\\fswiss Arial;}}\\f0 \\'cf\\'f0\\'e8\\'e2\\'e5\\'f2}",
       u"\u041F\u0440\u0438\u0432\u0435\u0442"},
      {"a font named \\fcharset0 stays Western under \\ansicpg1251",
       "{\\rtf1\\ansi\\ansicpg1251{\\fonttbl{\\f0\\fcharset0 Arial;}}\\f0 \\'e8}", u"\u00E8"},
      {"\\cpg beats the charset", "{\\rtf1{\\fonttbl{\\f0\\fcharset0\\cpg1251 X;}}\\f0 \\'c0}", u"\u0410"},
      {"a double-byte code page takes its bytes in pairs",
       "{\\rtf1\\ansi{\\fonttbl{\\f0\\fcharset128 MS Gothic;}}\\f0 \\'82\\'a0}", u"\u3042"},
      {"\\u skips one fallback character", "{\\rtf1 \\u269\\'e8x}", u"\u010Dx"},
      {"\\uc2 skips two", "{\\rtf1\\uc2 \\u12354\\'82\\'a0x}", u"\u3042x"},
      {"\\uc0 skips none", "{\\rtf1\\uc0 \\u269 x}", u"\u010Dx"},
      {"negative \\u and surrogate pairs", "{\\rtf1 \\u-3913?\\u-10179?\\u-8704?}", u"\uF0B7\U0001F600"},
      {"\\uc is local to its group", "{\\rtf1{\\uc2 \\u269 ab}\\u269 ab}", u"\u010D\u010Db"},
      {"a group ends the fallback", "{\\rtf1{\\u269}x}", u"\u010Dx"},
      {"named characters", "{\\rtf1 a\\~b\\emdash c\\endash d\\lquote\\rquote\\ldblquote\\rdblquote\\bullet}",
       u"a\u00A0b\u2014c\u2013d\u2018\u2019\u201C\u201D\u2022"},
      {"hidden text is left out", "{\\rtf1 a{\\v hidden}b}", u"ab"},
      {"unknown \\* destinations are skipped", "{\\rtf1 a{\\*\\unknown x{y}z}b}", u"ab"},
      {"unknown words are ignored", "{\\rtf1 a\\unknownword b}", u"ab"},
      {"header destinations are skipped",
       "{\\rtf1{\\info{\\title T}}{\\stylesheet{\\s0 Normal;}}{\\header H}{\\footnote F}{\\*\\generator G;}a}", u"a"},
      {"\\upr keeps its Unicode text", "{\\rtf1{\\upr{x\\'e8}{\\*\\ud{\\u269?}}}}", u"\u010D"},
      {"tabs and line breaks", "{\\rtf1 a\\tab b\\line c}", u"a\tb\nc"},
      {"\\listtext of a list paragraph is not text",
       "{\\rtf1{\\*\\listtable{\\list{\\listlevel\\levelnfc0{\\leveltext\\'02\\'00.;}}\\listid7}}"
       "{\\*\\listoverridetable{\\listoverride\\listid7\\ls1}}{\\listtext 1.\\tab}\\ls1 item\\par}",
       u"item"},
      {"\\pntext stays when the paragraph names no list", "{\\rtf1{\\pntext\\f0 1.\\tab}item\\par}", u"1.\titem"},
      {"field results are text, instructions are not",
       "{\\rtf1{\\field{\\*\\fldinst HYPERLINK \"http://x/\"}{\\fldrslt link}} after}", u"link after"},
      {"a template's MACROBUTTON placeholder shows its text",
       "{\\rtf1 a {\\field{\\*\\fldinst MACROBUTTON NoMacro Enter your text here}{\\fldrslt}} b}",
       u"a Enter your text here b"},
      {"a MACROBUTTON whose instruction is in groups, with an empty result group",
       "{\\rtf1{\\field{\\*\\fldinst {\\b MACROBUTTON}{ AcceptAllChangesInDoc [Sender\\'92s name] }}{\\fldrslt {}}}}",
       u"[Sender\u2019s name]"},
      {"a MACROBUTTON without a result", "{\\rtf1{\\field{\\*\\fldinst MACROBUTTON NoMacro Click here}}x}",
       u"Click herex"},
      {"a MACROBUTTON's result, when it has one, is what shows",
       "{\\rtf1{\\field{\\*\\fldinst MACROBUTTON NoMacro Placeholder}{\\fldrslt Shown}}}", u"Shown"},
      {"a MACROBUTTON with no text shows nothing",
       "{\\rtf1 a{\\field{\\*\\fldinst MACROBUTTON NoMacro }{\\fldrslt }}b}", u"ab"},
      {"a word that only starts as MACROBUTTON", "{\\rtf1{\\field{\\*\\fldinst MACROBUTTONS x y}{\\fldrslt}}z}", u"z"},
      {"\\binN data outside a picture is skipped", "{\\rtf1 a{\\*\\x\\bin3 }}}}b}", u"ab"},
      {"text after the closing brace is ignored", "{\\rtf1 a}junk", u"a"},
      {"a symbol font's bytes map to its private-use characters",
       "{\\rtf1{\\fonttbl{\\f3\\fcharset2 Symbol;}{\\f4\\fcharset2 Webdings;}}\\f3 \\'61\\f4 \\'b7}", u"\uF061\uF0B7"},
      {"the symbol fonts' bullets read as the characters they stand for",
       "{\\rtf1{\\fonttbl{\\f3\\fcharset2 Symbol;}{\\f4\\fcharset2 Wingdings;}}\\f3 \\'b7\\u-3913?\\f4 "
       "\\'a7\\'d8\\'fc\\'76}",
       u"\u2022\u2022\u25AA\u27A2\u2714\u2756"},
      {"a bullet in a font named Symbol without its charset", "{\\rtf1{\\fonttbl{\\f3 Symbol;}}\\f3 \\'b7}", u"\u2022"},
      {"\\pntext's bullet in Symbol stays the paragraph's bullet",
       "{\\rtf1{\\fonttbl{\\f0 Arial;}{\\f3\\fcharset2 Symbol;}}{\\pntext\\f3\\'b7\\tab}\\f0 item\\par}",
       u"\u2022\titem"},
      {"a footnote's mark stays in the text, its text does not",
       "{\\rtf1 a{\\super\\chftn}{\\footnote\\pard{\\super\\chftn} the note}b\\chftn{\\*\\footnote\\chftn two}}",
       u"a1b2"},
      {"endnotes number on their own (lower roman unless the document says)",
       "{\\rtf1 a\\chftn{\\footnote x}b\\chftn{\\footnote\\ftnalt\\chftn y}c\\chftn{\\footnote z}"
       "d\\chftn{\\footnote\\ftnalt w}}",
       u"a1bic2dii"},
      {"the document's footnote numbering and first number",
       "{\\rtf1\\ftnnauc\\ftnstart3\\aftnnar a\\chftn{\\footnote x}b\\chftn{\\footnote\\ftnalt y}}", u"aCb1"},
      {"a mark in hidden text is hidden", "{\\rtf1 a{\\v\\chftn}{\\footnote x}b}", u"ab"},
      {"a section break right after a paragraph mark adds no paragraph", "{\\rtf1 a\\par \\sect\\sectd b\\par \\sect}",
       u"a/b"},
      {"a section break ends the paragraph it stands in", "{\\rtf1 a\\sect b}", u"a/b"},
      {"after a list's last item, no empty list paragraph",
       "{\\rtf1{\\*\\listtable{\\list{\\listlevel\\levelnfc23{\\leveltext\\'01\\u8226 ?;}}\\listid7}}"
       "{\\*\\listoverridetable{\\listoverride\\listid7\\ls1}}\\pard\\ls1 one\\par two\\par \\sect\\pard after\\par}",
       u"one/two/after"},
  };
  // EXPECT lets the remaining rows run after one has failed.
  for (const TextCase& c : cases) {
    EXPECT_EQ(documentText(read(c.rtf)), c.text) << c.why;
  }
}

// A text that was Unicode (an RTF text held in UTF-16, handed over as UTF-8 behind its byte-order mark): a
// character past ASCII is that character and one unit of text, whatever \ucN says, while \'hh stays a byte of
// the code page.
TEST(RTFReaderText, AUnicodeTextsCharactersAreCharacters) {
  // The mark stands before the opening brace, so the reader has to accept a text that does not
  // begin with "{\rtf".
  const std::string mark = "\xEF\xBB\xBF";
  const TextCase cases[] = {
      {"raw characters", mark + "{\\rtf1 Gr\xC3\xBC\xC3\x9F" "e caf\xC3\xA9\xE2\x80\x94\xE2\x9C\x93" "end}",
       u"Gr\u00FC\u00DFe caf\u00E9\u2014\u2713end"},
      {"\\uc0: no fallback to skip", mark + "{\\rtf1\\uc0 Gr\xC3\xBC\xC3\x9F" "e}", u"Gr\u00FC\u00DFe"},
      {"\\uc2: no fallback to skip", mark + "{\\rtf1\\uc2 Gr\xC3\xBC\xC3\x9F" "e}", u"Gr\u00FC\u00DFe"},
      {"a character as a \\u's fallback is skipped whole", mark + "{\\rtf1 \\u252\xC3\xBCx}", u"\u00FCx"},
      {"\\uc2: two characters of fallback", mark + "{\\rtf1\\uc2 \\u252\xC3\xBC\xC3\xBCx}", u"\u00FCx"},
      {"a character beyond the first plane", mark + "{\\rtf1 a\xF0\x9F\x98\x80" "b}", u"a\U0001F600b"},
      {"\\'hh is still the code page's", mark + "{\\rtf1\\ansi\\ansicpg1250 \\'e8\xC3\xA8}", u"\u010D\u00E8"},
      {"a byte that is no character", mark + "{\\rtf1 a\xFF" "b}", u"a\uFFFDb"},
      {"without the mark the bytes are the code page's", "{\\rtf1\\ansi\\ansicpg1252 Gr\xC3\xBC}",
       u"Gr\u00C3\u00BC"},
  };
  for (const TextCase& c : cases) {
    EXPECT_EQ(documentText(read(c.rtf)), c.text) << c.why;
  }
  // A font's name, with a character past ASCII inside it (as a character, and as \\uN in an 8-bit text).
  for (const std::string& rtf : {mark + "{\\rtf1{\\fonttbl{\\f0 Caf\xC3\xA9 Sans;}}\\f0 x}",
                                 std::string("{\\rtf1{\\fonttbl{\\f0 Caf\\u233? Sans;}}\\f0 x}")}) {
    TRTFDocument doc = read(rtf);
    // The next line calls back(), which needs at least one format.
    ASSERT_FALSE(doc.CharFormats.empty());
    EXPECT_EQ(doc.CharFormats.back().FontName, u"Caf\u00E9 Sans") << rtf;
  }
}

// Every refusal has three parts: Ok is false, the message names the reason, and the document holds
// no blocks. The truncated case had already reached the word "text", yet none of it may be left in
// the result.
TEST(RTFReaderText, RefusesWhatIsNotWholeRtf) {
  // The error member is only a piece of the message, so the wording around it is free to change.
  // In the last row \bin100 asks for 100 bytes where five are left.
  struct Case {
    const char* why;
    std::string rtf;
    const char* error;
  } cases[] = {
      {"not RTF", "Hello", "not in RTF format"},
      {"empty", "", "not in RTF format"},
      {"truncated", "{\\rtf1 {\\b text", "ends before"},
      {"truncated inside a control word", "{\\rtf1 \\", "ends before"},
      {"\\bin longer than the file", "{\\rtf1 {\\pict\\pngblip\\bin100 abc}}", "ends inside binary data"},
  };
  for (const Case& c : cases) {
    TRTFDocument doc;
    TRTFReadResult result = ReadRTF(c.rtf, doc);
    EXPECT_FALSE(result.Ok) << c.why;
    EXPECT_NE(result.Error.find(c.error), std::string::npos) << c.why << ": " << result.Error;
    EXPECT_TRUE(doc.Blocks.empty()) << c.why;
  }
}

// Each row goes past one lowered bound, and the piece of the message shows which bound stopped it.
TEST(RTFReaderLimits, BoundsWhatTheFileAsksFor) {
  // The members not set here keep their defaults.
  TRTFLimits small;
  // The matching row opens 20 groups inside the outer one.
  small.MaxGroupDepth = 8;
  // 40 hex digits make 20 bytes, which is more than 16, and \bin20 brings the same number of raw
  // bytes. Twenty bytes of \bin outside a picture are refused as well, with a message of their
  // own.
  small.MaxPictureBytes = 16;
  // Cells are counted over the whole table. A row defined with two cells and ended twice makes 2 +
  // 2 = 4 cells, because the second \row repeats the definition. The rows of a nested table add up
  // in the same way.
  small.MaxTableCells = 3;
  struct Case {
    const char* why;
    std::string rtf;
    const char* error;
  } cases[] = {
      {"groups nested too deep", "{\\rtf1 " + std::string(20, '{') + "x" + std::string(20, '}') + "}", "nests"},
      {"picture data beyond the bound", "{\\rtf1{\\pict\\pngblip " + std::string(40, 'a') + "}}", "picture"},
      {"\\bin picture data beyond the bound", "{\\rtf1{\\pict\\pngblip\\bin20 " + std::string(20, 'x') + "}}",
       "picture"},
      {"\\bin elsewhere beyond the bound", "{\\rtf1{\\bin20 " + std::string(20, 'x') + "}}", "Binary data"},
      // Rows and columns have no bound of their own: the table's cells bound both.
      {"more cell edges in a row than the table may hold",
       "{\\rtf1\\trowd\\cellx1\\cellx2\\cellx3\\cellx4 a\\cell\\row}", "more than 3 cells"},
      {"more cells in a row than the table may hold",
       "{\\rtf1\\trowd\\cellx1 \\intbl a\\cell b\\cell c\\cell d\\cell\\row}", "more than 3 cells"},
      {"rows of one cell past the table's cells",
       "{\\rtf1" +
           [] {
             // Four complete rows of one cell each: no row is too wide, and the fourth cell is the
             // one beyond the bound.
             std::string rows;
             for (int i = 0; i < 4; ++i) rows += "\\trowd\\cellx1\\intbl a\\cell\\row";
             return rows;
           }() +
           "}",
       "more than 3 cells"},
      {"too many cells in a table (rows repeat their definition)", "{\\rtf1\\trowd\\cellx1\\cellx2\\row\\row}",
       "more than 3 cells"},
      {"too many cells in a nested row",
       "{\\rtf1\\pard\\intbl\\itap2 a\\nestcell b\\nestcell c\\nestcell d\\nestcell\\nestrow\\pard\\intbl\\cell\\row}",
       "more than 3 cells"},
      {"too many rows in a nested table",
       "{\\rtf1\\pard\\intbl\\itap2 a\\nestcell\\nestrow b\\nestcell\\nestrow c\\nestcell\\nestrow d\\nestcell\\nestrow"
       "\\pard\\intbl\\cell\\row}",
       "more than 3 cells"},
  };
  for (const Case& c : cases) {
    TRTFDocument doc;
    TRTFReadResult result = ReadRTF(c.rtf, doc, small);
    EXPECT_FALSE(result.Ok) << c.why;
    // Checking the message matters here, since a malformed case would also give a failure, but for
    // another reason.
    EXPECT_NE(result.Error.find(c.error), std::string::npos) << c.why << ": " << result.Error;
  }
  // The default depth bound stops a deep file without exhausting the stack.
  TRTFDocument doc;
  // 100000 groups are opened and none is closed, so the read cannot succeed. What counts is that
  // the call comes back with a failure.
  const std::string deep = "{\\rtf1 " + std::string(100000, '{');
  EXPECT_FALSE(ReadRTF(deep, doc).Ok);
}

// The first paragraph has one run of text for each format, in a group of its own after the plain
// run, so a format that leaked out of its group would show in the next run. The second paragraph
// checks the two resets, \pard and \plain.
TEST(RTFReaderFormats, CharacterAndParagraphProperties) {
  const TRTFDocument doc = read(
      "{\\rtf1\\ansi\\deff1{\\fonttbl{\\f0\\fswiss Arial;}{\\f1\\froman\\fcharset238 Times New Roman;}}"
      "{\\colortbl;\\red255\\green0\\blue0;\\red0\\green0\\blue255;}"
      "\\pard\\qc\\li720\\ri360\\fi-360\\sb120\\sa240\\rtlpar plain {\\b\\i\\ul\\strike\\f0\\fs28\\cf1\\highlight2 "
      "all}{\\b0 not bold}{\\super up}{\\rtlch rtl}\\par"
      "\\pard\\plain\\b bold {\\plain plain}\\par}");
  // The size is asserted first because the lines below index into the blocks.
  ASSERT_EQ(doc.Blocks.size(), 2u);
  const TRTFParagraph& p = doc.Blocks[0].Paragraph;
  EXPECT_EQ(p.Format.Align, rtfaCenter);
  // Indents and spacing keep the numbers of the RTF, which are twips: 720 is half an inch.
  EXPECT_EQ(p.Format.LeftIndent, 720);
  EXPECT_EQ(p.Format.RightIndent, 360);
  EXPECT_EQ(p.Format.FirstIndent, -360);
  EXPECT_EQ(p.Format.SpaceBefore, 120);
  EXPECT_EQ(p.Format.SpaceAfter, 240);
  EXPECT_EQ(p.Format.Direction, rtfdRightToLeft);
  ASSERT_EQ(p.Inlines.size(), 5u);
  // An inline holds an index into the document's CharFormats and not a format of its own.
  const TRTFCharFormat& plain = doc.CharFormats[p.Inlines[0].Format];
  EXPECT_EQ(plain.FontName, u"Times New Roman");  // \deff1
  EXPECT_EQ(plain.Charset, 238);
  EXPECT_EQ(plain.FontFamily, rtfffRoman);  // the kind of face a missing font shows in
  // No \fs is given for this run, so this is the default of 24 half points, or 12 points.
  EXPECT_EQ(plain.SizeHalfPoints, 24);
  // Without \cf the run has no colour of its own, which is kept apart from black.
  EXPECT_EQ(plain.Color, clNone);
  const TRTFCharFormat& all = doc.CharFormats[p.Inlines[1].Format];
  EXPECT_TRUE(all.Bold && all.Italic && all.Underline && all.StrikeOut);
  EXPECT_EQ(all.FontName, u"Arial");
  EXPECT_EQ(all.FontFamily, rtfffSwiss);
  EXPECT_EQ(all.SizeHalfPoints, 28);
  // The lone semicolon at the start of \colortbl is entry 0, so \cf1 is the red entry and
  // \highlight2 the blue one.
  EXPECT_EQ(all.Color, 0x0000FF);      // red, as BGR
  EXPECT_EQ(all.BackColor, 0xFF0000);  // blue
  EXPECT_FALSE(doc.CharFormats[p.Inlines[2].Format].Bold);
  // Only the sign is checked: a positive shift raises the text.
  EXPECT_GT(doc.CharFormats[p.Inlines[3].Format].VShift, 0);
  // The run has \rtlch itself; the \rtlpar of the paragraph is checked apart, in its own format.
  EXPECT_EQ(doc.CharFormats[p.Inlines[4].Format].Direction, rtfdRightToLeft);
  const TRTFParagraph& q = doc.Blocks[1].Paragraph;
  EXPECT_EQ(q.Format.Align, rtfaLeft);  // \pard resets
  EXPECT_EQ(q.Format.LeftIndent, 0);
  EXPECT_TRUE(doc.CharFormats[q.Inlines[0].Format].Bold);
  EXPECT_FALSE(doc.CharFormats[q.Inlines[1].Format].Bold);  // \plain inside the group
  // Text outside a hyperlink field has an empty link.
  EXPECT_EQ(doc.CharFormats[q.Inlines[1].Format].Link, u"");
}

// The instruction of a field decides what its result gets. The quoted target keeps the space
// inside it, and the instruction is found even within a group of its own. In the second field the
// four backslashes of the C++ literal are two in the RTF, an escaped one, so the instruction reads
// \l "anchor" and gives "#anchor". PAGE is no hyperlink, so its result is plain text.
TEST(RTFReaderFormats, HyperlinkFieldsGiveTheirResultALink) {
  const TRTFDocument doc = read(
      "{\\rtf1 {\\field{\\*\\fldinst {HYPERLINK \"http://example.com/a b\"}}{\\fldrslt {\\ul link}}}"
      "{\\field{\\*\\fldinst HYPERLINK \\\\l \"anchor\"}{\\fldrslt local}}{\\field{\\*\\fldinst PAGE}{\\fldrslt 3}}}");
  const TRTFParagraph& p = doc.Blocks[0].Paragraph;
  // The three results touch each other, yet they stay three inlines, since each has a different
  // link.
  ASSERT_EQ(p.Inlines.size(), 3u);
  EXPECT_EQ(doc.CharFormats[p.Inlines[0].Format].Link, u"http://example.com/a b");
  EXPECT_EQ(doc.CharFormats[p.Inlines[1].Format].Link, u"#anchor");
  EXPECT_EQ(doc.CharFormats[p.Inlines[2].Format].Link, u"");
}

// A paragraph reaches its list in steps: \ls gives the override, the override gives the list id,
// the list gives its levels, and \ilvl picks one of them. The test checks each of these links.
TEST(RTFReaderLists, ReadsListTablesAndOverrides) {
  const TRTFDocument doc = read(
      "{\\rtf1{\\fonttbl{\\f0 Arial;}{\\f1\\fcharset2 Symbol;}}"
      "{\\*\\listtable{\\list\\listtemplateid1{\\listlevel\\levelnfc0\\levelstartat3{\\leveltext\\'02\\'00.;}"
      "{\\levelnumbers\\'01;}\\fi-360\\li720}{\\listlevel\\levelnfc4{\\leveltext\\'04\\'00.\\'01);}\\li1440}"
      "{\\listname ;}\\listid5}"
      "{\\list{\\listlevel\\levelnfc23{\\leveltext\\'01\\u-3913 ?;}\\f1\\fi-360\\li720}\\listid6}}"
      "{\\*\\listoverridetable{\\listoverride\\listid5\\listoverridecount0\\ls1}"
      "{\\listoverride\\listid6\\listoverridecount1{\\lfolevel\\listoverridestartat\\levelstartat7}\\ls2}}"
      "\\pard\\ls1\\ilvl1 a\\par\\pard\\ls2 b\\par}");
  ASSERT_EQ(doc.Lists.size(), 2u);
  // The lookup goes by \listid, which need not match the position in Lists.
  const TRTFList* numbered = doc.FindList(5);
  ASSERT_NE(numbered, nullptr);
  ASSERT_EQ(numbered->Levels.size(), 2u);
  EXPECT_EQ(numbered->Levels[0].StartAt, 3);
  // The first byte of \leveltext is the length, here 2, and is not part of the text. What follows
  // is the number of the level whose counter goes there, 0, and a full stop. The explicit length
  // is needed because the text begins with a zero character, which would otherwise end the string.
  EXPECT_EQ(numbered->Levels[0].Text, std::u16string(u"\x00.", 2));
  EXPECT_EQ(numbered->Levels[0].LeftIndent, 720);
  EXPECT_EQ(numbered->Levels[0].FirstIndent, -360);
  EXPECT_EQ(numbered->Levels[1].NumberFormat, 4);
  // Length 4: the counter of level 0, a full stop, the counter of level 1 and a closing bracket.
  EXPECT_EQ(numbered->Levels[1].Text, std::u16string(u"\x00.\x01)", 4));
  const TRTFList* bullets = doc.FindList(6);
  ASSERT_NE(bullets, nullptr);
  EXPECT_EQ(bullets->Levels[0].Text, u"\uF0B7");
  EXPECT_EQ(bullets->Levels[0].FontName, u"Symbol");
  // The argument is the \ls number that paragraphs use, not the list id, which is 6 here.
  const TRTFListOverride* second = doc.FindOverride(2);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->ListId, 6);
  // StartAt is keyed by level, and the first \lfolevel stands for level 0. The override's 7 is
  // kept here and not written into the list.
  EXPECT_EQ(second->StartAt.at(0), 7);
  // The paragraph keeps the \ls number itself, 1, and not the list id 5 it leads to.
  EXPECT_EQ(doc.Blocks[0].Paragraph.Format.ListOverride, 1);
  EXPECT_EQ(doc.Blocks[0].Paragraph.Format.ListLevel, 1);
  EXPECT_EQ(doc.Blocks[1].Paragraph.Format.ListOverride, 2);
}

// Properties such as \clvmgf stand before the \cellx that ends their cell, so each one belongs to
// the next edge. The second row defines only two edges, 1000 and 3000, so its second cell covers
// the width of two cells above.
TEST(RTFReaderTables, RowsCellsAndMerges) {
  const TRTFDocument doc = read(
      "{\\rtf1 before\\par"
      "\\trowd\\trleft0\\clvmgf\\cellx1000\\clmgf\\cellx2000\\clmrg\\cellx3000"
      "\\pard\\intbl a1\\cell b1\\par b1 again\\cell\\cell\\row"
      "\\trowd\\clvmrg\\cellx1000\\clcbpat1\\clvertalc\\cellx3000\\pard\\intbl\\cell wide\\cell\\row"
      "\\pard after\\par}");
  ASSERT_EQ(doc.Blocks.size(), 3u);
  // The merged third cell of the first row stays in the row as an empty cell, so cell numbers
  // still match the edges.
  EXPECT_EQ(documentText(doc), u"before/[a1|b1+b1 again|][|wide]/after");
  const TRTFTable& t = *doc.Blocks[1].Table;
  ASSERT_EQ(t.Rows.size(), 2u);
  EXPECT_TRUE(t.Rows[0].Cells[0].VMergeFirst);
  EXPECT_TRUE(t.Rows[0].Cells[1].MergeFirst);
  EXPECT_TRUE(t.Rows[0].Cells[2].Merged);
  // Right is the position given by \cellx and not a width: the cell runs from 2000 to 3000.
  EXPECT_EQ(t.Rows[0].Cells[2].Right, 3000);
  EXPECT_TRUE(t.Rows[1].Cells[0].VMerged);
  // 1 stands for \clvertalc, centred vertically.
  EXPECT_EQ(t.Rows[1].Cells[1].VAlign, 1);
}

TEST(RTFReaderTables, TablesNestedInCellsStayNested) {
  // A nested table's paragraphs name their depth (\itap), its cells end with \nestcell and each of its rows
  // with \nestrow, after the row's definition in \nesttableprops; {\nonesttables ...} is for readers without
  // nested tables.
  const std::string nestedRow = "{\\*\\nesttableprops\\trowd\\cellx500\\cellx1000\\nestrow}{\\nonesttables\\par}";
  // The space at the end closes the last control word, so text may follow directly.
  const std::string outerRow = "\\trowd\\cellx2000\\cellx4000 ";
  // In the expected texts a trailing "+" is the empty paragraph that a cell ends with after its
  // nested table, as in "[[x]+|]". Two nested rows with no paragraph between them belong to one
  // table: "[i1|i2][j1|j2]".
  struct Case {
    const char* why;
    std::string body;
    std::u16string text;
    // Rows that leave this out keep tables nested up to eight deep. With 2, x and y from the third
    // depth become paragraphs of the second: "[[x+y+|]+|B]". With 1, no nested table is built at
    // all and the outer cell reads "i1+i2+".
    int maxDepth = 8;
  } cases[] = {
      {"as our writer writes it: text, the table, text in one cell",
       outerRow + "\\pard\\intbl before\\par\\pard\\intbl\\itap2 i1\\nestcell i2\\nestcell" + nestedRow +
           "\\pard\\intbl after\\cell B\\cell\\row",
       u"[before+[i1|i2]+after|B]"},
      {"as word processors write it: \\itap1 on the outer paragraphs, the table last in its cell",
       "\\pard\\intbl\\itap1 A\\par\\pard\\intbl\\itap2 i1\\nestcell i2\\nestcell" + nestedRow +
           "\\pard\\intbl\\itap2 j1\\nestcell j2\\nestcell" + nestedRow + "\\pard\\intbl\\itap1\\cell B\\cell" +
           outerRow + "\\row\\pard after\\par",
       u"[A+[i1|i2][j1|j2]+|B]/after"},
      {"a table nested two deep",
       outerRow + "\\pard\\intbl\\itap3 x\\nestcell{\\*\\nesttableprops\\trowd\\cellx300\\nestrow}"
                  "\\pard\\intbl\\itap2\\nestcell" + nestedRow + "\\pard\\intbl\\cell B\\cell\\row",
       u"[[[x]+|]+|B]"},
      {"deeper than the depth kept: the cells are paragraphs of the deepest cell kept",
       outerRow + "\\pard\\intbl\\itap3 x\\nestcell y\\nestcell{\\*\\nesttableprops\\trowd\\cellx300\\nestrow}"
                  "\\pard\\intbl\\itap2\\nestcell" + nestedRow + "\\pard\\intbl\\cell B\\cell\\row",
       u"[[x+y+|]+|B]", 2},
      {"one depth kept: nested cells are paragraphs of the outer cell, as before nesting was read",
       outerRow + "\\pard\\intbl\\itap2 i1\\nestcell i2\\nestcell" + nestedRow + "\\pard\\intbl\\cell B\\cell\\row",
       u"[i1+i2+|B]", 1},
      {"a paragraph after the outer table ends both tables",
       outerRow + "\\pard\\intbl\\itap2 i1\\nestcell" + nestedRow + "\\pard after\\par", u"[[i1|]|]/after"},
  };
  for (const Case& c : cases) {
    TRTFLimits limits;
    // A depth beyond the bound is not an error: the read has to succeed and only the structure
    // gets flatter.
    limits.MaxTableDepth = c.maxDepth;
    TRTFDocument doc;
    const TRTFReadResult result = ReadRTF("{\\rtf1 " + c.body + "}", doc, limits);
    ASSERT_TRUE(result.Ok) << c.why << ": " << result.Error;
    EXPECT_EQ(documentText(doc), c.text) << c.why;
  }
  // The nested row's definition is its own: the outer row keeps its cells' edges.
  const TRTFDocument doc = read("{\\rtf1 " + cases[0].body + "}");
  // Both conditions are asserted before the table pointer is followed.
  ASSERT_TRUE(doc.Blocks.size() == 1 && doc.Blocks[0].Table);
  const TRTFRow& outer = doc.Blocks[0].Table->Rows.at(0);
  ASSERT_EQ(outer.Cells.size(), 2u);
  EXPECT_EQ(outer.Cells[1].Right, 4000);
  // Block 1 is the nested table, between the paragraphs "before" and "after".
  const TRTFBlock& nested = outer.Cells[0].Blocks.at(1);
  ASSERT_TRUE(nested.Table);
  // The nested row's own edges, 500 and 1000, must not replace the outer row's 2000 and 4000, nor
  // take their values.
  EXPECT_EQ(nested.Table->Rows.at(0).Cells.at(1).Right, 1000);
}

// Letters stand between the pictures so that the flat text shows where each picture landed and
// which were left out. The metafile in \nonshppict and the one after "d" leave no trace, and the
// property group inside the first picture does not count as picture data.
TEST(RTFReaderPictures, PngJpegShapesAndSkippedFormats) {
  const TRTFDocument doc = read(
      "{\\rtf1 a{\\*\\shppict{\\pict{\\*\\picprop{\\sp{\\sn x}{\\sv 1}}}\\pngblip\\picw2\\pich3\\picwgoal30"
      "\\pichgoal45 89504e47\r\n0d0a}}{\\nonshppict{\\pict\\wmetafile8 0102}}"
      "b{\\pict\\jpegblip\\bin3 \xff\xd8\xff}"
      "c{\\shp{\\*\\shpinst{\\sp{\\sn fillBlip}{\\sv{\\pict\\pngblip 01}}}{\\sp{\\sn pib}{\\sv{\\pict\\pngblip 02}}}}"
      "{\\shprslt{\\pict\\pngblip 03}}}"
      "d{\\pict\\wmetafile8 0102}}");
  EXPECT_EQ(documentText(doc), u"a[picture]b[picture]c[picture]d");
  ASSERT_EQ(doc.Pictures.size(), 3u);
  EXPECT_EQ(doc.Pictures[0].Format, TRTFPicture::Png);
  // The line break inside the hex digits is skipped, and the twelve digits give these six bytes.
  EXPECT_EQ(doc.Pictures[0].Data, std::string("\x89PNG\r\n", 6));
  EXPECT_EQ(doc.Pictures[0].Width, 2);
  // The goal size is kept apart from the size in \picw and \pich: \pichgoal45 against a height of
  // 3.
  EXPECT_EQ(doc.Pictures[0].GoalHeight, 45);
  EXPECT_EQ(doc.Pictures[1].Format, TRTFPicture::Jpeg);
  // The bytes after \bin3 are taken raw and not read as hex digits.
  EXPECT_EQ(doc.Pictures[1].Data, "\xff\xd8\xff");
  // The shape offers three pictures: 01 as its fill, 02 as pib and 03 in the result for older
  // readers. Exactly one of them may come through.
  EXPECT_EQ(doc.Pictures[2].Data, "\x02");  // the shape's picture, not its fill
}

TEST(RTFWritingText, EscapesAndFallsBackInTheCodePage) {
  std::string out;
  AppendRTFText(out, u"a{b}\\c \u010D\u05E9\U0001F600", 1250);
  EXPECT_EQ(out, "a\\{b\\}\\\\c \\u269\\'e8\\u1513?\\u-10179?\\u-8704?");
  TRTFDocument doc;
  ASSERT_TRUE(ReadRTF("{\\rtf1 " + out + "}", doc).Ok);
  EXPECT_EQ(doc.Blocks[0].Paragraph.Inlines[0].Text, u"a{b}\\c \u010D\u05E9\U0001F600");
}

}  // namespace
}  // namespace vd::rtf
