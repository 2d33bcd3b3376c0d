// The monitor's own costs, in-process on the real board at `speed max`: hornets (its attract
// screen and demo game) run for FRAMES pictures from power-on by the monitor's run loop, with
// nothing armed, with a breakpoint and a watch armed and never met, with each kind of stop armed
// alone, and each of those again with the history for going back taken out; then, with the
// history of the unarmed run kept, what going back and looking back cost.
//
// Prints one line of figures, NAME=VALUE each: times real time (a frame is 16 ms), ns per pass,
// the speed with a breakpoint, and with a breakpoint and a watch, as a share of the unarmed,
// the history's cost in percent of the run without it (each the best of several runs), the
// history's size and reach, and its size and reach for a ROM that writes all over memory, each
// beside what the process grew by for it (resident, from /proc). The
// speed with nothing armed and with a breakpoint and a watch is over all FRAMES pictures; each
// kind of stop alone over a sixth of them.
//
// usage: bench_monitor [FRAMES]   (default 6000, in a folder holding roms/hornets and samp/)
#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "cabinet.h"
#include "headless.h"
#include "hooks.h"
#include "i8080.h"
#include "monitor.h"
#include "romset/romset.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

std::string power_on;  // the board just after power-on, hornets loaded
uint64_t frames;
std::string figures;

void Figure(const std::string& name, double value, int decimals) {
  char text[96];
  std::snprintf(text, sizeof text, "%s%s=%.*f", figures.empty() ? "" : " ", name.c_str(), decimals,
                value);
  figures += text;
}

// The process's resident memory, from /proc; the allocator's free memory given back first, so that
// what a history dropped before does not hide what the next one takes.
double ResidentKib() {
  malloc_trim(0);
  unsigned long size = 0, resident = 0;
  if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(statm, "%lu %lu", &size, &resident) != 2) resident = 0;
    std::fclose(statm);
  }
  return double(resident) * double(sysconf(_SC_PAGESIZE)) / 1024;
}

struct Timed {
  double seconds;
  uint64_t passes;
};

// From power-on, `pictures` pictures with `arm` armed: what they took.
Timed RunFrames(const char* arm, bool history, uint64_t pictures = frames) {
  RestoreBoardState(power_on);
  DeleteBreak(0);
  KeepHistory(history);
  const std::string what = arm;
  if (what.find('b') != std::string::npos) BreakAtAddress(0x0001, "");  // an operand's byte
  if (what.find('w') != std::string::npos) WatchBytes(WatchKind::kWrites, 0x4000, 1, "");
  if (what.find('r') != std::string::npos) WatchBytes(WatchKind::kReads, 0x4000, 1, "");
  if (what.find('a') != std::string::npos) WatchBytes(WatchKind::kAccesses, 0x4000, 1, "");
  const uint64_t from = Position();
  const Clock::time_point start = Clock::now();
  Goal goal = Toward(Goal::kFrames, pictures);
  Run(goal);
  return {Seconds(start), Position() - from};
}

// The run with `arm` armed for `pictures` pictures, history kept and not, each the best of
// `tries` runs taken in turn, as other work on the machine only ever makes a run slower: its
// speed, its cost per pass and the history's; returns the cost per pass.
double Measure(const std::string& name, const char* arm, uint64_t pictures, int tries) {
  Timed kept{1e9, 0}, bare{1e9, 0};
  for (int i = 0; i < tries; ++i) {
    const Timed with = RunFrames(arm, true, pictures), without = RunFrames(arm, false, pictures);
    if (with.seconds < kept.seconds) kept = with;
    if (without.seconds < bare.seconds) bare = without;
  }
  Figure(name + "_times_real", double(pictures) * 0.016 / kept.seconds, 1);
  Figure(name + "_ns_per_pass", kept.seconds * 1e9 / double(kept.passes), 2);
  Figure(name + "_history_cost_percent", (kept.seconds / bare.seconds - 1) * 100, 1);
  return kept.seconds * 1e9 / double(kept.passes);
}

double TimeOf(void (*what)()) {
  const Clock::time_point start = Clock::now();
  what();
  return Seconds(start);
}

}  // namespace

