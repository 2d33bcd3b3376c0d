// The monitor: a debugger for ROM developers on the running board. It drives the processor
// from outside, stopping at breakpoints on addresses, ports and interrupts, at watched bytes
// that change, and at Ctrl+C; it disassembles with the program's own labels, traces every
// pass, and saves and restores the whole board.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

// Reads commands from standard input and carries them out until the end of input or `quit`,
// then ends the process with status 0 (commands.cpp).
[[noreturn]] void RunMonitor();

// Ctrl+C stops a run between chunks of passes, and ends the pacing wait of a frame; at the
// prompt it does nothing. Installed over the exit-at-once handler (run.cpp).
void BreakOnCtrlC();

// ---- Hex numbers (commands.cpp) ----
// `value` in `digits` upper-case hex digits, leading zeros kept: Hex(0x3F, 4) is "003F".
std::string Hex(unsigned value, int digits);
// A hex number as the monitor's commands take one: the digits alone or with 0x, $ or a trailing
// H, at most eight of them; nothing when the word is not one.
std::optional<uint32_t> ParseHex(std::string word);

// ---- Labels (symbols.cpp) ----
// Reads a symbol file, one "NAME HEX" a line, and adds its names. The whole file is checked
// first: on a fault, returns the line naming it and adds nothing. `count` gets the names read.
std::string ReadLabels(const std::string& path, size_t* count);
// The value of a label, whatever its case.
std::optional<uint16_t> LabelValue(const std::string& name);
// The name of a value from 0100 up: the first label read with exactly this value, or null.
const char* LabelAt(uint16_t value);
// An address as the program names it: "SCORE", "SCORE+1" (a label at most 15 below), or "".
std::string DescribeAddress(uint16_t address);

// ---- The whole board as a file (state_file.cpp) ----
// The saved-state bytes: a magic and version, then one length-prefixed section per owner
// (processor and memory, ports, operator settings, sound latches, video), then a CRC-32 of
// everything before it.
std::string SaveBoardState();
// Checks `bytes` as a saved state, all of it, and only then makes it the board's state. An
// empty result means it was restored; otherwise it says what is wrong, and nothing changed.
std::string RestoreBoardState(const std::string& bytes);
// The checksum a state file ends with: the CRC-32 of zip and PNG over the bytes before it.
uint32_t StateChecksum(const uint8_t* data, size_t size);

// ---- Running (run.cpp) ----
// What a run is asked to do, besides stopping at breakpoints, watches and Ctrl+C.
struct Goal {
  enum Kind { kContinue, kStep, kNext, kUntil, kFrames } kind = kContinue;
  uint64_t count = 0;    // passes (kStep) or pictures (kFrames)
  uint16_t address = 0;  // kUntil
};
// Runs the board until the goal is met or something stops it, then prints the stop line
// ("Stopped at XXXX: why") and the instruction that runs next.
void Run(const Goal& goal);
// Prints the instruction that runs next, and the interrupt when one is pending before it.
void ShowNext();
// The trace line of the state as it stands: the pass about to run.
std::string TraceLine();
// The line `dis` prints for the instruction at `address`, marked when it is PC or a breakpoint.
std::string InstructionLine(uint16_t address, uint16_t* length);

// Breakpoints and watches share one numbering. Each returns the line that confirms it.
std::string BreakAtAddress(uint16_t address);
std::string BreakOnPort(bool out, uint8_t port);
std::string BreakOnInterrupt(int which);  // 1 or 2, or 0 for either
std::string WatchBytes(uint16_t address, uint32_t length);
std::string ListBreaks();
// Removes breakpoint or watch `number`, or every one when it is 0; false when there is none.
bool DeleteBreak(int number);

// Writes a trace line per pass to `path` (empty: stops tracing); an error line, or empty.
std::string TraceTo(const std::string& path);
