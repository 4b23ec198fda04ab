/*
 * Builds a compiled help file in memory as one byte string. Entries are first gathered into a
 * plain and a compressed section, and the compressed one is cut into stored blocks with a table of
 * where each begins. That table, the control data and the blocks then join the plain section as
 * entries of their own, and the directory lists them all. The headers come last, because they hold
 * lengths known only when every part is finished.
 */
#include "tests/lib/richmemo/spell/CompiledHelpBuilder.h"

#include <stdexcept>

namespace vd::test {
namespace {

constexpr uint32_t kChunk = 0x1000;
constexpr uint32_t kBlock = 0x8000;

// Lowest byte first: 0x409 is written as 09 04 00 00.
void put32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>(v >> (8 * i) & 0xFF);
}
void put64(std::string& out, uint64_t v) {
  put32(out, static_cast<uint32_t>(v));
  put32(out, static_cast<uint32_t>(v >> 32));
}
// Seven bits to a byte, highest group first, with the top bit set on all but the last: 300 becomes
// 82 2C. The loop runs at least once, so 0 still gives one byte.
void putNumber(std::string& out, uint64_t v) {
  std::string groups;
  do {
    groups.insert(groups.begin(), static_cast<char>((v & 0x7F) | (groups.empty() ? 0 : 0x80)));
    v >>= 7;
  } while (v != 0);
  out += groups;
}

// One 32 KiB block as LZX stores it uncompressed, starting at a reset: no translation, the block's type (3)
// and length in 24 bits, padding to the next 16-bit word, the three repeated offsets, the bytes.
std::string storedBlock(const std::string& bytes) {
  const uint32_t length = static_cast<uint32_t>(bytes.size());
  // Bits, first to last: 0 (no translation), 011 (stored), the length's 24 bits; then 4 bits of padding.
  const uint32_t bits = (0u << 31) | (3u << 28) | (length << 4);
  std::string out;
  // The high word goes first, but each word has its low byte first. A full block of 0x8000 bytes
  // gives the bits 0x30080000 and so the bytes 08 30 00 00.
  for (uint32_t word : {bits >> 16, bits & 0xFFFF}) {
    out += static_cast<char>(word & 0xFF);
    out += static_cast<char>(word >> 8);
  }
  for (int r = 0; r < 3; ++r) put32(out, 1);
  out += bytes;
  return out;
}

}  // namespace

