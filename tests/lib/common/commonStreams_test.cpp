/*
 * Checks a memory stream over a block owned by the caller and a stream adapter over a COM IStream.
 * The memory stream tests fix where transfers are cut off and how seeks are clamped. The adapter
 * tests put VectorStream behind TvdOleStream and follow the code it returns through the check that
 * turns failures into EOleSysError. That check can be replaced for the whole process by
 * setOleCheckHook, so the test that does so removes its hook again.
 */
#include "lib/common/commonStreams.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "lib/common/vdExceptions.h"
#include "tests/lib/common/ExceptionText.h"

namespace vd {
namespace {

using test::exceptionText;

// 6 GiB is above 2^32, so a value cut to 32 bits would come out as 2 GiB and fail the comparison.
// The cast precedes the shift because the result does not fit an int.
constexpr int64_t kSixGiB = int64_t{6} << 30;

// --- TReferencedMemoryStream ----------------------------------------------------------------------------

TEST(TReferencedMemoryStream, WritesStopAtTheEndOfTheBlock) {
  char block[16];
  std::memset(block, '.', sizeof block);
  TReferencedMemoryStream stream(block, false, 16);
  stream.SetPosition(8);
  EXPECT_EQ(stream.Write("ABCD", 4), 4);
  EXPECT_EQ(std::string(block, 16), "........ABCD....");
  EXPECT_EQ(stream.Position(), 12);
  // Four bytes remain between position 12 and the end at 16, so ten requested bytes give a count
  // of 4.
  EXPECT_EQ(stream.Write("0123456789", 10), 4);
  EXPECT_EQ(std::string(block, 16), "........ABCD0123");
  EXPECT_EQ(stream.Size(), 16);  // never grows
  // Write reports a short count, while WriteBuffer treats anything less than the full count as an
  // error.
  EXPECT_EQ(exceptionText([&] { stream.WriteBuffer("x", 1); }), "EWriteError: Stream write error");
}

TEST(TReferencedMemoryStream, ReadsStopAtTheSize) {
  const char text[] = "0123456789";
  // The size is 10, which leaves the terminating zero of the array outside the stream.
  TReferencedMemoryStream stream(text, 10);
  char buffer[16] = {};
  stream.SetPosition(6);
  EXPECT_EQ(stream.Read(buffer, 16), 4);
  EXPECT_EQ(std::string(buffer, 4), "6789");
  EXPECT_EQ(stream.Read(buffer, 1), 0);
  stream.SetPosition(2);
  // From position 2 only eight bytes are left, one fewer than requested.
  EXPECT_EQ(exceptionText([&] { stream.ReadBuffer(buffer, 9); }), "EReadError: Stream read error");
}

// With soEnd the offset is subtracted from the size: 16 - 4 gives 12, and 16 - (-4) gives 20. A
// seek from the current position is held between 0 and the size, while the other two origins are
// only stopped at 0 and may land past the end.
TEST(TReferencedMemoryStream, SeeksAsTheRunTimeDidAndNeverBelowZero) {
  char block[16] = {};
  struct Case {
    int64_t start, offset;
    TSeekOrigin origin;
    int64_t expected;
    const char* why;
  } cases[] = {
      {0, 4, soEnd, 12, "the offset counts backwards from the end"},
      {0, 20, soEnd, 0, "not before the start"},
      {0, -4, soEnd, 20, "a negative offset lands past the end"},
      {0, 100, soCurrent, 16, "from the current position, not beyond the size"},
      {10, -4, soCurrent, 6, "backwards from the current position"},
      {10, -40, soCurrent, 0, "not before the start"},
      {0, 100, soBeginning, 100, "from the beginning, past the end"},
      {5, -3, soBeginning, 0, "a negative position is not kept"},
      {0, INT64_MIN, soEnd, INT64_MAX, "an absurd offset saturates"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    TReferencedMemoryStream stream(block, false, 16);
    stream.SetPosition(c.start);
    EXPECT_EQ(stream.Seek(c.offset, c.origin), c.expected);
    char byte;
    // A position at or past the end is legal, but nothing can be read or written there.
    if (c.expected >= 16) {
      EXPECT_EQ(stream.Read(&byte, 1), 0);
      EXPECT_EQ(stream.Write(&byte, 1), 0);
    }
  }
}

TEST(TReferencedMemoryStream, AReadOnlyStreamRefusesWritesAndChangesNothing) {
  char block[8] = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'};
  TReferencedMemoryStream stream(block, true, 8);
  stream.SetPosition(2);
  // The refusal comes before any byte is copied or the position moves, as the next two checks
  // show.
  EXPECT_EQ(exceptionText([&] { stream.Write("XY", 2); }),
            "EReferencedMemoryStreamException: Stream is read-only.");
  EXPECT_EQ(std::string(block, 8), "abcdefgh");
  EXPECT_EQ(stream.Position(), 2);
  EXPECT_THROW(stream.Write("XY", 2), EStreamError);  // a stream error for callers that catch those
}

TEST(TReferencedMemoryStream, WithoutMemoryNothingMovesButPositionsStillWork) {
  TReferencedMemoryStream stream(nullptr, false, kSixGiB);
  char byte = 0;
  EXPECT_EQ(stream.Read(&byte, 1), 0);
  EXPECT_EQ(stream.Write(&byte, 1), 0);
  EXPECT_EQ(stream.Size(), kSixGiB);
  EXPECT_EQ(stream.Seek(int64_t{5} << 30, soBeginning), int64_t{5} << 30);
  // 5 GiB plus 4 GiB would be 9 GiB, so the move stops at the size.
  EXPECT_EQ(stream.Seek(int64_t{4} << 30, soCurrent), kSixGiB);
  EXPECT_EQ(stream.Seek(1, soEnd), kSixGiB - 1);
}

// --- TvdOleStream ---------------------------------------------------------------------------------------

// An IStream over a byte vector that can be told to fail.
class VectorStream : public TInterfacedObject, public IStream {
 public:
  HRESULT Read(void* buffer, uint32_t count, uint32_t* bytesRead) override {
    if (failWith != S_OK) return failWith;
    // The position may lie past the end after a seek. Taking the smaller value first keeps the
    // unsigned subtraction from wrapping: position 20 in 11 bytes leaves 11 - 11 = 0.
    uint64_t left = bytes.size() - std::min<uint64_t>(pos, bytes.size());
    auto n = static_cast<uint32_t>(std::min<uint64_t>(count, left));
    if (n > 0) std::memcpy(buffer, bytes.data() + pos, n);
    pos += n;
    if (bytesRead != nullptr) *bytesRead = n;
    // S_FALSE is a success code, so a short read is told apart from a full one without counting as
    // a failure.
    return n < count ? S_FALSE : S_OK;
  }
  HRESULT Write(const void* buffer, uint32_t count, uint32_t* bytesWritten) override {
    if (failWith != S_OK) return failWith;
    // Writing past the end grows the vector first, and resize fills any gap with zeros.
    if (pos + count > bytes.size()) bytes.resize(pos + count);
    std::memcpy(bytes.data() + pos, buffer, count);
    pos += count;
    if (bytesWritten != nullptr) *bytesWritten = count;
    return S_OK;
  }
  HRESULT Seek(int64_t move, uint32_t origin, uint64_t* newPosition) override {
    if (failWith != S_OK) return failWith;
    int64_t base = origin == STREAM_SEEK_CUR ? static_cast<int64_t>(pos)
                   : origin == STREAM_SEEK_END ? static_cast<int64_t>(bytes.size())
                                               : 0;
    // A move to before the start fails and leaves the position as it was.
    if (base + move < 0) return STG_E_INVALIDFUNCTION;
    pos = static_cast<uint64_t>(base + move);
    if (newPosition != nullptr) *newPosition = pos;
    return S_OK;
  }

  static constexpr HRESULT STG_E_INVALIDFUNCTION = static_cast<HRESULT>(0x80030001);
  std::vector<uint8_t> bytes;
  uint64_t pos = 0;
  // While this is not S_OK, every method returns it before touching the bytes or the position.
  HRESULT failWith = S_OK;
};

TEST(TvdOleStream, PassesReadsWritesAndSeeksThrough) {
  IntfPtr<VectorStream> inner(new VectorStream);
  TvdOleStream stream(inner);
  stream.WriteBuffer("hello world", 11);
  EXPECT_EQ(inner->bytes.size(), 11u);
  // The offset is added to the end here, as COM does, so -5 gives 11 - 5 = 6. The memory stream
  // above counts the other way.
  EXPECT_EQ(stream.Seek(-5, soEnd), 6);
  char buffer[8] = {};
  EXPECT_EQ(stream.Read(buffer, 8), 5);  // a short read is not a failure
  EXPECT_EQ(std::string(buffer, 5), "world");
  EXPECT_EQ(stream.Size(), 11);
  EXPECT_EQ(stream.Position(), 11);
  EXPECT_EQ(stream.Seek(kSixGiB, soBeginning), kSixGiB);  // positions are not cut to 32 bits
}

TEST(TvdOleStream, FailureCodesRaiseThroughTheCheck) {
  IntfPtr<VectorStream> inner(new VectorStream);
  TvdOleStream stream(inner);
  // Codes with a known text raise that text; the last one has none here and is shown as eight hex
  // digits.
  struct Case {
    HRESULT code;
    std::string expected;
  } cases[] = {
      {E_FAIL, "EOleSysError: Unspecified error"},
      {E_ACCESSDENIED, "EOleSysError: Access is denied"},
      {VectorStream::STG_E_INVALIDFUNCTION, "EOleSysError: OLE error 80030001"},
  };
  char byte = 0;
  for (const auto& c : cases) {
    inner->failWith = c.code;
    EXPECT_EQ(exceptionText([&] { stream.Read(&byte, 1); }), c.expected);
    EXPECT_EQ(exceptionText([&] { stream.Write(&byte, 1); }), c.expected);
    EXPECT_EQ(exceptionText([&] { stream.Seek(0, soCurrent); }), c.expected);
  }
  try {
    inner->failWith = E_FAIL;
    stream.Read(&byte, 1);
  } catch (const EOleSysError& e) {
    EXPECT_EQ(e.ErrorCode(), E_FAIL);
  }
  // An adapter over a null stream can be constructed and reports the missing stream on first use.
  TvdOleStream empty(nullptr);
  EXPECT_EQ(exceptionText([&] { empty.Read(&byte, 1); }), "EOleSysError: Invalid pointer");
}

TEST(TvdOleStream, AnInstalledCheckSeesEveryCodeAndMayLetFailuresPass) {
  std::vector<HRESULT> seen;
  // The hook replaces the raising check and merely records, so failures come back as return
  // values: 0 from Read and -1 from Seek.
  setOleCheckHook([&](HRESULT code) { seen.push_back(code); });
  IntfPtr<VectorStream> inner(new VectorStream);
  TvdOleStream stream(inner);
  stream.WriteBuffer("ab", 2);
  inner->failWith = E_FAIL;
  char byte = 0;
  EXPECT_EQ(stream.Read(&byte, 1), 0);
  EXPECT_EQ(stream.Seek(0, soBeginning), -1);
  setOleCheckHook(nullptr);
  // One code for each call that reached the inner stream: the write, the failed read and the
  // failed seek.
  EXPECT_EQ(seen, (std::vector<HRESULT>{S_OK, E_FAIL, E_FAIL}));
  // The inner stream still fails, and with the hook gone the same read raises again.
  EXPECT_EQ(exceptionText([&] { stream.Read(&byte, 1); }), "EOleSysError: Unspecified error");
}

}  // namespace
}  // namespace vd
