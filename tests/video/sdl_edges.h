// The edges of SDL that the renderer tests take over: the millisecond clock and the surface
// lock. Each passes through to SDL unless a test switches it.
#pragma once

#include <cstdint>

namespace sdl_edges {

// The clock: when `fake` is set, each reading returns `now` and then moves it on by 1 ms.
struct FakeClock {
  bool fake = false;
  uint32_t now = 0;
  int reads = 0;  // readings since the test last cleared it
};
extern FakeClock clock;

// The lock: calls are counted; when `fail` is set, a lock fails without reaching SDL.
struct Lock {
  bool fail = false;
  int locks = 0;
  int unlocks = 0;
};
extern Lock lock;

}  // namespace sdl_edges
