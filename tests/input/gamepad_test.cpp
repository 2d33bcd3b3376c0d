// The first pad, a virtual one attached in-process through the SDL 2 library underneath
// sdl12-compat, read through the real ReadInputDevice on SDL's dummy display. The same program
// runs twice: as the cabinet starts it, with SDL's game-controller layout, and with the
// user's SDL12COMPAT_USE_GAME_CONTROLLERS=0, where the pad keeps its raw numbering and a hat.
#include <SDL.h>
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cabinet.h"
#include "held_keys.h"
#include "input.h"
#include "support.h"
#include "video.h"

namespace {

// SDL 2's virtual-joystick calls, reached through dlsym only: both libraries export the same
// unversioned names (SDL_JoystickOpen and the rest), so linking SDL 2 would bind the program's
// SDL 1.2 calls to it. Its joysticks are opaque here.
struct Sdl2 {
  int (*attach_virtual)(int type, int axes, int buttons, int hats);
  void* (*open)(int device_index);
  int (*set_axis)(void* joystick, int axis, Sint16 value);
  int (*set_button)(void* joystick, int button, Uint8 pressed);
  int (*set_hat)(void* joystick, int hat, Uint8 value);
  const char* (*error)();
};
constexpr int kSdl2GameController = 1;  // SDL_JOYSTICK_TYPE_GAMECONTROLLER
constexpr int kPadAxes = 6, kPadButtons = 15, kPadHats = 1;

Sdl2 sdl2;
void* virtual_pad;

template <typename F>
void Find(void* library, const char* name, F& function) {
  function = reinterpret_cast<F>(dlsym(library, name));
  ASSERT_NE(function, nullptr) << name;
}

// The window, then the pad, then the cabinet's own gamepad start: sdl12-compat lists the
// joysticks present at its joystick start only.
class PadPresent : public testing::Environment {
 public:
  void SetUp() override {
    // SDL drops pad input while none of its windows has the focus, and the dummy display's
    // window never gets it.
    setenv("SDL_JOYSTICK_ALLOW_BACKGROUND_EVENTS", "1", 1);
    PrepareGamepad();  // as the cabinet does, before SDL starts
    test_support::OpenDummyWindow();

    // Loaded by sdl12-compat in SDL_Init.
    void* library = dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(library, nullptr) << dlerror();
    Find(library, "SDL_JoystickAttachVirtual", sdl2.attach_virtual);
    Find(library, "SDL_JoystickOpen", sdl2.open);
    Find(library, "SDL_JoystickSetVirtualAxis", sdl2.set_axis);
    Find(library, "SDL_JoystickSetVirtualButton", sdl2.set_button);
    Find(library, "SDL_JoystickSetVirtualHat", sdl2.set_hat);
    Find(library, "SDL_GetError", sdl2.error);
    const int index = sdl2.attach_virtual(kSdl2GameController, kPadAxes, kPadButtons, kPadHats);
    ASSERT_GE(index, 0) << sdl2.error();
    virtual_pad = sdl2.open(index);
    ASSERT_NE(virtual_pad, nullptr) << sdl2.error();

    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    InitGamepad();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  }
};
const auto* const kPadPresent = testing::AddGlobalTestEnvironment(new PadPresent);

struct PadCase {
  const char* label;
  Sint16 stick;              // the first stick's horizontal axis
  std::vector<int> buttons;  // held; all others up
  Uint8 hat;
  std::vector<SDLKey> keys;  // held on the keyboard as well
  uint8_t port1, port2;
};

void Check(const std::vector<PadCase>& cases) {
  for (const PadCase& c : cases) {
    ASSERT_EQ(sdl2.set_axis(virtual_pad, 0, c.stick), 0) << sdl2.error();
    for (int button = 0; button < kPadButtons; ++button) {
      const bool held = std::find(c.buttons.begin(), c.buttons.end(), button) != c.buttons.end();
      ASSERT_EQ(sdl2.set_button(virtual_pad, button, held), 0) << sdl2.error();
    }
    ASSERT_EQ(sdl2.set_hat(virtual_pad, 0, c.hat), 0) << sdl2.error();
    Hold(c.keys);
    EXPECT_EQ(ReadInputDevice(1), c.port1) << c.label << ": port 1";
    EXPECT_EQ(ReadInputDevice(2), c.port2) << c.label << ": port 2";
  }
}

constexpr Sint16 kFullLeft = -32768, kFullRight = 32767;
constexpr int kButtonA = 0, kButtonB = 1, kButtonX = 2, kButtonY = 3, kButtonBack = 4,
              kButtonGuide = 5, kButtonStart = 6, kButtonLeftStick = 7, kButtonRightStick = 8,
              kButtonLeftShoulder = 9, kButtonRightShoulder = 10, kButtonDpadUp = 11,
              kButtonDpadDown = 12, kButtonDpadLeft = 13, kButtonDpadRight = 14;

// ---- As the cabinet starts it: SDL's game-controller layout ----

// The program asks sdl12-compat for the layout that gives every pad SDL knows the same buttons.
TEST(Gamepad, TheCabinetAsksForSdlsGameControllerLayout) {
  const char* layout = std::getenv("SDL12COMPAT_USE_GAME_CONTROLLERS");
  ASSERT_NE(layout, nullptr);
  EXPECT_STREQ(layout, "1");
}

TEST(Gamepad, ItsControlsActAsTheirKeys) {
  Check({
      {"at rest", 0, {}, 0, {}, 0x89, 0x00},
      {"stick full left", kFullLeft, {}, 0, {}, 0xA9, 0x20},
      {"stick full right", kFullRight, {}, 0, {}, 0xC9, 0x40},
      {"stick a little left, inside the dead zone", -6000, {}, 0, {}, 0x89, 0x00},
      {"stick a little right, inside the dead zone", 6000, {}, 0, {}, 0x89, 0x00},
      {"stick left past the dead zone", -12000, {}, 0, {}, 0xA9, 0x20},
      {"stick right past the dead zone", 12000, {}, 0, {}, 0xC9, 0x40},
      {"d-pad left", 0, {kButtonDpadLeft}, 0, {}, 0xA9, 0x20},
      {"d-pad right", 0, {kButtonDpadRight}, 0, {}, 0xC9, 0x40},
      {"d-pad up and down do nothing", 0, {kButtonDpadUp, kButtonDpadDown}, 0, {}, 0x89, 0x00},
      {"A fires", 0, {kButtonA}, 0, {}, 0x99, 0x10},
      {"B fires", 0, {kButtonB}, 0, {}, 0x99, 0x10},
      {"X fires", 0, {kButtonX}, 0, {}, 0x99, 0x10},
      {"Y fires", 0, {kButtonY}, 0, {}, 0x99, 0x10},
      {"Start is the one-player start", 0, {kButtonStart}, 0, {}, 0x8D, 0x00},
      {"the left shoulder is the two-player start", 0, {kButtonLeftShoulder}, 0, {}, 0x8B, 0x00},
      {"the right shoulder too", 0, {kButtonRightShoulder}, 0, {}, 0x8B, 0x00},
      {"Back is the coin: bit 0 low", 0, {kButtonBack}, 0, {}, 0x88, 0x00},
      {"Guide and the stick buttons do nothing",
       0,
       {kButtonGuide, kButtonLeftStick, kButtonRightStick},
       0,
       {},
       0x89,
       0x00},
      {"every control at once",
       kFullLeft,
       {kButtonA, kButtonBack, kButtonStart, kButtonLeftShoulder, kButtonDpadRight},
       0,
       {},
       0xFE,
       0x70},
      {"pad left with the right key: both held", 0, {kButtonDpadLeft}, 0, {SDLK_RIGHT}, 0xE9, 0x60},
      {"Back with key 3: the coin stays low", 0, {kButtonBack}, 0, {SDLK_3}, 0x88, 0x00},
      {"Back with key 1", 0, {kButtonBack}, 0, {SDLK_1}, 0x8C, 0x00},
      {"fire on the pad, page up on the keys", 0, {kButtonA}, 0, {SDLK_PAGEUP}, 0x99, 0x14},
      {"the pad's raw hat is no input of the layout", 0, {}, SDL_HAT_LEFT, {}, 0x89, 0x00},
      {"released again", 0, {}, 0, {}, 0x89, 0x00},
  });
}

// ---- The user's SDL12COMPAT_USE_GAME_CONTROLLERS=0 kept: raw numbering, a hat ----

// The user's own choice is left as it is, and the pad then plays in its raw numbering: its
// hat, which the game-controller layout does not show, steers.
TEST(RawJoystick, TheUsersLayoutStays) {
  const char* layout = std::getenv("SDL12COMPAT_USE_GAME_CONTROLLERS");
  ASSERT_NE(layout, nullptr);
  EXPECT_STREQ(layout, "0");
}

TEST(RawJoystick, TheHatSteers) {
  Check({
      {"hat left", 0, {}, SDL_HAT_LEFT, {}, 0xA9, 0x20},
      {"hat right", 0, {}, SDL_HAT_RIGHT, {}, 0xC9, 0x40},
      {"hat up does nothing", 0, {}, SDL_HAT_UP, {}, 0x89, 0x00},
      {"hat down and left", 0, {}, SDL_HAT_LEFTDOWN, {}, 0xA9, 0x20},
      {"the first button still fires", 0, {kButtonA}, SDL_HAT_CENTERED, {}, 0x99, 0x10},
  });
}

}  // namespace
