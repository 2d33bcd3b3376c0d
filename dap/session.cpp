// The session: the client's requests taken one at a time on the main thread, which alone calls
// into the debugger and the board. While the board runs, the debugger's run poll looks at what
// has come between chunks of the run: a pause stops it; what only reads is answered at once;
// what changes the stops or the board stops the run, is done, and the run goes on toward the
// same goal, which keeps its progress. While nothing runs, the window is kept served.
#include <SDL.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <utility>

#include "adapter.h"
#include "cabinet.h"
#include "hooks.h"
#include "i8080.h"
#include "monitor/engine.h"
#include "monitor/monitor.h"
#include "platform/platform.h"
#include "romset/romset.h"

AdapterSession session;

namespace {

const char* (*bring_up_board)(int, char**);
const char* program_name;

// What to do once the request being carried out is answered: a run toward a goal, or a line of
// the debug console that runs the board.
std::optional<Goal> next_run;
std::optional<std::string> next_line;

// While a run goes on.
bool running;
bool resumable;              // it is the adapter's own run, which may be stopped and taken up again
bool stop_asked;             // the poll has asked the run to stop
bool pause_asked;            // by the client's pause
std::vector<Incoming> held;  // taken during the run, to be done once it has stopped

bool terminated_sent;
bool stopped_sent;  // a stopped event went out: a run it interrupted is not taken up again

void SendTerminated() {
  if (terminated_sent) return;
  terminated_sent = true;
  SendEvent("terminated");
}

// The process ends: whatever the program printed is sent first, and the client told.
[[noreturn]] void EndSession(int status) {
  DrainOutput();
  SendTerminated();
  std::exit(status);
}

// An exit from inside the board (Escape, the window closed, `q` in a stop's commands) tells the
// client too.
void AtExit() {
  std::fflush(stdout);
  std::fflush(stderr);
  if (!terminated_sent) {
    terminated_sent = true;
    SendEvent("terminated");
  }
}

// ---- The stopped event ----

const char* StopReason(StopKind kind) {
  switch (kind) {
    case StopKind::kStep:
    case StopKind::kNext:
    case StopKind::kReturned:
      return "step";
    case StopKind::kBreakpoint:
      return "breakpoint";
    case StopKind::kWatch:
      return "data breakpoint";
    case StopKind::kPause:
      return "pause";
    default:
      return "goto";
  }
}

void SendStopped(const StopReport& stop, bool own_run) {
  DrainOutput();
  std::string reason = StopReason(stop.kind);
  Json ids = Json::array();
  if (own_run && (stop.kind == StopKind::kBreakpoint || stop.kind == StopKind::kWatch) &&
      stop.number) {
    const std::string r = BreakReason(stop.number, &ids);
    if (stop.kind == StopKind::kBreakpoint) reason = r;
  }
  Json body = {{"reason", reason},
               {"threadId", 1},
               {"allThreadsStopped", true},
               {"description", reason == "goto" ? StopLine(stop) : StopWhy(stop)},
               {"text", StopLine(stop)}};
  if (!ids.empty()) body["hitBreakpointIds"] = ids;
  SendEvent("stopped", body);
  stopped_sent = true;
}

// The debug console's displays, as the command line shows them at a stop: before the stop.
void SayDisplays() {
  DrainOutput();
  if (const std::string lines = DisplayLines(); !lines.empty()) SayToConsole(lines);
}

void SendStoppedAt(const std::string& reason, const std::string& description) {
  DrainOutput();
  SendEvent("stopped", {{"reason", reason},
                        {"threadId", 1},
                        {"allThreadsStopped", true},
                        {"description", description}});
  stopped_sent = true;
}

// ---- Requests ----

void Handle(const Incoming& incoming);

bool client_takes_invalidated;  // the client said it refreshes what an invalidated event names

void DoInitialize(const Json& request) {
  client_takes_invalidated = BoolArgument(Arguments(request), "supportsInvalidatedEvent");
  SendResponse(
      request,
      {{"supportsConfigurationDoneRequest", true},
       {"supportsFunctionBreakpoints", true},
       {"supportsConditionalBreakpoints", true},
       {"supportsHitConditionalBreakpoints", true},
       {"supportsEvaluateForHovers", true},
       {"exceptionBreakpointFilters",
        {{{"filter", "rst1"}, {"label", "Interrupt RST 1 (b int 1)"}, {"default", false}},
         {{"filter", "rst2"}, {"label", "Interrupt RST 2 (b int 2)"}, {"default", false}}}},
       {"supportsStepBack", true},
       {"supportsSetVariable", true},
       {"supportsRestartRequest", true},
       {"supportsLogPoints", true},
       {"supportsDataBreakpoints", true},
       {"supportsDataBreakpointBytes", true},
       {"supportsReadMemoryRequest", true},
       {"supportsWriteMemoryRequest", true},
       {"supportsDisassembleRequest", true},
       {"supportsInstructionBreakpoints", true},
       {"supportsTerminateRequest", true}});
}

// The speed a launch names: "real", "max", or a multiple of real time from 2 to 1000.
uint32_t SpeedArgument(const Json& args) {
  if (!args.contains("speed") || args["speed"].is_null()) return kSpeedReal;
  const Json& speed = args["speed"];
  if (speed == "real") return kSpeedReal;
  if (speed == "max") return kSpeedMax;
  int64_t times = -1;
  if (speed.is_number_integer()) {
    times = speed.get<int64_t>();
  } else if (speed.is_string()) {
    const std::string word = speed.get<std::string>();
    if (!word.empty() && word.size() <= 4 &&
        word.find_first_not_of("0123456789") == std::string::npos)
      times = std::stoll(word);
  }
  if (times < 2 || times > 1000) {
    throw Refused{
        "speed: expected \"real\", \"max\" or a whole multiple of real time from 2 to "
        "1000"};
  }
  return uint32_t(times);
}

void ReadSourceLinesOf(const std::string& set) {
  const std::string path = SetFile(set.c_str(), "lines");
  struct stat there {};
  if (lstat(path.c_str(), &there) != 0 && errno == ENOENT) {
    SayToConsole("No " + path + ": breakpoints and frames by address only\n");
    return;
  }
  std::string text, error;
  uint64_t size = 0;
  constexpr uint64_t kLargest = 64 << 20;
  if (!ReadRegularFile(path, kLargest, &text, &size, &error)) {
    SayToConsole("source lines: " + error + "; breakpoints and frames by address only\n");
    return;
  }
  error = ReadSourceLines(text, &session.lines);
  if (!error.empty()) {
    SayToConsole("source lines: " + path + " " + error +
                 "; breakpoints and frames by address only\n");
    return;
  }
  session.files = SourceFiles(session.lines);
  session.client_paths.assign(session.files.size(), "");
  SayToConsole("Read " + std::to_string(session.lines.size()) + " source lines from " + path +
               "\n");
}

bool Poll();
bool TakeUpPause();

void DoLaunch(const Json& request) {
  if (session.launched) throw Refused{"the board is already launched"};
  if (session.ended) throw Refused{"the session was terminated"};
  const Json& args = Arguments(request);
  const std::string set = StringArgument(args, "set");
  const std::string cwd = StringArgument(args, "cwd");
  const bool stop_on_entry = BoolArgument(args, "stopOnEntry");
  const uint32_t speed = SpeedArgument(args);
  const std::string source_dir = StringArgument(args, "sourceDir");
  if (set.empty()) throw Refused{"set: the name of the ROM set to launch is missing"};
  if (set.find('\0') != std::string::npos) throw Refused{"set: not a name"};
  if (!cwd.empty() && chdir(cwd.c_str()) != 0) {
    throw Refused{"cwd: cannot enter " + Quoted(cwd) + ": " + std::strerror(errno)};
  }
  // A set that will not load is refused here, rather than falling back to the default set as
  // the command line does: the editor named the set it means to debug.
  if (!LoadSet(set.c_str())) throw Refused{"set: " + LoadSetFailure()};
  session.launched = true;
  session.stop_on_entry = stop_on_entry;
  session.source_dir = source_dir;
  while (!session.source_dir.empty() && session.source_dir.size() > 1 &&
         session.source_dir.back() == '/')
    session.source_dir.pop_back();
  std::string name = set;
  char* argv[] = {const_cast<char*>(program_name), name.data(), nullptr};
  const char* loaded = bring_up_board(2, argv);
  SetSpeed(speed);
  SetRunPoll(Poll);
  SetPauseTakenUp(TakeUpPause);
  ReadSourceLinesOf(loaded);
  DrainOutput();
  SendResponse(request);
  SendEvent("initialized");
}

bool configured;

void DoConfigurationDone(const Json& request) {
  if (!session.launched) throw Refused{"launch first"};
  SendResponse(request);
  if (std::exchange(configured, true)) return;
  if (session.stop_on_entry) {
    SendStoppedAt("entry", "Stopped before the first instruction");
  } else {
    next_run = Toward(Goal::kContinue);
  }
}

void DoThreads(const Json& request) {
  SendResponse(request, {{"threads", {{{"id", 1}, {"name", "8080A"}}}}});
}

void NeedBoard() {
  if (!session.launched) throw Refused{"no board yet: launch first"};
  if (session.ended) throw Refused{"the board has ended"};
}

void DoContinue(const Json& request) {
  NeedBoard();
  SendResponse(request, {{"allThreadsContinued", true}});
  next_run = Toward(Goal::kContinue);
}

void DoNext(const Json& request) {
  NeedBoard();
  SendResponse(request);
  next_run = Toward(Goal::kNext);
}

void DoStepIn(const Json& request) {
  NeedBoard();
  SendResponse(request);
  next_run = Toward(Goal::kStep, 1);
}

void DoStepOut(const Json& request) {
  NeedBoard();
  // With no call on the stack there is no return to run to, and the run would never end.
  if (ReturnFrames().empty()) throw Refused{NoReturnAddresses()};
  SendResponse(request);
  next_run = Toward(Goal::kFinish);
}

void DoPause(const Json& request) {
  NeedBoard();
  SendResponse(request);  // the board stands still already
}

// Going back, as rs and rc go: their words are the stopped event's description, or the error's
// message when the board did not move (no passes kept).
std::string BackWords(const char* command, const BackReport& back) {
  std::string words = BackLine(command, back);
  if (!words.empty() && words.back() == '\n') words.pop_back();
  return words;
}

void DoStepBack(const Json& request) {
  NeedBoard();
  const BackReport back = StepBack(1);
  if (!back.moved) throw Refused{BackWords("rs", back)};
  HitsBackTo(Position());
  SendResponse(request);
  SayDisplays();
  SendStoppedAt("step", BackWords("rs", back));
}

void DoReverseContinue(const Json& request) {
  NeedBoard();
  // Logpoints and hits a hit count passes over are gone back past, as a forward run goes on
  // past them.
  const BackReport back = ContinueBack(LandsOnBreak);
  if (!back.moved) throw Refused{BackWords("rc", back)};
  SendResponse(request);
  SayDisplays();
  if (back.outcome != BackReport::kToStop) {
    HitsBackTo(Position());
    SendStoppedAt("step", BackWords("rc", back));
    return;
  }
  const std::string hit_words = LandedOnBreak(back.number, Position());
  std::string reason = back.stop.kind == StopKind::kWatch ? "data breakpoint" : "breakpoint";
  Json ids = Json::array();
  const std::string client_reason = BreakReason(back.number, &ids);
  if (back.stop.kind == StopKind::kBreakpoint) reason = client_reason;
  Json body = {{"reason", reason},
               {"threadId", 1},
               {"allThreadsStopped", true},
               {"description", BackWords("rc", back) + hit_words}};
  if (!ids.empty()) body["hitBreakpointIds"] = ids;
  DrainOutput();
  SendEvent("stopped", body);
  stopped_sent = true;
}

void DoRestart(const Json& request) {
  NeedBoard();
  RunCommandLine("reset");
  DrainOutput();
  SendResponse(request);
  if (session.stop_on_entry) {
    SendStoppedAt("entry", "Processor reset; stopped before the first instruction");
  } else {
    next_run = Toward(Goal::kContinue);
  }
}

void DoTerminate(const Json& request) {
  SendResponse(request);
  if (!session.ended) {
    session.ended = true;
    DrainOutput();
    SendEvent("exited", {{"exitCode", 0}});
  }
  SendTerminated();
}

void DoDisconnect(const Json& request) {
  SendResponse(request);
  EndSession(0);
}

// Whether a line of the debug console holds `quit`, which would end the process under the
// client: a command of the line, or one of a stop's commands it sets.
bool LineQuits(const std::string& line) {
  size_t at = 0;
  for (;;) {
    const size_t end = std::min(line.find(';', at), line.size());
    std::vector<std::string> words;
    std::string word;
    for (size_t i = at; i <= end; ++i) {
      if (i == end || line[i] == ' ' || line[i] == '\t') {
        if (!word.empty()) words.push_back(word), word.clear();
      } else {
        word += line[i];
      }
    }
    const auto quits = [](const std::string& w) {
      return !w.empty() && std::string("quit").compare(0, w.size(), w) == 0;
    };
    if (!words.empty() &&
        (quits(words[0]) || (words[0] == "do" && words.size() > 2 && quits(words[2])))) {
      return true;
    }
    if (end == line.size()) return false;
    at = end + 1;
  }
}

void RunGathered(void* line) { RunCommandLine(*static_cast<const std::string*>(line)); }

void DoEvaluate(const Json& request) {
  const Json& args = Arguments(request);
  if (StringArgument(args, "context") != "repl") return DoEvaluateExpression(request);
  NeedBoard();
  std::string line = StringArgument(args, "expression");
  if (LineQuits(line)) {
    throw Refused{"q is not taken here: the client's disconnect ends the session"};
  }
  if (LineRunsBoard(line)) {
    if (running) throw Refused{"the board is running: pause it first"};
    SendResponse(request, {{"result", ""}, {"variablesReference", 0}});
    next_line = line;
    return;
  }
  const uint16_t pc = PC;
  const uint64_t position = Position(), cycles = CyclesRun();
  std::string out = GatherOutput(RunGathered, &line);
  if (!out.empty() && out.back() == '\n') out.pop_back();
  SendResponse(request, {{"result", out}, {"variablesReference", 0}});
  // A line that moved the board (rs, rc, reset, restore, set PC) leaves it somewhere else: the
  // client is told as of a stop there. Any other may have changed what the client shows.
  if (Position() < position) HitsBackTo(Position());
  if (PC != pc || Position() != position || CyclesRun() != cycles) {
    SendStoppedAt("goto", out.substr(0, out.find('\n')));
  } else if (client_takes_invalidated) {
    SendEvent("invalidated", {{"areas", {"variables"}}, {"threadId", 1}});
  }
}

// What a request may do while the board runs.
enum class DuringRun {
  kAnswer,  // it only reads: answered at once
  kStop,    // it changes the stops or the board: the run stops for it, and goes on after
  kRefuse,  // it asks for a run: refused, naming the run
};

struct Request {
  const char* command;
  void (*handle)(const Json& request);
  DuringRun during_run;
};

const Request kRequests[] = {
    {"initialize", DoInitialize, DuringRun::kAnswer},
    {"launch", DoLaunch, DuringRun::kAnswer},
    {"configurationDone", DoConfigurationDone, DuringRun::kAnswer},
    {"threads", DoThreads, DuringRun::kAnswer},
    {"disconnect", DoDisconnect, DuringRun::kStop},
    {"terminate", DoTerminate, DuringRun::kStop},
    {"restart", DoRestart, DuringRun::kStop},
    {"setBreakpoints", DoSetBreakpoints, DuringRun::kStop},
    {"setFunctionBreakpoints", DoSetFunctionBreakpoints, DuringRun::kStop},
    {"setInstructionBreakpoints", DoSetInstructionBreakpoints, DuringRun::kStop},
    {"setExceptionBreakpoints", DoSetExceptionBreakpoints, DuringRun::kStop},
    {"dataBreakpointInfo", DoDataBreakpointInfo, DuringRun::kAnswer},
    {"setDataBreakpoints", DoSetDataBreakpoints, DuringRun::kStop},
    {"continue", DoContinue, DuringRun::kRefuse},
    {"next", DoNext, DuringRun::kRefuse},
    {"stepIn", DoStepIn, DuringRun::kRefuse},
    {"stepOut", DoStepOut, DuringRun::kRefuse},
    {"pause", DoPause, DuringRun::kAnswer},
    {"stepBack", DoStepBack, DuringRun::kRefuse},
    {"reverseContinue", DoReverseContinue, DuringRun::kRefuse},
    {"stackTrace", DoStackTrace, DuringRun::kAnswer},
    {"scopes", DoScopes, DuringRun::kAnswer},
    {"variables", DoVariables, DuringRun::kAnswer},
    {"setVariable", DoSetVariable, DuringRun::kStop},
    {"evaluate", DoEvaluate, DuringRun::kStop},
    {"readMemory", DoReadMemory, DuringRun::kAnswer},
    {"writeMemory", DoWriteMemory, DuringRun::kStop},
    {"disassemble", DoDisassemble, DuringRun::kAnswer},
};

const Request* FindRequest(const std::string& command) {
  for (const Request& r : kRequests) {
    if (command == r.command) return &r;
  }
  return nullptr;
}

// The request `text` holds, parsed; or nothing, after the error that says why.
std::optional<Json> Parse(const std::string& text) {
  Json message = Json::parse(text, nullptr, false);
  if (message.is_discarded()) {
    SendError(Json(), "a message that is not JSON: " + Quoted(text.substr(0, 80)));
    return std::nullopt;
  }
  if (!message.is_object()) {
    SendError(Json(), "a message that is not a JSON object: " + Quoted(text.substr(0, 80)));
    return std::nullopt;
  }
  if (message.value("type", Json()) == "response" || message.value("type", Json()) == "event") {
    // The adapter asks nothing of the client, and takes no events from it.
    SayToConsole("Passed over a message of type " + message["type"].get<std::string>() +
                 ": only requests are taken\n");
    return std::nullopt;
  }
  if (message.value("type", Json()) != "request" || !message.contains("command") ||
      !message["command"].is_string()) {
    SendError(message, "not a request: expected \"type\": \"request\" and a \"command\"");
    return std::nullopt;
  }
  if (!message.contains("seq") || !message["seq"].is_number_integer()) {
    SendError(message, "a request without a whole number \"seq\"");
    return std::nullopt;
  }
  return message;
}

void Carry(const Request& r, const Json& request) {
  try {
    r.handle(request);
  } catch (const Refused& refused) {
    DrainOutput();  // what the program said of it first
    SendError(request, refused.what);
  } catch (const Json::exception& e) {
    DrainOutput();
    SendError(request, std::string("bad arguments: ") + e.what());
  }
  DrainOutput();
}

void Handle(const Incoming& incoming) {
  if (incoming.kind == Incoming::kEnd) EndSession(0);  // the client has gone
  if (incoming.kind == Incoming::kBroken) {
    SayToConsole("A broken frame: " + incoming.text + "\n");
    return;
  }
  const std::optional<Json> request = Parse(incoming.text);
  if (!request) return;
  const std::string command = (*request)["command"];
  const Request* r = FindRequest(command);
  if (!r) {
    SendError(*request, "unknown request " + Quoted(command));
    return;
  }
  const bool any_time = r->handle == DoInitialize || r->handle == DoLaunch ||
                        r->handle == DoDisconnect || r->handle == DoTerminate ||
                        r->handle == DoThreads;
  if (!session.launched && !any_time) {
    SendError(*request, "no board yet: launch first");
    return;
  }
  if (session.ended && !any_time) {
    SendError(*request, "the board has ended");
    return;
  }
  Carry(*r, *request);
}

// ---- Runs ----

// Between chunks of a run: what the client has sent meanwhile.
void TakeDuringRun(const Incoming& incoming);

bool Poll() {
  if (stop_asked) return true;
  if (!AnyIncoming()) return false;
  for (Incoming incoming; (incoming = NextIncoming(0)).kind != Incoming::kNone;) {
    TakeDuringRun(incoming);
  }
  return stop_asked;
}

bool IsReplEvaluate(const Json& request) {
  return request.is_object() && request.value("command", Json()) == "evaluate" &&
         request.contains("arguments") && request["arguments"].is_object() &&
         request["arguments"].value("context", Json()) == "repl";
}

void TakeDuringRun(const Incoming& incoming) {
  {
    if (incoming.kind == Incoming::kEnd) {
      held.push_back(incoming);
      stop_asked = true;
      return;
    }
    if (incoming.kind == Incoming::kBroken) {
      Handle(incoming);
      return;
    }
    const std::optional<Json> request = Parse(incoming.text);
    if (!request) return;
    const Request* r = FindRequest((*request)["command"]);
    if (!r) {
      SendError(*request, "unknown request " + Quoted((*request)["command"]));
      return;
    }
    if (r->handle == DoPause) {
      SendResponse(*request);
      pause_asked = stop_asked = true;
    } else if (r->handle == DoContinue) {
      SendResponse(*request, {{"allThreadsContinued", true}});  // it runs already
    } else if (r->during_run == DuringRun::kRefuse ||
               (IsReplEvaluate(*request) && request->at("arguments").contains("expression") &&
                request->at("arguments")["expression"].is_string() &&
                LineRunsBoard(request->at("arguments")["expression"].get<std::string>()))) {
      SendError(*request, "the board is running: pause it first");
    } else if (r->during_run == DuringRun::kAnswer ||
               (r->handle == DoEvaluate && !IsReplEvaluate(*request))) {
      Carry(*r, *request);
    } else {
      held.push_back(incoming);
      // What changes the stops or the board stops the run, is done and the run taken up again;
      // in a run of the debug console's, another line of it waits for the run's end.
      if (resumable || !IsReplEvaluate(*request)) stop_asked = true;
    }
  }
}

// A run of a line of the debug console stopped for a pause: whether it was the adapter's own,
// for what was held, which is done now, and the line's run goes on toward its goal. The
// client's pause, its leaving, a restart and the console's own lines end the line's run first.
bool TakeUpPause() {
  if (!running || resumable || pause_asked) return false;
  for (const Incoming& incoming : held) {
    if (incoming.kind != Incoming::kMessage) return false;
    const Json request = Json::parse(incoming.text, nullptr, false);
    const std::string command = request.value("command", "");
    if (command == "disconnect" || command == "terminate" || command == "restart") return false;
  }
  std::vector<Incoming> taken;
  std::vector<Incoming> waiting;  // lines of the console, for the run's end
  for (Incoming& incoming : held) {
    const Json request = Json::parse(incoming.text, nullptr, false);
    (IsReplEvaluate(request) ? waiting : taken).push_back(std::move(incoming));
  }
  held = std::move(waiting);
  for (const Incoming& incoming : taken) Handle(incoming);
  ClearPause();
  stop_asked = false;
  return true;
}

// Does what was held during a run; whether the run is over for good.
bool DoHeld() {
  std::vector<Incoming> taken;
  taken.swap(held);
  stopped_sent = false;
  for (const Incoming& incoming : taken) Handle(incoming);
  return session.ended || next_run || next_line || stopped_sent;
}

void BeginRun(bool own) {
  running = true;
  resumable = own;
  stop_asked = pause_asked = false;
  ClearPause();
}

void EndRun() {
  running = false;
  resumable = false;
  ClearPause();  // a pause met ends here: going back, or the next run, runs
  DrainOutput();
}

// A run of the adapter's own toward `goal`, stopped and taken up again for the client's
// changes, and going on past logpoints and hit counts not yet met.
void RunToward(Goal goal) {
  uint64_t cycles = 0;  // of the legs before, each stopped for the client and taken up again
  for (;;) {
    BeginRun(true);
    StopReport stop = Run(goal);
    EndRun();
    cycles += stop.cycles;
    stop.cycles = cycles;
    const bool paused = pause_asked;
    if (stop.kind == StopKind::kPause && stop_asked && !paused) {
      if (DoHeld()) return;
      continue;
    }
    const bool at_break =
        (stop.kind == StopKind::kBreakpoint || stop.kind == StopKind::kWatch) && stop.number;
    if (at_break && !StopsAtBreak(stop.number)) {
      if (DoHeld()) return;
      continue;
    }
    // The commands a stop was given in the debug console (do N ...) run there, as at the
    // monitor's prompt; a run among them is the stop to report.
    std::optional<StopReport> after;
    if (const std::string commands = StopCommands(stop.number); stop.number && !commands.empty()) {
      BeginRun(false);
      after = RunCommandLine(commands);
      EndRun();
    }
    // The stop commands' run showed the displays itself, as the command line does.
    if (!after) SayDisplays();
    SendStopped(after ? *after : stop, !after);
    DoHeld();  // what came meanwhile, after the stop it came during
    return;
  }
}

// A line of the debug console that runs the board: answered at once, its stop an event.
void RunLine(const std::string& line) {
  DrainOutput();
  SendEvent("continued", {{"threadId", 1}, {"allThreadsContinued", true}});
  BeginRun(false);
  const std::optional<StopReport> stop = RunCommandLine(line);
  EndRun();
  if (stop) {
    SendStopped(*stop, false);
  } else {
    SendStoppedAt("goto", "the line ran nothing: " + line);
  }
  DoHeld();
}

// While nothing runs: the window's events taken in, so that it stays served; its close button
// ends the session as it ends a run.
void ServeWindow() {
  if (!session.launched || SDL_WasInit(SDL_INIT_VIDEO) == 0) return;
  SDL_PumpEvents();
  SDL_Event event;
  if (SDL_PeepEvents(&event, 1, SDL_PEEKEVENT, SDL_QUITMASK) > 0) EndSession(1);
}

}  // namespace

