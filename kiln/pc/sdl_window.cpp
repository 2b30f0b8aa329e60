// The SDL2 window backend.
#include "kiln/pc/sdl_window.h"

#include <cstdlib>
#include <cstring>

#include "kiln/cmn/error.h"
#include "kiln/cmn/window.h"
#include "kiln/pc/quarry.h"
#include "kiln/pc/sdl_keymap.h"
#include "kiln/pc/sdl_shared.h"
#include "kiln/pc/sdl_x11.h"

// Runs the SDL window and turns its events into window messages. Each poll() feeds an event first
// to the X11 watcher, then to the shared key and mouse state under its lock, then to
// SDL_translateevent, which appends messages for the program. The translation state starts afresh
// with each open(), and a close request only becomes a message: the window lives until close() is
// called with its handle. The shared state and the backend are made on first use and never freed,
// so they outlast static destruction.
SdlShared& SDL_shared() {
  static SdlShared* shared = new SdlShared;
  return *shared;
}

#ifdef KILN_HAVE_SDL2

namespace {

// Decodes one UTF-8 sequence; advances p.  0 at the end.
uint32_t next_codepoint(const char*& p) {
  auto c = static_cast<unsigned char>(*p);
  if (!c) return 0;
  // n is the number of continuation bytes, or -1 for a byte that cannot start a sequence. The
  // bytes C3 A9 give n = 1, 3 from the first byte and 41 from the second: 3 * 64 + 41 = 233.
  int n = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
  ++p;
  if (n < 0) return 0xFFFD;
  uint32_t cp = n == 0 ? c : c & (0x3F >> n);
  for (int i = 0; i < n; ++i) {
    auto d = static_cast<unsigned char>(*p);
    // The offending byte is not consumed, so the next call starts on it. A terminator inside a
    // cut-off sequence fails this test too, which keeps p from running past the end of the string.
    if ((d & 0xC0) != 0x80) return 0xFFFD;
    cp = (cp << 6) | (d & 0x3F);
    ++p;
  }
  return cp;
}

uint32_t button_flag(uint8_t button) {
  switch (button) {
    case SDL_BUTTON_LEFT: return KMK_LBUTTON;
    case SDL_BUTTON_RIGHT: return KMK_RBUTTON;
    case SDL_BUTTON_MIDDLE: return KMK_MBUTTON;
    // Zero makes the caller drop the event, so side buttons give no window message.
    default: return 0;
  }
}

// Index into the shared button array, which has a place for the first side button as well; 255
// means none and fails the caller's range test.
uint8_t shared_button(uint8_t button) {
  switch (button) {
    case SDL_BUTTON_LEFT: return 0;
    case SDL_BUTTON_RIGHT: return 1;
    case SDL_BUTTON_MIDDLE: return 2;
    case SDL_BUTTON_X1: return 3;
    default: return 255;
  }
}

// The last mouse position seen in a motion or button event, kept because the wheel message needs
// one.
int32_t g_lastx = 0, g_lasty = 0;

}  // namespace

