// The client's breakpoints over the debugger's. Each request sets all of one kind anew (the
// source breakpoints one file at a time); each breakpoint the client sees is one or more of the
// debugger's (a line of a repeated block stands at several addresses), and one of the
// debugger's may stand for several of the client's (a source line and a function on the same
// address). Hit counts and logpoints are the adapter's: the debugger stops there, and the run
// goes on when none of the client's breakpoints on that stop wants it to stop.
#include <algorithm>
#include <deque>
#include <set>

#include "adapter.h"
#include "i8080.h"
#include "monitor/engine.h"
#include "monitor/monitor.h"

namespace {

struct ClientBreak {
  enum Origin { kSource, kFunction, kInstruction, kException, kData } origin;
  int id;
  std::string key;  // what it was set from: the same key is the same breakpoint, its count kept
  std::vector<int> numbers;  // the debugger's
  HitCondition hit;
  std::string log_message;
  uint64_t hits = 0;
  // Where the board stood at each of the last hits counted (the newest last): going back, the
  // number of a hit at one of them is known, and with it whether a forward run stopped there.
  std::deque<uint64_t> hit_at;
  uint64_t logged_at = UINT64_MAX;  // where the logpoint's message was last sent
};

// Hits whose place is kept, for each breakpoint: as far back as going back can tell them.
constexpr size_t kHitsPlaced = 1 << 16;

bool HoldsNumber(const ClientBreak& b, int number) {
  return std::find(b.numbers.begin(), b.numbers.end(), number) != b.numbers.end();
}

// The number of the hit counted with the board at `position`, when it is among those kept.
std::optional<uint64_t> HitNumberAt(const ClientBreak& b, uint64_t position) {
  const auto found = std::lower_bound(b.hit_at.begin(), b.hit_at.end(), position);
  if (found == b.hit_at.end() || *found != position) return std::nullopt;
  return b.hits - uint64_t(b.hit_at.end() - found) + 1;
}

// The hits counted with the board past `position` are of passes gone back over.
void UncountPast(ClientBreak& b, uint64_t position) {
  while (!b.hit_at.empty() && b.hit_at.back() > position) b.hit_at.pop_back(), --b.hits;
}

std::vector<ClientBreak> breaks;
int last_id;

const char* ReasonOf(ClientBreak::Origin origin) {
  switch (origin) {
    case ClientBreak::kFunction:
      return "function breakpoint";
    case ClientBreak::kInstruction:
      return "instruction breakpoint";
    case ClientBreak::kException:
      return "exception";
    case ClientBreak::kData:
      return "data breakpoint";
    case ClientBreak::kSource:
      break;
  }
  return "breakpoint";
}

// A condition as a breakpoint takes it: checked now. A division by zero may not happen when the
// stop does, so it is no reason to refuse one.
std::string CheckCondition(const std::string& condition, bool watch) {
  if (condition.empty()) return "";
  uint32_t value = 0;
  std::string error;
  if (watch) SetWatchedByte(true);
  const bool ok = EvaluateExpression(condition, &value, &error);
  if (watch) SetWatchedByte(false);
  const std::string notes = TakeExpressionNotes();
  if (!notes.empty()) SayToConsole(notes);
  return ok || error == "division by zero" ? "" : "condition: " + error;
}

// The breakpoints of one kind (and file) being set anew: the old ones, whose keys may be set
// again; then the new ones; then every number of the debugger's no breakpoint holds any longer
// deleted.
struct Replacing {
  std::vector<ClientBreak> old;
  std::vector<int> old_numbers;

