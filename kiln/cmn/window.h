// The main window and its message thread.
//
// The program has one window.  Native events reach it through a window
// backend (kiln/cmn/window_backend.h): SDL2 for real use, a headless one for
// tests and machines without a display.  The backend is pumped on the main
// thread (GRAPH_pump, also run as a task of the task list, so every wait loop
// keeps the window alive); the messages it produces are handed to the window
// thread, which dispatches them one at a time under the message-table lock
// through a table of handlers.  The handlers below turn messages into library
// state: the key queue, the key-down table, the mouse position, the active
// flag and the window position in the display record.
#pragma once

#include <sys/syscall.h>

#include <atomic>
#include <cstdint>

// The system's headers name a system-call number SYS_exit; this library's
// SYS_exit is a function.  Their header is read first so it cannot come back.
#ifdef SYS_exit
#undef SYS_exit
#endif

// ---- Message ids and their constants -------------------------------------

enum : uint32_t {
  KWM_DESTROY = 2,
  KWM_MOVE = 3,
  KWM_SIZE = 5,
  KWM_ACTIVATE = 6,
  KWM_PAINT = 15,
  KWM_CLOSE = 16,
  KWM_QUIT = 18,
  KWM_ERASEBKGND = 20,
  KWM_SETTINGCHANGE = 26,
  KWM_ACTIVATEAPP = 28,
  KWM_KEYDOWN = 256,
  KWM_KEYUP = 257,
  KWM_CHAR = 258,
  KWM_SYSKEYDOWN = 260,
  KWM_SYSKEYUP = 261,
  KWM_SYSCOMMAND = 274,
  KWM_MOUSEMOVE = 512,
  KWM_LBUTTONDOWN = 513,
  KWM_LBUTTONUP = 514,
  KWM_LBUTTONDBLCLK = 515,
  KWM_RBUTTONDOWN = 516,
  KWM_RBUTTONUP = 517,
  KWM_RBUTTONDBLCLK = 518,
  KWM_MBUTTONDOWN = 519,
  KWM_MBUTTONUP = 520,
  KWM_MBUTTONDBLCLK = 521,
  KWM_MOUSEWHEEL = 522,
  KWM_POWERBROADCAST = 536,
  KWM_CLOSEREQUEST = 1126,
};

// System commands (wParam of KWM_SYSCOMMAND, low four bits ignored).
enum : uint32_t {
  KSC_MINIMIZE = 61472,
  KSC_MAXIMIZE = 61488,
  KSC_CLOSE = 61536,
  KSC_KEYMENU = 61696,
  KSC_RESTORE = 61728,
  KSC_SCREENSAVE = 61760,
  KSC_MONITORPOWER = 61808,
};

// Activation states (low word of KWM_ACTIVATE's wParam); the high word is
// non-zero while the window is minimised.
enum : uint32_t { KWA_INACTIVE = 0, KWA_ACTIVE = 1, KWA_CLICKACTIVE = 2 };
// KWM_SIZE wParam.
enum : uint32_t { KSIZE_RESTORED = 0, KSIZE_MINIMIZED = 1, KSIZE_MAXIMIZED = 2 };
// Button flags in the wParam of mouse messages.
enum : uint32_t { KMK_LBUTTON = 0x1, KMK_RBUTTON = 0x2, KMK_SHIFT = 0x4, KMK_CONTROL = 0x8, KMK_MBUTTON = 0x10 };
// The answer that refuses a power-suspend query.
constexpr intptr_t KBROADCAST_QUERY_DENY = 0x424D5144;

// Virtual keys (wParam of key messages).
enum : uint32_t {
  KVK_BACK = 0x08, KVK_TAB = 0x09, KVK_RETURN = 0x0D, KVK_SHIFT = 0x10, KVK_CONTROL = 0x11,
  KVK_MENU = 0x12, KVK_PAUSE = 0x13, KVK_CAPITAL = 0x14, KVK_ESCAPE = 0x1B, KVK_SPACE = 0x20,
  KVK_PRIOR = 0x21, KVK_NEXT = 0x22, KVK_END = 0x23, KVK_HOME = 0x24, KVK_LEFT = 0x25,
  KVK_UP = 0x26, KVK_RIGHT = 0x27, KVK_DOWN = 0x28, KVK_SNAPSHOT = 0x2C, KVK_INSERT = 0x2D,
  KVK_DELETE = 0x2E, KVK_LWIN = 0x5B, KVK_RWIN = 0x5C, KVK_APPS = 0x5D,
  KVK_NUMPAD0 = 0x60, KVK_NUMPAD1, KVK_NUMPAD2, KVK_NUMPAD3, KVK_NUMPAD4, KVK_NUMPAD5,
  KVK_NUMPAD6, KVK_NUMPAD7, KVK_NUMPAD8, KVK_NUMPAD9,
  KVK_MULTIPLY = 0x6A, KVK_ADD = 0x6B, KVK_SUBTRACT = 0x6D, KVK_DECIMAL = 0x6E, KVK_DIVIDE = 0x6F,
  KVK_F1 = 0x70, KVK_F2, KVK_F3, KVK_F4, KVK_F5, KVK_F6, KVK_F7, KVK_F8, KVK_F9, KVK_F10,
  KVK_F11, KVK_F12,
  KVK_NUMLOCK = 0x90, KVK_SCROLL = 0x91,
  KVK_OEM_1 = 0xBA, KVK_OEM_PLUS = 0xBB, KVK_OEM_COMMA = 0xBC, KVK_OEM_MINUS = 0xBD,
  KVK_OEM_PERIOD = 0xBE, KVK_OEM_2 = 0xBF, KVK_OEM_3 = 0xC0, KVK_OEM_4 = 0xDB, KVK_OEM_5 = 0xDC,
  KVK_OEM_6 = 0xDD, KVK_OEM_7 = 0xDE,
};

