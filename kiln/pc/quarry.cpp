// Rendering-driver binding; see quarry.h.
#include "kiln/pc/quarry.h"

#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

#include "kiln/cmn/clip.h"
#include "kiln/cmn/error.h"
#include "kiln/cmn/lock.h"
#include "kiln/cmn/xform.h"
#include "kiln/cmn/window.h"
#include "kiln/cmn/window_backend.h"
#include "kiln/cmn/window_sys.h"
#include "kiln/cmn/window_gfx.h"
#include "kiln/cmn/print.h"
#include "kiln/cmn/synctask.h"

namespace {

// Context indexes run from 0 to 7. SaveContext and QUARRY_selectcontext turn an index outside that
// range into 0.
constexpr int32_t kContexts = 8;
constexpr const char* kDefaultDriver = "dx7z";

// The table that driver calls go through. With no library bound its slots are null, so callers
// test a slot before they use it.
QuarryEntries g_live{};
QuarryContext g_contexts[kContexts]{};
// One loader reference stands behind this handle, shared with each saved context that holds the
// same value (see LibraryUsers).
void* g_library = nullptr;
std::string g_driverPath;
std::string g_folder;
int32_t g_3dfx = 0;
// Holds what the driver's init returned. Nonzero means open, and QUARRY_close does nothing while
// it is 0.
int32_t g_openResult = 0;
int32_t g_mode = 0;
int32_t g_width = 640, g_height = 480, g_depth = 0, g_pages = 0;
// The context that QUARRY_opendll and QUARRY_closedll write the live binding into.
int32_t g_context = 0;
bool g_firstSelectionDone = false;
// These two flags keep each atexit handler registered once. QUARRY_shutdown leaves them set,
// because a registration cannot be withdrawn.
bool g_exitCloseDll = false;
bool g_exitClose = false;
bool g_pollTask = false;
// The driver's own window entry while WindowWrapper sits in g_live.window; null when nothing is
// wrapped.
quarry_int_fn g_driverWindow = nullptr;
int32_t g_currentWindow = 0;
// Bit 0 makes QUARRY_opendisplay open full screen; with the bit clear it opens in a window.
uint32_t g_displayOptions = 0;
// Set when QUARRY_opendisplay bound the library itself, so QUARRY_closedisplay unbinds only in
// that case.
bool g_displaySelectedDll = false;
bool g_displayHookInstalled = false;
int32_t (*g_repaintHook)() = nullptr;

// The graphics-abort hook: which close the abort box runs first.  Read by
// the aborting thread, which may be any thread.
enum class GraphicsHook { kNone, kOpen, kDisplay };
std::atomic<GraphicsHook> g_graphicsHook{GraphicsHook::kNone};

// The graphics lock: made on first use, never given back.
LockNode* GraphicsLock() {
  // A function-local static is initialised once even when several threads arrive together, so they
  // all get the same lock.
  static LockNode* const lock = LOCK_create();
  return lock;
}
// A plain flag kept beside the lock, so that its state can be read without waiting for the lock.
std::atomic<int32_t> g_graphicsLocked{0};

Set3dView g_view{};

// --- Library services (state 19) -----------------------------------------
int32_t ServiceTick() { return SYNCTASK_run(0); }
// The window record handed to the driver, filled from the main window.
QuarryWindow g_windowRecord{};
// A window the driver no longer draws on: destroyed by another program, or
// its display gone (null: none).
std::atomic<void*> g_lostWindow{nullptr};

// Refills the single shared record on each call and returns its address. A driver that kept the
// pointer therefore sees the new values too. Gives null while there is no window handle.
QuarryWindow* WindowRecord() {
  if (!GRAPH_getwindowhandle()) return nullptr;
  g_windowRecord.size = sizeof(QuarryWindow);
  g_windowRecord.width = GraphMain.width;
  g_windowRecord.height = GraphMain.height;
  g_windowRecord.fullscreen = GraphMain.fullscreen;
  void* window = GRAPH_sdlwindow();
  // A window marked by QUARRY_windowlost is handed over as null, while the size fields stay
  // filled.
  g_windowRecord.sdl_window = window == g_lostWindow.load() ? nullptr : window;
  return &g_windowRecord;
}

void* ServiceWindowHandle() { return WindowRecord(); }

// Drivers install handlers of their own shape; the window table calls them
// through one thunk.
std::mutex g_handlerLock;
// Read and changed only under g_handlerLock.
std::map<uint32_t, QuarryMessageHandler> g_driverHandlers;

// Returns 1 with *result filled when a driver handler took the message. Returns 0 with *result
// untouched when the map has none for it.
int32_t DriverHandlerThunk(GraphState*, GraphWindow*, uint32_t message, uintptr_t wparam, intptr_t lparam,
                           intptr_t* result) {
  QuarryMessageHandler h = nullptr;
  {
    // The handler is only copied under the lock and is called after it is released. A handler that
    // sets or gets handlers itself would otherwise block on this non-recursive mutex.
    std::lock_guard<std::mutex> hold(g_handlerLock);
    auto it = g_driverHandlers.find(message);
    if (it != g_driverHandlers.end()) h = it->second;
  }
  if (!h) return 0;
  *result = h(message, static_cast<intptr_t>(wparam), lparam);
  return 1;
}

// The map is changed before the window table, so the thunk finds its handler as soon as it is
// installed. The lock is dropped before the GRAPH_ calls.
int32_t ServiceSetHandler(uint32_t message, QuarryMessageHandler handler) {
  {
    std::lock_guard<std::mutex> hold(g_handlerLock);
    if (handler)
      g_driverHandlers[message] = handler;
    else
      g_driverHandlers.erase(message);
  }
  if (handler) return GRAPH_setmsghandler(message, &DriverHandlerThunk);
  // The table entry is removed only if it is still the thunk; a handler that something else put
  // there for this message stays.
  if (GRAPH_getmsghandler(message) == &DriverHandlerThunk) GRAPH_setmsghandler(message, nullptr);
  return 1;
}

QuarryMessageHandler ServiceGetHandler(uint32_t message) {
  std::lock_guard<std::mutex> hold(g_handlerLock);
  auto it = g_driverHandlers.find(message);
  return it == g_driverHandlers.end() ? nullptr : it->second;
}
// Hand-over of a display object for the movie overlay: nothing on this
// platform takes it.
int32_t ServiceDisplayHandover(void*) { return 0; }
void ServiceGraphicsLock(int32_t enter) {
  if (enter) {
    LOCK_enter(GraphicsLock());
    // The flags go up after the lock is entered and come down before it is left. Cleared after
    // leaving, they could wipe out the 1 that the next holder had just stored.
    g_graphicsLocked.store(1);
    DriverLockFlag.store(1);  // the window thread leaves the cursor alone meanwhile
  } else {
    DriverLockFlag.store(0);
    g_graphicsLocked.store(0);
    LOCK_leave(GraphicsLock());
  }
}
// Kind 0 goes to KILN_error, kind 2 prints on channel 2 and any other kind on channel 6. The text
// is passed through "%s", so a percent sign in a driver's message is not read as a format.
void ServiceMessage(int32_t kind, const char* text) {
  if (!text) text = "";
  if (kind == 0)
    KILN_error(__FILE__, __LINE__, "%s", text);
  else
    PRINT_printf(kind == 2 ? 2 : 6, "%s", text);
}
// Code 2 runs the repaint hook, or gives 0 when none is set. Any other code comes back less 2, so
// 5 gives 3.
int32_t ServiceNotify(int32_t code) {
  if (code == 2) return g_repaintHook ? g_repaintHook() : 0;
  return code - 2;
}

// Filled by position, so the order here must match the members of QuarryServices. The table lives
// as long as the program, so the address given to the driver in QUARRY_open stays good.
const QuarryServices g_services = {
    sizeof(QuarryServices), &ServiceTick,         &ServiceWindowHandle,   &ServiceSetHandler,
    &ServiceGetHandler,     &ServiceDisplayHandover, &ServiceGraphicsLock, &ServiceMessage,
    &ServiceNotify};

// Notification function (state 39): records the mode the driver reports.
int32_t NotifyFunc(uint32_t state, quarry_value value) {
  if (state == QS_MODESWITCH) g_mode = static_cast<int32_t>(value);
  return 0;
}

// Window wrapper installed by QUARRY_hookwindow.
int32_t WindowWrapper(int32_t n) {
  if (!g_driverWindow) return 0;
  int32_t ok = g_driverWindow(n);
  // Only a selection the driver accepted is recorded, and only its low byte: 0x102 is kept as 2.
  if (ok) g_currentWindow = n & 0xff;
  return ok;
}

// Added to the sync tasks by QUARRY_open when the driver answers QS_POLL with nonzero, and removed
// by QUARRY_close.
int32_t PollTask(int32_t, int32_t) {
  QUARRY_setstate(QS_POLL, 0);
  return 0;
}

// Functions given to atexit run last registered first. When QUARRY_selectdll comes before
// QUARRY_open, this one runs first and the display is closed while the library is still bound.
void CloseAtExit() { QUARRY_close(1); }
void CloseDllAtExit() { QUARRY_closedll(); }

// Stubs for optional entries that are missing.
quarry_value StubGetState(uint32_t) { return 0; }
int32_t StubTfree(uint32_t) { return 0; }

std::string ExeFolder() {
  char buf[PATH_MAX];
  // readlink does not end the text with a zero, so one byte of the buffer is held back for it.
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return ".";
  buf[n] = 0;
  std::string p(buf);
  size_t slash = p.rfind('/');
  // "/opt/app/game" gives "/opt/app". Callers get "." when the link cannot be read or has no
  // slash.
  return slash == std::string::npos ? std::string(".") : p.substr(0, slash);
}

// A driver name is a bare file name: letters, digits, '_', '-', '.', not
// starting with '.', at most 64 characters.
bool IsBareName(const std::string& name) {
  // With '/' refused, the name cannot carry a path of its own when QUARRY_opendll appends it to
  // the driver folder.
  if (name.empty() || name.size() > 64 || name[0] == '.') return false;
  for (char c : name) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '_' || c == '-' || c == '.';
    if (!ok) return false;
  }
  return true;
}

