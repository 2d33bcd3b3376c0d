// Running the board under the monitor. With nothing armed the processor runs in chunks of
// passes, as fast as in the cabinet; with a breakpoint, a watch, a trace or the profile the
// passes that may meet one run one at a time, and each is checked: an address breakpoint before
// it, with PC there; the ports, the interrupts and the watched bytes after it, from what the
// pass was seen to be about to do (access.cpp decodes the bytes it reads and writes). Where only
// breakpoints on addresses, watches and interrupt breakpoints are armed, the passes between run
// in chunks in the processor's armed loop, which stops before each pass its map marks.
//
// The cycles run are the board's own count since power-on (CyclesRun8080a), which every run,
// reset, `set` and restore keeps right.
#include <signal.h>

#include <algorithm>
#include <bitset>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "disasm.h"
#include "engine.h"
#include "hooks.h"
#include "i8080.h"

namespace {

// Passes run at a time with nothing armed: well under a millisecond, so that a Ctrl+C stops the
// run at once.
constexpr uint64_t kChunkPasses = 3640;
constexpr uint8_t kOpcodeIn = 0xDB;
constexpr uint8_t kOpcodeOut = 0xD3;
constexpr uint8_t kOpcodeRet = 0xC9;
constexpr uint8_t kOpcodeLxiSp = 0x31;
constexpr uint8_t kOpcodeSphl = 0xF9;
// A ROM that has not set its stack this many passes after a reset keeps the one reset gives.
constexpr uint64_t kStackSetWithin = 10000;

bool IsReturn(uint8_t op) { return op == kOpcodeRet || (op & 0xC7) == 0xC0; }
bool IsCall(uint8_t op) { return op == 0xCD || (op & 0xC7) == 0xC4 || (op & 0xC7) == 0xC7; }
int RstOf(uint8_t opcode) { return opcode == kOpcodeRst1 ? 1 : 2; }

// ---- Breakpoints and watches ----

// A breakpoint or watch, kept as the engine hands it out. A disabled one is kept, and out of
// every map, until enabled.
using Stop = BreakInfo;

std::vector<Stop> stops;
int last_number;
// The commands of the temporary breakpoint the last run stopped at, deleted then, by its number:
// they still run there.
int deleted_number;
std::string deleted_commands;
// What each pass looks up, rebuilt from `stops` whenever they change.
std::bitset<kMemorySize> address_breaks, write_watched, read_watched;
std::bitset<256> in_breaks, out_breaks;
bool interrupt_breaks[3];  // by RST number; index 0 unused
bool any_watch;
bool any_port_break;
bool any_enabled;

bool profiling;
std::vector<uint64_t> profile_passes, profile_cycles;  // by address; then RST 1 and RST 2
// The passes and cycles of the calls made at each address (a CALL, a taken conditional call, an
// RST), from the pass after it to its return, and of each interrupt from its RST to its return;
// an interrupt taken meanwhile is not the call's. By address; then RST 1 and RST 2.
std::vector<uint64_t> call_passes, call_cycles;
// The calls and interrupts not yet returned from: where the return address lies, where they
// were made, and the passes, cycles and interrupts' share of them since.
struct ProfileFrame {
  uint16_t sp;
  size_t site;
  uint64_t passes, cycles;          // the profile's counts when it was made
  uint64_t rst_passes, rst_cycles;  // an interrupt's RST pass, which is its own, not its call's
  uint64_t interrupt_passes = 0, interrupt_cycles = 0;
};
std::vector<ProfileFrame> profile_frames;
uint64_t profile_pass_count, profile_cycle_count;
constexpr size_t kDeepestProfile = 1024;  // frames that never return (a ROM's own stack games)

void Rebuild() {
  address_breaks.reset();
  write_watched.reset();
  read_watched.reset();
  in_breaks.reset();
  out_breaks.reset();
  std::fill(std::begin(interrupt_breaks), std::end(interrupt_breaks), false);
  any_watch = false;
  any_port_break = false;
  any_enabled = false;
  std::memset(STOP_MAP, 0, sizeof STOP_MAP);
  for (const Stop& s : stops) {
    if (!s.enabled) continue;
    any_enabled = true;
    if (s.kind == Stop::kIn || s.kind == Stop::kOut) any_port_break = true;
    switch (s.kind) {
      case Stop::kAddress:
        for (uint32_t i = 0; i < s.length; ++i) {
          const uint16_t at = uint16_t(s.address + i);
          address_breaks.set(at);
          STOP_MAP[at] |= kStopFetch;
        }
        break;
      case Stop::kIn:
        in_breaks.set(s.port);
        break;
      case Stop::kOut:
        out_breaks.set(s.port);
        break;
      case Stop::kInterrupt:
        if (s.which != 2) interrupt_breaks[1] = true;
        if (s.which != 1) interrupt_breaks[2] = true;
        break;
      case Stop::kWatch:
        any_watch = true;
        for (uint32_t i = 0; i < s.length; ++i) {
          const uint16_t at = uint16_t(s.address + i);
          if (s.watch != WatchKind::kReads) write_watched.set(at), STOP_MAP[at] |= kStopWrite;
          if (s.watch != WatchKind::kWrites) read_watched.set(at), STOP_MAP[at] |= kStopRead;
        }
        break;
    }
  }
}

Added Add(Stop s) {
  s.number = ++last_number;
  stops.push_back(s);
  Rebuild();
  return {s.number, false};
}

// Whether `s` stops here: its condition worked out on the board as it stands. A condition that
// cannot be worked out here (a division by zero, say) stops, with `error` saying why.
bool Holds(const Stop& s, std::string* error) {
  if (s.condition.empty()) return true;
  uint32_t value = 0;
  if (!EvaluateExpression(s.condition, &value, error)) return true;
  return value != 0;
}

StopReport Report(StopKind kind) {
  StopReport stop;
  stop.kind = kind;
  return stop;
}

// A breakpoint's stop, on `on`.
StopReport BreakReport(BreakInfo::Kind on) {
  StopReport stop = Report(StopKind::kBreakpoint);
  stop.on = on;
  return stop;
}

// One stop met: counted when `count` (a forward run; going back only looks), and the first of a
// pass gives the reason and the number.
struct Met {
  explicit Met(bool counting) : count(counting) {}
  bool count;
  StopReport stop;
  int number = 0;
  void Add(Stop& s, StopReport reason) {
    if (!s.enabled || !Holds(s, &reason.condition_error)) return;
    if (count) ++s.hits;
    if (number == 0) number = s.number, stop = std::move(reason), stop.number = s.number;
  }
};

// ---- The run as it goes ----

// Set while the processor runs for the monitor; and whether it met an opcode it cannot run.
bool core_running;
bool met_undocumented;

uint64_t CyclesNow() { return CyclesRun8080a(); }

// Every picture ends the chunk it is drawn in: a run for a number of pictures ends in the pass
// that draws the last one.
void OnFrame() { Stop8080a(); }

// The stack as the ROM set it: where bt ends. Unknown after a reset until the ROM's first LXI SP
// or SPHL, which a run takes pass by pass to see.
uint16_t stack_top = kStackTop;
bool stack_top_known;
uint64_t passes_since_reset;

// The r key reset the processor in the pass just run, clearing memory from 2000 up.
bool reset_in_pass;

// The PCs the monitor saw an injected interrupt push, by where they went on the stack.
struct InterruptPush {
  uint16_t at, pc;
  int rst;
};
std::vector<InterruptPush> interrupt_pushes;

void NoteInterruptPush() {
  const uint16_t at = uint16_t(SP - 2);
  // Those at or below it are gone: the stack has come back up past them since.
  std::erase_if(interrupt_pushes, [&](const InterruptPush& p) { return p.at <= at; });
  interrupt_pushes.push_back({at, PC, RstOf(PENDING_OPCODE)});
}

void NoteStack(uint8_t op, bool injected) {
  if (stack_top_known) return;
  if (!injected && (op == kOpcodeLxiSp || op == kOpcodeSphl)) {
    stack_top = SP;
    stack_top_known = true;
  } else if (++passes_since_reset >= kStackSetWithin) {
    stack_top = kStackTop;
    stack_top_known = true;
  }
}

// The exit path asks first: the core's call on an opcode it cannot run, which it makes with PC
// just past the opcode, is declined, and the run ends there. Every other call (Escape, the
// close button, the port handler's caller sits just past an IN's port byte, 1 or 2) ends the
// process as in the cabinet.
bool DeclineCleanUp() {
  if (!core_running || !Undocumented8080a(MEMORY[uint16_t(PC - 1)])) return false;
  met_undocumented = true;
  return true;
}

// Runs up to `passes` passes; the passes that ran (a refused opcode is not one).
uint64_t RunPasses(uint64_t passes) {
  core_running = true;
  uint64_t ran = Run8080a<FlagRules::kCabinet>(passes);
  core_running = false;
  if (met_undocumented) --ran;
  return ran;
}

// As RunPasses, in the processor's armed run: it ends before a pass that may meet a breakpoint
// or a watch (ARMED_STOPPED), which is left to be run and looked at one pass at a time.
uint64_t RunArmedPasses(uint64_t passes) {
  core_running = true;
  uint64_t ran = RunArmed8080a(passes, any_watch);
  core_running = false;
  return ran;
}

StopReport Undocumented() {
  StopReport stop = Report(StopKind::kUndocumented);
  stop.opcode = MEMORY[PC];
  return stop;
}

StopReport FrameDrawn() {
  StopReport stop = Report(StopKind::kFrames);
  stop.frame = FRAMES_DRAWN;
  return stop;
}

StopReport TraceStopped() {
  StopReport stop = Report(StopKind::kTraceStopped);
  stop.trace_failure = TraceFailure();
  return stop;
}

// What a run polls between its chunks (SetRunPoll), and the passes run since it last did in a
// run that takes them one at a time.
bool (*run_poll)();
constexpr uint64_t kPollEvery = 1024;

// Whether the run is to stop here: a Ctrl+C, or the poll asking, which counts as one.
bool PauseAsked() {
  if (!BREAK_REQUESTED && run_poll && run_poll()) BREAK_REQUESTED = 1;
  return BREAK_REQUESTED;
}

// What the pass about to run is, seen before it: what its stops after it are worked out from.
struct Pass {
  PassState before;
  bool injected;
  uint8_t port;          // IN's or OUT's
  PassAccess access;     // when a watch is armed
  bool watched = false;  // it reads or writes a watched byte
  uint8_t old_bytes[2];  // the bytes it writes, before
  uint64_t cycles;       // the cycles run before it, when profiling
};

Pass Before() {
  reset_in_pass = false;
  Pass pass;
  pass.before = StateBeforePass();
  pass.injected = INTERRUPT_STATE == kInterruptPending;
  pass.port = MEMORY[uint16_t(PC + 1)];
  if (profiling) pass.cycles = CyclesNow();
  if (any_watch) {
    pass.access = AccessOfNextPass();
    for (int i = 0; i < pass.access.writes; ++i) {
      pass.old_bytes[i] = MEMORY[pass.access.write[i]];
      pass.watched |= write_watched[pass.access.write[i]];
    }
    for (int i = 0; i < pass.access.reads; ++i) pass.watched |= read_watched[pass.access.read[i]];
  }
  return pass;
}

// "0B44 STA MODE", or the interrupt's push: who did what a watch saw. The instruction as it was
// before its pass, even where the pass wrote over its own bytes.
std::string Doer(const Pass& pass) {
  if (pass.injected) {
    return "the interrupt's push of PC (RST " + std::to_string(RstOf(pass.before.op)) + ")";
  }
  uint8_t now[2];
  for (int i = 0; i < pass.access.writes; ++i) {
    now[i] = MEMORY[pass.access.write[i]];
    MEMORY[pass.access.write[i]] = pass.old_bytes[i];
  }
  const std::string instruction = Format8080a(Decode8080a(MEMORY, pass.before.pc), LabelAt);
  for (int i = pass.access.writes; i-- > 0;) MEMORY[pass.access.write[i]] = now[i];
  return Hex(pass.before.pc, 4) + " " + instruction;
}

// The watches a pass met, after it.
void WatchesMet(const Pass& pass, Met& met) {
  for (Stop& s : stops) {
    if (s.kind != Stop::kWatch) continue;
    const auto inside = [&](uint16_t a) { return uint16_t(a - s.address) < s.length; };
    StopReport seen = Report(StopKind::kWatch);
    // The byte `old` and `new` name in its condition: the first it saw written, else read.
    bool byte_set = false;
    uint8_t old_value = 0, new_value = 0;
    if (s.watch != WatchKind::kReads) {
      // In address order, as `x` shows them.
      int order[2] = {0, 1};
      if (pass.access.writes == 2 && pass.access.write[1] < pass.access.write[0]) {
        std::swap(order[0], order[1]);
      }
      for (int k = 0; k < pass.access.writes; ++k) {
        const int i = order[k];
        const uint16_t a = pass.access.write[i];
        if (!inside(a)) continue;
        if (!byte_set) byte_set = true, old_value = pass.old_bytes[i], new_value = MEMORY[a];
        seen.bytes.push_back({a, pass.old_bytes[i], MEMORY[a]});
      }
      if (!seen.bytes.empty()) seen.access = StopReport::kWritten, seen.writer = Doer(pass);
    }
    if (seen.bytes.empty() && s.watch != WatchKind::kWrites) {
      for (int i = 0; i < pass.access.reads; ++i) {
        const uint16_t a = pass.access.read[i];
        if (inside(a) && (seen.bytes.empty() || seen.bytes[0].address != a)) {
          if (!byte_set) byte_set = true, old_value = new_value = MEMORY[a];
          seen.bytes.push_back({a, MEMORY[a], MEMORY[a]});
        }
      }
      if (!seen.bytes.empty()) seen.access = StopReport::kRead, seen.writer = Doer(pass);
    }
    if (seen.bytes.empty()) continue;
    SetWatchedByte(true, old_value, new_value);
    met.Add(s, std::move(seen));
    SetWatchedByte(false);
  }
}

void ResetMet(Met& met);

// The stops the pass just run met: IN or OUT of a port, an interrupt, a watched byte.
void MetAfter(const Pass& pass, Met& met) {
  const uint8_t op = pass.before.op;
  if (pass.injected) {
    const int which = RstOf(op);
    if (interrupt_breaks[which]) {
      for (Stop& s : stops) {
        if (s.kind == Stop::kInterrupt && (s.which == 0 || s.which == which)) {
          StopReport stop = BreakReport(BreakInfo::kInterrupt);
          stop.rst = which;
          met.Add(s, std::move(stop));
        }
      }
    }
  } else if (op == kOpcodeIn && in_breaks[pass.port]) {
    for (Stop& s : stops) {
      if (s.kind == Stop::kIn && s.port == pass.port) {
        StopReport stop = BreakReport(BreakInfo::kIn);
        stop.port = pass.port;
        met.Add(s, std::move(stop));
      }
    }
  } else if (op == kOpcodeOut && out_breaks[pass.port]) {
    for (Stop& s : stops) {
      if (s.kind == Stop::kOut && s.port == pass.port) {
        StopReport stop = BreakReport(BreakInfo::kOut);
        stop.port = pass.port;
        stop.a = pass.before.a;
        met.Add(s, std::move(stop));
      }
    }
  }
  if (pass.watched) WatchesMet(pass, met);
  ResetMet(met);
}

// The watches on memory the r key's reset cleared in the pass just run, if it ran one.
void ResetMet(Met& met) {
  if (reset_in_pass) {
    reset_in_pass = false;
    for (Stop& s : stops) {
      if (s.kind == Stop::kWatch && s.watch != WatchKind::kReads &&
          s.address + s.length > kRomSize) {
        // What the reset cleared is not known: the byte as it is now, before and after.
        const uint16_t first = uint16_t(std::max<uint32_t>(s.address, kRomSize));
        SetWatchedByte(true, MEMORY[first], MEMORY[first]);
        StopReport stop = Report(StopKind::kWatch);
        stop.access = StopReport::kCleared;
        stop.at = s.address;
        stop.length = s.length;
        met.Add(s, std::move(stop));
        SetWatchedByte(false);
      }
    }
  }
}

// The address breakpoints the pass about to run meets, with PC there.
void MetBefore(Met& met) {
  if (INTERRUPT_STATE == kInterruptPending || !address_breaks[PC]) return;
  for (Stop& s : stops) {
    if (s.kind == Stop::kAddress && uint16_t(PC - s.address) < s.length) {
      StopReport stop = BreakReport(BreakInfo::kAddress);
      stop.temporary = s.temporary;
      stop.at = PC;
      met.Add(s, std::move(stop));
    }
  }
}

void CountProfile(const Pass& pass) {
  const size_t at = pass.injected ? kMemorySize + RstOf(pass.before.op) - 1 : pass.before.pc;
  const uint64_t cycles = CyclesNow() - pass.cycles;
  ++profile_passes[at];
  profile_cycles[at] += cycles;
  ++profile_pass_count;
  profile_cycle_count += cycles;
  // A frame ends when the stack has come back up past its return address: a RET, or a ROM
  // that dropped it or set its stack anew.
  while (!profile_frames.empty() && SP > profile_frames.back().sp) {
    const ProfileFrame f = profile_frames.back();
    profile_frames.pop_back();
    const uint64_t passes = profile_pass_count - f.passes - f.interrupt_passes;
    const uint64_t spent = profile_cycle_count - f.cycles - f.interrupt_cycles;
    call_passes[f.site] += passes - f.rst_passes;
    call_cycles[f.site] += spent - f.rst_cycles;
    if (profile_frames.empty()) continue;
    ProfileFrame& below = profile_frames.back();
    const bool interrupt = f.site >= kMemorySize;
    below.interrupt_passes += interrupt ? profile_pass_count - f.passes : f.interrupt_passes;
    below.interrupt_cycles += interrupt ? profile_cycle_count - f.cycles : f.interrupt_cycles;
  }
  if ((pass.injected || IsCall(pass.before.op)) && SP == uint16_t(pass.before.sp - 2)) {
    if (profile_frames.size() == kDeepestProfile) profile_frames.erase(profile_frames.begin());
    // An interrupt's RST pass is not its caller's: the frame begins before it.
    const uint64_t rst_passes = pass.injected ? 1 : 0, rst_cycles = pass.injected ? cycles : 0;
    profile_frames.push_back({SP, at, profile_pass_count - rst_passes,
                              profile_cycle_count - rst_cycles, rst_passes, rst_cycles});
  }
}

bool Armed() { return any_enabled || Tracing() || profiling; }

// What the first run toward a goal works out, kept for the runs that go on with it: the picture
// it ends at, the stack it started on, and for next whether it is a call to run over at all.
void Begin(Goal& goal) {
  if (goal.begun) return;
  goal.begun = true;
  goal.frames_target = uint32_t(FRAMES_DRAWN + goal.count);
  goal.stack = SP;
  // next: a CALL, a taken conditional call or an RST (also a pending interrupt's) runs until
  // it returns to the instruction after it, on the stack it started from. Over anything else
  // it is one step.
  if (goal.kind == Goal::kNext) {
    if (INTERRUPT_STATE == kInterruptPending) {
      goal.return_to = PC;
    } else if (IsCall(MEMORY[PC])) {
      goal.return_to = uint16_t(PC + Decode8080a(MEMORY, PC).length);
    } else {
      goal.count = 1;
    }
  }
}

// Whether the goal's picture has been drawn: reached, or passed by a run among a stop's commands.
bool FramesDrawn(const Goal& goal) {
  return goal.kind == Goal::kFrames && int32_t(FRAMES_DRAWN - goal.frames_target) >= 0;
}

// Nothing armed: chunks of passes, each as fast as the cabinet runs them.
StopReport RunFast(Goal& goal) {
  uint64_t left = goal.kind == Goal::kStep ? goal.count - goal.passes : UINT64_MAX;
  if (left == 0) return Report(StopKind::kStep);
  if (BREAK_REQUESTED) return Report(StopKind::kPause);  // asked before the run
  for (;;) {
    uint64_t chunk = std::min(left, kChunkPasses);
    // The passes being run again end exactly where the passes never run begin.
    if (const uint64_t again = PassesToRunAgain()) chunk = std::min(chunk, again);
    const uint8_t op = MEMORY[PC];
    const bool injected = INTERRUPT_STATE == kInterruptPending;
    if (injected) NoteInterruptPush();
    if (!stack_top_known) chunk = 1;
    const uint64_t ran = RunPasses(chunk);
    PassesRan(ran);
    if (met_undocumented) {
      PC = uint16_t(PC - 1);  // back onto the opcode, which did not run
      return Undocumented();
    }
    if (chunk == 1 && ran == 1) NoteStack(op, injected);
    goal.passes += ran;
    if (goal.kind == Goal::kStep) left -= ran;
    if (FramesDrawn(goal)) return FrameDrawn();
    if (left == 0) return Report(StopKind::kStep);
    if (PauseAsked()) return Report(StopKind::kPause);
  }
}

// Whether the pass just run, `pass`, met the goal: why, or nothing.
std::optional<StopReport> Reached(const Goal& goal, const Pass& pass) {
  if (goal.kind == Goal::kStep && goal.passes == goal.count) return Report(StopKind::kStep);
  if (goal.kind == Goal::kNext && goal.count == 1) return Report(StopKind::kNext);
  if (FramesDrawn(goal)) return FrameDrawn();
  if (goal.kind == Goal::kFinish && !pass.injected && IsReturn(pass.before.op) && SP > goal.stack) {
    StopReport stop = Report(StopKind::kReturned);
    stop.at = pass.before.pc;
    return stop;
  }
  return std::nullopt;
}

// Whether the goal is the place the board stands at, before the pass there: why, or nothing.
std::optional<StopReport> ReachedPlace(const Goal& goal) {
  const bool fetching = INTERRUPT_STATE != kInterruptPending;
  if (goal.kind == Goal::kUntil && fetching && PC == goal.address) {
    StopReport stop = Report(StopKind::kReached);
    stop.at = PC;
    return stop;
  }
  if (goal.kind == Goal::kNext && goal.count == 0 && fetching && PC == goal.return_to &&
      SP >= goal.stack) {
    return Report(StopKind::kNext);
  }
  return std::nullopt;
}

// Whether the passes between those that may meet a stop can run in the processor's armed run:
// address breakpoints, watches on memory and the interrupt breakpoints are all looked at in the
// passes it leaves out. Ports, traces, the profile, the stack not yet set up and goals that are
// places take every pass one at a time.
bool ArmedRunsFast(const Goal& goal) {
  return stack_top_known && !any_port_break && !Tracing() && !profiling &&
         (goal.kind == Goal::kContinue || goal.kind == Goal::kStep || goal.kind == Goal::kFrames);
}

// Something armed, or a goal that is a place: one pass at a time, or where only breakpoints and
// watches are armed, the armed run up to each pass that may meet one. The first pass of a run is
// not looked at before it runs (the board stands where the last run stopped), except for the
// goal's place when the run goes on with a goal begun before a stop after its pass.
StopReport RunExact(Goal& goal, Met& met) {
  const bool going_on = goal.passes > 0;
  uint64_t polled_at = goal.passes;
  // The first pass, and each the armed run stopped before, are run and looked at one at a time.
  bool look_at_next = true;
  for (bool first = true;; first = false) {
    if (!first || going_on) {
      if (std::optional<StopReport> why = ReachedPlace(goal)) return *why;
    }
    if (!first) {
      MetBefore(met);
      if (met.number) return met.stop;
    }
    if (run_poll && goal.passes - polled_at >= kPollEvery) {
      polled_at = goal.passes;
      PauseAsked();
    }
    if (BREAK_REQUESTED) return Report(StopKind::kPause);
    if (!first && !look_at_next && ArmedRunsFast(goal)) {
      uint64_t chunk = kChunkPasses;
      if (goal.kind == Goal::kStep) chunk = std::min(chunk, goal.count - goal.passes);
      if (const uint64_t again = PassesToRunAgain()) chunk = std::min(chunk, again);
      const uint64_t ran = RunArmedPasses(chunk);
      PassesRan(ran);
      goal.passes += ran;
      look_at_next = ARMED_STOPPED;
      ResetMet(met);
      std::optional<StopReport> why;
      if (goal.kind == Goal::kStep && goal.passes == goal.count) why = Report(StopKind::kStep);
      if (FramesDrawn(goal)) why = FrameDrawn();
      if (met.number) {
        goal.reached = std::move(why);
        return met.stop;
      }
      if (why) return *why;
      continue;
    }
    look_at_next = false;
    PassesToRunAgain();
    const Pass pass = Before();
    if (pass.injected) NoteInterruptPush();
    const uint64_t ran = RunPasses(1);
    if (met_undocumented) {
      PC = pass.before.pc;  // as before the fetch: the opcode did not run
      INTERRUPT_DELAY = pass.before.interrupt_delay;
      return Undocumented();
    }
    PassesRan(ran);
    if (Tracing() && !TracePass(pass.before)) return TraceStopped();
    if (profiling) CountProfile(pass);
    NoteStack(pass.before.op, pass.injected);
    MetAfter(pass, met);
    ++goal.passes;
    std::optional<StopReport> why = Reached(goal, pass);
    if (met.number) {
      goal.reached = std::move(why);
      return met.stop;
    }
    if (why) return *why;
  }
}

void OnCtrlC(int) { BREAK_REQUESTED = 1; }

// A temporary breakpoint is deleted once met, the commands of the one stopped at kept for it.
// Whether any was.
bool DeleteTemporaryMet(int stopped_at) {
  deleted_number = 0;
  const size_t before = stops.size();
  std::erase_if(stops, [&](const Stop& s) {
    if (!s.temporary || s.hits == 0) return false;
    if (s.number == stopped_at) deleted_number = s.number, deleted_commands = s.commands;
    return true;
  });
  if (stops.size() == before) return false;
  Rebuild();
  return true;
}

}  // namespace

