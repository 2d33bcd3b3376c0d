// The bundled game as a player meets it: the real program in a real window on the virtual X
// display of the end-to-end fixture, with the ROM set, samples and icon the build made. A coin,
// the start key and the fire key, pressed as keys: the attract screen gives way to play, the
// shot's sample comes out of SDL's disk audio driver, and Escape ends the program with status 1.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "cabinet_board.h"
#include "startup_output.h"
#include "support.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test_support::kPictureHeight;
using test_support::kPictureWidth;
using test_support::Program;
using test_support::ScratchFolder;
using test_support::Shell;
using test_support::Slurp;
using test_support::WaitUntil;

namespace {

constexpr size_t kScreenshotBytes = size_t(kPictureWidth * kPictureHeight * 3);
constexpr auto kPatience = 10s;  // for anything the game should show within a few frames

// Lit pixels of a 224 x 256 RGB screenshot inside a rectangle; none in a screenshot that failed.
int Lit(const std::string& shot, int x0, int y0, int x1, int y1) {
  if (shot.size() != kScreenshotBytes) return 0;
  int lit = 0;
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) {
      const size_t at = size_t(y * kPictureWidth + x) * 3;
      lit += uint8_t(shot[at]) + uint8_t(shot[at + 1]) + uint8_t(shot[at + 2]) > 96;
    }
  }
  return lit;
}

// The RGB bytes of a rectangle of a 224 x 256 screenshot.
std::string Crop(const std::string& shot, int x0, int y0, int x1, int y1) {
  std::string part;
  for (int y = y0; y < y1; ++y)
    part += shot.substr(size_t(y * kPictureWidth + x0) * 3, size_t(x1 - x0) * 3);
  return part;
}

// The shot's sample as the board plays it: 16-bit mono at 11,025 Hz from the WAV file, taken
// down to the board's signed 8 bits.
std::vector<int> ShotSample(const fs::path& wav) {
  const std::string bytes = Slurp(wav);
  size_t at = 12;
  std::vector<int> sample;
  while (at + 8 <= bytes.size()) {
    const std::string id = bytes.substr(at, 4);
    const uint32_t size = uint8_t(bytes[at + 4]) | uint8_t(bytes[at + 5]) << 8 |
                          uint8_t(bytes[at + 6]) << 16 | uint32_t(uint8_t(bytes[at + 7])) << 24;
    if (id == "data") {
      for (size_t i = at + 8; i + 1 < at + 8 + size && i + 1 < bytes.size(); i += 2) {
        sample.push_back(int16_t(uint8_t(bytes[i]) | uint8_t(bytes[i + 1]) << 8) / 256);
      }
      break;
    }
    at += 8 + size + (size & 1);
  }
  return sample;
}

// The disk audio driver's file so far, taken back to the board's rate: the device plays signed
// 16-bit stereo at 44,100 Hz, four frames for each board sample.
std::vector<int> BoardRateAudio(const fs::path& raw) {
  const std::string bytes = Slurp(raw);
  std::vector<int> board_rate;
  for (size_t i = 0; i + 16 <= bytes.size(); i += 16) {
    board_rate.push_back(int16_t(uint8_t(bytes[i]) | uint8_t(bytes[i + 1]) << 8) / 256);
  }
  return board_rate;
}

// The best normalised match of `sample` anywhere in `audio`, both at the board's rate.
double BestMatch(const std::vector<int>& audio, const std::vector<int>& sample) {
  double sample_energy = 0;
  for (int v : sample) sample_energy += double(v) * v;
  double best = 0;
  for (size_t start = 0; start + sample.size() <= audio.size(); ++start) {
    double dot = 0, energy = 0;
    for (size_t i = 0; i < sample.size(); ++i) {
      dot += double(audio[start + i]) * sample[i];
      energy += double(audio[start + i]) * audio[start + i];
    }
    if (energy > 0) best = std::max(best, dot / std::sqrt(energy * sample_energy));
  }
  return best;
}

// The game's data as the build made it, copied into `folder`: what a user finds in build/.
void CopyGameData(const fs::path& folder) {
  for (const char* item : {"roms/hornets", "samp", "ICON"}) {
    fs::create_directories((folder / item).parent_path());
    fs::copy(fs::path(GAME_BUILD) / item, folder / item, fs::copy_options::recursive);
  }
}

