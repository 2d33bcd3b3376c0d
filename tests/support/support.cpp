/*
 * Runs a program as a child process with its output captured, and supplies the scoped folders,
 * polling waits and shell helpers around that. A Program forks in its constructor, then a reader
 * thread drains both pipes into strings guarded by a mutex, while the test's thread polls for text
 * or for the end. The exit status is collected on the test's side and the end of output on the
 * reader's, so the waits check both before they report a finished program.
 */
#include "support.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

extern char** environ;

namespace test_support {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

ScratchFolder::ScratchFolder() {
  // mkdtemp writes the chosen name over the X's, so this must be a writable array.
  char pattern[] = "/tmp/cabinet-test-XXXXXX";
  if (!mkdtemp(pattern)) {
    std::perror("mkdtemp");
    std::abort();
  }
  path_ = pattern;
}

ScratchFolder::~ScratchFolder() {
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

InFolder::InFolder(const fs::path& folder) : previous_(fs::current_path()) {
  fs::current_path(folder);
}

InFolder::~InFolder() {
  std::error_code ignored;
  fs::current_path(previous_, ignored);
}

namespace {

// The test's environment with `changes` made: "NAME=value" sets, a bare "NAME" removes.
std::vector<std::string> Environment(const std::vector<std::string>& changes) {
  std::vector<std::string> result;
  for (char** entry = environ; *entry; ++entry) result.emplace_back(*entry);
  for (const std::string& change : changes) {
    // For "DISPLAY=:5" the name is "DISPLAY"; a bare "DISPLAY" has no '=', so substr keeps it
    // whole.
    const std::string name = change.substr(0, change.find('='));
    std::erase_if(result, [&](const std::string& entry) {
      // Comparing the '=' too keeps "PATH" from removing "PATH_EXTRA=1". The old entry goes before
      // the new one is added, so a name is never listed twice.
      return entry.compare(0, name.size() + 1, name + "=") == 0;
    });
    if (change.find('=') != std::string::npos) result.push_back(change);
  }
  return result;
}

// The pointers lead into the strings of `words`, which must stay alive and unchanged until exec;
// the closing null is how exec finds the end.
std::vector<char*> Pointers(std::vector<std::string>& words) {
  std::vector<char*> pointers;
  for (std::string& word : words) pointers.push_back(word.data());
  pointers.push_back(nullptr);
  return pointers;
}

}  // namespace

Program::Program(const std::vector<std::string>& command, const fs::path& folder,
                 const std::vector<std::string>& environment, const fs::path& input) {
  // Everything the child needs is made before the fork: between fork and exec it only calls
  // what is safe in a copy of a process with other threads.
  std::vector<std::string> words = command;
  std::vector<std::string> variables = Environment(environment);
  const std::vector<char*> argv = Pointers(words);
  const std::vector<char*> envp = Pointers(variables);
  const std::string input_path = input.empty() ? "" : fs::absolute(input).string();
  int out[2], err[2];
  // Close-on-exec drops the original descriptors in the child, while the copies dup2 makes on 1
  // and 2 stay open across exec.
  if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
    std::perror("pipe2");
    std::abort();
  }
  std::fflush(nullptr);
  pid_ = fork();
  if (pid_ == 0) {
    if (!input_path.empty()) {
      const int in = open(input_path.c_str(), O_RDONLY);  // a FIFO waits here for its writer
      if (in < 0 || dup2(in, STDIN_FILENO) < 0) _exit(127);
      close(in);
    }
    if (chdir(folder.c_str()) != 0 || dup2(out[1], STDOUT_FILENO) < 0 ||
        dup2(err[1], STDERR_FILENO) < 0) {
      _exit(127);
    }
    execvpe(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  // While the parent held a write end, the reader would never see end of file.
  close(out[1]);
  close(err[1]);
  reader_ = std::thread(&Program::Read, this, out[0], err[0]);
}

Program::~Program() {
  if (Running()) {
    kill(pid_, SIGKILL);
    Wait(std::chrono::seconds(5));
  }
  // Set only after the child has been killed and reaped. It frees the reader when some other
  // process still holds a pipe open, and the join must finish before the strings and mutex it uses
  // are destroyed.
  stop_ = true;
  reader_.join();
}

// Reads both pipes as the program writes them, until it has closed both, or until this Program
// goes and nothing more is waiting in them.
void Program::Read(int out_fd, int err_fd) {
  pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
  std::string* texts[2] = {&out_, &err_};
  char buffer[4096];
  while (fds[0].fd >= 0 || fds[1].fd >= 0) {
    // The 20 ms limit lets the loop notice stop_ on silent pipes; data already waiting makes
    // `ready` non-zero and is read first.
    const int ready = poll(fds, 2, 20);
    if (ready == 0 && stop_) break;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        const std::lock_guard<std::mutex> lock(mutex_);
        texts[i]->append(buffer, size_t(n));
      } else {
        close(fds[i].fd);
        fds[i].fd = -1;  // poll skips it from now on
      }
    }
  }
  for (const pollfd& fd : fds) {
    if (fd.fd >= 0) close(fd.fd);
  }
  // Set after the last append, so whoever sees it true gets the complete text from Out and Err.
  read_all_ = true;
}

std::string Slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string Program::Out() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return out_;
}