// ---- Shared with going back (history.cpp) ----

uint64_t CyclesRun() { return CyclesNow(); }

void NoteReset() {
  reset_in_pass = true;
  stack_top_known = false;
  passes_since_reset = 0;
  interrupt_pushes.clear();
}

void RunAgain(uint64_t passes) {
  const uint32_t speed = SPEED;
  SPEED = kSpeedMax;  // the pictures of passes run again are drawn, not waited for
  SOUND_HELD = true;  // and their sounds were played the first time
  AFTER_FRAME = OnFrame;
  while (passes) {
    const uint64_t ran = RunPasses(std::min(passes, kChunkPasses));
    PassesRan(ran);
    if (ran == 0) break;
    passes -= ran;
  }
  AFTER_FRAME = nullptr;
  SOUND_HELD = false;
  SPEED = speed;
  ShowHeldFrame();
}

uint64_t LastStopWithin(uint64_t end, uint64_t now, StopReport* why, int* number,
                        const LandsOn& lands) {
  uint64_t found = UINT64_MAX;
  uint64_t unpolled = 0;
  const uint32_t speed = SPEED;
  SPEED = kSpeedMax;
  SOUND_HELD = true;
  AFTER_FRAME = OnFrame;
  Met met(false);  // one for every pass: what a stop holds is made only when one is met
  for (;;) {
    const uint64_t at = Position();
    if (at < now) {
      met.number = 0;
      MetBefore(met);
      if (met.number && (!lands || lands(met.number, at)))
        found = at, *why = met.stop, *number = met.number;
    }
    if (run_poll && ++unpolled == kPollEvery) unpolled = 0, PauseAsked();
    if (at >= end || BREAK_REQUESTED) break;
    const Pass pass = Before();
    if (RunPasses(1) == 0) break;
    PassesRan(1);
    if (Position() < now) {
      met.number = 0;
      MetAfter(pass, met);
      if (met.number && (!lands || lands(met.number, Position())))
        found = Position(), *why = met.stop, *number = met.number;
    }
  }
  AFTER_FRAME = nullptr;
  SOUND_HELD = false;
  SPEED = speed;
  return found;
}

