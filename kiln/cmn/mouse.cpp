// The mouse: window-mode position, device modes, bounds and wheel.
#include "kiln/cmn/mouse.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <deque>
#include <mutex>

#include "kiln/cmn/error.h"
#include "kiln/cmn/input.h"
#include "kiln/cmn/input_backend.h"
#include "kiln/cmn/window.h"
#include "kiln/cmn/window_gfx.h"

namespace {

// x1 and y1 are exclusive, so the defaults allow x from 0 to 639, while the wheel can reach wmax
// itself.
struct Bounds {
  int32_t x0 = 0, y0 = 0, wmin = 0, x1 = 640, y1 = 480, wmax = 100;
};

// Recursive because the functions nest: MOUSE_readstate calls MOUSE_getstate, and each takes a
// Hold. The window lock is nested in the same way.
std::recursive_mutex g_lock;  // module values (the window position uses the window lock)

// Holds the window lock, then the module lock.  Window message handlers run
// under the window lock and may read the mouse, and reading it in window
// mode takes the window lock: both locks are always taken in this order,
// or a handler and the game thread could each hold one and wait for the
// other.
class Hold {
 public:
  Hold() {
    GRAPH_lock();
    g_lock.lock();
  }
  ~Hold() {
    g_lock.unlock();
    GRAPH_unlock();
  }
  Hold(const Hold&) = delete;
  Hold& operator=(const Hold&) = delete;
};
bool g_started = false;
bool g_havedevice = false;
bool g_atexit = false;
MouseState g_state{};
int32_t g_access = MOUSE_ACCESS_WINDOW;
int32_t g_axis = MOUSE_AXIS_RELATIVE;
int32_t g_clamp = 1;
Bounds g_bounds;
// Atomic because the wheel handler adds to it without taking g_lock.
std::atomic<int32_t> g_wheeldelta{0};
InputDeviceInfo g_info;

// Window-mode position, under the window lock.
int32_t g_wx = 0, g_wy = 0, g_wbuttons = 0;
// A second copy of the bounds rectangle, under the window lock, so that window code can clamp
// without g_lock. MOUSE_setbounds writes both copies.
int32_t g_rx0 = 0, g_ry0 = 0, g_rx1 = 640, g_ry1 = 480;
struct ButtonChange {
  int32_t x, y, buttons;
  uint64_t seq;  // its place in the window's input (GRAPH_inputseq)
};
std::deque<ButtonChange> g_changes;  // under the window lock
std::atomic<MouseHook> g_hook{nullptr};
std::atomic<int32_t> g_showcount{0};

// The upper limit is exclusive: with 0 and 640, x = 700 becomes 639. The inner max keeps the
// limits in order for std::clamp, so an empty range such as 100 to 100 yields 100.
int32_t clampx(int32_t x) { return std::clamp(x, g_rx0, std::max(g_rx0, g_rx1 - 1)); }
int32_t clampy(int32_t y) { return std::clamp(y, g_ry0, std::max(g_ry0, g_ry1 - 1)); }

// Adds wheel steps for the next window-mode read. The high word of wp is signed, so 0xFF88 is -120
// and counts as -1, while 240 counts as 2. Messages for a window other than the state's own are
// ignored.
int32_t on_wheel(GraphState* g, GraphWindow* w, uint32_t, uintptr_t wp, intptr_t, intptr_t*) {
  if (!g || !w || g->window != w) return 0;
  int32_t delta = static_cast<int16_t>((wp >> 16) & 0xFFFF);
  g_wheeldelta.fetch_add(delta / 120);
  return 0;
}

}  // namespace

// Succeeds even without an input device: the window-mode position still works, and g_havedevice
// records that the device modes have nothing to read from.
int32_t MOUSE_init() {
  Hold hold;
  if (g_started) return 1;
  int32_t w = GraphMain.width > 0 ? GraphMain.width : 640;
  int32_t h = GraphMain.height > 0 ? GraphMain.height : 480;
  GRAPH_setmsghandler(KWM_MOUSEWHEEL, &on_wheel);
  InputBackend* b = INPUT_backend();
  g_havedevice = b && b->start();
  g_state = MouseState{};
  g_state.type = INPUT_TYPE_MOUSE;
  g_axis = MOUSE_AXIS_RELATIVE;
  g_clamp = 1;
  g_access = MOUSE_ACCESS_WINDOW;
  g_wheeldelta.store(0);
  g_changes.clear();
  MOUSE_setbounds(0, 0, 0, w, h, 100);
  g_started = true;
  // g_atexit outlives a shutdown, so starting again does not register the exit handler twice.
  if (!g_atexit) {
    g_atexit = true;
    SYS_atexit(&MOUSE_shutdown);
  }
  int32_t buttons, x, y;
  // Relative device motion is added to g_state, so it starts from the window position.
  MOUSE_windowstate(&buttons, &x, &y);
  g_state.x = x;
  g_state.y = y;
  return 1;
}

