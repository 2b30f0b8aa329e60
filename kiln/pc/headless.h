// Headless window and input backends: no display, no devices but the ones
// a test scripts.  Tests inject native events (as window messages) and
// device states, and read back what the library asked of the system
// (cursor moves, lock-key toggles, force-feedback calls).
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "kiln/cmn/input_backend.h"
#include "kiln/cmn/window_backend.h"

// A window that exists only as a Record and a message queue. The library changes them through the
// overrides, and a test does so through inject() and edit(); both sides take lock_, so they may
// run on different threads.
class HeadlessWindowBackend : public WindowBackend {
 public:
  const char* name() const override { return "headless"; }
  void* open(const WindowCreate& create, int32_t* x, int32_t* y) override;
  void close(void* native) override;
  void poll(std::vector<WindowMessage>& out) override;
  void set_cursor(int32_t x, int32_t y) override;
  void show_cursor(bool show) override;
  void raise() override;
  void minimize() override;
  void restore() override;
  void maximize() override;
  void place(int32_t x, int32_t y, int32_t width, int32_t height) override;
  void client_position(int32_t* x, int32_t* y) override;
  bool minimized() override;
  void screen_size(int32_t* width, int32_t* height) override;
  bool screensaver() override;
  void set_screensaver(bool on) override;
  bool lock_state(int32_t lock) override;
  void toggle_lock(int32_t lock) override;
  void grab_keyboard(bool on) override;
  void keyboard_type(int32_t* type, int32_t* subtype) override;
  int32_t raise_other(const char* title) override;
  void post_close(void* native) override;

  // Test side.
  void reset();
  void inject(const WindowMessage& m);
  void inject(uint32_t message, uintptr_t wparam, intptr_t lparam, uint32_t character = 0);

  // The initial values are what the library sees before a test changes anything, and reset()
  // returns to them.
  struct Record {
    // Setting fail_open through edit() makes open() return null until it is cleared or reset()
    // runs.
    bool open = false, fail_open = false, cursor_visible = true, minimized = false, maximized = false;
    bool screensaver = true, grabbed = false;
    bool locks[3] = {false, false, false};
    int32_t lock_toggles = 0, raises = 0, cursor_moves = 0;
    int32_t cursor_x = 0, cursor_y = 0;
    // The size is 0 until open() or place() sets it; the position starts at 100, 100.
    int32_t x = 100, y = 100, width = 0, height = 0;
    int32_t screen_w = 1024, screen_h = 768;
    int32_t kb_type = 4, kb_subtype = 0;
    std::string title;
    std::vector<std::string> raised_others;
  };
  // A copy of the record, and edits under the lock.
  Record record();
  template <class F>
  void edit(F f) {
    // The lock is held while f runs, so f must not call a method of this backend that locks: the
    // mutex is not recursive. f should take the record by reference, or its changes are lost.
    std::lock_guard<std::mutex> hold(lock_);
    f(rec_);
  }

 private:
  std::mutex lock_;
  Record rec_;
  // Filled by inject(), emptied by poll(), and discarded by close() and reset().
  std::vector<WindowMessage> pending_;
};

