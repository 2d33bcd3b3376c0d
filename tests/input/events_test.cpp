// ReadInputDevice on a real X server (the end-to-end tests' virtual display), with keys pressed
// as a player presses them. SDL's key state changes only as its events are taken from the X
// connection, so a key pressed before the game reads its port must show in that very read: a
// read that looked at the key state before pumping the events would show it one read late.

// GoogleTest first: Xlib's headers define None and Bool as macros.
#include <gtest/gtest.h>
// clang-format off
#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
// clang-format on
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "input.h"
#include "support.h"
#include "video.h"

using namespace std::chrono_literals;
using test_support::Shell;

namespace {

constexpr auto kPatience = 10s;

class Events : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    const std::string display = test_support::VirtualDisplay(XVFB_STATE);
    ASSERT_FALSE(display.empty()) << "no virtual display in " << XVFB_STATE;
    setenv("DISPLAY", display.c_str(), 1);
    setenv("SDL_VIDEODRIVER", "x11", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    testing::internal::CaptureStdout();
    InitGraphics();
    testing::internal::GetCapturedStdout();
    window_ = test_support::FindWindow(getpid(), test_support::kWindowTitlePattern, kPatience);
    ASSERT_FALSE(window_.empty()) << "the window did not show";
    Shell("xdotool windowfocus --sync " + window_);
  }

  void SetUp() override {
    ASSERT_FALSE(window_.empty());
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    ASSERT_EQ(SDL_GetWMInfo(&info), 1) << SDL_GetError();
    connection_ = ConnectionNumber(info.info.x11.display);
    ASSERT_EQ(ReadInputDevice(1), 0x89) << "a key is down before the test";
  }

  // Waits until the X server's next event has reached SDL's connection, unread.
  bool EventArrived() {
    pollfd fd{connection_, POLLIN, 0};
    return test_support::WaitUntil([&] { return poll(&fd, 1, 0) == 1; }, kPatience);
  }

  static std::string window_;
  int connection_ = -1;
};

std::string Events::window_;

TEST_F(Events, AKeyPressedShowsInTheNextReadOfItsPort) {
  struct Press {
    const char* key;  // xdotool's name
    uint8_t port;
    uint8_t down, up;
  };
  const Press presses[] = {
      {"Left", 1, 0xA9, 0x89},
      {"space", 2, 0x10, 0x00},
      {"Right", 1, 0xC9, 0x89},
  };
  // Each key goes up again whatever is found: the X server keeps it down for the next test.
  for (const Press& press : presses) {
    Shell(std::string("xdotool keydown ") + press.key);
    EXPECT_TRUE(EventArrived()) << press.key << " pressed";
    EXPECT_EQ(ReadInputDevice(press.port), press.down) << press.key << " pressed";
    Shell(std::string("xdotool keyup ") + press.key);
    EXPECT_TRUE(EventArrived()) << press.key << " released";
    EXPECT_EQ(ReadInputDevice(press.port), press.up) << press.key << " released";
  }
}

}  // namespace
