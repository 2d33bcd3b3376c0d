// cabinet-monitor run as a ROM developer runs it, headless on SDL's dummy drivers: command files
// on hornets and the lines each must print, every error, Ctrl+C and the ways out, a trace that
// a restored state repeats, and the trace of a small interrupt ROM worked out by hand.
//
// The sessions depend on the game's names (from hornets.sym) and its rules, never on where its
// code lies or on how many frames it takes to get somewhere.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test_support::Program;
using test_support::ScratchFolder;

namespace {

const std::vector<std::string> kHeadless = {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy"};

std::map<std::string, unsigned> GameSymbols() {
  std::map<std::string, unsigned> symbols;
  std::ifstream file(fs::path(GAME_BUILD) / "roms/hornets/hornets.sym");
  for (std::string line, name, hex; std::getline(file, line);) {  // NAME HEX, or NAME HEX equ
    if (std::istringstream(line) >> name >> hex) {
      symbols[name] = unsigned(std::stoul(hex, nullptr, 16));
    }
  }
  return symbols;
}

std::string Hex(unsigned value, int digits) {
  char text[12];
  std::snprintf(text, sizeof text, "%0*X", digits, value);
  return text;
}

// {NAME} is the game's value of NAME in four hex digits, {NAME:2} its low byte in two, {NAME:d}
// its value in decimal, and {NAME..N} any of the N addresses from NAME on.
std::string Expand(const std::string& pattern) {
  static const std::map<std::string, unsigned> symbols = GameSymbols();
  static const std::regex kPlaceholder(R"(\{([A-Z_][A-Z_0-9]*)(?::(2)|:(d)|\.\.(\d+))?\})");
  std::string out;
  std::smatch m;
  std::string rest = pattern;
  while (std::regex_search(rest, m, kPlaceholder)) {
    out += m.prefix();
    const auto found = symbols.find(m[1]);
    if (found == symbols.end()) ADD_FAILURE() << "hornets has no " << m[1];
    const unsigned value = found == symbols.end() ? 0 : found->second;
    if (m[2].matched) {
      out += Hex(value & 0xFF, 2);
    } else if (m[3].matched) {
      out += std::to_string(value);
    } else if (m[4].matched) {
      out += "(?:";
      for (int i = 0; i < std::stoi(m[4]); ++i) out += (i ? "|" : "") + Hex(value + i, 4);
      out += ")";
    } else {
      out += Hex(value, 4);
    }
    rest = m.suffix();
  }
  return out + rest;
}

// Every pattern matches a whole line of `out`, in this order.
void ExpectLines(const std::string& out, const std::vector<std::string>& patterns) {
  std::vector<std::string> lines;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  size_t at = 0;
  for (const std::string& pattern : patterns) {
    const std::regex wanted(Expand(pattern));
    while (at < lines.size() && !std::regex_match(lines[at], wanted)) ++at;
    if (at == lines.size()) {
      ADD_FAILURE() << "no line matches " << Expand(pattern) << " (in order)\n" << out;
      return;
    }
    ++at;
  }
}

// A folder the monitor runs in: the ROM sets named, the game's sounds.
void Furnish(const fs::path& folder, const std::vector<std::string>& sets) {
  for (const std::string& set : sets) {
    fs::path from = fs::path(GAME_BUILD) / "roms" / set;
    if (!fs::exists(from)) from = fs::path(TEST_SETS) / "roms" / set;
    fs::create_directories(folder / "roms");
    fs::copy(from, folder / "roms" / set, fs::copy_options::recursive);
  }
  fs::copy(fs::path(GAME_BUILD) / "samp", folder / "samp", fs::copy_options::recursive);
}

// The command that runs the monitor on hornets, in `folder`, as a user whom the files' modes
// bind. A test run as an ordinary user is one. The superuser, as in CI, is refused nothing, so
// it runs the monitor as `nobody` through setpriv, from a copy of it in `folder`, which with all
// in it becomes theirs. Empty, with `*why` saying so, when there is no such user or no setpriv.
std::vector<std::string> MonitorAsAnOrdinaryUser(const fs::path& folder, std::string* why) {
  if (geteuid() != 0) return {MONITOR, "hornets"};
  const passwd* nobody = getpwnam("nobody");
  if (!nobody) {
    *why = "there is no user nobody to run the monitor as";
    return {};
  }
  std::string setpriv;
  std::istringstream path(std::getenv("PATH") ? std::getenv("PATH") : "");
  for (std::string place; setpriv.empty() && std::getline(path, place, ':');) {
    if (access((place + "/setpriv").c_str(), X_OK) == 0) setpriv = place + "/setpriv";
  }
  if (setpriv.empty()) {
    *why = "there is no setpriv to run the monitor as nobody";
    return {};
  }
  fs::copy_file(MONITOR, folder / "cabinet-monitor");
  EXPECT_EQ(lchown(folder.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    EXPECT_EQ(lchown(entry.path().c_str(), nobody->pw_uid, nobody->pw_gid), 0) << entry.path();
  }
  return {setpriv,
          "--reuid=" + std::to_string(nobody->pw_uid),
          "--regid=" + std::to_string(nobody->pw_gid),
          "--clear-groups",
          (folder / "cabinet-monitor").string(),
          "hornets"};
}

struct Ended {
  std::string out;
  std::optional<int> status;
};

// The monitor on `set`, reading `commands`, to its end.
Ended RunCommands(const fs::path& folder, const std::string& commands,
                  const std::string& set = "hornets") {
  std::ofstream(folder / "commands") << commands;
  Program monitor({MONITOR, set}, folder, kHeadless, folder / "commands");
  Ended ended;
  ended.status = monitor.Wait(180s);
  ended.out = monitor.Out();
  return ended;
}

// Once the attract screen is up (MODE has moved on from the boot's 0), a coin, then the
// one-player start, each held for a few frames as a player would; then on to the game's loop.
const std::string kStartGame =
    "watch MODE if [MODE]\nc\ndel\n"
    "key 3 down\nframe 5\nkey 3 up\nframe 5\nkey 1 down\nframe 5\nkey 1 up\n"
    "b PLAYLOOP\nc\ndel\n";

std::string Repeat(const std::string& text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

const std::string kTraceLine =
    "PC=[0-9A-F]{4} OP=[0-9A-F]{2} A=[0-9A-F]{2} F=[0-9A-F]{2} BC=[0-9A-F]{4} DE=[0-9A-F]{4} "
    "HL=[0-9A-F]{4} SP=[0-9A-F]{4} CYC=\\d+ IS=[012] ID=[012]";

struct SessionCase {
  const char* name;
  const char* label;
  std::string commands;
  std::vector<std::string> lines;
  std::map<std::string, std::string> files = {};  // made in the folder first: name, bytes
  int status = 0;
  const char* set = "hornets";  // or a small ROM of tests/monitor, worked out by hand
};

const std::vector<SessionCase> kSessions = {
    {"Start",
     "the start: the board's lines, the labels, the first instruction",
     "quit\n",
     {"=== 8080a Simulator version 1.03 ===",
      "> Video display set to 224x256 at 16 bits-per-pixel mode",
      "Read \\d+ labels from roms/hornets/hornets.sym",
      "Stopped before the first instruction; \"help\" lists the commands.",
      " > 0000  C3 [0-9A-F]{2} [0-9A-F]{2}  JMP BOOT"}},
    {"BreakOnALabel",
     "break on a label, continue, and see the registers",
     kStartGame + "b PLAYLOOP\nc\nregs\nx MODE 1\nquit\n",
     {"Breakpoint 3 at {PLAYLOOP} \\(PLAYLOOP\\)",
      "Stopped at {PLAYLOOP}: breakpoint 3 at {PLAYLOOP} \\(PLAYLOOP\\), \\d+ cycles",
      "PLAYLOOP:", "\\*> {PLAYLOOP}  .*", "PC={PLAYLOOP} " + kTraceLine.substr(15),
      "F: S=[01] Z=[01] AC=[01] P=[01] CY=[01]",
      "FRAME_HALF=[0-9A-F]{2}  frames run=\\d+  pending opcode=(00|CF|D7)",
      "Shift register: LSHIFT1=[0-9A-F]{2} LSHIFT2=[0-9A-F]{2} LSHIFTAMT=[0-9A-F]{2}, IN 3 reads "
      "[0-9A-F]{2}",
      "Settings: 3 ships, free ship at 1500 points, colour mode 2", "{MODE}  {M_PLAY:2} .*"}},
    {"WatchTheScore",
     "a watch on the score fires when a shot scores, the fire key held a few frames at a time",
     kStartGame + "watch SCORE 2\n" +
         Repeat("key space down\nframe 3\nkey space up\nframe 20\n", 60) + "quit\n",
     {"Watch 3 on {SCORE} \\([A-Z_0-9+]+\\) to [0-9A-F]{4}, 2 bytes",
      "Stopped at {ADDSCORE..32}: watch 3, {SCORE} \\([A-Z_0-9+]+\\) 00 -> [0-9A-F]{2}, written by "
      "{ADDSCORE..32} .+, \\d+ cycles",
      // The high byte written with the value it holds stops too.
      "Stopped at {ADDSCORE..32}: watch 3, {SCORE..2} \\([A-Z_0-9+]+\\) 00 -> 00, written by "
      "{ADDSCORE..32} .+, \\d+ cycles"}},
    {"BreakOnASound",
     "b out 3 catches the shot's sound",
     kStartGame + "key space down\nb out 3\n" + Repeat("c\n", 8) + "quit\n",
     {"Breakpoint 3 on OUT 03H",
      "Stopped at [0-9A-F]{4}: breakpoint 3, OUT 03H with A=[0-9A-F]{2}, \\d+ cycles",
      "Stopped at [0-9A-F]{4}: breakpoint 3, OUT 03H with A=0[23], \\d+ cycles"}},
    {"UndocumentedOpcode",
     "an undocumented opcode stops before it runs, at full speed and pass by pass",
     "poke 4000 08\nset PC 4000\nc\nregs\nb 1234\nc\npoke 4001 ED\nset PC 4001\nc\nquit\n",
     {"Undocumented 8080a OPCODE not supported.", "Unknown OPCODE 0x8",
      "Stopped at 4000: undocumented opcode 08, not run, 0 cycles", " > 4000  08        DB 08H",
      "PC=4000 OP=08 A=00 F=02 BC=0000 DE=0000 HL=0000 SP=2400 CYC=0 IS=1 ID=0",
      "Breakpoint 1 at 1234.*", "Undocumented 8080a OPCODE not supported.", "Unknown OPCODE 0x8",
      "Stopped at 4000: undocumented opcode 08, not run, 0 cycles", "Unknown OPCODE 0xED",
      "Stopped at 4001: undocumented opcode ED, not run, 0 cycles"}},
    {"StepNextUntilFrameDis",
     "step, next over a call, until, frame and dis",
     "until BOOT\ns 2\nn\nframe 2\ndis BOOT 3\n",
     {"Stopped at {BOOT}: reached {BOOT} \\(BOOT\\), 10 cycles",
      "Stopped at [0-9A-F]{4}: step, 14 cycles", "Stopped at [0-9A-F]{4}: next, \\d+ cycles",
      "Stopped at [0-9A-F]{4}: frame 2 drawn, \\d+ cycles", "BOOT:", "   {BOOT}  F3        DI",
      "   [0-9A-F]{4}  31 00 24  LXI SP,.*"}},
    {"LabelsAndConstants",
     "a label names its place below 0100 too, a constant only from 0100 up, and a file without "
     "the marks names nothing below 0100",
     "until MIDFRAME\nlabels mixed.sym\nlabels old.sym\npoke 4000 C3 40 00 C3 41 00 C3 00 41 C3 50 "
     "00\n"
     "dis 4000 4\np SMALL\np OLDPLACE\nquit\n",
     {"Stopped at {MIDFRAME}: reached {MIDFRAME} \\(MIDFRAME\\), \\d+ cycles",
      "MIDFRAME:", " > {MIDFRAME}  .*", "Read 3 labels from mixed.sym", "Read 1 label from old.sym",
      "   4000  C3 40 00  JMP PLACE", "   4003  C3 41 00  JMP 0041H", "   4006  C3 00 41  JMP BIG",
      "   4009  C3 50 00  JMP 0050H", "= 0041 \\(65\\)", "= 0050 \\(80\\)"},
     {{"mixed.sym", "PLACE 0040\nSMALL 0041 equ\nBIG 4100 EQU\n"}, {"old.sym", "OLDPLACE 0050\n"}}},
    {"PrintExpressions",
     "p prints an expression's value in hex and decimal, and the label it names",
     "p LIVES\nprint LIVES + #10 * 2 - LIVES\nset HL LIVES+1\npoke HL 7 2\np [HL]+w[HL]\n"
     "p HL == LIVES+1 && SP == 2400\np -1\np HISCORE+1\nquit\n",
     {"= {LIVES} \\({LIVES:d}\\) LIVES", "= 0014 \\(20\\)",
      "PC=0000 OP=C3 A=00 F=02 BC=0000 DE=0000 HL=[0-9A-F]{4} .*", "Wrote 2 bytes at [0-9A-F]{4}",
      // In the code, so named by whatever label lies below it there.
      "= 020E \\(526\\) [A-Z_0-9]+\\+[0-9A-F]+", "= 0001 \\(1\\)", "= FFFFFFFF \\(4294967295\\)",
      "= [0-9A-F]{4} \\(\\d+\\) HISCORE\\+1"}},
    {"ExpressionsAsArguments",
     "an expression wherever an address or a value goes, and offsets shown as they are typed",
     "labels seen.sym\nset A 3\nwatch SEEN+0A\nwatch SEEN+A 2\npoke SEEN+0A A*2 ~A&FF\n"
     "x SEEN+0A 2\nset PC SEEN+#16\ndis SEEN+A 1\nb out A\n"
     "p SEEN+#17\nwatch SEEN+0BC\nwatch SEEN+0FF\np SEEN+#256\nquit\n",
     {"Read 1 label from seen.sym", "Watch 1 on 4010 \\(SEEN\\+0A\\), 1 byte",
      "Watch 2 on 4009 \\(SEEN\\+3\\) to 400A, 2 bytes", "Wrote 2 bytes at 4010", "4010  06 FC .*",
      "PC=4016 .*", "   4009  00        NOP", "Breakpoint 3 on OUT 03H",
      // Offsets up to FF, a leading 0 where one starts with a letter (BC is the pair); past FF
      // no name.
      "= 4017 \\(16407\\) SEEN\\+11", "Watch 4 on 40C2 \\(SEEN\\+0BC\\), 1 byte",
      "Watch 5 on 4105 \\(SEEN\\+0FF\\), 1 byte", "= 4106 \\(16646\\)"},
     {{"seen.sym", "SEEN 4006\n"}}},
    {"CommandsByPrefix",
     "a command by any start only it has; names and short forms first",
     "wat MODE\ninf b\nreg\ns\nn\nde\nq\n",
     {"Watch 1 on {MODE} \\(MODE\\), 1 byte", "1  watch on {MODE} \\(MODE\\), 1 byte, met 0 times",
      "PC=0000 .*", "Stopped at {BOOT}: step, 10 cycles",
      "Stopped at [0-9A-F]{4}: next, \\d+ cycles", "Deleted every breakpoint and watch"}},
    {"SeveralCommandsOnALine",
     "commands separated by \";\", p's expression ending at one, and a comment after",
     "p 1 + 1; p 3 ;x LIVES 1;;p 4;# p 5\np 6\nquit\n",
     {"= 0002 \\(2\\)", "= 0003 \\(3\\)", "{LIVES}  00 .*", "= 0004 \\(4\\)", "= 0006 \\(6\\)"}},
    {"SourceAndEcho",
     "source runs a file's commands as if typed; echo shows each, and a failure goes on",
     "echo on\nsource inner.cmds\necho off\np 5\nquit\n",
     {"Echo is on", "> source inner.cmds", "> p #1\\+1", "= 0002 \\(2\\)", "> x NOSUCH",
      "x: unknown label \"NOSUCH\"", "> p 3", "= 0003 \\(3\\)", "> echo off", "Echo is off",
      "= 0005 \\(5\\)"},
     {{"inner.cmds", "p #1+1\nx NOSUCH\n# a comment\np 3\n"}},
     2},
    {"LoadOneByte",
     "a load of one byte says so in the singular",
     "load one.bin 4000\nquit\n",
     {"Loaded 1 byte at 4000-4000"},
     {{"one.bin", "A"}}},
    {"RestoreAnotherRom",
     "restore says how many bytes of the state's ROM differ from the ROM loaded now",
     "save s.state\nrestore s.state\npoke 100 FF FE\nrestore s.state\nx 100 2\nquit\n",
     {"Restored the board from s.state", "Wrote 2 bytes at 0100",
      "The saved ROM differs from the ROM loaded now in 2 bytes",
      "Restored the board from s.state"}},
    {"SameValueWrite",
     "a watch stops at a write of the value already there: the boot clearing the work RAM",
     "watch MODE\nc\nquit\n",
     {"Watch 1 on {MODE} \\(MODE\\), 1 byte",
      "Stopped at [0-9A-F]{4}: watch 1, {MODE} \\(MODE\\) 00 -> 00, written by [0-9A-F]{4} .+, "
      "\\d+ cycles"}},
    {"TraceToAFullDevice",
     "a trace that cannot be written stops the run, says why, and fails the script",
     "trace /dev/full\ns 100000\ntrace off\nregs\nquit\n",
     {"Tracing each pass to /dev/full",
      "Stopped at [0-9A-F]{4}: trace stopped: No space left on device after 0 lines, \\d+ cycles",
      "PC=.*"},
     {},
     2},
    {"Speed",
     "speed alone shows the setting; real, max and a multiple set it",
     "speed\nspeed max\nspeed 10\nspeed real\nquit\n",
     {"Speed real: a frame every 16 ms, as the cabinet runs", "Speed max: no wait between frames",
      "Speed 10: 10 times real time", "Speed real: a frame every 16 ms, as the cabinet runs"}},
    // irq: EI, then INR B and JMP in turn (15 cycles a round), the interrupts' handlers EI and
    // RET; the trace of TraceOfTwoInterruptsWorkedByHand below gives every count.
    {"ConditionStopsOnlyWhenTrue",
     "a breakpoint's condition is worked out with PC there; it stops only when it is not 0",
     "b 0001 if B == 5\nc\nregs\ninfo b\nquit\n",
     {"Breakpoint 1 at 0001.* if B == 5",
      // EI, then five rounds: 4 + 5 * 15.
      "Stopped at 0001: breakpoint 1 at 0001.*, 79 cycles",
      "PC=0001 OP=04 A=00 F=06 BC=0500 DE=0000 HL=0000 SP=2400 CYC=79 IS=1 ID=0",
      "1  break at 0001.* if B == 5, met 1 time"},
     {},
     0,
     "irq"},
    {"StopCommandsLog",
     "do runs a stop's commands there, and goes straight on when the last is c",
     "b 0001 if B < 3\ndo 1 p B; c\nb 0002 if B == 4\nc\ninfo b\nquit\n",
     {"Stop 1 runs: p B; c", "Stopped at 0001: breakpoint 1 at 0001.*, 4 cycles",
      "= 0000 \\(0\\).*", "Stopped at 0001: breakpoint 1 at 0001.*, 15 cycles", "= 0001 \\(1\\).*",
      "Stopped at 0001: breakpoint 1 at 0001.*, 15 cycles", "= 0002 \\(2\\).*",
      // INR B to 3, JMP, INR B to 4: 5 + 10 + 5.
      "Stopped at 0002: breakpoint 2 at 0002.*, 20 cycles",
      "1  break at 0001.* if B < 3, met 3 times", "     do p B; c",
      "2  break at 0002.* if B == 4, met 1 time"},
     {},
     0,
     "irq"},
    // A stop whose commands end in c interrupts the goal of the run and goes on with it. Each
    // session also has a stop further on, which a run that had dropped its goal would meet.
    {"DisableAndEnable",
     "a disabled stop is kept, counted nowhere and stops nothing until enabled again",
     "b 0001\nb 0002\nwatch 23FE 2\ndisable 1\nc\ninfo b\nenable 1\nc\ndisable\nframe 2\n"
     "enable\nc\ndisable 9\nquit\n",
     {"Disabled 1",
      // EI and INR B, past the disabled breakpoint 1.
      "Stopped at 0002: breakpoint 2 at 0002, 9 cycles", "1  break at 0001, met 0 times, disabled",
      "2  break at 0002, met 1 time", "3  watch on 23FE to 23FF, 2 bytes, met 0 times", "Enabled 1",
      "Stopped at 0001: breakpoint 1 at 0001, 10 cycles", "Disabled every breakpoint and watch",
      "Stopped at [0-9A-F]{4}: frame 2 drawn, \\d+ cycles", "Enabled every breakpoint and watch",
      // The pending RST 1 pushes first.
      "Stopped at 0008: watch 3, 23FE 01 -> 01, 23FF 00 -> 00, written by the interrupt's push of "
      "PC \\(RST 1\\), 11 cycles",
      "disable: there is no breakpoint or watch 9"},
     {},
     2,
     "irq"},
    {"TemporaryBreakpoint",
     "tb stops once, when its condition holds, and is deleted then; its commands still run",
     "tb 0001 if B == 2\ndo 1 p B\nb 0002\nc\nc\ninfo b\nc\nc\ninfo b\nquit\n",
     {"Temporary breakpoint 1 at 0001 if B == 2", "Stop 1 runs: p B", "Breakpoint 2 at 0002",
      "Stopped at 0002: breakpoint 2 at 0002, 9 cycles",
      "Stopped at 0002: breakpoint 2 at 0002, 15 cycles",
      "1  tbreak at 0001 if B == 2, met 0 times", "2  break at 0002, met 2 times",
      "Stopped at 0001: temporary breakpoint 1 at 0001, 10 cycles", "= 0002 \\(2\\)",
      // Deleted: the run goes on to breakpoint 2, and the map no longer stops at 0001.
      "Stopped at 0002: breakpoint 2 at 0002, 5 cycles", "2  break at 0002, met 3 times"},
     {},
     0,
     "irq"},
    {"Displays",
     "display shows an expression as p does, now and after every stop and every rs or rc",
     "display B\ndisplay [23FE] + 2\ndisplay 1/B\nb 0002\nc\nundisplay 1\nc\nrs 1\ndisplay\n"
     "undisplay 9\nundisplay\ndisplay\ndisplay NOSUCH\nquit\n",
     {"1: B = 0000 \\(0\\)",
      "2: \\[23FE\\] \\+ 2 = 0002 \\(2\\)",
      "3: 1/B cannot be worked out: division by zero",
      "Stopped at 0002: breakpoint 1 at 0002, 9 cycles",
      "\\*> 0002  C3 01 00  JMP 0001H",
      "1: B = 0001 \\(1\\)",
      "2: \\[23FE\\] \\+ 2 = 0002 \\(2\\)",
      "3: 1/B = 0001 \\(1\\)",
      "Deleted display 1",
      "Stopped at 0002: breakpoint 1 at 0002, 15 cycles",
      "\\*> 0002  C3 01 00  JMP 0001H",
      "2: \\[23FE\\] \\+ 2 = 0002 \\(2\\)",
      "3: 1/B = 0000 \\(0\\)",
      "Went back 1 pass, 5 cycles",
      " > 0001  04        INR B",
      "2: .*",
      "3: 1/B = 0001 \\(1\\)",
      "2: .*",
      "3: 1/B = 0001 \\(1\\)",
      "undisplay: there is no display 9",
      "Deleted every display",
      "No displays.",
      "display: unknown label \"NOSUCH\""},
     {},
     2,
     "irq"},
    {"StopCommandsKeepAFrameGoal",
     "frame N with a stop going on at every RST 2 still stops after the Nth picture",
     "b int 2\ndo 1 c\nb int 1 if [FRAMES] > #20\nframe 10\nregs\nquit\n",
     {"Stopped at [0-9A-F]{4}: breakpoint 1, interrupt RST 2, \\d+ cycles",
      "Stopped at [0-9A-F]{4}: frame 10 drawn, \\d+ cycles",
      // The tenth picture is drawn before the 19th interrupt, an RST 1.
      "FRAME_HALF=13  frames run=10  pending opcode=CF"}},
    {"StopCommandsKeepAnUntilGoal",
     "until ADDR with a stop going on at an interrupt before it still stops at ADDR",
     "b int 1\ndo 1 c\nb 0011\nuntil 0010\nregs\nquit\n",
     {"Stopped at 0008: breakpoint 1, interrupt RST 1, 17085 cycles",
      // RST 2 is the first to lead to 0010, at the second interrupt.
      "Stopped at 0010: reached 0010, 17065 cycles", "FRAME_HALF=02  .*"},
     {},
     0,
     "irq"},
    {"StopCommandsKeepAStepGoal",
     "s N with stops going on among them still stops after N passes in all",
     "b 0001 if B < 3\ndo 1 c\nb 0001 if B == 9\ns 10\nregs\nquit\n",
     {"Stopped at 0001: breakpoint 1 at 0001, 4 cycles",
      "Stopped at 0001: breakpoint 1 at 0001, 15 cycles",
      "Stopped at 0001: breakpoint 1 at 0001, 15 cycles",
      // EI, then INR B and JMP in turn: the tenth pass is the fifth INR B (4 + 5 * 5 + 4 * 10).
      "Stopped at 0002: step, 35 cycles",
      "PC=0002 OP=C3 A=00 F=06 BC=0500 DE=0000 HL=0000 SP=2400 CYC=69 IS=1 ID=0"},
     {},
     0,
     "irq"},
    {"FinishWithNoCall",
     "finish with no return address on the stack says so, as bt does, and does not run",
     "b MAIN\nc\ndel\nbt\nfinish\nregs\nquit\n",
     {"Stopped at 0104: breakpoint 1 at 0104 \\(MAIN\\), 24 cycles",
      "No return addresses on the stack from SP=2300 up to 2300",
      "finish: No return addresses on the stack from SP=2300 up to 2300", "PC=0104 .* SP=2300 .*",
      "Cycles run since power-on: 24"},
     {},
     2,
     "calls"},
    {"BreakOnARange",
     "b ADDR..ADDR stops before any instruction that starts in the range, and no other",
     "b OUTER..INNER+1\nc\nc\nc\ninfo b\nb INNER..OUTER\nquit\n",
     {"Breakpoint 1 at 010A \\(OUTER\\) to 010F \\(INNER\\+1\\)",
      "Stopped at 010A: breakpoint 1 at 010A \\(OUTER\\), 41 cycles",
      "Stopped at 010E: breakpoint 1 at 010E \\(INNER\\), 17 cycles",
      // Through DEEPER and INNER's RET at 0111, past the range, to OUTER's RET.
      "Stopped at 010D: breakpoint 1 at 010D \\(OUTER\\+3\\), 41 cycles",
      "1  break at 010A \\(OUTER\\) to 010F \\(INNER\\+1\\), met 3 times",
      "b: \"INNER..OUTER\" ends at 010A, below where it begins"},
     {},
     2,
     "calls"},
    {"StopCommandsKeepAFinishGoal",
     "finish with a stop going on in a routine it calls still stops at the routine's return",
     "b OUTER\nc\ndel\nb DEEPER\ndo 2 c\nb 0107\nfinish\nquit\n",
     {"Stopped at 010A: breakpoint 1 at 010A \\(OUTER\\), 41 cycles",
      "Stopped at 0112: breakpoint 2 at 0112 \\(DEEPER\\), 34 cycles",
      "Stopped at 0107: returned by 010D \\(OUTER\\+3\\) RET, 34 cycles"},
     {},
     0,
     "calls"},
    {"CyclesRunThroughSetResetAndRestore",
     "the cycles run since power-on stay right through set CYC, reset and restore, and a file of "
     "the version before counts them from the restore",
     "s 10\nsave a.state\nset CYC 0\nregs\ns 1\nregs\nreset\nregs\ns 1\nregs\n"
     "restore a.state\nregs\nrestore v1.state\nregs\ns 1\nregs\nquit\n",
     {// EI, then INR B and JMP in turn: 4 + 5 * 5 + 4 * 10.
      "Stopped at 0002: step, 69 cycles", "PC=0002 .* CYC=0 IS=1 ID=0",
      "Cycles run since power-on: 69",
      // The JMP.
      "Stopped at 0001: step, 10 cycles", "Cycles run since power-on: 79", "Processor reset",
      "Cycles run since power-on: 79",
      // The EI.
      "Stopped at 0001: step, 4 cycles", "Cycles run since power-on: 83",
      "Restored the board from a.state", "Cycles run since power-on: 69",
      "Restored the board from v1.state",
      "Cycles run since power-on: 0 \\(counted from the restore\\)",
      // The pending RST 1.
      "Stopped at 0008: step, 11 cycles",
      "Cycles run since power-on: 11 \\(counted from the restore\\)"},
     {{"v1.state", test_support::Slurp(fs::path(MONITOR_FIXTURES) / "irq-v1.state")}},
     0,
     "irq"},
    {"WatchNamesTheInterruptsPush",
     "a watch on the stack names the interrupt's push as the writer, the same value too",
     "watch 23FE 2\nc\nc\nquit\n",
     {"Watch 1 on 23FE to 23FF, 2 bytes",
      // Pass 2278 pushes 0001: the count after it is 19, less a half-frame taken.
      "Stopped at 0008: watch 1, 23FE 00 -> 01, 23FF 00 -> 00, written by the interrupt's push of "
      "PC \\(RST 1\\), 17085 cycles",
      // Pass 4553 pushes 0001 again: 18 after it, two half-frames taken, less 17,085.
      "Stopped at 0010: watch 1, 23FE 01 -> 01, 23FF 00 -> 00, written by the interrupt's push of "
      "PC \\(RST 2\\), 17065 cycles"},
     {},
     0,
     "irq"},
    {"OldAndNewInAWatchsCondition",
     "old and new in a watch's condition are the byte before and after the pass; not elsewhere",
     "watch 23FE if new > old\nwatch 23FE if old == new && new == 1\nc\nc\ninfo b\n"
     "b 0001 if old\nrwatch 23FE if OLD == NEW\np new\nquit\n",
     {"Watch 1 on 23FE, 1 byte if new > old",
      "Stopped at 0008: watch 1, 23FE 00 -> 01, written by the interrupt's push of PC \\(RST "
      "1\\), 17085 cycles",
      // The second push writes the 01 already there.
      "Stopped at 0010: watch 2, 23FE 01 -> 01, written by the interrupt's push of PC \\(RST "
      "2\\), 17065 cycles",
      "1  watch on 23FE, 1 byte if new > old, met 1 time",
      "2  watch on 23FE, 1 byte if old == new && new == 1, met 1 time",
      "b: \"old\" is a watched byte's value, only in a watch's condition",
      "Read watch 3 on 23FE, 1 byte if OLD == NEW",
      "p: \"new\" is a watched byte's value, only in a watch's condition"},
     {},
     2,
     "irq"},
    {"ReadAndAccessWatches",
     "rwatch stops at a data read, not at a write; awatch at either",
     "awatch 23FE\nc\nc\ndel\nrwatch 23FE\nc\nquit\n",
     {"Access watch 1 on 23FE, 1 byte",
      "Stopped at 0008: watch 1, 23FE 00 -> 01, written by the interrupt's push of PC \\(RST "
      "1\\), 17085 cycles",
      // The handler's EI and RET.
      "Stopped at 0001: watch 1, 23FE read by 0009 RET, 14 cycles", "Read watch 2 on 23FE, 1 byte",
      // Past the second interrupt's push to its RET (pass 4555): 32 after it, two half-frames.
      "Stopped at 0001: watch 2, 23FE read by 0011 RET, 17065 cycles"},
     {},
     0,
     "irq"},
    {"History",
     "history shows the trace lines of the last passes, oldest first, as many as are kept",
     "s 3\nhistory 20\nstep 4554\nhistory 5\nquit\n",
     {"Stopped at 0001: step, 19 cycles", "\\(only 3 passes kept\\)",
      "PC=0000 OP=FB A=00 F=02 BC=0000 DE=0000 HL=0000 SP=2400 CYC=0 IS=1 ID=0",
      "PC=0001 OP=04 A=00 F=02 BC=0000 DE=0000 HL=0000 SP=2400 CYC=4 IS=1 ID=2",
      "PC=0002 OP=C3 A=00 F=02 BC=0100 DE=0000 HL=0000 SP=2400 CYC=9 IS=1 ID=0",
      "Stopped at 0001: step, 34160 cycles",
      "PC=0001 OP=D7 A=00 F=86 BC=E200 DE=0000 HL=0000 SP=2400 CYC=7 IS=2 ID=1",
      "PC=0010 OP=FB A=00 F=86 BC=E200 DE=0000 HL=0000 SP=23FE CYC=18 IS=0 ID=1",
      "PC=0011 OP=C9 A=00 F=86 BC=E200 DE=0000 HL=0000 SP=23FE CYC=22 IS=1 ID=2",
      "PC=0001 OP=04 A=00 F=86 BC=E200 DE=0000 HL=0000 SP=2400 CYC=32 IS=1 ID=0",
      "PC=0002 OP=C3 A=00 F=82 BC=E300 DE=0000 HL=0000 SP=2400 CYC=37 IS=1 ID=0"},
     {},
     0,
     "irq"},
    {"GoingBackBoundsAndCounts",
     "rs 0 names the passes kept as its bound; rc's landing on a stop counts it, and deletes a tb",
     "rs 0\nb 0002\nc\nc\nrs 00\nrc\ninfo b\ndel\ns 10\ntb 0001\nrc\ninfo b\nquit\n",
     {"rs: \"0\" is out of range: no passes are kept to go back to",
      "Stopped at 0002: breakpoint 1 at 0002, 15 cycles",
      // EI, INR B, JMP and INR B.
      "rs: \"00\" is out of range: from 1 to 4, the passes kept",
      "Went back 2 passes, 15 cycles, to breakpoint 1 at 0002", "1  break at 0002, met 3 times",
      "Temporary breakpoint 2 at 0001",
      // From before the 14th pass, a JMP, back over the INR B before it.
      "Went back 1 pass, 5 cycles, to temporary breakpoint 2 at 0001",
      "No breakpoints or watches."},
     {},
     2,
     "irq"},
    {"Profile",
     "profile counts the passes and cycles at each address, the busiest first",
     "profile on\ns 4557\nprofile show 2\nquit\n",
     {"Profiling: each pass is counted at its address",
      // 2,275 rounds of INR B (5) and JMP (10) in the 34,179 cycles.
      "4557 passes, 34179 cycles; the top 2:", " +0002.* +2275 passes +22750 cycles +66\\.56%",
      " +0001.* +2275 passes +11375 cycles +33\\.28%"},
     {},
     0,
     "irq"},
    // calls: 24 cycles to MAIN, then 95 a round of MAIN, OUTER, INNER and DEEPER. The first
    // count past 17,065 is at the end of round 180's CALL DEEPER (24 + 179 * 95 + 51 = 17,080),
    // where RST 1 pushes DEEPER under the three return addresses.
    {"ProfileByRoutine",
     "profile show routines sums each label's stretch, on its own and with the calls it makes, "
     "the interrupts taken in them apart",
     "profile on\ns 20000\nprofile show routines 7\nprofile show routines x\nquit\n",
     {"20000 passes, 237323 cycles in 9 routines; the top 7, their own and with their calls:",
      // With its calls MAIN is MAIN, OUTER, INNER and DEEPER: 4985 + 3 * 4984 passes, and
      // 67301 + 2 * 67284 + 34888 cycles, none of the 13 interrupts' 4 + 3 passes a time.
      "  MAIN +4985 passes +67301 cycles +28\\.36% +19937 passes +236757 cycles +99\\.76%",
      "  OUTER +4984 passes +67284 cycles +28\\.35% +14952 passes +169456 cycles +71\\.40%",
      "  INNER +4984 passes +67284 cycles +28\\.35% +9968 passes +102172 cycles +43\\.05%",
      // The RST's 11 cycles its own; with its handler's JMP, PUSH, POP, EI and RET 56.
      "  interrupt RST 1 +7 passes +77 cycles +0\\.03% +42 passes +392 cycles +0\\.17%",
      "profile: \"x\" is not a count \\(decimal, from 1\\)"},
     {},
     2,
     "calls"},
    {"FinishAndBacktrace",
     "finish out of a nested call and out of an interrupt handler; bt with the interrupted PC",
     "b OUTER\nc\nfinish\ndel\nb HANDLER\nc\nbt\nfinish\nbt\nfinish\nquit\n",
     {"Breakpoint 1 at 010A \\(OUTER\\)",
      "Stopped at 010A: breakpoint 1 at 010A \\(OUTER\\), 41 cycles",
      // Through INNER and DEEPER, whose returns leave SP no higher than it was.
      "Stopped at 0107: returned by 010D \\(OUTER\\+3\\) RET, 68 cycles",
      // 17,080, the RST's 11 and the JMP's 10, less the 109 before.
      "Stopped at 0114: breakpoint 2 at 0114 \\(HANDLER\\), 16992 cycles",
      "22F8: 0112 \\(DEEPER\\), interrupted there by RST 1",
      "22FA: 0111 \\(INNER\\+3\\), after 010E CALL DEEPER",
      "22FC: 010D \\(OUTER\\+3\\), after 010A CALL INNER",
      "22FE: 0107 \\(MAIN\\+3\\), after 0104 CALL OUTER",
      "Stopped at 0112: returned by 0117 \\(HANDLER\\+3\\) RET, 35 cycles",
      "22FA: 0111 \\(INNER\\+3\\), after 010E CALL DEEPER",
      "22FC: 010D \\(OUTER\\+3\\), after 010A CALL INNER",
      "22FE: 0107 \\(MAIN\\+3\\), after 0104 CALL OUTER",
      "Stopped at 0111: returned by 0113 \\(DEEPER\\+1\\) RET, 14 cycles"},
     {},
     0,
     "calls"},
    // bugs: the README's hunt. RST 2 counts FRAMES; the loop adds a point a frame, goes round
    // with HL still pushed every 64th frame, and clears 17 bytes of a 16-byte trail every 16th.
    {"TwoPlantedBugs",
     "the README's session: a stack leak found by a condition, a bad write by a watch and rc",
     "speed max\nb MAIN if SP != 2400\nc\nregs\nhistory 4\nx SCORE 2\n"
     "watch SCORE if [SCORE] == 0\nrc\nbt\nregs\nquit\n",
     {// 64 frames, 128 half-frames, and the 201 cycles of the 65th so far.
      "Stopped at 0104: breakpoint 1 at 0104 \\(MAIN\\), 2184649 cycles",
      "PC=0104 OP=CD .* SP=23FE .*", "PC=0111 OP=CA A=00 F=46 .* SP=23FE .*", "2010  10 40 .*",
      // Frame 48's pass round the loop: 16 points, then its clearing.
      "Went back \\d+ passes, \\d+ cycles, to watch 2, 2010 \\(SCORE\\) 10 -> 00, written by 012E "
      "MVI M,00H",
      "23FC: 0119 \\(MAIN\\+15\\), after 0116 CZ CLEARTRAIL",
      "PC=0130 OP=23 A=00 F=02 BC=0100 DE=0000 HL=2010 .*",
      "FRAME_HALF=60  frames run=48  pending opcode=D7"},
     {},
     0,
     "bugs"},
};

void PrintTo(const SessionCase& c, std::ostream* os) { *os << c.label; }

class OnASet : public testing::TestWithParam<SessionCase> {};

TEST_P(OnASet, PrintsItsLines) {
  const SessionCase& c = GetParam();
  SCOPED_TRACE(c.label);
  ScratchFolder folder;
  Furnish(folder.path(), {c.set});
  for (const auto& [name, bytes] : c.files) {
    std::ofstream(folder.path() / name, std::ios::binary) << bytes;
  }
  const Ended ended = RunCommands(folder.path(), c.commands, c.set);
  EXPECT_EQ(ended.status, c.status) << ended.out;
  ExpectLines(ended.out, c.lines);
}

INSTANTIATE_TEST_SUITE_P(MonitorSessions, OnASet, testing::ValuesIn(kSessions),
                         [](const auto& info) { return std::string(info.param.name); });

// A word that is a label and a hex number too is the number, and the first time it is read the
// monitor says so, whichever command reads it (an address, a condition, p); once a word, so
// that a condition worked out at every pass does not say it again and again.
TEST(MonitorSession, SaysOnceWhenALabelIsReadAsANumber) {
  ScratchFolder folder;
  Furnish(folder.path(), {"hornets"});
  std::ofstream(folder.path() / "both.sym") << "EF9 0312\nADD 0400\n";
  const Ended ended =
      RunCommands(folder.path(),
                  "labels both.sym\nb EF9+3\np ef9\np .EF9\nwatch 2400 if ADD == .ADD\n"
                  "p ADD\nb 1234 if EF9 > ADD\nquit\n");
  EXPECT_EQ(ended.status, 0) << ended.out;
  ExpectLines(ended.out, {"Read 2 labels from both.sym",
                          "EF9 is read as the number 0EF9; the label is .EF9 \\(0312\\)",
                          "Breakpoint 1 at 0EFC.*", "= 0EF9 \\(3833\\).*", "= 0312 \\(786\\).*",
                          "ADD is read as the number 0ADD; the label is .ADD \\(0400\\)",
                          "Watch 2 on 2400.* if ADD == .ADD", "= 0ADD \\(2781\\).*",
                          "Breakpoint 3 at 1234.* if EF9 > ADD"});
  for (const char* note : {"EF9 is read", "ef9 is read", "ADD is read"}) {
    size_t count = 0;
    for (size_t at = ended.out.find(note); at != std::string::npos;
         at = ended.out.find(note, at + 1)) {
      ++count;
    }
    EXPECT_EQ(count, std::string(note) == "ef9 is read" ? 0u : 1u) << note << "\n" << ended.out;
  }
}

// A small file system of its own, mounted at `path` and filled to the last block, with the one
// file `kept` in it: where a save runs out of room. Mounting needs root (as in CI); when it is
// refused, `refusal` says why.
class FullDisk {
 public:
  FullDisk(const fs::path& path, const std::string& kept) : path_(path) {
    fs::create_directory(path);
    if (mount("tmpfs", path.c_str(), "tmpfs", 0, "size=128k") != 0) {
      refusal = std::strerror(errno);
      return;
    }
    mounted_ = true;
    std::ofstream(path / "old.state", std::ios::binary) << kept;
    std::ofstream filler(path / "filler", std::ios::binary);
    const std::string block(4096, 'f');
    while (filler.write(block.data(), block.size())) {
    }
  }
  ~FullDisk() {
    if (mounted_) umount2(path_.c_str(), MNT_DETACH);
  }
  bool Mounted() const { return mounted_; }
  std::string refusal;

 private:
  fs::path path_;
  bool mounted_ = false;
};

// A trace on a disk that fills up: the run stops at the write that fails, the stop line says
// how many whole lines the file holds, and the file holds those and nothing cut short.
TEST(MonitorSessions, TraceStopsOnAFullDisk) {
  ScratchFolder folder;
  Furnish(folder.path(), {"hornets"});
  const fs::path disk = folder.path() / "small";
  fs::create_directory(disk);
  if (mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=64k") != 0) {
    GTEST_SKIP() << "mounting a small tmpfs was refused (" << std::strerror(errno) << ")";
  }
  const Ended ended = RunCommands(folder.path(), "trace small/t.txt\ns 100000\ntrace off\nquit\n");
  const std::string trace = test_support::Slurp(disk / "t.txt");
  umount2(disk.c_str(), MNT_DETACH);
  EXPECT_EQ(ended.status, 2);
  const size_t lines = std::count(trace.begin(), trace.end(), '\n');
  EXPECT_GT(lines, 100u);
  EXPECT_LT(lines, 100000u);
  ASSERT_FALSE(trace.empty());
  EXPECT_EQ(trace.back(), '\n');
  ExpectLines(ended.out, {"Stopped at [0-9A-F]{4}: trace stopped: No space left on device after " +
                          std::to_string(lines) + " lines, \\d+ cycles"});
  // The trace had ended with the run, so trace off has nothing to say.
  EXPECT_EQ(ended.out.find("Trace off"), std::string::npos) << ended.out;
}

// Every error is one line that names what was wrong, and the board is left as it was: the
// states saved before and after all of them are the same bytes. A failed save or shot leaves no
// file behind, and the file it would have replaced as it was.
TEST(MonitorSessions, ErrorsChangeNothing) {
  ScratchFolder folder;
  Furnish(folder.path(), {"hornets"});
  const fs::path& at = folder.path();
  ASSERT_EQ(RunCommands(at, "save good.state\n").status, 0);
  const std::string good = test_support::Slurp(at / "good.state");
  ASSERT_GT(good.size(), 65536u);
  std::ofstream(at / "notstate.bin") << "not a saved state\n";
  std::ofstream(at / "empty.state");
  std::ofstream(at / "cut.state", std::ios::binary) << good.substr(0, good.size() / 2);
  std::string version = good, corrupt = good;
  version[8] = 3;
  corrupt[1000] = char(corrupt[1000] ^ 0x40);
  std::ofstream(at / "version.state", std::ios::binary) << version;
  std::ofstream(at / "corrupt.state", std::ios::binary) << corrupt;
  std::ofstream(at / "big.bin", std::ios::binary) << std::string(32, 'x');
  std::ofstream(at / "bad.sym") << "GOOD 1234\nBAD\n";
  std::ofstream(at / "badmark.sym") << "GOOD 1234 label\n";
  std::ofstream(at / "nul.sym", std::ios::binary) << std::string("BAD\0NAME 1234\n", 14);
  std::ofstream(at / "loop.cmds") << "source loop.cmds\n";
  fs::create_directory(at / "folder");
  ASSERT_EQ(mkfifo((at / "fifo").c_str(), 0600), 0);
  fs::create_symlink("nosuch/s.state", at / "nowhere.state");
  fs::create_symlink("nowhere.state", at / "nowhere.bmp");
  // A gigabyte that takes no room: a load or restore that read it all would take seconds and
  // gigabytes of memory.
  std::ofstream(at / "sparse.bin");
  fs::resize_file(at / "sparse.bin", 1u << 30);
  std::ofstream(at / "long.state", std::ios::binary) << good;
  fs::resize_file(at / "long.state", 1u << 30);
  FullDisk full(at / "full", good);

  struct Row {
    const char* command;
    std::string line;
    bool on_full_disk = false;
  };
  const Row kErrors[] = {
      {"frobnicate", "Unknown command \"frobnicate\"; \"help\" lists the commands"},
      {"re", "re: ambiguous, could be regs, restore or reset"},
      {"step x", "step: \"x\" is not a count \\(decimal, from 1\\)"},
      {"step 0", "step: \"0\" is out of range: from 1 to 4294967295"},
      {"s 99999999999999", "s: \"99999999999999\" is out of range: from 1 to 4294967295"},
      {"s 1 2", "s: expected step \\[N\\]   \\(also s\\)"},
      {"frame -1", "frame: \"-1\" is not a count \\(decimal, from 1\\)"},
      {"until", "until: expected until ADDR"},
      {"until NOSUCH", "until: unknown label \"NOSUCH\""},
      {"b", "b: expected b ADDR \\| in PORT \\| out PORT \\| int \\[1\\|2\\]  \\[if EXPR\\]"},
      {"b 10000", "b: \"10000\" is out of range for an address"},
      {"b FFFF+1", "b: \"FFFF\\+1\" is out of range for an address"},
      {"b .ADD", "b: unknown label \"ADD\""},
      {"b PLAYLOOP+G", "b: unknown label \"G\""},
      {"b in 100", "b: \"100\" is out of range for a port"},
      {"b out xyz", "b: unknown label \"xyz\""},
      {"b int 3", "b: \"3\" is not 1 or 2"},
      {"watch 2000 0", "watch: \"0\" is out of range: from 1 to 65536"},
      {"watch FFFF 2", "watch: 2 bytes at FFFF run past FFFF"},
      {"del 99", "del: there is no breakpoint or watch 99"},
      {"info x", "info: expected info b"},
      {"set Q 1", "set: \"Q\" is not a register: .*"},
      {"set A 100", "set: \"100\" is out of range for a byte"},
      {"set A #256", "set: \"#256\" is out of range for a byte"},
      {"set PC G", "set: unknown label \"G\""},
      {"set IS 3", "set: \"3\" is out of range for IS \\(0, 1 or 2\\)"},
      {"set IS 2", "set: no interrupt has been accepted yet, so no RST is there to be pending"},
      {"p", "p: expected print EXPR   \\(also p\\)"},
      {"p 1/0", "p: division by zero"},
      {"print LIVES+NOSUCH", "print: unknown label \"NOSUCH\""},
      {"p (LIVES + 1", "p: unbalanced bracket: \"\\(\" is never closed"},
      {"p w[LIVES]]", "p: unbalanced bracket: \"\\]\" has no \"\\[\""},
      {"dis 0 x", "dis: \"x\" is not a count \\(decimal, from 1\\)"},
      {"x", "x: expected x ADDR \\[LEN\\]"},
      {"x 0x100000000", "x: \"0x100000000\" is out of range for 32 bits"},
      {"x FFF8 16", "x: 16 bytes at FFF8 run past FFFF"},
      {"poke 2000", "poke: expected poke ADDR BYTE..."},
      {"poke 2000 1 2 100", "poke: \"100\" is out of range for a byte"},
      {"poke FFFF 1 2", "poke: 2 bytes at FFFF run past FFFF"},
      {"load missing.bin 4000", "load: cannot read \"missing.bin\": No such file or directory"},
      {"load big.bin FFF0", "load: 32 bytes at FFF0 run past FFFF"},
      {"load sparse.bin 0", "load: 1073741824 bytes at 0000 run past FFFF"},
      {"load folder 4000", "load: cannot read \"folder\": Is a directory"},
      {"load /dev/zero 4000", "load: cannot read \"/dev/zero\": Not a regular file"},
      {"load fifo 4000", "load: cannot read \"fifo\": Not a regular file"},
      {"labels missing.sym", "labels: cannot read \"missing.sym\": No such file or directory"},
      {"labels bad.sym", "labels: \"bad.sym\" line 2: expected NAME HEX or NAME HEX equ"},
      {"labels badmark.sym", "labels: \"badmark.sym\" line 1: expected NAME HEX or NAME HEX equ"},
      {"labels nul.sym", "labels: \"nul.sym\" line 1: \"BAD\\\\x00NAME\" is not a name"},
      {"labels folder", "labels: cannot read \"folder\": Is a directory"},
      {"labels /dev/zero", "labels: cannot read \"/dev/zero\": Not a regular file"},
      {"b GOOD", "b: unknown label \"GOOD\""},
      {"trace /nonexistent/t.txt",
       "trace: cannot write \"/nonexistent/t.txt\": No such file or directory"},
      {"shot /nonexistent/s.bmp", "shot: cannot write \"/nonexistent/s.bmp\": .+"},
      {"shot /dev/full", "shot: cannot write \"/dev/full\": No space left on device"},
      {"shot full/new.bmp", "shot: cannot write \"full/new.bmp\": No space left on device", true},
      {"shot full/old.state", "shot: cannot write \"full/old.state\": No space left on device",
       true},
      {"save /nonexistent/s.state",
       "save: cannot write \"/nonexistent/s.state\": No such file or directory"},
      {"save folder", "save: cannot write \"folder\": Is a directory"},
      // A link's end in a folder that does not exist: the link stays, no folder is made.
      {"save nowhere.state", "save: cannot write \"nowhere.state\": No such file or directory"},
      {"shot nowhere.bmp", "shot: cannot write \"nowhere.bmp\": No such file or directory"},
      {"save /dev/full", "save: cannot write \"/dev/full\": No space left on device"},
      {"save full/new.state", "save: cannot write \"full/new.state\": No space left on device",
       true},
      {"save full/old.state", "save: cannot write \"full/old.state\": No space left on device",
       true},
      {"restore missing.state",
       "restore: cannot read \"missing.state\": No such file or directory"},
      {"restore notstate.bin", "restore: \"notstate.bin\" is not a saved state of this board"},
      {"restore empty.state", "restore: \"empty.state\" is empty"},
      {"restore cut.state", "restore: \"cut.state\" is cut short"},
      {"restore version.state",
       "restore: \"version.state\" is of version 3; this monitor reads versions 1 to 2"},
      {"restore corrupt.state", "restore: \"corrupt.state\" fails its checksum"},
      {"restore sparse.bin", "restore: \"sparse.bin\" is not a saved state of this board"},
      {"restore long.state", "restore: \"long.state\" has " +
                                 std::to_string((1u << 30) - good.size()) + " bytes past its end"},
      {"restore folder", "restore: cannot read \"folder\": Is a directory"},
      {"restore /dev/zero", "restore: cannot read \"/dev/zero\": Not a regular file"},
      {"restore fifo", "restore: cannot read \"fifo\": Not a regular file"},
      {"source missing.cmds", "source: cannot read \"missing.cmds\": No such file or directory"},
      {"source folder", "source: cannot read \"folder\": Is a directory"},
      {"source loop.cmds", "source: sources nested 16 deep; not reading \"loop.cmds\""},
      {"echo loud", "echo: expected on or off"},
      {"key esc down",
       "key: \"esc\" is not a key: 3 1 2 space left right pageup \\[ \\] \\\\ c f r"},
      {"key space sideways", "key: expected down or up"},
      {"help nosuch", "help: no command \"nosuch\""},
      {"help re", "help: \"re\" is ambiguous, could be regs, restore or reset"},
      {"speed 1", "speed: \"1\" is out of range: from 2 to 1000"},
      {"speed 1001", "speed: \"1001\" is out of range: from 2 to 1000"},
      {"speed fast", "speed: expected real, max or a whole multiple of real time from 2 to 1000"},
      {"b 1234 if", "b: expected a condition after \"if\""},
      {"b 1234 if SP != NOSUCH", "b: unknown label \"NOSUCH\""},
      {"b in 1 if (A", "b: unbalanced bracket: \"\\(\" is never closed"},
      {"watch 2000 1 if", "watch: expected a condition after \"if\""},
      {"rwatch FFFF 2", "rwatch: 2 bytes at FFFF run past FFFF"},
      {"awatch 2000 0", "awatch: \"0\" is out of range: from 1 to 65536"},
      {"do 99 p A", "do: there is no breakpoint or watch 99"},
      {"do x", "do: \"x\" is not a count \\(decimal, from 1\\)"},
      {"finish 1", "finish: expected finish"},
      {"history 0", "history: \"0\" is out of range: from 1 to 10000"},
      {"history 10001", "history: \"10001\" is out of range: from 1 to 10000"},
      {"profile sideways", "profile: expected profile on, profile off or profile show \\[N\\]"},
      {"rs 0", "rs: \"0\" is out of range: no passes are kept to go back to"},
      {"rs", "rs: no passes are kept to go back to"},
      {"rc", "rc: no passes are kept to go back to"},
  };
  if (!full.Mounted()) {
    std::printf("Skipping the rows on a full disk: mounting a small tmpfs was refused (%s)\n",
                full.refusal.c_str());
  }
  std::string commands = "save before.state\n";
  std::vector<std::string> lines;
  for (const Row& e : kErrors) {
    if (e.on_full_disk && !full.Mounted()) continue;
    commands += std::string(e.command) + "\n";
    lines.push_back(e.line);
  }
  commands += "save after.state\nquit\n";
  const Ended ended = RunCommands(at, commands);
  EXPECT_EQ(ended.status, 2);  // a script with a failure in it
  ExpectLines(ended.out, lines);
  // One line each, and nothing else between the two saves.
  const size_t from = ended.out.find("Saved the board to before.state\n");
  const size_t to = ended.out.find("Saved the board to after.state\n");
  ASSERT_NE(from, std::string::npos);
  ASSERT_NE(to, std::string::npos);
  const std::string between = ended.out.substr(from, to - from);
  EXPECT_EQ(std::count(between.begin(), between.end(), '\n'), lines.size() + 1) << between;
  EXPECT_EQ(test_support::Slurp(at / "before.state"), good);
  EXPECT_EQ(test_support::Slurp(at / "after.state"), good);
  EXPECT_TRUE(fs::is_symlink(at / "nowhere.state"));
  EXPECT_TRUE(fs::is_symlink(at / "nowhere.bmp"));
  EXPECT_FALSE(fs::exists(fs::symlink_status(at / "nosuch")));
  // The failed writes left nothing of their own, and the device is still the device.
  struct stat device {};
  ASSERT_EQ(stat("/dev/full", &device), 0);
  EXPECT_TRUE(S_ISCHR(device.st_mode));
  if (full.Mounted()) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(at / "full")) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"filler", "old.state"}));
    EXPECT_EQ(test_support::Slurp(at / "full/old.state"), good);
  }
}

