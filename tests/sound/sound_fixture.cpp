/*
 * Builds WAV files in memory and writes them out, puts raw samples straight onto mixer channels,
 * and registers the environment that opens the audio device. Written files reach a channel only
 * through the loader, while installed samples skip it.
 */
#include "sound_fixture.h"

#include <SDL.h>

#include <cstdlib>
#include <cstring>
#include <fstream>

#include "platform.h"

namespace fs = std::filesystem;

namespace {

void put16(std::string& out, uint16_t v) {
  out += char(v & 0xFF);
  out += char(v >> 8);
}

// Low half first: 0x12345678 goes out as 78 56 34 12, whatever the host's byte order.
void put32(std::string& out, uint32_t v) {
  put16(out, uint16_t(v & 0xFFFF));
  put16(out, uint16_t(v >> 16));
}

// Opens the device before the first test and pauses it: the tests drive the mixer by hand,
// except those that unpause it to let SDL's audio thread run.
class AudioDevice : public ::testing::Environment {
 public:
  void SetUp() override {
    // SDL picks its audio driver during SDL_Init, so the variable has to be set before it.
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    ASSERT_EQ(SDL_Init(SDL_INIT_AUDIO), 0) << SDL_GetError();
    InitSound();
    SDL_PauseAudio(1);
  }
  void TearDown() override { SDL_Quit(); }
};

// Registers during static initialisation; GoogleTest owns the object and deletes it.
const auto* const kAudioDevice = ::testing::AddGlobalTestEnvironment(new AudioDevice);

}  // namespace

void WriteWav(const fs::path& path, uint32_t rate, uint16_t bits, uint16_t channels,
              const std::vector<uint8_t>& data) {
  const uint16_t block = uint16_t(channels * bits / 8);
  std::string out = "RIFF";
  // The RIFF size leaves out its own 8-byte header: 4 for "WAVE", 24 for the fmt chunk and 8 for
  // the data header make 36.
  put32(out, uint32_t(36 + data.size()));
  out += "WAVEfmt ";
  put32(out, 16);
  put16(out, 1);  // PCM
  put16(out, channels);
  put32(out, rate);
  put32(out, rate * block);
  put16(out, block);
  put16(out, bits);
  out += "data";
  put32(out, uint32_t(data.size()));
  out.append(reinterpret_cast<const char*>(data.data()), data.size());
  fs::create_directories(path.parent_path().empty() ? "." : path.parent_path());
  std::ofstream(path, std::ios::binary).write(out.data(), std::streamsize(out.size()));
}

void WriteDeviceRateWav(const fs::path& path, const std::vector<uint8_t>& data) {
  WriteWav(path, kSoundRate, 8, 1, data);
}

void InstallSample(int channel, const std::vector<int8_t>& bytes, uint32_t position) {
  // The extra byte keeps an empty sample from asking malloc for zero bytes, which may return null.
  auto* buffer = static_cast<uint8_t*>(std::malloc(bytes.size() + 1));
  std::memcpy(buffer, bytes.data(), bytes.size());
  SoundChannel& target = SOUND_CHANNELS[channel];
  // Keeps the audio thread out of the callback while the old buffer is freed and the three fields
  // change together.
  SDL_LockAudio();
  std::free(target.buffer);
  target.buffer = buffer;
  target.length = uint32_t(bytes.size());
  target.position = position;
  SDL_UnlockAudio();
}
