// STAND-IN window messages and single-instance lock; see app_window.h.
#include "game/common/app/app_window.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "game/common/app/activation.h"
#include "game/common/app/controls.h"

#ifdef KILN_HAVE_SDL2
#include <SDL.h>
#endif

namespace {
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
}  // namespace

void AppWindow_InstallPump() {
#ifdef KILN_HAVE_SDL2
  App_SetWindowPump(&Pump);
#endif
}

bool AppWindow_SingleInstance() {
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
}

void AppWindow_ReleaseInstance() {
  if (gLockFd < 0) return;
  flock(gLockFd, LOCK_UN);
  close(gLockFd);
  gLockFd = -1;
}
