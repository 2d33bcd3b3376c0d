// PlaySound: which samples a write to port 3 or 5 starts, on which channels, and what it does
// to the claims and the latch.
#include <algorithm>
#include <regex>
#include <sstream>

#include "sound_fixture.h"

namespace {

// File N.wav holds 200 + N bytes at the device rate, so a channel's length names the file
// that was last loaded onto it. The fake sound that a case starts with has 1000 bytes.
constexpr uint32_t kFileLengthBase = 200;
constexpr uint32_t kFakeLength = 1000;

void WriteSampleFiles(const std::vector<int>& missing) {
  for (int n = 0; n <= 9; ++n) {
    if (std::find(missing.begin(), missing.end(), n) != missing.end()) continue;
    WriteDeviceRateWav("samp/" + std::to_string(n) + ".wav",
                       std::vector<uint8_t>(kFileLengthBase + n, 0xA0));
  }
}

// A write to a sound port, and the starts it should make: "file@channel" in channel order,
// such as "3.wav@0 9.wav@1 0.wav@4", or "" for none. Port 0 stands for a pause in which every
// sample plays to its end.
struct Write {
  uint8_t port;
  uint8_t value;
  std::string starts;
};
const Write kAllEnd = {0, 0, ""};

struct TriggerCase {
  const char* name;
  std::array<uint8_t, kSoundChannels> playing;  // mask of a sound already playing, 0 idle
  uint8_t latch;
  std::vector<Write> writes;
  std::array<uint8_t, kSoundChannels> bits;  // CHANNEL_BITS after the last write
  uint8_t latch_after;
  std::string out;                // standard output
  std::vector<int> missing = {};  // sample files not on disk
  std::string failed_loads = "";  // paths reported on standard error, space separated
};

// Which channels the last write (re)started: a sample that starts sits at position 0, and every
// sample already playing has been moved on by one byte after each write.
std::string Starts() {
  std::ostringstream starts;
  for (int i = 0; i < kSoundChannels; ++i) {
    const SoundChannel& channel = SOUND_CHANNELS[i];
    if (channel.position != 0 || channel.length == 0) continue;
    if (starts.tellp() > 0) starts << ' ';
    if (channel.length >= kFileLengthBase && channel.length <= kFileLengthBase + 9) {
      starts << channel.length - kFileLengthBase << ".wav@" << i;
    } else {
      starts << "?(" << channel.length << " bytes)@" << i;
    }
  }
  return starts.str();
}

void MixBytes(int bytes) {
  std::vector<uint8_t> stream(size_t(bytes), 0);
  SoundCallback(nullptr, stream.data(), bytes);
}

std::string FailedLoads(const std::string& errors) {
  std::string paths;
  const std::regex line("Couldn't load sound (\\S+): .+\n");
  for (auto it = std::sregex_iterator(errors.begin(), errors.end(), line);
       it != std::sregex_iterator(); ++it) {
    if (!paths.empty()) paths += ' ';
    paths += (*it)[1].str();
  }
  return paths;
}

std::string Hex(uint8_t value) {
  std::ostringstream text;
  text << "0x" << std::hex << int(value);
  return text.str();
}

// clang-format off
const std::vector<TriggerCase> kCases = {
    {"port 3 0x19: bit 0 takes the highest idle channel, bits 3 and 4 the lowest; "
     "again while playing starts nothing; again after all ended starts all three on the same channels",
     {}, 0,
     {{3, 0x19, "3.wav@0 9.wav@1 0.wav@4"}, {3, 0x19, ""}, kAllEnd, {3, 0x19, "3.wav@0 9.wav@1 0.wav@4"}},
     {0x08, 0x10, 0, 0, 0x01}, 0, ""},
    {"port 3 0x02 sets the latch; after it ends 0x02 is held back; exactly 0x20 clears the latch and 0x22 starts it again",
     {}, 0,
     {{3, 0x02, "1.wav@4"}, kAllEnd, {3, 0x02, ""}, {3, 0x20, ""}, {3, 0x22, "1.wav@4"}},
     {0, 0, 0, 0, 0x02}, 0x02, ""},
    {"port 3 0x06: bit 1 claims channel 4 but yields to bit 2, which starts on channel 0",
     {}, 0, {{3, 0x06, "2.wav@0"}}, {0x04, 0, 0, 0, 0x02}, 0x04, ""},
    {"port 3 0x0A: bit 1 yields to bit 3 too, and the latch stays clear",
     {}, 0, {{3, 0x0A, "3.wav@0"}}, {0x08, 0, 0, 0, 0x02}, 0, ""},
    {"port 3 bits 1 and 2 take turns through the latch",
     {}, 0,
     {{3, 0x04, "2.wav@4"}, kAllEnd, {3, 0x04, ""}, {3, 0x02, "1.wav@4"}, kAllEnd, {3, 0x04, "2.wav@4"}},
     {0, 0, 0, 0, 0x04}, 0x04, ""},
    {"port 3 0x21 starts 0.wav and leaves the latch, since the value is not exactly 0x20",
     {}, 0x04, {{3, 0x21, "0.wav@4"}}, {0, 0, 0, 0, 0x01}, 0x04, ""},
    {"port 3 0x20 with a sound playing clears the latch",
     {0x08, 0, 0, 0, 0}, 0x02, {{3, 0x20, ""}}, {0x08, 0, 0, 0, 0}, 0, ""},
    {"port 5 0x0F starts one new sound per write",
     {}, 0,
     {{5, 0x0F, "4.wav@4"}, {5, 0x0F, "5.wav@3"}, {5, 0x0F, "6.wav@2"}, {5, 0x0F, "7.wav@1"}, {5, 0x0F, ""}},
     {0, 0x08, 0x04, 0x02, 0x01}, 0, ""},
    {"port 5 0x41 ends after bit 0, so nothing is printed",
     {}, 0, {{5, 0x41, "4.wav@4"}}, {0, 0, 0, 0, 0x01}, 0, ""},
    {"port 5 0x41 with bit 0 owned reaches bit 6 and prints",
     {0, 0, 0x01, 0, 0}, 0, {{5, 0x41, ""}}, {0, 0, 0x01, 0, 0}, 0, "Unknown sound 5: 0x41\n"},
    {"port 3 bit 0 playing owns mask 0x01 for port 5 as well, until it ends",
     {}, 0, {{3, 0x01, "0.wav@4"}, {5, 0x01, ""}, kAllEnd, {5, 0x01, "4.wav@4"}},
     {0, 0, 0, 0, 0x01}, 0, ""},
    {"port 5 bit 4 playing holds back port 3 bit 4 (9.wav)",
     {}, 0, {{5, 0x10, "8.wav@4"}, {3, 0x10, ""}}, {0, 0, 0, 0, 0x10}, 0, ""},
    {"port 3 0xC0 prints once for bit 6 and once for bit 7 and claims nothing",
     {}, 0, {{3, 0xC0, ""}}, {0, 0, 0, 0, 0}, 0, "Unknown sound 3: 0xC0\nUnknown sound 3: 0xC0\n"},
    {"port 5 0x20 does nothing, not even to the latch",
     {}, 0x02, {{5, 0x20, ""}}, {0, 0, 0, 0, 0}, 0x02, ""},
    {"all five channels playing: every write is dropped whole, latch and messages included",
     {0x01, 0x02, 0x04, 0x08, 0x10}, 0x02,
     {{3, 0xFF, ""}, {3, 0x20, ""}, {5, 0xFF, ""}, {3, 0xC0, ""}},
     {0x01, 0x02, 0x04, 0x08, 0x10}, 0x02, ""},
    {"four channels playing 0x02-0x10: 0xC1 starts 0.wav on the idle one, then prints twice",
     {0x02, 0x04, 0x08, 0x10, 0}, 0, {{3, 0xC1, "0.wav@4"}},
     {0x02, 0x04, 0x08, 0x10, 0x01}, 0, "Unknown sound 3: 0xC1\nUnknown sound 3: 0xC1\n"},
    {"the only idle channel, in the middle, takes bit 0; the other bits are owned",
     {0x02, 0x04, 0, 0x08, 0x10}, 0, {{3, 0x1F, "0.wav@2"}},
     {0x02, 0x04, 0x01, 0x08, 0x10}, 0, ""},
    {"the second sound skips channels still playing",
     {0x02, 0, 0x04, 0, 0}, 0, {{3, 0x11, "9.wav@1 0.wav@4"}},
     {0x02, 0x10, 0x04, 0, 0x01}, 0, ""},
    {"a write of 0 clears the claims of idle channels only",
     {0x08, 0, 0, 0, 0}, 0, {{3, 0x06, "2.wav@1"}, {3, 0x00, ""}},
     {0x08, 0x04, 0, 0, 0}, 0x04, ""},
    {"a claim stays for the rest of the write even when its load fails",
     {}, 0, {{3, 0x19, "3.wav@0 9.wav@1"}}, {0x08, 0x10, 0, 0, 0x01}, 0, "", {0}, "samp/0.wav"},
    {"a failed load of port 3 bit 1 still sets the latch, so the next write holds it back",
     {}, 0, {{3, 0x02, ""}, {3, 0x02, ""}}, {0, 0, 0, 0, 0x02}, 0x02, "", {1}, "samp/1.wav"},
    {"a failed load on port 5 still ends the write",
     {}, 0, {{5, 0x03, ""}}, {0, 0, 0, 0, 0x01}, 0, "", {4}, "samp/4.wav"},
};
// clang-format on

using Triggers = SoundTest;

TEST_F(Triggers, ChannelChoiceClaimsAndLatch) {
  for (const TriggerCase& c : kCases) {
    SCOPED_TRACE(c.name);
    test_support::ScratchWorkingFolder folder;
    PowerOnSound();
    WriteSampleFiles(c.missing);
    for (int i = 0; i < kSoundChannels; ++i) {
      if (c.playing[i] == 0) continue;
      InstallSample(i, std::vector<int8_t>(kFakeLength, 1), 1);
      CHANNEL_BITS[i] = c.playing[i];
    }
    SOUND_LATCH = c.latch;

    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    for (const Write& write : c.writes) {
      if (write.port == 0) {
        MixBytes(4096);  // longer than any sample: every channel ends
        continue;
      }
      PlaySound(write.value, write.port);
      EXPECT_EQ(Starts(), write.starts)
          << "after port " << int(write.port) << " value " << Hex(write.value);
      MixBytes(1);
    }
    const std::string errors = testing::internal::GetCapturedStderr();
    const std::string out = testing::internal::GetCapturedStdout();

    for (int i = 0; i < kSoundChannels; ++i) {
      EXPECT_EQ(Hex(CHANNEL_BITS[i]), Hex(c.bits[i])) << "CHANNEL_BITS[" << i << "]";
    }
    EXPECT_EQ(Hex(SOUND_LATCH), Hex(c.latch_after)) << "SOUND_LATCH";
    EXPECT_EQ(out, c.out);
    EXPECT_EQ(FailedLoads(errors), c.failed_loads) << errors;
  }
}

// The file is read again at every start: a sample changed on disk between two starts plays as
// it is now.
TEST_F(Triggers, EveryStartReadsTheFileAgain) {
  test_support::ScratchWorkingFolder folder;
  WriteDeviceRateWav("samp/9.wav", std::vector<uint8_t>(250, 0xA0));
  PlaySound(0x10, 3);
  ASSERT_EQ(SOUND_CHANNELS[4].length, 250u);
  MixBytes(4096);

  WriteDeviceRateWav("samp/9.wav", std::vector<uint8_t>(333, 0x60));
  PlaySound(0x10, 3);
  EXPECT_EQ(SOUND_CHANNELS[4].length, 333u);
  EXPECT_EQ(SOUND_CHANNELS[4].position, 0u);
  EXPECT_LT(int8_t(SOUND_CHANNELS[4].buffer[0]), 0);
}

TEST(SampleFileName, PortThreeRowThenPortFiveRowByBitNumber) {
  struct Name {
    uint8_t port, mask;
    const char* file;
  };
  const std::vector<Name> names = {
      {3, 0x01, "samp/0.wav"}, {3, 0x02, "samp/1.wav"}, {3, 0x04, "samp/2.wav"},
      {3, 0x08, "samp/3.wav"}, {3, 0x10, "samp/9.wav"}, {3, 0x20, ""},
      {3, 0x40, ""},           {3, 0x80, ""},           {5, 0x01, "samp/4.wav"},
      {5, 0x02, "samp/5.wav"}, {5, 0x04, "samp/6.wav"}, {5, 0x08, "samp/7.wav"},
      {5, 0x10, "samp/8.wav"}, {5, 0x20, ""},           {5, 0x40, ""},
      {5, 0x80, ""},           {4, 0x10, "samp/8.wav"},  // any port but 3 reads the port 5 row
  };
  for (const Name& name : names) {
    const char* file = SampleFileName(name.port, name.mask);
    ASSERT_NE(file, nullptr);
    EXPECT_STREQ(file, name.file) << "port " << int(name.port) << " mask " << Hex(name.mask);
  }
}

}  // namespace
