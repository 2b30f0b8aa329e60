// The SDL2 input backend: the system keyboard and mouse (fed by the SDL
// window's event pump), joysticks and wheels, and their haptic effects.
#pragma once

#include <cstdint>

#include "kiln/cmn/input_backend.h"

#ifdef KILN_HAVE_SDL2
#include <SDL.h>

// Axis value to the 0..65535 range centred at 32768.
constexpr uint32_t SDLINPUT_axis(int16_t v) { return static_cast<uint32_t>(static_cast<int32_t>(v) + 32768); }
// Hat bits to hundredths of a degree clockwise from north; `centred` for none.
uint32_t SDLINPUT_hat(uint8_t hat, uint32_t centred);
// The SDL effect for one of ours.  SDL has no square wave: it becomes a sine
// of the same period and magnitude, the nearest periodic kind it offers.
bool SDLINPUT_effect(const FFEffect& effect, SDL_HapticEffect* out);
// The SDL effect type of a kind (0 when none).
uint16_t SDLINPUT_effecttype(int32_t kind);
#endif

InputBackend* SDL_inputbackend();