// save and shot put the whole file in place: a new one, one that was there (keeping its mode),
// the file a symbolic link names (the link stays a link), made where it does not exist yet, also
// at the end of a chain of links, each relative to its own folder, and a named pipe, written in
// place, whose reader gets exactly the bytes a plain file gets. Nothing else is left behind.
TEST(MonitorSessions, SaveAndShotWriteWholeFiles) {
  ScratchFolder folder;
  Furnish(folder.path(), {"hornets"});
  const fs::path& at = folder.path();
  std::string commands = "frame 30\nsave ref.state\nshot ref.bmp\n";
  std::vector<std::thread> readers;
  std::map<std::string, std::string> piped;
  for (const std::string kind : {"state", "bmp"}) {
    std::ofstream(at / ("old." + kind)) << "old";
    fs::permissions(at / ("old." + kind), fs::perms(0640));
    std::ofstream(at / ("linked." + kind)) << "old";
    fs::create_symlink("linked." + kind, at / ("link." + kind));
    fs::create_symlink("target." + kind, at / ("dangling." + kind));
    fs::create_directories(at / "sub");
    fs::create_symlink("../made." + kind, at / "sub" / ("made." + kind));
    fs::create_symlink("sub/made." + kind, at / ("chain." + kind));
    ASSERT_EQ(mkfifo((at / ("fifo." + kind)).c_str(), 0600), 0);
    std::string& reader_got = piped[kind];
    readers.emplace_back(
        [&at, &reader_got, kind] { reader_got = test_support::Slurp(at / ("fifo." + kind)); });
    const std::string verb = kind == "state" ? "save " : "shot ";
    for (const char* target : {"new.", "old.", "link.", "dangling.", "chain.", "fifo."}) {
      commands += verb + target + kind + "\n";
    }
  }
  const Ended ended = RunCommands(at, commands + "quit\n");
  for (std::thread& reader : readers) reader.join();
  EXPECT_EQ(ended.status, 0) << ended.out;
  for (const std::string kind : {"state", "bmp"}) {
    SCOPED_TRACE(kind);
    const std::string ref = test_support::Slurp(at / ("ref." + kind));
    ASSERT_GT(ref.size(), 50000u);
    EXPECT_EQ(test_support::Slurp(at / ("new." + kind)), ref);
    EXPECT_EQ(test_support::Slurp(at / ("old." + kind)), ref);
    EXPECT_EQ(fs::status(at / ("old." + kind)).permissions(), fs::perms(0640));
    for (const std::string link : {"link.", "dangling.", "chain.", "sub/made."}) {
      EXPECT_TRUE(fs::is_symlink(at / (link + kind))) << link;
    }
    EXPECT_EQ(test_support::Slurp(at / ("linked." + kind)), ref);
    EXPECT_EQ(test_support::Slurp(at / ("target." + kind)), ref);
    EXPECT_EQ(test_support::Slurp(at / ("made." + kind)), ref);
    EXPECT_EQ(piped[kind], ref);
    EXPECT_EQ(fs::status(at / ("fifo." + kind)).type(), fs::file_type::fifo);
  }
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(at)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names,
            (std::vector<std::string>{
                "chain.bmp",    "chain.state", "commands",   "dangling.bmp", "dangling.state",
                "fifo.bmp",     "fifo.state",  "link.bmp",   "link.state",   "linked.bmp",
                "linked.state", "made.bmp",    "made.state", "new.bmp",      "new.state",
                "old.bmp",      "old.state",   "ref.bmp",    "ref.state",    "roms",
                "samp",         "sub",         "target.bmp", "target.state"}));
}