// File name for a driver name: ".dll" becomes ".so", no extension gets
// ".so"; with_z puts "z" at the end of the name before the extension.
std::string DriverFile(const std::string& name, bool with_z) {
  // "dx7" gives "dx7.so", or "dx7z.so" with with_z; "abc.DLL" gives "abc.so". Any other extension
  // is kept, so "a.b" with with_z becomes "az.b".
  std::string stem = name, ext = ".so";
  size_t dot = name.rfind('.');
  if (dot != std::string::npos) {
    stem = name.substr(0, dot);
    ext = name.substr(dot);
    if (strcasecmp(ext.c_str(), ".dll") == 0) ext = ".so";
  }
  if (with_z) stem += "z";
  return stem + ext;
}

void ClearLive() { g_live = QuarryEntries{}; }

// A library stays loaded while the live binding or any saved context names
// it; the last of them to let it go closes it, once.
int32_t LibraryUsers(void* lib) {
  // Counts the live binding and each of the eight contexts, so the result is 0 to 9. A null handle
  // has no users, although empty contexts hold null.
  if (!lib) return 0;
  int32_t users = g_library == lib ? 1 : 0;
  for (const QuarryContext& c : g_contexts) users += c.library == lib ? 1 : 0;
  return users;
}
// Call this only after the tables have stopped naming lib. While one still does, the count is
// above 0 and nothing is closed.
void ReleaseLibrary(void* lib) {
  if (lib && LibraryUsers(lib) == 0) dlclose(lib);
}
// Two names let go at once (they may be the same library).
void ReleaseLibraries(void* a, void* b) {
  ReleaseLibrary(a);
  // Without this test, one library passed twice with no users left would be closed twice.
  if (b != a) ReleaseLibrary(b);
}
// Saves the live binding into a context; returns the library the context
// named before, for the caller to release once every table is updated.
void* SaveContext(int32_t index) {
  if (index < 0 || index >= kContexts) index = 0;
  void* previous = g_contexts[index].library;
  g_contexts[index].library = g_library;
  g_contexts[index].entries = g_live;
  return previous;
}

