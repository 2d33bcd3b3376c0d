// The whole board in a file: everything the processor can see again after a restore, so that a
// restored run goes exactly as the saved one went on.
//
//   "CABSTATE", version (2 bytes), body length (4 bytes)
//   body: sections, each a 4-letter owner tag, a 4-byte length and the owner's fields
//     CORE  A F BC DE HL SP PC CYCLE_COUNT INTERRUPT_STATE INTERRUPT_DELAY FRAME_HALF
//           PENDING_OPCODE, then the 64 KiB of MEMORY
//     PORT  LSHIFT1 LSHIFT2 LSHIFTAMT
//     INPT  SHIPS_BIT0 SHIPS_BIT1 FREESHIP_BIT
//     SOUN  SOUND_LATCH, CHANNEL_BITS
//     VIDE  USE_COLOR, FRAMES_DRAWN
//   CRC-32 of everything before it (4 bytes)
// Numbers are little-endian. A later version may add fields to a section, or sections.
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <memory>

#include "cabinet.h"
#include "i8080.h"
#include "input/input.h"
#include "monitor.h"
#include "sound/sound.h"
#include "video/video.h"

namespace {

constexpr char kMagic[8] = {'C', 'A', 'B', 'S', 'T', 'A', 'T', 'E'};
constexpr uint16_t kVersion = 1;
constexpr size_t kHeaderSize = sizeof kMagic + 2 + 4;
constexpr size_t kChecksumSize = 4;
constexpr size_t kCoreFields = 18;  // the registers and the interrupt machinery

}  // namespace

uint32_t StateChecksum(const uint8_t* data, size_t size) {
  static const std::array<uint32_t, 256> table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t n = 0; n < 256; ++n) {
      uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[n] = c;
    }
    return t;
  }();
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = 0; i < size; ++i) crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
  return crc ^ 0xFFFFFFFFu;
}

namespace {

// Everything a state holds, parsed and checked before any of it reaches the board.
struct Board {
  uint8_t a, f;
  uint16_t bc, de, hl, sp, pc, cycle_count;
  uint8_t interrupt_state, interrupt_delay, frame_half, pending_opcode;
  uint8_t memory[kMemorySize];
  uint16_t lshift1, lshift2, lshiftamt;
  uint8_t ships_bit0, ships_bit1, freeship_bit;
  uint8_t sound_latch;
  uint8_t channel_bits[kSoundChannels];
  uint8_t use_color;
  uint32_t frames_drawn;
};

class Writer {
 public:
  void Byte(uint8_t v) { out_ += char(v); }
  void Word(uint16_t v) { Byte(uint8_t(v)), Byte(uint8_t(v >> 8)); }
  void Long(uint32_t v) { Word(uint16_t(v)), Word(uint16_t(v >> 16)); }
  void Bytes(const void* data, size_t size) { out_.append(static_cast<const char*>(data), size); }
  // A section: its tag, then its length, filled in by End.
  void Begin(const char* tag) {
    Bytes(tag, 4);
    length_at_ = out_.size();
    Long(0);
  }
  void End() {
    const uint32_t length = uint32_t(out_.size() - length_at_ - 4);
    for (int i = 0; i < 4; ++i) out_[length_at_ + i] = char(length >> (8 * i));
  }
  std::string& Text() { return out_; }

