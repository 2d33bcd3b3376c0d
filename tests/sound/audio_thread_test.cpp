// The mixer with SDL's audio thread running: samples loaded and started on the main thread
// while the callback mixes them on the audio thread, as in the running program. Built to be
// run under ThreadSanitizer as well: every access the two threads share is either under SDL's
// audio lock or one of the channels' atomic counters.
#include <SDL.h>

#include <chrono>
#include <string>
#include <thread>

#include "sound_fixture.h"

namespace {

using namespace std::chrono_literals;

bool AllIdle() {
  for (const SoundChannel& channel : SOUND_CHANNELS) {
    if (channel.position != channel.length) return false;
  }
  return true;
}

std::string Positions() {
  std::string text = "position/length of each channel:";
  for (const SoundChannel& channel : SOUND_CHANNELS) {
    text += " " + std::to_string(channel.position) + "/" + std::to_string(channel.length);
  }
  return text;
}

struct AudioThread : SoundTest {
  test_support::ScratchWorkingFolder folder;
  void SetUp() override {
    SoundTest::SetUp();
    SDL_PauseAudio(0);
  }
  void TearDown() override {
    SDL_PauseAudio(1);
    SoundTest::TearDown();
  }
};

TEST_F(AudioThread, SamplesLoadedOnTheMainThreadPlayToTheirEnd) {
  // 300 bytes each: every sample ends inside the first buffer that mixes it.
  for (int n : {0, 3, 9}) {
    WriteDeviceRateWav("samp/" + std::to_string(n) + ".wav", std::vector<uint8_t>(300, 0xA0));
  }
  WriteDeviceRateWav("samp/loud.wav", std::vector<uint8_t>(2000, 0xF0));

  int loads = 0;
  const auto until = std::chrono::steady_clock::now() + 1500ms;
  while (std::chrono::steady_clock::now() < until) {
    PlaySound(0x19, 3);  // reads the counters unlocked, loads onto whatever is idle
    LoadSample("samp/loud.wav", uint8_t(loads % kSoundChannels));  // may replace a playing one
    ++loads;
    for (const SoundChannel& channel : SOUND_CHANNELS) {
      ASSERT_LE(channel.position, channel.length);
    }
    std::this_thread::sleep_for(7ms);
  }
  ASSERT_GT(loads, 20);

  // Nothing here calls SoundCallback: only the audio thread can bring the channels to idle.
  // 2,000 bytes take four buffers of about 46 ms.
  EXPECT_TRUE(test_support::WaitUntil(AllIdle, 5s)) << Positions();
  for (const SoundChannel& channel : SOUND_CHANNELS) EXPECT_GT(channel.length, 0u);
}

}  // namespace
