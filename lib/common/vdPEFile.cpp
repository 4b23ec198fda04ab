#include "lib/common/vdPEFile.h"

#include <array>
#include <cstring>
#include <memory>
#include <vector>

#include "lib/common/vdExceptions.h"
#include "lib/common/vdStreams.h"

namespace vd {
namespace {

// The bytes of an image, in memory or in a file. A read answers false unless all n bytes lie inside.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual uint64_t size() const = 0;
  virtual bool read(uint64_t offset, void* out, size_t n) = 0;

  // Whether n bytes at offset lie inside.
  bool holds(uint64_t offset, uint64_t n) const { return offset <= size() && n <= size() - offset; }
  bool u16(uint64_t offset, uint16_t& value) {
    uint8_t b[2];
    if (!read(offset, b, 2)) return false;
    value = static_cast<uint16_t>(b[0] | b[1] << 8);
    return true;
  }
  bool u32(uint64_t offset, uint32_t& value) {
    uint8_t b[4];
    if (!read(offset, b, 4)) return false;
    value = static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 | static_cast<uint32_t>(b[2]) << 16 |
            static_cast<uint32_t>(b[3]) << 24;
    return true;
  }
};

class SpanSource : public ByteSource {
 public:
  explicit SpanSource(std::span<const uint8_t> bytes) : bytes_(bytes) {}
  uint64_t size() const override { return bytes_.size(); }
  bool read(uint64_t offset, void* out, size_t n) override {
    if (!holds(offset, n)) return false;
    if (n > 0) std::memcpy(out, bytes_.data() + offset, n);
    return true;
  }

 private:
  std::span<const uint8_t> bytes_;
};

class FileSource : public ByteSource {
 public:
  // Opens for reading without denying others access; isOpen() tells whether that worked.
  explicit FileSource(const std::filesystem::path& fileName) {
    try {
      stream_ = std::make_unique<TFileStream>(fileName, fmOpenRead | fmShareDenyNone);
      size_ = static_cast<uint64_t>(stream_->Size());
    } catch (const EStreamError&) {
      stream_.reset();
    }
  }
  bool isOpen() const { return stream_ != nullptr; }
  uint64_t size() const override { return size_; }
  bool read(uint64_t offset, void* out, size_t n) override {
    if (!holds(offset, n)) return false;
    try {
      if (stream_->Seek(static_cast<int64_t>(offset), soBeginning) != static_cast<int64_t>(offset)) return false;
      return stream_->Read(out, static_cast<int64_t>(n)) == static_cast<int64_t>(n);
    } catch (const EStreamError&) {
      return false;
    }
  }

