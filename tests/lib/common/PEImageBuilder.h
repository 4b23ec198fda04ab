// Builds small Windows program images byte by byte for the tests of the PE reader: a PE32 or PE32+ image
// with one ".rsrc" section holding a version resource, with fields that a test may spoil on purpose.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace vd::test {

struct PEImageOptions {
  bool pe64 = false;
  uint16_t major = 3, minor = 10, release = 0, build = 7;
  uint32_t versionResourceId = 1;  // the name level's id of the RT_VERSION resource
  uint32_t resourceType = 16;      // RT_VERSION
  bool withResourceDirectory = true;
};

// Offsets of the parts of a built image, for tests that spoil one of them.
struct PEImageLayout {
  size_t peHeader = 0x40;
  size_t coffHeader = 0x44;
  size_t optionalHeader = 0x58;
  size_t sectionTable = 0;
  size_t resourceData = 0x200;  // file offset of the section's data (RVA 0x1000)
  size_t typeDirectory = 0x200;
  size_t nameDirectory = 0x218;
  size_t languageDirectory = 0x230;
  size_t dataEntry = 0x248;
  size_t versionInfo = 0x258;
};

inline void put16(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}
inline void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// One resource directory with a single id entry.
inline void putDirectory(std::vector<uint8_t>& b, size_t at, uint32_t id, uint32_t offsetToData) {
  put16(b, at + 14, 1);  // NumberOfIdEntries
  put32(b, at + 16, id);
  put32(b, at + 20, offsetToData);
}

inline std::vector<uint8_t> buildPEImage(const PEImageOptions& o = {}, PEImageLayout* layoutOut = nullptr) {
  PEImageLayout l;
  const uint16_t optionalSize = o.pe64 ? 240 : 224;
  l.sectionTable = l.optionalHeader + optionalSize;
  const size_t versionInfoSize = 40 + 52;
  const size_t sectionSize = 0x200;  // raw data, one file-alignment unit
  std::vector<uint8_t> b(l.resourceData + sectionSize, 0);

  // DOS header: "MZ", a one-page program, the new header's offset.
  b[0] = 'M';
  b[1] = 'Z';
  put16(b, 2, 0x90);
  put16(b, 4, 1);
  put32(b, 0x3C, static_cast<uint32_t>(l.peHeader));
  std::memcpy(&b[l.peHeader], "PE\0\0", 4);

  put16(b, l.coffHeader, o.pe64 ? 0x8664 : 0x14C);  // Machine
  put16(b, l.coffHeader + 2, 1);                     // NumberOfSections
  put16(b, l.coffHeader + 16, optionalSize);
  put16(b, l.coffHeader + 18, 0x0102);  // executable image

  const size_t oh = l.optionalHeader;
  put16(b, oh, o.pe64 ? 0x20B : 0x10B);
  put32(b, oh + 32, 0x1000);  // SectionAlignment
  put32(b, oh + 36, 0x200);   // FileAlignment
  put32(b, oh + 56, 0x2000);  // SizeOfImage
  put32(b, oh + 60, 0x200);   // SizeOfHeaders
  const size_t directories = oh + (o.pe64 ? 112 : 96);
  put32(b, directories - 4, 16);  // NumberOfRvaAndSizes
  if (o.withResourceDirectory) {
    put32(b, directories + 2 * 8, 0x1000);
    put32(b, directories + 2 * 8 + 4, static_cast<uint32_t>(l.versionInfo - l.resourceData + versionInfoSize));
  }

  std::memcpy(&b[l.sectionTable], ".rsrc\0\0\0", 8);
  put32(b, l.sectionTable + 8, static_cast<uint32_t>(sectionSize));  // VirtualSize
  put32(b, l.sectionTable + 12, 0x1000);                             // VirtualAddress
  put32(b, l.sectionTable + 16, static_cast<uint32_t>(sectionSize));  // SizeOfRawData
  put32(b, l.sectionTable + 20, static_cast<uint32_t>(l.resourceData));
  put32(b, l.sectionTable + 36, 0x40000040);  // initialised, readable

  const auto rel = [&](size_t fileOffset) { return static_cast<uint32_t>(fileOffset - l.resourceData); };
  putDirectory(b, l.typeDirectory, o.resourceType, 0x80000000u | rel(l.nameDirectory));
  putDirectory(b, l.nameDirectory, o.versionResourceId, 0x80000000u | rel(l.languageDirectory));
  putDirectory(b, l.languageDirectory, 0x409, rel(l.dataEntry));
  put32(b, l.dataEntry, 0x1000 + rel(l.versionInfo));
  put32(b, l.dataEntry + 4, static_cast<uint32_t>(versionInfoSize));

  const size_t vi = l.versionInfo;
  put16(b, vi, static_cast<uint32_t>(versionInfoSize));
  put16(b, vi + 2, 52);
  const std::u16string key = u"VS_VERSION_INFO";
  for (size_t i = 0; i < key.size(); ++i) put16(b, vi + 6 + 2 * i, key[i]);
  put32(b, vi + 40, 0xFEEF04BDu);
  put32(b, vi + 44, 0x00010000u);
  put32(b, vi + 48, static_cast<uint32_t>(o.major) << 16 | o.minor);
  put32(b, vi + 52, static_cast<uint32_t>(o.release) << 16 | o.build);

  if (layoutOut != nullptr) *layoutOut = l;
  return b;
}

}  // namespace vd::test
