// Operator input: the player controls and game settings as the board's input ports, and the
// operator keys, read from the keyboard whenever the game reads port 1 or 2.
#pragma once

#include <cstdint>

// The game-setting switches, 0 or 1 each, flipped by operator keys (keyboard.cpp).
extern uint8_t SHIPS_BIT0;    // IN port 2 bit 0: ships = 3 + SHIPS_BIT0 + 2 * SHIPS_BIT1
extern uint8_t SHIPS_BIT1;    // IN port 2 bit 1
extern uint8_t FREESHIP_BIT;  // IN port 2 bit 3: free ship at 1500 points when 0, 1000 when 1

// IN port 1 or (any other number) port 2: the port byte; then acts on the operator keys and the
// window's close request waiting in the event queue.
uint8_t ReadInputDevice(uint8_t port);
