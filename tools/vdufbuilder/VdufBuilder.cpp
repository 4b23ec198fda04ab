/*
 * Assembles package bytes in memory, from the inside out. A payload, raw or already LZMA-encoded,
 * is cut into checksummed chunks to form a block, an entry pairs that block with a name and an
 * announced size, and buildPackage joins the entries behind a short header. Numbers inside a block
 * are little-endian, those of the package around it big-endian. Sizes and flags are written as the
 * caller gives them, with no check against the block, so a test can also build inconsistent
 * packages.
 */
#include "tools/vdufbuilder/VdufBuilder.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "LzmaEnc.h"

namespace vd::test {
namespace {

// A request for zero bytes gives null, which release accepts because free ignores null.
void* allocate(void* /*allocator*/, size_t size) { return size == 0 ? nullptr : std::malloc(size); }
void release(void* /*allocator*/, void* address) { std::free(address); }
ISzAlloc g_allocator = {allocate, release};

void appendLittle32(std::string& out, uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) out += static_cast<char>(value >> shift & 0xFF);
}

void appendBig16(std::string& out, uint16_t value) {
  out += static_cast<char>(value >> 8);
  out += static_cast<char>(value & 0xFF);
}

void appendBig32(std::string& out, uint32_t value) {
  appendBig16(out, static_cast<uint16_t>(value >> 16));
  appendBig16(out, static_cast<uint16_t>(value & 0xFFFF));
}

// The length prefix has 16 bits, so a text may hold at most 65535 bytes.
void appendText16(std::string& out, std::string_view text) {
  appendBig16(out, static_cast<uint16_t>(text.size()));
  out += text;
}

}  // namespace

// The common reflected CRC-32: the register starts as all ones and is inverted at the end.
// "123456789" gives 0xCBF43926, empty data 0.
uint32_t referenceCrc32(std::string_view data) {
  uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char byte : data) {
    crc ^= byte;
    for (int bit = 0; bit < 8; ++bit) crc = crc & 1 ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
  }
  return ~crc;
}

std::string lzmaEncode(std::string_view data, const TLzmaOptions& options) {
  CLzmaEncProps props;
  // Must come before the assignments, since it resets every property to its default.
  LzmaEncProps_Init(&props);
  props.level = options.level;
  props.dictSize = options.dictionarySize;
  props.lc = options.lc;
  props.lp = options.lp;
  props.pb = options.pb;
  props.numThreads = 1;
  LzmaEncProps_Normalize(&props);

  // Leaves room for data that grows when encoded: 1000 bytes get 5 + 1000 + 500 + 1024 = 2529.
  std::string out(LZMA_PROPS_SIZE + data.size() + data.size() / 2 + 1024, '\0');
  SizeT propsSize = LZMA_PROPS_SIZE;
  // Passed in as the room behind the properties; the encoder returns the bytes it wrote, which the
  // final resize relies on.
  SizeT outSize = out.size() - LZMA_PROPS_SIZE;
  SRes result =
      LzmaEncode(reinterpret_cast<Byte*>(out.data()) + LZMA_PROPS_SIZE, &outSize,
                 reinterpret_cast<const Byte*>(data.data()), data.size(), &props, reinterpret_cast<Byte*>(out.data()),
                 &propsSize, options.endMark ? 1 : 0, nullptr, &g_allocator, &g_allocator);
  if (result != SZ_OK || propsSize != LZMA_PROPS_SIZE) {
    throw std::runtime_error("LzmaEncode failed (" + std::to_string(result) + ")");
  }
  out.resize(LZMA_PROPS_SIZE + outSize);
  return out;
}

std::string lzmaFromAloneFormat(std::string_view alone) {
  if (alone.size() < 13) throw std::runtime_error("not an .lzma file");
  // Bytes 0 to 4 stay, 5 to 12 (the size) go, and the coded data follows from 13.
  return std::string(alone.substr(0, 5)) + std::string(alone.substr(13));
}

std::string withLzmaHeader(std::string stream, uint8_t properties, uint32_t dictionarySize) {
  // A shorter stream is padded with zeros so that the header can be overwritten in place.
  if (stream.size() < 5) stream.resize(5);
  stream[0] = static_cast<char>(properties);
  std::string size;
  appendLittle32(size, dictionarySize);
  stream.replace(1, 4, size);
  return stream;
}

