// screen_size: prints the size of the screen SDL would open a window on, as WIDTHxHEIGHT, for
// scripts/play where the X tools cannot tell (a Wayland session without X, say). Prints
// nothing and exits with status 1 when there is no screen: SDL's stand-in drivers, which it
// falls back on without a display, have none.
#include <SDL.h>

#include <cstdio>
#include <cstring>

int main() {
  if (SDL_Init(SDL_INIT_VIDEO) < 0) return 1;
  char driver[32] = "";
  SDL_VideoDriverName(driver, sizeof driver);
  // Before any window is opened, the current mode is the desktop's.
  const SDL_VideoInfo* info = SDL_GetVideoInfo();
  const bool known = std::strcmp(driver, "offscreen") != 0 && std::strcmp(driver, "dummy") != 0 &&
                     info && info->current_w > 0 && info->current_h > 0;
  if (known) std::printf("%dx%d\n", info->current_w, info->current_h);
  SDL_Quit();
  return known ? 0 : 1;
}
