// What the SDL window backend's event pump hands to the SDL input backend:
// the keyboard state by keyboard code and the mouse's motion and buttons.
#pragma once

#include <cstdint>
#include <mutex>

#include "kiln/cmn/input.h"

struct SdlShared {
  std::mutex lock;
  uint8_t keys[256] = {};
  InputMouseState mouse{};  // motion since the last read, buttons 0x80
};
SdlShared& SDL_shared();
