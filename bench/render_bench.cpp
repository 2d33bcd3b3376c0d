// Microseconds per frame of UpdateScreen, pacing wait taken out, on the real window surface of
// the headless display: for an empty, a typical and an all-lit video RAM, in each colour mode;
// whole, and with SDL's part (showing the surface in SDL_UpdateRect) left out, which is also
// measured on its own.
#include <SDL.h>
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <cstdlib>
#include <cstring>

#include "cabinet.h"
#include "headless.h"
#include "i8080.h"
#include "video.h"

namespace {

constexpr size_t kVideoRamBytes = 0x4000 - kVideoRamStart;

// SDL_UpdateRect, seen by the renderer: SDL's own, or nothing while only the drawing is timed.
bool show_frames = true;

enum Picture { kEmpty, kTypical, kAllLit };
const char* const kPictureNames[] = {"empty", "typical", "all_lit"};

// A game screen's worth of lit bytes: about one byte in eight, with a few bits set in each, as
// rows of sprites, a score line and a ground line make it. Fixed, so runs compare.
void Fill(Picture picture) {
  uint8_t* video = MEMORY + kVideoRamStart;
  switch (picture) {
    case kEmpty:
      std::memset(video, 0, kVideoRamBytes);
      break;
    case kAllLit:
      std::memset(video, 0xFF, kVideoRamBytes);
      break;
    case kTypical: {
      uint32_t state = 2463534242u;
      for (size_t i = 0; i < kVideoRamBytes; ++i) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        video[i] = (state % 100) < 12 ? uint8_t(state >> 8) | 0x18 : 0;
      }
      break;
    }
  }
}

void Frames(benchmark::State& state, bool show) {
  USE_COLOR = uint8_t(state.range(0));
  Picture picture = Picture(state.range(1));
  Fill(picture);
  show_frames = show;
  for (auto _ : state) UpdateScreen(MEMORY + kVideoRamStart);
  show_frames = true;
  state.SetLabel(std::string("mode_") + std::to_string(USE_COLOR) + "_" + kPictureNames[picture]);
}

void BM_UpdateScreen(benchmark::State& state) { Frames(state, true); }
BENCHMARK(BM_UpdateScreen)
    ->ArgsProduct({{0, 1, 2, 3}, {kEmpty, kTypical, kAllLit}})
    ->Unit(benchmark::kMicrosecond);

void BM_UpdateScreenDrawingOnly(benchmark::State& state) { Frames(state, false); }
BENCHMARK(BM_UpdateScreenDrawingOnly)
    ->ArgsProduct({{0, 1, 2, 3}, {kEmpty, kTypical, kAllLit}})
    ->Unit(benchmark::kMicrosecond);

void BM_SdlUpdateRectAlone(benchmark::State& state) {
  for (auto _ : state) SDL_UpdateRect(screen, 0, 0, 0, 0);
}
BENCHMARK(BM_SdlUpdateRectAlone)->Unit(benchmark::kMicrosecond);

}  // namespace

// Stands in front of SDL's own, which it calls unless only the drawing is being timed.
extern "C" void SDL_UpdateRect(SDL_Surface* surface, Sint32 x, Sint32 y, Uint32 w, Uint32 h) {
  static auto sdl = reinterpret_cast<void (*)(SDL_Surface*, Sint32, Sint32, Uint32, Uint32)>(
      dlsym(RTLD_NEXT, "SDL_UpdateRect"));
  if (show_frames) sdl(surface, x, y, w, h);
}

// The renderer's one way out; a benchmark never takes it.
int main(int argc, char** argv) {
  StartHeadlessBoard(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
