// UpdateScreen on real SDL surfaces: the rotation, the colour strips and the four colour modes,
// rows reached through the surface's own pitch, the lock, and the 16 ms pacing against a
// stand-in clock.
#include <SDL.h>
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "sdl_edges.h"
#include "video.h"

namespace {

constexpr int kWidth = 224;
constexpr int kHeight = 256;
constexpr int kVideoBytes = 224 * 32;
constexpr uint8_t kGarbage = 0xCD;  // what the surface holds before a frame is drawn
constexpr int kSpareRows = 2;       // rows past the surface's end, which nothing may touch

// A 16-bit pixel layout, with the board's three colours worked out by hand for it:
// red (255, 64, 0), white (255, 255, 255), green (64, 255, 0).
struct Layout {
  const char* label;
  int pitch;
  uint32_t rmask, gmask, bmask;
  uint16_t red, white, green;
};

// 5-6-5: red 31<<11 | 16<<5, green 8<<11 | 63<<5. 5-5-5: red 31<<10 | 8<<5, green 8<<10 | 31<<5.
constexpr Layout k565{"5-6-5", 448, 0xF800, 0x07E0, 0x001F, 0xFA00, 0xFFFF, 0x47E0};
constexpr Layout k565Wide{
    "5-6-5 with 480-byte rows", 480, 0xF800, 0x07E0, 0x001F, 0xFA00, 0xFFFF, 0x47E0};
constexpr Layout k555{"5-5-5", 448, 0x7C00, 0x03E0, 0x001F, 0x7D00, 0x7FFF, 0x23E0};

// Mode 3's backgrounds are raw pixel values, whatever the layout.
constexpr uint16_t kRedStripBackground = 0x2020;
constexpr uint16_t kGreenStripBackground = 0x0101;

// A surface over memory the test owns, with spare rows after it, set as `screen`.
class Surface {
 public:
  explicit Surface(const Layout& layout)
      : layout_(layout), memory_(size_t(layout.pitch) * (kHeight + kSpareRows), kGarbage) {
    surface_ = SDL_CreateRGBSurfaceFrom(memory_.data(), kWidth, kHeight, 16, layout.pitch,
                                        layout.rmask, layout.gmask, layout.bmask, 0);
    if (!surface_) ADD_FAILURE() << SDL_GetError();
    screen = surface_;
  }
  ~Surface() {
    screen = nullptr;
    SDL_FreeSurface(surface_);
  }

  SDL_Surface* get() { return surface_; }
  uint16_t Pixel(int x, int y) const {
    uint16_t value;
    std::memcpy(&value, &memory_[size_t(y) * layout_.pitch + 2 * x], sizeof value);
    return value;
  }
  uint8_t Byte(int y, int offset) const { return memory_[size_t(y) * layout_.pitch + offset]; }
  void Scribble(int x, int y) {
    std::memset(&memory_[size_t(y) * layout_.pitch + 2 * x], kGarbage, 2);
  }

