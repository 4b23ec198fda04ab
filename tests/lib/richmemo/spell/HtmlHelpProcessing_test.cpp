#include "lib/richmemo/spell/HtmlHelpProcessing.h"

#include <gtest/gtest.h>

#include <fstream>

#include "lib/common/vdStreams.h"
#include "tests/lib/richmemo/spell/SpellTestData.h"
#include "tests/support/TestHelpers.h"
#include "tests/support/TestSandbox.h"

namespace vd {
namespace {

std::u16string helpFile() { return (test::spellTestData("help") / "vendaloreQuick.chm").u16string(); }

std::string sourceOf(const char* name) { return test::readFile(test::spellTestData("help") / name); }

std::string extract(const std::u16string& file, const std::u16string& inner) {
  std::vector<uint8_t> buffer;
  int64_t size = -1;
  EXPECT_TRUE(CHMExtractFileToBuf(file, inner, buffer, size));
  EXPECT_EQ(size, static_cast<int64_t>(buffer.size()));
  return {buffer.begin(), buffer.end()};
}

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
  EXPECT_EQ(extract(helpFile(), u"\\TASKS.HTM"), sourceOf("tasks.htm"));
  const std::string exact = extract(helpFile(), u"exact640.htm");
  EXPECT_EQ(exact.size(), 640u);
  EXPECT_EQ(exact, sourceOf("exact640.htm"));
}

TEST(HtmlHelpProcessingTest, StreamVariantWritesAtThePosition) {
  TStringStream stream("head:");
  stream.Seek(0, soEnd);
  EXPECT_TRUE(CHMExtractFileToStream(helpFile(), u"intro.htm", stream));
  EXPECT_EQ(stream.DataString(), "head:" + sourceOf("intro.htm"));
}

TEST(HtmlHelpProcessingTest, FailuresRaiseFromTheBufferAndAnswerFalseFromTheStream) {
  test::TestSandbox sandbox;
  const std::u16string notHelp = (sandbox.root() / "plain.chm").u16string();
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
    TStringStream stream;
    EXPECT_FALSE(CHMExtractFileToStream(c.file, c.inner, stream)) << c.why;
    EXPECT_TRUE(stream.DataString().empty()) << c.why;
  }

  std::vector<uint8_t> buffer{1};
  int64_t size = 5;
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
  ASSERT_GT(whole.size(), 1000u);
  const std::string expected = sourceOf("toc.hhc");
  for (size_t cut : {size_t{0}, size_t{10}, size_t{96}, size_t{500}, whole.size() / 2, whole.size() - 100,
                     whole.size() - 1}) {
    const auto file = sandbox.root() / ("cut" + std::to_string(cut) + ".chm");
    std::ofstream(file, std::ios::binary) << whole.substr(0, cut);
    std::vector<uint8_t> buffer;
    int64_t size = 0;
    try {
      ASSERT_TRUE(CHMExtractFileToBuf(file.u16string(), u"toc.hhc", buffer, size));
      EXPECT_EQ(std::string(buffer.begin(), buffer.end()), expected) << "cut at " << cut;
    } catch (const EOleSysError& e) {
      EXPECT_TRUE(buffer.empty()) << "cut at " << cut;
      EXPECT_NE(e.ErrorCode(), S_OK);
    }
  }
}

}  // namespace
}  // namespace vd
