// SoundCallback: what each channel adds to the device's 512-byte buffers.
#include <SDL.h>

#include <array>
#include <vector>

#include "sound_fixture.h"

namespace {

constexpr int kBuffer = kSoundBufferSamples;  // bytes per callback, one per sample

using Stream = std::array<int8_t, kBuffer>;

// One callback on a stream that arrives silent, as SDL hands it over.
Stream Mix() {
  Stream stream{};
  SoundCallback(nullptr, reinterpret_cast<uint8_t*>(stream.data()), kBuffer);
  return stream;
}

std::vector<int8_t> Ramp(size_t length) {
  std::vector<int8_t> bytes(length);
  for (size_t i = 0; i < length; ++i) bytes[i] = int8_t(int(i % 200) - 100);
  return bytes;
}

using Mixer = SoundTest;

TEST_F(Mixer, NothingLoadedLeavesTheStreamAsItCame) {
  Stream stream;
  stream.fill(0x11);  // not silence, so that any write would show
  SoundCallback(nullptr, reinterpret_cast<uint8_t*>(stream.data()), kBuffer);
  for (int8_t byte : stream) ASSERT_EQ(byte, 0x11);
  for (const SoundChannel& channel : SOUND_CHANNELS) {
    EXPECT_EQ(channel.position, 0u);
    EXPECT_EQ(channel.length, 0u);
  }
}

TEST_F(Mixer, ThousandByteSamplePlaysAs512Then488ThenSilence) {
  const std::vector<int8_t> sample = Ramp(1000);
  InstallSample(2, sample);

  const Stream first = Mix();
  EXPECT_EQ(SOUND_CHANNELS[2].position, uint32_t(kBuffer));
  for (int i = 0; i < kBuffer; ++i) ASSERT_EQ(first[i], sample[i]) << "byte " << i;

  const Stream second = Mix();
  EXPECT_EQ(SOUND_CHANNELS[2].position, 1000u);
  for (int i = 0; i < 488; ++i) ASSERT_EQ(second[i], sample[kBuffer + i]) << "byte " << i;
  for (int i = 488; i < kBuffer; ++i) ASSERT_EQ(second[i], 0) << "byte " << i;

  // Played once: no looping, the channel is idle with its buffer still installed.
  const Stream third = Mix();
  for (int8_t byte : third) ASSERT_EQ(byte, 0);
  EXPECT_EQ(SOUND_CHANNELS[2].position, 1000u);
  EXPECT_EQ(SOUND_CHANNELS[2].length, 1000u);
  EXPECT_NE(SOUND_CHANNELS[2].buffer, nullptr);
}

TEST_F(Mixer, ShortSampleEndsInsideTheFirstBuffer) {
  const std::vector<int8_t> sample = Ramp(300);
  InstallSample(0, sample);
  const Stream stream = Mix();
  for (int i = 0; i < 300; ++i) ASSERT_EQ(stream[i], sample[i]) << "byte " << i;
  for (int i = 300; i < kBuffer; ++i) ASSERT_EQ(stream[i], 0) << "byte " << i;
  EXPECT_EQ(SOUND_CHANNELS[0].position, 300u);
  EXPECT_EQ(SOUND_CHANNELS[0].length, 300u);
}

// Every channel adds to the start of the stream, wherever it is in its own sample, and a
// channel resumes exactly where the previous buffer left it.
TEST_F(Mixer, ChannelsAddAtTheStartOfTheStream) {
  InstallSample(0, std::vector<int8_t>(100, 10));
  InstallSample(3, std::vector<int8_t>(700, 1), 600);  // 100 bytes left
  InstallSample(4, std::vector<int8_t>(50, -3));
  const Stream stream = Mix();
  for (int i = 0; i < 50; ++i) ASSERT_EQ(stream[i], 10 + 1 - 3) << "byte " << i;
  for (int i = 50; i < 100; ++i) ASSERT_EQ(stream[i], 10 + 1) << "byte " << i;
  for (int i = 100; i < kBuffer; ++i) ASSERT_EQ(stream[i], 0) << "byte " << i;
  EXPECT_EQ(SOUND_CHANNELS[0].position, 100u);
  EXPECT_EQ(SOUND_CHANNELS[3].position, 700u);
  EXPECT_EQ(SOUND_CHANNELS[4].position, 50u);
}

// The mixer adds sixteen bytes at a time and the rest of a channel's bytes one by one: each
// sum is placed in a whole block of sixteen, and again among the last bytes, after the blocks.
TEST_F(Mixer, TwoLoudChannelsClipInsteadOfWrapping) {
  struct Sum {
    int8_t a, b, expected;
  };
  const std::vector<Sum> sums = {
      {100, 100, 127},    {127, 127, 127},    {100, 27, 127},    {100, 28, 127},
      {-100, -100, -128}, {-128, -128, -128}, {-100, -28, -128}, {-100, -29, -128},
      {100, -100, 0},     {60, 50, 110},      {-60, -50, -110},  {127, -128, -1},
      {126, 1, 127},      {-127, -1, -128},
  };
  constexpr size_t kBlock = 16;
  ASSERT_LT(sums.size(), kBlock) << "the sums after the block must not make another block";
  std::vector<int8_t> a(kBlock + sums.size()), b(a.size());
  for (size_t i = 0; i < sums.size(); ++i) {
    a[i] = a[kBlock + i] = sums[i].a;
    b[i] = b[kBlock + i] = sums[i].b;
  }
  InstallSample(1, a);
  InstallSample(3, b);
  const Stream stream = Mix();
  for (size_t i = 0; i < sums.size(); ++i) {
    EXPECT_EQ(stream[i], sums[i].expected)
        << int(sums[i].a) << " + " << int(sums[i].b) << " in a block of sixteen";
    EXPECT_EQ(stream[kBlock + i], sums[i].expected)
        << int(sums[i].a) << " + " << int(sums[i].b) << " after the blocks";
  }
}

// The mixer adds with its own clipped sum; it must give exactly what SDL's mixer gives for the
// device's signed 8-bit format at full volume, for every pair of stream and sample bytes and
// at every alignment within a buffer.
TEST_F(Mixer, MixesExactlyAsSdlMixesAtFullVolume) {
  constexpr size_t kPairs = 256 * 256;
  std::vector<int8_t> sample(kPairs);
  std::vector<uint8_t> ours(kPairs), sdls(kPairs);
  for (size_t i = 0; i < kPairs; ++i) {
    ours[i] = sdls[i] = uint8_t(i);
    sample[i] = int8_t(i >> 8);
  }
  for (uint32_t start : {0u, 7u}) {  // whole blocks, and a ragged start and end
    InstallSample(0, sample, start);
    SoundCallback(nullptr, ours.data() + start, int(kPairs - start));
    SDL_MixAudio(sdls.data() + start, reinterpret_cast<const uint8_t*>(sample.data()) + start,
                 uint32_t(kPairs - start), SDL_MIX_MAXVOLUME);
    for (size_t i = 0; i < kPairs; ++i) {
      ASSERT_EQ(int8_t(ours[i]), int8_t(sdls[i]))
          << "stream " << (i & 0xFF) << " sample " << (i >> 8) << " from " << start;
    }
  }
}

}  // namespace
