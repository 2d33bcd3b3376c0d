// The monitor's command language. Every command is a row of one table: its name and short
// forms, the shape of its arguments, a line of help and the function that carries it out.
// Dispatch, `help`, the prefixes a command may be cut to and the unknown-command error all read
// that table.
//
// Wherever an address, a port, a byte or a register's value goes, an expression does
// (expression.cpp); counts are decimal. A line may hold several commands separated by ";".
#include <SDL.h>
#include <editline/readline.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iostream>
#include <iterator>
#include <numeric>
#include <sstream>
#include <utility>
#include <vector>

#include "cabinet.h"
#include "hooks.h"
#include "i8080.h"
#include "input/input.h"
#include "io/ports.h"
#include "monitor.h"
#include "platform/platform.h"

namespace {

using Args = std::vector<std::string>;

// A script's session reports how it went: status 2 when any command in it failed.
bool scripted;     // standard input is not a terminal
bool any_failure;  // an error line was printed, or a trace stopped, in this session

int ExitStatus() { return scripted && any_failure ? 2 : 0; }

bool echo;         // each command of a script is printed before its output
int source_depth;  // the files being sourced, one inside the other

// Thrown by a command that cannot be carried out: the one line it prints. Nothing has changed.
struct Refusal {
  std::string what;
};

struct Command {
  const char* names;       // the name, then its short forms, separated by blanks
  const char* shape;       // the arguments, as help shows them
  int min_args, max_args;  // max_args a count, or one of the three below
  const char* help;
  void (*run)(const Args& args);
};

// A row's max_args when it is not a count: any number of words; one expression, blanks and all,
// to the end of the command; or the rest of the line as it is, ";" included, for a command
// that takes other commands. Elsewhere a word "if" with more after it takes that rest of the
// command whole, blanks included, as the argument after it: a condition.
constexpr int kAnyNumber = -1;
constexpr int kExpression = -2;
constexpr int kCommandList = -3;

// ---- Words ----

std::string Upper(std::string text) {
  for (char& c : text) c = char(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// The notes of the expressions read, before whatever the command goes on to print.
void ShowExpressionNotes() { std::fputs(TakeExpressionNotes().c_str(), stdout); }

// An expression's value, refused past `max`; `what` names the range: "a byte", "a port", ...
uint32_t Value(const std::string& text, uint32_t max, const char* what) {
  uint32_t value = 0;
  std::string error;
  const bool ok = EvaluateExpression(text, &value, &error);
  ShowExpressionNotes();
  if (!ok) throw Refusal{error};
  if (value > max) throw Refusal{Quoted(text) + " is out of range for " + what};
  return value;
}

uint8_t Byte(const std::string& text) { return uint8_t(Value(text, 0xFF, "a byte")); }
uint8_t Port(const std::string& text) { return uint8_t(Value(text, 0xFF, "a port")); }
uint16_t Address(const std::string& text) { return uint16_t(Value(text, 0xFFFF, "an address")); }

// A value as p prints it after its "= ": "2007 (8199) HISCORE+1".
std::string ValueText(uint32_t value) {
  // Named as a place is named (HISCORE+1), but below 0100, where a value is far more often a
  // count, a mask or a port than somewhere past a restart vector, only by a name of its own.
  const char* own = value < 0x100 ? LabelAt(uint16_t(value)) : nullptr;
  const std::string name = own                                 ? own
                           : value >= 0x100 && value <= 0xFFFF ? DescribeAddress(uint16_t(value))
                                                               : "";
  return Hex(value, 4) + " (" + std::to_string(value) + ")" + (name.empty() ? "" : " " + name);
}

// ---- Displays: expressions shown at every stop ----

struct Display {
  int number;
  std::string expression;
};
std::vector<Display> displays;
int last_display;

// "1: [LIVES] = 0003 (3)", or what keeps it from being worked out here, after the notes its
// words made.
std::string DisplayLine(const Display& d) {
  uint32_t value = 0;
  std::string error;
  const bool ok = EvaluateExpression(d.expression, &value, &error);
  return TakeExpressionNotes() + std::to_string(d.number) + ": " + d.expression + " " +
         (ok ? "= " + ValueText(value) : "cannot be worked out: " + error) + "\n";
}

void ShowDisplay(const Display& d) { std::fputs(DisplayLine(d).c_str(), stdout); }

void ShowDisplays() {
  for (const Display& d : displays) ShowDisplay(d);
}

// A count is decimal, always: a number of passes, pictures or bytes.
uint64_t Count(const std::string& word, uint64_t max) {
  if (word.empty() || word.find_first_not_of("0123456789") != std::string::npos) {
    throw Refusal{Quoted(word) + " is not a count (decimal, from 1)"};
  }
  const size_t digits = word.size() - std::min(word.find_first_not_of('0'), word.size());
  const uint64_t value = digits > 19 ? UINT64_MAX : std::stoull(word);
  if (value < 1 || value > max) {
    throw Refusal{Quoted(word) + " is out of range: from 1 to " + std::to_string(max)};
  }
  return value;
}

// A range of memory that must not run past the top of the address space.
void FitsInMemory(uint16_t address, uint64_t length) {
  if (address + length > kMemorySize) {
    char text[96];
    std::snprintf(text, sizeof text, "%llu bytes at %04X run past FFFF",
                  static_cast<unsigned long long>(length), address);
    throw Refusal{text};
  }
}

// ---- Files ----

std::string CannotWrite(const std::string& path, const char* reason) {
  return "cannot write " + Quoted(path) + ": " + reason;
}

// Writes all of `bytes` to `fd`; false with errno set on a failure.
bool WriteAll(int fd, const std::string& bytes) {
  for (size_t done = 0; done < bytes.size();) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    done += size_t(n);
  }
  return true;
}

// The file a write to `path` lands in: `path` itself, or for a symbolic link the file at the end
// of it, followed as the kernel follows one (a relative target from the link's own folder, a
// link naming another, 40 at most), whether that file exists yet or not. 0, or the error number
// that stops the following.
int FollowLinks(const std::string& path, std::string* target) {
  constexpr int kMostLinks = 40;  // where the kernel gives up with ELOOP
  std::string at = path;
  for (int links = 0;; ++links) {
    struct stat about {};
    if (lstat(at.c_str(), &about) != 0) {
      if (errno == ENOENT) break;  // nothing there yet: it is made there
      return errno;
    }
    if (!S_ISLNK(about.st_mode)) break;
    if (links == kMostLinks) return ELOOP;
    std::string to(PATH_MAX, '\0');
    const ssize_t n = readlink(at.c_str(), to.data(), to.size());
    if (n < 0) return errno;
    if (size_t(n) == to.size()) return ENAMETOOLONG;
    to.resize(size_t(n));
    const size_t slash = at.rfind('/');
    if (!to.empty() && to.front() != '/' && slash != std::string::npos)
      to = at.substr(0, slash + 1) + to;
    at = to;
  }
  *target = at;
  return 0;
}

// Writes all of `bytes` over the file open at `fd` from its start, then cuts it to their length:
// room can only run out past the old file's end. False with errno set on a failure.
bool WriteOver(int fd, const std::string& bytes) {
  return lseek(fd, 0, SEEK_SET) == 0 && WriteAll(fd, bytes) &&
         ftruncate(fd, off_t(bytes.size())) == 0 && fsync(fd) == 0;
}

// Puts `bytes` in the file at `path` so that a failure never leaves a file cut short: a regular
// file, or a new one, is written whole beside it and then renamed over it, so that until the
// rename the old file stays as it was. Through a symbolic link it is the file at the link's end,
// made there when it does not exist yet; the link stays a link. Anything else (a device, a pipe)
// is written in place: a rename would replace the device itself.
//
// A file is refused exactly when opening it for writing would be: a read-only file is refused
// to its owner, and replaced for the superuser. A file that may be written in a folder that lets
// no new file be made, or renamed over it, is written in place.
void WriteWhole(const std::string& path, const std::string& bytes) {
  std::string final_path;
  if (const int error = FollowLinks(path, &final_path)) {
    throw Refusal{CannotWrite(path, std::strerror(error))};
  }
  struct stat target {};
  const bool exists = stat(final_path.c_str(), &target) == 0;
  if (!exists && errno != ENOENT) throw Refusal{CannotWrite(path, std::strerror(errno))};
  if (exists && S_ISDIR(target.st_mode)) throw Refusal{CannotWrite(path, std::strerror(EISDIR))};

  if (exists && !S_ISREG(target.st_mode)) {
    const int fd = open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0) throw Refusal{CannotWrite(path, std::strerror(errno))};
    const bool written = WriteAll(fd, bytes);
    const int error = errno;
    if (close(fd) != 0 && written) throw Refusal{CannotWrite(path, std::strerror(errno))};
    if (!written) throw Refusal{CannotWrite(path, std::strerror(error))};
    return;
  }

  // The file there, opened for writing as the user may open it: the refusal, if any, is the
  // one writing it in place would meet.
  int old_file = -1;
  if (exists) {
    old_file = open(final_path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (old_file < 0) throw Refusal{CannotWrite(path, std::strerror(errno))};
  }

  const size_t slash = final_path.rfind('/');
  const std::string folder = slash == std::string::npos ? "" : final_path.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? final_path : final_path.substr(slash + 1);
  std::string temporary = folder + "." + name + ".XXXXXX";
  const int fd = mkstemp(temporary.data());
  int error = fd < 0 ? errno : 0;
  if (fd >= 0) {
    // The file keeps the mode of the one it replaces; a new one gets what the user's umask gives.
    mode_t mode = target.st_mode & 07777;
    if (!exists) {
      const mode_t mask = umask(0);
      umask(mask);
      mode = 0666 & ~mask;
    }
    if (!WriteAll(fd, bytes) || fchmod(fd, mode) != 0 || fsync(fd) != 0) error = errno;
    if (close(fd) != 0 && !error) error = errno;
    if (!error && rename(temporary.c_str(), final_path.c_str()) != 0) error = errno;
    if (error) unlink(temporary.c_str());
  }
  // A folder that lets no new file be made in it, or none renamed over the old one (a sticky
  // folder, the file another user's), still lets the old file be written in place, as the user
  // may write it.
  if (old_file >= 0 && (error == EACCES || error == EPERM)) {
    error = WriteOver(old_file, bytes) ? 0 : errno;
  }
  if (old_file >= 0 && close(old_file) != 0 && !error) error = errno;
  if (error) throw Refusal{CannotWrite(path, std::strerror(error))};
}

// ---- Running ----

std::string Trimmed(const std::string& text);
std::vector<std::string> Words(const std::string& line);
struct Command;
const Command* Find(const std::string& name, std::string* ambiguous);
void RunLine(const std::string& line, bool from_script);

bool in_stop_commands;  // the commands of a stop are running: a run among them runs none
std::optional<StopReport> last_stop;  // the last run's
bool (*pause_taken_up)();             // a front end's, for the pauses its run poll asks

// Runs toward `goal`. A stop with commands of its own (do) runs them there; when the last of
// them is c, the run goes straight on toward the same goal. One Ctrl+C ends all of it: in a run
// it stops the run, and on a stop line or among the commands they end there.
void RunTo(Goal goal) {
  if (!in_stop_commands) BREAK_REQUESTED = 0;  // one that met the prompt did nothing there
  uint64_t cycles = 0;  // of the runs before, stopped by a pause taken up again
  for (;;) {
    last_stop = Run(goal);
    cycles += last_stop->cycles;
    last_stop->cycles = cycles;
    // A pause the front end asked for its own ends, done: the same goal goes on, unworded.
    if (last_stop->kind == StopKind::kPause && pause_taken_up && pause_taken_up()) continue;
    cycles = 0;  // a stop worded: a run going on after its commands counts afresh
    if (last_stop->kind == StopKind::kTraceStopped) NoteFailure();
    std::printf("%s\n", StopLine(*last_stop).c_str());
    ShowNext(&*last_stop);
    const int stop = last_stop->number;
    ShowDisplays();
    const std::string commands = in_stop_commands ? "" : StopCommands(stop);
    if (commands.empty()) return;
    if (BREAK_REQUESTED) {
      std::printf("Ctrl+C: the commands of stop %d not run\n", stop);
      return;
    }
    const size_t last = commands.rfind(';');
    const Args final_words =
        Words(last == std::string::npos ? commands : commands.substr(last + 1));
    const bool goes_on =
        final_words.size() == 1 && Find(final_words[0], nullptr) == Find("continue", nullptr);
    in_stop_commands = true;
    if (!goes_on) {
      RunLine(commands, false);
    } else if (last != std::string::npos) {
      RunLine(commands.substr(0, last), false);
    }
    in_stop_commands = false;
    if (BREAK_REQUESTED) {
      std::printf("Ctrl+C: the commands of stop %d ended\n", stop);
      return;
    }
    if (!goes_on) return;
  }
}

void DoContinue(const Args&) { RunTo(Toward(Goal::kContinue)); }
void DoStep(const Args& args) {
  RunTo(Toward(Goal::kStep, args.empty() ? 1 : Count(args[0], UINT32_MAX)));
}
void DoNext(const Args&) { RunTo(Toward(Goal::kNext)); }
void DoFrame(const Args& args) {
  RunTo(Toward(Goal::kFrames, args.empty() ? 1 : Count(args[0], UINT32_MAX)));
}
void DoUntil(const Args& args) { RunTo(Toward(Goal::kUntil, 0, Address(args[0]))); }
// With no call on the stack there is no return to run to, and the run would never end.
void DoFinish(const Args&) {
  if (ReturnFrames().empty()) throw Refusal{NoReturnAddresses()};
  RunTo(Toward(Goal::kFinish));
}

void DoSpeed(const Args& args) {
  if (!args.empty()) {
    const std::string& word = args[0];
    if (word == "real") {
      SetSpeed(kSpeedReal);
    } else if (word == "max") {
      SetSpeed(kSpeedMax);
    } else if (!word.empty() && word.find_first_not_of("0123456789") == std::string::npos) {
      const uint64_t times = word.size() > 4 ? 0 : std::stoull(word);
      if (times < 2 || times > 1000)
        throw Refusal{Quoted(word) + " is out of range: from 2 to 1000"};
      SetSpeed(uint32_t(times));
    } else {
      throw Refusal{"expected real, max or a whole multiple of real time from 2 to 1000"};
    }
  }
  std::puts(SpeedLine().c_str());
}

void DoBacktrace(const Args&) { std::fputs(Backtrace().c_str(), stdout); }

// At the prompt at most 10,000 lines; into a file, as many as are kept.
void DoHistory(const Args& args) {
  std::string path;
  Args words = args;
  if (!words.empty() && words[0][0] == '>') words.insert(words.begin(), "20");
  if (words.size() == 3 && words[1] == ">") {
    path = words[2];
  } else if (words.size() == 2 && words[1].size() > 1 && words[1][0] == '>') {
    path = words[1].substr(1);
  } else if (words.size() > 1) {
    throw Refusal{"expected history [N] [> FILE]"};
  }
  if (path.empty()) {
    std::fputs(HistoryLines(args.empty() ? 20 : Count(args[0], 10000)).c_str(), stdout);
    return;
  }
  const uint64_t count = Count(words[0], UINT64_MAX);
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) throw Refusal{CannotWrite(path, std::strerror(errno))};
  int error = 0;
  const uint64_t n = WriteHistory(count, [&](const char* text, size_t length) {
    if (WriteAll(fd, std::string(text, length))) return true;
    error = errno;
    return false;
  });
  if (close(fd) != 0 && !error) error = errno;
  if (error) throw Refusal{CannotWrite(path, std::strerror(error))};
  if (n == 0) throw Refusal{"no passes are kept yet; " + Quoted(path) + " is empty"};
  std::printf("Wrote the trace lines of the last %s to %s%s\n",
              (std::to_string(n) + (n == 1 ? " pass" : " passes")).c_str(), path.c_str(),
              n < count ? " (only those are kept)" : "");
}

void DoProfile(const Args& args) {
  if (args[0] == "on" && args.size() == 1) {
    Profile(true);
    std::puts("Profiling: each pass is counted at its address");
  } else if (args[0] == "off" && args.size() == 1) {
    Profile(false);
    std::puts("Profile off");
  } else if (args[0] == "show" && args.size() > 1 && args[1] == "routines") {
    if (args.size() > 3) throw Refusal{"expected profile show routines [N]"};
    std::fputs(ProfileRoutines(args.size() > 2 ? Count(args[2], kMemorySize + 2) : 20).c_str(),
               stdout);
  } else if (args[0] == "show" && args.size() <= 2) {
    std::fputs(ProfileLines(args.size() > 1 ? Count(args[1], kMemorySize + 2) : 20).c_str(),
               stdout);
  } else {
    throw Refusal{"expected profile on, profile off or profile show [N]"};
  }
}

// What rs or rc did, then, where the board stands now, the instruction there and the displays.
void ShowBack(const char* command, const BackReport& back) {
  std::fputs(BackLine(command, back).c_str(), stdout);
  if (BackFailed(back)) NoteFailure();
  if (back.outcome == BackReport::kNoneKept || back.outcome == BackReport::kPaused) return;
  ShowNext();
  if (back.moved) ShowDisplays();
}

// No pass back is no step at all: the bound that is named is the passes kept.
void DoStepBack(const Args& args) {
  if (!args.empty() && !args[0].empty() && args[0].find_first_not_of('0') == std::string::npos) {
    BeginRunning();  // a board changed at the prompt has no passes kept
    const uint64_t kept = PassesKept();
    EndRunning();
    throw Refusal{Quoted(args[0]) + " is out of range: " +
                  (kept ? "from 1 to " + std::to_string(kept) + ", the passes kept"
                        : std::string("no passes are kept to go back to"))};
  }
  ShowBack("rs", StepBack(args.empty() ? 1 : Count(args[0], UINT64_MAX)));
}
void DoContinueBack(const Args&) { ShowBack("rc", ContinueBack()); }

// An expression that cannot be worked out now is refused, but for a division by zero, which may
// not happen at a stop.
void DoDisplay(const Args& args) {
  if (args.empty()) {
    if (displays.empty()) std::puts("No displays.");
    ShowDisplays();
    return;
  }
  uint32_t value = 0;
  std::string error;
  const bool ok = EvaluateExpression(args[0], &value, &error);
  ShowExpressionNotes();
  if (!ok && error != "division by zero") throw Refusal{error};
  displays.push_back({++last_display, args[0]});
  ShowDisplay(displays.back());
}

void DoUndisplay(const Args& args) {
  if (args.empty()) {
    displays.clear();
    std::puts("Deleted every display");
    return;
  }
  const int number = int(Count(args[0], INT32_MAX));
  if (!std::erase_if(displays, [&](const Display& d) { return d.number == number; })) {
    throw Refusal{"there is no display " + args[0]};
  }
  std::printf("Deleted display %d\n", number);
}

// ---- Breakpoints and watches ----

// A condition at the end of a command, after "if": checked now and taken off the arguments. A
// division by zero may not happen when the stop does, so it is no reason to refuse one.
// A watch's may speak of the byte's value before and after the pass, `old` and `new`.
std::string Condition(Args& args, bool watch = false) {
  const auto at = std::find(args.begin(), args.end(), "if");
  if (at == args.end()) return "";
  if (at + 1 == args.end()) throw Refusal{"expected a condition after \"if\""};
  const std::string condition = *(at + 1);
  uint32_t value = 0;
  std::string error;
  if (watch) SetWatchedByte(true);
  const bool ok = EvaluateExpression(condition, &value, &error);
  SetWatchedByte(false);
  ShowExpressionNotes();
  if (!ok && error != "division by zero") throw Refusal{error};
  args.erase(at, args.end());
  return condition;
}

void DoBreak(const Args& arguments) {
  Args args = arguments;
  const std::string condition = Condition(args);
  if (args.empty()) throw Refusal{"expected b ADDR, b in PORT, b out PORT or b int [1|2]"};
  const std::string kind = args[0];
  Added added;
  if (kind == "in" || kind == "out") {
    if (args.size() != 2) throw Refusal{"expected b " + kind + " PORT"};
    added = BreakOnPort(kind == "out", Port(args[1]), condition);
  } else if (kind == "int") {
    if (args.size() > 2) throw Refusal{"expected b int [1|2]"};
    int which = 0;
    if (args.size() == 2) {
      if (args[1] != "1" && args[1] != "2") throw Refusal{Quoted(args[1]) + " is not 1 or 2"};
      which = args[1][0] - '0';
    }
    added = BreakOnInterrupt(which, condition);
  } else {
    if (args.size() != 1) throw Refusal{"expected b ADDR, b in PORT, b out PORT or b int [1|2]"};
    // ADDR..ADDR: the first "..", since the second may begin with a label's ".".
    const size_t dots = kind.find("..");
    if (dots == std::string::npos) {
      added = BreakAtAddress(Address(kind), condition);
    } else {
      const uint16_t first = Address(kind.substr(0, dots));
      const uint16_t last = Address(kind.substr(dots + 2));
      if (last < first) {
        throw Refusal{Quoted(kind) + " ends at " + Hex(last, 4) + ", below where it begins"};
      }
      added = BreakInRange(first, last, condition);
    }
  }
  std::puts(AddedLine(added).c_str());
}

void DoTemporaryBreak(const Args& arguments) {
  Args args = arguments;
  const std::string condition = Condition(args);
  if (args.size() != 1) throw Refusal{"expected tb ADDR [if EXPR]"};
  std::puts(AddedLine(TemporaryBreakAt(Address(args[0]), condition)).c_str());
}

void Watch(WatchKind kind, const Args& arguments) {
  Args args = arguments;
  const std::string condition = Condition(args, true);
  if (args.empty() || args.size() > 2) throw Refusal{"expected ADDR [LEN] [if EXPR]"};
  const uint16_t address = Address(args[0]);
  const uint64_t length = args.size() > 1 ? Count(args[1], kMemorySize) : 1;
  FitsInMemory(address, length);
  std::puts(AddedLine(WatchBytes(kind, address, uint32_t(length), condition)).c_str());
}

void DoWatch(const Args& args) { Watch(WatchKind::kWrites, args); }
void DoReadWatch(const Args& args) { Watch(WatchKind::kReads, args); }
void DoAccessWatch(const Args& args) { Watch(WatchKind::kAccesses, args); }

void DoStopCommands(const Args& args) {
  const std::string& text = args[0];
  const size_t blank = text.find_first_of(" \t");
  const std::string number = text.substr(0, blank);
  const std::string commands = blank == std::string::npos ? "" : Trimmed(text.substr(blank));
  if (!SetStopCommands(int(Count(number, INT32_MAX)), commands)) {
    throw Refusal{"there is no breakpoint or watch " + number};
  }
  if (commands.empty()) {
    std::printf("Stop %s runs no commands\n", number.c_str());
  } else {
    std::printf("Stop %s runs: %s\n", number.c_str(), commands.c_str());
  }
}

void DoInfo(const Args& args) {
  if (args[0] != "b" && args[0] != "break" && args[0] != "breakpoints") {
    throw Refusal{"expected info b"};
  }
  std::fputs(ListBreaks().c_str(), stdout);
}

void DoDelete(const Args& args) {
  if (args.empty()) {
    DeleteBreak(0);
    std::puts("Deleted every breakpoint and watch");
    return;
  }
  const int number = int(Count(args[0], INT32_MAX));
  if (!DeleteBreak(number)) throw Refusal{"there is no breakpoint or watch " + args[0]};
  std::printf("Deleted %d\n", number);
}

void Enable(const Args& args, bool on) {
  const char* done = on ? "Enabled" : "Disabled";
  if (args.empty()) {
    EnableBreak(0, on);
    std::printf("%s every breakpoint and watch\n", done);
    return;
  }
  const int number = int(Count(args[0], INT32_MAX));
  if (!EnableBreak(number, on)) throw Refusal{"there is no breakpoint or watch " + args[0]};
  std::printf("%s %d\n", done, number);
}

void DoEnable(const Args& args) { Enable(args, true); }
void DoDisable(const Args& args) { Enable(args, false); }

// ---- Registers and memory ----

void DoRegs(const Args&) {
  std::printf("%s\n", TraceLine().c_str());
  std::printf("F: S=%d Z=%d AC=%d P=%d CY=%d\n", !!(F & kFlagS), !!(F & kFlagZ), !!(F & kFlagAC),
              !!(F & kFlagP), !!(F & kFlagCY));
  std::printf("FRAME_HALF=%02X  frames run=%u  pending opcode=%02X\n", FRAME_HALF, FRAMES_DRAWN,
              PENDING_OPCODE);
  std::printf("Cycles run since power-on: %llu%s\n", static_cast<unsigned long long>(CyclesRun()),
              CYCLES_FROM_RESTORE ? " (counted from the restore)" : "");
  std::printf("Shift register: LSHIFT1=%02X LSHIFT2=%02X LSHIFTAMT=%02X, IN 3 reads %02X\n",
              LSHIFT1, LSHIFT2, LSHIFTAMT, input8080a(3));
  std::printf("Settings: %d ships, free ship at %d points, colour mode %d\n",
              3 + SHIPS_BIT0 + 2 * SHIPS_BIT1, 1500 - 500 * FREESHIP_BIT, USE_COLOR);
}

void DoSet(const Args& args) {
  const std::string name = Upper(args[0]);
  const std::string& word = args[1];
  uint8_t* bytes[] = {&A, &F, &B(), &C(), &D(), &E(), &H(), &L(), &FRAME_HALF};
  const char* byte_names[] = {"A", "F", "B", "C", "D", "E", "H", "L", "FRAME_HALF"};
  uint16_t* words[] = {&BC, &DE, &HL, &SP, &PC};
  const char* word_names[] = {"BC", "DE", "HL", "SP", "PC"};
  for (size_t i = 0; i < std::size(bytes); ++i) {
    if (name != byte_names[i]) continue;
    const uint8_t value = Byte(word);
    // Bits 1, 3 and 5 of F are wired: 1, 0 and 0, as POP PSW leaves them.
    *bytes[i] = name == "F" ? uint8_t((value & 0xD5) | kFlagAlwaysOne) : value;
    std::puts(TraceLine().c_str());
    return;
  }
  for (size_t i = 0; i < std::size(words); ++i) {
    if (name != word_names[i]) continue;
    *words[i] = uint16_t(Value(word, 0xFFFF, "a word"));
    std::puts(TraceLine().c_str());
    return;
  }
  if (name == "CYC") {  // the count since the last interrupt; the cycles run stay run
    SetCycleCount8080a(uint16_t(Value(word, 0xFFFF, "a word")));
    std::puts(TraceLine().c_str());
    return;
  }
  if (name == "IS" || name == "ID") {
    const uint8_t value = uint8_t(Value(word, 2, (name + " (0, 1 or 2)").c_str()));
    if (name == "IS" && value == 2 && PENDING_OPCODE != kOpcodeRst1 &&
        PENDING_OPCODE != kOpcodeRst2) {
      throw Refusal{"no interrupt has been accepted yet, so no RST is there to be pending"};
    }
    (name == "IS" ? INTERRUPT_STATE : INTERRUPT_DELAY) = value;
    std::puts(TraceLine().c_str());
    return;
  }
  throw Refusal{Quoted(args[0]) +
                " is not a register: A F B C D E H L, BC DE HL SP PC, CYC IS ID FRAME_HALF"};
}

void DoDisassemble(const Args& args) {
  uint16_t address = args.empty() ? PC : Address(args[0]);
  const uint64_t count = args.size() > 1 ? Count(args[1], kMemorySize) : 10;
  for (uint64_t i = 0; i < count; ++i) {
    uint16_t length;
    std::fputs(InstructionLine(address, &length).c_str(), stdout);
    address = uint16_t(address + length);
  }
}

void DoExamine(const Args& args) {
  const uint16_t address = Address(args[0]);
  const uint64_t length = args.size() > 1 ? Count(args[1], kMemorySize) : 64;
  FitsInMemory(address, length);
  for (uint64_t row = 0; row < length; row += 16) {
    char hex[16 * 3 + 1] = {}, text[17] = {};
    const int n = int(std::min<uint64_t>(16, length - row));
    for (int i = 0; i < n; ++i) {
      const uint8_t byte = MEMORY[uint16_t(address + row + i)];
      std::snprintf(hex + 3 * i, 4, "%02X ", byte);
      text[i] = byte >= 0x20 && byte < 0x7F ? char(byte) : '.';
    }
    std::printf("%04X  %-48s %s\n", unsigned(uint16_t(address + row)), hex, text);
  }
}

void DoPoke(const Args& args) {
  const uint16_t address = Address(args[0]);
  std::vector<uint8_t> bytes;
  for (size_t i = 1; i < args.size(); ++i) bytes.push_back(Byte(args[i]));
  FitsInMemory(address, bytes.size());
  std::copy(bytes.begin(), bytes.end(), MEMORY + address);
  std::printf("Wrote %zu byte%s at %04X\n", bytes.size(), bytes.size() == 1 ? "" : "s", address);
}

void DoLoad(const Args& args) {
  const uint16_t address = Address(args[1]);
  // No more is read than fits in memory from ADDR up: the size says first whether it fits.
  std::string bytes, error;
  uint64_t size = 0;
  if (!ReadRegularFile(args[0], kMemorySize - address, &bytes, &size, &error)) {
    throw Refusal{error};
  }
  if (size == 0) throw Refusal{Quoted(args[0]) + " is empty"};
  FitsInMemory(address, size);
  std::memcpy(MEMORY + address, bytes.data(), bytes.size());
  std::printf("Loaded %zu byte%s at %04X-%04X\n", bytes.size(), bytes.size() == 1 ? "" : "s",
              address, unsigned(address + bytes.size() - 1));
}

void DoLabels(const Args& args) {
  size_t count = 0;
  const std::string error = ReadLabels(args[0], &count);
  if (!error.empty()) throw Refusal{error};
  std::printf("Read %zu label%s from %s\n", count, count == 1 ? "" : "s", args[0].c_str());
}

void DoTrace(const Args& args) {
  const TraceChange change = TraceTo(args[0] == "off" ? "" : args[0]);
  if (!change.error.empty()) throw Refusal{change.error};
  if (!change.failure.empty()) NoteFailure();
  std::fputs(TraceLines(change).c_str(), stdout);
}

void DoShot(const Args& args) {
  // The picture is made in memory, then written as save writes the board, whole or not at all.
  std::string bmp(size_t(4) * screen->w * screen->h + 4096, '\0');
  SDL_RWops* memory = SDL_RWFromMem(bmp.data(), int(bmp.size()));
  if (!memory || SDL_SaveBMP_RW(screen, memory, 1) != 0) {
    throw Refusal{CannotWrite(args[0], SDL_GetError())};
  }
  // The file's length, from its header.
  const auto byte = [&](int i) { return uint32_t(uint8_t(bmp[size_t(i)])); };
  bmp.resize(std::min<size_t>(bmp.size(), byte(2) | byte(3) << 8 | byte(4) << 16 | byte(5) << 24));
  WriteWhole(args[0], bmp);
  std::printf("Saved the screen to %s\n", args[0].c_str());
}

void DoKey(const Args& args) {
  static const struct {
    const char* name;
    SDLKey key;
  } kKeys[] = {{"3", SDLK_3},
               {"1", SDLK_1},
               {"2", SDLK_2},
               {"space", SDLK_SPACE},
               {"left", SDLK_LEFT},
               {"right", SDLK_RIGHT},
               {"pageup", SDLK_PAGEUP},
               {"[", SDLK_LEFTBRACKET},
               {"]", SDLK_RIGHTBRACKET},
               {"\\", SDLK_BACKSLASH},
               {"c", SDLK_c},
               {"f", SDLK_f},
               {"r", SDLK_r}};
  const auto* key = std::find_if(std::begin(kKeys), std::end(kKeys),
                                 [&](const auto& k) { return args[0] == k.name; });
  if (key == std::end(kKeys)) {
    throw Refusal{Quoted(args[0]) + " is not a key: 3 1 2 space left right pageup [ ] \\ c f r"};
  }
  if (args[1] != "down" && args[1] != "up") throw Refusal{"expected down or up"};
  const bool down = args[1] == "down";
  // As the keyboard does it: the key's entry in the key state, and its event in the queue, where
  // the game's next read of its ports finds both.
  int keys = 0;
  Uint8* state = SDL_GetKeyState(&keys);
  if (key->key < keys) state[key->key] = down;
  SDL_Event event{};
  event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
  event.key.state = down ? SDL_PRESSED : SDL_RELEASED;
  event.key.keysym.sym = key->key;
  SDL_PushEvent(&event);
  std::printf("Key %s %s\n", args[0].c_str(), args[1].c_str());
}

// ---- The whole board ----

// How much longer than the board's own state a front end's file of it may be: its blocks'
// headers and padding.
constexpr size_t kFrontEndStateSlack = 4096;

void DoSave(const Args& args) {
  WriteWhole(args[0], SaveBoardState());
  std::printf("Saved the board to %s\n", args[0].c_str());
}

void DoRestore(const Args& args) {
  // No state this monitor reads is longer than the one it writes (version 1 is shorter), and a
  // front end's file around one is a few blocks' headers longer, or packed: no more is read.
  const size_t whole = SaveBoardState().size();
  const size_t most = whole + kFrontEndStateSlack;
  std::string bytes, error;
  uint64_t size = 0;
  if (!ReadRegularFile(args[0], most, &bytes, &size, &error)) throw Refusal{error};
  if (UnpackFrontEndState(bytes, most, error)) {
    if (!error.empty()) throw Refusal{Quoted(args[0]) + " " + error};
    size = bytes.size();  // what was inside the front end's file
  }
  if (size > whole) {
    // Too long to be a state: its header alone says whether it is one, and of which version.
    error = RestoreBoardState(bytes.substr(0, kStateHeaderSize));
    if (error == "is cut short") {
      error = "has " + std::to_string(size - whole) + (size - whole == 1 ? " byte" : " bytes") +
              " past its end";
    }
    throw Refusal{Quoted(args[0]) + " " + error};
  }
  std::vector<uint8_t> rom(MEMORY, MEMORY + kRomSize);
  error = RestoreBoardState(bytes);
  if (!error.empty()) throw Refusal{Quoted(args[0]) + " " + error};
  const long differ =
      std::inner_product(rom.begin(), rom.end(), MEMORY, 0L, std::plus<>(), std::not_equal_to<>());
  if (differ) {
    std::printf("The saved ROM differs from the ROM loaded now in %ld byte%s\n", differ,
                differ == 1 ? "" : "s");
  }
  std::printf("Restored the board from %s\n", args[0].c_str());
  ShowNext();
}

void DoReset(const Args&) {
  reset8080a();
  std::puts("Processor reset");
  ShowNext();
}

void DoPrint(const Args& args) {
  std::printf("= %s\n", ValueText(Value(args[0], UINT32_MAX, "a value")).c_str());
}

void DoEcho(const Args& args) {
  if (!args.empty()) {
    if (args[0] != "on" && args[0] != "off") throw Refusal{"expected on or off"};
    echo = args[0] == "on";
  }
  std::printf("Echo is %s\n", echo ? "on" : "off");
}

void RunLine(const std::string& line, bool from_script);

void DoSource(const Args& args) {
  // A file that sources itself, or two that source each other, would never end.
  constexpr int kDeepest = 16;
  if (source_depth == kDeepest) {
    throw Refusal{"sources nested " + std::to_string(kDeepest) + " deep; not reading " +
                  Quoted(args[0])};
  }
  std::string text, error;
  uint64_t size = 0;
  constexpr uint64_t kLargest = 16 << 20;  // far more than any list of commands
  if (!ReadRegularFile(args[0], kLargest, &text, &size, &error)) throw Refusal{error};
  if (size > kLargest) throw Refusal{Quoted(args[0]) + " is too large for a list of commands"};
  ++source_depth;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    RunLine(line, true);
  }
  --source_depth;
}

