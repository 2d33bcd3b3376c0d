// The five-channel sample mixer: sample loading (the platform reads and converts the file), and
// the callback that the platform's audio thread runs for every buffer, under its sound lock.
#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "host.h"
#include "sound.h"

SoundChannel SOUND_CHANNELS[kSoundChannels];

namespace {

// The sample file of each trigger bit, port 3 row and port 5 row. Port 3 bit 4 plays 9.wav:
// the names run 0-3 and 9 for port 3, 4-8 for port 5. Bits 5-7 have no sample.
constexpr const char* kSampleFiles[2][8] = {
    {"samp/0.wav", "samp/1.wav", "samp/2.wav", "samp/3.wav", "samp/9.wav", "", "", ""},
    {"samp/4.wav", "samp/5.wav", "samp/6.wav", "samp/7.wav", "samp/8.wav", "", "", ""},
};

// Adds a channel's bytes to the stream, each sum clipped to -128..127: what SDL_MixAudio does
// for signed 8-bit samples at full volume, sixteen samples to an instruction. SDL's own mixer
// takes one sample at a time, scaled by the volume, and cost three times this whole buffer.
void mix_clipped(uint8_t* stream, const uint8_t* sample, uint32_t count) {
  uint32_t i = 0;
#if defined(__SSE2__)
  for (; i + 16 <= count; i += 16) {
    const __m128i sum =
        _mm_adds_epi8(_mm_loadu_si128(reinterpret_cast<__m128i*>(stream + i)),
                      _mm_loadu_si128(reinterpret_cast<const __m128i*>(sample + i)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(stream + i), sum);
  }
#endif
  for (; i < count; ++i) {
    stream[i] = uint8_t(std::clamp(int8_t(stream[i]) + int8_t(sample[i]), -128, 127));
  }
}

}  // namespace

// The platform holds the sound lock around this call, and the mix starts from silence. Each
// channel adds its next bytes to the start of the stream, so a sample ending inside a buffer
// adds only to that buffer's first bytes. The sums are clipped to -128..127.
void SoundCallback(void* /*userdata*/, uint8_t* stream, int length) {
  const uint32_t n = length > 0 ? uint32_t(length) : 0;
  BeginMix(stream, n);
  bool playing = false;
  for (SoundChannel& channel : SOUND_CHANNELS) {
    const uint32_t position = channel.position.load(std::memory_order_relaxed);
    const uint32_t k = std::min(channel.length.load(std::memory_order_relaxed) - position, n);
    if (k == 0) continue;  // idle: its buffer (perhaps none yet) is not touched
    mix_clipped(stream, channel.buffer + position, k);
    channel.position.store(position + k, std::memory_order_relaxed);
    playing = true;
  }
  HandOverMix(stream, n, playing);
}

void LoadSample(const char* path, uint8_t channel) {
  uint32_t length = 0;
  uint8_t* converted = ReadSample(path, length);
  if (!converted) return;

  // The callback runs under the same lock, so it sees either the old sample or the whole new
  // one, and once the lock is released it can no longer be reading the old buffer.
  SoundChannel& target = SOUND_CHANNELS[channel];
  LockSound();
  uint8_t* old_buffer = target.buffer;
  target.buffer = converted;
  target.length.store(length, std::memory_order_relaxed);
  target.position.store(0, std::memory_order_relaxed);
  UnlockSound();
  std::free(old_buffer);
}

void PowerOnMixer() {
  // As a load does: the fields change under the lock, and the buffers go after it.
  uint8_t* old_buffers[kSoundChannels];
  LockSound();
  for (int i = 0; i < kSoundChannels; ++i) {
    SoundChannel& channel = SOUND_CHANNELS[i];
    old_buffers[i] = channel.buffer;
    channel.buffer = nullptr;
    channel.length.store(0, std::memory_order_relaxed);
    channel.position.store(0, std::memory_order_relaxed);
  }
  UnlockSound();
  for (uint8_t* buffer : old_buffers) std::free(buffer);
}

const char* SampleFileName(uint8_t port, uint8_t mask) {
  const int bit = std::countr_zero(mask);  // a mask with no bit set gives the last name, ""
  return kSampleFiles[port == 3 ? 0 : 1][std::min(bit, 7)];
}
