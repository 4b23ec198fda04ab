// Writes small compiled HTML Help files (".chm") for the tests of the help reader: the headers, one listing
// chunk of entries, an uncompressed section and a compressed one made of LZX's stored blocks (one reset per
// 32 KiB block), so that CHMLib reads every entry back. The options make the hostile files the reader must
// refuse: each field left alone gives a sound file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vd::test {

struct CompiledHelpEntry {
  std::string name;  // "/toc.hhc"
  std::string data;
  bool compressed = true;
};

struct CompiledHelpOptions {
  // The compression's control data (version 2 counts the interval and the window in 32 KiB).
  uint32_t controlVersion = 2;
  uint32_t resetInterval = 1;
  uint32_t windowSize = 2;
  uint32_t windowsPerReset = 1;
  // The reset table's block length.
  uint64_t blockLength = 0x8000;
  // An index chunk as the directory's root whose one entry leads to itself.
  bool rootNamesItself = false;
  // The listing chunk's next chunk (-1: none; 0: itself).
  int32_t nextListing = -1;
  // Replaces the offset of the first entry (in its section).
  std::optional<uint64_t> firstEntryOffset;
};

// The file's bytes.
std::string buildCompiledHelp(const std::vector<CompiledHelpEntry>& entries, const CompiledHelpOptions& options = {});

}  // namespace vd::test
