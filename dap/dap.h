// The Debug Adapter Protocol server, `cabinet-monitor --dap`: the monitor's debugger spoken to by
// an editor. Messages are JSON, each framed by a Content-Length header, on standard input and
// output; the program's own lines go to the client as output events. The board comes up at the
// client's `launch`, with the set it names and the source lines of SET.lines beside its symbols.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Serves the protocol until the client disconnects or its input ends, then ends the process
// (session.cpp). `bring_up` brings the board up as the monitor does for the arguments it is
// given ({program, set}): the banner, the window, the set and its labels; it returns the name
// of the set loaded (the default one when the set named would not load).
[[noreturn]] void RunAdapter(const char* program, const char* (*bring_up)(int argc, char** argv));

// ---- Frames (framing.cpp) ----
// Cuts the bytes read from the client into messages: "Content-Length: N" (any other header
// lines passed over), a blank line, then N bytes of body. What cannot be a frame is passed over
// up to the next header that can, and said (a stretch that comes in pieces, a piece at a time).
struct FrameReader {
  enum Result { kNeedMore, kMessage, kBroken };
  // Takes in bytes as they were read.
  void Feed(const char* bytes, size_t length);
  // The next message's body into `out`, or why bytes were passed over (kBroken), or kNeedMore.
  Result Next(std::string* out);

  std::string buffer;
  bool in_header = false;          // the header's lines so far were good; its blank line is awaited
  std::optional<uint64_t> length;  // the Content-Length of the header being read
  uint64_t body = 0;               // the body being waited for, once its header ended
  bool in_body = false;
  uint64_t skip = 0;  // bytes of a body too large to take, still to pass over
};
// The largest body taken; a larger one is passed over, and said so.
constexpr uint64_t kLargestBody = 16 << 20;

// ---- The source lines (lines.cpp) ----
// One line of SET.lines: the bytes a line of the source places.
struct SourceLine {
  uint16_t address;
  uint32_t count;    // bytes, from `address`
  bool code;         // an instruction (or a macro's), not bytes a directive places
  int line;          // from 1
  std::string file;  // relative to the main source's folder
};
// Reads a whole SET.lines: into `out`, sorted by address, or an error line naming the first bad
// line ("line 3: expected 5 fields separated by tabs"), `out` then left empty.
std::string ReadSourceLines(const std::string& text, std::vector<SourceLine>* out);
// The line whose bytes hold `address`, or null.
const SourceLine* LineAt(const std::vector<SourceLine>& lines, uint16_t address);
// Where a breakpoint on `line` of `file` goes: the addresses of the first line from `line` on
// in that file that holds an instruction, and that line's number in `placed`; empty when none.
std::vector<uint16_t> PlaceBreakpoint(const std::vector<SourceLine>& lines, const std::string& file,
                                      int line, int* placed);
// The table's files, each once, in the order first seen.
std::vector<std::string> SourceFiles(const std::vector<SourceLine>& lines);
// Which of `files` the client's `path` names: the one whose relative path the path ends with,
// at a folder's boundary ("/home/me/game/hornets.a80" names "hornets.a80"; "\" taken as "/"),
// the longest when several do; -1 for none.
int MatchSourceFile(const std::vector<std::string>& files, const std::string& path);

// ---- The protocol's words (words.cpp) ----
// An address as the protocol writes it: "0x002D". One read back: "0x" and hex digits, or
// decimal digits alone, worth at most `most`; nothing otherwise.
std::string DapAddress(uint16_t address);
std::optional<uint64_t> ParseDapAddress(const std::string& text, uint64_t most = 0xFFFF);
// A breakpoint's hitCondition: "N" (from the Nth hit on), ">= N", "== N" or "% N" (every Nth).
struct HitCondition {
  enum Kind { kAlways, kFrom, kEqual, kEvery } kind = kAlways;
  uint64_t count = 0;
};
// The condition `text` means, or nothing with `error` saying what is wrong.
std::optional<HitCondition> ParseHitCondition(const std::string& text, std::string* error);
// Whether the `hits`th hit (from 1) stops.
bool HitStops(const HitCondition& condition, uint64_t hits);
// Base64, as readMemory and writeMemory carry bytes; nothing for text that is not.
std::string Base64(const uint8_t* bytes, size_t length);
std::optional<std::string> FromBase64(const std::string& text);
