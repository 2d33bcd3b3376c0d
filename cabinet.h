// Shared by every source file of the cabinet: the few board-wide globals.
#pragma once

#include <cstdint>
#include <string>

struct SDL_Surface;

// The window's video surface; set by InitGraphics, drawn by UpdateScreen (owned by video/).
extern SDL_Surface* screen;

// Colour simulation, 0 to 3: white, green, colour bands, bands on tinted backgrounds (owned by
// globals.cpp).
extern uint8_t USE_COLOR;

// Kept for the board's settings block; nothing reads them (owned by globals.cpp).
extern uint8_t USE_SOUND;
extern uint8_t FATAL_ERROR;

// The hardware shift register on ports 2 and 4 (owned by io/ports.cpp).
extern uint16_t LSHIFT1;    // the byte last written to port 4
extern uint16_t LSHIFT2;    // the byte written to port 4 before that one
extern uint16_t LSHIFTAMT;  // the offset last written to port 2, whole

// The shift register as the board comes up: nothing written to ports 2 and 4 yet (io/ports.cpp).
void PowerOnShifter();

// The shift register's section of a saved board: LSHIFT1, LSHIFT2, LSHIFTAMT (io/ports.cpp).
constexpr uint32_t kShifterStateBytes = 6;
void SaveShifterState(std::string& out);        // appends the fields
void StageShifterState(const uint8_t* fields);  // reads kShifterStateBytes into a staged copy
std::string CheckShifterState();                // a staged value no run can reach, or empty
void ApplyShifterState();                       // makes the staged copy the shift register

// Start-up settings: colour mode 2 (globals.cpp).
void SetGlobals(int argc, char** argv);

// Brings the board up as every program that runs it does (startup.cpp): the banner, the
// settings, the window, the sound device, the gamepad, then the ROM set named by argv[1], falling
// back to the default set with its messages. Ends the process when not even the default set loads;
// otherwise returns the name of the set that loaded.
const char* StartBoard(int argc, char** argv);

// Every part of the board as the power brings it up (startup.cpp): the processor, its RAM and
// interrupt fields, the shift register, the settings switches, the sound channels and latches,
// colour mode 2 and the frame count. The ROM region is left alone: StartBoard calls this before
// the ROM set is loaded, and a run may call it again on a loaded set. The processor's reset (the
// r key, the monitor's `reset`) is not this: it leaves everything outside the processor alone.
void PowerOnBoard();