// Does nothing when the mouse is not started, so an explicit shutdown followed by the exit handler
// is harmless.
void MOUSE_shutdown() {
  Hold hold;
  if (!g_started) return;
  if (g_havedevice) {
    if (InputBackend* b = INPUT_backend()) {
      b->mouse_cooperative(false);
      b->stop();
    }
  }
  g_havedevice = false;
  // Removes the handler only while it is still ours; one installed later by other code stays.
  if (GRAPH_getmsghandler(KWM_MOUSEWHEEL) == &on_wheel) GRAPH_setmsghandler(KWM_MOUSEWHEEL, nullptr);
  g_started = false;
}

int32_t MOUSE_setstate(int32_t what, int32_t value) {
  Hold hold;
  switch (what) {
    case INPUT_STATE_X:
    case INPUT_STATE_Y:
      if (g_access == MOUSE_ACCESS_WINDOW) {
        int32_t b, x, y;
        // Reads the position first so that the coordinate not being set keeps its value. The warp
        // clamps to the window rectangle whatever g_clamp says, hence the second read to store
        // what was really reached.
        MOUSE_windowstate(&b, &x, &y);
        if (what == INPUT_STATE_X) x = value; else y = value;
        MOUSE_warp(x, y);
        MOUSE_windowstate(&b, &x, &y);
        g_state.x = x, g_state.y = y;
      } else if (what == INPUT_STATE_X) {
        // In the device modes only the stored number changes; the system cursor is not moved.
        g_state.x = g_clamp ? std::clamp(value, g_bounds.x0, std::max(g_bounds.x0, g_bounds.x1 - 1)) : value;
      } else {
        g_state.y = g_clamp ? std::clamp(value, g_bounds.y0, std::max(g_bounds.y0, g_bounds.y1 - 1)) : value;
      }
      return 1;
    case INPUT_STATE_WHEEL:
      // Stored as given; with clamping on, the next window-mode read brings it into the wheel
      // bounds.
      g_state.wheel = value;
      return 1;
    case INPUT_STATE_ACCESSMODE: {
      g_access = value;
      if (!g_havedevice) {
        KILN_ERROR("MOUSE_setstate(INPUT_STATE_ACCESSMODE) - Cannot change the access mode as Direct Input "
                   "was not initialized correctly\n");
        return 0;
      }
      InputBackend* b = INPUT_backend();
      if (value == MOUSE_ACCESS_WINDOW) {
        b->mouse_cooperative(false);
        int32_t bt, x, y;
        MOUSE_windowstate(&bt, &x, &y);
        // Puts the system cursor back at the position window mode has kept, so the two agree
        // again.
        GRAPH_setcursorpos(&GraphMain, x, y);
      } else if (value == MOUSE_ACCESS_EXCLUSIVE || value == MOUSE_ACCESS_NONEXCLUSIVE) {
        bool exclusive = value == MOUSE_ACCESS_EXCLUSIVE;
        // A refused request is tried once more; the second call is skipped when the first
        // succeeds.
        if (!b->mouse_cooperative(exclusive) && !b->mouse_cooperative(exclusive)) return 0;
        InputMouseState discard;
        b->mouse(&discard);  // motion before the change does not count
      }
      return 1;
    }
    case INPUT_STATE_AXISMODE:
      g_axis = value;
      return 1;
    case INPUT_STATE_CLAMP:
      g_clamp = value;
      return 1;
    default:
      KILN_ERROR("[MOUSE] - Invalid setstate\n");
      return 0;
  }
}

// Copies the state under the lock, whereas MOUSE_getstate hands out a pointer to storage that
// later reads overwrite. A null out returns false, but the read has still happened and used up the
// pending wheel steps or device motion.
bool MOUSE_readstate(MouseState* out) {
  Hold hold;
  const auto* m = reinterpret_cast<const MouseState*>(MOUSE_getstate(INPUT_STATE_READ));
  if (!m || !out) return false;
  *out = *m;
  return true;
}

