// The frame renderer: the board's 1-bit video RAM drawn into the window, turned upright, once a
// frame, after the platform's wait that holds the whole emulation to real time.
//
// Video RAM is 224 scan lines of 32 bytes. The monitor is mounted a quarter turn round, so scan
// line j is window column j, and bit b of byte k is window row 255 - (8k + b): a line's first
// bit is at the bottom of the window.
#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>

#include "fields.h"
#include "hooks.h"
#include "host.h"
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

// Mode 3's tints: the rows filled with the background's pixel (on a 16-bit window, both its
// bytes the raw background byte).
template <typename Pixel>
void fill_tint(uint8_t* rows, size_t bytes, uint32_t tint) {
  std::fill_n(reinterpret_cast<Pixel*>(rows), bytes / sizeof(Pixel), Pixel(tint));
}

template <typename Pixel>
inline void put_pixel(uint8_t* at, Pixel colour) {
  std::memcpy(at, &colour, sizeof colour);
}

// One frame, drawn in pixels of the frame's size.
template <typename Pixel>
void draw_frame(const FramePixels& frame, const uint8_t* video_ram) {
  const Pixel red = Pixel(frame.red), white = Pixel(frame.white), green = Pixel(frame.green);
  uint8_t* const pixels = frame.pixels;
  const size_t pitch = frame.pitch;  // rows may be wider than their 224 pixels

  // Background, whole rows at a time (the bytes past each row's last pixel included).
  if (USE_COLOR == 3) {
    fill_tint<Pixel>(pixels, pitch * kRedBandRows, frame.red_tint);
    std::memset(pixels + pitch * kRedBandRows, 0, pitch * (kGreenBandFirstRow - kRedBandRows));
    fill_tint<Pixel>(pixels + pitch * kGreenBandFirstRow, pitch * kGreenBandRows, frame.green_tint);
  } else {
    std::memset(pixels, 0, pitch * kScreenHeight);
  }

  // The colour of each byte of a scan line, from its strip.
  const Pixel single = Pixel(frame.single);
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
}

}  // namespace

uint32_t FRAMES_DRAWN;
void (*AFTER_FRAME)();

void UpdateScreen(const uint8_t* video_ram) {
  const FramePixels frame = BeginFrame();  // paced: the wait that holds the board to real time
  if (frame.bytes_per_pixel == 4) {
    draw_frame<uint32_t>(frame, video_ram);
  } else {
    draw_frame<uint16_t>(frame, video_ram);
  }
  EndFrame();
  ++FRAMES_DRAWN;
  if (AFTER_FRAME) AFTER_FRAME();
}

void PowerOnRenderer() { FRAMES_DRAWN = 0; }

// ---- The video section of a saved board ----

// The c key cycles the colour mode through its four looks, 0 to 3.
const StateField kVideoFields[] = {Saved(USE_COLOR, 3, "colour mode", Shown::kDecimal),
                                   Saved(FRAMES_DRAWN)};
const StateOwner kVideoState = {kVideoFields, std::size(kVideoFields)};