void DoHelp(const Args& args);
[[noreturn]] void DoQuit(const Args&) { std::exit(ExitStatus()); }

const Command kCommands[] = {
    {"continue c", "", 0, 0, "run until a breakpoint, a watch, Ctrl+C or the window closing",
     DoContinue},
    {"step s", "[N]", 0, 1, "run N passes (1), then show the next instruction", DoStep},
    {"next n", "", 0, 0, "step, but a CALL or RST runs until it returns to the next instruction",
     DoNext},
    {"frame", "[N]", 0, 1, "run until just after the Nth next picture is drawn (1)", DoFrame},
    {"until", "ADDR", 1, 1, "run until PC is ADDR", DoUntil},
    {"finish", "", 0, 0, "run until the routine PC is in returns to its caller", DoFinish},
    {"speed", "[real | max | N]", 0, 1,
     "run at real time (as the cabinet), with no wait, or N times real time; or show it", DoSpeed},
    {"b", "ADDR | in PORT | out PORT | int [1|2]  [if EXPR]", 1, 4,
     "break at an address (or at any instruction in ADDR..ADDR), on IN or OUT of a port, or on an "
     "interrupt; only when EXPR is not 0",
     DoBreak},
    {"tb", "ADDR [if EXPR]", 1, 3, "break at an address once: the breakpoint is deleted when met",
     DoTemporaryBreak},
    {"watch", "ADDR [LEN] [if EXPR]", 1, 4,
     "stop after a pass that writes any of LEN bytes (1), even with the value already there",
     DoWatch},
    {"rwatch", "ADDR [LEN] [if EXPR]", 1, 4, "stop after a pass that reads any of LEN bytes (1)",
     DoReadWatch},
    {"awatch", "ADDR [LEN] [if EXPR]", 1, 4,
     "stop after a pass that reads or writes any of LEN bytes (1)", DoAccessWatch},
    {"do", "N [CMD [; CMD...]]", 1, kCommandList,
     "run the commands whenever stop N happens, going on when the last is c; none: clear",
     DoStopCommands},
    {"info", "b", 1, 1, "list the breakpoints and watches", DoInfo},
    {"del", "[N]", 0, 1, "delete breakpoint or watch N, or all of them", DoDelete},
    {"disable", "[N]", 0, 1, "keep breakpoint or watch N, or all of them, but stop at none",
     DoDisable},
    {"enable", "[N]", 0, 1, "make disabled breakpoint or watch N, or all of them, stop again",
     DoEnable},
    {"bt", "", 0, 0, "the return addresses on the stack, and the PCs interrupts pushed",
     DoBacktrace},
    {"history", "[N] [> FILE]", 0, 3,
     "the trace lines of the last N passes (20, 10000 at most), oldest first; or into FILE",
     DoHistory},
    {"profile", "on | off | show [N]", 1, 3,
     "count passes and cycles at each address; show the top N (20); show routines [N]: by label, "
     "with and without their calls",
     DoProfile},
    {"rs", "[N]", 0, 1, "take the board back N passes (1)", DoStepBack},
    {"rc", "", 0, 0, "take the board back to the last pass a breakpoint or watch stops at",
     DoContinueBack},
    {"regs", "", 0, 0, "the registers, flags, interrupt fields, shift register and settings",
     DoRegs},
    {"set", "REG VALUE", 2, 2, "set A-L, BC DE HL SP PC, CYC IS ID or FRAME_HALF", DoSet},
    {"print p", "EXPR", 1, kExpression, "the value of EXPR in hex and decimal, and its label",
     DoPrint},
    {"display", "[EXPR]", 0, kExpression, "show EXPR as p does now and at every stop; or show all",
     DoDisplay},
    {"undisplay", "[N]", 0, 1, "stop showing display N, or all of them", DoUndisplay},
    {"dis", "[ADDR] [N]", 0, 2, "disassemble N instructions (10) from ADDR (PC)", DoDisassemble},
    {"x", "ADDR [LEN]", 1, 2, "show LEN bytes (64) in hex and ASCII", DoExamine},
    {"poke", "ADDR BYTE...", 2, kAnyNumber, "write bytes into memory, ROM included", DoPoke},
    {"load", "FILE ADDR", 2, 2, "load a binary file into memory at ADDR", DoLoad},
    {"labels", "FILE", 1, 1, "read labels from a symbol file (NAME HEX a line)", DoLabels},
    {"trace", "FILE | off", 1, 1, "write a line per pass to FILE, or stop", DoTrace},
    {"shot", "FILE.bmp", 1, 1, "save the screen as the last frame drew it", DoShot},
    {"key", "NAME down|up", 2, 2,
     "hold or release a key: 3 1 2 space left right pageup [ ] \\ c f r", DoKey},
    {"save", "FILE", 1, 1, "save the whole board", DoSave},
    {"restore", "FILE", 1, 1,
     "restore the whole board saved in FILE, or in RetroArch's state (RZIP or RASTATE)", DoRestore},
    {"reset", "", 0, 0, "processor reset, as the board's reset does", DoReset},
    {"source", "FILE", 1, 1, "run the commands in FILE as if typed", DoSource},
    {"echo", "[on|off]", 0, 1, "print each command of a script, after \"> \", before its output",
     DoEcho},
    {"help", "[CMD]", 0, 1, "list the commands, or show one", DoHelp},
    {"quit q", "", 0, 0, "end the monitor", DoQuit},
};

