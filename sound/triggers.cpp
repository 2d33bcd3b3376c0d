// The sound triggers: each write to OUT port 3 or 5 starts the samples of its set bits on
// idle mixer channels, by the board's fixed rules for a few of the bits.
#include <cstdio>
#include <cstring>

#include "fields.h"
#include "sound.h"

uint8_t CHANNEL_BITS[kSoundChannels];
uint8_t SOUND_LATCH;

namespace {

bool idle(const SoundChannel& channel) {
  // Read without the audio lock: a stale position can only make a channel that has just ended
  // look busy until the next write.
  return channel.position.load(std::memory_order_relaxed) ==
         channel.length.load(std::memory_order_relaxed);
}

bool owned(uint8_t mask) {
  for (uint8_t bits : CHANNEL_BITS) {
    if (bits == mask) return true;
  }
  return false;
}

// The lowest-numbered channel neither playing nor claimed in this write. One always exists
// when a bit may claim: a playing channel's entry is never 0, and if all five entries were
// taken all five masks would be owned.
uint8_t lowest_unclaimed() {
  uint8_t channel = 0;
  while (channel < kSoundChannels - 1 && CHANNEL_BITS[channel] != 0) ++channel;
  return channel;
}

}  // namespace

void PlaySound(uint8_t value, uint8_t port) {
  // Idle channels give up their claims; the first sound of this write goes to the
  // highest-numbered idle channel.
  int free_channel = -1;
  for (int i = 0; i < kSoundChannels; ++i) {
    if (idle(SOUND_CHANNELS[i])) {
      CHANNEL_BITS[i] = 0;
      free_channel = i;
    }
  }
  if (free_channel < 0) return;  // every channel busy: the whole write is dropped

  for (unsigned bit = 0; bit < 8; ++bit) {
    const uint8_t mask = uint8_t(1u << bit);
    if (!(value & mask) || owned(mask)) continue;

    if (mask <= 0x10) {
      // The claim stands even when nothing starts (a held-back bit, a failed load); the next
      // write's idle scan releases it.
      CHANNEL_BITS[free_channel] = mask;
      const char* path = SampleFileName(port, mask);
      if (port == 3) {
        if (mask == 0x02 || mask == 0x04) {
          // Bits 1 and 2 of port 3 are one-shots: the latch holds back the one started last
          // until a write of exactly 0x20, and bit 1 also yields to bits 2 and 3 in the same
          // value. The latch is set even if the file then fails to load.
          if (SOUND_LATCH != mask && (mask == 0x04 || (value & 0x0C) == 0)) {
            SOUND_LATCH = mask;
            LoadSample(path, uint8_t(free_channel));
          }
        } else {
          LoadSample(path, uint8_t(free_channel));
        }
      } else {
        // Port 5 starts one sound per write; the rest of the value waits for later writes.
        LoadSample(path, uint8_t(free_channel));
        return;
      }
      free_channel = lowest_unclaimed();
    } else if (mask == 0x20) {
      if (port == 3 && value == 0x20) SOUND_LATCH = 0;
    } else {
      std::printf("Unknown sound %d: 0x%X\n", port, value);
    }
  }
}

void PowerOnSound() {
  PowerOnMixer();
  std::memset(CHANNEL_BITS, 0, sizeof CHANNEL_BITS);
  SOUND_LATCH = 0;
}

// ---- The triggers' section of a saved board ----

namespace {

const StateField kSoundFields[] = {Saved(SOUND_LATCH), Saved(CHANNEL_BITS)};

std::string check_sound(const StagedFields& staged) {
  // The latch only ever holds the mask of port 3's bit 1 or bit 2, or nothing.
  const uint64_t latch = staged(&SOUND_LATCH);
  if (latch != 0 && latch != 0x02 && latch != 0x04) return "sound latch";
  // A claim is the mask of one sounding bit, 0 to 4, and no mask claims two channels.
  uint64_t claimed = 0;
  for (size_t channel = 0; channel < kSoundChannels; ++channel) {
    const uint64_t mask = staged(CHANNEL_BITS, channel);
    if (mask == 0) continue;
    const bool one_bit = (mask & (mask - 1)) == 0 && mask <= 0x10;
    if (!one_bit || (claimed & mask)) return "sound channel masks";
    claimed |= mask;
  }
  return "";
}

}  // namespace

const StateOwner kSoundState = {kSoundFields, std::size(kSoundFields), check_sound};
