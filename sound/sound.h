// Sound: the five-channel sample mixer on SDL's audio thread and the triggers on OUT ports 3 and 5.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

constexpr int kSoundChannels = 5;
// The device format: signed 8-bit mono at this rate, mixed in buffers of this many samples
// (one byte each, about 46 ms).
constexpr int kSoundRate = 11025;
constexpr int kSoundBufferSamples = 512;

// One mixer channel. Idle when position equals length. The main thread installs a sample
// (all three fields) only under the audio lock; the audio thread advances position. The
// triggers read both counters on the main thread without the lock, so they are atomic,
// accessed with relaxed order: a stale position only makes a channel that has just ended look
// busy until the next write.
struct SoundChannel {
  uint8_t* buffer;                 // the sample in the device format, owned; null until loaded
  std::atomic<uint32_t> position;  // bytes already mixed
  std::atomic<uint32_t> length;    // bytes in buffer
};

extern SoundChannel SOUND_CHANNELS[kSoundChannels];  // (sound/mixer.cpp)
extern uint8_t
    CHANNEL_BITS[kSoundChannels];  // trigger mask that claimed each channel (sound/triggers.cpp)
extern uint8_t SOUND_LATCH;        // 0x02 or 0x04: the port 3 one-shot started last, or 0

// The audio callback, under the sound lock: mixes every channel's next bytes into the stream,
// clipping.
void SoundCallback(void* userdata, uint8_t* stream, int length);
// Reads a WAV file, converts it to the device format and installs it on a channel (0-4).
void LoadSample(const char* path, uint8_t channel);
// The sample file of a trigger bit: port 3 or (any other port) port 5, mask with one bit set.
const char* SampleFileName(uint8_t port, uint8_t mask);
// OUT port 3 or 5: starts the samples of the bits set in value.
void PlaySound(uint8_t value, uint8_t port);

// Every channel emptied, its sample freed, as the board comes up (mixer.cpp). Safe whether the
// audio device is open or not.
void PowerOnMixer();
// The whole sound subsystem as the board comes up: the channels emptied, no channel claimed,
// the latch clear (triggers.cpp).
void PowerOnSound();

// The triggers' section of a saved board: SOUND_LATCH, then CHANNEL_BITS (triggers.cpp). The
// channels' samples are not in it: a restore leaves the mixer as it is, and the next write to a
// sound port releases the claims of the channels that are idle.
constexpr uint32_t kSoundStateBytes = 1 + kSoundChannels;
// Its fields, listed once for the save, the restore and the history (fields.h).
extern const struct StateOwner kSoundState;
