// The HTML loader inside the loader framework: rich labels' options, pictures through the request, plain
// text as lines, the encodings it reads and the one it refuses.
#include "lib/richview/vdRVHTMLLoader.h"

#include <gtest/gtest.h>

#include "lib/common/commonTypes.h"
#include "lib/common/vdStreams.h"
#include "lib/richview/style/vdRVStyle.h"
#include "lib/richview/engine/RVDump.h"
#include "lib/richview/engine/RVTable.h"
#include "lib/richview/engine/ui/RichView.h"

namespace vd {
namespace {

// Loads markup into one view through the static loads of TvdRichViewLoader, then checks the
// document the view holds, item by item or as a dump. The fixture gives the view a style sheet it
// owns before a test runs, because a load needs a view that was given one. Some tests leave the
// loader class out, so the text itself decides the format; others name the HTML loader. Where a
// test loads more than once, the view still holds the earlier result, and comparing dumps shows
// whether a load replaced it or left it alone.
class HTMLLoaderTest : public ::testing::Test {
 protected:
  void SetUp() override { view.SetStyle(new TvdRichMemoRVStyle(), true); }
  TRVDocument& document() { return *rvViewDocument(&view); }
  TRichView view;
};

// Splits each unit with a mask and a shift, so the low byte comes first on any machine: U+05E9
// becomes E9 05. No byte order mark is written; the caller has to name the encoding to the loader.
std::string utf16le(std::u16string_view text) {
  std::string out;
  for (char16_t c : text) {
    out += static_cast<char>(c & 0xFF);
    out += static_cast<char>(c >> 8);
  }
  return out;
}

TEST_F(HTMLLoaderTest, RichLabelOptions) {
  TvdRichViewLoaderParameters options;
  options.AllowTables = options.AllowImages = options.NoAutoLinks = true;
  std::vector<std::string> asked;
  options.OnLoadPicture = [&](const std::string& name, std::u16string&, QImage& picture) {
    asked.push_back(name);
    picture = QImage(200, 50, QImage::Format_RGB32);
    picture.fill(Qt::blue);
  };
  ASSERT_TRUE(TvdRichViewLoader::loadW(
      u"<html><div style=\"font-size:12pt\"><p>see http://example.com <b>now</b></p>"
      u"<a href=\"printbutton\"><img src=\"printbutton\" width=100></a>"
      u"<table border=0><tr><td width=25%>A</td><td>B</td></tr></table></div></html>",
      &view, &options));
  const TRVDocument& doc = document();
  // Comparing the whole vector checks two things at once: the name is the src as written, and the
  // picture is asked for a single time.
  EXPECT_EQ(asked, std::vector<std::string>{"printbutton"});
  bool sawLinkStyle = false, sawPicture = false, sawTable = false;
  for (int i = 0; i < doc.ItemCount(); ++i) {
    if (doc.GetItemStyle(i) >= 0 && doc.GetItemText(i).find(u"http://") != std::u16string::npos)
      sawLinkStyle = !doc.GetItemTag(i).empty();
    if (auto* picture = doc.GetItemAs<TRVGraphicItemInfo>(i)) {
      sawPicture = true;
      EXPECT_EQ(picture->ImageWidth, 100);
      // The page sets only the width, 100, against a picture of 200 by 50. The height stays the
      // picture's own 50 and is not scaled down to 25.
      EXPECT_EQ(picture->ImageHeight, 50);
      // NoAutoLinks concerns addresses found in text; a picture inside an anchor still gets its
      // tag.
      EXPECT_EQ(doc.GetItemTag(i), u"printbutton");
    }
    if (doc.GetTable(i)) sawTable = true;
  }
  EXPECT_FALSE(sawLinkStyle) << "NoAutoLinks leaves addresses as text\n" << DumpItems(doc);
  EXPECT_TRUE(sawPicture) << DumpItems(doc);
  EXPECT_TRUE(sawTable) << DumpItems(doc);
}

TEST_F(HTMLLoaderTest, PlainTextIsReadAsLines) {
  TvdRichViewLoaderParameters options;
  options.PlainText = true;
  // Tables and pictures are allowed on purpose: the checks below hold only if PlainText wins over
  // both options.
  options.AllowTables = options.AllowImages = true;
  ASSERT_TRUE(TvdRichViewLoader::loadW(
      u"<html><body><b>bold</b><table><tr><td>a</td><td>b</td></tr></table><img src=x></body></html>", &view,
      &options));
  const TRVDocument& doc = document();
  for (int i = 0; i < doc.ItemCount(); ++i) {
    EXPECT_FALSE(doc.GetTable(i)) << "no tables in plain text";
    EXPECT_FALSE(doc.GetItemAs<TRVGraphicItemInfo>(i)) << "no pictures in plain text";
  }
  // The cells of a row end up on one line with a tab between them, so the table's text survives
  // without the table.
  EXPECT_NE(doc.GetPlainText().find(u"a\tb"), std::u16string::npos) << DumpItems(doc);
}

// A reader that fails inside the page (here the picture store behind an embedded VDF block) fails the whole
// load: no half-read page is shown as if it had loaded.
TEST_F(HTMLLoaderTest, AReaderFailureInsideThePageFailsTheLoad) {
  ASSERT_TRUE(TvdRichViewLoader::loadA("kept text", &view));
  const std::string before = DumpDocument(document());
  TvdRichViewLoaderParameters options;
  options.AllowImages = true;
  options.OnLoadPicture = [](const std::string&, std::u16string&, QImage&) {
    throw VDException("The picture store cannot be read.");
  };
  // The picture sits in the embedded block between two ordinary paragraphs, so "before" has
  // already been read when the request throws.
  const std::string page =
      "<html><body><p>before</p><vdf><p id=0>in<img cid=\"x\" width=10 height=10></vdf><p>after</p></body></html>";
  // Caught by hand instead of with EXPECT_THROW so that the message can be compared: the
  // callback's exception has to reach the caller unchanged, not become a false result.
  try {
    TvdRichViewLoader::loadA(page, &view, &options, &TvdRichViewHTMLLoader::Class());
    ADD_FAILURE() << "the load went on past the failure";
  } catch (const VDException& e) {
    EXPECT_STREQ(e.what(), "The picture store cannot be read.");
  }
  EXPECT_EQ(DumpDocument(document()), before);

  // The same page with a picture store that answers loads as a whole.
  options.OnLoadPicture = [](const std::string&, std::u16string&, QImage& picture) {
    picture = QImage(10, 10, QImage::Format_RGB32);
  };
  // Only the callback differs from the failed load, which shows that its exception, and not the
  // markup, stopped the first one.
  ASSERT_TRUE(TvdRichViewLoader::loadA(page, &view, &options, &TvdRichViewHTMLLoader::Class()));
  const std::string dump = DumpDocument(document());
  EXPECT_NE(dump.find("before"), std::string::npos);
  EXPECT_NE(dump.find("after"), std::string::npos);
}

TEST_F(HTMLLoaderTest, EncodingsAndRefusal) {
  // Latin letters beyond ASCII and Hebrew ones: a wrong byte order or a byte-by-byte reading would
  // change the dump, which plain ASCII might hide.
  const std::u16string page = u"<html><body><p>Gr\u00fc\u00dfe \u05e9\u05dc\u05d5\u05dd</p></body></html>";
  TStringStream wide(utf16le(page));
  ASSERT_TRUE(TvdRichViewLoader::loadFromStream(wide, kRVEncodingUTF16LE, &view, &TvdRichViewHTMLLoader::Class()));
  const std::string fromWide = DumpDocument(document());
  TStringStream utf8(QString::fromStdU16String(page).toStdString());
  ASSERT_TRUE(TvdRichViewLoader::loadFromStream(utf8, kRVEncodingUTF8, &view, &TvdRichViewHTMLLoader::Class()));
  EXPECT_EQ(DumpDocument(document()), fromWide);
  TStringStream refused("<html><body>x</body></html>");
  // An encoding number the loader does not take raises an exception; it does not return false.
  EXPECT_THROW(TvdRichViewLoader::loadFromStream(refused, 5, &view, &TvdRichViewHTMLLoader::Class()), VDException);
  EXPECT_EQ(DumpDocument(document()), fromWide) << "a refused load leaves the view as it was";
}

// Neither a class nor options are given, so the upper-case root tag has to be recognised. The line
// break stands between the paragraphs, with none after the last.
TEST_F(HTMLLoaderTest, DetectedFromTheText) {
  ASSERT_TRUE(TvdRichViewLoader::loadA("<HTML><body><p>one</p><p>two</p></body></HTML>", &view));
  EXPECT_EQ(document().GetPlainText(), u"one\r\ntwo");
}

}  // namespace
}  // namespace vd
