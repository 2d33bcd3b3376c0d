// The libretro core as a front end drives it (the tests' small dlopen front end): retro_run per
// frame of hornets' attract mode and game, retro_serialize and retro_unserialize each (a front
// end's rewind calls one of them every frame), and the frames a second with no pacing at all.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "front_end.h"

namespace {

using front_end::front;

// The core loaded with no content and run past its title, into the demo.
void Start() {
  static bool open = false;
  if (open) return;
  std::string error;
  if (!front_end::Open(CORE_LIBRARY, error) || !front_end::LoadGame("")) {
    std::fprintf(stderr, "cannot load the core: %s\n", error.c_str());
    std::exit(1);
  }
  open = true;
  for (int i = 0; i < 600; ++i) front_end::RunFrame();
}

void BM_RetroRun(benchmark::State& state) {
  Start();
  for (auto _ : state) {
    front_end::RunFrame();
    front.sound.clear();
    front.frame_sound.clear();
  }
  state.counters["frames_per_second"] =
      benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_RetroSerialize(benchmark::State& state) {
  Start();
  std::string bytes;
  for (auto _ : state) {
    bytes = front_end::Serialize();
    benchmark::DoNotOptimize(bytes.data());
  }
  state.counters["bytes"] = double(bytes.size());
}

void BM_RetroUnserialize(benchmark::State& state) {
  Start();
  const std::string bytes = front_end::Serialize();
  for (auto _ : state) {
    if (!front_end::Unserialize(bytes)) state.SkipWithError("refused");
  }
}

BENCHMARK(BM_RetroRun)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RetroSerialize)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RetroUnserialize)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
