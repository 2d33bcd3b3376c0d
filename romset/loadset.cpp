// Loading a ROM set into 0x0000-0x1FFF. The board holds four 2 KiB ROM chips, lettered h, g, f
// and e from the bottom of the address space up.
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "host.h"
#include "i8080.h"
#include "romset.h"

namespace {

constexpr size_t kImageSize = 0x800;
constexpr char kFirstLetter[] = "h";  // the chip at 0x0000; each next slot is one letter down
constexpr int kImages = kRomSize / kImageSize;
constexpr size_t kNameLength = 8;  // only the first 8 characters of a set's name count

// Why the last load failed, in one line.
std::string failure;

// The image at `path` cannot be opened or read, for `reason`: the set fails.
uint8_t cannot_read(const std::string& path, const char* reason) {
  failure = "ROM '" + path + "' could not be read: " + reason;
  std::printf("ROM '%s' could not be read.\n", path.c_str());
  std::fprintf(stderr, "Cannot load ROM file: %s\n", reason);
  return 0;
}

// Reads the image into its slot: 1, or 0 with errno set when reading fails (a disk with an
// error). A short file leaves the rest of its slot zero and a long one gives only its first 2 KiB.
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
    // Only a regular file is read: a FIFO or a device could wait for ever, or never end.
    const char* refusal = nullptr;
    const int file = OpenRegularFile(path.c_str(), &refusal);
    if (file < 0) return cannot_read(path, refusal ? refusal : std::strerror(errno));
    const bool read = read_image(file, MEMORY + image * kImageSize);
    const int reason = errno;
    close(file);
    if (!read) return cannot_read(path, std::strerror(reason));
    --path.back();
  }
  return 1;
}
