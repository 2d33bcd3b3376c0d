// The frame renderer: the board's 1-bit video RAM drawn into the window, turned upright, once a
// frame, after the platform's wait that holds the whole emulation to real time.
//
// Video RAM is 224 scan lines of 32 bytes. The monitor is mounted a quarter turn round, so scan
// line j is window column j, and bit b of byte k is window row 255 - (8k + b): a line's first
// bit is at the bottom of the window.
#include <SDL.h>

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>

#include "fields.h"
#include "hooks.h"
#include "platform/platform.h"
#include "video.h"

namespace {

constexpr int kScanLines = kScreenWidth;       // one per window column
constexpr int kLineBytes = kScreenHeight / 8;  // 32 bytes of 8 rows each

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

// The colours of a picture in pixels of the surface's size. A 16-bit window, the desktop's
// usual one, takes SDL's mapping of each colour for it. A 32-bit surface, such as a browser's
// canvas always is, shows the very colours that a 5-6-5 window shows: each colour is taken to
// 5-6-5 as SDL maps it there (the low bits dropped), and each component is widened back to 8
// bits by repeating its top bits below it. So red (255, 64, 0) shows as (255, 65, 0), and mode
// 3's raw 0x2020 as (33, 4, 0).
uint32_t widened(SDL_PixelFormat* format, uint16_t desktop_pixel) {
  const unsigned r = desktop_pixel >> 11, g = desktop_pixel >> 5 & 63, b = desktop_pixel & 31;
  return SDL_MapRGB(format, uint8_t(r << 3 | r >> 2), uint8_t(g << 2 | g >> 4),
                    uint8_t(b << 3 | b >> 2));
}

template <typename Pixel>
Pixel screen_colour(SDL_PixelFormat* format, uint8_t r, uint8_t g, uint8_t b) {
  if constexpr (sizeof(Pixel) == 2) {
    return Pixel(SDL_MapRGB(format, r, g, b));
  } else {
    return widened(format, uint16_t((r >> 3) << 11 | (g >> 2) << 5 | b >> 3));
  }
}

// Mode 3's tints: a 16-bit window's rows are filled byte by byte with the raw background byte;
// a 32-bit surface's with the pixel that fill makes (both bytes alike), widened.
template <typename Pixel>
void fill_tint(uint8_t* rows, size_t bytes, uint8_t raw_byte) {
  if constexpr (sizeof(Pixel) == 2) {
    std::memset(rows, raw_byte, bytes);
  } else {
    const Pixel tint = widened(screen->format, uint16_t(raw_byte << 8 | raw_byte));
    std::fill_n(reinterpret_cast<Pixel*>(rows), bytes / sizeof tint, tint);
  }
}

template <typename Pixel>
inline void put_pixel(uint8_t* at, Pixel colour) {
  std::memcpy(at, &colour, sizeof colour);
}

// One frame: paced, then drawn in pixels of the surface's size, then shown.
template <typename Pixel>
void show_frame(const uint8_t* video_ram) {
  SDL_PixelFormat* const format = screen->format;
  const Pixel red = screen_colour<Pixel>(format, 255, 64, 0);
  const Pixel white = screen_colour<Pixel>(format, 255, 255, 255);
  const Pixel green = screen_colour<Pixel>(format, 64, 255, 0);

  PaceFrame();

  if (SDL_MUSTLOCK(screen) && SDL_LockSurface(screen) == -1) {
    std::perror("Failed to lock surface when surface needed to be locked.\n");
    CleanUp();
  }
  uint8_t* const pixels = static_cast<uint8_t*>(screen->pixels);
  const size_t pitch = size_t(screen->pitch);  // rows may be wider than their 224 pixels

  // Background, whole rows at a time (the bytes past each row's last pixel included).
  if (USE_COLOR == 3) {
    fill_tint<Pixel>(pixels, pitch * kRedBandRows, kRedBackgroundByte);
    std::memset(pixels + pitch * kRedBandRows, 0, pitch * (kGreenBandFirstRow - kRedBandRows));
    fill_tint<Pixel>(pixels + pitch * kGreenBandFirstRow, pitch * kGreenBandRows,
                     kGreenBackgroundByte);
  } else {
    std::memset(pixels, 0, pitch * kScreenHeight);
  }

  // The colour of each byte of a scan line, from its strip.
  const Pixel single = USE_COLOR == 0 ? screen_colour<Pixel>(format, 255, 255, 255)
                                      : screen_colour<Pixel>(format, 64, 255, 0);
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
  PresentFrame(screen);
}

}  // namespace

uint32_t FRAMES_DRAWN;
void (*AFTER_FRAME)();

void UpdateScreen(const uint8_t* video_ram) {
  if (screen->format->BytesPerPixel == 4) {
    show_frame<uint32_t>(video_ram);
  } else {
    show_frame<uint16_t>(video_ram);
  }
  ++FRAMES_DRAWN;
  if (AFTER_FRAME) AFTER_FRAME();
}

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