int main(int argc, char** argv) {
  frames = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 6000;
  // The monitor's lines go nowhere; the figures to standard output as it was.
  std::fflush(stdout);
  const int out = dup(STDOUT_FILENO);
  const int nowhere = open("/dev/null", O_WRONLY);
  dup2(nowhere, STDOUT_FILENO);
  close(nowhere);

  char* no_set[] = {argv[0], nullptr};
  StartHeadlessBoard(1, no_set);
  UNPACED = false;
  if (!LoadSet("hornets")) return 2;
  size_t labels = 0;
  ReadLabels("roms/hornets/hornets.sym", &labels);
  reset8080a();
  PrepareRunning();
  SetSpeed(kSpeedMax);
  power_on = SaveBoardState();

  // All FRAMES for the two that the monitor's speed is judged by; a sixth of them, enough for a
  // cost per pass, for each kind of stop alone.
  // Each armed speed also as its share of the unarmed speed, the history kept in both.
  const double unarmed = Measure("unarmed", "", frames, 9);
  Figure("break_and_watch_speed_of_unarmed", unarmed / Measure("break_and_watch", "bw", frames, 5),
         2);
  Figure("break_speed_of_unarmed", unarmed / Measure("break", "b", frames / 6, 5), 2);
  Measure("watch", "w", frames / 6, 5);
  Measure("rwatch", "r", frames / 6, 5);
  Measure("awatch", "a", frames / 6, 5);

  // Going back over the unarmed run's history: the last 5,000 passes, everything kept, to a
  // breakpoint met every frame (the demo's loop waits for each), and through all of it to one
  // never met.
  KeepHistory(false);
  const double resident = ResidentKib();
  RunFrames("", true);
  Figure("history_kib", double(HistoryBytes()) / 1024, 0);
  Figure("history_resident_growth_kib", ResidentKib() - resident, 0);
  Figure("history_passes_kept", double(PassesKept()), 0);
  Figure("history_20_ms", TimeOf([] { HistoryLines(20); }) * 1e3, 2);
  Figure("history_10000_ms", TimeOf([] { HistoryLines(10000); }) * 1e3, 2);
  Figure("rs_5000_ms", TimeOf([] { StepBack(5000); }) * 1e3, 2);
  Figure("rs_all_ms", TimeOf([] { StepBack(PassesKept()); }) * 1e3, 2);
  RunFrames("", true);
  const std::optional<uint16_t> wait = LabelValue("WAITFRAME");
  BreakAtAddress(wait ? *wait : 0x0001, "");
  Figure("rc_one_frame_ms", TimeOf([] { ContinueBack(); }) * 1e3, 2);
  RunFrames("", true);
  BreakAtAddress(0x0001, "");
  Figure("rc_all_ms", TimeOf([] { ContinueBack(); }) * 1e3, 2);

  // The worst a ROM can do to the history: write nearly all of memory, with new values, between
  // two copies. Interrupts closed, SP sweeps 0000 down to 2100 over and over, sixteen pushes of
  // BC at a time, BC one more each sweep: some 57 KiB every ten frames' worth of cycles. Run for
  // 64 s of the board's time, the history still reaches back at least 60 s (3,750 frames).
  RestoreBoardState(power_on);
  DeleteBreak(0);
  KeepHistory(false);
  const double worst_resident = ResidentKib();
  KeepHistory(true);
  static const uint8_t kScribble[] = {
      0xF3,                    // 0000  DI
      0x31, 0x00, 0x00,        // 0001  LXI SP,0000
      0x03,                    // 0004  INX B
      0xC5, 0xC5, 0xC5, 0xC5,  // 0005  PUSH B, sixteen times
      0xC5, 0xC5, 0xC5, 0xC5, 0xC5, 0xC5, 0xC5, 0xC5,
      0xC5, 0xC5, 0xC5, 0xC5, 0x21, 0x00, 0x00,  // 0015  LXI H,0
      0x39,                                      // 0018  DAD SP
      0x7C,                                      // 0019  MOV A,H
      0xFE, 0x21,                                // 001A  CPI 21H
      0xD2, 0x05, 0x00,                          // 001C  JNC 0005: SP still at 2100 or above
      0xC3, 0x01, 0x00,                          // 001F  JMP 0001
  };
  std::memcpy(MEMORY, kScribble, sizeof kScribble);
  PC = 0;
  constexpr uint64_t kFrameCycles = 2 * kHalfFrameCycles;
  const uint64_t start = CyclesRun();
  while (CyclesRun() - start < 4000 * kFrameCycles) {
    Goal goal = Toward(Goal::kStep, 1000000);
    Run(goal);
  }
  Figure("worst_history_kib", double(HistoryBytes()) / 1024, 0);
  Figure("worst_history_resident_growth_kib", ResidentKib() - worst_resident, 0);
  Figure("worst_history_frames_kept", double(CyclesKept()) / double(kFrameCycles), 0);
  // On to its bound and well past it, the oldest copies dropped as new ones come: what it counts
  // and what the process grew by, at most 60 MiB.
  while (CyclesRun() - start < 30000 * kFrameCycles) {
    Goal goal = Toward(Goal::kStep, 1000000);
    Run(goal);
  }
  Figure("full_history_kib", double(HistoryBytes()) / 1024, 0);
  Figure("full_history_resident_growth_kib", ResidentKib() - worst_resident, 0);

  figures += "\n";
  [[maybe_unused]] const ssize_t written = write(out, figures.data(), figures.size());
  std::exit(0);
}
