// Loading a ROM set into 0x0000-0x1FFF. The board holds four 2 KiB ROM chips, lettered h, g, f
// and e from the bottom of the address space up.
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

// The image at `path` cannot be opened or read, for the reason in errno: the set fails.
uint8_t cannot_read(const std::string& path) {
  const int reason = errno;  // printing may change errno before the reason is reported
  std::printf("ROM '%s' could not be read.\n", path.c_str());
  errno = reason;
  std::perror("Cannot load ROM file");
  return 0;
}

}  // namespace

std::string SetFile(const char* name, const char* suffix) {
  // The set's name, cut and folded to lower case, names both the folder and the files.
  std::string set(name, strnlen(name, kNameLength));
  for (char& c : set) c = char(std::tolower(static_cast<unsigned char>(c)));
  return "roms/" + set + "/" + set + "." + suffix;
}

uint8_t LoadSet(const char* name) {
  // Zeroed first, so a failed load leaves nothing of an earlier set behind.
  std::memset(MEMORY, 0, kRomSize);

  std::string path = SetFile(name, kFirstLetter);

  for (int image = 0; image < kImages; ++image) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return cannot_read(path);
    // A short file leaves the rest of its slot zero and a long one gives only its first 2 KiB,
    // so how many bytes came is of no interest; but a read that fails (a folder opens, and only
    // reading it fails; a disk error) is no image at all.
    errno = 0;
    [[maybe_unused]] const size_t bytes =
        std::fread(MEMORY + image * kImageSize, 1, kImageSize, file);
    const bool failed = std::ferror(file);
    const int reason = errno;
    std::fclose(file);
    if (failed) {
      errno = reason;
      return cannot_read(path);
    }
    --path.back();
  }
  return 1;
}