// ---- Shared by the requests ----

const Json& Arguments(const Json& request) {
  static const Json kNone = Json::object();
  if (!request.contains("arguments") || request["arguments"].is_null()) return kNone;
  if (!request["arguments"].is_object()) throw Refused{"arguments: expected an object"};
  return request["arguments"];
}

std::string StringArgument(const Json& args, const char* name, const std::string& absent) {
  if (!args.contains(name) || args[name].is_null()) return absent;
  if (!args[name].is_string()) throw Refused{std::string(name) + ": expected a string"};
  return args[name].get<std::string>();
}

int64_t NumberArgument(const Json& args, const char* name, int64_t absent) {
  if (!args.contains(name) || args[name].is_null()) return absent;
  if (!args[name].is_number_integer())
    throw Refused{std::string(name) + ": expected a whole number"};
  return args[name].get<int64_t>();
}

bool BoolArgument(const Json& args, const char* name, bool absent) {
  if (!args.contains(name) || args[name].is_null()) return absent;
  if (!args[name].is_boolean()) throw Refused{std::string(name) + ": expected true or false"};
  return args[name].get<bool>();
}

uint16_t AddressArgument(const Json& args, const char* name) {
  const std::string text = StringArgument(args, name);
  const std::optional<uint64_t> address = ParseDapAddress(text);
  if (!address) {
    throw Refused{std::string(name) + ": " + Quoted(text) +
                  " is not an address from 0x0000 to 0xFFFF"};
  }
  return uint16_t(*address);
}

