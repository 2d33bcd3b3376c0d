// What the board's own code (the renderer, the keyboard and the pad, the sound mixer) asks of the
// machine it runs on, in the board's terms and with no type of SDL's. The desktop and the browser
// provide it over SDL (video/display.cpp, with platform/ beneath it); a front end's core provides
// it from the front end's own calls.
#pragma once

#include <cstddef>
#include <cstdint>

// ---- Files ----

// Opens the file at `path` to read it (platform/files.cpp, the same on every platform and in the
// libretro core), without waiting, and only when it is a regular file: a named pipe would hold
// the open until a writer came, and a device could be read for ever. Its descriptor, to read and
// close; or -1, either with errno set when it cannot be opened at all, or, when it opened but is no
// regular file, closed again unread with `*refusal` saying so ("Is a directory", "Not a regular
// file").
int OpenRegularFile(const char* path, const char** refusal);

// ---- A frame ----

// Where a frame is drawn: `pitch` bytes a row (rows may be wider than their 224 pixels), pixels
// of 2 or 4 bytes, and the board's colours as pixels of that size, mapped for them.
struct FramePixels {
  uint8_t* pixels;
  size_t pitch;
  int bytes_per_pixel;
  uint32_t red, white, green;     // the strips of colour modes 2 and 3
  uint32_t single;                // the one colour of modes 0 and 1: white, or green
  uint32_t red_tint, green_tint;  // mode 3's backgrounds under the red and the green strip
};

// Waits until the next frame is due, then hands over the pixels to draw it in.
FramePixels BeginFrame();
// Shows the frame drawn into them.
void EndFrame();

// ---- The keyboard ----

// The keys the board reads, as bits of HeldKeys.
enum BoardKey : uint32_t {
  kKeyCoin = 1u << 0,    // 3
  kKeyStart1 = 1u << 1,  // 1
  kKeyStart2 = 1u << 2,  // 2
  kKeyFire = 1u << 3,    // Space
  kKeyLeft = 1u << 4,
  kKeyRight = 1u << 5,
  kKeyPort2Bit2 = 1u << 6,    // Page Up
  kKeyShipsBit0 = 1u << 7,    // [
  kKeyShipsBit1 = 1u << 8,    // ]
  kKeyFreeShip = 1u << 9,     // backslash
  kKeyColour = 1u << 10,      // c
  kKeyFullScreen = 1u << 11,  // f
  kKeyReset = 1u << 12,       // r
  kKeyQuit = 1u << 13,        // Esc
  // Player 2's own fire and moves, on port 2 alone: a front end's second pad (the desktop's
  // keys and pad play both ports at once).
  kKeyFire2 = 1u << 14,
  kKeyLeft2 = 1u << 15,
  kKeyRight2 = 1u << 16,
};

// Takes in what has happened to the keys since the last read of the ports.
void PumpKeys();
// The board's keys held now, as BoardKey bits.
uint32_t HeldKeys();

// What waits to be acted on, oldest first.
enum class KeyEvent {
  kNone,     // nothing more waits
  kKeyDown,  // some key went down
  kQuit,     // the window's close request
  kOther,    // anything else, to be passed over
};
KeyEvent NextKeyEvent();

// The picture full screen, or back; false when it failed.
bool SwitchFullScreen();

// ---- The gamepad ----

// How the platform's pads number their buttons and axes.
enum class PadLayout {
  kGameController,   // SDL's game-controller layout, which sdl12-compat gives every pad it knows
  kBrowserStandard,  // the Gamepad API's "standard" mapping
};
PadLayout GamepadLayout();

// The directions of a hat, as the bits of PadHat.
constexpr uint8_t kHatRight = 0x02;
constexpr uint8_t kHatLeft = 0x08;

// Starts looking for pads; false when there is no way to.
bool StartPads();
// Opens a pad to play with; false when none is there (yet).
bool OpenPad();
// The open pad's buttons, axes and hats.
int PadButtons();
int PadAxes();
int PadHats();
// Brings the open pad's state up to date, then reads it.
void UpdatePad();
bool PadButton(int index);
int16_t PadAxis(int index);  // -32768..32767
uint8_t PadHat(int index);   // kHat bits

// ---- Sound ----

// Held around every change to a mixer channel's sample: the mixer runs under it.
void LockSound();
void UnlockSound();

// Around each mix of a device buffer: the stream made silent where the platform does not hand it
// over so, and the mix (signed 8-bit) turned into the device's format. `playing`: some channel
// added to this buffer.
void BeginMix(uint8_t* stream, uint32_t bytes);
void HandOverMix(uint8_t* stream, uint32_t bytes, bool playing);

// A sample file in the mixer's format (signed 8-bit mono at the device's rate): a buffer of
// `length` bytes to own, or null after the message that says why.
uint8_t* ReadSample(const char* path, uint32_t& length);