void LandedOnStop(int number) {
  for (Stop& s : stops) {
    if (s.number == number) ++s.hits;
  }
  DeleteTemporaryMet(number);
}

// ---- The monitor's view ----

void BreakOnCtrlC() {
  struct sigaction action {};
  action.sa_handler = OnCtrlC;
  action.sa_flags = SA_RESTART;  // reading the next command goes on undisturbed
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
}

void PrepareRunning() {
  CLEANUP_DECLINED = DeclineCleanUp;
  profile_passes.assign(kMemorySize + 2, 0);
  profile_cycles.assign(kMemorySize + 2, 0);
  call_passes.assign(kMemorySize + 2, 0);
  call_cycles.assign(kMemorySize + 2, 0);
  NoteReset();
}

StopReport Run(Goal& goal) {
  met_undocumented = false;
  const uint64_t cycles_before = CyclesNow();  // the last stop's, or where rs or rc went
  BeginRunning();
  AFTER_FRAME = OnFrame;
  Met met(true);
  Begin(goal);
  const bool exact = Armed() || goal.kind == Goal::kNext || goal.kind == Goal::kUntil ||
                     goal.kind == Goal::kFinish;
  StopReport stop = goal.reached ? *std::exchange(goal.reached, std::nullopt)
                    : exact      ? RunExact(goal, met)
                                 : RunFast(goal);
  AFTER_FRAME = nullptr;
  SOUND_HELD = false;
  if (!FlushTrace()) stop = TraceStopped();
  if (SPEED != kSpeedReal) ShowHeldFrame();
  stop.number = met.number;  // its commands run, whatever else the stop became
  stop.pc = PC;
  stop.cycles = CyclesNow() - cycles_before;
  EndRunning();
  stop.temporary_deleted = DeleteTemporaryMet(met.number);
  return stop;
}

