// The template store: its XML file (round trip, atomic replacement, damaged and hostile files) and the rules
// that decide which templates a memo's context is offered.
#include "lib/richmemo/spell/Templates.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>

#include <filesystem>
#include <fstream>

#include "lib/common/vdExceptions.h"
#include "lib/common/vdStreams.h"
#include "tests/support/TestHelpers.h"
#include "tests/support/TestSandbox.h"

namespace vd {
namespace {

namespace fs = std::filesystem;

void writeBytes(const fs::path& file, const std::string& bytes) { std::ofstream(file, std::ios::binary) << bytes; }

TTemplate makeTemplate(std::u16string name, std::u16string action, bool shared, uint8_t isDefault = 0) {
  TTemplate t;
  t.Name = std::move(name);
  t.Action = std::move(action);
  t.Shared = shared;
  t.Default = isDefault;
  t.Body = u"body";
  return t;
}

class TemplateStoreFileTest : public ::testing::Test {
 protected:
  test::TestSandbox sandbox;
  // Initialised after sandbox, in the order of declaration, because the path needs the sandbox's
  // root.
  fs::path file = sandbox.root() / "templates.xml";
};

TEST_F(TemplateStoreFileTest, RoundTripKeepsEveryFieldAndMarkup) {
  TTemplates store;
  store.FileName = file.string();
  // The name mixes markup characters, both quotes, the CDATA end mark and Hebrew letters, so any
  // lapse in escaping or in the encoding shows up as a changed name or as an unreadable file.
  TTemplate a = makeTemplate(u"<b>Reply</b> & \"thanks\" 'n' ]]> \u05E9\u05DC\u05D5\u05DD", u"mail:reply", true, 2);
  // XML parsers turn "\r\n" into "\n", and XML 1.0 does not allow the character 1 at all. The
  // store has to carry both through the file by some means of its own, since the body must come
  // back identical.
  a.Body = u"{\\rtf1 line one\r\nline two\r\n\ttabbed <>&}\x01";
  a.Blacklisted = "mail:reply:fast;other";
  a.DefaultActions = "mail=1;mail:reply=0";
  a.InsertMode = kTemplateCursor;
  // The value is 0x4052, or 16466, which lies inside the 16 bits that the loader accepts for a hot
  // key.
  a.HotKey = 0x4000 | 'R';
  store.Add(a);
  // A name and a body made only of blanks would vanish if the reader trimmed text or dropped white
  // space between tags.
  TTemplate b = makeTemplate(u"  ", u"", false, 1);
  b.Body = u"   ";
  store.Add(b);
  int changes = 0;
  // Attached after both Add calls, so the count of 1 below is the work of Save alone.
  store.OnChange = [&](TTemplates&, const std::string& name) {
    ++changes;
    EXPECT_EQ(name, file.string());
  };
  store.Save();
  EXPECT_EQ(changes, 1);

  const std::string xml = test::readFile(file);
  EXPECT_NE(xml.find("\t<row>\n\t\t<name>&lt;b&gt;Reply&lt;/b&gt; &amp;"), std::string::npos) << xml;
  EXPECT_NE(xml.find("<enabled />"), std::string::npos);
  EXPECT_NE(xml.find("<default>D</default>"), std::string::npos);
  EXPECT_NE(xml.find("<insertmode>3</insertmode>"), std::string::npos);

  TTemplates again;
  again.LoadFromFile(file.string());
  // Stops the test here if the count is wrong, as the loop below indexes both lists up to 2.
  ASSERT_EQ(again.Templates.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    const TTemplate& x = *store.Templates[i];
    const TTemplate& y = *again.Templates[i];
    EXPECT_EQ(y.Name, x.Name);
    EXPECT_EQ(y.Action, x.Action);
    EXPECT_EQ(y.Body, x.Body);
    EXPECT_EQ(y.Blacklisted, x.Blacklisted);
    EXPECT_EQ(y.DefaultActions, x.DefaultActions);
    EXPECT_EQ(y.Default, x.Default);
    EXPECT_EQ(y.Shared, x.Shared);
    EXPECT_EQ(y.InsertMode, x.InsertMode);
    EXPECT_EQ(y.HotKey, x.HotKey);
  }
  EXPECT_EQ(again.FileName, file.string());
  // Saving what was read writes the same bytes.
  again.Save();
  EXPECT_EQ(test::readFile(file), xml);
}

// Each case loads a bad file into a store that already holds one template and a file name. The
// load must throw EReadError naming the file and the trouble, and leave the template, the file
// name and the bytes on disk as they were. That means the new content may replace the old only
// after the whole file has been read and checked.
TEST_F(TemplateStoreFileTest, DamagedOrHostileFilesAreRefusedAndLoseNothing) {
  struct Case {
    const char* why;
    std::string bytes;
    const char* inMessage;
  };
  // An unfinished beginning that most cases complete with one bad element and the closing tags, so
  // that element is the only thing wrong with them. The first case leaves the row open on purpose.
  const std::string row = "<templates><row><name>x</name>";
  const std::vector<Case> cases = {
      {"cut off in the middle", row + "<body>abc", "offset"},
      {"not XML at all", "\x89PNG\r\n", "offset"},
      {"empty", "", "offset"},
      {"an insert mode out of range", row + "<insertmode>9</insertmode></row></templates>", "row 1"},
      {"a negative hot key", row + "<hotkey>-1</hotkey></row></templates>", "hot key"},
      {"a hot key past 16 bits", row + "<hotkey>65536</hotkey></row></templates>", "hot key"},
      {"an unknown default flag", row + "<default>X</default></row></templates>", "default flag"},
      {"an unknown shared flag", row + "<shared>yes</shared></row></templates>", "shared flag"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    TTemplates store;
    store.Add(makeTemplate(u"kept", u"", true));
    store.FileName = "before.xml";
    writeBytes(file, c.bytes);
    try {
      store.LoadFromFile(file.string());
      // Reached only when the load did not throw. FAIL returns from the test, so the remaining
      // cases are not run.
      FAIL() << "no exception";
    } catch (const EReadError& e) {
      const std::string message = e.what();
      EXPECT_NE(message.find(file.string()), std::string::npos) << message;
      EXPECT_NE(message.find(c.inMessage), std::string::npos) << message;
    }
    ASSERT_EQ(store.Templates.size(), 1u);
    EXPECT_EQ(store.Templates[0]->Name, u"kept");
    EXPECT_EQ(store.FileName, "before.xml");
    EXPECT_EQ(test::readFile(file), c.bytes);
  }
}

// The document type declares "e" as an external entity that points to a file. The name must come
// back as the three characters "&e;", neither replaced by the file's content nor refused as an
// error.
TEST_F(TemplateStoreFileTest, EntitiesAreNeverExpanded) {
  writeBytes(file, "<!DOCTYPE t [<!ENTITY e SYSTEM \"file:///etc/passwd\">]>"
                   "<templates><row><name>&e;</name></row></templates>");
  TTemplates store;
  store.LoadFromFile(file.string());
  ASSERT_EQ(store.Templates.size(), 1u);
  EXPECT_EQ(store.Templates[0]->Name, u"&e;");
}

TEST_F(TemplateStoreFileTest, MissingAndOversizedFilesAreRefused) {
  TTemplates store;
  EXPECT_THROW(store.LoadFromFile((sandbox.root() / "none.xml").string()), EReadError);
  {
    // The inner block closes the stream, so the file has its full length before the load looks at
    // it.
    std::ofstream out(file, std::ios::binary);
    // Writing one byte at offset kMaxFileSize makes the file kMaxFileSize + 1 bytes long, the
    // smallest size over the limit, without writing the bytes before it.
    out.seekp(TTemplates::kMaxFileSize);
    out.put('\0');
  }
  try {
    store.LoadFromFile(file.string());
    FAIL() << "no exception";
  } catch (const EReadError& e) {
    EXPECT_NE(std::string(e.what()).find("bytes long"), std::string::npos) << e.what();
  }
}

TEST_F(TemplateStoreFileTest, AFailedWriteKeepsTheOldFile) {
  TTemplates store;
  store.FileName = file.string();
  store.Add(makeTemplate(u"first", u"", true));
  store.Save();
  const std::string saved = test::readFile(file);
  TTemplate big = makeTemplate(u"second", u"", true);
  // With 100000 characters the second save cannot fit into the 16384 bytes allowed below, so it
  // breaks off while writing.
  big.Body.assign(100000, u'x');
  store.Add(big);
  int changes = 0;
  store.OnChange = [&](TTemplates&, const std::string&) { ++changes; };
  // Writes past 16 KB fail (EFBIG), whatever the rights of the user running the test.
  ::signal(SIGXFSZ, SIG_IGN);
  rlimit previous{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &previous), 0);
  rlimit limited = previous;
  // Only the soft limit goes down. The hard limit keeps its value, so the process may raise the
  // soft limit again without special rights.
  limited.rlim_cur = 16384;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
  // EXPECT rather than ASSERT: the test goes on after a failure and reaches the line that restores
  // the limit, which otherwise would hold for the rest of the process.
  EXPECT_THROW(store.Save(), EFCreateError);
  ::setrlimit(RLIMIT_FSIZE, &previous);
  // OnChange reports finished saves only, so a failed one must not call it.
  EXPECT_EQ(changes, 0);
  EXPECT_EQ(test::readFile(file), saved);
  // No temporary file is left behind.
  int files = 0;
  // The one regular file expected is templates.xml with its earlier content.
  for (const auto& entry : fs::directory_iterator(sandbox.root())) files += entry.is_regular_file() ? 1 : 0;
  EXPECT_EQ(files, 1);
  // A store without a file name says so.
  TTemplates unnamed;
  EXPECT_THROW(unnamed.Save(), EFCreateError);
}

// A context is a list of parts joined by colons, from general to special. A template's context
// covers itself and everything below it, compared by whole parts and without regard to case:
// "mail" covers "MAIL:reply" but not "mailbox", and "mail:reply" does not cover its parent "mail".
// An empty template context covers everything.
TEST(TemplateStoreRules, ContextLimitation) {
  struct Case {
    const char16_t* memo;
    const char16_t* tmpl;
    bool applies;
  };
  const Case cases[] = {
      {u"mail", u"mail", true},           {u"mail:reply", u"mail", true},  {u"MAIL:reply", u"mail", true},
      {u"mailbox", u"mail", false},       {u"mail", u"mail:reply", false}, {u"anything", u"", true},
      {u"", u"", true},                   {u"mail:reply:x", u"mail:reply", true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(TTemplates::CanBeLimitationForAction(c.memo, c.tmpl), c.applies)
        << std::string(c.memo, c.memo + std::char_traits<char16_t>::length(c.memo));
  // Cutting the last part is one step towards the parent context. "a:b:c" gives "a:b", and a
  // context of a single part gives the empty one, where such a walk ends.
  EXPECT_EQ(TTemplates::cutLastPart(u"a:b:c"), u"a:b");
  EXPECT_EQ(TTemplates::cutLastPart(u"a"), u"");
}

// One template goes through the whole test, so each step builds on the pairs that the steps before
// left in DefaultActions; moving a line changes what later lines expect. The first argument of
// ContextState selects the work: 1 stores a state, 0 removes the pair and 2 only asks.
TEST(TemplateStoreRules, PerContextStateAndVisibility) {
  TTemplate t = makeTemplate(u"t", u"", false, kTemplateDefaultNo);
  // Not shared, no pairs: hidden everywhere.
  EXPECT_FALSE(TTemplates::isVisible(t, u"mail:reply"));
  // Shared: inherits up to the empty context, where Default decides.
  t.Shared = true;
  EXPECT_FALSE(TTemplates::isVisible(t, u"mail:reply"));
  for (uint8_t d : {kTemplateDefaultYes, kTemplateDefaultContext}) {
    t.Default = d;
    EXPECT_TRUE(TTemplates::isVisible(t, u"mail:reply"));
    EXPECT_TRUE(TTemplates::isVisible(t, u""));
  }
  // A pair for a parent context hides its children; a state above 1 shows.
  EXPECT_EQ(TTemplates::ContextState(1, t, u"mail", 0), 0);
  EXPECT_EQ(t.DefaultActions, "mail=0");
  EXPECT_FALSE(TTemplates::isVisible(t, u"mail:reply"));
  EXPECT_TRUE(TTemplates::isVisible(t, u"news"));
  // The pair for the longer context outweighs "mail=0", so the template shows in "mail:reply"
  // again. The key is stored as written here, in capitals, and still found under other spellings
  // of case.
  EXPECT_EQ(TTemplates::ContextState(1, t, u"MAIL:reply", 2), 2);
  EXPECT_TRUE(TTemplates::isVisible(t, u"mail:reply"));
  EXPECT_EQ(TTemplates::ContextState(2, t, u"mail:REPLY"), 2);
  // Storing a state for a known context replaces it in place: "mail=0" becomes "mail=1" and stays
  // first in the list.
  EXPECT_EQ(TTemplates::ContextState(1, t, u"mail", 1), 1);
  EXPECT_EQ(t.DefaultActions, "mail=1;MAIL:reply=2");
  EXPECT_EQ(TTemplates::ContextState(0, t, u"mail:reply"), 1);  // gone: the shared flag answers
  EXPECT_EQ(t.DefaultActions, "mail=1");
  // A state that is no number counts as 1.
  t.DefaultActions = "mail=abc";
  EXPECT_EQ(TTemplates::ContextState(2, t, u"mail"), 1);
  // Contexts that would break the list are refused and change nothing.
  EXPECT_THROW(TTemplates::ContextState(1, t, u"a;b=0", 1), EArgumentException);
  EXPECT_EQ(t.DefaultActions, "mail=abc");

  // Blacklist takes the same three selectors and answers whether the context is on the list after
  // the call. Adding "MAIL" therefore answers true although "mail" is already there and the list
  // does not grow.
  EXPECT_FALSE(TTemplates::Blacklist(2, t, u"mail"));
  EXPECT_TRUE(TTemplates::Blacklist(1, t, u"mail"));
  EXPECT_TRUE(TTemplates::Blacklist(1, t, u"MAIL"));
  EXPECT_EQ(t.Blacklisted, "mail");
  EXPECT_TRUE(TTemplates::Blacklist(1, t, u"news"));
  EXPECT_FALSE(TTemplates::IsAllowed(t, u"Mail"));
  EXPECT_FALSE(TTemplates::Blacklist(0, t, u"mail"));
  EXPECT_EQ(t.Blacklisted, "news");
  EXPECT_THROW(TTemplates::Blacklist(1, t, u"x;y"), EArgumentException);
}

TEST(TemplateStoreRules, ApplicableAndDefaultTemplates) {
  TTemplates store;
  // The references returned by Add are used after further Add calls, so adding a template must not
  // move the earlier ones.
  TTemplate& shared = store.Add(makeTemplate(u"shared parent", u"mail", true, kTemplateDefaultYes));
  TTemplate& own = store.Add(makeTemplate(u"own", u"mail:reply", false));
  store.Add(makeTemplate(u"other", u"news", true, kTemplateDefaultYes));
  TTemplate& parentOnly = store.Add(makeTemplate(u"parent only", u"mail", false));
  // "shared parent" is offered because a shared template passes down from "mail", and "own"
  // because its context matches exactly. "other" belongs to another branch, and "parent only" is
  // not shared and so stays in "mail" itself.
  std::vector<TTemplate*> list = store.ApplicableTemplates(u"mail:reply");
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0], &shared);
  EXPECT_EQ(list[1], &own);
  EXPECT_EQ(store.ApplicableTemplates(u"mail").size(), 2u);  // the shared one and its own
  EXPECT_EQ(store.ApplicableTemplates(u"mail")[1], &parentOnly);
  TTemplates::Blacklist(1, shared, u"mail:reply");
  EXPECT_EQ(store.ApplicableTemplates(u"mail:reply").size(), 1u);
  // Undone again, because the default looked up next must find the shared template.
  TTemplates::Blacklist(0, shared, u"mail:reply");

  // Default: the longest visible context wins.
  EXPECT_EQ(store.DefaultTemplate(u"mail:reply:quick"), &shared);  // "own" is not shared: hidden
  // Gives the unshared template a state above 1 for just this context. It now beats "shared
  // parent", which is visible here only through its shorter context "mail".
  TTemplates::ContextState(1, own, u"mail:reply:quick", 2);
  EXPECT_EQ(store.DefaultTemplate(u"mail:reply:quick"), &own);
  EXPECT_EQ(store.DefaultTemplateBody(u"mail:reply:quick"), u"body");
  EXPECT_EQ(store.DefaultTemplate(u"calendar"), nullptr);
  EXPECT_EQ(store.DefaultTemplateBody(u"calendar"), u"");
  EXPECT_TRUE(store.Contains(&own));
  TTemplate stranger;
  EXPECT_FALSE(store.Contains(&stranger));
  store.ImageTop = 7;
  EXPECT_EQ(store.ModeImage(kTemplateTop), 7);
  // A mode number without an image gives -1 instead of an index.
  EXPECT_EQ(store.ModeImage(4), -1);
}

TEST(TemplateStoreRules, NewTemplateRunsTheDialogWhileItAnswersYes) {
  test::TestSandbox sandbox;
  TTemplates store;
  store.FileName = (sandbox.root() / "t.xml").string();
  TStringStream document("<vdf>text</vdf>");
  store.NewTemplate(u"nothing happens", document);  // no dialog: no file either
  EXPECT_FALSE(fs::exists(store.FileName));
  int runs = 0;
  store.OnNewTemplateDialog = [&](TTemplates& s, const std::u16string& name, const std::string& body) {
    EXPECT_EQ(name, u"Proposed");
    EXPECT_EQ(body, "<vdf>text</vdf>");
    TTemplate t;
    t.Name = name;
    t.Body = u"<vdf>text</vdf>";
    s.Add(t);
    // The first run counts to 1 and answers 6, which makes the store ask again; the second counts
    // to 2 and answers 1, which ends the loop.
    return ++runs < 2 ? 6 : 1;
  };
  // Rewound so that the body is read from its beginning, wherever the first call left the
  // position. Both runs of the dialog must then get the same whole body.
  document.SetPosition(0);
  store.NewTemplate(u"Proposed", document);
  EXPECT_EQ(runs, 2);
  TTemplates again;
  // Read from disk into a second store, which shows that NewTemplate saved the templates that the
  // dialog added.
  again.LoadFromFile(store.FileName);
  EXPECT_EQ(again.Templates.size(), 2u);
}

// Unlike contexts, names are compared with their case. A repeated name is kept as an entry of its
// own, so Count is 3, but a search finds the first one added.
TEST(TemplateStoreRules, CommandValuesAreFoundByExactName) {
  TTemplateCommandsDataList values;
  values.Add(u"sender", u"Ann");
  values.AddProvider(u"body", [](std::string& v8, std::u16string&) { v8 = "text"; });
  values.Add(u"sender", u"second");
  ASSERT_NE(values.FindByName(u"sender"), nullptr);
  EXPECT_EQ(values.FindByName(u"sender")->Value, u"Ann");
  EXPECT_EQ(values.FindByName(u"Sender"), nullptr);
  ASSERT_NE(values.FindByName(u"body"), nullptr);
  EXPECT_TRUE(static_cast<bool>(values.FindByName(u"body")->Provider));
  EXPECT_EQ(values.Count(), 3);
}

TEST(TemplateStoreRules, TheProcessWideStoreStartsEmpty) {
  EXPECT_EQ(templateStore(), nullptr);
  auto store = std::make_unique<TTemplates>();
  // Taken before the move, which leaves the local pointer empty; the setter becomes the owner.
  TTemplates* raw = store.get();
  setTemplateStore(std::move(store));
  EXPECT_EQ(templateStore(), raw);
  // Setting null removes the store again, so no later test in this process finds this one.
  setTemplateStore(nullptr);
  EXPECT_EQ(templateStore(), nullptr);
}

}  // namespace
}  // namespace vd
