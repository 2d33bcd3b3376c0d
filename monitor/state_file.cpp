// The whole board in a file: everything the processor can see again after a restore, so that a
// restored run goes exactly as the saved one went on.
//
//   "CABSTATE", version (2 bytes), body length (4 bytes)
//   body: sections, each a 4-letter owner tag, a 4-byte length and the owner's fields
//     CORE  the processor and MEMORY (core/processor.cpp)
//     PORT  the shift register (io/ports.cpp)
//     INPT  the settings switches (input/keyboard.cpp)
//     SOUN  the sound triggers' latch and claims (sound/triggers.cpp)
//     VIDE  the colour mode and the frame count (video/render.cpp)
//   CRC-32 of everything before it (4 bytes)
// Numbers are little-endian. A later version may add fields to a section, or sections; every
// earlier version still restores. Version 2 added the cycles run to CORE.
//
// This file keeps the frame; each owner lists its own fields once, beside its other code
// (fields.h), and the save, the restore and the history's copies all walk those lists. A
// restore first finds every section in the file, then checks each owner's fields as the file
// holds them, in the order of the table below, and only when all have passed does any of them
// reach the board.
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "cabinet.h"
#include "engine.h"
#include "fields.h"
#include "i8080.h"
#include "input/input.h"
#include "io/ports.h"
#include "sound/sound.h"
#include "video/video.h"

namespace {

constexpr char kMagic[8] = {'C', 'A', 'B', 'S', 'T', 'A', 'T', 'E'};
constexpr uint16_t kVersion = 2;
constexpr uint16_t kFirstVersion = 1;
constexpr size_t kHeaderSize = kStateHeaderSize;
static_assert(kHeaderSize == sizeof kMagic + 2 + 4, "the magic, the version, the body's length");
constexpr size_t kBodyLengthAt = sizeof kMagic + 2;
constexpr size_t kSectionHeaderSize = 4 + 4;
constexpr size_t kChecksumSize = 4;

// One owner's section: its tag and the owner's list of fields.
struct Section {
  char tag[5];
  const StateOwner* owner;
};

// In the order they are saved and checked.
constexpr Section kSections[] = {
    {"CORE", &kProcessorState}, {"PORT", &kShifterState}, {"INPT", &kSettingsState},
    {"SOUN", &kSoundState},     {"VIDE", &kVideoState},
};
constexpr size_t kSectionCount = std::size(kSections);
static_assert(kProcessorStateBytes - kMemorySize + kShifterStateBytes + kSettingsStateBytes +
                      kSoundStateBytes + kVideoStateBytes <=
                  std::tuple_size_v<BoardFields>,
              "the history's copy holds every field but MEMORY");

void PutLongAt(std::string& out, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) out[at + i] = char(value >> (8 * i));
}

uint64_t Load(const void* at, uint8_t width) {
  switch (width) {
    case 1:
      return *static_cast<const uint8_t*>(at);
    case 2:
      return *static_cast<const uint16_t*>(at);
    case 4:
      return *static_cast<const uint32_t*>(at);
    default:
      return *static_cast<const uint64_t*>(at);
  }
}

void Store(void* at, uint8_t width, uint64_t value) {
  switch (width) {
    case 1:
      *static_cast<uint8_t*>(at) = uint8_t(value);
      break;
    case 2:
      *static_cast<uint16_t*>(at) = uint16_t(value);
      break;
    case 4:
      *static_cast<uint32_t*>(at) = uint32_t(value);
      break;
    default:
      *static_cast<uint64_t*>(at) = value;
      break;
  }
}

// The bytes a file of `version` gives the owner's fields.
uint32_t SectionLength(const StateOwner& owner, uint16_t version) {
  uint32_t length = 0;
  for (const StateField* f = owner.fields; f != owner.fields + owner.count; ++f) {
    if (f->since <= version) length += uint32_t(f->width) * f->count;
  }
  return length;
}

// Appends the owner's fields, but for the one at `except`.
void SaveFields(const StateOwner& owner, std::string& out, const void* except = nullptr) {
  if (owner.before_save) owner.before_save();
  for (const StateField* f = owner.fields; f != owner.fields + owner.count; ++f) {
    if (f->at == except) continue;
    if (f->width == 1) {
      PutBytes(out, f->at, f->count);
      continue;
    }
    for (uint32_t i = 0; i < f->count; ++i) {
      const uint64_t value = Load(static_cast<const uint8_t*>(f->at) + i * f->width, f->width);
      for (uint8_t b = 0; b < f->width; ++b) PutByte(out, uint8_t(value >> (8 * b)));
    }
  }
}