 private:
  std::unique_ptr<TFileStream> stream_;
  uint64_t size_ = 0;
};

constexpr uint16_t kMZ = 0x5A4D;          // "MZ"
constexpr uint32_t kPESignature = 0x4550;  // "PE\0\0"
constexpr uint16_t kNE = 0x454E;          // "NE"
constexpr uint16_t kLE = 0x454C;          // "LE"
constexpr uint16_t kLX = 0x584C;          // "LX"
constexpr uint16_t kPE32 = 0x10B;
constexpr uint16_t kPE32Plus = 0x20B;
constexpr uint64_t kDosHeaderSize = 64;
constexpr uint64_t kNewHeaderPointer = 0x3C;
// The system's loader refuses images with more sections.
constexpr uint16_t kMaxSections = 96;
constexpr uint64_t kSectionHeaderSize = 40;
constexpr uint32_t kResourceDirectory = 2;
constexpr uint16_t kRtVersion = 16;
constexpr uint16_t kVsVersionInfo = 1;
constexpr uint32_t kSubdirectoryBit = 0x80000000u;
constexpr uint32_t kFixedFileInfoSignature = 0xFEEF04BDu;

struct PEHeaders {
  bool pe64 = false;
  uint64_t optionalHeader = 0;
  uint16_t optionalSize = 0;
  uint64_t sectionTable = 0;
  uint16_t sections = 0;
};

// The offset of the new (PE, NE, LE) header of an MZ file; nothing when the bytes do not start as one.
std::optional<uint64_t> newHeaderOffset(ByteSource& source) {
  uint16_t magic = 0;
  uint32_t offset = 0;
  if (source.size() < kDosHeaderSize || !source.u16(0, magic) || magic != kMZ) return std::nullopt;
  if (!source.u32(kNewHeaderPointer, offset)) return std::nullopt;
  return offset;
}

// The COFF and optional headers and the place of the section table, each checked against the file.
std::optional<PEHeaders> readPEHeaders(ByteSource& source, uint64_t peOffset) {
  uint32_t signature = 0;
  if (!source.u32(peOffset, signature) || signature != kPESignature) return std::nullopt;
  const uint64_t coff = peOffset + 4;
  PEHeaders h;
  uint16_t magic = 0;
  if (!source.u16(coff + 2, h.sections) || !source.u16(coff + 16, h.optionalSize)) return std::nullopt;
  h.optionalHeader = coff + 20;
  if (!source.u16(h.optionalHeader, magic)) return std::nullopt;
  if (magic != kPE32 && magic != kPE32Plus) return std::nullopt;
  h.pe64 = magic == kPE32Plus;
  // The fixed part of the optional header, up to its data directories.
  const uint64_t fixedPart = h.pe64 ? 112 : 96;
  if (h.optionalSize < fixedPart || h.sections > kMaxSections) return std::nullopt;
  h.sectionTable = h.optionalHeader + h.optionalSize;
  if (!source.holds(h.sectionTable, h.sections * kSectionHeaderSize)) return std::nullopt;
  return h;
}

struct Section {
  uint32_t virtualAddress = 0;
  uint32_t rawSize = 0;
  uint32_t rawPointer = 0;
};

bool readSection(ByteSource& source, const PEHeaders& h, uint16_t index, Section& section) {
  const uint64_t at = h.sectionTable + index * kSectionHeaderSize;
  return source.u32(at + 12, section.virtualAddress) && source.u32(at + 16, section.rawSize) &&
         source.u32(at + 20, section.rawPointer);
}

// The file offset of `length` bytes at a relative virtual address, when they lie wholly inside one
// section's data in the file.
std::optional<uint64_t> rvaToOffset(ByteSource& source, const PEHeaders& h, uint64_t rva, uint64_t length) {
  for (uint16_t i = 0; i < h.sections; ++i) {
    Section s;
    if (!readSection(source, h, i, s)) return std::nullopt;
    if (rva < s.virtualAddress || rva - s.virtualAddress > s.rawSize ||
        length > s.rawSize - (rva - s.virtualAddress)) {
      continue;
    }
    const uint64_t offset = s.rawPointer + (rva - s.virtualAddress);
    if (!source.holds(offset, length)) return std::nullopt;
    return offset;
  }
  return std::nullopt;
}

bool readAt(ByteSource& source, const PEHeaders& h, uint64_t rva, void* out, size_t n) {
  const auto offset = rvaToOffset(source, h, rva, n);
  return offset && source.read(*offset, out, n);
}

uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

// The OffsetToData of the directory entry with the id (or, when asked, of the first entry if none has
// it). The directory lies `directory` bytes into the resource data; its whole entry table must be in the
// file before one entry is looked at.
std::optional<uint32_t> findResourceEntry(ByteSource& source, const PEHeaders& h, uint64_t resourceRva,
                                          uint32_t directory, std::optional<uint16_t> id, bool firstOtherwise) {
  const uint64_t rva = resourceRva + directory;
  uint8_t header[16];
  if (!readAt(source, h, rva, header, sizeof header)) return std::nullopt;
  const size_t count = static_cast<size_t>(le16(header + 12)) + le16(header + 14);
  if (count == 0) return std::nullopt;
  std::vector<uint8_t> entries(count * 8);
  if (!readAt(source, h, rva + 16, entries.data(), entries.size())) return std::nullopt;
  if (id) {
    for (size_t i = 0; i < count; ++i) {
      const uint32_t name = le32(&entries[i * 8]);
      if ((name & kSubdirectoryBit) == 0 && name == *id) return le32(&entries[i * 8 + 4]);
    }
    if (!firstOtherwise) return std::nullopt;
  }
  return le32(&entries[4]);
}

std::optional<TFileVersion> versionOf(ByteSource& source) {
  const auto peOffset = newHeaderOffset(source);
  if (!peOffset) return std::nullopt;
  const auto h = readPEHeaders(source, *peOffset);
  if (!h) return std::nullopt;

  const uint64_t directories = h->optionalHeader + (h->pe64 ? 112 : 96);
  uint32_t directoryCount = 0;
  if (!source.u32(directories - 4, directoryCount) || directoryCount <= kResourceDirectory) return std::nullopt;
  const uint64_t resourceEntry = directories + kResourceDirectory * 8;
  if (resourceEntry + 8 > h->optionalHeader + h->optionalSize) return std::nullopt;
  uint32_t resourceRva = 0;
  if (!source.u32(resourceEntry, resourceRva) || resourceRva == 0) return std::nullopt;

  // Type RT_VERSION, then the resource VS_VERSION_INFO (or the first), then its first language.
  const auto type = findResourceEntry(source, *h, resourceRva, 0, kRtVersion, false);
  if (!type || (*type & kSubdirectoryBit) == 0) return std::nullopt;
  const auto name = findResourceEntry(source, *h, resourceRva, *type & ~kSubdirectoryBit, kVsVersionInfo, true);
  if (!name || (*name & kSubdirectoryBit) == 0) return std::nullopt;
  const auto language = findResourceEntry(source, *h, resourceRva, *name & ~kSubdirectoryBit, std::nullopt, true);
  if (!language || (*language & kSubdirectoryBit) != 0) return std::nullopt;

  uint8_t dataEntry[16];
  if (!readAt(source, *h, resourceRva + *language, dataEntry, sizeof dataEntry)) return std::nullopt;
  const uint32_t dataRva = le32(dataEntry);
  const uint32_t dataSize = le32(dataEntry + 4);

  // VS_VERSIONINFO: wLength, wValueLength, wType, the key "VS_VERSION_INFO" with its NUL, padding to a
  // 4-byte boundary, then VS_FIXEDFILEINFO (52 bytes).
  static constexpr char16_t kKey[] = u"VS_VERSION_INFO";
  constexpr size_t kFixedInfoAt = 40;
  constexpr size_t kFixedInfoSize = 52;
  constexpr size_t kNeeded = kFixedInfoAt + kFixedInfoSize;
  if (dataSize < kNeeded) return std::nullopt;
  std::array<uint8_t, kNeeded> block{};
  if (!readAt(source, *h, dataRva, block.data(), block.size())) return std::nullopt;
  if (le16(&block[0]) < kNeeded || le16(&block[2]) < kFixedInfoSize) return std::nullopt;
  for (size_t i = 0; i < std::size(kKey); ++i) {
    if (le16(&block[6 + 2 * i]) != kKey[i]) return std::nullopt;
  }
  const uint8_t* fixed = &block[kFixedInfoAt];
  if (le32(fixed) != kFixedFileInfoSignature) return std::nullopt;
  const uint32_t ms = le32(fixed + 8);
  const uint32_t ls = le32(fixed + 12);
  return TFileVersion{static_cast<uint16_t>(ms >> 16), static_cast<uint16_t>(ms), static_cast<uint16_t>(ls >> 16),
                      static_cast<uint16_t>(ls)};
}

// A PE image is whole when its headers and every section's data lie inside the file.
bool peImageIsWhole(ByteSource& source, const PEHeaders& h) {
  uint32_t sizeOfHeaders = 0;
  if (!source.u32(h.optionalHeader + 60, sizeOfHeaders) || sizeOfHeaders > source.size()) return false;
  for (uint16_t i = 0; i < h.sections; ++i) {
    Section s;
    if (!readSection(source, h, i, s)) return false;
    if (s.rawSize != 0 && !source.holds(s.rawPointer, s.rawSize)) return false;
  }
  return true;
}

std::optional<TBinaryType> binaryTypeOf(ByteSource& source) {
  const auto newHeader = newHeaderOffset(source);
  if (!newHeader) return std::nullopt;
  uint32_t peSignature = 0;
  if (source.u32(*newHeader, peSignature) && peSignature == kPESignature) {
    const auto h = readPEHeaders(source, *newHeader);
    if (!h || !peImageIsWhole(source, *h)) return std::nullopt;
    return h->pe64 ? TBinaryType::win64 : TBinaryType::win32;
  }
  uint16_t signature = 0;
  if (source.u16(*newHeader, signature)) {
    if (signature == kNE) {
      uint8_t targetOs = 0;
      if (!source.read(*newHeader + 0x36, &targetOs, 1)) return std::nullopt;
      return targetOs == 1 ? TBinaryType::os2 : TBinaryType::win16;
    }
    if (signature == kLE || signature == kLX) return TBinaryType::dos;
  }
  // A plain DOS program: its header gives its length in 512-byte pages and the bytes used of the last one.
  uint16_t lastPageBytes = 0;
  uint16_t pages = 0;
  if (!source.u16(2, lastPageBytes) || !source.u16(4, pages) || pages == 0) return std::nullopt;
  const uint64_t lastPage = lastPageBytes == 0 || lastPageBytes > 512 ? 512 : lastPageBytes;
  const uint64_t length = (uint64_t{pages} - 1) * 512 + lastPage;
  if (length > source.size()) return std::nullopt;
  return TBinaryType::dos;
}

// ---- ELF program files ----------------------------------------------------------------------------------

// A program built for this system carries its version as an ELF note (what a version resource is to a PE
// image): owner "Vendalore", type 1, four little-endian 16-bit numbers major, minor, release, build.
constexpr uint32_t kSectionNote = 7;  // SHT_NOTE
constexpr uint32_t kVersionNoteType = 1;
constexpr char kVersionNoteOwner[] = "Vendalore";  // with its NUL: 10 bytes
constexpr uint64_t kVersionNoteSize = 8;
// Notes looked at in one section before giving up.
constexpr int kMaxNotes = 4096;

uint64_t alignedTo4(uint64_t n) { return (n + 3) & ~uint64_t{3}; }

// The version note in the note section's bytes [offset, offset + size), which lie inside the file.
std::optional<TFileVersion> versionNoteIn(ByteSource& source, uint64_t offset, uint64_t size) {
  uint64_t at = 0;
  for (int i = 0; i < kMaxNotes && size - at >= 12; ++i) {
    uint32_t nameSize = 0;
    uint32_t descSize = 0;
    uint32_t type = 0;
    if (!source.u32(offset + at, nameSize) || !source.u32(offset + at + 4, descSize) ||
        !source.u32(offset + at + 8, type)) {
      return std::nullopt;
    }
    const uint64_t nameAt = at + 12;
    const uint64_t descAt = nameAt + alignedTo4(nameSize);
    const uint64_t next = descAt + alignedTo4(descSize);
    if (next > size) return std::nullopt;
    char name[sizeof kVersionNoteOwner] = {};
    if (type == kVersionNoteType && nameSize == sizeof kVersionNoteOwner && descSize == kVersionNoteSize &&
        source.read(offset + nameAt, name, sizeof name) &&
        std::memcmp(name, kVersionNoteOwner, sizeof name) == 0) {
      uint16_t parts[4] = {};
      for (int p = 0; p < 4; ++p) {
        if (!source.u16(offset + descAt + 2 * static_cast<uint64_t>(p), parts[p])) return std::nullopt;
      }
      return TFileVersion{parts[0], parts[1], parts[2], parts[3]};
    }
    at = next;
  }
  return std::nullopt;
}

// The version note of a little-endian ELF file (32- or 64-bit), looked for in its note sections; nothing
// for any other file or when a header or section lies outside the file.
std::optional<TFileVersion> elfVersionOf(ByteSource& source) {
  uint8_t ident[6] = {};
  if (!source.read(0, ident, sizeof ident) || std::memcmp(ident, "\x7f" "ELF", 4) != 0) return std::nullopt;
  const bool elf64 = ident[4] == 2;
  if ((ident[4] != 1 && !elf64) || ident[5] != 1) return std::nullopt;
  uint64_t sectionTable = 0;
  uint16_t entrySize = 0;
  uint16_t count = 0;
  if (elf64) {
    uint32_t low = 0;
    uint32_t high = 0;
    if (!source.u32(0x28, low) || !source.u32(0x2C, high)) return std::nullopt;
    sectionTable = uint64_t{high} << 32 | low;
    if (!source.u16(0x3A, entrySize) || !source.u16(0x3C, count)) return std::nullopt;
  } else {
    uint32_t table = 0;
    if (!source.u32(0x20, table)) return std::nullopt;
    sectionTable = table;
    if (!source.u16(0x2E, entrySize) || !source.u16(0x30, count)) return std::nullopt;
  }
  const uint64_t minimumEntry = elf64 ? 64 : 40;
  if (entrySize < minimumEntry || !source.holds(sectionTable, uint64_t{count} * entrySize)) return std::nullopt;
  for (uint16_t i = 0; i < count; ++i) {
    const uint64_t header = sectionTable + uint64_t{i} * entrySize;
    uint32_t type = 0;
    if (!source.u32(header + 4, type)) return std::nullopt;
    if (type != kSectionNote) continue;
    uint64_t offset = 0;
    uint64_t size = 0;
    if (elf64) {
      uint32_t parts[4] = {};
      for (int p = 0; p < 4; ++p) {
        if (!source.u32(header + 24 + 4 * static_cast<uint64_t>(p), parts[p])) return std::nullopt;
      }
      offset = uint64_t{parts[1]} << 32 | parts[0];
      size = uint64_t{parts[3]} << 32 | parts[2];
    } else {
      uint32_t offset32 = 0;
      uint32_t size32 = 0;
      if (!source.u32(header + 16, offset32) || !source.u32(header + 20, size32)) return std::nullopt;
      offset = offset32;
      size = size32;
    }
    if (!source.holds(offset, size)) continue;
    if (auto version = versionNoteIn(source, offset, size)) return version;
  }
  return std::nullopt;
}

std::optional<TFileVersion> fileVersionOf(ByteSource& source) {
  if (auto version = versionOf(source)) return version;
  return elfVersionOf(source);
}

}  // namespace

std::optional<TFileVersion> readPEFileVersion(std::span<const uint8_t> image) {
  SpanSource source(image);
  return fileVersionOf(source);
}

std::optional<TFileVersion> readPEFileVersion(const std::filesystem::path& fileName) {
  FileSource source(fileName);
  if (!source.isOpen()) return std::nullopt;
  return fileVersionOf(source);
}

std::optional<TBinaryType> getBinaryType(std::span<const uint8_t> image) {
  SpanSource source(image);
  return binaryTypeOf(source);
}

std::optional<TBinaryType> getBinaryType(const std::filesystem::path& fileName) {
  FileSource source(fileName);
  if (!source.isOpen()) return std::nullopt;
  return binaryTypeOf(source);
}

}  // namespace vd