void SetRunPoll(bool (*poll)()) {
  run_poll = poll;
  PACING_POLL = poll ? PauseAsked : nullptr;
}

void ClearPause() { BREAK_REQUESTED = 0; }

bool AddressBreakAt(uint16_t address) { return address_breaks[address]; }

void SetSpeed(uint32_t speed) { SPEED = speed; }

Added TemporaryBreakAt(uint16_t address, const std::string& condition) {
  Stop s;
  s.kind = Stop::kAddress;
  s.address = address;
  s.condition = condition;
  s.temporary = true;
  return Add(s);
}

Added BreakAtAddress(uint16_t address, const std::string& condition) {
  for (const Stop& s : stops) {
    if (s.kind == Stop::kAddress && !s.temporary && s.address == address && s.length == 1 &&
        s.condition == condition) {
      return {s.number, true};
    }
  }
  Stop s;
  s.kind = Stop::kAddress;
  s.address = address;
  s.condition = condition;
  return Add(s);
}

Added BreakInRange(uint16_t first, uint16_t last, const std::string& condition) {
  Stop s;
  s.kind = Stop::kAddress;
  s.address = first;
  s.length = uint32_t(last - first) + 1;
  s.condition = condition;
  return Add(s);
}

Added BreakOnPort(bool out, uint8_t port, const std::string& condition) {
  Stop s;
  s.kind = out ? Stop::kOut : Stop::kIn;
  s.port = port;
  s.condition = condition;
  return Add(s);
}

