// The cabinet program in a real window on a virtual X display, driven from outside as a player
// drives it: the window, the picture read back from the X server in each colour mode, held
// keys as the program reads them, the settings and reset keys, Escape and the close button.
// The program runs the test ROM board.a80, which reports its input ports on undecoded ports.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "startup_output.h"
#include "support.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test_support::kBanner;
using test_support::kNoSet;
using test_support::kPictureHeight;
using test_support::kPictureWidth;
using test_support::kVideo;
using test_support::Program;
using test_support::ScratchFolder;
using test_support::Shell;

namespace {

constexpr auto kPatience = 10s;  // for anything the program should do at once

const std::string kStarted = "OUTp BAD -> Data = 9   A = 90\n";

std::string Port1(int value) {
  return "OUTp BAD -> Data = 7   A = " + std::to_string(value) + "\n";
}
std::string Port2(int value) {
  return "OUTp BAD -> Data = 8   A = " + std::to_string(value) + "\n";
}

std::string Trim(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

// A 16 x 16 BMP of one colour, for the window icon.
void WriteIcon(const fs::path& path) {
  constexpr int kSide = 16;
  constexpr int kRow = kSide * 3;  // already a multiple of 4
  constexpr int kData = kRow * kSide;
  std::vector<uint8_t> bmp;
  auto put16 = [&](int v) { bmp.insert(bmp.end(), {uint8_t(v), uint8_t(v >> 8)}); };
  auto put32 = [&](int v) { put16(v & 0xFFFF), put16(v >> 16); };
  bmp.insert(bmp.end(), {'B', 'M'});
  put32(54 + kData), put32(0), put32(54);                      // file header
  put32(40), put32(kSide), put32(kSide), put16(1), put16(24);  // info header
  put32(0), put32(kData), put32(2835), put32(2835), put32(0), put32(0);
  for (int i = 0; i < kSide * kSide; ++i) bmp.insert(bmp.end(), {0x00, 0x40, 0xFF});
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bmp.data()), std::streamsize(bmp.size()));
}

// The program on the current DISPLAY, its standard output a pipe read as it comes: each
// message can be waited for only because the program writes its lines as they happen.
class Cabinet {
 public:
  explicit Cabinet(std::vector<std::string> args, bool icon = false) {
    fs::copy(fs::path(TEST_SETS) / "roms", folder_.path() / "roms", fs::copy_options::recursive);
    if (icon) WriteIcon(folder_.path() / "ICON");
    std::vector<std::string> command{CABINET_PROGRAM};
    command.insert(command.end(), args.begin(), args.end());
    program_ = std::make_unique<Program>(
        command, folder_.path(),
        std::vector<std::string>{"SDL_VIDEODRIVER=x11", "SDL_AUDIODRIVER=dummy"});
  }

  Program& program() { return *program_; }
  const std::string& window() const { return window_; }

  // Waits for the program's window to be mapped and gives it the keyboard.
  bool FindWindow() {
    window_ =
        test_support::FindWindow(program_->Pid(), test_support::kWindowTitlePattern, kPatience);
    if (window_.empty()) return false;
    Shell("xdotool windowfocus --sync " + window_);
    return true;
  }

  // Waits for `text` in standard output after the last text waited for.
  testing::AssertionResult Expect(const std::string& text) { return ExpectAll({text}); }
  // Waits for each of `texts`, in any order, after the last text waited for; the next wait
  // starts after the last of them.
  testing::AssertionResult ExpectAll(const std::vector<std::string>& texts) {
    size_t end = seen_;
    for (const std::string& text : texts) {
      const auto at = program_->WaitForOut(text, seen_, kPatience);
      if (!at) {
        return testing::AssertionFailure() << "waited for\n"
                                           << text << "but the output after the last text seen is\n"
                                           << program_->Out().substr(seen_);
      }
      end = std::max(end, *at);
    }
    seen_ = end;
    return testing::AssertionSuccess();
  }

  void KeyDown(const std::string& keys) {
    Shell("xdotool keydown " + keys);
    held_.insert(keys);
  }
  void KeyUp(const std::string& keys) {
    Shell("xdotool keyup " + keys);
    held_.erase(keys);
  }
  // The X server keeps its keys as they are between programs: none is left down for the next.
  ~Cabinet() {
    for (const std::string& keys : held_) Shell("xdotool keyup " + keys);
  }

