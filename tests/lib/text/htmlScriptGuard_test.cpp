/*
 * Pins down how script is taken out of HTML text: which attribute values count as javascript:
 * addresses, which attribute names count as handlers, and what RemoveHTMLScripts leaves of a page.
 * The tables hold narrow strings that W turns into UTF-16 for the call, and U turns the cleaned
 * page back for comparing. The later tests go beyond ordinary markup. They feed very long text in
 * which tags open inside tags, and text where one removal joins the pieces of a new script. No
 * state is shared between the tests.
 */
#include "lib/text/htmlScriptGuard.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/CodePage.h"
#include "tests/lib/text/TextTestData.h"

namespace vd {
namespace {

using test::U;
using test::W;

TEST(IsJavaScriptURL, SeesTheSchemeThroughCaseSpacesAndReferences) {
  struct Case {
    const char* value;
    bool expected;
  };
  // The value is judged as a browser would see it, with references decoded, control characters and
  // line breaks dropped and case ignored. In "java&#9script:x" the number ends at the "s" although
  // no semicolon follows, which leaves a tab that does not split the scheme. The false rows show
  // that the scheme must come first and that its colon must follow "javascript" directly.
  const Case cases[] = {
      {"javascript:alert(1)", true},
      {"  JaVaScRiPt:x", true},
      {"java&#x09;script:x", true},
      {"java&#9script:x", true},
      {"jav&#x61;script:x", true},
      {"&#106;avascript&#58;x", true},
      {"javascript&colon;x", true},
      {"java&Tab;script&colon;x", true},
      {"java&NewLine;script:x", true},
      {"\x01\x02 javascript:x", true},
      {"java\r\nscript:x", true},
      {"javascript", false},
      {"javascripts:x", false},
      {"http://example.com/javascript:x", false},
      {"a javascript: b", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsJavaScriptURL(W(c.value)), c.expected) << c.value;
  EXPECT_TRUE(IsJavaScriptURL(std::u16string(10000, u' ') + u"javascript:x")) << "any amount of leading blanks";
}

TEST(IsScriptHandlerAttributeName, AnyOnName) {
  EXPECT_TRUE(IsScriptHandlerAttributeName(u"onclick"));
  EXPECT_TRUE(IsScriptHandlerAttributeName(u"ONERROR"));
  EXPECT_TRUE(IsScriptHandlerAttributeName(u"onanimationstart"));
  // "on" alone is too short: at least one character must follow it. The last check shows that the
  // match starts at the first character, so a stray quote in front of the name stops it.
  EXPECT_FALSE(IsScriptHandlerAttributeName(u"on"));
  EXPECT_FALSE(IsScriptHandlerAttributeName(u"content"));
  EXPECT_FALSE(IsScriptHandlerAttributeName(u"\"onclick"));
}

TEST(RemoveHTMLScripts, ReadsTheTextAsABrowserDoes) {
  struct Case {
    const char* html;
    const char* expected;
    const char* why;
  };
  // Expected strings keep the untouched parts exactly as written, including quotes and letter
  // case. The row with "<<script>" needs more than one reading: cutting the inner element out of
  // "<<script>x</script>script>alert(1)</script>" leaves "<script>alert(1)</script>", which is
  // then removed too, so the result is empty.
  const Case cases[] = {
      {"<p title=\"onclick=x\">on load</p>", "<p title=\"onclick=x\">on load</p>", "nothing to remove: unchanged"},
      {"<img src=x onerror=alert(1)>", "<img src=x>", "a handler goes"},
      {"<img src=x onerror=alert(1)/>", "<img src=x>", "an unquoted value takes the slash"},
      {"<img src=x onerror='a>b' alt=y>", "<img src=x alt=y>", "a quoted value may hold \">\""},
      {"<img src=\"x\"onerror=alert(1)>", "<img src=\"x\">", "a name right after a quoted value"},
      {"<img/onerror=alert(1)>", "<img>", "a slash separates attributes"},
      {"<a href=javascript:x>l</a>", "<a>l</a>", "an unquoted javascript: address"},
      {"<a href=\"javascript:x\"/>", "<a/>", "the tag keeps its self-closing slash"},
      {"a<script>x</script>b", "ab", "a script element goes"},
      {"a<SCRIPT src=x>b", "a", "an unclosed script runs to the end"},
      {"a<script>x</scriptx>y</script >b", "ab", "only a real end tag ends it"},
      {"<!--<img src=x onerror=1>-->", "<!--<img src=x>-->",
       "markup in a comment is cleaned too, for a browser that reads the comment otherwise"},
      {"<!--><img src=x onerror=1>", "<!--><img src=x>", "\"<!-->\" is a whole comment"},
      {"<!---><img src=x onerror=1>", "<!---><img src=x>", "so is \"<!--->\""},
      {"<!-- a --!><img src=x onerror=1>", "<!-- a --!><img src=x>", "\"--!>\" ends a comment"},
      {"<! x><img onerror=1>", "<! x><img>", "a bogus comment ends at \">\""},
      {"<textarea><a title=\"</textarea><img src=x onerror=1>\">",
       "<textarea><a title=\"</textarea><img src=x>\">", "a TEXTAREA ends at its end tag"},
      {"<textarea><img src=x onerror=1></textarea>", "<textarea><img src=x></textarea>",
       "text elements are checked as markup too"},
      {"<svg><style><a title=\"</style><img src=x onerror=1>\"></a></style></svg>",
       "<svg><style><a title=\"</style><img src=x>\"></a></style></svg>",
       "markup inside a value is cleaned too"},
      {"<a title=\"<script>x\">y</a>", "<a title=\"x\">y</a>", "a SCRIPT start tag goes wherever it stands"},
      {"<svg><foreignObject><style><a title=\"</style><img src=x onerror=1>\">",
       "<svg><foreignObject><style><a title=\"</style><img src=x>\">", "an integration point is HTML again"},
      {"<<script>x</script>script>alert(1)</script>", "", "new markup made by a removal is read again"},
      {"<iframe srcdoc=\"&lt;img src=x onerror=alert(1)&gt;ok\"></iframe>",
       "<iframe srcdoc=\"&lt;img src=x&gt;ok\"></iframe>", "a srcdoc document is cleaned the same way"},
      {"<a b=\"c\" onclick=\"d\" e>", "<a b=\"c\" e>", "other attributes stay as written"},
  };
  for (const Case& c : cases) EXPECT_EQ(U(RemoveHTMLScripts(W(c.html))), c.expected) << c.why;
}

TEST(RemoveHTMLScripts, ShowsTextBuiltToBeReadOverAndOverAsText) {
  // Every "<" starts a tag whose unquoted value runs to the end of the text.
  std::u16string html;
  for (int i = 0; i < 20000; ++i) html += u"<a=a/";
  // The piece has 5 characters and grows to 8 when its "<" is written as "&lt;", so 100,000
  // characters come back as 160,000. The text is kept in readable form and nothing in it can open
  // a tag any more.
  const std::u16string out = RemoveHTMLScripts(html);
  EXPECT_EQ(out.find(u'<'), std::u16string::npos);
  EXPECT_EQ(out.size(), html.size() + 20000 * 3) << "every \"<\" became \"&lt;\"";
}

// A "<" inside a tag that starts a tag reading on as the outer one (at once or after a few characters) costs
// no new reading: such text comes back as it is, however long, and a SCRIPT start tag in it still goes.
TEST(RemoveHTMLScripts, TagsInsideTagsAreReadOnce) {
  struct Case {
    std::u16string block;
    size_t size;
  };
  const Case cases[] = {
      {u"<a ", 600000},      // the outer tag's attributes are "<a", each one a tag's start
      {u"<a<", 200000},      // one long name
      {u"<a x='", 200000},   // values that pair the quotes the other way for every second "<"
      {u"<a =' ", 200000},   // readings that meet the outer one after one attribute
      {u"<a =\"=' ", 200000},
  };
  for (const Case& c : cases) {
    std::u16string html;
    while (html.size() < c.size) html += c.block;
    // Comparing inside EXPECT_TRUE keeps a failure readable: it prints the repeated block, not two
    // strings of up to 600,000 characters.
    EXPECT_TRUE(RemoveHTMLScripts(html) == html) << U(c.block);
  }
  std::u16string html;
  for (int i = 0; i < 50000; ++i) html += u"<a ";
  // The text holds no ">", so the SCRIPT start tag in the middle is never closed and takes the
  // copies behind it along. What remains is the first half, 150,000 characters, unchanged.
  const std::u16string withScript = html + u"<script " + html;
  EXPECT_EQ(RemoveHTMLScripts(withScript), html);
}

TEST(RemoveHTMLScripts, NeverLeavesWhatItWouldRemove) {
  // In these strings a complete script element splits a word that matters. Removing it from
  // "o<script></script>nerror=" builds "onerror=", so one pass over the text would leave a new
  // handler behind.
  const char* tricky[] = {
      "<scr<script>x</script>ipt>alert(1)</script>",
      "<<<script></script>script></script>script>alert(1)</script>",
      "<img src=x o<script></script>nerror=alert(1)>",
      "<a href=\"java<script></script>script:x\">",
  };
  for (const char* html : tricky) {
    const std::u16string once = RemoveHTMLScripts(W(html));
    // The second call must find nothing to do. This holds the result to a fixed point without
    // saying what the cleaned text looks like, so the exact output is left to the table above.
    EXPECT_EQ(RemoveHTMLScripts(once), once) << html;
  }
}

}  // namespace
}  // namespace vd
