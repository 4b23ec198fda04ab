#include "installer/package/vdufCompress.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lib/common/vdStreams.h"
#include "tools/vdufbuilder/VdufBuilder.h"

namespace vd {
namespace {

using test::buildBlock;
using test::lzmaEncode;
using test::sampleData;
using test::TLzmaOptions;

// Reads a whole block of `size` bytes in pieces of `piece` bytes.
std::string readBlock(TFile& file, TCustomDecompressor& decompressor, int64_t size, int64_t piece = 8096) {
  TCompressedBlockReader reader(file, decompressor);
  std::string out(static_cast<size_t>(size), '\0');
  for (int64_t done = 0; done < size; done += piece) reader.Read(out.data() + done, std::min(piece, size - done));
  return out;
}

std::string readBlock(const std::string& block, int64_t size, int64_t piece = 8096) {
  TStringStream data(block);
  TFile file(data);
  TLZMADecompressor decompressor;
  return readBlock(file, decompressor, size, piece);
}

// The message the block raises when `size` bytes are read from it.
std::string errorOf(const std::string& block, int64_t size) {
  try {
    readBlock(block, size);
  } catch (const ECompressError& error) {
    return error.what();
  }
  return "no error";
}

TEST(vdufCompress, Crc32IsTheStandardOne) {
  EXPECT_EQ(packageCrc32("123456789", 9), 0xCBF43926u);
  EXPECT_EQ(packageCrc32("", 0), 0u);
  const std::string data = sampleData(10000, 3);
  EXPECT_EQ(packageCrc32(data.data(), data.size()), test::referenceCrc32(data));
}

TEST(vdufCompress, StoredBlocksOfEverySize) {
  // Around the chunk size, where the reader moves from one chunk to the next.
  for (size_t size : {0, 1, 4095, 4096, 4097, 8192, 20000}) {
    const std::string data = sampleData(size, static_cast<uint32_t>(size));
    EXPECT_EQ(readBlock(buildBlock(data, false), size), data) << size;
    EXPECT_EQ(readBlock(buildBlock(data, false), size, 1000), data) << size;
  }
}

TEST(vdufCompress, LzmaStreamsOfEveryShape) {
  struct Case {
    const char* why;
    TLzmaOptions options;
    size_t size;
  };
  const Case cases[] = {
      {"the default properties", {}, 50000},
      {"lc + lp above 4, which liblzma refuses", {.lc = 4, .lp = 1, .pb = 2}, 50000},
      {"the largest properties byte, 224", {.lc = 8, .lp = 4, .pb = 4}, 30000},
      {"the smallest properties byte, 0", {.lc = 0, .lp = 0, .pb = 0}, 30000},
      {"an end mark after the data", {.endMark = true}, 20000},
      {"a dictionary smaller than the data, so that it wraps", {.dictionarySize = 4096}, 70000},
      {"an empty file", {}, 0},
  };
  for (const Case& c : cases) {
    const std::string data = sampleData(c.size, 7);
    const std::string block = buildBlock(lzmaEncode(data, c.options), true);
    EXPECT_EQ(readBlock(block, c.size), data) << c.why;
    EXPECT_EQ(readBlock(block, c.size, 777), data) << c.why;
  }
}

TEST(vdufCompress, BrokenBlocksAreCorrupted) {
  const std::string data = sampleData(10000, 5);
  const std::string good = buildBlock(data, false);
  struct Case {
    const char* why;
    std::string block;
    int64_t size;
  };
  std::string badHeaderCrc = good;
  badHeaderCrc[0] ^= 1;
  std::string badChunk = good;
  badChunk[9 + 4 + 5000] ^= 0x40;  // inside the second chunk's data
  // A block of stored size 4: one chunk CRC and no data.
  std::string four;
  const std::string fourHeader("\x04\x00\x00\x00\x00", 5);
  const uint32_t fourCrc = test::referenceCrc32(fourHeader);
  for (int shift = 0; shift < 32; shift += 8) four += static_cast<char>(fourCrc >> shift & 0xFF);
  four += fourHeader + "abcd";
  std::string beyondEnd = good;
  beyondEnd.resize(good.size() - 1);
  const Case cases[] = {
      {"a header cut short", good.substr(0, 8), 10000},
      {"a header CRC that does not match", badHeaderCrc, 10000},
      {"a flipped byte in a chunk", badChunk, 10000},
      {"a block that would pass the end of the file", beyondEnd, 10000},
      {"a stored size of 4: a CRC and no data", four, 1},
      {"stored data shorter than the entry", good, 10001},
  };
  for (const Case& c : cases) EXPECT_EQ(errorOf(c.block, c.size), SCompressedBlockCorrupted) << c.why;
  // The block of stored size 4 is accepted until something is read from it.
  TStringStream stream(four);
  TFile file(stream);
  TLZMADecompressor decompressor;
  EXPECT_NO_THROW(TCompressedBlockReader(file, decompressor));
}

TEST(vdufCompress, LzmaErrorsCarryTheirCodes) {
  const std::string data = sampleData(30000, 9);
  const std::string stream = lzmaEncode(data);
  std::string badRange = stream;
  badRange[5] = 1;  // the range coder's first byte is always 0
  struct Case {
    const char* why;
    std::string stream;
    int64_t size;
    const char* message;
  };
  const Case cases[] = {
      {"no properties byte", "", 1, "lzma: Compressed data is corrupted (1)"},
      {"a dictionary size cut short", stream.substr(0, 3), 1, "lzma: Compressed data is corrupted (2)"},
      {"a properties byte of 225", test::withLzmaHeader(stream, 225, 65536), 1,
       "lzma: Compressed data is corrupted (3)"},
      {"a dictionary of 33,554,433 bytes", test::withLzmaHeader(stream, 0x5D, 33554433), 1,
       "lzma: Compressed data is corrupted (7)"},
      {"a dictionary size that is negative as a signed value", test::withLzmaHeader(stream, 0x5D, 0xFFFFFFFF), 1,
       "lzma: Compressed data is corrupted (7)"},
      {"broken range-coded data", badRange, 30000, "lzma: Compressed data is corrupted (5)"},
      {"a stream cut short", stream.substr(0, stream.size() / 2), 30000, "lzma: Compressed data is corrupted (6)"},
      {"an end mark before the entry's size", lzmaEncode(data, {.endMark = true}), 30001,
       "lzma: Compressed data is corrupted (6)"},
  };
  for (const Case& c : cases) EXPECT_EQ(errorOf(buildBlock(c.stream, true), c.size), c.message) << c.why;

  // The largest dictionary is accepted.
  const std::string largest = buildBlock(test::withLzmaHeader(stream, 0x5D, 33554432), true);
  EXPECT_EQ(readBlock(largest, 30000), data);
}

TEST(vdufCompress, OneDecompressorServesBlockAfterBlock) {
  // Blocks with the same and with other dictionary sizes and properties, each left half read: the next
  // block starts at the end of the previous one, and the decoder starts afresh.
  const std::vector<TLzmaOptions> options = {{}, {}, {.lc = 4, .lp = 1, .dictionarySize = 1 << 20}, {}};
  std::string file;
  std::vector<std::string> datas;
  for (size_t i = 0; i < options.size(); ++i) {
    datas.push_back(sampleData(20000 + i * 1000, static_cast<uint32_t>(i)));
    file += buildBlock(lzmaEncode(datas.back(), options[i]), true);
    file += buildBlock(datas.back(), false);
  }
  TStringStream stream(file);
  TFile input(stream);
  TLZMADecompressor decompressor;
  for (const std::string& data : datas) {
    EXPECT_EQ(readBlock(input, decompressor, static_cast<int64_t>(data.size())), data);
    TCompressedBlockReader stored(input, decompressor);
    std::string half(data.size() / 2, '\0');
    stored.Read(half.data(), static_cast<int64_t>(half.size()));
    EXPECT_EQ(half, data.substr(0, half.size()));
  }
  EXPECT_EQ(input.Position(), input.Size());
}

}  // namespace
}  // namespace vd
