// The board as it stands, as the client asks to see it: the stack as frames, the registers,
// flags and the board's own state as variables, expressions, memory and its disassembly.
#include <algorithm>
#include <cinttypes>
#include <cstdio>

#include "adapter.h"
#include "cabinet.h"
#include "disasm.h"
#include "hooks.h"
#include "i8080.h"
#include "input/input.h"
#include "io/ports.h"
#include "monitor/engine.h"
#include "monitor/monitor.h"

namespace {

// Answers the client's requests by reading the emulated processor's globals and MEMORY afresh each
// time, and writes to them when the client changes a value or some bytes. Each Do function reads
// what arguments it needs, builds a JSON body and sends one response; bad input is thrown as
// Refused before the board is changed or a response goes out. The three numbers tie the variable
// requests together: DoScopes hands them out as variablesReference, and the client sends them back
// for VariablesOf and SetVariable to choose by. They start at 1 because the protocol keeps 0 for a
// value with nothing inside it.
constexpr int kRegisters = 1, kFlags = 2, kBoard = 3;

// "0B47 PLAYLOOP+0A": an address and the place the program names there.
std::string PlaceWords(uint16_t address) {
  const std::string name = DescribeAddress(address);
  return Hex(address, 4) + (name.empty() ? "" : " " + name);
}

Json Frame(int id, const std::string& name, uint16_t address) {
  Json frame = {{"id", id},
                {"name", name},
                {"line", 0},
                {"column", 0},
                {"instructionPointerReference", DapAddress(address)}};
  AddLocation(address, frame);
  // Line and column stay 0 for an address without a source, as the protocol asks of such a frame.
  if (frame.contains("source")) frame["column"] = 1;
  return frame;
}

// The value an expression gives, or the refusal that says why not.
uint32_t Evaluated(const std::string& text, uint32_t most, const char* what) {
  uint32_t value = 0;
  std::string error;
  const bool ok = EvaluateExpression(text, &value, &error);
  // The notes are taken before the result is looked at, so they reach the console even when the
  // expression is then refused.
  const std::string notes = TakeExpressionNotes();
  if (!notes.empty()) SayToConsole(notes);
  if (!ok) throw Refused{error};
  // Callers narrow the result to a byte, a word or a flag, so the limit has to be checked while
  // the value is still 32 bits wide.
  if (value > most) throw Refused{Quoted(text) + " is out of range for " + what};
  return value;
}

// One row of a scope. An empty memory or expression makes VariableJson leave that field out.
struct Variable {
  std::string name, value;
  std::string memory;      // its memoryReference, when it is an address
  std::string expression;  // evaluateName
};

std::vector<Variable> VariablesOf(int64_t reference) {
  std::vector<Variable> out;
  const auto flag = [](uint8_t bit) { return std::string(F & bit ? "1" : "0"); };
  char text[160];
  switch (reference) {
    case kRegisters: {
      out.push_back({"A", Hex(A, 2), "", "A"});
      const struct {
        const char* name;
        uint16_t value;
      } pairs[] = {{"BC", BC}, {"DE", DE}, {"HL", HL}, {"SP", SP}, {"PC", PC}};
      for (const auto& p : pairs)
        out.push_back({p.name, PlaceWords(p.value), DapAddress(p.value), p.name});
      break;
    }
    case kFlags:
      out = {{"S", flag(kFlagS), "", "S"},
             {"Z", flag(kFlagZ), "", "Z"},
             {"AC", flag(kFlagAC), "", "AC"},
             {"P", flag(kFlagP), "", "P"},
             {"CY", flag(kFlagCY), "", "CY"}};
      break;
    case kBoard:
      out.push_back({"frames drawn", std::to_string(FRAMES_DRAWN), "", ""});
      out.push_back(
          {"cycles since power-on",
           std::to_string(CyclesRun()) + (CYCLES_FROM_RESTORE ? " (counted from the restore)" : ""),
           "", ""});
      std::snprintf(text, sizeof text, "IS=%d ID=%d FRAME_HALF=%02X, pending opcode %02X",
                    INTERRUPT_STATE, INTERRUPT_DELAY, FRAME_HALF, PENDING_OPCODE);
      out.push_back({"interrupts", text, "", ""});
      // The last number comes from the port handler itself instead of being worked out again here.
      std::snprintf(text, sizeof text, "LSHIFT1=%02X LSHIFT2=%02X LSHIFTAMT=%02X, IN 3 reads %02X",
                    unsigned(LSHIFT1), unsigned(LSHIFT2), unsigned(LSHIFTAMT), input8080a(3));
      out.push_back({"shift register", text, "", ""});
      // Two bits hold the ships above three: BIT0=0 and BIT1=1 show 3 + 0 + 2 = 5. SetVariable
      // does the reverse, so the two must change together.
      out.push_back({"ships", std::to_string(3 + SHIPS_BIT0 + 2 * SHIPS_BIT1), "", ""});
      out.push_back({"free ship at", std::to_string(1500 - 500 * FREESHIP_BIT), "", ""});
      out.push_back({"colour mode", std::to_string(USE_COLOR), "", ""});
      break;
    default:
      throw Refused{"variablesReference: there is no such scope"};
  }
  return out;
}

Json VariableJson(const Variable& v) {
  Json json = {{"name", v.name}, {"value", v.value}, {"variablesReference", 0}};
  if (!v.memory.empty()) json["memoryReference"] = v.memory;
  if (!v.expression.empty()) json["evaluateName"] = v.expression;
  return json;
}

// Sets variable `name` of scope `reference` to what `text` works out to.
void SetVariable(int64_t reference, const std::string& name, const std::string& text) {
  // Names must match those VariablesOf gives, since the client sends them back. Evaluated throws
  // before the assignment, so a refused text leaves the old value in place.
  if (reference == kRegisters) {
    if (name == "A") {
      A = uint8_t(Evaluated(text, 0xFF, "a byte"));
      return;
    }
    // The two arrays run in parallel: a name's index picks its register.
    uint16_t* pairs[] = {&BC, &DE, &HL, &SP, &PC};
    const char* names[] = {"BC", "DE", "HL", "SP", "PC"};
    for (size_t i = 0; i < std::size(pairs); ++i) {
      if (name == names[i]) {
        *pairs[i] = uint16_t(Evaluated(text, 0xFFFF, "a word"));
        return;
      }
    }
  } else if (reference == kFlags) {
    const struct {
      const char* name;
      uint8_t bit;
    } flags[] = {{"S", kFlagS}, {"Z", kFlagZ}, {"AC", kFlagAC}, {"P", kFlagP}, {"CY", kFlagCY}};
    for (const auto& f : flags) {
      if (name == f.name) {
        const uint32_t on = Evaluated(text, 1, "a flag (0 or 1)");
        // Only the named flag's bit changes; the rest of F is kept.
        F = uint8_t(on ? F | f.bit : F & ~f.bit);
        return;
      }
    }
  } else if (reference == kBoard) {
    if (name == "ships") {
      // The leading # marks the number as decimal, the way this row is shown; a text that already
      // has one is left as it is.
      const std::string decimal = text.rfind('#', 0) == 0 ? text : "#" + text;
      const uint32_t ships = Evaluated(decimal, 6, "the ships (3 to 6)");
      // Evaluated checks only the upper limit. Below 3 the unsigned subtraction that follows would
      // wrap round.
      if (ships < 3) throw Refused{Quoted(text) + " is out of range for the ships (3 to 6)"};
      // For 6 ships the difference is 3, which sets both bits; for 4 it is 1, which sets BIT0
      // alone.
      SHIPS_BIT0 = (ships - 3) & 1;
      SHIPS_BIT1 = (ships - 3) >> 1;
      return;
    }
    if (name == "free ship at") {
      const std::string decimal = text.rfind('#', 0) == 0 ? text : "#" + text;
      const uint32_t points = Evaluated(decimal, 1500, "the free ship (1000 or 1500)");
      if (points != 1000 && points != 1500) throw Refused{"expected 1000 or 1500 points"};
      FREESHIP_BIT = points == 1000;
      return;
    }
    if (name == "colour mode") {
      USE_COLOR = uint8_t(Evaluated(text, 3, "the colour mode (0 to 3)"));
      return;
    }
    // Other names in this scope end here, the frame and cycle counts and the interrupt and shift
    // register rows among them.
    throw Refused{Quoted(name) + " is read only: it is the board's count or state"};
  }
  throw Refused{Quoted(name) + " is no variable of that scope"};
}

}  // namespace

