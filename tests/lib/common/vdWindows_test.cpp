#include "lib/common/vdWindows.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace vd {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint32_t kBase = 0x401000;

// A relative call at the given offset of code placed at kBase, reaching target.
Bytes callAt(std::size_t offset, std::uint32_t target) {
  const std::uint32_t disp = target - (kBase + static_cast<std::uint32_t>(offset) + 5);
  return {0xE8, std::uint8_t(disp), std::uint8_t(disp >> 8), std::uint8_t(disp >> 16), std::uint8_t(disp >> 24)};
}

Bytes join(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

TEST(MachineCodeScan, FindsTheNthInstructionWithATargetInRange) {
  // 0: nop; 1: call 0x402000; 6: call 0x900000 (outside); 11: call 0x400F00 (backwards); 16: mov eax,[0x405000]
  const Bytes code = join({{0x90}, callAt(1, 0x402000), callAt(6, 0x900000), callAt(11, 0x400F00),
                           {0xA1, 0x00, 0x50, 0x40, 0x00}, {0xC3}});
  struct Case {
    const char* why;
    int kind;
    int occurrence;
    std::uint32_t expected;
  };
  const Case cases[] = {
      {"first call in range", asmRelativeCall, 0, 0x402000},
      {"a call outside the range is not counted", asmRelativeCall, 1, 0x400F00},
      {"no third call in range", asmRelativeCall, 2, 0},
      {"move from an absolute address", asmMoveFromAbsolute, 0, 0x405000},
      {"unknown kind", 7, 0, 0},
      {"negative occurrence", asmRelativeCall, -1, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(asmFindCustom(c.kind, c.occurrence, code, kBase, 0x400000, 0x4FFFFF, code.size()), c.expected)
        << c.why;
  }
}

TEST(MachineCodeScan, AMatchIsSkippedWholeAMismatchByOneByte) {
  // E8 E8 00 00 00 00: at offset 0 a call to kBase+0xED whose bytes hold another E8; at offset 1 a call to
  // kBase+6. Only when the first is out of range does the scan look at the E8 inside it.
  const Bytes code = {0xE8, 0xE8, 0x00, 0x00, 0x00, 0x00, 0x90, 0x90};
  EXPECT_EQ(asmFindCustom(asmRelativeCall, 0, code, kBase, kBase, kBase + 0xFF, code.size()), kBase + 0xED);
  EXPECT_EQ(asmFindCustom(asmRelativeCall, 1, code, kBase, kBase, kBase + 0xFF, code.size()), 0u);
  EXPECT_EQ(asmFindCustom(asmRelativeCall, 0, code, kBase, kBase + 6, kBase + 6, code.size()), kBase + 6);
}

TEST(MachineCodeScan, ReadsNothingBeyondTheLengthOrTheCode) {
  const Bytes code = join({Bytes(20, 0x90), callAt(20, 0x402000)});
  EXPECT_EQ(asmFindCustom(asmRelativeCall, 0, code, kBase, 0x400000, 0x4FFFFF, 25), 0x402000u);
  EXPECT_EQ(asmFindCustom(asmRelativeCall, 0, code, kBase, 0x400000, 0x4FFFFF, 24), 0u)
      << "an instruction that ends past the length";
  const Bytes cut(code.begin(), code.end() - 1);
  EXPECT_EQ(asmFindCustom(asmRelativeCall, 0, cut, kBase, 0x400000, 0x4FFFFF, 4096), 0u)
      << "an instruction that ends past the code";
}

TEST(MachineCodeScan, DirectCallsAreSoughtInTheFirst1024Bytes) {
  const Bytes early = join({Bytes(1019, 0x90), callAt(1019, 0x402000)});
  const Bytes late = join({Bytes(1020, 0x90), callAt(1020, 0x402000)});
  EXPECT_EQ(asmFindDirectCall(0, early, kBase, 0x400000, 0x4FFFFF), 0x402000u);
  EXPECT_EQ(asmFindDirectCall(0, late, kBase, 0x400000, 0x4FFFFF), 0u);
}

}  // namespace
}  // namespace vd