// Makes the fields at `at`, as a file of `version` holds them, the owner's, but for the one at
// `except`; returns the end of them.
const uint8_t* ApplyFields(const StateOwner& owner, const uint8_t* at, uint16_t version,
                           const void* except = nullptr) {
  for (const StateField* f = owner.fields; f != owner.fields + owner.count; ++f) {
    if (f->at == except) continue;
    if (f->since > version) {
      for (uint32_t i = 0; i < f->count; ++i) {
        Store(static_cast<uint8_t*>(f->at) + i * f->width, f->width, f->before);
      }
    } else if (f->width == 1) {
      TakeBytes(at, f->at, f->count);
    } else {
      for (uint32_t i = 0; i < f->count; ++i) {
        uint64_t value = 0;
        for (int b = f->width; b-- > 0;) value = value << 8 | at[b];
        at += f->width;
        Store(static_cast<uint8_t*>(f->at) + i * f->width, f->width, value);
      }
    }
  }
  if (owner.after_apply) owner.after_apply();
  return at;
}

// The staged value no run can reach, or empty: each field's range, then the owner's own check.
std::string CheckFields(const StagedFields& staged, const StateOwner& owner) {
  for (const StateField* f = owner.fields; f != owner.fields + owner.count; ++f) {
    if (f->most == UINT64_MAX) continue;
    for (uint32_t i = 0; i < f->count; ++i) {
      const uint64_t value = staged(f->at, i);
      if (value <= f->most) continue;
      char shown[24] = "";
      if (f->shown == Shown::kDecimal) std::snprintf(shown, sizeof shown, " %" PRIu64, value);
      if (f->shown == Shown::kHexByte) std::snprintf(shown, sizeof shown, " %02X", unsigned(value));
      return f->what + std::string(shown);
    }
  }
  return owner.check ? owner.check(staged) : "";
}

// Reads the body's sections, in whatever order the file has them, into `staged` (by the
// table's order); an error, or empty when every section was there once, at its length in
// `version`.
std::string StageSections(const uint8_t* at, size_t size, uint16_t version,
                          StagedFields (&staged)[kSectionCount]) {
  const uint8_t* const end = at + size;
  bool seen[kSectionCount] = {};
  while (at < end) {
    if (size_t(end - at) < kSectionHeaderSize) return "has a section cut short";
    char tag[5] = {};
    TakeBytes(at, tag, 4);
    const uint32_t length = TakeLong(at);
    if (length > size_t(end - at)) return "has a section cut short";
    const auto known =
        std::find_if(std::begin(kSections), std::end(kSections),
                     [&](const Section& s) { return std::memcmp(s.tag, tag, 4) == 0; });
    if (known == std::end(kSections)) return "has an unknown section";
    const size_t index = size_t(known - std::begin(kSections));
    if (seen[index]) return std::string("has section ") + known->tag + " twice";
    const StateOwner& owner = *known->owner;
    if (length != SectionLength(owner, version)) {
      return std::string("has section ") + known->tag + " of the wrong length";
    }
    seen[index] = true;
    staged[index] = {owner.fields, owner.count, at, version};
    at += length;
  }
  for (bool s : seen) {
    if (!s) return "lacks a section";
  }
  return "";
}

}  // namespace

// zlib's CRC-32 is the same sum as the byte-at-a-time table's, several bytes at a step: over a
// state's 65 KB about a tenth of the time, which counts where a front end saves one every frame.
uint32_t StateChecksum(const uint8_t* data, size_t size) {
  return uint32_t(crc32_z(0, data, size));
}

std::string SaveBoardState() {
  std::string out;
  PutBytes(out, kMagic, sizeof kMagic);
  PutWord(out, kVersion);
  PutLong(out, 0);  // the body's length, filled in below
  for (const Section& section : kSections) {
    PutBytes(out, section.tag, 4);
    const size_t length_at = out.size();
    PutLong(out, 0);  // the section's length: what its owner wrote
    SaveFields(*section.owner, out);
    PutLongAt(out, length_at, uint32_t(out.size() - length_at - 4));
  }
  PutLongAt(out, kBodyLengthAt, uint32_t(out.size() - kHeaderSize));
  PutLong(out, StateChecksum(reinterpret_cast<const uint8_t*>(out.data()), out.size()));
  return out;
}

std::string RestoreBoardState(const std::string& bytes) {
  const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
  const size_t size = bytes.size();
  if (size == 0) return "is empty";
  const size_t magic = std::min(size, sizeof kMagic);
  if (std::memcmp(data, kMagic, magic) != 0) return "is not a saved state of this board";
  if (size < kHeaderSize) return "is cut short";
  const uint8_t* header = data + sizeof kMagic;
  const uint16_t version = TakeWord(header);
  if (version < kFirstVersion || version > kVersion) {
    return "is of version " + std::to_string(version) + "; this monitor reads versions " +
           std::to_string(kFirstVersion) + " to " + std::to_string(kVersion);
  }
  const uint32_t body = TakeLong(header);
  const uint64_t total = uint64_t(kHeaderSize) + body + kChecksumSize;
  if (size < total) return "is cut short";
  if (size > total) {
    return "has " + std::to_string(size - total) + (size - total == 1 ? " byte" : " bytes") +
           " past its end";
  }
  const uint8_t* trailer = data + kHeaderSize + body;
  if (TakeLong(trailer) != StateChecksum(data, kHeaderSize + body)) return "fails its checksum";

  StagedFields staged[kSectionCount];
  std::string error = StageSections(data + kHeaderSize, body, version, staged);
  if (!error.empty()) return error;
  for (size_t i = 0; i < kSectionCount; ++i) {
    error = CheckFields(staged[i], *kSections[i].owner);
    if (!error.empty()) return "holds an impossible value: " + error;
  }
  for (size_t i = 0; i < kSectionCount; ++i) {
    ApplyFields(*kSections[i].owner, staged[i].bytes, version);
  }
  return "";
}