std::vector<std::string> Words(const std::string& line) {
  std::istringstream in(line);
  return {std::istream_iterator<std::string>(in), std::istream_iterator<std::string>()};
}

// The command `name` stands for: the one whose name or short form it is, or else the one
// command whose name it begins. Null when there is none; when it begins several, `ambiguous`
// lists them.
const Command* Find(const std::string& name, std::string* ambiguous = nullptr) {
  for (const Command& command : kCommands) {
    for (const std::string& form : Words(command.names)) {
      if (form == name) return &command;
    }
  }
  std::vector<const Command*> candidates;
  for (const Command& command : kCommands) {
    for (const std::string& form : Words(command.names)) {
      if (form.compare(0, name.size(), name) == 0) {
        candidates.push_back(&command);
        break;
      }
    }
  }
  if (candidates.size() == 1) return candidates[0];
  if (candidates.size() > 1 && ambiguous) {
    *ambiguous = "ambiguous, could be ";
    for (size_t i = 0; i < candidates.size(); ++i) {
      *ambiguous += (i == 0                       ? ""
                     : i + 1 == candidates.size() ? " or "
                                                  : ", ") +
                    Words(candidates[i]->names)[0];
    }
  }
  return nullptr;
}

std::string Usage(const Command& command) {
  const std::vector<std::string> forms = Words(command.names);
  std::string usage = forms[0];
  if (*command.shape) usage += std::string(" ") + command.shape;
  for (size_t i = 1; i < forms.size(); ++i) usage += (i == 1 ? "   (also " : ", ") + forms[i];
  if (forms.size() > 1) usage += ")";
  return usage;
}

