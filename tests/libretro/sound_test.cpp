// The core's sound against the desktop's mixer: the coin's sample loaded by the desktop's own
// loader and mixed by SoundCallback in the frames' sizes, 176 or 177 samples, is what the core
// hands over, each byte times 256 on both sides.
#include <libretro.h>

#include <filesystem>
#include <vector>

#include "front_end.h"
#include "sound_fixture.h"

namespace fs = std::filesystem;
using front_end::front;

namespace {

using CoreSound = SoundTest;

TEST_F(CoreSound, TheCoinsFramesAreWhatSoundCallbackMixesOfItsSample) {
  front = {};
  std::string error;
  ASSERT_TRUE(front_end::Open(CORE_LIBRARY, error)) << error;
  ASSERT_TRUE(front_end::LoadGame(""));
  for (int i = 0; i < 62; ++i) front_end::RunFrame();
  front.pads[0] = 1u << RETRO_DEVICE_ID_JOYPAD_SELECT;
  for (int i = 0; i < 5; ++i) front_end::RunFrame();
  front.pads[0] = 0;
  for (int i = 0; i < 60; ++i) front_end::RunFrame();
  front_end::Close();

  // The frames from the first that sounds.
  size_t frame = 0, at = 0;
  while (frame < front.frame_sound.size()) {
    bool sounds = false;
    for (size_t i = 0; i < front.frame_sound[frame]; ++i) sounds |= front.sound[2 * (at + i)] != 0;
    if (sounds) break;
    at += front.frame_sound[frame++];
  }
  ASSERT_LT(frame, front.frame_sound.size()) << "the coin made no sound";

  test_support::ScratchWorkingFolder here;
  fs::copy(GAME_SAMPLES, "samp");
  LoadSample(SampleFileName(5, 0x10), 0);  // port 5 bit 4: the coin
  ASSERT_NE(SOUND_CHANNELS[0].length.load(), 0u);
  size_t compared = 0;
  for (; frame < front.frame_sound.size(); ++frame) {
    const size_t count = front.frame_sound[frame];
    std::vector<uint8_t> mix(count);
    SoundCallback(nullptr, mix.data(), int(count));
    for (size_t i = 0; i < count; ++i, ++at) {
      ASSERT_EQ(front.sound[2 * at], int8_t(mix[i]) * 256) << "sample " << compared + i;
      ASSERT_EQ(front.sound[2 * at + 1], int8_t(mix[i]) * 256) << "sample " << compared + i;
    }
    compared += count;
  }
  EXPECT_GT(compared, SOUND_CHANNELS[0].length.load()) << "the sample outlasted the run";
}

}  // namespace
