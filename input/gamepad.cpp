// The first gamepad or joystick present at start, as a second set of player controls: a
// control held on it acts exactly as its key held on the keyboard. It is sampled whenever the
// keyboard is, as the key state is; it queues no events and so acts on none.
#include <SDL.h>

#include <cstdlib>
#include <iterator>

#include "input.h"

namespace {

SDL_Joystick* pad;

// What on the pad holds a control: a button, the stick pushed past its dead zone to one side
// of an axis, or a direction of a hat.
enum class PadInput : uint8_t { kButton, kAxisBelow, kAxisAbove, kHat };

struct PadBinding {
  PadInput input;
  uint8_t index;          // the button, axis or hat
  uint8_t controls;       // the kControl bits it holds
  uint8_t hat_direction;  // for a hat: SDL_HAT_LEFT or SDL_HAT_RIGHT
};

// A stick at rest rarely reads exactly 0, and one pushed up or down drifts to the sides: it
// steers only beyond a quarter of its travel.
constexpr Sint16 kDeadZone = 8192;

// SDL's game-controller numbering, which every pad SDL knows has here (InitGamepad asks
// sdl12-compat for it), whatever its maker's own: A, B, X and Y are buttons 0-3, Back 4,
// Start 6, the shoulders 9 and 10, the d-pad 11-14 (up, down, left, right). A joystick SDL
// does not know as a gamepad keeps its own numbering; its d-pad is then usually a hat.
// A browser numbers a standard-layout pad its own way, so a web build supplies its own table.
#ifndef __EMSCRIPTEN__
constexpr PadBinding kPadBindings[] = {
    {PadInput::kAxisBelow, 0, kControlLeft, 0},  // the first stick
    {PadInput::kAxisAbove, 0, kControlRight, 0},
    {PadInput::kButton, 13, kControlLeft, 0},  // the d-pad
    {PadInput::kButton, 14, kControlRight, 0},
    {PadInput::kHat, 0, kControlLeft, SDL_HAT_LEFT},
    {PadInput::kHat, 0, kControlRight, SDL_HAT_RIGHT},
    {PadInput::kButton, 0, kControlFire, 0},  // any face button
    {PadInput::kButton, 1, kControlFire, 0},
    {PadInput::kButton, 2, kControlFire, 0},
    {PadInput::kButton, 3, kControlFire, 0},
    {PadInput::kButton, 6, kControlStart1, 0},  // Start
    {PadInput::kButton, 9, kControlStart2, 0},  // either shoulder
    {PadInput::kButton, 10, kControlStart2, 0},
    {PadInput::kButton, 4, kControlCoin, 0},  // Back, or Select
};
#else
// The browser's standard layout (the Gamepad API's "standard" mapping): A, B, X and Y are
// buttons 0-3, the shoulders 4 and 5, Back 8, Start 9, the d-pad 12-15 (up, down, left, right),
// the left stick axes 0 and 1. A browser shows no hats.
constexpr PadBinding kPadBindings[] = {
    {PadInput::kAxisBelow, 0, kControlLeft, 0},  // the left stick
    {PadInput::kAxisAbove, 0, kControlRight, 0},
    {PadInput::kButton, 14, kControlLeft, 0},  // the d-pad
    {PadInput::kButton, 15, kControlRight, 0},
    {PadInput::kButton, 0, kControlFire, 0},  // any face button
    {PadInput::kButton, 1, kControlFire, 0},
    {PadInput::kButton, 2, kControlFire, 0},
    {PadInput::kButton, 3, kControlFire, 0},
    {PadInput::kButton, 9, kControlStart1, 0},  // Start
    {PadInput::kButton, 4, kControlStart2, 0},  // either shoulder
    {PadInput::kButton, 5, kControlStart2, 0},
    {PadInput::kButton, 8, kControlCoin, 0},  // Back
};
#endif

// The rows this pad has the button, axis or hat for, so that a read asks for nothing missing.
const PadBinding* bindings[std::size(kPadBindings)];
int binding_count;

bool held(const PadBinding& binding) {
  switch (binding.input) {
    case PadInput::kButton:
      return SDL_JoystickGetButton(pad, binding.index);
    case PadInput::kAxisBelow:
      return SDL_JoystickGetAxis(pad, binding.index) < -kDeadZone;
    case PadInput::kAxisAbove:
      return SDL_JoystickGetAxis(pad, binding.index) > kDeadZone;
    case PadInput::kHat:
      return SDL_JoystickGetHat(pad, binding.index) & binding.hat_direction;
  }
  return false;
}

int count_of(PadInput input) {
  switch (input) {
    case PadInput::kButton:
      return SDL_JoystickNumButtons(pad);
    case PadInput::kAxisBelow:
    case PadInput::kAxisAbove:
      return SDL_JoystickNumAxes(pad);
    case PadInput::kHat:
      return SDL_JoystickNumHats(pad);
  }
  return 0;
}

// Takes the pad SDL numbers `index`, if it can be opened, with the rows it has the inputs for.
void take_pad(int index) {
  pad = SDL_JoystickOpen(index);
  if (!pad) return;
  // The pad's state is read directly (ReadGamepad updates it); its events would only fill the
  // queue that the keyboard drains.
  SDL_JoystickEventState(SDL_IGNORE);
  for (const PadBinding& binding : kPadBindings) {
    if (binding.index < count_of(binding.input)) bindings[binding_count++] = &binding;
  }
}

#ifdef __EMSCRIPTEN__
// A browser shows a page no pad until one of the pad's buttons has been pressed while the page
// is open, so the first pad may come at any time: the browser's list of pads, slow to ask for
// at every read of the ports, is looked through at most twice a second until one is there.
constexpr uint32_t kPadLookPeriodMs = 500;
bool looked;
uint32_t last_look;

void look_for_pad() {
  const uint32_t now = SDL_GetTicks();
  if (looked && now - last_look < kPadLookPeriodMs) return;
  looked = true;
  last_look = now;
  // The list has a slot per pad the browser may hold, empty ones among them.
  for (int index = 0; !pad && index < SDL_NumJoysticks(); ++index) take_pad(index);
}
#endif

}  // namespace

void InitGamepad() {
  // The user's own choice of layout stays.
  setenv("SDL12COMPAT_USE_GAME_CONTROLLERS", "1", 0);
  if (SDL_InitSubSystem(SDL_INIT_JOYSTICK) < 0) return;
#ifndef __EMSCRIPTEN__
  if (SDL_NumJoysticks() > 0) take_pad(0);
  // Nothing to read: the event pump goes on without joystick polling, as before.
  if (!pad) SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
#else
  look_for_pad();  // (the browser's SDL has no subsystems to shut: it would only say so)
#endif
}

uint8_t ReadGamepad() {
#ifdef __EMSCRIPTEN__
  if (!pad) look_for_pad();
#endif
  if (!pad) return 0;
  SDL_JoystickUpdate();
  uint8_t controls = 0;
  for (int i = 0; i < binding_count; ++i) {
    if (held(*bindings[i])) controls |= bindings[i]->controls;
  }
  return controls;
}
