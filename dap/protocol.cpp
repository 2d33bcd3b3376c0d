// The protocol's stream. The process's own standard output is kept for the protocol's messages
// alone, written whole under one lock from whichever thread sends; standard input is read by a
// thread of its own into a queue, so that the main thread, which runs the board, looks at what
// came only between chunks of a run and while it waits.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <thread>

#include "adapter.h"
#include "dap.h"

namespace {

int protocol_fd = -1;
std::mutex& sending = *new std::mutex;  // one message at a time, and the numbering with it
int64_t next_seq = 1;
bool client_gone;

// Never destroyed: the reader may still be queueing as the process ends.
std::mutex& queue_lock = *new std::mutex;
std::condition_variable& queue_ready = *new std::condition_variable;
std::deque<Incoming>& queue = *new std::deque<Incoming>;
std::atomic<size_t> queued;  // the queue's length, looked at without the lock

void Queue(Incoming incoming) {
  {
    std::lock_guard<std::mutex> hold(queue_lock);
    queue.push_back(std::move(incoming));
    queued = queue.size();
  }
  queue_ready.notify_one();
}

void ReadFrames() {
  FrameReader reader;
  char block[65536];
  for (;;) {
    const ssize_t n = read(STDIN_FILENO, block, sizeof block);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    reader.Feed(block, size_t(n));
    for (std::string text;;) {
      const FrameReader::Result result = reader.Next(&text);
      if (result == FrameReader::kNeedMore) break;
      Queue({result == FrameReader::kMessage ? Incoming::kMessage : Incoming::kBroken,
             std::move(text)});
    }
  }
  Queue({Incoming::kEnd, ""});
}

}  // namespace

void TakeProtocolStream() {
  protocol_fd = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
  if (protocol_fd < 0) {
    std::perror("cabinet-monitor --dap: standard output");
    std::exit(1);
  }
  // A client that has gone is seen as a failed write, not a signal that ends the process.
  signal(SIGPIPE, SIG_IGN);
}

bool Send(Json message) {
  std::lock_guard<std::mutex> hold(sending);
  if (client_gone) return false;
  message["seq"] = next_seq++;
  // Text from files and memory need not be UTF-8: such bytes are replaced, never refused.
  const std::string body = message.dump(-1, ' ', false, Json::error_handler_t::replace);
  const std::string frame = "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  for (size_t done = 0; done < frame.size();) {
    const ssize_t n = write(protocol_fd, frame.data() + done, frame.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      client_gone = true;
      return false;
    }
    done += size_t(n);
  }
  return true;
}

void SendEvent(const std::string& event, Json body) {
  Send({{"type", "event"}, {"event", event}, {"body", std::move(body)}});
}

void SendResponse(const Json& request, Json body) {
  Send({{"type", "response"},
        {"request_seq", request.value("seq", 0)},
        {"success", true},
        {"command", request.value("command", "")},
        {"body", std::move(body)}});
}

void SendError(const Json& request, const std::string& message) {
  const Json seq = request.is_object() && request.contains("seq") && request["seq"].is_number()
                       ? request["seq"]
                       : Json(0);
  const Json command =
      request.is_object() && request.contains("command") && request["command"].is_string()
          ? request["command"]
          : Json("");
  Send({{"type", "response"},
        {"request_seq", seq},
        {"success", false},
        {"command", command},
        {"message", message},
        {"body", {{"error", {{"id", 1}, {"format", message}, {"showUser", true}}}}}});
}

void StartReading() { std::thread(ReadFrames).detach(); }

Incoming NextIncoming(int wait_ms) {
  std::unique_lock<std::mutex> hold(queue_lock);
  if (queue.empty() && wait_ms > 0) {
    queue_ready.wait_for(hold, std::chrono::milliseconds(wait_ms), [] { return !queue.empty(); });
  }
  if (queue.empty()) return {};
  Incoming next = std::move(queue.front());
  queue.pop_front();
  queued = queue.size();
  return next;
}

bool AnyIncoming() { return queued != 0; }