void DoHelp(const Args& args) {
  if (!args.empty()) {
    std::string ambiguous;
    const Command* command = Find(args[0], &ambiguous);
    if (!command && !ambiguous.empty()) throw Refusal{Quoted(args[0]) + " is " + ambiguous};
    if (!command) throw Refusal{"no command " + Quoted(args[0])};
    std::printf("%s\n  %s\n", Usage(*command).c_str(), command->help);
    return;
  }
  for (const Command& command : kCommands) {
    std::printf("  %-44s %s\n", Usage(command).c_str(), command.help);
  }
  std::puts(
      "A command may be cut short to any start only it has (wat for watch). Where an ADDR, a\n"
      "PORT, a BYTE or a VALUE goes, an expression does: numbers are hex (0x1F, $1F, 1FH or 1F),\n"
      "#31 is decimal; registers A B C D E H L BC DE HL SP PC and flags S Z AC P CY (so the\n"
      "number A is 0A); labels, and .LABEL where it is also a hex number; [ADDR] the byte and\n"
      "w[ADDR] the word there; C's operators. No blanks, except in p and after if, where the\n"
      "expression runs to the end of the command. Counts N and LEN are decimal. \";\" separates\n"
      "commands.");
}

std::string Trimmed(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(" \t") + 1 - first);
}