 private:
  Layout layout_;
  std::vector<uint8_t> memory_;
  SDL_Surface* surface_;
};

// Draws one frame at once: the stand-in clock jumps well past the last frame first.
void Draw(const uint8_t* video_ram, int mode) {
  sdl_edges::clock.fake = true;
  sdl_edges::clock.now += 1000;
  USE_COLOR = uint8_t(mode);
  UpdateScreen(video_ram);
}

// The window as the monitor shows it, worked from the window's side: pixel (x, y) shows bit
// (255 - y) mod 8 of byte (255 - y) / 8 of scan line x; lit, it takes the mode's colour or its
// row's strip; dark, the mode-3 tint of its strip or black.
uint16_t Expected(const Layout& layout, const uint8_t* video_ram, int mode, int x, int y) {
  const int from_bottom = kHeight - 1 - y;
  const bool lit = video_ram[x * 32 + from_bottom / 8] >> (from_bottom % 8) & 1;
  const uint16_t strip = y < 64 ? layout.red : y < 184 ? layout.white : layout.green;
  if (lit) return mode == 0 ? layout.white : mode == 1 ? layout.green : strip;
  if (mode == 3) return y < 64 ? kRedStripBackground : y >= 184 ? kGreenStripBackground : 0;
  return 0;
}

// Video RAM with a little of everything: empty bytes, full ones and scattered bits.
std::array<uint8_t, kVideoBytes> Pattern() {
  std::array<uint8_t, kVideoBytes> ram{};
  uint32_t seed = 12345;
  for (uint8_t& byte : ram) {
    seed = seed * 1103515245 + 12345;
    const uint8_t value = uint8_t(seed >> 16);
    byte = (value & 3) == 0 ? 0 : (value & 7) == 1 ? 0xFF : value;
  }
  return ram;
}

// ---- The whole picture ----

struct FrameCase {
  const Layout* layout;
  int mode;
};

void PrintTo(const FrameCase& c, std::ostream* os) {
  *os << c.layout->label << ", mode " << c.mode;
}

class WholeFrame : public testing::TestWithParam<FrameCase> {};

TEST_P(WholeFrame, EveryPixelAndEveryRowEnd) {
  const Layout& layout = *GetParam().layout;
  const int mode = GetParam().mode;
  Surface surface(layout);
  const auto ram = Pattern();
  Draw(ram.data(), mode);

  int wrong = 0;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const uint16_t want = Expected(layout, ram.data(), mode, x, y);
      if (surface.Pixel(x, y) != want && ++wrong <= 5) {
        ADD_FAILURE() << "pixel (" << x << ", " << y << ") is 0x" << std::hex << surface.Pixel(x, y)
                      << ", not 0x" << want;
      }
    }
    // The bytes past a row's last pixel go with the row: cleared, or tinted in mode 3.
    const uint8_t fill = mode != 3 ? 0 : y < 64 ? 0x20 : y >= 184 ? 0x01 : 0;
    for (int offset = 2 * kWidth; offset < layout.pitch; ++offset) {
      if (surface.Byte(y, offset) != fill && ++wrong <= 5) {
        ADD_FAILURE() << "row " << y << " byte " << offset << " past the pixels is "
                      << int(surface.Byte(y, offset));
      }
    }
  }
  for (int y = kHeight; y < kHeight + kSpareRows; ++y) {
    for (int offset = 0; offset < layout.pitch; ++offset) {
      if (surface.Byte(y, offset) != kGarbage && ++wrong <= 5) {
        ADD_FAILURE() << "wrote past the surface, row " << y << " byte " << offset;
      }
    }
  }
  EXPECT_EQ(wrong, 0);
}

