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
// This file keeps the frame; each owner writes and reads its own fields, beside its other code.
// A restore reads every section into its owner's staged copy, then has each owner check its
// copy in the order of the table below, and only when all have passed does any of them reach
// the board.
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "cabinet.h"
#include "fields.h"
#include "i8080.h"
#include "input/input.h"
#include "io/ports.h"
#include "monitor.h"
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

// One owner's section: its tag and length, and the owner's four steps.
struct Section {
  char tag[5];
  uint32_t length;
  void (*save)(std::string& out);        // appends the fields
  void (*stage)(const uint8_t* fields);  // reads `length` bytes into the owner's staged copy
  std::string (*check)();                // the staged value no run can reach, or empty
  void (*apply)();                       // makes the staged copy the board's
  // Where version 1 wrote the section otherwise: its length, and the step that reads it.
  uint32_t first_length = 0;
  void (*stage_first)(const uint8_t* fields) = nullptr;
};

// In the order they are saved and checked.
constexpr Section kSections[] = {
    {"CORE", kProcessorStateBytes, saveState8080a, stageState8080a, checkState8080a,
     applyState8080a, kFirstProcessorStateBytes, stageFirstState8080a},
    {"PORT", kShifterStateBytes, SaveShifterState, StageShifterState, CheckShifterState,
     ApplyShifterState},
    {"INPT", kSettingsStateBytes, SaveSettingsState, StageSettingsState, CheckSettingsState,
     ApplySettingsState},
    {"SOUN", kSoundStateBytes, SaveSoundState, StageSoundState, CheckSoundState, ApplySoundState},
    {"VIDE", kVideoStateBytes, SaveVideoState, StageVideoState, CheckVideoState, ApplyVideoState},
};
constexpr size_t kSectionCount = std::size(kSections);

void PutLongAt(std::string& out, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) out[at + i] = char(value >> (8 * i));
}

// Reads the body's sections, in whatever order the file has them, into their owners' staged
// copies; an error, or empty when every section was there once, at its length in `version`.
std::string StageSections(const uint8_t* at, size_t size, uint16_t version) {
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
    const bool first = version == kFirstVersion && known->stage_first;
    if (length != (first ? known->first_length : known->length)) {
      return std::string("has section ") + known->tag + " of the wrong length";
    }
    seen[index] = true;
    (first ? known->stage_first : known->stage)(at);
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
    section.save(out);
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

  std::string error = StageSections(data + kHeaderSize, body, version);
  if (!error.empty()) return error;
  for (const Section& section : kSections) {
    error = section.check();
    if (!error.empty()) return "holds an impossible value: " + error;
  }
  for (const Section& section : kSections) section.apply();
  return "";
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
