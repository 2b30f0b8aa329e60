// Choice of the default window and input backends.
#include <cstdlib>
#include <cstring>

#include "kiln/cmn/input_backend.h"
#include "kiln/cmn/window_backend.h"
#include "kiln/pc/headless.h"
#include "kiln/pc/sdl_input.h"
#include "kiln/pc/sdl_window.h"

namespace {
// KILN_HEADLESS=1 keeps the program off the window system and devices.
bool forced_headless() {
  const char* v = std::getenv("KILN_HEADLESS");
  return v && *v && std::strcmp(v, "0") != 0;
}
}  // namespace

WindowBackend* GRAPH_defaultbackend() {
  if (!forced_headless() && (SDL_havedisplay() || std::getenv("SDL_VIDEODRIVER")))
    if (WindowBackend* b = SDL_windowbackend()) return b;
  return HEADLESS_window();
}

InputBackend* INPUT_defaultbackend() {
  if (!forced_headless())
    if (InputBackend* b = SDL_inputbackend()) return b;
  return HEADLESS_input();
}

void GRAPH_usesdlwindow(int32_t on) {
  WindowBackend* sdl = on ? SDL_windowbackend() : nullptr;
  GRAPH_setbackend(sdl ? sdl : HEADLESS_window());
}
