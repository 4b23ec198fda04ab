/*
 * Covers a mixed set of helpers: searching in text, repairing and refusing file names, user
 * folders, deleting folder contents, message boxes, fonts as text, byte sizes, uptime, processes
 * and key filters. Tests that touch the disk work below a TestSandbox, and the deletion tests
 * build the same small tree anew each time. Message tests put a scripted handler in place of a
 * real dialog and then look at the question it received. Where a helper has an 8-bit and a wide
 * form, several tests check both.
 */
#include "lib/common/tools.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>

#include "lib/common/vdLocaleInfo.h"
#include "lib/common/vdScriptedQuestions.h"
#include "platform/CodePage.h"
#include "platform/SpecialFolders.h"
#include "tests/support/TestSandbox.h"

namespace vd {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

void writeToolFile(const fs::path& path, std::string_view content) {
  // Missing parent folders are made first, so tests can name deep paths directly. Binary mode
  // writes the bytes as given, and the temporary stream closes at the end of its statement, so
  // sizes are right as soon as the function returns.
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

TEST(tools, PosEx) {
  struct Case {
    std::string sub, text;
    int64_t start, expected;
  };
  // Positions count from 1, and 0 means not found. A start below 1 searches from the beginning: -3
  // finds the b of abcb at 2, while a start of 3 finds the one at 4. An empty search text is never
  // found.
  const Case cases[] = {
      {"b", "abcb", 1, 2}, {"b", "abcb", 3, 4}, {"b", "abcb", 4, 4}, {"b", "abcb", 5, 0},
      {"b", "abcb", -3, 2}, {"", "abc", 1, 0},   {"x", "abc", 1, 0},  {"abcd", "abc", 1, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(PosEx(c.sub, c.text, c.start), c.expected) << c.sub << " from " << c.start;
}

// ---- File names ----

TEST(tools, FixFileNameVarRepairsNames) {
  struct Case {
    std::u16string name;
    bool allowPath, replaceSpaces;
    std::u16string expected;
    const char* why;
  };
  // The name is cut at its last delimiter and the two halves are treated differently. Without
  // paths, the colon and the delimiters of the folder half each become an x, so C:\my dir\sub
  // turns into Cxxmy dirxsub, while the last delimiter stays. An empty result is never handed
  // back; it becomes (noname).
  const Case cases[] = {
      {u"???", false, false, u"xxx", "one x for each forbidden character"},
      {u".", false, false, u"(noname)", "a single dot"},
      {u"", false, false, u"(noname)", "empty"},
      {u"\0"s, false, false, u"(noname)", "one NUL character"},
      {u"a\"b*c:d<e>f|g\th.txt", false, false, u"axbxcxdxexfxgxh.txt", "every forbidden character"},
      {u"dir\\na:me", false, false, u"dir\\naxme", "folder and name joined with their delimiter"},
      {u"C:\\my dir\\sub\\file name.txt", false, false, u"Cxxmy dirxsub\\file name.txt",
       "without path the folder's colon and delimiters go"},
      {u"C:\\my dir\\sub\\file name.txt", true, true, u"C:\\myxdir\\sub\\file name.txt",
       "blanks go in the folder only, and only when asked"},
      {u"/home/u/f?.txt", true, false, u"/home/u/fx.txt", "a path with this system's delimiter"},
      {u"\u202E\u202C\u202B\u202Cname", false, false, u"name", "the right-to-left prefix goes"},
      {u"\u202D\u202C\u202A\u202Cname", false, false, u"name", "the left-to-right prefix goes"},
      {u"\u001Dname", false, false, u"name", "the marker goes"},
      {u"(name)", false, false, u"(name)", "a text that begins with ASCII has no prefix"},
      {u"\u05D0\u05D1.txt", false, false, u"\u05D0\u05D1.txt", "letters beyond ASCII stay"},
      {u"...", false, false, u"...", "three dots name a file"},
      {u"a..b\\c", false, false, u"a..b\\c", "two dots inside a name"},
      {u"\\root", true, false, u"\\root", "an absolute path where paths are allowed"},
      {u"/etc/passwd", false, false, u"xetc/passwd", "without path the folder becomes one relative name"},
  };
  for (const auto& c : cases) {
    // The function rewrites its argument, so it gets a copy and the table stays constant.
    std::u16string name = c.name;
    fixFileNameVar(name, c.allowPath, c.replaceSpaces);
    EXPECT_EQ(name, c.expected) << c.why;
  }
}

TEST(tools, FixFileNameVarRefusesNamesThatLeaveTheirFolder) {
  struct Case {
    std::u16string name;
    bool allowPath;
  };
  // A part made of two dots is enough for refusal, even where the path would not leave its start:
  // in 0000\00\..\..\x the two steps up only undo the two folders. Without paths, /etc is refused
  // because its folder is the bare root, while the longer /etc/passwd above is turned into a
  // relative name.
  const Case cases[] = {
      {u"..", false},          {u"..\\x", false},           {u"../x", false},
      {u"a/../../x", true},    {u"C:\\files\\..\\x", true},  {u"\\etc", false},
      {u"/etc", false},        {u"0000\\00\\..\\..\\x", true},
  };
  for (const auto& c : cases) {
    std::u16string name = c.name;
    // The name is converted to UTF-8 for the failure message only.
    EXPECT_THROW(fixFileNameVar(name, c.allowPath), EUnsafeFileName)
        << platform::fromWide(c.name, platform::CP_UTF8);
  }
}

TEST(tools, FixFileNameVar8BitWorksInTheSystemCodePage) {
  // Byte E9 is a letter in the Western code page and has to pass, while the question mark after it
  // is replaced. The 8-bit form refuses a parent folder just as the wide one does.
  std::string name = "caf\xE9?.txt";
  fixFileNameVar(name);
  EXPECT_EQ(name, "caf\xE9x.txt");
  std::string parent = "..";
  EXPECT_THROW(fixFileNameVar(parent), EUnsafeFileName);
}

TEST(tools, FixFilePathKeepsDelimitersAndDrives) {
  // Unlike fixFileNameVar without paths, both kinds of delimiter and the drive colon stay. Each
  // forbidden character gives one x, so the star and the quote side by side become xx.
  EXPECT_EQ(fixFilePath(u"C:\\a|b/c?d<e>f*\"g"), u"C:\\axb/cxdxexfxxg");
  EXPECT_EQ(fixFilePath("000000x|y.doc"), "000000xxy.doc");
  EXPECT_THROW(fixFilePath(u"docs\\..\\..\\secret"), EUnsafeFileName);
  EXPECT_THROW(fixFilePath(".."), EUnsafeFileName);
}

TEST(tools, Extensions) {
  struct Case {
    std::u16string name, expected;
    const char* why;
  };
  // The limit of 20 characters includes the dot, which leaves room for 19 of the 25 digits. The
  // dot has to come after the last delimiter of either kind, or it belongs to a folder.
  const Case cases[] = {
      {u"report.txt", u".txt", "plain"},
      {u"a.b.tar", u".tar", "the last dot"},
      {u"noext", u"", "none"},
      {u"dir.d\\file", u"", "a dot in the folder is no extension"},
      {u"dir.d/file", u"", "nor with this system's delimiter"},
      {u"a.tx?t", u".tx", "cut before a forbidden character"},
      {u"a.1234567890123456789012345", u".1234567890123456789", "at most 20 characters"},
      {u"a.", u".", "a dot alone"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(WideExtractFileExt2(c.name), c.expected) << c.why;
    // The cases hold only ASCII, so converting them loses nothing and the 8-bit form must agree
    // with the wide one.
    EXPECT_EQ(ExtractFileExt2(platform::fromWide(c.name)), platform::fromWide(c.expected)) << c.why;
  }
  EXPECT_EQ(WideExtractOnlyFileName(u"C:\\dir.x\\file.name.txt"), u"file.name");
  EXPECT_EQ(WideExtractOnlyFileName(u"/a/b"), u"b");
  EXPECT_EQ(WideExtractOnlyFileName(u"plain"), u"plain");
}

TEST(tools, ValidPathName) {
  // A delimiter is added to whatever lacks one, so an empty path turns into the root and not into
  // the current folder. A backslash at the end counts as a delimiter too, and then nothing is
  // added.
  EXPECT_EQ(validPathName(u""), u"/");
  EXPECT_EQ(validPathName(u"/tmp/a"), u"/tmp/a/");
  EXPECT_EQ(validPathName(u"/tmp/a/"), u"/tmp/a/");
  EXPECT_EQ(validPathName("C:\\a\\"), "C:\\a\\");
  EXPECT_EQ(validPathName("a"), "a/");
}

TEST(tools, UserFoldersComeFromTheSandbox) {
  // The sandbox has to exist before any folder is asked for. The starts_with check below would
  // notice a path that came from the real user's profile.
  test::TestSandbox sandbox;
  const auto appData = platform::specialFolder(platform::SpecialFolder::appData);
  EXPECT_EQ(GetWorkingDirW(), appData.u16string());
  EXPECT_EQ(GetWorkingDir(), appData.string());
  EXPECT_EQ(getDocumentsPath(), platform::specialFolder(platform::SpecialFolder::documents).string());
  EXPECT_NE(GetWorkingDir().back(), '/');
  EXPECT_TRUE(GetWorkingDir().starts_with(sandbox.root().string()));
  EXPECT_EQ(GetShortPath(u"/no/such/path"), u"/no/such/path");
}

TEST(tools, EightBitFoldersAreEmptyWhenTheCodePageCannotHoldThem) {
  test::TestSandbox sandbox;
  // The folder has a Cyrillic name, which UTF-16 can hold but a Western code page cannot. The
  // variable is set after the sandbox is built, so that this root is the one in force for the
  // calls below.
  const fs::path root = sandbox.root() / u"\u0416\u0443\u043A";
  fs::create_directories(root);
  setenv("VENDALORE_ROOT", root.c_str(), 1);
  EXPECT_EQ(GetWorkingDirW(), platform::specialFolder(platform::SpecialFolder::appData).u16string());
  EXPECT_EQ(GetWorkingDir(), "") << "a name in the wrong code page would be a folder that does not exist";
}

TEST(tools, GetFileSize) {
  test::TestSandbox sandbox;
  writeToolFile(sandbox.root() / "five.bin", "12345");
  writeToolFile(sandbox.root() / "empty.bin", "");
  // An empty file gives 0 and a failure gives -1, so callers must test for a negative number and
  // not for zero.
  EXPECT_EQ(GetFileSize(sandbox.root() / "five.bin"), 5);
  EXPECT_EQ(GetFileSize(sandbox.root() / "empty.bin"), 0);
  EXPECT_EQ(GetFileSize(sandbox.root() / "missing.bin"), -1);
  EXPECT_EQ(GetFileSize(sandbox.root()), -1) << "a folder is no file";
  EXPECT_EQ(GetFileSize(""), -1);
}

// Builds a fresh tree for each test, with a trap for each rule of deletion: a name in capitals, a
// folder whose name matches the file mask, nested folders, and links to a file and a folder
// outside. Tests delete something, compare remaining() with the names that should be left, and
// then check that the targets of the links still exist.
class FolderContents : public testing::Test {
 protected:
  void SetUp() override {
    folder = sandbox.root() / "work";
    outside = sandbox.root() / "outside";
    writeToolFile(folder / "a.tmp", "a");
    writeToolFile(folder / "B.TMP", "b");
    writeToolFile(folder / "c.txt", "c");
    writeToolFile(folder / "sub" / "d.tmp", "d");
    writeToolFile(folder / "sub" / "deeper" / "e.txt", "e");
    writeToolFile(folder / "x.tmp" / "f.txt", "f");
    writeToolFile(outside / "keep.tmp", "keep");
    // Code that followed this link while deleting would empty the outside folder, which
    // expectOutsideUntouched would notice.
    fs::create_directory_symlink(outside, folder / "linked");
    fs::create_symlink(outside / "keep.tmp", folder / "link.tmp");
  }

  std::vector<std::string> remaining() const {
    std::vector<std::string> names;
    // By default this iterator does not enter linked folders, so linked appears as one entry and
    // keep.tmp is not listed below it.
    for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) {
      // lexically_relative works on the text of the path alone. fs::relative would resolve the
      // links and report names outside the folder.
      names.push_back(it->path().lexically_relative(folder).generic_string());
    }
    // The order of directory entries is not defined, so the names are sorted before they are
    // compared. Sorting goes by byte value, which puts B.TMP before a.tmp.
    std::sort(names.begin(), names.end());
    return names;
  }

  void expectOutsideUntouched() const {
    EXPECT_TRUE(fs::exists(outside / "keep.tmp")) << "what a link points to is never deleted";
  }

  test::TestSandbox sandbox;
  fs::path folder, outside;
};

TEST_F(FolderContents, DeleteFilesAndFolders) {
  // The first flag deletes the files at the top, the second the subfolders with all they contain.
  // The folder itself stays in either case.
  deleteAllFilesAndFolders(folder, true, true);
  EXPECT_TRUE(remaining().empty());
  EXPECT_TRUE(fs::exists(folder));
  expectOutsideUntouched();
}

TEST_F(FolderContents, DeleteOnlyTheFilesAtTheTop) {
  // Links count as files here, even one that points to a folder: linked disappears together with
  // link.tmp, while the real folders keep their contents.
  deleteAllFilesAndFolders(folder, true, false);
  EXPECT_EQ(remaining(), (std::vector<std::string>{"sub", "sub/d.tmp", "sub/deeper", "sub/deeper/e.txt", "x.tmp",
                                                   "x.tmp/f.txt"}));
  expectOutsideUntouched();
}

TEST_F(FolderContents, DeleteOnlyTheSubfolders) {
  // The counterpart of the test above: both links stay, because only real subfolders are removed.
  deleteAllFilesAndFolders(folder, false, true);
  EXPECT_EQ(remaining(), (std::vector<std::string>{"B.TMP", "a.tmp", "c.txt", "link.tmp", "linked"}));
  expectOutsideUntouched();
}

TEST_F(FolderContents, DeleteFilesByMask) {
  deleteFilesInDirectory(folder, "*.tmp");
  EXPECT_EQ(remaining(), (std::vector<std::string>{"c.txt", "linked", "sub", "sub/d.tmp", "sub/deeper",
                                                   "sub/deeper/e.txt", "x.tmp", "x.tmp/f.txt"}))
      << "letters without case, files only, links as links, no subfolders";
  expectOutsideUntouched();
  // Each question mark stands for one character, so c.txt matches.
  deleteFilesInDirectory(folder, "?.t?t");
  EXPECT_FALSE(fs::exists(folder / "c.txt"));
  // A missing folder is no error; the call simply has nothing to do and must not throw.
  deleteFilesInDirectory(sandbox.root() / "missing", "*.*");
}

// ---- Messages ----

class MessageBoxes : public testing::Test {
 protected:
  // Members are initialised in the order they are declared, so script has to stand before scope,
  // which is built from it.
  std::shared_ptr<TScriptedQuestionHandler> script = std::make_shared<TScriptedQuestionHandler>();
  TQuestionHandlerScope scope{script};

  // Returns a copy, which stays valid when later questions make the list grow. At least one
  // question must have been asked, since back() on an empty list is undefined.
  TQuestion last() const { return script->asked().back(); }
  static std::vector<int> resultsOf(const TQuestion& question) {
    std::vector<int> results;
    for (const auto& button : question.buttons) results.push_back(button.result);
    return results;
  }
};

TEST_F(MessageBoxes, SayErrorMessageAndAsk) {
  // Answers are tied to the id of a question and must be in place before the message is shown,
  // because an id without an answer throws.
  script->answerDefault("test.say").answerDefault("test.error").answer("test.ask", IDNO);
  say("test.say", u"Done.");
  EXPECT_EQ(last().caption, u"Information");
  EXPECT_EQ(last().kind, TQuestionKind::information);
  EXPECT_EQ(last().text, u"Done.");
  EXPECT_EQ(resultsOf(last()), std::vector<int>{IDOK});

  errorMessage("test.error", u"Failed.");
  EXPECT_EQ(last().caption, u"Error");
  EXPECT_EQ(last().kind, TQuestionKind::error);

  // The third argument turns the question into a warning; without it the kind is a plain question,
  // as the last check shows.
  EXPECT_FALSE(ask("test.ask", u"Sure?", true)) << "No answers false";
  EXPECT_EQ(last().caption, u"Confirmation");
  EXPECT_EQ(last().kind, TQuestionKind::warning);
  EXPECT_EQ(resultsOf(last()), (std::vector<int>{IDYES, IDNO}));
  script->answer("test.ask", IDYES);
  EXPECT_TRUE(ask("test.ask", u"Sure?"));
  EXPECT_EQ(last().kind, TQuestionKind::question);
}

TEST_F(MessageBoxes, AnUnscriptedMessageFailsTheTest) {
  EXPECT_THROW(say("test.nobody", u"Hello"), EUnscriptedQuestion);
  EXPECT_THROW(ask("test.nobody2", u"Really?"), EUnscriptedQuestion);
  // The ids are recorded as well as thrown, so a test can still find the question when the code in
  // between swallows the exception.
  EXPECT_EQ(script->unscripted(), (std::vector<std::string>{"test.nobody", "test.nobody2"}));
}

TEST_F(MessageBoxes, FlagsGiveButtonsIconDefaultAndCancel) {
  struct Case {
    unsigned flags;
    std::vector<int> buttons;
    int defaultResult, cancelResult;
    TQuestionKind kind;
  };
  // The third button cannot be the default of a box with two, so Yes/No with MB_DEFBUTTON3 falls
  // back to Yes. Cancelling gives IDCANCEL where that button exists and IDOK for a lone OK button.
  // Yes/No and Abort/Retry/Ignore offer no way to cancel, which is mrNone.
  const Case cases[] = {
      {MB_OK, {IDOK}, IDOK, IDOK, TQuestionKind::none},
      {MB_OKCANCEL | MB_ICONINFORMATION, {IDOK, IDCANCEL}, IDOK, IDCANCEL, TQuestionKind::information},
      {MB_ABORTRETRYIGNORE | MB_DEFBUTTON2, {IDABORT, IDRETRY, IDIGNORE}, IDRETRY, mrNone, TQuestionKind::none},
      {MB_YESNOCANCEL | MB_DEFBUTTON3 | MB_ICONQUESTION, {IDYES, IDNO, IDCANCEL}, IDCANCEL, IDCANCEL,
       TQuestionKind::question},
      {MB_YESNO | MB_DEFBUTTON2 | MB_ICONWARNING, {IDYES, IDNO}, IDNO, mrNone, TQuestionKind::warning},
      {MB_YESNO | MB_DEFBUTTON3, {IDYES, IDNO}, IDYES, mrNone, TQuestionKind::none},
      {MB_RETRYCANCEL | MB_ICONERROR, {IDRETRY, IDCANCEL}, IDRETRY, IDCANCEL, TQuestionKind::error},
      {MB_CANCELTRYCONTINUE, {IDCANCEL, IDTRYAGAIN, IDCONTINUE}, IDCANCEL, IDCANCEL, TQuestionKind::none},
  };
  script->answerDefault("test.box");
  for (const auto& c : cases) {
    // The script answers with the default button, so the returned value also proves which button
    // was made the default.
    EXPECT_EQ(Application_MessageBoxW("test.box", u"Text", u"Caption", c.flags), c.defaultResult) << c.flags;
    EXPECT_EQ(resultsOf(last()), c.buttons) << c.flags;
    EXPECT_EQ(last().defaultResult, c.defaultResult) << c.flags;
    EXPECT_EQ(last().cancelResult, c.cancelResult) << c.flags;
    EXPECT_EQ(last().kind, c.kind) << c.flags;
  }
  const size_t asked = script->asked().size();
  // The low bits of the flags choose the set of buttons, and 7 is one past MB_CANCELTRYCONTINUE. A
  // result of 0 matches no button, so callers can tell it from an answer.
  EXPECT_EQ(Application_MessageBoxW("test.box", u"Text", u"Caption", 7), 0) << "unknown buttons: the system fails";
  EXPECT_EQ(script->asked().size(), asked) << "and nothing is asked";
}

// ---- Fonts, sizes, time ----

TEST(tools, FontsAsText) {
  TFont font;
  font.Name = u"Tahoma";
  font.Size = 10;
  font.Color = 0;
  font.Style = fsBold;
  EXPECT_EQ(fontToStr(font), u"Tahoma;10;0;B");
  // The flags are combined in reverse on purpose: the letters come out as BIUS whatever the order
  // here. The negative colour has to keep its sign on the way through the text and back.
  font.Style = fsStrikeOut | fsUnderline | fsItalic | fsBold;
  font.Color = -16777208;
  EXPECT_EQ(fontToStr(font), u"Tahoma;10;-16777208;BIUS");
  TFont back;
  strToFont(fontToStr(font), back);
  EXPECT_EQ(back, font);

  struct Case {
    std::u16string text;
    TFont expected;
    const char* why;
  };
  const TFont start{u"Arial", 9, 255, fsItalic};
  // Fields that are missing or unreadable keep the values of start, except the style: the name
  // alone already clears the italic. Only an empty text leaves the style as it was.
  const Case cases[] = {
      {u"Verdana;12;16711680;BU", {u"Verdana", 12, 16711680, fsBold | fsUnderline}, "every field"},
      {u"Verdana;big;x;", {u"Verdana", 9, 255, 0}, "a size or colour that is no number keeps the value"},
      {u";;;S", {u"Arial", 9, 255, fsStrikeOut}, "missing fields keep their values; the style is what is given"},
      {u"Verdana", {u"Verdana", 9, 255, 0}, "the name alone"},
      {u"", start, "nothing changes for an empty text"},
      {u"Courier New;8;0;bold", {u"Courier New", 8, 0, 0}, "only the capital letters count"},
  };
  for (const auto& c : cases) {
    TFont read = start;
    strToFont(c.text, read);
    EXPECT_EQ(read, c.expected) << c.why;
  }
}

TEST(tools, ByteSizesForPeople) {
  struct Case {
    int64_t bytes;
    std::string kb, gmk;
  };
  // IntToGMKBytes moves to the next unit only above 1024, so 1024 stays in bytes. It rounds up, to
  // whole kilobytes and to tenths from megabytes on: 1025 bytes give 2 KB and 1048577 give 1.1 MB,
  // while exactly 2 MB shows no decimal. IntToKb rounds to the nearest instead, so 1025 bytes are
  // 1 KB there.
  const Case cases[] = {
      {0, "0 KB", "0 B"},
      {512, "0 KB", "512 B"},                      // half a kilobyte rounds to the even 0
      {1024, "1 KB", "1024 B"},
      {1025, "1 KB", "2 KB"},
      {1536, "2 KB", "2 KB"},                      // 1.5 rounds to the even 2
      {2560, "2 KB", "3 KB"},                      // 2.5 rounds to the even 2
      {1048576, "1,024 KB", "1024 KB"},
      {1048577, "1,024 KB", "1.1 MB"},
      {2097152, "2,048 KB", "2 MB"},
      {1073741824, "1,048,576 KB", "1024 MB"},
      {1073741825, "1,048,576 KB", "1.1 GB"},
      {5000000000000000000, "4,882,812,500,000,000 KB", "4656612873.1 GB"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IntToKb(c.bytes), c.kb) << c.bytes;
    EXPECT_EQ(IntToGMKBytes(c.bytes), c.gmk) << c.bytes;
  }
}

TEST(tools, ByteSizesUseTheLocaleSeparators) {
  const LCID previous = userDefaultLCID();
  ASSERT_TRUE(setUserDefaultLCID(1031));  // de-DE
  EXPECT_EQ(IntToGMKBytes(1048577), "1,1 MB");
  EXPECT_EQ(IntToKb(1234 * 1024), "1.234 KB");
  // The locale is shared by the whole process, so it is put back for the tests that expect a comma
  // between thousands.
  setUserDefaultLCID(previous);
}

TEST(tools, Uptime) {
  // "h:mm:ss.zzz"; the hours have as many digits as they need.
  const std::string uptime = getUptime();
  // Only the hours vary in length, so the first colon anchors the rest: ten characters with fixed
  // places for the marks, as in :05:09.123. Both asserts stop the test before a shorter text could
  // be indexed out of range.
  const size_t colon = uptime.find(':');
  ASSERT_NE(colon, std::string::npos) << uptime;
  const std::string rest = uptime.substr(colon);
  ASSERT_EQ(rest.size(), 10u) << uptime;
  EXPECT_EQ(rest[0], ':');
  EXPECT_EQ(rest[3], ':');
  EXPECT_EQ(rest[6], '.');
  // Comparing as text works because both sides have two characters; that they are digits is
  // checked at the end.
  EXPECT_LE(rest.substr(1, 2), "59");
  EXPECT_LE(rest.substr(4, 2), "59");
  const std::string digits = uptime.substr(0, colon) + rest.substr(1, 2) + rest.substr(4, 2) + rest.substr(7);
  // isdigit is undefined for negative values, hence the unsigned char.
  EXPECT_TRUE(std::all_of(digits.begin(), digits.end(), [](unsigned char c) { return std::isdigit(c); })) << uptime;
}

// ---- Processes and keys ----

TEST(tools, ExistsProcessFindsThisProgramWhateverTheCase) {
  // On Linux this link names the running program, so the test needs no fixed name and can count on
  // the process being there.
  std::string self = fs::read_symlink("/proc/self/exe").filename().string();
  EXPECT_TRUE(existsProcess(self));
  std::transform(self.begin(), self.end(), self.begin(), [](unsigned char c) { return std::toupper(c); });
  EXPECT_TRUE(existsProcess(self));
  // One letter more must fail, so the whole name has to match and not just its beginning.
  EXPECT_FALSE(existsProcess(self + "x"));
  EXPECT_FALSE(existsProcess(""));
}

TEST(tools, FilterLoginKeys) {
  // An allowed key comes back unchanged and a refused one as 0. The letters and digits are the
  // ends of their ranges, where an off-by-one would show. The control codes are Ctrl+C, Backspace
  // and Ctrl+V, which an edit field needs for copying, erasing and pasting.
  for (char16_t c : std::u16string(u"az AZ09&-.\x03\x08\x16")) EXPECT_EQ(FilterLoginKeysW(c), c) << int(c);
  // The at sign sits directly before A in ASCII, so it tests the lower bound of the capitals from
  // outside.
  for (char16_t c : std::u16string(u"@_+\t\r\x01\u00E9\u0416")) EXPECT_EQ(FilterLoginKeysW(c), 0) << int(c);
  EXPECT_EQ(FilterLoginKeys('&'), '&');
  EXPECT_EQ(FilterLoginKeys('@'), 0);
  // Where char is signed this byte is negative, and it still has to be refused like any other
  // character beyond ASCII.
  EXPECT_EQ(FilterLoginKeys('\xE9'), 0);
}

}  // namespace
}  // namespace vd
