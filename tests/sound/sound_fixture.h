// What the sound tests share: WAV files written on the spot and the sound subsystem brought back
// to its power-on state (PowerOnSound) before and after every test. A test that loads samples
// does so in a scratch folder made the working directory (test_support::ScratchWorkingFolder),
// so that the relative "samp/N.wav" paths land in it.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "sound.h"
#include "support.h"

// A PCM WAV file: `data` holds the frames exactly as they go into the data chunk.
void WriteWav(const std::filesystem::path& path, uint32_t rate, uint16_t bits, uint16_t channels,
              const std::vector<uint8_t>& data);

// An 8-bit mono WAV at the device rate: no resampling on loading, so the converted sample has
// exactly data.size() bytes. 8-bit WAV data is unsigned, silence 0x80.
void WriteDeviceRateWav(const std::filesystem::path& path, const std::vector<uint8_t>& data);

// Installs bytes on a channel as a finished load would, in a buffer of its own (LoadSample
// frees it when the channel is loaded again).
void InstallSample(int channel, const std::vector<int8_t>& bytes, uint32_t position = 0);

// The audio device is opened once per test program through InitSound with SDL's dummy driver,
// then paused, so that only the test calls SoundCallback. Mixing works in the device's format,
// so the device must be open for the mixer's arithmetic to be signed 8-bit.
class SoundTest : public ::testing::Test {
 protected:
  void SetUp() override { PowerOnSound(); }
  void TearDown() override { PowerOnSound(); }
};
