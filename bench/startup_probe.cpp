// Preloaded into the real program for the start-up benchmark: notes the time spent inside
// SDL's own start-up calls and, at the first frame shown, reports the time since the launcher
// started the program, then ends the process at once.
#include <SDL.h>
#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

int64_t now_ns() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

int64_t sdl_ns;          // inside SDL_Init, SDL_SetVideoMode, SDL_OpenAudio and SDL_InitSubSystem
int64_t sdl_init_at_ns;  // when SDL_Init was entered
int64_t loaded_at_ns;    // when the libraries were loaded and started, the program's own included

// Preloaded libraries start after the ones they need, SDL among them.
__attribute__((constructor)) void note_loaded() { loaded_at_ns = now_ns(); }

template <typename F>
F real(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" {

int SDL_Init(Uint32 flags) {
  static auto next = real<int (*)(Uint32)>("SDL_Init");
  int64_t t = now_ns();
  if (!sdl_init_at_ns) sdl_init_at_ns = t;
  int result = next(flags);
  sdl_ns += now_ns() - t;
  return result;
}

// The joystick subsystem starts on its own, after the window.
int SDL_InitSubSystem(Uint32 flags) {
  static auto next = real<int (*)(Uint32)>("SDL_InitSubSystem");
  int64_t t = now_ns();
  int result = next(flags);
  sdl_ns += now_ns() - t;
  return result;
}

SDL_Surface* SDL_SetVideoMode(int width, int height, int bpp, Uint32 flags) {
  static auto next = real<SDL_Surface* (*)(int, int, int, Uint32)>("SDL_SetVideoMode");
  int64_t t = now_ns();
  SDL_Surface* result = next(width, height, bpp, flags);
  sdl_ns += now_ns() - t;
  return result;
}

int SDL_OpenAudio(SDL_AudioSpec* desired, SDL_AudioSpec* obtained) {
  static auto next = real<int (*)(SDL_AudioSpec*, SDL_AudioSpec*)>("SDL_OpenAudio");
  int64_t t = now_ns();
  int result = next(desired, obtained);
  sdl_ns += now_ns() - t;
  return result;
}

void SDL_UpdateRect(SDL_Surface* surface, Sint32 x, Sint32 y, Uint32 w, Uint32 h) {
  static auto next = real<void (*)(SDL_Surface*, Sint32, Sint32, Uint32, Uint32)>("SDL_UpdateRect");
  next(surface, x, y, w, h);
  const char* start = std::getenv("CABINET_BENCH_START_NS");
  const int64_t started = start ? std::atoll(start) : 0;
  const int64_t total = now_ns() - started;
  std::fprintf(stderr,
               "first_frame_ms=%.3f sdl_start_ms=%.3f exec_to_sdl_init_ms=%.3f "
               "exec_to_loaded_ms=%.3f\n",
               total / 1e6, sdl_ns / 1e6, (sdl_init_at_ns - started) / 1e6,
               (loaded_at_ns - started) / 1e6);
  _exit(0);
}
}