// Samples that are named pipes play nothing and hold nothing up: the coin's sound is refused
// as no regular file, and the frames after it run on to their stop.
TEST(MonitorSessions, SamplesThatAreNoFilesAreRefused) {
  ScratchFolder folder;
  Furnish(folder.path(), {"hornets"});
  for (int sample = 0; sample <= 9; ++sample) {
    const fs::path wav = folder.path() / "samp" / (std::to_string(sample) + ".wav");
    fs::remove(wav);
    ASSERT_EQ(mkfifo(wav.c_str(), 0600), 0);
  }
  std::ofstream(folder.path() / "commands")
      << "watch MODE if [MODE]\nc\ndel\nkey 3 down\nframe 5\nkey 3 up\nframe 5\nquit\n";
  Program monitor({MONITOR, "hornets"}, folder.path(), kHeadless, folder.path() / "commands");
  EXPECT_EQ(monitor.Wait(60s), 0) << monitor.Out();
  ExpectLines(monitor.Out(), {"Key 3 down", "Stopped at [0-9A-F]{4}: frame \\d+ drawn, .*",
                              "Key 3 up", "Stopped at [0-9A-F]{4}: frame \\d+ drawn, .*"});
  EXPECT_NE(monitor.Err().find("Couldn't load sound samp/8.wav: Not a regular file\n"),
            std::string::npos)
      << monitor.Err();
}