// The abort callback while a driver or display is open: on the main thread
// it closes what is open before the box shows; on any other thread it takes
// the graphics lock (a driver that enters it through the services waits),
// asks the main thread to minimise the window and hands the lock to the
// box.  The driver and SDL are only ever called on the main thread.
LockNode* GraphicsAbortHook() {
  // Returns null when the box has no lock to give back.
  if (g_graphicsHook.load() == GraphicsHook::kNone) return nullptr;
  if (GRAPH_onmainthread()) {
    QUARRY_rungraphicshook();
    return nullptr;
  }
  LockNode* lock = GraphicsLock();
  if (!lock) return nullptr;
  // The lock is entered here and not left: it is returned still held, with g_graphicsLocked at 1.
  LOCK_enter(lock);
  g_graphicsLocked.store(1);
  GRAPH_callonmain(
      [](void*) {
        // The backend is looked up when the call runs on the main thread, and may be null by then.
        if (WindowBackend* b = GRAPH_backend()) b->minimize();
      },
      nullptr);
  return lock;
}

void InstallGraphicsHook(GraphicsHook hook) {
  // The hook is stored before the callback is installed, because the callback does nothing while
  // it reads kNone.
  g_graphicsHook.store(hook);
  SYS_setabortcallback(&GraphicsAbortHook);
}
void UninstallGraphicsHook() {
  g_graphicsHook.store(GraphicsHook::kNone);
  // Swapping in null shows which callback was installed. If it was not ours, it is put back on the
  // next line.
  SysAbortCallback previous = SYS_setabortcallback(nullptr);
  if (previous && previous != &GraphicsAbortHook) SYS_setabortcallback(previous);
}

}  // namespace

QuarryEntries& QUARRY_entries() { return g_live; }

// --- Names --------------------------------------------------------------

int32_t QUARRY_drivername(const QuarryNameInputs& in, std::string* name, int32_t* device) {
  // With setup "registry", the registry driver "dx" becomes "dx7z" and takes the registry device;
  // "abc" becomes "abcz" with device 0. Any other setup text is used unchanged with the setup's
  // render device. Either output pointer may be null, and the result is 0 when the name is empty.
  std::string setup = in.setup_driver ? in.setup_driver : "";
  std::string out;
  int32_t dev = 0;
  if (setup == "registry") {
    out = in.registry_driver ? in.registry_driver : "";
    if (out.empty()) {
      if (name) name->clear();
      if (device) *device = 0;
      return 0;
    }
    if (out == "dx") {
      dev = in.registry_device;
      out += "7";
    }
    out += "z";
  } else {
    out = setup;
    dev = in.setup_render_device;
  }
  if (name) *name = out;
  if (device) *device = dev;
  return out.empty() ? 0 : 1;
}