void SDL_translateevent(const SDL_Event& e, SdlTranslateState* st, std::vector<WindowMessage>& out) {
  switch (e.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
      bool down = e.type == SDL_KEYDOWN;
      SdlKey k;
      if (!SDLKEY_map(e.key.keysym.scancode, (e.key.keysym.mod & KMOD_NUM) != 0, &k)) {
        // A key without an identity may still type text, so the previous key's suppression must
        // not swallow it.
        if (down) st->suppress_text = false;
        break;
      }
      bool alt = (e.key.keysym.mod & KMOD_ALT) != 0;
      bool ctrl = (e.key.keysym.mod & KMOD_CTRL) != 0;
      // Alt held, Alt itself and F10 give the system variants of the key messages.
      bool sys = alt || k.vkey == KVK_MENU || k.vkey == KVK_F10;
      uint32_t msg = down ? (sys ? KWM_SYSKEYDOWN : KWM_KEYDOWN) : (sys ? KWM_SYSKEYUP : KWM_KEYUP);
      // A key-up always passes true for the key having been down before; a key-down does so only
      // when it is a repeat.
      intptr_t lp = GRAPH_keylparam(1, k.scan, k.extended, alt, down ? e.key.repeat != 0 : true, !down);
      out.push_back(WindowMessage{msg, k.vkey, lp, down ? SDLKEY_controlchar(k, ctrl, alt) : 0});
      if (down) {
        st->lastscan = k.scan;
        st->lastext = k.extended;
        // SDL sends the text of a key after its key-down, so the decision made here applies to the
        // text event that follows. It stops a key that already gave a key code from being
        // delivered a second time as a character.
        st->suppress_text = alt || GRAPH_keycode(msg, k.vkey) != 0;
      }
      break;
    }
    case SDL_TEXTINPUT: {
      if (st->suppress_text) break;
      const char* p = e.text.text;
      while (uint32_t cp = next_codepoint(p)) {
        // Only printable codes that fit one byte pass: 233 is sent, while 0x20AC and the decoder's
        // 0xFFFD are dropped. Control characters travel with the key-down instead.
        if (cp < 32 || cp > 255 || cp == 127) continue;
        out.push_back(WindowMessage{KWM_CHAR, cp, GRAPH_keylparam(1, st->lastscan, st->lastext), 0});
      }
      break;
    }
    case SDL_MOUSEMOTION:
      g_lastx = e.motion.x, g_lasty = e.motion.y;
      out.push_back(WindowMessage{KWM_MOUSEMOVE, st->buttons, GRAPH_mouselparam(e.motion.x, e.motion.y), 0});
      break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
      uint32_t flag = button_flag(e.button.button);
      if (!flag) break;
      bool down = e.type == SDL_MOUSEBUTTONDOWN;
      // The flags change before the message is built, so a button-down message includes its own
      // button and a button-up message does not.
      if (down)
        st->buttons |= flag;
      else
        st->buttons &= ~flag;
      uint32_t base = flag == KMK_LBUTTON ? KWM_LBUTTONDOWN : flag == KMK_RBUTTON ? KWM_RBUTTONDOWN : KWM_MBUTTONDOWN;
      // This relies on the down, up and double-click messages of a button having consecutive
      // numbers. A third quick click also counts as a double click.
      uint32_t msg = down ? (e.button.clicks >= 2 ? base + 2 : base) : base + 1;
      g_lastx = e.button.x, g_lasty = e.button.y;
      out.push_back(WindowMessage{msg, st->buttons, GRAPH_mouselparam(e.button.x, e.button.y), 0});
      break;
    }
    case SDL_MOUSEWHEEL: {
      int32_t y = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -e.wheel.y : e.wheel.y;
      // A wheel step is 120. Going through 16 bits keeps the sign inside the upper half of the
      // word: one step back is -120, or 0xFF88, and nothing spills above it.
      auto delta = static_cast<uint16_t>(static_cast<int16_t>(y * 120));
      out.push_back(WindowMessage{KWM_MOUSEWHEEL, (static_cast<uintptr_t>(delta) << 16) | st->buttons,
                                  GRAPH_mouselparam(g_lastx, g_lasty), 0});
      break;
    }
    case SDL_WINDOWEVENT:
      switch (e.window.event) {
        case SDL_WINDOWEVENT_FOCUS_GAINED:
          out.push_back(WindowMessage{KWM_ACTIVATEAPP, 1, 0, 0});
          out.push_back(WindowMessage{KWM_ACTIVATE, KWA_ACTIVE, 0, 0});
          break;
        case SDL_WINDOWEVENT_FOCUS_LOST:
          out.push_back(WindowMessage{KWM_ACTIVATEAPP, 0, 0, 0});
          out.push_back(WindowMessage{KWM_ACTIVATE, KWA_INACTIVE, 0, 0});
          break;
        case SDL_WINDOWEVENT_MINIMIZED:
          out.push_back(WindowMessage{KWM_SIZE, KSIZE_MINIMIZED, 0, 0});
          // Bit 16 marks the deactivation as coming from a minimized window; a plain loss of focus
          // leaves it clear.
          out.push_back(WindowMessage{KWM_ACTIVATE, KWA_INACTIVE | (1u << 16), 0, 0});
          break;
        case SDL_WINDOWEVENT_RESTORED:
        case SDL_WINDOWEVENT_MAXIMIZED:
          out.push_back(WindowMessage{KWM_SIZE,
                                      e.window.event == SDL_WINDOWEVENT_MAXIMIZED ? KSIZE_MAXIMIZED : KSIZE_RESTORED,
                                      0, 0});
          break;
        case SDL_WINDOWEVENT_SIZE_CHANGED:
          // Width and height are packed the same way as a mouse position.
          out.push_back(WindowMessage{KWM_SIZE, KSIZE_RESTORED, GRAPH_mouselparam(e.window.data1, e.window.data2), 0});
          break;
        case SDL_WINDOWEVENT_MOVED:
          out.push_back(WindowMessage{KWM_MOVE, 0, GRAPH_mouselparam(e.window.data1, e.window.data2), 0});
          break;
        case SDL_WINDOWEVENT_EXPOSED:
          out.push_back(WindowMessage{KWM_PAINT, 0, 0, 0});
          break;
        case SDL_WINDOWEVENT_CLOSE:
          out.push_back(WindowMessage{KWM_SYSCOMMAND, KSC_CLOSE, 0, 0});
          break;
        default:
          break;
      }
      break;
    // Closing the last window brings both its close event and this one, so the program can receive
    // the close command twice.
    case SDL_QUIT:
      out.push_back(WindowMessage{KWM_SYSCOMMAND, KSC_CLOSE, 0, 0});
      break;
    default:
      break;
  }
}

