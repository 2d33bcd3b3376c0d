// scripts/play as a player starts it, with --no-build, on virtual X screens of its own in
// several sizes: the window's size for each screen and each way of choosing the factor, the
// picture read back from the X server (every pixel of the 1x picture a square block), what
// the launcher says, and the start without a display. The set shown is the still test
// pattern of board.a80.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test_support::kPictureHeight;
using test_support::kPictureWidth;
using test_support::Program;
using test_support::ScratchFolder;
using test_support::Shell;

namespace {

constexpr auto kPatience = 10s;

// An X server of its own, with one screen of the given size, for as long as this lives; the
// test's X tools (window search, sizes, screenshots) talk to it meanwhile.
class VirtualScreen {
 public:
  VirtualScreen(int width, int height) {
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    // The server picks a free display and writes its number on standard output when it is
    // ready for clients. It never resets: a reset, when the last client goes, closes a client
    // that connects meanwhile, and the launches and X tools here come and go.
    server_ = std::make_unique<Program>(
        std::vector<std::string>{"Xvfb", "-displayfd", "1", "-screen", "0", screen, "-nolisten",
                                 "tcp", "-noreset"},
        folder_.path(), std::vector<std::string>{});
    if (server_->WaitForOut("\n", 0, kPatience)) {
      std::string number = server_->Out();
      number.erase(number.find('\n'));
      display_ = ":" + number;
      setenv("DISPLAY", display_.c_str(), 1);
    }
  }
  ~VirtualScreen() {
    // Asked to end, the server removes its socket and lock file; killed, it would leave them.
    if (server_->Running()) kill(server_->Pid(), SIGTERM);
    server_->Wait(kPatience);
  }
  const std::string& display() const { return display_; }
  std::string log() const { return server_->Err(); }

 private:
  ScratchFolder folder_;
  std::unique_ptr<Program> server_;
  std::string display_;
};

// A build folder as scripts/play expects one, holding the program, its screen-size probe and
// the test set, in a scratch folder that is also the working directory of the launcher.
class Launch {
 public:
  Launch(const std::string& display, const std::vector<std::string>& environment) {
    const fs::path build = folder_.path() / "build";
    fs::create_directories(build);
    fs::create_symlink(CABINET_PROGRAM, build / "cabinet");
    fs::create_symlink(SCREEN_SIZE_PROGRAM, build / "screen_size");
    fs::copy(fs::path(TEST_SET) / "roms", build / "roms", fs::copy_options::recursive);
    std::vector<std::string> variables{"CABINET_BUILD_DIR=" + build.string(),
                                       "SDL_AUDIODRIVER=dummy", "DISPLAY=" + display};
    variables.insert(variables.end(), environment.begin(), environment.end());
    program_ = std::make_unique<Program>(
        std::vector<std::string>{PLAY_SCRIPT, "--no-build", "still"}, folder_.path(), variables);
  }

  Program& program() { return *program_; }
  const fs::path& folder() const { return folder_.path(); }

  // The launcher's own lines, those it starts with "play:".
  std::vector<std::string> Said() const {
    std::vector<std::string> lines;
    std::istringstream err(program_->Err());
    for (std::string line; std::getline(err, line);) {
      if (line.rfind("play: ", 0) == 0) lines.push_back(line);
    }
    return lines;
  }

 private:
  ScratchFolder folder_;
  std::unique_ptr<Program> program_;
};

// The window's inner size as WIDTHxHEIGHT.
std::string WindowSize(const std::string& window) {
  const std::string info = Shell("xwininfo -id " + window);
  auto field = [&](const std::string& name) {
    const size_t at = info.find(name);
    return at == std::string::npos
               ? std::string("?")
               : info.substr(at + name.size(), info.find('\n', at) - at - name.size());
  };
  return field("Width: ") + "x" + field("Height: ");
}

// The window's pixels as the X server holds them: RGB triples, row by row.
std::string Screenshot(const std::string& window) {
  return Shell("import -window " + window + " -depth 8 rgb:- 2>/dev/null");
}

class Launcher : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    // What the launcher reads from its environment comes from the rows alone.
    for (const char* name : {"CABINET_SCALE", "SDL12COMPAT_WINDOW_SCALING",
                             "SDL12COMPAT_SCALE_METHOD", "SDL_VIDEODRIVER", "WAYLAND_DISPLAY"}) {
      unsetenv(name);
    }
  }
};