// The arguments of a command, from the text after its name (to its ";").
Args Arguments(const Command& command, const std::string& text) {
  if (command.max_args == kExpression || command.max_args == kCommandList) {
    const std::string whole = Trimmed(text);
    return whole.empty() ? Args{} : Args{whole};
  }
  Args args;
  std::istringstream in(text);
  for (std::string word; in >> word;) {
    args.push_back(word);
    if (word != "if") continue;
    std::string rest;
    std::getline(in, rest);
    if (!Trimmed(rest).empty()) args.push_back(Trimmed(rest));
    break;
  }
  return args;
}

// Carries out one command: `text` is its name and arguments, with no ";" but a command list's.
void Dispatch(const std::string& name, const Command& command, const std::string& text) {
  const Args args = Arguments(command, text);
  const int n = int(args.size());
  const int most =
      command.max_args == kExpression || command.max_args == kCommandList ? 1 : command.max_args;
  try {
    if (n < command.min_args || (most != kAnyNumber && n > most)) {
      throw Refusal{"expected " + Usage(command)};
    }
    command.run(args);
    ShowExpressionNotes();  // those of conditions worked out during a run
  } catch (const Refusal& refusal) {
    ShowExpressionNotes();
    const std::string line = name + ": " + refusal.what + "\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
    NoteFailure();
  }
}

