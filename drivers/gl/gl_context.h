// OpenGL 3.3 core context of the "gl" driver.
//
// On an SDL2 window that was made for OpenGL the context belongs to the
// window and frames are presented by swapping its buffers.  Otherwise
// (headless, or a window without OpenGL) the context is an EGL one without
// a surface (EGL_PLATFORM_SURFACELESS_MESA, else the default display with a
// 1x1 pbuffer): frames are drawn into framebuffer objects either way, and a
// plain window is then presented through its SDL surface.
//
// libEGL is opened with dlopen, so a machine without it gets a message
// saying so.  Settings (environment):
//   QUARRY_GL_HEADLESS=1   never use the window's OpenGL, even when it has it
//   QUARRY_GL_EGL=<name>   the EGL library to open (default "libEGL.so.1")
//   QUARRY_GL_VSYNC=0      on a window's own context, flips do not wait for
//                          the display's refresh (they do by default)
#pragma once

#include <string>

#include "drivers/gl/gl_api.h"

namespace gl {

class Context {
 public:
  Context() = default;
  ~Context() { Close(); }
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;

  // Makes the context current and loads the GL entry points.  sdl_window is
  // an SDL_Window* or null.  On failure *why says what was missing.
  bool Open(void* sdl_window, std::string* why);
  void Close();
  bool IsOpen() const { return open_; }

  // True when frames are presented by swapping the window's buffers.
  bool OnScreen() const { return sdl_context_ != nullptr; }
  void Swap();
  // 1 waits for the display's refresh on Swap, 0 does not.
  void SetSwapInterval(int interval);

  const Api& api() const { return api_; }
  // "renderer | version" as the GL reports them.
  const std::string& Description() const { return description_; }

 private:
  bool OpenEgl(std::string* why);
  bool OpenSdl(void* sdl_window, std::string* why);
  bool LoadAndCheck(GetProc getproc, std::string* why);

  bool open_ = false;
  Api api_;
  std::string description_;
  // EGL (through dlopen).
  void* egl_library_ = nullptr;
  void* egl_display_ = nullptr;
  void* egl_context_ = nullptr;
  void* egl_surface_ = nullptr;
  // SDL.
  void* sdl_window_ = nullptr;
  void* sdl_context_ = nullptr;
};

}  // namespace gl
