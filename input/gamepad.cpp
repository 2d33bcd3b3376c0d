// The first gamepad or joystick there is (on the desktop, present at start), as a second set of
// player controls: a control held on it acts exactly as its key held on the keyboard. It is sampled
// whenever the keyboard is, as the key state is; it queues no events and so acts on none.
#include <cstdlib>
#include <iterator>

#include "host.h"
#include "input.h"

namespace {

bool pad_open;
bool joysticks_started;

// What on the pad holds a control: a button, the stick pushed past its dead zone to one side
// of an axis, or a direction of a hat.
enum class PadInput : uint8_t { kButton, kAxisBelow, kAxisAbove, kHat };

constexpr uint8_t kNone = 0xFF;  // a platform whose pads have no such input

struct PadBinding {
  uint8_t controls;  // the kControl bits it holds
  PadInput input;
  // The button, axis or hat in each platform's layout (PadLayout): SDL's game-controller
  // numbering, which every pad SDL knows has on the desktop, whatever its maker's own (a
  // joystick SDL does not know as a gamepad keeps its own numbering, its d-pad then usually a
  // hat); and the browser's standard layout, which shows no hats.
  uint8_t game_controller;
  uint8_t browser_standard;
  uint8_t hat_direction;  // for a hat: kHatLeft or kHatRight
};

// A stick at rest rarely reads exactly 0, and one pushed up or down drifts to the sides: it
// steers only beyond a quarter of its travel.
constexpr int16_t kDeadZone = 8192;

constexpr PadBinding kPadBindings[] = {
    // control       input                 SDL  browser
    {kControlLeft, PadInput::kAxisBelow, 0, 0, 0},  // the first (left) stick
    {kControlRight, PadInput::kAxisAbove, 0, 0, 0},
    {kControlLeft, PadInput::kButton, 13, 14, 0},  // the d-pad
    {kControlRight, PadInput::kButton, 14, 15, 0},
    {kControlLeft, PadInput::kHat, 0, kNone, kHatLeft},
    {kControlRight, PadInput::kHat, 0, kNone, kHatRight},
    {kControlFire, PadInput::kButton, 0, 0, 0},  // any face button: A, B, X, Y
    {kControlFire, PadInput::kButton, 1, 1, 0},
    {kControlFire, PadInput::kButton, 2, 2, 0},
    {kControlFire, PadInput::kButton, 3, 3, 0},
    {kControlStart1, PadInput::kButton, 6, 9, 0},  // Start
    {kControlStart2, PadInput::kButton, 9, 4, 0},  // either shoulder
    {kControlStart2, PadInput::kButton, 10, 5, 0},
    {kControlCoin, PadInput::kButton, 4, 8, 0},  // Back, or Select
};

// The rows this pad has the button, axis or hat for, in its platform's numbering, so that a
// read asks for nothing missing.
struct PadRead {
  const PadBinding* binding;
  uint8_t index;
};
PadRead reads[std::size(kPadBindings)];
int read_count;

bool held(const PadRead& read) {
  switch (read.binding->input) {
    case PadInput::kButton:
      return PadButton(read.index);
    case PadInput::kAxisBelow:
      return PadAxis(read.index) < -kDeadZone;
    case PadInput::kAxisAbove:
      return PadAxis(read.index) > kDeadZone;
    case PadInput::kHat:
      return PadHat(read.index) & read.binding->hat_direction;
  }
  return false;
}

int count_of(PadInput input) {
  switch (input) {
    case PadInput::kButton:
      return PadButtons();
    case PadInput::kAxisBelow:
    case PadInput::kAxisAbove:
      return PadAxes();
    case PadInput::kHat:
      return PadHats();
  }
  return 0;
}

// Takes the pad the platform found, if any, with the rows it has the inputs for.
void take_pad() {
  pad_open = OpenPad();
  if (!pad_open) return;
  const bool browser = GamepadLayout() == PadLayout::kBrowserStandard;
  for (const PadBinding& binding : kPadBindings) {
    const uint8_t index = browser ? binding.browser_standard : binding.game_controller;
    if (index != kNone && index < count_of(binding.input)) reads[read_count++] = {&binding, index};
  }
}

}  // namespace

void PrepareGamepad() {
  // The user's own choice of layout stays.
  setenv("SDL12COMPAT_USE_GAME_CONTROLLERS", "1", 0);
}

void InitGamepad() {
  if (!StartPads()) return;
  joysticks_started = true;
  take_pad();
}

uint8_t ReadGamepad() {
  if (!pad_open && joysticks_started) take_pad();  // a browser may show a pad at any time
  if (!pad_open) return 0;
  UpdatePad();
  uint8_t controls = 0;
  for (int i = 0; i < read_count; ++i) {
    if (held(reads[i])) controls |= reads[i].binding->controls;
  }
  return controls;
}
