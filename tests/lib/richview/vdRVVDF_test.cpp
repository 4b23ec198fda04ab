// The VDF reader and writer on the engine: round trips over the samples and a document with every kind of
// item, the loader's and the writer's edge cases, hostile sizes.
#include <gtest/gtest.h>

#include <QTextDocument>

#include "lib/common/vdLocaleInfo.h"
#include "lib/common/vdFloatText.h"
#include "lib/richview/style/vdRVStyleVDF.h"
#include "lib/richview/engine/RVDump.h"
#include "lib/richview/engine/RVTable.h"
#include "lib/richview/engine/ui/RichView.h"
#include "lib/richview/vdRVHTMLLoader.h"
#include "lib/richview/vdRVLoaders.h"
#include "lib/common/vdStreams.h"
#include "tests/lib/richview/VDFTestSupport.h"
#include "tests/lib/richview/html/filler/WizardPages.h"

namespace vd {
namespace {

using test::readVDF;
using test::utf8;
using test::wide;
using test::writeVDF;

// Load, write, load: the two documents dump alike, and writing the second gives the same text again.
void expectStableRoundTrip(const std::string& name, const test::TLoadedVDF& first) {
  // The text in its default form serves three purposes: it is read back, printed when the dumps
  // differ, and compared with the second writing.
  const std::u16string written = writeVDF(*first.doc);
  const test::TLoadedVDF second = readVDF(written);
  // Equal dumps show that a write and a read lose nothing the dump prints. Equal texts below show
  // that the style ids and definitions settle after one pass instead of shifting with each save.
  EXPECT_EQ(DumpDocument(*first.doc), DumpDocument(*second.doc)) << name << "\n" << utf8(written);
  EXPECT_EQ(utf8(written), utf8(writeVDF(*second.doc))) << name;
  // The 8-bit form is plain ASCII and reads back alike.
  const std::string bytes = TvdVDFWriter::ToBytes(writeVDF(*first.doc, false), false, false);
  // The cast matters where char is signed: a byte such as 0xE9 would be negative there and pass
  // the comparison with 128. The assertion leaves just this helper, so a caller's loop goes on
  // with its next document.
  for (char c : bytes) ASSERT_LT(static_cast<unsigned char>(c), 128) << name;
  // The encoding argument is 1 for 8-bit text. The result is compared with the second document,
  // which has also been through one write and one read.
  const test::TLoadedVDF fromBytes = test::readVDFBytes(bytes, 1);
  EXPECT_EQ(DumpDocument(*second.doc), DumpDocument(*fromBytes.doc)) << name;
}

TEST(VDFRoundTrip, SamplesOfTheTextFormatTests) {
  const auto samples = test::vdfSampleFiles();
  // Without this lower bound a missing sample directory would give an empty loop and a test that
  // passes without reading a thing.
  ASSERT_GE(samples.size(), 4u);
  for (const auto& [name, bytes] : samples) {
    SCOPED_TRACE(name);
    // The bytes FF FE are the UTF-16 little-endian byte order mark, and such samples are read with
    // encoding 4. Samples without the mark are read as 8-bit text with encoding 1.
    expectStableRoundTrip(name, test::readVDFBytes(bytes, bytes.starts_with("\xFF\xFE") ? 4 : 1));
  }
}

TEST(VDFRoundTrip, DocumentWithEveryItemKind) {
  test::TLoadedVDF built;
  test::fillEveryItemDocument(*built.doc, *built.sheet);
  // The built document is compared with its first reading just by plain text and the chosen
  // properties below. The full dumps are compared from this first reading onwards, in the round
  // trip at the end.
  const test::TLoadedVDF first = readVDF(writeVDF(*built.doc));
  // What the built document holds comes back: text, links, list levels, table shape, the smiley.
  EXPECT_EQ(utf8(built.doc->GetPlainText()), utf8(first.doc->GetPlainText()));
  const std::string dump = DumpDocument(*first.doc);
  // The stored target has a plain & and plain quotes, so the references in the written attribute
  // were resolved on reading. The backslashes before the inner quotes come from the dump.
  EXPECT_NE(dump.find("tag=\"http://example.com/?a=1&b=\\\"2\\\"\""), std::string::npos) << dump;
  EXPECT_NE(dump.find("smile=3 smiletext=\":-) <\"wink\">\""), std::string::npos) << dump;
  // Unlike the link target above, this name appears in the dump with its character references
  // still in it, so the expected text has &quot; where the target had an escaped quote.
  EXPECT_NE(dump.find("name=\"Heading &quot;one&quot; &lt;b&gt; &amp; &#39;two&#39;\""), std::string::npos) << dump;
  EXPECT_NE(dump.find("rows=3 cols=3"), std::string::npos) << dump;
  EXPECT_NE(dump.find("cell 2,0 span=1x1"), std::string::npos) << "the empty cell is kept\n" << dump;
  // Colour 0 is a real colour, while a cell without one dumps as 1FFFFFFF, as the reader cases
  // further down show. A writer that took 0 for "not set" would lose the black here.
  EXPECT_NE(dump.find("cell 0,2 span=1x1 color=00000000"), std::string::npos) << "a black cell stays black\n" << dump;
  // The lines below index lists 0 and 1, so a wrong count has to end the test here.
  ASSERT_EQ(first.sheet->ListStyles.Count(), 2);
  EXPECT_EQ(first.sheet->ListStyles[0].Levels, built.sheet->ListStyles[0].Levels);
  // The level keeps two format strings side by side: a wide one, here with a bullet and a Hebrew
  // letter, and an 8-bit one. Each has to come back with its own value, not one derived from the
  // other.
  EXPECT_EQ(first.sheet->ListStyles[1].Levels[0].FormatStringW, u"\u2022 \u05D0");
  EXPECT_EQ(first.sheet->ListStyles[1].Levels[0].FormatString, "\xB7");
  expectStableRoundTrip("every item", first);
}

TEST(VDFRoundTrip, RulesAnchorsAndFontNamesAreKept) {
  test::TLoadedVDF built;
  TRVDocument& doc = *built.doc;
  // The sheet starts with a style 0, so this one gets index 1, the style number given to the text
  // "Above" below.
  auto& missing = built.sheet->TextStyles.Add();
  missing.FontName = u"No Such Font Anywhere";
  doc.AddText(u"Above", 1, 0);
  // The anchor stands between two texts of one paragraph, so the dump below marks it with "-" and
  // not with the "P" of an item that opens a paragraph.
  doc.AddCheckpoint(u"top");
  doc.AddText(u" the rule", 0);
  // The two rules differ in width, line style and colour; the second has clNone, so the case of a
  // rule without a colour of its own is covered too.
  doc.AddBreak(2, rvbsDotted, 0x0000FF, 0);
  doc.AddBreak(1, rvbsLine, clNone, 0);
  doc.AddText(u"Below", 0, 0);
  const std::u16string written = writeVDF(doc);
  const test::TLoadedVDF read = readVDF(written);
  // The item dump includes style and paragraph numbers, so its equality with the built document's
  // also requires that the reader gives the styles the same indexes they had.
  const std::string dump = DumpItems(*read.doc);
  EXPECT_EQ(dump, DumpItems(doc)) << utf8(written);
  EXPECT_NE(dump.find("checkpoint - style=-1 para=0 name=\"top\""), std::string::npos) << dump;
  EXPECT_NE(dump.find("break P style=-1 para=0 color=000000FF width=2 style=3"), std::string::npos) << dump;
  EXPECT_EQ(read.sheet->TextStyles[read.doc->GetItemStyle(0)].FontName, u"No Such Font Anywhere")
      << "a font that is not installed keeps its name";
  expectStableRoundTrip("rules and anchors", read);
}

// A lone surrogate (half of a pair, from a damaged text) is no character: written as the replacement
// character that any reader takes it back as, so that a document saved, read and saved again saves alike; a
// whole pair stays one character.
TEST(VDFRoundTrip, LoneSurrogatesSaveAlike) {
  test::TLoadedVDF built;
  // The cast to TvdRVFontInfo is needed to reach StyleName. The damaged name is tested through the
  // comparison of the two written texts at the end of the loop.
  auto& style = static_cast<TvdRVFontInfo&>(built.sheet->TextStyles.Add());
  style.StyleName = u"name \xD874";
  // D874 is a high half followed by a space and DC00 a low half after a space, so neither has a
  // partner. U+1F600 is stored as two halves that belong together.
  built.doc->AddText(u"high \xD874 low \xDC00 pair \U0001F600 end", 1, 0);
  for (const bool unicode : {false, true}) {
    SCOPED_TRACE(unicode ? "UTF-16" : "8-bit");
    const std::u16string once = writeVDF(*built.doc, unicode);
    EXPECT_EQ(utf8(once).find("&#55668;"), std::string::npos) << utf8(once);
    // 0x1F600 is 128512: the pair is joined into one number before it is written, and it becomes a
    // reference in the UTF-16 form as well as in the 8-bit one.
    EXPECT_NE(utf8(once).find("&#128512;"), std::string::npos) << utf8(once);
    const test::TLoadedVDF read = readVDF(once);
    // Each lone half turns into exactly one U+FFFD, so the text keeps its length and the
    // characters around it keep their places.
    EXPECT_EQ(read.doc->GetItemText(0), u"high \uFFFD low \uFFFD pair \U0001F600 end");
    EXPECT_EQ(utf8(writeVDF(*read.doc, unicode)), utf8(once));
  }
}

// The HTML pages of the importer's tests, read as a rich label reads them (pictures through the request) and
// written as VDF: the wizard's pages (paragraphs, a table, a numbered list, linked pictures) and the pages
// in other code pages.
struct EncodedPage {
  // The entries of the included data file initialise these fields by position, so their order here
  // has to match the order there.
  const char* codec;
  std::string bytes;
  const char* expectedUtf8;
};

TEST(VDFRoundTrip, HTMLPagesOfTheImporterTests) {
  struct Page {
    std::string name, bytes;
    int encoding;
  };
  std::vector<Page> pages = {{"welcome", test::wizardWelcomePage(), kRVEncodingUTF8},
                             {"result", test::wizardResultPage(), kRVEncodingUTF8},
                             {"warning", test::wizardWarning(), kRVEncodingUTF8}};
  // The included file is a list of initialisers, pasted between the braces by the preprocessor. It
  // has to stay valid in that place: entries separated by commas and no declarations.
  const EncodedPage encoded[] = {
#include "tests/lib/richview/html/filler/data/encodingPages.inc"
  };
  // The codec name is used just to label the page in a failure. The loader is not given it; it is
  // told that the bytes are 8-bit.
  for (const EncodedPage& page : encoded) pages.push_back({page.codec, page.bytes, kRVEncoding8Bit});
  for (const Page& page : pages) {
    SCOPED_TRACE(page.name);
    TRichView view;
    view.SetStyle(new TvdRichMemoRVStyle(), true);
    TvdRichViewLoaderParameters options;
    options.AllowTables = options.AllowImages = true;
    // Each picture request gets the same 24 by 16 green image whatever the source, so the test
    // needs neither files nor a network, and the documents do hold pictures to write.
    options.OnLoadPicture = [](const std::string&, std::u16string&, QImage& picture) {
      picture = QImage(24, 16, QImage::Format_RGB32);
      picture.fill(Qt::darkGreen);
    };
    TStringStream stream(page.bytes);
    ASSERT_TRUE(
        TvdRichViewLoader::load(stream, page.encoding, nullptr, &options, &view, &TvdRichViewHTMLLoader::Class()));
    // The document belongs to the view, so this reference is good just while the view of this pass
    // of the loop lives.
    const TRVDocument& imported = *rvViewDocument(&view);
    // An import that gave nothing would make the comparisons below hold trivially.
    ASSERT_GT(imported.ItemCount(), 0);
    const test::TLoadedVDF first = readVDF(writeVDF(imported));
    EXPECT_EQ(utf8(imported.GetPlainText()), utf8(first.doc->GetPlainText()));
    expectStableRoundTrip(page.name, first);
  }
}

// --- reading ---

struct ReadCase {
  const char* why;
  const char16_t* vdf;
  // In the dump "P" marks an item that opens a paragraph, "L" one that opens a new line inside it
  // and "-" one that goes on in the same line. A table's cells follow it, indented, with items of
  // their own.
  const char* expectedItems;  // DumpItems of the result
};

TEST(VDFReader, Cases) {
  // Text without a P tag lands in paragraph style 0. A PARADEF also selects the style it defines:
  // in the case with two of them the table gets para=1 without a P tag naming it, and keeps that
  // although its cell goes on to style 2.
  const ReadCase cases[] = {
      {"text before the root is taken; an F tag there is ignored",
       u"before<fontdef id=9 fn=Arial style=b><f id=9><vdf>after</vdf>",
       "item 0 text P style=0 para=0 text=\"beforeafter\"\n"},
      {"two P tags give one empty paragraph and then the next",
       u"<vdf><p id=0><p id=0>x</vdf>",
       "item 0 text P style=0 para=0 text=\"\"\nitem 1 text P style=0 para=0 text=\"x\"\n"},
      {"a link ends at </a>; a run without </a> stays linked",
       u"<vdf><a url=\"u&amp;1\">link</a> plain <a url=v>open",
       "item 0 text P style=0 para=0 tag=\"u&1\" text=\"link\"\nitem 1 text - style=0 para=0 text=\" plain \"\n"
       "item 2 text - style=0 para=0 tag=\"v\" text=\"open\"\n"},
      {"a BR starts a new line of the same paragraph",
       u"<vdf><p id=0>one<br>two</vdf>",
       "item 0 text P style=0 para=0 text=\"one\"\nitem 1 text L style=0 para=0 text=\"two\"\n"},
      {"a line break in the text is a new line too",
       u"<vdf>one\r\ntwo</vdf>",
       "item 0 text P style=0 para=0 text=\"one\"\nitem 1 text L style=0 para=0 text=\"two\"\n"},
      {"a dummy gives its place to the text after it",
       u"<vdf><dummy>x</vdf>", "item 0 text P style=0 para=0 text=\"x\"\n"},
      {"an F tag naming an undefined id changes nothing",
       u"<vdf><f id=7>x</vdf>", "item 0 text P style=0 para=0 text=\"x\"\n"},
      {"a TD beyond the last cell adds no cell; its text goes to the document, after the table it is in",
       u"<vdf><table row=1 col=1><tr><td>a</td><td>b</td></tr></table></vdf>",
       "item 0 table P style=-1 para=0 rows=1 cols=1 border=0 cellborder=0 padding=0 color=1FFFFFFF width=0\n"
       "  cell 0,0 span=1x1 color=1FFFFFFF valign=0 width=0\n    item 0 text P style=0 para=0 text=\"a\"\n"
       "item 1 text P style=0 para=0 text=\"b\"\n"},
      {"a table keeps the paragraph style it was written with, not its last cell's",
       u"<vdf><paradef id=1 li=\"0.5in\"><table row=1 col=1><tr><td><paradef id=2 al=center><p id=2>a</td></tr>"
       u"</table></vdf>",
       "item 0 table P style=-1 para=1 rows=1 cols=1 border=0 cellborder=0 padding=0 color=1FFFFFFF width=0\n"
       "  cell 0,0 span=1x1 color=1FFFFFFF valign=0 width=0\n    item 0 text P style=0 para=2 text=\"a\"\n"},
      {"a tab with its leader", u"<vdf>a<tab ldr=\"&lt;.\">b</vdf>",
       "item 0 text P style=0 para=0 text=\"a\"\nitem 1 tab - style=0 para=0 leader=\"<.\"\n"
       "item 2 text - style=0 para=0 text=\"b\"\n"},
  };
  for (const ReadCase& c : cases) {
    const test::TLoadedVDF loaded = readVDF(c.vdf);
    EXPECT_EQ(DumpItems(*loaded.doc), c.expectedItems) << c.why;
  }
}

// An attribute written twice in one tag counts as it was written first, whatever the letter case of the second.
TEST(VDFReader, TheFirstOfTwoEqualAttributesCounts) {
  const test::TLoadedVDF loaded = readVDF(
      u"<vdf><fontdef id=1 fn=Arial style=b fn=Courier><fontdef id=2 fn=Arial style=i>"
      u"<f id=1 id=2>bold <f id=2 ID=1>italic <a url=first URL=second>link</a></vdf>");
  // Traced: "id=1 id=2" selects font 1, which is bold and Arial because fn=Arial comes before
  // fn=Courier. "id=2 ID=1" selects font 2, the italic one, and the link goes to "first", not to
  // "second".
  const TRVDocument& doc = *loaded.doc;
  ASSERT_EQ(doc.ItemCount(), 3) << DumpItems(doc);
  const TFontInfo& bold = loaded.sheet->TextStyles[doc.GetItemStyle(0)];
  // The mask leaves out other style bits, so the check speaks of bold and italic alone.
  EXPECT_EQ(bold.Style & (fsBold | fsItalic), fsBold);
  EXPECT_EQ(bold.FontName, u"Arial");
  EXPECT_EQ(loaded.sheet->TextStyles[doc.GetItemStyle(1)].Style & (fsBold | fsItalic), fsItalic);
  EXPECT_EQ(doc.GetItemTag(2), u"first");
}

TEST(VDFReader, TablesNotAllowedFlowIntoTheText) {
  TvdVDFReadSettings settings;
  settings.AllowTables = false;
  // Without a table to fill, the P tags of the two cells simply open paragraphs: "a" and "b"
  // become two text items of the document itself.
  const test::TLoadedVDF loaded =
      readVDF(u"<vdf><table row=1 col=2><tr><td><p id=0>a</td><td><p id=0>b</td></tr></table></vdf>", settings);
  EXPECT_EQ(utf8(loaded.doc->GetPlainText()), "a\r\nb");
  EXPECT_EQ(loaded.doc->ItemCount(), 2);
}

TEST(VDFReader, ListDefinitionsAlwaysMakeNewListsAndMarkersOpenTheirParagraphs) {
  const test::TLoadedVDF loaded = readVDF(
      u"<vdf><listdef id=1 lc=2 l0tp=decimal l0fst=\"%s.\" l1li=\"0.5in\"><listdef id=2 lc=2 l0tp=decimal "
      u"l0fst=\"%s.\" l1li=\"0.5in\"><p id=0><lm id=2 lev=1 sf=4/>item<p id=0><lm id=1 lev=0/></vdf>");
  // The two definitions differ in nothing but their id, and still two lists result: equal content
  // must not make the reader reuse the first.
  ASSERT_EQ(loaded.sheet->ListStyles.Count(), 2);
  EXPECT_EQ(loaded.sheet->ListStyles[0].Levels, loaded.sheet->ListStyles[1].Levels);
  // An absent level attribute of a list without base is level 0's.
  EXPECT_EQ(loaded.sheet->ListStyles[0].Levels[1].ListType, rvlstDecimal);
  // 0.5in at 96 pixels per inch is 48. The attribute l1li belongs to level 1, while the list type
  // checked above comes from level 0.
  EXPECT_EQ(loaded.sheet->ListStyles[0].Levels[1].LeftIndent, 48);
  int list = -1, level = -1, start = -1;
  bool reset = false;
  // Item 0 is the first marker and item 1 the text "item" after it, so the query finds the marker
  // of the paragraph an item stands in. The list it reports is an index: the marker's id=2 is list
  // 1.
  ASSERT_TRUE(loaded.doc->GetListMarkerInfo(1, list, level, start, reset));
  EXPECT_EQ(list, 1);
  // The marker's lev=1 and sf=4 arrive as the level and the start number, and a start number given
  // in the tag also sets the reset flag.
  EXPECT_EQ(level, 1);
  EXPECT_EQ(start, 4);
  EXPECT_TRUE(reset);
  // A marker without text after it keeps its paragraph.
  ASSERT_EQ(loaded.doc->ItemCount(), 3);
  EXPECT_EQ(loaded.doc->GetItemStyle(2), rvsListMarker);
}

// Bases and markers name styles by export id: found through the reader's index of ids, as the sheet's own
// search would find them (the first with the id), also for a list whose definition is read after others.
TEST(VDFReader, DefinitionsFindTheirBasesAndMarkersTheirLists) {
  const test::TLoadedVDF loaded = readVDF(
      u"<vdf><fontdef id=a fn=Courier sz=14><fontdef id=b base=a style=b><f id=b>x"
      u"<paradef id=p li=\"0.5in\"><paradef id=q base=p al=center><p id=q>y"
      u"<listdef id=1 lc=1 l0tp=decimal l0fst=\"%s)\"><listdef id=2 base=1 lc=1 l0li=\"1in\">"
      u"<listdef id=3 lc=1 l0tp=bullet><listdef id=3 lc=1 l0tp=decimal><p id=0><lm id=2 lev=0/>z"
      u"<p id=0><lm id=3 lev=0/>w</vdf>");
  // The items are x, y, a marker, z, a marker and w, numbered 0 to 5. That is why the markers are
  // asked for at 2 and 4 and the paragraph style at 1.
  const TRVStyle& sheet = *loaded.sheet;
  const TFontInfo& bold = sheet.TextStyles[loaded.doc->GetItemStyle(0)];
  EXPECT_EQ(bold.FontName, u"Courier") << "a font takes its base's properties";
  EXPECT_EQ(bold.Size, 14);
  EXPECT_EQ(bold.Style, fsBold);
  const TParaInfo& centred = sheet.ParaStyles[loaded.doc->GetItemPara(1)];
  EXPECT_EQ(centred.LeftIndent, 48) << "a paragraph takes its base's properties";
  EXPECT_EQ(centred.Alignment, rvaCenter);
  // Four definitions make four lists, the two with id=3 included. Their indexes follow the order
  // of the text: id 1 is list 0, id 2 is list 1, and id 3 is lists 2 and 3.
  ASSERT_EQ(sheet.ListStyles.Count(), 4);
  EXPECT_EQ(sheet.ListStyles[1].Levels[0].FormatString, "%s)") << "a list takes its base's levels";
  // The list's own l0li=1in gives 96 pixels and stands beside the format "%s)" taken from the
  // base, so a base fills in what the definition leaves out.
  EXPECT_EQ(sheet.ListStyles[1].Levels[0].LeftIndent, 96);
  int list = -1, level = -1, start = -1;
  bool reset = false;
  ASSERT_TRUE(loaded.doc->GetListMarkerInfo(2, list, level, start, reset)) << DumpItems(*loaded.doc);
  EXPECT_EQ(list, 1) << "a marker names its list by id";
  ASSERT_TRUE(loaded.doc->GetListMarkerInfo(4, list, level, start, reset)) << DumpItems(*loaded.doc);
  EXPECT_EQ(list, 2) << "of two lists with one id, the first";
}

// However many fonts of a VDF text are missing, a font the system shows in a face of its own keeps it rather
// than turning into the document's font (the build installs the URW fonts: tools/deps.sh).
TEST(VDFReader, FontsPastManyMissingOnesKeepTheirFace) {
  // Ten more than the limit, so that the two fonts that do have a face are reached well after the
  // limit has been used up.
  const int missing = kRVMostForeignFontFamilies + 10;
  std::u16string vdf = u"<vdf>";
  for (int i = 0; i < missing; ++i) {
    const std::u16string n = QString::number(i + 1).toStdU16String();
    // Each font is not just defined but also selected and given text, so it is in real use in the
    // document. The ids run from 1 to the number of missing fonts, which has to stay below 900 or
    // they would meet the ids used next.
    vdf += u"<fontdef id=" + n + u" fn=\"Missing " + n + u"\"><f id=" + n + u">w ";
  }
  vdf += u"<fontdef id=900 fn=\"Courier New\"><f id=900>mono<fontdef id=901 fn=\"Times New Roman\"><f id=901>serif";
  vdf += u"</vdf>";
  const test::TLoadedVDF loaded = readVDF(vdf);
  const TRVDocument& doc = *loaded.doc;
  const struct {
    const char16_t* text;
    const char* face;
  } cases[] = {{u"mono", "Nimbus Mono PS"}, {u"serif", "Nimbus Roman"}};
  for (const auto& c : cases) {
    int item = -1;
    // The style check comes first because items that are not text have negative style numbers, and
    // the text should be asked for just where there is one.
    for (int i = 0; i < doc.ItemCount(); ++i)
      if (doc.GetItemStyle(i) >= 0 && doc.GetItemText(i) == c.text) item = i;
    ASSERT_GE(item, 0) << DumpItems(doc);
    // The check looks at the Qt format built for the style, where the substitute's name stands,
    // and not at the font name in the sheet.
    EXPECT_EQ(doc.TextFormat(doc.GetItemStyle(item)).fontFamilies().toStringList(), QStringList{c.face})
        << test::utf8(c.text);
  }
}

TEST(VDFReader, BackgroundColourOutsideTheRoot) {
  // The tag stands before the root and still sets the colour of the document itself; its value is
  // read as a decimal number.
  const test::TLoadedVDF loaded = readVDF(u"<bgcolor value=255><vdf>x</vdf>");
  EXPECT_EQ(loaded.doc->Color, 255);
}

TEST(VDFReader, ReferencesResolveAfterTheCodePage) {
  // 8-bit text: the bytes are characters of the code page, and references name any character.
  const test::TLoadedVDF loaded = test::readVDFBytes("<vdf>\xE9 &#1488; &#x1F600; &amp;&lt;</vdf>", 1);
  EXPECT_EQ(utf8(loaded.doc->GetItemText(0)), utf8(u"\u00E9 \u05D0 \U0001F600 &<"));
  // EF BB BF is the UTF-8 byte order mark; it must not turn up as a character at the start of the
  // text. C3 A9 is é in two bytes.
  const test::TLoadedVDF fromUtf8 = test::readVDFBytes("\xEF\xBB\xBF<vdf>\xC3\xA9 &#1488;</vdf>", 2);
  EXPECT_EQ(utf8(fromUtf8.doc->GetItemText(0)), utf8(u"\u00E9 \u05D0"));
}

TEST(VDFReader, SizesFromTheTextAreClamped) {
  const test::TLoadedVDF loaded = readVDF(
      u"<vdf><table row=2 col=3><tr><td colspan=999999 rowspan=-5>x</td></tr></table>"
      u"<img cid=a width=99999999 height=99999999 ext=png><table row=-3 col=2></table></vdf>");
  const TRVTableItemInfo* table = loaded.doc->GetTable(0);
  ASSERT_NE(table, nullptr);
  // The column span of 999999 is cut to the table's 3 columns, and the row span of -5 is raised to
  // 1, the smallest a cell can have.
  EXPECT_EQ(table->Cells(0, 0)->ColSpan(), table->ColCount());
  EXPECT_EQ(table->Cells(0, 0)->RowSpan(), 1);
  const auto* placeholder = loaded.doc->GetItemAs<TRVGraphicItemInfo>(1);
  ASSERT_NE(placeholder, nullptr);
  EXPECT_LE(placeholder->Image.width(), kVDFMaxPlaceholderSize);
  // The name holds the clamped 2048 and not the 99999999 of the tag. The last table, with row=-3,
  // has no check of its own: it has to be read without failing.
  EXPECT_EQ(utf8(loaded.doc->GetItemName(1)), "<img cid=\"a\" ext=\"png\" width=2048 height=2048>");
}

TEST(VDFReader, TablesKeepEveryRowAndColumnUpToTheCellBounds) {
  // Past the 2,000 rows and 100 columns the reader once stopped at, every cell stays in its place.
  const struct { int rows, cols; } shapes[] = {{2001, 1}, {1, 101}};
  for (const auto& shape : shapes) {
    SCOPED_TRACE(std::to_string(shape.rows) + " x " + std::to_string(shape.cols));
    std::u16string text =
        wide("<vdf><table row=" + std::to_string(shape.rows) + " col=" + std::to_string(shape.cols) + ">");
    for (int r = 0; r < shape.rows; ++r) {
      text += u"<tr>";
      for (int c = 0; c < shape.cols; ++c)
        text += wide("<td>r" + std::to_string(r) + "c" + std::to_string(c) + "</td>");
      text += u"</tr>";
    }
    const test::TLoadedVDF loaded = readVDF(text + u"</table>after</vdf>");
    const TRVTableItemInfo* table = loaded.doc->GetTable(0);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->RowCount(), shape.rows);
    EXPECT_EQ(table->ColCount(), shape.cols);
    // The last cell is the telling one: "r2000c0" in the tall table and "r0c100" in the wide one.
    // If one row or column were dropped, it would be absent or hold another cell's text.
    const TRVTableCellData* last = table->Cells(shape.rows - 1, shape.cols - 1);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(utf8(last->GetItemText(0)), "r" + std::to_string(shape.rows - 1) + "c" + std::to_string(shape.cols - 1));
    EXPECT_EQ(utf8(loaded.doc->GetItemText(1)), "after") << "nothing of the table outside it";
  }
}

TEST(VDFReader, ATablePastTheCellBoundsIsRefused) {
  // Its declared size, or its rows as they come within the document's bound on all its tables: the read
  // fails with the bound's reason rather than leaving cells outside the table.
  const struct {
    const char* why;
    std::u16string text;
    // The first number bounds the cells of one table and the second those of the document's tables
    // together; empty braces keep the defaults. In the third case each table declares 6 cells,
    // within the 10, but together they come to 12, past the 8.
    TRVCellLimits bounds;
    const char* refusal;
  } cases[] = {
      {"declared past the per-table bound",
       u"<vdf><table row=100000000 col=99999><tr><td>x</td></tr></table></vdf>",
       {},
       "A table has more than 500000 cells."},
      {"declared past a smaller per-table bound",
       u"<vdf><table row=3 col=4><tr><td>x</td></tr></table></vdf>",
       {10, 100},
       "A table has more than 10 cells."},
      {"rows past the document's bound",
       u"<vdf><table row=2 col=3><tr><td>a</td></tr></table>"
       u"<table row=3 col=2><tr><td>b<td>c<td>d<td>e<td>f</td></tr></table></vdf>",
       {10, 8},
       "The document's tables have more than 8 cells."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    test::TLoadedVDF loaded;
    // The bounds belong to the document and have to be set before the reader starts, so this test
    // drives the reader itself: readVDF hands back a document that is already read.
    loaded.doc->CellLimits = c.bounds;
    try {
      TvdVDFReader reader(*loaded.doc, loaded.sheet.get());
      reader.ReadW(c.text);
      reader.Finish();
      // This is reached when no exception came, which is a failure too; without it a reader that
      // ignored the bounds would pass.
      ADD_FAILURE() << "read";
    } catch (const ERVCellLimit& e) {
      EXPECT_STREQ(e.what(), c.refusal);
    }
  }
}

TEST(VDFReader, DeepTablesStopAtTheNestingLimit) {
  std::u16string text = u"<vdf>";
  // The tables are nested 100 deep, which has to be more than the limit, and none is closed: the
  // reader also has to cope with the text ending inside them.
  for (int i = 0; i < 100; ++i) text += u"<table row=1 col=1><tr><td>";
  text += u"deep";
  const test::TLoadedVDF loaded = readVDF(text);
  int depth = 0;
  const TCustomRVData* data = loaded.doc.get();
  // Each step takes the last item of the current level and goes into its first cell. The walk ends
  // where that item is no table, which is the innermost cell with the text.
  while (const TRVTableItemInfo* t = data->GetTable(data->ItemCount() - 1)) {
    data = t->Cells(0, 0);
    ++depth;
  }
  EXPECT_EQ(depth, kVDFMaxTableDepth);
  // Stopping the nesting must not drop the content: the text inside the refused tables still has
  // to be in the document.
  EXPECT_NE(utf8(loaded.doc->GetPlainText()).find("deep"), std::string::npos);
}

TEST(VDFReader, LinksInTablesKeepTheirTargetsBesideTheText) {
  // Tables are filled where they stay: rows come as the text reaches them and merges are made ahead of the
  // cells filled, each after links have gone into earlier cells. A view's document keeps the targets beside
  // the text; an editor's keeps them in its formats; both must read alike.
  TvdRichMemoRVStyle sheet;
  // The sheet is declared before the document that uses it, so it is destroyed after it.
  TRVDocument built(&sheet);
  sheet.TextStyles.Add().Jump = true;
  const int link = sheet.TextStyles.Count() - 1;
  built.AddText(u"before", 0, 0);
  TRVTableItemInfo* outer = built.AddTable(3, 2, 0);
  outer->MergeCells(1, 0, 2, 1);
  int target = 0;
  // The counter gives each link a target of its own, from "a" onwards. With three links in outer
  // cells, two in the inner table and one after the table it ends at 6, so the targets are "a" to
  // "f".
  auto addLink = [&](TCustomRVData& cell) {
    cell.AddText(u"see ", 0, 0);
    cell.AddText(u"here", link, -1, u"http://vendalore.example/" + std::u16string(1, u'a' + target++));
  };
  addLink(*outer->Cells(0, 0));
  addLink(*outer->Cells(0, 1));
  addLink(*outer->Cells(1, 0));
  TRVTableItemInfo* inner = outer->Cells(2, 1)->AddTable(2, 1, 0);
  addLink(*inner->Cells(0, 0));
  addLink(*inner->Cells(1, 0));
  addLink(built);
  const std::u16string text = writeVDF(built);

  auto read = [&](bool beside) {
    test::TLoadedVDF loaded;
    // How targets are kept is chosen on the empty document, before the reader adds the first link.
    loaded.doc->SetLabelsBeside(beside);
    TvdVDFReader reader(*loaded.doc, loaded.sheet.get());
    reader.ReadW(text);
    reader.Finish();
    return loaded;
  };
  const test::TLoadedVDF view = read(true);
  const test::TLoadedVDF editor = read(false);
  const std::string dump = DumpItems(*view.doc);
  EXPECT_EQ(dump, DumpItems(*editor.doc));
  for (char c = 'a'; c < 'a' + target; ++c)
    EXPECT_NE(dump.find(std::string("tag=\"http://vendalore.example/") + c + "\""), std::string::npos) << c;
  // With 6 targets the editor's document needs 6 link formats where the view's can share one, a
  // difference of 5. The comparison asks for that: the view's count plus 4 must still be below the
  // editor's.
  EXPECT_LT(view.doc->Qt()->allFormats().size() + target - 2, editor.doc->Qt()->allFormats().size())
      << "the view's document holds a format per target";
}

// A read is one edit of the document and leaves no undo steps: the steps of every addition would hold more than
// the document itself. Editing afterwards is undone step by step again.
TEST(VDFReader, AReadLeavesNoUndoSteps) {
  test::TLoadedVDF loaded;
  TvdVDFReader reader(*loaded.doc, loaded.sheet.get());
  reader.ReadW(
      u"<vdf><p id=0>first<p id=0>second<table row=2 col=1><tr><td>a</td></tr><tr><td>b</td></tr>"
      u"</table><p id=0>third</vdf>");
  reader.Finish();
  // This alone would also hold if undo had been left switched off. The edit below rules that out,
  // since it has to make an undo step available.
  EXPECT_FALSE(loaded.doc->Qt()->isUndoAvailable());
  // The two cells' texts are items of the cells, so the document itself counts four: first,
  // second, the table and third.
  EXPECT_EQ(loaded.doc->ItemCount(), 4);
  loaded.doc->SetItemText(0, u"changed");
  EXPECT_TRUE(loaded.doc->Qt()->isUndoAvailable());
}

// --- writing ---

struct WriteCase {
  const char* why;
  const char16_t* vdf;
  const char* expectedFragment;
};

TEST(VDFWriter, Cases) {
  // The ids in the output are the writer's own: in the first case the source's fonts 6 and 5 come
  // out as 0 and 1. Of two spaces in a row the second is written as &#32;, so that the run is not
  // taken for a single space.
  const WriteCase cases[] = {
      {"a bold word in a plain sentence switches the font before and after it",
       u"<vdf><fontdef id=5 fn=Arial sz=10 style=b><fontdef id=6 fn=Arial sz=10><p id=0><f id=6>a <f id=5>bold<f id=6> "
       u"word</vdf>",
       "<f id=0>a <fontdef id=1 fn=Arial sz=10 style=b|<f id=1>bold<f id=0> word"},
      {"a line break inside a paragraph", u"<vdf><p id=0>one<br>two</vdf>", "one<br>two</vdf>"},
      {"a link over two items writes two A tags",
       u"<vdf><fontdef id=1 fn=Arial style=b><fontdef id=2 fn=Arial><a url=u><f id=1>one<f id=2>two</a></vdf>",
       "<a url=\"u\">one</a><fontdef|<f id=0><a url=\"u\">two</a>"},
      {"a tab opening the document", u"<vdf><tab>x</vdf>", "><tab>x"},
      {"a less-than sign and an ampersand", u"<vdf>a&lt;b&amp;c  d</vdf>", "a&lt;b&amp;c &#32;d"},
      {"empty rows and cells are written",
       u"<vdf><table row=2 col=2><tr><td></td><td>x</td></tr><tr></tr></table></vdf>",
       "<tr><td w=0 h=0 valign=0></td>|x</td></tr><tr><td w=0 h=0 valign=0></td><td w=0 h=0 valign=0></td></tr>"
       "</table>"},
  };
  for (const WriteCase& c : cases) {
    const test::TLoadedVDF loaded = readVDF(c.vdf);
    const std::string written = utf8(writeVDF(*loaded.doc, false));
    // Fragments separated by "|", in this order.
    size_t at = 0;
    std::string_view fragments = c.expectedFragment;
    while (!fragments.empty()) {
      // For the last fragment find gives npos, and substr then takes the rest of the string.
      const std::string fragment(fragments.substr(0, fragments.find('|')));
      // The extra 1 steps over the separator, which the last fragment lacks. For "ab|cd" the first
      // pass removes 3 characters; the second would ask for 3 of the remaining 2, and removing
      // more than there is would be undefined, hence the min.
      fragments.remove_prefix(std::min(fragments.size(), fragment.size() + 1));
      at = written.find(fragment, at);
      // This has to be an assertion: after a miss the position is npos, and the search for each
      // later fragment would start past the end and fail as well.
      ASSERT_NE(at, std::string::npos) << c.why << ": " << fragment << "\n" << written;
    }
  }
}

TEST(VDFWriter, EmptyDocumentsWriteNothing) {
  EXPECT_EQ(writeVDF(*readVDF(u"").doc), u"");
  // A tab on its own counts as no content, although the same tab followed by text is written, as
  // the case above shows. The loaded document is a temporary that lives until the whole expression
  // is done.
  EXPECT_EQ(writeVDF(*readVDF(u"<vdf><tab></vdf>").doc), u"");
}

TEST(VDFWriter, EightBitOutputWritesReferencesAboveAscii) {
  const test::TLoadedVDF loaded = readVDF(u"<vdf>\u00E9\u05D0</vdf>");
  EXPECT_NE(utf8(writeVDF(*loaded.doc, false)).find("&#233;&#1488;"), std::string::npos);
  // é is 233 and stays a character in the Unicode form, but the Hebrew letter, 1488, is written as
  // a reference in both forms.
  EXPECT_NE(utf8(writeVDF(*loaded.doc, true)).find(utf8(u"\u00E9&#1488;")), std::string::npos);
}

TEST(VDFWriter, PlaceholdersAreWrittenAsTagsNotAsTheirNames) {
  test::TLoadedVDF loaded;
  // The name looks like a placeholder tag with a second tag behind it, and the picture itself is
  // empty. Copied as it is, the name would put a font definition into the output.
  loaded.doc->AddPicture(u"<img cid=\"x\" ext=\"png\"><fontdef id=0 name=evil>", QImage(), 0);
  TvdVDFWriteSettings settings;  // no pictures: placeholders only
  const std::string written = utf8(TvdVDFWriter::Write(*loaded.doc, settings));
  // The capital CID, where the name has it in small letters, shows that the tag is built anew from
  // the attributes taken out of the name.
  EXPECT_NE(written.find("<img CID=\"x\" ext=\"png\">"), std::string::npos) << written;
  EXPECT_EQ(written.find("evil"), std::string::npos) << written;
}

// --- style definitions and values ---

TEST(VDFValues, LengthsAt96PixelsPerInch) {
  // Expected values from Python: round(number * 96 [/ 25.4 | / 2.54]) (halves to even), int() for px.
  const std::pair<const char*, int> cases[] = {
      {"1.5cm", 57}, {"0.015625in", 2}, {"25.4mm", 96}, {"0.5in", 48}, {"0.046875in", 4}, {"2.54cm", 96},
      {"1cm", 38},   {"10mm", 38},      {"0.3in", 29},  {"3.175mm", 12}, {"-0.25in", -24}, {"0.396875cm", 15},
      {"12.7mm", 48}, {"7.5px", 7},     {"-7.9px", -7}, {"12px;1in", 12}, {"x;5", 5},
  };
  for (const auto& [text, pixels] : cases) {
    int value = 0;
    EXPECT_TRUE(restoreVDFIndentValue(text, value)) << text;
    EXPECT_EQ(value, pixels) << text;
  }
}

TEST(VDFValues, LengthsAreWrittenWithAPointUnderACommaLocale) {
  // The locale is shared by the whole process, so it is put back at the end. The checks after the
  // switch are expectations, which do not leave the test early, so that last line is reached.
  const LCID saved = userDefaultLCID();
  ASSERT_TRUE(setUserDefaultLCID(0x0407));  // German: "," separates decimals
  // This proves that the comma is in force; otherwise the check of the point below would say
  // nothing about locales.
  EXPECT_EQ(LocaleDecimalSeparator(), ',');
  // 48 pixels at 96 per inch are 0.5 inch, written with four decimals, in quotes and with its
  // unit. Zero needs neither.
  EXPECT_EQ(getVDFIndentSafeValue(48), "\"0.5000in\"");
  EXPECT_EQ(getVDFIndentSafeValue(0), "0");
  setUserDefaultLCID(saved);
}

TEST(VDFStyleDefinitions, WhatATextStyleWrites) {
  TvdRichMemoRVStyle sheet;
  auto& root = static_cast<TvdRVFontInfo&>(sheet.TextStyles.Add());
  root.FontName = u"Arial";
  root.Size = 10;
  root.Style = fsBold;
  root.Color = 0;
  root.BiDiMode = rvbdLeftToRight;
  // The reference to the first style is used after further styles have been added, so the test
  // relies on the collection keeping its items in place as it grows.
  auto& derived = static_cast<TvdRVFontInfo&>(sheet.TextStyles.Add());
  derived.Assign(root);
  derived.Style = fsBold | fsItalic;
  // Base 1 is the index of the first style added here, which also comes out as id=1. Since the
  // rest equals the base, the definition below holds nothing but the id, the base and the changed
  // style.
  derived.BaseStyleNo = 1;
  auto& plain = static_cast<TvdRVFontInfo&>(sheet.TextStyles.Add());
  plain.Assign(root);
  // An empty style differs from the bold base, so it has to be written out as style="". Left out,
  // the reader would take bold from the base.
  plain.Style = 0;
  plain.BaseStyleNo = 1;
  auto& para = static_cast<TvdRVParaInfo&>(sheet.ParaStyles.Add());
  para.Alignment = rvaJustify;
  para.SpaceBefore = 12;
  // The definitions are asked for between BeginExport and EndExport, each together with the
  // sheet's style 0 of its kind.
  sheet.BeginExport();
  EXPECT_EQ(root.GetVDFDefinition(false, &sheet.TextStyles[0]),
            "<fontdef id=1 fn=Arial sz=10 style=b cl=#000000 rtl=no>");
  EXPECT_EQ(derived.GetVDFDefinition(false, &sheet.TextStyles[0]), "<fontdef id=2 base=1 style=bi>");
  EXPECT_EQ(plain.GetVDFDefinition(false, &sheet.TextStyles[0]), "<fontdef id=3 base=1 style=\"\">");
  // A justified paragraph is written as al=left, and the spacing after it is written although it
  // is 0.
  EXPECT_EQ(para.GetVDFDefinition(false, &sheet.ParaStyles[0]),
            "<paradef id=1 al=left rtl=no spacebefore=12 spaceafter=0>");
  sheet.EndExport();
}

TEST(VDFStyleDefinitions, NamesSurviveAnyCharacter) {
  // Each name has something the syntax uses itself: a space, either kind of quote, angle brackets.
  // The name with "&amp;" has to come back with those five characters and not as a single
  // ampersand, so the writer must escape the & too.
  const std::u16string names[] = {u"two words", u"say \"hi\"", u"a > b < c", u"it's", u"&amp; literal",
                                  u"\u05E9\u05DD \U0001F600", u"'quoted'"};
  for (const std::u16string& name : names) {
    test::TLoadedVDF built;
    auto& style = static_cast<TvdRVFontInfo&>(built.sheet->TextStyles.Add());
    style.StyleName = name;
    style.FontName = name;
    built.doc->AddText(u"x", 1, 0);
    // The 8-bit form is the harder one here: the Hebrew letters and the emoji have to travel as
    // references inside an attribute.
    const test::TLoadedVDF loaded = readVDF(writeVDF(*built.doc, false));
    // The position of the style after reading is not part of this test, so the name is looked for
    // among all the styles of the sheet.
    bool found = false;
    for (int i = 0; i < loaded.sheet->TextStyles.Count(); ++i)
      found |= static_cast<TvdRVFontInfo&>(loaded.sheet->TextStyles[i]).StyleName == name;
    EXPECT_TRUE(found) << utf8(name) << "\n" << utf8(writeVDF(*built.doc, false));
  }
}

}  // namespace
}  // namespace vd
