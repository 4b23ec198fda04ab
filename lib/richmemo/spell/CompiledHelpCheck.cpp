/*
 * Walks the headers, the directory and the compression data of a help file and gives the first
 * fault it meets as a sentence. Reader fetches byte ranges from the open file, ChunkCursor decodes
 * the entries packed in a directory chunk, and Check holds what was learned and compares it. Any
 * of them may throw a Fault, which ends the check and is caught in compiledHelpFault. The
 * compressed content is not decoded: only the table that says where its blocks lie is examined.
 */
#include "lib/richmemo/spell/CompiledHelpCheck.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

namespace vd {
namespace {

// Version 3 has eight bytes more than version 2 (0x58 + 8 = 0x60): the offset at which the content
// starts.
constexpr uint32_t kItsfV2Length = 0x58;
constexpr uint32_t kItsfV3Length = 0x60;
constexpr uint32_t kItspLength = 0x54;
// Where the entries begin. A listing chunk's header reaches to 0x14 because the number of the next
// chunk stands at 0x10; an index chunk has only its signature and its free space.
constexpr uint32_t kPmglHeaderLength = 0x14;
constexpr uint32_t kPmgiHeaderLength = 0x08;
// The directory chunks the format's compilers write are 4 KiB; a chunk is read whole.
constexpr uint32_t kMinChunkLength = 0x20;
// Bounds the buffer that readChunks allocates for each chunk, whatever length the file claims.
constexpr uint32_t kMaxChunkLength = 0x10000;
// CHMLib's longest name (CHM_MAX_PATHLEN).
constexpr uint64_t kMaxNameLength = 512;
constexpr uint32_t kMinWindow = 1u << 15;
constexpr uint32_t kMaxWindow = 1u << 21;
// The most a block of the compressed section may take beyond its 32 KiB: what CHMLib's decoder reads at most.
constexpr uint64_t kMaxBlockGrowth = 6144;
// Covers the fields used here, up to the windows per reset at 0x14.
constexpr uint32_t kLzxcLength = 0x18;
constexpr uint32_t kMaxLzxcLength = 256;  // CHMLib reads the control data into a buffer of this size
// Covers the fixed part of the table, up to the block length at 0x20; the block offsets are read
// separately.
constexpr uint32_t kResetTableLength = 0x28;

// These three entries describe the compressed section. checkCompression looks them up by their
// whole name, ASCII letter case aside.
constexpr std::string_view kContentName = "::DataSpace/Storage/MSCompressed/Content";
constexpr std::string_view kControlDataName = "::DataSpace/Storage/MSCompressed/ControlData";
constexpr std::string_view kResetTableName =
    "::DataSpace/Storage/MSCompressed/Transform/{7FC28940-9D31-11D0-9B27-00A0C91E9C7C}/InstanceData/ResetTable";

// A fault found: the reason travels up to compiledHelpFault.
struct Fault {
  // Without a full stop and starting in lower case, since the caller sets it into a longer
  // sentence.
  std::string reason;
};

// Little-endian, put together byte by byte, so `p` needs no alignment. The top byte is made
// unsigned before the shift: as an int, a value from 0x80 up would be shifted into the sign bit.
uint32_t u32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }
// The high half is widened first, since a 32-bit value cannot be shifted by 32.
uint64_t u64(const uint8_t* p) { return u32(p) | static_cast<uint64_t>(u32(p + 4)) << 32; }

// Folds only A to Z, independent of the locale; other bytes, those of UTF-8 sequences included,
// must be equal.
bool sameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// Borrows the descriptor and does not close it. The size is the one the caller measured; pread
// leaves the descriptor's file position alone.
class Reader {
 public:
  Reader(int fd, uint64_t size) : fd_(fd), size_(size) {}
  uint64_t size() const { return size_; }
  // Whether `length` bytes at `offset` lie inside the file.
  bool inside(uint64_t offset, uint64_t length) const { return offset <= size_ && length <= size_ - offset; }
  // Returns exactly `length` bytes or throws; `what` names the part in the message. The range is
  // tested before the buffer is allocated, so a length taken from the file cannot ask for more
  // memory than the file has bytes.
  std::vector<uint8_t> read(uint64_t offset, uint64_t length, const char* what) const {
    if (!inside(offset, length)) throw Fault{std::string(what) + " lies beyond the end of the file"};
    std::vector<uint8_t> bytes(static_cast<size_t>(length));
    size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t got = ::pread(fd_, bytes.data() + done, bytes.size() - done, static_cast<off_t>(offset + done));
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) throw Fault{std::string("reading ") + what + " failed: " + std::strerror(errno)};
      // The end came before the size given at the start, as when the file has been shortened
      // since. Without this the loop would never finish.
      if (got == 0) throw Fault{std::string(what) + " lies beyond the end of the file"};
      done += static_cast<size_t>(got);
    }
    return bytes;
  }

 private:
  int fd_;
  uint64_t size_;
};