void* SdlWindowBackend::open(const WindowCreate& create, int32_t* x, int32_t* y) {
  // One window at a time: a second open fails until close() has run.
  if (window_) return nullptr;
  // The program handles its own signals; SDL's
  // would turn SIGINT and SIGTERM into a quit event that a headless run never
  // reads, and the process would no longer end on them.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  // The X error handlers must be in place before SDL's video starts and makes its first X calls.
  SDLX11_prepare();
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return nullptr;
  Uint32 flags = SDL_WINDOW_SHOWN | (create.fullscreen ? SDL_WINDOW_FULLSCREEN : 0);
  // An OpenGL window where the video system has OpenGL, so that a driver
  // drawing with it draws on the window; the window surface that other
  // drivers present through works on either.
  window_ = SDL_CreateWindow(create.title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, create.width,
                             create.height, flags | SDL_WINDOW_OPENGL);
  if (!window_)
    window_ = SDL_CreateWindow(create.title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, create.width,
                               create.height, flags);
  if (!window_) {
    // Balances the start above, so a failed open leaves no video reference behind.
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return nullptr;
  }
  // Buttons held or text suppressed in an earlier window must not carry over.
  state_ = SdlTranslateState{};
  SDLX11_watch(window_);
  if (create.fullscreen) SDLX11_fillscreen(window_);
  // The character messages come from SDL's text events, which arrive only while text input is on.
  SDL_StartTextInput();
  // Reports where the window really is, since it was created centred and not at a position of the
  // caller's.
  SDL_GetWindowPosition(window_, x, y);
  return window_;
}

// The close button of the last window: its close event, then the quit.
void SdlWindowBackend::post_close(void* native) {
  if (!window_ || native != window_) return;
  SDL_Event e{};
  e.type = SDL_WINDOWEVENT;
  e.window.windowID = SDL_GetWindowID(window_);
  e.window.event = SDL_WINDOWEVENT_CLOSE;
  // SDL copies the event into its queue, so the local may go out of scope; the next poll() reads
  // both in this order.
  SDL_PushEvent(&e);
  SDL_Event q{};
  q.type = SDL_QUIT;
  SDL_PushEvent(&q);
}

