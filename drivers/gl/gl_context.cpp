// OpenGL context of the "gl" driver; see gl_context.h.
#include "drivers/gl/gl_context.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <EGL/egl.h>
#include <EGL/eglext.h>

#ifdef GL_HAVE_SDL2
#include <SDL.h>
#endif

namespace gl {
namespace {

// Obtains a current OpenGL 3.3 core context, from an SDL window or through EGL, and loads the
// function table for it. Context::Open closes what was open, tries the window where allowed and
// otherwise falls back to EGL; both routes end in LoadAndCheck, which fills api_ and tests the
// version. Handles are stored in members as soon as they exist, so that Close can undo a
// half-finished attempt. The EGL table and lookup pointer are globals shared by Context objects,
// so they serve one EGL library at a time. A setting that is present but empty counts as unset.
const char* Env(const char* name) {
  const char* v = std::getenv(name);
  return v && *v ? v : nullptr;
}

// eglGetProcAddress of the library opened last; GetProc needs a plain
// function, and one EGL library is open at a time.
PFNEGLGETPROCADDRESSPROC g_eglGetProcAddress = nullptr;
// Answers null while no library is open, which LoadApi reports as a missing entry.
void* EglProc(const char* name) {
  return g_eglGetProcAddress ? reinterpret_cast<void*>(g_eglGetProcAddress(name)) : nullptr;
}

#ifdef GL_HAVE_SDL2
void* SdlProc(const char* name) { return SDL_GL_GetProcAddress(name); }
#endif

// The EGL entry points the context uses.
struct Egl {
  PFNEGLGETPROCADDRESSPROC GetProcAddress;
  PFNEGLGETDISPLAYPROC GetDisplay;
  PFNEGLINITIALIZEPROC Initialize;
  PFNEGLTERMINATEPROC Terminate;
  PFNEGLQUERYSTRINGPROC QueryString;
  PFNEGLBINDAPIPROC BindAPI;
  PFNEGLCHOOSECONFIGPROC ChooseConfig;
  PFNEGLCREATECONTEXTPROC CreateContext;
  PFNEGLDESTROYCONTEXTPROC DestroyContext;
  PFNEGLCREATEPBUFFERSURFACEPROC CreatePbufferSurface;
  PFNEGLDESTROYSURFACEPROC DestroySurface;
  PFNEGLMAKECURRENTPROC MakeCurrent;
  PFNEGLGETERRORPROC GetError;
};

// Looks up "eglGetDisplay" for GetDisplay and so on, giving up at the first null. decltype takes
// the cast's type from the field, so a new function needs a field in Egl and a line here.
bool LoadEgl(void* lib, Egl* e) {
#define EGL_LOAD(name)                                                           \
  e->name = reinterpret_cast<decltype(e->name)>(dlsym(lib, "egl" #name));        \
  if (!e->name) return false;
  EGL_LOAD(GetProcAddress)
  EGL_LOAD(GetDisplay)
  EGL_LOAD(Initialize)
  EGL_LOAD(Terminate)
  EGL_LOAD(QueryString)
  EGL_LOAD(BindAPI)
  EGL_LOAD(ChooseConfig)
  EGL_LOAD(CreateContext)
  EGL_LOAD(DestroyContext)
  EGL_LOAD(CreatePbufferSurface)
  EGL_LOAD(DestroySurface)
  EGL_LOAD(MakeCurrent)
  EGL_LOAD(GetError)
#undef EGL_LOAD
  return true;
}

// Keeps its pointers after Close, which works because the library stays loaded.
Egl g_egl{};

// Accepts whole words only: in "EGL_EXT_ab EGL_EXT_a" a search for "EGL_EXT_a" passes over the
// first hit, because a b follows it, and takes the second. A null list has no words. The word must
// not be empty, or the loop might not advance.
bool HasWord(const char* list, const char* word) {
  if (!list) return false;
  const size_t n = std::strlen(word);
  for (const char* p = list; (p = std::strstr(p, word)) != nullptr; p += n)
    if ((p == list || p[-1] == ' ') && (p[n] == ' ' || p[n] == 0)) return true;
  return false;
}

std::string Hex(unsigned v) {
  char b[16];
  std::snprintf(b, sizeof b, "0x%04x", v);
  return b;
}

}  // namespace

// A failed attempt is closed again before returning, so Open can be called anew.
bool Context::Open(void* sdl_window, std::string* why) {
  Close();
  bool ok;
  if (sdl_window && !Env("QUARRY_GL_HEADLESS")) {
    std::string sdl_why;
    ok = OpenSdl(sdl_window, &sdl_why);
    // A window without OpenGL still draws: offscreen, presented through
    // the window surface.
    if (!ok) ok = OpenEgl(why);
    // Joins both reasons, since the EGL error alone would hide why the window was not used.
    if (!ok && !sdl_why.empty()) *why = sdl_why + "; " + *why;
  } else {
    ok = OpenEgl(why);
  }
  open_ = ok;
  if (!ok) Close();
  return ok;
}

bool Context::OpenSdl(void* sdl_window, std::string* why) {
#ifdef GL_HAVE_SDL2
  SDL_Window* win = static_cast<SDL_Window*>(sdl_window);
  // A window without the OpenGL flag is an ordinary case: the reason stays empty and Open turns to
  // EGL.
  if (!(SDL_GetWindowFlags(win) & SDL_WINDOW_OPENGL)) return false;
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GLContext c = SDL_GL_CreateContext(win);
  if (!c) {
    *why = std::string("the window gives no OpenGL 3.3 core context (") + SDL_GetError() + ")";
    return false;
  }
  // OnScreen looks at sdl_context_, so both members are nulled again if the check fails; the EGL
  // fallback would otherwise pass for a window context.
  sdl_window_ = win;
  sdl_context_ = c;
  if (!LoadAndCheck(&SdlProc, why)) {
    SDL_GL_DeleteContext(c);
    sdl_context_ = nullptr;
    sdl_window_ = nullptr;
    return false;
  }
  return true;
#else
  (void)sdl_window;
  *why = "built without SDL2";
  return false;
#endif
}

bool Context::OpenEgl(std::string* why) {
  const char* name = Env("QUARRY_GL_EGL");
  if (!name) name = "libEGL.so.1";
  // RTLD_NOW makes unresolved symbols fail here and not at some later call.
  egl_library_ = dlopen(name, RTLD_NOW | RTLD_LOCAL);
  if (!egl_library_) {
    const char* err = dlerror();
    *why = std::string("cannot load the EGL library \"") + name + "\" (" + (err ? err : "?") +
           "); install Mesa's EGL (libegl1, libegl-mesa0)";
    return false;
  }
  if (!LoadEgl(egl_library_, &g_egl)) {
    *why = std::string("\"") + name + "\" lacks the EGL 1.4 entry points";
    return false;
  }
  g_eglGetProcAddress = g_egl.GetProcAddress;
  EGLDisplay display = EGL_NO_DISPLAY;
  // Without a display this asks for the client extensions. An older EGL answers null, which
  // HasWord treats as an empty list.
  const char* client = g_egl.QueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
  bool surfaceless_platform = false;
  if (HasWord(client, "EGL_MESA_platform_surfaceless") && HasWord(client, "EGL_EXT_platform_base")) {
    auto get_platform = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
        g_egl.GetProcAddress("eglGetPlatformDisplayEXT"));
    if (get_platform) {
      display = get_platform(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
      surfaceless_platform = display != EGL_NO_DISPLAY;
    }
  }
  EGLint major = 0, minor = 0;
  // A surfaceless display that does not initialise is dropped, so that the default display is
  // still tried.
  if (display != EGL_NO_DISPLAY && !g_egl.Initialize(display, &major, &minor)) {
    display = EGL_NO_DISPLAY;
    surfaceless_platform = false;
  }
  if (display == EGL_NO_DISPLAY) {
    display = g_egl.GetDisplay(EGL_DEFAULT_DISPLAY);
    if (display == EGL_NO_DISPLAY || !g_egl.Initialize(display, &major, &minor)) {
      *why = "EGL has no display (error " + Hex(g_egl.GetError()) + ")";
      return false;
    }
  }
  // From here on Close terminates the display, so the failures below can simply return.
  egl_display_ = display;
  if (!g_egl.BindAPI(EGL_OPENGL_API)) {
    *why = "EGL does not offer desktop OpenGL";
    return false;
  }
  const char* ext = g_egl.QueryString(display, EGL_EXTENSIONS);
  const bool surfaceless = HasWord(ext, "EGL_KHR_surfaceless_context");
  // With surfaceless contexts no surface type is demanded, as asking for pbuffers could rule out
  // usable configurations.
  const EGLint config_attribs[] = {EGL_SURFACE_TYPE, surfaceless ? 0 : EGL_PBUFFER_BIT,
                                   EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_NONE};
  EGLConfig config = nullptr;
  EGLint count = 0;
  if (!g_egl.ChooseConfig(display, config_attribs, &config, 1, &count) || count < 1) {
    config = nullptr;
    if (!HasWord(ext, "EGL_KHR_no_config_context")) {
      *why = "EGL has no OpenGL configuration";
      return false;
    }
  }
  const EGLint context_attribs[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 3,
                                    EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                    EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT, EGL_NONE};
  EGLContext context = g_egl.CreateContext(display, config, EGL_NO_CONTEXT, context_attribs);
  if (context == EGL_NO_CONTEXT) {
    *why = "EGL gives no OpenGL 3.3 core context (error " + Hex(g_egl.GetError()) +
           "): the OpenGL is too old";
    return false;
  }
  egl_context_ = context;
  EGLSurface surface = EGL_NO_SURFACE;
  // On the default display a pbuffer is tried even where surfaceless contexts exist, but its
  // failure ends the attempt only where they do not.
  if (!surfaceless || !surfaceless_platform) {
    if (config) {
      const EGLint pbuffer[] = {EGL_WIDTH, 1, EGL_HEIGHT, 1, EGL_NONE};
      surface = g_egl.CreatePbufferSurface(display, config, pbuffer);
    }
    if (surface == EGL_NO_SURFACE && !surfaceless) {
      *why = "EGL gives neither a surfaceless context nor a pbuffer";
      return false;
    }
    egl_surface_ = surface;
  }
  if (!g_egl.MakeCurrent(display, surface, surface, context)) {
    *why = "the EGL context cannot be made current (error " + Hex(g_egl.GetError()) + ")";
    return false;
  }
  return LoadAndCheck(&EglProc, why);
}

bool Context::LoadAndCheck(GetProc getproc, std::string* why) {
  const char* missing = nullptr;
  if (!LoadApi(getproc, &api_, &missing)) {
    *why = std::string("the OpenGL lacks ") + missing + ": the OpenGL is too old";
    return false;
  }
  // A failed query leaves these at 0, so a context too old to know the two enums is refused below.
  GLint major = 0, minor = 0;
  api_.GetIntegerv(GL_MAJOR_VERSION, &major);
  api_.GetIntegerv(GL_MINOR_VERSION, &minor);
  const char* renderer = reinterpret_cast<const char*>(api_.GetString(GL_RENDERER));
  const char* version = reinterpret_cast<const char*>(api_.GetString(GL_VERSION));
  description_ = std::string(renderer ? renderer : "?") + " | " + (version ? version : "?");
  if (major < 3 || (major == 3 && minor < 3)) {
    *why = "OpenGL " + std::to_string(major) + "." + std::to_string(minor) +
           " is too old: 3.3 core is needed (" + description_ + ")";
    return false;
  }
  return true;
}

void Context::Swap() {
#ifdef GL_HAVE_SDL2
  if (sdl_context_) SDL_GL_SwapWindow(static_cast<SDL_Window*>(sdl_window_));
#endif
}

void Context::SetSwapInterval(int interval) {
#ifdef GL_HAVE_SDL2
  if (sdl_context_) SDL_GL_SetSwapInterval(interval);
#else
  (void)interval;
#endif
}

// Handles are tested before use and nulled afterwards, so repeated calls and calls after a partial
// open both work.
void Context::Close() {
#ifdef GL_HAVE_SDL2
  if (sdl_context_) SDL_GL_DeleteContext(static_cast<SDL_GLContext>(sdl_context_));
#endif
  sdl_context_ = nullptr;
  sdl_window_ = nullptr;
  if (egl_display_) {
    // The context is released first, because EGL puts off destroying one that is still current.
    g_egl.MakeCurrent(egl_display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    if (egl_surface_) g_egl.DestroySurface(egl_display_, egl_surface_);
    if (egl_context_) g_egl.DestroyContext(egl_display_, egl_context_);
    g_egl.Terminate(egl_display_);
  }
  egl_surface_ = egl_context_ = egl_display_ = nullptr;
  // The EGL library stays loaded: Mesa registers exit handlers that would
  // otherwise point into an unloaded library.
  g_eglGetProcAddress = nullptr;
  egl_library_ = nullptr;
  api_ = Api{};
  open_ = false;
}

}  // namespace gl
