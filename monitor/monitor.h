// The monitor: a debugger for ROM developers on the running board. It drives the processor
// from outside, at real time or faster, stopping at breakpoints on addresses, ports and
// interrupts, at watched bytes written or read, each with a condition if need be, and at
// Ctrl+C; it disassembles with the program's own labels, traces every pass, keeps a history to
// go back over, and saves and restores the whole board. The debugger's engine (engine.h) does
// all of that and returns values; this is its command line, which words them.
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
// The lines `display`'s expressions show at a stop, each with its newline; "" for none
// (commands.cpp).
std::string DisplayLines();
// Whether a line's commands run the board forward: c, s, n, until, finish or frame, however cut
// short (commands.cpp).
bool LineRunsBoard(const std::string& line);
// Asked when a run of a line stops for a pause: true when the pause was the front end's own,
// asked by its run poll to do something between passes, which it has done, and the run goes on
// toward the same goal, keeping its progress and its cycles; false (or none set) and the pause
// is the run's stop (commands.cpp).
void SetPauseTakenUp(bool (*taken_up)());

// Counts a failure of the session: an error line printed, or a trace stopped because it could
// not be written. A scripted session then ends with status 2; at a terminal nothing changes.
void NoteFailure();

// ---- The words for what the engine returns (words.cpp) ----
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
// "Speed max: no wait between frames", or the line of the speed set.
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

// The command line's words for what TraceTo did: "Trace off: ...", "Trace stopped: ...",
// "Tracing each pass to ...", each with its newline (words.cpp).
std::string TraceLines(const TraceChange& change);
// `history`'s lines at the prompt: the trace lines of the last `count` passes, oldest first.
std::string HistoryLines(uint64_t count);
// The command line's words for what rs and rc did ("Went back 3 passes, 30 cycles", "rs: only
// ..."), a line with its newline, and whether they say the command failed (words.cpp).
std::string BackLine(const char* command, const BackReport& back);
bool BackFailed(const BackReport& back);
// `profile show`'s lines: the top `count` addresses by their cycles; and by routine, from each
// label to the next, the top `count` by their own cycles, each with its own passes and cycles,
// and with those of the calls it makes as well (an interrupt taken meanwhile not among them).
std::string ProfileLines(uint64_t count);
std::string ProfileRoutines(uint64_t count);
