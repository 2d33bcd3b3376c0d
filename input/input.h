// Operator input: the player controls and game settings as the board's input ports, and the
// operator keys, read from the keyboard and the first gamepad whenever the game reads port 1
// or 2.
#pragma once

#include <cstdint>
#include <string>

// The game-setting switches, 0 or 1 each, flipped by operator keys (keyboard.cpp).
extern uint8_t SHIPS_BIT0;    // IN port 2 bit 0: ships = 3 + SHIPS_BIT0 + 2 * SHIPS_BIT1
extern uint8_t SHIPS_BIT1;    // IN port 2 bit 1
extern uint8_t FREESHIP_BIT;  // IN port 2 bit 3: free ship at 1500 points when 0, 1000 when 1

// The switches as the board comes up: three ships, free ship at 1500 points.
void PowerOnSettings();

// The switches' section of a saved board: SHIPS_BIT0, SHIPS_BIT1, FREESHIP_BIT.
constexpr uint32_t kSettingsStateBytes = 3;
// Its fields, listed once for the save, the restore and the history (fields.h).
extern const struct StateOwner kSettingsState;

// The player controls as bits of IN port 1, each 1 while held. The coin's bit is the one
// active-low line: the port shows it inverted. Fire, left and right are bits 4-6 of port 2 too.
constexpr uint8_t kControlCoin = 0x01;
constexpr uint8_t kControlStart2 = 0x02;
constexpr uint8_t kControlStart1 = 0x04;
constexpr uint8_t kControlFire = 0x10;
constexpr uint8_t kControlLeft = 0x20;
constexpr uint8_t kControlRight = 0x40;

// IN port 1 or (any other number) port 2: the port byte, from the keys and the pad together;
// then acts on the operator keys and the window's close request waiting in the event queue.
uint8_t ReadInputDevice(uint8_t port);

// Asks sdl12-compat for SDL's game-controller layout for the pad, unless the user chose one
// (SDL12COMPAT_USE_GAME_CONTROLLERS). Called before SDL starts: the environment may change only
// while no other thread can read it, and SDL's audio thread reads it as it starts.
void PrepareGamepad();

// Starts the joystick subsystem, after the window, and takes the first gamepad or joystick
// present, if any (gamepad.cpp). With none, the subsystem is shut again and nothing changes.
void InitGamepad();

// The player controls held on that pad now, as the kControl bits; 0 without a pad. Reads the
// pad's state, not its events: no event is queued for it.
uint8_t ReadGamepad();
