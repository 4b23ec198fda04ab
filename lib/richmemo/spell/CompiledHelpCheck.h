// The structure of a compiled HTML Help file (".chm") checked before CHMLib reads it. CHMLib trusts the file:
// it follows a directory chunk that names itself for ever, divides by a reset interval or block length of 0
// and decodes with a window it cannot make. So the help reader hands it a file only after this check has
// found every road CHMLib takes through the file to end inside it:
// - the headers ("ITSF", "ITSP") of the format's versions and lengths, the directory inside the file;
// - the directory's chunks: each index chunk ("PMGI") leads only to chunks of the directory, and no road from
//   the root comes back to a chunk it passed; the listing chunks ("PMGL") follow each other to an end; every
//   entry of a chunk lies inside the chunk, with a name no longer than CHMLib reads;
// - the entries: an uncompressed one inside the file, a compressed one inside the compressed section;
// - the compression's data (LZX): a window of 2^15..2^21 bytes, a reset interval that is a nonzero multiple of
//   half the window, nonzero windows per reset, blocks of the format's 32 KiB, a reset table whose offsets
//   rise inside the compressed section and whose blocks each fit the decoder's input.
// The check reads the headers, the directory and the reset table once: its cost grows with theirs.
#pragma once

#include <cstdint>
#include <string>

namespace vd {

// Why the help file open as `fd` (of `size` bytes) must not be read, in a sentence ("directory chunk 3 leads
// back to itself"); empty when its structure is sound. A failed read of the file is a reason too.
std::string compiledHelpFault(int fd, uint64_t size);

// The length of one block of the compressed section: one LZX frame.
inline constexpr uint32_t kCHMLzxBlockLength = 0x8000;

}  // namespace vd
