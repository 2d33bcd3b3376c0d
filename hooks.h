// What a debugger running the board may hook into. The cabinet itself sets none of these; each
// costs the board's own run nothing while it is unset.
#pragma once

#include <signal.h>

#include <cstdint>

// Pictures drawn since power-on, one per UpdateScreen (video/render.cpp).
extern uint32_t FRAMES_DRAWN;

// Called after each picture, when set (video/render.cpp): a debugger stops the processor there.
extern void (*AFTER_FRAME)();

// Set by a signal handler to end the pacing wait of every frame at once (platform/).
extern volatile sig_atomic_t BREAK_REQUESTED;

// The pacing wait taken out: each frame goes out as soon as it is drawn (platform/).
extern bool UNPACED;

// Asked first by CleanUp: true keeps the process, and CleanUp returns to its caller. The core
// calls CleanUp for an opcode it cannot run, and one that returns ends the run there
// (video/display.cpp).
extern bool (*CLEANUP_DECLINED)();
