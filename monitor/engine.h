// The debugger's engine: it runs the board, stops it, takes it back, works out expressions and
// names places, and returns what happened as values. It prints nothing and asks nothing of
// whoever drives it: a front end words those values its own way.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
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
// have stopped a forward run, counted as met there. A front end that lets a run go on past some
// of the stops it is given (a logpoint, a hit count not met) gives `lands`: a stop met at
// `position` is landed on only when it says so, and the search goes on back past it otherwise.
// It is asked during the search, in the order of the passes, and must change nothing.
using LandsOn = std::function<bool(int number, uint64_t position)>;
BackReport StepBack(uint64_t passes);
BackReport ContinueBack(const LandsOn& lands = nullptr);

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

// ---- Words and files ----
// A word as an error line shows it: in double quotes, control characters as \xNN
// (expression.cpp).
std::string Quoted(const std::string& word);

// Reads the file at `path` if it is a regular file: its first `limit` bytes into `bytes`, and
// its whole length into `size`, which says whether that was all of it. A directory, a device
// or a pipe is refused before anything is read, and no open waits on a pipe. On a failure,
// `error` is the line saying so ("cannot read "PATH": REASON") and the result is false
// (symbols.cpp).
bool ReadRegularFile(const std::string& path, uint64_t limit, std::string* bytes, uint64_t* size,
                     std::string* error);

// ---- Expressions (expression.cpp) ----
// Works out `text`, the whole of it one expression: numbers, registers, flags, labels, [ADDR]
// and w[ADDR], with C's operators on 32-bit unsigned values. On a fault returns false, with
// `error` saying what is wrong (a division by zero, an unknown name, an unbalanced bracket...).
// Reads the board and changes nothing.
bool EvaluateExpression(const std::string& text, uint32_t* value, std::string* error);
// The lines saying that a word read was taken for the hex number it spells though it is a label
// too ("EF9 is read as the number 0EF9; the label is .EF9 (0312)"), each word once a session;
// taken, they are not given again.
std::string TakeExpressionNotes();
// While a watch's condition is worked out: the byte it is about, `old` and `new` in the
// expression being its value before and after the pass (`watch LIVES if new > old`). Unset,
// those words are labels of those names, or unknown.
void SetWatchedByte(bool set, uint8_t old_value = 0, uint8_t new_value = 0);

// Ctrl+C asks for a pause: it stops a run between chunks of passes, and ends the pacing wait of
// a frame; at the prompt it does nothing. Installed over the exit-at-once handler (run.cpp).
void BreakOnCtrlC();

// ---- Hex numbers (expression.cpp) ----
// `value` in `digits` upper-case hex digits, leading zeros kept: Hex(0x3F, 4) is "003F".
std::string Hex(unsigned value, int digits);
// A hex number as the monitor's commands take one: the digits alone or with 0x, $ or a trailing
// H, worth at most 32 bits; nothing when the word is not one, or is worth more.
std::optional<uint32_t> ParseHex(std::string word);

// ---- Labels (symbols.cpp) ----
// Reads a symbol file, one "NAME HEX" a line, or "NAME HEX equ" for a constant, and adds its
// names. The whole file is checked first: on a fault, returns the line naming it and adds
// nothing. `count` gets the names read.
std::string ReadLabels(const std::string& path, size_t* count);
// The value of a label, whatever its case.
std::optional<uint16_t> LabelValue(const std::string& name);
// Every name read, in upper case, in alphabetical order.
std::vector<std::string> LabelNames();
// The name of a value: the first name read with exactly this value of those that may name it
// (labels, and constants from 0100 up), or null.
const char* LabelAt(uint16_t value);
// An address as the program names it: "SCORE", "SCORE+1", "SEEN+0A" (the nearest name below,
// at most FF below, the offset in hex as an expression reads it back), or "".
std::string DescribeAddress(uint16_t address);

// ---- The whole board as a file (state_file.cpp) ----
// The saved-state bytes: a magic and version, then one length-prefixed section per owner
// (processor and memory, ports, operator settings, sound latches, video), then a CRC-32 of
// everything before it.
std::string SaveBoardState();
constexpr size_t kStateHeaderSize = 14;  // the magic, the version and the body's length
// Checks `bytes` as a saved state, all of it, and only then makes it the board's state. An
// empty result means it was restored; otherwise it says what is wrong, and nothing changed.
std::string RestoreBoardState(const std::string& bytes);
// The board's fields, MEMORY apart, as a saved state holds them: the history's copy of them,
// read and put back through the owners' lists that the save and the restore walk.
using BoardFields = std::array<uint8_t, 64>;
void KeepBoardFields(BoardFields& out);
void PutBoardFields(const BoardFields& fields);
// The checksum a state file ends with: the CRC-32 of zip and PNG over the bytes before it.
uint32_t StateChecksum(const uint8_t* data, size_t size);
// The board's state inside a file that a libretro front end wrote around the core's bytes
// (RetroArch's compressed "#RZIPv" file, and its "RASTATE" blocks, whose "MEM " block holds
// them), unpacking at most `most` bytes, in place of `bytes`; true when they were such a file
// (then `error`, when not empty, says why it cannot be unpacked), false and `bytes` unchanged
// when they are neither.
bool UnpackFrontEndState(std::string& bytes, size_t most, std::string& error);

