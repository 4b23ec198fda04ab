// The loaders with VDF: format detection picks the VDF loader, and the conversions write VDF, text and HTML.
#include <gtest/gtest.h>

#include "lib/common/commonTypes.h"
#include "lib/common/vdStreams.h"
#include "lib/richview/style/vdRVStyle.h"
#include "lib/richview/engine/RVDump.h"
#include "lib/richview/engine/ui/RichView.h"
#include "lib/richview/engine/ui/RichViewEdit.h"
#include "lib/richview/vdRVLoaders.h"
#include "lib/richview/vdRVVDFLoader.h"
#include "tests/lib/richview/VDFTestSupport.h"

namespace vd {
namespace {

// The definitions come first, and the p and f tags then refer to them by id. The &#1488; at the
// end is the Hebrew letter U+05D0, which shows how each conversion treats a character beyond
// ASCII.
const char kNote[] =
    "<vdf><paradef id=0 al=center rtl=no spacebefore=0 spaceafter=0><fontdef id=0 fn=Arial sz=12 style=b "
    "cl=#ff0000 rtl=no><p id=0><f id=0>Hello &amp; <a url=\"http://example.com/\">welcome</a> &#1488;</vdf>";

TEST(VDFLoading, DetectedAndLoadedIntoAView) {
  TRichView view;
  view.SetStyle(new TvdRichMemoRVStyle(), true);
  ASSERT_TRUE(TvdRichViewLoader::loadA(kNote, &view));
  EXPECT_EQ(test::utf8(view.Document().GetPlainText()), test::utf8(u"Hello & welcome \u05D0"));
  const TRVDocument& doc = view.Document();
  // The link splits the line into three items: "Hello & ", "welcome" and a space with the Hebrew
  // letter. The address is kept as the tag of item 1.
  ASSERT_EQ(doc.ItemCount(), 3);
  EXPECT_EQ(test::utf8(doc.GetItemTag(1)), "http://example.com/");
  const TFontInfo& style = view.Style()->TextStyles[doc.GetItemStyle(0)];
  EXPECT_EQ(style.Size, 12);
  EXPECT_EQ(style.Style, fsBold);
  EXPECT_EQ(view.Style()->ParaStyles[doc.GetItemPara(0)].Alignment, rvaCenter);
  // The export ids the definitions carried are gone after the load.
  EXPECT_TRUE(static_cast<TvdRVFontInfo&>(view.Style()->TextStyles[doc.GetItemStyle(0)]).ExportId.empty());
}

TEST(VDFLoading, UnsupportedEncodingIsRefused) {
  TRichView view;
  view.SetStyle(new TvdRichMemoRVStyle(), true);
  TStringStream stream(std::string("<vdf>x</vdf>"));
  // The loader class is passed in explicitly, and an encoding it cannot read raises an exception;
  // it is not reported through a false result.
  EXPECT_THROW(TvdRichViewLoader::load(stream, kRVEncodingUTF16BE, nullptr, nullptr, &view,
                                       &TvdRichViewVDFLoader::Class()),
               VDException);
}

TEST(VDFConversions, TextOfAVDFSourceAndVDFOfAnEditor) {
  std::u16string text;
  const std::string source = kNote;
  TvdRichViewLoader::convertToTextW(nullptr, &source, text, nullptr);
  EXPECT_EQ(test::utf8(text), test::utf8(u"Hello & welcome \u05D0"));
  std::string eight;
  TvdRichViewLoader::convertToTextA(nullptr, &source, eight, nullptr);
  // The Hebrew letter has no place in the 8-bit text and becomes a single question mark, whereas
  // the UTF-16 text above keeps it.
  EXPECT_EQ(eight, "Hello & welcome ?");

  std::string vdf;
  TvdRichViewLoader::convertToVDFString(&source, nullptr, vdf);
  EXPECT_TRUE(vdf.starts_with("<vdf>")) << vdf;
  EXPECT_NE(vdf.find("<a url=\"http://example.com/\">welcome</a> &#1488;</vdf>"), std::string::npos) << vdf;
  // The string starts as "x" so that the check proves an empty source overwrites the output. An
  // empty source is valid input, but no source at all raises.
  std::string empty = "x";
  const std::string nothing;
  TvdRichViewLoader::convertToVDFString(&nothing, nullptr, empty);
  EXPECT_EQ(empty, "");
  EXPECT_THROW(TvdRichViewLoader::convertToVDFString(nullptr, nullptr, empty), VDException);

  // UTF-16 output with the byte-order mark, mirrored byte for byte.
  TRichViewEdit editor;
  editor.SetStyle(new TvdRichMemoRVStyle(), true);
  ASSERT_TRUE(TvdRichViewLoader::loadA(kNote, &editor));
  TStringStream stream, mirror;
  TvdRichViewLoader::convertEditToVDF(&editor, &stream, &mirror, true, false, true);
  // The six bytes are the mark FF FE and then "<" and "v", each followed by a zero byte. The
  // length must be given, because a string built from the literal alone would end at the first
  // zero.
  EXPECT_EQ(stream.DataString().substr(0, 6), std::string("\xFF\xFE<\0v\0", 6));
  EXPECT_EQ(stream.DataString(), mirror.DataString());
  // An editor with one empty paragraph writes nothing.
  TRichViewEdit blank;
  blank.SetStyle(new TvdRichMemoRVStyle(), true);
  TvdRichViewLoader::loadW(u"", &blank);
  TStringStream none;
  TvdRichViewLoader::convertEditToVDF(&blank, &none, nullptr, false, false, false);
  EXPECT_EQ(none.DataString(), "");
}

TEST(VDFConversions, HTMLWithNewStyleNames) {
  TRichViewEdit editor;
  editor.SetStyle(new TvdRichMemoRVStyle(), true);
  ASSERT_TRUE(TvdRichViewLoader::loadA(kNote, &editor));
  TStringStream stream;
  TvdRichViewLoader::convertToHTML(&editor, nullptr, nullptr, &stream, false, false, true, false);
  const std::string html = stream.DataString();
  // The name is read from the editor's own sheet after the conversion: new names are stored in its
  // styles and not just written to the HTML. The class selector in the output must use the same
  // name, and its leading letter keeps that selector valid in CSS.
  const auto& name = static_cast<TvdRVFontInfo&>(editor.Style()->TextStyles[0]).StyleName;
  ASSERT_EQ(name.size(), 33u);
  EXPECT_EQ(name[0], u'A');
  EXPECT_NE(html.find("span." + test::utf8(name) + " {"), std::string::npos) << html;
  EXPECT_NE(html.find("<a href=\"http://example.com/\">"), std::string::npos) << html;
  TStringStream nothing;
  // With neither an editor nor a source string the HTML conversion writes nothing and does not
  // raise, unlike convertToVDFString.
  TvdRichViewLoader::convertToHTML(nullptr, nullptr, nullptr, &nothing, false, false, true, false);
  EXPECT_EQ(nothing.DataString(), "");
}

}  // namespace
}  // namespace vd
