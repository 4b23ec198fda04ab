// The RTF loader: RTF shown formatted in views and editors, the reader's refusal passed on (the view left as
// it was), the encodings it reads, the flattening of lists and formats after the load, and saveRTF.
#include "lib/richview/vdRVRTFLoader.h"

#include <gtest/gtest.h>

#include "lib/common/commonTypes.h"
#include "lib/common/vdStreams.h"
#include "lib/richview/engine/RVData.h"
#include "lib/richview/engine/RVDump.h"
#include "lib/richview/engine/rtf/RVRTFReader.h"
#include "lib/richview/engine/rtf/RVRTFWriter.h"
#include "lib/richview/engine/ui/RichView.h"
#include "lib/richview/style/vdRVStyle.h"
#include "lib/richview/vdRVAfterLoadEdit.h"
#include "lib/richview/vdRVDocumentCaret.h"

namespace vd {
namespace {

constexpr char kListRtf[] =
    "{\\rtf1\\ansi\\ansicpg1252{\\fonttbl{\\f0 Arial;}{\\f1 Courier New;}}{\\colortbl;\\red255\\green0\\blue0;}"
    "{\\*\\listtable{\\list{\\listlevel\\levelnfc0\\levelstartat1{\\leveltext\\'02\\'00.;}\\fi-360\\li720}"
    "\\listid1}}{\\*\\listoverridetable{\\listoverride\\listid1\\listoverridecount0\\ls1}}"
    "\\pard\\qc\\f0\\fs32{\\b\\cf1 Licence} terms\\par"
    "\\pard\\ls1{\\listtext 1.\\tab}\\f1\\fs20 first\\par"
    "\\pard\\ls1{\\listtext 2.\\tab}\\f1\\fs20 second\\par}";

class RVRTFLoaderTest : public ::testing::Test {
 protected:
  void SetUp() override { view.SetStyle(new TvdRichMemoRVStyle(), true); }
  const TFontInfo& styleOf(int item) const { return view.Style()->TextStyles[view.Document().GetItemStyle(item)]; }
  int markers() const {
    int count = 0;
    for (int i = 0; i < view.ItemCount(); ++i) count += view.Document().GetItemStyle(i) == rvsListMarker;
    return count;
  }
  TRichView view;
};

TEST_F(RVRTFLoaderTest, RtfIsDetectedAndShownFormatted) {
  ASSERT_TRUE(TvdRichViewLoader::loadA(kListRtf, &view));
  const TRVDocument& doc = view.Document();
  ASSERT_EQ(doc.GetItemText(0), u"Licence");
  EXPECT_EQ(styleOf(0).Style, unsigned{fsBold});
  EXPECT_EQ(styleOf(0).Color, 0x0000FF);
  EXPECT_EQ(styleOf(0).Size, 16);
  EXPECT_EQ(view.Style()->ParaStyles[doc.GetItemPara(0)].Alignment, rvaCenter);
  EXPECT_EQ(markers(), 2);  // without options the list stays a list
}

TEST_F(RVRTFLoaderTest, ARefusedReadFailsTheLoadAndKeepsTheView) {
  ASSERT_TRUE(TvdRichViewLoader::loadA("{\\rtf1 kept}", &view));
  const std::string before = DumpDocument(view.Document());
  for (const std::string& rtf : {std::string("{\\rtf1 {\\b cut short"), "{\\rtf1 " + std::string(1000, '{'),
                                std::string("{\\rtf1{\\pict\\pngblip\\bin999999 x}}")}) {
    EXPECT_FALSE(TvdRichViewLoader::loadA(rtf, &view, nullptr, &TvdRichViewRTFLoader::Class())) << rtf.substr(0, 30);
    EXPECT_EQ(DumpDocument(view.Document()), before);
  }
}

// The caller learns why: the reader's own message comes back with the refusal.
TEST_F(RVRTFLoaderTest, ARefusedLoadSaysWhy) {
  ASSERT_TRUE(TvdRichViewLoader::loadA("{\\rtf1 kept}", &view));
  const struct {
    std::string rtf;
    std::string reason;
  } cases[] = {
      {"{\\rtf1 {\\b cut short", "The RTF text ends before its groups are closed."},
      {"{\\rtf1 " + std::string(1000, '{'), "The RTF text nests its groups more than"},
      {"{\\rtf1{\\pict\\pngblip\\bin999999 x}}", "The RTF text ends inside binary data."},
  };
  for (const auto& c : cases) {
    std::string reason = "(not set)";
    EXPECT_FALSE(TvdRichViewLoader::loadA(c.rtf, &view, nullptr, &TvdRichViewRTFLoader::Class(), &reason));
    EXPECT_EQ(reason.substr(0, c.reason.size()), c.reason) << c.rtf.substr(0, 30);
  }
  std::string reason = "(not set)";
  EXPECT_TRUE(TvdRichViewLoader::loadA("{\\rtf1 fine}", &view, nullptr, nullptr, &reason));
  EXPECT_EQ(reason, "(not set)") << "a load that succeeds leaves the reason alone";
}

TEST_F(RVRTFLoaderTest, ReadsEightBitAndUtf8StreamsOnly) {
  auto streamOf = [](const std::string& text) {
    auto stream = std::make_unique<TMemoryStream>();
    stream->Write(text.data(), static_cast<int64_t>(text.size()));
    stream->Seek(0, soBeginning);
    return stream;
  };
  for (int encoding : {kRVEncoding8Bit, kRVEncodingUTF8}) {
    auto stream = streamOf("{\\rtf1 text}");
    EXPECT_TRUE(TvdRichViewLoader::load(*stream, encoding, nullptr, nullptr, &view, &TvdRichViewRTFLoader::Class()));
  }
  for (int encoding : {kRVEncodingUTF16BE, kRVEncodingUTF16LE}) {
    auto stream = streamOf("{\\rtf1 text}");
    try {
      (void)TvdRichViewLoader::load(*stream, encoding, nullptr, nullptr, &view, &TvdRichViewRTFLoader::Class());
      ADD_FAILURE() << "encoding " << encoding << " was read";
    } catch (const VDException& e) {
      EXPECT_STREQ(e.what(), kInvalidParameters);
    }
  }
}

// An RTF text a program holds as a string (UTF-16) is told apart and read as RTF, shown in a view or inserted at
// a caret, as the same RTF in bytes would be: characters past ASCII are the characters. Only a stream given to
// the RTF loader by name must be 8-bit or UTF-8 (above).
TEST_F(RVRTFLoaderTest, AnRtfTextInUtf16IsDetectedAndReadAsRtf) {
  std::string bytes(kListRtf);
  bytes.insert(bytes.find("terms"), "caf\\u233? \\u8364? ");
  std::u16string wide(bytes.begin(), bytes.end());
  wide.replace(wide.find(u"caf"), std::u16string(u"caf\\u233? \\u8364? ").size(), u"caf\u00e9 \u20ac ");
  ASSERT_TRUE(TvdRichViewLoader::loadA(bytes, &view));
  const std::string expected = DumpDocument(view.Document());
  ASSERT_NE(expected.find("caf"), std::string::npos);

  ASSERT_TRUE(TvdRichViewLoader::loadW(wide, &view));
  EXPECT_EQ(DumpDocument(view.Document()), expected);

  TvdRichMemoRVStyle sheet;
  TRVDocument document(&sheet);
  TRVDocumentCaret caret(document);
  ASSERT_TRUE(rvInsertAtCaret(caret, wide, true));
  int inserted = 0;
  for (int i = 0; i < document.ItemCount(); ++i) inserted += document.GetItemStyle(i) == rvsListMarker;
  EXPECT_EQ(inserted, 2);
  EXPECT_EQ(document.GetItemText(0), u"Licence");
}

// Characters past ASCII written as themselves in an RTF text held in UTF-16 are those characters whatever
// \\ucN says (it counts the fallback after \\uN, which a character of the text is one of), as the same RTF in
// 8-bit reads its code page's bytes.
TEST_F(RVRTFLoaderTest, AnRtfTextInUtf16KeepsItsCharactersUnderEveryUnicodeSkip) {
  for (const int skip : {0, 1, 2}) {
    SCOPED_TRACE("\\uc" + std::to_string(skip));
    const std::string uc = "\\uc" + std::to_string(skip);
    const std::string fallback(skip, '?');
    const std::string eightBit = "{\\rtf1\\ansi\\ansicpg1252" + uc + " Gr\xFC\xDF" "e caf\xE9\\u8212" + fallback +
                                 "\\u10003" + fallback + "end}";
    std::u16string wide;
    for (const char c : eightBit) wide += static_cast<char16_t>(static_cast<unsigned char>(c));  // 1252 = Latin-1 here
    ASSERT_TRUE(TvdRichViewLoader::loadA(eightBit, &view));
    const std::string expected = DumpDocument(view.Document());
    EXPECT_EQ(view.Document().GetPlainText(), u"Gr\u00FC\u00DFe caf\u00E9\u2014\u2713end");
    ASSERT_TRUE(TvdRichViewLoader::loadW(wide, &view));
    EXPECT_EQ(DumpDocument(view.Document()), expected);
  }
}

TEST_F(RVRTFLoaderTest, PlainTextOptionsFlattenListsAndFormats) {
  TvdRichViewLoaderParameters options;
  options.PlainText = true;
  ASSERT_TRUE(TvdRichViewLoader::loadA(kListRtf, &view, &options));
  EXPECT_EQ(markers(), 0);
  const TRVDocument& doc = view.Document();
  std::vector<std::u16string> starts;
  for (int i = 0; i < doc.ItemCount(); ++i)
    if (doc.IsParaStart(i)) starts.push_back(doc.GetItemText(i));
  // One look for all: the bold title and the text after it became one item.
  EXPECT_EQ(starts, (std::vector<std::u16string>{u"Licence terms", u" - first", u" - second"}));
  const TFontInfo& base = view.Style()->TextStyles[0];
  for (int i = 0; i < doc.ItemCount(); ++i) {
    EXPECT_EQ(styleOf(i).FontName, base.FontName) << i;
    EXPECT_EQ(styleOf(i).Style, base.Style) << i;
    EXPECT_EQ(styleOf(i).Size, base.Size) << i;
  }
  // Alignment stays.
  EXPECT_EQ(view.Style()->ParaStyles[doc.GetItemPara(0)].Alignment, rvaCenter);

  // With options but keeping the paragraph style, lists and formats stay.
  TvdRichViewLoaderParameters keep;
  keep.KeepParagraphStyle = true;
  ASSERT_TRUE(TvdRichViewLoader::loadA(kListRtf, &view, &keep));
  EXPECT_EQ(markers(), 2);
  EXPECT_EQ(styleOf(0).Style, unsigned{fsBold});
}

// Letters without a place to wrap: a word longer than a paragraph hands Qt whole.
std::string longWord(size_t length) {
  std::string w(length, 'a');
  for (size_t i = 0; i < length; ++i) w[i] = static_cast<char>('a' + (i * 7 + i / 26) % 26);
  return w;
}

// Flattening works on the document as it stands, and gives what a second read of it as RTF gives: a word too
// long to lay out whole stays in the pieces a read makes of it, also where runs that became equal join.
TEST_F(RVRTFLoaderTest, FlatteningGivesWhatASecondReadGives) {
  const std::string texts[] = {
      kListRtf,
      "{\\rtf1{\\fonttbl{\\f0 Arial;}}\\f0 plain {\\b bold} plain again {\\i x}{\\i y}\\par"
      "{\\b a}{\\b b}\\line c\\tab d\\par}",
      "{\\rtf1 \\trowd\\cellx1000\\cellx2000 {\\b one}{\\b two}\\cell three\\cell\\row \\pard after\\par}",
      "{\\rtf1{\\fonttbl{\\f0 Arial;}}\\f0 see " + longWord(3 * kRVLongestUnbrokenRun + 10) + " end\\par}",
      "{\\rtf1{\\fonttbl{\\f0 Arial;}}\\f0 {\\b " + longWord(600) + "}{\\b " + longWord(900) + "}\\par}",
  };
  for (const std::string& text : texts) {
    TvdRichViewLoaderParameters options;
    ASSERT_TRUE(TvdRichViewLoader::loadA(text, &view, &options)) << text;
    TRichView reread;
    reread.SetStyle(new TvdRichMemoRVStyle(), true);
    ASSERT_TRUE(TvdRichViewLoader::loadA(text, &reread)) << text;
    TRVDocument& second = reread.Document();
    markersToText(second);
    const std::string rtf = SaveRTF(second);
    second.Clear();
    ASSERT_TRUE(LoadRTF(second, rtf).Ok);
    EXPECT_EQ(DumpDocument(view.Document()), DumpDocument(second)) << text;
  }
}

// List markers become text: " - " before the text that follows a marker on its line; a marker without one
// goes as a deleted item does (an empty list item with its paragraph, a new line after a marker opens the
// paragraph); markers in table cells stay. Many markers in a row take the same way.
TEST_F(RVRTFLoaderTest, MarkersBecomeTextWhereTheyStand) {
  const std::string list =
      "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}"
      "{\\*\\listtable{\\list{\\listlevel\\levelnfc23{\\leveltext\\'01\\u8226 ?;}\\fi-360\\li720}\\listid1}}"
      "{\\*\\listoverridetable{\\listoverride\\listid1\\listoverridecount0\\ls1}}";
  auto item = [](const std::string& text) { return "\\pard\\ls1{\\listtext\\'95\\tab}" + text + "\\par "; };
  std::string many;
  std::u16string manyText;
  for (int i = 0; i < 300; ++i) {
    many += item("entry " + std::to_string(i));
    manyText += u" - entry " + QString::number(i).toStdU16String() + u"\r\n";
  }
  struct Case {
    const char* what;
    std::string body;
    std::u16string text;
    int markersLeft;
  };
  const Case cases[] = {
      {"a text after each", item("first") + item("{\\b bold} second"), u" - first\r\n - bold second", 0},
      {"an empty item between", item("first") + item("") + item("third"), u" - first\r\n - third", 0},
      {"a new line after the marker", item("\\line below") + item("next"), u"below\r\n - next", 0},
      {"a list in a cell stays",
       "\\trowd\\cellx2000 " + item("in a cell").substr(0, item("in a cell").size() - 5) + "\\cell\\row\\pard " +
           item("after"),
       u"", 1},
      {"many", many, manyText.substr(0, manyText.size() - 2), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TRVDocument doc(view.Style());
    ASSERT_TRUE(LoadRTF(doc, list + c.body + "}").Ok);
    markersToText(doc);
    int left = 0;
    for (TCustomRVData* cell : doc.CellContainers())
      for (int i = 0; i < cell->ItemCount(); ++i) left += cell->GetItemStyle(i) == rvsListMarker;
    for (int i = 0; i < doc.ItemCount(); ++i) EXPECT_NE(doc.GetItemStyle(i), rvsListMarker) << i;
    EXPECT_EQ(left, c.markersLeft);
    if (!c.text.empty()) {
      EXPECT_EQ(QString::fromStdU16String(doc.GetPlainText()).toStdString(),
                QString::fromStdU16String(c.text).toStdString());
    }
  }
}

TEST_F(RVRTFLoaderTest, SaveRtfWritesWhatLoadsBack) {
  ASSERT_TRUE(TvdRichViewLoader::loadA(kListRtf, &view));
  TMemoryStream stream;
  TvdRichViewLoader::saveRTF(&view, &stream);
  TvdRichViewLoader::saveRTF(nullptr, &stream);  // nothing without a view
  TvdRichViewLoader::saveRTF(&view, nullptr);     // or a stream
  std::string written(static_cast<size_t>(stream.Size()), '\0');
  stream.Seek(0, soBeginning);
  stream.Read(written.data(), stream.Size());
  TRichView again;
  again.SetStyle(new TvdRichMemoRVStyle(), true);
  ASSERT_TRUE(TvdRichViewLoader::loadA(written, &again));
  EXPECT_EQ(again.Document().GetPlainText(), view.Document().GetPlainText());
  EXPECT_EQ(again.Style()->TextStyles[again.Document().GetItemStyle(0)].Style, unsigned{fsBold});
}

}  // namespace
}  // namespace vd