void DoStackTrace(const Json& request) {
  const Json& args = Arguments(request);
  const int64_t start = std::max<int64_t>(0, NumberArgument(args, "startFrame"));
  const int64_t levels = NumberArgument(args, "levels");
  std::vector<Json> frames;
  frames.push_back(Frame(1, PlaceWords(PC), PC));
  // Each frame below stands at the call that made it: the CALL or RST before its return
  // address, or for an interrupt the instruction it came before.
  for (const ReturnFrame& f : ReturnFrames()) {
    // Ids follow the position in the full stack, counted from 1, so they do not depend on which
    // part of it the client asked for.
    const int id = int(frames.size()) + 1;
    if (f.interrupt) {
      Json frame = Frame(id, "interrupt RST " + std::to_string(f.rst), f.return_to);
      // The label hint tells the client to show this row as a marker and not as an ordinary frame.
      frame["presentationHint"] = "label";
      frames.push_back(frame);
      continue;
    }
    frames.push_back(Frame(id, PlaceWords(f.call), f.call));
  }
  Json shown = Json::array();
  // The whole stack is built first and the wanted part cut from it, so totalFrames can give the
  // full depth. With start 2 and levels 3, indexes 2 to 4 go out, which are ids 3 to 5. Levels of
  // 0 or less means no limit, and a start past the end gives an empty list.
  for (int64_t i = start; i < int64_t(frames.size()) && (levels <= 0 || i < start + levels); ++i) {
    shown.push_back(frames[size_t(i)]);
  }
  SendResponse(request, {{"stackFrames", shown}, {"totalFrames", frames.size()}});
}

