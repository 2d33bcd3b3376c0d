// The cabinet program started as the user starts it, headless on SDL's dummy drivers, in a
// scratch folder holding some of the test's ROM sets: what it prints, on which stream, and how
// it ends. Each test set reports the markers of its g, f and e images and its own number, then
// ends the run on an opcode the processor lacks (the exit path, status 1).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "startup_output.h"
#include "support.h"

namespace fs = std::filesystem;
using test_support::kBanner;
using test_support::kFailedSet;
using test_support::kNoDefault;
using test_support::kNoSet;
using test_support::kVideo;
using test_support::Program;
using test_support::ScratchFolder;

namespace {

const std::string kNoFile = "Cannot load ROM file: No such file or directory\n";
// Looking for a Wayland display, SDL's Wayland library may first say that it found no runtime
// folder.
const std::string kNoDisplay =
    "(error: XDG_RUNTIME_DIR is invalid or not set in the environment\\.\n)?"
    "Unable to init SDL: No display found\n";

std::string NotRead(const std::string& path) { return "ROM '" + path + "' could not be read.\n"; }

std::string Reports(std::initializer_list<int> values) {
  std::string out;
  for (int value : values) out += "OUTp BAD -> Data = 7   A = " + std::to_string(value) + "\n";
  return out;
}

// What each test set prints once it runs: 'g', 'f', 'e' and 1; 'G', 'F', 'E' and 2.
const std::string kDefaultSetRuns = Reports({'g', 'f', 'e', 1}) + "Unknown OPCODE 0xCB\n";
const std::string kOtherSetRuns = Reports({'G', 'F', 'E', 2}) + "Unknown OPCODE 0xCB\n";

struct Case {
  const char* label;
  std::vector<std::string> args;
  std::vector<std::string> sets;     // test sets copied into roms/
  std::vector<std::string> removed;  // files then taken away again, below roms/
  std::vector<std::string> environment;
  std::string out;
  std::string err;  // a pattern the whole of standard error must match
  int status;
};

const std::vector<Case> kCases = {
    {"no set named: the message, then the default set runs",
     {},
     {"hornets", "meadowla"},
     {},
     {},
     kBanner + kVideo + kNoSet + kDefaultSetRuns,
     "",
     1},
    {"the default set named: no message of start-up's own",
     {"hornets"},
     {"hornets"},
     {},
     {},
     kBanner + kVideo + kDefaultSetRuns,
     "",
     1},
    {"another set named runs that set",
     {"meadowla"},
     {"hornets", "meadowla"},
     {},
     {},
     kBanner + kVideo + kOtherSetRuns,
     "",
     1},
    {"the name is folded to lower case and cut to 8 characters",
     {"Meadowlands2"},
     {"hornets", "meadowla"},
     {},
     {},
     kBanner + kVideo + kOtherSetRuns,
     "",
     1},
    {"a second argument changes nothing",
     {"meadowla", "hornets"},
     {"hornets", "meadowla"},
     {},
     {},
     kBanner + kVideo + kOtherSetRuns,
     "",
     1},
    {"an unknown set: its ROM message, the failed-loading message, then the default set",
     {"nosuch"},
     {"hornets"},
     {},
     {},
     kBanner + kVideo + NotRead("roms/nosuch/nosuch.h") + kFailedSet + kDefaultSetRuns,
     kNoFile,
     1},
    {"a set without its f image falls back to the default set",
     {"meadowla"},
     {"hornets", "meadowla"},
     {"meadowla/meadowla.f"},
     {},
     kBanner + kVideo + NotRead("roms/meadowla/meadowla.f") + kFailedSet + kDefaultSetRuns,
     kNoFile,
     1},
    {"an empty name is a set that fails to load",
     {""},
     {"hornets"},
     {},
     {},
     kBanner + kVideo + NotRead("roms//.h") + kFailedSet + kDefaultSetRuns,
     kNoFile,
     1},
    {"an unknown set and no default set: the fatal message, status 1",
     {"nosuch"},
     {},
     {},
     {},
     kBanner + kVideo + NotRead("roms/nosuch/nosuch.h") + kFailedSet +
         NotRead("roms/hornets/hornets.h") + kNoDefault,
     kNoFile + kNoFile,
     1},
    {"no set named and no default set: the fatal message, status 1",
     {},
     {"meadowla"},
     {},
     {},
     kBanner + kVideo + kNoSet + NotRead("roms/hornets/hornets.h") + kNoDefault,
     kNoFile,
     1},
    {"a default set missing its e image is no set either",
     {},
     {"hornets"},
     {"hornets/hornets.e"},
     {},
     kBanner + kVideo + kNoSet + NotRead("roms/hornets/hornets.e") + kNoDefault,
     kNoFile,
     1},
    {"an unknown video driver: only the banner, SDL's reason, status 1",
     {"hornets"},
     {"hornets"},
     {},
     {"SDL_VIDEODRIVER=no-such-driver"},
     kBanner,
     "Unable to init SDL: Video driver 'no-such-driver' is not available\n",
     1},
    {"no display and no driver named: only the banner, no display found, status 1",
     {"nosuch"},
     {},
     {},
     {"SDL_VIDEODRIVER", "DISPLAY", "WAYLAND_DISPLAY"},
     kBanner,
     kNoDisplay,
     1},
    {"a DISPLAY with no server behind it and no driver named: no display found, status 1",
     {"nosuch"},
     {},
     {},
     {"SDL_VIDEODRIVER", "DISPLAY=:59000", "WAYLAND_DISPLAY"},
     kBanner,
     kNoDisplay,
     1},
    {"an unknown audio driver: only the banner, SDL's own reason, status 1",
     {"hornets"},
     {"hornets"},
     {},
     {"SDL_AUDIODRIVER=nosuch"},
     kBanner,
     "Unable to init SDL: Audio target 'nosuch' not available\n",
     1},
    {"no audio device: the window's line, the reason, status 1, before any ROM is read",
     {"nosuch"},
     {},
     {},
     {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=/nonexistent/folder/audio.raw"},
     kBanner + kVideo,
     "Unable to open audio: [^\n]+\n",
     1},
};

TEST(Startup, MessagesAndStatuses) {
  for (const Case& c : kCases) {
    ScratchFolder folder;
    for (const std::string& set : c.sets) {
      fs::create_directories(folder.path() / "roms" / set);
      fs::copy(fs::path(TEST_SETS) / "roms" / set, folder.path() / "roms" / set);
    }
    for (const std::string& file : c.removed) fs::remove(folder.path() / "roms" / file);

    std::vector<std::string> command{CABINET_PROGRAM};
    command.insert(command.end(), c.args.begin(), c.args.end());
    std::vector<std::string> environment{"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy"};
    environment.insert(environment.end(), c.environment.begin(), c.environment.end());
    Program program(command, folder.path(), environment);

    const auto status = program.Wait(std::chrono::seconds(10));
    ASSERT_TRUE(status.has_value()) << c.label << ": still running";
    EXPECT_EQ(*status, c.status) << c.label;
    EXPECT_EQ(program.Out(), c.out) << c.label;
    const std::string err = program.Err();
    EXPECT_TRUE(std::regex_match(err, std::regex(c.err))) << c.label << ": standard error\n" << err;
  }
}

// The window's icon is optional: an ICON that is no image, or no regular file, is ignored
// without a word, and start-up goes on. A FIFO is never opened to wait for a writer, which would
// hold start-up for ever, and a device is never read.
TEST(Startup, AnUnreadableIconChangesNothing) {
  const struct {
    const char* label;
    std::function<void(const fs::path&)> make;
  } kIcons[] = {
      {"a text file", [](const fs::path& icon) { std::ofstream(icon) << "not an image"; }},
      {"a folder", [](const fs::path& icon) { fs::create_directory(icon); }},
      {"a FIFO", [](const fs::path& icon) { ASSERT_EQ(mkfifo(icon.c_str(), 0600), 0); }},
      {"a link to a device", [](const fs::path& icon) { fs::create_symlink("/dev/zero", icon); }},
  };
  for (const auto& icon : kIcons) {
    SCOPED_TRACE(icon.label);
    ScratchFolder folder;
    fs::copy(fs::path(TEST_SETS) / "roms", folder.path() / "roms", fs::copy_options::recursive);
    icon.make(folder.path() / "ICON");
    Program program({CABINET_PROGRAM, "hornets"}, folder.path(),
                    {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy"});
    EXPECT_EQ(program.Wait(std::chrono::seconds(10)), 1);
    EXPECT_EQ(program.Out(), kBanner + kVideo + kDefaultSetRuns);
    EXPECT_EQ(program.Err(), "");
  }
}

// The environment changes only before SDL starts a thread: a change while another thread reads
// it (SDL's audio thread does as it starts) crashed a start-up now and then. A preloaded guard
// reports every change made with more than one thread running; the monitor's start is the
// cabinet's, and it ends at its first command.
TEST(Startup, TheEnvironmentChangesOnlyBeforeSdlsThreads) {
  const struct {
    const char* label;
    std::vector<std::string> command;
    std::string input;
  } kPrograms[] = {{"cabinet", {CABINET_PROGRAM, "hornets"}, ""},
                   {"the monitor", {MONITOR_PROGRAM, "hornets"}, "q\n"}};
  for (const auto& started : kPrograms) {
    SCOPED_TRACE(started.label);
    ScratchFolder folder;
    fs::copy(fs::path(TEST_SETS) / "roms", folder.path() / "roms", fs::copy_options::recursive);
    fs::path input;
    if (!started.input.empty()) {
      input = folder.path() / "commands";
      std::ofstream(input) << started.input;
    }
    Program program(started.command, folder.path(),
                    {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy",
                     std::string("LD_PRELOAD=") + ENVIRONMENT_GUARD},
                    input);
    ASSERT_TRUE(program.Wait(std::chrono::seconds(10)).has_value()) << "still running";
    EXPECT_EQ(program.Out().substr(0, kBanner.size() + kVideo.size()), kBanner + kVideo);
    EXPECT_EQ(program.Err(), "");
  }
}

}  // namespace
