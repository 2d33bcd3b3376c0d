// The processor's state, its reset and its power-on.
#include <cstring>

#include "cabinet.h"
#include "i8080.h"

uint8_t A;
uint8_t F = kFlagAlwaysOne;
uint16_t BC;
uint16_t DE;
uint16_t HL;
uint16_t SP = kStackTop;
uint16_t PC;

uint8_t MEMORY[kMemorySize];

uint16_t CYCLE_COUNT;
uint8_t INTERRUPT_STATE = 1;
uint8_t INTERRUPT_DELAY;
uint8_t FRAME_HALF;
uint8_t PENDING_OPCODE;

void reset8080a() {
  // Interrupts come out of reset open: the first half-frame interrupt arrives on time even
  // if the program never executes EI.
  INTERRUPT_STATE = 1;
  FRAME_HALF = 0;
  INTERRUPT_DELAY = 0;
  CYCLE_COUNT = 0;

  SP = kStackTop;
  PC = 0;
  F = kFlagAlwaysOne;
  A = 0;
  BC = DE = HL = 0;

  // RAM and everything above it is cleared; the ROM set stays as loaded.
  std::memset(MEMORY + kRomSize, 0, kMemorySize - kRomSize);
}

void main8080a() {
  reset8080a();
  for (;;) Run8080a<FlagRules::kCabinet>(UINT64_MAX);
}

void powerOn8080a() {
  reset8080a();
  // The one field the reset keeps: at power-on no interrupt has ever been accepted.
  PENDING_OPCODE = 0;
}
