// Link-time stand-ins for SDL_GetTicks, SDL_LockSurface and SDL_UnlockSurface: the program's
// own calls reach these, which reach SDL's through the dynamic linker.
#include "sdl_edges.h"

#include <SDL.h>
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

namespace sdl_edges {
FakeClock clock;
Lock lock;
}  // namespace sdl_edges

namespace {

template <typename Function>
Function* Real(const char* name) {
  void* symbol = dlsym(RTLD_NEXT, name);
  if (!symbol) {
    std::fprintf(stderr, "no %s in SDL\n", name);
    std::abort();
  }
  return reinterpret_cast<Function*>(symbol);
}

// A pacing loop that never sees the time it waits for would spin forever; stop it instead.
constexpr int kMostReadingsPerTest = 100000;

}  // namespace

Uint32 SDL_GetTicks(void) {
  static auto* real = Real<Uint32()>("SDL_GetTicks");
  sdl_edges::FakeClock& clock = sdl_edges::clock;
  if (!clock.fake) return real();
  if (++clock.reads > kMostReadingsPerTest) {
    std::fprintf(stderr, "the clock was read %d times without the frame going out\n", clock.reads);
    std::abort();
  }
  return clock.now++;
}

int SDL_LockSurface(SDL_Surface* surface) {
  static auto* real = Real<int(SDL_Surface*)>("SDL_LockSurface");
  ++sdl_edges::lock.locks;
  if (sdl_edges::lock.fail) return -1;
  return real(surface);
}

void SDL_UnlockSurface(SDL_Surface* surface) {
  static auto* real = Real<void(SDL_Surface*)>("SDL_UnlockSurface");
  ++sdl_edges::lock.unlocks;
  real(surface);
}