// Input devices made up by a test. Devices and joysticks sit in two separate lists, each addressed
// by the index its add call returned. Calls with an index outside the list fail or do nothing,
// apart from ff_release(), which still logs it. Acquisitions and force-feedback requests go into
// one log in call order.
class HeadlessInputBackend : public InputBackend {
 public:
  const char* name() const override { return "headless"; }
  bool start() override;
  void stop() override;
  int32_t count() override;
  bool describe(int32_t index, InputDeviceDesc* desc) override;
  bool open(int32_t index) override;
  void close(int32_t index) override;
  InputStatus acquire(int32_t index) override;
  void unacquire(int32_t index) override;
  InputStatus read(int32_t index, void* state, int32_t size) override;
  InputStatus set_axis_mode(int32_t index, int32_t mode) override;
  int32_t granularity(int32_t index, int32_t offset) override;
  InputStatus ff_command(int32_t index, int32_t command) override;
  InputStatus ff_autocentre(int32_t index, bool on) override;
  InputStatus ff_gain(int32_t index, int32_t gain) override;
  int32_t ff_create(int32_t index, const FFEffect& effect) override;
  InputStatus ff_update(int32_t index, int32_t effect, const FFEffect& values, uint32_t changes) override;
  InputStatus ff_start(int32_t index, int32_t effect) override;
  InputStatus ff_stop(int32_t index, int32_t effect) override;
  InputStatus ff_download(int32_t index, int32_t effect) override;
  InputStatus ff_unload(int32_t index, int32_t effect) override;
  void ff_release(int32_t index, int32_t effect) override;
  bool keyboard(uint8_t keys[256]) override;
  bool mouse(InputMouseState* state) override;
  bool mouse_cooperative(bool exclusive) override;
  int32_t mouse_wheel_granularity() override;
  int32_t joy_count() override;
  bool joy_caps(int32_t id, JoyCaps* caps) override;
  bool joy_read(int32_t id, JoyReading* reading) override;

  // Test side.
  struct Device {
    InputDeviceDesc desc;
    std::vector<uint8_t> state;  // 16, 256 or 80 bytes
    bool fail_open = false;
    int32_t lose = 0;            // calls that answer "not acquired" before succeeding
    // Set by acquire() and makes set_axis_mode() refuse; read() doesn't ask for it.
    bool acquired = false;
    int32_t axismode = 2;
    int32_t gain = 10000;
    bool autocentre = true;
  };
  struct Joy {
    JoyCaps caps;
    JoyReading reading;
    bool fail = false;
  };
  // acquire() is logged here too, so a test can check its order against the effect calls.
  struct Call {  // a force-feedback call
    std::string op;
    // What value means depends on op: the command number, the gain, 1 or 0 for autocentre, or the
    // kind of a created effect. It stays 0 for the others.
    int32_t device = -1, effect = -1, value = 0;
    uint32_t changes = 0;
    // Filled in for "create" and "update" only.
    FFEffect values;
  };
  void reset();
  int32_t add_device(const InputDeviceDesc& desc);
  void set_state(int32_t index, const void* state, int32_t size);
  void set_joystate(int32_t index, const InputJoyState& state);
  // Makes the next few checked calls on the device answer that it is not acquired, to exercise a
  // caller's recovery.
  void lose_acquisition(int32_t index, int32_t calls);
  void fail_open(int32_t index);
  void set_key(int32_t code, bool down);
  void move_mouse(int32_t dx, int32_t dy, int32_t dz, uint8_t buttons = 0);
  void set_wheel_granularity(int32_t g);
  void set_start_fails(bool fails);
  int32_t add_joy(const JoyCaps& caps);
  void set_joy(int32_t id, const JoyReading& reading);
  // Returns a copy and leaves the log in place; clear_calls() empties it.
  std::vector<Call> calls();
  void clear_calls();
  Device device(int32_t index);
  int32_t starts();
  bool mouse_exclusive();

 private:
  // Call with lock_ held; it changes the device's count without locking.
  InputStatus lost(Device& d);
  std::mutex lock_;
  std::vector<Device> devices_;
  std::vector<Joy> joys_;
  std::vector<Call> calls_;
  // One table for the whole backend, seen by keyboard() and by read() on every keyboard device.
  uint8_t keys_[256] = {};
  // Holds the motion gathered since the last read, plus the current buttons.
  InputMouseState mouse_{};
  int32_t wheel_granularity_ = 1;
  bool exclusive_ = false;
  bool start_fails_ = false;
  // Successful starts less stops, never below 0.
  int32_t starts_ = 0;
  // The number the next created effect gets, shared by all devices.
  int32_t next_effect_ = 0;
};

// The process's headless backends (never destroyed).
HeadlessWindowBackend* HEADLESS_window();
HeadlessInputBackend* HEADLESS_input();
