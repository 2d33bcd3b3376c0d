// The bundled game on the real processor core and the real port handlers (shift register
// included), with the keyboard, the sound triggers and the display as stand-ins at the edges:
// the test holds the panel's keys and the settings, every write to the sound ports is kept,
// and frames run as fast as the host allows.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "i8080.h"

namespace game {

constexpr int kFrameCycles = 2 * kHalfFrameCycles;
constexpr int kVideoRamBytes = 32 * 224;  // 224 lines of 32 bytes

// Port 1 bits the game reads (the coin is kept apart: it reads 0 while its key is down).
// Fire, left and right sit at the same bits of port 2 for player 2.
constexpr uint8_t kStart2 = 0x02;
constexpr uint8_t kStart1 = 0x04;
constexpr uint8_t kFire = 0x10;
constexpr uint8_t kLeft = 0x20;
constexpr uint8_t kRight = 0x40;

struct SoundWrite {
  long frame;
  uint8_t port;
  uint8_t value;
};

// What the stand-ins saw and what they answer.
struct Board {
  uint8_t keys = 0;    // port 1 keys held down
  uint8_t keys2 = 0;   // port 2's fire, left and right held down
  bool coin = false;   // the coin key held down
  uint8_t dips = 0;    // port 2's settings bits
  long frames = 0;     // frames shown so far
  bool ended = false;  // the exit path was taken (an opcode the processor lacks)
  std::vector<SoundWrite> sounds;
  // Video RAM as the renderer took it for the last frame shown, before that frame's RST 1.
  std::array<uint8_t, kVideoRamBytes> picture{};
  long max_handler_cycles = 0;  // the longest interrupt handler, RST to RET, when timed
  long handler_cycles = 0;      // all interrupt handlers together, when timed
  long timed_cycles = 0;        // all cycles run while timed
};
extern Board board;

// The value of one of the game's names: a label, a work RAM address, a place on the screen or
// a constant.
uint16_t Address(const std::string& name);
uint8_t Peek(const std::string& name, int offset = 0);
void Poke(const std::string& name, uint8_t value, int offset = 0);

// The text on the screen at the game's text position `name` (an EQU of VRAM + 32 * x + byte),
// `length` characters read back through the game's own font; '?' where no character matches.
std::string ScreenText(const std::string& name, int length);
std::string ScreenText(uint16_t address, int length);
// The same from the picture of the last frame shown, blank outside video RAM.
std::string DrawnText(uint16_t address, int length);

// Loads the assembled ROM set into the ROM region, and brings the processor, the shift register
// and the stand-ins up as at power-on.
void Boot();

// Runs whole frames; with `timed`, pass by pass, measuring each interrupt handler. Stops
// early once the exit path has been taken.
void RunFrames(long frames, bool timed = false);

// Holds keys down for `frames` frames and lets them go for as many again.
void Tap(uint8_t keys, long frames = 3);
void TapCoin(long frames = 3);

// One frame of a player who aims: it goes under the point where the hornet nearest across
// (or the diver) will be when a shot gets up to it, and fires once it is there. With `dodge`
// it steps aside from stings falling towards it. The keys go to port 1, or to port 2 during
// player 2's turn. With `timed`, the frame is run as RunFrames runs it timed.
void Steer(bool dodge, bool timed = false);

// The score as a number of points, from its four BCD digits of tens.
int Score();

}  // namespace game
