// The fields of a saved board, as each owner writes its own section and reads it back: numbers
// little-endian, packed one after another with no padding. Every part of the board may include
// this; it includes nothing of the board.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>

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

// ---- An owner's saved fields, described once ----
// Each owner lists the globals it saves. The one list is read both ways: the save walks it to
// write the section, the restore to check the staged section and then to make it the board's,
// and the monitor's history to copy the board and put a copy back.

// How a refusal shows the value it refuses, after the field's words.
enum class Shown : uint8_t { kNot, kDecimal, kHexByte };

struct StateField {
  void* at;        // the global: an unsigned integer of `width` bytes, or `count` of them
  uint8_t width;   // 1, 2, 4 or 8: the global's size, and its bytes in the section
  uint32_t count;  // one after another (an array), or 1
  uint64_t most = UINT64_MAX;  // the largest value a run can leave in each
  const char* what = "";       // the refusal's words for a larger one
  Shown shown = Shown::kNot;
  uint16_t since = 1;   // the first version of the file that holds it
  uint64_t before = 0;  // what it restores as from a file older than that
};

// A global as a field of its owner's section: one number, or an array of them.
template <class T>
constexpr StateField Saved(T& global, uint64_t most = UINT64_MAX, const char* what = "",
                           Shown shown = Shown::kNot) {
  if constexpr (std::is_array_v<T>) {
    return {&global, sizeof global[0], std::extent_v<T>, most, what, shown};
  } else {
    return {&global, sizeof global, 1, most, what, shown};
  }
}

// An owner's fields as a file holds them, read but not yet the board's: what its check reads.
struct StagedFields {
  const StateField* fields;
  size_t count;
  const uint8_t* bytes;
  uint16_t version;
  // The staged value of `global`'s `element`: the global is named as in the list.
  uint64_t operator()(const void* global, size_t element = 0) const {
    const uint8_t* at = bytes;
    for (size_t i = 0; i < count; ++i) {
      const StateField& field = fields[i];
      if (field.since > version) {
        if (field.at == global) return field.before;
        continue;
      }
      if (field.at == global) {
        uint64_t value = 0;
        at += element * field.width;
        for (int b = field.width; b-- > 0;) value = value << 8 | at[b];
        return value;
      }
      at += size_t(field.width) * field.count;
    }
    return 0;  // not one of the owner's: the lists name only their own globals
  }
};

struct StateOwner {
  const StateField* fields;
  size_t count;
  // What the fields' own ranges do not catch, across fields: the refusal, or empty. May be null.
  std::string (*check)(const StagedFields& staged) = nullptr;
  // Around the walks, for a field the owner derives: fills it before a save or a copy, and
  // takes it after a restore or a copy put back. Either may be null.
  void (*before_save)() = nullptr;
  void (*after_apply)() = nullptr;
};
