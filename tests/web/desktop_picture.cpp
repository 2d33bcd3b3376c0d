// The desktop's picture of a ROM set, for the web tests to hold the page's canvas against: the
// set runs on the processor core until it first reads its input port 1 (a test ROM has drawn
// its picture by then), or for FRAMES frames with nothing pressed (a game's screen some time
// after power-on), and the desktop's own renderer draws video RAM onto a 5-6-5 surface, the
// usual 16-bit window, once in each colour mode. Each picture is written to OUT/mode-N.rgb as
// 224 x 256 RGB triples, row by row from the top, with every 5- or 6-bit component widened to 8
// bits by repeating its top bits below it: the colours the page is to show.
//
// usage: desktop_picture SETS_FOLDER SET OUT_FOLDER [FRAMES]
#include <SDL.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "cabinet.h"
#include "hooks.h"
#include "i8080.h"
#include "input/input.h"
#include "romset/romset.h"
#include "sound/sound.h"
#include "video.h"

namespace {
bool stop_at_port_1 = true;
uint32_t frames_wanted;

// A run counted in frames ends at the picture that completes the count.
void stop_at_last_frame() {
  if (FRAMES_DRAWN >= frames_wanted) Stop8080a();
}
}  // namespace

// The board's ports, shift register included, with nothing pressed and nothing heard. Unless
// the run is counted in frames, the first read of port 1 ends it.
uint8_t ReadInputDevice(uint8_t port) {
  if (port != 1) return 0;
  if (stop_at_port_1) Stop8080a();
  return 0x89;  // at rest: bits 0, 3 and 7 read high
}
void PlaySound(uint8_t, uint8_t) {}

namespace {

constexpr uint64_t kMostPasses = 50'000'000;

std::vector<uint8_t> widened_picture() {
  std::vector<uint8_t> rgb;
  rgb.reserve(size_t(kScreenWidth) * kScreenHeight * 3);
  for (int y = 0; y < kScreenHeight; ++y) {
    for (int x = 0; x < kScreenWidth; ++x) {
      uint16_t pixel;
      std::memcpy(&pixel, static_cast<uint8_t*>(screen->pixels) + y * screen->pitch + 2 * x, 2);
      const unsigned r = pixel >> 11, g = pixel >> 5 & 63, b = pixel & 31;
      rgb.insert(rgb.end(),
                 {uint8_t(r << 3 | r >> 2), uint8_t(g << 2 | g >> 4), uint8_t(b << 3 | b >> 2)});
    }
  }
  return rgb;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 && argc != 5) {
    std::fprintf(stderr, "usage: desktop_picture SETS_FOLDER SET OUT_FOLDER [FRAMES]\n");
    return 2;
  }
  frames_wanted = argc == 5 ? uint32_t(std::strtoul(argv[4], nullptr, 10)) : 0;
  const std::string out = argv[3];
  if (chdir(argv[1]) != 0 || !LoadSet(argv[2])) {
    std::fprintf(stderr, "desktop_picture: no set %s in %s\n", argv[2], argv[1]);
    return 1;
  }
  if (SDL_Init(SDL_INIT_TIMER) < 0) {
    std::fprintf(stderr, "desktop_picture: %s\n", SDL_GetError());
    return 1;
  }
  screen = SDL_CreateRGBSurface(SDL_SWSURFACE, kScreenWidth, kScreenHeight, 16, 0xF800, 0x07E0,
                                0x001F, 0);
  if (!screen) {
    std::fprintf(stderr, "desktop_picture: %s\n", SDL_GetError());
    return 1;
  }

  reset8080a();
  if (frames_wanted > 0) {
    stop_at_port_1 = false;
    AFTER_FRAME = stop_at_last_frame;
    Run8080a<FlagRules::kCabinet>(kMostPasses);
    AFTER_FRAME = nullptr;
  } else if (Run8080a<FlagRules::kCabinet>(kMostPasses) == kMostPasses) {
    std::fprintf(stderr, "desktop_picture: %s never read port 1\n", argv[2]);
    return 1;
  }
  for (int mode = 0; mode < 4; ++mode) {
    USE_COLOR = uint8_t(mode);
    UpdateScreen(MEMORY + kVideoRamStart);
    const std::vector<uint8_t> rgb = widened_picture();
    const std::string path = out + "/mode-" + std::to_string(mode) + ".rgb";
    if (!std::ofstream(path, std::ios::binary)
             .write(reinterpret_cast<const char*>(rgb.data()), std::streamsize(rgb.size()))) {
      std::fprintf(stderr, "desktop_picture: cannot write %s\n", path.c_str());
      return 1;
    }
  }
  return 0;
}
