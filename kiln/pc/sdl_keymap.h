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
