// The frame renderer: the board's 1-bit video RAM drawn into the window, turned upright, once a
// frame; and the wait that holds the whole emulation to real time.
//
// Video RAM is 224 scan lines of 32 bytes. The monitor is mounted a quarter turn round, so scan
// line j is window column j, and bit b of byte k is window row 255 - (8k + b): a line's first
// bit is at the bottom of the window.
#include <SDL.h>

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#ifdef __EMSCRIPTEN__
#include <emscripten.h>
#endif

#include "fields.h"
#include "video.h"

namespace {

constexpr int kScanLines = kScreenWidth;       // one per window column
constexpr int kLineBytes = kScreenHeight / 8;  // 32 bytes of 8 rows each
constexpr uint32_t kFramePeriodMs = 16;        // at most 62.5 frames a second

// The cabinet's colour overlay: strips of coloured film across the screen, by window row. Each
// boundary falls on a whole byte, so the eight pixels of one byte share a strip.
constexpr int kRedBandRows = 64;         // rows 0-63: bytes 24-31 of each scan line
constexpr int kGreenBandFirstRow = 184;  // rows 184-255: bytes 0-8
constexpr int kGreenBandRows = kScreenHeight - kGreenBandFirstRow;
constexpr int kFirstRedByte = (kScreenHeight - kRedBandRows) / 8;          // 24
constexpr int kFirstWhiteByte = (kScreenHeight - kGreenBandFirstRow) / 8;  // 9
// Mode 3 tints the background of the two coloured strips with these raw bytes, put straight
// into the pixels rather than mapped: dark red and dark green in the usual 16-bit layouts.
constexpr uint8_t kRedBackgroundByte = 0x20;
constexpr uint8_t kGreenBackgroundByte = 0x01;

#ifndef __EMSCRIPTEN__
// SDL_GetTicks at which the last frame was released.
uint32_t frame_stamp;

// The desktop's window is 16 bits a pixel, and its colours are SDL's mapping for it.
using Pixel = uint16_t;
inline Pixel screen_colour(SDL_PixelFormat* format, uint8_t r, uint8_t g, uint8_t b) {
  return Pixel(SDL_MapRGB(format, r, g, b));
}
// Mode 3's tints: rows filled byte by byte with the raw background byte.
inline void fill_tint(uint8_t* rows, size_t bytes, uint8_t raw_byte) {
  std::memset(rows, raw_byte, bytes);
}
#else
// The browser's canvas is always 32 bits a pixel. It shows the very colours the desktop's 5-6-5
// window shows: each colour is taken to 5-6-5 as SDL maps it there (the low bits dropped), and
// each component is widened back to 8 bits by repeating its top bits below it. So red
// (255, 64, 0) shows as (255, 65, 0), and mode 3's raw 0x2020 as (33, 4, 0).
using Pixel = uint32_t;
inline Pixel widened(SDL_PixelFormat* format, uint16_t desktop_pixel) {
  const unsigned r = desktop_pixel >> 11, g = desktop_pixel >> 5 & 63, b = desktop_pixel & 31;
  return Pixel(SDL_MapRGB(format, uint8_t(r << 3 | r >> 2), uint8_t(g << 2 | g >> 4),
                          uint8_t(b << 3 | b >> 2)));
}
inline Pixel screen_colour(SDL_PixelFormat* format, uint8_t r, uint8_t g, uint8_t b) {
  return widened(format, uint16_t((r >> 3) << 11 | (g >> 2) << 5 | b >> 3));
}
// Mode 3's tints: the 16-bit pixel the desktop's byte fill makes (both bytes alike), widened.
inline void fill_tint(uint8_t* rows, size_t bytes, uint8_t raw_byte) {
  const Pixel tint = widened(screen->format, uint16_t(raw_byte << 8 | raw_byte));
  std::fill_n(reinterpret_cast<Pixel*>(rows), bytes / sizeof(Pixel), tint);
}
#endif

inline void put_pixel(uint8_t* at, Pixel colour) { std::memcpy(at, &colour, sizeof colour); }

}  // namespace

uint32_t FRAMES_DRAWN;
void (*AFTER_FRAME)();
volatile sig_atomic_t BREAK_REQUESTED;

