// The main window: handler table, key queue, key-down table, the window
// thread's message loop and the main-thread pump.
#include "kiln/cmn/window.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "kiln/cmn/error.h"
#include "kiln/cmn/mem.h"
#include "kiln/cmn/thread.h"
#include "kiln/cmn/keyboard.h"
#include "kiln/cmn/mouse.h"
#include "kiln/cmn/window_backend.h"
#include "kiln/cmn/window_gfx.h"
#include "kiln/cmn/window_sys.h"

// Runs the main window on two threads. The thread that calls GRAPH_init owns the backend: its
// GRAPH_pump polls for messages and puts them in an inbox, and the window thread takes them out
// and dispatches them through a sorted handler table. Backend work that handlers ask for travels
// back as queued calls, run at the owner's next pump, so the owner must keep pumping while it
// waits. Key messages feed two scan-code tables and a ring of key codes. GRAPH_shutdown posts a
// close request, waits until the handle is null, joins the thread and runs the calls left over.
std::atomic<uint8_t> KeyDownTable[256];
// Set together with KeyDownTable at a key press but left alone by the release, so a key tapped
// between two looks at the tables is still seen by KEY_takepress.
std::atomic<uint8_t> KeyPressTable[256];

void KEY_cleardowntable() {
  for (std::atomic<uint8_t>& k : KeyDownTable) k.store(0);
  for (std::atomic<uint8_t>& k : KeyPressTable) k.store(0);
}

void KEY_clearpresses() {
  for (std::atomic<uint8_t>& k : KeyPressTable) k.store(0);
}

// Reads and clears the press in one exchange, so one press is reported to one caller. Scan codes
// outside 0-255 answer false.
bool KEY_takepress(int32_t scan) {
  if (scan < 0 || scan > 255) return false;
  return KeyPressTable[scan].exchange(0) != 0;
}