void QUARRY_setdriverfolder(const char* folder) { g_folder = folder ? folder : ""; }

std::string QUARRY_driverfolder() {
  // Without a folder set, drivers are looked for in "drivers" beside the executable. Setting null
  // or "" brings this default back.
  if (!g_folder.empty()) return g_folder;
  return ExeFolder() + "/drivers";
}

// --- Binding ------------------------------------------------------------

int32_t QUARRY_selectdll(const char* name) {
  // The old library is let go before the new name is looked at, so a failed selection leaves
  // nothing bound.
  if (g_library) QUARRY_closedll();
  // A null name is the way to unbind, and counts as success.
  if (!name) return 1;
  std::string chosen;
  if (name[0] == '!') {
    // A leading '!' skips the environment: "!dx7z" picks dx7z whatever QUARRY_DRIVERNAME holds.
    chosen = name + 1;
  } else {
    const char* env = std::getenv("QUARRY_DRIVERNAME");
    chosen = env ? env : name;
  }
  // A QUARRY_DRIVERNAME that is set but empty also ends here, because it replaces the name.
  if (chosen.empty()) return 0;
  if (!g_firstSelectionDone) {
    g_firstSelectionDone = true;
    // The first selection moves to context 1, so its binding is not saved into context 0.
    g_context = 1;
    if (!g_exitCloseDll) {
      g_exitCloseDll = true;
      std::atexit(&CloseDllAtExit);
    }
  }
  return QUARRY_opendll(chosen.c_str());
}

