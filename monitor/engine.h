// The debugger's engine: it runs the board, stops it, takes it back, works out expressions and
// names places, and returns what happened as values. It prints nothing; a front end (the
// monitor's command line, or an adapter speaking to an editor) words those values its own way.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// ---- Breakpoints and watches, as values ----
enum class WatchKind { kWrites, kReads, kAccesses };

// One breakpoint or watch as the engine keeps it.
struct BreakInfo {
  int number = 0;
  enum Kind { kAddress, kIn, kOut, kInterrupt, kWatch } kind = kAddress;
  uint16_t address = 0;  // kAddress, kWatch: the first address
  uint32_t length = 1;   // kAddress: addresses an instruction may start at; kWatch: bytes watched
  uint8_t port = 0;      // kIn, kOut
  int which = 0;         // kInterrupt: 1 or 2, 0 for either
  WatchKind watch = WatchKind::kWrites;
  std::string condition;  // must be non-zero for the stop to happen; empty: always
  uint64_t hits = 0;      // times the stop happened
  bool enabled = true;
  bool temporary = false;  // kAddress: deleted once met (tb)
  std::string commands;    // run whenever it happens (do); "" for none
};

// Breakpoints and watches share one numbering. Each call makes one and returns its number; an
// address breakpoint just like one there already is not made again, and that one's number comes
// back with `existed`. A condition, when not empty, is an expression that must be non-zero for
// the stop to happen.
struct Added {
  int number;
  bool existed;
};
Added BreakAtAddress(uint16_t address, const std::string& condition);
// A breakpoint at an address that is deleted once met (a forward run stopped there, or rc).
Added TemporaryBreakAt(uint16_t address, const std::string& condition);
// A breakpoint on every instruction that starts from `first` to `last`, both included.
Added BreakInRange(uint16_t first, uint16_t last, const std::string& condition);
Added BreakOnPort(bool out, uint8_t port, const std::string& condition);
Added BreakOnInterrupt(int which, const std::string& condition);  // 1, 2 or 0 for either
Added WatchBytes(WatchKind kind, uint16_t address, uint32_t length, const std::string& condition);
// Every breakpoint and watch, in number order.
std::vector<BreakInfo> Breaks();
// Removes breakpoint or watch `number`, or every one when it is 0; false when there is none.
bool DeleteBreak(int number);
// Enables or disables breakpoint or watch `number`, or every one when it is 0; false when there
// is none. A disabled one stops nothing and is not looked for, but keeps its number, condition,
// count and commands.
bool EnableBreak(int number, bool on);
// The commands that run whenever stop `number` happens ("" for none); false when there is no
// such stop.
bool SetStopCommands(int number, const std::string& commands);
std::string StopCommands(int number);

// ---- Why a run ended ----
enum class StopKind {
  kStep,          // s N's passes run
  kNext,          // n over its instruction or call
  kReached,       // until's address
  kReturned,      // finish: the return ran
  kFrames,        // frame N's pictures drawn
  kBreakpoint,    // an address breakpoint (a temporary one too), a port or an interrupt one
  kWatch,         // a watch on memory: written, read, or cleared by the reset (key r)
  kPause,         // Ctrl+C, or the run poll asked the run to stop
  kUndocumented,  // an opcode the processor refuses, not run
  kTraceStopped,  // the trace's file could not be written
};

struct StopReport {
  StopKind kind = StopKind::kPause;
  int number = 0;       // the breakpoint or watch met in the run (its commands run), else 0
  uint16_t pc = 0;      // where the board stands
  uint64_t cycles = 0;  // cycles the run took
  // kWatch: who wrote or read, "0B47 STA MODE", or "the interrupt's push of PC (RST 1)".
  std::string writer;

  // kReached, kBreakpoint at an address: the address (PC then); kReturned: the return
  // instruction's address; kWatch cleared by the reset: the watch's first address.
  uint16_t at = 0;
  // kBreakpoint: what it is on, and for a temporary one that it was one (deleted now).
  BreakInfo::Kind on = BreakInfo::kAddress;
  bool temporary = false;
  int rst = 0;       // kBreakpoint on an interrupt: RST 1 or 2
  uint8_t port = 0;  // kBreakpoint on IN or OUT
  uint8_t a = 0;     // kBreakpoint on OUT: A, the byte sent
  // kWatch: what the pass did to the bytes watched.
  enum Access { kWritten, kRead, kCleared } access = kWritten;
  struct Byte {
    uint16_t address;
    uint8_t old_value, new_value;  // a read: the byte, twice
  };
  std::vector<Byte> bytes;  // kWritten, kRead: in address order, each once
  uint32_t length = 1;      // kCleared: the watch's length
  // kBreakpoint, kWatch: the condition could not be worked out here, and stopped; why.
  std::string condition_error;
  uint32_t frame = 0;         // kFrames: the pictures drawn since power-on
  uint8_t opcode = 0;         // kUndocumented
  std::string trace_failure;  // kTraceStopped: "REASON after N lines"
  // A temporary breakpoint was met here and deleted: PC is still to be shown as a breakpoint.
  bool temporary_deleted = false;
};

