// Flag rules of the 8080A, private to the core. Each returns the new F (or, for DAA, the new
// A and F) from the operands and the untruncated result. The cabinet's rules and Intel
// silicon's differ only inside flags_after_sub, flags_after_and, flags_after_dcr and daa.
#pragma once

#include <array>
#include <cstdint>

#include "i8080.h"

namespace flags {

constexpr bool kSilicon(FlagRules rules) { return rules == FlagRules::kSilicon; }

// S is bit 7, Z a zero byte, P an even number of one bits (the inverse XOR of the eight bits);
// and bit 1 of F, which is always one. Every byte's flags are worked out here at compile time
// and looked up, which costs one load where the sum costs a handful of operations.
inline constexpr std::array<uint8_t, 256> kFlagsOfResult = [] {
  std::array<uint8_t, 256> table{};
  for (unsigned r = 0; r < 256; ++r) {
    unsigned parity = 0;
    for (unsigned bit = 0; bit < 8; ++bit) parity ^= (r >> bit) & 1;
    table[r] =
        uint8_t((r & kFlagS) | (r == 0 ? kFlagZ : 0) | (parity ? 0 : kFlagP) | kFlagAlwaysOne);
  }
  return table;
}();
inline uint8_t zsp_and_one(uint8_t r) { return kFlagsOfResult[r]; }

// The flags of a 9-bit sum or difference at once: S, Z and P of its low byte, bit 1, and CY from
// its bit 8 (the carry out of bit 7, or for a difference worked out in unsigned arithmetic, the
// borrow). Indexed by the result's low 9 bits, so the handler does no shift for CY.
inline constexpr std::array<uint8_t, 512> kFlagsOfNineBits = [] {
  std::array<uint8_t, 512> table{};
  for (unsigned r = 0; r < 512; ++r) table[r] = uint8_t(kFlagsOfResult[r & 0xFF] | (r >> 8));
  return table;
}();

// ADD, ADC: CY out of bit 7; AC out of bit 3, which is bit 4 of a ^ v ^ sum.
inline uint8_t flags_after_add(uint8_t a, uint8_t v, unsigned sum) {
  return kFlagsOfNineBits[sum & 0x1FF] | ((a ^ v ^ sum) & kFlagAC);
}

// SUB, SBB, CMP from diff = a - v - borrow in unsigned arithmetic: CY is the borrow out of
// bit 7. The cabinet's AC is the borrow out of the low nibble; the chip adds the complement,
// so its AC is the carry out of bit 3 of that addition, which is exactly the inverse: its table
// has AC set in every entry, and the handler's bit flips it.
template <FlagRules kRules>
inline constexpr std::array<uint8_t, 512> kFlagsOfDifference = [] {
  std::array<uint8_t, 512> table = kFlagsOfNineBits;
  if constexpr (kSilicon(kRules)) {
    for (uint8_t& f : table) f |= kFlagAC;
  }
  return table;
}();

template <FlagRules kRules>
inline uint8_t flags_after_sub(uint8_t a, uint8_t v, unsigned diff) {
  return kFlagsOfDifference<kRules>[diff & 0x1FF] ^ ((a ^ v ^ diff) & kFlagAC);
}

// ANA: CY cleared; the cabinet clears AC too, the chip sets it to bit 3 of a | v.
template <FlagRules kRules>
inline uint8_t flags_after_and(uint8_t a, uint8_t v, uint8_t r) {
  uint8_t f = zsp_and_one(r);
  if constexpr (kSilicon(kRules)) f |= ((a | v) << 1) & kFlagAC;
  return f;
}

// XRA, ORA: CY and AC cleared.
inline uint8_t flags_after_logic(uint8_t r) { return zsp_and_one(r); }

// INR: AC when the low nibble carried into bit 4, so the result's low nibble is 0; CY kept.
// DCR: the cabinet's AC is the borrow from bit 4 (the result's low nibble is 0xF); the chip's
// is the carry of its complement addition, set unless the result's low nibble is 0xF. CY kept.
// Both are one look-up by the result.
inline constexpr std::array<uint8_t, 256> kFlagsAfterInr = [] {
  std::array<uint8_t, 256> table{};
  for (unsigned y = 0; y < 256; ++y) {
    table[y] = uint8_t(kFlagsOfResult[y] | ((y & 0x0F) == 0 ? kFlagAC : 0));
  }
  return table;
}();

template <FlagRules kRules>
inline constexpr std::array<uint8_t, 256> kFlagsAfterDcr = [] {
  std::array<uint8_t, 256> table{};
  for (unsigned y = 0; y < 256; ++y) {
    bool ac = (y & 0x0F) == 0x0F;
    if constexpr (kSilicon(kRules)) ac = !ac;
    table[y] = uint8_t(kFlagsOfResult[y] | (ac ? kFlagAC : 0));
  }
  return table;
}();

inline uint8_t flags_after_inr(uint8_t f, uint8_t y) { return (f & kFlagCY) | kFlagsAfterInr[y]; }

template <FlagRules kRules>
inline uint8_t flags_after_dcr(uint8_t f, uint8_t y) {
  return (f & kFlagCY) | kFlagsAfterDcr<kRules>[y];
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
  return {a, uint8_t(zsp_and_one(a) | ac | cy)};
}

}  // namespace flags
