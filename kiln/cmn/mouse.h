// The mouse: one position, wheel and button state for the program.
//
// Window mode (4): position and buttons come from the window's mouse
// messages and setting the position moves the system cursor.  The
// device modes (5 exclusive, 6 non-exclusive) read the system mouse through
// the input backend on each state request and accumulate its motion.
// Position and wheel can be kept inside bounds.
#pragma once

#include <cstdint>

struct MouseState {  // what MOUSE_getstate (6) returns, 20 bytes
  int32_t type;      // always 2
  int32_t x, y, wheel;
  uint8_t buttons[4];  // 112 while pressed in window mode
};
static_assert(sizeof(MouseState) == 20);

enum : int32_t { MOUSE_ACCESS_WINDOW = 4, MOUSE_ACCESS_EXCLUSIVE = 5, MOUSE_ACCESS_NONEXCLUSIVE = 6 };
// The mouse module's own axis modes.
enum : int32_t { MOUSE_AXIS_RELATIVE = 2, MOUSE_AXIS_ABSOLUTE = 3 };

int32_t MOUSE_init();
void MOUSE_shutdown();
// 3 x, 4 y, 5 wheel, 7 access mode, 8 axis mode, 9 clamping.
int32_t MOUSE_setstate(int32_t what, int32_t value);
// 2 device information record, 6 MouseState*, 7, 8, 9 the values.
intptr_t MOUSE_getstate(int32_t what);
// Reads the mouse (as MOUSE_getstate(6)) and copies the state out under the
// mouse's lock, so a reader on one thread never sees another thread's read
// half done; false (and *out untouched) when there is no state.
bool MOUSE_readstate(MouseState* out);
void MOUSE_setbounds(int32_t x0, int32_t y0, int32_t wheelmin, int32_t x1, int32_t y1, int32_t wheelmax);
void MOUSE_getbounds(int32_t* x0, int32_t* y0, int32_t* wheelmin, int32_t* x1, int32_t* y1, int32_t* wheelmax);

// Window-mode position (the window thread's mouse messages).
void MOUSE_windowmove(int32_t x, int32_t y, int32_t buttons, int32_t notify);
void MOUSE_warp(int32_t x, int32_t y);
void MOUSE_windowstate(int32_t* buttons, int32_t* x, int32_t* y);
void MOUSE_windowrect(int32_t* x0, int32_t* y0, int32_t* x1, int32_t* y1);
// Window-mode button changes in the order they came, each with the position
// it came at, so a press and release between two reads of the state is not
// lost.  The frontend's event pump takes them (oldest first) before it reads
// the state; a reader that only samples the state ignores them.  At most
// kMouseButtonQueue are kept: when full, the oldest is dropped.
constexpr int32_t kMouseButtonQueue = 32;
bool MOUSE_nextbutton(MouseState* out);
// The input number (GRAPH_inputseq) of the change MOUSE_nextbutton gives
// next, GRAPH_NOINPUT when there is none.
uint64_t MOUSE_nextbuttonseq();
void MOUSE_flushbuttons();
// The hook called with the buttons by notifying moves; returns the old one.
using MouseHook = void (*)(int32_t buttons);
MouseHook MOUSE_sethook(MouseHook hook);
// Cursor show counter.
void MOUSE_show();
void MOUSE_hide();
int32_t MOUSE_showcount();
// Copies the position into the display's pointer values.
void MOUSE_publish();
