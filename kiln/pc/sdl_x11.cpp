// The SDL window's X error handlers.  Xlib calls them on the thread whose
// call failed (the main thread pumping events, a driver presenting a
// frame): they only note what happened in atomics, never call Xlib, and
// return.
#include "kiln/pc/sdl_x11.h"

#ifdef KILN_HAVE_SDL2
#include <SDL_syswm.h>

#if defined(SDL_VIDEO_DRIVER_X11)
#include <dlfcn.h>
#include <strings.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace {

using SetErrorHandlerFn = XErrorHandler (*)(XErrorHandler);
using SetIOErrorHandlerFn = XIOErrorHandler (*)(XIOErrorHandler);
using SetIOErrorExitHandlerFn = void (*)(Display*, XIOErrorExitHandler, void*);

std::atomic<bool> g_prepared{false};
// Xlib 1.7 and later: the call that replaces its exit after a broken
// connection (null before).  Set once, before SDL's video starts.
std::atomic<SetIOErrorExitHandlerFn> g_setexit{nullptr};
// The watched window's id (kept after a loss: the errors its later uses
// make are the loss's, not news).
std::atomic<unsigned long> g_window{0};
std::atomic<int32_t> g_loss{0};
std::atomic<bool> g_told{false};
std::atomic<uint64_t> g_othererrors{0};
std::atomic<uint32_t> g_lastcode{0};

void note_loss(SdlX11Loss loss) {
  int32_t none = 0;
  g_loss.compare_exchange_strong(none, static_cast<int32_t>(loss));
}

int on_error(Display*, XErrorEvent* e) {
  const unsigned long window = g_window.load();
  if (window != 0 && e->resourceid == window && (e->error_code == BadWindow || e->error_code == BadDrawable)) {
    note_loss(SdlX11Loss::kWindow);
    return 0;
  }
  g_lastcode.store(uint32_t(e->error_code) | uint32_t(e->request_code) << 8 | uint32_t(e->minor_code) << 16);
  g_othererrors.fetch_add(1);
  return 0;
}

int on_io_error(Display*) {
  note_loss(SdlX11Loss::kDisplay);
  if (!g_setexit.load()) {
    // This Xlib calls exit() when the handler returns, which would run the
    // process's exit handlers under its other threads' feet: the process
    // ends at once instead, saying why.
    static const char kText[] = "The connection to the X display was lost: the program ends\n";
    const ssize_t n = write(2, kText, sizeof kText - 1);
    (void)n;
    _exit(1);
  }
  return 0;
}

// After a broken connection: returning, instead of Xlib's exit, leaves the
// connection marked broken (later calls on it fail at once) and the
// program to close its window.
void on_io_exit(Display*, void*) {}

bool may_use_x11() {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) return false;
  const char* driver = std::getenv("SDL_VIDEODRIVER");
  return !driver || !*driver || strcasestr(driver, "x11") != nullptr;
}

}  // namespace

void SDLX11_prepare() {
  if (g_prepared.load() || !may_use_x11()) return;
  // The library SDL loads for X (one copy in the process: the handlers set
  // here are the ones SDL's calls meet).  Kept open for the process.
  void* x11 = dlopen("libX11.so.6", RTLD_LAZY | RTLD_GLOBAL);
  if (!x11) return;
  auto set_error = reinterpret_cast<SetErrorHandlerFn>(dlsym(x11, "XSetErrorHandler"));
  auto set_io = reinterpret_cast<SetIOErrorHandlerFn>(dlsym(x11, "XSetIOErrorHandler"));
  if (!set_error || !set_io) return;
  g_setexit.store(reinterpret_cast<SetIOErrorExitHandlerFn>(dlsym(x11, "XSetIOErrorExitHandler")));
  set_error(&on_error);
  set_io(&on_io_error);
  g_prepared.store(true);
}

