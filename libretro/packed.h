// Hornets, the bundled game, packed into the core: its four ROM images, h to e, and its ten
// samples, 0.wav to 9.wav (made by the build into packed.cpp).
#pragma once

#include <cstddef>
#include <cstdint>

struct PackedFile {
  const char* name;
  const uint8_t* data;
  size_t size;
};
extern const PackedFile kPackedRom[4];
extern const PackedFile kPackedSamples[10];
