// LoadSample: WAV files of any format SDL reads become signed 8-bit mono at 11,025 Hz on a
// channel, which then starts from its first byte; a file that will not load leaves the channel
// exactly as it was.
#include <SDL.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <fstream>
#include <regex>
#include <thread>

#include "sound_fixture.h"

namespace fs = std::filesystem;

namespace {

// 16-bit stereo frames, both channels constant.
std::vector<uint8_t> StereoFrames(size_t frames, int16_t left, int16_t right) {
  std::vector<uint8_t> data;
  for (size_t i = 0; i < frames; ++i) {
    for (int16_t v : {left, right}) {
      data.push_back(uint8_t(uint16_t(v) & 0xFF));
      data.push_back(uint8_t(uint16_t(v) >> 8));
    }
  }
  return data;
}

struct Loading : SoundTest {
  test_support::ScratchWorkingFolder folder;
};

TEST_F(Loading, StereoSixteenBitAt22050BecomesMonoEightBitAt11025) {
  // 0.2 s: 4,410 frames of 4 bytes. Half the rate and one byte per frame: 2,205 bytes.
  // Left 19,661 and right 6,553 average to 13,107, 0.4 of full scale, about 51 in 8 bits;
  // either channel alone would give about 77 or 26.
  WriteWav("samp/3.wav", 22050, 16, 2, StereoFrames(4410, 19661, 6553));
  LoadSample("samp/3.wav", 3);

  const SoundChannel& channel = SOUND_CHANNELS[3];
  ASSERT_NE(channel.buffer, nullptr);
  EXPECT_NEAR(double(channel.length), 2205.0, 2205 * 0.01);
  EXPECT_EQ(channel.position, 0u);
  for (uint32_t i = 200; i < 2000; i += 100) {
    EXPECT_NEAR(int8_t(channel.buffer[i]), 51, 2) << "byte " << i;
  }
  for (int other : {0, 1, 2, 4}) EXPECT_EQ(SOUND_CHANNELS[other].length, 0u) << other;
}

TEST_F(Loading, EightBitMonoAtTheDeviceRateKeepsItsLength) {
  // Unsigned 8-bit: 0xC0 is half way up, 0x40 half way down, 0x80 silence.
  std::vector<uint8_t> data(300, 0xC0);
  std::fill(data.begin() + 100, data.begin() + 200, 0x40);
  std::fill(data.begin() + 200, data.end(), 0x80);
  WriteDeviceRateWav("samp/0.wav", data);
  LoadSample("samp/0.wav", 4);

  const SoundChannel& channel = SOUND_CHANNELS[4];
  ASSERT_EQ(channel.length, 300u);
  EXPECT_EQ(channel.position, 0u);
  EXPECT_NEAR(int8_t(channel.buffer[0]), 64, 1);
  EXPECT_NEAR(int8_t(channel.buffer[150]), -64, 1);
  EXPECT_EQ(int8_t(channel.buffer[250]), 0);
}

// A sample reached through symbolic links (relative to the link's own folder, one link naming
// another) is the file at the end of them, and plays as that file does.
TEST_F(Loading, SampleThroughALinkPlaysAsItsFile) {
  WriteDeviceRateWav("sounds/real.wav", std::vector<uint8_t>(300, 0xC0));
  fs::create_directories("samp");
  fs::create_symlink("../sounds/real.wav", "sounds/first.wav");
  fs::create_symlink("../sounds/first.wav", "samp/5.wav");
  testing::internal::CaptureStderr();
  LoadSample("samp/5.wav", 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  ASSERT_EQ(SOUND_CHANNELS[0].length, 300u);
  EXPECT_NEAR(int8_t(SOUND_CHANNELS[0].buffer[150]), 64, 1);
}

TEST_F(Loading, ReloadWhilePlayingRestartsWithTheNewData) {
  WriteDeviceRateWav("samp/1.wav", std::vector<uint8_t>(1000, 0xC0));
  LoadSample("samp/1.wav", 2);
  uint8_t stream[kSoundBufferSamples] = {};
  SoundCallback(nullptr, stream, kSoundBufferSamples);
  ASSERT_EQ(SOUND_CHANNELS[2].position, uint32_t(kSoundBufferSamples));
  ASSERT_GT(int8_t(stream[0]), 60) << "the first sample plays half way up";

  WriteDeviceRateWav("samp/2.wav", std::vector<uint8_t>(300, 0x40));
  LoadSample("samp/2.wav", 2);
  EXPECT_EQ(SOUND_CHANNELS[2].position, 0u);
  EXPECT_EQ(SOUND_CHANNELS[2].length, 300u);

  uint8_t next[kSoundBufferSamples] = {};
  SoundCallback(nullptr, next, kSoundBufferSamples);
  for (int i = 0; i < 300; ++i) ASSERT_LT(int8_t(next[i]), -60) << "byte " << i;
  for (int i = 300; i < kSoundBufferSamples; ++i)
    ASSERT_EQ(next[i], 0) << "old data mixed at byte " << i;
  EXPECT_EQ(SOUND_CHANNELS[2].position, 300u);
}

// A WAV file with no sample data in it: SDL reads it and hands over no data buffer at all, and
// the channel takes an empty sample, idle at once, with nothing reported. The second file's data
// chunk claims 4 GiB and the file ends right after the claim.
TEST_F(Loading, WavWithNoSampleDataInstallsAnEmptySample) {
  using namespace std::string_literals;
  const std::string header =
      "RIFF\x24\0\0\0WAVEfmt \x10\0\0\0\x01\0\x01\0\x11\x2b\0\0\x11\x2b\0\0\x01\0\x08\0data"s;
  const std::vector<std::pair<const char*, std::string>> files = {
      {"empty data chunk", header + "\0\0\0\0"s},
      {"data chunk claiming 4 GiB, then the end", header + "\xff\xff\xff\xff"s},
  };
  for (const auto& [name, bytes] : files) {
    SCOPED_TRACE(name);
    PowerOnSound();
    fs::create_directories("samp");
    std::ofstream("samp/6.wav", std::ios::binary | std::ios::trunc) << bytes;
    InstallSample(4, std::vector<int8_t>(400, 7), 123);
    const uint8_t* old_buffer = SOUND_CHANNELS[4].buffer;

    testing::internal::CaptureStderr();
    LoadSample("samp/6.wav", 4);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_NE(SOUND_CHANNELS[4].buffer, old_buffer);
    EXPECT_EQ(SOUND_CHANNELS[4].length, 0u);
    EXPECT_EQ(SOUND_CHANNELS[4].position, 0u);
  }
}

// A channel in the middle of a sample, to show that a failed load leaves every field alone.
void PlayingChannel(int channel) { InstallSample(channel, std::vector<int8_t>(400, 7), 123); }

void ExpectPlayingChannelUntouched(int channel, const uint8_t* buffer) {
  EXPECT_EQ(SOUND_CHANNELS[channel].buffer, buffer);
  EXPECT_EQ(SOUND_CHANNELS[channel].position, 123u);
  EXPECT_EQ(SOUND_CHANNELS[channel].length, 400u);
  EXPECT_EQ(int8_t(SOUND_CHANNELS[channel].buffer[0]), 7);
}

// What stands at samp/3.wav.
enum class Standing { kNothing, kFile, kFolder, kFifo, kDevice };

struct BadFile {
  const char* name;
  Standing standing;
  std::string bytes;
  std::string reason = ".+";  // SDL's reason, as a pattern
};

// Lets a reader that waits in open() for a writer on the FIFO at `path` through, to an empty
// pipe, as soon as it waits there: a loader that opens a FIFO as a file then fails on what it
// reads, where it would hang the test for ever. A loader that never waits is never met.
class WriterStandingBy {
 public:
  explicit WriterStandingBy(const fs::path& path)
      : thread_([this, path] {
          while (!done_) {
            const int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) close(fd);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
          }
        }) {}
  ~WriterStandingBy() {
    done_ = true;
    thread_.join();
  }

 private:
  std::atomic<bool> done_ = false;
  std::thread thread_;
};

// A PCM file's header, 8-bit at 11,025 Hz, with `channels` channels and one frame of data.
std::string PcmWithChannels(uint8_t channels) {
  using namespace std::string_literals;
  const std::string frame(channels, '\x80');
  const char data_size = char(channels);
  return "RIFF"s + char(36 + channels) + "\0\0\0WAVEfmt \x10\0\0\0\x01\0"s + char(channels) +
         "\0\x11\x2b\0\0"s + char(channels) + "\x2b\0\0"s + char(channels) + "\0\x08\0data"s +
         data_size + "\0\0\0"s + frame;
}

TEST_F(Loading, FileThatWillNotLoadIsReportedAndLeavesTheChannel) {
  using namespace std::string_literals;
  const std::vector<BadFile> files = {
      {"missing file", Standing::kNothing, "", "Couldn't open samp/3\\.wav"},
      {"empty file", Standing::kFile, ""},
      {"text, not RIFF", Standing::kFile, "these are not the samples you are looking for\n"},
      {"RIFF header cut short", Standing::kFile, "RIFF\x24\0\0\0WAVEfmt "s},
      // Refused before anything is read: a FIFO would hold the open until a writer came, and
      // the game with it, and a device could be read for ever.
      {"a folder", Standing::kFolder, "", "Is a directory"},
      {"a FIFO", Standing::kFifo, "", "Not a regular file"},
      {"a link to a device", Standing::kDevice, "", "Not a regular file"},
      {"compressed encoding SDL cannot read", Standing::kFile,
       "RIFF\x26\0\0\0WAVEfmt \x12\0\0\0\x55\0\x01\0\x11\x2b\0\0\x11\x2b\0\0\x01\0\x08\0\0\0"
       "data\x02\0\0\0\x80\x80"s},
      {"fmt chunk but no data chunk", Standing::kFile,
       "RIFF\x24\0\0\0WAVEfmt \x10\0\0\0\x01\0\x01\0\x11\x2b\0\0\x11\x2b\0\0\x01\0\x08\0"s},
      // The loader takes it; the converter to the board's mono is what refuses it.
      {"255 channels", Standing::kFile, PcmWithChannels(255), "Invalid source channels"},
  };
  for (const BadFile& file : files) {
    SCOPED_TRACE(file.name);
    PowerOnSound();
    fs::remove_all("samp");
    fs::create_directory("samp");
    if (file.standing == Standing::kFile) {
      std::ofstream("samp/3.wav", std::ios::binary) << file.bytes;
    } else if (file.standing == Standing::kFolder) {
      fs::create_directory("samp/3.wav");
    } else if (file.standing == Standing::kFifo) {
      ASSERT_EQ(mkfifo("samp/3.wav", 0600), 0);
    } else if (file.standing == Standing::kDevice) {
      fs::create_symlink("/dev/zero", "samp/3.wav");
    }
    PlayingChannel(1);
    const uint8_t* buffer = SOUND_CHANNELS[1].buffer;

    testing::internal::CaptureStderr();
    {
      const WriterStandingBy writer("samp/3.wav");
      LoadSample("samp/3.wav", 1);
    }
    const std::string errors = testing::internal::GetCapturedStderr();

    EXPECT_TRUE(std::regex_match(
        errors, std::regex("Couldn't load sound samp/3\\.wav: " + file.reason + "\n")))
        << errors;
    ExpectPlayingChannelUntouched(1, buffer);
  }
}

// A converted buffer larger than SDL's int lengths can count is refused before anything is
// allocated. Upsampling 8-bit mono from 1,000 Hz needs a large working buffer per input byte;
// SDL says how large, and the file is made one byte longer than fits.
TEST_F(Loading, SampleTooLongToConvertIsReportedAndLeavesTheChannel) {
  SDL_AudioCVT cvt{};
  ASSERT_GE(SDL_BuildAudioCVT(&cvt, AUDIO_U8, 1, 1000, AUDIO_S8, 1, kSoundRate), 0);
  const size_t bytes = size_t(INT_MAX) / size_t(cvt.len_mult) + 1;
  if (bytes > (64u << 20)) GTEST_SKIP() << "this SDL needs a " << bytes << "-byte file";
  WriteWav("samp/7.wav", 1000, 8, 1, std::vector<uint8_t>(bytes, 0x80));
  PlayingChannel(0);
  const uint8_t* buffer = SOUND_CHANNELS[0].buffer;

  testing::internal::CaptureStderr();
  LoadSample("samp/7.wav", 0);
  const std::string errors = testing::internal::GetCapturedStderr();

  EXPECT_TRUE(std::regex_match(errors, std::regex("Couldn't load sound samp/7\\.wav: .+\n")))
      << errors;
  ExpectPlayingChannelUntouched(0, buffer);
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define CABINET_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define CABINET_SANITIZED 1
#endif
#endif

// Room left for everything but the converted buffer: far more than loading the file needs,
// far less than its conversion.
constexpr rlim_t kAddressSpaceRoom = rlim_t(384) << 20;

// Caps the address space at what the process uses now plus that room, loads the file, and says
// whether the channel kept everything it had. Unused in sanitizer builds, which skip its test.
[[maybe_unused]] bool LoadWithAddressSpaceCapped(const char* path, uint8_t channel) {
  const uint8_t* buffer = SOUND_CHANNELS[channel].buffer;
  const uint32_t position = SOUND_CHANNELS[channel].position;
  const uint32_t length = SOUND_CHANNELS[channel].length;
  std::ifstream statm("/proc/self/statm");
  size_t pages = 0;
  statm >> pages;
  const rlim_t cap = rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE)) + kAddressSpaceRoom;
  const rlimit limit{cap, cap};
  if (setrlimit(RLIMIT_AS, &limit) != 0) return false;
  LoadSample(path, channel);
  return SOUND_CHANNELS[channel].buffer == buffer && SOUND_CHANNELS[channel].position == position &&
         SOUND_CHANNELS[channel].length == length;
}

