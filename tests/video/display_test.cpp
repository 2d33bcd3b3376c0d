// InitGraphics on SDL's dummy display: the mode it reports, the window's names, the hidden
// cursor and keyboard repeat, and a frame drawn into the window's own surface.
#include <SDL.h>
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>

#include "sdl_edges.h"
#include "video.h"

namespace {

TEST(InitGraphics, OpensTheWindowTheBoardDrawsInto) {
  testing::internal::CaptureStdout();
  InitGraphics();
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "> Video display set to 224x256 at 16 bits-per-pixel mode\n");
  ASSERT_NE(screen, nullptr);
  EXPECT_EQ(screen, SDL_GetVideoSurface());
  EXPECT_EQ(screen->w, 224);
  EXPECT_EQ(screen->h, 256);
  EXPECT_EQ(screen->format->BitsPerPixel, 16);
  EXPECT_EQ(screen->flags & SDL_FULLSCREEN, 0u);

  char* title = nullptr;
  char* icon_title = nullptr;
  SDL_WM_GetCaption(&title, &icon_title);
  EXPECT_STREQ(title, "8080 Arcade Cabinet");
  EXPECT_STREQ(icon_title, "Cabinet");
  EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_DISABLE);
  int delay = -1, interval = -1;
  SDL_GetKeyRepeat(&delay, &interval);
  EXPECT_EQ(delay, 0) << "a held key must give one key-down event";

  // The bottom-left pixel of the picture, in the window's own format and pitch.
  std::array<uint8_t, 224 * 32> ram{};
  ram[0] = 0x01;
  sdl_edges::clock.fake = true;
  sdl_edges::clock.now = 1000000;
  USE_COLOR = 2;
  UpdateScreen(ram.data());
  uint16_t pixel;
  std::memcpy(&pixel, static_cast<uint8_t*>(screen->pixels) + 255 * screen->pitch, 2);
  EXPECT_EQ(pixel, SDL_MapRGB(screen->format, 64, 255, 0));
}

}  // namespace
