// The frame renderer: the board's 1-bit video RAM drawn into the window, turned upright, once a
// frame; and the wait that holds the whole emulation to real time.
//
// Video RAM is 224 scan lines of 32 bytes. The monitor is mounted a quarter turn round, so scan
// line j is window column j, and bit b of byte k is window row 255 - (8k + b): a line's first
// bit is at the bottom of the window.
#include <SDL.h>

#include <bit>
#include <cstdio>
#include <cstring>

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

// SDL_GetTicks at which the last frame was released.
uint32_t frame_stamp;

inline void put_pixel(uint8_t* at, uint16_t colour) { std::memcpy(at, &colour, sizeof colour); }

}  // namespace

uint32_t FRAMES_DRAWN;
void (*AFTER_FRAME)();
volatile sig_atomic_t BREAK_REQUESTED;

void UpdateScreen(const uint8_t* video_ram) {
  SDL_PixelFormat* const format = screen->format;
  const uint16_t red = uint16_t(SDL_MapRGB(format, 255, 64, 0));
  const uint16_t white = uint16_t(SDL_MapRGB(format, 255, 255, 255));
  const uint16_t green = uint16_t(SDL_MapRGB(format, 64, 255, 0));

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

  if (SDL_MUSTLOCK(screen) && SDL_LockSurface(screen) == -1) {
    std::perror("Failed to lock surface when surface needed to be locked.\n");
    CleanUp();
  }
  uint8_t* const pixels = static_cast<uint8_t*>(screen->pixels);
  const size_t pitch = size_t(screen->pitch);  // rows may be wider than their 224 pixels

  // Background, whole rows at a time (the bytes past each row's last pixel included).
  if (USE_COLOR == 3) {
    std::memset(pixels, kRedBackgroundByte, pitch * kRedBandRows);
    std::memset(pixels + pitch * kRedBandRows, 0, pitch * (kGreenBandFirstRow - kRedBandRows));
    std::memset(pixels + pitch * kGreenBandFirstRow, kGreenBackgroundByte, pitch * kGreenBandRows);
  } else {
    std::memset(pixels, 0, pitch * kScreenHeight);
  }

  // The colour of each byte of a scan line, from its strip.
  const uint16_t single = USE_COLOR == 0 ? uint16_t(SDL_MapRGB(format, 255, 255, 255))
                                         : uint16_t(SDL_MapRGB(format, 64, 255, 0));
  uint16_t byte_colour[kLineBytes];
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
    uint8_t* const column = pixels + 2 * x;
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
