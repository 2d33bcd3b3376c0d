/*
 * Records port and screen call-outs in shared vectors that tests inspect, and LoadProgram empties
 * them as it readies memory and PC for the next program.
 */
#include "standins.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace board {
std::vector<Frame> frames;
std::vector<PortWrite> writes;
std::vector<uint8_t> reads;
std::function<uint8_t(uint8_t)> input;

void Clear() {
  frames.clear();
  writes.clear();
  reads.clear();
  // Drops the handler too, so a test must set its input after LoadProgram.
  input = nullptr;
}
}  // namespace board

uint8_t input8080a(uint8_t port) {
  board::reads.push_back(port);
  return board::input ? board::input(port) : 0;
}

void output8080a(uint8_t port, uint8_t value) { board::writes.push_back({port, value}); }

void UpdateScreen(const uint8_t* video_ram) {
  if (video_ram != MEMORY + kVideoRamStart) std::abort();
  board::frames.push_back({CYCLE_COUNT, FRAME_HALF});
}

// As the cabinet's own exit path does: nothing after it runs.
void CleanUp() {
  std::fflush(stdout);
  std::exit(1);
}

void LoadProgram(std::initializer_list<uint8_t> program, uint16_t origin) {
  std::memset(MEMORY, 0, kRomSize);
  powerOn8080a();
  uint16_t address = origin;
  // The 16-bit address wraps: two bytes at origin 0xFFFF land at 0xFFFF and 0x0000.
  for (uint8_t byte : program) MEMORY[address++] = byte;
  PC = origin;
  board::Clear();
}
