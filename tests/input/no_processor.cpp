// The processor does not run in the input tests; only its reset is called. Its port call-outs
// must still be linked, and are never reached.
#include <cstdlib>

#include "i8080.h"

uint8_t input8080a(uint8_t) { std::abort(); }
void output8080a(uint8_t, uint8_t) { std::abort(); }
