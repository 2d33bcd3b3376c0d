// The monitor's own costs, in-process on the real board at `speed max`: hornets (its attract
// screen and demo game) run for FRAMES pictures from power-on by the monitor's run loop, with
// nothing armed, with a breakpoint and a watch armed and never met, with each kind of stop armed
// alone, and each of those again with the history for going back taken out; then, with the
// history of the unarmed run kept, what going back and looking back cost.
//
// Prints one line of figures, NAME=VALUE each: times real time (a frame is 16 ms), ns per pass,
// the history's cost in percent of the run without it (each the best of nine runs), and the
// history's size and reach.
//
// usage: bench_monitor [FRAMES]   (default 6000, in a folder holding roms/hornets and samp/)
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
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

struct Timed {
  double seconds;
  uint64_t passes;
};

// From power-on, `frames` pictures with `arm` armed: what they took.
Timed RunFrames(const char* arm, bool history) {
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
  Run({Goal::kFrames, frames});
  return {Seconds(start), Position() - from};
}

// The run with `arm` armed, history kept and not, each the best of a few runs taken in turn, as
// other work on the machine only ever makes a run slower: its speed, cost per pass and the
// history's.
constexpr int kTries = 9;
void Measure(const std::string& name, const char* arm) {
  Timed kept{1e9, 0}, bare{1e9, 0};
  for (int i = 0; i < kTries; ++i) {
    const Timed with = RunFrames(arm, true), without = RunFrames(arm, false);
    if (with.seconds < kept.seconds) kept = with;
    if (without.seconds < bare.seconds) bare = without;
  }
  Figure(name + "_times_real", double(frames) * 0.016 / kept.seconds, 1);
  Figure(name + "_ns_per_pass", kept.seconds * 1e9 / double(kept.passes), 2);
  Figure(name + "_history_cost_percent", (kept.seconds / bare.seconds - 1) * 100, 1);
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

  Measure("unarmed", "");
  Measure("break_and_watch", "bw");
  Measure("break", "b");
  Measure("watch", "w");
  Measure("rwatch", "r");
  Measure("awatch", "a");

  // Going back over the unarmed run's history: the last 5,000 passes, everything kept, to a
  // breakpoint met every frame (the demo's loop waits for each), and through all of it to one
  // never met.
  RunFrames("", true);
  Figure("history_kib", double(HistoryBytes()) / 1024, 0);
  Figure("history_passes_kept", double(PassesKept()), 0);
  Figure("history_20_ms", TimeOf([] { HistoryLines(20); }) * 1e3, 2);
  Figure("history_10000_ms", TimeOf([] { HistoryLines(10000); }) * 1e3, 2);
  Figure("rs_5000_ms", TimeOf([] { StepBack(5000); }) * 1e3, 2);
  Figure("rs_all_ms", TimeOf([] { StepBack(PassesKept()); }) * 1e3, 2);
  RunFrames("", true);
  const std::optional<uint16_t> wait = LabelValue("WAITFRAME");
  BreakAtAddress(wait ? *wait : 0x0001, "");
  Figure("rc_one_frame_ms", TimeOf(ContinueBack) * 1e3, 2);
  RunFrames("", true);
  BreakAtAddress(0x0001, "");
  Figure("rc_all_ms", TimeOf(ContinueBack) * 1e3, 2);

  figures += "\n";
  [[maybe_unused]] const ssize_t written = write(out, figures.data(), figures.size());
  std::exit(0);
}