int32_t QUARRY_opendll(const char* name) {
  // Cleared before the checks, so a failed load does not keep the answer from the previous driver.
  g_3dfx = 0;
  if (!name) {
    KILN_ERROR("QUARRY_opendll - NO LIBRARY SPECIFIED.\n");
    return 0;
  }
  std::string bare(name);
  if (!IsBareName(bare)) {
    KILN_ERROR("QUARRY_opendll - LOADLIBRARY REFUSED \"%s\": ONLY A BARE DRIVER NAME IS LOADED.\n",
               name);
    return 0;
  }
  std::string folder = QUARRY_driverfolder();
  // RTLD_NOW makes a driver with unresolved functions fail here rather than at a later call.
  // RTLD_LOCAL keeps its symbols from being used by libraries loaded afterwards.
  void* lib = dlopen((folder + "/" + DriverFile(bare, false)).c_str(), RTLD_NOW | RTLD_LOCAL);
  std::string firstError;
  if (!lib) {
    // The text is copied because the second dlopen may overwrite it; the message below shows both
    // errors.
    const char* e = dlerror();
    firstError = e ? e : "";
  }
  // The second try adds the "z": for "dx7" the files tried are dx7.so and then dx7z.so.
  if (!lib) lib = dlopen((folder + "/" + DriverFile(bare, true)).c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!lib) {
    const char* second = dlerror();
    int32_t code = errno;
    KILN_ERROR(
        "QUARRY_opendll - LOADLIBRARY FAILED ON \"%s\".\nGETLASTERROR CODE IS %d.  CHECK THIS DLL "
        "IS INSTALLED.\nDIRECT X VERSION IS %d\n%s\n%s\n",
        name, code, 7, firstError.c_str(), second ? second : "");
    return 0;
  }

  // Entries are collected in a local table, so a library that turns out to be unusable never
  // touches g_live.
  QuarryEntries e{};
  bool missingRequired = false;
// Each slot is looked up under the symbol prefix joined to the slot's own name. A missing optional
// entry stays null; a missing required one rejects the library once the whole list has been read.
#define QUARRY_BIND(slot, type, required)                                                 \
  e.slot = reinterpret_cast<type>(dlsym(lib, QUARRY_SYMBOL_PREFIX #slot));                 \
  if (!e.slot && (required)) missingRequired = true;
  QUARRY_ENTRY_LIST(QUARRY_BIND)
#undef QUARRY_BIND
  if (missingRequired) {
    // Gives back only the reference this load took; if the same library was already held, it stays
    // loaded.
    dlclose(lib);
    KILN_ERROR("QUARRY_opendll - not a 3uarry DLL");
    return 0;
  }
  // Stubs first, then the aliases, so no alias is left null.
  if (!e.getstate) e.getstate = &StubGetState;
  if (!e.tfree) e.tfree = &StubTfree;
  // The aliases are the same driver function under other slot names, so they are filled here and
  // need no symbols of their own.
  e.setstatef = e.setstate;
  e.setstate2 = e.setstate;
  e.getstatef = e.getstate;
  e.getstate2 = e.getstate;

  // The same library again: the loader counted a second load, but one
  // close is made for each library we hold, so give the extra one back.
  if (LibraryUsers(lib) > 0) dlclose(lib);
  // The user count above has to be taken before g_library changes. Afterwards lib would always
  // have a user, and its only reference would be given back.
  void* previous = g_library;
  g_live = e;
  g_library = lib;
  // The saved window entry belonged to the old table. The new table starts unwrapped, and
  // QUARRY_hookwindow can wrap it again.
  g_driverWindow = nullptr;
  g_driverPath = bare;
  // The driver is told the interface version before QUARRY_about asks it for its description.
  QUARRY_setstate(QS_VERSION, QUARRY_INTERFACE_VERSION);
  // SaveContext runs as an argument, so both the live binding and the context are already updated
  // when the old libraries are counted and released.
  ReleaseLibraries(previous, SaveContext(g_context));
  const QuarryDescription* d = QUARRY_about();
  if (d && (d->id == QUARRY_ID_3DFX || d->id == QUARRY_ID_3DF2)) g_3dfx = 1;
  return 1;
}

// The live binding is emptied first, so SaveContext writes an empty entry into the current context
// and that context stops counting as a user. The driver itself is not called here: restoring the
// display is the work of QUARRY_close, which needs the entries still bound.
void QUARRY_closedll() {
  void* lib = g_library;
  g_library = nullptr;
  g_driverWindow = nullptr;
  ClearLive();
  // The current index is kept: context 0 must stay empty, and the next
  // binding lands in the context that this one used.  A library that
  // another saved context still names stays loaded for it.
  ReleaseLibraries(lib, SaveContext(g_context));
}

const char* QUARRY_driverpath() {
  // This is the bare name of the last driver bound. It outlives QUARRY_closedll, so
  // QUARRY_opendisplay picks the same driver again; QUARRY_shutdown clears it.
  return g_driverPath.empty() ? kDefaultDriver : g_driverPath.c_str();
}

int32_t QUARRY_is3dfx() { return g_3dfx; }

// --- Calls --------------------------------------------------------------

const QuarryDescription* QUARRY_about() { return g_live.about ? g_live.about() : nullptr; }

int32_t QUARRY_setstate(uint32_t state, quarry_value value) {
  // With nothing bound the result is 0, which a caller cannot tell from a driver that answered 0.
  return g_live.setstate ? g_live.setstate(state, value) : 0;
}

int32_t QUARRY_setstatef(uint32_t state, float value) {
  // The slot is the same function as setstate and takes a quarry_value, so the float goes through
  // as its bits.
  return g_live.setstatef ? g_live.setstatef(state, QUARRY_FLOATBITS(value)) : 0;
}

quarry_value QUARRY_getstate(uint32_t state) {
  return g_live.getstate ? g_live.getstate(state) : 0;
}

// --- Opening ------------------------------------------------------------

int32_t QUARRY_open(int32_t windowed) {
  if (g_width <= 0) g_width = 640;
  if (g_height <= 0) g_height = 480;
  if (windowed) {
    // Windowed opening always makes a fresh window at the current size, while full-screen opening
    // keeps a window that already exists.
    if (GRAPH_getwindowhandle()) GRAPH_shutdown();
    if (!GRAPH_getwindowhandle() && !GRAPH_init(g_width, g_height, 0)) return g_openResult;
  } else if (!GRAPH_getwindowhandle()) {
    if (!GRAPH_init(g_width, g_height, 1)) return g_openResult;
  }
  // The driver gets its window and the services table before init runs, so that init can use them.
  QUARRY_setstate(QS_WINDOWED, windowed ? 1 : 0);
  QUARRY_setstate(QS_WINDOW, reinterpret_cast<quarry_value>(WindowRecord()));
  QUARRY_setstate(QS_SERVICES, reinterpret_cast<quarry_value>(&g_services));
  g_openResult = g_live.init ? g_live.init() : 0;
  if (!g_openResult) {
    // A failed init also takes the window down, including one that existed before this call.
    GRAPH_shutdown();
    return 0;
  }
  // A nonzero answer means the driver wants regular polling, which PollTask then provides.
  if (QUARRY_setstate(QS_POLL, 0)) {
    SYNCTASK_add(&PollTask, 1, 0);
    g_pollTask = true;
  }
  if (!g_exitClose) {
    g_exitClose = true;
    std::atexit(&CloseAtExit);
  }
  // QUARRY_opendisplay replaces this hook with kDisplay once this function has succeeded.
  InstallGraphicsHook(GraphicsHook::kOpen);
  return g_openResult;
}

void QUARRY_close(int32_t close_window) {
  // Makes repeated calls harmless; QUARRY_shutdown and the atexit handler may both come here after
  // a close.
  if (!g_openResult) return;
  // The task goes before the driver restores the display, so no poll reaches it afterwards.
  // Testing g_pollTask as well removes the task even if the driver now answers 0.
  if (QUARRY_setstate(QS_POLL, 0) || g_pollTask) {
    SYNCTASK_remove(&PollTask);
    g_pollTask = false;
  }
  // The driver restores while the window still exists; only then is the window shut down.
  if (g_live.restore) g_live.restore();
  if (close_window) GRAPH_shutdown();
  g_openResult = 0;
  // A kDisplay hook is left for QUARRY_closedisplay to remove.
  if (g_graphicsHook.load() == GraphicsHook::kOpen) UninstallGraphicsHook();
}

int32_t QUARRY_isopen() { return g_openResult; }

const QuarryWindow* QUARRY_windowrecord() { return WindowRecord(); }

void QUARRY_windowlost(void* sdl_window) {
  // From now on WindowRecord gives null for this window. Passing null clears the mark.
  g_lostWindow.store(sdl_window);
  // The driver may still hold the record's address, so the record is corrected in place without
  // waiting for the next refill.
  if (sdl_window && g_windowRecord.sdl_window == sdl_window) g_windowRecord.sdl_window = nullptr;
}

void QUARRY_setdisplaysize(int32_t width, int32_t height) {
  g_width = width;
  g_height = height;
}
int32_t QUARRY_displaywidth() { return g_width; }
int32_t QUARRY_displayheight() { return g_height; }
int32_t QUARRY_displaydepth() { return g_depth; }
int32_t QUARRY_displaypages() { return g_pages; }

void QUARRY_recordmode(int32_t mode, int32_t width, int32_t height, int32_t depth, int32_t pages) {
  g_mode = mode;
  g_width = width;
  g_height = height;
  g_depth = depth;
  g_pages = pages;
}

// --- Modes --------------------------------------------------------------

int32_t QUARRY_findmode(int32_t width, int32_t height, int32_t depth, int32_t pages,
                        int32_t depth_kind) {
  // Modes are numbered from 1 to mode_count, and 0 means that none fits.
  const QuarryDescription* d = QUARRY_about();
  if (!d || !d->modes) return 0;
  // 10000 is both the score of a rejected mode and the starting best. With the strict comparison
  // below, a rejected mode is never chosen and the earlier of two equal modes wins.
  int32_t best = 0, bestScore = 10000;
  for (int32_t i = 1; i <= d->mode_count; ++i) {
    const QuarryMode& m = d->modes[i];
    int32_t limit = depth_kind ? m.pages_depth : m.pages_nodepth;
    int32_t score;
    if (m.width != width || m.height != height || !m.usable || limit < pages) {
      score = 10000;
    } else {
      // Missing bits cost double. For a wanted depth of 24, a 32-bit mode scores 8 and a 16-bit
      // mode scores 16, so the deeper one wins.
      score = m.bits >= depth ? m.bits - depth : (depth - m.bits) * 2;
      // A mode of 8 bits or fewer never serves a request for more than 8. The other way round is
      // allowed at four times the cost: 16 bits for a wanted 8 scores 32.
      if (m.bits <= 8 && depth > 8) score = 10000;
      if (m.bits > 8 && depth <= 8) score *= 4;
    }
    if (score == 0) return i;
    if (score < bestScore) {
      bestScore = score;
      best = i;
    }
  }
  return best;
}

int32_t QUARRY_currentmode() { return g_mode; }

// --- Contexts -----------------------------------------------------------

void QUARRY_savecontext(int32_t index) { ReleaseLibrary(SaveContext(index)); }

void QUARRY_selectcontext(int32_t index) {
  if (index < 0 || index >= kContexts) index = 0;
  // The old library is released only after the switch. It closes then only if no saved context
  // names it.
  void* previous = g_library;
  g_library = g_contexts[index].library;
  g_live = g_contexts[index].entries;
  g_context = index;
  ReleaseLibrary(previous);
}

int32_t QUARRY_getcontext() { return g_context; }
int32_t QUARRY_maxcontexts() { return kContexts; }

// --- Window wrapping ----------------------------------------------------

void QUARRY_hookwindow() {
  QUARRY_setstate(QS_NOTIFY, reinterpret_cast<quarry_value>(&NotifyFunc));
  // The last test matters because wrapping the wrapper would make WindowWrapper call itself
  // without end.
  if (!g_driverWindow && g_live.window && g_live.window != &WindowWrapper) {
    g_driverWindow = g_live.window;
    g_live.window = &WindowWrapper;
  }
}

void QUARRY_unhookwindow() {
  QUARRY_setstate(QS_NOTIFY, 0);
  if (g_driverWindow) {
    // The driver's entry is put back only where the wrapper still stands, so a table that has
    // changed since is left alone.
    if (g_live.window == &WindowWrapper) g_live.window = g_driverWindow;
    g_driverWindow = nullptr;
  }
}

int32_t QUARRY_currentwindow() { return g_currentWindow; }

// --- Stand-alone display ------------------------------------------------

void QUARRY_setdisplayoptions(uint32_t options) { g_displayOptions = options; }

int32_t QUARRY_opendisplay(int32_t width, int32_t height, int32_t depth, int32_t pages,
                           int32_t depth_bits) {
  if (!width) width = 640;
  if (!height) height = 480;
  if (!depth) depth = 16;
  if (!pages) pages = 2;
  // A depth_bits of 1 stands for "the same as the colour depth", so it must be replaced before the
  // kind is worked out. With depth 16 it becomes 16 and gives kind 1; 0 gives kind 0, and 24 or
  // more gives kind 2.
  if (depth_bits == 1) depth_bits = depth;
  int32_t kind = depth_bits == 0 ? 0 : (depth_bits < 24 ? 1 : 2);
  if (!g_library) {
    if (!QUARRY_selectdll(QUARRY_driverpath())) return 0;
    g_displaySelectedDll = true;
  }
  // QUARRY_open takes the size of a new window from these two, so they are set before it is
  // called.
  g_width = width;
  g_height = height;
  if (!QUARRY_open((g_displayOptions & 1) ? 0 : 1)) return 0;
  // Replaces the kOpen hook that QUARRY_open just installed, so an abort goes through
  // QUARRY_closedisplay and also unbinds a library selected here.
  InstallGraphicsHook(GraphicsHook::kDisplay);
  if (!g_displayHookInstalled) {
    g_displayHookInstalled = true;
    QUARRY_hookwindow();
  }
  int32_t mode = QUARRY_findmode(width, height, depth, pages, kind);
  const QuarryDescription* d = QUARRY_about();
  // A driver with this capability gets a second search without a depth buffer, which compares
  // pages with pages_nodepth.
  if (!mode && d && (d->caps & QUARRY_CAP_NODEPTH_MODES)) {
    kind = 0;
    mode = QUARRY_findmode(width, height, depth, pages, 0);
  }
  // If nothing fits, mode 1 is tried and the driver's setvideomode decides.
  if (!mode) mode = 1;
  if (!g_live.setvideomode || !g_live.setvideomode(mode, pages, kind)) return 0;
  // The description is fetched again after the switch, so the recorded size and depth are those
  // the driver reports now, not those asked for.
  d = QUARRY_about();
  if (d && d->modes && mode <= d->mode_count) {
    if (g_live.window) g_live.window(QUARRY_WINDOW_HIDDEN);
    const QuarryMode& m = d->modes[mode];
    QUARRY_recordmode(mode, m.width, m.height, m.bits, pages);
  }
  return 1;
}

void QUARRY_closedisplay() {
  // g_mode doubles as the sign that a display is open; a second call stops here.
  if (!g_mode) return;
  g_currentWindow = 0;
  // The driver has to be closed while it is still bound, so this comes before the unbinding below.
  QUARRY_close(1);
  if (g_displaySelectedDll) {
    QUARRY_selectdll(nullptr);
    g_displaySelectedDll = false;
  }
  g_mode = 0;
  g_displayHookInstalled = false;
  if (g_graphicsHook.load() == GraphicsHook::kDisplay) UninstallGraphicsHook();
}

// --- Hooks --------------------------------------------------------------

void QUARRY_rungraphicshook() {
  // The hook is read and then removed before anything is closed. An abort raised during the close
  // then finds kNone and does not start a second close.
  GraphicsHook hook = g_graphicsHook.load();
  UninstallGraphicsHook();
  if (hook == GraphicsHook::kOpen) QUARRY_close(1);
  if (hook == GraphicsHook::kDisplay) QUARRY_closedisplay();
}

void QUARRY_setrepainthook(int32_t (*hook)()) { g_repaintHook = hook; }
const QuarryServices* QUARRY_services() { return &g_services; }
int32_t QUARRY_graphicslocked() { return g_graphicsLocked.load(); }
int32_t QUARRY_islocked() { return g_graphicsLocked.load(); }

void QUARRY_shutdown() {
  // QUARRY_closedisplay returns early when no mode was recorded, so the QUARRY_close after it
  // covers a driver opened without a display. Unhooking follows while the driver is still bound,
  // since it sends the driver a state.
  QUARRY_closedisplay();
  QUARRY_close(1);
  QUARRY_unhookwindow();
  // Each library is closed once, when the last table that names it lets go.
  for (int32_t i = 0; i < kContexts; ++i) {
    void* lib = g_contexts[i].library;
    // The slot is emptied before the release so that it no longer counts as a user. The live
    // library still counts through g_library and is let go after the loop.
    g_contexts[i] = QuarryContext{};
    ReleaseLibrary(lib);
  }
  void* lib = g_library;
  g_library = nullptr;
  ClearLive();
  ReleaseLibrary(lib);
  g_driverPath.clear();
  g_3dfx = 0;
  g_mode = 0;
  g_width = 640;
  g_height = 480;
  g_depth = g_pages = 0;
  g_context = 0;
  g_firstSelectionDone = false;
  g_currentWindow = 0;
  g_displaySelectedDll = false;
  g_displayHookInstalled = false;
  if (g_graphicsHook.load() != GraphicsHook::kNone) UninstallGraphicsHook();
}

// --- 3D view ------------------------------------------------------------

const Set3dView& SET3D_view() { return g_view; }

void SET3D_setview(float x, float y, float width, float height, float near_z, float far_z,
                   float angle_a, float angle_b) {
  // A size of 0 becomes 1, which makes the matching scale below 0; SET3D_screenray tests for that.
  if (width == 0) width = 1;
  if (height == 0) height = 1;
  // Angles are fractions of a full turn. The limits are 1/360 and 89/360, one and 89 degrees,
  // which keep the tangents finite and above zero for the divisions below.
  const float lo = 0.002777778f, hi = 0.24722223f;
  angle_a = angle_a < lo ? lo : (angle_a > hi ? hi : angle_a);
  angle_b = angle_b < lo ? lo : (angle_b > hi ? hi : angle_b);
  const double turn = 2.0 * M_PI;
  Set3dView v{};
  v.x = x;
  v.y = y;
  // The edges stop just short of the next pixel: x 0 and width 640 give 639.4999.
  v.right = x + width - 0.5001f;
  v.bottom = y + height - 0.5001f;
  // The half size is a whole number, so widths 640 and 641 at x 0 both give a centre of 319.5.
  v.cx = static_cast<float>(static_cast<int32_t>(width) / 2) + x - 0.5f;
  v.cy = static_cast<float>(static_cast<int32_t>(height) / 2) + y - 0.5f;
  v.tan_a = static_cast<float>(std::tan(angle_a * turn));
  v.tan_b = static_cast<float>(std::tan(angle_b * turn));
  // The angle is measured from the centre line to the edge. Width 640 with angle 0.125 (45
  // degrees, tangent 1) gives 639 / 2 = 319.5 pixels per unit of slope.
  v.sx = (width - 1) / (2 * v.tan_a);
  v.sy = (height - 1) / (2 * v.tan_b);
  v.near_z = near_z;
  v.far_z = far_z;
  // A zero distance, or equal near and far below, gives 0 in place of a division by zero. Near 1
  // and far 101 give an inv_range of 0.01.
  v.inv_near = near_z != 0 ? 1.0f / near_z : 0.0f;
  v.inv_far = far_z != 0 ? 1.0f / far_z : 0.0f;
  v.inv_range = far_z != near_z ? 1.0f / (far_z - near_z) : 0.0f;
  v.sin_a = static_cast<float>(std::sin(angle_a * turn));
  v.cos_a = static_cast<float>(std::cos(angle_a * turn));
  v.sin_b = static_cast<float>(std::sin(angle_b * turn));
  v.cos_b = static_cast<float>(std::cos(angle_b * turn));
  v.set = 1;
  g_view = v;
  // The clipper and the transform receive the same numbers as g_view, so the three stay in step
  // only if the view is changed through this function.
  CLIP_setviewport(x, y, width, height, v.inv_near, v.inv_far);
  XformProjection& pr = *XFORM_projection();
  pr.numerator = 1.0f;
  pr.depthoffset = v.near_z;
  pr.depthscale = v.inv_range;
  pr.xscale = v.sx;
  pr.yscale = v.sy;
  pr.xoffset = v.cx;
  pr.yoffset = v.cy;
  pr.changed = true;
}

void SET3D_projectpoint(const float point[3], float* x, float* y, float* z, float* w,
                        uint8_t* outcode) {
  // Eight floats are the 32 bytes of one output record, matching the stride set below; the input
  // stride of 12 is three floats.
  float rec[8] = {};
  uint8_t code = 0;
  // The strides and the outcode pointer are settings shared with other transform calls, so the old
  // values are kept and put back after the run. The outcode pointer must not stay aimed at the
  // local variable.
  const int oldin = TRANSFORM_setinstride(12);
  const int oldout = TRANSFORM_setoutstride(32);
  uint8_t* oldcodes = TRANSFORM_setoutcodes(outcode != nullptr ? &code : nullptr);
  const uint32_t flags = XFORM_ROTATE | XFORM_TRANSLATE | XFORM_PROJECT |
                         (outcode != nullptr ? XFORM_OUTCODES : 0u);
  TRANSFORM_run(flags, 1, point, rec);
  TRANSFORM_setinstride(oldin);
  TRANSFORM_setoutstride(oldout);
  TRANSFORM_setoutcodes(oldcodes);
  if (x != nullptr) *x = rec[0];
  if (y != nullptr) *y = rec[1];
  if (z != nullptr) *z = rec[2];
  if (w != nullptr) *w = rec[3];
  if (outcode != nullptr) *outcode = code;
}

void SET3D_setviewfov(float x, float y, float width, float height, float near_z, float far_z,
                      float angle_a) {
  const double turn = 2.0 * M_PI;
  double b = std::atan2(width * std::sin(angle_a * turn), height * std::cos(angle_a * turn)) / turn;
  SET3D_setview(x, y, width, height, near_z, far_z, angle_a, static_cast<float>(b));
}

// Undoes the view's centre and scale to give a direction with z fixed at 1, not a unit vector.
// With centre and scale both 319.5, screen x 639 gives 1 and 319.5 gives 0.
void SET3D_screenray(float sx, float sy, float out[3]) {
  out[0] = g_view.sx != 0 ? (sx - g_view.cx) / g_view.sx : 0.0f;
  // Screen y is subtracted from the centre, so points above the centre give a positive y. Before a
  // view is set the scales are 0 and the ray is (0, 0, 1).
  out[1] = g_view.sy != 0 ? (g_view.cy - sy) / g_view.sy : 0.0f;
  out[2] = 1.0f;
}
