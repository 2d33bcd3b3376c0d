// The game window and the exit path every fatal error and every quit request takes.
#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "hooks.h"
#include "platform/platform.h"
#include "video.h"

SDL_Surface* screen;
bool (*CLEANUP_DECLINED)();

namespace {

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
  PrepareVideo();
  // Audio comes up here with the rest of SDL; the sound subsystem opens its device later. A
  // failure is reported with SDL's own reason: the C library's last error, after all the calls
  // SDL makes, is whatever one of them left behind, and names no cause of this one.
  if (SDL_Init(SDL_INIT_TIMER | SDL_INIT_AUDIO | SDL_INIT_VIDEO) < 0) {
    std::string reason = SDL_GetError();
    // A named video driver that does not start gets the bare "NAME not available".
    const char* driver = named_video_driver();
    if (driver && reason == std::string(driver) + " not available") {
      reason = std::string("Video driver '") + driver + "' is not available";
    }
    std::fprintf(stderr, "Unable to init SDL: %s\n", reason.c_str());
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

  screen = SDL_SetVideoMode(kScreenWidth, kScreenHeight, kScreenBitsPerPixel, SDL_SWSURFACE);
  if (!screen) {
    std::fprintf(stderr, "Could not create window!: %s\n", SDL_GetError());
    CleanUp();
  }
  EndOnLostWindow();
  std::printf("> Video display set to %dx%d at %d bits-per-pixel mode\n", screen->w, screen->h,
              screen->format->BitsPerPixel);

  SDL_WM_SetCaption("8080 Arcade Cabinet", "Cabinet");
  // The icon is optional: a missing or unreadable file leaves the window without one, silently.
  SetWindowIcon("ICON");
  SDL_ShowCursor(SDL_DISABLE);
}

void CleanUp() {
  if (CLEANUP_DECLINED && CLEANUP_DECLINED()) return;
  // The display surface belongs to SDL: this SDL ignores a free of it and releases it in
  // SDL_Quit at exit, so handing it back here first is harmless.
  SDL_FreeSurface(screen);
  EndRun(1);
}