std::string buildCompiledHelp(const std::vector<CompiledHelpEntry>& entries, const CompiledHelpOptions& options) {
  struct Listed {
    std::string name;
    uint64_t section, offset, length;
  };
  std::vector<Listed> listed;
  std::string plain, compressedText;
  for (const CompiledHelpEntry& entry : entries) {
    std::string& section = entry.compressed ? compressedText : plain;
    // The offset is the section's size before the data is added, so this line must stay above the
    // append.
    listed.push_back({entry.name, entry.compressed ? 1u : 0u, section.size(), entry.data.size()});
    section += entry.data;
  }
  // Only the listed offset changes; the data stays where it is.
  if (options.firstEntryOffset && !listed.empty()) listed.front().offset = *options.firstEntryOffset;

  // The compressed section: stored blocks of 32 KiB, the last one filled up with zeros.
  const uint64_t blocks = (compressedText.size() + kBlock - 1) / kBlock;
  std::string content, resetTable;
  put32(resetTable, 2);
  put32(resetTable, static_cast<uint32_t>(blocks));
  put32(resetTable, 8);
  put32(resetTable, 0x28);
  put64(resetTable, compressedText.size());
  // The length of the blocks is not known yet, so its place is remembered, filled with 0, and
  // written over after the loop.
  const size_t compressedLengthAt = resetTable.size();
  put64(resetTable, 0);
  put64(resetTable, options.blockLength);
  for (uint64_t i = 0; i < blocks; ++i) {
    // Where this block starts in the content. Each takes 4 + 12 + 0x8000 bytes, so they start at
    // 0, 32784, 65568 and so on.
    put64(resetTable, content.size());
    std::string block = compressedText.substr(static_cast<size_t>(i * kBlock), kBlock);
    block.resize(kBlock, '\0');
    content += storedBlock(block);
  }
  for (int i = 0; i < 8; ++i)
    resetTable[compressedLengthAt + i] = static_cast<char>(static_cast<uint64_t>(content.size()) >> (8 * i) & 0xFF);

  std::string control;
  put32(control, 6);
  control += "LZXC";
  put32(control, options.controlVersion);
  put32(control, options.resetInterval);
  put32(control, options.windowSize);
  put32(control, options.windowsPerReset);
  put32(control, 0);

  const auto addPlain = [&](const std::string& name, const std::string& data) {
    listed.push_back({name, 0, plain.size(), data.size()});
    plain += data;
  };
  // These calls must follow the patching of the reset table and precede the listing, as they copy
  // the data and add to the entries listed.
  addPlain("::DataSpace/Storage/MSCompressed/ControlData", control);
  addPlain("::DataSpace/Storage/MSCompressed/Transform/{7FC28940-9D31-11D0-9B27-00A0C91E9C7C}/InstanceData/ResetTable",
           resetTable);
  addPlain("::DataSpace/Storage/MSCompressed/Content", content);

  // The listing chunk, and the index chunk that leads to itself as chunk 1.
  std::string listing = "PMGL";
  std::string items;
  for (const Listed& entry : listed) {
    putNumber(items, entry.name.size());
    items += entry.name;
    putNumber(items, entry.section);
    putNumber(items, entry.offset);
    putNumber(items, entry.length);
  }
  // The chunk's header takes 0x14 bytes. Without this check the subtraction below would wrap round
  // and the resize would cut entries off.
  if (items.size() > kChunk - 0x14) throw std::length_error("the entries do not fit into one directory chunk");
  put32(listing, static_cast<uint32_t>(kChunk - 0x14 - items.size()));
  put32(listing, 0);
  put32(listing, 0xFFFFFFFF);
  put32(listing, static_cast<uint32_t>(options.nextListing));
  listing += items;
  listing.resize(kChunk, '\0');
  std::string chunks = listing;
  if (options.rootNamesItself) {
    std::string index = "PMGI";
    std::string road;
    putNumber(road, 1);
    road += "/";
    putNumber(road, 1);
    // The one entry takes three bytes, so 4096 - 8 - 3 = 4085 bytes are reported as free.
    put32(index, static_cast<uint32_t>(kChunk - 8 - road.size()));
    index += road;
    index.resize(kChunk, '\0');
    chunks += index;
  }
  const uint32_t chunkCount = options.rootNamesItself ? 2 : 1;

  // The file header's 0x60 bytes and header section 0 with its 0x18. With the directory's own 0x54
  // and one chunk, the data starts at 0x10CC. A field added to any of these headers must change
  // these numbers too.
  constexpr uint64_t kDirectory = 0x78;
  const uint64_t directoryLength = 0x54 + static_cast<uint64_t>(chunkCount) * kChunk;
  const uint64_t data = kDirectory + directoryLength;
  const uint64_t fileSize = data + plain.size();

  std::string file = "ITSF";
  put32(file, 3);
  put32(file, 0x60);
  put32(file, 1);
  put32(file, 0);
  put32(file, 0x409);
  file.append(32, '\x11');  // the two class identifiers, which no reader looks at
  put64(file, 0x60);
  put64(file, 0x18);
  put64(file, kDirectory);
  put64(file, directoryLength);
  put64(file, data);
  // Header section 0: the file's length.
  put32(file, 0x1FE);
  put32(file, 0);
  put64(file, fileSize);
  put32(file, 0);
  put32(file, 0);

  file += "ITSP";
  put32(file, 1);
  put32(file, 0x54);
  put32(file, 0x0A);
  put32(file, kChunk);
  put32(file, 2);
  put32(file, options.rootNamesItself ? 2 : 1);
  put32(file, options.rootNamesItself ? 1 : 0xFFFFFFFF);  // the root
  put32(file, 0);                                         // the first listing chunk
  put32(file, 0);                                         // the last listing chunk
  put32(file, 0xFFFFFFFF);
  put32(file, chunkCount);
  put32(file, 0x409);
  file.append(16, '\x22');
  put32(file, 0x54);
  put32(file, 0xFFFFFFFF);
  put32(file, 0xFFFFFFFF);
  put32(file, 0xFFFFFFFF);
  file += chunks;
  file += plain;
  return file;
}

}  // namespace vd::test