Json SourceOfFile(size_t file) {
  const std::string& relative = session.files[file];
  std::string path = session.client_paths[file];
  if (path.empty() && session.source_dir.empty()) path = relative;
  if (path.empty()) {
    path = session.source_dir + (session.source_dir.back() == '/' ? "" : "/") + relative;
  }
  const size_t slash = relative.find_last_of('/');
  return {{"name", slash == std::string::npos ? relative : relative.substr(slash + 1)},
          {"path", path}};
}

void AddLocation(uint16_t address, Json& into) {
  const SourceLine* line = LineAt(session.lines, address);
  if (!line) return;
  const size_t file = size_t(std::find(session.files.begin(), session.files.end(), line->file) -
                             session.files.begin());
  into["source"] = SourceOfFile(file);
  into["line"] = line->line;
}

std::string ValueWords(uint32_t value) {
  // Below 0100, where a value is far more often a count, a mask or a port than a place, only by
  // a name of its own.
  const char* own = value < 0x100 ? LabelAt(uint16_t(value)) : nullptr;
  const std::string name = own                                 ? own
                           : value >= 0x100 && value <= 0xFFFF ? DescribeAddress(uint16_t(value))
                                                               : "";
  return Hex(value, 4) + (name.empty() ? "" : " " + name);
}

void RunAdapter(const char* program, const char* (*bring_up)(int argc, char** argv)) {
  program_name = program;
  bring_up_board = bring_up;
  TakeProtocolStream();
  CaptureOutput();
  std::atexit(AtExit);
  StartReading();
  for (;;) {
    if (next_run) {
      const Goal goal = *next_run;
      next_run.reset();
      RunToward(goal);
      continue;
    }
    if (next_line) {
      const std::string line = *next_line;
      next_line.reset();
      RunLine(line);
      continue;
    }
    const Incoming incoming = NextIncoming(10);
    if (incoming.kind == Incoming::kNone) {
      ServeWindow();
      continue;
    }
    Handle(incoming);
    // Taken meanwhile by a request that ran the board a while (rc runs passes again).
    if (!held.empty()) DoHeld();
    ClearPause();
    stop_asked = pause_asked = false;
  }
}
