// The libretro core driven as a front end drives it, from a small front end of the tests that
// loads the library with dlopen: its pictures against the headless harness's, its sound, its
// content and its refusals, its states, and a run of random play with a state round trip at
// every frame.
#include <gtest/gtest.h>
#include <libretro.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "cabinet_board.h"
#include "front_end.h"
#include "support.h"

namespace fs = std::filesystem;
using front_end::front;

namespace {

constexpr int kWidth = 224, kHeight = 256;

// The desktop's 16-bit colours: red (255, 64, 0), white and green (64, 255, 0) in 5-6-5.
constexpr uint16_t kRed = 0xFA00, kWhite = 0xFFFF, kGreen = 0x47E0;

// The picture of video RAM in colour mode 2, the start's, as the desktop's window shows it.
std::vector<uint16_t> Picture(const uint8_t* video_ram) {
  std::vector<uint16_t> picture(size_t(kWidth) * kHeight, 0);
  for (int x = 0; x < kWidth; ++x) {
    for (int from_bottom = 0; from_bottom < kHeight; ++from_bottom) {
      if (!(video_ram[x * 32 + from_bottom / 8] >> (from_bottom % 8) & 1)) continue;
      const int y = kHeight - 1 - from_bottom;
      picture[size_t(y) * kWidth + size_t(x)] = y < 64 ? kRed : y >= 184 ? kGreen : kWhite;
    }
  }
  return picture;
}

// The harness's hornets a second after power-on: its title.
std::vector<uint16_t> HarnessTitle() {
  game::Boot();
  game::RunFrames(62);
  return Picture(game::board.picture.data());
}

int Lit(const std::vector<uint16_t>& picture) {
  int lit = 0;
  for (uint16_t pixel : picture) lit += pixel != 0;
  return lit;
}

// The core opened afresh for each test, with no options set, and closed after it.
class Core : public ::testing::Test {
 protected:
  void SetUp() override {
    front = {};
    std::string error;
    ASSERT_TRUE(front_end::Open(CORE_LIBRARY, error)) << error;
  }
  void TearDown() override { front_end::Close(); }