Added BreakOnInterrupt(int which, const std::string& condition) {
  Stop s;
  s.kind = Stop::kInterrupt;
  s.which = which;
  s.condition = condition;
  return Add(s);
}

Added WatchBytes(WatchKind kind, uint16_t address, uint32_t length, const std::string& condition) {
  Stop s;
  s.kind = Stop::kWatch;
  s.watch = kind;
  s.address = address;
  s.length = length;
  s.condition = condition;
  return Add(s);
}

std::vector<BreakInfo> Breaks() { return stops; }

bool DeleteBreak(int number) {
  const size_t before = stops.size();
  std::erase_if(stops, [&](const Stop& s) { return number == 0 || s.number == number; });
  Rebuild();
  return number == 0 || stops.size() < before;
}

bool EnableBreak(int number, bool on) {
  bool found = false;
  for (Stop& s : stops) {
    if (number == 0 || s.number == number) s.enabled = on, found = true;
  }
  Rebuild();
  return number == 0 || found;
}

bool SetStopCommands(int number, const std::string& commands) {
  for (Stop& s : stops) {
    if (s.number == number) {
      s.commands = commands;
      return true;
    }
  }
  return false;
}

std::string StopCommands(int number) {
  for (const Stop& s : stops) {
    if (s.number == number) return s.commands;
  }
  return number != 0 && number == deleted_number ? deleted_commands : "";
}

