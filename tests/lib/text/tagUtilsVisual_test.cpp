/*
 * Covers two directions of work on HTML: building a page from plain text, and passing an existing
 * page through THTMLPreProcessor. The preprocessor copies a page as written until an option gives
 * it a reason to change something: a target charset, an image callback, a white list for objects
 * or the removal of scripts. A start tag that it writes anew has its name in capitals and its
 * values in double quotes, so the expected strings also tell which tags were rebuilt. Options stay
 * set on the object for later Process calls, while what a page declares, such as its BASE, ends
 * with that page.
 */
#include "lib/text/tagUtilsVisual.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "lib/common/vdHtmlCoding.h"
#include "platform/CodePage.h"
#include "tests/lib/text/TextTestData.h"
#include "tests/support/TestSandbox.h"

namespace vd {
namespace {

using test::U;
using test::W;

// ---- Text to HTML -----------------------------------------------------------------------------------------

struct ConvertCase {
  // Text and expected page are UTF-8. W decodes the text before the call, so "\xD7\xA9" is one
  // Hebrew letter and comes out as "&#1513;".
  const char* text;
  int alignment;
  bool rightToLeft;
  const char* expected;
  const char* why;
};

TEST(ConvertTextToHTMLW, WritesOneDivisionPerLineInItsOwnDirection) {
  // A plain left alignment writes no style at all, but together with right to left it is written
  // out, since the direction would otherwise move the text to the other side. The direction on a
  // line's division comes from its text alone: "123 \xD7\x90" opens right to left because digits
  // decide nothing and the first letter is Hebrew.
  const ConvertCase cases[] = {
      {"", vdAlignLeft, false, "<html><body style=\"\"></body></html>", "an empty text has no line division"},
      {"Hello\r\n", vdAlignLeft, false, "<html><body style=\"\"><div dir=\"ltr\">Hello</div></body></html>",
       "the empty rest after the last break writes nothing"},
      {"a\r\n\r\nb", vdAlignLeft, false,
       "<html><body style=\"\"><div dir=\"ltr\">a</div><div dir=\"ltr\"><br></div><div dir=\"ltr\">b</div>"
       "</body></html>",
       "an empty line in the middle is a BR division"},
      {"a\nb\rc\u2028d", vdAlignLeft, false,
       "<html><body style=\"\"><div dir=\"ltr\">a</div><div dir=\"ltr\">b</div><div dir=\"ltr\">c</div>"
       "<div dir=\"ltr\">d</div></body></html>",
       "every kind of line break cuts a line"},
      {"\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D \xD7\xA2\xD7\x95\xD7\x9C\xD7\x9D\r\nHello world\r\n123 \xD7\x90", vdAlignLeft,
       false,
       "<html><body style=\"\"><div dir=\"rtl\">&#1513;&#1500;&#1493;&#1501; &#1506;&#1493;&#1500;&#1501;</div>"
       "<div dir=\"ltr\">Hello world</div><div dir=\"rtl\">123 &#1488;</div></body></html>",
       "Hebrew and Latin lines each take the direction of their first strong character"},
      {"x", vdAlignRight, false,
       "<html><body style=\"text-align:right;\"><div style=\"text-align:right;\" dir=\"ltr\">x</div></body></html>",
       "an alignment styles the body and every line"},
      {"Latin", vdAlignLeft, true,
       "<html><body style=\"text-align:left;direction:rtl;\">"
       "<div style=\"text-align:left;direction:rtl;\" dir=\"ltr\">Latin</div></body></html>",
       "right to left writes the left alignment and the direction; a Latin line still opens left to right"},
      {"a  b", vdAlignLeft, false, "<html><body style=\"\"><div dir=\"ltr\">a&nbsp; b</div></body></html>",
       "two spaces: a non-breaking one and a plain one"},
      {"   a", vdAlignLeft, false,
       "<html><body style=\"\"><div dir=\"ltr\">&nbsp;&nbsp;&nbsp;a</div></body></html>",
       "leading spaces are all non-breaking"},
      {"<b> & \"q\"", vdAlignLeft, false,
       "<html><body style=\"\"><div dir=\"ltr\">&lt;b&gt; &amp; &quot;q&quot;</div></body></html>",
       "the text is encoded, never read as markup"},
  };
  for (const ConvertCase& c : cases) {
    // The empty and null arguments switch off the header, the line prefix, the font and the
    // wrapping, which the next test turns on one after another.
    EXPECT_EQ(U(ConvertTextToHTMLW(W(c.text), u"", u"", nullptr, 0, c.alignment, c.rightToLeft)), c.expected)
        << c.why;
  }
}

TEST(ConvertTextToHTMLW, LinksFontHeaderAndPrefix) {
  const std::string link = U(ConvertTextToHTMLW(u"see http://example.com/x now", u"", u"", nullptr, 0, 0, false));
  EXPECT_NE(link.find("<a HREF=\"http://example.com/x\">http://example.com/x</a>"), std::string::npos) << link;

  // Name and size are set here. The colour, weight, style and decoration in the expected string
  // come from the defaults of TCssFont.
  TCssFont font;
  font.name = u"Arial";
  font.size = 12;
  const std::string styled = U(ConvertTextToHTMLW(u"x", u"", u"", &font, 0, vdAlignCenter, false));
  // Searching backwards from position 0 can match at the very start only, so this tests for a
  // prefix.
  EXPECT_EQ(styled.rfind("<html><body style=\"font-family:Arial;color:#000000;font-size:12pt;font-weight:normal;"
                         "font-style:normal;text-decoration:none;text-align:center;\">",
                         0),
            0u)
      << styled;

  // Header and prefix are markup and go in as given: "&gt;" does not become "&amp;gt;". The prefix
  // has a left-to-right span of its own, so the direction of the line cannot turn it around.
  EXPECT_EQ(U(ConvertTextToHTMLW(u"x", u"<b>Head</b>", u"&gt;", nullptr, 0, vdAlignLeft, false)),
            "<html><body style=\"\"><div><b>Head</b></div><div dir=\"ltr\"><span dir=ltr>&gt;</span>x</div>"
            "</body></html>");
  EXPECT_EQ(U(ConvertTextToHTMLW(u"", u"<div>Head</div>", u"", nullptr, 0, vdAlignRight, false)),
            "<html><body style=\"text-align:right;\"><div>Head</div></body></html>")
      << "a header that has its own division is not enclosed";

  // A width of 5 leaves room for one of the 4-letter words on a line.
  const std::string wrapped = U(ConvertTextToHTMLW(u"aaaa bbbb cccc", u"", u"", nullptr, 5, vdAlignLeft, false));
  // The opening "<html><body style=\"\">" has 21 characters, so the first line must start right
  // after it. The search stops at the letters and leaves open whether the blank at the break is
  // kept.
  EXPECT_EQ(wrapped.find("<div dir=\"ltr\">aaaa"), 21u) << wrapped;
  EXPECT_NE(wrapped.find("<div dir=\"ltr\">bbbb"), std::string::npos) << "wrapped lines become divisions";
}

TEST(FastFindWideCRLF, FindsEitherPairFromTheStart) {
  struct Case {
    std::u16string_view text;
    int64_t start;
    int64_t expected;
  };
  // Positions count from 1, and 0 means that no pair was found. A start below 1 acts like 1.
  // Starting at 4 in "ab\r\ncd" misses the pair because its first half stands at 3, and "a\rb\nc"
  // has both characters but not side by side.
  const Case cases[] = {
      {u"ab\r\ncd", 1, 3}, {u"ab\n\rcd", 1, 3}, {u"ab\r\ncd", 3, 3}, {u"ab\r\ncd", 4, 0},
      {u"ab\r\ncd", -5, 3}, {u"abcd", 1, 0},    {u"\r\n", 1, 1},     {u"\r\n", 2, 0},
      {u"a\rb\nc", 1, 0},  {u"", 1, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FastFindWideCRLF(c.text, c.start), c.expected) << U(c.text) << " from " << c.start;
  }
}

// ---- HTML pre-processor -----------------------------------------------------------------------------------

std::string process(THTMLPreProcessor& pre, std::string_view html) { return U(pre.Process(W(html))); }

// With no option set, markup that other tests see removed must survive here, such as scripts,
// click handlers and form actions. Single quotes and letter case must stay as well, which proves
// that the tags were copied and not written anew.
TEST(THTMLPreProcessor, CopiesThroughWhatItDoesNotRewrite) {
  THTMLPreProcessor pre;
  const char* unchanged[] = {
      "plain text without any tag",
      "<p class=x>Text &amp; more</p><!-- a comment --><br/>",
      "<IMG SRC='http://example.com/a.png' alt=\"x\">",
      "<script>var a = 1;</script><button onclick=\"go()\">Go</button><form action=\"/send\"></form>",
      "<object data=x></object>",
      "<!--[if IE]><p>old</p><![endif]-->",
  };
  for (const char* html : unchanged) EXPECT_EQ(process(pre, html), html);
  EXPECT_EQ(process(pre, ""), "");
}

TEST(THTMLPreProcessor, RealPagesComeOutUnchanged) {
  const std::filesystem::path folder = test::textTestData("htmlReader");
  // The counters keep the test from passing on nothing. An empty folder would skip the loop body,
  // and a renamed file would silently drop its script check.
  int pages = 0;
  int scriptless = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.path().extension() != ".html") continue;
    const std::u16string page = W(test::readTestFile(entry.path()));
    // A new preprocessor for each page, because RemoveScripts is switched on further down and
    // would still be on for the next page.
    THTMLPreProcessor pre;
    const std::u16string out = pre.Process(page);
    // On failure the message gives the offset of the first difference instead of two whole pages.
    // The four-iterator form of std::mismatch stops at the end of the shorter text, so a cut-off
    // page is handled too.
    EXPECT_TRUE(out == page) << entry.path() << ": first difference at "
                             << std::mismatch(out.begin(), out.end(), page.begin(), page.end()).first - out.begin();
    // These pages hold no script, handler or javascript: address.
    const std::string name = entry.path().stem().string();
    if (name == "expat-reference" || name == "fpc-faq" || name == "zlib-how") {
      pre.RemoveScripts = true;
      EXPECT_TRUE(pre.Process(page) == page) << entry.path() << " has no script, yet changed";
      ++scriptless;
    }
    ++pages;
  }
  EXPECT_GE(pages, 5);
  EXPECT_EQ(scriptless, 3);
}

