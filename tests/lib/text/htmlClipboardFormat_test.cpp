/*
 * Checks the header of the clipboard's HTML format in both directions. Text made by the writing
 * function goes straight into the reading function, so the offsets in the header must agree with
 * the bytes after it. A second test feeds hand-made headers whose offsets are malformed, too large
 * or in the wrong order, and a third follows the source folder into relative links. The tests
 * share no state, since each builds its own text and output strings.
 */
#include "lib/text/htmlClipboardFormat.h"

#include <gtest/gtest.h>

#include <string>

namespace vd {
namespace {

// Reads the ten characters at a place as a decimal number. std::stoul takes leading zeros in its
// stride, so 0000000141 gives 141, and it throws when no digit stands there, which fails the test.
size_t field(const std::string& text, size_t at) { return std::stoul(text.substr(at, 10)); }

TEST(AddHTMLFormatClipboardHeader, MakesATextThatReadsBack) {
  struct Case {
    const char* html;
    const char* fragment;
    const char* why;
  };
  const Case cases[] = {
      {"<html><body class=x><p>Hi \xE9</p></body></html>", "<p>Hi \xE9</p>", "the BODY's content"},
      {"<HTML><b>bold</b></HTML>", "<b>bold</b>", "without BODY, the HTML element's content"},
      {"<p>just a fragment</p>", "<p>just a fragment</p>", "without either, the whole text"},
      {"</body><body>x", "x", "a closing tag in front of the start is no end"},
  };
  for (const Case& c : cases) {
    const std::string text = AddHTMLFormatClipboardHeader(c.html, "http://example.com/page.html");
    // rfind from position 0 can match only at the very front, so this is a test for a prefix. It
    // also backs the places used below: the version line has 13 characters and "StartHTML:" 10,
    // which makes 23; ten digits, a line break and "EndHTML:" then lead to 43.
    ASSERT_EQ(text.rfind("Version:1.0\r\nStartHTML:", 0), 0u);
    // The four numbers stand at fixed places of the header.
    const size_t startHTML = field(text, 23);
    const size_t endHTML = field(text, 43);
    const size_t startFragment = field(text, 69);
    const size_t endFragment = field(text, 93);
    EXPECT_EQ(text.substr(startFragment, endFragment - startFragment), c.fragment) << c.why;
    EXPECT_EQ(endHTML, text.size());
    EXPECT_EQ(text.substr(startFragment - 20, 20), "<!--StartFragment-->");
    EXPECT_EQ(text.substr(endFragment, 18), "<!--EndFragment-->");

    std::string folder;
    std::string html;
    EXPECT_TRUE(PrepareHTMLFormatClipboardHeader(text, folder, html)) << c.why;
    EXPECT_EQ(html, text.substr(startHTML)) << c.why;
    EXPECT_EQ(folder, "http://example.com/");
  }
  // Traced by hand: the header takes 141 bytes, the HTML tag 6 and the start marker 20, so the
  // fragment starts at 167. Its 8 bytes end at 175, and the end marker with the closing tag adds
  // 25, which gives 200.
  EXPECT_EQ(AddHTMLFormatClipboardHeader("<p>x</p>"),
            "Version:1.0\r\nStartHTML:0000000141\r\nEndHTML:0000000200\r\nStartFragment:0000000167\r\n"
            "EndFragment:0000000175\r\nSourceURL:unsaved://Vendalore.html\r\n"
            "<HTML><!--StartFragment--><p>x</p><!--EndFragment--></HTML>");
  EXPECT_EQ(AddHTMLFormatClipboardHeader(""), "");
}

TEST(PrepareHTMLFormatClipboardHeader, ChecksEveryOffsetBeforeUse) {
  const std::string body = "<p>one</p>";
  const std::string source = "SourceURL:file:///home/u/docs/page.html\r\n";
  struct Case {
    std::string header;
    std::string expected;
    bool usable;
    const char* why;
  };
  // The body starts right after the header, whose length is the same in every case (padded with spaces).
  const auto make = [&](std::string fields) {
    // resize also cuts, so the fields of a case must stay within 80 characters or their offsets
    // would be lost.
    fields.resize(80, ' ');
    return "Version:0.9\r\n" + fields + "\r\n" + source;
  };
  // The header is 13 + 80 + 2 + 41 = 136 bytes long, and the ten bytes of the body end at 146.
  const size_t start = make("").size();
  const std::string s = std::to_string(start);
  const std::string e = std::to_string(start + body.size());
  // In the fragment case, 139 is the first letter of "one". The start moves on to 142, where the
  // closing tag begins, and the end at 145 leaves out that tag's last character.
  const Case cases[] = {
      {make("StartHTML:" + s + "\r\nEndHTML:" + e), body, true, "both offsets"},
      {make("StartFragment:" + std::to_string(start + 3) + "\r\nEndFragment:" + std::to_string(start + 9)), "</p",
       true, "fragment offsets, the start moved on to the next \"<\""},
      {make("StartHTML:-1\r\nEndHTML:-1"), body, false, "negative offsets are refused"},
      {make("StartHTML:12x4\r\nEndHTML:" + e), body, false, "digits only"},
      {make("StartHTML:99999999999999999999999\r\nEndHTML:" + e), body, false, "an overflow is refused"},
      {make("StartHTML:" + s + "\r\nEndHTML:999999"), body, false, "an end beyond the text is refused"},
      {make("StartHTML:" + e + "\r\nEndHTML:" + s), "", false, "an end before the start is refused"},
      {make("EndHTML:" + e), body, true, "no start: the first \"<\""},
  };
  for (const Case& c : cases) {
    const std::string text = c.header + body;
    std::string folder;
    std::string html;
    // A refused header still yields the source folder, and the body as well unless the end lies
    // before the start.
    EXPECT_EQ(PrepareHTMLFormatClipboardHeader(text, folder, html), c.usable) << c.why;
    EXPECT_EQ(html, c.expected) << c.why;
    EXPECT_EQ(folder, "/home/u/docs/") << c.why;
  }
  // The old value shows that a text without a header clears the folder instead of leaving it as it
  // was.
  std::string folder = "old";
  std::string html;
  EXPECT_TRUE(PrepareHTMLFormatClipboardHeader("<b>not a clipboard header</b>", folder, html));
  EXPECT_EQ(html, "<b>not a clipboard header</b>");
  EXPECT_EQ(folder, "");
}

TEST(PrepareHTMLFormatClipboardHeader, PutsTheSourceFolderInFrontOfRelativeLinks) {
  const std::string text = AddHTMLFormatClipboardHeader(
      "<a href=\"pic.html\">1</a><A HREF=http://x/>2</a><a href=\"#top\">3</a><a name=n>4</a>"
      "<a\r\nhref= 'sub/p.html'>5</a>",
      "C:\\Docs\\page.htm");
  std::string html;
  PrepareHTMLFormatClipboardHeader(text, true, html);
  EXPECT_EQ(html,
            "<HTML><!--StartFragment--><a href=\"C:\\Docs\\pic.html\">1</a><A HREF=http://x/>2</a>"
            "<a href=\"#top\">3</a><a name=n>4</a><a\r\nhref= 'C:\\Docs\\sub/p.html'>5</a>"
            "<!--EndFragment--></HTML>");
  PrepareHTMLFormatClipboardHeader(text, false, html);
  EXPECT_NE(html.find("<a href=\"pic.html\">"), std::string::npos);
}

}  // namespace
}  // namespace vd