  explicit Replacing(ClientBreak::Origin origin, const std::string& prefix = "") {
    std::erase_if(breaks, [&](ClientBreak& b) {
      if (b.origin != origin || b.key.rfind(prefix, 0) != 0) return false;
      old.push_back(std::move(b));
      return true;
    });
    for (const ClientBreak& b : old)
      old_numbers.insert(old_numbers.end(), b.numbers.begin(), b.numbers.end());
  }
  // The breakpoint of `key`, kept (its id and count) when it was there before.
  ClientBreak& Take(ClientBreak::Origin origin, const std::string& key) {
    ClientBreak b{origin, 0, key, {}, {}, "", 0, {}, UINT64_MAX};
    const auto before =
        std::find_if(old.begin(), old.end(), [&](const ClientBreak& o) { return o.key == key; });
    if (before != old.end()) {
      b.id = before->id;
      b.hits = before->hits;
      b.hit_at = std::move(before->hit_at);
      b.logged_at = before->logged_at;
      old.erase(before);
    } else {
      b.id = ++last_id;
    }
    breaks.push_back(b);
    return breaks.back();
  }
  ~Replacing() {
    std::set<int> held;
    for (const ClientBreak& b : breaks) held.insert(b.numbers.begin(), b.numbers.end());
    for (const int number : old_numbers) {
      if (!held.count(number)) DeleteBreak(number);
    }
  }
};

// The hit count and logpoint of a breakpoint the client asked for, or why it cannot be one.
std::string TakeHitAndLog(const Json& asked, ClientBreak& b) {
  std::string error;
  const std::optional<HitCondition> hit =
      ParseHitCondition(StringArgument(asked, "hitCondition"), &error);
  if (!hit) return error;
  b.hit = *hit;
  b.log_message = StringArgument(asked, "logMessage");
  return "";
}

// A breakpoint's condition (`condition` gets it), hit count and logpoint as the client asked for
// them, or why it cannot be one.
std::string TakeAsked(const Json& asked, ClientBreak& b, bool watch, std::string* condition) {
  *condition = StringArgument(asked, "condition");
  std::string error = CheckCondition(*condition, watch);
  if (error.empty()) error = TakeHitAndLog(asked, b);
  return error;
}

// The breakpoints a set* request asks for; none when it names none.
Json AskedList(const Json& args) {
  Json asked = args.contains("breakpoints") ? args["breakpoints"] : Json::array();
  if (!asked.is_array()) throw Refused{"breakpoints: expected an array"};
  return asked;
}

std::string AskedKey(const Json& asked) {
  return "|" + StringArgument(asked, "condition") + "|" + StringArgument(asked, "hitCondition") +
         "|" + StringArgument(asked, "logMessage");
}

Json Unverified(int id, const std::string& message) {
  return {{"id", id}, {"verified", false}, {"message", message}};
}

// A breakpoint at `address` for the client, as a response lists it.
Json AtAddress(ClientBreak& b, uint16_t address, const std::string& condition) {
  b.numbers.push_back(BreakAtAddress(address, condition).number);
  Json json = {{"id", b.id}, {"verified", true}, {"instructionReference", DapAddress(address)}};
  AddLocation(address, json);
  return json;
}

// A logpoint's message: each {EXPR} worked out, its value as p shows it first.
std::string LogLine(const std::string& message) {
  std::string out;
  for (size_t at = 0; at < message.size();) {
    const size_t open = message.find('{', at);
    const size_t close = open == std::string::npos ? open : message.find('}', open);
    if (close == std::string::npos) {
      out += message.substr(at);
      break;
    }
    out += message.substr(at, open - at);
    const std::string expression = message.substr(open + 1, close - open - 1);
    uint32_t value = 0;
    std::string error;
    if (EvaluateExpression(expression, &value, &error)) {
      out += Hex(value, 4);
    } else {
      out += "{" + expression + ": " + error + "}";
    }
    TakeExpressionNotes();
    at = close + 1;
  }
  return out;
}

}  // namespace