namespace {

// The window handle and the active flag are written by the window thread
// and read by others: plain fields of the display record, accessed
// atomically.
GraphWindow* win_load() { return std::atomic_ref<GraphWindow*>(GraphMain.window).load(std::memory_order_acquire); }
// The release store pairs with the acquire in win_load: a thread that sees the new handle also
// sees what was written to the window record before it.
void win_store(GraphWindow* w) { std::atomic_ref<GraphWindow*>(GraphMain.window).store(w, std::memory_order_release); }
int32_t active_load() { return std::atomic_ref<int32_t>(GraphMain.active).load(); }
void active_store(GraphState* g, int32_t v) { std::atomic_ref<int32_t>(g->active).store(v); }

// ---- Handler table (sorted by id, binary search) --------------------------
struct HandlerEntry {
  int32_t id;
  GraphMsgHandler handler;
};
// Recursive because handle holds it across a dispatch while GRAPH_windowproc, and handlers that
// change the table, take it again on the same thread.
std::recursive_mutex g_tablelock;
HandlerEntry g_table[GRAPH_MAXHANDLERS];
int32_t g_count = 0;

// Index of the first entry whose id is not below `id` (signed differences).
int32_t lower_bound_id(int32_t id) {
  int32_t lo = 0, hi = g_count;
  while (lo < hi) {
    int32_t mid = (lo + hi) / 2;
    // Subtracting as unsigned and reading the sign keeps the comparison free of signed overflow,
    // which would be undefined.
    if (static_cast<int32_t>(static_cast<uint32_t>(g_table[mid].id) - static_cast<uint32_t>(id)) < 0)
      lo = mid + 1;
    else
      hi = mid;
  }
  // With ids 2, 5, 9 an id of 7 gives 2, the place to insert it; an id above them all gives
  // g_count, so callers must check the index before reading the entry.
  return lo;
}

GraphMsgHandler find_handler(uint32_t message) {
  int32_t i = lower_bound_id(static_cast<int32_t>(message));
  return (i < g_count && g_table[i].id == static_cast<int32_t>(message)) ? g_table[i].handler : nullptr;
}

// ---- Key queue ---------------------------------------------------------------
struct KeyEntry {
  uint8_t extended;
  uint8_t scan;
  uint16_t code;
  uint64_t seq;  // its place in the window's input (GRAPH_inputseq)
};
std::atomic<uint64_t> g_inputseq{0};
std::recursive_mutex g_keylock;
KeyEntry g_keys[GRAPH_KEYQUEUE];
// Ring indices: read equal to write means empty, so the ring holds at most g_keylength - 1 keys.
int32_t g_keyread = 0, g_keywrite = 0, g_keylength = GRAPH_KEYQUEUE;

bool g_haveremap = false;
uint8_t g_remap[128];

// With a table installed the code is cut to 7 bits to stay inside the 128 entries; the mapped
// value may be as high as 255.
uint32_t remap_scan(uint32_t scan) { return g_haveremap ? g_remap[scan & 0x7F] : scan; }

// ---- Window thread and hand-over ----------------------------------------------
WindowBackend* g_backend = nullptr;
std::thread::id g_owner;            // the thread that pumps the backend
// Set after g_owner is written and read before it in on_owner, so the thread id is not looked at
// until it is valid.
std::atomic<bool> g_haveowner{false};

// The hand-over state outlives static destruction: the window thread may
// still wait on it while the process exits.
struct HandOver {
  ThreadRecord thread;
  bool running = false;
  std::mutex inlock;
  std::condition_variable incv;
  std::deque<WindowMessage> inbox;
  // Messages put in the inbox and messages fully handled since the window opened; GRAPH_sync waits
  // for the two to meet.
  uint64_t posted = 0, dispatched = 0;  // under inlock
  std::mutex calllock;
  std::vector<std::function<void()>> calls;
};
HandOver& H() {
  // Allocated once and not deleted, which is what keeps the locks and queues valid during exit.
  // The references below are short names for its members.
  static HandOver* h = new HandOver;
  return *h;
}
HandOver& g_h = H();
ThreadRecord& g_thread = g_h.thread;
std::mutex& g_inlock = g_h.inlock;
std::condition_variable& g_incv = g_h.incv;
std::deque<WindowMessage>& g_inbox = g_h.inbox;
uint64_t& g_posted = g_h.posted;
uint64_t& g_dispatched = g_h.dispatched;
std::mutex& g_calllock = g_h.calllock;
std::vector<std::function<void()>>& g_calls = g_h.calls;

// Raised by on_closerequest and taken by the window thread after the dispatch, so the window is
// torn down outside the handler and its table lock.
std::atomic<int32_t> g_closeflag{0};
std::atomic<int32_t> g_classuse{0};
std::atomic<bool> g_firstinit{true};
std::atomic<bool> g_minimized{false};
// The window's client size as the window system last reported it (0: as
// the picture).  The picture is stretched over the whole client area, so
// pointer positions are scaled from it to the picture's size.
std::atomic<int32_t> g_clientw{0}, g_clienth{0};
std::atomic<bool> g_cursorshown{true};
std::atomic<int32_t> g_movex{0}, g_movey{0};
int32_t g_screenw = 640, g_screenh = 480;
// True while a screen saver that was on has been turned off for a full-screen window, so
// GRAPH_shutdown knows to turn it on again.
bool g_savedsaver = false;
GraphWindow g_windowrecord;
int32_t g_serial = 0;

// Keyboard hook.
std::atomic<bool> g_hookwanted{false};
std::atomic<bool> g_hookinstalled{false};
std::atomic<int32_t> g_hookalt{0};
std::atomic<GraphKeyHook> g_hookcallback{nullptr};

std::atomic<GraphChangedHook> g_changed{&GRAPH_windowchanged};
std::atomic<GraphDefaultProc> g_defaultproc{nullptr};

bool on_owner() { return g_haveowner.load() && std::this_thread::get_id() == g_owner; }

// Runs fn at once on the owner thread; from another thread, or before an owner is known, it is
// queued for run_calls. Callers can't count on it having happened on return, and what fn captures
// must stay valid until then.
void call_on_main(std::function<void()> fn) {
  if (on_owner()) {
    fn();
    return;
  }
  std::lock_guard<std::mutex> hold(g_calllock);
  g_calls.push_back(std::move(fn));
}

void run_calls() {
  std::vector<std::function<void()>> calls;
  {
    std::lock_guard<std::mutex> hold(g_calllock);
    // Swapping the list out lets the calls run without the lock, so a call may queue another
    // without deadlock; that one waits for the next run.
    calls.swap(g_calls);
  }
  for (auto& c : calls) c();
}

// Front placement puts a message ahead of those already waiting; it still counts as posted, so
// GRAPH_sync waits for it too.
void push_message(const WindowMessage& m, bool front) {
  {
    std::lock_guard<std::mutex> hold(g_inlock);
    if (front)
      g_inbox.push_front(m);
    else
      g_inbox.push_back(m);
    ++g_posted;
  }
  g_incv.notify_all();
}

void show_cursor(bool show) {
  // Records the wanted state at once, before the backend follows, so the window thread's
  // full-screen check doesn't queue the same hide after each message.
  g_cursorshown.store(show);
  call_on_main([show] {
    if (g_backend) g_backend->show_cursor(show);
  });
}

void raise_window() {
  call_on_main([] {
    if (g_backend) g_backend->raise();
  });
}

void install_hook(bool on) {
  g_hookinstalled.store(on);
  call_on_main([on] {
    if (g_backend) g_backend->grab_keyboard(on);
  });
}

// Handlers ignore messages for a window that is no longer the current one, as after a close.
bool mine(GraphState* g, GraphWindow* w) {
  return g && w && std::atomic_ref<GraphWindow*>(g->window).load(std::memory_order_acquire) == w;
}

// ---- Handlers ---------------------------------------------------------------
int32_t on_activateapp(GraphState* g, GraphWindow* w, uint32_t, uintptr_t wp, intptr_t, intptr_t*) {
  if (mine(g, w)) active_store(g, static_cast<int32_t>(wp));
  return 0;
}

int32_t on_activate(GraphState* g, GraphWindow* w, uint32_t m, uintptr_t wp, intptr_t lp, intptr_t* r) {
  if (!mine(g, w)) return 0;
  // The low word of wp is the activation state and the high word is nonzero for a minimised
  // window, so activating a minimised window takes the other branch.
  if ((wp & 0xFFFF) != 0 && ((wp >> 16) & 0xFFFF) == 0) {
    *r = GRAPH_windowproc_default(w, m, wp, lp);
    if (g_hookwanted.load() && !g_hookinstalled.load()) install_hook(true);
  } else {
    if (g_hookwanted.load()) install_hook(false);
    show_cursor(true);
    // Releases of keys held now may go to another window, so the tables are emptied or those keys
    // would stay down.
    KEY_cleardowntable();
    *r = GRAPH_windowproc_default(w, m, wp, lp);
  }
  return 1;
}

int32_t on_sizemove(GraphState* g, GraphWindow* w, uint32_t m, uintptr_t wp, intptr_t lp, intptr_t*) {
  if (!mine(g, w)) return 0;
  if (m == KWM_SIZE) g_minimized.store(wp == KSIZE_MINIMIZED);
  // A minimised or zero size is skipped, which keeps the last usable size for scaling pointer
  // positions.
  if (m == KWM_SIZE && wp != KSIZE_MINIMIZED && lp != 0) {
    g_clientw.store(static_cast<int16_t>(lp & 0xFFFF));
    g_clienth.store(static_cast<int16_t>((lp >> 16) & 0xFFFF));
  }
  if (g->fullscreen) return 0;
  if (m == KWM_MOVE) {
    // The cast to int16_t restores the sign: a window left of the screen's edge may send 0xFFFF,
    // which is -1 and not 65535.
    g_movex.store(static_cast<int16_t>(lp & 0xFFFF));
    g_movey.store(static_cast<int16_t>((lp >> 16) & 0xFFFF));
  }
  // A size message stores the last known position again, since it brings none of its own.
  std::atomic_ref<int32_t>(g->x).store(g_movex.load());
  std::atomic_ref<int32_t>(g->y).store(g_movey.load());
  if (GraphChangedHook h = g_changed.load()) h();
  return 0;
}

int32_t on_close(GraphState* g, GraphWindow* w, uint32_t, uintptr_t, intptr_t, intptr_t*) {
  if (!mine(g, w)) return 0;
  // A close becomes a quit message at the back of the inbox, so input already waiting is handled
  // first. The window itself stays open until a KWM_CLOSEREQUEST.
  push_message(WindowMessage{KWM_QUIT, 0, 0, 0}, false);
  return 1;
}

int32_t on_destroy(GraphState*, GraphWindow*, uint32_t, uintptr_t, intptr_t, intptr_t*) { return 0; }

int32_t on_paint(GraphState* g, GraphWindow* w, uint32_t, uintptr_t, intptr_t, intptr_t* r) {
  if (!mine(g, w)) return 0;
  // The result of 1 stops the default procedure from running. Full screen raises the window;
  // windowed mode calls the change hook instead.
  if (g->fullscreen) raise_window();
  {
    // Validating the window: nothing to do here but hold the painter's lock.
    std::lock_guard<std::recursive_mutex> hold(GRAPH_painterlock());
  }
  if (!g->fullscreen)
    if (GraphChangedHook h = g_changed.load()) h();
  *r = 1;
  return 1;
}

int32_t on_erase(GraphState* g, GraphWindow* w, uint32_t, uintptr_t, intptr_t, intptr_t* r) {
  if (!mine(g, w) || !g->fullscreen) return 0;
  *r = 1;
  return 1;
}

int32_t on_settingchange(GraphState* g, GraphWindow* w, uint32_t, uintptr_t, intptr_t, intptr_t*) {
  if (!mine(g, w) || !g->fullscreen) return 0;
  // Turns the screen saver off again if a settings change has switched it on behind a full-screen
  // window.
  call_on_main([] {
    if (g_backend && g_backend->screensaver()) g_backend->set_screensaver(false);
  });
  return 0;
}

int32_t on_syscommand(GraphState* g, GraphWindow* w, uint32_t, uintptr_t wp, intptr_t, intptr_t*) {
  if (!mine(g, w)) return 0;
  // The low four bits of a system command are used by the window system and must be masked off
  // before comparing.
  uint32_t cmd = static_cast<uint32_t>(wp) & 0xFFF0u;
  if (cmd == KSC_MINIMIZE || cmd == KSC_MAXIMIZE || cmd == KSC_CLOSE || cmd == KSC_RESTORE) return 0;
  // In full screen other commands are swallowed with result 0; in a window they go on to the
  // default procedure.
  return g->fullscreen ? 1 : 0;
}

int32_t on_closerequest(GraphState* g, GraphWindow* w, uint32_t, uintptr_t, intptr_t, intptr_t*) {
  if (!mine(g, w)) return 0;
  // The request to destroy the window, as GRAPH_shutdown posts it; unlike on_close it doesn't ask
  // the program to quit.
  g_closeflag.store(1);
  return 1;
}

int32_t on_char(GraphState* g, GraphWindow* w, uint32_t, uintptr_t wp, intptr_t lp, intptr_t*) {
  if (!mine(g, w)) return 0;
  // The low 16 bits of lp are a repeat count. More repeats than the ring is long would just
  // overwrite each other, so the count is cut to that.
  int32_t repeat = std::min<int32_t>(static_cast<int32_t>(lp & 0xFFFF), GRAPH_keybufferlength());
  uint32_t scan = (static_cast<uint32_t>(lp) >> 16) & 0x7F;
  uint32_t ext = (static_cast<uint32_t>(lp) >> 24) & 1;
  for (int32_t i = 0; i < repeat; ++i) GRAPH_putkey(static_cast<uint32_t>(wp) & 0xFFFF, scan, ext);
  return 1;
}

int32_t on_keydown(GraphState* g, GraphWindow* w, uint32_t m, uintptr_t wp, intptr_t lp, intptr_t*) {
  if (!mine(g, w)) return 0;
  int32_t repeat = std::min<int32_t>(static_cast<int32_t>(lp & 0xFFFF), GRAPH_keybufferlength());
  uint32_t raw = (static_cast<uint32_t>(lp) >> 16) & 0x7F;
  uint32_t scan = remap_scan(raw);
  // The tables are updated before the code is looked up, so keys without a code, such as letters,
  // are still seen as down.
  KeyDownTable[scan & 0xFF].store(1);
  KeyPressTable[scan & 0xFF].store(1);
  uint32_t code = GRAPH_keycode(m, wp);
  // Returning 0 passes the key to the default procedure; handle then queues its character, if it
  // has one, and on_char stores the key.
  if (code == 0) return 0;
  uint32_t ext = (static_cast<uint32_t>(lp) >> 24) & 1;
  for (int32_t i = 0; i < repeat; ++i) GRAPH_putkey(code, scan, ext);
  return 1;
}

int32_t on_keyup(GraphState* g, GraphWindow* w, uint32_t, uintptr_t, intptr_t lp, intptr_t*) {
  if (!mine(g, w)) return 0;
  uint32_t scan = remap_scan((static_cast<uint32_t>(lp) >> 16) & 0x7F) & 0xFF;
  KeyDownTable[scan].store(0);
  // 42 and 54 are the left and right Shift. Releasing either clears both, so neither can stay down
  // if one release is not reported.
  if (scan == 42 || scan == 54) {
    KeyDownTable[42].store(0);
    KeyDownTable[54].store(0);
  }
  return 0;
}

// Packs the buttons as left 1, right 2, middle 4: left and middle held together give 5.
int32_t mouse_buttons(uintptr_t wp) {
  return ((wp & KMK_LBUTTON) ? 1 : 0) | ((wp & KMK_RBUTTON) ? 2 : 0) | ((wp & KMK_MBUTTON) ? 4 : 0);
}

// A client-area position to the picture's: the same point of the stretched
// picture.  Without a reported size (or with a degenerate one) unchanged.
int32_t to_picture(int32_t v, int32_t client, int32_t picture) {
  if (client <= 0 || picture <= 0 || client == picture) return v;
  // A point at 300 in a client area 1280 wide is at 300 * 640 / 1280 = 150 in a picture 640 wide.
  // The product is taken in 64 bits so it can't overflow.
  return static_cast<int32_t>(static_cast<int64_t>(v) * picture / client);
}

// Hands the pointer's position and buttons to the mouse code in picture pixels; notify is 1 for a
// button press and 0 for releases and plain moves.
void pointer_message(GraphState* g, uintptr_t wp, intptr_t lp, int32_t notify) {
  const int32_t x = static_cast<int16_t>(lp & 0xFFFF), y = static_cast<int16_t>((lp >> 16) & 0xFFFF);
  MOUSE_windowmove(to_picture(x, g_clientw.load(), std::atomic_ref<int32_t>(g->width).load()),
                   to_picture(y, g_clienth.load(), std::atomic_ref<int32_t>(g->height).load()), mouse_buttons(wp),
                   notify);
}

int32_t on_mousedown(GraphState* g, GraphWindow* w, uint32_t, uintptr_t wp, intptr_t lp, intptr_t*) {
  if (!mine(g, w)) return 0;
  pointer_message(g, wp, lp, 1);
  return 0;
}

int32_t on_mouseup(GraphState* g, GraphWindow* w, uint32_t, uintptr_t wp, intptr_t lp, intptr_t*) {
  if (!mine(g, w)) return 0;
  pointer_message(g, wp, lp, 0);
  return 0;
}

int32_t on_power(GraphState* g, GraphWindow* w, uint32_t, uintptr_t, intptr_t, intptr_t* r) {
  if (!mine(g, w)) return 0;
  *r = KBROADCAST_QUERY_DENY;
  return 1;
}

struct Install {
  uint32_t id;
  GraphMsgHandler handler;
};
// Put in the table at the first GRAPH_init. Later inits leave the table alone, so handlers the
// program replaced stay replaced.
const Install kHandlers[] = {
    {KWM_ACTIVATEAPP, on_activateapp}, {KWM_ACTIVATE, on_activate},
    {KWM_SIZE, on_sizemove},           {KWM_MOVE, on_sizemove},
    {KWM_CLOSE, on_close},             {KWM_DESTROY, on_destroy},
    {KWM_PAINT, on_paint},             {KWM_ERASEBKGND, on_erase},
    {KWM_SETTINGCHANGE, on_settingchange}, {KWM_SYSCOMMAND, on_syscommand},
    {KWM_CLOSEREQUEST, on_closerequest}, {KWM_CHAR, on_char},
    {KWM_KEYDOWN, on_keydown},         {KWM_SYSKEYDOWN, on_keydown},
    {KWM_KEYUP, on_keyup},             {KWM_SYSKEYUP, on_keyup},
    {KWM_LBUTTONDOWN, on_mousedown},   {KWM_MBUTTONDOWN, on_mousedown},
    {KWM_RBUTTONDOWN, on_mousedown},   {KWM_LBUTTONDBLCLK, on_mousedown},
    {KWM_MBUTTONDBLCLK, on_mousedown}, {KWM_RBUTTONDBLCLK, on_mousedown},
    {KWM_LBUTTONUP, on_mouseup},       {KWM_MBUTTONUP, on_mouseup},
    {KWM_RBUTTONUP, on_mouseup},       {KWM_MOUSEMOVE, on_mouseup},
    {KWM_POWERBROADCAST, on_power},
};

bool is_keydown(uint32_t m) { return m == KWM_KEYDOWN || m == KWM_SYSKEYDOWN; }

// One message of the loop, under the message-table lock.
void handle(GraphWindow* w, const WindowMessage& m) {
  std::lock_guard<std::recursive_mutex> hold(g_tablelock);
  if (is_keydown(m.message) && active_load() && g_hookinstalled.load()) {
    // Bit 29 of lparam says Alt was down with the key. Ctrl is read from the key table: 29 is the
    // left key, 157 the right.
    bool alt = (static_cast<uint32_t>(m.lparam) >> 29) & 1;
    bool ctrl = KeyDownTable[29] || KeyDownTable[157];
    // A filtered key is dropped whole: it reaches neither the key tables nor the key queue.
    if (GRAPH_hookfilter(static_cast<uint32_t>(m.wparam), alt, ctrl)) return;
  }
  // Keys without a code are translated: their character follows them.
  bool translate = is_keydown(m.message) && m.character != 0 && GRAPH_keycode(m.message, m.wparam) == 0;
  GRAPH_windowproc(w, m.message, m.wparam, m.lparam);
  // Goes to the front so the character is handled directly after its key and before keys typed
  // later.
  if (translate) push_message(WindowMessage{KWM_CHAR, m.character, m.lparam, 0}, true);
}

// Runs once as a task, away from the window thread, and takes itself off the list before the
// program exits.
int32_t quit_task(int32_t, int32_t) {
  WINDOW_deselect();
  GRAPH_removetask(&quit_task);
  SYS_exit();
}

// The program's own answer to the window's close; null: the quit task.
std::atomic<void (*)()> g_closehandler{nullptr};

void window_thread(void* argument) {
  auto* w = static_cast<GraphWindow*>(argument);
  for (;;) {
    WindowMessage m;
    {
      std::unique_lock<std::mutex> lk(g_inlock);
      // The predicate guards against wakeups without a message; GRAPH_sync waits on the same
      // condition variable.
      g_incv.wait(lk, [] { return !g_inbox.empty(); });
      m = g_inbox.front();
      g_inbox.pop_front();
    }
    if (m.message == KWM_QUIT) {
      // Exiting here, with the program's other threads running, would run the
      // static destructors under their feet (a pool lock one of them holds is
      // waited on for ever): a program that ends itself is told instead.
      if (void (*handler)() = g_closehandler.load())
        handler();
      else
        GRAPH_addtask(&quit_task, 1, 10);
    }
    else
      handle(w, m);
    bool closing = g_closeflag.exchange(0) != 0;
    if (closing) {
      // The display must be released while the window still exists, as the close is queued just
      // below.
      if (GraphMain.display && GraphMain.displayopen) GRAPH_releasedisplay(&GraphMain);
      void* native = w->native;
      // The native handle is copied because the window record is reused by a later GRAPH_init.
      // Queuing the close before the handle goes null ensures that GRAPH_shutdown, which waits for
      // null, finds it in its last run_calls.
      call_on_main([native] {
        if (g_backend) g_backend->close(native);
      });
      win_store(nullptr);
    }
    // After each message a full-screen window is kept in order: the cursor is hidden again while
    // it is active, unless the driver lock flag is set, and the window is raised when inactive but
    // not minimised.
    if (GraphMain.fullscreen && win_load() == w) {
      if (GRAPH_isactive()) {
        if (g_cursorshown.load() && !DriverLockFlag.load()) show_cursor(false);
      } else if (!g_minimized.load()) {
        raise_window();
      }
    }
    {
      std::lock_guard<std::mutex> hold(g_inlock);
      // Counted after the handler and the work above are finished, so GRAPH_sync can't return
      // while a message is still being handled.
      ++g_dispatched;
    }
    g_incv.notify_all();
    // The handle went null above, so the thread ends; messages still in the inbox are left
    // undispatched.
    if (win_load() != w) break;
  }
}

int32_t pump_task(int32_t, int32_t) {
  GRAPH_pump();
  return 0;
}

// Tasks and the pump run on between checks, since the window thread may depend on calls that wait
// for this thread.
void wait_pumping(const std::function<bool()>& done) {
  while (!done()) {
    GRAPH_runtasks();
    GRAPH_pump();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

}  // namespace

intptr_t GRAPH_windowproc_default(GraphWindow* w, uint32_t m, uintptr_t wp, intptr_t lp) {
  GraphDefaultProc p = g_defaultproc.load();
  return p ? p(w, m, wp, lp) : GRAPH_defaultproc(w, m, wp, lp);
}

// ---- Table -----------------------------------------------------------------------
int32_t GRAPH_setmsghandler(uint32_t message, GraphMsgHandler handler) {
  std::lock_guard<std::recursive_mutex> hold(g_tablelock);
  int32_t id = static_cast<int32_t>(message);
  int32_t i = lower_bound_id(id);
  bool present = i < g_count && g_table[i].id == id;
  if (present) {
    if (handler) {
      g_table[i].handler = handler;
    } else {
      std::memmove(&g_table[i], &g_table[i + 1], sizeof(HandlerEntry) * (g_count - i - 1));
      --g_count;
    }
    return 1;
  }
  if (!handler || g_count >= GRAPH_MAXHANDLERS) return 0;
  // Shifts the tail up by one to keep the ids sorted: inserting 7 into 2, 5, 9 moves one entry.
  std::memmove(&g_table[i + 1], &g_table[i], sizeof(HandlerEntry) * (g_count - i));
  g_table[i] = HandlerEntry{id, handler};
  ++g_count;
  return 1;
}

GraphMsgHandler GRAPH_getmsghandler(uint32_t message) {
  std::lock_guard<std::recursive_mutex> hold(g_tablelock);
  return find_handler(message);
}

int32_t GRAPH_handlercount() {
  std::lock_guard<std::recursive_mutex> hold(g_tablelock);
  return g_count;
}

// While this is held the window thread can't dispatch, so its holder must not wait for it with
// GRAPH_sync or GRAPH_shutdown. Each lock needs an unlock on the same thread.
void GRAPH_lock() { g_tablelock.lock(); }
void GRAPH_unlock() { g_tablelock.unlock(); }

intptr_t GRAPH_windowproc(GraphWindow* w, uint32_t m, uintptr_t wp, intptr_t lp) {
  // The loop holds the table lock during dispatch; a direct caller takes it.
  std::lock_guard<std::recursive_mutex> hold(g_tablelock);
  if (GraphMsgHandler h = find_handler(m)) {
    intptr_t result = 0;
    // A handler that returns 0 may have done its work and still want the default procedure to run;
    // its result is then ignored.
    if (h(&GraphMain, w, m, wp, lp, &result)) return result;
  }
  return GRAPH_windowproc_default(w, m, wp, lp);
}

// Returns the previous procedure, null if none was set; passing null brings back
// GRAPH_defaultproc.
GraphDefaultProc GRAPH_setdefaultproc(GraphDefaultProc proc) { return g_defaultproc.exchange(proc); }

// Acts on system commands for the current window and answers 0 to everything else. Backend work is
// queued because this normally runs on the window thread.
intptr_t GRAPH_defaultproc(GraphWindow* w, uint32_t m, uintptr_t wp, intptr_t) {
  if (m != KWM_SYSCOMMAND || !w || win_load() != w) return 0;
  switch (static_cast<uint32_t>(wp) & 0xFFF0u) {
    case KSC_CLOSE:
      GRAPH_postmessage(KWM_CLOSE, 0, 0, 0);
      break;
    case KSC_MINIMIZE:
      call_on_main([] { if (g_backend) g_backend->minimize(); });
      break;
    case KSC_MAXIMIZE:
      call_on_main([] { if (g_backend) g_backend->maximize(); });
      break;
    case KSC_RESTORE:
      call_on_main([] { if (g_backend) g_backend->restore(); });
      break;
    default:
      break;
  }
  return 0;
}

// ---- Key queue ----------------------------------------------------------------------
void GRAPH_putkey(uint32_t code, uint32_t scan, uint32_t extended) {
  std::lock_guard<std::recursive_mutex> hold(g_keylock);
  g_keys[g_keywrite] = KeyEntry{static_cast<uint8_t>(extended ? 1 : 0), static_cast<uint8_t>(scan & 0x7F),
                                static_cast<uint16_t>(code), GRAPH_inputseq()};
  g_keywrite = (g_keywrite + 1) % g_keylength;
  // When the ring is full the oldest key is dropped: with length 4 it keeps 3 keys, and a fourth
  // put moves the read index on.
  if (g_keywrite == g_keyread) g_keyread = (g_keyread + 1) % g_keylength;
}

static uint32_t next_key(bool consume, uint64_t* seq = nullptr) {
  std::lock_guard<std::recursive_mutex> hold(g_keylock);
  // Finds the first key that yields a code. Keys stored with code 0 are translated from their scan
  // code, and those that still give 0 are dropped, even by a peek, so they can't block the keys
  // behind them.
  while (g_keyread != g_keywrite) {
    const KeyEntry& e = g_keys[g_keyread];
    uint32_t code = e.code ? e.code : KEY_translate(e.scan, e.extended);
    if (code != 0) {
      // Scan code in bits 16-23, key code below: F1 with scan 0x3B and code 0x3B00 gives 0x3B3B00.
      // As a code is never 0 here, a result of 0 means an empty queue.
      uint32_t result = (static_cast<uint32_t>(e.scan) << 16) | (code & 0xFFFF);
      if (seq) *seq = e.seq;
      if (consume) g_keyread = (g_keyread + 1) % g_keylength;
      return result;
    }
    g_keyread = (g_keyread + 1) % g_keylength;
  }
  return 0;
}

uint32_t GRAPH_getkey() { return next_key(true); }
uint32_t GRAPH_peekkey() { return next_key(false); }

// Each call uses up a number and returns it, so two events don't share one.
uint64_t GRAPH_inputseq() { return g_inputseq.fetch_add(1); }

// The place in the input of the key that GRAPH_getkey would return next, or GRAPH_NOINPUT when
// there is none.
uint64_t GRAPH_peekkeyseq() {
  uint64_t seq = GRAPH_NOINPUT;
  next_key(false, &seq);
  return seq;
}

void GRAPH_setkeybuffer(int32_t length) {
  std::lock_guard<std::recursive_mutex> hold(g_keylock);
  g_keylength = std::clamp(length, 1, GRAPH_KEYQUEUE);
  // Empties the queue, since the old indices may lie outside a shorter ring.
  g_keyread = g_keywrite = 0;
}

int32_t GRAPH_keybufferlength() {
  std::lock_guard<std::recursive_mutex> hold(g_keylock);
  return g_keylength;
}

// Codes for keys without a character: a scan code in the high byte and 0 in the low one.
// Number-pad keys share the codes of the cursor keys on them, and 0 means the key is left to its
// character.
uint32_t GRAPH_keycode(uint32_t message, uintptr_t vkey) {
  if (!is_keydown(message)) return 0;
  switch (vkey) {
    case KVK_PRIOR: case KVK_NUMPAD9: return 0x4900;
    case KVK_NEXT: case KVK_NUMPAD3: return 0x5100;
    case KVK_END: case KVK_NUMPAD1: return 0x4F00;
    case KVK_HOME: case KVK_NUMPAD7: return 0x4700;
    case KVK_LEFT: case KVK_NUMPAD4: return 0x4B00;
    case KVK_UP: case KVK_NUMPAD8: return 0x4800;
    case KVK_RIGHT: case KVK_NUMPAD6: return 0x4D00;
    case KVK_DOWN: case KVK_NUMPAD2: return 0x5000;
    case KVK_INSERT: case KVK_NUMPAD0: return 0x5200;
    case KVK_DELETE: return 0x5300;
    case KVK_NUMPAD5: return 0x4C00;
    case KVK_F11: return 0x8700;
    case KVK_F12: return 0x8800;
    default:
      // F1 to F10 are consecutive: F3 gives 0x3B00 + 2 * 0x100 = 0x3D00. F11 and F12 don't follow
      // on and have their own cases.
      if (vkey >= KVK_F1 && vkey <= KVK_F10) return 0x3B00 + static_cast<uint32_t>(vkey - KVK_F1) * 0x100;
      return 0;
  }
}

// Copies 128 bytes, so the caller's table must be that long and may go afterwards. Null turns
// remapping off. While a table is set, GRAPH_init and GRAPH_shutdown leave the lock keys alone.
void GRAPH_setscanremap(const uint8_t* table) {
  std::lock_guard<std::recursive_mutex> hold(g_keylock);
  g_haveremap = table != nullptr;
  if (table) std::memcpy(g_remap, table, sizeof g_remap);
}

const uint8_t* GRAPH_getscanremap() { return g_haveremap ? g_remap : nullptr; }

// ---- Keyboard hook -----------------------------------------------------------------------
void GRAPH_sethook(int32_t alt, GraphKeyHook callback) {
  g_hookalt.store(alt);
  g_hookcallback.store(callback);
  g_hookwanted.store(true);
  // Without a window the wish is just recorded, and on_activate installs the hook when a window
  // becomes active.
  if (win_load() && !g_hookinstalled.load()) install_hook(true);
}

void GRAPH_unhook() {
  if (GraphMain.fullscreen && g_hookinstalled.load()) install_hook(false);
  g_hookwanted.store(false);
}

int32_t GRAPH_hookinstalled() { return g_hookinstalled.load() ? 1 : 0; }

// Decides whether a system key is kept from the window, 1 meaning it is. Alt combinations count
// when GRAPH_sethook asked for them; the callback gets the scan codes of modifier and key, so
// Alt+Tab is 56 and 15.
int32_t GRAPH_hookfilter(uint32_t vkey, int32_t alt, int32_t ctrl) {
  int32_t mod = -1, key = 0;
  if (alt && g_hookalt.load()) {
    if (vkey == KVK_TAB) mod = 56, key = 15;
    else if (vkey == KVK_ESCAPE) mod = 56, key = 1;
    else if (vkey == KVK_SPACE && ctrl) mod = 56, key = 57;
  } else if (ctrl) {
    if (vkey == KVK_ESCAPE) mod = 29, key = 1;
  } else if (vkey == KVK_SNAPSHOT || vkey == KVK_LWIN || vkey == KVK_RWIN || vkey == KVK_APPS) {
    // These keys come without a modifier, so mod is 0 and key holds the virtual key instead of a
    // scan code.
    mod = 0, key = static_cast<int32_t>(vkey);
  }
  if (mod < 0) return 0;
  GraphKeyHook cb = g_hookcallback.load();
  // Without a callback a matched key is swallowed; with one, its answer decides.
  return (!cb || cb(mod, key)) ? 1 : 0;
}

// ---- Window ------------------------------------------------------------------------------
WindowBackend* GRAPH_setbackend(WindowBackend* backend) {
  WindowBackend* old = g_backend;
  // The backend can't be changed under an open window; the call then has no effect beyond
  // returning the present one.
  if (!win_load()) g_backend = backend;
  return old;
}

WindowBackend* GRAPH_backend() { return g_backend; }

GraphWindow* GRAPH_getwindowhandle() { return win_load(); }

void GRAPH_setclosehandler(void (*handler)()) { g_closehandler.store(handler); }

// Asks the backend to close the window, queued for the owner thread. Returns 1 once the request is
// made, not when the window is gone.
int32_t GRAPH_postclose() {
  GraphWindow* w = win_load();
  if (!w || !g_backend) return 0;
  void* native = w->native;
  call_on_main([native] {
    if (g_backend) g_backend->post_close(native);
  });
  return 1;
}

void* GRAPH_sdlwindow() {
  GraphWindow* w = win_load();
  // The native handle is an SDL window just for the backend of that name, so others answer null.
  return (w && g_backend && std::strcmp(g_backend->name(), "sdl") == 0) ? w->native : nullptr;
}

int32_t GRAPH_isactive() { return (win_load() && active_load()) ? 1 : 0; }

// A failed GRAPH_init gives back the class use it took and leaves the
// record inactive, so that a later init starts as the first did.
static void init_failed() {
  if (g_classuse.load() > 0) g_classuse.fetch_sub(1);
  std::atomic_ref<int32_t>(GraphMain.active).store(0);
}

int32_t GRAPH_classusecount() { return g_classuse.load(); }

GraphWindow* GRAPH_init(int32_t width, int32_t height, int32_t fullscreen) {
  // An open window is returned as it is: the size and mode asked for are ignored and no class use
  // is counted.
  if (GraphWindow* w = win_load()) return w;
  if (g_classuse.fetch_add(1) == 0) SYS_classname();  // settles the class name
  if (g_firstinit.exchange(false)) {
    GRAPH_setkeybuffer(GRAPH_KEYQUEUE);
    for (const Install& h : kHandlers) GRAPH_setmsghandler(h.id, h.handler);
  }
  if (!g_backend) g_backend = GRAPH_defaultbackend();
  if (!g_backend) {
    KILN_ERROR("GRAPH_init - no window system\n");
    init_failed();
    return nullptr;
  }
  // The calling thread becomes the owner: from here on GRAPH_pump works on this thread alone.
  g_owner = std::this_thread::get_id();
  g_haveowner.store(true);
  // Runs calls queued before there was an owner.
  run_calls();

  GraphMain.active = 1;
  GraphMain.width = width;
  GraphMain.height = height;
  // Until a size message arrives the client area counts as equal to the picture, so pointer
  // positions pass unscaled.
  g_clientw.store(width);
  g_clienth.store(height);
  GraphMain.fullscreen = fullscreen ? 1 : 0;

  WindowCreate create;
  create.title = SYS_classname();
  create.width = width;
  create.height = height;
  create.fullscreen = fullscreen != 0;
  int32_t x = 0, y = 0;
  void* native = g_backend->open(create, &x, &y);
  if (!native) {
    KILN_ERROR("GRAPH_init - the window could not be created\n");
    init_failed();
    return nullptr;
  }
  // Needed before GRAPH_centerwindow below, which computes from the screen size.
  g_backend->screen_size(&g_screenw, &g_screenh);
  GRAPH_installdialog(g_backend);
  g_backend->show_cursor(!fullscreen);
  g_cursorshown.store(!fullscreen);
  KEY_clearcaps();
  if (!g_haveremap) {
    KEY_setlock(0, 0);
    KEY_setlock(1, 0);
    KEY_setlock(2, 0);
  }
  g_windowrecord.native = native;
  // The record is the same object for each window, so the serial is what tells one opening from
  // the next.
  g_windowrecord.serial = ++g_serial;
  {
    std::lock_guard<std::mutex> hold(g_inlock);
    // Messages and counts left from an earlier window must go before the new thread starts, or it
    // would dispatch them and GRAPH_sync would compare stale counts.
    g_inbox.clear();
    g_posted = g_dispatched = 0;
  }
  g_closeflag.store(0);
  g_minimized.store(false);
  // Must come before the thread is created: its loop ends after a message if the handle isn't its
  // own window.
  win_store(&g_windowrecord);
  GraphMain.x = fullscreen ? 0 : x;
  GraphMain.y = fullscreen ? 0 : y;
  g_movex.store(GraphMain.x);
  g_movey.store(GraphMain.y);
  GraphMain.active = 1;

  g_thread = ThreadRecord{};
  if (!THREAD_createarg(&window_thread, &g_windowrecord, 0, 1, 0, &g_thread)) {
    KILN_ERROR("GRAPH_init - the window thread could not be created\n");
    g_backend->close(native);
    win_store(nullptr);
    init_failed();
    return nullptr;
  }
  // Tells GRAPH_shutdown there is a thread to join, even if the window has closed by then.
  H().running = true;

  if (fullscreen) {
    g_savedsaver = g_backend->screensaver();
    if (g_savedsaver) g_backend->set_screensaver(false);
    g_backend->raise();
  } else {
    g_backend->raise();
    GRAPH_centerwindow(width, height);
    g_savedsaver = false;
  }
  // From now on the regular task run also pumps the window.
  GRAPH_addtask(&pump_task, 1, 0);
  return win_load();
}

void GRAPH_shutdown() {
  if (win_load()) {
    if (!g_haveremap) {
      KEY_setlock(0, 0);
      KEY_setlock(1, 0);
      KEY_setlock(2, 0);
    }
    if (g_savedsaver && g_backend) g_backend->set_screensaver(true);
    g_savedsaver = false;
    GRAPH_postmessage(KWM_CLOSEREQUEST, 0, 0, 0);
    // The window thread clears the handle once it has handled the request. The pump must keep
    // running meanwhile, as that thread may have queued calls.
    wait_pumping([] { return win_load() == nullptr; });
  }
  if (H().running) {
    // Joined even when the window was already gone, so no window thread is left over for a later
    // GRAPH_init to collide with.
    THREAD_waitend(&g_thread, 0);
    THREAD_forget(&g_thread);
    H().running = false;
  }
  GRAPH_removetask(&pump_task);
  // Runs the close of the native window which the thread queued before it ended.
  run_calls();
  {
    std::lock_guard<std::mutex> hold(g_inlock);
    g_inbox.clear();
  }
  if (g_classuse.load() > 0) g_classuse.fetch_sub(1);
}

// Note that lparam comes before wparam. A nonzero notify puts the message in front of those
// waiting; without a window it is dropped and 0 returned.
int32_t GRAPH_postmessage(uint32_t message, intptr_t lparam, uintptr_t wparam, int32_t notify) {
  if (!win_load()) return 0;
  push_message(WindowMessage{message, wparam, lparam, 0}, notify != 0);
  return 1;
}

int32_t GRAPH_pump() {
  if (!on_owner()) return 0;
  // One of these calls may be work queued from another thread, so the window is checked after they
  // have run.
  run_calls();
  if (!g_backend || !win_load()) return 0;
  std::vector<WindowMessage> msgs;
  g_backend->poll(msgs);
  for (const WindowMessage& m : msgs) push_message(m, false);
  // A second run picks up what the window thread queued while the messages were being polled and
  // pushed.
  run_calls();
  return static_cast<int32_t>(msgs.size());
}

// Waits until each posted message is handled, pumping meanwhile. Returns 1 when that is reached
// and 0 at the time limit or when window and thread are both gone.
int32_t GRAPH_sync(int32_t milliseconds) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  for (;;) {
    GRAPH_pump();
    {
      std::unique_lock<std::mutex> lk(g_inlock);
      if (g_dispatched == g_posted && g_inbox.empty()) {
        // The inbox lock is released first because a call may post a message, which takes the same
        // lock.
        lk.unlock();
        run_calls();
        return 1;
      }
      if (!win_load() && !H().running) return 0;
      // Wakes at least about every millisecond so that the loop pumps again even if nothing is
      // dispatched.
      g_incv.wait_for(lk, std::chrono::milliseconds(1));
    }
    if (std::chrono::steady_clock::now() > end) return 0;
  }
}

// Runs function on the owner thread, at once if called there, otherwise at a later pump; argument
// must stay valid until then.
void GRAPH_callonmain(void (*function)(void*), void* argument) {
  call_on_main([function, argument] { function(argument); });
}

void GRAPH_setcursorpos(GraphState* g, int32_t px, int32_t py) {
  // A picture position to the client area's (the inverse of the pointer's).
  GraphState* s = g ? g : &GraphMain;
  // The same scaling with the sizes exchanged: picture position 150 of 640 becomes 300 in a client
  // area 1280 wide.
  const int32_t x = to_picture(px, std::atomic_ref<int32_t>(s->width).load(), g_clientw.load());
  const int32_t y = to_picture(py, std::atomic_ref<int32_t>(s->height).load(), g_clienth.load());
  call_on_main([x, y] {
    if (!g_backend) return;
    g_backend->set_cursor(x, y);
  });
}

// A width or height of 0 keeps the present one. The record changes at once, while the backend
// moves the window when the owner runs the call.
void GRAPH_placewindow(int32_t x, int32_t y, int32_t width, int32_t height) {
  if (width == 0) width = GraphMain.width;
  if (height == 0) height = GraphMain.height;
  // A zero in either coordinate centres the window both ways: on a 1920 x 1080 screen a 640 x 480
  // window goes to (640, 300), even for x 10 and y 0.
  if (x == 0 || y == 0) {
    x = (g_screenw - width) / 2;
    y = (g_screenh - height) / 2;
  }
  std::atomic_ref<int32_t>(GraphMain.x).store(x);
  std::atomic_ref<int32_t>(GraphMain.y).store(y);
  std::atomic_ref<int32_t>(GraphMain.width).store(width);
  std::atomic_ref<int32_t>(GraphMain.height).store(height);
  g_clientw.store(width);
  g_clienth.store(height);
  call_on_main([x, y, width, height] {
    if (g_backend && win_load()) g_backend->place(x, y, width, height);
  });
}

void GRAPH_centerwindow(int32_t width, int32_t height) {
  GRAPH_placewindow((g_screenw - width) / 2, (g_screenh - height) / 2, width, height);
}

// The zeros ask for centring, which at full screen size comes out as (0, 0).
void GRAPH_fillscreen() { GRAPH_placewindow(0, 0, g_screenw, g_screenh); }

GraphChangedHook GRAPH_setwindowchanged(GraphChangedHook hook) {
  // A null hook restores the default, so the stored hook isn't null and the returned one can be
  // passed back later.
  return g_changed.exchange(hook ? hook : &GRAPH_windowchanged);
}

void GRAPH_windowchanged() { WindowChangedCount.fetch_add(1); }

void GRAPH_resetforTests() {
  std::lock_guard<std::recursive_mutex> hold(g_tablelock);
  g_count = 0;
  // Makes the next GRAPH_init install the handlers again, which the emptied table needs.
  g_firstinit.store(true);
  g_haveremap = false;
  g_hookwanted.store(false);
  g_hookinstalled.store(false);
  g_hookcallback.store(nullptr);
  g_changed.store(&GRAPH_windowchanged);
  g_defaultproc.store(nullptr);
  KEY_cleardowntable();
  GRAPH_setkeybuffer(GRAPH_KEYQUEUE);
}
