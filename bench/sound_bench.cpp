// The mixer's cost: nanoseconds per 512-byte SoundCallback buffer with all five channels
// playing, and microseconds for LoadSample of a typical half-second WAV file.
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cabinet.h"
#include "headless.h"
#include "sound.h"
#include "video.h"

namespace {

// One mebibyte for each channel, 2,048 buffers of 512 bytes, so the rewind in the timed loop is
// rare.
constexpr uint32_t kChannelBytes = 1 << 20;

// Points the channels straight at local vectors, then times the mixer called directly on this
// thread.
void BM_SoundCallbackFiveChannels(benchmark::State& state) {
  std::vector<std::vector<uint8_t>> samples(kSoundChannels);
  for (int i = 0; i < kSoundChannels; ++i) {
    samples[i].resize(kChannelBytes);
    // The product wraps at 256 and the step differs by channel: channel 0 holds 0, 3, 6 and so on,
    // channel 4 holds 0, 7, 14.
    for (uint32_t j = 0; j < kChannelBytes; ++j) samples[i][j] = uint8_t(j * (i + 3));
    SOUND_CHANNELS[i].buffer = samples[i].data();
    SOUND_CHANNELS[i].length = kChannelBytes;
    SOUND_CHANNELS[i].position = 0;
  }
  uint8_t stream[kSoundBufferSamples];
  for (auto _ : state) {
    std::memset(stream, 0, sizeof stream);  // SDL hands the callback a silent stream
    SoundCallback(nullptr, stream, sizeof stream);
    benchmark::DoNotOptimize(stream);
    // Channel 0 speaks for all five, which start together with equal lengths. Position 1,048,064
    // still has exactly 512 bytes left; anything later rewinds, so that no channel runs out and
    // makes the mixing cheaper.
    if (SOUND_CHANNELS[0].position + sizeof stream > kChannelBytes) {
      for (SoundChannel& channel : SOUND_CHANNELS) channel.position = 0;
    }
  }
  // The vectors are freed on return, so the channels must let go of their pointers first.
  for (SoundChannel& channel : SOUND_CHANNELS) {
    channel.buffer = nullptr;
    channel.length = channel.position = 0;
  }
}
BENCHMARK(BM_SoundCallbackFiveChannels)->Unit(benchmark::kNanosecond);

// A half-second tone as a WAV file: rate, bits per sample, channels.
std::string WriteWav(int rate, int bits, int channels) {
  std::string path = "/tmp/cabinet-bench-" + std::to_string(rate) + "-" + std::to_string(bits) +
                     "-" + std::to_string(channels) + ".wav";
  const uint32_t frames = uint32_t(rate / 2);
  // For 44100 Hz, 16 bits, stereo: 22,050 frames of 4 bytes make 88,200.
  const uint32_t data_bytes = frames * uint32_t(channels * bits / 8);
  std::FILE* f = std::fopen(path.c_str(), "wb");
  // Both helpers write the host's byte order, which matches WAV's little-endian fields on a
  // little-endian machine.
  auto u32 = [&](uint32_t v) { std::fwrite(&v, 4, 1, f); };
  auto u16 = [&](uint16_t v) { std::fwrite(&v, 2, 1, f); };
  std::fwrite("RIFF", 1, 4, f);
  // The RIFF size counts what follows it: 4 bytes of WAVE, 24 of format chunk and 8 of data
  // header, then the samples.
  u32(36 + data_bytes);
  std::fwrite("WAVEfmt ", 1, 8, f);
  u32(16);
  u16(1);
  u16(uint16_t(channels));
  u32(uint32_t(rate));
  u32(uint32_t(rate * channels * bits / 8));
  u16(uint16_t(channels * bits / 8));
  u16(uint16_t(bits));
  std::fwrite("data", 1, 4, f);
  u32(data_bytes);
  for (uint32_t i = 0; i < frames; ++i) {
    double v = std::sin(i * 2 * M_PI * 440 / rate);
    for (int c = 0; c < channels; ++c) {
      // WAV keeps 8-bit samples unsigned around 128, here 28 to 228, and 16-bit ones signed around
      // zero.
      if (bits == 8) {
        std::fputc(int(128 + 100 * v), f);
      } else {
        u16(uint16_t(int16_t(20000 * v)));
      }
    }
  }
  std::fclose(f);
  return path;
}

void BM_LoadSampleHalfSecond(benchmark::State& state) {
  const int rate = int(state.range(0)), bits = int(state.range(1)), channels = int(state.range(2));
  const std::string path = WriteWav(rate, bits, channels);
  // The file is written once, outside the timing; each pass loads it into slot 0 again.
  for (auto _ : state) LoadSample(path.c_str(), 0);
  state.SetLabel(std::to_string(rate) + "Hz_" + std::to_string(bits) + "bit_" +
                 (channels == 1 ? "mono" : "stereo"));
  std::remove(path.c_str());
}
BENCHMARK(BM_LoadSampleHalfSecond)
    ->Args({11025, 8, 1})
    ->Args({22050, 16, 1})
    ->Args({44100, 16, 2})
    ->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  StartHeadlessBoard(argc, argv);
  SDL_PauseAudio(1);  // the benchmark calls the mixer itself
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
