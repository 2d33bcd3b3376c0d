// What the adapter's own files share: the protocol's stream, the program's output, the session.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

using Json = nlohmann::json;

// ---- The protocol's stream (protocol.cpp) ----
// Keeps the process's standard output for the protocol alone: from here on fd 1 is no longer it.
void TakeProtocolStream();
// Sends `message` framed, its "seq" set; from any thread. False once the client is gone.
bool Send(Json message);
void SendEvent(const std::string& event, Json body = Json::object());
void SendResponse(const Json& request, Json body = Json::object());
void SendError(const Json& request, const std::string& message);

// ---- The program's output (output.cpp) ----
// Points fd 1 and fd 2 at pipes whose lines become output events, "stdout" and "stderr".
void CaptureOutput();
// Every line written so far sent, a line not ended by then too.
void DrainOutput();
// Runs `what` with the program's standard output gathered into the result instead.
std::string GatherOutput(void (*what)(void* context), void* context);
// The adapter's own words, as a "console" output event.
void SayToConsole(const std::string& text);

// ---- What the client sends (protocol.cpp) ----
// Starts the thread that reads frames from standard input into a queue.
void StartReading();
struct Incoming {
  enum Kind { kNone, kMessage, kBroken, kEnd } kind = kNone;
  std::string text;  // the message's body, or why a frame is broken
};
// The next of them, waiting at most `wait_ms` for one (0: not at all).
Incoming NextIncoming(int wait_ms);
// Whether any has come: cheap enough to ask over and over.
bool AnyIncoming();

// ---- The session (session.cpp) ----
#include <vector>

#include "dap.h"

struct AdapterSession {
  bool launched = false;
  bool ended = false;  // terminate: the board no longer runs
  bool stop_on_entry = false;
  std::string source_dir;          // launch's sourceDir: the folder the table's paths are from
  std::vector<SourceLine> lines;   // SET.lines, empty without one
  std::vector<std::string> files;  // the table's files
  std::vector<std::string> client_paths;  // by file: the path the client named it by, or ""
};
extern AdapterSession session;

// A request that cannot be carried out: its error response's message. Nothing has changed.
struct Refused {
  std::string what;
};
// A request's arguments, and each argument of the type it must have, or its default when it is
// absent (any other type is refused, naming it).
const Json& Arguments(const Json& request);
std::string StringArgument(const Json& args, const char* name, const std::string& absent = "");
int64_t NumberArgument(const Json& args, const char* name, int64_t absent = 0);
bool BoolArgument(const Json& args, const char* name, bool absent = false);
// A memoryReference, instructionReference or address as the protocol writes it ("0x2007").
uint16_t AddressArgument(const Json& args, const char* name);

// The protocol's source of a table's file: its name and the path the client knows it by.
Json SourceOfFile(size_t file);
// The source and line of an instruction at `address` into `into`, when the table has them.
void AddLocation(uint16_t address, Json& into);
// A value as the monitor writes one: "002D", then its name where it has one ("002D ENDFRAME").
std::string ValueWords(uint32_t value);

// ---- The requests about the board as it stands (views.cpp) ----
void DoStackTrace(const Json& request);
void DoScopes(const Json& request);
void DoVariables(const Json& request);
void DoSetVariable(const Json& request);
void DoEvaluateExpression(const Json& request);  // evaluate, in every context but the repl
void DoReadMemory(const Json& request);
void DoWriteMemory(const Json& request);
void DoDisassemble(const Json& request);

// ---- Breakpoints (breakpoints.cpp) ----
void DoSetBreakpoints(const Json& request);
void DoSetFunctionBreakpoints(const Json& request);
void DoSetInstructionBreakpoints(const Json& request);
void DoSetExceptionBreakpoints(const Json& request);
void DoDataBreakpointInfo(const Json& request);
void DoSetDataBreakpoints(const Json& request);
// The stopped event's reason for a stop at breakpoint or watch `number`, and the ids of the
// client's breakpoints it is; "breakpoint" and none for one the client did not set.
std::string BreakReason(int number, Json* ids);
// A run stopped at breakpoint or watch `number`: counted against the client's hit counts, and
// its logpoints' messages sent. False when none of them stops there, and the run goes on.
bool StopsAtBreak(int number);
// Going back: whether a forward run stopped at breakpoint or watch `number` met with the board
// at `position` (no logpoint stops one; a hit count stops one at the hits it names, and at a hit
// whose number is not known).
bool LandsOnBreak(int number, uint64_t position);
// The board went back to `position`: the hits counted after it are counted no more.
void HitsBackTo(uint64_t position);
// Going back landed on `number` at `position`: the counts taken back to there, and the words
// that say which hit of a hit count it is ("" for none), to go after the stop's description.
std::string LandedOnBreak(int number, uint64_t position);
