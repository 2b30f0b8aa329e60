// Stand-ins for the KILN main window, timer task list and debug print; see
// quarry_standins.h.
#include "kiln/pc/quarry_standins.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#ifdef KILN_HAVE_SDL2
#include <SDL.h>
#endif

namespace {

// Keeps one main window record and a table of message handlers behind a single lock. GRAPH_init
// fills the record, GRAPH_getwindowhandle hands out its address and GRAPH_shutdown clears it,
// while the handlers outlive the window. An SDL window is made only in a build with SDL2, and only
// if GRAPH_usesdlwindow was turned on before GRAPH_init.
std::recursive_mutex g_lock;
QuarryWindow g_window{};
bool g_haveWindow = false;
bool g_useSdl = false;
std::map<uint32_t, QuarryMessageHandler> g_handlers;


}  // namespace

int32_t GRAPH_init(int32_t width, int32_t height, int32_t fullscreen) {
  std::lock_guard<std::recursive_mutex> hold(g_lock);
  // GRAPH_shutdown takes g_lock again while it is held here, which is why the mutex is recursive.
  if (g_haveWindow) GRAPH_shutdown();
  g_window = QuarryWindow{};
  g_window.size = sizeof(QuarryWindow);
  g_window.width = width;
  g_window.height = height;
  g_window.fullscreen = fullscreen;
#ifdef KILN_HAVE_SDL2
  if (g_useSdl) {
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0 && SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return 0;
    SDL_Window* w = SDL_CreateWindow("Corvane", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                     width, height, fullscreen ? SDL_WINDOW_FULLSCREEN : 0);
    if (!w) return 0;
    g_window.sdl_window = w;
  }
#endif
  // Set last, so after a failed SDL step the handle stays null; any previous window is already
  // gone by then.
  g_haveWindow = true;
  return 1;
}

void GRAPH_shutdown() {
  std::lock_guard<std::recursive_mutex> hold(g_lock);
  if (!g_haveWindow) return;
#ifdef KILN_HAVE_SDL2
  if (g_window.sdl_window) SDL_DestroyWindow(static_cast<SDL_Window*>(g_window.sdl_window));
#endif
  g_window = QuarryWindow{};
  g_haveWindow = false;
}

void* GRAPH_getwindowhandle() {
  std::lock_guard<std::recursive_mutex> hold(g_lock);
  // The address stays the same for every window; after a shutdown the record behind it reads as
  // zeros.
  return g_haveWindow ? &g_window : nullptr;
}

QuarryMessageHandler GRAPH_setmsghandler(uint32_t message, QuarryMessageHandler handler) {
  std::lock_guard<std::recursive_mutex> hold(g_lock);
  QuarryMessageHandler old = nullptr;
  auto it = g_handlers.find(message);
  if (it != g_handlers.end()) old = it->second;
  // A null handler removes the entry, and the returned old handler lets the caller restore it
  // later.
  if (handler)
    g_handlers[message] = handler;
  else if (it != g_handlers.end())
    g_handlers.erase(it);
  return old;
}

QuarryMessageHandler GRAPH_getmsghandler(uint32_t message) {
  std::lock_guard<std::recursive_mutex> hold(g_lock);
  auto it = g_handlers.find(message);
  return it == g_handlers.end() ? nullptr : it->second;
}

void GRAPH_usesdlwindow(int32_t on) {
  std::lock_guard<std::recursive_mutex> hold(g_lock);
  g_useSdl = on != 0;
}