// The request's frame is not looked at: there is one set of registers, so the scopes are the same
// whichever frame is selected.
void DoScopes(const Json& request) {
  SendResponse(request,
               {{"scopes",
                 {{{"name", "Registers"},
                   {"presentationHint", "registers"},
                   {"variablesReference", kRegisters},
                   {"expensive", false}},
                  {{"name", "Flags"}, {"variablesReference", kFlags}, {"expensive", false}},
                  {{"name", "Board"}, {"variablesReference", kBoard}, {"expensive", false}}}}});
}

void DoVariables(const Json& request) {
  const Json& args = Arguments(request);
  Json variables = Json::array();
  for (const Variable& v : VariablesOf(NumberArgument(args, "variablesReference"))) {
    variables.push_back(VariableJson(v));
  }
  SendResponse(request, {{"variables", variables}});
}

void DoSetVariable(const Json& request) {
  const Json& args = Arguments(request);
  const int64_t reference = NumberArgument(args, "variablesReference");
  const std::string name = StringArgument(args, "name");
  SetVariable(reference, name, StringArgument(args, "value"));
  // The value is read back so that the client shows it in the scope's own form, not as it was
  // typed.
  for (const Variable& v : VariablesOf(reference)) {
    if (v.name == name) {
      Json body = {{"value", v.value}, {"variablesReference", 0}};
      if (!v.memory.empty()) body["memoryReference"] = v.memory;
      SendResponse(request, body);
      return;
    }
  }
  // A fallback: SetVariable has already refused unknown names, and each name it accepts is also
  // listed by VariablesOf.
  SendResponse(request, {{"value", ""}});
}

