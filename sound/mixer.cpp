// The five-channel sample mixer: the audio device, sample loading and conversion, and the
// callback that SDL's audio thread runs for every 512-byte buffer.
#include <SDL.h>

#include <algorithm>
#include <bit>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#ifdef __EMSCRIPTEN__
#include <emscripten.h>

#include <cmath>
#endif

#include "i8080.h"
#include "sound.h"

SoundChannel SOUND_CHANNELS[kSoundChannels];

#ifdef __EMSCRIPTEN__
// The page's own hook (web/library.js): the sample file at `path` as the browser's decoder made
// it before this run started, mono, `*rate` frames a second, in a buffer of floats (-1..1) to
// own; its frame count. Or -1 with the reason in `reason` (a file missing or not decodable).
extern "C" int cabinet_decoded_sample(const char* path, float** samples, int* rate, char* reason,
                                      int reason_size);
#endif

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

#ifndef __EMSCRIPTEN__
// The device takes the mix as it is: SDL converts signed 8-bit mono for the hardware.
constexpr Uint16 kDeviceFormat = AUDIO_S8;
inline void begin_mix(uint8_t*, uint32_t) {}  // SDL hands over a stream already silent
inline void hand_over_mix(uint8_t*, uint32_t) {}
#else
// The browser's SDL takes no signed 8-bit stream, and neither clears the stream between calls
// nor converts it: the mix is made in signed 8-bit on a cleared stream as everywhere else, and
// handed over as unsigned 8-bit, the same samples with their sign bit flipped.
constexpr Uint16 kDeviceFormat = AUDIO_U8;
inline void begin_mix(uint8_t* stream, uint32_t n) { std::memset(stream, 0, n); }
inline void hand_over_mix(uint8_t* stream, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i) stream[i] ^= 0x80;
}

// Counts for the page's figures and tests: every callback, and those that found a channel
// playing.
uint32_t callbacks;
uint32_t playing_callbacks;

// The rate the device plays at. The browser's rounds the board's 11,025 Hz up to 22,050 Hz, the
// lowest that every browser plays; samples are converted to it, or the game would play at twice
// its speed.
int device_rate;
#endif

}  // namespace

void InitSound() {
  SDL_AudioSpec wanted{};
  wanted.freq = kSoundRate;
  wanted.format = kDeviceFormat;
  wanted.channels = 1;
  wanted.samples = kSoundBufferSamples;
  wanted.callback = SoundCallback;
  wanted.userdata = nullptr;
#ifndef __EMSCRIPTEN__
  // The obtained format is never asked back, so SDL converts for the hardware and the callback
  // always works in signed 8-bit mono.
  const int opened = SDL_OpenAudio(&wanted, nullptr);
#else
  SDL_AudioSpec obtained{};
  const int opened = SDL_OpenAudio(&wanted, &obtained);
  device_rate = obtained.freq;
#endif
  if (opened < 0) {
    std::fprintf(stderr, "Unable to open audio: %s\n", SDL_GetError());
    CleanUp();
    return;
  }
  SDL_PauseAudio(0);
}

// SDL holds its audio lock around this call, and the mix starts from silence. Each
// channel adds its next bytes to the start of the stream, so a sample ending inside a buffer
// adds only to that buffer's first bytes. The sums are clipped to -128..127.
void SoundCallback(void* /*userdata*/, uint8_t* stream, int length) {
  const uint32_t n = length > 0 ? uint32_t(length) : 0;
  begin_mix(stream, n);
  [[maybe_unused]] bool playing = false;
  for (SoundChannel& channel : SOUND_CHANNELS) {
    const uint32_t position = channel.position.load(std::memory_order_relaxed);
    const uint32_t k = std::min(channel.length.load(std::memory_order_relaxed) - position, n);
    if (k == 0) continue;  // idle: its buffer (perhaps none yet) is not touched
    mix_clipped(stream, channel.buffer + position, k);
    channel.position.store(position + k, std::memory_order_relaxed);
    playing = true;
  }
  hand_over_mix(stream, n);
#ifdef __EMSCRIPTEN__
  ++callbacks;
  if (playing) ++playing_callbacks;
#endif
}