// The result is a pointer for INPUT_STATE_ABOUT and INPUT_STATE_READ and a plain value for the
// modes. Both pointers refer to static storage, which the caller must not release.
intptr_t MOUSE_getstate(int32_t what) {
  Hold hold;
  switch (what) {
    case INPUT_STATE_ABOUT:
      if (!g_havedevice) {
        KILN_ERROR("MOUSE_getstate(INPUT_STATE_ABOUT) - Error initializing Direct Input\n");
        return 0;
      }
      std::memset(&g_info, 0, sizeof g_info);
      g_info.type = INPUT_TYPE_MOUSE;
      g_info.flags = INPUT_INFO_ATTACHED;
      g_info.axes = 0x7;
      g_info.buttons = 0xF;
      std::strcpy(g_info.name, "Mouse");
      std::strcpy(g_info.product, "Mouse");
      return reinterpret_cast<intptr_t>(&g_info);
    case INPUT_STATE_READ: {
      if (g_access == MOUSE_ACCESS_WINDOW) {
        int32_t buttons, x, y;
        MOUSE_windowstate(&buttons, &x, &y);
        g_state.x = x;
        g_state.y = y;
        // The exchange takes the pending steps and zeroes them in one operation, so a step
        // arriving meanwhile counts for the next read. The 64-bit sum cannot overflow before
        // clamping: 98 plus 5 with a maximum of 100 gives 100.
        int64_t wheel = static_cast<int64_t>(g_state.wheel) + g_wheeldelta.exchange(0);
        if (g_clamp) wheel = std::clamp<int64_t>(wheel, g_bounds.wmin, g_bounds.wmax);
        g_state.wheel = static_cast<int32_t>(wheel);
        // Bit i of the mask becomes button i: a mask of 5 sets buttons 0 and 2 to 112.
        for (int i = 0; i < 4; ++i) g_state.buttons[i] = (buttons >> i) & 1 ? 112 : 0;
      } else {
        InputMouseState m{};
        InputBackend* b = g_havedevice ? INPUT_backend() : nullptr;
        // When there is no device or its read fails, g_state keeps the values of the last read.
        if (b && b->mouse(&m)) {
          // The floor of 1 prevents a division by zero. With a granularity of 120, a z of 240
          // makes 2 steps.
          int32_t gran = std::max(1, b->mouse_wheel_granularity());
          int32_t dz = m.z / gran;
          if (g_axis == MOUSE_AXIS_ABSOLUTE) {
            g_state.x = m.x;
            g_state.y = m.y;
            g_state.wheel = dz;
          } else {
            // Relative motion accumulates on the stored position, in 64 bits so that the sum
            // cannot wrap before it is clamped. The absolute branch above stores the device's
            // values unclamped.
            int64_t x = static_cast<int64_t>(g_state.x) + m.x;
            int64_t y = static_cast<int64_t>(g_state.y) + m.y;
            int64_t z = static_cast<int64_t>(g_state.wheel) + dz;
            if (g_clamp) {
              x = std::clamp<int64_t>(x, g_bounds.x0, std::max(g_bounds.x0, g_bounds.x1 - 1));
              y = std::clamp<int64_t>(y, g_bounds.y0, std::max(g_bounds.y0, g_bounds.y1 - 1));
              z = std::clamp<int64_t>(z, g_bounds.wmin, g_bounds.wmax);
            }
            g_state.x = static_cast<int32_t>(x);
            g_state.y = static_cast<int32_t>(y);
            g_state.wheel = static_cast<int32_t>(z);
          }
          std::memcpy(g_state.buttons, m.buttons, 4);
        }
      }
      g_state.type = INPUT_TYPE_MOUSE;
      return reinterpret_cast<intptr_t>(&g_state);
    }
    case INPUT_STATE_ACCESSMODE:
      return g_access;
    case INPUT_STATE_AXISMODE:
      return g_axis;
    case INPUT_STATE_CLAMP:
      return g_clamp;
    default:
      KILN_ERROR("[MOUSE] - Invalid getstate\n");
      return 0;
  }
}

// The wheel limits go to std::clamp as they are, so wheelmin must not exceed wheelmax. The window
// position is clamped at once and published, but the system cursor is not moved here.
void MOUSE_setbounds(int32_t x0, int32_t y0, int32_t wheelmin, int32_t x1, int32_t y1, int32_t wheelmax) {
  {
    Hold hold;
    g_bounds = Bounds{x0, y0, wheelmin, x1, y1, wheelmax};
  }
  GRAPH_lock();
  g_rx0 = x0, g_ry0 = y0, g_rx1 = x1, g_ry1 = y1;
  g_wx = clampx(g_wx);
  g_wy = clampy(g_wy);
  GRAPH_unlock();
  MOUSE_publish();
}

