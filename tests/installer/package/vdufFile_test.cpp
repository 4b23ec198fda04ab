#include "installer/package/vdufFile.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "lib/common/vdStreams.h"
#include "platform/Sandbox.h"
#include "tools/vdufbuilder/VdufBuilder.h"

namespace vd {
namespace {

TEST(vdufFile, TypedReadsAreBigEndian) {
  TStringStream data(
      std::string("\x12\x34\x56\x78\x9A\xBC\xDE\x00\x03"
                  "abc\x7F",
                  13));
  TFile file(data);
  EXPECT_EQ(file.ReadByte(), 0x12);
  EXPECT_EQ(file.ReadWord(), 0x3456);
  EXPECT_EQ(file.ReadDWord(), 0x789ABCDEu);
  EXPECT_EQ(file.ReadString16(), "abc");
  EXPECT_EQ(file.Position(), 12);
  EXPECT_EQ(file.Size(), 13);
}

TEST(vdufFile, ShortReadsRaiseEndOfFile) {
  struct Case {
    const char* why;
    std::string bytes;
    void (*read)(TFile&);
  };
  const Case cases[] = {
      {"a byte from nothing", "", [](TFile& f) { f.ReadByte(); }},
      {"half a word", "\x01", [](TFile& f) { f.ReadWord(); }},
      {"three bytes of a double word", "\x01\x02\x03", [](TFile& f) { f.ReadDWord(); }},
      // A hostile length must not make the reader allocate before it knows the bytes are there.
      {"a text longer than the file",
       std::string("\xFF\xFF"
                   "ab",
                   4),
       [](TFile& f) { f.ReadString16(); }},
  };
  for (const Case& c : cases) {
    TStringStream data(c.bytes);
    TFile file(data);
    try {
      c.read(file);
      ADD_FAILURE() << c.why << ": no error";
    } catch (const EFileError& error) {
      EXPECT_EQ(error.ErrorCode(), ERROR_HANDLE_EOF) << c.why;
      EXPECT_STREQ(error.what(), "Reached the end of the file") << c.why;
    }
  }
}

TEST(vdufFile, OpeningReportsWindowsCodes) {
  const std::filesystem::path folder = platform::sandboxFolder("vdufFile");
  try {
    TFile missing(folder / "missing", TFileDisposition::openExisting, TFileAccess::read, TFileSharing::none);
    ADD_FAILURE() << "a missing file opened";
  } catch (const EFileError& error) {
    EXPECT_EQ(error.ErrorCode(), 2);
  }
  EXPECT_THROW(TFile(folder, TFileDisposition::openExisting, TFileAccess::read, TFileSharing::none), EFileError);

  const std::filesystem::path name = folder / "new.bin";
  {
    TFile created(name, TFileDisposition::createNew, TFileAccess::write, TFileSharing::none);
    created.WriteExact("data", 4);
  }
  EXPECT_EQ(test::readBinaryFile(name), "data");
  try {
    TFile again(name, TFileDisposition::createNew, TFileAccess::write, TFileSharing::none);
    ADD_FAILURE() << "create new replaced a file";
  } catch (const EFileError& error) {
    EXPECT_EQ(error.ErrorCode(), 80);
  }
  TFile truncated(name, TFileDisposition::createAlways, TFileAccess::readWrite, TFileSharing::none);
  EXPECT_EQ(truncated.Size(), 0);
}

TEST(vdufFile, ReadsAheadWithoutLosingThePosition) {
  // Files opened for reading are read ahead in blocks; positions, seeks and reads of every length must
  // still see the file as it is.
  const std::string data = test::sampleData(300000, 8);
  const std::filesystem::path name = platform::sandboxFolder("vdufFile") / "ahead.bin";
  test::writeBinaryFile(name, data);
  TFile file(name, TFileDisposition::openExisting, TFileAccess::read, TFileSharing::none);
  struct Step {
    int64_t seek;  // -1: no seek
    int64_t count;
  };
  const Step steps[] = {{-1, 4},     {-1, 4096},  {-1, 70000}, {100, 9},     {-1, 65536},
                        {250000, 1}, {-1, 49999}, {5, 131072}, {299990, 10}, {0, 300000}};
  for (const Step& step : steps) {
    if (step.seek >= 0) file.Seek(step.seek);
    const int64_t at = file.Position();
    std::string got(static_cast<size_t>(step.count), '\0');
    file.ReadExact(got.data(), step.count);
    EXPECT_EQ(got, data.substr(static_cast<size_t>(at), static_cast<size_t>(step.count))) << at;
    EXPECT_EQ(file.Position(), at + step.count);
  }
  EXPECT_EQ(file.Read(nullptr, 0), 0);
  uint8_t byte;
  EXPECT_EQ(file.Read(&byte, 1), 0);
  EXPECT_EQ(file.Size(), 300000);
}

TEST(vdufFile, ErrorTextsWithoutTrailingPoints) {
  EXPECT_EQ(fileErrorText(5), "Access is denied");
  EXPECT_EQ(fileErrorText(12345), "File I/O error 12345");
}

}  // namespace
}  // namespace vd