// A line of commands separated by ";". A command that takes other commands takes the rest of
// the line, ";" and all. A line that starts with "#" is a comment.
void RunLine(const std::string& line, bool from_script) {
  const std::string text = Trimmed(line);
  if (text.empty() || text[0] == '#') return;
  if (from_script && echo) std::printf("> %s\n", text.c_str());
  for (size_t at = 0;;) {
    if (in_stop_commands && BREAK_REQUESTED) break;  // a Ctrl+C ends a stop's commands
    at = text.find_first_not_of(" \t;", at);
    if (at == std::string::npos || text[at] == '#') break;
    const size_t after_name = std::min(text.find_first_of(" \t;", at), text.size());
    const std::string name = text.substr(at, after_name - at);
    std::string ambiguous;
    const Command* command = Find(name, &ambiguous);
    size_t end = text.find(';', after_name);
    if (command && command->max_args == kCommandList) end = std::string::npos;
    end = std::min(end, text.size());
    const std::string arguments = text.substr(after_name, end - after_name);
    at = end;
    if (!command) {
      const std::string error =
          ambiguous.empty() ? "Unknown command " + Quoted(name) + "; \"help\" lists the commands"
                            : name + ": " + ambiguous;
      std::printf("%s\n", error.c_str());
      NoteFailure();
      continue;
    }
    Dispatch(name, *command, arguments);
    std::fflush(stdout);
  }
}

