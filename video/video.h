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