std::string FrameName(const testing::TestParamInfo<FrameCase>& info) {
  std::string name = info.param.layout->label;
  for (char& c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return name + "_mode" + std::to_string(info.param.mode);
}

// Mode 7 is no mode of its own: anything above 3 draws as 2.
INSTANTIATE_TEST_SUITE_P(Layouts, WholeFrame,
                         testing::Values(FrameCase{&k565, 0}, FrameCase{&k565, 1},
                                         FrameCase{&k565, 2}, FrameCase{&k565, 3},
                                         FrameCase{&k565, 7}, FrameCase{&k565Wide, 0},
                                         FrameCase{&k565Wide, 2}, FrameCase{&k565Wide, 3},
                                         FrameCase{&k555, 1}, FrameCase{&k555, 2},
                                         FrameCase{&k555, 3}),
                         FrameName);

// ---- Single bits, placed by hand ----

struct Spot {
  const char* label;
  int offset;  // from the start of video RAM
  uint8_t value;
  int mode;
  int x, y;     // one of the pixels it lights
  char colour;  // 'r', 'w' or 'g'
};

constexpr Spot kSpots[] = {
    {"0x2400 bit 0 is the bottom-left pixel, green in mode 2", 0, 0x01, 2, 0, 255, 'g'},
    {"0x2400 bit 0 is green in mode 1", 0, 0x01, 1, 0, 255, 'g'},
    {"0x2400 bit 0 is white in mode 0", 0, 0x01, 0, 0, 255, 'w'},
    {"0x2400 bit 0 is green on the tint in mode 3", 0, 0x01, 3, 0, 255, 'g'},
    {"0x2400 bit 7 is eight rows up", 0, 0x80, 2, 0, 248, 'g'},
    {"0x2401 bit 0 is the next row up", 1, 0x01, 2, 0, 247, 'g'},
    {"0x2420 bit 0 is the next column", 32, 0x01, 2, 1, 255, 'g'},
    {"0x3FFF bit 7 is the top-right pixel, red in mode 2", 7167, 0x80, 2, 223, 0, 'r'},
    {"0x3FFF bit 7 is red in mode 3", 7167, 0x80, 3, 223, 0, 'r'},
    {"0x3FFF bit 7 is green in mode 1", 7167, 0x80, 1, 223, 0, 'g'},
    {"byte 8 bit 7 is row 184, the green strip's top", 8, 0x80, 2, 0, 184, 'g'},
    {"byte 9 bit 0 is row 183, the white strip's bottom", 9, 0x01, 2, 0, 183, 'w'},
    {"byte 23 bit 7 is row 64, the white strip's top", 23, 0x80, 2, 0, 64, 'w'},
    {"byte 24 bit 0 is row 63, the red strip's bottom", 24, 0x01, 2, 0, 63, 'r'},
};

TEST(Spots, EachBitLightsItsOwnPixelOnly) {
  Surface surface(k565);
  for (const Spot& spot : kSpots) {
    std::array<uint8_t, kVideoBytes> ram{};
    ram[spot.offset] = spot.value;
    Draw(ram.data(), spot.mode);
    const uint16_t want = spot.colour == 'r'   ? k565.red
                          : spot.colour == 'w' ? k565.white
                                               : k565.green;
    EXPECT_EQ(surface.Pixel(spot.x, spot.y), want) << spot.label;
    int lit = 0;
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        const uint16_t p = surface.Pixel(x, y);
        lit += p != 0 && p != kRedStripBackground && p != kGreenStripBackground;
      }
    }
    EXPECT_EQ(lit, std::popcount(spot.value)) << spot.label;
  }
}

TEST(Spots, AFullByteFillsEightRowsOfItsStrip) {
  Surface surface(k565);
  std::array<uint8_t, kVideoBytes> ram{};
  ram[5 * 32 + 23] = 0xFF;  // scan line 5, byte 23: rows 64-71, white
  ram[6 * 32 + 24] = 0xFF;  // scan line 6, byte 24: rows 56-63, red
  Draw(ram.data(), 3);
  for (int y = 64; y <= 71; ++y) EXPECT_EQ(surface.Pixel(5, y), k565.white) << "row " << y;
  EXPECT_EQ(surface.Pixel(5, 63), kRedStripBackground);
  EXPECT_EQ(surface.Pixel(5, 72), 0);
  for (int y = 56; y <= 63; ++y) EXPECT_EQ(surface.Pixel(6, y), k565.red) << "row " << y;
  EXPECT_EQ(surface.Pixel(6, 55), kRedStripBackground);
  EXPECT_EQ(surface.Pixel(6, 64), 0);
}

TEST(Spots, EmptyVideoRamIsBlackOrTheModeThreeTints) {
  Surface surface(k565);
  std::array<uint8_t, kVideoBytes> ram{};
  for (int mode : {0, 1, 2, 3}) {
    Draw(ram.data(), mode);
    for (int y : {0, 63, 64, 183, 184, 255}) {
      const uint16_t want = mode == 3 && y < 64     ? kRedStripBackground
                            : mode == 3 && y >= 184 ? kGreenStripBackground
                                                    : 0;
      EXPECT_EQ(surface.Pixel(100, y), want) << "mode " << mode << " row " << y;
    }
  }
}

