// Video: the game window, the common exit path and the frame renderer.
#pragma once

#include <string>

#include "cabinet.h"  // screen, the window's surface (defined in display.cpp)
#include "i8080.h"    // UpdateScreen (render.cpp) and CleanUp (display.cpp), the core's call-outs

// Window geometry: the monitor turned upright, 224 columns by 256 rows at 16 bits per pixel.
constexpr int kScreenWidth = 224;
constexpr int kScreenHeight = 256;
constexpr int kScreenBitsPerPixel = 16;

// Mode 3 tints the background of the two coloured strips with these raw bytes, put straight
// into both bytes of each 16-bit pixel rather than mapped: dark red and dark green in the usual
// 16-bit layouts.
constexpr uint8_t kRedBackgroundByte = 0x20;
constexpr uint8_t kGreenBackgroundByte = 0x01;

// Starts SDL and opens the window; ends the process when either fails (display.cpp).
void InitGraphics();

// The renderer as the board comes up: no picture drawn yet (render.cpp).
void PowerOnRenderer();

// The video section of a saved board: USE_COLOR, FRAMES_DRAWN (render.cpp).
constexpr uint32_t kVideoStateBytes = 5;
// Its fields, listed once for the save, the restore and the history (fields.h).
extern const struct StateOwner kVideoState;
