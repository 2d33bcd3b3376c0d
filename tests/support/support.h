// What the tests share: a program run as the user runs it (in a scratch folder of its own, with
// its output captured, and stopped if it outlives its time), a shell command's output, a whole
// file, a wait for a condition with a deadline, and a window on the virtual display.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace test_support {

// A fresh folder under /tmp, removed with everything in it when this goes.
class ScratchFolder {
 public:
  ScratchFolder();
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// A running program. Its standard output and error go to files in `folder`, which is also its
// working directory; `environment` entries ("NAME=value") are added to the test's own. Its
// standard input is the file `input` when one is named (a FIFO lets the test type as it goes).
// A program still running when this goes is killed.
class Program {
 public:
  Program(const std::vector<std::string>& command, const std::filesystem::path& folder,
          const std::vector<std::string>& environment, const std::filesystem::path& input = {});
  ~Program();
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  // Everything written so far.
  std::string Out() const;
  std::string Err() const;
  // Waits until standard output holds `text` after position `from`; returns the position just
  // past it, or nothing once the time is up or the program has ended without it.
  std::optional<size_t> WaitForOut(const std::string& text, size_t from,
                                   std::chrono::milliseconds timeout);
  // Waits for the end: the exit status, or minus the signal that ended it, or nothing if the
  // program is still running when the time is up.
  std::optional<int> Wait(std::chrono::milliseconds timeout);
  bool Running();
  pid_t Pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
  std::filesystem::path out_, err_;
};

// The DISPLAY of the virtual X server the end-to-end fixture started, read from its state
// file; empty when there is none.
std::string VirtualDisplay(const std::filesystem::path& state_file);

// Runs a shell command (bounded to 10 s, so that no helper hangs a test) and returns its
// standard output.
std::string Shell(const std::string& command);

// The whole file, bytes as they are; empty when it cannot be read.
std::string Slurp(const std::filesystem::path& path);

// Asks `done` every few milliseconds until it holds or `timeout` has passed; true when it held.
bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);

// Waits for a visible window of process `pid` whose name matches the regular expression
// `title` (xdotool's search) on the current DISPLAY; its id, or empty once the time is up.
std::string FindWindow(pid_t pid, const std::string& title, std::chrono::milliseconds timeout);

}  // namespace test_support