 private:
  std::string out_;
  size_t length_at_ = 0;
};

class Reader {
 public:
  Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  size_t Left() const { return size_ - at_; }
  uint8_t Byte() { return data_[at_++]; }
  uint16_t Word() { return uint16_t(Byte() | Byte() << 8); }
  uint32_t Long() { return Word() | uint32_t(Word()) << 16; }
  void Bytes(void* out, size_t size) {
    std::memcpy(out, data_ + at_, size);
    at_ += size;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

std::string Hex(unsigned value) {
  char text[8];
  std::snprintf(text, sizeof text, "%02X", value);
  return text;
}

bool SingleBitMask(uint8_t mask) { return mask != 0 && (mask & (mask - 1)) == 0 && mask <= 0x10; }

// The values no run of the board can produce; empty when there is none.
std::string Impossible(const Board& b) {
  if ((b.f & 0x2A) != kFlagAlwaysOne) return "F=" + Hex(b.f) + ", its fixed bits wrong";
  if (b.interrupt_state > 2) return "interrupt state " + std::to_string(b.interrupt_state);
  if (b.interrupt_delay > 2) return "interrupt delay " + std::to_string(b.interrupt_delay);
  // Before the first interrupt the pending opcode is still the 0 of power-on.
  const bool rst = b.pending_opcode == kOpcodeRst1 || b.pending_opcode == kOpcodeRst2;
  if (!rst && (b.pending_opcode != 0 || b.interrupt_state == 2)) {
    return "pending opcode " + Hex(b.pending_opcode);
  }
  if (b.lshift1 > 0xFF || b.lshift2 > 0xFF || b.lshiftamt > 0xFF) return "shift register";
  if (b.ships_bit0 > 1 || b.ships_bit1 > 1 || b.freeship_bit > 1) return "operator settings";
  if (b.sound_latch != 0 && b.sound_latch != 0x02 && b.sound_latch != 0x04) return "sound latch";
  uint8_t masks = 0;
  for (uint8_t m : b.channel_bits) {
    if (m == 0) continue;
    if (!SingleBitMask(m) || (masks & m)) return "sound channel masks";
    masks |= m;
  }
  if (b.use_color > 3) return "colour mode " + std::to_string(b.use_color);
  return "";
}

// Reads the body's sections into `b`; an error, or empty.
std::string ReadSections(Reader body, Board& b) {
  bool seen[5] = {};
  while (body.Left() > 0) {
    if (body.Left() < 8) return "has a section cut short";
    char tag[5] = {};
    body.Bytes(tag, 4);
    const uint32_t length = body.Long();
    if (length > body.Left()) return "has a section cut short";
    const auto sized = [&](int index, size_t expected) -> std::string {
      if (seen[index]) return std::string("has section ") + tag + " twice";
      if (length != expected) return std::string("has section ") + tag + " of the wrong length";
      seen[index] = true;
      return "";
    };
    std::string error;
    if (std::memcmp(tag, "CORE", 4) == 0) {
      if (!(error = sized(0, kCoreFields + kMemorySize)).empty()) return error;
      b.a = body.Byte(), b.f = body.Byte();
      b.bc = body.Word(), b.de = body.Word(), b.hl = body.Word();
      b.sp = body.Word(), b.pc = body.Word(), b.cycle_count = body.Word();
      b.interrupt_state = body.Byte(), b.interrupt_delay = body.Byte();
      b.frame_half = body.Byte(), b.pending_opcode = body.Byte();
      body.Bytes(b.memory, kMemorySize);
    } else if (std::memcmp(tag, "PORT", 4) == 0) {
      if (!(error = sized(1, 6)).empty()) return error;
      b.lshift1 = body.Word(), b.lshift2 = body.Word(), b.lshiftamt = body.Word();
    } else if (std::memcmp(tag, "INPT", 4) == 0) {
      if (!(error = sized(2, 3)).empty()) return error;
      b.ships_bit0 = body.Byte(), b.ships_bit1 = body.Byte(), b.freeship_bit = body.Byte();
    } else if (std::memcmp(tag, "SOUN", 4) == 0) {
      if (!(error = sized(3, 1 + kSoundChannels)).empty()) return error;
      b.sound_latch = body.Byte();
      body.Bytes(b.channel_bits, kSoundChannels);
    } else if (std::memcmp(tag, "VIDE", 4) == 0) {
      if (!(error = sized(4, 5)).empty()) return error;
      b.use_color = body.Byte();
      b.frames_drawn = body.Long();
    } else {
      return "has an unknown section";
    }
  }
  for (bool s : seen) {
    if (!s) return "lacks a section";
  }
  return "";
}

}  // namespace

std::string SaveBoardState() {
  Writer w;
  w.Bytes(kMagic, sizeof kMagic);
  w.Word(kVersion);
  w.Long(0);  // the body's length, filled in below

  w.Begin("CORE");
  w.Byte(A), w.Byte(F);
  w.Word(BC), w.Word(DE), w.Word(HL), w.Word(SP), w.Word(PC), w.Word(CYCLE_COUNT);
  w.Byte(INTERRUPT_STATE), w.Byte(INTERRUPT_DELAY), w.Byte(FRAME_HALF), w.Byte(PENDING_OPCODE);
  w.Bytes(MEMORY, kMemorySize);
  w.End();
  w.Begin("PORT");
  w.Word(LSHIFT1), w.Word(LSHIFT2), w.Word(LSHIFTAMT);
  w.End();
  w.Begin("INPT");
  w.Byte(SHIPS_BIT0), w.Byte(SHIPS_BIT1), w.Byte(FREESHIP_BIT);
  w.End();
  w.Begin("SOUN");
  w.Byte(SOUND_LATCH);
  w.Bytes(CHANNEL_BITS, kSoundChannels);
  w.End();
  w.Begin("VIDE");
  w.Byte(USE_COLOR);
  w.Long(FRAMES_DRAWN);
  w.End();

  std::string& out = w.Text();
  const uint32_t body = uint32_t(out.size() - kHeaderSize);
  for (int i = 0; i < 4; ++i) out[sizeof kMagic + 2 + i] = char(body >> (8 * i));
  w.Long(StateChecksum(reinterpret_cast<const uint8_t*>(out.data()), out.size()));
  return out;
}

std::string RestoreBoardState(const std::string& bytes) {
  const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
  const size_t size = bytes.size();
  if (size == 0) return "is empty";
  const size_t magic = std::min(size, sizeof kMagic);
  if (std::memcmp(data, kMagic, magic) != 0) return "is not a saved state of this board";
  if (size < kHeaderSize) return "is cut short";
  Reader header(data + sizeof kMagic, kHeaderSize - sizeof kMagic);
  const uint16_t version = header.Word();
  if (version != kVersion) {
    return "is of version " + std::to_string(version) + "; this monitor reads version " +
           std::to_string(kVersion);
  }
  const uint32_t body = header.Long();
  const uint64_t total = uint64_t(kHeaderSize) + body + kChecksumSize;
  if (size < total) return "is cut short";
  if (size > total) {
    return "has " + std::to_string(size - total) + (size - total == 1 ? " byte" : " bytes") +
           " past its end";
  }
  Reader trailer(data + kHeaderSize + body, kChecksumSize);
  if (trailer.Long() != StateChecksum(data, kHeaderSize + body)) return "fails its checksum";

  // The board is large; parse into the heap, not the stack.
  auto b = std::make_unique<Board>();
  std::string error = ReadSections(Reader(data + kHeaderSize, body), *b);
  if (!error.empty()) return error;
  error = Impossible(*b);
  if (!error.empty()) return "holds an impossible value: " + error;

  A = b->a, F = b->f;
  BC = b->bc, DE = b->de, HL = b->hl, SP = b->sp, PC = b->pc;
  CYCLE_COUNT = b->cycle_count;
  INTERRUPT_STATE = b->interrupt_state, INTERRUPT_DELAY = b->interrupt_delay;
  FRAME_HALF = b->frame_half, PENDING_OPCODE = b->pending_opcode;
  std::memcpy(MEMORY, b->memory, kMemorySize);
  LSHIFT1 = b->lshift1, LSHIFT2 = b->lshift2, LSHIFTAMT = b->lshiftamt;
  SHIPS_BIT0 = b->ships_bit0, SHIPS_BIT1 = b->ships_bit1, FREESHIP_BIT = b->freeship_bit;
  SOUND_LATCH = b->sound_latch;
  std::memcpy(CHANNEL_BITS, b->channel_bits, kSoundChannels);
  USE_COLOR = b->use_color;
  FRAMES_DRAWN = b->frames_drawn;
  return "";
}
