// The licence on the welcome page: the file chosen by language, the message when there is none or when it
// cannot be read, RTF shown formatted through the RTF loader, HTML shown without loading anything it names.
#include "installer/ui/LicenceView.h"

#include <gtest/gtest.h>

#include "lib/richview/engine/RVData.h"
#include "tools/vdufbuilder/VdufBuilder.h"
#include "tests/support/TestSandbox.h"

namespace vd {
namespace {

namespace fs = std::filesystem;

// The licence's RTF shows its text through the one RTF reader the rich views use (a document cut short is
// refused and said so: below).
TEST(LicenceView, RtfBecomesItsText) {
  // The rtf text goes to showDocument as the whole document, text is the plain text expected back,
  // and why names the case in a failure's trace.
  struct Case {
    const char* rtf;
    std::u16string text;
    const char* why;
  };
  const Case cases[] = {
      {"{\\rtf1\\ansi First\\par Second\\line Third}", u"First\nSecond\nThird", "paragraphs and lines"},
      {"{\\rtf1{\\fonttbl{\\f0 Arial;}}{\\colortbl;\\red0\\green0\\blue0;}\\f0\\fs20 Body}", u"Body", "tables"},
      {"{\\rtf1{\\*\\generator Writer 1.0;}Text}", u"Text", "ignorable destinations"},
      {"{\\rtf1\\ansi caf\\'e9}", u"caf\u00E9", "hex bytes in 1252"},
      {"{\\rtf1\\ansi\\ansicpg1251 \\'e0\\'e1}", u"\u0430\u0431", "the document's code page"},
      {"{\\rtf1 \\u8364?5 \\uc2\\u8364??x}", u"\u20AC5 \u20ACx", "unicode with its fallback skipped"},
      {"{\\rtf1 a\\{b\\}c\\\\d\\tab e}", u"a{b}c\\d\te", "escaped characters and tabs"},
      {"{\\rtf1 x}} y}", u"x", "what follows the document's closing brace is no part of it"},
  };
  // Each case gets a view of its own, so no text or style of the document before can help it pass.
  // A refused document ends the test at once, since its text would say nothing.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    TLicenceView view;
    ASSERT_TRUE(view.showDocument(c.rtf));
    EXPECT_EQ(view.toPlainText().toStdU16String(), c.text);
  }
}

TEST(LicenceView, TheLanguagesFileElseTheEnglishOneElseAMessage) {
  test::TestSandbox sandbox;
  const fs::path program = sandbox.root();
  fs::create_directories(program / "licenses");
  TLicenceView view;
  // With no file in the folder the call still returns a path: the English name it fell back to,
  // not the DEU name asked for. The message below quotes that same path.
  EXPECT_EQ(view.showLicence(program, "DEU"), program / "licenses" / "VendaloreLicense.EN.rtf");
  EXPECT_EQ(
      view.toPlainText().toStdU16String(),
      u"License file \"" + (program / "licenses" / "VendaloreLicense.EN.rtf").u16string() + u"\" not available...");

  test::writeBinaryFile(program / "licenses" / "VendaloreLicense.EN.rtf", "{\\rtf1 English terms}");
  EXPECT_EQ(view.showLicence(program, "DEU").filename(), "VendaloreLicense.EN.rtf");
  EXPECT_EQ(view.toPlainText(), "English terms");
  test::writeBinaryFile(program / "licenses" / "VendaloreLicense.DEU.rtf", "{\\rtf1 Deutsche Bedingungen}");
  // Both files exist now, and the same view and call that gave the English text give the German
  // one, so the choice has to be made anew at each call.
  EXPECT_EQ(view.showLicence(program, "DEU").filename(), "VendaloreLicense.DEU.rtf");
  EXPECT_EQ(view.toPlainText(), "Deutsche Bedingungen");
}

TEST(LicenceView, RtfShowsFormattedAndADamagedFileSaysSo) {
  test::TestSandbox sandbox;
  const fs::path program = sandbox.root();
  fs::create_directories(program / "licenses");
  const fs::path file = program / "licenses" / "VendaloreLicense.EN.rtf";
  test::writeBinaryFile(file, "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}{\\colortbl;\\red192\\green0\\blue0;}"
                              "\\pard\\qc\\f0\\fs32\\b Licence\\par\\pard\\fs20 You {\\cf1 may} use it.\\par}");
  TLicenceView view;
  view.showLicence(program, "ENU");
  const TRVDocument& doc = view.Document();
  // The four items are "Licence", "You ", "may" and " use it.", because a change of colour starts
  // a new item. Item 0 is therefore the title and item 2 the coloured word.
  ASSERT_EQ(doc.ItemCount(), 4);
  const TFontInfo& title = view.Style()->TextStyles[doc.GetItemStyle(0)];
  EXPECT_EQ(title.Style, unsigned{fsBold});
  // RTF gives font sizes in half points, so \fs32 is 16 points.
  EXPECT_EQ(title.Size, 16);
  EXPECT_EQ(view.Style()->ParaStyles[doc.GetItemPara(0)].Alignment, rvaCenter);
  // Red stands in the lowest byte of the colour: \red192 is 0xC0, which gives 0x0000C0.
  EXPECT_EQ(view.Style()->TextStyles[doc.GetItemStyle(2)].Color, 0x0000C0);
  EXPECT_EQ(view.toPlainText(), "Licence\nYou may use it.");

  // A damaged file is not shown as an empty page (nor as a licence the user could accept unread).
  test::writeBinaryFile(file, "{\\rtf1 Licence {\\b cut short");
  // Both the document's group and the bold group inside it are still open where the file ends. The
  // same view showed a good licence just before, and the message has to replace that text.
  view.showLicence(program, "ENU");
  EXPECT_EQ(view.toPlainText().toStdU16String(), u"License file \"" + file.u16string() + u"\" could not be read.");
}

TEST(LicenceView, HtmlShowsWithoutFetchingOrFollowingAnything) {
  test::TestSandbox sandbox;
  const fs::path program = sandbox.root();
  fs::create_directories(program / "licenses");
  test::writeBinaryFile(
      program / "licenses" / "VendaloreLicense.EN.rtf",
      "<html><body><p>Terms <a href=\"https://example.com/more\">more</a>"
      "<img src=\"https://example.com/track.png\"><img src=\"file:///etc/passwd\"></p></body></html>");
  TLicenceView view;
  // The file keeps its .rtf name although it holds HTML, so the kind of document has to be told
  // from the content.
  view.showLicence(program, "ENU");
  // Only the beginning is compared, because the two images after the words may leave characters of
  // their own in the plain text.
  EXPECT_TRUE(view.toPlainText().startsWith("Terms more"));
  EXPECT_FALSE(view.openLinks());
  EXPECT_FALSE(view.openExternalLinks());
  // An invalid QVariant means that nothing was loaded. One address is on the network and the other
  // is a local file, and both have to be refused.
  EXPECT_FALSE(view.loadResource(QTextDocument::ImageResource, QUrl("https://example.com/track.png")).isValid());
  EXPECT_FALSE(view.loadResource(QTextDocument::ImageResource, QUrl("file:///etc/passwd")).isValid());
}

}  // namespace
}  // namespace vd