// ---- The lock ----

TEST(Lock, ASurfaceThatMustBeLockedIsLockedAroundTheDrawing) {
  Surface surface(k565);
  surface.get()->flags |= SDL_HWSURFACE;  // makes SDL_MUSTLOCK true
  sdl_edges::lock = {};
  std::array<uint8_t, kVideoBytes> ram{};
  ram[0] = 0x01;
  Draw(ram.data(), 2);
  surface.get()->flags &= ~Uint32(SDL_HWSURFACE);
  EXPECT_EQ(sdl_edges::lock.locks, 1);
  EXPECT_EQ(sdl_edges::lock.unlocks, 1);
  EXPECT_EQ(surface.Pixel(0, 255), k565.green);
}

void DrawWithAFailingLock() {
  Surface surface(k565);
  surface.get()->flags |= SDL_HWSURFACE;
  sdl_edges::lock.fail = true;
  std::array<uint8_t, kVideoBytes> ram{};
  Draw(ram.data(), 2);
}

TEST(LockDeathTest, AFailedLockEndsTheProcessWithStatusOne) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh test program, not a bare fork
  EXPECT_EXIT(DrawWithAFailingLock(), testing::ExitedWithCode(1),
              "^Failed to lock surface when surface needed to be locked\\.\n: [^\n]+\n$");
}

// ---- Pacing ----

struct Pace {
  const char* label;
  uint32_t last_release;  // the clock reading at which the previous frame went out
  uint32_t called_at;     // the reading when the next call begins
  int readings;           // readings the call takes: it goes out at the last one
};

constexpr Pace kPaces[] = {
    {"a frame long overdue goes out at once", 1000, 2000, 1},
    {"16 ms after the last frame goes out at once", 1000, 1016, 1},
    {"15 ms after waits one millisecond more", 1000, 1015, 2},
    {"5 ms after waits until 16 ms, 11 ms more", 1000, 1005, 12},
    {"the same millisecond waits the whole 16 ms", 1000, 1000, 17},
    {"the wait runs across the clock's wrap", 0xFFFFFFF8u, 0xFFFFFFFDu, 12},
    {"16 ms across the wrap goes out at once", 0xFFFFFFF8u, 0x00000008u, 1},
};

TEST(Pacing, WaitsSixteenMillisecondsFromTheLastFrame) {
  Surface surface(k565);
  std::array<uint8_t, kVideoBytes> ram{};
  ram[0] = 0x01;
  sdl_edges::FakeClock& clock = sdl_edges::clock;
  clock.fake = true;
  USE_COLOR = 2;
  for (const Pace& pace : kPaces) {
    // Release a frame exactly at last_release: one frame far away from it first, so the
    // next goes out at its first reading.
    clock.now = pace.last_release + 0x80000000u;
    UpdateScreen(ram.data());
    clock.now = pace.last_release;
    clock.reads = 0;
    UpdateScreen(ram.data());
    ASSERT_EQ(clock.reads, 1) << pace.label;

    clock.now = pace.called_at;
    clock.reads = 0;
    surface.Scribble(0, 255);
    UpdateScreen(ram.data());
    EXPECT_EQ(clock.reads, pace.readings) << pace.label;
    EXPECT_EQ(surface.Pixel(0, 255), k565.green) << pace.label << ": no frame drawn";

    // The frame's own release reading is the new mark: 15 ms after it is still too soon.
    const uint32_t released = pace.called_at + uint32_t(pace.readings) - 1;
    clock.now = released + 15;
    clock.reads = 0;
    UpdateScreen(ram.data());
    EXPECT_EQ(clock.reads, 2) << pace.label << ": the stamp is not the release reading";
  }
}

}  // namespace
