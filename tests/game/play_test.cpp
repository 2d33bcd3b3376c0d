// The bundled game as a player meets it: the real program in a real window on the virtual X
// display of the end-to-end fixture, with the ROM set, samples and icon the build made. A coin,
// the start key and the fire key, pressed as keys: the attract screen gives way to play, the
// shot's sample comes out of SDL's disk audio driver, and Escape ends the program with status 1.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test_support::Program;
using test_support::ScratchFolder;

namespace {

constexpr int kWidth = 224;
constexpr int kHeight = 256;

std::string Shell(const std::string& command) {
  std::string out;
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(("timeout 10 " + command).c_str(), "r"), pclose);
  if (!pipe) return out;
  std::array<char, 4096> buffer;
  size_t n;
  while ((n = fread(buffer.data(), 1, buffer.size(), pipe.get())) > 0) out.append(buffer.data(), n);
  return out;
}

std::string Slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Lit pixels of a 224 x 256 RGB screenshot inside a rectangle.
int Lit(const std::string& shot, int x0, int y0, int x1, int y1) {
  int lit = 0;
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) {
      const size_t at = size_t(y * kWidth + x) * 3;
      lit += uint8_t(shot[at]) + uint8_t(shot[at + 1]) + uint8_t(shot[at + 2]) > 96;
    }
  }
  return lit;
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

TEST(Play, CoinStartAndFire) {
  const std::string display = test_support::VirtualDisplay(XVFB_STATE);
  ASSERT_FALSE(display.empty()) << "no virtual display in " << XVFB_STATE;
  setenv("DISPLAY", display.c_str(), 1);

  ScratchFolder folder;
  for (const char* item : {"roms/hornets", "samp", "ICON"}) {
    fs::create_directories((folder.path() / item).parent_path());
    fs::copy(fs::path(GAME_BUILD) / item, folder.path() / item, fs::copy_options::recursive);
  }
  const fs::path audio = folder.path() / "audio.raw";
  Program cabinet(
      {GAME_PROGRAM, "hornets"}, folder.path(),
      {"SDL_VIDEODRIVER=x11", "SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + audio.string()});

  std::string window;
  for (int i = 0; i < 200 && window.empty() && cabinet.Running(); ++i) {
    window = Shell("xdotool search --all --onlyvisible --pid " + std::to_string(cabinet.Pid()) +
                   " --name '^Space Invaders Emulator$' 2>/dev/null | head -1");
    while (!window.empty() && window.back() == '\n') window.pop_back();
    if (window.empty()) std::this_thread::sleep_for(50ms);
  }
  ASSERT_FALSE(window.empty()) << cabinet.Out() << cabinet.Err();
  Shell("xdotool windowfocus --sync " + window);
  auto screenshot = [&] {
    return Shell("import -window " + window + " -depth 8 rgb:- 2>/dev/null");
  };
  auto tap = [&](const std::string& key) {
    Shell("xdotool keydown " + key);
    std::this_thread::sleep_for(150ms);
    Shell("xdotool keyup " + key);
    std::this_thread::sleep_for(150ms);
  };

  // The attract screen: the points table in the middle, nothing at the bottom left.
  std::this_thread::sleep_for(1500ms);
  const std::string attract = screenshot();
  ASSERT_EQ(attract.size(), size_t(kWidth * kHeight * 3));
  EXPECT_GT(Lit(attract, 82, 100, 150, 168), 300) << "no points table";
  EXPECT_EQ(Lit(attract, 0, 248, 100, 256), 0);

  tap("3");
  tap("1");
  std::this_thread::sleep_for(2500ms);  // the wave's opening pause
  tap("space");
  std::this_thread::sleep_for(1000ms);
  const std::string play = screenshot();
  ASSERT_EQ(play.size(), attract.size());
  EXPECT_LT(Lit(play, 82, 100, 150, 168), 60) << "the points table is still there";
  EXPECT_GT(Lit(play, 0, 248, 100, 256), 40) << "no ship count and spare blasters";
  EXPECT_GT(Lit(play, 30, 40, 194, 120), 300) << "no hive";

  Shell("xdotool keydown Escape");
  EXPECT_EQ(cabinet.Wait(10s), 1) << cabinet.Out() << cabinet.Err();
  Shell("xdotool keyup Escape");
  EXPECT_EQ(cabinet.Out().find("BAD"), std::string::npos) << cabinet.Out();
  EXPECT_EQ(cabinet.Out().find("Unknown"), std::string::npos) << cabinet.Out();
  EXPECT_EQ(cabinet.Err().find("Couldn't load sound"), std::string::npos) << cabinet.Err();

  // The device plays signed 16-bit stereo at 44,100 Hz: four frames for each board sample.
  const std::string bytes = Slurp(audio);
  std::vector<int> board_rate;
  for (size_t i = 0; i + 16 <= bytes.size(); i += 16) {
    board_rate.push_back(int16_t(uint8_t(bytes[i]) | uint8_t(bytes[i + 1]) << 8) / 256);
  }
  ASSERT_GT(board_rate.size(), size_t(11025 * 3)) << "less than three seconds of sound";
  const std::vector<int> shot = ShotSample(fs::path(GAME_BUILD) / "samp/1.wav");
  ASSERT_GT(shot.size(), 1000u);
  EXPECT_GT(BestMatch(board_rate, shot), 0.8) << "the shot was not heard";
}

}  // namespace
