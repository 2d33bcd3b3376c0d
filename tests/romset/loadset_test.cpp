// LoadSet against real files in a scratch folder: which file lands in which slot, what a
// missing, unreadable, short or long file does, and how the set's name becomes its paths.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "i8080.h"
#include "romset.h"
#include "support.h"

namespace fs = std::filesystem;

namespace {

constexpr size_t kImageSize = 0x800;

// A ROM image file to create: byte i holds seed + i, so each file's bytes are its own.
struct RomFile {
  std::string path;
  size_t size;  // or one of the kinds below
  uint8_t seed;
};

// What stands in the file's place instead of a file.
constexpr size_t kFolder = SIZE_MAX;      // a folder
constexpr size_t kFifo = SIZE_MAX - 1;    // a FIFO with no writer: reading it waits for ever
constexpr size_t kDevice = SIZE_MAX - 2;  // a symlink to /dev/zero: reading it never ends

// What a slot of the ROM region must hold afterwards: the first `bytes` bytes of the file with
// this seed, zero after them. bytes 0: the whole slot is zero.
struct Slot {
  uint8_t seed;
  size_t bytes;
};

constexpr Slot kEmpty{0, 0};

struct Case {
  const char* label;
  const char* name;  // as the user typed it
  std::vector<RomFile> files;
  uint8_t result;
  std::string out;            // standard output, exactly
  std::string err;            // standard error, exactly
  std::array<Slot, 4> slots;  // h, g, f and e
};

std::vector<RomFile> FullSet(const std::string& set) {
  const std::string stem = "roms/" + set + "/" + set;
  return {{stem + ".h", kImageSize, 0x10},
          {stem + ".g", kImageSize, 0x20},
          {stem + ".f", kImageSize, 0x30},
          {stem + ".e", kImageSize, 0x40}};
}

constexpr std::array<Slot, 4> kFullSlots{Slot{0x10, kImageSize}, Slot{0x20, kImageSize},
                                         Slot{0x30, kImageSize}, Slot{0x40, kImageSize}};

const std::string kNoFile = "Cannot load ROM file: No such file or directory\n";

std::vector<Case> Cases() {
  std::vector<Case> cases;
  cases.push_back({"a whole set fills h, g, f, e from 0x0000 up", "hornets", FullSet("hornets"), 1,
                   "", "", kFullSlots});
  cases.push_back({"capital letters are folded in the folder and the file names", "Hornets",
                   FullSet("hornets"), 1, "", "", kFullSlots});
  cases.push_back({"only the first 8 characters of a name count", "meadowlands2",
                   FullSet("meadowla"), 1, "", "", kFullSlots});
  cases.push_back({"a name of exactly 8 characters stays whole", "beehives", FullSet("beehives"), 1,
                   "", "", kFullSlots});
  cases.push_back({"digits and punctuation pass unchanged", "Set-2_X", FullSet("set-2_x"), 1, "",
                   "", kFullSlots});
  {
    Case c{"a missing f keeps h and g, names the f file and leaves f and e zero",
           "gappy",
           FullSet("gappy"),
           0,
           "ROM 'roms/gappy/gappy.f' could not be read.\n",
           kNoFile,
           {Slot{0x10, kImageSize}, Slot{0x20, kImageSize}, kEmpty, kEmpty}};
    c.files.erase(c.files.begin() + 2);
    cases.push_back(c);
  }
  {
    Case c{"a folder in place of f opens, but reading it fails: the set fails",
           "folded",
           FullSet("folded"),
           0,
           "ROM 'roms/folded/folded.f' could not be read.\n",
           "Cannot load ROM file: Is a directory\n",
           {Slot{0x10, kImageSize}, Slot{0x20, kImageSize}, kEmpty, kEmpty}};
    c.files[2].size = kFolder;
    cases.push_back(c);
  }
  {
    Case c{"a FIFO in place of f is refused unread, without waiting: the set fails",
           "piped",
           FullSet("piped"),
           0,
           "ROM 'roms/piped/piped.f' could not be read.\n",
           "Cannot load ROM file: Not a regular file\n",
           {Slot{0x10, kImageSize}, Slot{0x20, kImageSize}, kEmpty, kEmpty}};
    c.files[2].size = kFifo;
    cases.push_back(c);
  }
  {
    Case c{"a device in place of g, through a symlink, is refused the same way",
           "devices",
           FullSet("devices"),
           0,
           "ROM 'roms/devices/devices.g' could not be read.\n",
           "Cannot load ROM file: Not a regular file\n",
           {Slot{0x10, kImageSize}, kEmpty, kEmpty, kEmpty}};
    c.files[1].size = kDevice;
    cases.push_back(c);
  }
  {
    Case c{"a 1000-byte e file fills 0x1800-0x1BE7 and is no error",
           "shorty",
           FullSet("shorty"),
           1,
           "",
           "",
           kFullSlots};
    c.files[3].size = 1000;
    c.slots[3].bytes = 1000;
    cases.push_back(c);
  }
  {
    Case c{"a 3000-byte h file gives only its first 2 KiB; g comes from the g file",
           "longer",
           FullSet("longer"),
           1,
           "",
           "",
           kFullSlots};
    c.files[0].size = 3000;
    cases.push_back(c);
  }
  {
    Case c{"an empty g file leaves its slot zero and loading goes on",
           "hollow",
           FullSet("hollow"),
           1,
           "",
           "",
           kFullSlots};
    c.files[1].size = 0;
    c.slots[1] = kEmpty;
    cases.push_back(c);
  }
  cases.push_back({"a set with no files leaves the ROM region zero",
                   "nosuch",
                   {},
                   0,
                   "ROM 'roms/nosuch/nosuch.h' could not be read.\n",
                   kNoFile,
                   {kEmpty, kEmpty, kEmpty, kEmpty}});
  cases.push_back({"files under the name as typed are not found once it is folded",
                   "Upper",
                   FullSet("Upper"),
                   0,
                   "ROM 'roms/upper/upper.h' could not be read.\n",
                   kNoFile,
                   {kEmpty, kEmpty, kEmpty, kEmpty}});
  cases.push_back({"an empty name looks for roms//.h",
                   "",
                   {},
                   0,
                   "ROM 'roms//.h' could not be read.\n",
                   kNoFile,
                   {kEmpty, kEmpty, kEmpty, kEmpty}});
  return cases;
}

// Each case runs in a fresh scratch folder made the working directory.
class LoadSetTest : public testing::Test {
 protected:
  static void Write(const RomFile& file) {
    if (file.size == kFolder) {
      fs::create_directories(file.path);
      return;
    }
    fs::create_directories(fs::path(file.path).parent_path());
    if (file.size == kFifo) {
      ASSERT_EQ(mkfifo(file.path.c_str(), 0600), 0) << file.path;
      return;
    }
    if (file.size == kDevice) {
      fs::create_symlink("/dev/zero", file.path);
      return;
    }
    std::ofstream out(file.path, std::ios::binary);
    for (size_t i = 0; i < file.size; ++i) out.put(char(uint8_t(file.seed + i)));
  }