// ---- Tab at a terminal ----

// The characters an expression's names stand between, so that Tab completes the label in
// LOOP+3 or [SCORE as well as a whole word.
constexpr char kWordBreaks[] = " \t+-*/%&|^~!<>=()[];,";

std::vector<std::string> completions;  // what the Tab being answered offers

char* NextCompletion(const char*, int state) {
  static size_t next;
  if (state == 0) next = 0;
  return next < completions.size() ? strdup(completions[next++].c_str()) : nullptr;
}

// Offers the words of `candidates` that begin with `text`, whatever its case.
char** Offer(const char* text, const std::vector<std::string>& candidates) {
  const std::string typed = Upper(text);
  completions.clear();
  for (const std::string& candidate : candidates) {
    if (Upper(candidate).compare(0, typed.size(), typed) == 0) completions.push_back(candidate);
  }
  return completions.empty() ? nullptr : rl_completion_matches(text, NextCompletion);
}

// What Tab completes: a command's name where one goes, a file name where its row's shape has a
// FILE, and otherwise a label.
char** Complete(const char* text, int start, int) {
  rl_attempted_completion_over = 1;  // nothing but what is offered here
  rl_completion_append_character = ' ';
  std::string before(rl_line_buffer, size_t(start));
  const size_t semicolon = before.rfind(';');
  if (semicolon != std::string::npos) before = before.substr(semicolon + 1);
  // The words before the one being completed, which may have begun before `text` did.
  const size_t blank = before.find_last_of(" \t");
  const std::string word = before.substr(blank == std::string::npos ? 0 : blank + 1) + text;
  const Args words = Words(before.substr(0, blank == std::string::npos ? 0 : blank + 1));
  std::vector<std::string> names;
  for (const Command& command : kCommands) {
    for (const std::string& form : Words(command.names)) names.push_back(form);
  }
  if (words.empty()) return Offer(text, names);
  const Command* command = Find(words[0]);
  if (!command) return nullptr;
  const Args shape = Words(command->shape);
  const size_t position = words.size() - 1;
  const std::string wanted = position < shape.size() ? shape[position] : "";
  if (wanted.find("CMD") != std::string::npos) return Offer(text, names);
  if (wanted.rfind("FILE", 0) == 0) {
    // The whole file name, past the characters that break an expression's words: each match
    // then stands for the part after them.
    const size_t cut = word.size() - std::strlen(text);
    completions.clear();
    for (int state = 0;; ++state) {
      char* match = rl_filename_completion_function(word.c_str(), state);
      if (!match) break;
      std::string name = match;
      std::free(match);
      // A name that cannot be looked at (a link to itself, one into a folder not ours to enter)
      // is not offered. A link that leads nowhere yet is: `save` writes through it.
      struct stat about {};
      if (stat(name.c_str(), &about) == 0) {
        if (S_ISDIR(about.st_mode)) name += '/';
      } else if (errno != ENOENT) {
        continue;
      }
      completions.push_back(name.substr(std::min(cut, name.size())));
    }
    // A folder, alone, is completed with its "/" and no blank: its files come next.
    rl_completion_append_character =
        completions.size() == 1 && completions[0].back() == '/' ? '\0' : ' ';
    return completions.empty() ? nullptr : rl_completion_matches(text, NextCompletion);
  }
  std::vector<std::string> labels = LabelNames();
  if (text[0] == '.') {
    for (std::string& label : labels) label = "." + label;
  }
  return Offer(text, labels);
}