// The history's copy: every owner's fields as the current version saves them, MEMORY apart.
void KeepBoardFields(BoardFields& out) {
  std::string fields;
  for (const Section& section : kSections) SaveFields(*section.owner, fields, MEMORY);
  out = {};
  std::memcpy(out.data(), fields.data(), std::min(fields.size(), out.size()));
}

void PutBoardFields(const BoardFields& fields) {
  const uint8_t* at = fields.data();
  for (const Section& section : kSections) at = ApplyFields(*section.owner, at, kVersion, MEMORY);
}

// ---- A state as a libretro front end keeps it ----

namespace {

uint32_t little_long(const std::string& bytes, size_t at) {
  return uint32_t(uint8_t(bytes[at])) | uint32_t(uint8_t(bytes[at + 1])) << 8 |
         uint32_t(uint8_t(bytes[at + 2])) << 16 | uint32_t(uint8_t(bytes[at + 3])) << 24;
}

// RetroArch's compressed file: "#RZIPv", its version 1, "#", the chunk size (4 bytes) and the
// whole unpacked size (8 bytes), then chunks of a 4-byte packed size and that many bytes of one
// zlib stream each.
constexpr char kRzipMagic[] = "#RZIPv\x01#";
constexpr size_t kRzipHeaderSize = 20;
static_assert(sizeof kRzipMagic - 1 == 8);

std::string unpack_rzip(const std::string& bytes, size_t most, std::string& error) {
  if (bytes.size() < kRzipHeaderSize) return error = "is a compressed state cut short", "";
  const uint32_t chunk = little_long(bytes, 8);
  const uint64_t whole = little_long(bytes, 12) | uint64_t(little_long(bytes, 16)) << 32;
  if (whole > most || chunk == 0) return error = "is a compressed state too large", "";
  std::string out;
  for (size_t at = kRzipHeaderSize; out.size() < whole;) {
    if (at + 4 > bytes.size()) return error = "is a compressed state cut short", "";
    const uint32_t packed = little_long(bytes, at);
    at += 4;
    if (packed > bytes.size() - at) return error = "is a compressed state cut short", "";
    std::string part(std::min<uint64_t>(chunk, whole - out.size()), '\0');
    uLongf length = part.size();
    if (uncompress(reinterpret_cast<Bytef*>(part.data()), &length,
                   reinterpret_cast<const Bytef*>(bytes.data() + at), packed) != Z_OK) {
      return error = "is a compressed state that does not unpack", "";
    }
    out.append(part.data(), length);
    at += packed;
    if (length == 0) return error = "is a compressed state that does not unpack", "";
  }
  return out;
}

// RetroArch's state file: "RASTATE", its version 1, then blocks of a 4-letter tag, a 4-byte
// size and the bytes, each block padded to 8 bytes; "MEM " holds the core's own, "END " ends it.
constexpr char kRastateMagic[] = "RASTATE\x01";
constexpr size_t kRastateHeaderSize = 8;

std::string core_block(const std::string& bytes, std::string& error) {
  for (size_t at = kRastateHeaderSize; at + 8 <= bytes.size();) {
    const std::string tag = bytes.substr(at, 4);
    const uint32_t size = little_long(bytes, at + 4);
    at += 8;
    if (tag == "END ") break;
    if (size > bytes.size() - at) break;
    if (tag == "MEM ") return bytes.substr(at, size);
    at += (size_t(size) + 7) / 8 * 8;
  }
  error = "is a front end's state without the core's bytes";
  return "";
}

}  // namespace

bool UnpackFrontEndState(std::string& bytes, size_t most, std::string& error) {
  error.clear();
  bool wrapped = false;
  if (bytes.compare(0, 8, kRzipMagic, 8) == 0) {
    wrapped = true;
    bytes = unpack_rzip(bytes, most, error);
    if (!error.empty()) return true;
  }
  if (bytes.compare(0, kRastateHeaderSize, kRastateMagic, kRastateHeaderSize) == 0) {
    wrapped = true;
    bytes = core_block(bytes, error);
  }
  return wrapped;
}
