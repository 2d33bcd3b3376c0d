// The command line's words for what the engine returns: why a run stopped, and the instruction
// the board stands at.
#include <algorithm>
#include <cinttypes>
#include <cstdio>

#include "disasm.h"
#include "hooks.h"
#include "i8080.h"
#include "monitor.h"

// Builds the monitor's text from two sources: report structures handed in or fetched from the
// engine, and live state such as PC, SP, MEMORY and SPEED. Small helpers that word an address, an
// instruction or a breakpoint are shared, so a place reads the same in stops, lists, backtraces
// and profiles. StopLine wraps StopWhy, which BackLine also uses for the stop that a backward run
// reached. Only ShowNext prints; the others return strings, and those for one-line answers such as
// StopLine, AddedLine and SpeedLine leave the newline to the caller.
std::string Place(uint16_t address) {
  const std::string name = DescribeAddress(address);
  return Hex(address, 4) + (name.empty() ? "" : " (" + name + ")");
}

namespace {

// Decodes from MEMORY as it is now, so if the program has since rewritten those bytes the text
// shows the new ones. LabelAt goes along so that operands can print as labels.
std::string Instruction(uint16_t address) {
  return Format8080a(Decode8080a(MEMORY, address), LabelAt);
}

// What a watch saw: "SCORE 00 -> 10, written by 0B44 STA SCORE", "SCORE read by ...", or
// "SCORE to 20FF cleared by the reset (key r)".
std::string WatchSeen(const StopReport& stop) {
  // A reset is reported as one range, from at and length; the per-byte list is used only for reads
  // and writes.
  if (stop.access == StopReport::kCleared) {
    // The last address is inclusive: at 20F8 with length 8 ends at 20FF. A single byte gets no
    // "to" part.
    return Place(stop.at) +
           (stop.length > 1 ? " to " + Hex(uint16_t(stop.at + stop.length - 1), 4) : "") +
           " cleared by the reset (key r)";
  }
  std::string seen;
  // One access can touch several watched bytes. Writes are joined by commas because each carries
  // its old and new value; reads are joined by "and".
  for (const StopReport::Byte& b : stop.bytes) {
    if (stop.access == StopReport::kWritten) {
      seen += (seen.empty() ? "" : ", ") + Place(b.address) + " " + Hex(b.old_value, 2) + " -> " +
              Hex(b.new_value, 2);
    } else {
      seen += (seen.empty() ? "" : " and ") + Place(b.address);
    }
  }
  // Despite its name, writer also supplies the text for the instruction that read.
  return seen + (stop.access == StopReport::kWritten ? ", written by " : " read by ") + stop.writer;
}

}  // namespace

// Kinds that return inside the switch are complete as they stand. Breakpoint and watch stops break
// out instead, so that a condition's error can be added at the end.
std::string StopWhy(const StopReport& stop) {
  const std::string number = std::to_string(stop.number);
  std::string why;
  switch (stop.kind) {
    case StopKind::kStep:
      return "step";
    case StopKind::kNext:
      return "next";
    case StopKind::kReached:
      return "reached " + Place(stop.at);
    case StopKind::kReturned:
      return "returned by " + Place(stop.at) + " " + Instruction(stop.at);
    case StopKind::kFrames:
      return "frame " + std::to_string(stop.frame) + " drawn";
    case StopKind::kPause:
      return "Ctrl+C";
    case StopKind::kUndocumented:
      return "undocumented opcode " + Hex(stop.opcode, 2) + ", not run";
    case StopKind::kTraceStopped:
      return "trace stopped: " + stop.trace_failure;
    case StopKind::kBreakpoint:
      switch (stop.on) {
        case BreakInfo::kAddress:
          why = (stop.temporary ? "temporary breakpoint " : "breakpoint ") + number + " at " +
                Place(stop.at);
          break;
        case BreakInfo::kInterrupt:
          why = "breakpoint " + number + ", interrupt RST " + std::to_string(stop.rst);
          break;
        case BreakInfo::kIn:
          why = "breakpoint " + number + ", IN " + Hex(stop.port, 2) + "H";
          break;
        case BreakInfo::kOut:
          why =
              "breakpoint " + number + ", OUT " + Hex(stop.port, 2) + "H with A=" + Hex(stop.a, 2);
          break;
        // Leaves why empty: the wording for watches is in the StopKind::kWatch case below.
        case BreakInfo::kWatch:
          break;
      }
      break;
    case StopKind::kWatch:
      why = "watch " + number + ", " + WatchSeen(stop);
      break;
  }
  // A condition that failed to evaluate is told along with the stop, so the user can see that the
  // stop does not mean the condition held.
  return stop.condition_error.empty() ? why
                                      : why + " (its condition: " + stop.condition_error + ")";
}

