// Running the board under the monitor. With nothing armed the processor runs in chunks of
// passes, as fast as in the cabinet; with a breakpoint, a watch or a trace it runs one pass at a
// time, and each pass is checked: the opcode about to run (a breakpoint's address, IN or OUT of
// a watched port, a pending interrupt RST) before it, the watched bytes after it.
#include <signal.h>

#include <algorithm>
#include <bitset>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "disasm.h"
#include "hooks.h"
#include "i8080.h"
#include "monitor.h"

namespace {

// Stop8080a is read only after a call out, so a run is cut into chunks: Ctrl+C is seen between
// them.
constexpr uint64_t kChunkPasses = 10000;
constexpr uint8_t kOpcodeIn = 0xDB;
constexpr uint8_t kOpcodeOut = 0xD3;

struct Break {
  enum Kind { kAddress, kIn, kOut, kInterrupt, kWatch } kind;
  int number;
  uint16_t address;           // kAddress, kWatch
  uint32_t length;            // kWatch: bytes watched
  uint8_t port;               // kIn, kOut
  int which;                  // kInterrupt: 1 or 2, 0 for either
  std::vector<uint8_t> seen;  // kWatch: the bytes as the last pass left them
};

std::vector<Break> breaks;
int last_number;
// What each pass looks up, rebuilt from `breaks` whenever they change.
std::bitset<kMemorySize> address_breaks;
std::bitset<256> in_breaks, out_breaks;
bool interrupt_breaks[3];  // by RST number; index 0 unused
bool any_watch;

std::FILE* trace_file;
std::string trace_path;
uint64_t trace_lines;

// Set while the processor runs for the monitor; and whether it met an opcode it cannot run.
bool core_running;
bool met_undocumented;

// The state before a pass: what its trace line shows, and what a refused opcode goes back to.
struct Snapshot {
  uint8_t a, f;
  uint16_t bc, de, hl, sp, pc, cycles;
  uint8_t interrupt_state, interrupt_delay, op;
};

Snapshot Take() {
  const uint8_t op = INTERRUPT_STATE == kInterruptPending ? PENDING_OPCODE : MEMORY[PC];
  return {A, F, BC, DE, HL, SP, PC, CYCLE_COUNT, INTERRUPT_STATE, INTERRUPT_DELAY, op};
}

// The trace line, written by hand: a trace runs at the board's full speed.
char* PutHex(char* at, unsigned value, int digits) {
  static const char kDigits[] = "0123456789ABCDEF";
  for (int i = digits - 1; i >= 0; --i) at[i] = kDigits[value & 0xF], value >>= 4;
  return at + digits;
}
char* PutText(char* at, const char* text) {
  while (*text) *at++ = *text++;
  return at;
}
char* PutDecimal(char* at, unsigned value) {
  char digits[10];
  int n = 0;
  do digits[n++] = char('0' + value % 10), value /= 10;
  while (value);
  while (n) *at++ = digits[--n];
  return at;
}
size_t FormatTrace(char* out, const Snapshot& s) {
  char* at = out;
  at = PutHex(PutText(at, "PC="), s.pc, 4);
  at = PutHex(PutText(at, " OP="), s.op, 2);
  at = PutHex(PutText(at, " A="), s.a, 2);
  at = PutHex(PutText(at, " F="), s.f, 2);
  at = PutHex(PutText(at, " BC="), s.bc, 4);
  at = PutHex(PutText(at, " DE="), s.de, 4);
  at = PutHex(PutText(at, " HL="), s.hl, 4);
  at = PutHex(PutText(at, " SP="), s.sp, 4);
  at = PutDecimal(PutText(at, " CYC="), s.cycles);
  at = PutDecimal(PutText(at, " IS="), s.interrupt_state);
  at = PutDecimal(PutText(at, " ID="), s.interrupt_delay);
  return size_t(at - out);
}

// "0B8D (PLAYLOOP)", or "0B8D" where the program has no name near it.
std::string Place(uint16_t address) {
  const std::string name = DescribeAddress(address);
  return Hex(address, 4) + (name.empty() ? "" : " (" + name + ")");
}

void Rebuild() {
  address_breaks.reset();
  in_breaks.reset();
  out_breaks.reset();
  std::fill(std::begin(interrupt_breaks), std::end(interrupt_breaks), false);
  any_watch = false;
  for (const Break& b : breaks) {
    switch (b.kind) {
      case Break::kAddress:
        address_breaks.set(b.address);
        break;
      case Break::kIn:
        in_breaks.set(b.port);
        break;
      case Break::kOut:
        out_breaks.set(b.port);
        break;
      case Break::kInterrupt:
        if (b.which != 2) interrupt_breaks[1] = true;
        if (b.which != 1) interrupt_breaks[2] = true;
        break;
      case Break::kWatch:
        any_watch = true;
        break;
    }
  }
}

std::string Describe(const Break& b) {
  switch (b.kind) {
    case Break::kAddress:
      return "at " + Place(b.address);
    case Break::kIn:
      return "on IN " + Hex(b.port, 2) + "H";
    case Break::kOut:
      return "on OUT " + Hex(b.port, 2) + "H";
    case Break::kInterrupt:
      return b.which ? "on interrupt RST " + std::to_string(b.which) : "on both interrupts";
    case Break::kWatch:
      return "on " + Place(b.address) +
             (b.length > 1 ? " to " + Hex(uint16_t(b.address + b.length - 1), 4) : "") + ", " +
             std::to_string(b.length) + (b.length == 1 ? " byte" : " bytes");
  }
  return "";
}

std::string Add(Break b) {
  b.number = ++last_number;
  if (b.kind == Break::kWatch) b.seen.assign(MEMORY + b.address, MEMORY + b.address + b.length);
  breaks.push_back(b);
  Rebuild();
  return (b.kind == Break::kWatch ? "Watch " : "Breakpoint ") + std::to_string(b.number) + " " +
         Describe(b);
}

// The breakpoint that the pass about to run meets, as the reason for stopping; or empty.
std::string BreakBefore() {
  const auto hit = [](Break::Kind kind, auto matches) -> std::string {
    for (const Break& b : breaks) {
      if (b.kind == kind && matches(b)) return "breakpoint " + std::to_string(b.number);
    }
    return "";
  };
  // The pass runs the injected RST, not the opcode at PC.
  if (INTERRUPT_STATE == kInterruptPending) {
    const int which = PENDING_OPCODE == kOpcodeRst1 ? 1 : 2;
    if (!interrupt_breaks[which]) return "";
    return hit(Break::kInterrupt,
               [&](const Break& b) { return b.which == 0 || b.which == which; }) +
           ", interrupt RST " + std::to_string(which);
  }
  if (address_breaks[PC]) {
    return hit(Break::kAddress, [](const Break& b) { return b.address == PC; }) + " at " +
           Place(PC);
  }
  const uint8_t op = MEMORY[PC];
  const uint8_t port = MEMORY[uint16_t(PC + 1)];
  if (op == kOpcodeIn && in_breaks[port]) {
    return hit(Break::kIn, [&](const Break& b) { return b.port == port; }) + ", IN " +
           Hex(port, 2) + "H";
  }
  if (op == kOpcodeOut && out_breaks[port]) {
    return hit(Break::kOut, [&](const Break& b) { return b.port == port; }) + ", OUT " +
           Hex(port, 2) + "H with A=" + Hex(A, 2);
  }
  return "";
}

// After a pass: the first watch whose bytes it changed, with old and new bytes and the PC of
// the instruction that wrote them; or empty. Every watch takes in the pass's bytes.
std::string WatchesChanged(uint16_t writer) {
  std::string why;
  for (Break& b : breaks) {
    if (b.kind != Break::kWatch) continue;
    const uint8_t* now = MEMORY + b.address;
    if (std::memcmp(now, b.seen.data(), b.length) == 0) continue;
    if (why.empty()) {
      why = "watch " + std::to_string(b.number) + ",";
      int shown = 0, more = 0;
      for (uint32_t i = 0; i < b.length; ++i) {
        if (now[i] == b.seen[i]) continue;
        if (shown++ == 8) {
          ++more;
          continue;
        }
        why += " " + Place(uint16_t(b.address + i)) + " " + Hex(b.seen[i], 2) + " -> " +
               Hex(now[i], 2) + ",";
      }
      if (more) why += " and " + std::to_string(more) + " more,";
      why += " written at " + Hex(writer, 4);
    }
    std::memcpy(b.seen.data(), now, b.length);
  }
  return why;
}

void WriteTrace(const Snapshot& before) {
  char line[128];
  size_t n = FormatTrace(line, before);
  line[n++] = '\n';
  std::fwrite(line, 1, n, trace_file);
  ++trace_lines;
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

uint64_t RunPasses(uint64_t passes) {
  core_running = true;
  const uint64_t ran = Run8080a<FlagRules::kCabinet>(passes);
  core_running = false;
  return ran;
}

std::string Undocumented() { return "undocumented opcode " + Hex(MEMORY[PC], 2) + ", not run"; }

// A run for a number of pictures at full speed ends in the pass that draws the last one.
uint32_t frames_target;
void StopAtTarget() {
  if (FRAMES_DRAWN == frames_target) Stop8080a();
}

std::string FrameDrawn() { return "frame " + std::to_string(FRAMES_DRAWN) + " drawn"; }

bool IsCall(uint8_t op) { return op == 0xCD || (op & 0xC7) == 0xC4 || (op & 0xC7) == 0xC7; }

// Nothing armed: chunks of passes, each as fast as the cabinet runs them.
std::string RunFast(const Goal& goal) {
  frames_target = uint32_t(FRAMES_DRAWN + goal.count);
  if (goal.kind == Goal::kFrames) AFTER_FRAME = StopAtTarget;
  uint64_t left = goal.kind == Goal::kStep ? goal.count : UINT64_MAX;
  std::string why;
  for (;;) {
    const uint64_t ran = RunPasses(std::min(left, kChunkPasses));
    if (met_undocumented) {
      PC = uint16_t(PC - 1);  // back onto the opcode, which did not run
      why = Undocumented();
      break;
    }
    if (goal.kind == Goal::kStep) left -= ran;
    if (goal.kind == Goal::kFrames && FRAMES_DRAWN == frames_target) {
      why = FrameDrawn();
      break;
    }
    if (left == 0) {
      why = "step";
      break;
    }
    if (BREAK_REQUESTED) {
      why = "Ctrl+C";
      break;
    }
  }
  AFTER_FRAME = nullptr;
  return why;
}

// Something armed, or a goal that is a place: one pass at a time.
std::string RunExact(Goal goal) {
  // next: a CALL, a taken conditional call or an RST (also a pending interrupt's) runs until
  // it returns to the instruction after it, on the stack it started from.
  uint16_t return_to = 0, stack = SP;
  if (goal.kind == Goal::kNext) {
    if (INTERRUPT_STATE == kInterruptPending) {
      return_to = PC;
    } else if (IsCall(MEMORY[PC])) {
      return_to = uint16_t(PC + Decode8080a(MEMORY, PC).length);
    } else {
      goal = {Goal::kStep, 1};
    }
  }
  frames_target = uint32_t(FRAMES_DRAWN + goal.count);
  uint64_t passes = 0;
  for (bool first = true;; first = false) {
    if (!first) {
      const bool fetching = INTERRUPT_STATE != kInterruptPending;
      if (goal.kind == Goal::kUntil && fetching && PC == goal.address)
        return "reached " + Place(PC);
      if (goal.kind == Goal::kNext && fetching && PC == return_to && SP >= stack) return "next";
      std::string hit = BreakBefore();
      if (!hit.empty()) return hit;
    }
    if (BREAK_REQUESTED) return "Ctrl+C";
    const Snapshot before = Take();
    RunPasses(1);
    if (met_undocumented) {
      PC = before.pc;  // as before the fetch: the opcode did not run
      INTERRUPT_DELAY = before.interrupt_delay;
      return Undocumented();
    }
    if (trace_file) WriteTrace(before);
    ++passes;
    if (any_watch) {
      std::string changed = WatchesChanged(before.pc);
      if (!changed.empty()) return changed;
    }
    if (goal.kind == Goal::kStep && passes == goal.count) return "step";
    if (goal.kind == Goal::kFrames && FRAMES_DRAWN == frames_target) return FrameDrawn();
  }
}

void OnCtrlC(int) { BREAK_REQUESTED = 1; }

}  // namespace

void BreakOnCtrlC() {
  struct sigaction action {};
  action.sa_handler = OnCtrlC;
  action.sa_flags = SA_RESTART;  // reading the next command goes on undisturbed
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  CLEANUP_DECLINED = DeclineCleanUp;
}

void Run(const Goal& goal) {
  BREAK_REQUESTED = 0;
  met_undocumented = false;
  for (Break& b : breaks) {  // pokes and restores since the last run do not count
    if (b.kind == Break::kWatch) b.seen.assign(MEMORY + b.address, MEMORY + b.address + b.length);
  }
  const bool armed = !breaks.empty() || trace_file;
  const std::string why = armed || goal.kind == Goal::kNext || goal.kind == Goal::kUntil
                              ? RunExact(goal)
                              : RunFast(goal);
  if (trace_file) std::fflush(trace_file);
  std::printf("Stopped at %04X: %s\n", PC, why.c_str());
  ShowNext();
}

void ShowNext() {
  uint16_t length;
  std::fputs(InstructionLine(PC, &length).c_str(), stdout);
  if (INTERRUPT_STATE == kInterruptPending) {
    std::printf("   (interrupt pending: RST %d runs first)\n",
                PENDING_OPCODE == kOpcodeRst1 ? 1 : 2);
  }
}

std::string TraceLine() {
  char line[128];
  return std::string(line, FormatTrace(line, Take()));
}

std::string InstructionLine(uint16_t address, uint16_t* length) {
  std::string out;
  if (const char* label = LabelAt(address)) out += std::string(label) + ":\n";
  out += address_breaks[address] ? '*' : ' ';
  out += address == PC ? '>' : ' ';
  out += " " + Hex(address, 4) + "  ";
  const Instruction8080a in = Decode8080a(MEMORY, address);
  *length = in.length;
  std::string bytes;
  for (int i = 0; i < in.length; ++i) bytes += Hex(MEMORY[uint16_t(address + i)], 2) + " ";
  bytes.resize(10, ' ');
  return out + bytes + Format8080a(in, LabelAt) + "\n";
}

std::string BreakAtAddress(uint16_t address) {
  for (const Break& b : breaks) {
    if (b.kind == Break::kAddress && b.address == address) {
      return "Breakpoint " + std::to_string(b.number) + " is already " + Describe(b);
    }
  }
  return Add({Break::kAddress, 0, address, 0, 0, 0, {}});
}

std::string BreakOnPort(bool out, uint8_t port) {
  return Add({out ? Break::kOut : Break::kIn, 0, 0, 0, port, 0, {}});
}

std::string BreakOnInterrupt(int which) { return Add({Break::kInterrupt, 0, 0, 0, 0, which, {}}); }

std::string WatchBytes(uint16_t address, uint32_t length) {
  return Add({Break::kWatch, 0, address, length, 0, 0, {}});
}

std::string ListBreaks() {
  if (breaks.empty()) return "No breakpoints or watches.\n";
  std::string out;
  for (const Break& b : breaks) {
    out += std::to_string(b.number) + (b.kind == Break::kWatch ? "  watch " : "  break ") +
           Describe(b) + "\n";
  }
  return out;
}

bool DeleteBreak(int number) {
  const size_t before = breaks.size();
  std::erase_if(breaks, [&](const Break& b) { return number == 0 || b.number == number; });
  Rebuild();
  return number == 0 || breaks.size() < before;
}

std::string TraceTo(const std::string& path) {
  std::FILE* file = nullptr;
  if (!path.empty() && !(file = std::fopen(path.c_str(), "w"))) {
    return "cannot write \"" + path + "\": " + std::strerror(errno);
  }
  if (trace_file) {
    std::fclose(trace_file);
    std::printf("Trace off: %llu lines in %s\n", static_cast<unsigned long long>(trace_lines),
                trace_path.c_str());
  }
  trace_file = file;
  trace_path = path;
  trace_lines = 0;
  if (file) std::printf("Tracing each pass to %s\n", path.c_str());
  return "";
}