void DoEvaluateExpression(const Json& request) {
  const Json& args = Arguments(request);
  if (!args.contains("expression")) throw Refused{"expression: missing"};
  const uint32_t value = Evaluated(StringArgument(args, "expression"), UINT32_MAX, "a value");
  Json body = {{"result", ValueWords(value)}, {"variablesReference", 0}};
  // A larger value is no address, and narrowing it would point at the wrong place: 10000 hex would
  // become 0000.
  if (value <= 0xFFFF) body["memoryReference"] = DapAddress(uint16_t(value));
  SendResponse(request, body);
}

void DoReadMemory(const Json& request) {
  const Json& args = Arguments(request);
  const int64_t base = AddressArgument(args, "memoryReference");
  const int64_t offset = NumberArgument(args, "offset");
  if (!args.contains("count")) throw Refused{"count: missing"};
  const int64_t count = NumberArgument(args, "count");
  if (count < 0) throw Refused{"count: expected a count from 0"};
  // Only memory is readable: before 0000 and past FFFF there is nothing.
  const int64_t first = base + offset;
  // Reading outside memory is not refused but answered with fewer bytes. From FFF0 a count of 32
  // gives 16 readable and 16 unreadable. A start before 0000 gives none at all, even if the range
  // would reach into memory.
  const int64_t readable =
      first < 0 || first >= kMemorySize ? 0 : std::min<int64_t>(count, kMemorySize - first);
  char address[24];
  // DapAddress takes 16 bits, but this start may lie past FFFF. A negative one is shown as 0,
  // since its unsigned form would be a huge number.
  std::snprintf(address, sizeof address, "0x%04" PRIX64, uint64_t(std::max<int64_t>(first, 0)));
  Json body = {{"address", address},
               {"data", Base64(MEMORY + (readable ? first : 0), size_t(readable))}};
  if (count > readable) body["unreadableBytes"] = count - readable;
  SendResponse(request, body);
}

void DoWriteMemory(const Json& request) {
  const Json& args = Arguments(request);
  const int64_t base = AddressArgument(args, "memoryReference");
  const int64_t offset = NumberArgument(args, "offset");
  const bool partial = BoolArgument(args, "allowPartial");
  const std::optional<std::string> bytes = FromBase64(StringArgument(args, "data"));
  if (!bytes) throw Refused{"data: not base64"};
  const int64_t first = base + offset;
  // Unlike a read, a write must start inside memory, whatever allowPartial says.
  if (first < 0 || first >= kMemorySize) throw Refused{"offset: the address is outside memory"};
  int64_t length = int64_t(bytes->size());
  if (first + length > kMemorySize) {
    if (!partial) {
      throw Refused{std::to_string(length) + " bytes at " + Hex(unsigned(first), 4) +
                    " run past FFFF"};
    }
    // Eight bytes at FFFC are cut to four; bytesWritten tells the client so.
    length = kMemorySize - first;
  }
  std::copy(bytes->begin(), bytes->begin() + length, MEMORY + first);
  SendResponse(request, {{"offset", offset}, {"bytesWritten", length}});
}

namespace {

Json InstructionJson(uint16_t address, bool symbols) {
  const Instruction8080a in = Decode8080a(MEMORY, address);
  std::string bytes;
  for (int i = 0; i < in.length; ++i) {
    // The address wraps at 16 bits, so an instruction starting at FFFF shows its remaining bytes
    // from 0000 on.
    bytes += (i ? " " : "") + Hex(MEMORY[uint16_t(address + i)], 2);
  }
  Json json = {{"address", DapAddress(address)},
               {"instructionBytes", bytes},
               {"instruction", Format8080a(in, symbols ? LabelAt : nullptr)}};
  if (const char* label = LabelAt(address); label && symbols) json["symbol"] = label;
  // AddLocation fills in a frame's fields, but an instruction keeps its source under the name
  // location, so they are gathered here and copied over.
  Json location;
  AddLocation(address, location);
  if (location.contains("source")) {
    json["location"] = location["source"];
    json["line"] = location["line"];
  }
  return json;
}

// Stands in for an instruction where there is no memory, so that the reply still has the number of
// rows asked for.
Json Invalid(int64_t address) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%04" PRIX64, uint64_t(std::max<int64_t>(address, 0)));
  return {{"address", text}, {"instruction", "??"}, {"presentationHint", "invalid"}};
}