// ---- Running ----
// What a run is asked to do, besides stopping at breakpoints, watches and a pause.
struct Goal {
  enum Kind { kContinue, kStep, kNext, kUntil, kFrames, kFinish } kind = kContinue;
  uint64_t count = 0;    // passes (kStep) or pictures (kFrames)
  uint16_t address = 0;  // kUntil
  // Worked out by the first run toward the goal and kept by the runs that go on with it after a
  // stop's commands: a stop interrupts the goal, it does not drop it.
  bool begun = false;
  uint64_t passes = 0;         // run toward it so far
  uint32_t frames_target = 0;  // kFrames: FRAMES_DRAWN once it is met
  uint16_t stack = 0;          // kNext, kFinish: SP when it began
  uint16_t return_to = 0;      // kNext over a call: where the call returns
  // Met in the pass a stop was met in: the next run ends at once with it.
  std::optional<StopReport> reached;
};
inline Goal Toward(Goal::Kind kind, uint64_t count = 0, uint16_t address = 0) {
  Goal goal;
  goal.kind = kind, goal.count = count, goal.address = address;
  return goal;
}
// Runs the board until the goal is met or something stops it, and says why it stopped. `goal`
// keeps how far it got, so that a run going on with it after a stop meets it where it would have
// been met without the stop. A pause asked before the run (Ctrl+C, the poll) stops it before its
// first pass; it stays asked until ClearPause.
StopReport Run(Goal& goal);
// A function called between chunks of every run (well under a millisecond of host time apart)
// and over and over during the wait for a frame at real speed: true stops the run as a Ctrl+C
// does, as kPause. Null: none.
void SetRunPoll(bool (*poll)());
// Forgets a pause asked (Ctrl+C, or the poll's true): the next run runs.
void ClearPause();
// Whether an enabled breakpoint stops an instruction that starts at `address`.
bool AddressBreakAt(uint16_t address);

// ---- The stack ----
// A return address on the stack as `bt` and `finish` see it.
struct ReturnFrame {
  uint16_t slot;       // where on the stack the return address lies
  uint16_t return_to;  // the return address
  bool interrupt;      // pushed by an injected RST, not a call
  int rst;             // 1 or 2 when `interrupt`
  uint16_t call;       // not `interrupt`: the call that pushed it (a CALL, a taken one, an RST)
};
// The return addresses from SP up to the stack's top, innermost first, 64 at most: words that
// follow a call or that the monitor saw an interrupt push. Empty: `finish` has nothing to run to.
std::vector<ReturnFrame> ReturnFrames();
// Where the stack the ROM set up begins: where the return addresses end.
uint16_t StackTop();

// ---- Going back ----
// What rs or rc did.
struct BackReport {
  enum Outcome {
    kWent,       // rs: back the passes asked
    kFewerKept,  // rs: back only as far as the passes kept (`kept`)
    kToStop,     // rc: back to the last pass a breakpoint or watch stops at (`number`, `stop`)
    kToOldest,   // rc: back to the oldest pass kept, where nothing stops
    kPaused,     // rc: stopped by a pause asked; the board is where it was
    kNoneKept,   // rs, rc: no passes are kept to go back to; nothing done
  } outcome = kNoneKept;
  bool moved = false;   // the board stands somewhere else now
  uint64_t passes = 0;  // passes gone back
  uint64_t cycles = 0;  // cycles gone back
  uint64_t kept = 0;    // kFewerKept: the passes kept
  int number = 0;       // kToStop: the breakpoint or watch it landed on
  StopReport stop;      // kToStop: why it stopped there
  // The history begins where the board was changed at the prompt (poke, set, load, ...), not
  // where its room ran out.
  bool began_at_change = false;
};
// `rs`: back `passes` passes; `rc`: back to the last pass at which a breakpoint or watch would
// have stopped a forward run, counted as met there.
BackReport StepBack(uint64_t passes);
BackReport ContinueBack();

// ---- The trace ----
// What TraceTo did.
struct TraceChange {
  std::string error;       // the file cannot be written: why; nothing else changed
  bool ended = false;      // a trace was on, and has ended
  uint64_t lines = 0;      // ended whole: the lines in its file
  std::string ended_path;  // ended: its file
  std::string failure;     // ended, not whole: "REASON after N lines"
  bool began = false;      // a trace to the path asked has begun
  std::string path;        // began: its file
};
// Writes a trace line per pass to `path` from the next pass on; empty: ends the trace.
TraceChange TraceTo(const std::string& path);