// The next command line; nothing at the end of input.
std::optional<std::string> ReadLine(bool terminal) {
  std::fflush(stdout);
  if (terminal) {
    char* text = readline("(cabinet) ");
    if (!text) return std::nullopt;
    std::string line = text;
    std::free(text);
    if (!Words(line).empty()) add_history(line.c_str());
    return line;
  }
  std::string line;
  if (!std::getline(std::cin, line)) return std::nullopt;
  return line;
}

}  // namespace

void NoteFailure() { any_failure = true; }

void SetPauseTakenUp(bool (*taken_up)()) { pause_taken_up = taken_up; }

std::optional<StopReport> RunCommandLine(const std::string& line) {
  last_stop.reset();
  RunLine(line, false);
  std::fflush(stdout);
  return std::exchange(last_stop, std::nullopt);
}

std::string DisplayLines() {
  std::string lines;
  for (const Display& d : displays) lines += DisplayLine(d);
  return lines;
}

bool LineRunsBoard(const std::string& line) {
  static const Command* const kRunning[] = {Find("continue"), Find("step"),   Find("next"),
                                            Find("until"),    Find("finish"), Find("frame")};
  const std::string text = Trimmed(line);
  if (text.empty() || text[0] == '#') return false;
  // The commands of the line as RunLine takes them apart.
  for (size_t at = 0;;) {
    at = text.find_first_not_of(" \t;", at);
    if (at == std::string::npos || text[at] == '#') return false;
    const size_t after_name = std::min(text.find_first_of(" \t;", at), text.size());
    const Command* command = Find(text.substr(at, after_name - at));
    if (std::find(std::begin(kRunning), std::end(kRunning), command) != std::end(kRunning)) {
      return true;
    }
    if (command && command->max_args == kCommandList) return false;
    at = std::min(text.find(';', after_name), text.size());
  }
}

void RunMonitor() {
  const bool terminal = isatty(STDIN_FILENO);
  scripted = !terminal;
  // Ctrl+C at the prompt does nothing: the line editor leaves SIGINT to the monitor's handler,
  // which only raises a flag, and the read goes on.
  rl_catch_signals = 0;
  rl_attempted_completion_function = Complete;
  rl_basic_word_break_characters = kWordBreaks;
  std::puts("Stopped before the first instruction; \"help\" lists the commands.");
  ShowNext();
  std::string last;
  for (;;) {
    std::optional<std::string> line = ReadLine(terminal);
    if (!line) {
      if (terminal) std::putchar('\n');
      std::exit(ExitStatus());
    }
    // On a terminal an empty line steps again after step or next.
    if (terminal && Words(*line).empty()) {
      const Args previous = Words(last);
      if (!previous.empty() &&
          (Find(previous[0]) == Find("step") || Find(previous[0]) == Find("next"))) {
        *line = last;
      }
    }
    RunLine(*line, !terminal);
    last = *line;
  }
}