// Packs the lParam of a key message: repeat count, scan code (0..127),
// extended flag, Alt held, previous state, released.
constexpr intptr_t GRAPH_keylparam(uint32_t repeat, uint32_t scan, bool extended, bool alt = false,
                                   bool previous = false, bool up = false) {
  return static_cast<intptr_t>((repeat & 0xFFFFu) | ((scan & 0x7Fu) << 16) | (extended ? 1u << 24 : 0u) |
                               (alt ? 1u << 29 : 0u) | (previous ? 1u << 30 : 0u) | (up ? 1u << 31 : 0u));
}
// Packs the lParam of a mouse message (signed 16-bit x and y).
constexpr intptr_t GRAPH_mouselparam(int32_t x, int32_t y) {
  return static_cast<intptr_t>((static_cast<uint32_t>(x) & 0xFFFFu) | ((static_cast<uint32_t>(y) & 0xFFFFu) << 16));
}

// ---- Records ---------------------------------------------------------------

// The native window as the backend made it.  Its address is the window
// handle.  `native` is the backend's own object (an SDL_Window* for SDL).
struct GraphWindow {
  void* native = nullptr;
  int32_t serial = 0;
};

// The display record.  KILN graphics owns it and its display fields; the
// window module keeps the window fields.
struct GraphState {
  void* display = nullptr;       // display object, null while none is open
  int32_t displayopen = 0;       // display-open word
  int32_t width = 0;             // client width and height
  int32_t height = 0;
  GraphWindow* window = nullptr; // null while there is no window
  uint8_t fullscreen = 0;
  int32_t x = 0;                 // client position (screen coordinates)
  int32_t y = 0;
  int32_t active = 0;            // application active
};

// The main display record.
extern GraphState GraphMain;

// A message handler: returns non-zero when it handled the message, in which
// case *result (0 unless written) is the answer.
using GraphMsgHandler = int32_t (*)(GraphState* graph, GraphWindow* window, uint32_t message,
                                    uintptr_t wparam, intptr_t lparam, intptr_t* result);

constexpr int32_t GRAPH_MAXHANDLERS = 128;
constexpr int32_t GRAPH_KEYQUEUE = 32;

// Key-down table: one byte per scan code, 1 while the key is down.  The
// window thread writes it; the main and timer threads read it.
extern std::atomic<uint8_t> KeyDownTable[256];
// The same table under the name other modules use.
inline std::atomic<uint8_t>* KEY_downtable() { return KeyDownTable; }
// Key-press latch: one byte per scan code, set with the key-down entry and
// cleared only by KEY_takepress, so a reader that samples the keys at a
// fixed rate still sees a key pressed and released between two samples.
extern std::atomic<uint8_t> KeyPressTable[256];
// True when the key went down since the last call for it (clears the latch).
bool KEY_takepress(int32_t scan);
// Clears every entry (both tables).
void KEY_cleardowntable();
// Clears the press latches only (keys held stay down): what was pressed
// before is nobody's later.
void KEY_clearpresses();

// ---- Window ----------------------------------------------------------------

// Creates the window and its thread; returns the window handle, null on
// failure.  Main thread only.
GraphWindow* GRAPH_init(int32_t width, int32_t height, int32_t fullscreen);
// Closes the window and waits until it is gone.  Main thread only.
void GRAPH_shutdown();
// Number of GRAPH_init calls not yet matched by a GRAPH_shutdown (failed
// inits give theirs back).
int32_t GRAPH_classusecount();
GraphWindow* GRAPH_getwindowhandle();
// The SDL_Window* of the main window when the SDL backend made it, else null.
void* GRAPH_sdlwindow();
int32_t GRAPH_isactive();

int32_t GRAPH_setmsghandler(uint32_t message, GraphMsgHandler handler);
GraphMsgHandler GRAPH_getmsghandler(uint32_t message);
// Number of entries in the table.
int32_t GRAPH_handlercount();
void GRAPH_lock();
void GRAPH_unlock();

// Hands a message to the window thread (notify: ahead of posted messages).
// 1 when there is a window.
int32_t GRAPH_postmessage(uint32_t message, intptr_t lparam, uintptr_t wparam, int32_t notify);

// The window procedure: the table's handler or the default processing.
intptr_t GRAPH_windowproc(GraphWindow* window, uint32_t message, uintptr_t wparam, intptr_t lparam);
// The default processing of messages no handler took.  Replaceable (tests
// watch it); GRAPH_setdefaultproc returns the previous one (null restores
// the built-in one).
using GraphDefaultProc = intptr_t (*)(GraphWindow* window, uint32_t message, uintptr_t wparam,
                                      intptr_t lparam);