// The entries of a chunk: a number in the format's variable length (7 bits a byte, high bit: more).
class ChunkCursor {
 public:
  // The chunk is held by reference and must outlive the cursor. `from` may not exceed `end`, or
  // the remaining length computed in name() would wrap; readChunks tests the free space for this
  // first.
  ChunkCursor(const std::vector<uint8_t>& chunk, size_t from, size_t end, uint32_t index)
      : chunk_(chunk), at_(from), end_(end), index_(index) {}
  bool more() const { return at_ < end_; }
  // Most significant group first: the bytes 0x81 0x00 give 1 << 7 | 0 = 128. Nine bytes carry 63
  // bits, so the value cannot overflow; a tenth is refused.
  uint64_t number() {
    uint64_t value = 0;
    for (int bytes = 0;; ++bytes) {
      if (at_ >= end_ || bytes == 9) fail("a number that runs past its entries");
      const uint8_t byte = chunk_[at_++];
      value = value << 7 | (byte & 0x7F);
      if (!(byte & 0x80)) return value;
    }
  }
  std::string name() {
    const uint64_t length = number();
    if (length > kMaxNameLength) fail("a name longer than " + std::to_string(kMaxNameLength) + " bytes");
    // Compared with what remains instead of adding to at_, so a huge length cannot wrap round.
    if (length > end_ - at_) fail("a name that runs past its entries");
    std::string text(reinterpret_cast<const char*>(chunk_.data() + at_), static_cast<size_t>(length));
    at_ += static_cast<size_t>(length);
    return text;
  }
  [[noreturn]] void fail(const std::string& what) const {
    throw Fault{"directory chunk " + std::to_string(index_) + " holds " + what};
  }

 private:
  const std::vector<uint8_t>& chunk_;
  size_t at_, end_;
  uint32_t index_;
};

struct Entry {
  // In section 0 the offset counts file bytes from dataOffset_; in section 1 it counts bytes of
  // the uncompressed output.
  std::string name;
  uint64_t section, offset, length;
};

enum class ChunkKind { listing, index, other };

struct Chunk {
  // A chunk with neither signature keeps this kind. That alone is no fault; checkRoads objects
  // only if a road or the listing chain reaches it.
  ChunkKind kind = ChunkKind::other;
  int32_t next = -1;               // a listing chunk's successor
  std::vector<uint32_t> children;  // an index chunk's chunks
};

class Check {
 public:
  explicit Check(const Reader& file) : file_(file) {}

  // The order matters: readChunks needs the chunk length and count from the headers, checkRoads
  // uses chunk numbers as indexes that the earlier steps have bounded, and checkEntries needs the
  // collected entries.
  void run() {
    readHeaders();
    readChunks();
    checkRoads();
    checkEntries();
  }

