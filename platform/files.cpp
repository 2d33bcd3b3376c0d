// Opening the files the board reads (ROM images, samples, the icon, a debugger's files), the same
// on every platform: only a regular file is ever read.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "host.h"

int OpenRegularFile(const char* path, const char** refusal) {
  *refusal = nullptr;
  // Opened without waiting: opening a FIFO for reading would otherwise wait for a writer, for
  // ever when none comes. On a regular file the flag changes nothing.
  const int file = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (file < 0) return -1;
  struct stat about {};
  if (fstat(file, &about) != 0) {
    const int reason = errno;
    close(file);
    errno = reason;
    return -1;
  }
  if (S_ISREG(about.st_mode)) return file;
  // A folder opens, and only reading it would fail; anything else (a FIFO, a device) could wait
  // for ever or never end. Either is refused unread.
  *refusal = S_ISDIR(about.st_mode) ? std::strerror(EISDIR) : "Not a regular file";
  close(file);
  return -1;
}