std::string Program::Err() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return err_;
}

bool Program::Running() {
  // A child can be reaped only once, so the stored status answers every later call.
  if (status_ || pid_ <= 0) return false;
  int raw = 0;
  if (waitpid(pid_, &raw, WNOHANG) == pid_) {
    // An exit with 3 gives 3; death by SIGKILL gives -9.
    status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : -WTERMSIG(raw);
    return false;
  }
  return true;
}

std::optional<size_t> Program::WaitForOut(const std::string& text, size_t from,
                                          std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    // Sampled before the text is copied: if the program had already ended, this pass searches its
    // final output, so a last line written just before exit isn't missed.
    const bool running = Running();
    if (!running) WaitUntil([&] { return read_all_.load(); }, std::chrono::seconds(1));
    const std::string out = Out();
    const size_t at = out.find(text, from);
    // "bc" found in "abc" at 1 gives 3, ready to be the next call's `from`.
    if (at != std::string::npos) return at + text.size();
    if (!running || Clock::now() > deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

std::optional<int> Program::Wait(std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  while (Running()) {
    if (Clock::now() > deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // What it wrote last may still be in the pipes. A program that handed them on to a process
  // of its own, still running, is not waited for beyond a moment.
  WaitUntil([&] { return read_all_.load(); }, std::chrono::seconds(1));
  return status_;
}

std::string VirtualDisplay(const std::filesystem::path& state_file) {
  std::ifstream state(state_file);
  std::string line;
  while (std::getline(state, line)) {
    if (line.rfind("DISPLAY=", 0) == 0) return line.substr(8);
  }
  return "";
}

std::string Shell(const std::string& command) {
  std::string out;
  FILE* pipe = popen(("timeout 10 " + command).c_str(), "r");
  if (!pipe) return out;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  pclose(pipe);
  return out;
}

bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    // Asked before the clock is checked, so even a zero timeout tests once.
    if (done()) return true;
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

std::string FindWindow(pid_t pid, const std::string& title, std::chrono::milliseconds timeout) {
  std::string window;
  WaitUntil(
      [&] {
        // The single quotes keep the shell from touching the pattern's ^ and $. An empty answer
        // means no window yet, and the search runs again.
        window = Shell("xdotool search --all --onlyvisible --pid " + std::to_string(pid) +
                       " --name '" + title + "' 2>/dev/null | head -n 1");
        while (!window.empty() && (window.back() == '\n' || window.back() == ' '))
          window.pop_back();
        return !window.empty();
      },
      timeout);
  return window;
}

}  // namespace test_support