void DoSetBreakpoints(const Json& request) {
  const Json& args = Arguments(request);
  if (!args.contains("source") || !args["source"].is_object())
    throw Refused{"source: expected a source"};
  const Json& source = args["source"];
  std::string path = StringArgument(source, "path");
  if (path.empty()) path = StringArgument(source, "name");
  const Json asked_list = AskedList(args);
  for (const Json& asked : asked_list) {
    if (!asked.is_object() || !asked.contains("line") || !asked["line"].is_number_integer())
      throw Refused{"breakpoints: each needs a whole number line"};
  }
  const int file = MatchSourceFile(session.files, path);
  if (file >= 0) session.client_paths[size_t(file)] = path;
  const std::string file_key = file >= 0 ? session.files[size_t(file)] : path;
  Replacing replacing(ClientBreak::kSource, file_key + "|");
  Json out = Json::array();
  for (const Json& asked : asked_list) {
    const int line = asked["line"].get<int>();
    ClientBreak& b = replacing.Take(ClientBreak::kSource,
                                    file_key + "|" + std::to_string(line) + AskedKey(asked));
    if (file < 0) {
      out.push_back(Unverified(
          b.id, session.lines.empty() ? "the ROM has no source lines (no SET.lines): breakpoints "
                                        "by address only"
                                      : "no line of the ROM comes from " + path));
      continue;
    }
    std::string condition;
    const std::string error = TakeAsked(asked, b, false, &condition);
    if (!error.empty()) {
      out.push_back(Unverified(b.id, error));
      continue;
    }
    int placed = 0;
    const std::vector<uint16_t> addresses = PlaceBreakpoint(session.lines, file_key, line, &placed);
    if (addresses.empty()) {
      out.push_back(Unverified(
          b.id, "no instruction on line " + std::to_string(line) + " or after it in " + file_key));
      continue;
    }
    Json json;
    for (const uint16_t address : addresses) {
      Json one = AtAddress(b, address, condition);
      if (json.is_null()) json = one;
    }
    json["line"] = placed;
    json["source"] = SourceOfFile(size_t(file));
    out.push_back(json);
  }
  SendResponse(request, {{"breakpoints", out}});
}

void DoSetFunctionBreakpoints(const Json& request) {
  const Json& args = Arguments(request);
  const Json asked_list = AskedList(args);
  Replacing replacing(ClientBreak::kFunction);
  Json out = Json::array();
  for (const Json& asked : asked_list) {
    if (!asked.is_object()) throw Refused{"breakpoints: each must be an object"};
    const std::string name = StringArgument(asked, "name");
    ClientBreak& b = replacing.Take(ClientBreak::kFunction, name + AskedKey(asked));
    uint32_t address = 0;
    std::string error;
    if (!EvaluateExpression(name, &address, &error)) {
      TakeExpressionNotes();
      out.push_back(Unverified(b.id, Quoted(name) + ": " + error));
      continue;
    }
    TakeExpressionNotes();
    if (address > 0xFFFF) error = Quoted(name) + " is out of range for an address";
    std::string condition;
    if (error.empty()) error = TakeAsked(asked, b, false, &condition);
    if (!error.empty()) {
      out.push_back(Unverified(b.id, error));
      continue;
    }
    out.push_back(AtAddress(b, uint16_t(address), condition));
  }
  SendResponse(request, {{"breakpoints", out}});
}

void DoSetInstructionBreakpoints(const Json& request) {
  const Json& args = Arguments(request);
  const Json asked_list = AskedList(args);
  for (const Json& asked : asked_list) {
    if (!asked.is_object()) throw Refused{"breakpoints: each must be an object"};
  }
  Replacing replacing(ClientBreak::kInstruction);
  Json out = Json::array();
  for (const Json& asked : asked_list) {
    const std::string reference = StringArgument(asked, "instructionReference");
    const int64_t offset = NumberArgument(asked, "offset");
    ClientBreak& b = replacing.Take(ClientBreak::kInstruction,
                                    reference + "+" + std::to_string(offset) + AskedKey(asked));
    const std::optional<uint64_t> base = ParseDapAddress(reference);
    if (!base || int64_t(*base) + offset < 0 || int64_t(*base) + offset > 0xFFFF) {
      out.push_back(Unverified(b.id, Quoted(reference) + " with offset " + std::to_string(offset) +
                                         " is not an address from 0x0000 to 0xFFFF"));
      continue;
    }
    std::string condition;
    const std::string error = TakeAsked(asked, b, false, &condition);
    if (!error.empty()) {
      out.push_back(Unverified(b.id, error));
      continue;
    }
    out.push_back(AtAddress(b, uint16_t(int64_t(*base) + offset), condition));
  }
  SendResponse(request, {{"breakpoints", out}});
}

