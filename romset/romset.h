// ROM sets: a game's four 2 KiB ROM images, read from roms/SET/SET.h, .g, .f and .e.
#pragma once

#include <cstdint>
#include <string>

// Zeroes the ROM region and loads the named set into it; 1 when all four files were read, 0
// (with a message) at the first one that cannot be opened.
uint8_t LoadSet(const char* name);
// The same, from the folder `folder` (empty, or ending in '/') that holds roms/.
uint8_t LoadSetIn(const std::string& folder, const char* name);
// Why the last load failed, in one line ("ROM 'PATH' could not be read: REASON"); empty after a
// load that succeeded.
const std::string& LoadSetFailure();

// A file of the named set: roms/SET/SET.SUFFIX, the name cut to 8 characters and folded to
// lower case, as the set's folder and images are named.
std::string SetFile(const char* name, const char* suffix);
