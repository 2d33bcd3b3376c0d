// LoadSample on any bytes at all as a sample file. Whatever the file holds, the channel either
// takes a whole new sample (a buffer that holds every byte its length claims, from its first
// byte) or keeps exactly what it had; a file SDL cannot read as a WAV is reported on standard
// error; nothing leaks, and the mixer plays whatever was installed to its end.
//
// SDL itself says whether the bytes are a WAV file it reads: the same bytes go to its loader
// from memory, and only its verdict is used, never a reading of the file's layout here.
#include <SDL.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "harness.h"
#include "i8080.h"
#include "platform.h"
#include "sound.h"

namespace {

constexpr const char* kPath = "samp/3.wav";

struct ChannelState {
  uint8_t* buffer;
  uint32_t position;
  uint32_t length;
  std::vector<uint8_t> bytes;  // the buffer's contents
};

ChannelState Snapshot(int channel) {
  const SoundChannel& c = SOUND_CHANNELS[channel];
  ChannelState state{c.buffer, c.position, c.length, {}};
  if (c.buffer) state.bytes.assign(c.buffer, c.buffer + c.length);
  return state;
}

// A sample already on the channel, part played: what a failed load must leave alone.
void InstallPlaying(int channel, size_t seed) {
  const uint32_t length = 64 + uint32_t(seed % 200);
  auto* buffer = static_cast<uint8_t*>(std::malloc(length));
  for (uint32_t i = 0; i < length; ++i) buffer[i] = uint8_t(seed + 7 * i);
  SoundChannel& c = SOUND_CHANNELS[channel];
  c.buffer = buffer;
  c.length = length;
  c.position = length / 3;
}

// SDL's verdict on the bytes, and what it read from them.
struct Wav {
  bool loads = false;
  SDL_AudioSpec spec{};
  std::vector<uint8_t> data;
};

Wav ReadWithSdl(const uint8_t* bytes, size_t size) {
  Wav wav;
  Uint8* data = nullptr;
  Uint32 length = 0;
  SDL_RWops* in = SDL_RWFromConstMem(bytes, int(size));
  if (in && SDL_LoadWAV_RW(in, 1, &wav.spec, &data, &length)) {
    wav.loads = true;
    wav.data.assign(data, data + length);
    SDL_FreeWAV(data);
  }
  return wav;
}

}  // namespace

// The program's exit path: InitSound takes it only when no audio device opens.
void CleanUp() { fuzz::Fail("CleanUp called"); }

// The device comes up once, on SDL's dummy driver, and stays paused: only this target calls the
// mixer, so a channel changes only where LoadSample changes it.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  if (SDL_Init(SDL_INIT_AUDIO) != 0) fuzz::Fail(SDL_GetError());
  std::atexit(SDL_Quit);  // as the program does: the audio thread stops before exit
  InitSound();
  SDL_PauseAudio(1);
  std::error_code error;
  std::filesystem::create_directories(fuzz::WorkingFolder() / "samp", error);
  FUZZ_CHECK(!error, "samp: " + error.message());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  fuzz::InWorkingFolder here;
  const int channel = int(size % kSoundChannels);
  PowerOnMixer();
  if (size % 2 == 0) InstallPlaying(channel, size);
  const ChannelState before = Snapshot(channel);

  std::ofstream(kPath, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(bytes), std::streamsize(size));
  std::string errors;
  {
    fuzz::Captured err(stderr);
    LoadSample(kPath, uint8_t(channel));
    errors = err.Text();
  }

  for (int other = 0; other < kSoundChannels; ++other) {
    if (other == channel) continue;
    FUZZ_CHECK(SOUND_CHANNELS[other].buffer == nullptr && SOUND_CHANNELS[other].length == 0,
               "another channel changed");
  }

  const SoundChannel& c = SOUND_CHANNELS[channel];
  const bool kept = c.buffer == before.buffer;
  const Wav wav = ReadWithSdl(bytes, size);
  if (kept) {
    FUZZ_CHECK(c.position == before.position && c.length == before.length,
               "the channel kept its buffer but not its counters");
    FUZZ_CHECK(before.buffer == nullptr ||
                   std::memcmp(c.buffer, before.bytes.data(), before.bytes.size()) == 0,
               "the kept buffer's contents changed");
    if (!wav.loads) {
      static const std::regex kReport("Couldn't load sound samp/3\\.wav: .+\n");
      FUZZ_CHECK(std::regex_match(errors, kReport), "unreadable file, message: " + errors);
    }
  } else {
    // A whole new sample, from its first byte. That its buffer holds every byte its length
    // claims shows when the mixer plays it through, below.
    FUZZ_CHECK(wav.loads, "installed a sample from a file SDL does not read");
    FUZZ_CHECK(c.position == 0, "a new sample that does not start at its first byte");
    FUZZ_CHECK(errors.empty(), "installed, yet reported: " + errors);
    FUZZ_CHECK(c.buffer != nullptr || c.length == 0, "a length without a buffer");
    // Unsigned 8-bit mono at the device rate keeps its length and, but for SDL's rounding on
    // its way through floating point, its values.
    if (wav.spec.format == AUDIO_U8 && wav.spec.channels == 1 && wav.spec.freq == kSoundRate) {
      FUZZ_CHECK(c.length == wav.data.size(), "device-rate sample changed length");
      for (uint32_t i = 0; i < c.length; ++i) {
        FUZZ_CHECK(std::abs(int8_t(c.buffer[i]) - (wav.data[i] - 128)) <= 1,
                   "device-rate byte " + std::to_string(i) + " converted wrong");
      }
    }
  }

  // The mixer plays the channel to its end, one device buffer at a time, reading each byte from
  // the buffer under the address sanitizer's eye; alone on silence, each comes out as it is.
  const uint32_t start = c.position;
  const uint32_t length = c.length;
  uint8_t stream[kSoundBufferSamples];
  for (uint32_t at = start; at < length; at += kSoundBufferSamples) {
    std::memset(stream, 0, sizeof stream);
    SoundCallback(nullptr, stream, kSoundBufferSamples);
    const uint32_t played = std::min<uint32_t>(length - at, kSoundBufferSamples);
    FUZZ_CHECK(std::memcmp(stream, c.buffer + at, played) == 0, "mixed bytes differ");
  }
  FUZZ_CHECK(c.position == c.length, "the mixer did not reach the sample's end");

  PowerOnMixer();
  return 0;
}