// `compressed` only sets the flag; the payload must already be encoded. chunkSize must not be 0,
// or the loop would never advance.
std::string buildBlock(std::string_view payload, bool compressed, size_t chunkSize) {
  std::string chunks;
  for (size_t at = 0; at < payload.size(); at += chunkSize) {
    std::string_view chunk = payload.substr(at, chunkSize);
    appendLittle32(chunks, referenceCrc32(chunk));
    chunks += chunk;
  }
  std::string header;
  // The stored size counts the chunk CRCs too: 10000 payload bytes make chunks of 4096, 4096 and
  // 1808, so 10012. An empty payload gives 0 and a block of 9 bytes.
  appendLittle32(header, static_cast<uint32_t>(chunks.size()));
  header += static_cast<char>(compressed ? 1 : 0);
  std::string block;
  appendLittle32(block, referenceCrc32(header));
  return block + header + chunks;
}

TVdufEntry storedEntry(std::string targetName, std::string_view data) {
  TVdufEntry entry;
  entry.targetName = std::move(targetName);
  entry.size = static_cast<uint32_t>(data.size());
  entry.block = buildBlock(data, false);
  return entry;
}

TVdufEntry lzmaEntry(std::string targetName, std::string_view data, const TLzmaOptions& options) {
  // Announces the length of the data before encoding, not that of the stream.
  return lzmaStreamEntry(std::move(targetName), lzmaEncode(data, options), static_cast<uint32_t>(data.size()));
}

TVdufEntry lzmaStreamEntry(std::string targetName, std::string_view stream, uint32_t size) {
  TVdufEntry entry;
  entry.targetName = std::move(targetName);
  entry.size = size;
  entry.block = buildBlock(stream, true);
  return entry;
}

std::string buildPackage(const std::vector<TVdufEntry>& entries, std::string_view header) {
  std::string out(header.substr(0, 5));
  // A shorter header is filled with spaces, as the count must start at byte 5.
  out.resize(5, ' ');
  appendBig16(out, static_cast<uint16_t>(entries.size()));
  for (const TVdufEntry& entry : entries) {
    out += static_cast<char>(entry.flag);
    appendText16(out, entry.targetName);
    appendText16(out, entry.secondText);
    appendBig32(out, entry.size);
    appendBig32(out, entry.reserved);
    out += entry.block;
  }
  return out;
}

void writeBinaryFile(const std::filesystem::path& file, std::string_view data) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(data.data(), static_cast<std::streamsize>(data.size()));
  // Also reports a file that could not be opened, since writing to it leaves the stream failed.
  if (!out) throw std::runtime_error("cannot write " + file.string());
}

std::string readBinaryFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + file.string());
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string sampleData(size_t size, uint32_t seed) {
  static const char* const kWords[] = {"package", "update",  "client", "server", "version", "install",
                                       "file",    "library", "plugin", "driver", "action",  "folder"};
  std::string out;
  out.reserve(size + 64);
  // The + 1 keeps seed 0 from a zero state, which the xorshift below could never leave.
  uint32_t state = seed * 2654435761u + 1;
  auto next = [&state] {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
  };
  while (out.size() < size) {
    uint32_t kind = next() % 8;
    if (kind < 5) {  // words
      for (int i = 0; i < 8; ++i) {
        out += kWords[next() % 12];
        out += ' ';
      }
      out += '\n';
    } else if (kind < 7) {  // a record with counters, as in tables of binaries
      uint32_t value = next();
      // Four random bytes, then twelve that are the same in each record (28, 35, up to 105), which
      // gives the encoder matches.
      for (int i = 0; i < 16; ++i) out += static_cast<char>(i < 4 ? value >> (i * 8) : (i * 7) & 0xFF);
    } else {  // noise
      for (int i = 0; i < 12; ++i) out += static_cast<char>(next() & 0xFF);
    }
  }
  // Cuts the last piece to size. The longest, eight seven-letter words with spaces and a newline,
  // has 65 bytes and starts at size - 1 at the latest, so the reserved size + 64 suffices.
  out.resize(size);
  return out;
}

}  // namespace vd::test