// ---- The window's size ----

struct SizeCase {
  const char* label;
  int screen_width, screen_height;
  std::vector<std::string> environment;
  std::string window;             // the size expected, WIDTHxHEIGHT
  std::vector<std::string> said;  // the launcher's lines, each in full or its start
};

std::vector<SizeCase> SizeCases() {
  const std::string refused = "play: CABINET_SCALE='";
  return {
      {"1024x768: 2x, since 3x would be 768 rows",
       1024,
       768,
       {},
       "448x512",
       {"play: starting cabinet still in a 448x512 window (2x) on a 1024x768 screen"}},
      {"1280x1024: 3x",
       1280,
       1024,
       {},
       "672x768",
       {"play: starting cabinet still in a 672x768 window (3x) on a 1280x1024 screen"}},
      {"1920x1080: 3x, since 4x would be 1024 rows, more than 90%",
       1920,
       1080,
       {},
       "672x768",
       {"play: starting cabinet still in a 672x768 window (3x) on a 1920x1080 screen"}},
      {"2560x1440: 5x",
       2560,
       1440,
       {},
       "1120x1280",
       {"play: starting cabinet still in a 1120x1280 window (5x) on a 2560x1440 screen"}},
      {"a screen narrower than it is tall: the width decides",
       600,
       2000,
       {},
       "448x512",
       {"play: starting cabinet still in a 448x512 window (2x) on a 600x2000 screen"}},
      {"a screen too small for 1x still gets 1x",
       320,
       240,
       {},
       "224x256",
       {"play: starting cabinet still in a 224x256 window (1x) on a 320x240 screen"}},
      {"CABINET_SCALE=1",
       1280,
       1024,
       {"CABINET_SCALE=1"},
       "224x256",
       {"play: starting cabinet still in a 224x256 window (1x) on a 1280x1024 screen"}},
      {"CABINET_SCALE=2",
       1280,
       1024,
       {"CABINET_SCALE=2"},
       "448x512",
       {"play: starting cabinet still in a 448x512 window (2x) on a 1280x1024 screen"}},
      {"CABINET_SCALE beyond the fitting factor is the user's choice",
       1024,
       768,
       {"CABINET_SCALE=3"},
       "672x768",
       {"play: starting cabinet still in a 672x768 window (3x) on a 1024x768 screen"}},
      {"CABINET_SCALE=0 is refused, with one line, for the fitting factor",
       1280,
       1024,
       {"CABINET_SCALE=0"},
       "672x768",
       {refused + "0' is not a whole number of at least 1; using 3x",
        "play: starting cabinet still in a 672x768 window (3x) on a 1280x1024 screen"}},
      {"CABINET_SCALE=1.5 is refused",
       1280,
       1024,
       {"CABINET_SCALE=1.5"},
       "672x768",
       {refused + "1.5' is not a whole number of at least 1; using 3x",
        "play: starting cabinet still in a 672x768 window (3x) on a 1280x1024 screen"}},
      {"an empty CABINET_SCALE is as none",
       1280,
       1024,
       {"CABINET_SCALE="},
       "672x768",
       {"play: starting cabinet still in a 672x768 window (3x) on a 1280x1024 screen"}},
      {"the user's own SDL12COMPAT_WINDOW_SCALING stays",
       1280,
       1024,
       {"SDL12COMPAT_WINDOW_SCALING=2", "CABINET_SCALE=1"},
       "448x512",
       {"play: starting cabinet still at your SDL12COMPAT_WINDOW_SCALING=2"}},
  };
}

TEST_F(Launcher, TheWindowIsTheLargestWholeFactorThatFits) {
  for (const SizeCase& c : SizeCases()) {
    VirtualScreen screen(c.screen_width, c.screen_height);
    ASSERT_FALSE(screen.display().empty()) << c.label << ": no X server: " << screen.log();
    Launch launch(screen.display(), c.environment);
    const std::string window = test_support::FindWindow(
        launch.program().Pid(), test_support::kWindowTitlePattern, kPatience);
    ASSERT_FALSE(window.empty()) << c.label << ": no window\n"
                                 << launch.program().Out() << launch.program().Err();
    EXPECT_EQ(WindowSize(window), c.window) << c.label;
    EXPECT_EQ(launch.Said(), c.said) << c.label;
  }
}

