// The game window over SDL, for the desktop and the browser: the frames drawn into its surface,
// its keys and the pad beside them, and the exit path every fatal error and every quit request
// takes.
#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>

#include "hooks.h"
#include "host.h"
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

// ---- A frame ----

namespace {

// The colours of a picture in pixels of the surface's size. A 16-bit window, the desktop's
// usual one, takes SDL's mapping of each colour for it. A 32-bit surface, such as a browser's
// canvas always is, shows the very colours that a 5-6-5 window shows: each colour is taken to
// 5-6-5 as SDL maps it there (the low bits dropped), and each component is widened back to 8
// bits by repeating its top bits below it. So red (255, 64, 0) shows as (255, 65, 0), and mode
// 3's raw 0x2020 as (33, 4, 0).
uint32_t widened(uint16_t desktop_pixel) {
  const unsigned r = desktop_pixel >> 11, g = desktop_pixel >> 5 & 63, b = desktop_pixel & 31;
  return SDL_MapRGB(screen->format, uint8_t(r << 3 | r >> 2), uint8_t(g << 2 | g >> 4),
                    uint8_t(b << 3 | b >> 2));
}

uint32_t screen_colour(uint8_t r, uint8_t g, uint8_t b) {
  if (screen->format->BytesPerPixel != 4) return SDL_MapRGB(screen->format, r, g, b);
  return widened(uint16_t((r >> 3) << 11 | (g >> 2) << 5 | b >> 3));
}

// Mode 3's tints: a 16-bit window's rows take the raw background byte in both bytes of each
// pixel; a 32-bit surface's the pixel that makes, widened. Other modes show no tint.
uint32_t tint(uint8_t raw_byte) {
  const uint16_t raw = uint16_t(raw_byte << 8 | raw_byte);
  return screen->format->BytesPerPixel == 4 && USE_COLOR == 3 ? widened(raw) : raw;
}

}  // namespace

FramePixels BeginFrame() {
  FramePixels frame{};
  frame.red = screen_colour(255, 64, 0);
  frame.white = screen_colour(255, 255, 255);
  frame.green = screen_colour(64, 255, 0);

  PaceFrame();

  if (SDL_MUSTLOCK(screen) && SDL_LockSurface(screen) == -1) {
    std::perror("Failed to lock surface when surface needed to be locked.\n");
    CleanUp();
  }
  frame.pixels = static_cast<uint8_t*>(screen->pixels);
  frame.pitch = size_t(screen->pitch);
  frame.bytes_per_pixel = screen->format->BytesPerPixel == 4 ? 4 : 2;
  frame.red_tint = tint(kRedBackgroundByte);
  frame.green_tint = tint(kGreenBackgroundByte);
  frame.single = USE_COLOR == 0 ? screen_colour(255, 255, 255) : screen_colour(64, 255, 0);
  return frame;
}

void EndFrame() {
  if (SDL_MUSTLOCK(screen)) SDL_UnlockSurface(screen);
  PresentFrame(screen);
}

// ---- The keyboard ----

namespace {

// SDL's key-state array, indexed by key symbol: nonzero while the key is down. SDL updates it
// as it takes in events, so it is read afresh at every look.
const Uint8* key_state;

// The key of each BoardKey bit, in the bits' order.
constexpr SDLKey kBoardKeys[] = {
    SDLK_3,     SDLK_1,      SDLK_2,           SDLK_SPACE,        SDLK_LEFT,
    SDLK_RIGHT, SDLK_PAGEUP, SDLK_LEFTBRACKET, SDLK_RIGHTBRACKET, SDLK_BACKSLASH,
    SDLK_c,     SDLK_f,      SDLK_r,           SDLK_ESCAPE,
};

}  // namespace

void PumpKeys() {
  SDL_PumpEvents();
  key_state = KeyboardState();
}

uint32_t HeldKeys() {
  uint32_t keys = 0;
  for (size_t bit = 0; bit < std::size(kBoardKeys); ++bit) {
    if (key_state[kBoardKeys[bit]]) keys |= 1u << bit;
  }
  return keys;
}

KeyEvent NextKeyEvent() {
  SDL_Event event;
  if (!SDL_PollEvent(&event)) return KeyEvent::kNone;
  if (event.type == SDL_KEYDOWN) return KeyEvent::kKeyDown;
  if (event.type == SDL_QUIT) return KeyEvent::kQuit;
  return KeyEvent::kOther;
}

bool SwitchFullScreen() { return ToggleFullScreen(screen) != 0; }

// ---- The gamepad ----

namespace {

SDL_Joystick* pad;

static_assert(SDL_HAT_LEFT == kHatLeft && SDL_HAT_RIGHT == kHatRight);

}  // namespace

bool StartPads() { return SDL_InitSubSystem(SDL_INIT_JOYSTICK) == 0; }

bool OpenPad() {
  pad = OpenGamepad();
  if (!pad) return false;
  // The pad's state is read directly (UpdatePad updates it); its events would only fill the
  // queue that the keyboard drains.
  SDL_JoystickEventState(SDL_IGNORE);
  return true;
}

int PadButtons() { return SDL_JoystickNumButtons(pad); }
int PadAxes() { return SDL_JoystickNumAxes(pad); }
int PadHats() { return SDL_JoystickNumHats(pad); }
void UpdatePad() { SDL_JoystickUpdate(); }
bool PadButton(int index) { return SDL_JoystickGetButton(pad, index); }
int16_t PadAxis(int index) { return SDL_JoystickGetAxis(pad, index); }
uint8_t PadHat(int index) { return SDL_JoystickGetHat(pad, index); }
