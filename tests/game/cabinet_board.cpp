#include "cabinet_board.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <regex>

#include "input/input.h"
#include "sound/sound.h"

namespace game {

Board board;

namespace {

long frame_target = 0;

std::map<std::string, uint16_t> ReadSymbols() {
  std::map<std::string, uint16_t> symbols;
  std::ifstream source(GAME_SOURCE);
  const std::regex equ(R"(^([A-Z0-9_]+)\s+EQU\s+([0-9A-F]+)H\b)");
  std::string line;
  std::smatch m;
  while (std::getline(source, line)) {
    if (std::regex_search(line, m, equ)) symbols[m[1]] = uint16_t(std::stoul(m[2], nullptr, 16));
  }
  return symbols;
}

}  // namespace

uint16_t Address(const std::string& name) {
  static const std::map<std::string, uint16_t> symbols = ReadSymbols();
  const auto found = symbols.find(name);
  if (found == symbols.end()) {
    std::fprintf(stderr, "no %s in the game's source\n", name.c_str());
    std::abort();
  }
  return found->second;
}

uint8_t Peek(const std::string& name, int offset) { return MEMORY[Address(name) + offset]; }
void Poke(const std::string& name, uint8_t value, int offset) {
  MEMORY[Address(name) + offset] = value;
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
  frame_target = 0;
  reset8080a();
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
    const uint8_t pending = INTERRUPT_STATE == 2 ? PENDING_OPCODE : 0;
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

void Steer(bool dodge) {
  const int middle = Peek("PX") + 7;  // the blaster's gun
  int goal = -1, nearest = 1000;
  for (int slot = 0; slot < 28; ++slot) {
    const uint8_t* hornet = MEMORY + Address("HORNETS") + 4 * slot;
    if (hornet[0] != 1) continue;
    const int distance = std::abs(hornet[1] + 8 - middle);
    if (distance < nearest) nearest = distance, goal = hornet[1] + 8;
  }
  if (Peek("DVSTATE")) {
    const int distance = std::abs(Peek("DVX") + 8 - middle);
    if (distance < nearest + 40) nearest = distance, goal = Peek("DVX") + 8;
  }
  int danger = 0;  // a sting coming down within reach: which side it is on
  for (int i = 0; i < 3 && dodge; ++i) {
    const uint8_t* sting = MEMORY + Address("STINGTAB") + 4 * i;
    if (sting[0] && sting[2] < 90 && std::abs(sting[1] + 1 - middle) < 12) {
      danger = sting[1] + 1 < middle ? -1 : 1;
    }
  }
  const bool fired = board.keys & kFire;
  board.keys = 0;
  if (danger) {
    board.keys |= danger < 0 ? kRight : kLeft;
  } else if (goal >= 0 && goal > middle + 1) {
    board.keys |= kRight;
  } else if (goal >= 0 && goal < middle - 1) {
    board.keys |= kLeft;
  }
  if (!fired && !Peek("SHOTST") && nearest <= 4 && !danger) board.keys |= kFire;
  RunFrames(1);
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
  return game::board.dips;
}

void PlaySound(uint8_t value, uint8_t port) {
  game::board.sounds.push_back({game::board.frames, port, value});
}

void UpdateScreen(const uint8_t*) {
  if (++game::board.frames >= game::frame_target) Stop8080a();
}

// The exit path ends the run here instead of the process.
void CleanUp() {
  game::board.ended = true;
  Stop8080a();
}