// A symbol file beside the set's images that cannot be read is reported at the start as `labels`
// reports one, and the monitor starts without labels; none of these may end it.
TEST(MonitorSessions, ASymbolFileThatCannotBeReadIsReported) {
  const struct {
    const char* label;
    std::function<void(const fs::path& folder, const fs::path& sym)> make;
    const char* reason;
    bool as_an_ordinary_user = false;
  } kSymbolFiles[] = {
      {"a link to itself",
       [](const fs::path&, const fs::path& sym) { fs::create_symlink(sym.filename(), sym); },
       "Too many levels of symbolic links"},
      {"a link that leads nowhere",
       [](const fs::path&, const fs::path& sym) { fs::create_symlink("nosuch.sym", sym); },
       "No such file or directory"},
      {"a folder", [](const fs::path&, const fs::path& sym) { fs::create_directory(sym); },
       "Is a directory"},
      {"a link into a folder the user may not enter",
       [](const fs::path& folder, const fs::path& sym) {
         fs::create_directory(folder / "locked");
         std::ofstream(folder / "locked/hornets.sym") << "PLAYLOOP 1234\n";
         fs::permissions(folder / "locked", fs::perms::none);
         fs::create_symlink("../../locked/hornets.sym", sym);
       },
       "Permission denied", true},
  };
  for (const auto& row : kSymbolFiles) {
    SCOPED_TRACE(row.label);
    ScratchFolder folder;
    Furnish(folder.path(), {"hornets"});
    std::vector<std::string> command = {MONITOR, "hornets"};
    if (row.as_an_ordinary_user) {
      std::string why;
      command = MonitorAsAnOrdinaryUser(folder.path(), &why);
      if (command.empty()) {
        std::printf("Skipping \"%s\": %s\n", row.label, why.c_str());
        continue;
      }
    }
    const fs::path sym = folder.path() / "roms/hornets/hornets.sym";
    fs::remove(sym);
    row.make(folder.path(), sym);
    std::ofstream(folder.path() / "commands") << "p PLAYLOOP\nquit\n";
    Program monitor(command, folder.path(), kHeadless, folder.path() / "commands");
    EXPECT_EQ(monitor.Wait(60s), 2) << monitor.Out() << monitor.Err();
    ExpectLines(monitor.Out(),
                {"labels: cannot read \"roms/hornets/hornets\\.sym\": " + std::string(row.reason),
                 "Stopped before the first instruction; .*", "p: unknown label \"PLAYLOOP\""});
    EXPECT_EQ(monitor.Err(), "");
    std::error_code ignored;  // a folder the test's own user may remove again
    fs::permissions(folder.path() / "locked", fs::perms::owner_all, ignored);
  }
}