 private:
  // Sets the content offset, the chunk geometry and the two starting chunks. Each value is tested
  // before a later line calculates with it.
  void readHeaders() {
    if (file_.size() < kItsfV2Length) throw Fault{"it is too short for a compiled help file"};
    const std::vector<uint8_t> itsf = file_.read(0, kItsfV2Length, "the file header");
    if (std::memcmp(itsf.data(), "ITSF", 4) != 0) throw Fault{"it does not start as a compiled help file"};
    const uint32_t version = u32(&itsf[4]), headerLength = u32(&itsf[8]);
    if (!((version == 2 && headerLength == kItsfV2Length) || (version == 3 && headerLength == kItsfV3Length)))
      throw Fault{"its header is of version " + std::to_string(version) + " and " + std::to_string(headerLength) +
                  " bytes, not of the format's versions 2 (88 bytes) or 3 (96 bytes)"};
    const uint64_t directory = u64(&itsf[0x48]), directoryLength = u64(&itsf[0x50]);
    if (!file_.inside(directory, directoryLength) || directoryLength < kItspLength)
      throw Fault{"its directory lies outside the file"};
    // In version 2 the content follows the directory directly. The sum cannot wrap, as the
    // directory was just found to lie inside the file.
    dataOffset_ = directory + directoryLength;
    if (version == 3) dataOffset_ = u64(file_.read(0x58, 8, "the file header").data());
    // checkEntries subtracts this offset from the file size, which would wrap if it were larger.
    if (dataOffset_ > file_.size()) throw Fault{"its content starts beyond the end of the file"};

    const std::vector<uint8_t> itsp = file_.read(directory, kItspLength, "the directory header");
    if (std::memcmp(itsp.data(), "ITSP", 4) != 0 || u32(&itsp[4]) != 1 || u32(&itsp[8]) != kItspLength)
      throw Fault{"its directory header is not one of the format"};
    chunkLength_ = u32(&itsp[0x10]);
    // The lower bound of 32 bytes exceeds both chunk headers, so the fixed fields can be read from
    // any chunk and chunkLength_ minus a header stays positive.
    if (chunkLength_ < kMinChunkLength || chunkLength_ > kMaxChunkLength)
      throw Fault{"its directory chunks are " + std::to_string(chunkLength_) + " bytes long, not " +
                  std::to_string(kMinChunkLength) + " to " + std::to_string(kMaxChunkLength)};
    // Signed, because a negative root means that there is no index.
    const int32_t root = static_cast<int32_t>(u32(&itsp[0x1C]));
    const int32_t head = static_cast<int32_t>(u32(&itsp[0x20]));
    chunkCount_ = u32(&itsp[0x2C]);
    chunksAt_ = directory + kItspLength;
    // Multiplied in 64 bits: 0x10000 chunks of 0x10000 bytes would come to 0 in 32. The test also
    // keeps chunks_ in proportion to the file's size.
    if (static_cast<uint64_t>(chunkCount_) * chunkLength_ > directoryLength - kItspLength)
      throw Fault{"its directory names " + std::to_string(chunkCount_) + " chunks, more than it holds"};
    // CHMLib looks names up from the root, or from the first listing chunk when there is no root.
    if (head < 0 || static_cast<uint32_t>(head) >= chunkCount_)
      throw Fault{"its first directory chunk " + std::to_string(head) + " is not one of its " +
                  std::to_string(chunkCount_) + " chunks"};
    head_ = static_cast<uint32_t>(head);
    if (root >= 0 && static_cast<uint32_t>(root) >= chunkCount_)
      throw Fault{"its directory's root chunk " + std::to_string(root) + " is not one of its " +
                  std::to_string(chunkCount_) + " chunks"};
    root_ = root < 0 ? head_ : static_cast<uint32_t>(root);
  }

