// SDL scancodes to the window's key identities: virtual key, keyboard scan
// code (0..127) and the extended flag.
#pragma once

#include <cstdint>

struct SdlKey {
  uint32_t vkey = 0;
  uint32_t scan = 0;
  bool extended = false;
};

// numlock: the keypad gives digits (else the cursor keys in its places).
// False for scancodes with no identity.
bool SDLKEY_map(int32_t sdl_scancode, bool numlock, SdlKey* key);
// The keyboard code of the state view: scan, + 128 for extended keys.
inline uint32_t SDLKEY_code(const SdlKey& k) { return k.scan + (k.extended ? 128u : 0u); }
// The character a key-down types that text input does not deliver (Escape,
// Enter, Backspace, Tab, Ctrl + letter); 0 for none.
uint32_t SDLKEY_controlchar(const SdlKey& key, bool ctrl, bool alt);
// The key code and window scan code a key-down of this key gives, as the
// game controls read a key binding (the scan code indexes the window's
// key-down table): a letter's lower-case character, 32 for space, or the
// extended code of a cursor or edit key (0x4800 up ... 0x5300 delete, with
// Num Lock off for the keypad).  False for keys with neither.
bool SDLKEY_keycode(int32_t sdl_scancode, uint32_t* keycode, uint32_t* scan);
