// The real program, headless: a test ROM writes bit 0 to port 3, and samp/0.wav comes out of
// SDL's disk audio driver, which writes everything the device plays to a file.
//
// The file holds what the device plays after SDL's own conversion of the board's signed 8-bit
// mono at 11,025 Hz: with this SDL, signed 16-bit little-endian stereo at 44,100 Hz, so each
// board sample becomes four frames and a board byte b becomes b * 256 on both sides.
#include <chrono>
#include <cmath>
#include <regex>

#include "sound_fixture.h"

namespace fs = std::filesystem;

namespace {

constexpr int kFramesPerBoardSample = 44100 / kSoundRate;

// The distinctive waveform: a square wave of 55 samples up at +100, 55 down at -100, 2,000
// samples in all (about 0.18 s): 36 whole half-periods, then 20 samples up.
constexpr int kHalfPeriod = 55;
constexpr int kSampleLength = 2000;
constexpr int kLevel = 100;

struct ProgramRun {
  int status = -1;  // exit status, or -1 if it had to be killed
  std::string out, errors;
  std::vector<int16_t> left, right;  // the disk audio file, one entry per frame
};

struct DiskAudio : ::testing::Test {
  test_support::ScratchWorkingFolder folder;

  void SetUp() override { fs::copy(CABINET_TEST_ROMS, "roms", fs::copy_options::recursive); }

  void WriteSquareWave() {
    std::vector<uint8_t> data(kSampleLength);
    for (int i = 0; i < kSampleLength; ++i) {
      data[i] = uint8_t(0x80 + ((i / kHalfPeriod) % 2 == 0 ? kLevel : -kLevel));
    }
    WriteDeviceRateWav("samp/0.wav", data);
  }

  // cabinet sndtest, with the dummy video driver and the disk audio driver writing `audio`.
  ProgramRun Cabinet(const std::string& audio) {
    ProgramRun run;
    {
      test_support::Program program(
          {CABINET_PROGRAM, "sndtest"}, folder.path(),
          {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + audio});
      // The ROM ends itself after about two seconds; a program still running long after that
      // has lost its way, and is killed as the Program goes.
      const auto status = program.Wait(std::chrono::seconds(30));
      if (status && *status >= 0) run.status = *status;
      run.out = program.Out();
      run.errors = program.Err();
    }
    const std::string bytes = test_support::Slurp(audio);
    for (size_t i = 0; i + 4 <= bytes.size(); i += 4) {
      run.left.push_back(int16_t(uint8_t(bytes[i]) | uint8_t(bytes[i + 1]) << 8));
      run.right.push_back(int16_t(uint8_t(bytes[i + 2]) | uint8_t(bytes[i + 3]) << 8));
    }
    return run;
  }
};

constexpr const char* kRomEnd = "Undocumented 8080a OPCODE not supported.\nUnknown OPCODE 0x8\n";

TEST_F(DiskAudio, TriggeredSampleComesOutOfTheDevice) {
  WriteSquareWave();
  const ProgramRun run = Cabinet((folder.path() / "audio.raw").string());
  ASSERT_EQ(run.status, 1) << run.out << run.errors;
  EXPECT_NE(run.out.find(kRomEnd), std::string::npos) << run.out;
  EXPECT_EQ(run.errors.find("Couldn't load sound"), std::string::npos) << run.errors;
  ASSERT_EQ(run.left, run.right) << "the board is mono: both sides the same";

  // Silence until the sample starts; it starts within the first few buffers.
  const int16_t full = kLevel * 256;
  size_t start = 0;
  while (start < run.left.size() && std::abs(run.left[start]) < full / 2) ++start;
  ASSERT_LT(start, run.left.size()) << "no sound at all in " << run.left.size() << " frames";
  EXPECT_LT(start, size_t(44100)) << "the sample started late";

  // The middle of every half-period sits at the square wave's level, sign alternating.
  const int half = kHalfPeriod * kFramesPerBoardSample;
  for (int j = 0; j < kSampleLength / kHalfPeriod; ++j) {
    const size_t middle = start + size_t(j * half + half / 2);
    ASSERT_LT(middle, run.left.size());
    const int expected = j % 2 == 0 ? full : -full;
    EXPECT_NEAR(run.left[middle], expected, full * 0.05) << "half-period " << j;
  }

  // It plays once: after its 2,000 samples (8,000 frames) the device is silent to the end.
  const size_t end = start + size_t(kSampleLength * kFramesPerBoardSample);
  ASSERT_LT(end + 64, run.left.size()) << "the program ended before the sample did";
  int loudest_after = 0;
  for (size_t i = end + 64; i < run.left.size(); ++i) {
    loudest_after = std::max(loudest_after, std::abs(int(run.left[i])));
  }
  EXPECT_LT(loudest_after, full / 50);
}

TEST_F(DiskAudio, MissingSampleIsReportedAndTheGameGoesOn) {
  const ProgramRun run = Cabinet((folder.path() / "audio.raw").string());
  ASSERT_EQ(run.status, 1) << run.out << run.errors;
  EXPECT_NE(run.out.find(kRomEnd), std::string::npos) << "the ROM did not run to its end\n"
                                                      << run.out;
  EXPECT_TRUE(
      std::regex_search(run.errors, std::regex("(^|\n)Couldn't load sound samp/0\\.wav: [^\n]+\n")))
      << run.errors;
  ASSERT_FALSE(run.left.empty());
  for (size_t i = 0; i < run.left.size(); ++i) ASSERT_EQ(run.left[i], 0) << "frame " << i;
}

TEST_F(DiskAudio, NoAudioDeviceEndsTheProgramWithStatusOne) {
  WriteSquareWave();
  const ProgramRun run = Cabinet((folder.path() / "no-such-folder" / "audio.raw").string());
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(std::regex_search(run.errors, std::regex("(^|\n)Unable to open audio: [^\n]+\n")))
      << run.errors;
  EXPECT_EQ(run.out.find("OPCODE"), std::string::npos) << "the ROM ran:\n" << run.out;
}

}  // namespace