void SdlWindowBackend::close(void* native) {
  // A stale or foreign handle is ignored, and so is a second close.
  if (!window_ || native != window_) return;
  if (SDLX11_displaylost()) {
    // SDL ends its window and video with calls that wait for the display's
    // answer, which a broken connection never gives: they are left as they
    // are (a later window fails to open on it).
    window_ = nullptr;
  } else {
    SDL_StopTextInput();
    SDL_DestroyWindow(window_);
    window_ = nullptr;
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }
  QUARRY_windowlost(nullptr);
  std::lock_guard<std::mutex> hold(SDL_shared().lock);
  // A key held while the window closes would otherwise still read as down, as its key-up is never
  // polled.
  std::memset(SDL_shared().keys, 0, sizeof SDL_shared().keys);
}

void SdlWindowBackend::poll(std::vector<WindowMessage>& out) {
  if (!window_) return;
  SDL_Event e;
  SdlShared& shared = SDL_shared();
  while (SDL_PollEvent(&e)) {
    // X system events are used up here and never reach the shared state or the translation.
    if (SDLX11_event(e)) continue;
    {
      // The lock covers one event's update and is released before the translation, so a reader on
      // another thread waits only briefly.
      std::lock_guard<std::mutex> hold(shared.lock);
      switch (e.type) {
        case SDL_KEYDOWN:
        case SDL_KEYUP: {
          SdlKey k;
          // Num Lock can be fixed here because only the scan code and extended flag form the
          // index: keypad 1 is 79 with or without it, and the End key is 79 + 128 = 207.
          if (SDLKEY_map(e.key.keysym.scancode, true, &k))
            shared.keys[SDLKEY_code(k) & 0xFF] = e.type == SDL_KEYDOWN ? 0x80 : 0;
          break;
        }
        case SDL_MOUSEMOTION:
          // Relative motion is summed, so several events between two reads add up instead of
          // replacing each other.
          shared.mouse.x += e.motion.xrel;
          shared.mouse.y += e.motion.yrel;
          break;
        case SDL_MOUSEWHEEL:
          // Wheel steps are counted raw here, without the factor of 120 the window message has.
          shared.mouse.z += e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -e.wheel.y : e.wheel.y;
          break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: {
          uint8_t i = shared_button(e.button.button);
          if (i < 4) shared.mouse.buttons[i] = e.type == SDL_MOUSEBUTTONDOWN ? 0x80 : 0;
          break;
        }
        case SDL_WINDOWEVENT:
          // No key stays down in the shared state while another window has the focus.
          if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST) std::memset(shared.keys, 0, sizeof shared.keys);
          break;
        default:
          break;
      }
    }
    SDL_translateevent(e, &state_, out);
  }
  uint32_t code = 0;
  // The count covers the time since the last poll, while the code is that of the latest error
  // alone. It packs three numbers: 2051 is 3 + 8 * 256, printed as code 3 of request 8.0.
  if (uint64_t n = SDLX11_takeothererrors(&code))
    KILN_WARNING("SdlWindowBackend - %llu X error(s) ignored, the last code %u of request %u.%u",
                 static_cast<unsigned long long>(n), code & 0xFF, (code >> 8) & 0xFF, code >> 16);
  // A window another program destroyed, or a display that went away,
  // closes as the close button does: the program ends what it was doing
  // and shuts down in order.
  const SdlX11Loss loss = SDLX11_takeloss();
  // A loss is handed out once per watched window, so the warning and the close command below are
  // not repeated on later polls.
  if (loss == SdlX11Loss::kNone) return;
  if (loss == SdlX11Loss::kWindow)
    KILN_WARNING("SdlWindowBackend - the window was destroyed by another program: it is closed");
  else
    KILN_WARNING("SdlWindowBackend - the connection to the display was lost: the window is closed");
  QUARRY_windowlost(window_);
  // window_ stays set, so that the program's close() still accepts the handle and can choose its
  // path by the kind of loss.
  out.push_back(WindowMessage{KWM_SYSCOMMAND, KSC_CLOSE, 0, 0});
}

