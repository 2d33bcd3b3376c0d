// ReadInputDevice on SDL's dummy display, with the key-state array set by the test and key
// events pushed into SDL's queue: both port layouts, the operator keys in their order with
// their messages, and the two ways out.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "cabinet.h"
#include "held_keys.h"
#include "i8080.h"
#include "input.h"
#include "support.h"
#include "video.h"

// Full screen is a stand-in: the dummy display cannot fail it on request.
namespace {
// Records of the full-screen calls made since the last SetUp: how many there were and the surface
// given to the latest, plus the answer the next call will get. Keyboard::SetUp puts all three back
// to their start values.
int toggles;
SDL_Surface* toggled_surface;
int toggle_result = 1;
}  // namespace

// Carries SDL's own name and signature, so the input code's call lands here and the test program
// chooses the outcome through toggle_result. As in SDL 1.2, 1 means the toggle worked and 0 that
// it failed.
int SDL_WM_ToggleFullScreen(SDL_Surface* surface) {
  ++toggles;
  toggled_surface = surface;
  return toggle_result;
}

namespace {

// The window, and the gamepad's start with no pad present: it prints nothing and leaves the
// joystick subsystem off, so every case below is the keyboard alone, as without pad support.
class Display : public testing::Environment {
 public:
  void SetUp() override {
    test_support::OpenDummyWindow();
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    InitGamepad();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    // SDL_WasInit gives back the mask of the asked-for subsystems that are running, so 0 means the
    // joystick part is off.
    EXPECT_EQ(SDL_WasInit(SDL_INIT_JOYSTICK), 0u);
  }
};
// Registered while globals are initialised, before the tests run; GoogleTest owns and deletes the
// object. The pointer exists only to give that call a place at namespace scope.
const auto* const kDisplay = testing::AddGlobalTestEnvironment(new Display);

struct Settings {
  uint8_t ships_bit0, ships_bit1, freeship_bit;
  // Compares member by member, which lets EXPECT_EQ check all three switches at once.
  bool operator==(const Settings&) const = default;
};

// GoogleTest finds this by argument-dependent lookup when a comparison fails. The casts to int
// matter: a uint8_t would be streamed as a character, and 0 or 1 would be unreadable.
void PrintTo(const Settings& s, std::ostream* os) {
  *os << "ships bits " << int(s.ships_bit0) << int(s.ships_bit1) << ", free-ship bit "
      << int(s.freeship_bit);
}

Settings Current() { return {SHIPS_BIT0, SHIPS_BIT1, FREESHIP_BIT}; }

void Set(const Settings& s) {
  SHIPS_BIT0 = s.ships_bit0;
  SHIPS_BIT1 = s.ships_bit1;
  FREESHIP_BIT = s.freeship_bit;
}

// Queues an event without touching the key-state array, so a test sets up the two halves of a key
// press separately: Hold for the state, Push for the event. A failed push is fatal only to this
// function; the caller carries on and the test is marked failed.
void Push(Uint8 type, SDLKey key = SDLK_UNKNOWN) {
  SDL_Event event{};
  event.type = type;
  // SDL_Event is a union, so the key fields are filled in for key events only; for other types the
  // key argument is ignored.
  if (type == SDL_KEYDOWN || type == SDL_KEYUP) {
    event.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
    event.key.keysym.sym = key;
  }
  ASSERT_EQ(SDL_PushEvent(&event), 0) << SDL_GetError();
}

class Keyboard : public testing::Test {
 protected:
  // Also called directly by OperatorKeys before each row, so whatever a row may leave behind has
  // to be put back here. Set comes after SetGlobals, so the three switches end at 0 whatever that
  // call leaves in them.
  void SetUp() override {
    SetGlobals(0, nullptr);
    Set({0, 0, 0});
    Hold({});
    SDL_Event event;
    // Empties the queue: an event left by an earlier test or row would otherwise be taken by the
    // next read and could set off an operator key.
    while (SDL_PollEvent(&event)) {
    }
    toggles = 0;
    toggled_surface = nullptr;
    toggle_result = 1;
  }
};

// ---- The port bytes ----

struct PortCase {
  const char* label;
  // The list's backing array lives as long as kPorts itself, because the table is a
  // namespace-scope aggregate initialised in place. Hold takes a vector, which is built from this
  // list at the call.
  std::initializer_list<SDLKey> held;
  Settings settings;
  uint8_t port;
  uint8_t value;
};

// Each value is the port's resting byte with the held keys' bits applied. On port 1, 0x89 loses
// bit 0 to key 3 and becomes 0x88; keys 2 and 1, space, left and right add 0x02, 0x04, 0x10, 0x20
// and 0x40, which makes 0xFE. In the last row, space (0x10) and ships bit 1 (0x02) make 0x12.
const PortCase kPorts[] = {
    {"port 1 at rest: bits 0, 3 and 7 high", {}, {0, 0, 0}, 1, 0x89},
    {"port 2 at rest", {}, {0, 0, 0}, 2, 0x00},
    {"3 pulls port 1 bit 0 low", {SDLK_3}, {0, 0, 0}, 1, 0x88},
    {"2 is port 1 bit 1", {SDLK_2}, {0, 0, 0}, 1, 0x8B},
    {"1 is port 1 bit 2", {SDLK_1}, {0, 0, 0}, 1, 0x8D},
    {"space is port 1 bit 4", {SDLK_SPACE}, {0, 0, 0}, 1, 0x99},
    {"space is port 2 bit 4", {SDLK_SPACE}, {0, 0, 0}, 2, 0x10},
    {"left alone is port 1 bit 5", {SDLK_LEFT}, {0, 0, 0}, 1, 0xA9},
    {"left alone is port 2 bit 5", {SDLK_LEFT}, {0, 0, 0}, 2, 0x20},
    {"right alone is port 1 bit 6", {SDLK_RIGHT}, {0, 0, 0}, 1, 0xC9},
    {"right alone is port 2 bit 6", {SDLK_RIGHT}, {0, 0, 0}, 2, 0x40},
    {"left and right are bits 5 and 6 of port 1", {SDLK_LEFT, SDLK_RIGHT}, {0, 0, 0}, 1, 0xE9},
    {"left and right are bits 5 and 6 of port 2", {SDLK_LEFT, SDLK_RIGHT}, {0, 0, 0}, 2, 0x60},
    {"page up is port 2 bit 2", {SDLK_PAGEUP}, {0, 0, 0}, 2, 0x04},
    {"page up does not show on port 1", {SDLK_PAGEUP}, {0, 0, 0}, 1, 0x89},
    {"1, 2 and 3 do not show on port 2", {SDLK_1, SDLK_2, SDLK_3}, {0, 0, 0}, 2, 0x00},
    {"the settings are port 2 bits 0, 1 and 3", {}, {1, 1, 1}, 2, 0x0B},
    {"ships bit 0 alone", {}, {1, 0, 0}, 2, 0x01},
    {"free-ship bit alone", {}, {0, 0, 1}, 2, 0x08},
    {"the settings do not show on port 1", {}, {1, 1, 1}, 1, 0x89},
    {"every player key on port 1",
     {SDLK_1, SDLK_2, SDLK_3, SDLK_SPACE, SDLK_LEFT, SDLK_RIGHT},
     {0, 0, 0},
     1,
     0xFE},
    {"every player key and setting on port 2",
     {SDLK_PAGEUP, SDLK_SPACE, SDLK_LEFT, SDLK_RIGHT},
     {1, 1, 1},
     2,
     0x7F},
    {"operator keys do not show in the ports", {SDLK_r, SDLK_c, SDLK_f}, {0, 0, 0}, 1, 0x89},
    {"any port but 1 reads as port 2", {SDLK_SPACE}, {0, 1, 0}, 0, 0x12},
};

// No events are pushed, so the operator keys stay idle even when held and only the port bits are
// under test. Hold and Set replace the whole state, so no row depends on the one before.
TEST_F(Keyboard, PortBytes) {
  for (const PortCase& c : kPorts) {
    Set(c.settings);
    Hold(c.held);
    EXPECT_EQ(ReadInputDevice(c.port), c.value) << c.label;
  }
}

// The read that takes the key-down event prints the new number of ships but still returns 0x00:
// its byte reflects the switches from before the flip. The following read shows ships bit 0 as
// 0x01.
TEST_F(Keyboard, AChangedSettingShowsAtTheNextRead) {
  Hold({SDLK_LEFTBRACKET});
  Push(SDL_KEYDOWN, SDLK_LEFTBRACKET);
  testing::internal::CaptureStdout();
  EXPECT_EQ(ReadInputDevice(2), 0x00);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Number of ships set to 4.\n");
  Hold({});
  EXPECT_EQ(ReadInputDevice(2), 0x01);
}

// ---- The operator keys ----

// One read of port 1 with these keys down and these events waiting.
struct Step {
  // A vector: an initializer_list here would point into the braces of OperatorCases, which
  // are gone once it returns.
  std::vector<SDLKey> held;
  // Event type and key; the key counts only for key-down and key-up events.
  std::vector<std::pair<Uint8, SDLKey>> events;
};

// Settings as the three switches stand: ships bit 0, ships bit 1, free-ship bit.
constexpr Settings kStartSettings{0, 0, 0};

// A row names only what differs from a run that changes nothing: the settings at their start
// values before and after, colour mode 2 throughout, no reset, no full-screen toggle.
struct OperatorCase {
  const char* label;
  Settings before = kStartSettings;
  // Each step is one ReadInputDevice call, so several events in one step are all taken by the same
  // read.
  std::vector<Step> steps;
  std::string out;  // everything printed, in order
  // Does not follow `before`: a row that starts from other settings and keeps them must name them
  // here too, as the [101] reset row does.
  Settings after = kStartSettings;
  uint8_t colour_after = 2;
  bool reset = false;
  int toggle_result = 1;  // what the full-screen toggle answers
  int toggles = 0;        // full-screen toggles asked for
};

constexpr std::pair<Uint8, SDLKey> Down(SDLKey key) { return {SDL_KEYDOWN, key}; }

const std::string kReset000 = "[000] Processor reset called.\n";

// An operator key acts when any key-down event is taken while that key is held, once for each such
// event; the event's own key does not matter. The ships messages follow 3 + bit 0 + 2 x bit 1.
// With [ held and ] then pressed, {1, 0} goes to {0, 0} for 3 ships and on to {0, 1} for 5.
// Designated initialisers must keep the members' declaration order.
std::vector<OperatorCase> OperatorCases() {
  return {
      {.label = "[ flips ships bit 0: 4 ships",
       .steps = {{{SDLK_LEFTBRACKET}, {Down(SDLK_LEFTBRACKET)}}},
       .out = "Number of ships set to 4.\n",
       .after = {1, 0, 0}},
      {.label = "[ then ]: 4 ships, then 6",
       .steps = {{{SDLK_LEFTBRACKET}, {Down(SDLK_LEFTBRACKET)}},
                 {{SDLK_RIGHTBRACKET}, {Down(SDLK_RIGHTBRACKET)}}},
       .out = "Number of ships set to 4.\nNumber of ships set to 6.\n",
       .after = {1, 1, 0}},
      {.label = "] from 4 ships makes 6, and [ then makes 5",
       .before = {1, 0, 0},
       .steps = {{{SDLK_RIGHTBRACKET}, {Down(SDLK_RIGHTBRACKET)}},
                 {{SDLK_LEFTBRACKET}, {Down(SDLK_LEFTBRACKET)}}},
       .out = "Number of ships set to 6.\nNumber of ships set to 5.\n",
       .after = {0, 1, 0}},
      {.label = "\\ twice: a free ship at 1000 points, then at 1500",
       .steps = {{{SDLK_BACKSLASH}, {Down(SDLK_BACKSLASH)}},
                 {{SDLK_BACKSLASH}, {Down(SDLK_BACKSLASH)}}},
       .out = "Free ship at 1000 points.\nFree ship at 1500 points.\n"},
      {.label = "c four times from the start: modes 3, 0, 1, 2",
       .steps = {{{SDLK_c}, {Down(SDLK_c)}},
                 {{SDLK_c}, {Down(SDLK_c)}},
                 {{SDLK_c}, {Down(SDLK_c)}},
                 {{SDLK_c}, {Down(SDLK_c)}}},
       .out = "Color simulation [3] toggled.\nColor simulation [0] toggled.\n"
              "Color simulation [1] toggled.\nColor simulation [2] toggled.\n"},
      {.label = "r resets the processor and keeps the settings",
       .steps = {{{SDLK_r}, {Down(SDLK_r)}}},
       .out = kReset000,
       .reset = true},
      {.label = "r prints ships bit 0, ships bit 1, free-ship bit",
       .before = {1, 0, 1},
       .steps = {{{SDLK_r}, {Down(SDLK_r)}}},
       .out = "[101] Processor reset called.\n",
       .after = {1, 0, 1},
       .reset = true},
      {.label = "r with [: the reset shows the settings from before the flip",
       .steps = {{{SDLK_r, SDLK_LEFTBRACKET}, {Down(SDLK_LEFTBRACKET)}}},
       .out = kReset000 + "Number of ships set to 4.\n",
       .after = {1, 0, 0},
       .reset = true},
      {.label = "r held: another key's press resets again",
       .steps = {{{SDLK_r}, {Down(SDLK_r)}}, {{SDLK_r, SDLK_SPACE}, {Down(SDLK_SPACE)}}},
       .out = kReset000 + kReset000,
       .reset = true},
      {.label = "[ held, ] pressed: ships bit 0 flips back, then ships bit 1 flips",
       .steps = {{{SDLK_LEFTBRACKET}, {Down(SDLK_LEFTBRACKET)}},
                 {{SDLK_LEFTBRACKET, SDLK_RIGHTBRACKET}, {Down(SDLK_RIGHTBRACKET)}}},
       .out = "Number of ships set to 4.\nNumber of ships set to 3.\nNumber of ships set to 5.\n",
       .after = {0, 1, 0}},
      {.label = "two key-down events while [ is held flip it twice",
       .steps = {{{SDLK_LEFTBRACKET}, {Down(SDLK_LEFTBRACKET), Down(SDLK_SPACE)}}},
       .out = "Number of ships set to 4.\nNumber of ships set to 3.\n"},
      {.label = "every operator key but Escape at one event: r, [, ], \\, c, f in that order",
       .steps = {{{SDLK_f, SDLK_c, SDLK_BACKSLASH, SDLK_RIGHTBRACKET, SDLK_LEFTBRACKET, SDLK_r},
                  {Down(SDLK_SPACE)}}},
       .out = kReset000 +
              "Number of ships set to 4.\nNumber of ships set to 6.\nFree ship at 1000 points.\n"
              "Color simulation [3] toggled.\nFullScreen toggleFAILED!\n",
       .after = {1, 1, 1},
       .colour_after = 3,
       .reset = true,
       .toggle_result = 0,
       .toggles = 1},
      {.label = "f toggles full screen, silently when it works",
       .steps = {{{SDLK_f}, {Down(SDLK_f)}}},
       .out = "",
       .toggles = 1},
      {.label = "f reports a failed toggle",
       .steps = {{{SDLK_f}, {Down(SDLK_f)}}},
       .out = "FullScreen toggleFAILED!\n",
       .toggle_result = 0,
       .toggles = 1},
      {.label = "a key tapped before the read does nothing: it is up when its event is taken",
       .steps = {{{}, {Down(SDLK_c), Down(SDLK_r), Down(SDLK_ESCAPE)}}},
       .out = ""},
      {.label = "held keys do nothing without a key-down event",
       .steps = {{{SDLK_c, SDLK_r, SDLK_LEFTBRACKET, SDLK_ESCAPE}, {}}},
       .out = ""},
      {.label = "key-up and mouse events are dropped",
       .steps = {{{SDLK_c, SDLK_r, SDLK_ESCAPE},
                  {{SDL_KEYUP, SDLK_c},
                   {SDL_MOUSEMOTION, SDLK_UNKNOWN},
                   {SDL_ACTIVEEVENT, SDLK_UNKNOWN}}}},
       .out = ""},
  };
}

TEST_F(Keyboard, OperatorKeys) {
  for (const OperatorCase& c : OperatorCases()) {
    SetUp();
    Set(c.before);
    // Must follow SetUp, which sets the answer back to 1.
    toggle_result = c.toggle_result;
    // A running processor with something in RAM and in the ROM region.
    reset8080a();
    // Marker values that differ from what a reset leaves, so the checks below can tell whether one
    // happened. They are written after reset8080a, which would wipe the registers and the RAM
    // byte.
    PC = 0x1234;
    SP = 0x23F0;
    A = 0x55;
    MEMORY[0x2400] = 0x77;
    MEMORY[0x0100] = 0x99;

    testing::internal::CaptureStdout();
    for (const Step& step : c.steps) {
      Hold(step.held);
      for (auto [type, key] : step.events) Push(type, key);
      // The returned byte is ignored here; only the side effects count.
      ReadInputDevice(1);
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.out) << c.label;
    EXPECT_EQ(Current(), c.after) << c.label;
    EXPECT_EQ(USE_COLOR, c.colour_after) << c.label;
    EXPECT_EQ(toggles, c.toggles) << c.label;
    // Without a toggle the surface is still the null pointer from SetUp, so it is compared only
    // when one was asked for.
    if (c.toggles) {
      EXPECT_EQ(toggled_surface, screen) << c.label;
    }
    if (c.reset) {
      EXPECT_EQ(PC, 0) << c.label;
      EXPECT_EQ(SP, 0x2400) << c.label;
      EXPECT_EQ(A, 0) << c.label;
      EXPECT_EQ(MEMORY[0x2400], 0) << c.label << ": video RAM survived the reset";
    } else {
      EXPECT_EQ(PC, 0x1234) << c.label << ": reset without the reset key";
    }
    // Checked for every row: the reset that clears 0x2400 must leave the byte at 0x0100 alone.
    EXPECT_EQ(MEMORY[0x0100], 0x99) << c.label << ": the ROM region is not RAM";
  }
}

// ---- The ways out ----

void PressEscape() {
  // Both halves are needed: a key-down event alone does nothing if the key is up when the event is
  // taken.
  Hold({SDLK_ESCAPE});
  Push(SDL_KEYDOWN, SDLK_ESCAPE);
  ReadInputDevice(1);
}

// The quit event needs no held key. Reading port 2 here, where PressEscape reads port 1, shows
// that a read of either port can end the program.
void CloseTheWindow() {
  Push(SDL_QUIT);
  ReadInputDevice(2);
}

// Death tests start the test program afresh: SDL's threads make a bare fork unsafe.
TEST_F(Keyboard, EscapeEndsTheProcessWithStatusOne) {
  // The child process runs the test program again up to the EXPECT_EXIT statement, so it opens its
  // own window and goes through SetUp before the read that ends it. GoogleTest restores its flags
  // after each test, which is why both exit tests set this one.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(PressEscape(), testing::ExitedWithCode(1), "");
}

TEST_F(Keyboard, TheCloseRequestEndsTheProcessWithStatusOne) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(CloseTheWindow(), testing::ExitedWithCode(1), "");
}

}  // namespace