// With the address space capped, the file loads but its working buffer cannot be allocated.
// Runs in a child process, since the cap cannot be lifted again.
TEST_F(Loading, ConvertedBufferThatCannotBeAllocatedIsReportedAndLeavesTheChannel) {
#ifdef CABINET_SANITIZED
  GTEST_SKIP() << "sanitizers reserve more address space than the cap allows";
#else
  SDL_AudioCVT cvt{};
  ASSERT_GE(SDL_BuildAudioCVT(&cvt, AUDIO_U8, 1, 1000, AUDIO_S8, 1, kSoundRate), 0);
  const size_t bytes = 12u << 20;  // 12 MiB in, len_mult times that for the working buffer
  ASSERT_GT(bytes * size_t(cvt.len_mult), 2 * kAddressSpaceRoom) << "conversion needs too little";
  WriteWav("samp/5.wav", 1000, 8, 1, std::vector<uint8_t>(bytes, 0x80));
  PlayingChannel(2);

  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child leaves with _exit: SDL's audio thread is still running, and tearing down the
  // process's statics under it with the address space capped is not what is tested here. It
  // removes its own scratch folder first, which its skipped destructors would have done.
  auto load_in_child = [this] {
    const bool untouched = LoadWithAddressSpaceCapped("samp/5.wav", 2);
    std::error_code ignored;
    std::filesystem::remove_all(folder.path(), ignored);
    _exit(untouched ? 0 : 2);
  };
  EXPECT_EXIT(load_in_child(), testing::ExitedWithCode(0),
              "Couldn't load sound samp/5\\.wav: .+\n");
#endif
}

}  // namespace
