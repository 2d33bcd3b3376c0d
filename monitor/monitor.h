// The monitor: a debugger for ROM developers on the running board. It drives the processor
// from outside, at real time or faster, stopping at breakpoints on addresses, ports and
// interrupts, at watched bytes written or read, each with a condition if need be, and at
// Ctrl+C; it disassembles with the program's own labels, traces every pass, keeps a history to
// go back over, and saves and restores the whole board.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine.h"

// Reads commands from standard input and carries them out until the end of input or `quit`,
// then ends the process (commands.cpp): with status 0, or with 2 when the commands came from a
// script and one of them failed.
[[noreturn]] void RunMonitor();

// A line run as if typed at the prompt, its output on standard output; the last stop of a run
// it made, if it made one (commands.cpp).
std::optional<StopReport> RunCommandLine(const std::string& line);
// Whether a line's commands run the board forward: c, s, n, until, finish or frame, however cut
// short (commands.cpp).
bool LineRunsBoard(const std::string& line);

// A word as an error line shows it: in double quotes, control characters as \xNN.
std::string Quoted(const std::string& word);

// Reads the file at `path` if it is a regular file: its first `limit` bytes into `bytes`, and
// its whole length into `size`, which says whether that was all of it. A directory, a device
// or a pipe is refused before anything is read, and no open waits on a pipe. On a failure,
// `error` is the line saying so ("cannot read "PATH": REASON") and the result is false.
bool ReadRegularFile(const std::string& path, uint64_t limit, std::string* bytes, uint64_t* size,
                     std::string* error);

// Counts a failure of the session: an error line printed, or a trace stopped because it could
// not be written. A scripted session then ends with status 2; at a terminal nothing changes.
void NoteFailure();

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

// Ctrl+C stops a run between chunks of passes, and ends the pacing wait of a frame; at the
// prompt it does nothing. Installed over the exit-at-once handler (run.cpp).
void BreakOnCtrlC();

// ---- Hex numbers (the formatter in commands.cpp, the parser in expression.cpp) ----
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

// ---- Running (run.cpp; the run itself and why it stopped are in engine.h) ----
// The stop as the command line words it: "breakpoint 1 at 0B8D (PLAYLOOP)" (words.cpp).
std::string StopWhy(const StopReport& stop);
// "Stopped at 0B8D: <why>, 1234 cycles", without its newline (words.cpp).
std::string StopLine(const StopReport& stop);
// "0B8D (PLAYLOOP)", or "0B8D" where the program has no name near it (words.cpp).
std::string Place(uint16_t address);
// Prints the instruction that runs next, and the interrupt when one is pending before it; after
// a stop, marked as a breakpoint where the stop's temporary one was (words.cpp).
void ShowNext(const StopReport* stop = nullptr);
// The line `dis` prints for the instruction at `address`, marked when it is PC or a breakpoint
// (words.cpp).
std::string InstructionLine(uint16_t address, uint16_t* length, bool marked = false);
// Cycles run since power-on, every pass's as the trace's CYC steps show them: an injected RST's
// included, the count a HLT discards not. The board's own count (CyclesRun8080a).
uint64_t CyclesRun();
// The speed a run goes at: kSpeedReal, kSpeedMax or a multiple from 2 to 1000 (hooks.h).
void SetSpeed(uint32_t speed);
std::string SpeedLine();

// The command line's words for breakpoints and watches (words.cpp): the line confirming one
// made or found ("Breakpoint 3 at 0B8D (PLAYLOOP)", "Breakpoint 3 is already at ..."), and
// `info b`'s lines, or the line saying there is none.
std::string AddedLine(const Added& added);
std::string ListBreaks();

// `bt`'s words for ReturnFrames: a line each, or the line saying there is none (words.cpp).
std::string Backtrace();
// "No return addresses on the stack from SP=2400 up to 2400", without its newline (words.cpp).
std::string NoReturnAddresses();

// Counts passes and cycles at each address while on (`profile`); the top `count` as lines.
void Profile(bool on);
bool Profiling();
std::string ProfileLines(uint64_t count);
// The same counts by routine, from each label to the next, the top `count` by their own cycles:
// each with its own passes and cycles, and with those of the calls it makes as well (an
// interrupt taken meanwhile not among them).
std::string ProfileRoutines(uint64_t count);

// ---- The trace (trace.cpp) ----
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
// The command line's words for what TraceTo did: "Trace off: ...", "Trace stopped: ...",
// "Tracing each pass to ...", each with its newline (words.cpp).
std::string TraceLines(const TraceChange& change);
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

// ---- Going back (history.cpp) ----
// The board is kept at intervals as the run goes (every field the processor can see, and the
// sound triggers' latch and claims), with what every read of the controls returned and what
// every write to a sound port left in the triggers, so that any pass kept can be reached again by
// running forward from the nearest copy before it.
//
// `history`: the trace lines of the last `count` passes, oldest first.
std::string HistoryLines(uint64_t count);
// `history N > FILE`: the same lines, however many, handed to `write` a block at a time; the
// passes written (fewer than `count` when fewer are kept), or UINT64_MAX when `write` failed.
uint64_t WriteHistory(uint64_t count, const std::function<bool(const char*, size_t)>& write);
// The command line's words for what rs and rc did ("Went back 3 passes, 30 cycles", "rs: only
// ..."), a line with its newline, and whether they say the command failed (words.cpp).
std::string BackLine(const char* command, const BackReport& back);
bool BackFailed(const BackReport& back);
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
uint64_t LastStopWithin(uint64_t end, uint64_t now, StopReport* why, int* number);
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