void DoSetExceptionBreakpoints(const Json& request) {
  const Json& args = Arguments(request);
  const Json filters = args.contains("filters") ? args["filters"] : Json::array();
  if (!filters.is_array()) throw Refused{"filters: expected an array"};
  Replacing replacing(ClientBreak::kException);
  Json out = Json::array();
  for (const Json& filter : filters) {
    if (!filter.is_string()) throw Refused{"filters: expected names"};
    ClientBreak& b = replacing.Take(ClientBreak::kException, filter.get<std::string>());
    if (filter != "rst1" && filter != "rst2") {
      out.push_back(
          Unverified(b.id, "no filter " + Quoted(filter.get<std::string>()) + ": rst1 or rst2"));
      continue;
    }
    b.numbers.push_back(BreakOnInterrupt(filter == "rst1" ? 1 : 2, "").number);
    out.push_back({{"id", b.id}, {"verified", true}});
  }
  SendResponse(request, {{"breakpoints", out}});
}

namespace {

// A data breakpoint's id: "0x2007/1", the address and the bytes watched.
std::string DataId(uint16_t address, uint32_t length) {
  return DapAddress(address) + "/" + std::to_string(length);
}

}  // namespace

void DoDataBreakpointInfo(const Json& request) {
  const Json& args = Arguments(request);
  const std::string name = StringArgument(args, "name");
  const int64_t reference = NumberArgument(args, "variablesReference");
  const Json none = {{"dataId", nullptr}};
  uint32_t address = 0;
  uint64_t length = 1;
  if (BoolArgument(args, "asAddress")) {
    const std::optional<uint64_t> at = ParseDapAddress(name);
    length = uint64_t(NumberArgument(args, "bytes", 1));
    if (!at) {
      SendResponse(request,
                   {{"dataId", nullptr},
                    {"description", Quoted(name) + " is not an address from 0x0000 to 0xFFFF"}});
      return;
    }
    address = uint32_t(*at);
  } else if (reference == 2 || reference == 3) {
    SendResponse(request, {{"dataId", nullptr}, {"description", "not a byte of memory"}});
    return;
  } else {
    // A label, or any expression: the byte at the address it names.
    std::string error;
    const bool ok = EvaluateExpression(name, &address, &error);
    TakeExpressionNotes();
    if (!ok || address > 0xFFFF) {
      SendResponse(request, {{"dataId", nullptr},
                             {"description",
                              ok ? Quoted(name) + " is out of range for an address" : error}});
      return;
    }
  }
  if (length < 1 || address + length > kMemorySize) {
    SendResponse(request, {{"dataId", nullptr},
                           {"description", std::to_string(length) + " bytes at " + Hex(address, 4) +
                                               " do not fit in memory"}});
    return;
  }
  std::string place = ValueWords(address);
  if (length > 1) place += " to " + Hex(unsigned(address + length - 1), 4);
  SendResponse(request, {{"dataId", DataId(uint16_t(address), uint32_t(length))},
                         {"description", place + ", " + std::to_string(length) +
                                             (length == 1 ? " byte" : " bytes")},
                         {"accessTypes", {"write", "read", "readWrite"}},
                         {"canPersist", false}});
}

