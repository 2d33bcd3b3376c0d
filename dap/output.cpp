// The program's output as the client sees it. Standard output and standard error are pipes
// whose lines a thread of their own sends as output events, so that the banner, the set's
// messages and the operator keys' lines reach the client, while nothing the program prints can
// reach the protocol's stream. The thread never waits on the board: a long run printing much
// never fills a pipe.
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "adapter.h"

namespace {

struct Stream {
  const char* category;
  int fd;            // the program's descriptor: 1 or 2
  int read_end;      // the pipe's
  int write_end;     // what fd is, between gatherings
  std::string held;  // a line not yet ended
};
// Never destroyed: the thread carrying them may still run as the process ends.
Stream* const streams =
    new Stream[2]{{"stdout", STDOUT_FILENO, -1, -1, ""}, {"stderr", STDERR_FILENO, -1, -1, ""}};

// Held while bytes read are being sent: once it is free and the pipes are empty, everything
// written before has been sent.
std::mutex& sending_output = *new std::mutex;  // never destroyed: the thread outlives exit

// A line not ended waits this long for its end before it is sent as it is.
constexpr int kLineWaitMs = 50;

void SendHeld(Stream& s) {
  if (s.held.empty()) return;
  SendEvent("output", {{"category", s.category}, {"output", s.held}});
  s.held.clear();
}

void Take(Stream& s, const char* bytes, size_t length) {
  s.held.append(bytes, length);
  const size_t last = s.held.rfind('\n');
  if (last == std::string::npos) return;
  SendEvent("output", {{"category", s.category}, {"output", s.held.substr(0, last + 1)}});
  s.held.erase(0, last + 1);
}

void CarryOutput() {
  pollfd fds[2] = {{streams[0].read_end, POLLIN, 0}, {streams[1].read_end, POLLIN, 0}};
  for (;;) {
    const int ready = poll(fds, 2, kLineWaitMs);
    if (ready < 0 && errno == EINTR) continue;
    std::lock_guard<std::mutex> hold(sending_output);
    if (ready == 0) {
      for (int i = 0; i < 2; ++i) SendHeld(streams[i]);
      continue;
    }
    for (int i = 0; i < 2; ++i) {
      if (!(fds[i].revents & (POLLIN | POLLHUP))) continue;
      char block[16384];
      const ssize_t n = read(fds[i].fd, block, sizeof block);
      if (n > 0) Take(streams[i], block, size_t(n));
    }
  }
}

size_t Waiting(int fd) {
  int bytes = 0;
  return ioctl(fd, FIONREAD, &bytes) == 0 ? size_t(bytes) : 0;
}

}  // namespace

void CaptureOutput() {
  for (int i = 0; i < 2; ++i) {
    Stream& s = streams[i];
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) {
      std::perror("cabinet-monitor --dap: pipe");
      std::exit(1);
    }
    s.read_end = ends[0];
    s.write_end = ends[1];
    dup2(s.write_end, s.fd);
  }
  std::thread(CarryOutput).detach();
}

void DrainOutput() {
  std::fflush(stdout);
  std::fflush(stderr);
  for (;;) {
    {
      std::lock_guard<std::mutex> hold(sending_output);
      if (Waiting(streams[0].read_end) == 0 && Waiting(streams[1].read_end) == 0) {
        for (int i = 0; i < 2; ++i) SendHeld(streams[i]);
        return;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

std::string GatherOutput(void (*what)(void* context), void* context) {
  DrainOutput();
  // A file in memory, which never fills as a pipe would.
  const int gathered = memfd_create("cabinet-dap-output", MFD_CLOEXEC);
  if (gathered < 0) {
    what(context);
    return "";
  }
  dup2(gathered, STDOUT_FILENO);
  what(context);
  std::fflush(stdout);
  dup2(streams[0].write_end, STDOUT_FILENO);
  std::string text;
  char block[16384];
  lseek(gathered, 0, SEEK_SET);
  for (ssize_t n; (n = read(gathered, block, sizeof block)) > 0;) text.append(block, size_t(n));
  close(gathered);
  return text;
}

void SayToConsole(const std::string& text) {
  DrainOutput();
  SendEvent("output", {{"category", "console"}, {"output", text}});
}
