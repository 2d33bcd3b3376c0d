// The board as the core tests see it: recording stand-ins for the four call-outs.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "i8080.h"

struct PortWrite {
  uint8_t port;
  uint8_t value;
};

namespace board {
// What each UpdateScreen call saw.
struct Frame {
  uint16_t cycle_count;
  uint8_t frame_half;
};
extern std::vector<Frame> frames;
extern std::vector<PortWrite> writes;
extern std::vector<uint8_t> reads;             // ports passed to input8080a
extern std::function<uint8_t(uint8_t)> input;  // answers IN; may reset the processor
void Clear();
}  // namespace board

// The processor as at power-on, the whole memory cleared and `program` at `origin`.
void LoadProgram(std::initializer_list<uint8_t> program, uint16_t origin = 0);
