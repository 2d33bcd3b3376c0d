// The fields of a saved board, as each owner writes its own section and reads it back: numbers
// little-endian, packed one after another with no padding. Every part of the board may include
// this; it includes nothing of the board.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

// Appended to the end of `out`.
inline void PutByte(std::string& out, uint8_t value) { out += char(value); }
inline void PutWord(std::string& out, uint16_t value) {
  PutByte(out, uint8_t(value));
  PutByte(out, uint8_t(value >> 8));
}
inline void PutLong(std::string& out, uint32_t value) {
  PutWord(out, uint16_t(value));
  PutWord(out, uint16_t(value >> 16));
}
inline void PutQuad(std::string& out, uint64_t value) {
  PutLong(out, uint32_t(value));
  PutLong(out, uint32_t(value >> 32));
}
inline void PutBytes(std::string& out, const void* data, size_t size) {
  out.append(static_cast<const char*>(data), size);
}

// Taken in order from `at`, which moves past them. The caller has made sure they are there.
inline uint8_t TakeByte(const uint8_t*& at) { return *at++; }
inline uint16_t TakeWord(const uint8_t*& at) {
  const uint8_t low = TakeByte(at);
  return uint16_t(low | TakeByte(at) << 8);
}
inline uint32_t TakeLong(const uint8_t*& at) {
  const uint16_t low = TakeWord(at);
  return low | uint32_t(TakeWord(at)) << 16;
}
inline uint64_t TakeQuad(const uint8_t*& at) {
  const uint32_t low = TakeLong(at);
  return low | uint64_t(TakeLong(at)) << 32;
}
inline void TakeBytes(const uint8_t*& at, void* out, size_t size) {
  std::memcpy(out, at, size);
  at += size;
}
