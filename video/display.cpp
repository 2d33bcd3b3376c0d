// The game window and the exit path every fatal error and every quit request takes.
#include <SDL.h>

#include <cerrno>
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