  // Reads the chunks by number, reached by a road or not, so entries_ also holds entries of
  // listing chunks that no road leads to. One chunk's bytes are in memory at a time.
  void readChunks() {
    chunks_.resize(chunkCount_);
    for (uint32_t i = 0; i < chunkCount_; ++i) {
      const std::vector<uint8_t> chunk =
          file_.read(chunksAt_ + static_cast<uint64_t>(i) * chunkLength_, chunkLength_, "a directory chunk");
      const bool listing = std::memcmp(chunk.data(), "PMGL", 4) == 0;
      const bool index = std::memcmp(chunk.data(), "PMGI", 4) == 0;
      if (!listing && !index) continue;
      const uint32_t header = listing ? kPmglHeaderLength : kPmgiHeaderLength;
      const uint32_t freeSpace = u32(&chunk[4]);
      // With chunks of 4096 bytes a listing may have up to 4096 - 20 = 4076 bytes free, which
      // leaves it without entries; 4077 would put the end before the start.
      if (freeSpace > chunkLength_ - header)
        throw Fault{"directory chunk " + std::to_string(i) + " says it has more free space than room"};
      ChunkCursor cursor(chunk, header, chunkLength_ - freeSpace, i);
      Chunk& c = chunks_[i];
      if (listing) {
        c.kind = ChunkKind::listing;
        c.next = static_cast<int32_t>(u32(&chunk[0x10]));
        // -1 ends the chain. Other negative numbers are refused, so checkRoads can use any next
        // but -1 as an index.
        if (c.next < -1 || (c.next >= 0 && static_cast<uint32_t>(c.next) >= chunkCount_))
          cursor.fail("a next chunk " + std::to_string(c.next) + " that is not one of the directory's");
        while (cursor.more()) {
          Entry entry;
          entry.name = cursor.name();
          entry.section = cursor.number();
          entry.offset = cursor.number();
          entry.length = cursor.number();
          if (entry.section > 1)
            cursor.fail("an entry in section " + std::to_string(entry.section) + ", which the format does not have");
          entries_.push_back(std::move(entry));
        }
      } else {
        c.kind = ChunkKind::index;
        while (cursor.more()) {
          // The name is decoded only to test its length and to get past it.
          cursor.name();
          const uint64_t child = cursor.number();
          // Tested at full width, before the cast: 2^32 + 3 would otherwise pass as chunk 3.
          if (child >= chunkCount_)
            cursor.fail("a road to chunk " + std::to_string(child) + ", which is not one of the directory's");
          c.children.push_back(static_cast<uint32_t>(child));
        }
      }
    }
  }

  // Every road from the root ends at a listing chunk, none passes a chunk twice; the listing chunks that
  // follow each other from the first come to an end.
  void checkRoads() {
    enum : uint8_t { unseen, onTheRoad, done };
    std::vector<uint8_t> state(chunkCount_, unseen);
    struct Step {
      uint32_t chunk;
      size_t child;
    };
    std::vector<Step> road{{root_, 0}};
    state[root_] = onTheRoad;
    while (!road.empty()) {
      Step& step = road.back();
      const Chunk& chunk = chunks_[step.chunk];
      if (chunk.kind == ChunkKind::other)
        throw Fault{"directory chunk " + std::to_string(step.chunk) + " is neither an index nor a listing"};
      if (step.child == chunk.children.size()) {
        state[step.chunk] = done;
        road.pop_back();
        continue;
      }
      // The position moves on before the push below, which may reallocate `road` and leave `step`
      // dangling.
      const uint32_t next = chunk.children[step.child++];
      if (state[next] == onTheRoad) throw Fault{"directory chunk " + std::to_string(next) + " leads back to itself"};
      if (state[next] == unseen) {
        state[next] = onTheRoad;
        road.push_back({next, 0});
      }
    }
    std::vector<bool> passed(chunkCount_, false);
    // A second walk, since index chunks do not show the chain of listings. `passed` ends it after
    // at most chunkCount_ rounds.
    for (int32_t at = static_cast<int32_t>(head_); at != -1; at = chunks_[static_cast<uint32_t>(at)].next) {
      const auto i = static_cast<uint32_t>(at);
      if (chunks_[i].kind != ChunkKind::listing)
        throw Fault{"directory chunk " + std::to_string(i) + " follows a listing chunk but is none"};
      if (passed[i]) throw Fault{"the listing chunks come back to chunk " + std::to_string(i)};
      passed[i] = true;
    }
  }

