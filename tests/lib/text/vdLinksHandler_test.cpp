/*
 * Checks how links are found in UTF-16 text, how a link then runs through the chains of open, edit
 * and paint handlers, and how a help link is split into topic and anchor. The scanner tests pass a
 * pointer that the search moves onto the link it found, and read length, display text and target
 * from output parameters. The handler tests register plain functions that report through
 * namespace-level variables, which the fixture resets before each test. Registrations outlast a
 * single test, so a test removes its open handlers again and switches its edit and paint handlers
 * off.
 */
#include "lib/text/vdLinksHandler.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "platform/ShellOpen.h"

namespace vd {
namespace {

// One row of the table: the input and what FindLinkEx has to report for it. The expected length is
// not stored, it is taken from the size of link.
struct LinkCase {
  const char* why;
  std::u16string text;
  std::u16string link;  // the found text; empty when no link is expected
  size_t at;            // where it starts
  // Readable form of the link: a missing scheme is added, and percent escapes that form UTF-8 are
  // decoded.
  std::u16string display;
  // The address to open, as a narrow string: characters outside ASCII appear as percent-encoded
  // UTF-8, for example U+00E9 as %C3%A9.
  std::string target;
};

// The text is copied into a buffer of its own, so reading before the start or after the NUL is caught by
// the address sanitizer.
struct Scan {
  // The start values are ones no row expects for length, display and target, so an output that the
  // search forgets to set fails the comparison instead of passing by luck.
  size_t at = 0;
  int64_t length = -1;
  std::u16string display = u"stale";
  std::string target = "stale";
};

// Runs one search from the start of the text and turns the moved pointer back into an index, so
// the rows can state plain numbers.
Scan scan(const std::u16string& text) {
  std::vector<char16_t> buffer(text.begin(), text.end());
  // The search gets no length, so this NUL is the only thing that tells it where the text ends.
  buffer.push_back(u'\0');
  Scan s;
  // Taken only after the NUL was appended, because push_back may move the buffer and leave an
  // earlier pointer dangling.
  const char16_t* position = buffer.data();
  FindLinkEx(position, s.length, s.display, s.target);
  // The search has moved position by reference. The subtraction gives the index of the link, or
  // the index of the NUL when none was found.
  s.at = static_cast<size_t>(position - buffer.data());
  return s;
}

TEST(FindLink, FindsEachKindOfLink) {
  const LinkCase cases[] = {
      {"host prefix in capitals; the full stop after it is not part of the link", u"see WWW.Example.COM. ok",
       u"WWW.Example.COM", 4, u"http://WWW.Example.COM", "http://WWW.Example.COM"},
      {"ftp host prefix gets the ftp scheme", u"ftp.example.org/pub", u"ftp.example.org/pub", 0,
       u"ftp://ftp.example.org/pub", "ftp://ftp.example.org/pub"},
      {"already percent-encoded: found text is the target, readable form decoded",
       u"go to http://example.com/a%20b now", u"http://example.com/a%20b", 6, u"http://example.com/a b",
       "http://example.com/a%20b"},
      {"non-ASCII address: target is its UTF-8 percent-encoding", u"x https://example.com/caf\u00E9 y",
       u"https://example.com/caf\u00E9", 2, u"https://example.com/caf\u00E9",
       "https://example.com/caf%C3%A9"},
      {"Cyrillic host", u"http://\u043F\u0440\u0438\u043C\u0435\u0440.\u0440\u0444/",
       u"http://\u043F\u0440\u0438\u043C\u0435\u0440.\u0440\u0444/", 0,
       u"http://\u043F\u0440\u0438\u043C\u0435\u0440.\u0440\u0444/",
       "http://%D0%BF%D1%80%D0%B8%D0%BC%D0%B5%D1%80.%D1%80%D1%84/"},
      {"a percent sign that does not decode to UTF-8 is itself encoded", u"http://x.org/%FF",
       u"http://x.org/%FF", 0, u"http://x.org/%FF", "http://x.org/%25FF"},
      {"scheme in capitals", u"HTTP://X.ORG/", u"HTTP://X.ORG/", 0, u"HTTP://X.ORG/", "HTTP://X.ORG/"},
      {"query with parameters; trailing full stop dropped", u"at www.example.com/p?q=1&r=2.",
       u"www.example.com/p?q=1&r=2", 3, u"http://www.example.com/p?q=1&r=2",
       "http://www.example.com/p?q=1&r=2"},
      {"trailing colon dropped", u"see http://x.org: and", u"http://x.org", 4, u"http://x.org",
       "http://x.org"},
      {"angle brackets end the address", u"<http://x.org/a>", u"http://x.org/a", 1, u"http://x.org/a",
       "http://x.org/a"},
      {"double quote, semicolon and backslash end the address", u"\"http://x.org/a;b", u"http://x.org/a", 1,
       u"http://x.org/a", "http://x.org/a"},
      {"a scheme after a word's end: punctuation before it is a boundary", u"(see:http://host here",
       u"http://host", 5, u"http://host", "http://host"},
      {"a false scheme inside a word does not hide the address after it", u"Profile:http://x.org",
       u"http://x.org", 8, u"http://x.org", "http://x.org"},
      {"file address with three slashes", u"open file:///tmp/a.txt", u"file:///tmp/a.txt", 5,
       u"file:///tmp/a.txt", "file:///tmp/a.txt"},
      {"news group", u"read news:comp.lang.c++ daily", u"news:comp.lang.c++", 5, u"news:comp.lang.c++",
       "news:comp.lang.c++"},
      {"mailto is a scheme", u"mailto:someone@example.com", u"mailto:someone@example.com", 0,
       u"mailto:someone@example.com", "mailto:someone@example.com"},
      {"script scheme is found (opening it is another matter)", u"javascript:alert(1)",
       u"javascript:alert(1)", 0, u"javascript:alert(1)", "javascript:alert(1)"},
      {"view reference", u"view #AB-12 here", u"#AB-12", 5, u"#AB-12", "internal:vendalore:view:AB-12"},
      {"shortest view reference", u"#A-B", u"#A-B", 0, u"#A-B", "internal:vendalore:view:A-B"},
      {"longest view reference, with a colon", u"#AB:123-56.", u"#AB:123-56", 0, u"#AB:123-56",
       "internal:vendalore:view:AB:123-56"},
      {"view reference too long: the scan goes on behind the #", u"#AB-CDEFGHIJK then www.x.org",
       u"www.x.org", 19, u"http://www.x.org", "http://www.x.org"},
      {"e-mail address; the full stop after it is dropped", u"mail john.doe@example.com.",
       u"john.doe@example.com", 5, u"john.doe@example.com", "mailto:john.doe@example.com"},
      {"e-mail local part with its special characters", u"(a+b_c!x@ex-ample.co.uk)",
       u"a+b_c!x@ex-ample.co.uk", 1, u"a+b_c!x@ex-ample.co.uk", "mailto:a+b_c!x@ex-ample.co.uk"},
      {"e-mail wins over a host prefix in its domain: the @ comes first", u"x@www.example.com",
       u"x@www.example.com", 0, u"x@www.example.com", "mailto:x@www.example.com"},
      {"non-ASCII domain", u"a@\u00E9x.com", u"a@\u00E9x.com", 0, u"a@\u00E9x.com", "mailto:a@%C3%A9x.com"},
      {"UNC path", u"open \\\\server\\share\\file.txt end", u"\\\\server\\share\\file.txt", 5,
       u"\\\\server\\share\\file.txt", "%5C%5Cserver%5Cshare%5Cfile.txt"},
      {"first trigger wins, not first link character", u"a@b.com http://x", u"a@b.com", 0, u"a@b.com",
       "mailto:a@b.com"},
  };
  // EXPECT is used rather than ASSERT, so a failing row does not hide the later ones, and the
  // reason text names the row that failed.
  for (const auto& c : cases) {
    const Scan s = scan(c.text);
    EXPECT_EQ(s.at, c.at) << c.why;
    // The length covers the text as found, not the display form or the target. A caller needs it
    // in this form to mark the link or to step over it.
    EXPECT_EQ(s.length, static_cast<int64_t>(c.link.size())) << c.why;
    EXPECT_EQ(s.display, c.display) << c.why;
    EXPECT_EQ(s.target, c.target) << c.why;
  }
}

// These texts hold nothing that counts as a link. The search then has to run to the end, report
// length 0 and clear both strings.
TEST(FindLink, TextWithoutALinkLeavesThePositionOnItsNul) {
  const struct {
    const char* why;
    std::u16string text;
  } cases[] = {
      {"empty text", u""},
      {"plain words and sentences", u"Nothing here. Really: nothing."},
      {"view code without hyphen", u"#ABC12 end"},
      {"view code of lower-case letters", u"#ab-12"},
      {"view code too short", u"#A- x"},
      {"view code longer than 10 characters", u"#AB-12345678"},
      {"e-mail whose domain has no dot", u"user@localhost now"},
      {"e-mail whose only dot is trailing", u"user@host."},
      {"nothing before the @", u" @example.com"},
      {"single backslash", u"a\\b"},
      {"two backslashes and nothing else", u"\\\\ x"},
      {"dots and colons without a prefix", u"a.b:c.d"},
      // Schemes and host prefixes count only at the start of a word, and only with an address after them.
      {"a scheme at the end of a word", u"Profile: Smith"},
      {"a scheme at the end of a word, address after it", u"Profile://x.org myftp://host"},
      {"every scheme inside words", u"xhttp: tohttps: Myftp: anews:x.y Xmailto:ab prefile:"},
      {"a scheme with nothing after it", u"http: x"},
      {"a scheme with its slashes and nothing after", u"https:// x"},
      {"a scheme with only punctuation after it", u"http://..."},
      {"a web scheme without its slashes", u"http:example"},
      {"mailto without a mailbox", u"Mailto: them"},
      {"news as a heading", u"News: today"},
      {"host prefix inside a word", u"awww.example.org softp.example.org"},
      {"host prefix with nothing after", u"www. and ftp."},
      {"a scheme after a letter of another script", u"\u00E9http://x.org"},
  };
  for (const auto& c : cases) {
    const Scan s = scan(c.text);
    // The size of the text is the index of the NUL, so "a.b:c.d" has to leave the position at 7
    // and the empty text at 0.
    EXPECT_EQ(s.at, c.text.size()) << c.why;
    // Length 0 is the sign for "no more links" on which a calling loop ends.
    EXPECT_EQ(s.length, 0) << c.why;
    EXPECT_EQ(s.display, u"") << c.why;
    EXPECT_EQ(s.target, "") << c.why;
  }
}

// Nothing before the starting position belongs to the text: a scheme or an e-mail address is cut there.
// (Every case above scans a buffer of its own, where a read before the start would be a heap overflow.)
TEST(FindLink, StartsInTheMiddleOfAText) {
  // Indexes used below: the scheme starts at 1, the blank is at 11, the mail address runs from 12
  // to 18 and its @ is at 14.
  const std::u16string text = u"xhttp://a.b ab@c.de";
  const struct {
    // Index where the search starts. The expected at is also counted from the start of the whole
    // text, not from here.
    size_t from;
    size_t at;
    int64_t length;
    std::string target;
  } cases[] = {
      {1, 1, 10, "http://a.b"},      // the scheme right at the start
      {2, 12, 7, "mailto:ab@c.de"},  // "ttp:" is no scheme
      {13, 13, 6, "mailto:b@c.de"},  // the e-mail address starts where the scan started
  };
  for (const auto& c : cases) {
    // Points into the full string, so the characters before the start are there to be read. A
    // search from 1 that looked back would see the x, take the scheme for the inside of a word and
    // miss the first link.
    const char16_t* position = text.c_str() + c.from;
    int64_t length = -1;
    std::string target;
    // The shorter form of the search, without the display text.
    FindLink(position, length, target);
    EXPECT_EQ(static_cast<size_t>(position - text.c_str()), c.at) << c.from;
    EXPECT_EQ(length, c.length) << c.from;
    EXPECT_EQ(target, c.target) << c.from;
  }
}

// Shows the loop a caller has to write: search, stop on length 0, use the link, step over it,
// search again from there.
TEST(FindLink, CallerWalksThroughAllLinks) {
  const std::u16string text = u"a http://x.org b c@d.com #AB-1 \\\\srv and www.y.org.";
  std::vector<char16_t> buffer(text.begin(), text.end());
  buffer.push_back(u'\0');
  std::vector<std::string> targets;
  const char16_t* position = buffer.data();
  for (;;) {
    int64_t length = 0;
    std::string target;
    FindLink(position, length, target);
    // Has to come before the step below: with length 0 the position would no longer move and the
    // loop would not end.
    if (length == 0) break;
    targets.push_back(target);
    // Without this step the next search would start on the same link and find it again. The first
    // link starts at 2 and has 12 characters, so the search goes on at 14.
    position += length;
  }
  // The full stop after the last link is not part of it, so one more search runs over it and ends
  // on the NUL.
  EXPECT_EQ(*position, u'\0');
  EXPECT_EQ(targets,
            (std::vector<std::string>{"http://x.org", "mailto:c@d.com", "internal:vendalore:view:AB-1",
                                      "%5C%5Csrv", "http://www.y.org"}));
}

// ---- Handler chains ----

std::vector<std::u16string> g_opened;  // what the default handler would have opened
std::vector<std::string> g_calls;      // which handler saw which URL
// The control passed to the latest openTaker call, to show that the caller's pointer reaches the
// handlers.
void* g_lastControl = nullptr;
// The answer of the replaced shell open; false plays a shell that cannot open the address.
bool g_shellAccepts = true;

// Takes a URL only if it contains "take", so one registered handler can play both the accepting
// and the declining part.
void openTaker(void* control, const std::u16string& url, bool& handled) {
  g_calls.push_back("taker");
  g_lastControl = control;
  handled = url.find(u"take") != std::u16string::npos;
}
// Leaves the flag as it came, which counts as declining: the next handler is asked.
void openDecliner(void*, const std::u16string&, bool&) { g_calls.push_back("decliner"); }
// Raises instead of answering, to show what an exception does to the rest of the chain.
void openThrower(void*, const std::u16string&, bool&) { throw std::runtime_error("handler failed"); }
// Writes into the same list as the replaced shell open, marked with "seen:", so the list also
// shows which of the two came first. It does not set the flag and does not appear in g_calls.
void openRecorder(void*, const std::u16string& url, bool&) { g_opened.push_back(u"seen:" + url); }

// Replaces the shell open during a test, so that nothing is really opened and the addresses can be
// compared.
class LinkHandlers : public ::testing::Test {
 protected:
  void SetUp() override {
    g_opened.clear();
    g_calls.clear();
    g_lastControl = nullptr;
    g_shellAccepts = true;
    // The lambda captures nothing and works on the globals. The address is recorded before the
    // answer is given, so a refused address is visible in g_opened too.
    previous_ = setLinkShellOpen([](const std::u16string& url) {
      g_opened.push_back(url);
      return g_shellAccepts;
    });
  }
  // Puts back the earlier shell open, which the platform test outside this fixture relies on. The
  // handler chains are not touched here, so a test that registers an open handler has to remove it
  // itself.
  void TearDown() override { setLinkShellOpen(previous_); }
  TLinkShellOpen previous_;
};

// With no open handler registered, the start of the URL decides. The search above also yields
// targets for scripts, network shares and view references, and without a handler that takes them
// they are refused here.
TEST_F(LinkHandlers, DefaultHandlerOpensOnlyWebAndMailTargets) {
  const struct {
    const char* why;
    std::u16string url;
    // Stands both for the expected result and for whether the address reached the shell.
    bool opened;
  } cases[] = {
      {"web address", u"http://example.com/", true},
      {"secure web address in capitals", u"HTTPS://example.com/", true},
      {"mail address", u"mailto:someone@example.com", true},
      {"local file", u"file:///etc/passwd", false},
      {"network share", u"\\\\server\\share\\run.exe", false},
      {"percent-encoded network share", u"%5C%5Cserver%5Cshare", false},
      {"script", u"javascript:alert(1)", false},
      {"view reference nobody registered for", u"internal:vendalore:view:AB-1", false},
      {"scheme not at the start", u" http://example.com/", false},
      {"bare program name", u"calc.exe", false},
      {"empty", u"", false},
  };
  for (const auto& c : cases) {
    // The list grows with each opened address, so it is emptied for each row.
    g_opened.clear();
    EXPECT_EQ(linkHandlerProceedURL(nullptr, c.url), c.opened) << c.why;
    // An opened address has to arrive unchanged, capitals included; for a refused one the shell
    // must not be asked at all.
    EXPECT_EQ(g_opened, c.opened ? std::vector<std::u16string>{c.url} : std::vector<std::u16string>{})
        << c.why;
  }
}

TEST_F(LinkHandlers, ATargetTheShellCannotOpenIsNotHandled) {
  g_shellAccepts = false;
  EXPECT_FALSE(linkHandlerProceedURL(nullptr, u"http://"));
  EXPECT_EQ(g_opened, std::vector<std::u16string>{u"http://"});
}

// Without a replacement the default handler goes to the platform's shell open, which hands the address
// to the desktop in UTF-8.
TEST(LinkHandlersOnThePlatform, WebAddressReachesTheDesktop) {
  std::vector<std::string> desktop;
  // Replaces the step behind the shell open, so the real conversion to UTF-8 runs. This works only
  // outside the LinkHandlers fixture, whose own replacement would catch the address earlier.
  auto previous = platform::setDesktopOpener([&desktop](const std::string& target) {
    desktop.push_back(target);
    return true;
  });
  EXPECT_TRUE(linkHandlerProceedURL(nullptr, u"https://example.com/caf\u00E9"));
  EXPECT_FALSE(linkHandlerProceedURL(nullptr, u"file:///etc/passwd"));
  // Must happen before the function ends, because the opener holds a reference to the local
  // vector.
  platform::setDesktopOpener(previous);
  // Only the web address arrives, as raw UTF-8 bytes: U+00E9 becomes C3 A9 and is not
  // percent-encoded. The file address was refused before it got this far.
  EXPECT_EQ(desktop, std::vector<std::string>{"https://example.com/caf\xC3\xA9"});
}

// "&amp;" becomes "&", while "&#38;" stays as written although it stands for the same character. A
// name that is not known stays too, with its semicolon.
TEST_F(LinkHandlers, NamedReferencesAreDecodedNumericOnesKept) {
  EXPECT_TRUE(linkHandlerProceedURL(nullptr, u"http://x.org/?a=1&amp;b=2&#38;c=3&unknown;d"));
  EXPECT_EQ(g_opened, std::vector<std::u16string>{u"http://x.org/?a=1&b=2&#38;c=3&unknown;d"});
}

TEST_F(LinkHandlers, RegisteredHandlersGoFirstInOrder) {
  // The three arguments belong to the open, edit and paint chains, in this order. The handlers are
  // asked in the order in which they were added.
  linkHandlerAdvise(openDecliner, nullptr, nullptr);
  linkHandlerAdvise(openTaker, nullptr, nullptr);
  linkHandlerAdvise(openRecorder, nullptr, nullptr);
  // Only the address of this variable matters; it is compared with what the handler received.
  int control = 0;

  // The taker accepts a target the default handler would refuse; the recorder behind it is not asked.
  EXPECT_TRUE(linkHandlerProceedURL(&control, u"file:///take/this"));
  EXPECT_EQ(g_calls, (std::vector<std::string>{"decliner", "taker"}));
  EXPECT_EQ(g_lastControl, &control);
  // Covers two things at once: the recorder behind the taker was not asked, and the shell was not
  // either.
  EXPECT_TRUE(g_opened.empty());

  // Nobody takes it: every handler is asked, then the default handler opens the web address.
  g_calls.clear();
  EXPECT_TRUE(linkHandlerProceedURL(nullptr, u"http://x.org/"));
  EXPECT_EQ(g_calls, (std::vector<std::string>{"decliner", "taker"}));
  EXPECT_EQ(g_opened, (std::vector<std::u16string>{u"seen:http://x.org/", u"http://x.org/"}));

  // Handlers see the decoded URL.
  g_opened.clear();
  linkHandlerProceedURL(nullptr, u"http://x.org/?a&amp;b");
  // The recorder runs before the default handler, so its entry is the first one.
  EXPECT_EQ(g_opened.front(), u"seen:http://x.org/?a&b");

  linkHandlerUnAdvise(openDecliner);
  linkHandlerUnAdvise(openTaker);
  linkHandlerUnAdvise(openRecorder);
  linkHandlerUnAdvise(openRecorder);  // absent: nothing happens
  g_calls.clear();
  g_opened.clear();
  // The same URL was accepted above. With the taker gone only the default handler is left, and it
  // refuses file addresses.
  EXPECT_FALSE(linkHandlerProceedURL(nullptr, u"file:///take/this"));
  EXPECT_TRUE(g_calls.empty());
  EXPECT_TRUE(g_opened.empty());
}

// The same function may be registered twice and then has to be removed twice. The default handler
// refuses the bare word "take", so a true result can only come from the remaining registration.
TEST_F(LinkHandlers, UnAdviseRemovesOnlyTheFirstOccurrence) {
  linkHandlerAdvise(openTaker, nullptr, nullptr);
  linkHandlerAdvise(openTaker, nullptr, nullptr);
  linkHandlerUnAdvise(openTaker);
  EXPECT_TRUE(linkHandlerProceedURL(nullptr, u"take"));
  linkHandlerUnAdvise(openTaker);
  EXPECT_FALSE(linkHandlerProceedURL(nullptr, u"take"));
}

// The exception reaches the caller, and the default handler is not run although it would open this
// address.
TEST_F(LinkHandlers, AHandlerThatRaisesEndsTheChain) {
  linkHandlerAdvise(openThrower, nullptr, nullptr);
  EXPECT_THROW(linkHandlerProceedURL(nullptr, u"http://x.org/"), std::runtime_error);
  // Raising does not end the registration; without this line later tests would run into the
  // exception as well.
  linkHandlerUnAdvise(openThrower);
  EXPECT_TRUE(g_opened.empty());
}

// Edit and paint handlers cannot be removed, so these are switched on and off by the tests.
bool g_editActive = false;
bool g_paintActive = false;
std::u16string g_paintedUrl;

// While switched off it touches neither the record nor the flag, so the chain behaves as if it
// were not there.
void editHandler(void*, TEditUrlRec& rec, bool& handled) {
  if (!g_editActive) return;
  rec.URL = u"http://edited/";
  rec.Changed = true;
  handled = true;
}
void paintHandler(void*, const std::u16string& url, uint32_t& linkColor, uint32_t& hoverColor,
                  bool& handled) {
  if (!g_paintActive) return;
  // Kept so that the test can see the URL in the form the handler received.
  g_paintedUrl = url;
  // Both colours differ from the defaults, so the result shows who set them.
  linkColor = 0x00FF00;
  hoverColor = 0x123456;
  handled = true;
}

TEST_F(LinkHandlers, EditAndPaintChains) {
  // Without a handler that takes them: the editor's dialog is to be used, and links are blue with red hover.
  TEditUrlRec rec{u"http://x.org/", u"x", false};
  EXPECT_FALSE(linkHandlerEditURL(nullptr, rec));
  EXPECT_EQ(rec.URL, u"http://x.org/");
  EXPECT_FALSE(rec.Changed);
  uint32_t link = 0;
  uint32_t hover = 0;
  // Unlike editing, painting gives true even when no handler takes the link, because the default
  // colours are filled in.
  EXPECT_TRUE(linkHandlerPaintURL(nullptr, u"http://x.org/", link, hover));
  // In these numbers blue is the highest byte and red the lowest.
  EXPECT_EQ(link, 0xFF0000u);
  EXPECT_EQ(hover, 0x0000FFu);

  linkHandlerAdvise(nullptr, editHandler, paintHandler);
  EXPECT_FALSE(linkHandlerEditURL(nullptr, rec));  // registered but declining
  g_editActive = true;
  g_paintActive = true;
  EXPECT_TRUE(linkHandlerEditURL(nullptr, rec));
  EXPECT_EQ(rec.URL, u"http://edited/");
  EXPECT_TRUE(rec.Changed);
  EXPECT_TRUE(linkHandlerPaintURL(nullptr, u"http://x.org/?a&amp;b", link, hover));
  EXPECT_EQ(g_paintedUrl, u"http://x.org/?a&b");
  EXPECT_EQ(link, 0x00FF00u);
  EXPECT_EQ(hover, 0x123456u);
  // The handlers stay registered for the rest of the run, so a flag left on would change the
  // results of later calls.
  g_editActive = false;
  g_paintActive = false;
}

// The prefix is cut off and the rest is split at its first "=": "HELP:Orders=New" with prefix
// "help:" gives "Orders" and "New".
TEST(ParseHelpLink, SplitsTopicAndAnchor) {
  const struct {
    const char* why;
    std::u16string link;
    std::u16string prefix;
    bool ok;
    std::u16string topic;
    std::u16string anchor;
  } cases[] = {
      {"topic and anchor", u"help:Orders=New", u"help:", true, u"Orders", u"New"},
      {"prefix compared ignoring case", u"HELP:Orders=New", u"help:", true, u"Orders", u"New"},
      {"only the first = splits", u"help:a=b=c", u"help:", true, u"a", u"b=c"},
      {"empty topic", u"help:=New", u"help:", true, u"", u"New"},
      {"no =: empty topic, the whole link is the anchor", u"help:Orders", u"help:", true, u"",
       u"help:Orders"},
      {"other prefix", u"http://x", u"help:", false, u"untouched", u"untouched"},
      {"empty prefix", u"help:a=b", u"", false, u"untouched", u"untouched"},
      {"link shorter than the prefix", u"he", u"help:", false, u"untouched", u"untouched"},
  };
  for (const auto& c : cases) {
    // Neither word is a possible result of a row that succeeds, so the rows that fail can show
    // that the outputs are left alone.
    std::u16string topic = u"untouched";
    std::u16string anchor = u"untouched";
    EXPECT_EQ(ParseHelpLink(c.link, c.prefix, topic, anchor), c.ok) << c.why;
    EXPECT_EQ(topic, c.topic) << c.why;
    EXPECT_EQ(anchor, c.anchor) << c.why;
  }
}

}  // namespace
}  // namespace vd