// With the X tools failing, as where there is no X server to ask, SDL gives the size.
TEST_F(Launcher, TheScreenSizeFromSdlWhenTheXToolsCannotTell) {
  VirtualScreen screen(1280, 1024);
  ASSERT_FALSE(screen.display().empty()) << screen.log();
  ScratchFolder tools;
  const fs::path failing = tools.path() / "xdpyinfo";
  std::ofstream(failing) << "#!/bin/sh\nexit 1\n";
  fs::permissions(failing, fs::perms::owner_all);
  Launch launch(screen.display(), {"PATH=" + tools.path().string() + ":" + getenv("PATH")});
  const std::string window = test_support::FindWindow(launch.program().Pid(),
                                                      test_support::kWindowTitlePattern, kPatience);
  ASSERT_FALSE(window.empty()) << launch.program().Out() << launch.program().Err();
  EXPECT_EQ(WindowSize(window), "672x768");
  EXPECT_EQ(launch.Said(), std::vector<std::string>{"play: starting cabinet still in a 672x768 "
                                                    "window (3x) on a 1280x1024 screen"});
}

// ---- The picture ----

// Waits for a picture of the window's size that stays the same from one look to the next.
std::string StillPicture(const std::string& window, size_t bytes) {
  std::string last, now;
  test_support::WaitUntil(
      [&] {
        last = now;
        now = Screenshot(window);
        return now.size() == bytes && now == last;
      },
      kPatience);
  return now;
}

TEST_F(Launcher, EveryPixelIsASquareBlockOfTheOneTimesPicture) {
  VirtualScreen screen(1280, 1024);
  ASSERT_FALSE(screen.display().empty()) << screen.log();

  std::string small;
  {
    Launch launch(screen.display(), {"CABINET_SCALE=1"});
    const std::string window = test_support::FindWindow(
        launch.program().Pid(), test_support::kWindowTitlePattern, kPatience);
    ASSERT_FALSE(window.empty()) << launch.program().Out() << launch.program().Err();
    // The pattern is drawn once the test set has reported its ports.
    ASSERT_TRUE(launch.program().WaitForOut("Data = 8", 0, kPatience)) << launch.program().Out();
    small = StillPicture(window, size_t(kPictureWidth * kPictureHeight * 3));
    ASSERT_EQ(small.size(), size_t(kPictureWidth * kPictureHeight * 3));
  }
  // A picture worth comparing: black, and lit pixels in each band's colour.
  std::set<std::string> colours;
  for (size_t i = 0; i < small.size(); i += 3) colours.insert(small.substr(i, 3));
  ASSERT_GE(colours.size(), 4u) << "the test pattern is not on the screen";

  Launch launch(screen.display(), {});
  const std::string window = test_support::FindWindow(launch.program().Pid(),
                                                      test_support::kWindowTitlePattern, kPatience);
  ASSERT_FALSE(window.empty()) << launch.program().Out() << launch.program().Err();
  ASSERT_TRUE(launch.program().WaitForOut("Data = 8", 0, kPatience)) << launch.program().Out();
  constexpr int kFactor = 3;
  const std::string big =
      StillPicture(window, size_t(kPictureWidth * kPictureHeight * 3 * kFactor * kFactor));
  ASSERT_EQ(big.size(), size_t(kPictureWidth * kPictureHeight * 3 * kFactor * kFactor));

  int wrong = 0;
  std::string first;
  for (int y = 0; y < kPictureHeight * kFactor; ++y) {
    for (int x = 0; x < kPictureWidth * kFactor; ++x) {
      const size_t at = size_t(y * kPictureWidth * kFactor + x) * 3;
      const size_t from = size_t((y / kFactor) * kPictureWidth + x / kFactor) * 3;
      if (big.compare(at, 3, small, from, 3) != 0 && ++wrong == 1) {
        first = "(" + std::to_string(x) + ", " + std::to_string(y) + ")";
      }
    }
  }
  EXPECT_EQ(wrong, 0) << "pixels that are not their 1x pixel's, the first at " << first;
}

