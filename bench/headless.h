// The board brought up for a benchmark: on SDL's dummy video and audio drivers (unless the
// caller's environment names others), at power-on, with the window and the sound device open
// and the pacing wait taken out, so that frames go out as fast as they are drawn.
#pragma once

void StartHeadlessBoard(int argc, char** argv);