namespace {

#ifndef __EMSCRIPTEN__
// Reads a WAV file and converts it to the device format with SDL's own loader and converter:
// a buffer of `length` bytes to own, or null (with the message, if there is one).
uint8_t* read_sample(const char* path, uint32_t& length) {
  SDL_AudioSpec file_spec;
  Uint8* file_data = nullptr;
  Uint32 file_length = 0;
  if (!SDL_LoadWAV_RW(SDL_RWFromFile(path, "rb"), 1, &file_spec, &file_data, &file_length)) {
    std::fprintf(stderr, "Couldn't load sound %s: %s\n", path, SDL_GetError());
    return nullptr;
  }

  SDL_AudioCVT cvt{};
  if (SDL_BuildAudioCVT(&cvt, file_spec.format, file_spec.channels, file_spec.freq, AUDIO_S8, 1,
                        kSoundRate) < 0 ||
      cvt.len_mult < 1) {
    // A format the converter cannot take (the loader hands over none such): nothing starts.
    // Like a failed conversion below, it goes unreported.
    SDL_FreeWAV(file_data);
    return nullptr;
  }
  // The conversion works in place, so the buffer must hold the largest intermediate result;
  // SDL keeps the lengths in ints.
  if (file_length > uint32_t(INT_MAX) / uint32_t(cvt.len_mult)) {
    std::fprintf(stderr, "Couldn't load sound %s: %s\n", path, "sample too long to convert");
    SDL_FreeWAV(file_data);
    return nullptr;
  }
  const size_t size = size_t(file_length) * size_t(cvt.len_mult);
  auto* converted = static_cast<uint8_t*>(std::malloc(std::max<size_t>(size, 1)));
  if (!converted) {
    std::fprintf(stderr, "Couldn't load sound %s: %s\n", path, "out of memory");
    SDL_FreeWAV(file_data);
    return nullptr;
  }
  // A WAV file may hold no sample data at all, and SDL then hands over no buffer.
  if (file_length > 0) std::memcpy(converted, file_data, file_length);
  SDL_FreeWAV(file_data);
  cvt.buf = converted;
  cvt.len = int(file_length);
  if (SDL_ConvertAudio(&cvt) < 0) {
    std::free(converted);
    return nullptr;
  }
  length = uint32_t(cvt.len_cvt);
  return converted;
}
#else
// The browser has no WAV loader or converter of SDL's: its own decoder has read the file,
// and here the sample is taken to the device's rate (nearest frame) and to signed 8-bit.
uint8_t* read_sample(const char* path, uint32_t& length) {
  float* samples = nullptr;
  int rate = 0;
  char reason[256] = "";
  const int frames = cabinet_decoded_sample(path, &samples, &rate, reason, sizeof reason);
  if (frames < 0) {
    std::fprintf(stderr, "Couldn't load sound %s: %s\n", path, reason);
    return nullptr;
  }
  length = uint32_t(int64_t(frames) * device_rate / rate);
  auto* converted = static_cast<uint8_t*>(std::malloc(std::max<uint32_t>(length, 1)));
  if (!converted) {
    std::fprintf(stderr, "Couldn't load sound %s: %s\n", path, "out of memory");
    std::free(samples);
    return nullptr;
  }
  for (uint32_t i = 0; i < length; ++i) {
    const float sample = samples[int64_t(i) * rate / device_rate];
    converted[i] = uint8_t(int8_t(std::clamp(std::lround(sample * 128.0f), -128L, 127L)));
  }
  std::free(samples);
  return converted;
}
#endif

}  // namespace

#ifdef __EMSCRIPTEN__
extern "C" EMSCRIPTEN_KEEPALIVE uint32_t cabinet_sound_callbacks() { return callbacks; }
extern "C" EMSCRIPTEN_KEEPALIVE uint32_t cabinet_playing_callbacks() { return playing_callbacks; }
#endif

void LoadSample(const char* path, uint8_t channel) {
  uint32_t length = 0;
  uint8_t* converted = read_sample(path, length);
  if (!converted) return;

  // The callback runs under the same lock, so it sees either the old sample or the whole new
  // one, and once the lock is released it can no longer be reading the old buffer.
  SoundChannel& target = SOUND_CHANNELS[channel];
  SDL_LockAudio();
  uint8_t* old_buffer = target.buffer;
  target.buffer = converted;
  target.length.store(length, std::memory_order_relaxed);
  target.position.store(0, std::memory_order_relaxed);
  SDL_UnlockAudio();
  std::free(old_buffer);
}

void PowerOnMixer() {
  // As a load does: the fields change under the lock, and the buffers go after it.
  uint8_t* old_buffers[kSoundChannels];
  SDL_LockAudio();
  for (int i = 0; i < kSoundChannels; ++i) {
    SoundChannel& channel = SOUND_CHANNELS[i];
    old_buffers[i] = channel.buffer;
    channel.buffer = nullptr;
    channel.length.store(0, std::memory_order_relaxed);
    channel.position.store(0, std::memory_order_relaxed);
  }
  SDL_UnlockAudio();
  for (uint8_t* buffer : old_buffers) std::free(buffer);
}

const char* SampleFileName(uint8_t port, uint8_t mask) {
  const int bit = std::countr_zero(mask);  // a mask with no bit set gives the last name, ""
  return kSampleFiles[port == 3 ? 0 : 1][std::min(bit, 7)];
}