  // Null when there is no such entry. The pointer leads into entries_, which no longer changes
  // once readChunks is done. A second entry of the same name is a fault, as a lookup might find a
  // different one from the one checked.
  const Entry* named(std::string_view name) const {
    const Entry* found = nullptr;
    for (const Entry& entry : entries_) {
      if (!sameName(entry.name, name)) continue;
      if (found) throw Fault{"it names " + std::string(name) + " twice"};
      found = &entry;
    }
    return found;
  }

  void checkEntries() {
    // Done before checkCompression, which measures the compressed length only against the content
    // entry and relies on that entry lying inside the file. The offset is tested first, so the sum
    // passed to inside() stays within the file's size.
    for (const Entry& entry : entries_)
      if (entry.section == 0 &&
          (entry.offset > file_.size() - dataOffset_ || !file_.inside(dataOffset_ + entry.offset, entry.length)))
        throw Fault{"its entry " + entry.name + " lies beyond the end of the file"};
    const std::optional<uint64_t> uncompressed = checkCompression();
    for (const Entry& entry : entries_) {
      // An empty entry needs no data, so it passes even in a file without compression data.
      if (entry.section != 1 || entry.length == 0) continue;
      if (!uncompressed) throw Fault{"its entry " + entry.name + " is compressed, but it has no compression data"};
      // Both numbers count uncompressed bytes: in a section of 100000, an entry at 90000 may be
      // 10000 bytes long but not 10001.
      if (entry.offset > *uncompressed || entry.length > *uncompressed - entry.offset)
        throw Fault{"its entry " + entry.name + " lies beyond the end of the compressed section"};
    }
  }