std::string StopLine(const StopReport& stop) {
  // The longest 64-bit count has 20 digits; with the comma and space, " cycles" and the terminator
  // that makes 30 characters, so 32 hold it.
  char cycles[32];
  std::snprintf(cycles, sizeof cycles, ", %" PRIu64 " cycles", stop.cycles);
  return "Stopped at " + Hex(stop.pc, 4) + ": " + StopWhy(stop) + cycles;
}

void ShowNext(const StopReport* stop) {
  // InstructionLine writes the length through its pointer without a null check, so a variable is
  // needed even though the value goes unused here.
  uint16_t length;
  // A temporary breakpoint that has just been deleted is no longer found by AddressBreakAt, so
  // this flag keeps its star on the line. A null stop means there is no such flag to honour.
  const bool marked = stop && stop->temporary_deleted;
  std::fputs(InstructionLine(PC, &length, marked).c_str(), stdout);
  // With an interrupt pending, the instruction just printed is not the next thing to run, so the
  // line below says what comes first.
  if (INTERRUPT_STATE == kInterruptPending) {
    std::printf("   (interrupt pending: RST %d runs first)\n",
                PENDING_OPCODE == kOpcodeRst1 ? 1 : 2);
  }
}

// The result is one line, or two when the address has a label. The two marker columns are
// independent: a star for a breakpoint, then > for the program counter, so both can show at once.
std::string InstructionLine(uint16_t address, uint16_t* length, bool marked) {
  std::string out;
  if (const char* label = LabelAt(address)) out += std::string(label) + ":\n";
  out += marked || AddressBreakAt(address) ? '*' : ' ';
  out += address == PC ? '>' : ' ';
  out += " " + Hex(address, 4) + "  ";
  const Instruction8080a in = Decode8080a(MEMORY, address);
  *length = in.length;
  std::string bytes;
  // The cast wraps the address: the second byte of an instruction at FFFF is read from 0000, not
  // from beyond the array.
  for (int i = 0; i < in.length; ++i) bytes += Hex(MEMORY[uint16_t(address + i)], 2) + " ";
  // Three bytes take nine characters, such as "3A F8 20 ", so padding to ten keeps the mnemonics
  // aligned for instructions of one to three bytes.
  bytes.resize(10, ' ');
  return out + bytes + Format8080a(in, LabelAt) + "\n";
}