  // The window's pixels as the X server holds them: 224 x 256 RGB triples.
  std::string Screenshot() {
    return Shell("import -window " + window_ + " -depth 8 rgb:- 2>/dev/null");
  }

 private:
  ScratchFolder folder_;
  std::unique_ptr<Program> program_;
  std::string window_;
  size_t seen_ = 0;
  std::set<std::string> held_;
};

// ---- The picture ----

struct Rgb {
  int r, g, b;
};

// The board's colours as the window shows them, and mode 3's raw background pixels
// 0x2020 and 0x0101 read as 5-6-5: red 4 of 31 with green 1 of 63, and green 8 of 63 with blue
// 1 of 31.
constexpr Rgb kBlack{0, 0, 0};
constexpr Rgb kRed{255, 64, 0};
constexpr Rgb kWhite{255, 255, 255};
constexpr Rgb kGreen{64, 255, 0};
constexpr Rgb kRedTint{33, 4, 0};
constexpr Rgb kGreenTint{0, 32, 8};

// The test ROM's pattern, byte k of scan line j.
uint8_t PatternByte(int j, int k) {
  const uint8_t d = uint8_t(37 * k), e = uint8_t(11 * j);
  return ((d ^ e) & 3) == 0 ? 0 : uint8_t(d + e);
}

// What window pixel (x, y) shows: bit (255 - y) mod 8 of byte (255 - y) / 8 of scan line x.
Rgb ExpectedPixel(int mode, int x, int y) {
  const int from_bottom = kPictureHeight - 1 - y;
  const bool lit = PatternByte(x, from_bottom / 8) >> (from_bottom % 8) & 1;
  const Rgb strip = y < 64 ? kRed : y < 184 ? kWhite : kGreen;
  if (lit) return mode == 0 ? kWhite : mode == 1 ? kGreen : strip;
  if (mode == 3) return y < 64 ? kRedTint : y >= 184 ? kGreenTint : kBlack;
  return kBlack;
}

// Pixels that differ from the mode's picture by more than the display's rounding of 5 and 6
// bits up to 8; the first few are described in `report`.
int Mismatches(const std::string& shot, int mode, std::string& report) {
  if (shot.size() != size_t(kPictureWidth * kPictureHeight * 3)) {
    report = "a screenshot of " + std::to_string(shot.size()) + " bytes";
    return kPictureWidth * kPictureHeight;
  }
  int wrong = 0;
  report.clear();
  for (int y = 0; y < kPictureHeight; ++y) {
    for (int x = 0; x < kPictureWidth; ++x) {
      const Rgb want = ExpectedPixel(mode, x, y);
      const auto* p = reinterpret_cast<const uint8_t*>(shot.data()) + 3 * (y * kPictureWidth + x);
      if (std::abs(p[0] - want.r) > 4 || std::abs(p[1] - want.g) > 4 ||
          std::abs(p[2] - want.b) > 4) {
        if (++wrong <= 5) {
          report += "(" + std::to_string(x) + ", " + std::to_string(y) + ") is " +
                    std::to_string(p[0]) + "," + std::to_string(p[1]) + "," + std::to_string(p[2]) +
                    ", not " + std::to_string(want.r) + "," + std::to_string(want.g) + "," +
                    std::to_string(want.b) + "; ";
        }
      }
    }
  }
  return wrong;
}

// Waits for the window to show the mode's picture (the next frames bring it).
void ExpectPicture(Cabinet& cabinet, int mode) {
  std::string report;
  int wrong = 0;
  if (!test_support::WaitUntil(
          [&] { return (wrong = Mismatches(cabinet.Screenshot(), mode, report)) == 0; },
          kPatience)) {
    ADD_FAILURE() << "mode " << mode << ": " << wrong << " pixels differ: " << report;
  }
}

class EndToEnd : public testing::Test {
 protected:
  void SetUp() override {
    const std::string display = test_support::VirtualDisplay(XVFB_STATE);
    ASSERT_FALSE(display.empty()) << "no virtual display in " << XVFB_STATE;
    setenv("DISPLAY", display.c_str(), 1);
  }
};

