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

// Called over and over during the pacing wait of a frame, when set (platform/): true ends the
// wait at once, as a break does. A debugger asks there whether its front end wants the run to
// stop.
extern bool (*PACING_POLL)();

// The pacing wait taken out: each frame goes out as soon as it is drawn (platform/).
extern bool UNPACED;

// How fast the board runs against real time (platform/desktop.cpp). kSpeedReal, the start, is
// the cabinet's own pacing; N from 2 up waits a 16/N ms frame period by the nanosecond clock;
// kSpeedMax does not wait at all. At any speed but real, every frame is still drawn into the
// surface, but the window shows one only when 16 ms have passed since it last showed one.
constexpr uint32_t kSpeedMax = 0;
constexpr uint32_t kSpeedReal = 1;
extern uint32_t SPEED;

// Shows the last picture drawn when the speed held it back from the window (platform/desktop.cpp):
// a debugger calls it when the board stops, so that the window shows where it stopped.
void ShowHeldFrame();

// Asked first by CleanUp: true keeps the process, and CleanUp returns to its caller. The core
// calls CleanUp for an opcode it cannot run, and one that returns ends the run there
// (video/display.cpp).
extern bool (*CLEANUP_DECLINED)();

// Asked in place of the keyboard and pad for IN port 1 or 2, when set (io/ports.cpp): a debugger
// that keeps what each read returned, to feed the same values when it runs those passes again.
extern uint8_t (*READ_CONTROLS)(uint8_t port);

// While set, OUT to ports 3 and 5 starts no sound (io/ports.cpp): a debugger running passes again
// that have already played theirs.
extern bool SOUND_HELD;

// Called after every OUT to port 3 or 5, held or not, when set (io/ports.cpp): a debugger that
// keeps what each write left in the triggers' latch and claims, to put back when it runs those
// passes again. What a write leaves there depends on which channels the audio thread has
// finished by then, so a run again cannot work it out for itself.
extern void (*SOUND_WRITTEN)();

// Called by the exit-at-once handlers of a signal, a lost display or a lost window, when set,
// just before the process ends there (platform/desktop.cpp). It runs inside a signal handler or
// Xlib's error handler, so it may only do what is safe there: write(2) on buffers of its own.
extern void (*AT_SUDDEN_EXIT)();
