// The SDL2 window backend and the translation of SDL events into window
// messages.
#pragma once

#include <cstdint>
#include <vector>

#include "kiln/cmn/window_backend.h"

#ifdef KILN_HAVE_SDL2
#include <SDL.h>

// Translates one SDL event into window messages (appended).  `state` keeps
// what the translation needs between events.
struct SdlTranslateState {
  uint32_t buttons = 0;     // KMK_ flags held
  uint32_t lastscan = 0;    // scan code of the last key-down
  bool lastext = false;
  bool suppress_text = false;  // the last key-down had a key code
};
void SDL_translateevent(const SDL_Event& e, SdlTranslateState* state, std::vector<WindowMessage>& out);

class SdlWindowBackend : public WindowBackend {
 public:
  const char* name() const override { return "sdl"; }
  void* open(const WindowCreate& create, int32_t* x, int32_t* y) override;
  void close(void* native) override;
  void poll(std::vector<WindowMessage>& out) override;
  void set_cursor(int32_t x, int32_t y) override;
  void show_cursor(bool show) override;
  void raise() override;
  void minimize() override;
  void restore() override;
  void maximize() override;
  void place(int32_t x, int32_t y, int32_t width, int32_t height) override;
  void client_position(int32_t* x, int32_t* y) override;
  bool minimized() override;
  void screen_size(int32_t* width, int32_t* height) override;
  bool screensaver() override;
  void set_screensaver(bool on) override;
  bool lock_state(int32_t lock) override;
  void toggle_lock(int32_t lock) override;
  void grab_keyboard(bool on) override;
  void keyboard_type(int32_t* type, int32_t* subtype) override;
  int32_t raise_other(const char* title) override;
  void post_close(void* native) override;

 private:
  SDL_Window* window_ = nullptr;
  SdlTranslateState state_;
};
#endif

// True when SDL's video starts with a driver that shows windows (not the
// dummy or offscreen drivers).
bool SDL_havedisplay();
// The SDL window backend (null when built without SDL2).
WindowBackend* SDL_windowbackend();

class DialogProvider;
// The SDL message box provider (null when built without SDL2).
DialogProvider* SDL_dialogprovider();