  // Runs LoadSet with everything outside the ROM region and the region itself holding
  // leftovers, and returns the result with what it printed.
  static uint8_t Load(const char* name, std::string& out, std::string& err) {
    std::memset(MEMORY, 0xA5, sizeof MEMORY);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const uint8_t result = LoadSet(name);
    out = testing::internal::GetCapturedStdout();
    err = testing::internal::GetCapturedStderr();
    return result;
  }

  static void ExpectSlots(const std::array<Slot, 4>& slots, const std::string& label) {
    for (size_t s = 0; s < slots.size(); ++s) {
      size_t wrong = 0, first_wrong = 0;
      for (size_t i = 0; i < kImageSize; ++i) {
        const uint8_t want = i < slots[s].bytes ? uint8_t(slots[s].seed + i) : 0;
        if (MEMORY[s * kImageSize + i] != want && wrong++ == 0) first_wrong = s * kImageSize + i;
      }
      EXPECT_EQ(wrong, 0u) << label << ": slot "
                           << "hgfe"[s] << " differs first at 0x" << std::hex << first_wrong;
    }
    // Nothing outside the ROM region is written.
    for (uint32_t a = kRomSize; a < kMemorySize; ++a) {
      if (MEMORY[a] != 0xA5) {
        ADD_FAILURE() << label << ": wrote 0x" << std::hex << a;
        break;
      }
    }
  }

  test_support::ScratchWorkingFolder folder_;
};

TEST_F(LoadSetTest, FilesNamesAndFailures) {
  for (const Case& c : Cases()) {
    fs::remove_all("roms");
    for (const RomFile& file : c.files) Write(file);
    std::string out, err;
    EXPECT_EQ(Load(c.name, out, err), c.result) << c.label;
    EXPECT_EQ(out, c.out) << c.label;
    EXPECT_EQ(err, c.err) << c.label;
    ExpectSlots(c.slots, c.label);
  }
}

TEST_F(LoadSetTest, EachLoadStartsFromAZeroRegion) {
  // A complete set, then a failed load of another: nothing of the first stays behind.
  for (const RomFile& file : FullSet("first")) Write(file);
  std::string out, err;
  ASSERT_EQ(Load("first", out, err), 1);
  ASSERT_EQ(LoadSet("missing"), 0);
  ExpectSlots({kEmpty, kEmpty, kEmpty, kEmpty}, "after the failed load");

  // A complete set, then a set of short files: the tails of the slots are zero again.
  std::vector<RomFile> small = FullSet("small");
  for (RomFile& file : small) file.size = 16;
  for (const RomFile& file : small) Write(file);
  ASSERT_EQ(LoadSet("first"), 1);
  ASSERT_EQ(LoadSet("small"), 1);
  for (size_t s = 0; s < 4; ++s) {
    EXPECT_EQ(MEMORY[s * kImageSize], small[s].seed);
    EXPECT_EQ(MEMORY[s * kImageSize + 16], 0) << "slot "
                                              << "hgfe"[s];
    EXPECT_EQ(MEMORY[s * kImageSize + kImageSize - 1], 0) << "slot "
                                                          << "hgfe"[s];
  }
}

}  // namespace
