// SIGINT, SIGTERM and SIGHUP end the cabinet program at once with status 1, whatever its ROM is
// doing: reading its ports, shut off with interrupts closed (DI; JMP $), or only taking
// interrupts (EI; JMP $); and also while start-up is still bringing the board up. The same holds
// for the monitor until its prompt, and SIGTERM and SIGHUP end it during a run with every whole
// line of its trace in the file. Headless, on SDL's dummy drivers.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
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
// will run (DI; JMP $) would never look at a quit request that a signal left behind. The
// monitor's start-up is the cabinet's, and the signals end it the same way: its Ctrl+C handler
// takes SIGINT over only at the prompt.
TEST(Signals, EndTheProgramDuringStartUp) {
  const struct {
    const char* label;
    const char* program;
  } kPrograms[] = {{"cabinet", CABINET_PROGRAM}, {"the monitor", MONITOR_PROGRAM}};
  for (const auto& started : kPrograms) {
    for (const Signal& signal : kSignals) {
      ScratchFolder folder;
      fs::copy(fs::path(TEST_SETS) / "roms", folder.path() / "roms", fs::copy_options::recursive);
      const fs::path fifo = folder.path() / "audio.fifo";
      ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
      Program program(
          {started.program, "closed"}, folder.path(),
          {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + fifo.string()});
      ExpectEndsOn(program, signal, kBanner + kVideo,
                   std::string(started.label) + " opening the sound device");
    }
  }
}

// The monitor tracing a run when SIGTERM or SIGHUP ends it: the file holds whole lines only, as
// many as it had when the signal came or more, none cut short and none twice. (SIGINT is Ctrl+C
// there: it stops the run, and the monitor goes on.)
TEST(Signals, EndTheMonitorWithItsTraceWhole) {
  const std::regex kTraceLine(
      "PC=[0-9A-F]{4} OP=([0-9A-F]{2}) A=[0-9A-F]{2} F=[0-9A-F]{2} BC=[0-9A-F]{4} DE=[0-9A-F]{4} "
      "HL=[0-9A-F]{4} SP=[0-9A-F]{4} CYC=(\\d+) IS=([012]) ID=[012]");
  for (const Signal& signal : {kSignals[1], kSignals[2]}) {
    SCOPED_TRACE(signal.name);
    ScratchFolder folder;
    fs::copy(fs::path(TEST_SETS) / "roms", folder.path() / "roms", fs::copy_options::recursive);
    const fs::path input = folder.path() / "input", trace = folder.path() / "trace.txt";
    ASSERT_EQ(mkfifo(input.c_str(), 0600), 0);
    Program program({MONITOR_PROGRAM, "reads"}, folder.path(),
                    {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy"}, input);
    const int typing = open(input.c_str(), O_WRONLY);  // meets the monitor opening its end
    ASSERT_GE(typing, 0);
    const std::string commands = "trace trace.txt\nc\n";
    ASSERT_EQ(write(typing, commands.data(), commands.size()), ssize_t(commands.size()));
    // Well into the run, with lines in the monitor's buffer as well as in the file.
    ASSERT_TRUE(test_support::WaitUntil(
        [&] { return fs::exists(trace) && fs::file_size(trace) > (1u << 20); }, kPatience));
    const uintmax_t before = fs::file_size(trace);
    ASSERT_EQ(kill(program.Pid(), signal.number), 0);
    EXPECT_EQ(program.Wait(kEndsWithin), 1);
    close(typing);
    const std::string bytes = test_support::Slurp(trace);
    EXPECT_GE(bytes.size(), before);
    ASSERT_FALSE(bytes.empty());
    EXPECT_EQ(bytes.back(), '\n') << "cut short: ..." << bytes.substr(bytes.size() - 40);
    // Each line's count is the one before plus that pass's cycles (less a half-frame where an
    // interrupt was accepted): a line cut short, lost or written twice breaks the sum.
    const std::map<std::string, int> kCycles = {{"31", 10}, {"3E", 7},  {"D3", 10},
                                                {"FB", 4},  {"DB", 10}, {"C3", 10},
                                                {"CF", 11}, {"D7", 11}, {"C9", 10}};
    std::istringstream lines(bytes);
    size_t count = 0;
    int cycles = -1;
    std::string op;
    for (std::string line; std::getline(lines, line); ++count) {
      std::smatch m;
      ASSERT_TRUE(std::regex_match(line, m, kTraceLine)) << "line " << count + 1 << ": " << line;
      const int now = std::stoi(m[2]);
      if (cycles >= 0) {
        ASSERT_EQ(kCycles.count(op), 1u) << "line " << count << ": " << op;
        const int expected = cycles + kCycles.at(op) - (m[3] == "2" ? 17066 : 0);
        ASSERT_EQ(now, expected) << "line " << count + 1 << ": " << line;
      }
      op = m[1];
      cycles = now;
    }
    EXPECT_GT(count, 1000u);
  }
}

}  // namespace
