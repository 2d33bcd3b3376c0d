// The board's I/O ports (ports.cpp): the controls and settings in on ports 1 and 2, the hardware
// shift register out on ports 2 and 4 and in on port 3, the sound triggers out on ports 3 and 5.
// The processor reaches them through its call-outs input8080a and output8080a (i8080.h).
#pragma once

#include <cstdint>
#include <string>

// The hardware shift register on ports 2 and 4.
extern uint16_t LSHIFT1;    // the byte last written to port 4
extern uint16_t LSHIFT2;    // the byte written to port 4 before that one
extern uint16_t LSHIFTAMT;  // the offset last written to port 2, whole

// The shift register as the board comes up: nothing written to ports 2 and 4 yet.
void PowerOnShifter();

// The shift register's section of a saved board: LSHIFT1, LSHIFT2, LSHIFTAMT.
constexpr uint32_t kShifterStateBytes = 6;
// Its fields, listed once for the save, the restore and the history (fields.h).
extern const struct StateOwner kShifterState;