// save and shot refuse exactly what opening the file for writing would refuse the user, and
// leave it as it was: a read-only file, also through a link, and a new file in a folder that
// takes none. A file the user may write in such a folder is written in place. The superuser,
// refused nothing, replaces a read-only file, which keeps its mode.
TEST(MonitorSessions, SaveAndShotRefuseWhatTheUserMayNotWrite) {
  ScratchFolder folder;
  Furnish(folder.path(), {"hornets"});
  const fs::path& at = folder.path();
  std::string why;
  const std::vector<std::string> command = MonitorAsAnOrdinaryUser(at, &why);
  const struct {
    const char* command;
    const char* file;  // what it writes to, in the end
    bool written;
    const char* line = nullptr;
  } kWrites[] = {
      {"save ro.state", "ro.state", false, "save: cannot write \"ro.state\": Permission denied"},
      {"shot ro.bmp", "ro.bmp", false, "shot: cannot write \"ro.bmp\": Permission denied"},
      {"save to-ro.state", "ro.state", false,
       "save: cannot write \"to-ro.state\": Permission denied"},
      {"save locked/new.state", "locked/new.state", false,
       "save: cannot write \"locked/new.state\": Permission denied"},
      {"save locked/open.state", "locked/open.state", true},
      {"shot locked/open.bmp", "locked/open.bmp", true},
  };
  if (command.empty()) {
    std::printf("Skipping the refusals to an ordinary user: %s\n", why.c_str());
  } else {
    fs::create_directory(at / "locked");
    for (const char* file : {"ro.state", "ro.bmp", "locked/open.state", "locked/open.bmp"}) {
      std::ofstream(at / file) << "old";
    }
    fs::permissions(at / "ro.state", fs::perms(0444));
    fs::permissions(at / "ro.bmp", fs::perms(0444));
    fs::permissions(at / "locked/open.state", fs::perms(0666));
    fs::permissions(at / "locked/open.bmp", fs::perms(0666));
    fs::permissions(at / "locked", fs::perms(0555));
    fs::create_symlink("ro.state", at / "to-ro.state");
    std::string commands = "save ref.state\nshot ref.bmp\n";
    std::vector<std::string> lines;
    for (const auto& write : kWrites) {
      commands += std::string(write.command) + "\n";
      lines.push_back(write.line ? write.line
                                 : std::string("Saved the (board|screen) to ") + write.file);
    }
    std::ofstream(at / "commands") << commands << "quit\n";
    Program monitor(command, at, kHeadless, at / "commands");
    EXPECT_EQ(monitor.Wait(60s), 2) << monitor.Out() << monitor.Err();
    ExpectLines(monitor.Out(), lines);
    const std::string ref_state = test_support::Slurp(at / "ref.state");
    const std::string ref_bmp = test_support::Slurp(at / "ref.bmp");
    ASSERT_GT(ref_state.size(), 50000u);
    for (const auto& write : kWrites) {
      SCOPED_TRACE(write.command);
      const std::string ref = fs::path(write.file).extension() == ".bmp" ? ref_bmp : ref_state;
      if (write.written) {
        EXPECT_EQ(test_support::Slurp(at / write.file), ref);
      } else if (fs::exists(at / write.file)) {
        EXPECT_EQ(test_support::Slurp(at / write.file), "old");
      }
    }
    EXPECT_TRUE(fs::is_symlink(at / "to-ro.state"));
    EXPECT_FALSE(fs::exists(at / "locked/new.state"));
    fs::permissions(at / "locked", fs::perms(0755));  // for the test's own user to remove
  }

  if (geteuid() != 0) {
    std::printf("Skipping the superuser's replacing of a read-only file: not run as root\n");
    return;
  }
  std::ofstream(at / "root-ro.state") << "old";
  fs::permissions(at / "root-ro.state", fs::perms(0444));
  ASSERT_EQ(RunCommands(at, "save root-ro.state\nsave root-ref.state\nquit\n").status, 0);
  EXPECT_EQ(test_support::Slurp(at / "root-ro.state"), test_support::Slurp(at / "root-ref.state"));
  EXPECT_EQ(fs::status(at / "root-ro.state").permissions(), fs::perms(0444));
}