  // The compressed section's length once its data is sound; none when the file has no compressed section
  // (CHMLib then reads only uncompressed entries).
  std::optional<uint64_t> checkCompression() const {
    const Entry* control = named(kControlDataName);
    const Entry* resetTable = named(kResetTableName);
    const Entry* content = named(kContentName);
    if (!control || !resetTable || !content) return std::nullopt;
    for (const Entry* entry : {control, resetTable, content})
      if (entry->section != 0) return std::nullopt;  // CHMLib then reads no compressed entry

    if (control->length < kLzxcLength || control->length > kMaxLzxcLength)
      throw Fault{"its compression's control data is " + std::to_string(control->length) + " bytes long"};
    const std::vector<uint8_t> lzxc = file_.read(dataOffset_ + control->offset, kLzxcLength, "the control data");
    if (std::memcmp(&lzxc[4], "LZXC", 4) != 0) throw Fault{"its compression is not LZX"};
    const uint32_t version = u32(&lzxc[8]);
    if (version != 1 && version != 2)
      throw Fault{"its compression's control data is of version " + std::to_string(version) + ", not 1 or 2"};
    // Version 2 counts the reset interval and the window in 32 KiB.
    const uint64_t unit = version == 2 ? 0x8000 : 1;
    // `unit` is 64 bits wide, so the products cannot overflow. In version 2 an interval of 2 and a
    // window of 2 become 65536 bytes each.
    const uint64_t resetInterval = u32(&lzxc[0x0C]) * unit, window = u32(&lzxc[0x10]) * unit;
    const uint64_t windowsPerReset = u32(&lzxc[0x14]);
    // The range test excludes 0, so the bit test needs no case for it, and half the window can
    // serve as a divisor below.
    if (window < kMinWindow || window > kMaxWindow || (window & (window - 1)) != 0)
      throw Fault{"its compression's window is " + std::to_string(window) + " bytes, not a power of two from " +
                  std::to_string(kMinWindow) + " to " + std::to_string(kMaxWindow)};
    // With a window of 65536 the half is 32768: an interval of 65536 passes, one of 49152 leaves
    // 16384 over and is refused.
    if (resetInterval == 0 || resetInterval > UINT32_MAX || resetInterval % (window / 2) != 0)
      throw Fault{"its compression's reset interval " + std::to_string(resetInterval) +
                  " is not a nonzero multiple of half the window"};
    if (windowsPerReset == 0) throw Fault{"its compression says 0 windows per reset"};
    // The quotient stays below 2^18 and the factor below 2^32, so the product fits into 64 bits
    // and can be compared with the 32-bit limit.
    if (resetInterval / (window / 2) * windowsPerReset > UINT32_MAX)
      throw Fault{"its compression's blocks between resets are more than can be counted"};

    if (resetTable->length < kResetTableLength)
      throw Fault{"its compression's reset table is " + std::to_string(resetTable->length) + " bytes long"};
    const uint64_t tableAt = dataOffset_ + resetTable->offset;
    const std::vector<uint8_t> table = file_.read(tableAt, kResetTableLength, "the reset table");
    if (u32(&table[0]) != 2) throw Fault{"its compression's reset table is of another version than 2"};
    const uint64_t blockCount = u32(&table[4]), offsetsAt = u32(&table[0x0C]);
    const uint64_t uncompressedLength = u64(&table[0x10]), compressedLength = u64(&table[0x18]);
    const uint64_t blockLength = u64(&table[0x20]);
    if (blockLength != kCHMLzxBlockLength)
      throw Fault{"its compression's blocks are " + std::to_string(blockLength) + " bytes long, not the format's " +
                  std::to_string(kCHMLzxBlockLength)};
    // Each offset takes 8 bytes: a table of 56 bytes with its offsets at 40 holds two. Dividing
    // the room avoids a product, and the count then bounds the buffer read below.
    if (offsetsAt > resetTable->length || blockCount > (resetTable->length - offsetsAt) / 8)
      throw Fault{"its compression's reset table lists more blocks than it holds"};
    if (compressedLength > content->length)
      throw Fault{"its compressed section is longer than the content that holds it"};
    // Also settles a table without blocks: it can only claim a length of 0.
    if (uncompressedLength > blockCount * blockLength)
      throw Fault{"its compressed section says it holds more than its blocks"};
    const std::vector<uint8_t> offsets = file_.read(tableAt + offsetsAt, blockCount * 8, "the reset table");
    for (uint64_t i = 0; i < blockCount; ++i) {
      const uint64_t start = u64(&offsets[i * 8]);
      // The table holds only starts; a block ends where the next begins, the last one at the
      // compressed length. Starts of 0 and 9000 in 15000 bytes make blocks of 9000 and 6000.
      const uint64_t end = i + 1 < blockCount ? u64(&offsets[(i + 1) * 8]) : compressedLength;
      if (start > end || end > compressedLength)
        throw Fault{"its compression's block " + std::to_string(i) + " lies outside the compressed section"};
      // At most 32768 + 6144 = 38912 bytes.
      if (end - start > blockLength + kMaxBlockGrowth)
        throw Fault{"its compression's block " + std::to_string(i) + " is longer than any the decoder reads"};
    }
    return uncompressedLength;
  }

  const Reader& file_;
  // File position from which the offsets of section 0 count.
  uint64_t dataOffset_ = 0;
  uint32_t chunkLength_ = 0, chunkCount_ = 0, head_ = 0, root_ = 0;
  uint64_t chunksAt_ = 0;
  // Indexed by chunk number, the same number that roads and next fields use.
  std::vector<Chunk> chunks_;
  std::vector<Entry> entries_;
};

}  // namespace

// The descriptor stays the caller's and stays open. Memory running out counts as a reason to
// refuse the file, like a fault in it.
std::string compiledHelpFault(int fd, uint64_t size) {
  try {
    const Reader file(fd, size);
    Check(file).run();
    return {};
  } catch (const Fault& fault) {
    return fault.reason;
  } catch (const std::bad_alloc&) {
    return "its directory does not fit into memory";
  }
}

}  // namespace vd