namespace {

std::string Times(uint64_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

const char* WatchName(WatchKind kind) {
  return kind == WatchKind::kWrites ? "watch" : kind == WatchKind::kReads ? "rwatch" : "awatch";
}

// What a breakpoint or watch is on: "at 0B8D (PLAYLOOP) if B == 2", "on IN 01H", ...
std::string Describe(const BreakInfo& s) {
  std::string what;
  switch (s.kind) {
    case BreakInfo::kAddress:
      what = "at " + Place(s.address) +
             (s.length > 1 ? " to " + Place(uint16_t(s.address + s.length - 1)) : "");
      break;
    case BreakInfo::kIn:
      what = "on IN " + Hex(s.port, 2) + "H";
      break;
    case BreakInfo::kOut:
      what = "on OUT " + Hex(s.port, 2) + "H";
      break;
    case BreakInfo::kInterrupt:
      // A which of zero stands for either interrupt; any other value is the RST number itself.
      what = s.which ? "on interrupt RST " + std::to_string(s.which) : "on both interrupts";
      break;
    case BreakInfo::kWatch:
      // Length counts bytes from the first address, so 20F8 with length 2 reads "to 20F9, 2
      // bytes". Only the first address gets its name.
      what = "on " + Place(s.address) +
             (s.length > 1 ? " to " + Hex(uint16_t(s.address + s.length - 1), 4) : "") + ", " +
             Times(s.length, "byte", "bytes");
      break;
  }
  return s.condition.empty() ? what : what + " if " + s.condition;
}

}  // namespace

std::string AddedLine(const Added& added) {
  // The added item is looked up again by number to get its full description. If no entry has that
  // number, the result is an empty string.
  for (const BreakInfo& s : Breaks()) {
    if (s.number != added.number) continue;
    if (added.existed)
      return "Breakpoint " + std::to_string(s.number) + " is already " + Describe(s);
    // The tests run in order, so temporary decides the title before the kind is looked at, and the
    // watch kinds are compared only once the item is known to be a watch.
    const char* title = s.temporary                     ? "Temporary breakpoint "
                        : s.kind != BreakInfo::kWatch   ? "Breakpoint "
                        : s.watch == WatchKind::kWrites ? "Watch "
                        : s.watch == WatchKind::kReads  ? "Read watch "
                                                        : "Access watch ";
    return title + std::to_string(s.number) + " " + Describe(s);
  }
  return "";
}

std::string ListBreaks() {
  const std::vector<BreakInfo> breaks = Breaks();
  if (breaks.empty()) return "No breakpoints or watches.\n";
  std::string out;
  for (const BreakInfo& s : breaks) {
    out += std::to_string(s.number) + "  " +
           (s.kind == BreakInfo::kWatch ? WatchName(s.watch)
            : s.temporary               ? "tbreak"
                                        : "break") +
           " " + Describe(s) + ", met " + Times(s.hits, "time", "times") +
           (s.enabled ? "" : ", disabled") + "\n";
    if (!s.commands.empty()) out += "     do " + s.commands + "\n";
  }
  return out;
}

std::string NoReturnAddresses() {
  // No newline, so the text can also end a longer message; Backtrace adds its own.
  return "No return addresses on the stack from SP=" + Hex(SP, 4) + " up to " + Hex(StackTop(), 4);
}

std::string Backtrace() {
  const std::vector<ReturnFrame> frames = ReturnFrames();
  if (frames.empty()) return NoReturnAddresses() + "\n";
  std::string out;
  for (const ReturnFrame& f : frames) {
    // An interrupt frame has no call instruction to show, so it names the RST; any other frame
    // shows the call's address and its disassembly.
    out += Hex(f.slot, 4) + ": " + Place(f.return_to) + ", " +
           (f.interrupt ? "interrupted there by RST " + std::to_string(f.rst)
                        : "after " + Hex(f.call, 4) + " " + Instruction(f.call)) +
           "\n";
  }
  return out;
}

namespace {

std::string Passes(uint64_t n) { return std::to_string(n) + (n == 1 ? " pass" : " passes"); }

constexpr char kChangedAtPrompt[] = "the board was changed at the prompt";

}  // namespace

// The remaining outcomes, kWent, kToStop and kToOldest, count as success even though kToOldest met
// no stop.
bool BackFailed(const BackReport& back) {
  return back.outcome == BackReport::kNoneKept || back.outcome == BackReport::kFewerKept ||
         back.outcome == BackReport::kPaused;
}

std::string BackLine(const char* command, const BackReport& back) {
  // Worded ahead for the three successful outcomes; the failures begin with the command's name
  // instead.
  const std::string went =
      "Went back " + Passes(back.passes) + ", " + std::to_string(back.cycles) + " cycles";
  const std::string prefix = std::string(command) + ": ";
  switch (back.outcome) {
    case BackReport::kNoneKept:
      return prefix + "no passes are kept to go back to" +
             (back.began_at_change ? std::string("; ") + kChangedAtPrompt + " here" : "") + "\n";
    case BackReport::kFewerKept:
      // Two reasons for a short history: it begins at a change made at the prompt, or no more
      // passes are kept. Both messages still give the number of passes gone back.
      if (back.began_at_change) {
        return prefix + "the history begins " + Passes(back.kept) + " back, where " +
               kChangedAtPrompt + "; went back " + std::to_string(back.passes) + "\n";
      }
      return prefix + "only " + std::to_string(back.kept) + " passes are kept; went back " +
             std::to_string(back.passes) + "\n";
    case BackReport::kWent:
      return went + "\n";
    case BackReport::kToStop:
      return went + ", to " + StopWhy(back.stop) + "\n";
    case BackReport::kToOldest:
      return went + ", to the oldest pass kept" +
             (back.began_at_change ? std::string(", where ") + kChangedAtPrompt : "") +
             ": no breakpoint or watch stops a run in them\n";
    case BackReport::kPaused:
      return prefix + "stopped by Ctrl+C; the board is where it was\n";
  }
  return "";
}

std::string TraceLines(const TraceChange& change) {
  std::string out;
  // Ending one trace and beginning another can arrive in the same change, so the end is worded
  // first and the beginning is tested separately below.
  if (change.ended && change.failure.empty()) {
    out += "Trace off: " + std::to_string(change.lines) + " lines in " + change.ended_path + "\n";
  } else if (change.ended) {
    out += "Trace stopped: " + change.failure + "\n";
  }
  if (change.began) out += "Tracing each pass to " + change.path + "\n";
  return out;
}

std::string SpeedLine() {
  // The two special settings must be tested before the general case, which prints SPEED as a plain
  // multiplier.
  if (SPEED == kSpeedReal) return "Speed real: a frame every 16 ms, as the cabinet runs";
  if (SPEED == kSpeedMax) return "Speed max: no wait between frames";
  return "Speed " + std::to_string(SPEED) + ": " + std::to_string(SPEED) + " times real time";
}

std::string HistoryLines(uint64_t count) {
  std::string out;
  // Each piece is appended by its given length, so it need not be terminated.
  const uint64_t n = WriteHistory(count, [&](const char* text, size_t length) {
    out.append(text, length);
    return true;
  });
  if (n == 0) return "No passes are kept yet.\n";
  // The number kept is known only after the writing, so the note is put in front afterwards: 100
  // asked with 37 kept gives "(only 37 passes kept)".
  if (n < count) out = "(only " + Passes(n) + " kept)\n" + out;
  return out;
}

namespace {

constexpr size_t kProfiled = kMemorySize + 2;  // every address, then RST 1 and RST 2

}  // namespace

std::string ProfileLines(uint64_t count) {
  uint64_t passes = 0, cycles = 0;
  std::vector<size_t> order;
  std::vector<ProfileCount> counts;
  // The counts are copied first, so the totals, the sort and the rows all work from the same
  // figures.
  for (size_t at = 0; at < kProfiled; ++at) counts.push_back(ProfileAt(at));
  for (size_t at = 0; at < kProfiled; ++at) {
    if (!counts[at].passes) continue;
    passes += counts[at].passes;
    cycles += counts[at].cycles;
    order.push_back(at);
  }
  if (order.empty()) return "No passes counted yet.\n";
  // Indices are sorted rather than counts, so each row still knows its address. Being stable, the
  // sort leaves equal cycles in address order.
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t x, size_t y) { return counts[x].cycles > counts[y].cycles; });
  char line[160];
  std::snprintf(line, sizeof line, "%" PRIu64 " passes, %" PRIu64 " cycles; the top %zu:\n", passes,
                cycles, std::min<size_t>(order.size(), count));
  std::string out = line;
  for (size_t i = 0; i < order.size() && i < count; ++i) {
    const size_t at = order[i];
    // Indices past memory are the interrupts: kMemorySize gives RST 1 and the next one RST 2.
    const std::string where = at >= kMemorySize
                                  ? "interrupt RST " + std::to_string(at - kMemorySize + 1)
                                  : Place(uint16_t(at));
    // The width pads a short name but does not cut a long one; snprintf's limit bounds the whole
    // line. The zero test avoids dividing by an empty total.
    std::snprintf(line, sizeof line, "  %-28s %12" PRIu64 " passes %14" PRIu64 " cycles %6.2f%%\n",
                  where.c_str(), counts[at].passes, counts[at].cycles,
                  cycles ? 100.0 * double(counts[at].cycles) / double(cycles) : 0.0);
    out += line;
  }
  return out;
}

