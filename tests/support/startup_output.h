// What the program prints as it starts, as the tests that run it expect it, line for line.
#pragma once

#include <string>

namespace test_support {

const std::string kBanner = "=== 8080a Simulator version 1.03 ===\n\n";
const std::string kVideo = "> Video display set to 224x256 at 16 bits-per-pixel mode\n";
const std::string kKnownSets =
    "*** Make sure that the set is in a directory called\n"
    "*** 'roms' (all lower case).\n"
    "*** \n"
    "*** The following sets are known to work:\n"
    "*** hornets\n"
    "\n";
const std::string kNoSet = "*** No ROM set specified!  Defaulting to 'hornets'\n" + kKnownSets;
const std::string kFailedSet =
    "*** Failed loading ROM set!  Defaulting to 'hornets'\n" + kKnownSets;
const std::string kNoDefault =
    "*** Default ROM set 'hornets' failed to load.\n"
    "*** Exiting.\n"
    "\n";

}  // namespace test_support