TEST_F(EndToEnd, TheWindowAndItsPictureInEveryColourMode) {
  Cabinet cabinet({});
  ASSERT_TRUE(cabinet.FindWindow()) << cabinet.program().Out() << cabinet.program().Err();
  const std::string& window = cabinet.window();
  EXPECT_EQ(Trim(Shell("xdotool getwindowname " + window)), "8080 Arcade Cabinet");
  const std::string geometry = Shell("xwininfo -id " + window);
  EXPECT_NE(geometry.find("Width: 224\n"), std::string::npos) << geometry;
  EXPECT_NE(geometry.find("Height: 256\n"), std::string::npos) << geometry;
  EXPECT_NE(Shell("xprop -id " + window + " _NET_WM_ICON").find("not found"), std::string::npos)
      << "an icon without a file ICON";

  // The pattern is complete once the ROM reports its ports; the colours start in mode 2.
  ASSERT_TRUE(cabinet.Expect(kStarted + Port1(0x89) + Port2(0x00)));
  ExpectPicture(cabinet, 2);
  for (int mode : {3, 0, 1, 2}) {
    cabinet.KeyDown("c");
    ASSERT_TRUE(cabinet.Expect("Color simulation [" + std::to_string(mode) + "] toggled.\n"));
    cabinet.KeyUp("c");
    ExpectPicture(cabinet, mode);
  }

  cabinet.KeyDown("Escape");
  EXPECT_EQ(cabinet.program().Wait(kPatience), 1);
  EXPECT_EQ(cabinet.program().Out(),
            kBanner + kVideo + kNoSet + kStarted + Port1(0x89) + Port2(0x00) +
                "Color simulation [3] toggled.\nColor simulation [0] toggled.\n"
                "Color simulation [1] toggled.\nColor simulation [2] toggled.\n");
  EXPECT_EQ(cabinet.program().Err(), "");
}

// Keys held down, as the ROM reads them from ports 1 and 2 (a port unchanged is not reported).
struct Held {
  const char* keys;  // xdotool's names
  int port1, port2;  // -1: as at rest
};

constexpr Held kHeld[] = {
    {"space", 0x99, 0x10}, {"Left", 0xA9, 0x20}, {"Right", 0xC9, 0x40}, {"Left Right", 0xE9, 0x60},
    {"3", 0x88, -1},       {"2", 0x8B, -1},      {"1", 0x8D, -1},       {"Prior", -1, 0x04},
};

TEST_F(EndToEnd, HeldKeysShowInThePortsTheGameReads) {
  Cabinet cabinet({"hornets"}, /*icon=*/true);
  ASSERT_TRUE(cabinet.FindWindow()) << cabinet.program().Out() << cabinet.program().Err();
  EXPECT_EQ(Shell("xprop -id " + cabinet.window() + " _NET_WM_ICON").rfind("_NET_WM_ICON(", 0), 0u)
      << "no icon from the file ICON";
  ASSERT_TRUE(cabinet.Expect(kStarted + Port1(0x89) + Port2(0x00)));

  for (const Held& held : kHeld) {
    std::vector<std::string> down, up;
    if (held.port1 >= 0) down.push_back(Port1(held.port1)), up.push_back(Port1(0x89));
    if (held.port2 >= 0) down.push_back(Port2(held.port2)), up.push_back(Port2(0x00));
    cabinet.KeyDown(held.keys);
    EXPECT_TRUE(cabinet.ExpectAll(down)) << held.keys << " held";
    cabinet.KeyUp(held.keys);
    EXPECT_TRUE(cabinet.ExpectAll(up)) << held.keys << " released";
  }
  cabinet.KeyDown("Escape");
  EXPECT_EQ(cabinet.program().Wait(kPatience), 1);
  EXPECT_EQ(cabinet.program().Err(), "");
}

// A settings key's message, and port 2 as the ROM reads it afterwards.
struct Setting {
  const char* key;
  std::string message;
  int port2;
};

