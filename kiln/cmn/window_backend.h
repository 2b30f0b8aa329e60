// The window backend: the narrow interface between the window module and
// the system's windows.  Every call is made on the main thread (the thread
// that calls GRAPH_init); other threads reach it through GRAPH_callonmain.
//
// A backend turns its native events into window messages with the ids and
// parameter packing of kiln/cmn/window.h; everything above that (handlers,
// key queue, key-down table) is the window module's own code.
#pragma once

#include <cstdint>
#include <vector>

struct GraphWindow;

struct WindowMessage {
  uint32_t message = 0;
  uintptr_t wparam = 0;
  intptr_t lparam = 0;
  // For key-down messages: the character the key types when translated
  // (0 none).  Printable text arrives as separate character messages.
  uint32_t character = 0;
};

struct WindowCreate {
  const char* title = "";
  int32_t width = 0;   // client size
  int32_t height = 0;
  bool fullscreen = false;
};

class WindowBackend {
 public:
  virtual ~WindowBackend() = default;
  virtual const char* name() const = 0;

  // Makes the window; fills the client position.  Null on failure.
  virtual void* open(const WindowCreate& create, int32_t* x, int32_t* y) = 0;
  virtual void close(void* native) = 0;
  // Appends the messages of the native events waiting now.
  virtual void poll(std::vector<WindowMessage>& out) = 0;

  virtual void set_cursor(int32_t x, int32_t y) = 0;  // client coordinates
  virtual void show_cursor(bool show) = 0;
  virtual void raise() = 0;
  virtual void minimize() = 0;
  virtual void restore() = 0;
  virtual void maximize() = 0;
  // Places the client area at (x, y) with that size.
  virtual void place(int32_t x, int32_t y, int32_t width, int32_t height) = 0;
  virtual void client_position(int32_t* x, int32_t* y) = 0;
  virtual bool minimized() = 0;
  virtual void screen_size(int32_t* width, int32_t* height) = 0;
  // Screen saver / display power saving allowed.
  virtual bool screensaver() = 0;
  virtual void set_screensaver(bool on) = 0;
  // Lock keys: 0 Caps Lock, 1 Num Lock, 2 Scroll Lock.
  virtual bool lock_state(int32_t lock) = 0;
  virtual void toggle_lock(int32_t lock) = 0;
  // Keyboard grab for the key hook.
  virtual void grab_keyboard(bool on) = 0;
  // Keyboard type and subtype (7 with 0xD01..0xD04 is Japanese).
  virtual void keyboard_type(int32_t* type, int32_t* subtype) = 0;
  // A window with this title runs in another process: raise it; 1 when found.
  virtual int32_t raise_other(const char* title) = 0;
  // Posts the window's close into the backend's own events, as the window
  // system does when the player closes the window (scripted runs).
  virtual void post_close(void* native) { (void)native; }
};

// Installs the backend (null: the default one, chosen at the next
// GRAPH_init).  Only while no window is open.  Returns the previous one.
WindowBackend* GRAPH_setbackend(WindowBackend* backend);
WindowBackend* GRAPH_backend();
// Chooses the backend of the next GRAPH_init: 1 the SDL2 window (when built
// with it), 0 the headless one.  Only while no window is open.
void GRAPH_usesdlwindow(int32_t on);
// The default: SDL2 when built with it and a video driver starts, else the
// headless backend.
WindowBackend* GRAPH_defaultbackend();

// Installs the backend's message box as the dialog provider when it can
// show one (a display exists) and no other provider was installed.
void GRAPH_installdialog(WindowBackend* backend);
