// The core in Debian's RetroArch, on a virtual X server of the test's own: its picture, a game
// played through RetroArch's keyboard, its refusals, its options. Each run has HOME and a config
// of its own in a scratch folder, and RetroArch's command port on a UDP port free at the time.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cabinet_board.h"
#include "support.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test_support::Program;
using test_support::ScratchFolder;
using test_support::Shell;
using test_support::WaitUntil;

namespace {

constexpr auto kPatience = 30s;
// hornets' work RAM.
constexpr uint16_t kFrames = 0x2000, kCredits = 0x2002, kBlasterColumn = 0x2010, kScore = 0x20F0,
                   kLives = 0x20F2;

// A virtual X server for one test.
class Display {
 public:
  Display() {
    state_ = folder_.path() / "xvfb.state";
    Shell(std::string(XVFB_SCRIPT) + " start " + state_.string());
    name_ = test_support::VirtualDisplay(state_);
    setenv("DISPLAY", name_.c_str(), 1);  // for xdotool
  }
  ~Display() { Shell(std::string(XVFB_SCRIPT) + " stop " + state_.string()); }
  const std::string& name() const { return name_; }

 private:
  ScratchFolder folder_;
  fs::path state_;
  std::string name_;
};

// A port of `type` (SOCK_DGRAM or SOCK_STREAM) that nothing held when asked; RetroArch takes it
// a moment later.
int FreePort(int type) {
  const int s = socket(AF_INET, type, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
  close(s);
  return ntohs(address.sin_port);
}

// RetroArch with the core, in a folder of its own.
class RetroArch {
 public:
  RetroArch(const Display& display, const std::vector<std::string>& arguments,
            const std::string& extra_config = "", const fs::path& folder = {})
      : folder_(folder.empty() ? own_.path() : folder), port_(FreePort(SOCK_DGRAM)) {
    const fs::path config = folder_ / "retroarch.cfg";
    std::ofstream(config) << "video_driver = \"gl\"\n"
                          << "audio_driver = \"null\"\n"
                          << "network_cmd_enable = \"true\"\n"
                          << "network_cmd_port = \"" << port_ << "\"\n"
                          << "config_save_on_exit = \"false\"\n"
                          << "libretro_directory = \"" << CORE_FOLDER << "\"\n"
                          << "libretro_info_path = \"" << CORE_FOLDER << "\"\n"
                          << "quit_press_twice = \"false\"\n"
                          << "vrr_runloop_enable = \"true\"\n"
                          << "netplay_public_announce = \"false\"\n"
                          << "netplay_nat_traversal = \"false\"\n"
                          << "video_gpu_screenshot = \"false\"\n"
                          << "screenshot_directory = \"" << folder_.string() << "\"\n"
                          << "savestate_directory = \"" << (folder_ / "states").string() << "\"\n"
                          << "pause_nonactive = \"false\"\n"
                          << extra_config;
    fs::create_directories(folder_ / "home");
    fs::create_directories(folder_ / "states");
    std::vector<std::string> command = {"retroarch", "--verbose", "--config=" + config.string(),
                                        "-L", CORE_LIBRARY};
    command.insert(command.end(), arguments.begin(), arguments.end());
    program_.emplace(
        command, folder_,
        std::vector<std::string>{"HOME=" + (folder_ / "home").string(), "DBUS_FATAL_WARNINGS=0",
                                 "DISPLAY=" + display.name()});
  }
  ~RetroArch() {
    if (program_->Running()) {
      Command("QUIT");
      program_->Wait(10s);
    }
  }

  Program& program() { return *program_; }
  const fs::path& folder() const { return folder_; }

  // Sends a command to RetroArch's port; its answer, if it gives one within `wait`.
  std::string Command(const std::string& text, std::chrono::milliseconds wait = 0ms) {
    const int s = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(uint16_t(port_));
    sendto(s, text.data(), text.size(), 0, reinterpret_cast<sockaddr*>(&address), sizeof address);
    std::string answer;
    pollfd ready{s, POLLIN, 0};
    if (wait > 0ms && poll(&ready, 1, int(wait.count())) == 1) {
      char buffer[4096];
      const ssize_t n = recv(s, buffer, sizeof buffer, 0);
      if (n > 0) answer.assign(buffer, size_t(n));
    }
    close(s);
    return answer;
  }

  // Waits until RetroArch answers on its port.
  bool Answers() {
    return WaitUntil([&] { return !Command("GET_STATUS", 200ms).empty(); }, kPatience);
  }

  // Bytes of the core's memory through READ_CORE_MEMORY, or nothing without an answer.
  std::optional<std::vector<uint8_t>> Read(uint16_t address, int length) {
    char text[48];
    std::snprintf(text, sizeof text, "READ_CORE_MEMORY %x %d", address, length);
    const std::string answer = Command(text, 1000ms);
    std::istringstream words(answer);
    std::string word, at;
    words >> word >> at;
    if (word != "READ_CORE_MEMORY") return std::nullopt;
    std::vector<uint8_t> bytes;
    while (words >> word) {
      if (word == "-1") return std::nullopt;
      bytes.push_back(uint8_t(std::stoi(word, nullptr, 16)));
    }
    if (int(bytes.size()) != length) return std::nullopt;
    return bytes;
  }
  int Byte(uint16_t address) {
    const auto bytes = Read(address, 1);
    return bytes ? (*bytes)[0] : -1;
  }

  // RetroArch's window, for keys.
  std::string Window() {
    std::string window;
    WaitUntil(
        [&] {
          window = Shell("xdotool search --onlyvisible --pid " + std::to_string(program_->Pid()) +
                         " 2>/dev/null | head -1");
          while (!window.empty() && window.back() == '\n') window.pop_back();
          return !window.empty();
        },
        kPatience);
    return window;
  }

 private:
  ScratchFolder own_;
  fs::path folder_;
  int port_;
  std::optional<Program> program_;
};

// The picture of video RAM in the start's colour mode as RGB triples, each colour the desktop's
// 16-bit one widened by repeating its top bits: red (255, 65, 0), green (66, 255, 0), white.
std::string Picture(const uint8_t* video_ram) {
  std::string rgb(size_t(224 * 256 * 3), '\0');
  for (int x = 0; x < 224; ++x) {
    for (int from_bottom = 0; from_bottom < 256; ++from_bottom) {
      if (!(video_ram[x * 32 + from_bottom / 8] >> (from_bottom % 8) & 1)) continue;
      const int y = 255 - from_bottom;
      const uint8_t red[3] = {255, 65, 0}, green[3] = {66, 255, 0}, white[3] = {255, 255, 255};
      const uint8_t* colour = y < 64 ? red : y >= 184 ? green : white;
      for (int c = 0; c < 3; ++c) rgb[size_t(y * 224 + x) * 3 + size_t(c)] = char(colour[c]);
    }
  }
  return rgb;
}

TEST(RetroArch, NoContentsFrame62IsTheHarnessTitle) {
  game::Boot();
  game::RunFrames(62);
  const std::string title = Picture(game::board.picture.data());
  Display display;
  ScratchFolder folder;
  const fs::path shot = folder.path() / "frame62.png";
  RetroArch retroarch(
      display, {"--max-frames=62", "--max-frames-ss", "--max-frames-ss-path=" + shot.string()});
  ASSERT_EQ(retroarch.program().Wait(kPatience), 0) << retroarch.program().Err();
  EXPECT_EQ(Shell("identify -format '%w %h' " + shot.string()), "224 256");
  const std::string pixels = Shell("convert " + shot.string() + " -depth 8 rgb:-");
  ASSERT_EQ(pixels.size(), title.size());
  int wrong = 0;
  for (size_t i = 0; i < title.size(); i += 3) wrong += pixels.compare(i, 3, title, i, 3) != 0;
  EXPECT_EQ(wrong, 0) << "pixels differ from the harness's title";
}

// A set laid out as the desktop lays it out, under `folder`.
fs::path MakeSet(const fs::path& folder, const std::string& name) {
  const fs::path set = folder / "roms" / name;
  fs::create_directories(set);
  for (const char* letter : {"h", "g", "f", "e"}) {
    fs::copy_file(fs::path(GAME_ROMS) / (std::string("hornets.") + letter),
                  set / (name + "." + letter));
  }
  return set / (name + ".h");
}

TEST(RetroArch, ASetWithAnImageMissingEndsItWithStatusOneAndTheCoresReason) {
  Display display;
  ScratchFolder folder;
  const fs::path first = MakeSet(folder.path(), "broken");
  fs::remove(first.parent_path() / "broken.f");
  RetroArch retroarch(display, {first.string()});
  EXPECT_EQ(retroarch.program().Wait(kPatience), 1);
  const std::string said = retroarch.program().Out() + retroarch.program().Err();
  EXPECT_NE(said.find("ROM '" + (first.parent_path() / "broken.f").string() +
                      "' could not be read: No such file or directory"),
            std::string::npos)
      << said;
}

TEST(RetroArch, AnOpcodeTheProcessorDoesNotRunLeavesItRunning) {
  Display display;
  ScratchFolder folder;
  const fs::path set = folder.path() / "roms" / "stops";
  fs::create_directories(set);
  std::ofstream(set / "stops.h", std::ios::binary) << std::string("\x00\x00\xED", 3);
  for (const char* letter : {"g", "f", "e"}) std::ofstream(set / (std::string("stops.") + letter));
  RetroArch retroarch(display, {(set / "stops.h").string()});
  ASSERT_TRUE(retroarch.Answers()) << retroarch.program().Err();
  std::this_thread::sleep_for(1s);
  EXPECT_TRUE(retroarch.program().Running());
  EXPECT_NE(retroarch.Command("GET_STATUS", 1000ms).find("GET_STATUS"), std::string::npos);
  const std::string said = retroarch.program().Out() + retroarch.program().Err();
  EXPECT_NE(said.find("Unknown OPCODE 0xED"), std::string::npos) << said;
}

// RetroArch's default keys: Right Shift is Select (the coin), Enter is Start, the arrows move
// and x is A (fire).
TEST(RetroArch, AGamePlayedThroughItsKeyboardKeepsHornetsCreditPositionAndScore) {
  Display display;
  RetroArch retroarch(display, {});
  ASSERT_TRUE(retroarch.Answers()) << retroarch.program().Err();
  const std::string window = retroarch.Window();
  ASSERT_FALSE(window.empty());
  Shell("xdotool windowfocus --sync " + window);
  ASSERT_EQ(retroarch.Byte(kCredits), 0);
  auto tap = [&](const std::string& key) {
    Shell("xdotool keydown " + key);
    std::this_thread::sleep_for(200ms);
    Shell("xdotool keyup " + key);
    std::this_thread::sleep_for(200ms);
  };
  tap("Shift_R");
  EXPECT_TRUE(WaitUntil([&] { return retroarch.Byte(kCredits) == 1; }, 5s)) << "no credit";
  tap("Return");
  EXPECT_TRUE(WaitUntil([&] { return retroarch.Byte(kCredits) == 0; }, 5s)) << "no game";
  EXPECT_TRUE(WaitUntil([&] { return retroarch.Byte(kLives) == 3; }, 5s));
  std::this_thread::sleep_for(2s);  // the wave comes in
  const int column = retroarch.Byte(kBlasterColumn);
  Shell("xdotool keydown Right");
  std::this_thread::sleep_for(500ms);
  Shell("xdotool keyup Right");
  EXPECT_GT(retroarch.Byte(kBlasterColumn), column) << "Right did not move the blaster";
  const bool scored = WaitUntil(
      [&] {
        tap("x");
        const auto score = retroarch.Read(kScore, 2);
        return score && ((*score)[0] | (*score)[1]) != 0;
      },
      20s);
  EXPECT_TRUE(scored) << "no shot scored";
}

TEST(RetroArch, ACoreOptionOfFiveShipsGivesAGameOfFive) {
  Display display;
  ScratchFolder folder;
  const fs::path options = folder.path() / "options.cfg";
  std::ofstream(options) << "cabinet_ships = \"5\"\n";
  RetroArch retroarch(
      display, {},
      "core_options_path = \"" + options.string() + "\"\n" + "game_specific_options = \"false\"\n");
  ASSERT_TRUE(retroarch.Answers()) << retroarch.program().Err();
  const std::string window = retroarch.Window();
  Shell("xdotool windowfocus --sync " + window);
  for (const char* key : {"Shift_R", "Return"}) {
    Shell(std::string("xdotool keydown ") + key);
    std::this_thread::sleep_for(200ms);
    Shell(std::string("xdotool keyup ") + key);
    std::this_thread::sleep_for(500ms);
  }
  EXPECT_TRUE(WaitUntil([&] { return retroarch.Byte(kLives) == 5; }, 5s))
      << "ships: " << retroarch.Byte(kLives);
}

// The monitor on hornets in `folder` (where roms/ is put), given `commands`; what it printed.
std::string Monitor(const fs::path& folder, const std::string& commands) {
  fs::create_directories(folder / "roms");
  if (!fs::exists(folder / "roms" / "hornets")) {
    fs::copy(GAME_ROMS, folder / "roms" / "hornets", fs::copy_options::recursive);
  }
  const fs::path input = folder / "commands";
  std::ofstream(input) << commands << "quit\n";
  Program monitor({MONITOR_PROGRAM, "hornets"}, folder,
                  {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy"}, input);
  monitor.Wait(kPatience);
  return monitor.Out() + monitor.Err();
}

// The bytes of the file.
std::string Bytes(const fs::path& path) { return test_support::Slurp(path); }

// Bytes no run of hornets writes: plain memory far above its RAM.
constexpr uint16_t kMarkAt = 0x5000;
const std::vector<uint8_t> kMark = {0xDE, 0xAD, 0xBE, 0xEF, 0x08, 0x00, 0x80, 0x25,
                                    0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};

// A state of the core saved in RetroArch, compressed as by default or not, with the mark
// written into its memory first; hornets' frame counter just before and just after the save.
struct RetroArchState {
  std::string file;
  int frames_before = -1, frames_after = -1;
};
RetroArchState SaveInRetroArch(const Display& display, const fs::path& folder, bool compressed) {
  RetroArchState saved;
  RetroArch retroarch(
      display, {},
      std::string("savestate_file_compression = \"") + (compressed ? "true" : "false") + "\"\n",
      folder);
  EXPECT_TRUE(retroarch.Answers()) << retroarch.program().Err();
  std::this_thread::sleep_for(1s);  // past the title's first frames
  char write[96];
  int n = std::snprintf(write, sizeof write, "WRITE_CORE_MEMORY %x", kMarkAt);
  for (uint8_t byte : kMark) n += std::snprintf(write + n, sizeof write - size_t(n), " %02x", byte);
  retroarch.Command(write, 1000ms);
  EXPECT_EQ(retroarch.Read(kMarkAt, int(kMark.size())), kMark) << "the mark was not written";
  saved.frames_before = retroarch.Byte(kFrames);
  retroarch.Command("SAVE_STATE");
  const fs::path state = folder / "states" / "8080 Arcade Cabinet.state";
  EXPECT_TRUE(WaitUntil([&] { return fs::exists(state) && fs::file_size(state) > 1000; }, 10s));
  saved.frames_after = retroarch.Byte(kFrames);
  std::this_thread::sleep_for(500ms);  // written whole
  saved.file = Bytes(state);
  return saved;
}

// "x ADDR LEN" as the monitor shows it: lines of an address and up to 16 bytes in hex.
std::vector<uint8_t> ShownBytes(const std::string& out, uint16_t from, int length) {
  std::vector<uint8_t> bytes;
  for (int line = 0; line * 16 < length; ++line) {
    char address[8];
    std::snprintf(address, sizeof address, "%04X  ", unsigned(from + 16 * line));
    const size_t at = out.find(address);
    if (at == std::string::npos) return {};
    std::istringstream words(out.substr(at + 6, size_t(std::min(16, length - 16 * line)) * 3));
    std::string word;
    while (words >> word) bytes.push_back(uint8_t(std::stoi(word, nullptr, 16)));
  }
  return bytes;
}

// The frame counter the monitor shows lies between the two RetroArch showed around the save.
void ExpectFramesBetween(const std::string& out, const RetroArchState& saved) {
  const std::vector<uint8_t> frames = ShownBytes(out, kFrames, 1);
  ASSERT_EQ(frames.size(), 1u) << out;
  EXPECT_LE((frames[0] - saved.frames_before) & 0xFF,
            (saved.frames_after - saved.frames_before) & 0xFF)
      << int(frames[0]) << " not from " << saved.frames_before << " to " << saved.frames_after;
}

TEST(RetroArch, ItsUncompressedStateIsTheMonitorsSaveAndRestoresThere) {
  Display display;
  ScratchFolder folder;
  const RetroArchState saved = SaveInRetroArch(display, folder.path(), false);
  const std::string& file = saved.file;
  ASSERT_EQ(file.substr(0, 12), std::string("RASTATE\x01MEM ", 12));
  const uint32_t size = uint8_t(file[12]) | uint8_t(file[13]) << 8 | uint8_t(file[14]) << 16;
  const std::string core = file.substr(16, size);
  ASSERT_EQ(core.substr(0, 8), "CABSTATE");
  std::ofstream(folder.path() / "ra.state", std::ios::binary) << file;
  const std::string out =
      Monitor(folder.path(), "restore ra.state\nregs\nx 5000 16\nx 2000 1\nsave back.state\n");
  EXPECT_NE(out.find("Restored the board from ra.state"), std::string::npos) << out;
  // The processor's PC is its section's bytes 10 and 11, after the header and section head.
  char pc[16];
  std::snprintf(pc, sizeof pc, "PC=%02X%02X", uint8_t(core[22 + 11]), uint8_t(core[22 + 10]));
  EXPECT_NE(out.find(pc), std::string::npos) << pc << " in " << out;
  EXPECT_EQ(ShownBytes(out, kMarkAt, 16), kMark) << out;
  ExpectFramesBetween(out, saved);
  EXPECT_EQ(Bytes(folder.path() / "back.state"), core) << "save after restore differs";
}

TEST(RetroArch, ItsCompressedStateRestoresInTheMonitor) {
  Display display;
  ScratchFolder folder;
  const RetroArchState saved = SaveInRetroArch(display, folder.path(), true);
  ASSERT_EQ(saved.file.substr(0, 8), "#RZIPv\x01#");
  std::ofstream(folder.path() / "ra.state", std::ios::binary) << saved.file;
  const std::string out = Monitor(folder.path(), "restore ra.state\nx 5000 16\nx 2000 1\n");
  EXPECT_NE(out.find("Restored the board from ra.state"), std::string::npos) << out;
  EXPECT_EQ(ShownBytes(out, kMarkAt, 16), kMark) << out;
  ExpectFramesBetween(out, saved);
}

TEST(RetroArch, TheMonitorsSaveLoadsInIt) {
  Display display;
  ScratchFolder folder;
  std::ofstream(folder.path() / "mark", std::ios::binary)
      << std::string(kMark.begin(), kMark.end());
  const std::string out = Monitor(folder.path(), "frame 300\nload mark 5000\nsave mon.state\n");
  ASSERT_NE(out.find("Saved the board to mon.state"), std::string::npos) << out;
  fs::create_directories(folder.path() / "states");
  fs::copy_file(folder.path() / "mon.state",
                folder.path() / "states" / "8080 Arcade Cabinet.state");
  RetroArch retroarch(display, {}, "", folder.path());
  ASSERT_TRUE(retroarch.Answers()) << retroarch.program().Err();
  ASSERT_NE(retroarch.Read(kMarkAt, 16), kMark);
  retroarch.Command("LOAD_STATE");
  EXPECT_TRUE(WaitUntil([&] { return retroarch.Read(kMarkAt, 16) == kMark; }, 10s))
      << "READ_CORE_MEMORY never showed the saved bytes";
}

TEST(RetroArch, RewindTakesTheBoardBack) {
  Display display;
  RetroArch retroarch(display, {}, "rewind_enable = \"true\"\n");
  ASSERT_TRUE(retroarch.Answers()) << retroarch.program().Err();
  const std::string window = retroarch.Window();
  Shell("xdotool windowfocus --sync " + window);
  std::this_thread::sleep_for(2s);  // frames to go back over
  const int before = retroarch.Byte(kFrames);
  Shell("xdotool keydown r");  // RetroArch's rewind key
  std::this_thread::sleep_for(800ms);
  const int during = retroarch.Byte(kFrames);
  Shell("xdotool keyup r");
  ASSERT_GE(before, 0);
  ASSERT_GE(during, 0);
  const int back = (before - during) & 0xFF;  // hornets' frame counter wraps at 256
  EXPECT_TRUE(back >= 10 && back < 200) << "from " << before << " to " << during;
  retroarch.Command("QUIT");
  retroarch.program().Wait(kPatience);
  const std::string said = retroarch.program().Out() + retroarch.program().Err();
  EXPECT_NE(said.find("Initializing rewind buffer"), std::string::npos) << said;
}

// Keys held while a movie records; the movie played back twice ends on the same picture, which
// the keys made: the core's frames follow from its inputs alone. (A playback starts from the
// state the recording took as it began, so its frame 600 is not the recording's own.)
TEST(RetroArch, AMoviePlayedBackEndsOnTheSamePictureEachTime) {
  Display display;
  ScratchFolder folder;
  const fs::path movie = folder.path() / "game.bsv";
  {
    RetroArch retroarch(display, {"--bsvrecord=" + movie.string(), "--max-frames=600"});
    ASSERT_TRUE(retroarch.Answers()) << retroarch.program().Err();
    Shell("xdotool windowfocus --sync " + retroarch.Window());
    for (const char* key : {"Shift_R", "Return", "Left", "x", "Right", "x"}) {
      Shell(std::string("xdotool keydown ") + key);
      std::this_thread::sleep_for(600ms);
      Shell(std::string("xdotool keyup ") + key);
    }
    ASSERT_EQ(retroarch.program().Wait(kPatience), 0) << retroarch.program().Err();
  }
  ASSERT_TRUE(fs::exists(movie));
  std::string pictures[2];
  for (int run = 0; run < 2; ++run) {
    const fs::path shot = folder.path() / ("played" + std::to_string(run) + ".png");
    RetroArch retroarch(display, {"--bsvplay=" + movie.string(), "--max-frames=600",
                                  "--max-frames-ss", "--max-frames-ss-path=" + shot.string()});
    ASSERT_EQ(retroarch.program().Wait(kPatience), 0) << retroarch.program().Err();
    pictures[run] = Shell("convert " + shot.string() + " -depth 8 rgb:-");
    ASSERT_EQ(pictures[run].size(), size_t(224 * 256 * 3));
  }
  EXPECT_TRUE(pictures[0] == pictures[1]) << "two playbacks of the movie end apart";
  game::Boot();
  game::RunFrames(600);
  EXPECT_FALSE(Picture(game::board.picture.data()) == pictures[0]) << "the keys did nothing";
}

// Two RetroArchs under one X server, a host and a client on 127.0.0.1: keys sent to each, and
// the board's work RAM the same on both whenever both show the same frame.
TEST(RetroArch, NetplayOfTwoKeepsBothBoardsInStep) {
  Display display;
  const std::string port = std::to_string(FreePort(SOCK_STREAM));
  RetroArch host(display, {"-H", "--port=" + port});
  ASSERT_TRUE(host.Answers()) << host.program().Err();
  RetroArch client(display, {"-C", "127.0.0.1", "--port=" + port});
  ASSERT_TRUE(client.Answers()) << client.program().Err();
  const bool joined = WaitUntil(
      [&] {
        const std::string said = host.program().Out() + host.program().Err();
        return said.find("has joined as player 2") != std::string::npos;
      },
      kPatience);
  ASSERT_TRUE(joined) << host.program().Err();
  for (RetroArch* side : {&host, &client}) {
    Shell("xdotool windowfocus --sync " + side->Window());
    for (const char* key : {"Shift_R", "Return", "x"}) {
      Shell(std::string("xdotool keydown ") + key);
      std::this_thread::sleep_for(300ms);
      Shell(std::string("xdotool keyup ") + key);
    }
  }
  // Each side is read in turn, and a reading is held against the other side's reading of the
  // same frame by hornets' frame counter, whenever that side was read at it: two reads in a row
  // seldom land on one frame when the machine is busy. The counter comes round every 256 frames
  // (4 s), so only readings of the last 2 s are matched.
  struct Reading {
    std::vector<uint8_t> ram;
    std::chrono::steady_clock::time_point at;
  };
  std::map<uint8_t, Reading> seen[2];
  RetroArch* const sides[2] = {&host, &client};
  int compared = 0;
  std::vector<uint8_t> ram;
  for (int tries = 0; tries < 400 && compared < 3; ++tries) {
    const int side = tries % 2;
    const auto read = sides[side]->Read(0x2000, 0x400);
    if (!read) continue;
    const auto now = std::chrono::steady_clock::now();
    const uint8_t frame = (*read)[0];
    auto& other = seen[1 - side];
    if (auto it = other.find(frame); it != other.end() && now - it->second.at < 2s) {
      EXPECT_TRUE(it->second.ram == *read) << "the boards differ at the same frame";
      ram = *read;
      ++compared;
      other.erase(it);
    }
    seen[side][frame] = {*read, now};
  }
  ASSERT_EQ(compared, 3) << "never both at the same frame";
  EXPECT_EQ(ram[kLives - 0x2000], 3) << "the host's coin and start began no game";
}

}  // namespace
