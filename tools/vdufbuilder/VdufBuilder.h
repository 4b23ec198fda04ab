// Builds ".vduf" package files for tests and benchmarks: stored and LZMA blocks in CRC-guarded chunks, LZMA
// streams from the LZMA SDK's encoder (any lc, lp and pb the format allows) or from ".lzma" files that other
// encoders wrote. A fixture, not a feature: the program only reads packages. Its CRC-32 is computed bit by
// bit, apart from the reader's, so that a fault in either shows.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace vd::test {

uint32_t referenceCrc32(std::string_view data);

struct TLzmaOptions {
  int lc = 3;
  int lp = 0;
  int pb = 2;
  uint32_t dictionarySize = 1 << 16;
  int level = 5;
  bool endMark = false;
};

// An LZMA stream as packages hold it: the properties byte, the 32-bit little-endian dictionary size and the
// range-coded data.
std::string lzmaEncode(std::string_view data, const TLzmaOptions& options = {});
// The same stream from an ".lzma" file (xz --format=lzma, Python's FORMAT_ALONE): drops the 64-bit size
// that follows the dictionary size.
std::string lzmaFromAloneFormat(std::string_view alone);
// Sets the properties byte and the dictionary size of a stream (for hostile headers).
std::string withLzmaHeader(std::string stream, uint8_t properties, uint32_t dictionarySize);

// A compressed block around the payload: header CRC, stored size, compressed flag, then chunks of at most
// chunkSize bytes, each after its CRC-32.
std::string buildBlock(std::string_view payload, bool compressed, size_t chunkSize = 4096);

struct TVdufEntry {
  std::string targetName;
  uint32_t size = 0;  // the unpacked size the entry announces
  std::string block;  // as buildBlock makes it
  uint8_t flag = 0;
  std::string secondText;
  uint32_t reserved = 0;
};

TVdufEntry storedEntry(std::string targetName, std::string_view data);
TVdufEntry lzmaEntry(std::string targetName, std::string_view data, const TLzmaOptions& options = {});
// An entry around an LZMA stream made elsewhere.
TVdufEntry lzmaStreamEntry(std::string targetName, std::string_view stream, uint32_t size);

std::string buildPackage(const std::vector<TVdufEntry>& entries, std::string_view header = "VDUF1");

void writeBinaryFile(const std::filesystem::path& file, std::string_view data);
std::string readBinaryFile(const std::filesystem::path& file);

// Bytes that compress like real program files: text runs, repeated records and noise; the same for a seed.
std::string sampleData(size_t size, uint32_t seed = 1);

}  // namespace vd::test