TEST_F(EndToEnd, SettingsKeysResetKeyAndTheCloseButton) {
  Cabinet cabinet({"hornets"});
  ASSERT_TRUE(cabinet.FindWindow()) << cabinet.program().Out() << cabinet.program().Err();
  ASSERT_TRUE(cabinet.Expect(kStarted + Port1(0x89) + Port2(0x00)));

  const Setting settings[] = {
      {"bracketleft", "Number of ships set to 4.\n", 0x01},
      {"bracketright", "Number of ships set to 6.\n", 0x03},
      {"bracketright", "Number of ships set to 4.\n", 0x01},
      {"backslash", "Free ship at 1000 points.\n", 0x09},
  };
  std::string expected = kBanner + kVideo + kStarted + Port1(0x89) + Port2(0x00);
  for (const Setting& setting : settings) {
    cabinet.KeyDown(setting.key);
    EXPECT_TRUE(cabinet.Expect(setting.message)) << setting.key;
    // Held past the X server's repeat delay, a key still acts once: repeat is off.
    if (&setting == &settings[0]) std::this_thread::sleep_for(1s);
    cabinet.KeyUp(setting.key);
    EXPECT_TRUE(cabinet.Expect(Port2(setting.port2))) << setting.key;
    expected += setting.message + Port2(setting.port2);
  }

  // The reset restarts the ROM with its RAM cleared; the settings stay.
  cabinet.KeyDown("r");
  const std::string reset =
      "[101] Processor reset called.\n" + kStarted + Port1(0x89) + Port2(0x09);
  EXPECT_TRUE(cabinet.Expect(reset));
  cabinet.KeyUp("r");
  expected += reset;

  EXPECT_EQ(Trim(Shell(std::string(CLOSE_WINDOW) + " " + cabinet.window())), "");
  EXPECT_EQ(cabinet.program().Wait(kPatience), 1);
  EXPECT_EQ(cabinet.program().Out(), expected);
  EXPECT_EQ(cabinet.program().Err(), "");
}

// A virtual X server of the test's own on a free display, stopped when this goes however the
// test ends. Start and Stop give xvfb.sh's output and status.
class OwnServer {
 public:
  std::string Start() { return Run("start"); }
  std::string Stop() { return Run("stop"); }  // once stopped, a stop does nothing
  std::string Display() const { return test_support::VirtualDisplay(state_); }
  ~OwnServer() { Stop(); }

 private:
  std::string Run(const std::string& command) {
    return Shell(std::string(XVFB_SCRIPT) + " " + command + " " + state_.string() +
                 " 2>&1; echo status $?");
  }
  ScratchFolder folder_;
  fs::path state_ = folder_.path() / "xvfb.state";
};

// The display goes away under the running program: the X server ends, or another X client
// destroys the window (XDestroyWindow, as `xdotool windowclose` does, not a close request). It
// ends at once, with status 1 and one line saying why, instead of waiting on the dead
// connection, crashing in the GL driver's thread or printing Xlib's own report. On servers of
// its own, so that the other tests keep theirs; half the runs magnify the window as
// scripts/play does, which draws it through a renderer that scales. The monitor runs the same
// board in the same window, told to go on; tracing, it leaves only whole lines in its trace.
struct Runner {
  const char* name;
  std::vector<std::string> command;
  std::string input;  // standard input, if any
  const char* trace;  // the file it traces into, if any
  int most_runs;      // of each loss: the trace's lines do not come and go as the losses do
};

// A trace line as the monitor writes it, every field there and whole:
// PC=XXXX OP=XX A=XX F=XX BC=XXXX DE=XXXX HL=XXXX SP=XXXX CYC=N IS=N ID=N. Checked by hand, not
// by a regular expression: a trace holds many thousands of lines.
bool WholeTraceLine(const std::string& line) {
  size_t at = 0;
  auto field = [&](const char* name, int hex_digits) {
    const size_t length = std::strlen(name);
    if (line.compare(at, length, name) != 0) return false;
    at += length;
    const size_t start = at;
    while (at < line.size() && (hex_digits ? std::isxdigit(uint8_t(line[at])) != 0
                                           : std::isdigit(uint8_t(line[at])) != 0)) {
      ++at;
    }
    return hex_digits ? at - start == size_t(hex_digits) : at > start;
  };
  return field("PC=", 4) && field(" OP=", 2) && field(" A=", 2) && field(" F=", 2) &&
         field(" BC=", 4) && field(" DE=", 4) && field(" HL=", 4) && field(" SP=", 4) &&
         field(" CYC=", 0) && field(" IS=", 0) && field(" ID=", 0) && at == line.size();
}

struct Loss {
  const char* what;
  bool server_ends;  // else the window is destroyed
  // The server ends just as the program writes to it: the write raises SIGPIPE rather than
  // Xlib reading the socket's end. The program is held still while the server ends, then
  // given the signal such a write raises, so that the race is always lost.
  bool mid_write;
  std::string line;
  int runs;  // a fault that shows now and then, not always, needs many
};

