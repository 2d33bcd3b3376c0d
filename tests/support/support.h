// What the tests share: a program run as the user runs it (in a scratch folder of its own, with
// its output read through pipes, and stopped if it outlives its time), a scratch folder and a
// working directory for the test's own code, a shell command's output, a whole file, a wait for
// a condition with a deadline, a window on the virtual display, the program's window on SDL's
// dummy drivers, and the picture's size. Nothing here needs GoogleTest, so the fuzz targets use
// it too.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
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

// Makes `folder` the working directory while this lives, for code that opens paths relative to
// it (roms/, samp/); the working directory before comes back after.
class InFolder {
 public:
  explicit InFolder(const std::filesystem::path& folder);
  ~InFolder();
  InFolder(const InFolder&) = delete;
  InFolder& operator=(const InFolder&) = delete;

 private:
  std::filesystem::path previous_;
};

// A scratch folder that is the working directory while it lives.
class ScratchWorkingFolder : public ScratchFolder {
 public:
  ScratchWorkingFolder() : in_folder_(path()) {}

 private:
  InFolder in_folder_;
};

// A running program, with `folder` as its working directory. Its standard output and error are
// pipes, as when a user pipes it into another program, read as it writes them. `environment`
// entries change the test's own environment for it: "NAME=value" sets NAME, a bare "NAME"
// removes it. Its standard input is the file `input` when one is named (a FIFO lets the test
// type as it goes). A program still running when this goes is killed.
class Program {
 public:
  Program(const std::vector<std::string>& command, const std::filesystem::path& folder,
          const std::vector<std::string>& environment, const std::filesystem::path& input = {});
  ~Program();
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  // Everything written so far (all of it, once Wait has seen the end).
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
  void Read(int out_fd, int err_fd);

  pid_t pid_ = -1;
  std::optional<int> status_;
  mutable std::mutex mutex_;
  std::string out_, err_;
  std::atomic<bool> read_all_ = false;  // both pipes closed by the program
  std::atomic<bool> stop_ = false;
  std::thread reader_;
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

// The program's picture, 224 columns by 256 rows, whatever the window's magnification.
constexpr int kPictureWidth = 224;
constexpr int kPictureHeight = 256;

// The pattern xdotool finds the program's window by: its title, whole.
const std::string kWindowTitlePattern = "^8080 Arcade Cabinet$";

// Waits for a visible window of process `pid` whose name matches the regular expression
// `title` (xdotool's search) on the current DISPLAY; its id, or empty once the time is up.
std::string FindWindow(pid_t pid, const std::string& title, std::chrono::milliseconds timeout);

// Makes SDL's dummy video and audio drivers this program's own and opens the program's window
// on them with InitGraphics, its line about the display kept off standard output; SDL then stays
// up, its audio subsystem included, until the test program ends. Once per program: later calls
// do nothing. (window.cpp, in the library cabinet_test_window; the test links the video subsystem.)
void OpenDummyWindow();

}  // namespace test_support