TEST(THTMLPreProcessor, RewritesTheMetaContentType) {
  THTMLPreProcessor pre;
  const std::string page =
      "<head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\" id=m><title>T</title>";
  EXPECT_EQ(process(pre, page), page) << "no target charset: unchanged";
  // From here on a content type META is rebuilt. The name goes into capitals, the charset is
  // replaced, and the unrelated id is carried over and gains quotes. A META without http-equiv
  // stays as it was, even with the charset set.
  pre.SetCharsetUCS2();
  EXPECT_EQ(process(pre, page),
            "<head><META http-equiv=\"content-type\" content=\"text/html; charset=UCS2\" id=\"m\"><title>T</title>")
      << "the keyword is written as the vocabulary has it";
  EXPECT_EQ(process(pre, "<meta name=x content=y>"), "<meta name=x content=y>");
}

TEST(THTMLPreProcessor, OffersPlainImageNamesToItsOwner) {
  test::TestSandbox sandbox;
  const std::filesystem::path existing = sandbox.root() / "pic.png";
  { std::ofstream(existing) << "png"; }
  std::vector<std::string> asked;
  THTMLPreProcessor pre;
  // The callback may name a file to use instead. Where it returns true and leaves fileName empty,
  // the tag is copied unchanged.
  pre.OnLoadImage = [&](TObject* sender, const std::string& location, std::unique_ptr<TvdGraphic>&,
                        std::u16string& fileName) {
    EXPECT_EQ(sender, &pre);
    asked.push_back(location);
    if (location == "local.png") fileName = W(existing.string());
    if (location == "missing.png") fileName = u"elsewhere.png";
    return true;
  };
  struct Case {
    const char* html;
    const char* expected;
    std::vector<std::string> asked;
  };
  // The table below keeps a pointer into this string, so the string has to outlive it.
  const std::string localOut = "<IMG src=\"file://" + existing.string() + "\">";
  // The owner is asked for the bare name: "pics/a%20b.png" arrives as "a b.png", without its
  // folder and with the escape decoded. Full web addresses are not offered, and neither is the
  // source of an IFRAME. After a BASE, "pics/e.png" belongs to the web address and is skipped,
  // while "f.png" without a folder is still offered.
  const Case cases[] = {
      {"<img src=\"pics/a%20b.png\">", "<img src=\"pics/a%20b.png\">", {"a b.png"}},
      {"<img src=\"fakeurl:c.png\">", "<img src=\"fakeurl:c.png\">", {"c.png"}},
      {"<img src=\"http://example.com/d.png\">", "<img src=\"http://example.com/d.png\">", {}},
      {"<base href=\"http://example.com/\"><img src=\"pics/e.png\"><img src=f.png>",
       "<base href=\"http://example.com/\"><img src=\"pics/e.png\"><img src=f.png>", {"f.png"}},
      {"<img src=local.png>", localOut.c_str(), {"local.png"}},
      {"<td background='missing.png'>", "<TD background=\"elsewhere.png\">", {"missing.png"}},
      {"<iframe src=g.png></iframe>", "<iframe src=g.png></iframe>", {}},
  };
  for (const Case& c : cases) {
    asked.clear();
    EXPECT_EQ(process(pre, c.html), c.expected) << c.html;
    EXPECT_EQ(asked, c.asked) << c.html;
  }

  asked.clear();
  process(pre, "<base href=x>");
  // With a BASE in force a name in a folder is not offered, as the table shows. Being asked for
  // "h.png" therefore proves that the BASE from the call before is gone.
  process(pre, "<img src=\"pics/h.png\">");
  EXPECT_EQ(asked, std::vector<std::string>{"h.png"}) << "a BASE of an earlier page counts no more";

  pre.OnLoadImage = [](TObject*, const std::string&, std::unique_ptr<TvdGraphic>&, std::u16string&) -> bool {
    throw std::runtime_error("no pictures today");
  };
  EXPECT_THROW(pre.Process(u"<img src=a.png>"), std::runtime_error) << "the owner's failure reaches the caller";
  // The exception left Process in the middle of a page. This call shows that the object can still
  // be used and brings nothing over from the broken page.
  EXPECT_EQ(process(pre, "<p>again</p>"), "<p>again</p>") << "the next page starts afresh";
}

