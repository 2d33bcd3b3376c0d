#include "support.h"

#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

namespace test_support {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

ScratchFolder::ScratchFolder() {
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

Program::Program(const std::vector<std::string>& command, const fs::path& folder,
                 const std::vector<std::string>& environment, const fs::path& input)
    : out_(folder / ".stdout"), err_(folder / ".stderr") {
  std::fflush(nullptr);
  pid_ = fork();
  if (pid_ == 0) {
    if (!input.empty() && !std::freopen(fs::absolute(input).c_str(), "r", stdin)) _exit(127);
    if (chdir(folder.c_str()) != 0 || !std::freopen(out_.c_str(), "w", stdout) ||
        !std::freopen(err_.c_str(), "w", stderr)) {
      _exit(127);
    }
    for (const std::string& entry : environment) putenv(strdup(entry.c_str()));
    std::vector<char*> argv;
    for (const std::string& word : command) argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
}

Program::~Program() {
  if (Running()) {
    kill(pid_, SIGKILL);
    Wait(std::chrono::seconds(5));
  }
}

std::string Slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string Program::Out() const { return Slurp(out_); }
std::string Program::Err() const { return Slurp(err_); }

bool Program::Running() {
  if (status_ || pid_ <= 0) return false;
  int raw = 0;
  if (waitpid(pid_, &raw, WNOHANG) == pid_) {
    status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : -WTERMSIG(raw);
    return false;
  }
  return true;
}

std::optional<size_t> Program::WaitForOut(const std::string& text, size_t from,
                                          std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    const bool running = Running();
    const std::string out = Out();
    const size_t at = out.find(text, from);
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
    if (done()) return true;
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

std::string FindWindow(pid_t pid, const std::string& title, std::chrono::milliseconds timeout) {
  std::string window;
  WaitUntil(
      [&] {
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
