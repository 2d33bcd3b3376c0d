// Microseconds per frame of UpdateScreen, pacing wait taken out, on the real window surface of
// the headless display: for an empty, a typical and an all-lit video RAM, in each colour mode.
// SDL_UpdateRect alone is measured too, as the part of each frame that is SDL's.
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>

#include "cabinet.h"
#include "i8080.h"
#include "video.h"

namespace {

constexpr size_t kVideoRamBytes = 0x4000 - kVideoRamStart;

enum Picture { kEmpty, kTypical, kAllLit };
const char* const kPictureNames[] = {"empty", "typical", "all-lit"};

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

void BM_UpdateScreen(benchmark::State& state) {
  USE_COLOR = uint8_t(state.range(0));
  Picture picture = Picture(state.range(1));
  Fill(picture);
  for (auto _ : state) UpdateScreen(MEMORY + kVideoRamStart);
  state.SetLabel(std::string("mode ") + std::to_string(USE_COLOR) + ", " + kPictureNames[picture]);
}
BENCHMARK(BM_UpdateScreen)
    ->ArgsProduct({{0, 1, 2, 3}, {kEmpty, kTypical, kAllLit}})
    ->Unit(benchmark::kMicrosecond);

void BM_SdlUpdateRectAlone(benchmark::State& state) {
  for (auto _ : state) SDL_UpdateRect(screen, 0, 0, 0, 0);
}
BENCHMARK(BM_SdlUpdateRectAlone)->Unit(benchmark::kMicrosecond);

}  // namespace

// The renderer's one way out; a benchmark never takes it.
int main(int argc, char** argv) {
  setenv("SDL_VIDEODRIVER", "dummy", 0);
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  SetGlobals(argc, argv);
  InitGraphics();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
