// Shared by every source file of the cabinet: the few board-wide globals.
#pragma once

#include <cstdint>
#include <string>

struct SDL_Surface;

// The window's video surface; set by InitGraphics, each frame drawn into it (owned by
// video/display.cpp).
extern SDL_Surface* screen;

// Colour simulation, 0 to 3: white, green, colour bands, bands on tinted backgrounds (owned by
// globals.cpp).
extern uint8_t USE_COLOR;

// Kept for the board's settings block; nothing reads them (owned by globals.cpp).
extern uint8_t USE_SOUND;
extern uint8_t FATAL_ERROR;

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