void MOUSE_getbounds(int32_t* x0, int32_t* y0, int32_t* wheelmin, int32_t* x1, int32_t* y1, int32_t* wheelmax) {
  Hold hold;
  if (x0) *x0 = g_bounds.x0;
  if (y0) *y0 = g_bounds.y0;
  if (wheelmin) *wheelmin = g_bounds.wmin;
  if (x1) *x1 = g_bounds.x1;
  if (y1) *y1 = g_bounds.y1;
  if (wheelmax) *wheelmax = g_bounds.wmax;
}

void MOUSE_windowmove(int32_t x, int32_t y, int32_t buttons, int32_t notify) {
  GRAPH_lock();
  int32_t cx = clampx(x), cy = clampy(y);
  // Only a change of buttons is queued, with the clamped position it happened at, so plain motion
  // never fills the queue. When the queue is full the oldest change is dropped.
  if (buttons != g_wbuttons) {
    if (static_cast<int32_t>(g_changes.size()) >= kMouseButtonQueue) g_changes.pop_front();
    g_changes.push_back(ButtonChange{cx, cy, buttons, GRAPH_inputseq()});
  }
  g_wbuttons = buttons;
  // Moves the system cursor back only when clamping changed the position.
  if (cx != x || cy != y) GRAPH_setcursorpos(&GraphMain, cx, cy);
  g_wx = cx, g_wy = cy;
  GRAPH_unlock();
  MOUSE_publish();
  // The hook runs after this function has released its lock and published the position. It is
  // loaded once, so a concurrent MOUSE_sethook cannot make it null between the test and the call.
  if (notify)
    if (MouseHook h = g_hook.load()) h(buttons);
}

// Unlike MOUSE_windowmove, this queues no button change and does not call the hook.
void MOUSE_warp(int32_t x, int32_t y) {
  GRAPH_lock();
  g_wx = clampx(x), g_wy = clampy(y);
  GRAPH_setcursorpos(&GraphMain, g_wx, g_wy);
  GRAPH_unlock();
  MOUSE_publish();
}

void MOUSE_windowstate(int32_t* buttons, int32_t* x, int32_t* y) {
  GRAPH_lock();
  if (buttons) *buttons = g_wbuttons;
  if (x) *x = g_wx;
  if (y) *y = g_wy;
  GRAPH_unlock();
}

void MOUSE_windowrect(int32_t* x0, int32_t* y0, int32_t* x1, int32_t* y1) {
  GRAPH_lock();
  if (x0) *x0 = g_rx0;
  if (y0) *y0 = g_ry0;
  if (x1) *x1 = g_rx1;
  if (y1) *y1 = g_ry1;
  GRAPH_unlock();
}

// Takes the oldest change off the queue, even when out is null. The buttons reported are the whole
// state after the change, not just the button that changed, and the wheel stays at its default.
bool MOUSE_nextbutton(MouseState* out) {
  GRAPH_lock();
  const bool have = !g_changes.empty();
  ButtonChange c{};
  if (have) {
    c = g_changes.front();
    g_changes.pop_front();
  }
  GRAPH_unlock();
  if (!have) return false;
  if (out) {
    *out = MouseState{};
    out->type = INPUT_TYPE_MOUSE;
    out->x = c.x;
    out->y = c.y;
    for (int i = 0; i < 4; ++i) out->buttons[i] = (c.buttons >> i) & 1 ? 112 : 0;
  }
  return true;
}

// Looks at the oldest change without removing it; GRAPH_NOINPUT means the queue is empty.
uint64_t MOUSE_nextbuttonseq() {
  GRAPH_lock();
  const uint64_t seq = g_changes.empty() ? GRAPH_NOINPUT : g_changes.front().seq;
  GRAPH_unlock();
  return seq;
}

void MOUSE_flushbuttons() {
  GRAPH_lock();
  g_changes.clear();
  GRAPH_unlock();
}

// Returns the previous hook, so a caller can restore it later.
MouseHook MOUSE_sethook(MouseHook hook) { return g_hook.exchange(hook); }
void MOUSE_show() { g_showcount.fetch_add(1); }
void MOUSE_hide() { g_showcount.fetch_sub(1); }
int32_t MOUSE_showcount() { return g_showcount.load(); }

void MOUSE_publish() {
  // Both stores happen under the window lock, so two publishers cannot mix the x of one move with
  // the y of another.
  GRAPH_lock();
  DisplayPointer.x.store(g_wx);
  DisplayPointer.y.store(g_wy);
  GRAPH_unlock();
}
