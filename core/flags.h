// Flag rules of the 8080A, private to the core. Each returns the new F (or, for DAA, the new
// A and F) from the operands and the untruncated result. The cabinet's rules and Intel
// silicon's differ only inside flags_after_sub, flags_after_and, kDecrementFlags and daa.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "i8080.h"

namespace flags {

constexpr bool kSilicon(FlagRules rules) { return rules == FlagRules::kSilicon; }

// The rules below are worked once for every result the handlers can meet and looked up, as one
// load costs less than the sum each time: a table of 512 for the 9-bit results of the 8-bit
// arithmetic, of 256 for the increments and decrements.
template <size_t kSize, typename Rule>
constexpr std::array<uint8_t, kSize> tabulate(Rule rule) {
  std::array<uint8_t, kSize> table{};
  for (unsigned r = 0; r < kSize; ++r) table[r] = rule(r);
  return table;
}

// S is bit 7, Z a zero byte, P an even number of one bits (the inverse XOR of the eight bits).
constexpr uint8_t zsp(uint8_t r) {
  unsigned ones = 0;
  for (unsigned bit = 0; bit < 8; ++bit) ones += (r >> bit) & 1;
  return uint8_t((r & kFlagS) | (r == 0 ? kFlagZ : 0) | (ones % 2 ? 0 : kFlagP));
}

// ZSP of the low byte of a 9-bit result, CY from its bit 8 (the carry of an addition, the borrow
// of a subtraction done in unsigned arithmetic), and the bit of F that is always one.
inline constexpr std::array<uint8_t, 512> kResultFlags = tabulate<512>(
    [](unsigned r) { return uint8_t(zsp(uint8_t(r)) | ((r >> 8) & kFlagCY) | kFlagAlwaysOne); });

// ADD, ADC: CY out of bit 7; AC out of bit 3, which is bit 4 of a ^ v ^ sum.
inline uint8_t flags_after_add(uint8_t a, uint8_t v, unsigned sum) {
  return kResultFlags[sum] | ((a ^ v ^ sum) & kFlagAC);
}

// SUB, SBB, CMP from diff = a - v - borrow in unsigned arithmetic: CY is the borrow out of
// bit 7. The cabinet's AC is the borrow out of the low nibble; the chip adds the complement,
// so its AC is the carry out of bit 3 of that addition, which is exactly the inverse.
template <FlagRules kRules>
inline uint8_t flags_after_sub(uint8_t a, uint8_t v, unsigned diff) {
  unsigned ac = (a ^ v ^ diff) & kFlagAC;
  if constexpr (kSilicon(kRules)) ac ^= kFlagAC;
  return uint8_t(kResultFlags[diff & 0x1FF] | ac);
}

// ANA: CY cleared; the cabinet clears AC too, the chip sets it to bit 3 of a | v.
template <FlagRules kRules>
inline uint8_t flags_after_and(uint8_t a, uint8_t v, uint8_t r) {
  uint8_t f = kResultFlags[r];
  if constexpr (kSilicon(kRules)) f |= ((a | v) << 1) & kFlagAC;
  return f;
}

// XRA, ORA: CY and AC cleared.
inline uint8_t flags_after_logic(uint8_t r) { return kResultFlags[r]; }

// INR: AC when the low nibble carried into bit 4; CY kept.
inline constexpr std::array<uint8_t, 256> kIncrementFlags = tabulate<256>([](unsigned y) {
  return uint8_t(zsp(uint8_t(y)) | ((y & 0x0F) == 0 ? kFlagAC : 0) | kFlagAlwaysOne);
});
inline uint8_t flags_after_inr(uint8_t f, uint8_t y) { return (f & kFlagCY) | kIncrementFlags[y]; }

// DCR: the cabinet's AC is the borrow from bit 4 (the result's low nibble is 0xF); the chip's
// is the carry of its complement addition, set unless the result's low nibble is 0xF. CY kept.
template <FlagRules kRules>
inline constexpr std::array<uint8_t, 256> kDecrementFlags = tabulate<256>([](unsigned y) {
  bool ac = (y & 0x0F) == 0x0F;
  if (kSilicon(kRules)) ac = !ac;
  return uint8_t(zsp(uint8_t(y)) | (ac ? kFlagAC : 0) | kFlagAlwaysOne);
});
template <FlagRules kRules>
inline uint8_t flags_after_dcr(uint8_t f, uint8_t y) {
  return (f & kFlagCY) | kDecrementFlags<kRules>[y];
}

struct AccumulatorAndFlags {
  uint8_t a;
  uint8_t f;
};

// DAA. The cabinet adjusts in two steps, each testing what the step before left; the chip
// decides both corrections from the original A, AC and CY and adds them at once.
template <FlagRules kRules>
inline AccumulatorAndFlags daa(uint8_t a, uint8_t f) {
  unsigned cy = f & kFlagCY;
  unsigned ac = f & kFlagAC;
  if constexpr (kSilicon(kRules)) {
    unsigned correction = 0;
    if ((a & 0x0F) > 9 || ac) correction |= 0x06;
    if (a > 0x99 || cy) {
      correction |= 0x60;
      cy = kFlagCY;
    }
    unsigned sum = a + correction;
    ac = (a ^ correction ^ sum) & kFlagAC;
    a = uint8_t(sum);
  } else {
    if ((a & 0x0F) > 9 || ac) {
      ac = (a & 0x0F) + 6 > 0x0F ? kFlagAC : 0;
      a = uint8_t(a + 6);  // a carry out of bit 7 here is dropped
    }
    if ((a & 0xF0) > 0x90 || cy) {
      if (a + 0x60 > 0xFF) cy = kFlagCY;
      a = uint8_t(a + 0x60);
    }
  }
  return {a, uint8_t(kResultFlags[a] | ac | cy)};
}

}  // namespace flags