uint16_t StackTop() { return stack_top_known ? stack_top : kStackTop; }

std::vector<ReturnFrame> ReturnFrames() {
  const uint16_t top = StackTop();
  std::vector<ReturnFrame> frames;
  for (uint32_t at = SP; at + 2 <= top && frames.size() < 64; at += 2) {
    const uint16_t word = uint16_t(MEMORY[at & 0xFFFF] | MEMORY[(at + 1) & 0xFFFF] << 8);
    const auto pushed = std::find_if(interrupt_pushes.begin(), interrupt_pushes.end(),
                                     [&](const InterruptPush& p) { return p.at == at; });
    if (pushed != interrupt_pushes.end() && pushed->pc == word) {
      frames.push_back({uint16_t(at), word, true, pushed->rst, 0});
      continue;
    }
    const uint16_t call = uint16_t(word - 3), rst = uint16_t(word - 1);
    const uint8_t op = MEMORY[call];
    if (op == 0xCD || (op & 0xC7) == 0xC4) {
      frames.push_back({uint16_t(at), word, false, 0, call});
    } else if ((MEMORY[rst] & 0xC7) == 0xC7) {
      frames.push_back({uint16_t(at), word, false, 0, rst});
    }
  }
  return frames;
}

void Profile(bool on) {
  if (on && !profiling) {
    std::fill(profile_passes.begin(), profile_passes.end(), 0);
    std::fill(profile_cycles.begin(), profile_cycles.end(), 0);
    std::fill(call_passes.begin(), call_passes.end(), 0);
    std::fill(call_cycles.begin(), call_cycles.end(), 0);
    profile_frames.clear();
    profile_pass_count = profile_cycle_count = 0;
  }
  profiling = on;
}

bool Profiling() { return profiling; }

ProfileCount ProfileAt(size_t at) {
  return {profile_passes[at], profile_cycles[at], call_passes[at], call_cycles[at]};
}
