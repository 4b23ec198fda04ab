// The memo's documents and files: encodings read and refused, saving and opening again, the picture list's
// content ids, and the file commands through the memo's dialogs.
#include <gtest/gtest.h>

#include <QImage>

#include <filesystem>
#include <fstream>

#include "lib/common/commonFunctions.h"
#include "lib/common/vdQuestionHandler.h"
#include "lib/common/vdScriptedQuestions.h"
#include "lib/common/vdStreams.h"
#include "lib/richmemo/vdRichMemo.h"
#include "lib/richmemo/vdRichMemoFileDialog.h"
#include "lib/richview/engine/RVDump.h"
#include "lib/richview/engine/RVTable.h"
#include "lib/richview/engine/ui/RichViewEdit.h"
#include "tests/support/TestHelpers.h"

namespace vd {
namespace {

namespace fs = std::filesystem;

class RichMemoFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = fs::temp_directory_path() / ("vd-memo-files-" + std::to_string(::getpid()) + "-" +
                                          ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(folder);
  }
  void TearDown() override { fs::remove_all(folder); }

  fs::path write(const std::string& name, const std::string& bytes) {
    const fs::path path = folder / name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  static std::u16string u16(const fs::path& path) { return path.u16string(); }

  fs::path folder;
  TvdRichMemo memo;
};

TEST_F(RichMemoFilesTest, PlainTextInEveryAcceptedEncodingGivesTheSameDocument) {
  // "Grüße" in UTF-8 with and without its mark, UTF-16 little- and big-endian with their marks.
  const std::string utf8 = "Gr\xC3\xBC\xC3\x9F" "e\r\nsecond line";
  const std::string utf16le = std::string("\xFF\xFE", 2) + std::string("G\0r\0\xFC\0\xDF\0e\0\r\0\n\0s\0e\0c\0o\0n\0d\0 \0l\0i\0n\0e\0", 36);
  const std::string utf16be = std::string("\xFE\xFF", 2) + std::string("\0G\0r\0\xFC\0\xDF\0e\0\r\0\n\0s\0e\0c\0o\0n\0d\0 \0l\0i\0n\0e", 36);
  std::string reference;
  for (const std::string& bytes : {"\xEF\xBB\xBF" + utf8, utf16le, utf16be}) {
    memo.LoadFromFile(u16(write("text.txt", bytes)));
    TRVDocument& doc = memo.Editor()->Document();
    ASSERT_EQ(doc.ItemCount(), 2);
    EXPECT_EQ(doc.GetItemText(0), u"Gr\u00FC\u00DFe");
    EXPECT_EQ(doc.GetItemText(1), u"second line");
    EXPECT_FALSE(memo.Modified);
    EXPECT_FALSE(memo.Editor()->CanUndo());
    const std::string dump = DumpDocument(doc);
    if (reference.empty()) reference = dump;
    EXPECT_EQ(dump, reference);
  }
}

TEST_F(RichMemoFilesTest, EncodingsWithoutAReaderAreRefused) {
  const std::string utf32 = std::string("\xFF\xFE\0\0", 4) + std::string("a\0\0\0", 4);
  try {
    memo.LoadFromFile(u16(write("utf32.txt", utf32)));
    FAIL() << "no exception";
  } catch (const VDRichMemoException& e) {
    EXPECT_STREQ(e.what(), "Invalid stream character encoding.");
  }
  // Inserting takes 8-bit, UTF-8 and UTF-16 little-endian only.
  memo.Editor()->Document().AddText(u"kept", 0, 0);
  try {
    memo.InsertFromFile(u16(write("be.txt", std::string("\xFE\xFF\0a", 4))));
    FAIL() << "no exception";
  } catch (const VDRichMemoException& e) {
    EXPECT_STREQ(e.what(), "Invalid stream character encoding.");
  }
  EXPECT_EQ(memo.Editor()->Document().GetItemText(0), u"kept");
}

TEST_F(RichMemoFilesTest, InsertingAFileThatCannotBeOpenedIsReported) {
  auto questions = std::make_shared<TScriptedQuestionHandler>();
  questions->answerDefault("richmemo.fileInUse");
  TQuestionHandlerScope scope(questions);
  memo.InsertFromFile(u16(folder / "missing.txt"));
  ASSERT_EQ(questions->timesAsked("richmemo.fileInUse"), 1);
  EXPECT_NE(questions->asked()[0].text.find(u"it may already be in use by another application."), std::u16string::npos);
}

TEST_F(RichMemoFilesTest, InsertPutsTheFileAtTheCaretAndMarksTheMemoModified) {
  memo.Editor()->Document().AddText(u"ab", 0, 0);
  memo.Editor()->Format();
  memo.Editor()->SetCaret(0, 2);
  memo.InsertFromFile(u16(write("in.txt", "XY")));
  EXPECT_EQ(memo.Editor()->Document().GetPlainText(), u"aXYb");
  EXPECT_TRUE(memo.Modified);
}

TEST_F(RichMemoFilesTest, SavingPlainTextAndOpeningItAgainGivesTheSameDump) {
  TRVDocument& doc = memo.Editor()->Document();
  doc.AddText(u"first \u05E9\u05DC\u05D5\u05DD", 0, 0);
  doc.AddText(u"second", 0, 0);
  memo.Editor()->Format();
  const fs::path cwd = fs::current_path();

  const fs::path wide = folder / "wide.txt";
  memo.SaveToFile(u16(wide), kSavePlainText, true);
  EXPECT_EQ(fs::current_path(), cwd);  // saving leaves the process's current folder alone
  EXPECT_EQ(memo.FileName, u16(wide));
  const std::string bytes = test::readFile(wide);
  ASSERT_GE(bytes.size(), 2u);
  EXPECT_EQ(bytes.substr(0, 2), std::string("\xFF\xFE"));
  memo.LoadFromFile(u16(wide));
  const std::string opened = DumpDocument(memo.Editor()->Document());
  EXPECT_EQ(memo.Editor()->Document().GetPlainText(), u"first \u05E9\u05DC\u05D5\u05DD\r\nsecond");
  // Saved again and opened again, the document is the same.
  memo.SaveToFile(u16(wide), kSavePlainText, true);
  memo.LoadFromFile(u16(wide));
  EXPECT_EQ(DumpDocument(memo.Editor()->Document()), opened);

  // 8-bit text in the system code page: the Hebrew letters do not survive it, the rest does.
  const fs::path narrow = folder / "narrow.txt";
  memo.SaveToFile(u16(narrow), kSavePlainText, false);
  EXPECT_EQ(test::readFile(narrow), "first ????\r\nsecond");
}

TEST_F(RichMemoFilesTest, RichTextCannotBeSavedAsUtf16) {
  TMemoryStream stream;
  try {
    memo.SaveToStreamW(stream, kSaveRTF, true);
    FAIL() << "no exception";
  } catch (const VDRichMemoException& e) {
    EXPECT_STREQ(e.what(), "Invalid stream character encoding.");
  }
}

TEST_F(RichMemoFilesTest, PictureListKeepsContentIdsAndListsTheBackground) {
  QImage red(4, 4, QImage::Format_RGB32);
  red.fill(Qt::red);
  TRVDocument& doc = memo.Editor()->Document();
  doc.AddPicture(u"one", red, 0);
  auto table = std::make_unique<TRVTableItemInfo>(1, 1, memo.Editor()->Style());
  table->Cells(0, 0)->AddPicture(u"two", red, 0);
  doc.AddTable(std::move(table), 0);
  ASSERT_EQ(memo.PreparePictureList(), 2);
  const std::string first = memo.Pictures()[0].ContentId;
  EXPECT_EQ(first.rfind("cid:", 0), 0u);
  EXPECT_NE(memo.Pictures()[1].ContentId, first);
  ASSERT_EQ(memo.PreparePictureList(), 2);
  EXPECT_EQ(memo.Pictures()[0].ContentId, first);
  EXPECT_EQ(memo.IndexOfBackgroundPicture(), -1);

  doc.BackgroundBitmap = red;
  memo.OnGetPictureId = [](TvdRichMemo&, std::string& id, const QImage&) { id = "logo@vendalore"; };
  ASSERT_EQ(memo.PreparePictureList(), 3);
  EXPECT_EQ(memo.Pictures()[0].ContentId, first);
  const int background = memo.IndexOfBackgroundPicture();
  ASSERT_EQ(background, 2);
  EXPECT_EQ(memo.Pictures()[2].Item, nullptr);
  EXPECT_EQ(memo.Pictures()[2].ContentId, "cid:logo@vendalore");
}

TEST_F(RichMemoFilesTest, FileCommandsGoThroughTheMemosDialogs) {
  const fs::path file = write("open.txt", "opened text");
  std::vector<std::u16string> titles;
  memo.OnFileDialog = [&](bool save, const std::u16string& title, const std::u16string&, const std::u16string&,
                          std::u16string& name) {
    titles.push_back(title);
    name = save ? u16(folder / "saved.vdf") : u16(file);
    return true;
  };
  memo.ActionByTag(kCmdOpenFile)->setEnabled(true);
  memo.ActionByTag(kCmdOpenFile)->trigger();
  EXPECT_EQ(memo.Editor()->Document().GetItemText(0), u"opened text");
  EXPECT_EQ(memo.FileName, u16(file));
  memo.ActionByTag(kCmdInsertFile)->setEnabled(true);
  memo.ActionByTag(kCmdInsertFile)->trigger();
  EXPECT_EQ(titles, std::vector<std::u16string>({u"Open File...", u"Open File..."}));
}

TEST(RichMemoFileDialog, FiltersOfTheMemosDialogs) {
  TvdRichMemoOpenDialog open(u"Open File...");
  EXPECT_EQ(open.GetFilter(),
            u"Text Files (*.txt)|*.txt|RTF Files (*.rtf)|*.rtf|HTML Files (*.html;*.htm)|*.html;*.htm");
  open.SetDefaultExt(u".html");
  EXPECT_EQ(open.GetDefaultExt(), u".html");
  EXPECT_EQ(richMemoImageFilter().substr(0, 52), u"All Supported Images|*.bmp;*.jpg;*.jpeg;*.gif;*.png|");
}

}  // namespace
}  // namespace vd
