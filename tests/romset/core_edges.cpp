// The core's call-outs, which loading a ROM set never reaches: the processor does not run here.
#include <cstdlib>

#include "i8080.h"

uint8_t input8080a(uint8_t) { std::abort(); }
void output8080a(uint8_t, uint8_t) { std::abort(); }
void UpdateScreen(const uint8_t*) { std::abort(); }
void CleanUp() { std::abort(); }