// ---- The runtime folder ----

// With no XDG_RUNTIME_DIR from a login session, the program gets the user's own
// /run/user/UID where there is one, else a private folder that goes when the program ends.
// The folder the program was given, read from its environment.
std::string RuntimeFolderOf(pid_t pid) {
  const std::string environment = test_support::Slurp("/proc/" + std::to_string(pid) + "/environ");
  const std::string name = "XDG_RUNTIME_DIR=";
  for (size_t at = 0; at < environment.size(); at = environment.find('\0', at) + 1) {
    if (environment.compare(at, name.size(), name) == 0) {
      return environment.substr(at + name.size(), environment.find('\0', at) - at - name.size());
    }
    if (environment.find('\0', at) == std::string::npos) break;
  }
  return "";
}

// The user's own runtime folder, as a login makes it, when this machine has one.
std::string OwnRuntimeFolder() {
  const std::string folder = "/run/user/" + std::to_string(getuid());
  struct stat status;
  if (lstat(folder.c_str(), &status) == 0 && S_ISDIR(status.st_mode) && status.st_uid == getuid()) {
    return folder;
  }
  return "";
}

TEST_F(Launcher, WithoutARuntimeFolderTheProgramGetsOneThatGoesWithIt) {
  VirtualScreen screen(640, 480);
  ASSERT_FALSE(screen.display().empty()) << screen.log();
  ScratchFolder temporary;
  const std::string own = OwnRuntimeFolder();
  std::string given;
  {
    Launch launch(screen.display(), {"XDG_RUNTIME_DIR", "TMPDIR=" + temporary.path().string()});
    const std::string window = test_support::FindWindow(
        launch.program().Pid(), test_support::kWindowTitlePattern, kPatience);
    ASSERT_FALSE(window.empty()) << launch.program().Out() << launch.program().Err();
    given = RuntimeFolderOf(launch.program().Pid());
    if (!own.empty()) {
      EXPECT_EQ(given, own);
    } else {
      EXPECT_EQ(fs::path(given).parent_path(), temporary.path()) << given;
      struct stat status;
      ASSERT_EQ(lstat(given.c_str(), &status), 0) << given;
      EXPECT_TRUE(S_ISDIR(status.st_mode));
      EXPECT_EQ(status.st_mode & 07777, 0700u);
      EXPECT_EQ(status.st_uid, getuid());
    }
    kill(launch.program().Pid(), SIGTERM);
    EXPECT_TRUE(launch.program().Wait(kPatience).has_value());
    EXPECT_EQ(launch.program().Err().find("XDG_RUNTIME_DIR"), std::string::npos)
        << launch.program().Err();
  }
  if (own.empty()) {
    EXPECT_TRUE(test_support::WaitUntil([&] { return !fs::exists(given); }, kPatience))
        << given << " is still there after the program ended";
  } else {
    EXPECT_TRUE(fs::exists(own));
  }
}

// ---- Without a display ----

// SDL tries Wayland when there is no X display; with a runtime folder given, its client
// library has nothing to complain of, and the program's own line is the last.
TEST_F(Launcher, WithoutADisplayItSaysSoAndTheProgramReportsIt) {
  ScratchFolder temporary;
  Launch launch("", {"XDG_RUNTIME_DIR", "TMPDIR=" + temporary.path().string()});
  EXPECT_EQ(launch.program().Wait(kPatience), 1);
  EXPECT_EQ(launch.Said(),
            std::vector<std::string>{"play: starting cabinet still; there is no display (DISPLAY "
                                     "is not set), so it cannot open its window"});
  const std::string err = launch.program().Err();
  const std::string last = "\nUnable to init SDL: No display found\n";
  EXPECT_TRUE(err.size() >= last.size() &&
              err.compare(err.size() - last.size(), last.size(), last) == 0)
      << err;
  EXPECT_EQ(err.find("XDG_RUNTIME_DIR"), std::string::npos) << err;
  EXPECT_TRUE(test_support::WaitUntil([&] { return fs::is_empty(temporary.path()); }, kPatience))
      << "the program's runtime folder stays";
}

}  // namespace