TEST(LostDisplay, EndsTheProgramWithStatusOneAndOneLine) {
  const std::vector<Runner> runners = {
      {"cabinet", {CABINET_PROGRAM, "hornets"}, "", nullptr, 10},
#ifdef MONITOR_PROGRAM
      {"cabinet-monitor, running", {MONITOR_PROGRAM, "hornets"}, "c\n", nullptr, 10},
      {"cabinet-monitor, tracing",
       {MONITOR_PROGRAM, "hornets"},
       "trace trace.txt\nc\n",
       "trace.txt",
       1},
#endif
  };
  const Loss losses[] = {
      {"the X server ends", true, false, "Lost the connection to the display.\n", 3},
      {"the X server ends as the program writes to it", true, true,
       "Lost the connection to the display.\n", 3},
      {"another client destroys the window", false, false, "Lost the window.\n", 10},
  };
  for (const Runner& runner : runners) {
    for (const Loss& loss : losses) {
      // A window destroyed leaves its server as it was: the runs take turns on one.
      std::unique_ptr<OwnServer> shared;
      for (int run = 0; run < std::min(loss.runs, runner.most_runs); ++run) {
        SCOPED_TRACE(std::string(runner.name) + ", " + loss.what + ", run " +
                     std::to_string(run + 1));
        std::unique_ptr<OwnServer> own;
        if (loss.server_ends || !shared) {
          auto& server = loss.server_ends ? own : shared;
          server = std::make_unique<OwnServer>();
          ASSERT_EQ(server->Start(), "status 0\n");
        }
        OwnServer& server = loss.server_ends ? *own : *shared;
        const std::string display = server.Display();
        ASSERT_FALSE(display.empty());

        ScratchFolder folder;
        fs::copy(fs::path(TEST_SETS) / "roms", folder.path() / "roms", fs::copy_options::recursive);
        fs::path input;
        if (!runner.input.empty()) {
          input = folder.path() / "commands";
          std::ofstream(input) << runner.input;
        }
        const std::string scaling = run % 2 ? "3" : "1";
        Program program(
            runner.command, folder.path(),
            {"DISPLAY=" + display, "SDL_VIDEODRIVER=x11", "SDL_AUDIODRIVER=dummy",
             "SDL12COMPAT_WINDOW_SCALING=" + scaling, "SDL12COMPAT_SCALE_METHOD=nearest"},
            input);
        // Running: drawing its frames and reading its ports.
        const std::string running = kStarted + Port1(0x89) + Port2(0x00);
        ASSERT_TRUE(program.WaitForOut(running, 0, kPatience)) << program.Out() << program.Err();

        if (loss.mid_write) {
          kill(program.Pid(), SIGSTOP);
          ASSERT_EQ(server.Stop(), "status 0\n");
          kill(program.Pid(), SIGPIPE);
          kill(program.Pid(), SIGCONT);
        } else if (loss.server_ends) {
          ASSERT_EQ(server.Stop(), "status 0\n");
        } else {
          setenv("DISPLAY", display.c_str(), 1);
          const std::string window =
              test_support::FindWindow(program.Pid(), test_support::kWindowTitlePattern, kPatience);
          ASSERT_FALSE(window.empty());
          EXPECT_EQ(Shell("xdotool windowclose " + window + " 2>&1"), "");
        }
        // Ending takes down some thirty threads of SDL's and Mesa's, which on a loaded machine
        // was seen to take just over a second; a program still there after the patience is hung.
        const std::optional<int> status = program.Wait(kPatience);
        EXPECT_EQ(status, 1) << (status ? "ended by signal or status " + std::to_string(*status)
                                        : std::string("still running"))
                             << "; its output ends: ..."
                             << program.Out().substr(
                                    program.Out().size() > 200 ? program.Out().size() - 200 : 0);
        EXPECT_EQ(program.Err(), loss.line);
        if (runner.input.empty()) {
          EXPECT_EQ(program.Out(), kBanner + kVideo + running);
        } else {
          EXPECT_EQ(program.Out().substr(0, kBanner.size() + kVideo.size()), kBanner + kVideo);
        }
        if (runner.trace) {
          const std::string trace = test_support::Slurp(folder.path() / runner.trace);
          ASSERT_FALSE(trace.empty());
          EXPECT_EQ(trace.back(), '\n') << "cut short: ..." << trace.substr(trace.size() - 40);
          std::istringstream lines(trace);
          for (std::string line; std::getline(lines, line);) {
            ASSERT_TRUE(WholeTraceLine(line)) << "not a whole line: " << line;
          }
        }
      }
    }
  }
}

}  // namespace