  static void RunFrames(int frames) {
    for (int i = 0; i < frames; ++i) front_end::RunFrame();
  }
  // Holds RetroPad buttons (their ids) for `frames` frames, then lets them go as long again.
  static void Tap(std::initializer_list<unsigned> ids, int frames = 5) {
    for (unsigned id : ids) front.pads[0] |= uint16_t(1u << id);
    RunFrames(frames);
    front.pads[0] = 0;
    RunFrames(frames);
  }
};

// A set laid out as the desktop lays it out: FOLDER/roms/NAME/NAME.h to .e, FOLDER/samp.
fs::path MakeSet(const fs::path& folder, const std::string& name, bool with_samples) {
  const fs::path set = folder / "roms" / name;
  fs::create_directories(set);
  for (const char* letter : {"h", "g", "f", "e"}) {
    fs::copy_file(fs::path(GAME_ROMS) / (std::string("hornets.") + letter),
                  set / (name + "." + letter));
  }
  if (with_samples) fs::copy(GAME_SAMPLES, folder / "samp");
  return set / (name + ".h");
}

TEST_F(Core, NoContentPlaysHornetsWhoseFrame62IsTheHarnessTitle) {
  const std::vector<uint16_t> title = HarnessTitle();
  ASSERT_GT(Lit(title), 1000) << "the harness drew no title screen";
  ASSERT_TRUE(front_end::LoadGame(""));
  RunFrames(62);
  EXPECT_TRUE(front.picture == title) << "frame 62 is not the harness's title";
}

TEST_F(Core, ASetLoadsFromItsFirstImageAndPlaysFromIt) {
  test_support::ScratchFolder folder;
  const fs::path first = MakeSet(folder.path(), "mine", true);
  const fs::path before = fs::current_path();
  ASSERT_TRUE(front_end::LoadGame(first.string())) << front.log;
  RunFrames(62);
  EXPECT_TRUE(front.picture == HarnessTitle());
  EXPECT_EQ(fs::current_path(), before) << "the core changed the working folder";
}

TEST_F(Core, ASetWithAnImageMissingFailsToLoadAndSaysWhy) {
  test_support::ScratchFolder folder;
  const fs::path first = MakeSet(folder.path(), "broken", false);
  fs::remove(first.parent_path() / "broken.f");
  EXPECT_FALSE(front_end::LoadGame(first.string()));
  const std::string missing = (first.parent_path() / "broken.f").string();
  EXPECT_NE(front.log.find(missing), std::string::npos) << front.log;
  EXPECT_NE(front.log.find("No such file or directory"), std::string::npos) << front.log;
  EXPECT_NE(front.messages.find(missing), std::string::npos) << front.messages;
}

TEST_F(Core, FileThatIsNotASetsFirstImageFailsToLoad) {
  test_support::ScratchFolder folder;
  const fs::path loose = folder.path() / "game.h";
  std::ofstream(loose) << "not a set";
  EXPECT_FALSE(front_end::LoadGame(loose.string()));
  EXPECT_NE(front.messages.find("roms/NAME/NAME.h"), std::string::npos) << front.messages;
}

// 11,025 Hz over 62.5 frames a second: 176.4 samples a frame, so 125 frames hand over exactly
// 22,050, in frames of 176 and 177; each is a signed 8-bit mix times 256, alike on both sides.
TEST_F(Core, EachFrameHandsOverItsShareOfTheSoundOnBothSides) {
  ASSERT_TRUE(front_end::LoadGame(""));
  RunFrames(62);
  Tap({RETRO_DEVICE_ID_JOYPAD_SELECT});  // the coin's sound
  RunFrames(125 - 62 - 10);
  ASSERT_EQ(front.frame_sound.size(), 125u);
  size_t total = 0;
  for (size_t count : front.frame_sound) {
    EXPECT_TRUE(count == 176 || count == 177) << count;
    total += count;
  }
  EXPECT_EQ(total, 22050u);
  bool heard = false;
  for (size_t i = 0; i < front.sound.size(); i += 2) {
    ASSERT_EQ(front.sound[i], front.sound[i + 1]) << "the sides differ at " << i / 2;
    ASSERT_EQ(front.sound[i] % 256, 0) << "not a byte times 256 at " << i / 2;
    heard |= front.sound[i] != 0;
  }
  EXPECT_TRUE(heard) << "the coin made no sound; the log: " << front.log;
}

// The same random play, once with a state saved and loaded back at every frame and once
// without, from a board loaded afresh in between: every picture the same.
TEST_F(Core, RandomPlayWithARoundTripAtEveryFrameIsTheRunWithout) {
  constexpr int kFrames = 10000;
  auto play = [&](bool round_trips) {
    std::mt19937 random(25);
    std::vector<uint64_t> pictures;
    EXPECT_TRUE(front_end::LoadGame(""));
    for (int frame = 0; frame < kFrames; ++frame) {
      if (frame % 8 == 0) front.pads[0] = uint16_t(random() & 0x0FFF);
      if (round_trips) {
        const std::string state = front_end::Serialize();
        EXPECT_TRUE(front_end::Unserialize(state)) << "at frame " << frame;
      }
      front_end::RunFrame();
      uint64_t hash = 1469598103934665603u;
      for (uint16_t pixel : front.picture) hash = (hash ^ pixel) * 1099511628211u;
      pictures.push_back(hash);
    }
    front_end::UnloadGame();
    return pictures;
  };
  const std::vector<uint64_t> with = play(true);
  front_end::Close();
  std::string error;
  ASSERT_TRUE(front_end::Open(CORE_LIBRARY, error)) << error;
  const std::vector<uint64_t> without = play(false);
  ASSERT_EQ(with.size(), without.size());
  for (size_t i = 0; i < with.size(); ++i) {
    ASSERT_EQ(with[i], without[i]) << "the pictures part at frame " << i + 1;
  }
  EXPECT_GT(std::set<uint64_t>(with.begin(), with.end()).size(), 100u) << "the play showed little";
}

TEST_F(Core, UnloadAndLoadAgainGivesAFreshBoard) {
  ASSERT_TRUE(front_end::LoadGame(""));
  RunFrames(62);
  const std::vector<uint16_t> first_title = front.picture;
  const std::string first_state = front_end::Serialize();
  Tap({RETRO_DEVICE_ID_JOYPAD_SELECT});
  Tap({RETRO_DEVICE_ID_JOYPAD_START});
  RunFrames(300);
  front_end::UnloadGame();
  front_end::Close();
  std::string error;
  ASSERT_TRUE(front_end::Open(CORE_LIBRARY, error)) << error;
  ASSERT_TRUE(front_end::LoadGame(""));
  RunFrames(62);
  EXPECT_TRUE(front.picture == first_title);
  EXPECT_EQ(front_end::Serialize(), first_state);
}

TEST_F(Core, AStateIsTheMonitorsSaveFileAndARefusedOneLeavesTheBoard) {
  ASSERT_TRUE(front_end::LoadGame(""));
  RunFrames(100);
  const std::string state = front_end::Serialize();
  ASSERT_GE(state.size(), 14u + 65536u);
  EXPECT_EQ(state.substr(0, 8), "CABSTATE");
  RunFrames(50);
  const std::string later = front_end::Serialize();
  std::string broken = state;
  broken[20] ^= 1;  // inside the processor's section: the checksum fails
  EXPECT_FALSE(front_end::Unserialize(broken));
  EXPECT_NE(front.messages.find("fails its checksum"), std::string::npos) << front.messages;
  EXPECT_EQ(front_end::Serialize(), later) << "a refused state changed the board";
  EXPECT_TRUE(front_end::Unserialize(state));
  EXPECT_EQ(front_end::Serialize(), state);
}

TEST_F(Core, TheWorkRamAndTheMemoryMapAreTheBoards) {
  ASSERT_TRUE(front_end::LoadGame(""));
  EXPECT_TRUE(front_end::HasMemoryMap());
  RunFrames(62);
  size_t size = 0;
  const uint8_t* ram = front_end::SystemRam(size);
  ASSERT_NE(ram, nullptr);
  EXPECT_EQ(size, 0x400u);
  const std::string state = front_end::Serialize();
  // The processor's section holds 18 bytes of registers, then MEMORY; it follows the header and
  // the section's tag and length.
  const size_t memory_at = 14 + 8 + 18;
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(ram), size),
            state.substr(memory_at + 0x2000, 0x400));
}