void UseVirtualDisplay() {
  const std::string display = test_support::VirtualDisplay(XVFB_STATE);
  ASSERT_FALSE(display.empty()) << "no virtual display in " << XVFB_STATE;
  setenv("DISPLAY", display.c_str(), 1);
}

// The picture of video RAM in the colour mode the program starts in, as 224 x 256 RGB triples:
// scan line x is column x, bit b of its byte k is row 255 - (8k + b), and a lit pixel takes the
// colour of its row's strip (red above row 64, green from row 184, white between).
std::string Picture(const uint8_t* video_ram) {
  std::string rgb(kScreenshotBytes, '\0');
  for (int x = 0; x < kPictureWidth; ++x) {
    for (int from_bottom = 0; from_bottom < kPictureHeight; ++from_bottom) {
      if (!(video_ram[x * 32 + from_bottom / 8] >> (from_bottom % 8) & 1)) continue;
      const int y = kPictureHeight - 1 - from_bottom;
      const bool red = y < 64, green = y >= 184;
      const uint8_t colour[3] = {uint8_t(green ? 64 : 255), uint8_t(red ? 64 : 255),
                                 uint8_t(red || green ? 0 : 255)};
      for (int c = 0; c < 3; ++c) rgb[size_t(y * kPictureWidth + x) * 3 + c] = char(colour[c]);
    }
  }
  return rgb;
}

// Pixels of a screenshot further than the display's rounding of 5 and 6 bits from `want`.
int Mismatches(const std::string& shot, const std::string& want) {
  if (shot.size() != want.size()) return kPictureWidth * kPictureHeight;
  int wrong = 0;
  for (size_t i = 0; i < want.size(); i += 3) {
    for (size_t c = 0; c < 3; ++c) {
      if (std::abs(uint8_t(shot[i + c]) - uint8_t(want[i + c])) > 4) {
        ++wrong;
        break;
      }
    }
  }
  return wrong;
}

// `cabinet` with no set named, started where the build left the game, as a new user starts it:
// the no-set message, and the game the project comes with, whose title screen is the very
// picture the headless harness draws from the same ROM a second after power-on.
TEST(Play, NoSetNamedPlaysHornets) {
  UseVirtualDisplay();
  game::Boot();
  game::RunFrames(62);
  const std::string title = Picture(MEMORY + kVideoRamStart);
  ASSERT_GT(Lit(title, 0, 0, kPictureWidth, kPictureHeight), 1000)
      << "the harness drew no title screen";

  ScratchFolder folder;
  CopyGameData(folder.path());
  Program cabinet({GAME_PROGRAM}, folder.path(), {"SDL_VIDEODRIVER=x11", "SDL_AUDIODRIVER=dummy"});
  const auto started = std::chrono::steady_clock::now();
  const std::string window =
      test_support::FindWindow(cabinet.Pid(), test_support::kWindowTitlePattern, kPatience);
  ASSERT_FALSE(window.empty()) << cabinet.Out() << cabinet.Err();
  int wrong = -1;
  const bool shown = WaitUntil(
      [&] {
        wrong =
            Mismatches(Shell("import -window " + window + " -depth 8 rgb:- 2>/dev/null"), title);
        return wrong == 0;
      },
      5s - std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 started));
  EXPECT_TRUE(shown) << "the window is not the title screen: " << wrong << " pixels differ";
  EXPECT_EQ(cabinet.Out(), test_support::kBanner + test_support::kVideo + test_support::kNoSet);
  EXPECT_EQ(cabinet.Err(), "");
  Shell("xdotool windowfocus --sync " + window + " keydown Escape");
  EXPECT_EQ(cabinet.Wait(kPatience), 1);
  Shell("xdotool keyup Escape");
}

