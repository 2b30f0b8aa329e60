// The SDL window on an X display: what Xlib reports about the window and
// the display.  Xlib's own handlers end the process with exit(1) on an X
// error or a broken connection, from whichever thread made the call, while
// the program's other threads run on: a window another program destroyed
// (xdotool windowclose, a window manager's kill) or a display that went away
// left the program stuck in its exit, deaf to SIGTERM.  These handlers note
// the loss and return; the window backend's poll turns it into the window's
// close (the close button's way), and the program ends as it does then.
#pragma once

#include <cstdint>

#ifdef KILN_HAVE_SDL2
#include <SDL.h>

enum class SdlX11Loss : int32_t { kNone = 0, kWindow = 1, kDisplay = 2 };

// Installs the error handlers, before SDL's video starts, when it may start
// on X (DISPLAY set, SDL_VIDEODRIVER unset or naming x11).  They stay for
// the process: SDL chains to them and puts them back when its video ends.
void SDLX11_prepare();
// Watches the window when SDL draws it on X (nothing elsewhere): its
// destroy notice and the errors about it, and its display's connection.
void SDLX11_watch(SDL_Window* window);
// A full-screen window on an X display that no window manager looks after
// (none would act on SDL's request): the window is placed over the screen
// SDL gave it, and raised.  Nothing elsewhere, or under a window manager.
void SDLX11_fillscreen(SDL_Window* window);
// True when the event is the X system's own (SDL_SYSWMEVENT), which the
// watch reads (the window's destroy notice) and nothing else translates.
bool SDLX11_event(const SDL_Event& e);
// The loss noted since the window was watched, told once.
SdlX11Loss SDLX11_takeloss();
// True once the watched window's display connection broke.
bool SDLX11_displaylost();
// Errors about other things the handlers let pass since the last call
// (their count; *code gets the last one's error, request and minor codes
// packed as code | request << 8 | minor << 16).
uint64_t SDLX11_takeothererrors(uint32_t* code);

#endif
