/*
 * Checks readPEFileVersion and getBinaryType against executables put together in memory, so a test
 * knows where the fields lie and can change just one. PE images come from buildPEImage and ELF
 * images from buildElfImage below; a case sets an option or overwrites bytes, and the reader gets
 * the bytes directly or through a file. The result passes through versionText, so a version and
 * its absence compare as plain strings. Damaged, foreign and cut images must give an absent
 * result, not an exception.
 */
#include "lib/common/vdPEFile.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "tests/lib/common/PEImageBuilder.h"
#include "tests/support/TestSandbox.h"

namespace vd {
namespace {

namespace fs = std::filesystem;
using test::buildPEImage;
using test::PEImageLayout;
using test::PEImageOptions;
using test::put16;
using test::put32;

// An absent version becomes a text of its own, so one string comparison covers both outcomes. Four
// parts of up to 65535 need at most 23 characters and the terminator, which fits the 32 bytes.
std::string versionText(const std::optional<TFileVersion>& v) {
  if (!v) return "no version";
  char text[32];
  std::snprintf(text, sizeof text, "%u.%u.%u.%u", v->Major, v->Minor, v->Release, v->Build);
  return text;
}

fs::path writeImage(const fs::path& path, const std::vector<uint8_t>& bytes) {
  // The stream is a temporary that ends with this statement, so the file is flushed and closed
  // before the path goes back to a caller that reads it at once.
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
  return path;
}

TEST(readPEFileVersion, ReadsTheFixedFileVersion) {
  struct Case {
    PEImageOptions options;
    const char* expected;
    const char* why;
  } cases[] = {
      {{}, "3.10.0.7", "PE32 with the version resource 3,10,0,7"},
      {{.pe64 = true}, "3.10.0.7", "PE32+ has a longer optional header"},
      {{.major = 65535, .minor = 1, .release = 65534, .build = 2}, "65535.1.65534.2", "16-bit parts unsigned"},
      {{.versionResourceId = 5}, "3.10.0.7", "a version resource under another id is still found"},
      {{.resourceType = 14}, "no version", "only an icon group, no RT_VERSION"},
      {{.withResourceDirectory = false}, "no version", "no resource directory at all"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(versionText(readPEFileVersion(buildPEImage(c.options))), c.expected) << c.why;
  }
}

TEST(readPEFileVersion, ReadsFromAFile) {
  const fs::path folder = test::makeTempFolder();
  EXPECT_EQ(versionText(readPEFileVersion(writeImage(folder / "app.exe", buildPEImage()))), "3.10.0.7");
  EXPECT_EQ(versionText(readPEFileVersion(folder / "missing.exe")), "no version");
  EXPECT_EQ(versionText(readPEFileVersion(folder)), "no version") << "a folder";
  fs::remove_all(folder);
}

// Every field the reader follows, spoilt: the answer is "no version", never a read outside the bytes (the
// sanitizers watch this test).
TEST(readPEFileVersion, HostileImagesGiveNoVersion) {
  PEImageLayout l;
  // Fills in the offsets for an image with default options. They stay right for the images built
  // in the loop below because those use the same options.
  buildPEImage({}, &l);
  // The data directories start 96 bytes into a PE32 optional header (112 in PE32+). Entries take 8
  // bytes, so the third one, for resources, is at +16, and the four bytes before the table hold
  // the number of entries.
  const size_t directories = l.optionalHeader + 96;
  // A resource directory has a 16-byte header with its two entry counts at 12 and 14, then 8-byte
  // entries, so +20 is the offset word of the first entry. Its top bit says that the target is
  // another directory: 0x80000000 is a directory at offset 0, which is the root again.
  struct Case {
    std::function<void(std::vector<uint8_t>&)> spoil;
    const char* why;
  } cases[] = {
      {[](auto& b) { b[0] = 'X'; }, "no MZ"},
      {[](auto& b) { put32(b, 0x3C, 0xFFFFFFF0u); }, "new header far past the end"},
      {[&](auto& b) { b[l.peHeader + 2] = 'X'; }, "no PE signature"},
      {[&](auto& b) { put16(b, l.optionalHeader, 0x107); }, "unknown optional-header magic"},
      {[&](auto& b) { put16(b, l.coffHeader + 16, 8); }, "optional header too small for its fields"},
      {[&](auto& b) { put16(b, l.coffHeader + 2, 0xFFFF); }, "more sections than the loader takes"},
      {[&](auto& b) { put16(b, l.coffHeader + 2, 90); }, "section table runs past the end"},
      {[&](auto& b) { put32(b, directories - 4, 2); }, "too few data directories for resources"},
      {[&](auto& b) { put32(b, directories + 16, 0x7FFFFFF0u); }, "resource directory outside every section"},
      {[&](auto& b) { put32(b, directories + 16, 0xFFFFFFFFu); }, "resource RVA at the top of the range"},
      {[&](auto& b) { put32(b, l.sectionTable + 20, 0xFFFFFF00u); }, "section data far past the end"},
      {[&](auto& b) { put16(b, l.typeDirectory + 14, 0xFFFF); }, "entry count runs past the section"},
      {[&](auto& b) { put16(b, l.typeDirectory + 12, 0xFFFF); }, "named entry count runs past the section"},
      {[&](auto& b) { put32(b, l.typeDirectory + 20, 0x00000018u); }, "type entry not a directory"},
      {[&](auto& b) { put32(b, l.typeDirectory + 20, 0xFFFFFFF0u); }, "type directory offset huge"},
      {[&](auto& b) { put32(b, l.typeDirectory + 20, 0x80000000u); }, "name level points back at the root"},
      {[&](auto& b) { put32(b, l.nameDirectory + 20, 0x7FFFFFF8u); }, "language level not a directory"},
      {[&](auto& b) { put32(b, l.languageDirectory + 20, 0x80000000u); }, "leaf marked as a directory"},
      {[&](auto& b) { put32(b, l.languageDirectory + 20, 0x7FFFFFFFu); }, "data entry offset huge"},
      {[&](auto& b) { put32(b, l.dataEntry, 0xFFFFFFF0u); }, "version data outside every section"},
      {[&](auto& b) { put32(b, l.dataEntry, 0x1000 + 0x1F8); }, "version data across the section's end"},
      {[&](auto& b) { put32(b, l.dataEntry + 4, 20); }, "version data too small"},
      {[&](auto& b) { put16(b, l.versionInfo, 10); }, "block length too small"},
      {[&](auto& b) { put16(b, l.versionInfo + 2, 0); }, "no value"},
      {[&](auto& b) { put16(b, l.versionInfo + 6, 'X'); }, "wrong key"},
      {[&](auto& b) { put32(b, l.versionInfo + 40, 0); }, "no fixed-info signature"},
  };
  for (const auto& c : cases) {
    // A fresh image for each case keeps the damage to one field; spoiling the same image again
    // would let an earlier change hide the effect of a later one.
    auto image = buildPEImage();
    c.spoil(image);
    EXPECT_EQ(versionText(readPEFileVersion(image)), "no version") << c.why;
  }
}

TEST(readPEFileVersion, EveryTruncationGivesNoVersionOrTheVersion) {
  const auto image = buildPEImage();
  // Starts with no bytes at all and stops one short of the whole image. Cuts soon after 0x2B4
  // still shorten the section's data, yet must give the version: this reader may not insist on a
  // complete section, while getBinaryType refuses the same image cut at 0x300.
  for (size_t length = 0; length < image.size(); ++length) {
    const std::span<const uint8_t> prefix(image.data(), length);
    const std::string version = versionText(readPEFileVersion(prefix));
    // The version block ends at 0x2B4; anything shorter lacks part of it.
    EXPECT_EQ(version, length >= 0x2B4 ? "3.10.0.7" : "no version") << length;
  }
}

// An ELF file (little-endian unless told) with a null section, a note section holding a GNU note and then
// the notes given, and a section of program bits. The layout: headers, notes at 0x100, section table after.
struct ElfOptions {
  bool elf64 = true;
  // Changes the identification byte alone; the numbers in the image stay little-endian, so the
  // reader has to refuse the file by that byte.
  bool bigEndian = false;
  // The other owner used in the tests has the same length and differs in its last letter, so
  // comparing the length or a prefix is not enough.
  std::string owner = "Vendalore";
  uint32_t type = 1;
  std::vector<uint16_t> version{1, 2, 3, 4};
  uint32_t sectionType = 7;  // SHT_NOTE
};

std::vector<uint8_t> buildElfImage(const ElfOptions& o = {}) {
  std::vector<uint8_t> notes;
  // Appends one ELF note: name size, body size and type as 32-bit words, then name and body, each
  // padded to four bytes. The sizes leave the padding out, so a reader has to round them up. With
  // the defaults the first note takes 12 + 4 + 20 = 36 bytes, and the second, its 10-byte name
  // padded to 12, takes 12 + 12 + 8 = 32.
  auto note = [&](const std::string& owner, uint32_t type, const std::vector<uint8_t>& desc) {
    const size_t at = notes.size();
    notes.resize(at + 12);
    put32(notes, at, static_cast<uint32_t>(owner.size() + 1));
    put32(notes, at + 4, static_cast<uint32_t>(desc.size()));
    put32(notes, at + 8, type);
    notes.insert(notes.end(), owner.begin(), owner.end());
    notes.push_back(0);
    while (notes.size() % 4 != 0) notes.push_back(0);
    notes.insert(notes.end(), desc.begin(), desc.end());
    while (notes.size() % 4 != 0) notes.push_back(0);
  };
  note("GNU", 3, std::vector<uint8_t>(20, 0xAB));  // a build id
  std::vector<uint8_t> desc;
  for (uint16_t part : o.version) {
    desc.push_back(static_cast<uint8_t>(part));
    desc.push_back(static_cast<uint8_t>(part >> 8));
  }
  note(o.owner, o.type, desc);

  const size_t notesAt = 0x100;
  const size_t table = notesAt + notes.size();
  const size_t entry = o.elf64 ? 64 : 40;
  // The zeros make entry 0 of the section table the null section. They also serve as the upper
  // halves of the 8-byte offsets and sizes in a 64-bit file, of which the code below writes the
  // low four bytes.
  std::vector<uint8_t> b(table + 3 * entry, 0);
  b[0] = 0x7f;
  b[1] = 'E';
  b[2] = 'L';
  b[3] = 'F';
  b[4] = o.elf64 ? 2 : 1;
  b[5] = o.bigEndian ? 2 : 1;
  std::copy(notes.begin(), notes.end(), b.begin() + notesAt);
  if (o.elf64) {
    put32(b, 0x28, static_cast<uint32_t>(table));
    put16(b, 0x3A, static_cast<uint16_t>(entry));
    put16(b, 0x3C, 3);
  } else {
    put32(b, 0x20, static_cast<uint32_t>(table));
    put16(b, 0x2E, static_cast<uint16_t>(entry));
    put16(b, 0x30, 3);
  }
  const size_t noteHeader = table + entry;
  put32(b, noteHeader + 4, o.sectionType);
  put32(b, noteHeader + (o.elf64 ? 24 : 16), static_cast<uint32_t>(notesAt));
  put32(b, noteHeader + (o.elf64 ? 32 : 20), static_cast<uint32_t>(notes.size()));
  put32(b, table + 2 * entry + 4, 1);  // SHT_PROGBITS
  return b;
}

TEST(readPEFileVersion, ReadsTheVersionNoteOfAnElfProgram) {
  // Works on the default 64-bit image, so 0x28 and 0x3A in the cases below are the 64-bit places
  // of the section table's offset and entry size. 0x100 is the name size of the first note: once
  // that is too large, the good version note behind it can no longer be reached.
  auto spoilt = [](std::function<void(std::vector<uint8_t>&)> spoil) {
    auto b = buildElfImage();
    spoil(b);
    return b;
  };
  struct Case {
    std::vector<uint8_t> bytes;
    const char* expected;
    const char* why;
  } cases[] = {
      {buildElfImage(), "1.2.3.4", "64-bit, after another note"},
      {buildElfImage({.elf64 = false}), "1.2.3.4", "32-bit"},
      {buildElfImage({.version = {65535, 0, 65534, 1}}), "65535.0.65534.1", "16-bit parts unsigned"},
      {buildElfImage({.bigEndian = true}), "no version", "big-endian files are not read"},
      {buildElfImage({.owner = "Vendalorf"}), "no version", "another owner"},
      {buildElfImage({.type = 2}), "no version", "another note type"},
      {buildElfImage({.version = {1, 2, 3}}), "no version", "a version of three parts"},
      {buildElfImage({.sectionType = 1}), "no version", "notes only in note sections"},
      {spoilt([](auto& b) { put32(b, 0x28, 0xFFFFFFF0u); }), "no version", "section table outside the file"},
      {spoilt([](auto& b) { put16(b, 0x3A, 8); }), "no version", "section entries too small"},
      {spoilt([](auto& b) { put32(b, 0x100, 0xFFFFFFF0u); }), "no version", "a note name longer than its section"},
      {spoilt([](auto& b) { put32(b, 0x100 + 4, 0x7FFFFFF0u); }), "no version", "a note body longer than its section"},
  };
  for (const auto& c : cases) EXPECT_EQ(versionText(readPEFileVersion(c.bytes)), c.expected) << c.why;

  // The section table comes last in this image, so losing a single byte already cuts its third
  // entry. Unlike with the PE image, no prefix may give a version.
  const auto image = buildElfImage();
  for (size_t length = 0; length < image.size(); ++length) {
    const std::string version = versionText(readPEFileVersion(std::span<const uint8_t>(image.data(), length)));
    EXPECT_EQ(version, "no version") << "cut to " << length << " bytes: the section table ends the file";
  }
  const fs::path folder = test::makeTempFolder();
  EXPECT_EQ(versionText(readPEFileVersion(writeImage(folder / "program", image))), "1.2.3.4");
  fs::remove_all(folder);
}

TEST(getBinaryType, TellsTheKindOfExecutable) {
  // A DOS header gives the size as 512-byte pages and the bytes used in the last one: two pages
  // with 88 bytes in the last are 512 + 88 = 600, exactly the size of this image.
  auto dosProgram = [] {
    std::vector<uint8_t> b(600, 0);
    b[0] = 'M';
    b[1] = 'Z';
    put16(b, 2, 600 - 512);  // bytes of the last page
    put16(b, 4, 2);          // pages
    return b;
  };
  // Turns the DOS program into an NE file: the word at 0x3C points to the new header at 0x80, and
  // the byte at 0x36 within that header names the target system.
  auto newExecutable = [&](uint8_t targetOs) {
    auto b = dosProgram();
    put32(b, 0x3C, 0x80);
    b[0x80] = 'N';
    b[0x81] = 'E';
    b[0x80 + 0x36] = targetOs;
    return b;
  };
  auto truncated = [](std::vector<uint8_t> b, size_t length) {
    b.resize(length);
    return b;
  };
  auto shortDos = dosProgram();
  put16(shortDos, 4, 3);  // says three pages, has two
  struct Case {
    std::vector<uint8_t> bytes;
    std::optional<TBinaryType> expected;
    const char* why;
  } cases[] = {
      {buildPEImage(), TBinaryType::win32, "PE32"},
      {buildPEImage({.pe64 = true}), TBinaryType::win64, "PE32+"},
      {truncated(buildPEImage(), 0x300), std::nullopt, "PE whose section data is cut short"},
      {truncated(buildPEImage(), 0x100), std::nullopt, "PE cut inside its section table"},
      {dosProgram(), TBinaryType::dos, "plain DOS program"},
      {shortDos, std::nullopt, "DOS program shorter than its header says"},
      {newExecutable(2), TBinaryType::win16, "NE for Windows"},
      {newExecutable(1), TBinaryType::os2, "NE for OS/2"},
      {{'#', '!', '/', 'b', 'i', 'n'}, std::nullopt, "a script"},
      {{}, std::nullopt, "empty"},
  };
  for (const auto& c : cases) EXPECT_EQ(getBinaryType(c.bytes), c.expected) << c.why;
}

}  // namespace
}  // namespace vd
