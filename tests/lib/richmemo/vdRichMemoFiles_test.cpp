// The memo's documents and files: encodings read and refused, saving and opening again, the picture list's
// content ids, and the file commands through the memo's dialogs.
#include <gtest/gtest.h>

#include <QEventLoop>
#include <QImage>
#include <QProcess>
#include <QTextCursor>
#include <QTextDocument>
#include <QThread>
#include <QTimer>

#include <sys/wait.h>

#include <csignal>

#include <algorithm>
#include <cstdlib>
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
#include "lib/richview/vdRVReadOptions.h"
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
  // "Grüße" in UTF-8 with and without its mark, UTF-16 little- and big-endian with their marks, and in the
  // system code page (not UTF-8).
  const std::string utf8 = "Gr\xC3\xBC\xC3\x9F" "e\r\nsecond line";
  const std::string cp1252 = "Gr\xFC\xDF" "e\r\nsecond line";
  const std::string utf16le =
      std::string("\xFF\xFE", 2) + std::string("G\0r\0\xFC\0\xDF\0e\0\r\0\n\0s\0e\0c\0o\0n\0d\0 \0l\0i\0n\0e\0", 36);
  const std::string utf16be =
      std::string("\xFE\xFF", 2) + std::string("\0G\0r\0\xFC\0\xDF\0e\0\r\0\n\0s\0e\0c\0o\0n\0d\0 \0l\0i\0n\0e", 36);
  std::string reference;
  for (const std::string& bytes : {"\xEF\xBB\xBF" + utf8, utf8, utf16le, utf16be, cp1252}) {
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

// UTF-16 of the text in the byte order asked, with no mark.
std::string utf16(std::u16string_view text, bool littleEndian) {
  std::string bytes;
  for (char16_t c : text) {
    const char low = static_cast<char>(c & 0xFF), high = static_cast<char>(c >> 8);
    bytes += littleEndian ? low : high;
    bytes += littleEndian ? high : low;
  }
  return bytes;
}

// A text file opened and saved is the same file, byte for byte: its encoding, byte-order mark and line ends
// are kept. A line added before the save ends as the file's lines end, in the file's encoding.
TEST_F(RichMemoFilesTest, ATextFileIsWrittenBackInTheEncodingAndLineEndsItWasReadWith) {
  const struct Case {
    const char* what;
    std::string bytes;
    std::string added;  // the bytes a line "Süß" added at the end gives
    TvdTextForm form;
  } cases[] = {
      {"UTF-8 without a mark, LF",
       "Gr\xC3\xBC\xC3\x9F"
       "e\nsecond line\n",
       "S\xC3\xBC\xC3\x9F\n",
       {kRVEncodingUTF8, false, TvdLineEnds::LF}},
      {"UTF-8 with its mark, CR LF",
       "\xEF\xBB\xBFGr\xC3\xBC\xC3\x9F"
       "e\r\nsecond line\r\n",
       "S\xC3\xBC\xC3\x9F\r\n",
       {kRVEncodingUTF8, true, TvdLineEnds::CRLF}},
      {"UTF-16 little-endian with its mark, CR LF",
       "\xFF\xFE" + utf16(u"Gr\u00FC\u00DFe\r\nsecond line\r\n", true),
       utf16(u"S\u00FC\u00DF\r\n", true),
       {kRVEncodingUTF16LE, true, TvdLineEnds::CRLF}},
      {"UTF-16 little-endian without a mark, LF",
       utf16(u"Gr\u00FC\u00DFe\nsecond line\n", true),
       utf16(u"S\u00FC\u00DF\n", true),
       {kRVEncodingUTF16LE, false, TvdLineEnds::LF}},
      {"UTF-16 big-endian with its mark, LF",
       "\xFE\xFF" + utf16(u"Gr\u00FC\u00DFe\nsecond line\n", false),
       utf16(u"S\u00FC\u00DF\n", false),
       {kRVEncodingUTF16BE, true, TvdLineEnds::LF}},
      {"code page 1252, CR LF",
       "Gr\xFC\xDF"
       "e\r\nsecond line\r\n",
       "S\xFC\xDF\r\n",
       {kRVEncoding8Bit, false, TvdLineEnds::CRLF}},
      // ASCII reads the same in both; kept as UTF-8, the form of text files here.
      {"ASCII, LF", "plain\nnote\n", "S\xC3\xBC\xC3\x9F\n", {kRVEncodingUTF8, false, TvdLineEnds::LF}},
      {"UTF-8, CR alone",
       "Gr\xC3\xBC\xC3\x9F"
       "e\rsecond line\r",
       "S\xC3\xBC\xC3\x9F\r",
       {kRVEncodingUTF8, false, TvdLineEnds::CR}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path file = write("note.txt", c.bytes);
    memo.LoadFromFile(u16(file));
    EXPECT_EQ(memo.PlainTextForm, c.form);
    ASSERT_TRUE(memo.SaveToFile(u16(file), kSavePlainText, true));
    EXPECT_EQ(test::readFile(file), c.bytes);

    // The caret at the end stands in the empty line after the last line end.
    QTextCursor end = memo.Editor()->textCursor();
    end.movePosition(QTextCursor::End);
    memo.Editor()->setTextCursor(end);
    memo.Editor()->InsertText(u"S\u00FC\u00DF");
    memo.Editor()->InsertParagraph();
    ASSERT_TRUE(memo.SaveToFile(u16(file), kSavePlainText, true));
    EXPECT_EQ(test::readFile(file), c.bytes + c.added);
  }

  // A text read from any other format, and a new one, is written as before: UTF-16 with its mark and CR LF.
  memo.LoadFromFile(u16(write("page.html", "<p>one</p><p>two</p>")));
  EXPECT_EQ(memo.PlainTextForm.Encoding, 0);
  const fs::path text = folder / "page.txt";
  ASSERT_TRUE(memo.SaveToFile(u16(text), kSavePlainText, true));
  EXPECT_EQ(test::readFile(text), "\xFF\xFE" + utf16(u"one\r\ntwo", true));
}

// Opened in the memo and saved, a text file is the file it was, whatever its lines hold: long lines of words
// and a long word stay on their lines (no break the file did not have), a line of mixed directions keeps its
// characters in their order. The document holds a paragraph for each line.
TEST_F(RichMemoFilesTest, ATextFileComesBackByteForByteWhateverItsLinesHold) {
  std::string log;
  for (int line = 0; line < 2000; ++line) {
    std::string text = "2024-05-0" + std::to_string(line % 9 + 1) + " host kernel: [" + std::to_string(line * 37) + "] ";
    const size_t length = 100 + line % 301;  // 100 to 400 characters; every fifth line one long word
    while (text.size() < length) text += line % 5 == 0 ? "w" : "word ";
    log += text.substr(0, length) + "\n";
  }
  const std::string shalom = "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D";
  const struct Case {
    const char* what;
    std::string bytes;
    size_t lines;
  } cases[] = {
      {"a log of 2,000 lines of up to 400 characters, LF", log, 2001},
      {"a line of 319 characters, CR LF",
       std::string(80, 'a') + " " + std::string(80, 'b') + " " + std::string(80, 'c') + " " + std::string(76, 'd') +
           "\r\nend\r\n",
       3},
      {"a word of 20,000 characters", std::string(20000, 'x') + "\n", 2},
      {"Hebrew in brackets inside a Latin line", "Hello (" + shalom + ") world\nnext\n", 3},
      {"Latin in brackets inside a Hebrew line", shalom + " (Hello) " + shalom + "\n" + shalom + "\n", 3},
      {"UTF-8 paragraph separators among LF line ends", "one\xE2\x80\xA9two\nthree\xE2\x80\xA9\n" + shalom + "\n",
       5},
      {"UTF-16 with its mark, a paragraph separator before CR LF",
       "\xFF\xFE" + utf16(u"a\u2029b\r\nc\r\n", true), 4},
      {"UTF-16 with its mark, a long line of mixed directions",
       "\xFF\xFE" + utf16(u"abc " + std::u16string(300, u'\u05D0') + u" (def) " + std::u16string(200, u'g') +
                              u"\r\n",
                          true),
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path file = write("file.txt", c.bytes);
    memo.LoadFromFile(u16(file));
    const TRVDocument& doc = memo.Editor()->Document();
    size_t paragraphs = 0;
    for (int i = 0; i < doc.ItemCount(); ++i) paragraphs += doc.IsParaStart(i);
    EXPECT_EQ(paragraphs, c.lines);
    const fs::path saved = folder / "saved.txt";
    ASSERT_TRUE(memo.SaveToFile(u16(saved), kSavePlainText, true));
    const std::string back = test::readFile(saved);
    EXPECT_TRUE(back == c.bytes) << "differs from byte "
                                 << std::mismatch(back.begin(), back.end(), c.bytes.begin(), c.bytes.end()).first -
                                        back.begin();
  }
}

// A text whose lines end in different ways (a file edited on Windows and on Linux) is written back with each
// line's own end; a line added since ends as the first line does, and a line typed into keeps its end.
TEST_F(RichMemoFilesTest, EachLineKeepsItsOwnEndInATextWhoseLinesEndDifferently) {
  const std::string mixed = "one\r\ntwo\nthree\r\n\nfour\n\r\n\rfive\rsix\r\n";
  const fs::path file = write("mixed.txt", mixed);
  memo.LoadFromFile(u16(file));
  EXPECT_EQ(memo.PlainTextForm, (TvdTextForm{kRVEncodingUTF8, false, TvdLineEnds::CRLF, true}));
  ASSERT_TRUE(memo.SaveToFile(u16(file), kSavePlainText, true));
  EXPECT_EQ(test::readFile(file), mixed);

  memo.Editor()->SetCaret(1, 4);  // after "two"
  memo.Editor()->InsertText(u"!");
  QTextCursor end = memo.Editor()->textCursor();
  end.movePosition(QTextCursor::End);
  memo.Editor()->setTextCursor(end);
  memo.Editor()->InsertText(u"seven");
  memo.Editor()->InsertParagraph();
  ASSERT_TRUE(memo.SaveToFile(u16(file), kSavePlainText, true));
  EXPECT_EQ(test::readFile(file), "one\r\ntwo!\nthree\r\n\nfour\n\r\n\rfive\rsix\r\nseven\r\n");

  // Lines that all end alike are no mixed text.
  memo.LoadFromFile(u16(write("lf.txt", "a\nb\n")));
  EXPECT_FALSE(memo.PlainTextForm.MixedLineEnds);
}

// A letter typed into a code-page text that the code page lacks: the person is asked, and saves the text as
// UTF-8 with its mark, or keeps the file as it is.
TEST_F(RichMemoFilesTest, ACharacterTheTextsCodePageLacksAsksToSaveAsUtf8) {
  const std::string original =
      "Gr\xFC\xDF"
      "e\r\n";
  for (const bool agree : {false, true}) {
    SCOPED_TRACE(agree ? "Save as UTF-8" : "Cancel");
    auto questions = std::make_shared<TScriptedQuestionHandler>();
    questions->answer("richmemo.textEncoding", agree ? mrYes : mrCancel);
    TQuestionHandlerScope scope(questions);
    const fs::path file = write("letter.txt", original);
    memo.LoadFromFile(u16(file));
    ASSERT_EQ(memo.PlainTextForm.Encoding, kRVEncoding8Bit);
    memo.Editor()->SetCaret(0, 0);
    memo.Editor()->InsertText(u"\u05E9 ");
    ASSERT_TRUE(memo.Modified);

    EXPECT_EQ(memo.SaveToFile(u16(file), kSavePlainText, true), agree);
    ASSERT_EQ(questions->timesAsked("richmemo.textEncoding"), 1);
    const TQuestion asked = questions->asked().front();
    EXPECT_NE(asked.text.find(u"code page 1252 cannot hold, such as \"\u05E9\" (U+05E9)"), std::u16string::npos)
        << QString::fromStdU16String(asked.text).toStdString();
    if (agree) {
      EXPECT_EQ(test::readFile(file),
                "\xEF\xBB\xBF\xD7\xA9 Gr\xC3\xBC\xC3\x9F"
                "e\r\n");
      EXPECT_EQ(memo.PlainTextForm, (TvdTextForm{kRVEncodingUTF8, true, TvdLineEnds::CRLF}));
      EXPECT_FALSE(memo.Modified);
      // Saved again it is not asked again.
      ASSERT_TRUE(memo.SaveToFile(u16(file), kSavePlainText, true));
      EXPECT_EQ(questions->timesAsked("richmemo.textEncoding"), 1);
    } else {
      EXPECT_EQ(test::readFile(file), original);
      EXPECT_TRUE(memo.Modified) << "the text is not saved, so closing still asks";
    }
  }
}

// A save whose file cannot be written raises and leaves the text changed, so that closing still asks to save.
// The save commands, which run from the event loop (no exception may cross it), tell the user instead.
TEST_F(RichMemoFilesTest, ASaveThatCannotWriteItsFileLeavesTheTextChanged) {
  memo.Editor()->Document().AddText(u"unsaved", 0, 0);
  memo.Editor()->Format();
  memo.Modified = true;
  const fs::path nowhere = folder / "missing-folder" / "note.txt";
  for (const TvdRichMemoSaveFormat format : {kSavePlainText, kSaveVDF}) {
    EXPECT_THROW(memo.SaveToFile(u16(nowhere), format, true), Exception);
    EXPECT_TRUE(memo.Modified);
    EXPECT_FALSE(fs::exists(nowhere));
  }

  auto questions = std::make_shared<TScriptedQuestionHandler>();
  questions->answerDefault("richmemo.fileNotSaved");
  TQuestionHandlerScope scope(questions);
  memo.OnFileDialog = [&](bool, const std::u16string&, const std::u16string&, const std::u16string&,
                          std::u16string& name) {
    name = u16(nowhere);
    return true;
  };
  for (const int tag : {kCmdSaveText, kCmdSaveHTML, kCmdSaveRTF, kCmdSaveVDF}) {
    SCOPED_TRACE(tag);
    memo.ActionByTag(tag)->setEnabled(true);
    QEventLoop loop;
    QTimer::singleShot(0, &loop, [&] {
      memo.ActionByTag(tag)->trigger();
      loop.quit();
    });
    EXPECT_NO_THROW(loop.exec());
    EXPECT_TRUE(memo.Modified);
  }
  ASSERT_EQ(questions->timesAsked("richmemo.fileNotSaved"), 4);
  EXPECT_NE(questions->asked().front().text.find(u"missing-folder"), std::u16string::npos);
}

// An RTF file saved as UTF-16 (with its mark, as an editor saves it) opens and inserts as the same RTF in
// 8-bit does, as a view reads it: characters past ASCII are the characters, also under \\uc0 and \\uc2.
TEST_F(RichMemoFilesTest, AnRtfFileInUtf16OpensAsTheSameRtfIn8Bit) {
  for (const int skip : {0, 1, 2}) {
    SCOPED_TRACE("\\uc" + std::to_string(skip));
    const std::string fallback(skip, '-');
    const std::string eightBit = "{\\rtf1\\ansi\\ansicpg1252\\uc" + std::to_string(skip) +
                                 " Gr\xFC\xDF" "e caf\xE9 \\u8212" + fallback + "{} end\\par}";
    std::u16string text = u"{\\rtf1\\ansi\\ansicpg1252\\uc" + QString::number(skip).toStdU16String() +
                          u" Gr\u00FC\u00DFe caf\u00E9 \\u8212" + std::u16string(fallback.begin(), fallback.end()) +
                          u"{} end\\par}";
    memo.LoadFromFile(u16(write("eight.rtf", eightBit)));
    const std::string expected = DumpDocument(memo.Editor()->Document());
    ASSERT_NE(memo.Editor()->Document().GetPlainText().find(u"Gr\u00FC\u00DFe caf\u00E9 \u2014 end"),
              std::u16string::npos)
        << expected;
    for (const bool littleEndian : {true, false}) {
      const std::string bytes = (littleEndian ? std::string("\xFF\xFE") : std::string("\xFE\xFF")) + utf16(text, littleEndian);
      EXPECT_NO_THROW(memo.LoadFromFile(u16(write("wide.rtf", bytes)))) << littleEndian;
      EXPECT_EQ(DumpDocument(memo.Editor()->Document()), expected) << littleEndian;
    }
    memo.Editor()->Document().Clear();
    memo.Editor()->Document().AddText(u"", 0, 0);
    memo.Editor()->Format();
    memo.InsertFromFile(u16(write("wide.rtf", "\xFF\xFE" + utf16(text, true))));
    EXPECT_NE(memo.Editor()->Document().GetPlainText().find(u"Gr\u00FC\u00DFe caf\u00E9 \u2014 end"),
              std::u16string::npos);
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

  // 8-bit text in the system code page, the caller's choice for a text that was not read from a text file,
  // cannot carry the Hebrew letters: the save says so and writes nothing, rather than a file with "?" in their
  // place.
  memo.PlainTextForm = {};
  const fs::path narrow = write("narrow.txt", "older");
  try {
    memo.SaveToFile(u16(narrow), kSavePlainText, false);
    FAIL() << "no exception";
  } catch (const VDRichMemoException& e) {
    EXPECT_STREQ(e.what(), "The text cannot be saved in code page 1252: it has no character \"\u05E9\" (U+05E9). "
                           "Save it as Unicode text.");
  }
  EXPECT_EQ(test::readFile(narrow), "older");
  EXPECT_EQ(memo.FileName, u16(wide));
  memo.Editor()->Document().Clear();
  memo.Editor()->Document().AddText(u"caf\u00E9 \u20AC", 0, 0);
  memo.Editor()->Format();
  memo.SaveToFile(u16(narrow), kSavePlainText, false);
  EXPECT_EQ(test::readFile(narrow), "caf\xE9 \x80") << "what the code page holds is written in it";

  // The refusal names the character the text holds: a surrogate pair as its code point, a lone surrogate as
  // itself, never joined with the character after it.
  const struct {
    const char* what;
    std::u16string text;
    const char* named;
  } refusals[] = {
      {"a pair", u"a\U0001F600b", "\"\U0001F600\" (U+1F600)"},
      {"a lone high surrogate before a letter", std::u16string(u"a") + char16_t(0xD83D) + u"b", "(U+D83D)"},
      {"a lone high surrogate at the end", std::u16string(u"a") + char16_t(0xD83D), "(U+D83D)"},
      {"a lone low surrogate", std::u16string(u"a") + char16_t(0xDE00) + u"b", "(U+DE00)"},
  };
  for (const auto& r : refusals) {
    SCOPED_TRACE(r.what);
    memo.Editor()->Document().Clear();
    memo.Editor()->Document().AddText(r.text, 0, 0);
    memo.Editor()->Format();
    try {
      memo.SaveToFile(u16(narrow), kSavePlainText, false);
      ADD_FAILURE() << "no exception";
    } catch (const VDRichMemoException& e) {
      EXPECT_NE(std::string(e.what()).find(r.named), std::string::npos) << e.what();
    }
    EXPECT_EQ(test::readFile(narrow), "caf\xE9 \x80");
  }
}

// A file its reader refuses leaves the memo as it was (document, undo history, file name), says why, and so
// never becomes the file a later save replaces with what the memo held.
TEST_F(RichMemoFilesTest, AFileItsReaderRefusesLeavesTheMemoAsItWas) {
  const fs::path kept = write("kept.txt", "kept text");
  memo.LoadFromFile(u16(kept));
  memo.Editor()->SetCaret(0, 10);  // after the last character
  memo.Editor()->InsertText(u"!");
  ASSERT_TRUE(memo.Editor()->CanUndo());
  const std::string whole = "{\\rtf1\\ansi {\\b bold} text\\par}";
  std::string manyRows = "{\\rtf1\\ansi ";
  for (int r = 0; r < 500001; ++r) manyRows += "\\trowd\\cellx1000 a\\cell\\row\n";
  manyRows += "}";
  struct Case {
    const char* name;
    std::string bytes;
    const char* reason;
  } cases[] = {
      {"cut.rtf", whole.substr(0, whole.size() - 1), "The RTF text ends before its groups are closed."},
      {"rows.rtf", manyRows, "A table in the RTF text has more than 500000 cells."},
  };
  for (const Case& c : cases) {
    const fs::path file = write(c.name, c.bytes);
    for (bool insert : {false, true}) {
      try {
        if (insert)
          memo.InsertFromFile(u16(file));
        else
          memo.LoadFromFile(u16(file));
        ADD_FAILURE() << c.name << " was read";
      } catch (const VDRichMemoException& e) {
        EXPECT_EQ(std::string(e.what()), std::string("The document could not be read: ") + c.reason);
      }
      EXPECT_EQ(memo.Editor()->Document().GetPlainText(), u"kept text!") << c.name;
      EXPECT_TRUE(memo.Editor()->CanUndo()) << c.name;
      EXPECT_EQ(memo.FileName, u16(kept)) << c.name;
    }
    memo.SaveToFile(memo.FileName, kSavePlainText);
    EXPECT_EQ(test::readFile(file), c.bytes) << "the file that was refused stays as it is";
    EXPECT_EQ(test::readFile(kept), "kept text!");
  }

  // The Open command tells the user instead.
  auto questions = std::make_shared<TScriptedQuestionHandler>();
  questions->answerDefault("richmemo.fileNotRead");
  TQuestionHandlerScope scope(questions);
  memo.OnFileDialog = [&](bool, const std::u16string&, const std::u16string&, const std::u16string&,
                          std::u16string& name) {
    name = u16(folder / "cut.rtf");
    return true;
  };
  memo.ActionByTag(kCmdOpenFile)->setEnabled(true);
  memo.ActionByTag(kCmdOpenFile)->trigger();
  ASSERT_EQ(questions->timesAsked("richmemo.fileNotRead"), 1);
  EXPECT_NE(questions->asked()[0].text.find(u"The RTF text ends before its groups are closed."), std::u16string::npos);
  EXPECT_EQ(memo.FileName, u16(kept));
  EXPECT_EQ(memo.Editor()->Document().GetPlainText(), u"kept text!");
}

#ifdef VD_MEMO_DEMO
// The memo demonstration on a file it cannot read: a non-zero exit with the reason, and the file untouched.
TEST_F(RichMemoFilesTest, TheMemoDemonstrationEndsWithAnErrorOnAFileItCannotRead) {
  const std::string cut = "{\\rtf1\\ansi {\\b bold} text\\par";
  const fs::path file = write("cut.rtf", cut);
  const fs::path errors = folder / "errors.txt";
  const std::string command = "QT_QPA_PLATFORM=offscreen '" VD_MEMO_DEMO "' '" + file.string() + "' '--save=" +
                              file.string() + "' 2>'" + errors.string() + "'";
  const int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_NE(WEXITSTATUS(status), 0);
  EXPECT_NE(test::readFile(errors).find("The RTF text ends before its groups are closed."), std::string::npos)
      << test::readFile(errors);
  EXPECT_EQ(test::readFile(file), cut);
}

// Saved from the command line as plain text, a text file is written as it was read (here UTF-8 with its mark),
// and a text read from another format in Unicode (UTF-16 with its mark): a text the code page cannot carry is
// written whole either way, instead of being refused.
TEST_F(RichMemoFilesTest, TheMemoDemonstrationSavesAnyTextAsPlainText) {
  const std::string hebrewUtf8 =
      "\xEF\xBB\xBF"
      "first \xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D";
  const struct {
    const char* name;
    std::string bytes;
    std::string saved;
  } cases[] = {
      {"hebrew-utf8.txt", hebrewUtf8, hebrewUtf8},
      {"hebrew.html", "<p>first &#1513;&#1500;&#1493;&#1501;</p>",
       "\xFF\xFE" + utf16(u"first \u05E9\u05DC\u05D5\u05DD", true)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path page = write(c.name, c.bytes);
    const fs::path saved = folder / "hebrew.txt";
    const fs::path errors = folder / "errors.txt";
    const std::string command = "QT_QPA_PLATFORM=offscreen '" VD_MEMO_DEMO "' '" + page.string() +
                                "' '--save=" + saved.string() + "' 2>'" + errors.string() + "'";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0) << test::readFile(errors);
    EXPECT_EQ(test::readFile(saved), c.saved);
  }
}

// The demonstration as a newcomer starts it: asking for help, a wrong option, and a run on a machine without a
// display whose home folder must stay untouched (its state goes to a temporary folder that is removed again).
TEST_F(RichMemoFilesTest, TheMemoDemonstrationHelpsRunsWithoutADisplayAndLeavesTheHomeFolderAlone) {
  const fs::path home = folder / "home";
  const fs::path temp = folder / "temp";
  fs::create_directories(home);
  fs::create_directories(temp);
  const fs::path text = write("note.txt", "A note.\n");
  const fs::path saved = folder / "saved.txt";
  const fs::path out = folder / "out.txt";
  const std::string fresh = "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM -u VENDALORE_ROOT HOME='" +
                            home.string() + "' TMPDIR='" + temp.string() + "' XDG_CACHE_HOME='" +
                            (folder / "cache").string() + "' '" VD_MEMO_DEMO "' ";
  struct Case {
    std::string arguments;
    int exitCode;
    std::string output;
  };
  const Case cases[] = {
      {"--help", 0, "usage: vendalore-memo-demo"},
      {"--no-such-option", 2, ""},
      {"'" + text.string() + "' '--save=" + saved.string() + "'", 0, "Sandbox: " + temp.string()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    const int status = std::system((fresh + c.arguments + " >'" + out.string() + "' 2>&1").c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), c.exitCode) << test::readFile(out);
    EXPECT_NE(test::readFile(out).find(c.output), std::string::npos) << test::readFile(out);
  }
  // The text file is written as it was read, as the window's save writes it.
  EXPECT_EQ(test::readFile(saved), "A note.\n");
  EXPECT_TRUE(fs::is_empty(home)) << fs::begin(fs::directory_iterator(home))->path();
  for (const auto& entry : fs::directory_iterator(temp))  // Qt's own runtime folder may stay
    EXPECT_EQ(entry.path().filename().string().rfind("vendalore-memo-demo", 0), std::string::npos) << entry.path();
}

// Ended from outside, as a script or a session manager ends it, the demonstration still removes its folder.
TEST_F(RichMemoFilesTest, TheMemoDemonstrationRemovesItsFolderWhenToldToStop) {
  const fs::path text = write("note.txt", "A note.\n");
  for (const int signal : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(signal);
    const fs::path temp = folder / ("temp-" + std::to_string(signal));
    fs::create_directories(temp);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("VENDALORE_ROOT"));
    environment.insert(QStringLiteral("TMPDIR"), QString::fromStdString(temp.string()));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    QProcess demo;
    demo.setProcessEnvironment(environment);
    demo.setProcessChannelMode(QProcess::MergedChannels);
    demo.start(QStringLiteral(VD_MEMO_DEMO), {QString::fromStdString(text.string())});
    ASSERT_TRUE(demo.waitForStarted(10000));
    const auto sandboxMade = [&] {
      for (const auto& entry : fs::directory_iterator(temp))
        if (entry.path().filename().string().rfind("vendalore-memo-demo-", 0) == 0) return true;
      return false;
    };
    for (int i = 0; i < 1000 && !sandboxMade() && demo.state() == QProcess::Running; ++i) QThread::msleep(20);
    ASSERT_TRUE(sandboxMade()) << demo.readAll().toStdString();
    ::kill(static_cast<pid_t>(demo.processId()), signal);
    ASSERT_TRUE(demo.waitForFinished(30000)) << "the demonstration did not end";
    EXPECT_EQ(demo.exitStatus(), QProcess::NormalExit) << "it ended through its own main";
    EXPECT_EQ(demo.exitCode(), 128 + signal);
    EXPECT_FALSE(sandboxMade()) << demo.readAll().toStdString();
  }
}
#endif

// A memo that is not shown yet lays what it loads out at its editor's width, not at the width of a child widget
// its layout has not placed yet (a hundred pixels, where a long paragraph gets a line every few characters and
// is laid out again when the memo shows).
TEST_F(RichMemoFilesTest, ATextLoadedBeforeTheMemoShowsIsLaidOutAtTheEditorsWidth) {
  memo.resize(800, 600);
  std::string word(20000, 'a');
  for (size_t i = 0; i < word.size(); ++i) word[i] = static_cast<char>('a' + (i * 7 + i / 26) % 26);
  TStringStream stream("<html><body><p>" + word + "</p></body></html>");
  memo.LoadFromStream(stream);
  ASSERT_FALSE(memo.isVisible());
  const qreal width = memo.Editor()->document()->textWidth();
  EXPECT_GT(width, 600);
  EXPECT_EQ(width, memo.Editor()->viewport()->width());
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
