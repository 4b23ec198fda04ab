// The memo's templates: inserting a template in each mode replaces its placeholders and leaves the user's text
// as it was; the template commands' values and the quoting of a previous body; the templates menu, its
// actions and captions, the "Commands" menu, and a screenshot of the menu.
#include <gtest/gtest.h>

#include <QDir>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

#include <filesystem>

#include "lib/common/vdDateUtils.h"
#include "lib/common/vdFormatSettings.h"
#include "lib/common/vdQuestionHandler.h"
#include "lib/common/vdScriptedQuestions.h"
#include "lib/richmemo/vdRichMemoDocuments.h"
#include "lib/richmemo/spell/Templates.h"
#include "lib/richmemo/vdRichMemo.h"
#include "lib/richmemo/vdRichMemoLoading.h"
#include "lib/richview/engine/RVDump.h"
#include "lib/richview/engine/ui/RichViewEdit.h"
#include "lib/richview/vdRVLoaders.h"
#include "tests/lib/richmemo/MemoTestSupport.h"
#include "tests/support/TestHelpers.h"
#include "tests/support/TestSandbox.h"
#include "platform/CodePage.h"

namespace vd {
namespace {

namespace fs = std::filesystem;

// Loads a short text into a memo, inserts a template through a direct call, a menu item, a
// shortcut or a command, and compares the document's dump, plain text and caret with what they
// were before. The first group of tests passes template bodies straight to the memo and sets up no
// store. The later fixtures put a store in place for the whole process through TStoreScope; the
// memo finds its commands and templates there and filters them by its DefaultTemplate context.
// That context has to be set before a menu is built. Both fixtures declare the store scope ahead
// of the memo, so the memo is destroyed while the store is still set.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> result;
  size_t start = 0;
  while (start < text.size()) {
    // For a last line without a newline, find answers npos and min cuts it to the text's end;
    // start then lies past the end and the loop stops. "a\n" gives one entry, not a second empty
    // one.
    const size_t end = std::min(text.find('\n', start), text.size());
    result.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return result;
}

// The document's dump, one line per item, without the items' numbers.
std::vector<std::string> itemLines(TvdRichMemo& memo) {
  std::vector<std::string> result = lines(DumpItems(memo.Editor()->Document()));
  // The search for a space begins at 5, behind the one in "item ", so it finds the space after the
  // number and the erase takes both. Without the numbers, a line compares equal even when an
  // insertion above has shifted the item.
  for (std::string& line : result)
    if (line.rfind("item ", 0) == 0) line.erase(0, line.find(' ', 5) + 1);
  return result;
}

// The two characters after the caret.
std::u16string atCaret(TvdRichMemo& memo) {
  // textCursor() hands out a copy, so selecting with it leaves the memo's own caret where the test
  // wants to find it.
  QTextCursor cursor = memo.Editor()->textCursor();
  cursor.clearSelection();
  cursor.movePosition(QTextCursor::NextCharacter, QTextCursor::KeepAnchor, 2);
  return cursor.selectedText().toStdU16String();
}

// Paragraphs are joined by "\r\n" here, whereas a QTextCursor counts a paragraph break as one
// position. An index into this text is a cursor position only within the first paragraph.
std::u16string text(TvdRichMemo& memo) { return memo.Editor()->Document().GetPlainText(); }

std::u16string wide(const std::string& text) { return platform::toWide(text); }

// A failed assertion in this helper returns from the helper only; the calling test records the
// failure and runs on.
void load(TvdRichMemo& memo, std::string_view text) {
  TvdRichMemoReadContext context(memo);
  ASSERT_TRUE(TvdRichViewLoader::loadA(text, memo.Editor(), nullptr, nullptr, nullptr, &context));
  // The load must not stay on the undo stack: a later Undo() then takes back the template and
  // nothing before it.
  memo.Editor()->ClearUndo();
}

int caretPosition(TvdRichMemo& memo) { return memo.Editor()->textCursor().position(); }

// The process-wide store for one test.
struct TStoreScope {
  // raw is read from the pointer in the initializer list, before the body moves it away. The
  // store's ownership passes to setTemplateStore, so raw is merely borrowed and must not be used
  // once another store or null has been set.
  explicit TStoreScope(std::unique_ptr<TTemplates> store) : raw(store.get()) { setTemplateStore(std::move(store)); }
  ~TStoreScope() { setTemplateStore(nullptr); }
  TTemplates* raw;
};

// The text uses "%currentdate%" and "%cursor%", which the template uses too, so a replacement that
// ran over the whole document instead of the template would show up here.
const std::string kUserText = "Before %keep% and %currentdate% stay\r\n\r\nAfter %cursor% here";
// Covers the different outcomes in one body: "%name%" has no value and becomes empty, date and
// time are filled in, "100%%" and "%x%" come through literally, and "%cursor%" marks the place
// before "go".
const std::u16string kTemplate = u"Dear %name%, on %currentdate% at %currenttime%\r\n100%% and %x% stay, %cursor%go";

TEST(RichMemoTemplateInsert, EachModeReplacesPlaceholdersOnlyInTheTemplate) {
  const std::u16string date = wide(DateToStr(Now()));
  // The expected text stops after "at " because the time that follows depends on the moment of the
  // insertion; the rest of the template is searched for separately, from there on.
  const std::u16string expectedTemplate = u"Dear , on " + date + u" at ";
  const std::u16string expectedTail = u"100%% and %x% stay, go";
  struct Case {
    const char* why;
    int mode;
  };
  for (const Case& c : {Case{"replace", kTemplateReplace}, Case{"top", kTemplateTop},
                        Case{"bottom", kTemplateBottom}, Case{"cursor", kTemplateCursor}}) {
    SCOPED_TRACE(c.why);
    TvdRichMemo memo;
    load(memo, kUserText);
    // The caret in the empty middle paragraph.
    memo.Editor()->SetCaret(1, 1);
    const std::vector<std::string> before = itemLines(memo);
    // One item for each of the three paragraphs. The sizes and slices below count on this.
    ASSERT_EQ(before.size(), 3u);
    memo.InsertTemplate(nullptr, kTemplate, c.mode);
    const std::vector<std::string> after = itemLines(memo);
    const std::u16string all = text(memo);
    SCOPED_TRACE(QString::fromStdU16String(all).toStdString());

    // The template's own placeholders are gone or replaced; the caret sits where "%cursor%" stood.
    const size_t at = all.find(expectedTemplate);
    ASSERT_NE(at, std::u16string::npos);
    const size_t tail = all.find(expectedTail, at);
    ASSERT_NE(tail, std::u16string::npos);
    EXPECT_EQ(atCaret(memo), u"go");

    // Replace mode leaves no user text, so the checks on it, and the undo check at the end of the
    // loop, do not apply.
    if (c.mode == kTemplateReplace) {
      EXPECT_EQ(all.find(u"Before"), std::u16string::npos);
      continue;
    }
    // The user's text keeps its own "%" words, item for item.
    EXPECT_NE(all.find(u"Before %keep% and %currentdate% stay"), std::u16string::npos);
    EXPECT_NE(all.find(u"After %cursor% here"), std::u16string::npos);
    if (c.mode == kTemplateTop) {
      // Template (two paragraphs), an empty paragraph, then the old document unchanged.
      ASSERT_EQ(after.size(), before.size() + 3);
      // Of the six items now present, the last three have to match the old dump line for line.
      EXPECT_EQ(std::vector<std::string>(after.end() - 3, after.end()), before);
      // The template's two paragraphs are items 0 and 1, which makes item 2 the separating
      // paragraph.
      EXPECT_EQ(memo.Editor()->Document().GetItemText(2), u"");
      EXPECT_TRUE(memo.Editor()->Document().IsParaStart(2));
    } else if (c.mode == kTemplateBottom) {
      // The old document, then the template's two paragraphs and nothing after them.
      ASSERT_EQ(after.size(), before.size() + 2);
      EXPECT_EQ(std::vector<std::string>(after.begin(), after.begin() + 3), before);
    } else {
      // At the caret: the first and last paragraphs are as they were.
      EXPECT_EQ(after.front(), before.front());
      // The middle paragraph held the caret and took the template, so just the outer two can be
      // compared.
      EXPECT_EQ(after.back(), before.back());
    }
    // One undo step takes the template away again.
    memo.Undo();
    EXPECT_EQ(itemLines(memo), before);
  }
}

// Looks at the document's last three items, which must be some template text, one empty paragraph
// and the old text. The last case brings an empty paragraph of its own, and the check on the item
// before it shows that no second one is added.
TEST(RichMemoTemplateInsert, TopModeSeparatesEveryFormatByOneEmptyParagraph) {
  struct Case {
    const char* why;
    std::u16string body;
  };
  const Case cases[] = {
      {"plain text of one line", u"Hello %name%"},
      {"plain text of two lines", u"Hello\r\nWorld"},
      {"HTML", u"<html><body><p>Hello</p></body></html>"},
      {"VDF", u"<vdf><p id=0>Hello</vdf>"},
      {"VDF with its own empty paragraph", u"<vdf><p id=0>Hello<p id=0><dummy></vdf>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    TvdRichMemo memo;
    load(memo, "old text");
    const std::vector<std::string> before = itemLines(memo);
    memo.InsertTemplate(nullptr, c.body, kTemplateTop);
    const TRVDocument& doc = memo.Editor()->Document();
    const std::vector<std::string> after = itemLines(memo);
    SCOPED_TRACE(DumpItems(doc));
    // Guards the index last - 2 used below.
    ASSERT_GE(doc.ItemCount(), 3);
    const int last = doc.ItemCount() - 1;
    EXPECT_EQ(doc.GetItemText(last), u"old text");
    EXPECT_EQ(after.back(), before.back());
    EXPECT_TRUE(doc.IsParaStart(last));
    EXPECT_EQ(doc.GetItemText(last - 1), u"");
    EXPECT_TRUE(doc.IsParaStart(last - 1));
    EXPECT_NE(doc.GetItemText(last - 2), u"");
    EXPECT_NE(text(memo).find(u"Hello"), std::u16string::npos);
  }
}

TEST(RichMemoTemplateInsert, WithoutCursorPlaceholderTheCaretGoesToTheInsertPointOrTheStart) {
  TvdRichMemo memo;
  load(memo, "abc def");
  // Offsets within an item start at 1, so 4 is the place after "abc", which is cursor position 3.
  memo.Editor()->SetCaret(0, 4);
  memo.InsertTemplate(nullptr, u"XY", kTemplateCursor);
  EXPECT_EQ(text(memo), u"abcXY def");
  // The caret stays in front of the inserted "XY": still 3, not 5.
  EXPECT_EQ(caretPosition(memo), 3);
  // Bottom mode has no insert point at the caret, so without "%cursor%" the caret goes to the
  // document's start.
  memo.InsertTemplate(nullptr, u"Z", kTemplateBottom);
  EXPECT_EQ(caretPosition(memo), 0);
  // Nothing for an empty text or an unknown mode.
  const std::vector<std::string> before = itemLines(memo);
  // Both calls have to return without touching the document; 7 is none of the insert modes.
  memo.InsertTemplate(nullptr, u"", kTemplateTop);
  memo.InsertTemplate(nullptr, u"text", 7);
  EXPECT_EQ(itemLines(memo), before);
}

TEST(RichMemoTemplateInsert, AnEmptyParagraphThatTakesTheTemplateGetsTheDefaultDirection) {
  struct Case {
    const char* why;
    const char* document;
    int item;
    int mode;
    bool directionSet;
  };
  // What counts is whether the template lands in a paragraph that was empty. In "a\r\n" the final
  // break leaves an empty second paragraph, item 1, which bottom mode fills. In the "top" case the
  // caret does stand in an empty paragraph, but the template goes in above it, so no direction is
  // set.
  const Case cases[] = {
      {"caret in an empty paragraph", "a\r\n\r\nb", 1, kTemplateCursor, true},
      {"caret in text", "a\r\n\r\nb", 0, kTemplateCursor, false},
      {"bottom of a document ending in an empty paragraph", "a\r\n", 1, kTemplateBottom, true},
      {"bottom of a document ending in text", "a", 0, kTemplateBottom, false},
      {"top", "\r\nb", 0, kTemplateTop, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    TvdRichMemo memo;
    load(memo, c.document);
    memo.Editor()->SetCaret(c.item, 1);
    TvdRichMemoCommandAction* direction = memo.ActionByTag(kCmdLeftToRight);
    direction->setEnabled(false);  // as in a memo without the focus
    std::vector<int> tags;
    // Records the tags of the paragraph commands that run, so the test sees both that the
    // direction was set and that it was set just once.
    memo.Context().OnParagraphCommand = [&](TvdRichMemoContext&, TvdRichMemoCommandAction& action) {
      tags.push_back(action.Tag);
    };
    memo.InsertTemplate(nullptr, u"T", c.mode);
    EXPECT_EQ(tags, c.directionSet ? std::vector<int>{kCmdLeftToRight} : std::vector<int>{});
    // The command had to run although its action is disabled, and running it must not leave the
    // action enabled.
    EXPECT_FALSE(direction->isEnabled());
  }
}

TEST(RichMemoTemplateInsert, ALoadThatCarriesATemplateEndsWithIt) {
  TvdRichMemo memo;
  TvdRichViewLoaderParameters options;
  // "%zz%" and "%cursor%" touch, so the "%%" between them must be read as the end of one and the
  // start of the next: the result is "Hi there".
  options.TemplateText = u"Hi %zz%%cursor%there";
  options.TemplateInsertMode = kTemplateTop;
  ASSERT_NO_THROW(loadIntoMemo(memo, "Body %keep% and %cursor%", kRVEncoding8Bit, nullptr, options));
  // Top mode puts an empty paragraph between template and body; bottom mode, checked below, adds
  // none. The body's own "%cursor%" survives because placeholders are replaced in the template
  // alone.
  EXPECT_EQ(text(memo), u"Hi there\r\n\r\nBody %keep% and %cursor%");
  // The load's insert mode decides where it goes.
  TvdRichMemo other;
  // The template text is still set in the options; just the mode changes for the second memo.
  options.TemplateInsertMode = kTemplateBottom;
  ASSERT_NO_THROW(loadIntoMemo(other, "Body", kRVEncoding8Bit, nullptr, options));
  EXPECT_EQ(text(other), u"Body\r\nHi there");
}

TEST(RichMemoTemplateInsert, ReplacingASelectionKeepsTheTextAroundIt) {
  TvdRichMemo memo;
  load(memo, "keep %a% [selected %currentdate%] keep %zz%");
  const std::u16string all = text(memo);
  // The text is a single paragraph, so these indexes serve directly as cursor positions. The end
  // is one past the closing bracket, so both brackets are part of the selection and get replaced.
  const int from = static_cast<int>(all.find(u'['));
  const int to = static_cast<int>(all.find(u']')) + 1;
  QTextCursor selection = memo.Editor()->textCursor();
  selection.setPosition(from);
  selection.setPosition(to, QTextCursor::KeepAnchor);
  memo.Editor()->setTextCursor(selection);
  memo.InsertTemplate(nullptr, u"<%unknown%>", kTemplateCursor);
  EXPECT_EQ(text(memo), u"keep %a% <> keep %zz%");
}

// The store's commands say which placeholders exist and for which context; the memo's
// TemplateCommands supply the values, joined to them by name. In these tests kind 3 inserts a body
// unchanged, 5 puts "> " before its lines, 6 puts the sender's name and "> " there, and 7 indents
// by two spaces.
class RichMemoTemplateCommandsTest : public ::testing::Test {
 protected:
  RichMemoTemplateCommandsTest() : scope(std::make_unique<TTemplates>()) {
    memo.DefaultTemplate = "mail:reply";
    auto command = [&](std::u16string name, std::u16string placeholder, uint8_t kind) {
      TTemplateCommand c;
      c.Name = std::move(name);
      c.Text = std::move(placeholder);
      c.Action = u"mail:reply";
      c.Kind = kind;
      // Copies from c.Name, since the parameter has already been moved from.
      c.Caption = c.Name;
      scope.raw->Commands.push_back(c);
    };
    command(u"Sender", u"%sender%", 1);
    command(u"Subject", u"%subject%", 0);
    command(u"Body", u"%body%", 3);
    command(u"BodyQuoted", u"%bodyquoted%", 5);
    command(u"BodyNamed", u"%bodynamed%", 6);
    command(u"BodyIndented", u"%bodyindented%", 7);
    command(u"Other", u"%other%", 0);
    // Moves the last command to another context. Its value is set below all the same, so the test
    // can tell that the context, not a lacking value, keeps it out.
    scope.raw->Commands.back().Action = u"news";
    memo.TemplateCommands.Add(u"Sender", u"Ann");
    // A provider is asked for its value through the two parameters; this one fills the 8-bit
    // string and leaves the wide one alone.
    memo.TemplateCommands.AddProvider(u"Subject", [](std::string& value8, std::u16string&) { value8 = "Offer"; });
    memo.TemplateCommands.Add(u"Body", u"first line\r\nsecond line");
    memo.TemplateCommands.Add(u"BodyQuoted", u"first line\r\nsecond line");
    memo.TemplateCommands.Add(u"BodyNamed", u"first line\r\nsecond line");
    memo.TemplateCommands.Add(u"BodyIndented", u"only line");
    memo.TemplateCommands.Add(u"Other", u"not for this context");
  }

  // Declared before the memo on purpose: members are destroyed in reverse order, so the store goes
  // last.
  TStoreScope scope;
  TvdRichMemo memo;
};

TEST_F(RichMemoTemplateCommandsTest, ValuesAndQuotedBodiesReplaceThePlaceholders) {
  load(memo, "%sender% of the user");
  // Offset 1 is the start of the text, so the template goes in front of the user's own "%sender%".
  memo.Editor()->SetCaret(0, 1);
  memo.InsertTemplate(nullptr,
                      u"To %sender% about %subject% %other%\r\n[%body%]\r\n%bodyquoted%\r\n%bodynamed%\r\n"
                      u"%bodyindented%\r\nend\r\n",
                      kTemplateCursor);
  const std::u16string all = text(memo);
  SCOPED_TRACE(QString::fromStdU16String(all).toStdString());
  // The space before the line break is the one that stood before "%other%", which became empty
  // because its command belongs to another context.
  EXPECT_NE(all.find(u"To Ann about Offer \r\n"), std::u16string::npos);
  EXPECT_NE(all.find(u"[first line\r\nsecond line]"), std::u16string::npos);
  EXPECT_NE(all.find(u"> first line\r\n> second line"), std::u16string::npos);
  EXPECT_NE(all.find(u"Ann > first line\r\nAnn > second line"), std::u16string::npos);
  EXPECT_NE(all.find(u"  only line"), std::u16string::npos);
  // The user's own "%sender%" stays.
  EXPECT_NE(all.find(u"%sender% of the user"), std::u16string::npos);
  EXPECT_EQ(all.find(u"not for this context"), std::u16string::npos);
}

TEST_F(RichMemoTemplateCommandsTest, AUsedPreviousBodyIsEmpty) {
  // Both body values are still set in the memo; the flag alone makes the plain and the quoted
  // placeholder empty.
  memo.PreviousBodyUsed = true;
  memo.InsertTemplate(nullptr, u"<%body%|%bodyquoted%>", kTemplateReplace);
  EXPECT_EQ(text(memo), u"<|>");
}

TEST_F(RichMemoTemplateCommandsTest, HTMLValuesGoInThroughTheLoaders) {
  // Drops the fixture's values so that "Subject" is answered by the HTML below and not by the
  // provider.
  memo.TemplateCommands.Clear();
  memo.TemplateCommands.Add(u"Subject", u"<html><body><b>bold</b> offer</body></html>");
  memo.InsertTemplate(nullptr, u"About %subject%.", kTemplateReplace);
  const std::u16string all = text(memo);
  EXPECT_NE(all.find(u"bold offer"), std::u16string::npos) << QString::fromStdU16String(all).toStdString();
  EXPECT_EQ(all.find(u"<b>"), std::u16string::npos);
}

TEST_F(RichMemoTemplateCommandsTest, TheCommandsMenuOffersTheContextsCommands) {
  memo.Editor()->setFocus();
  TTemplateCommand group;
  // Colons in a name separate menu levels. No command defines the outer level, so its submenu is
  // captioned with the bare name "Letter", while the group gives the inner one its caption.
  group.Name = u"Letter:Parts";
  group.Kind = 2;
  group.Action = u"mail:reply";
  group.Caption = u"Letter & parts";
  scope.raw->Commands.push_back(group);
  TTemplateCommand greeting;
  // Written in another case than the group's name and context: both must match regardless of case
  // for the item to land in the same submenu.
  greeting.Name = u"letter:parts:Greeting";
  greeting.Action = u"MAIL:reply";
  greeting.Caption = u"Greeting";
  scope.raw->Commands.push_back(greeting);
  memo.BuildCommandsMenu();
  QMenu* menu = memo.CommandsMenu();
  ASSERT_NE(menu, nullptr);
  QStringList captions;
  for (QAction* item : menu->actions())
    if (!item->isSeparator()) captions << item->text();
  // "Other" is absent because its context is "news". The commands come in store order between the
  // memo's built-in entries.
  EXPECT_EQ(captions, (QStringList{"Current Date", "Current Time", "My User Name", "Sender", "Subject", "Body",
                                   "BodyQuoted", "BodyNamed", "BodyIndented", "Letter", "Cursor Placement"}));
  QMenu* letter = nullptr;
  for (QAction* item : menu->actions())
    if (item->menu() && item->text() == "Letter") letter = item->menu();
  ASSERT_NE(letter, nullptr);
  ASSERT_EQ(letter->actions().size(), 1);
  QMenu* parts = letter->actions()[0]->menu();
  ASSERT_NE(parts, nullptr);
  // The ampersand is doubled because Qt takes a single one in a menu text as the mark of a
  // shortcut letter.
  EXPECT_EQ(parts->menuAction()->text(), "Letter && parts");
  ASSERT_EQ(parts->actions().size(), 1);

  // Starts from an empty document, so the text afterwards is exactly what the menu items inserted.
  load(memo, "");
  parts->actions()[0]->trigger();
  for (QAction* item : menu->actions()) {
    if (item->text() == "Current Date" || item->text() == "Cursor Placement" || item->text() == "Sender")
      item->trigger();
  }
  // "%Greeting%" comes first because it was triggered first; the others follow in menu order, not
  // in the order of the condition. The placeholder is built from the last part of the command's
  // name: "%Sender%" appears although the command's Text is "%sender%".
  EXPECT_EQ(text(memo), u"%Greeting%%currentdate%%Sender%%cursor%");
  // Building again empties the menu first.
  memo.BuildCommandsMenu();
  int items = 0;
  for (QAction* item : menu->actions()) items += item->isSeparator() ? 0 : 1;
  EXPECT_EQ(items, captions.size());
}

// ---- The templates menu --------------------------------------------------------------------------------

class RichMemoTemplatesMenuTest : public ::testing::Test {
 protected:
  // Sets up two templates the context "mail:reply" takes in, one of them through the wider "mail",
  // and a third for "news" that must stay out. The context is assigned before the menu is built,
  // since the build filters by it.
  RichMemoTemplatesMenuTest() : scope(std::make_unique<TTemplates>()) {
    scope.raw->FileName = (sandbox.root() / "templates.xml").string();
    TTemplate reply;
    reply.Name = u"Reply & thanks";
    reply.Action = u"mail";
    reply.Shared = true;
    reply.Default = kTemplateDefaultYes;
    reply.Body = u"Thanks, %cursor%";
    reply.InsertMode = kTemplateCursor;
    // The two high bits are Alt and Ctrl, so the key is Ctrl+Alt+R.
    reply.HotKey = 0x8000 | 0x4000 | 'R';  // Ctrl+R is the memo's own (align right)
    scope.raw->Add(reply);
    TTemplate signature;
    signature.Name = u"Signature";
    signature.Action = u"mail:reply";
    signature.Body = u"<vdf><p id=0>Regards<p id=0>Ann</vdf>";
    signature.InsertMode = kTemplateTop;
    scope.raw->Add(signature);
    TTemplate other;
    other.Name = u"News only";
    other.Action = u"news";
    other.Body = u"news";
    scope.raw->Add(other);
    memo = test::makeShownMemo();
    memo->DefaultTemplate = "mail:reply";
    memo->RebuildTemplateMenu();
    load(*memo, "Hello");
    // Key presses and focus-dependent actions need the editor focused, and settle() lets the
    // window system catch up first.
    memo->Editor()->setFocus();
    test::settle();
  }

  std::vector<TvdRichMemoAction*> templateActions() const {
    std::vector<TvdRichMemoAction*> found;
    for (TvdRichMemoAction* action : memo->ActionList()->Actions())
      if (action->Tag == kCmdTemplateCommand) found.push_back(action);
    return found;
  }
  QStringList menuCaptions() const {
    QStringList captions;
    for (QAction* item : memo->TemplatesMenu()->actions()) captions << (item->isSeparator() ? "-" : item->text());
    return captions;
  }
  // Searches by the start of the caption because its end shows the current mode and changes with
  // it. Look the submenu up again after a rebuild, which replaces the items.
  QMenu* submenuOf(const QString& startOfCaption) const {
    for (QAction* item : memo->TemplatesMenu()->actions())
      if (item->menu() && item->text().startsWith(startOfCaption)) return item->menu();
    return nullptr;
  }

  test::TestSandbox sandbox;
  TStoreScope scope;
  std::unique_ptr<TvdRichMemo> memo;
};

TEST_F(RichMemoTemplatesMenuTest, TheMenuOffersTheContextsTemplatesWithTheirModes) {
  memo->RebuildTemplateMenu();
  memo->UpdateTemplateCaptions();
  EXPECT_EQ(templateActions().size(), 2u);
  EXPECT_EQ(menuCaptions(), (QStringList{"Reply && thanks (Default) [Cursor]", "Signature [Top]", "-",
                                         "Set up Templates..."}));
  EXPECT_TRUE(memo->TemplatesMenu()->actions()[0]->font().bold());
  EXPECT_FALSE(memo->TemplatesMenu()->actions()[1]->font().bold());
  QMenu* modes = submenuOf("Signature");
  ASSERT_NE(modes, nullptr);
  QStringList modeCaptions;
  for (QAction* item : modes->actions()) modeCaptions << item->text();
  EXPECT_EQ(modeCaptions, (QStringList{"Replace", "Top", "Bottom", "Cursor"}));
  // Rebuilding replaces the actions and items instead of adding to them.
  memo->RebuildTemplateMenu();
  EXPECT_EQ(templateActions().size(), 2u);
  // Two templates, the separator and the set-up item.
  EXPECT_EQ(memo->TemplatesMenu()->actions().size(), 4);
  // Without a store the menu keeps only its fixed items.
  setTemplateStore(nullptr);
  memo->RebuildTemplateMenu();
  EXPECT_TRUE(templateActions().empty());
  EXPECT_EQ(menuCaptions(), (QStringList{"-", "Set up Templates..."}));
}

TEST_F(RichMemoTemplatesMenuTest, AModeChosenInTheMenuBecomesTheTemplatesModeAndIsSaved) {
  memo->RebuildTemplateMenu();
  QMenu* modes = submenuOf("Signature");
  ASSERT_NE(modes, nullptr);
  // The mode constants double as positions in the submenu, whose order is Replace, Top, Bottom,
  // Cursor.
  modes->actions()[kTemplateBottom]->trigger();
  test::settle();
  EXPECT_EQ(text(*memo), u"Hello\r\nRegards\r\nAnn");
  EXPECT_EQ(scope.raw->Templates[1]->InsertMode, kTemplateBottom);
  // Reads the file into a fresh store, which proves that the new mode reached the disk and not
  // just memory.
  TTemplates saved;
  saved.LoadFromFile(scope.raw->FileName);
  EXPECT_EQ(saved.Templates[1]->InsertMode, kTemplateBottom);
  memo->UpdateTemplateCaptions();
  EXPECT_TRUE(menuCaptions().contains("Signature [Bottom]"));

  // With SaveTemplateInsertMethod off the choice is not kept.
  memo->SaveTemplateInsertMethod = false;
  submenuOf("Signature")->actions()[kTemplateReplace]->trigger();
  EXPECT_EQ(text(*memo), u"Regards\r\nAnn");
  EXPECT_EQ(scope.raw->Templates[1]->InsertMode, kTemplateBottom);
}

TEST_F(RichMemoTemplatesMenuTest, AStoreThatCannotBeSavedIsReported) {
  auto questions = std::make_shared<TScriptedQuestionHandler>();
  questions->answerDefault("richmemo.templatesNotSaved");
  TQuestionHandlerScope questionScope(questions);
  // The folder "missing" is not created, so writing the file fails.
  scope.raw->FileName = (sandbox.root() / "missing" / "templates.xml").string();
  memo->RebuildTemplateMenu();
  submenuOf("Signature")->actions()[kTemplateCursor]->trigger();
  ASSERT_EQ(questions->timesAsked("richmemo.templatesNotSaved"), 1);
  EXPECT_NE(questions->asked()[0].text.find(u"templates.xml"), std::u16string::npos);
}

TEST_F(RichMemoTemplatesMenuTest, ShortcutsAndClicksInsertByTheTemplatesOwnMode) {
  memo->Editor()->SetCaret(0, 3);  // "He|llo"
  QTest::keyClick(memo->Editor(), Qt::Key_R, Qt::ControlModifier | Qt::AltModifier);
  test::settle();
  EXPECT_EQ(text(*memo), u"HeThanks, llo");
  // Two characters of "He" and the eight of "Thanks, " give 10, the place where "%cursor%" stood.
  EXPECT_EQ(caretPosition(*memo), 10);

  // A click on the template's own item (not on a mode) inserts it by its mode, at the top.
  memo->TemplatesMenu()->popup(QPoint(0, 0));
  test::settle();
  QAction* signature = nullptr;
  for (QAction* item : memo->TemplatesMenu()->actions())
    if (item->text().startsWith("Signature")) signature = item;
  ASSERT_NE(signature, nullptr);
  // Signature also has a submenu of modes, so the click has to hit the item itself in the open
  // menu.
  const QPoint at = memo->TemplatesMenu()->actionGeometry(signature).center();
  QTest::mouseClick(memo->TemplatesMenu(), Qt::LeftButton, {}, at);
  test::settle();
  EXPECT_FALSE(memo->TemplatesMenu()->isVisible());
  EXPECT_EQ(text(*memo), u"Regards\r\nAnn\r\n\r\nHeThanks, llo");

  // The dispatcher's template command runs the action's template; a template that left the store is
  // ignored.
  std::vector<TvdRichMemoAction*> actions = templateActions();
  ASSERT_EQ(actions.size(), 2u);
  // Removes the reply template without rebuilding the menu, so its action outlives it.
  scope.raw->Templates.erase(scope.raw->Templates.begin());
  const std::u16string before = text(*memo);
  memo->ExecuteCommand(actions[0]);
  EXPECT_EQ(text(*memo), before);
  memo->ExecuteCommand(actions[1]);
  // Signature has moved from position 1 to 0 in the store, yet its action still finds it: actions
  // are not tied to a position.
  EXPECT_EQ(text(*memo), u"Regards\r\nAnn\r\n\r\n" + before);
}

// The memo lists the template actions its menu was built from and offers each to its visibility hooks at
// every state refresh; a hidden template leaves the menu until the menu is built again.
TEST_F(RichMemoTemplatesMenuTest, VisibilityHooksHideTemplatesFromTheMenu) {
  memo->RebuildTemplateMenu();
  ASSERT_EQ(memo->TemplateActions().size(), 2u);
  const std::vector<TvdRichMemoAction*> listed(memo->TemplateActions().begin(), memo->TemplateActions().end());
  // Equal vectors mean the same action objects in the same order, not copies.
  EXPECT_EQ(listed, templateActions());
  bool hide = true;
  std::vector<int> asked;
  memo->VisibilityHooks.push_back([&](TvdRichMemo& sender, int tag, bool& visible) {
    EXPECT_EQ(&sender, memo.get());
    asked.push_back(tag);
    if (hide) visible = false;
  });
  QMenu* menu = memo->TemplatesMenu();
  const auto shownItems = [&] {
    QStringList shown;
    for (QAction* item : menu->actions())
      if (item->isVisible()) shown << (item->isSeparator() ? "-" : item->text());
    return shown;
  };
  menu->popup(memo->mapToGlobal(QPoint(300, memo->Toolbar()->height())));
  test::settle();
  ASSERT_TRUE(menu->isVisible());
  // One popup brings one refresh, which asks the hook once for each of the two templates.
  EXPECT_EQ(asked, (std::vector<int>{kCmdTemplateCommand, kCmdTemplateCommand}));
  EXPECT_EQ(shownItems(), (QStringList{"-", "Set up Templates..."}));
  for (TvdRichMemoCommandAction* action : memo->TemplateActions()) {
    EXPECT_FALSE(action->isVisible());
    EXPECT_FALSE(action->isEnabled());
  }
  test::writeScreenshot(*menu, QStringLiteral("richmemo-templates-hidden"));
  menu->close();

  hide = false;
  menu->popup(memo->mapToGlobal(QPoint(300, memo->Toolbar()->height())));
  test::settle();
  // Once the hook lets them through, opening the menu again is enough to bring back all four
  // items.
  EXPECT_EQ(shownItems().size(), 4) << shownItems().join(", ").toStdString();
  for (TvdRichMemoCommandAction* action : memo->TemplateActions()) EXPECT_TRUE(action->isVisible());
  menu->close();
}

TEST_F(RichMemoTemplatesMenuTest, ConvertToTemplateHandsTheDocumentToTheStoresDialog) {
  std::string received;
  std::u16string name;
  // Stands in for the user's dialog: it takes the proposed name and the document, adds a template
  // to the store and answers 1, after which the memo is expected to save the store and refresh the
  // menu.
  scope.raw->OnNewTemplateDialog = [&](TTemplates& store, const std::u16string& proposed, const std::string& body) {
    received = body;
    name = proposed;
    TTemplate made;
    made.Name = u"Made";
    made.Action = u"mail:reply";
    made.Body = platform::toWide(body);
    store.Add(made);
    return 1;
  };
  memo->ActionByTag(kCmdConvertToTemplate)->trigger();
  // The proposed name is the memo's context, its DefaultTemplate.
  EXPECT_EQ(name, u"mail:reply");
  EXPECT_NE(received.find("Hello"), std::string::npos);
  EXPECT_EQ(received.rfind("<vdf", 0), 0u) << received;
  // Every memo's menu now offers it, and the store was saved.
  EXPECT_EQ(templateActions().size(), 3u);
  EXPECT_TRUE(fs::exists(scope.raw->FileName));
}

TEST_F(RichMemoTemplatesMenuTest, TheDefaultTemplateGoesInWithTheMemosDefaultMode) {
  memo->PreviousBodyUsed = true;
  // Differs from the reply template's own cursor mode, so the result shows which of the two
  // decides.
  memo->DefaultInsertMode = kTemplateBottom;
  memo->InsertDefaultTemplate();
  EXPECT_EQ(text(*memo), u"Hello\r\nThanks, ");
  // Inserting the default template starts a new use of the previous body, so the flag set above
  // has to be cleared.
  EXPECT_FALSE(memo->PreviousBodyUsed);
  // A read-only memo takes nothing.
  memo->SetreadOnly(true);
  memo->InsertDefaultTemplate();
  EXPECT_FALSE(memo->InsertStoreTemplate(scope.raw->Templates[0].get(), kTemplateTop, false));
  EXPECT_EQ(text(*memo), u"Hello\r\nThanks, ");
}

TEST_F(RichMemoTemplatesMenuTest, ScreenshotOfTheOpenMenu) {
  memo->resize(900, 320);
  load(*memo, "Dear Ann,\r\n\r\nthank you for your letter of Monday.\r\n\r\nKind regards");
  test::settle();
  // The toolbar overflows at this width; the menu opens below its right end, where the button sits.
  QMenu* menu = memo->TemplatesMenu();
  const QPoint origin(memo->width() - 560, memo->Toolbar()->height());
  menu->popup(memo->mapToGlobal(origin));
  test::settle();
  ASSERT_TRUE(menu->isVisible());
  EXPECT_TRUE(menu->actions()[0]->font().bold());
  QMenu* modes = submenuOf("Signature");
  ASSERT_NE(modes, nullptr);
  QAction* signature = modes->menuAction();
  // The submenu starts at the menu's right edge, level with the Signature item.
  const QPoint subOrigin = origin + QPoint(menu->width(), menu->actionGeometry(signature).top());
  modes->popup(memo->mapToGlobal(subOrigin));
  test::settle();
  // grab() paints the memo and its child widgets. The popups are windows of their own, so they are
  // grabbed separately and painted in at the same offsets; the painter's block ends before the
  // image is saved, which finishes the painting.
  QImage shot = memo->grab().toImage();
  {
    QPainter painter(&shot);
    painter.drawPixmap(origin, menu->grab());
    painter.drawPixmap(subOrigin, modes->grab());
  }
  const QString path = QString::fromStdString(test::picturePath("memo-templates-menu.png").string());
  ASSERT_TRUE(shot.save(path));
  modes->close();
  menu->close();
}

}  // namespace
}  // namespace vd