// A pseudo-terminal, to the monitor a user's terminal: the test types into it, and keeps what
// the terminal shows (the echo of what was typed, and whatever the monitor writes to it).
class Terminal {
 public:
  Terminal() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) {
      ADD_FAILURE() << "no pseudo-terminal: " << std::strerror(errno);
      return;
    }
    path_ = ptsname(master_);
    // Read as it comes, so that the terminal never fills up.
    reader_ = std::thread([this] {
      char buffer[4096];
      pollfd shown = {master_, POLLIN, 0};
      while (!stop_) {
        if (poll(&shown, 1, 20) <= 0) continue;
        const ssize_t n = read(master_, buffer, sizeof buffer);
        if (n <= 0) break;
        const std::lock_guard<std::mutex> lock(mutex_);
        screen_.append(buffer, size_t(n));
      }
    });
  }
  ~Terminal() {
    stop_ = true;
    if (reader_.joinable()) reader_.join();
    close(master_);
  }
  const fs::path& path() const { return path_; }
  void Type(const std::string& text) {
    ASSERT_EQ(write(master_, text.data(), text.size()), ssize_t(text.size()));
  }
  std::string Screen() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return screen_;
  }
  // Waits until the terminal has shown `text` since position `from`; the position past it.
  std::optional<size_t> WaitFor(const std::string& text, size_t from = 0) const {
    std::optional<size_t> found;
    test_support::WaitUntil(
        [&] {
          const size_t at = Screen().find(text, from);
          if (at != std::string::npos) found = at + text.size();
          return found.has_value();
        },
        20s);
    return found;
  }

 private:
  int master_ = -1;
  fs::path path_;
  std::atomic<bool> stop_ = false;
  mutable std::mutex mutex_;
  std::string screen_;
  std::thread reader_;
};

// The monitor on `terminal` as a user starts it there: the terminal is its standard input,
// output and error, and its controlling terminal. Its exit status, or nothing after 30 s.
std::optional<int> RunOnTerminal(const fs::path& folder, const Terminal& terminal,
                                 const std::function<void()>& typing) {
  std::vector<std::string> variables(kHeadless);
  for (char** variable = environ; *variable; ++variable) variables.push_back(*variable);
  std::vector<char*> envp;
  for (std::string& variable : variables) envp.push_back(variable.data());
  envp.push_back(nullptr);
  std::string program = MONITOR, set = "hornets";
  char* argv[] = {program.data(), set.data(), nullptr};
  const std::string tty = terminal.path().string();
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    setsid();
    const int fd = open(tty.c_str(), O_RDWR);
    if (fd < 0 || dup2(fd, 0) < 0 || dup2(fd, 1) < 0 || dup2(fd, 2) < 0 ||
        chdir(folder.c_str()) != 0) {
      _exit(127);
    }
    execve(argv[0], argv, envp.data());
    _exit(127);
  }
  typing();
  int status = 0;
  const bool ended =
      test_support::WaitUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; }, 30s);
  if (!ended) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return std::nullopt;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}

// Tab at a terminal completes a command's name, a label, also inside an expression, and a
// file name where the command takes a file, through a folder.
TEST(MonitorSessions, TabCompletes) {
  ScratchFolder folder;
  Furnish(folder.path(), {"hornets"});
  fs::create_directory(folder.path() / "states");
  ASSERT_EQ(RunCommands(folder.path(), "save states/good-one.state\n").status, 0);
  std::ofstream(folder.path() / "unique.sym") << "UNIQUELABEL 4321\n";
  // A name that cannot be looked at is passed over; one that leads nowhere yet is offered.
  std::ofstream(folder.path() / "zz-cmds") << "p #77\n";
  fs::create_symlink("zz-loop", folder.path() / "zz-loop");
  fs::create_symlink("made.state", folder.path() / "dangling.state");
  Terminal terminal;
  const std::optional<int> status = RunOnTerminal(folder.path(), terminal, [&] {
    std::optional<size_t> at = terminal.WaitFor("(cabinet) ");
    ASSERT_TRUE(at) << terminal.Screen();
    const struct {
      const char* typed;
      const char* shown;
    } kTabs[] = {
        {"lab\tuni\t\n", "Read 1 label from unique.sym"},
        {"wat\tUNIQ\t\n", "Watch 1 on 4321 (UNIQUELABEL), 1 byte"},
        {"p 1+[uniq\t]\n", "= 0001 (1)"},
        {"restore stat\tgo\t\n", "Restored the board from states/good-one.state"},
        {"hel\tfra\t\n", "run until just after the Nth next picture is drawn (1)"},
        {"source zz\t\n", "= 004D (77)"},
        {"save dang\t\n", "Saved the board to dangling.state"},
    };
    for (const auto& tab : kTabs) {
      SCOPED_TRACE(tab.typed);
      terminal.Type(tab.typed);
      at = terminal.WaitFor(tab.shown, *at);
      ASSERT_TRUE(at) << terminal.Screen();
    }
    terminal.Type("q\n");
  });
  EXPECT_EQ(status, 0) << terminal.Screen();
}

