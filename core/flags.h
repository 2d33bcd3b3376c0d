// Flag rules of the 8080A, private to the core. Each returns the new F (or, for DAA, the new
// A and F) from the operands and the untruncated result. The cabinet's rules and Intel
// silicon's differ only inside flags_after_sub, flags_after_and, flags_after_dcr and daa.
#pragma once

#include <cstdint>

#include "i8080.h"

namespace flags {

constexpr bool kSilicon(FlagRules rules) { return rules == FlagRules::kSilicon; }

// S is bit 7, Z a zero byte, P an even number of one bits (the inverse XOR of the eight bits).
inline uint8_t zsp(uint8_t r) {
  return (r & kFlagS) | (r == 0 ? kFlagZ : 0) | (__builtin_parity(r) ? 0 : kFlagP);
}

// ADD, ADC: CY out of bit 7; AC out of bit 3, which is bit 4 of a ^ v ^ sum.
inline uint8_t flags_after_add(uint8_t a, uint8_t v, unsigned sum) {
  return kFlagAlwaysOne | zsp(uint8_t(sum)) | ((a ^ v ^ sum) & kFlagAC) | ((sum >> 8) & kFlagCY);
}

// SUB, SBB, CMP from diff = a - v - borrow in unsigned arithmetic: CY is the borrow out of
// bit 7. The cabinet's AC is the borrow out of the low nibble; the chip adds the complement,
// so its AC is the carry out of bit 3 of that addition, which is exactly the inverse.
template <FlagRules kRules>
inline uint8_t flags_after_sub(uint8_t a, uint8_t v, unsigned diff) {
  unsigned ac = (a ^ v ^ diff) & kFlagAC;
  if constexpr (kSilicon(kRules)) ac ^= kFlagAC;
  return kFlagAlwaysOne | zsp(uint8_t(diff)) | ac | ((diff >> 8) & kFlagCY);
}

// ANA: CY cleared; the cabinet clears AC too, the chip sets it to bit 3 of a | v.
template <FlagRules kRules>
inline uint8_t flags_after_and(uint8_t a, uint8_t v, uint8_t r) {
  uint8_t f = kFlagAlwaysOne | zsp(r);
  if constexpr (kSilicon(kRules)) f |= ((a | v) << 1) & kFlagAC;
  return f;
}

// XRA, ORA: CY and AC cleared.
inline uint8_t flags_after_logic(uint8_t r) { return kFlagAlwaysOne | zsp(r); }

// INR: AC when the low nibble carried into bit 4; CY kept.
inline uint8_t flags_after_inr(uint8_t f, uint8_t y) {
  return (f & kFlagCY) | kFlagAlwaysOne | zsp(y) | ((y & 0x0F) == 0 ? kFlagAC : 0);
}

// DCR: the cabinet's AC is the borrow from bit 4 (the result's low nibble is 0xF); the chip's
// is the carry of its complement addition, set unless the result's low nibble is 0xF. CY kept.
template <FlagRules kRules>
inline uint8_t flags_after_dcr(uint8_t f, uint8_t y) {
  bool ac = (y & 0x0F) == 0x0F;
  if constexpr (kSilicon(kRules)) ac = !ac;
  return (f & kFlagCY) | kFlagAlwaysOne | zsp(y) | (ac ? kFlagAC : 0);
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
  return {a, uint8_t(kFlagAlwaysOne | zsp(a) | ac | cy)};
}

}  // namespace flags