GraphDefaultProc GRAPH_setdefaultproc(GraphDefaultProc proc);
intptr_t GRAPH_defaultproc(GraphWindow* window, uint32_t message, uintptr_t wparam, intptr_t lparam);

// Main thread: pumps the backend's native events into the window thread's
// queue and runs the backend calls other threads asked for.  Any other
// thread: nothing.  Returns the number of messages handed over.
int32_t GRAPH_pump();
// Main thread: pumps until every message handed over so far has been
// dispatched (at most `milliseconds`); 1 when the queue ran dry.
int32_t GRAPH_sync(int32_t milliseconds = 2000);
// Runs a backend call on the main thread: at once when called there, else
// at the next pump.
void GRAPH_callonmain(void (*function)(void* argument), void* argument);

void GRAPH_setcursorpos(GraphState* graph, int32_t x, int32_t y);
void GRAPH_placewindow(int32_t x, int32_t y, int32_t width, int32_t height);
void GRAPH_centerwindow(int32_t width, int32_t height);
void GRAPH_fillscreen();

// Window-changed hook and its default (counts calls).
using GraphChangedHook = void (*)();
GraphChangedHook GRAPH_setwindowchanged(GraphChangedHook hook);
void GRAPH_windowchanged();

// ---- Key queue -------------------------------------------------------------

void GRAPH_putkey(uint32_t code, uint32_t scan, uint32_t extended);
uint32_t GRAPH_getkey();
uint32_t GRAPH_peekkey();
// The order of the window's input: each queued key and each queued mouse
// button change (MOUSE_nextbutton) takes the next number, so a reader of
// both takes them in the order they came.  GRAPH_peekkeyseq: the number of
// the key GRAPH_getkey returns next, GRAPH_NOINPUT when there is none.
constexpr uint64_t GRAPH_NOINPUT = UINT64_MAX;
uint64_t GRAPH_inputseq();
uint64_t GRAPH_peekkeyseq();
void GRAPH_setkeybuffer(int32_t length);
int32_t GRAPH_keybufferlength();
// The code of a key-down message's virtual key (0 when none applies).
uint32_t GRAPH_keycode(uint32_t message, uintptr_t vkey);
// Remap table of 128 window scan codes (null: none).  The table is copied.
void GRAPH_setscanremap(const uint8_t* table);
const uint8_t* GRAPH_getscanremap();

// Keyboard hook: filters Alt-Tab and friends before dispatch while active.
// The callback gets (modifier scan code, key) and returns non-zero to
// swallow the key.
using GraphKeyHook = int32_t (*)(int32_t modifier, int32_t key);
void GRAPH_sethook(int32_t alt, GraphKeyHook callback);
void GRAPH_unhook();
int32_t GRAPH_hookinstalled();
// The hook's decision for a key-down of vkey with the given modifiers:
// 1 swallow, 0 pass.  Used by the message loop.
int32_t GRAPH_hookfilter(uint32_t vkey, int32_t alt, int32_t ctrl);

// ---- Glue ------------------------------------------------------------------

int32_t SYS_setenv(const char* name, const char* value);
void cpu_emms();
void cpu_femms();
void GRAPH_setremap(const uint8_t* table);
int32_t GRAPH_refreshwindow();
int32_t GRAPH_findmode(int32_t width, int32_t height, int32_t depth, int32_t buffers, int32_t flag);
void GRAPH_applystateblock(const void* block);
void movevideowindow();

// ---- Process ---------------------------------------------------------------

// The window class name and title (set by SYS_singleinstance; else the first
// command-line argument, else "DLL").
void SYS_setclassname(const char* name);
const char* SYS_classname();
int32_t SYS_classnameset();
// Records the program's arguments (argv[0] names the class when unset).
void SYS_setargs(int32_t argc, char** argv);

// 0 when this is the only instance of `name` (null: the class name).  A
// second instance raises the first one's window and ends with code 0.
int32_t SYS_singleinstance(const char* name);
// The abort box and default error hook; ends the process with code 3.
int32_t SYS_abort(const char* format, ...) __attribute__((format(printf, 1, 2)));
void SYS_setaborthook();
// The abort callback (display code): may return a lock to leave after the box.
struct LockNode;
using SysAbortCallback = LockNode* (*)();
SysAbortCallback SYS_setabortcallback(SysAbortCallback callback);
[[noreturn]] void SYS_exit();
// The program's answer to the window's close (its close button, the window
// system's quit).  With a handler set, the window thread calls it and the
// program ends itself through its own shut-down; without one, the quit task
// ends the process (SYS_exit) from the next task pass.  Null removes it.  The
// handler must not block: it runs on the window thread.
void GRAPH_setclosehandler(void (*handler)());
// Has the window's backend post the close of the open window as the window
// system does when the player closes it (scripted runs).  0 when no window
// is open.
int32_t GRAPH_postclose();
int32_t SYS_atexit(void (*function)());