// A scripted session ends with status 0 only when every command in it succeeded; after a failed
// one it goes on, and ends with 2. At a terminal the status is 0 whatever failed.
TEST(MonitorSessions, ExitStatusOfAScript) {
  const struct {
    const char* label;
    const char* commands;
    int status;
  } kScripts[] = {
      {"every command succeeds", "# a comment\nhelp\nregs\nx 0 1\nq\n", 0},
      {"an error line, then q", "x NOSUCH\nregs\nq\n", 2},
      {"an unknown command, then the end of input", "frobnicate\nregs\n", 2},
      {"a wrong count of arguments", "s 1 2\nregs\nquit\n", 2},
      {"a failure among successes", "regs\nset A 100\nset A 10\nregs\n", 2},
  };
  for (const auto& script : kScripts) {
    SCOPED_TRACE(script.label);
    ScratchFolder folder;
    Furnish(folder.path(), {"hornets"});
    const Ended ended = RunCommands(folder.path(), script.commands);
    EXPECT_EQ(ended.status, script.status) << ended.out;
    // The session went on to its last command.
    ExpectLines(ended.out, {"Settings: .*"});
  }
  ScratchFolder folder;
  Furnish(folder.path(), {"hornets"});
  Terminal terminal;
  Program monitor({MONITOR, "hornets"}, folder.path(), kHeadless, terminal.path());
  ASSERT_TRUE(monitor.WaitForOut("Stopped before the first instruction", 0, 20s));
  terminal.Type("x NOSUCH\nq\n");
  EXPECT_EQ(monitor.Wait(20s), 0) << monitor.Out();
  ExpectLines(monitor.Out(), {"x: unknown label \"NOSUCH\""});
}

// A named pipe the monitor writes a trace into, read as it comes: six hundred frames of trace
// are hundreds of megabytes, so only their count, hash and first line are kept.
class TraceReader {
 public:
  explicit TraceReader(fs::path path) : path_(std::move(path)) {
    if (mkfifo(path_.c_str(), 0600) != 0) ADD_FAILURE() << "mkfifo " << path_;
    thread_ = std::thread([this] {
      std::FILE* in = std::fopen(path_.c_str(), "r");
      if (!in) return;
      char line[256];
      while (std::fgets(line, sizeof line, in)) {
        if (lines_++ == 0) first_ = line;
        for (const char* c = line; *c; ++c) hash_ = (hash_ ^ uint8_t(*c)) * 0x100000001B3ull;
      }
      std::fclose(in);
    });
  }
  // Waits for the end of the trace; a monitor that never opened the pipe is stood in for.
  void Finish() {
    const int fd = open(path_.c_str(), O_WRONLY | O_NONBLOCK);
    if (fd >= 0) close(fd);
    thread_.join();
  }
  uint64_t lines_ = 0;
  uint64_t hash_ = 0xCBF29CE484222325ull;
  std::string first_;

 private:
  fs::path path_;
  std::thread thread_;
};

// history N > FILE writes past the prompt's 10,000 lines: the very lines a trace of those passes
// wrote, as many as are kept, and the board stays where it stood.
TEST(MonitorSessions, HistoryIntoAFileIsTheTraceOfThosePasses) {
  ScratchFolder folder;
  Furnish(folder.path(), {"irq"});
  const Ended ended = RunCommands(folder.path(),
                                  "trace t.txt\ns 30000\ntrace off\nregs\n"
                                  "history 30000 > h.txt\nhistory 40000 >all.txt\nregs\n"
                                  "history 5 > nofolder/h.txt\nhistory 5 >\nquit\n",
                                  "irq");
  EXPECT_EQ(ended.status, 2);
  ExpectLines(ended.out, {"Trace off: 30000 lines in t.txt",
                          "Wrote the trace lines of the last 30000 passes to h.txt",
                          "Wrote the trace lines of the last 30000 passes to all.txt \\(only "
                          "those are kept\\)",
                          "history: cannot write \"nofolder/h.txt\": No such file or directory",
                          "history: expected history \\[N\\] \\[> FILE\\]"});
  const std::string trace = test_support::Slurp(folder.path() / "t.txt");
  EXPECT_EQ(std::count(trace.begin(), trace.end(), '\n'), 30000);
  EXPECT_EQ(test_support::Slurp(folder.path() / "h.txt"), trace);
  EXPECT_EQ(test_support::Slurp(folder.path() / "all.txt"), trace);
  // regs before and after: the same line.
  const std::regex regs("PC=.*");
  std::vector<std::string> seen;
  std::istringstream lines(ended.out);
  for (std::string line; std::getline(lines, line);) {
    if (std::regex_match(line, regs)) seen.push_back(line);
  }
  ASSERT_EQ(seen.size(), 2u) << ended.out;
  EXPECT_EQ(seen[0], seen[1]);
}

TEST(MonitorSessions, RestoredStateRunsTheSameTraceForSixHundredFrames) {
  ScratchFolder folder;
  Furnish(folder.path(), {"hornets"});
  TraceReader first(folder.path() / "first"), again(folder.path() / "again");
  const Ended ended = RunCommands(folder.path(), kStartGame +
                                                     "frame 100\nsave saved.state\nregs\n"
                                                     "trace first\nframe 600\ntrace off\n"
                                                     "restore saved.state\n"
                                                     "trace again\nframe 600\ntrace off\nquit\n");
  first.Finish();
  again.Finish();
  EXPECT_EQ(ended.status, 0);
  ExpectLines(ended.out, {"Restored the board from saved.state"});
  // Each run's stop line is the same: the same place, the same count of frames.
  const std::regex stop("Stopped at [0-9A-F]{4}: frame \\d+ drawn, \\d+ cycles");
  std::vector<std::string> stops;
  std::istringstream lines(ended.out);
  for (std::string line; std::getline(lines, line);) {
    if (std::regex_match(line, stop)) stops.push_back(line);
  }
  ASSERT_GE(stops.size(), 3u);
  EXPECT_EQ(stops[stops.size() - 1], stops[stops.size() - 2]);
  // Six hundred frames are some two million passes; both traces start where the state was saved.
  EXPECT_GT(first.lines_, 600u * 2000);
  EXPECT_EQ(again.lines_, first.lines_);
  EXPECT_EQ(again.hash_, first.hash_);
  EXPECT_EQ(again.first_, first.first_);
  const size_t regs = ended.out.find("Saved the board to saved.state\n");
  ASSERT_NE(regs, std::string::npos);
  const size_t line = regs + std::strlen("Saved the board to saved.state\n");
  EXPECT_EQ(first.first_, ended.out.substr(line, ended.out.find('\n', line) + 1 - line));
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The cycles of the pass whose trace line is `line`, from its count and the next line's: plus a
// half-frame where the pass ended in an interrupt's acceptance; a HLT's count is discarded.
unsigned PassCycles(const std::string& line, const std::string& next) {
  static const std::regex kFields(".* OP=([0-9A-F]{2}) .* CYC=(\\d+) IS=([012]) .*");
  std::smatch a, b;
  if (!std::regex_match(line, a, kFields) || !std::regex_match(next, b, kFields)) {
    ADD_FAILURE() << "not trace lines: " << line << " / " << next;
    return 0;
  }
  if (a[1] == "76") return 0;
  const int accepted = b[3] == "2" ? 17066 : 0;
  return unsigned(std::stoi(b[2]) - std::stoi(a[2]) + accepted) & 0xFFFF;
}

// The cycles run since power-on that regs shows step as the trace's CYC column does: over a
// program that keeps interrupts closed for 65,536 rounds of a loop (its count wrapping past
// 65,535 many times), then ends the half-frame with HLT; then, after a reset, over the irq
// program's two interrupts a frame.
TEST(MonitorSessions, CyclesRunStepAsTheTrace) {
  ScratchFolder folder;
  Furnish(folder.path(), {"irq"});
  const Ended ended = RunCommands(folder.path(),
                                  // DI; DCX B; MOV A,B; ORA C; JNZ 4001; EI; HLT; JMP 4000
                                  "poke 4000 F3 0B 78 B1 C2 01 40 FB 76 C3 00 40\nset PC 4000\n"
                                  "regs\ntrace closed.txt\ns 200000\ntrace off\nregs\nreset\n"
                                  "trace open.txt\ns 20000\ntrace off\nregs\nquit\n",
                                  "irq");
  EXPECT_EQ(ended.status, 0) << ended.out;
  std::vector<std::string> regs;
  std::vector<uint64_t> totals;
  const std::regex total("Cycles run since power-on: (\\d+)");
  for (const std::string& line : Lines(ended.out)) {
    std::smatch m;
    if (line.rfind("PC=", 0) == 0) regs.push_back(line);
    if (std::regex_match(line, m, total)) totals.push_back(std::stoull(m[1]));
  }
  ASSERT_EQ(totals.size(), 3u) << ended.out;
  ASSERT_EQ(regs.size(), 4u) << ended.out;  // set's line, then each regs's
  const auto summed = [&](const char* name, const std::string& after) {
    const std::vector<std::string> trace = Lines(test_support::Slurp(folder.path() / name));
    uint64_t cycles = 0;
    for (size_t i = 0; i < trace.size(); ++i) {
      cycles += PassCycles(trace[i], i + 1 < trace.size() ? trace[i + 1] : after);
    }
    return cycles;
  };
  const uint64_t closed = summed("closed.txt", regs[regs.size() - 2]);
  EXPECT_GT(closed, 3u * 65536) << "the count never wrapped";
  EXPECT_EQ(totals[1] - totals[0], closed);
  // The reset keeps the total; the run after it adds its passes' cycles.
  EXPECT_EQ(totals[2] - totals[1], summed("open.txt", regs.back()));
}

// Going back: 100,000 passes of hornets traced while keys are held and changed, then rs 5000.
// regs shows the line of 5,000 passes before, and a run forward gives the same 5,000 lines
// again, even with other keys held by then: the reads of the controls come from what was kept.
// Then rc goes back to the last pass at which a breakpoint set now would have stopped.
TEST(MonitorSessions, GoingBackRunsTheSamePassesAgain) {
  ScratchFolder folder;
  Furnish(folder.path(), {"hornets"});
  const Ended ended =
      RunCommands(folder.path(), kStartGame +
                                     "key left down\nkey space down\ntrace first.txt\ns 50000\n"
                                     "key left up\nkey right down\ns 50000\ntrace off\nregs\n"
                                     "rs 5000\nregs\nkey right up\nkey left down\nkey space up\n"
                                     "trace again.txt\ns 5000\ntrace off\nregs\n"
                                     "b PLAYLOOP\nrc\nregs\nquit\n");
  EXPECT_EQ(ended.status, 0) << ended.out;
  const std::vector<std::string> first = Lines(test_support::Slurp(folder.path() / "first.txt"));
  const std::vector<std::string> again = Lines(test_support::Slurp(folder.path() / "again.txt"));
  ASSERT_EQ(first.size(), 100000u);
  ASSERT_EQ(again.size(), 5000u);
  EXPECT_TRUE(std::equal(again.begin(), again.end(), first.end() - 5000));

  // The lines regs starts with: after the 100,000, after going back, after running forward,
  // after rc.
  std::vector<std::string> regs;
  for (const std::string& line : Lines(ended.out)) {
    if (line.rfind("PC=", 0) == 0) regs.push_back(line);
  }
  ASSERT_EQ(regs.size(), 4u) << ended.out;
  EXPECT_EQ(regs[1], first[95000]);
  EXPECT_EQ(regs[2], regs[0]);
  unsigned cycles = 0;
  for (size_t i = 95000; i < 100000; ++i)
    cycles += PassCycles(first[i], i + 1 < 100000 ? first[i + 1] : regs[0]);
  ExpectLines(ended.out, {"Went back 5000 passes, " + std::to_string(cycles) + " cycles"});

  // rc: the last line of the trace at PLAYLOOP with its opcode fetched, not an interrupt's.
  const std::string at = Expand("PC={PLAYLOOP} OP=CD ");
  size_t last = first.size();
  while (last > 0 && first[last - 1].rfind(at, 0) != 0) --last;
  ASSERT_GT(last, 0u) << "the trace never reaches PLAYLOOP";
  const size_t back = first.size() + 1 - last;
  ExpectLines(ended.out, {"Went back " + std::to_string(back) +
                          " passes, \\d+ cycles, to breakpoint 3 at {PLAYLOOP} \\(PLAYLOOP\\)"});
  EXPECT_EQ(regs[3], first[last - 1]);
}

// Going back brings back the whole board a save writes, the sound triggers' latch and claims
// too: hornets played with the fire key and the stick at a real player's pace, saved at points
// a random number of passes apart; then rs back to each point in turn, and rc back to a sound's
// stop and on again, each saving where it lands. Every pair is the same bytes.
TEST(MonitorSessions, GoingBackSavesWhatWasSavedThen) {
  const unsigned seed = std::random_device()();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  const char* kKeys[] = {"key space down\n", "key space up\nkey left down\n",
                         "key left up\nkey right down\nkey space down\n", "key right up\n",
                         "key space up\nkey left down\n"};
  std::string commands = kStartGame + "speed real\nsave p0.state\n";
  std::vector<unsigned> stretches;
  for (size_t i = 0; i < std::size(kKeys); ++i) {
    stretches.push_back(std::uniform_int_distribution<unsigned>(2000, 40000)(random));
    commands += kKeys[i] + ("s " + std::to_string(stretches[i]) + "\n");
    if (i + 1 < std::size(kKeys)) commands += "save p" + std::to_string(i + 1) + ".state\n";
  }
  for (size_t i = std::size(kKeys); i-- > 0;) {
    commands += "rs " + std::to_string(stretches[i]) + "\nsave q" + std::to_string(i) + ".state\n";
  }
  // From p0, on to a write to port 3 and the next; one pass back from that one, rc goes back to
  // the first, and c on again to the second.
  commands +=
      "b out 3\nc\nsave r1.state\nc\nsave r2.state\nrs 1\nrc\nsave s1.state\nc\n"
      "save s2.state\nquit\n";
  ScratchFolder folder;
  Furnish(folder.path(), {"hornets"});
  const Ended ended = RunCommands(folder.path(), commands);
  EXPECT_EQ(ended.status, 0) << ended.out;
  const auto same = [&](const std::string& a, const std::string& b) {
    const std::string first = test_support::Slurp(folder.path() / a);
    const std::string again = test_support::Slurp(folder.path() / b);
    ASSERT_FALSE(first.empty()) << a;
    ASSERT_EQ(first.size(), again.size()) << a << " / " << b;
    const auto differ = std::mismatch(first.begin(), first.end(), again.begin());
    EXPECT_TRUE(differ.first == first.end())
        << a << " and " << b << " differ first at byte " << differ.first - first.begin();
  };
  for (size_t i = 0; i + 1 < std::size(kKeys); ++i) {
    same("p" + std::to_string(i) + ".state", "q" + std::to_string(i) + ".state");
  }
  same("r1.state", "s1.state");
  same("r2.state", "s2.state");
  ExpectLines(ended.out, {"Went back \\d+ pass(es)?, \\d+ cycles, to breakpoint \\d+, OUT 03H.*"});
}

// The speed changes the time a run takes, never what the board computes: the same passes at
// real time, with no wait and at ten times real time.
TEST(MonitorSessions, SpeedChangesNoPassOnlyTheTime) {
  std::vector<std::string> traces;
  for (const char* speed : {"speed real", "speed max", "speed 10"}) {
    SCOPED_TRACE(speed);
    ScratchFolder folder;
    Furnish(folder.path(), {"hornets"});
    const Ended ended = RunCommands(
        folder.path(), std::string(speed) + "\nframe 30\ntrace t.txt\ns 20000\ntrace off\nquit\n");
    EXPECT_EQ(ended.status, 0) << ended.out;
    traces.push_back(test_support::Slurp(folder.path() / "t.txt"));
    EXPECT_EQ(Lines(traces.back()).size(), 20000u);
  }
  EXPECT_EQ(traces[1], traces[0]);
  EXPECT_EQ(traces[2], traces[0]);
}

// Ctrl+C stops a run, at full speed or pass by pass, and then does nothing at the prompt; the
// end of input ends the monitor with 0, SIGTERM as it ends the cabinet, with 1.
TEST(MonitorSessions, CtrlCAndTheWaysOut) {
  for (const bool armed : {false, true}) {
    SCOPED_TRACE(armed ? "pass by pass" : "at full speed");
    ScratchFolder folder;
    Furnish(folder.path(), {"hornets"});
    const fs::path input = folder.path() / "input";
    ASSERT_EQ(mkfifo(input.c_str(), 0600), 0);
    Program monitor({MONITOR, "hornets"}, folder.path(), kHeadless, input);
    const int typing = open(input.c_str(), O_WRONLY);  // meets the monitor opening its end
    ASSERT_GE(typing, 0);
    const auto type = [&](const std::string& text) {
      ASSERT_EQ(write(typing, text.data(), text.size()), ssize_t(text.size()));
    };
    ASSERT_TRUE(monitor.WaitForOut("Stopped before the first instruction", 0, 20s));
    type(armed ? "b 1234\nc\n" : "c\n");
    // Until the run is under way a Ctrl+C meets the prompt and does nothing, so it is sent
    // again until one stops the run.
    EXPECT_TRUE(test_support::WaitUntil(
        [&] {
          kill(monitor.Pid(), SIGINT);
          return monitor.Out().find(": Ctrl+C, ") != std::string::npos;
        },
        20s));
    for (int i = 0; i < 3; ++i) kill(monitor.Pid(), SIGINT);
    type("regs\n");
    EXPECT_TRUE(monitor.WaitForOut("Settings: ", 0, 20s)) << monitor.Out();
    EXPECT_TRUE(monitor.Running());
    if (armed) {
      kill(monitor.Pid(), SIGTERM);
      EXPECT_EQ(monitor.Wait(20s), 1);
    } else {
      close(typing);
      EXPECT_EQ(monitor.Wait(20s), 0);
    }
    if (armed) close(typing);
    ExpectLines(monitor.Out(), {"Stopped at [0-9A-F]{4}: Ctrl\\+C, \\d+ cycles", kTraceLine});
  }
}

// One Ctrl+C ends a run whose stops' commands keep it going, however fast they come and wherever
// it lands: in a run (its Ctrl+C stop line), on a stop line or among the commands (they end
// there). Each try sends exactly one, at a moment of its own, and the next command must then be
// read; in a try that lost it the run would go on for ever.
TEST(MonitorSessions, OneCtrlCEndsStopCommandsGoingOn) {
  const struct {
    const char* speed;
    const char* commands;
  } kCases[] = {
      {"speed max", "do 1 c"},
      {"speed max", "do 1 p A; s 3; c"},
      {"speed real", "do 1 p A; c"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.speed) + ", " + c.commands);
    ScratchFolder folder;
    Furnish(folder.path(), {"hornets"});
    const fs::path input = folder.path() / "input";
    ASSERT_EQ(mkfifo(input.c_str(), 0600), 0);
    Program monitor({MONITOR, "hornets"}, folder.path(), kHeadless, input);
    const int typing = open(input.c_str(), O_WRONLY);
    ASSERT_GE(typing, 0);
    const auto type = [&](const std::string& text) {
      ASSERT_EQ(write(typing, text.data(), text.size()), ssize_t(text.size()));
    };
    type(std::string(c.speed) + "\nb WF1\n" + c.commands + "\n");
    for (int i = 0; i < 8; ++i) {
      SCOPED_TRACE("try " + std::to_string(i));
      const size_t from = monitor.Out().size();
      type("c\n");
      // Well under way: the stop's lines have come a few times.
      std::optional<size_t> at = from;
      for (int k = 0; k < 3 && at; ++k) at = monitor.WaitForOut("Stopped at ", *at, 20s);
      ASSERT_TRUE(at) << monitor.Out().substr(from);
      std::this_thread::sleep_for(std::chrono::milliseconds(37 * i));
      kill(monitor.Pid(), SIGINT);
      const std::string answer = "= " + Hex(0x100 + i, 4) + " (" + std::to_string(0x100 + i) + ")";
      type("p " + Hex(0x100 + i, 4) + "\n");
      ASSERT_TRUE(monitor.WaitForOut(answer, *at, 20s)) << "the Ctrl+C was lost";
    }
    close(typing);
    EXPECT_EQ(monitor.Wait(20s), 0);
  }
}

