// Joysticks through the backend's simple joystick interface.
#include "kiln/cmn/joy.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

#include "kiln/cmn/input_backend.h"

// Entry i answers bit i of a reading. The flags do not rise with the button number, so a shift
// cannot replace the table: bit 1 gives 64 but bit 2 gives 32.
const uint32_t JOY_buttonflags[10] = {JOY_BUTTON1, JOY_BUTTON2, JOY_BUTTON3, JOY_BUTTON4, JOY_BUTTON5,
                                      JOY_BUTTON6, JOY_BUTTON7, JOY_BUTTON8, JOY_BUTTON9, JOY_BUTTON10};

namespace {
std::mutex g_lock;
bool g_started = false;
int32_t g_count = 0;
std::vector<JoyCaps> g_caps;
uint32_t g_buttons = 0;
uint32_t g_lastx[2] = {32768, 32768}, g_lasty[2] = {32768, 32768};
InputBackend* g_backend = nullptr;

// The caller must already hold g_lock, which is not recursive. The range test runs before the
// backend is asked, so a bad id or a stopped module simply reads as false.
bool read(int32_t id, JoyReading* r) {
  return g_started && g_backend && id >= 0 && id < g_count && g_backend->joy_read(id, r);
}
}  // namespace

int32_t JOY_init() {
  std::lock_guard<std::mutex> hold(g_lock);
  if (g_started) return 1;
  g_backend = INPUT_backend();
  // A backend that will not start still leaves the module started, with no joysticks and a null
  // backend. Later calls return 1 without another try until JOY_shutdown clears g_started.
  if (!g_backend || !g_backend->start()) {
    g_backend = nullptr;
    g_count = 0;
    g_started = true;
    return 1;
  }
  g_count = std::max(0, g_backend->joy_count());
  g_caps.assign(static_cast<size_t>(g_count), JoyCaps{});
  for (int32_t i = 0; i < g_count; ++i) g_backend->joy_caps(i, &g_caps[static_cast<size_t>(i)]);
  g_started = true;
  return 1;
}

void JOY_shutdown() {
  std::lock_guard<std::mutex> hold(g_lock);
  if (!g_started) return;
  // The backend is null here when its start failed, so stop is sent only after a successful start.
  if (g_backend) g_backend->stop();
  g_backend = nullptr;
  g_count = 0;
  g_caps.clear();
  g_started = false;
}

int32_t JOY_count() {
  std::lock_guard<std::mutex> hold(g_lock);
  return g_count;
}

int32_t JOY_readpos(int32_t id, uint32_t* buttons, uint32_t* x, uint32_t* y, uint32_t* z, uint32_t* r,
                    uint32_t* u, uint32_t* v, uint32_t* hat) {
  std::lock_guard<std::mutex> hold(g_lock);
  JoyReading j;
  if (!read(id, &j)) return 0;
  if (buttons) *buttons = j.buttons;
  if (x) *x = j.x;
  if (y) *y = j.y;
  if (z) *z = j.z;
  if (r) *r = j.r;
  if (u) *u = j.u;
  if (v) *v = j.v;
  if (hat) *hat = j.pov;
  return 1;
}

uint32_t JOY_readbuttons() {
  std::lock_guard<std::mutex> hold(g_lock);
  uint32_t word = 0;
  for (int32_t id = 0; id < 2; ++id) {
    JoyReading j;
    if (!read(id, &j)) continue;
    // Joystick 1 with buttons 5 (binary 101) keeps only bit 0, which lands on bit 2; with its
    // answered bits 10-11 the word is 0xC04. A joystick that fails to read adds nothing and keeps
    // its earlier position.
    word |= (j.buttons & 3u) << (2 * id);
    word |= 3u << (8 + 2 * id);
    g_lastx[id] = j.x;
    g_lasty[id] = j.y;
  }
  g_buttons = word;
  return word;
}

void JOY_lastpos(int32_t id, uint32_t* x, uint32_t* y) {
  std::lock_guard<std::mutex> hold(g_lock);
  if (id < 0 || id > 1) return;
  if (x) *x = g_lastx[id];
  if (y) *y = g_lasty[id];
}

uint32_t JOY_lastbuttons() {
  std::lock_guard<std::mutex> hold(g_lock);
  return g_buttons;
}

uint32_t JOY_getflags(int32_t id) {
  std::lock_guard<std::mutex> hold(g_lock);
  JoyReading j;
  if (!read(id, &j)) return 0;
  uint32_t flags = 0;
  for (int i = 0; i < 10; ++i)
    if (j.buttons & (1u << i)) flags |= JOY_buttonflags[i];
  // Values from 24576 to 40960 set no direction, a band of 8192 either side of the centre 32768.
  if (j.x > 40960) flags |= JOY_RIGHT;
  if (j.x < 24576) flags |= JOY_LEFT;
  if (j.y > 40960) flags |= JOY_DOWN;
  if (j.y <= 24575) flags |= JOY_UP;
  return flags;
}

int32_t JOY_getinfo(int32_t id, char* name, int32_t size, int32_t* buttons, uint32_t* axes) {
  std::lock_guard<std::mutex> hold(g_lock);
  if (!g_started || id < 0 || id >= g_count) return 0;
  JoyCaps caps;
  if (!g_backend->joy_caps(id, &caps)) return 0;
  // The size test keeps size - 1 from turning into a huge unsigned length. With size 4, "Gamepad"
  // is stored as "Gam" and a 0 byte.
  if (name && size > 0) {
    const std::string& text = caps.oemname.empty() ? caps.product : caps.oemname;
    size_t n = std::min(static_cast<size_t>(size - 1), text.size());
    std::memcpy(name, text.data(), n);
    name[n] = 0;
  }
  if (buttons) *buttons = caps.buttons;
  if (axes) *axes = caps.axes;
  return 1;
}
