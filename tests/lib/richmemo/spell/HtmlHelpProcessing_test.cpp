/*
 * Checks the reading of single inner files out of compiled help files, against a ready-made file
 * with its source pages and against files built in memory. The buffer variant raises an exception
 * on failure and the stream variant answers false, so many cases go through both. Damaged files
 * must end in an error or in the exact stored bytes. Files made on disk live in a sandbox that
 * each test creates for itself.
 */
#include "lib/richmemo/spell/HtmlHelpProcessing.h"

#include <gtest/gtest.h>

#include <fstream>

#include "lib/common/vdStreams.h"
#include "tests/lib/richmemo/spell/CompiledHelpBuilder.h"
#include "tests/lib/richmemo/spell/SpellTestData.h"
#include "tests/support/TestHelpers.h"
#include "tests/support/TestSandbox.h"

namespace vd {
namespace {

std::u16string helpFile() { return (test::spellTestData("help") / "vendaloreQuick.chm").u16string(); }

std::string sourceOf(const char* name) { return test::readFile(test::spellTestData("help") / name); }

// Reads through the buffer variant and also checks that the reported size agrees with the buffer,
// so the callers need compare only the contents.
std::string extract(const std::u16string& file, const std::u16string& inner) {
  std::vector<uint8_t> buffer;
  int64_t size = -1;
  EXPECT_TRUE(CHMExtractFileToBuf(file, inner, buffer, size));
  EXPECT_EQ(size, static_cast<int64_t>(buffer.size()));
  return {buffer.begin(), buffer.end()};
}

// Buffer and size start with leftovers, so finding them empty shows that the failing call cleared
// them. S_OK comes back only when nothing was thrown, which no failing case expects.
HRESULT extractionError(const std::u16string& file, const std::u16string& inner) {
  std::vector<uint8_t> buffer{1, 2, 3};
  int64_t size = 7;
  try {
    CHMExtractFileToBuf(file, inner, buffer, size);
  } catch (const EOleSysError& e) {
    EXPECT_TRUE(buffer.empty());
    EXPECT_EQ(size, 0);
    return e.ErrorCode();
  }
  return S_OK;
}

TEST(HtmlHelpProcessingTest, ReadsInnerFilesWholeWhateverTheirSpelling) {
  // The compiler stores the pages as they are, so each must come back byte for byte; the 640-byte page is
  // an exact number of the reader's blocks and needs the one empty read at its end.
  EXPECT_EQ(extract(helpFile(), u"toc.hhc"), sourceOf("toc.hhc"));
  EXPECT_EQ(extract(helpFile(), u"/intro.htm"), sourceOf("intro.htm"));
  // Names match with or without the leading slash, with a backslash for it, and in either case of
  // letters.
  EXPECT_EQ(extract(helpFile(), u"\\TASKS.HTM"), sourceOf("tasks.htm"));
  const std::string exact = extract(helpFile(), u"exact640.htm");
  EXPECT_EQ(exact.size(), 640u);
  EXPECT_EQ(exact, sourceOf("exact640.htm"));
}

TEST(HtmlHelpProcessingTest, StreamVariantWritesAtThePosition) {
  TStringStream stream("head:");
  // Moved to the end, so that the page lands behind "head:" and the result shows that the existing
  // text was kept.
  stream.Seek(0, soEnd);
  EXPECT_TRUE(CHMExtractFileToStream(helpFile(), u"intro.htm", stream));
  EXPECT_EQ(stream.DataString(), "head:" + sourceOf("intro.htm"));
}

TEST(HtmlHelpProcessingTest, FailuresRaiseFromTheBufferAndAnswerFalseFromTheStream) {
  test::TestSandbox sandbox;
  const std::u16string notHelp = (sandbox.root() / "plain.chm").u16string();
  // The stream is a temporary: it is closed at the end of this statement, so the text is on disk
  // before the first read.
  std::ofstream(sandbox.root() / "plain.chm") << "This is no compiled help file at all, only text.";
  const std::u16string missing = (sandbox.root() / "missing.chm").u16string();

  struct Case {
    std::u16string file, inner;
    HRESULT error;
    const char* why;
  };
  const Case cases[] = {
      {helpFile(), u"missing.htm", STG_E_FILENOTFOUND, "no such inner file"},
      {missing, u"toc.hhc", STG_E_FILENOTFOUND, "no such help file"},
      {notHelp, u"toc.hhc", STG_E_INVALIDHEADER, "not a compiled help file"},
      {sandbox.root().u16string(), u"toc.hhc", STG_E_FILENOTFOUND, "a folder"},
      {helpFile(), u"/" + std::u16string(600, u'a'), STG_E_FILENOTFOUND, "a path longer than any stored"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(extractionError(c.file, c.inner), c.error) << c.why;
    // The same failure through the other variant: no exception, the answer false, and nothing
    // written before the failure was noticed.
    TStringStream stream;
    EXPECT_FALSE(CHMExtractFileToStream(c.file, c.inner, stream)) << c.why;
    EXPECT_TRUE(stream.DataString().empty()) << c.why;
  }

  std::vector<uint8_t> buffer{1};
  int64_t size = 5;
  // An empty name for either file is answered with false and not with an exception, but buffer and
  // size are cleared all the same.
  EXPECT_FALSE(CHMExtractFileToBuf(u"", u"toc.hhc", buffer, size));
  EXPECT_TRUE(buffer.empty());
  EXPECT_EQ(size, 0);
  EXPECT_FALSE(CHMExtractFileToBuf(helpFile(), u"", buffer, size));
}

TEST(HtmlHelpProcessingTest, TruncatedHelpFileGivesAnErrorNeverGarbage) {
  // Cut the file at several places: each read either fails with a storage error or, where the cut leaves
  // the contents whole, gives exactly the stored bytes.
  test::TestSandbox sandbox;
  const std::string whole = test::readFile(test::spellTestData("help") / "vendaloreQuick.chm");
  // Makes sure the file is long enough for the fixed cuts and for the one 100 bytes before its
  // end.
  ASSERT_GT(whole.size(), 1000u);
  const std::string expected = sourceOf("toc.hhc");
  for (size_t cut :
       {size_t{0}, size_t{10}, size_t{96}, size_t{500}, whole.size() / 2, whole.size() - 100, whole.size() - 1}) {
    const auto file = sandbox.root() / ("cut" + std::to_string(cut) + ".chm");
    std::ofstream(file, std::ios::binary) << whole.substr(0, cut);
    std::vector<uint8_t> buffer;
    int64_t size = 0;
    // Which cuts still leave the page readable is left open. The test forbids only a third
    // outcome: wrong bytes, or an error with bytes left in the buffer.
    try {
      ASSERT_TRUE(CHMExtractFileToBuf(file.u16string(), u"toc.hhc", buffer, size));
      EXPECT_EQ(std::string(buffer.begin(), buffer.end()), expected) << "cut at " << cut;
    } catch (const EOleSysError& e) {
      EXPECT_TRUE(buffer.empty()) << "cut at " << cut;
      EXPECT_NE(e.ErrorCode(), S_OK);
    }
  }
}

// The help files the builder writes read back whole: pages in the compressed section, one over several of the
// reader's blocks, and one stored uncompressed.
TEST(HtmlHelpProcessingTest, BuiltHelpFilesReadBack) {
  test::TestSandbox sandbox;
  std::string large(3 * 1024 * 1024 + 77, '\0');
  // The letters repeat every 23 bytes, which does not divide 32 KiB, so neighbouring blocks start
  // with different letters and a block read twice or left out would show. Behind the 21 bytes of
  // the first page, the text does not start on a block's edge either.
  for (size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>('a' + i % 23);
  const auto file = sandbox.root() / "built.chm";
  std::ofstream(file, std::ios::binary) << test::buildCompiledHelp(
      {{"/toc.hhc", "<html>contents</html>"}, {"/large.htm", large}, {"/plain.txt", "stored as it is", false}});
  EXPECT_EQ(extract(file.u16string(), u"toc.hhc"), "<html>contents</html>");
  EXPECT_EQ(extract(file.u16string(), u"large.htm"), large);
  EXPECT_EQ(extract(file.u16string(), u"plain.txt"), "stored as it is");
}

// A hostile help file is refused with a reason before CHMLib reads it: CHMLib would follow a chunk that names
// itself for ever, divide by zero, or decode with a window it cannot make.
TEST(HtmlHelpProcessingTest, HostileHelpFilesAreRefusedWithTheirReason) {
  test::TestSandbox sandbox;
  struct Case {
    const char* name;
    test::CompiledHelpOptions options;
    const char* reason;
  };
  // Starts from options that give a sound file and changes just what the case names, so the
  // refusal can come from nothing else.
  const auto with = [](auto change) {
    test::CompiledHelpOptions options;
    change(options);
    return options;
  };
  const Case cases[] = {
      {"root-names-itself", with([](auto& o) { o.rootNamesItself = true; }), "directory chunk 1 leads back to itself"},
      {"listing-loops", with([](auto& o) { o.nextListing = 0; }), "the listing chunks come back to chunk 0"},
      {"no-windows-per-reset", with([](auto& o) { o.windowsPerReset = 0; }), "0 windows per reset"},
      {"no-block-length", with([](auto& o) { o.blockLength = 0; }), "blocks are 0 bytes long"},
      {"window-too-large", with([](auto& o) {
         // Version 2 counts in 32 KiB, so 128 makes the 4194304 bytes the reason names. The
         // interval is raised along with it and stays half the window, as in the default options.
         o.windowSize = 128;
         o.resetInterval = 64;
       }),
       "window is 4194304 bytes"},
      {"window-too-small", with([](auto& o) {
         // Version 1 takes the window in bytes, which allows one smaller than 32 KiB: 0x4000 is
         // the 16384 of the reason. The interval is again half of it.
         o.controlVersion = 1;
         o.windowSize = 0x4000;
         o.resetInterval = 0x2000;
       }),
       "window is 16384 bytes"},
      {"no-reset-interval", with([](auto& o) { o.resetInterval = 0; }), "reset interval 0"},
      {"entry-beyond-section", with([](auto& o) { o.firstEntryOffset = 1u << 20; }),
       "lies beyond the end of the compressed section"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto file = sandbox.root() / (std::string(c.name) + ".chm");
    std::ofstream(file, std::ios::binary)
        << test::buildCompiledHelp({{"/toc.hhc", "<html>contents</html>"}}, c.options);
    std::vector<uint8_t> buffer{1};
    int64_t size = 3;
    try {
      CHMExtractFileToBuf(file.u16string(), u"toc.hhc", buffer, size);
      ADD_FAILURE() << "read";
    } catch (const ECompiledHelpError& e) {
      EXPECT_EQ(e.ErrorCode(), STG_E_INVALIDHEADER);
      // The error code is the same for every case, so only the text tells that the file was
      // refused for the intended fault. It must name the file as well.
      EXPECT_NE(e.message().find(c.reason), std::string::npos) << e.message();
      EXPECT_NE(e.message().find(file.string()), std::string::npos) << e.message();
    }
    EXPECT_TRUE(buffer.empty());
    EXPECT_EQ(size, 0);
    TStringStream stream;
    EXPECT_FALSE(CHMExtractFileToStream(file.u16string(), u"toc.hhc", stream));
  }
  // A plain entry placed beyond the end of the file.
  const auto file = sandbox.root() / "plain-beyond.chm";
  test::CompiledHelpOptions beyond;
  // Stored uncompressed, the entry counts from the start of the plain data. The whole file has
  // 4372 bytes, so an offset of 1048576 lies far behind its end.
  beyond.firstEntryOffset = 1u << 20;
  std::ofstream(file, std::ios::binary) << test::buildCompiledHelp({{"/toc.hhc", "text", false}}, beyond);
  try {
    CHMReadInnerFile(file.u16string(), u"toc.hhc");
    ADD_FAILURE() << "read";
  } catch (const ECompiledHelpError& e) {
    EXPECT_NE(e.message().find("its entry /toc.hhc lies beyond the end of the file"), std::string::npos) << e.message();
  }
}

// The reading has a bound on its time: a reading that takes longer is stopped and refused. Reading 16 MiB
// cannot take less than a millisecond.
TEST(HtmlHelpProcessingTest, AReadingThatTakesLongerThanItsBoundIsGivenUp) {
  test::TestSandbox sandbox;
  const auto file = sandbox.root() / "large.chm";
  std::ofstream(file, std::ios::binary) << test::buildCompiledHelp(
      {{"/large.htm", std::string(16 * 1024 * 1024, 'x')}});
  // The bound must hold for both ways of waiting, and with the same error.
  for (TCHMWait wait : {TCHMWait::serveEvents, TCHMWait::block}) {
    try {
      CHMReadInnerFile(file.u16string(), u"large.htm", std::chrono::milliseconds(1), wait);
      ADD_FAILURE() << "read within a millisecond";
    } catch (const ECompiledHelpError& e) {
      EXPECT_EQ(e.ErrorCode(), STG_E_READFAULT);
      EXPECT_NE(e.message().find("took longer than 1 ms"), std::string::npos) << e.message();
    }
  }
  // The same file is read whole when no bound is passed, so the refusals above came from the time
  // and not from the file.
  EXPECT_EQ(CHMReadInnerFile(file.u16string(), u"large.htm").size(), 16u * 1024 * 1024);
}

}  // namespace
}  // namespace vd
