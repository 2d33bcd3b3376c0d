// The game window and the exit path every fatal error and every quit request takes.
#include <SDL.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#ifdef __EMSCRIPTEN__
#include <emscripten.h>
#endif

#include "video.h"

SDL_Surface* screen;
bool (*CLEANUP_DECLINED)();

#ifdef __EMSCRIPTEN__
// The page's own hook (web/library.js): this run has ended with `status`.
extern "C" void cabinet_page_stopped(int status);

// The end of a run in a browser tab, also asked for by the page when it replaces a run. Nothing
// of SDL's own shutdown runs there, and the tab lives on, so this run must go quiet by itself:
// its sound device closed, its frame loop cancelled (the loop would otherwise go on drawing
// into a freed surface). Then the page is told; it starts every run as a fresh instance.
extern "C" EMSCRIPTEN_KEEPALIVE void cabinet_end(int status) {
  SDL_CloseAudio();
  emscripten_cancel_main_loop();
  cabinet_page_stopped(status);
}
#endif

namespace {
// The window icon's surface, kept for the life of the process like the window itself. Nothing
// reads it again, so it is marked used: the compiler must keep it, and the pointer in it, which
// is what shows the surface is still owned.
[[gnu::used]] SDL_Surface* icon;

// A ROM in a closed loop (DI; JMP $) never calls out of the processor, so nothing that waits
// for the run loop could see a flag: the handler itself ends the process, as only _exit may
// from a signal handler.
void end_at_once(int) { _exit(1); }

// An SDL failure, with the C library's last error as its reason, as these messages have always
// given it. Where that error is none at all (it would read "Success"), SDL's own reason is given.
void report_sdl_failure(const char* what, const char* sdl_reason) {
  const int reason = errno;
  if (reason != 0) {
    std::fprintf(stderr, "%s: %s\n", what, std::strerror(reason));
  } else {
    std::fprintf(stderr, "%s: %s\n", what, sdl_reason);
  }
}

// The video driver named in SDL_VIDEODRIVER, or nothing when SDL chooses.
const char* named_video_driver() {
  const char* name = std::getenv("SDL_VIDEODRIVER");
  return name && *name ? name : nullptr;
}

// SDL falls back to a driver with no display behind it when it finds none (no DISPLAY, or a
// DISPLAY whose server is not there): the game would run unseen and deaf to every key.
bool fell_back_to_no_display() {
  if (named_video_driver()) return false;  // asked for, so honoured
  char name[32] = "";
  SDL_VideoDriverName(name, sizeof name);
  return std::strcmp(name, "offscreen") == 0 || std::strcmp(name, "dummy") == 0;
}

}  // namespace

void InitGraphics() {
  // Audio comes up here with the rest of SDL; the sound subsystem opens its device later.
  errno = 0;
  if (SDL_Init(SDL_INIT_TIMER | SDL_INIT_AUDIO | SDL_INIT_VIDEO) < 0) {
    // SDL gives every named driver that does not start the same reason, "NAME not available".
    std::string reason = SDL_GetError();
    if (const char* driver = named_video_driver()) {
      reason = std::string("Video driver '") + driver + "' is not available";
    }
    report_sdl_failure("Unable to init SDL", reason.c_str());
    std::exit(1);  // a failure, so not status 0
  }
  if (fell_back_to_no_display()) {
    std::fprintf(stderr, "Unable to init SDL: No display found\n");
    SDL_Quit();
    std::exit(1);
  }
  std::atexit(SDL_Quit);

  // A delay of 0 turns repeat off: a held operator key acts once, not once per repeat.
  SDL_EnableKeyRepeat(0, 30);

  errno = 0;
  screen = SDL_SetVideoMode(kScreenWidth, kScreenHeight, kScreenBitsPerPixel, SDL_SWSURFACE);
  if (!screen) {
    report_sdl_failure("Could not create window!", SDL_GetError());
    CleanUp();
  }
  std::printf("> Video display set to %dx%d at %d bits-per-pixel mode\n", screen->w, screen->h,
              screen->format->BitsPerPixel);

  SDL_WM_SetCaption("8080 Arcade Cabinet", "Cabinet");
  // The icon is optional: a missing or unreadable file leaves the window without one, silently.
  // A browser tab has no window icon for SDL to set: the page shows the game's icon itself.
#ifndef __EMSCRIPTEN__
  icon = SDL_LoadBMP_RW(SDL_RWFromFile("ICON", "rb"), 1);
  SDL_WM_SetIcon(icon, nullptr);
#endif
  SDL_ShowCursor(SDL_DISABLE);
}

void EndOnSignals() {
  struct sigaction action {};
  action.sa_handler = end_at_once;
  sigemptyset(&action.sa_mask);
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
}

void CleanUp() {
  if (CLEANUP_DECLINED && CLEANUP_DECLINED()) return;
#ifdef __EMSCRIPTEN__
  cabinet_end(1);
#endif
  // The display surface belongs to SDL: this SDL ignores a free of it and releases it in
  // SDL_Quit at exit, so handing it back here first is harmless.
  SDL_FreeSurface(screen);
  std::exit(1);  // in a browser, this unwinds the run's call stack: nothing of it goes on
}