std::string ProfileRoutines(uint64_t count) {
  // A routine runs from a label to the next one that passes were counted at.
  struct Routine {
    std::string name;
    uint64_t passes = 0, cycles = 0, all_passes = 0, all_cycles = 0;
  };
  std::vector<Routine> routines;
  uint64_t passes = 0, cycles = 0;
  for (size_t at = 0; at < kProfiled; ++at) {
    const ProfileCount count = ProfileAt(at);
    // An address with no passes of its own still matters if passes were counted for calls made
    // from it.
    if (!count.passes && !count.call_passes) continue;
    const char* label = at < kMemorySize ? LabelAt(uint16_t(at)) : nullptr;
    // Each interrupt gets an entry of its own; otherwise its cycles would be added to the last
    // routine in memory.
    if (at >= kMemorySize) {
      routines.push_back({"interrupt RST " + std::to_string(at - kMemorySize + 1)});
    } else if (routines.empty() || label) {
      // Code before the first label met is named by its address in hex, so that there is always a
      // routine to add to.
      routines.push_back({label ? label : Hex(unsigned(at), 4)});
    }
    // Taken afresh on each round, since a push_back may move the vector's elements and leave an
    // older reference dangling.
    Routine& r = routines.back();
    r.passes += count.passes;
    r.cycles += count.cycles;
    r.all_passes += count.passes + count.call_passes;
    r.all_cycles += count.cycles + count.call_cycles;
    // The totals add only the passes' own counts; adding the call counts too would count the same
    // work again.
    passes += count.passes;
    cycles += count.cycles;
  }
  if (routines.empty()) return "No passes counted yet.\n";
  // Ranked by own cycles, so a routine that mostly calls others can stand low despite a large
  // share with its calls.
  std::stable_sort(routines.begin(), routines.end(),
                   [](const Routine& x, const Routine& y) { return x.cycles > y.cycles; });
  // Both columns are shares of the same total: with 1000 cycles in all, a routine with 300 of its
  // own and 200 in calls shows 30% and 50%. The second column can therefore add up to more than
  // 100%.
  const auto share = [&](uint64_t part) {
    return cycles ? 100.0 * double(part) / double(cycles) : 0.0;
  };
  char line[256];
  std::snprintf(line, sizeof line,
                "%" PRIu64 " passes, %" PRIu64
                " cycles in %zu routines; the top %zu, their own and "
                "with their calls:\n",
                passes, cycles, routines.size(), std::min<size_t>(routines.size(), count));
  std::string out = line;
  for (size_t i = 0; i < routines.size() && i < count; ++i) {
    const Routine& r = routines[i];
    std::snprintf(line, sizeof line,
                  "  %-20s %12" PRIu64 " passes %14" PRIu64 " cycles %6.2f%%   %12" PRIu64
                  " passes %14" PRIu64 " cycles %6.2f%%\n",
                  r.name.c_str(), r.passes, r.cycles, share(r.cycles), r.all_passes, r.all_cycles,
                  share(r.all_cycles));
    out += line;
  }
  return out;
}