// ---- Speed, cycles and the profile (run.cpp) ----
// Cycles run since power-on, every pass's as the trace's CYC steps show them: an injected RST's
// included, the count a HLT discards not. The board's own count (CyclesRun8080a).
uint64_t CyclesRun();
// The speed a run goes at: kSpeedReal, kSpeedMax or a multiple from 2 to 1000 (hooks.h).
void SetSpeed(uint32_t speed);

// Counts passes and cycles at each address while on (`profile`), from nothing when turned on.
void Profile(bool on);
bool Profiling();
// The counts at `at`: an address, or kMemorySize and kMemorySize + 1 for the interrupts RST 1
// and RST 2. A call's passes and cycles are those from the pass after the call (or an RST, or an
// interrupt's RST) to its return, an interrupt taken meanwhile not among them.
struct ProfileCount {
  uint64_t passes, cycles, call_passes, call_cycles;
};
ProfileCount ProfileAt(size_t at);

// ---- The trace, pass by pass (trace.cpp) ----
// The state before a pass: what its trace line shows.
struct PassState {
  uint8_t a, f;
  uint16_t bc, de, hl, sp, pc, cycles;
  uint8_t interrupt_state, interrupt_delay, op;
};
PassState StateBeforePass();
// The trace line of `state`, without its newline, into `out` (96 bytes); its length.
size_t FormatTraceLine(char* out, const PassState& state);
// The trace line of the state as it stands: the pass about to run.
std::string TraceLine();
bool Tracing();
// Adds the line of a pass; false when a write failed and the trace has stopped.
bool TracePass(const PassState& before);
// Hands every line so far to the file; false when a write failed and the trace has stopped.
bool FlushTrace();
// Why the trace stopped: "REASON after N lines" (once; empty after).
std::string TraceFailure();

// ---- What a pass touches (access.cpp) ----
// The data bytes the pass about to run reads and writes (instruction fetches are not data):
// worked out from its opcode and the registers as they stand, an injected RST's push included.
struct PassAccess {
  uint8_t reads = 0, writes = 0;
  uint16_t read[2] = {}, write[2] = {};
};
PassAccess AccessOfNextPass();

// ---- The history (history.cpp) ----
// The board is kept at intervals as the run goes (every field the processor can see, and the
// sound triggers' latch and claims), with what every read of the controls returned and what
// every write to a sound port left in the triggers, so that any pass kept can be reached again by
// running forward from the nearest copy before it.
//
// `history N` and `history N > FILE`: the trace lines of the last `count` passes, oldest first,
// handed to `write` a block at a time; the passes written (fewer than `count` when fewer are kept),
// or UINT64_MAX when `write` failed.
uint64_t WriteHistory(uint64_t count, const std::function<bool(const char*, size_t)>& write);
// The history kept or not (on at the start; a benchmark takes it out to see what it costs), the
// bytes it holds, and how many passes and cycles back it reaches.
void KeepHistory(bool on);
size_t HistoryBytes();
uint64_t PassesKept();
uint64_t CyclesKept();

// ---- Between running and going back (run.cpp, history.cpp) ----
// Once, before the first command: the exit path's refusal of an opcode that cannot run, the
// profile's counters (run.cpp).
void PrepareRunning();
// The processor was reset: the stack it sets up is to be seen again (run.cpp).
void NoteReset();
// Runs `passes` passes again, quietly: no stop, trace or profile, and no wait (run.cpp).
void RunAgain(uint64_t passes);
// Runs pass by pass up to position `end`, and returns the last position before `now` at which a
// breakpoint or watch would have stopped a forward run, with its reason and its number;
// UINT64_MAX for none (run.cpp).
// Those `lands` refuses are passed over.
uint64_t LastStopWithin(uint64_t end, uint64_t now, StopReport* why, int* number,
                        const LandsOn& lands = nullptr);
// rc has landed on stop `number`: it is met there, counted as a forward run counts it, and a
// temporary breakpoint deleted (run.cpp).
void LandedOnStop(int number);

// Around every run: a board changed at the prompt since the last one starts a new history, and
// the board as a run leaves it is kept to see that by (history.cpp).
void BeginRunning();
void EndRunning();
// Where the board stands: passes run since the monitor started, less those gone back over.
uint64_t Position();
// How many of the passes ahead were run before and are being run again from what was kept, the
// sound held meanwhile; 0 once the run is past every pass run before (history.cpp).
uint64_t PassesToRunAgain();
// `passes` more passes have run (history.cpp).
void PassesRan(uint64_t passes);
