/*
 * Walks a block of code bytes, computes the target of each candidate instruction and counts down
 * the occurrences whose target is in range.
 */
#include "lib/common/vdWindows.h"

#include <algorithm>

namespace vd {
namespace {

// Both instruction kinds are one opcode byte and a four-byte operand.
constexpr std::uint32_t kInstructionSize = 5;
constexpr std::size_t kDirectCallScanLength = 1024;

std::uint32_t readLittleEndian32(const std::uint8_t* bytes) {
  // Assembled byte by byte, so neither alignment nor the host's byte order matters: 10 01 00 00
  // (hex) gives 0x110.
  return std::uint32_t{bytes[0]} | std::uint32_t{bytes[1]} << 8 | std::uint32_t{bytes[2]} << 16 |
         std::uint32_t{bytes[3]} << 24;
}

}  // namespace

std::uint32_t asmFindCustom(int kind, int occurrence, std::span<const std::uint8_t> code,
                            std::uint32_t codeAddress, std::uint32_t low, std::uint32_t high,
                            std::size_t length) {
  std::uint8_t opcode = 0;
  switch (kind) {
    case asmRelativeCall: opcode = 0xE8; break;
    case asmMoveFromAbsolute: opcode = 0xA1; break;
    default: return 0;
  }
  if (occurrence < 0) return 0;
  const std::size_t end = std::min(length, code.size());
  std::size_t i = 0;
  while (i + kInstructionSize <= end) {
    if (code[i] == opcode) {
      // For a call at 0x1010 with operand 0xFFFFFFF0 the sum wraps to 0x1005, a backward jump.
      const std::uint32_t operand = readLittleEndian32(&code[i + 1]);
      // 32-bit code: the relative target wraps around the address space as the processor's does.
      const std::uint32_t target = kind == asmRelativeCall
                                       ? codeAddress + static_cast<std::uint32_t>(i) + operand + kInstructionSize
                                       : operand;
      if (target >= low && target <= high) {
        if (occurrence == 0) return target;
        --occurrence;
        i += kInstructionSize;
        continue;
      }
    }
    // An opcode byte may lie inside another instruction, so without an in-range target only one
    // byte is skipped.
    ++i;
  }
  return 0;
}

std::uint32_t asmFindDirectCall(int occurrence, std::span<const std::uint8_t> code, std::uint32_t codeAddress,
                                std::uint32_t low, std::uint32_t high) {
  return asmFindCustom(asmRelativeCall, occurrence, code, codeAddress, low, high, kDirectCallScanLength);
}

}  // namespace vd