TEST(THTMLPreProcessor, KeepsOnlyObjectsOnTheWhiteList) {
  THTMLPreProcessor pre;
  const std::vector<std::u16string> list = {u"youtube.com"};
  // The list is handed over by address, so it is declared outside the calls that use it and lives
  // to the end of the test.
  pre.SetActiveXWhiteList(&list);
  struct Case {
    const char* html;
    const char* expected;
    const char* why;
  };
  const Case cases[] = {
      {"a<object><param name=movie value=\"http://www.youtube.com/v/1\"></object>b",
       "a<object><param name=movie value=\"http://www.youtube.com/v/1\"></object>b", "a listed address stays"},
      {"a<object><param name=movie value=\"http://evil.example/x\"><p>fallback</p></object>b", "ab",
       "an unlisted block goes with all its content"},
      {"a<object id=o><p>no address</p></object>b", "a<object id=o><p>no address</p></object>b",
       "an object without EMBED or PARAM stays"},
      {"a<object><object><embed src=\"http://www.youtube.com/v/2\"></object>mid</object>b",
       "a<object><object><embed src=\"http://www.youtube.com/v/2\"></object>mid</object>b",
       "the end of an inner object does not end the outer block"},
      {"a<object><object></object><embed src=\"http://evil.example/\">mid</object>b", "ab",
       "a bad address after an inner object still drops the outer block"},
      {"keep me<embed src=\"http://evil.example/\">and me", "keep meand me",
       "an unlisted EMBED outside an object goes alone; the text before it stays"},
      {"x<embed src=\"http://www.youtube.com/v/3\">y", "x<embed src=\"http://www.youtube.com/v/3\">y",
       "a listed EMBED outside an object stays"},
      {"a<object><param value=\"http://evil.example/\">open", "a", "an unclosed unlisted block goes"},
  };
  for (const Case& c : cases) EXPECT_EQ(process(pre, c.html), c.expected) << c.why;
  // The table's last page ended inside an unclosed block that was dropped. The "a" and "b" in the
  // next result show that this state does not reach the following page. The address used here was
  // accepted while the list was set.
  pre.SetActiveXWhiteList(nullptr);
  EXPECT_EQ(process(pre, "a<object><param value=\"http://www.youtube.com/v/1\"></object>b"), "ab")
      << "without a white list nothing is listed";
}

