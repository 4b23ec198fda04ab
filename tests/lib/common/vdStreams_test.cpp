/*
 * Checks the stream classes over memory, strings, files and borrowed descriptors. Read and Write
 * report how much they moved, while ReadBuffer and WriteBuffer are built to raise when that is
 * less than asked. Positions count from 0 in 64 bits, and reading goes on from wherever the last
 * call left off, so the tests rewind before they read back. Errors are compared as class name and
 * message in one string, and the file tests work inside a sandbox folder.
 */
#include "lib/common/vdStreams.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "lib/common/vdExceptions.h"
#include "tests/lib/common/ExceptionText.h"
#include "tests/support/TestSandbox.h"

namespace vd {
namespace {

using test::exceptionText;

namespace fs = std::filesystem;

// The braces make the shift a 64-bit one; as a plain int it would overflow. The value lies above 4
// GiB so that a position cut to 32 bits would show up as 1 GiB.
constexpr int64_t kFiveGiB = int64_t{5} << 30;

// Reads from the current position, not from the start, and leaves the stream at its end. The
// position must not lie past the end, or the difference becomes negative and the cast turns it
// into a huge size.
std::string readAll(TStream& stream) {
  std::string text(static_cast<size_t>(stream.Size() - stream.Position()), '\0');
  stream.ReadBuffer(text.data(), static_cast<int64_t>(text.size()));
  return text;
}

void writeFile(const fs::path& path, const std::string& bytes) {
  // The temporary stream is closed at the end of the statement, so the bytes are in the file
  // before the next line opens it.
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string fileBytes(const fs::path& path) {
  // Goes around the stream classes, so that what they wrote is not checked by their own reading
  // code.
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Accepts at most `limit` bytes per call, as a full disk or a closed pipe would.
class ShortWriteStream : public TMemoryStream {
 public:
  explicit ShortWriteStream(int64_t limit) : limit_(limit) {}
  // Overriding Write is enough, since the checked WriteBuffer goes through it.
  int64_t Write(const void* buffer, int64_t count) override {
    return TMemoryStream::Write(buffer, std::min(count, limit_));
  }

 private:
  int64_t limit_;
};

// --- checked buffer calls -------------------------------------------------------------------------------

TEST(TStream, ReadBufferRaisesWhenTheStreamRunsShort) {
  struct Case {
    int64_t size, position, count;
    bool raises;
    const char* why;
  } cases[] = {
      {10, 0, 10, false, "exactly the rest"},
      {10, 4, 6, false, "the rest from inside"},
      {10, 4, 7, true, "one byte more than is left"},
      {10, 10, 1, true, "at the end"},
      {10, 50, 1, true, "past the end"},
      {0, 0, 0, false, "nothing asked of an empty stream"},
      {10, 10, 0, false, "nothing asked at the end"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    TMemoryStream stream;
    stream.SetSize(c.size);
    stream.SetPosition(c.position);
    // The extra byte keeps the buffer from being empty when count is 0, so data() points to real
    // storage.
    std::vector<char> buffer(static_cast<size_t>(c.count) + 1);
    if (c.raises) {
      EXPECT_EQ(exceptionText([&] { stream.ReadBuffer(buffer.data(), c.count); }),
                "EReadError: Stream read error");
    } else {
      EXPECT_NO_THROW(stream.ReadBuffer(buffer.data(), c.count));
    }
  }
}

TEST(TStream, WriteBufferRaisesWhenTheStreamTakesLess) {
  ShortWriteStream stream(3);
  EXPECT_NO_THROW(stream.WriteBuffer("abc", 3));
  // Write takes three of the four bytes, and that one short answer is enough to raise; WriteBuffer
  // does not try again with the rest, which this stream would have accepted.
  EXPECT_EQ(exceptionText([&] { stream.WriteBuffer("abcd", 4); }), "EWriteError: Stream write error");
  // Three bytes from the first call and three from the failed one.
  EXPECT_EQ(stream.Size(), 6);  // what was taken stays taken
}

TEST(TStream, CopyFromCopiesTheWholeSourceForCountZeroAndAPartOtherwise) {
  // More than one copy buffer's worth, so the pieces must join up.
  std::string data(200000, '\0');
  // The factor is odd, so 256 neighbouring bytes all differ, and a byte lost or doubled between
  // two pieces shifts the rest and fails the comparison.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7);
  TStringStream source(data);
  // Set away from the start to show that a count of 0 rewinds the source: all 200000 bytes are
  // copied, not 198766.
  source.SetPosition(1234);

  TMemoryStream whole;
  EXPECT_EQ(whole.CopyFrom(source, 0), static_cast<int64_t>(data.size()));
  whole.SetPosition(0);
  EXPECT_EQ(readAll(whole), data);

  source.SetPosition(100);
  TMemoryStream part;
  // With a count above 0 the source is not rewound: copying begins at 100 and leaves the source at
  // 70100.
  EXPECT_EQ(part.CopyFrom(source, 70000), 70000);
  part.SetPosition(0);
  EXPECT_EQ(readAll(part), data.substr(100, 70000));
  EXPECT_EQ(source.Position(), 70100);
}

TEST(TStream, CopyFromRaisesWhenTheSourceIsShorterThanTheCount) {
  TStringStream source("abc");
  TMemoryStream target;
  EXPECT_EQ(exceptionText([&] { target.CopyFrom(source, 4); }), "EReadError: Stream read error");
  // A negative count copies nothing; it is not treated like 0, which would copy everything.
  EXPECT_EQ(target.CopyFrom(source, -1), 0);
}

// --- memory stream --------------------------------------------------------------------------------------

TEST(TMemoryStream, WritesReadsAndSeeksLikeTheRunTime) {
  TMemoryStream stream;
  stream.WriteBuffer("hello world", 11);
  EXPECT_EQ(stream.Size(), 11);
  EXPECT_EQ(stream.Position(), 11);
  EXPECT_EQ(stream.Seek(-5, soEnd), 6);
  EXPECT_EQ(readAll(stream), "world");
  // The reading before left the position at 11, so going back 11 reaches the start.
  EXPECT_EQ(stream.Seek(-11, soCurrent), 0);
  stream.WriteBuffer("J", 1);
  stream.SetPosition(0);
  EXPECT_EQ(readAll(stream), "Jello world");
}

TEST(TMemoryStream, AWritePastTheEndFillsTheGapWithZeros) {
  TMemoryStream stream;
  stream.WriteBuffer("ab", 2);
  // Bytes 2 to 5 are never written. They must read as zeros, and the size becomes 7.
  stream.SetPosition(6);
  stream.WriteBuffer("z", 1);
  stream.SetPosition(0);
  EXPECT_EQ(readAll(stream), std::string("ab\0\0\0\0z", 7));
}

TEST(TMemoryStream, PositionsPastTheEndAndBeyondFourGiBAreKeptWithoutGrowing) {
  TMemoryStream stream;
  stream.WriteBuffer("abc", 3);
  EXPECT_EQ(stream.Seek(kFiveGiB, soBeginning), kFiveGiB);
  EXPECT_EQ(stream.Position(), kFiveGiB);
  char c;
  EXPECT_EQ(stream.Read(&c, 1), 0);
  EXPECT_EQ(stream.Size(), 3);
  // Counts from the position and not from the size of 3, so the result is 10 GiB.
  EXPECT_EQ(stream.Seek(kFiveGiB, soCurrent), 2 * kFiveGiB);
  // A negative position reads and writes nothing.
  stream.SetPosition(-5);
  EXPECT_EQ(stream.Read(&c, 1), 0);
  // Unlike an impossible size, a negative position does not raise: Write just reports that it took
  // nothing.
  EXPECT_EQ(stream.Write("x", 1), 0);
  EXPECT_EQ(stream.Size(), 3);
}

TEST(TMemoryStream, SetSizeZeroFillsGrowthAndPullsThePositionBack) {
  TMemoryStream stream;
  stream.WriteBuffer("abcdef", 6);
  stream.SetSize(3);
  // The position was 6 after the write, and shrinking to 3 moves it to the new end.
  EXPECT_EQ(stream.Position(), 3);
  // Growing again must not bring back the old "de" that may still lie in the buffer.
  stream.SetSize(5);
  stream.SetPosition(0);
  EXPECT_EQ(readAll(stream), std::string("abc\0\0", 5));
  stream.Clear();
  EXPECT_EQ(stream.Size(), 0);
  EXPECT_EQ(stream.Position(), 0);
  EXPECT_EQ(stream.Memory(), nullptr);
}

TEST(TMemoryStream, AnImpossibleSizeRaisesTheStreamErrorAndKeepsTheContent) {
  TMemoryStream stream;
  stream.WriteBuffer("abc", 3);
  EXPECT_EQ(exceptionText([&] { stream.SetSize(int64_t{1} << 41); }),
            "EStreamError: Out of memory while expanding memory stream");
  // Two bytes from here would end one past the largest 64-bit number, so the overflow has to be
  // noticed before the new end is used as a size.
  stream.SetPosition(INT64_MAX - 1);
  EXPECT_EQ(exceptionText([&] { stream.Write("ab", 2); }),
            "EStreamError: Out of memory while expanding memory stream");
  stream.SetPosition(0);
  // Both failures must leave the old block and its size as they were.
  EXPECT_EQ(readAll(stream), "abc");
}

TEST(TMemoryStream, SavesToAndLoadsFromFilesAndStreams) {
  test::TestSandbox sandbox;
  const fs::path file = sandbox.root() / "data.bin";
  TMemoryStream stream;
  stream.WriteBuffer("payload", 7);
  // The position is at the end after the write, yet the whole content is saved.
  stream.SaveToFile(file);
  EXPECT_EQ(fileBytes(file), "payload");

  TMemoryStream loaded;
  loaded.LoadFromFile(file);
  EXPECT_EQ(loaded.Size(), 7);
  EXPECT_EQ(loaded.Position(), 0);
  EXPECT_EQ(std::string(static_cast<const char*>(loaded.Memory()), 7), "payload");

  TStringStream source("xyz");
  source.SetPosition(2);
  loaded.LoadFromStream(source);  // the whole source, whatever its position
  EXPECT_EQ(std::string(static_cast<const char*>(loaded.Memory()), 3), "xyz");
}

// --- string stream --------------------------------------------------------------------------------------

TEST(TStringStream, OverwritesInPlaceAndKeepsThePositionWithinTheText) {
  TStringStream stream("hello");
  stream.SetPosition(1);
  stream.WriteString("EL");
  EXPECT_EQ(stream.DataString(), "hELlo");  // the tail stays
  // From 3 the seek would reach 13 but stops at the length, 5. TMemoryStream keeps such a
  // position, so the two classes differ here; the next line shows the same limit at 0.
  EXPECT_EQ(stream.Seek(10, soCurrent), 5);
  EXPECT_EQ(stream.Seek(-10, soCurrent), 0);
  EXPECT_EQ(stream.Seek(-2, soEnd), 3);
  // Asking for more than is left returns the rest without an error, and the position at the end
  // makes the next write append.
  EXPECT_EQ(stream.ReadString(10), "lo");
  stream.WriteString("!!");
  EXPECT_EQ(stream.DataString(), "hELlo!!");
  stream.SetSize(2);
  EXPECT_EQ(stream.Position(), 2);
  EXPECT_EQ(stream.DataString(), "hE");
  EXPECT_EQ(stream.ReadString(-1), "");
}

// --- file streams ---------------------------------------------------------------------------------------

TEST(TFileStream, CreatesWritesAndReadsBack) {
  test::TestSandbox sandbox;
  const fs::path file = sandbox.root() / "a.txt";
  {
    TFileStream out(file, fmCreate);
    out.WriteBuffer("first line", 10);
    EXPECT_EQ(out.Size(), 10);
  }
  {
    // The blocks matter: each stream is closed before the next one opens the same file. The
    // sharing flag is combined with the access mode and must not disturb it.
    TFileStream in(file, fmOpenRead | fmShareDenyWrite);
    EXPECT_EQ(in.FileName(), file);
    EXPECT_EQ(readAll(in), "first line");
    char c;
    EXPECT_EQ(in.Read(&c, 1), 0);
  }
  {
    TFileStream both(file, fmOpenReadWrite);
    // Opening for reading and writing keeps the content, so only bytes 6 to 9 change.
    both.SetPosition(6);
    both.WriteBuffer("LINE", 4);
  }
  EXPECT_EQ(fileBytes(file), "first LINE");
  {
    TFileStream again(file, fmCreate | fmShareDenyWrite);  // creating empties the file
    EXPECT_EQ(again.Size(), 0);
  }
}

TEST(TFileStream, ReportsWhyAFileCannotBeOpenedOrCreated) {
  test::TestSandbox sandbox;
  const fs::path root = sandbox.root();
  // This file exists, so its row can fail only because of the mode, 3.
  writeFile(root / "present.txt", "x");
  fs::create_directory(root / "folder");
  const std::string r = root.string();
  // Begins with the quote that closes the file name. A missing folder is reported differently from
  // a missing file, so both kinds have a row.
  const std::string noPath = "\". The system cannot find the path specified";
  struct Case {
    fs::path name;
    unsigned mode;
    std::string expected;
  } cases[] = {
      {root / "missing.txt", fmOpenRead,
       "EFOpenError: Cannot open file \"" + r + "/missing.txt\". The system cannot find the file specified"},
      {root / "nofolder" / "a.txt", fmOpenReadWrite,
       "EFOpenError: Cannot open file \"" + r + "/nofolder/a.txt" + noPath},
      {root / "folder", fmOpenRead, "EFOpenError: Cannot open file \"" + r + "/folder\". Access is denied"},
      {root / "nofolder" / "a.txt", fmCreate,
       "EFCreateError: Cannot create file \"" + r + "/nofolder/a.txt" + noPath},
      {root / "folder", fmCreate, "EFCreateError: Cannot create file \"" + r + "/folder\". Access is denied"},
      {root / "present.txt", 3,
       "EFOpenError: Cannot open file \"" + r + "/present.txt\". The parameter is incorrect"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name.string());
    EXPECT_EQ(exceptionText([&] { TFileStream stream(c.name, c.mode); }), c.expected);
  }
}

TEST(TFileStream, NamesARelativeFileByItsFullPathInErrors) {
  test::TestSandbox sandbox;
  const fs::path previous = fs::current_path();
  // The working directory belongs to the whole process. It is put back before the check, while the
  // sandbox folder still exists.
  fs::current_path(sandbox.root());
  std::string message = exceptionText([] { TFileStream stream("./none.txt", fmOpenRead); });
  fs::current_path(previous);
  EXPECT_EQ(message, "EFOpenError: Cannot open file \"" + (sandbox.root() / "none.txt").string() +
                         "\". The system cannot find the file specified");
}

TEST(TFileStream, AReadOnlyFileRefusesWrites) {
  test::TestSandbox sandbox;
  const fs::path file = sandbox.root() / "r.txt";
  writeFile(file, "abc");
  TFileStream in(file, fmOpenRead);
  // Write reports the refusal as 0 bytes; only the checked call turns it into an exception.
  EXPECT_EQ(in.Write("z", 1), 0);
  EXPECT_EQ(exceptionText([&] { in.WriteBuffer("z", 1); }), "EWriteError: Stream write error");
  EXPECT_EQ(fileBytes(file), "abc");
}

TEST(TFileStream, SizesAndPositionsBeyondFourGiB) {
  test::TestSandbox sandbox;
  const fs::path file = sandbox.root() / "big.bin";
  TFileStream stream(file, fmCreate);
  // The file system keeps the gap sparse, so this takes no real space.
  EXPECT_EQ(stream.Seek(kFiveGiB, soBeginning), kFiveGiB);
  stream.WriteBuffer("z", 1);
  EXPECT_EQ(stream.Size(), kFiveGiB + 1);
  // One byte before the end is the "z" just written, right after the gap.
  EXPECT_EQ(stream.Seek(-1, soEnd), kFiveGiB);
  char c = 0;
  stream.ReadBuffer(&c, 1);
  EXPECT_EQ(c, 'z');
  stream.SetSize(10);
  EXPECT_EQ(stream.Size(), 10);
  // The position was at 5 GiB + 1 after the read and is pulled back to the new end.
  EXPECT_EQ(stream.Position(), 10);
  EXPECT_EQ(stream.Seek(-1, soBeginning), -1);  // refused; the position stays
  EXPECT_EQ(stream.Position(), 10);
}

TEST(THandleStream, LeavesTheDescriptorOpen) {
  test::TestSandbox sandbox;
  const fs::path file = sandbox.root() / "h.txt";
  writeFile(file, "handle");
  TFileStream owner(file, fmOpenRead);
  {
    // Borrows the descriptor; the TFileStream stays its owner and must outlive the view.
    THandleStream view(owner.Handle());
    EXPECT_EQ(readAll(view), "handle");
  }
  // The rewind is also needed for the next line, since the view has read the file to its end
  // through the same descriptor.
  EXPECT_EQ(owner.Seek(0, soBeginning), 0);  // still open after the view went away
  EXPECT_EQ(readAll(owner), "handle");
}

}  // namespace
}  // namespace vd