void SDLX11_watch(SDL_Window* window) {
  g_loss.store(0);
  g_told.store(false);
  g_window.store(0);
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!g_prepared.load() || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return;
  g_window.store(info.info.x11.window);
  if (SetIOErrorExitHandlerFn set_exit = g_setexit.load()) set_exit(info.info.x11.display, &on_io_exit, nullptr);
  // The X events come as SDL_SYSWMEVENT too: the window's destroy notice is
  // one SDL itself does not pass on.
  SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
}

void SDLX11_fillscreen(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return;
  void* x11 = dlopen("libX11.so.6", RTLD_LAZY | RTLD_GLOBAL);
  if (!x11) return;
  using InternAtomFn = Atom (*)(Display*, const char*, Bool);
  using GetPropertyFn = int (*)(Display*, Window, Atom, long, long, Bool, Atom, Atom*, int*, unsigned long*,
                                unsigned long*, unsigned char**);
  using FreeFn = int (*)(void*);
  using MoveResizeFn = int (*)(Display*, Window, int, int, unsigned int, unsigned int);
  using WindowFn = int (*)(Display*, Window);
  using FlushFn = int (*)(Display*);
  auto intern = reinterpret_cast<InternAtomFn>(dlsym(x11, "XInternAtom"));
  auto property = reinterpret_cast<GetPropertyFn>(dlsym(x11, "XGetWindowProperty"));
  auto release = reinterpret_cast<FreeFn>(dlsym(x11, "XFree"));
  auto moveresize = reinterpret_cast<MoveResizeFn>(dlsym(x11, "XMoveResizeWindow"));
  auto raise = reinterpret_cast<WindowFn>(dlsym(x11, "XRaiseWindow"));
  auto flush = reinterpret_cast<FlushFn>(dlsym(x11, "XFlush"));
  if (!intern || !property || !release || !moveresize || !raise || !flush) return;
  Display* d = info.info.x11.display;
  // A window manager names its check window on the root window.
  const Atom check = intern(d, "_NET_SUPPORTING_WM_CHECK", False);
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  const bool managed = property(d, DefaultRootWindow(d), check, 0, 1, False, AnyPropertyType, &type, &format,
                                &count, &after, &data) == Success &&
                       type != 0 && count > 0;
  if (data) release(data);
  if (managed) return;
  int x = 0, y = 0, w = 0, h = 0;
  SDL_GetWindowPosition(window, &x, &y);
  SDL_GetWindowSize(window, &w, &h);
  if (w <= 0 || h <= 0) return;
  moveresize(d, info.info.x11.window, x, y, static_cast<unsigned>(w), static_cast<unsigned>(h));
  raise(d, info.info.x11.window);
  flush(d);
}

bool SDLX11_event(const SDL_Event& e) {
  if (e.type != SDL_SYSWMEVENT) return false;
  const SDL_SysWMmsg* m = e.syswm.msg;
  if (m && m->subsystem == SDL_SYSWM_X11) {
    const XEvent& x = m->msg.x11.event;
    const unsigned long window = g_window.load();
    if (window != 0 && x.type == DestroyNotify && x.xdestroywindow.window == window) note_loss(SdlX11Loss::kWindow);
  }
  return true;
}

SdlX11Loss SDLX11_takeloss() {
  const auto loss = static_cast<SdlX11Loss>(g_loss.load());
  if (loss == SdlX11Loss::kNone || g_told.exchange(true)) return SdlX11Loss::kNone;
  return loss;
}

bool SDLX11_displaylost() { return g_loss.load() == static_cast<int32_t>(SdlX11Loss::kDisplay); }

uint64_t SDLX11_takeothererrors(uint32_t* code) {
  const uint64_t n = g_othererrors.exchange(0);
  if (code) *code = g_lastcode.load();
  return n;
}

#else

void SDLX11_prepare() {}
void SDLX11_watch(SDL_Window*) {}
void SDLX11_fillscreen(SDL_Window*) {}
bool SDLX11_event(const SDL_Event&) { return false; }
SdlX11Loss SDLX11_takeloss() { return SdlX11Loss::kNone; }
bool SDLX11_displaylost() { return false; }
uint64_t SDLX11_takeothererrors(uint32_t*) { return 0; }

#endif
#endif