TEST(THTMLPreProcessor, RemovesScriptsWhenAsked) {
  THTMLPreProcessor pre;
  // This is the one option set here, so the capitals in the expected strings mark the tags that
  // were rebuilt because an attribute was dropped.
  pre.RemoveScripts = true;
  struct Case {
    const char* html;
    const char* expected;
    const char* why;
  };
  // End tags are copied, hence "<BUTTON id=\"b\">Go</button>". The "<img src=x>" rows keep their
  // small letters: the handler is cut out there without the tag being written anew. A form loses
  // its action even when it is an ordinary path. In the unknown tag the ASCII letters alone are
  // raised and the accented ones stay small, so the name is not damaged.
  const Case cases[] = {
      {"before<script>alert(1)</script>after", "beforeafter", "a SCRIPT element goes, the text around stays"},
      {"<button onclick=\"go()\" id=b>Go</button>", "<BUTTON id=\"b\">Go</button>", "the click handler goes"},
      {"<form action=\"/send\" method=post>", "<FORM method=\"post\">", "a form loses its action"},
      {"<div OnMouseOver=\"x()\">d</div>", "<DIV>d</div>", "every on... handler on every tag goes"},
      {"<a href=\"  JaVaScRiPt:alert(1)\" title=t>l</a>", "<A title=\"t\">l</a>", "javascript: in any case"},
      {"<a href=\"java&#x09;script:alert(1)\">l</a>", "<A>l</a>", "javascript: split by a reference"},
      {"<a href=\"javascript&colon;alert(1)\">l</a>", "<A>l</a>", "the colon as a named reference"},
      {"<img/onerror=alert(1) src=x>", "<img src=x>", "a handler that our reader passes over"},
      {"<!--> <img src=x onerror=alert(1)> -->", "<!--> <img src=x> -->", "a comment that browsers end at once"},
      {"<style><!--</style><img src=x onerror=alert(1)>--></style>", "<style><!--</style><img src=x>--></style>",
       "a STYLE block ends at its first end tag in a browser"},
      {"<<script>x</script>script>alert(1)</script>", "", "a removal that builds new markup is read again"},
      {"<script>// it's</script><p>kept</p><script>x='y'</script>end", "<p>kept</p>end",
       "a quote inside a script does not carry the element past its end tag"},
      {"<x-\xC3\xA9l\xC3\xA9ment onclick=x>t</x-\xC3\xA9l\xC3\xA9ment>",
       "<X-\xC3\xA9L\xC3\xA9MENT>t</x-\xC3\xA9l\xC3\xA9ment>", "an unknown tag keeps its name"},
      {"<a href=\"http://example.com/\" onclick=x>ok</a>", "<A href=\"http://example.com/\">ok</a>", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(process(pre, c.html), c.expected) << c.why;
}

}  // namespace
}  // namespace vd
