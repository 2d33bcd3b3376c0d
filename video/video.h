// Video: the game window, the common exit path and the frame renderer.
#pragma once

#include <signal.h>

#include <string>

#include "cabinet.h"  // screen, the window's surface (defined in display.cpp)
#include "i8080.h"    // UpdateScreen (render.cpp) and CleanUp (display.cpp), the core's call-outs

// Window geometry: the monitor turned upright, 224 columns by 256 rows at 16 bits per pixel.
constexpr int kScreenWidth = 224;
constexpr int kScreenHeight = 256;
constexpr int kScreenBitsPerPixel = 16;

// Starts SDL and opens the window; ends the process when either fails.
void InitGraphics();

// SIGINT, SIGTERM and SIGHUP end the process at once with status 1, whatever the processor is
// doing. SDL's own handlers would only post a quit event, seen at the game's next read of its
// input ports; SDL_Init installs them only over a signal still at its default, so these stay
// when installed before it, and replace SDL's when installed after it.
void EndOnSignals();

// Losing the X display (its server ended, the connection dropped) ends the process at once with
// status 1 and the line "Lost the connection to the display." on standard error; nothing runs
// at exit, since SDL's shutdown would wait on the dead connection (lost_display.cpp, linked
// into the desktop programs only: it needs Xlib).
void EndOnLostDisplay();

// What a debugger running the board needs from the renderer and the exit path; cabinet sets
// none of them.
// Pictures drawn since power-on, one per UpdateScreen (render.cpp).
extern uint32_t FRAMES_DRAWN;
// Called after each picture, when set (render.cpp): a debugger stops the processor there.
extern void (*AFTER_FRAME)();
// Set by a signal handler to end the pacing wait of every frame at once (render.cpp).
extern volatile sig_atomic_t BREAK_REQUESTED;
// Asked first by CleanUp: true keeps the process, and CleanUp returns to its caller. The core
// calls CleanUp for an opcode it cannot run, and one that returns ends the run there
// (display.cpp).
extern bool (*CLEANUP_DECLINED)();

// The renderer as the board comes up: no picture drawn yet (render.cpp).
void PowerOnRenderer();

// The video section of a saved board: USE_COLOR, FRAMES_DRAWN (render.cpp).
constexpr uint32_t kVideoStateBytes = 5;
void SaveVideoState(std::string& out);        // appends the fields
void StageVideoState(const uint8_t* fields);  // reads kVideoStateBytes into a staged copy
std::string CheckVideoState();                // a staged value no run can reach, or empty
void ApplyVideoState();                       // makes the staged copy the renderer's state

#ifdef __EMSCRIPTEN__
// In a browser tab: resets the processor and runs it from the browser's own frame loop, a frame
// whenever one is due, so that the tab is never held (render.cpp). Does not return.
void RunInBrowser();
#endif