// The small ROM of irq.a80, its trace worked out from the run loop's rules. EI (4 cycles), then
// INR B (5) and JMP (10) in turn: after pass 2k+1 the count is 15k + 4, after pass 2k it is
// 15k - 6. The first count past 17,065 is 17,074, at the end of pass 2277 (k = 1138, B having
// counted 1138 = 72H): 8 remain, the picture is drawn and RST 1 is pending with IS 2 and ID 1.
// Pass 2278 injects it (+11: 19) and pushes 0001; the handler's EI (23) leaves ID 2 for the
// RET's line, which clears it before it runs (33). From pass 2282 (48) each JMP ends at 48 +
// 15j: 17,073 at j = 1135, pass 4552, with B at 2274 = E2H. 7 remain, and this second
// interrupt is RST 2, with no picture.
TEST(MonitorSessions, TraceOfTwoInterruptsWorkedByHand) {
  ScratchFolder folder;
  Furnish(folder.path(), {"irq"});
  const Ended ended =
      RunCommands(folder.path(), "trace trace.txt\nstep 4557\ntrace off\nregs\nquit\n", "irq");
  EXPECT_EQ(ended.status, 0);
  std::vector<std::string> trace;
  std::ifstream in(folder.path() / "trace.txt");
  for (std::string line; std::getline(in, line);) trace.push_back(line);
  ASSERT_EQ(trace.size(), 4557u);
  const struct {
    size_t pass;
    const char* line;
  } kPasses[] = {
      {1, "PC=0000 OP=FB A=00 F=02 BC=0000 DE=0000 HL=0000 SP=2400 CYC=0 IS=1 ID=0"},
      {2, "PC=0001 OP=04 A=00 F=02 BC=0000 DE=0000 HL=0000 SP=2400 CYC=4 IS=1 ID=2"},
      {3, "PC=0002 OP=C3 A=00 F=02 BC=0100 DE=0000 HL=0000 SP=2400 CYC=9 IS=1 ID=0"},
      {2276, "PC=0001 OP=04 A=00 F=06 BC=7100 DE=0000 HL=0000 SP=2400 CYC=17059 IS=1 ID=0"},
      {2277, "PC=0002 OP=C3 A=00 F=06 BC=7200 DE=0000 HL=0000 SP=2400 CYC=17064 IS=1 ID=0"},
      {2278, "PC=0001 OP=CF A=00 F=06 BC=7200 DE=0000 HL=0000 SP=2400 CYC=8 IS=2 ID=1"},
      {2279, "PC=0008 OP=FB A=00 F=06 BC=7200 DE=0000 HL=0000 SP=23FE CYC=19 IS=0 ID=1"},
      {2280, "PC=0009 OP=C9 A=00 F=06 BC=7200 DE=0000 HL=0000 SP=23FE CYC=23 IS=1 ID=2"},
      {2281, "PC=0001 OP=04 A=00 F=06 BC=7200 DE=0000 HL=0000 SP=2400 CYC=33 IS=1 ID=0"},
      {2282, "PC=0002 OP=C3 A=00 F=02 BC=7300 DE=0000 HL=0000 SP=2400 CYC=38 IS=1 ID=0"},
      {4551, "PC=0001 OP=04 A=00 F=86 BC=E100 DE=0000 HL=0000 SP=2400 CYC=17058 IS=1 ID=0"},
      {4552, "PC=0002 OP=C3 A=00 F=86 BC=E200 DE=0000 HL=0000 SP=2400 CYC=17063 IS=1 ID=0"},
      {4553, "PC=0001 OP=D7 A=00 F=86 BC=E200 DE=0000 HL=0000 SP=2400 CYC=7 IS=2 ID=1"},
      {4554, "PC=0010 OP=FB A=00 F=86 BC=E200 DE=0000 HL=0000 SP=23FE CYC=18 IS=0 ID=1"},
      {4555, "PC=0011 OP=C9 A=00 F=86 BC=E200 DE=0000 HL=0000 SP=23FE CYC=22 IS=1 ID=2"},
      {4556, "PC=0001 OP=04 A=00 F=86 BC=E200 DE=0000 HL=0000 SP=2400 CYC=32 IS=1 ID=0"},
      {4557, "PC=0002 OP=C3 A=00 F=82 BC=E300 DE=0000 HL=0000 SP=2400 CYC=37 IS=1 ID=0"},
  };
  for (const auto& p : kPasses) EXPECT_EQ(trace[p.pass - 1], p.line) << "pass " << p.pass;
  // regs: the next pass's line, then one picture drawn and two interrupts taken. The cycles run
  // are the count left, 47, and the two half-frames the acceptances took off it.
  ExpectLines(
      ended.out,
      {"Stopped at 0001: step, 34179 cycles",
       "PC=0001 OP=04 A=00 F=82 BC=E300 DE=0000 HL=0000 SP=2400 CYC=47 IS=1 ID=0",
       "FRAME_HALF=02  frames run=1  pending opcode=D7", "Cycles run since power-on: 34179"});
}

}  // namespace
