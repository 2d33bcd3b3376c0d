// LoadSet on ROM sets of any shape: each of the four images missing, a folder in its place, or a
// file of any size from empty to twice a ROM chip, under any name the operator might type. Only
// 0x0000-0x1FFF changes, and it holds exactly what the files hold: each slot its file's first
// 2 KiB and zeros after a short one, the slots from the first image that is missing or a folder
// (which opens, but cannot be read) on all zero, and that image fails the set.
//
// The input, front to back: a byte whose value mod 13 is the name's length, then that many
// bytes picking its characters; then per image (h, g, f, e) a kind byte (mod 4: 0 missing,
// 1 a folder, 2 or 3 a file), two bytes of size (little-endian, mod 4097) and the file's bytes.
// Where the input runs out, the rest is missing or shorter.
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "harness.h"
#include "i8080.h"
#include "romset.h"

namespace fs = std::filesystem;

namespace {

constexpr size_t kImageSize = 0x800;
constexpr char kLetters[4] = {'h', 'g', 'f', 'e'};  // from 0x0000 up
// No slash: every path the name can make stays inside the working folder.
constexpr char kNameCharacters[] =
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789._-";

enum class Kind { kMissing, kFolder, kFile };

struct Image {
  Kind kind = Kind::kMissing;
  std::vector<uint8_t> bytes;
};

class Reader {
 public:
  Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
  std::vector<uint8_t> Bytes(size_t n) {
    n = std::min(n, size_ - at_);
    std::vector<uint8_t> out(data_ + at_, data_ + at_ + n);
    at_ += n;
    return out;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

// The folder and file names of a set: the name as typed, cut to 8 characters, lower case.
std::string PathName(const std::string& name) {
  std::string cut = name.substr(0, 8);
  for (char& c : cut) {
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  }
  return cut;
}

void ClearWorkingFolder() {
  std::error_code error;
  for (fs::directory_iterator entry(fuzz::WorkingFolder(), error), end; !error && entry != end;
       entry.increment(error)) {
    fs::remove_all(entry->path(), error);
    if (error) break;
  }
  FUZZ_CHECK(!error, "clearing the working folder: " + error.message());
}

uint8_t MemoryPattern(size_t address, size_t salt) { return uint8_t(address * 13 + salt); }

}  // namespace

// The processor never runs here.
uint8_t input8080a(uint8_t) { fuzz::Fail("input8080a called"); }
void output8080a(uint8_t, uint8_t) { fuzz::Fail("output8080a called"); }
void UpdateScreen(const uint8_t*) { fuzz::Fail("UpdateScreen called"); }
void CleanUp() { fuzz::Fail("CleanUp called"); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::InWorkingFolder here;
  Reader in(data, size);
  std::string name;
  for (int n = in.Byte() % 13; n > 0; --n) {
    name += kNameCharacters[in.Byte() % (sizeof kNameCharacters - 1)];
  }
  Image images[4];
  for (Image& image : images) {
    const uint8_t kind = in.Byte() % 4;
    image.kind = kind == 0 ? Kind::kMissing : kind == 1 ? Kind::kFolder : Kind::kFile;
    const size_t length = size_t(in.Byte() | in.Byte() << 8) % (2 * kImageSize + 1);
    if (image.kind == Kind::kFile) image.bytes = in.Bytes(length);
  }

  ClearWorkingFolder();
  const std::string set = PathName(name);
  const fs::path folder = fs::path("roms") / set;
  std::error_code error;
  fs::create_directories(folder, error);
  FUZZ_CHECK(!error, folder.string() + ": " + error.message());
  for (int i = 0; i < 4; ++i) {
    const fs::path path = fs::path("roms/" + set + "/" + set + "." + kLetters[i]);
    if (images[i].kind == Kind::kFolder) {
      fs::create_directories(path, error);
      FUZZ_CHECK(!error, path.string() + ": " + error.message());
    }
    if (images[i].kind == Kind::kFile) {
      std::ofstream(path, std::ios::binary)
          .write(reinterpret_cast<const char*>(images[i].bytes.data()),
                 std::streamsize(images[i].bytes.size()));
    }
  }

  for (size_t a = 0; a < kMemorySize; ++a) MEMORY[a] = MemoryPattern(a, size);
  std::string out, err;
  uint8_t result;
  {
    fuzz::Captured captured_out(stdout);
    fuzz::Captured captured_err(stderr);
    result = LoadSet(name.c_str());
    out = captured_out.Text();
    err = captured_err.Text();
  }

  for (size_t a = kRomSize; a < kMemorySize; ++a) {
    FUZZ_CHECK(MEMORY[a] == MemoryPattern(a, size),
               "outside the ROM region at " + std::to_string(a));
  }
  int failed = 4;
  for (int i = 0; i < 4; ++i) {
    if (images[i].kind != Kind::kFile) {
      failed = i;
      break;
    }
  }
  for (int i = 0; i < 4; ++i) {
    const uint8_t* slot = MEMORY + i * kImageSize;
    const std::vector<uint8_t>& bytes = images[i].bytes;
    const size_t filled = i < failed ? std::min(bytes.size(), kImageSize) : 0;
    FUZZ_CHECK(filled == 0 || std::memcmp(slot, bytes.data(), filled) == 0,
               std::string("slot ") + kLetters[i] + " differs from its file");
    for (size_t k = filled; k < kImageSize; ++k) {
      FUZZ_CHECK(slot[k] == 0, std::string("slot ") + kLetters[i] + " not zero after its file");
    }
  }
  if (failed == 4) {
    FUZZ_CHECK(result == 1, "a complete set did not load");
    FUZZ_CHECK(out.empty() && err.empty(), "a complete set printed: " + out + err);
  } else {
    const std::string path = "roms/" + set + "/" + set + "." + kLetters[failed];
    const std::string reason =
        images[failed].kind == Kind::kMissing ? "No such file or directory" : "Is a directory";
    FUZZ_CHECK(result == 0, "a set with a missing or unreadable image loaded");
    FUZZ_CHECK(out == "ROM '" + path + "' could not be read.\n", "message: " + out);
    FUZZ_CHECK(err == "Cannot load ROM file: " + reason + "\n", "reason: " + err);
  }
  return 0;
}