void SdlWindowBackend::set_cursor(int32_t x, int32_t y) {
  if (window_) SDL_WarpMouseInWindow(window_, x, y);
}
// SDL's cursor visibility belongs to no window, so none needs to be open.
void SdlWindowBackend::show_cursor(bool show) { SDL_ShowCursor(show ? SDL_ENABLE : SDL_DISABLE); }
void SdlWindowBackend::raise() {
  if (window_) SDL_RaiseWindow(window_);
}
void SdlWindowBackend::minimize() {
  if (window_) SDL_MinimizeWindow(window_);
}
void SdlWindowBackend::restore() {
  if (window_) SDL_RestoreWindow(window_);
}
void SdlWindowBackend::maximize() {
  if (window_) SDL_MaximizeWindow(window_);
}
void SdlWindowBackend::place(int32_t x, int32_t y, int32_t width, int32_t height) {
  if (!window_) return;
  SDL_SetWindowSize(window_, width, height);
  SDL_SetWindowPosition(window_, x, y);
}
void SdlWindowBackend::client_position(int32_t* x, int32_t* y) {
  *x = *y = 0;
  // With no window the position stays at the zeros set above.
  if (window_) SDL_GetWindowPosition(window_, x, y);
}
bool SdlWindowBackend::minimized() { return window_ && (SDL_GetWindowFlags(window_) & SDL_WINDOW_MINIMIZED); }
void SdlWindowBackend::screen_size(int32_t* width, int32_t* height) {
  SDL_DisplayMode mode;
  // The desktop mode of the first display, whichever display the window is on; if SDL cannot tell,
  // 640 by 480 is assumed.
  if (SDL_GetDesktopDisplayMode(0, &mode) == 0) {
    *width = mode.w;
    *height = mode.h;
  } else {
    *width = 640;
    *height = 480;
  }
}
bool SdlWindowBackend::screensaver() { return SDL_IsScreenSaverEnabled() == SDL_TRUE; }
void SdlWindowBackend::set_screensaver(bool on) {
  if (on)
    SDL_EnableScreenSaver();
  else
    SDL_DisableScreenSaver();
}

namespace {
// Lock 0 is Caps Lock and 1 is Num Lock; any other number means Scroll Lock.
SDL_Keymod lock_mod(int32_t lock) {
  return lock == 0 ? KMOD_CAPS : lock == 1 ? KMOD_NUM : KMOD_SCROLL;
}
}  // namespace

bool SdlWindowBackend::lock_state(int32_t lock) { return (SDL_GetModState() & lock_mod(lock)) != 0; }
// SDL keeps the lock state it reports; the keyboard's own lights follow the
// system, which offers no portable way to set them.
void SdlWindowBackend::toggle_lock(int32_t lock) {
  // The exclusive or flips the one lock and keeps the other modifiers as they are.
  SDL_SetModState(static_cast<SDL_Keymod>(SDL_GetModState() ^ lock_mod(lock)));
}
void SdlWindowBackend::grab_keyboard(bool on) {
  if (window_) SDL_SetWindowKeyboardGrab(window_, on ? SDL_TRUE : SDL_FALSE);
}
// A fixed answer: the keyboard itself is not asked.
void SdlWindowBackend::keyboard_type(int32_t* type, int32_t* subtype) {
  *type = 4;
  *subtype = 0;
}
// Raising another program's window is not supported here; the title is not read and the answer is
// always 0.
int32_t SdlWindowBackend::raise_other(const char*) { return 0; }

// Judges by the environment alone, without starting SDL. A dummy or offscreen driver decides
// first, so the answer is false even where DISPLAY is set.
bool SDL_havedisplay() {
  const char* driver = std::getenv("SDL_VIDEODRIVER");
  if (driver && (std::strcmp(driver, "dummy") == 0 || std::strcmp(driver, "offscreen") == 0)) return false;
  if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) return false;
  return true;
}

WindowBackend* SDL_windowbackend() {
  static SdlWindowBackend* backend = new SdlWindowBackend;
  return backend;
}

#else

bool SDL_havedisplay() { return false; }
// Without SDL2 callers get null and must choose another backend; SDL_shared() above exists in
// either build.
WindowBackend* SDL_windowbackend() { return nullptr; }

#endif
