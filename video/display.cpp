// The game window and the exit path every fatal error and every quit request takes.
#include <SDL.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <initializer_list>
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
}  // namespace

void InitGraphics() {
  // Audio comes up here with the rest of SDL; the sound subsystem opens its device later.
  if (SDL_Init(SDL_INIT_TIMER | SDL_INIT_AUDIO | SDL_INIT_VIDEO) < 0) {
    std::perror("Unable to init SDL");
    std::exit(1);  // a failure, so not status 0
  }
  std::atexit(SDL_Quit);

  // A delay of 0 turns repeat off: a held operator key acts once, not once per repeat.
  SDL_EnableKeyRepeat(0, 30);

  screen = SDL_SetVideoMode(kScreenWidth, kScreenHeight, kScreenBitsPerPixel, SDL_SWSURFACE);
  if (!screen) {
    std::perror("Could not create window!");
    CleanUp();
  }
  std::printf("> Video display set to %dx%d at %d bits-per-pixel mode\n", screen->w, screen->h,
              screen->format->BitsPerPixel);

  SDL_WM_SetCaption("Space Invaders Emulator", "SI Emu");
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
