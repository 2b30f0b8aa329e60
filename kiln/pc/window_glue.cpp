// Process services of the window module: the abort box, exit and at-exit
// registration, the class name, environment and a few glue entries.
#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "kiln/cmn/error.h"
#include "kiln/cmn/window.h"
#include "kiln/cmn/window_backend.h"
#include "kiln/cmn/window_gfx.h"
#include "kiln/cmn/window_sys.h"
#include "kiln/pc/dialog.h"

namespace {
// Guards the class name and the saved argument with their flags.
std::mutex g_namelock;
std::string g_classname;
bool g_haveclass = false;
std::string g_argv0;
bool g_haveargs = false;
// Goes from 0 to 1 once and is not put back, since the abort ends the process.
std::atomic<int32_t> g_inabort{0};
std::atomic<SysAbortCallback> g_abortcallback{nullptr};

// The first command-line argument of this process, empty when unknown.
std::string first_argument() {
  // Called with g_namelock held. Saved arguments win over /proc, even when the saved one is empty.
  if (g_haveargs) return g_argv0;
  FILE* f = std::fopen("/proc/self/cmdline", "rb");
  if (!f) return {};
  std::string arg;
  int c;
  while ((c = std::fgetc(f)) != EOF && c != 0) arg.push_back(static_cast<char>(c));
  std::fclose(f);
  return arg;
}
}  // namespace

void SYS_setargs(int32_t argc, char** argv) {
  std::lock_guard<std::mutex> hold(g_namelock);
  g_haveargs = true;
  g_argv0 = (argc > 0 && argv && argv[0]) ? argv[0] : "";
}

void SYS_setclassname(const char* name) {
  std::lock_guard<std::mutex> hold(g_namelock);
  // A null name clears the flag, so the next SYS_classname derives the name again.
  g_classname = name ? name : "";
  g_haveclass = name != nullptr;
}

int32_t SYS_classnameset() {
  std::lock_guard<std::mutex> hold(g_namelock);
  return g_haveclass ? 1 : 0;
}

const char* SYS_classname() {
  std::lock_guard<std::mutex> hold(g_namelock);
  if (!g_haveclass) {
    std::string arg = first_argument();
    g_classname = arg.empty() ? "DLL" : arg;
    g_haveclass = true;
  }
  // Points into g_classname, so it holds only until the next SYS_setclassname.
  return g_classname.c_str();
}

SysAbortCallback SYS_setabortcallback(SysAbortCallback callback) { return g_abortcallback.exchange(callback); }

int32_t SYS_abort(const char* format, ...) {
  int32_t idle = 0;
  // The first caller goes on. A call from another thread, or a nested one from the callback or the
  // dialog, returns 1 without a second box.
  if (!g_inabort.compare_exchange_strong(idle, 1)) return 1;
  char text[508];
  text[0] = 0;
  if (format) {
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
  }
  LockNode* lock = nullptr;
  // The callback may hand over a lock, which stays with this call while the box shows and is given
  // back through GRAPH_leaveabortlock.
  if (SysAbortCallback cb = g_abortcallback.load()) lock = cb();
  if (GRAPH_getwindowhandle())
    GRAPH_callonmain(
        [](void*) {
          if (WindowBackend* b = GRAPH_backend()) b->show_cursor(true);
        },
        nullptr);
  DIALOG_show(text, "Abort Message", DIALOG_OKCANCEL, DIALOG_ICONERROR);
  if (lock) GRAPH_leaveabortlock(lock);
  // _Exit does not flush stdio, so it is done here for both ways out. Off the main thread, the
  // at-exit functions and static destructors are skipped.
  std::fflush(nullptr);
  if (GRAPH_onmainthread()) std::exit(3);
  std::_Exit(3);
}

void SYS_setaborthook() { KILN_seterrorcallback(&SYS_abort); }

void SYS_exit() { std::exit(0); }

int32_t SYS_atexit(void (*function)()) {
  if (!function) return -1;
  return std::atexit(function) == 0 ? 0 : -1;
}

int32_t SYS_setenv(const char* name, const char* value) {
  if (!name || !*name || std::strchr(name, '=')) {
    KILN_ERROR("SYS_setenv - invalid name\n");
    return -1;
  }
  // A null value sets an empty string; it does not remove the variable.
  if (setenv(name, value ? value : "", 1) != 0) {
    KILN_ERROR("SYS_setenv - cannot set %s\n", name);
    return -1;
  }
  return 0;
}

void cpu_emms() {
#if defined(__x86_64__) || defined(__i386__)
  // MMX code shares its registers with the x87 unit; this marks them empty so that floating point
  // works again.
  __asm__ volatile("emms");
#endif
}

// The faster form needs an instruction today's processors lack.
void cpu_femms() { cpu_emms(); }

void GRAPH_setremap(const uint8_t* table) {
  REMAP_set(table);
}

int32_t GRAPH_refreshwindow() {
  WindowState state;
  // The state must be saved before the deselect, as the restore selects from it.
  WINDOW_savestate(&state);
  WINDOW_deselect();
  WINDOW_restorestate(&state);
  return 1;
}

int32_t GRAPH_findmode(int32_t width, int32_t height, int32_t depth, int32_t buffers, int32_t flag) {
  return DISPLAY_choosemode(width, height, depth, buffers, flag);
}

void GRAPH_applystateblock(const void* block) {
  // Does nothing when no function is set.
  if (GraphStateBlockFn fn = GRAPH_getstateblockfn()) fn(block);
}

// The glue layer never moves a movie window: the movie overlay keeps the
// place its player gives it.  A caller learns so through the error path.
void movevideowindow() { KILN_error("gluevc", 105, "movevideowindow - STUBBED.  REQUIRES LIBRARY WORK.\n"); }