// The addresses of the `count` instructions before `address`, oldest first: decoded from far
// enough back that the decoding falls into step with the instructions ending at `address`.
std::vector<int64_t> InstructionsBefore(uint16_t address, int64_t count) {
  std::vector<int64_t> best;
  // Decoding from a wrong byte can step over the target, so up to three neighbouring starts are
  // tried and the first that lands on it exactly wins.
  for (int64_t lead = 0; lead < 3; ++lead) {
    std::vector<int64_t> starts;
    // An 8080 instruction has at most three bytes, so 3 * count bytes hold at least count of them;
    // the other 8 give the decoding room to fall into step. For address 0100 and count 2 the
    // starts are 00F2, 00F1 and 00F0. Near 0000 they are all held at 0.
    int64_t at = std::max<int64_t>(0, int64_t(address) - 3 * count - 8 - lead);
    while (at < address) {
      starts.push_back(at);
      at += Decode8080a(MEMORY, uint16_t(at)).length;
    }
    if (at == address) {
      best = starts;
      break;
    }
    // If no start lands on the address, the first attempt is used, and its last instruction runs
    // past the address.
    if (best.empty()) best = starts;
  }
  // Surplus instructions are dropped from the oldest end. When too few fit after 0000, -1 fills
  // the front, and DoDisassemble turns it into an invalid row.
  if (int64_t(best.size()) > count) best.erase(best.begin(), best.end() - count);
  while (int64_t(best.size()) < count) best.insert(best.begin(), -1);
  return best;
}

}  // namespace

void DoDisassemble(const Json& request) {
  const Json& args = Arguments(request);
  const int64_t base = AddressArgument(args, "memoryReference") + NumberArgument(args, "offset");
  // The offset above counts bytes, while this one counts instructions and may be negative.
  const int64_t skip = NumberArgument(args, "instructionOffset");
  if (!args.contains("instructionCount")) throw Refused{"instructionCount: missing"};
  const int64_t count = NumberArgument(args, "instructionCount");
  const bool symbols = BoolArgument(args, "resolveSymbols", true);
  if (count < 0 || count > kMemorySize) throw Refused{"instructionCount: expected 0 to 65536"};
  Json out = Json::array();
  if (base < 0 || base >= kMemorySize) {
    for (int64_t i = 0; i < count; ++i) out.push_back(Invalid(base));
    SendResponse(request, {{"instructions", out}});
    return;
  }
  int64_t at = base;
  if (skip < 0) {
    const std::vector<int64_t> before = InstructionsBefore(uint16_t(base), -skip);
    // With -2 and a count of 5, two rows come from before the base and the loop below adds three
    // from the base on. With -10 and a count of 4, only the four oldest are sent.
    for (size_t i = 0; i < before.size() && int64_t(out.size()) < count; ++i) {
      out.push_back(before[i] < 0 ? Invalid(0) : InstructionJson(uint16_t(before[i]), symbols));
    }
  } else {
    for (int64_t i = 0; i < skip && at < kMemorySize; ++i)
      at += Decode8080a(MEMORY, uint16_t(at)).length;
  }
  while (int64_t(out.size()) < count) {
    // An instruction near FFFF can carry the position past the end. The rows from there on are
    // invalid and move up one address at a time.
    if (at >= kMemorySize) {
      out.push_back(Invalid(at));
      ++at;
      continue;
    }
    out.push_back(InstructionJson(uint16_t(at), symbols));
    at += Decode8080a(MEMORY, uint16_t(at)).length;
  }
  SendResponse(request, {{"instructions", out}});
}