// Options act at the game's next read of the ports, as the keys do; 5 ships is bit 0 and bit 1
// of port 2 as 0 and 1.
TEST_F(Core, OptionsAreTheSettingsSwitches) {
  front.options = {{"cabinet_ships", "5"}, {"cabinet_free_ship", "1000"}, {"cabinet_colour", "0"}};
  ASSERT_TRUE(front_end::LoadGame(""));
  RunFrames(62);
  const std::string state = front_end::Serialize();
  // The switches' section (INPT) follows CORE and PORT: its three bytes, then SOUN and VIDE.
  const size_t inpt = state.find("INPT");
  ASSERT_NE(inpt, std::string::npos);
  EXPECT_EQ(state.substr(inpt + 8, 3), std::string("\x00\x01\x01", 3));
  const size_t vide = state.find("VIDE");
  ASSERT_NE(vide, std::string::npos);
  EXPECT_EQ(state[vide + 8], 0) << "colour mode";
  for (uint16_t pixel : front.picture) ASSERT_TRUE(pixel == 0 || pixel == kWhite);
  front.options["cabinet_colour"] = "1";
  front.options["cabinet_ships"] = "6";
  front.options_changed = true;
  RunFrames(1);
  for (uint16_t pixel : front.picture) ASSERT_TRUE(pixel == 0 || pixel == kGreen);
  EXPECT_EQ(front.log, "Number of ships set to 6.\nColor simulation [1] toggled.\n");
}

TEST_F(Core, AnOpcodeTheProcessorDoesNotRunStopsTheBoardNotTheFrontEnd) {
  test_support::ScratchFolder folder;
  const fs::path set = folder.path() / "roms" / "stops";
  fs::create_directories(set);
  std::ofstream(set / "stops.h", std::ios::binary) << std::string("\x00\x00\xED", 3);
  for (const char* letter : {"g", "f", "e"}) std::ofstream(set / (std::string("stops.") + letter));
  ASSERT_TRUE(front_end::LoadGame((set / "stops.h").string())) << front.log;
  RunFrames(3);
  EXPECT_NE(front.messages.find("Unknown OPCODE 0xED"), std::string::npos) << front.messages;
  RunFrames(3);  // the front end goes on: frames still come, silent
  EXPECT_EQ(front.frame_sound.size(), 6u);
  front_end::Reset();  // and the reset starts the board again
  RunFrames(1);
  EXPECT_EQ(front.messages.find("Unknown OPCODE 0xED"), front.messages.rfind("Unknown OPCODE 0xED"))
      << "the board ran on past the opcode";
}

// A set of one image that reads port 2 into 2100H for ever, interrupts shut: DI; IN 2;
// STA 2100H; JMP 0001H.
fs::path PortReader(const fs::path& folder) {
  const fs::path set = folder / "roms" / "port2";
  fs::create_directories(set);
  std::ofstream(set / "port2.h", std::ios::binary)
      << std::string("\xF3\xDB\x02\x32\x00\x21\xC3\x01\x00", 9);
  for (const char* letter : {"g", "f", "e"}) std::ofstream(set / (std::string("port2.") + letter));
  return set / "port2.h";
}

// The first pad plays both ports, as the desktop's keys do; the second pad only port 2.
TEST_F(Core, TheSecondPadIsPlayerTwosFireAndMovesOnPortTwo) {
  test_support::ScratchFolder folder;
  ASSERT_TRUE(front_end::LoadGame(PortReader(folder.path()).string())) << front.log;
  size_t size = 0;
  const uint8_t* ram = front_end::SystemRam(size);
  struct Case {
    const char* name;
    uint16_t first, second;
    uint8_t port2;  // fire, left and right: bits 4-6
  };
  const Case cases[] = {
      {"nothing held", 0, 0, 0x00},
      {"second pad fires", 0, 1u << RETRO_DEVICE_ID_JOYPAD_B, 0x10},
      {"second pad left", 0, 1u << RETRO_DEVICE_ID_JOYPAD_LEFT, 0x20},
      {"second pad right", 0, 1u << RETRO_DEVICE_ID_JOYPAD_RIGHT, 0x40},
      {"first pad right", 1u << RETRO_DEVICE_ID_JOYPAD_RIGHT, 0, 0x40},
      {"second pad's start is no control", 0, 1u << RETRO_DEVICE_ID_JOYPAD_START, 0x00},
  };
  for (const Case& c : cases) {
    front.pads[0] = c.first, front.pads[1] = c.second;
    front_end::RunFrame();
    EXPECT_EQ(ram[0x100] & 0x70, c.port2) << c.name;
  }
}

}  // namespace
