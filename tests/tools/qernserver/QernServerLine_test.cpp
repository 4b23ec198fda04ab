// The server's encoder and block layer byte for byte, over a socket pair.
#include "tools/qernserver/QernServerLine.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <random>

namespace vd::test {
namespace {

// Puts a QernServerLine on one end of a Unix socket pair and keeps the other end as a bare
// descriptor, so the cases compare and send exact bytes with no client code between.
class QernServerLineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    line_ = std::make_unique<QernServerLine>(pair[0], nullptr);
    peer_ = pair[1];
  }
  // The -1 that peer_ starts with marks a socket pair that was never made, so nothing is closed
  // then.
  void TearDown() override {
    line_.reset();
    if (peer_ >= 0) ::close(peer_);
  }

  // Collects count bytes, as one recv may give fewer. A shorter result means that the line ended
  // or failed. While the line stays open, asking for more than was written blocks, so callers ask
  // for the exact size unless they expect the end.
  std::string received(std::size_t count) {
    std::string data(count, '\0');
    std::size_t done = 0;
    while (done < count) {
      const long n = ::recv(peer_, data.data() + done, count - done, 0);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    data.resize(done);
    return data;
  }
  // The assertion sits in a helper that returns void, so its failure leaves only this helper; the
  // calling case goes on.
  void send(const std::string& bytes) { ASSERT_EQ(::send(peer_, bytes.data(), bytes.size(), 0), long(bytes.size())); }

  std::unique_ptr<QernServerLine> line_;
  int peer_ = -1;
};

// The expected values that hold zero bytes are built with an explicit length, since a string made
// from a bare literal would end at its first zero.
TEST_F(QernServerLineTest, WritesValuesInTheirWireForms) {
  struct Case {
    const char* why;
    std::function<void(QernServerLine&)> write;
    std::string expected;
  };
  const Case cases[] = {
      {"empty string", [](QernServerLine& l) { l.writeString(""); }, std::string(1, '\0')},
      {"253 bytes keep a length byte", [](QernServerLine& l) { l.writeString(std::string(253, 'a')); },
       "\xFD" + std::string(253, 'a')},
      {"254 bytes need 255 and a word", [](QernServerLine& l) { l.writeString(std::string(254, 'b')); },
       std::string("\xFF\x00\xFE", 3) + std::string(254, 'b')},
      {"the NUL string", [](QernServerLine& l) { l.writeNulString(); }, "\xFE"},
      {"a word, high byte first", [](QernServerLine& l) { l.writeWord(0x1234); }, "\x12\x34"},
      {"a number as text", [](QernServerLine& l) { l.writeIntAsString(2500); }, "\x04" "2500"},
      {"a long string", [](QernServerLine& l) { l.writeLongString("xyz"); }, std::string("\0\0\0\3xyz", 7)},
  };
  for (const Case& c : cases) {
    c.write(*line_);
    // Flushed before the read, because received blocks until the bytes have come.
    line_->flush();
    EXPECT_EQ(received(c.expected.size()), c.expected) << c.why;
  }
  // The word after 255 can hold a length up to 65,535; this string is one byte longer, so no form
  // fits it.
  EXPECT_THROW(line_->writeString(std::string(65536, 'c')), EQernProtocolError);
}

TEST_F(QernServerLineTest, BlocksAreDeflatedOnlyWhenThatSavesMoreThanFifty) {
  line_->setBlockMode(true);
  // 200 alike bytes deflate to a dozen: compressed, with both lengths.
  line_->writeBytes(std::string(200, 'a'));
  line_->flush();
  // A compressed block starts with the flag 1, the packed length and the plain length, each length
  // as two bytes with the high one first; 0xC8 is 200.
  const std::string header = received(5);
  ASSERT_EQ(header[0], '\1');
  // The casts keep a byte above 0x7F from turning negative where char is signed, which would spoil
  // the sum.
  const std::size_t packed = static_cast<unsigned char>(header[1]) << 8 | static_cast<unsigned char>(header[2]);
  EXPECT_EQ(std::string(header, 3, 2), std::string("\0\xC8", 2));
  std::string plain(200, '\0');
  uLongf size = 200;
  const std::string payload = received(packed);
  ASSERT_EQ(::uncompress(reinterpret_cast<Bytef*>(plain.data()), &size,
                         reinterpret_cast<const Bytef*>(payload.data()), static_cast<uLong>(payload.size())),
            Z_OK);
  EXPECT_EQ(plain, std::string(200, 'a'));

  // 51 alike bytes cannot deflate to less than one byte, 50 bytes are never tried, and random bytes do not
  // shrink: plain blocks with a 3-byte header.
  line_->writeBytes(std::string(51, 'a'));
  line_->flush();
  // Flag 0 and a single length: 3 + 51 = 54 bytes, with 0x33 for 51.
  EXPECT_EQ(received(54), std::string("\0\0\x33", 3) + std::string(51, 'a'));
  line_->writeBytes(std::string(50, 'a'));
  line_->flush();
  EXPECT_EQ(received(53), std::string("\0\0\x32", 3) + std::string(50, 'a'));
  // The fixed seed gives the same noise on every run, so the outcome does not change between runs.
  std::mt19937 random(7);
  std::string noise(200, '\0');
  for (char& ch : noise) ch = static_cast<char>(random());
  line_->writeBytes(noise);
  line_->flush();
  EXPECT_EQ(received(203), std::string("\0\0\xC8", 3) + noise);

  // More than one block's worth leaves as a full block and the rest.
  std::string big(65531, '\0');
  for (char& ch : big) ch = static_cast<char>(random());
  line_->writeBytes(big);
  line_->flush();
  // 0xFFFA is 65,530, the content of a full block. Of the 65,531 bytes one is left over, which
  // travels in a block of its own: 3 header bytes and the byte, 4 in all.
  EXPECT_EQ(received(3), std::string("\0\xFF\xFA", 3));
  EXPECT_EQ(received(65530), big.substr(0, 65530));
  EXPECT_EQ(received(4), std::string("\0\0\1", 3) + big.back());
}

TEST_F(QernServerLineTest, ReadsBlocksAndRefusesBadOnes) {
  line_->setBlockMode(true);
  // The block's content is three bytes, itself a string in wire form: the length byte 2 and "hi".
  send(std::string("\0\0\3\2hi", 6));
  EXPECT_EQ(line_->readString(), "hi");

  std::string plain = std::string(100, 'z');
  // compressBound gives the room needed at worst; compress2 then sets packedSize to the bytes it
  // really used, and the buffer is cut to that.
  uLongf packedSize = ::compressBound(100);
  std::string packed(packedSize, '\0');
  ::compress2(reinterpret_cast<Bytef*>(packed.data()), &packedSize, reinterpret_cast<const Bytef*>(plain.data()), 100,
              9);
  packed.resize(packedSize);
  // A compressed block whose announced length is one too many.
  send(std::string("\1\0", 2) + static_cast<char>(packed.size()) + std::string("\0\x65", 2) + packed);
  // The header announces 0x65 = 101 plain bytes but the data inflates to 100. The block is refused
  // although the 100 bytes asked for are there.
  EXPECT_THROW(line_->readBytes(100), EQernProtocolError);
}

TEST_F(QernServerLineTest, TellsACleanEndFromABrokenValue) {
  // "ok" is whole; the second string announces five bytes and brings two before the line ends.
  send(std::string("\2ok\5ab", 6));
  ::shutdown(peer_, SHUT_WR);
  EXPECT_TRUE(line_->waitForInput());
  EXPECT_EQ(line_->readString(), "ok");
  // Bytes are waiting, so this is still true; only reading the value shows that it is cut.
  EXPECT_TRUE(line_->waitForInput());
  EXPECT_THROW(line_->readString(), EQernLineClosed);
}

TEST_F(QernServerLineTest, CleanEndBetweenBlocks) {
  line_->setBlockMode(true);
  send(std::string("\0\0\3\2ok", 6));
  ::shutdown(peer_, SHUT_WR);
  EXPECT_EQ(line_->readString(), "ok");
  // An end that falls between two blocks is reported as false, without an exception.
  EXPECT_FALSE(line_->waitForInput());
}

TEST_F(QernServerLineTest, NulStringReadsAsTheNullValue) {
  // 0xFE is a whole value without a length or content. 0xFF says that a word follows with the
  // length, here 0x0100 = 256.
  send(std::string("\xFE\xFF\x01\x00", 4) + std::string(256, 'q'));
  EXPECT_EQ(line_->readString(), std::string(1, '\0'));
  EXPECT_EQ(line_->readString(), std::string(256, 'q'));
}

TEST_F(QernServerLineTest, DropMidFrameSendsHalfAndCloses) {
  line_->writeByte(1);
  line_->writeWord(1000);
  line_->writeBytes(std::string(1000, 'd'));
  line_->dropMidFrame();
  // Asks for more than the whole frame, so the read stops at the line's close and shows how much
  // really came.
  const std::string got = received(2000);
  // The frame is 1 + 2 + 1000 = 1003 bytes; half of it, rounded down, is 501. The header still
  // announces 1000 (0x03E8), so a reader finds the cut inside the content.
  EXPECT_EQ(got.size(), 501u);
  EXPECT_EQ(got.substr(0, 3), std::string("\1\3\xE8", 3));
}

}  // namespace
}  // namespace vd::test