void UpdateScreen(const uint8_t* video_ram) {
  SDL_PixelFormat* const format = screen->format;
  const Pixel red = screen_colour(format, 255, 64, 0);
  const Pixel white = screen_colour(format, 255, 255, 255);
  const Pixel green = screen_colour(format, 64, 255, 0);

#ifndef __EMSCRIPTEN__
  // Pace: a busy poll of the millisecond clock, not a sleep, until 16 ms have passed since the
  // last frame went out. Unsigned arithmetic keeps the difference right across the clock's wrap.
  uint32_t now;
  do {
    now = SDL_GetTicks();
#ifdef CABINET_UNPACED
    break;  // benchmark builds only: frames go out as fast as they are drawn
#endif
  } while (now - frame_stamp < kFramePeriodMs && !BREAK_REQUESTED);
  frame_stamp = now;
#else
  // A browser tab must not be held: the frame is drawn at once, and the run loop hands back to
  // the browser's frame loop (RunInBrowser), which starts each frame when it is due.
  Stop8080a();
#endif

  if (SDL_MUSTLOCK(screen) && SDL_LockSurface(screen) == -1) {
    std::perror("Failed to lock surface when surface needed to be locked.\n");
    CleanUp();
  }
  uint8_t* const pixels = static_cast<uint8_t*>(screen->pixels);
  const size_t pitch = size_t(screen->pitch);  // rows may be wider than their 224 pixels

  // Background, whole rows at a time (the bytes past each row's last pixel included).
  if (USE_COLOR == 3) {
    fill_tint(pixels, pitch * kRedBandRows, kRedBackgroundByte);
    std::memset(pixels + pitch * kRedBandRows, 0, pitch * (kGreenBandFirstRow - kRedBandRows));
    fill_tint(pixels + pitch * kGreenBandFirstRow, pitch * kGreenBandRows, kGreenBackgroundByte);
  } else {
    std::memset(pixels, 0, pitch * kScreenHeight);
  }

  // The colour of each byte of a scan line, from its strip.
  const Pixel single =
      USE_COLOR == 0 ? screen_colour(format, 255, 255, 255) : screen_colour(format, 64, 255, 0);
  Pixel byte_colour[kLineBytes];
  for (int k = 0; k < kLineBytes; ++k) {
    if (USE_COLOR == 0 || USE_COLOR == 1) {
      byte_colour[k] = single;
    } else {
      byte_colour[k] = k >= kFirstRedByte ? red : k >= kFirstWhiteByte ? white : green;
    }
  }

  // Lit pixels only. A scan line is read as four little-endian 64-bit words, so a set bit's
  // index in its word, plus 64 per word, is its distance 8k + b from the bottom of the window;
  // empty words (most of the screen) and empty bytes cost nothing.
  for (int x = 0; x < kScanLines; ++x) {
    const uint8_t* const line = video_ram + x * kLineBytes;
    uint8_t* const column = pixels + sizeof(Pixel) * x;
    for (int word = 0; word < kLineBytes / 8; ++word) {
      uint64_t bits;
      std::memcpy(&bits, line + 8 * word, sizeof bits);
      while (bits) {
        const int from_bottom = 64 * word + std::countr_zero(bits);
        const int y = kScreenHeight - 1 - from_bottom;
        put_pixel(column + size_t(y) * pitch, byte_colour[from_bottom / 8]);
        bits &= bits - 1;
      }
    }
  }

  if (SDL_MUSTLOCK(screen)) SDL_UnlockSurface(screen);
  SDL_UpdateRect(screen, 0, 0, 0, 0);
  ++FRAMES_DRAWN;
  if (AFTER_FRAME) AFTER_FRAME();
}

#ifdef __EMSCRIPTEN__
namespace {

// The browser's frame loop runs once per display refresh (about 60 a second) and starts every
// frame that is due by then: frames are due 16 ms apart, each counted from when the one before
// was due, not from when it ran, so the board keeps the desktop's 62.5 frames a second on any
// refresh rate. A tab that was hidden (no refreshes at all) resumes from the present, as the
// desktop's clock-poll does, instead of racing through the frames it missed.
constexpr int kMostFramesPerRefresh = 4;
// A program that never lets a frame end (interrupts shut, no HLT) still hands the tab back
// after this many passes, more than any frame holds: its cycles at the shortest instruction's
// 4, and its two interrupts.
constexpr uint64_t kMostPassesPerFrame = 2 * kHalfFrameCycles / 4 + 2;

uint32_t next_frame_due;

void run_due_frames() {
  const uint32_t now = SDL_GetTicks();
  if (int32_t(now - next_frame_due) > int32_t(kMostFramesPerRefresh * kFramePeriodMs)) {
    next_frame_due = now;
  }
  for (int run = 0; run < kMostFramesPerRefresh && int32_t(now - next_frame_due) >= 0; ++run) {
    Run8080a<FlagRules::kCabinet>(kMostPassesPerFrame);  // ends at the frame's UpdateScreen
    next_frame_due += kFramePeriodMs;
  }
}

}  // namespace

void RunInBrowser() {
  reset8080a();
  next_frame_due = SDL_GetTicks();
  // The browser calls back at each display refresh; main itself ends here, into the page.
  emscripten_set_main_loop(run_due_frames, 0, true);
}

// For the page's figures and tests.
extern "C" EMSCRIPTEN_KEEPALIVE uint32_t cabinet_frames_drawn() { return FRAMES_DRAWN; }
#endif

void PowerOnRenderer() { FRAMES_DRAWN = 0; }

// ---- The video section of a saved board ----

namespace {

struct VideoState {
  uint8_t use_color;
  uint32_t frames_drawn;
};
VideoState staged;

}  // namespace

void SaveVideoState(std::string& out) {
  PutByte(out, USE_COLOR);
  PutLong(out, FRAMES_DRAWN);
}

void StageVideoState(const uint8_t* fields) {
  staged.use_color = TakeByte(fields);
  staged.frames_drawn = TakeLong(fields);
}

// The c key cycles the colour mode through its four looks, 0 to 3.
std::string CheckVideoState() {
  if (staged.use_color > 3) return "colour mode " + std::to_string(staged.use_color);
  return "";
}

void ApplyVideoState() {
  USE_COLOR = staged.use_color;
  FRAMES_DRAWN = staged.frames_drawn;
}
