// Scanning 32-bit x86 machine code for the instructions that reach a routine: a relative call or a load
// from an absolute address whose target lies in a given range. Used to find a routine that is not exported
// through the calls that lead to it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace vd {

enum : int {
  asmRelativeCall = 0,      // E8 rel32; the target is the instruction's address + the displacement + 5
  asmMoveFromAbsolute = 1,  // A1 moffs32 (mov eax, [address]); the target is the address
};

// The target of the occurrence-th (counting from 0) instruction of the given kind within the first length
// bytes of code, counting only those whose target lies in [low, high]; codeAddress is the address of
// code[0]. The scan moves a byte at a time and past the 5 bytes of each match. 0 when there is none, for an
// unknown kind and for a negative occurrence; instructions that do not end within the scanned bytes are
// not read.
std::uint32_t asmFindCustom(int kind, int occurrence, std::span<const std::uint8_t> code,
                            std::uint32_t codeAddress, std::uint32_t low, std::uint32_t high,
                            std::size_t length);

// asmFindCustom for relative calls within the first 1,024 bytes.
std::uint32_t asmFindDirectCall(int occurrence, std::span<const std::uint8_t> code, std::uint32_t codeAddress,
                                std::uint32_t low, std::uint32_t high);

}  // namespace vd
