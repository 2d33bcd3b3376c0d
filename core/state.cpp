// The processor's state and its reset.
#include <cstring>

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
uint8_t INTERRUPT_STATE = kInterruptsOpen;
uint8_t INTERRUPT_DELAY = kDelayNone;
uint8_t FRAME_HALF;
uint8_t PENDING_OPCODE;

void reset8080a() {
  // Interrupts come out of reset open: the first half-frame interrupt arrives on time even
  // if the program never executes EI.
  INTERRUPT_STATE = kInterruptsOpen;
  FRAME_HALF = 0;
  INTERRUPT_DELAY = kDelayNone;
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
