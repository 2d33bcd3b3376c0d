// Loading a ROM set into 0x0000-0x1FFF. The board holds four 2 KiB ROM chips, lettered h, g, f
// and e from the bottom of the address space up.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "i8080.h"
#include "romset.h"

namespace {

constexpr size_t kImageSize = 0x800;
constexpr char kFirstLetter[] = "h";  // the chip at 0x0000; each next slot is one letter down
constexpr int kImages = kRomSize / kImageSize;
constexpr size_t kNameLength = 8;  // only the first 8 characters of a set's name count

// Why the last load failed, in one line.
std::string failure;

// The image at `path` cannot be opened or read, for the reason in errno: the set fails.
uint8_t cannot_read(const std::string& path) {
  const int reason = errno;  // printing may change errno before the reason is reported
  failure = "ROM '" + path + "' could not be read: " + std::strerror(reason);
  std::printf("ROM '%s' could not be read.\n", path.c_str());
  errno = reason;
  std::perror("Cannot load ROM file");
  return 0;
}

// The image at `path` is something other than a file or a folder (a FIFO, a device): reading
// it could wait for ever, or never end, so it is refused unread.
uint8_t not_a_file(const std::string& path) {
  failure = "ROM '" + path + "' could not be read: Not a regular file";
  std::printf("ROM '%s' could not be read.\n", path.c_str());
  std::fprintf(stderr, "Cannot load ROM file: Not a regular file\n");
  return 0;
}

// Reads the image into its slot: 1, or 0 with errno set when reading fails (a folder opens,
// and only reading it fails; so does a disk with an error). A short file leaves the rest of its
// slot zero and a long one gives only its first 2 KiB.
bool read_image(int file, uint8_t* slot) {
  size_t got = 0;
  while (got < kImageSize) {
    const ssize_t n = read(file, slot + got, kImageSize - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    got += size_t(n);
  }
  return true;
}

}  // namespace

std::string SetFile(const char* name, const char* suffix) {
  // The set's name, cut and folded to lower case, names both the folder and the files.
  std::string set(name, strnlen(name, kNameLength));
  for (char& c : set) c = char(std::tolower(static_cast<unsigned char>(c)));
  return "roms/" + set + "/" + set + "." + suffix;
}

uint8_t LoadSet(const char* name) { return LoadSetIn("", name); }

const std::string& LoadSetFailure() { return failure; }

uint8_t LoadSetIn(const std::string& folder, const char* name) {
  // Zeroed first, so a failed load leaves nothing of an earlier set behind.
  std::memset(MEMORY, 0, kRomSize);
  failure.clear();

  std::string path = folder + SetFile(name, kFirstLetter);

  for (int image = 0; image < kImages; ++image) {
    // Opened without waiting: opening a FIFO for reading would otherwise wait for a writer.
    const int file = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (file < 0) return cannot_read(path);
    struct stat about;
    if (fstat(file, &about) != 0) {
      const int reason = errno;
      close(file);
      errno = reason;
      return cannot_read(path);
    }
    if (!S_ISREG(about.st_mode) && !S_ISDIR(about.st_mode)) {
      close(file);
      return not_a_file(path);
    }
    const bool read = read_image(file, MEMORY + image * kImageSize);
    const int reason = errno;
    close(file);
    if (!read) {
      errno = reason;
      return cannot_read(path);
    }
    --path.back();
  }
  return 1;
}
