// The program's exit path, as the sound tests see it: what the real one does, minus the window.
#include <cstdlib>

#include "i8080.h"

void CleanUp() { std::exit(1); }
