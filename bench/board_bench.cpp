// The board as a whole: a ROM set run through the real run loop, port handlers, keyboard
// polling, sound triggers and renderer, with the renderer's pacing wait taken out, for a
// fixed span of emulated time. Prints ns per emulated instruction, emulated MHz and frames
// drawn per host second.
//
// usage: bench_board SET [EMULATED_SECONDS]   (in a folder holding roms/SET and samp/)
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "cabinet.h"
#include "headless.h"
#include "i8080.h"
#include "romset/romset.h"
#include "sound.h"
#include "video.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: bench_board SET [EMULATED_SECONDS]\n");
    return 2;
  }
  const double emulated_seconds = argc > 2 ? std::atof(argv[2]) : 20.0;
  StartHeadlessBoard(argc, argv);
  if (!LoadSet(argv[1])) return 2;
  reset8080a();

  // The board's clock: 2 MHz, two half-frames of 17,066 cycles each per frame.
  constexpr double kBoardHz = 2e6;
  const uint64_t half_frames = uint64_t(emulated_seconds * kBoardHz / kHalfFrameCycles);
  uint64_t passes = 0, seen = 0;
  uint8_t last = FRAME_HALF;
  const auto start = std::chrono::steady_clock::now();
  while (seen < half_frames) {
    // Fewer passes than a half-frame can hold between two looks at FRAME_HALF.
    passes += Run8080a<FlagRules::kCabinet>(2000);
    seen += uint8_t(FRAME_HALF - last);
    last = FRAME_HALF;
  }
  const double host =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double cycles = double(seen) * kHalfFrameCycles;
  std::printf(
      "board_ns_per_instruction=%.3f board_emulated_mhz=%.1f frames_per_second=%.0f "
      "instructions=%llu\n",
      host * 1e9 / double(passes), cycles / host / 1e6, double(seen / 2) / host,
      static_cast<unsigned long long>(passes));
  return 0;
}
