// The trace: a line per pass, the state before it, written through a buffer of the monitor's own
// with write(2). Every write is checked, and the first that fails ends the trace, with the
// system's reason and the count of whole lines the file holds. Since the buffer is the
// monitor's, the exit-at-once paths (a signal, a lost display or window) can hand the lines
// already finished to the file from inside their handler, where stdio may not be used.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine.h"
#include "hooks.h"
#include "i8080.h"

namespace {

constexpr size_t kLineMost = 96;  // the longest trace line, its newline included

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

// The open trace. The signal-safe exit path reads the four atomics and the buffer, nothing else:
// the buffer holds the lines from `flushed` to `filled` not yet handed to the file, and, for a
// regular file, `buffer_offset` is where the buffer's first byte goes in it.
std::atomic<int> trace_fd{-1};
std::atomic<size_t> filled, flushed;
std::atomic<int64_t> buffer_offset{-1};
char buffer[1 << 16];

std::string trace_path;
bool regular;              // a regular file: one cut short is cut back to its last whole line
uint64_t lines_in_file;    // whole lines handed to the file before the buffer's first
uint64_t lines_in_buffer;  // whole lines from buffer[0] to `filled`
std::string failure;       // "REASON after N lines", once a write has failed
bool exit_hooked;

// The lines finished and not yet in the file, written at once from an exit-at-once handler.
// For a regular file the file's own offset says how much of the buffer is already there, even
// when the handler cut in just after a write and before `flushed` was moved on.
void WriteFinishedLines() {
  const int fd = trace_fd.load();
  if (fd < 0) return;
  const size_t end = filled.load();
  size_t start = flushed.load();
  const int64_t base = buffer_offset.load();
  if (base >= 0) {
    const off_t at = lseek(fd, 0, SEEK_CUR);
    if (at >= base) start = size_t(at - base);
  }
  while (start < end) {
    const ssize_t n = write(fd, buffer + start, end - start);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    start += size_t(n);
  }
}

// Ends the trace after a write, a flush or the close failed with `error`: the file keeps its
// whole lines, and the reason says how many there are.
void Fail(int error) {
  const int fd = trace_fd.exchange(-1);
  const size_t written = flushed.load();
  const char* end_of_lines = static_cast<const char*>(memrchr(buffer, '\n', written));
  const size_t whole = end_of_lines ? size_t(end_of_lines - buffer) + 1 : 0;
  const uint64_t lines = lines_in_file + uint64_t(std::count(buffer, buffer + whole, '\n'));
  if (regular && whole < written) {
    [[maybe_unused]] const int cut = ftruncate(fd, off_t(buffer_offset.load() + int64_t(whole)));
  }
  close(fd);
  failure = std::string(std::strerror(error)) + " after " + std::to_string(lines) +
            (lines == 1 ? " line" : " lines");
  filled = 0;
  flushed = 0;
}

// Hands the buffer to the file; false when a write failed and the trace has ended.
bool Flush() {
  const int fd = trace_fd.load();
  if (fd < 0) return failure.empty();
  const size_t end = filled.load();
  while (flushed.load() < end) {
    const ssize_t n = write(fd, buffer + flushed.load(), end - flushed.load());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      Fail(errno);
      return false;
    }
    flushed += size_t(n);
  }
  // Emptied in this order, so that an exit-at-once handler in between never writes again what
  // is already in the file.
  filled = 0;
  if (regular) buffer_offset += int64_t(end);
  flushed = 0;
  lines_in_file += lines_in_buffer;
  lines_in_buffer = 0;
  return true;
}

void FlushAtExit() { Flush(); }

}  // namespace

PassState StateBeforePass() {
  const uint8_t op = INTERRUPT_STATE == kInterruptPending ? PENDING_OPCODE : MEMORY[PC];
  return {A, F, BC, DE, HL, SP, PC, CYCLE_COUNT, INTERRUPT_STATE, INTERRUPT_DELAY, op};
}

size_t FormatTraceLine(char* out, const PassState& s) {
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

std::string TraceLine() {
  char line[kLineMost];
  return std::string(line, FormatTraceLine(line, StateBeforePass()));
}

bool Tracing() { return trace_fd.load() >= 0; }

bool TracePass(const PassState& before) {
  if (filled.load() + kLineMost > sizeof buffer && !Flush()) return false;
  const size_t at = filled.load();
  size_t n = FormatTraceLine(buffer + at, before);
  buffer[at + n++] = '\n';
  std::atomic_signal_fence(std::memory_order_release);  // the line is whole before it counts
  filled = at + n;
  ++lines_in_buffer;
  return true;
}

bool FlushTrace() { return Flush(); }

std::string TraceFailure() {
  std::string reason;
  reason.swap(failure);
  return reason;
}

TraceChange TraceTo(const std::string& path) {
  TraceChange change;
  int fd = -1;
  if (!path.empty()) {
    fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
      change.error = "cannot write " + Quoted(path) + ": " + std::strerror(errno);
      return change;
    }
  }
  if (Tracing()) {
    change.ended = true;
    const uint64_t lines = lines_in_file + lines_in_buffer;
    bool ok = Flush();
    if (ok) {
      const int old = trace_fd.exchange(-1);
      if (close(old) != 0) {
        failure = std::string(std::strerror(errno)) + " after " + std::to_string(lines) +
                  (lines == 1 ? " line" : " lines");
        ok = false;
      }
    }
    change.ended_path = trace_path;
    if (ok) {
      change.lines = lines;
    } else {
      change.failure = TraceFailure();
    }
  }
  if (fd < 0) return change;
  struct stat file {};
  regular = fstat(fd, &file) == 0 && S_ISREG(file.st_mode);
  buffer_offset = regular ? int64_t(lseek(fd, 0, SEEK_CUR)) : -1;
  filled = 0;
  flushed = 0;
  lines_in_file = 0;
  lines_in_buffer = 0;
  failure.clear();
  trace_path = path;
  trace_fd = fd;
  if (!exit_hooked) {
    // Escape, the close button and `quit` end the process through exit; a signal or a lost
    // display through the platform's handlers, which cannot run what is registered for exit.
    std::atexit(FlushAtExit);
    AT_SUDDEN_EXIT = WriteFinishedLines;
    exit_hooked = true;
  }
  change.began = true;
  change.path = path;
  return change;
}