void DoSetDataBreakpoints(const Json& request) {
  const Json& args = Arguments(request);
  const Json asked_list = AskedList(args);
  for (const Json& asked : asked_list) {
    if (!asked.is_object()) throw Refused{"breakpoints: each must be an object"};
  }
  Replacing replacing(ClientBreak::kData);
  Json out = Json::array();
  for (const Json& asked : asked_list) {
    const std::string id = StringArgument(asked, "dataId");
    const std::string access = StringArgument(asked, "accessType", "write");
    ClientBreak& b = replacing.Take(ClientBreak::kData, id + "|" + access + AskedKey(asked));
    const size_t slash = id.find('/');
    const std::optional<uint64_t> address = ParseDapAddress(id.substr(0, slash));
    const std::optional<uint64_t> length = slash == std::string::npos
                                               ? std::nullopt
                                               : ParseDapAddress(id.substr(slash + 1), kMemorySize);
    if (!address || !length || *length == 0 || *address + *length > kMemorySize) {
      out.push_back(Unverified(b.id, "no data breakpoint " + Quoted(id)));
      continue;
    }
    const WatchKind kind = access == "write"  ? WatchKind::kWrites
                           : access == "read" ? WatchKind::kReads
                                              : WatchKind::kAccesses;
    if (access != "write" && access != "read" && access != "readWrite") {
      out.push_back(Unverified(b.id, "accessType: expected write, read or readWrite"));
      continue;
    }
    std::string condition;
    const std::string error = TakeAsked(asked, b, true, &condition);
    if (!error.empty()) {
      out.push_back(Unverified(b.id, error));
      continue;
    }
    b.numbers.push_back(WatchBytes(kind, uint16_t(*address), uint32_t(*length), condition).number);
    out.push_back({{"id", b.id}, {"verified", true}});
  }
  SendResponse(request, {{"breakpoints", out}});
}

std::string BreakReason(int number, Json* ids) {
  std::string reason = "breakpoint";
  bool first = true;
  for (const ClientBreak& b : breaks) {
    if (std::find(b.numbers.begin(), b.numbers.end(), number) == b.numbers.end()) continue;
    ids->push_back(b.id);
    if (first) reason = ReasonOf(b.origin), first = false;
  }
  return reason;
}

bool StopsAtBreak(int number) {
  bool any = false, stops = false;
  const uint64_t position = Position();
  // A pass run again from the history (after going back) had its message sent the first time.
  const bool again = PassesToRunAgain() > 0;
  for (ClientBreak& b : breaks) {
    if (!HoldsNumber(b, number)) continue;
    any = true;
    // However the board was taken back (here, or by a line of the debug console), the places
    // kept stay in order.
    if (position > 0) UncountPast(b, position - 1);
    ++b.hits;
    b.hit_at.push_back(position);
    if (b.hit_at.size() > kHitsPlaced) b.hit_at.pop_front();
    if (!HitStops(b.hit, b.hits)) continue;
    if (!b.log_message.empty()) {
      if (!again && b.logged_at != position) SayToConsole(LogLine(b.log_message) + "\n");
      b.logged_at = position;
      continue;
    }
    stops = true;
  }
  return !any || stops;
}

bool LandsOnBreak(int number, uint64_t position) {
  bool any = false, lands = false;
  for (const ClientBreak& b : breaks) {
    if (!HoldsNumber(b, number)) continue;
    any = true;
    if (!b.log_message.empty()) continue;
    const std::optional<uint64_t> hit = HitNumberAt(b, position);
    if (!hit || HitStops(b.hit, *hit)) lands = true;
  }
  return !any || lands;
}

void HitsBackTo(uint64_t position) {
  for (ClientBreak& b : breaks) UncountPast(b, position);
}

std::string LandedOnBreak(int number, uint64_t position) {
  HitsBackTo(position);
  // The client's ids are not the debugger's numbers the words before name: the hit is named
  // by its count alone.
  std::string words;
  for (const ClientBreak& b : breaks) {
    if (!HoldsNumber(b, number) || b.hit.kind == HitCondition::kAlways || !b.log_message.empty())
      continue;
    const std::optional<uint64_t> hit = HitNumberAt(b, position);
    const std::string these =
        hit ? "; hit " + std::to_string(*hit) + " of its hit count"
            : "; which hit of its hit count this is is not known (the hits were not counted that "
              "far back, or in that run): taken as one that stops";
    if (words.find(these) == std::string::npos) words += these;
  }
  return words;
}
