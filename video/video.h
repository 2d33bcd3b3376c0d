// Video: the game window, the common exit path and the frame renderer.
#pragma once

#include "cabinet.h"  // screen, the window's surface (defined in display.cpp)
#include "i8080.h"    // UpdateScreen (render.cpp) and CleanUp (display.cpp), the core's call-outs

// Window geometry: the monitor turned upright, 224 columns by 256 rows at 16 bits per pixel.
constexpr int kScreenWidth = 224;
constexpr int kScreenHeight = 256;
constexpr int kScreenBitsPerPixel = 16;

// Starts SDL and opens the window; ends the process when either fails.
void InitGraphics();

// SIGINT, SIGTERM and SIGHUP end the process at once with status 1, whatever the processor is
// doing. Installed after SDL_Init, whose own handlers would only post a quit event that is
// seen at the game's next read of its input ports.
void EndOnSignals();

#ifdef __EMSCRIPTEN__
// In a browser tab: resets the processor and runs it from the browser's own frame loop, a frame
// whenever one is due, so that the tab is never held (render.cpp). Does not return.
void RunInBrowser();
#endif
