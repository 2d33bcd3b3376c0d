#include "cabinet_board.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <vector>

#include "cabinet.h"
#include "input/input.h"
#include "io/ports.h"
#include "sound/sound.h"

namespace game {

Board board;

namespace {

long frame_target = 0;

// What the steering player remembers: where each hornet was over the last few frames, for how
// fast it goes across, from the frame it began looking on.
constexpr int kSpan = 16;
struct Steering {
  long seen_from = -1;
  std::array<std::array<uint8_t, 28>, kSpan> seen{};
};
Steering steering;

// The game's names, labels and EQU constants alike, with their values as the assembler gave
// them: the "NAME HEX" (or "NAME HEX equ") lines of the symbol file beside the ROM images.
std::map<std::string, uint16_t> ReadSymbols() {
  std::map<std::string, uint16_t> symbols;
  std::ifstream file(std::string(GAME_ROMS) + "/hornets.sym");
  for (std::string line, name, value; std::getline(file, line);) {  // a constant's ends in "equ"
    if (std::istringstream(line) >> name >> value) {
      symbols[name] = uint16_t(std::stoul(value, nullptr, 16));
    }
  }
  return symbols;
}

// The game's font, read from its source: five column bytes a character from the space on.
std::map<std::vector<uint8_t>, char> ReadFont() {
  std::map<std::vector<uint8_t>, char> font;
  std::ifstream source(GAME_SOURCE);
  const std::regex db(
      R"(^\s+DB\s+([0-9A-F]+)H,([0-9A-F]+)H,([0-9A-F]+)H,([0-9A-F]+)H,([0-9A-F]+)H)");
  std::string line;
  std::smatch m;
  while (std::getline(source, line) && line.rfind("FONT:", 0) != 0) {
  }
  for (char c = ' '; std::getline(source, line) && std::regex_search(line, m, db); ++c) {
    std::vector<uint8_t> glyph;
    for (int i = 1; i <= 5; ++i) glyph.push_back(uint8_t(std::stoul(m[i], nullptr, 16)));
    font.emplace(glyph, c);  // the first character wins: blank glyphs read as spaces
  }
  return font;
}

}  // namespace

uint16_t Address(const std::string& name) {
  static const std::map<std::string, uint16_t> symbols = ReadSymbols();
  const auto found = symbols.find(name);
  if (found == symbols.end()) {
    std::fprintf(stderr, "no %s among the game's names\n", name.c_str());
    std::abort();
  }
  return found->second;
}

uint8_t Peek(const std::string& name, int offset) { return MEMORY[Address(name) + offset]; }
void Poke(const std::string& name, uint8_t value, int offset) {
  MEMORY[Address(name) + offset] = value;
}

namespace {

// `length` characters from `address` on, read back through the game's font from the bytes that
// `byte_at` gives for each address.
template <typename ByteAt>
std::string ReadText(ByteAt byte_at, uint16_t address, int length) {
  static const std::map<std::vector<uint8_t>, char> font = ReadFont();
  std::string text;
  for (int i = 0; i < length; ++i) {
    std::vector<uint8_t> glyph;
    for (int column = 0; column < 5; ++column) {
      glyph.push_back(byte_at(uint16_t(address + 32 * (6 * i + column))));
    }
    const auto found = font.find(glyph);
    text += found == font.end() ? '?' : found->second;
  }
  return text;
}

}  // namespace

std::string ScreenText(uint16_t address, int length) {
  return ReadText([](uint16_t at) { return MEMORY[at]; }, address, length);
}

std::string ScreenText(const std::string& name, int length) {
  return ScreenText(Address(name), length);
}

std::string DrawnText(uint16_t address, int length) {
  return ReadText(
      [](uint16_t at) {
        const int offset = at - kVideoRamStart;
        return offset >= 0 && offset < kVideoRamBytes ? board.picture[size_t(offset)] : uint8_t(0);
      },
      address, length);
}

void Boot() {
  static const char kLetters[] = "hgfe";
  for (int slot = 0; slot < 4; ++slot) {
    const std::string path = std::string(GAME_ROMS) + "/hornets." + kLetters[slot];
    std::ifstream image(path, std::ios::binary);
    if (!image.read(reinterpret_cast<char*>(MEMORY) + 0x800 * slot, 0x800)) {
      std::fprintf(stderr, "cannot read %s\n", path.c_str());
      std::abort();
    }
  }
  board = Board{};
  steering = Steering{};  // nothing seen of the last game steers this one
  frame_target = 0;
  // The real parts of the board as the power brings them up; the rest are the stand-ins below.
  powerOn8080a();
  PowerOnShifter();
}

void RunFrames(long frames, bool timed) {
  frame_target = board.frames + frames;
  if (!timed) {
    while (board.frames < frame_target && !board.ended) {
      Run8080a<FlagRules::kCabinet>(uint64_t(1) << 40);
    }
    return;
  }
  // Pass by pass: an interrupt handler runs from the injected RST (PC at 0008 or 0010) until
  // the stack pointer is back where the RST found it.
  bool in_handler = false;
  uint16_t handler_sp = 0;
  long cycles = 0;
  while (board.frames < frame_target && !board.ended) {
    const uint16_t before = CYCLE_COUNT;
    const uint8_t pending = INTERRUPT_STATE == kInterruptPending ? PENDING_OPCODE : 0;
    Run8080a<FlagRules::kCabinet>(1);
    long spent = long(CYCLE_COUNT) - long(before);
    if (spent < 0) spent += kHalfFrameCycles;  // an interrupt was accepted at the end
    board.timed_cycles += spent;
    if (!in_handler && (pending == kOpcodeRst1 || pending == kOpcodeRst2)) {
      in_handler = true;
      handler_sp = uint16_t(SP + 2);
      cycles = 0;
    }
    if (in_handler) {
      cycles += spent;
      if (SP == handler_sp) {
        in_handler = false;
        board.handler_cycles += cycles;
        board.max_handler_cycles = std::max(board.max_handler_cycles, cycles);
      }
    }
  }
}

void Tap(uint8_t keys, long frames) {
  board.keys |= keys;
  RunFrames(frames);
  board.keys &= uint8_t(~keys);
  RunFrames(frames);
}

void TapCoin(long frames) {
  board.coin = true;
  RunFrames(frames);
  board.coin = false;
  RunFrames(frames);
}

void Steer(bool dodge, bool timed) {
  auto& [seen_from, seen] = steering;
  const uint8_t* hornets = MEMORY + Address("HORNETS");
  if (seen_from < 0) seen_from = board.frames;
  const long span = std::min<long>(kSpan - 1, board.frames - seen_from);
  const auto& then = seen[(board.frames - span) % kSpan];

  const int gun = Peek("PX") + 7;
  const int reach = Address("PLAYERU") + 8;  // where a shot starts
  const int step = Address("SHOTSTEP");
  auto aim = [&](int x, int u, double speed) {  // where a picture's middle will be
    const double frames = double(std::max(0, u - reach)) / step + 1;
    return int(x + 8 + speed * frames + 0.5);
  };
  int goal = -1, nearest = 1000;
  for (int slot = 0; slot < 28; ++slot) {
    const uint8_t* hornet = hornets + 4 * slot;
    if (hornet[0] != 1) continue;
    const double speed = span ? double(int(hornet[1]) - int(then[slot])) / double(span) : 0;
    const int target = aim(hornet[1], hornet[2], std::abs(speed) < 3 ? speed : 0);
    if (std::abs(target - gun) < nearest) nearest = std::abs(target - gun), goal = target;
  }
  if (Peek("DVSTATE")) {
    const int target = aim(Peek("DVX"), Peek("DVU"), 0);
    if (std::abs(target - gun) < nearest + 40) nearest = std::abs(target - gun), goal = target;
  }
  int danger = 0;  // a sting coming down within reach: which side it is on
  for (int i = 0; i < 3 && dodge; ++i) {
    const uint8_t* sting = MEMORY + Address("STINGTAB") + 4 * i;
    if (sting[0] && sting[2] < 90 && std::abs(sting[1] + 1 - gun) < 12) {
      danger = sting[1] + 1 < gun ? -1 : 1;
    }
  }
  uint8_t& keys = Peek("TURN") == 2 ? board.keys2 : board.keys;
  const bool fired = keys & kFire;
  keys = 0;
  if (danger) {
    keys |= danger < 0 ? kRight : kLeft;
  } else if (goal >= 0 && goal > gun + 1) {
    keys |= kRight;
  } else if (goal >= 0 && goal < gun - 1) {
    keys |= kLeft;
  }
  if (!fired && !Peek("SHOTST") && nearest <= 2 && !danger) keys |= kFire;
  for (int slot = 0; slot < 28; ++slot) seen[board.frames % kSpan][slot] = hornets[4 * slot + 1];
  RunFrames(1, timed);
}

int Score() {
  const int tens = Peek("SCORE") | Peek("SCORE", 1) << 8;
  int value = 0;
  for (int shift = 12; shift >= 0; shift -= 4) value = value * 10 + (tens >> shift & 0xF);
  return value * 10;
}

}  // namespace game

// ---- The board's edges ----

uint8_t ReadInputDevice(uint8_t port) {
  if (port == 1) return uint8_t(0x89 & (game::board.coin ? 0xFE : 0xFF)) | game::board.keys;
  return game::board.dips | game::board.keys2;
}

void PlaySound(uint8_t value, uint8_t port) {
  game::board.sounds.push_back({game::board.frames, port, value});
}

void UpdateScreen(const uint8_t* video_ram) {
  std::copy_n(video_ram, game::board.picture.size(), game::board.picture.begin());
  if (++game::board.frames >= game::frame_target) Stop8080a();
}

// The exit path ends the run here instead of the process.
void CleanUp() {
  game::board.ended = true;
  Stop8080a();
}