TEST(Play, CoinStartAndFire) {
  UseVirtualDisplay();
  ScratchFolder folder;
  CopyGameData(folder.path());
  const fs::path audio = folder.path() / "audio.raw";
  Program cabinet(
      {GAME_PROGRAM, "hornets"}, folder.path(),
      {"SDL_VIDEODRIVER=x11", "SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + audio.string()});

  const std::string window =
      test_support::FindWindow(cabinet.Pid(), test_support::kWindowTitlePattern, kPatience);
  ASSERT_FALSE(window.empty()) << cabinet.Out() << cabinet.Err();
  Shell("xdotool windowfocus --sync " + window);
  std::string shot;  // the latest screenshot
  auto screenshot = [&] {
    shot = Shell("import -window " + window + " -depth 8 rgb:- 2>/dev/null");
    return shot;
  };
  // Holds a key down until the game shows that it has seen it (it reads its panel once a
  // frame), or until the time is up, then lets go.
  auto press_until = [&](const std::string& key, const std::function<bool()>& seen,
                         std::chrono::milliseconds patience = kPatience) {
    Shell("xdotool keydown " + key);
    const bool held = WaitUntil(seen, patience);
    Shell("xdotool keyup " + key);
    return held;
  };
  auto points_table = [](const std::string& s) { return Lit(s, 82, 100, 150, 168); };
  auto ships = [](const std::string& s) { return Lit(s, 0, 248, 100, 256); };
  auto hive = [](const std::string& s) { return Lit(s, 30, 40, 194, 120); };
  auto blaster = [](const std::string& s) { return Lit(s, 104, 232, 120, 240); };
  auto credits = [](const std::string& s) {
    return s.size() == kScreenshotBytes ? Crop(s, 212, 248, 220, 256) : "";
  };

  // The attract screen: the points table in the middle, nothing at the bottom left.
  ASSERT_TRUE(WaitUntil([&] { return points_table(screenshot()) > 300; }, kPatience))
      << "no points table: " << points_table(shot) << " lit pixels";
  EXPECT_EQ(ships(shot), 0);
  const std::string no_credit = credits(shot);
  ASSERT_FALSE(no_credit.empty());

  // A coin changes the credit count at the bottom right; the start key brings the ship count
  // at the bottom left, and after the wave's opening pause, the hive and then the blaster,
  // the last thing drawn before play starts.
  ASSERT_TRUE(press_until("3", [&] { return credits(screenshot()) != no_credit; }))
      << "the coin was not counted";
  ASSERT_TRUE(press_until("1", [&] { return ships(screenshot()) > 40; }))
      << "no ship count and spare blasters: " << ships(shot) << " lit pixels";
  ASSERT_TRUE(WaitUntil([&] { return hive(screenshot()) > 300 && blaster(shot) > 10; }, kPatience))
      << "no hive and blaster: " << hive(shot) << " and " << blaster(shot) << " lit pixels";

  // The fire key: the shot's sample comes out of the device. Only a fresh press fires, and one
  // the game took while it was still setting the wave up is dropped, so a press that brings
  // nothing is let go and made again.
  const std::vector<int> shot_sample = ShotSample(fs::path(GAME_BUILD) / "samp/1.wav");
  ASSERT_GT(shot_sample.size(), 1000u);
  double match = 0;
  auto heard = [&] {
    match = BestMatch(BoardRateAudio(audio), shot_sample);
    return match > 0.8;
  };
  bool fired = false;
  for (int press = 0; press < 5 && !fired; ++press) fired = press_until("space", heard, 2s);
  EXPECT_TRUE(fired) << "the shot was not heard: the best match is " << match;

  screenshot();
  EXPECT_LT(points_table(shot), 60) << "the points table is still there";
  EXPECT_GT(ships(shot), 40) << "no ship count and spare blasters";
  EXPECT_GT(hive(shot), 300) << "no hive";

  Shell("xdotool keydown Escape");
  EXPECT_EQ(cabinet.Wait(kPatience), 1) << cabinet.Out() << cabinet.Err();
  Shell("xdotool keyup Escape");
  EXPECT_EQ(cabinet.Out().find("BAD"), std::string::npos) << cabinet.Out();
  EXPECT_EQ(cabinet.Out().find("Unknown"), std::string::npos) << cabinet.Out();
  EXPECT_EQ(cabinet.Err().find("Couldn't load sound"), std::string::npos) << cabinet.Err();
}

}  // namespace
