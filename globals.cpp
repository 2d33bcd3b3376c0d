// The board-wide settings and their start-up values.
#include "cabinet.h"

uint8_t USE_COLOR;
uint8_t USE_SOUND;
uint8_t FATAL_ERROR;

// There are no command-line options: the arguments are not read.
void SetGlobals(int, char**) {
  USE_COLOR = 2;  // colour strips on a black background
}
