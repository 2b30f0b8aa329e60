// The window messages and the single-instance lock as the program uses
// them; see app_window.h.
//
// With the KILN main window (kiln/cmn/window.h) the window thread feeds the
// key-down table and dispatches the activation message, and the window is
// pumped as a task; the instance lock is the KILN one.  Built without it,
// the STAND-IN below pumps SDL's events on the main thread itself.
#include "game/common/app/app_window.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "game/common/app/activation.h"
#include "game/common/app/controls.h"

#if __has_include("kiln/cmn/window_backend.h")
#define CORVANE_HAVE_WINDOW 1
#include "kiln/cmn/window.h"
#include "kiln/cmn/window_backend.h"
#include "kiln/pc/instance.h"
#elif defined(KILN_HAVE_SDL2)
#include <SDL.h>
#endif

namespace {

#ifdef CORVANE_HAVE_WINDOW

void Pump() { GRAPH_pump(); }

#else

int gLockFd = -1;

#ifdef KILN_HAVE_SDL2
int32_t ScanCode(SDL_Scancode sc) {
  switch (sc) {
    case SDL_SCANCODE_ESCAPE: return 1;
    case SDL_SCANCODE_P: return 25;
    case SDL_SCANCODE_SPACE: return 57;
    case SDL_SCANCODE_UP: return 72;
    case SDL_SCANCODE_DOWN: return 80;
    case SDL_SCANCODE_LEFT: return 75;
    case SDL_SCANCODE_RIGHT: return 77;
    default: return -1;
  }
}

void Pump() {
  if (SDL_WasInit(SDL_INIT_VIDEO) == 0) return;
  SDL_Event e;
  while (SDL_PollEvent(&e)) {
    switch (e.type) {
      case SDL_KEYDOWN:
      case SDL_KEYUP:
        Controls_SetKey(ScanCode(e.key.keysym.scancode), e.type == SDL_KEYDOWN);
        break;
      case SDL_QUIT:
        Controls_SetKey(1, true);
        break;
      case SDL_WINDOWEVENT:
        if (e.window.event == SDL_WINDOWEVENT_FOCUS_GAINED) App_OnActivateApp(true);
        if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST) App_OnActivateApp(false);
        if (e.window.event == SDL_WINDOWEVENT_CLOSE) Controls_SetKey(1, true);
        break;
      default:
        break;
    }
  }
}
#endif
#endif

}  // namespace

void AppWindow_InstallPump() {
#if defined(CORVANE_HAVE_WINDOW) || defined(KILN_HAVE_SDL2)
  App_SetWindowPump(&Pump);
#endif
}

bool AppWindow_SingleInstance() {
#ifdef CORVANE_HAVE_WINDOW
  if (INSTANCE_trylock("Corvane") != 0) return true;  // taken, or no lock to be had
  if (WindowBackend* b = GRAPH_defaultbackend()) b->raise_other("Corvane");
  return false;
#else
  if (gLockFd >= 0) return true;
  std::string path;
  if (const char* dir = std::getenv("XDG_RUNTIME_DIR"); dir && dir[0])
    path = std::string(dir) + "/corvane.lock";
  else
    path = "/tmp/corvane-" + std::to_string(getuid()) + ".lock";
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return true;  // no lock to be had: run anyway
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    close(fd);
    return false;
  }
  gLockFd = fd;
  return true;
#endif
}

void AppWindow_ReleaseInstance() {
#ifndef CORVANE_HAVE_WINDOW
  if (gLockFd < 0) return;
  flock(gLockFd, LOCK_UN);
  close(gLockFd);
  gLockFd = -1;
#endif
}
