// SIGINT, SIGTERM and SIGHUP end the cabinet program at once with status 1, whatever its ROM is
// doing: reading its ports, shut off with interrupts closed (DI; JMP $), or only taking
// interrupts (EI; JMP $); and also while start-up is still bringing the board up. Headless, on
// SDL's dummy drivers.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "startup_output.h"
#include "support.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test_support::kBanner;
using test_support::kVideo;
using test_support::Program;
using test_support::ScratchFolder;

namespace {

// How long the program may take to end once the signal is sent.
constexpr auto kEndsWithin = 1s;
// How long it may take to get where the signal is sent.
constexpr auto kPatience = 10s;

struct Signal {
  int number;
  const char* name;
};
constexpr Signal kSignals[] = {{SIGINT, "SIGINT"}, {SIGTERM, "SIGTERM"}, {SIGHUP, "SIGHUP"}};

struct Rom {
  const char* set;
  const char* label;
  std::string running;  // what it prints once it runs
};

std::string Running(int marker) {
  return "OUTp BAD -> Data = 9   A = " + std::to_string(marker) + "\n";
}

const Rom kRoms[] = {
    {"reads", "a ROM that reads its input ports", Running(1)},
    {"closed", "DI; JMP $", Running(2)},
    {"waiting", "EI; JMP $", Running(3)},
};

// The set's output so far, then the signal; the program must end on it, with nothing more said.
void ExpectEndsOn(Program& program, const Signal& signal, const std::string& before,
                  const std::string& label) {
  SCOPED_TRACE(std::string(signal.name) + ", " + label);
  ASSERT_TRUE(program.WaitForOut(before, 0, kPatience)) << "never got to\n"
                                                        << before << "standard output:\n"
                                                        << program.Out() << "standard error:\n"
                                                        << program.Err();
  ASSERT_EQ(kill(program.Pid(), signal.number), 0);
  const auto status = program.Wait(kEndsWithin);
  ASSERT_TRUE(status.has_value()) << "still running " << kEndsWithin.count() << " s after it";
  EXPECT_EQ(*status, 1);
  EXPECT_EQ(program.Out(), before);
  EXPECT_EQ(program.Err(), "");
}

TEST(Signals, EndTheProgramWhateverTheRomDoes) {
  for (const Signal& signal : kSignals) {
    for (const Rom& rom : kRoms) {
      ScratchFolder folder;
      fs::copy(fs::path(TEST_SETS) / "roms", folder.path() / "roms", fs::copy_options::recursive);
      Program program({CABINET_PROGRAM, rom.set}, folder.path(),
                      {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy"});
      ExpectEndsOn(program, signal, kBanner + kVideo + rom.running, rom.label);
    }
  }
}

// Start-up held up in opening the sound device: SDL's disk driver opens its file, here a FIFO
// that nobody reads, and waits there. SDL is up by then with the window open, and the ROM that
// will run (DI; JMP $) would never look at a quit request that a signal left behind.
TEST(Signals, EndTheProgramDuringStartUp) {
  for (const Signal& signal : kSignals) {
    ScratchFolder folder;
    fs::copy(fs::path(TEST_SETS) / "roms", folder.path() / "roms", fs::copy_options::recursive);
    const fs::path fifo = folder.path() / "audio.fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    Program program(
        {CABINET_PROGRAM, "closed"}, folder.path(),
        {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + fifo.string()});
    ExpectEndsOn(program, signal, kBanner + kVideo, "opening the sound device");
  }
}

}  // namespace
