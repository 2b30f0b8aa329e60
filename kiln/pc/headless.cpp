// Headless window and input backends.
#include "kiln/pc/headless.h"

#include <algorithm>
#include <cstring>

#include "kiln/cmn/window.h"

// ---- Window ---------------------------------------------------------------------

void* HeadlessWindowBackend::open(const WindowCreate& create, int32_t* x, int32_t* y) {
  std::lock_guard<std::mutex> hold(lock_);
  // A scripted failure returns before the record or the caller's position is touched.
  if (rec_.fail_open) return nullptr;
  rec_.open = true;
  rec_.title = create.title ? create.title : "";
  rec_.width = create.width;
  rec_.height = create.height;
  rec_.minimized = false;
  // Fullscreen moves the window to the origin for good; a window opened later without fullscreen
  // starts at 0, 0 too unless place() or edit() moves it.
  if (create.fullscreen) rec_.x = rec_.y = 0;
  *x = rec_.x;
  *y = rec_.y;
  // The backend serves as its own window handle, which gives callers a non-null value; close() and
  // post_close() ignore the handle they get.
  return this;
}

// Messages not yet polled are dropped, but the rest of the record stays, so a test can still read
// the title or the counters after the window has closed.
void HeadlessWindowBackend::close(void*) {
  std::lock_guard<std::mutex> hold(lock_);
  rec_.open = false;
  pending_.clear();
}

// Appends to whatever out already holds, in the order of injection, and hands each message over
// once.
void HeadlessWindowBackend::poll(std::vector<WindowMessage>& out) {
  std::lock_guard<std::mutex> hold(lock_);
  out.insert(out.end(), pending_.begin(), pending_.end());
  pending_.clear();
}

void HeadlessWindowBackend::set_cursor(int32_t x, int32_t y) {
  std::lock_guard<std::mutex> hold(lock_);
  rec_.cursor_x = x, rec_.cursor_y = y;
  // Counts requests, including one that sets the position the cursor already has.
  ++rec_.cursor_moves;
}

void HeadlessWindowBackend::show_cursor(bool show) {
  std::lock_guard<std::mutex> hold(lock_);
  rec_.cursor_visible = show;
}

void HeadlessWindowBackend::raise() {
  std::lock_guard<std::mutex> hold(lock_);
  ++rec_.raises;
}

void HeadlessWindowBackend::minimize() {
  std::lock_guard<std::mutex> hold(lock_);
  rec_.minimized = true;
}

// One call undoes both a minimize() and a maximize().
void HeadlessWindowBackend::restore() {
  std::lock_guard<std::mutex> hold(lock_);
  rec_.minimized = rec_.maximized = false;
}

void HeadlessWindowBackend::maximize() {
  std::lock_guard<std::mutex> hold(lock_);
  rec_.maximized = true;
}

void HeadlessWindowBackend::place(int32_t x, int32_t y, int32_t width, int32_t height) {
  std::lock_guard<std::mutex> hold(lock_);
  rec_.x = x, rec_.y = y, rec_.width = width, rec_.height = height;
}

void HeadlessWindowBackend::client_position(int32_t* x, int32_t* y) {
  std::lock_guard<std::mutex> hold(lock_);
  *x = rec_.x;
  *y = rec_.y;
}

bool HeadlessWindowBackend::minimized() {
  std::lock_guard<std::mutex> hold(lock_);
  return rec_.minimized;
}

void HeadlessWindowBackend::screen_size(int32_t* width, int32_t* height) {
  std::lock_guard<std::mutex> hold(lock_);
  *width = rec_.screen_w;
  *height = rec_.screen_h;
}

bool HeadlessWindowBackend::screensaver() {
  std::lock_guard<std::mutex> hold(lock_);
  return rec_.screensaver;
}

void HeadlessWindowBackend::set_screensaver(bool on) {
  std::lock_guard<std::mutex> hold(lock_);
  rec_.screensaver = on;
}

bool HeadlessWindowBackend::lock_state(int32_t lock) {
  std::lock_guard<std::mutex> hold(lock_);
  // An index outside 0 to 2 reads as off, and the range test must come first to keep the array
  // access in bounds.
  return lock >= 0 && lock < 3 && rec_.locks[lock];
}

void HeadlessWindowBackend::toggle_lock(int32_t lock) {
  std::lock_guard<std::mutex> hold(lock_);
  if (lock < 0 || lock > 2) return;
  rec_.locks[lock] = !rec_.locks[lock];
  // Counted apart from the state, because two toggles leave the lock as it was but still show up
  // as 2 here. Calls with a bad index don't count.
  ++rec_.lock_toggles;
}

void HeadlessWindowBackend::grab_keyboard(bool on) {
  std::lock_guard<std::mutex> hold(lock_);
  rec_.grabbed = on;
}

void HeadlessWindowBackend::keyboard_type(int32_t* type, int32_t* subtype) {
  std::lock_guard<std::mutex> hold(lock_);
  *type = rec_.kb_type;
  *subtype = rec_.kb_subtype;
}

// Only notes the title asked for, with null stored as an empty string, and returns 0 whatever the
// title.
int32_t HeadlessWindowBackend::raise_other(const char* title) {
  std::lock_guard<std::mutex> hold(lock_);
  rec_.raised_others.push_back(title ? title : "");
  return 0;
}

// Replacing the whole record also undoes what a test set through edit(), such as fail_open or the
// screen size, and marks the window as not open.
void HeadlessWindowBackend::reset() {
  std::lock_guard<std::mutex> hold(lock_);
  rec_ = Record{};
  pending_.clear();
}

// The queue doesn't depend on an open window: messages injected before open() wait there until
// poll() takes them or close() or reset() drops them.
void HeadlessWindowBackend::inject(const WindowMessage& m) {
  std::lock_guard<std::mutex> hold(lock_);
  pending_.push_back(m);
}

// Takes no lock itself, because the overload it calls does and the mutex is not recursive.
void HeadlessWindowBackend::inject(uint32_t message, uintptr_t wparam, intptr_t lparam, uint32_t character) {
  inject(WindowMessage{message, wparam, lparam, character});
}

// The close button's system command, as a window system sends it.
void HeadlessWindowBackend::post_close(void*) { inject(KWM_SYSCOMMAND, KSC_CLOSE, 0); }

// Returns a copy made under the lock, so later window calls don't change what the test holds.
HeadlessWindowBackend::Record HeadlessWindowBackend::record() {
  std::lock_guard<std::mutex> hold(lock_);
  return rec_;
}

// ---- Input ---------------------------------------------------------------------------

namespace {
// Builds a log entry. Effect -1 marks a call that concerns no single effect; ff_create() and
// ff_update() fill in the values afterwards.
HeadlessInputBackend::Call mk(const char* op, int32_t device, int32_t effect = -1, int32_t value = 0,
                              uint32_t changes = 0) {
  HeadlessInputBackend::Call c;
  c.op = op;
  c.device = device;
  c.effect = effect;
  c.value = value;
  c.changes = changes;
  return c;
}
}  // namespace

// Successful starts are counted and stop() takes one off, so a test can check that the two
// balance; a scripted failure leaves the count alone.
bool HeadlessInputBackend::start() {
  std::lock_guard<std::mutex> hold(lock_);
  if (start_fails_) return false;
  ++starts_;
  return true;
}

void HeadlessInputBackend::stop() {
  std::lock_guard<std::mutex> hold(lock_);
  // Held at 0, so a surplus stop() can't cancel out a later start.
  if (starts_ > 0) --starts_;
}

int32_t HeadlessInputBackend::count() {
  std::lock_guard<std::mutex> hold(lock_);
  return static_cast<int32_t>(devices_.size());
}

bool HeadlessInputBackend::describe(int32_t index, InputDeviceDesc* desc) {
  std::lock_guard<std::mutex> hold(lock_);
  if (index < 0 || index >= static_cast<int32_t>(devices_.size())) return false;
  *desc = devices_[static_cast<size_t>(index)].desc;
  return true;
}

// Only answers whether opening would work. No open state is kept, which is why close() has nothing
// to do and a device may be opened repeatedly.
bool HeadlessInputBackend::open(int32_t index) {
  std::lock_guard<std::mutex> hold(lock_);
  if (index < 0 || index >= static_cast<int32_t>(devices_.size())) return false;
  return !devices_[static_cast<size_t>(index)].fail_open;
}

void HeadlessInputBackend::close(int32_t) {}

// Succeeds for any valid index, even while lose_acquisition() still has failures pending, and
// doesn't clear them. A caller that reacquires after a loss can therefore be told again that the
// device is not acquired.
InputStatus HeadlessInputBackend::acquire(int32_t index) {
  std::lock_guard<std::mutex> hold(lock_);
  if (index < 0 || index >= static_cast<int32_t>(devices_.size())) return InputStatus::kFailed;
  Device& d = devices_[static_cast<size_t>(index)];
  d.acquired = true;
  calls_.push_back(mk("acquire", index));
  return InputStatus::kOk;
}

void HeadlessInputBackend::unacquire(int32_t index) {
  std::lock_guard<std::mutex> hold(lock_);
  if (index < 0 || index >= static_cast<int32_t>(devices_.size())) return;
  devices_[static_cast<size_t>(index)].acquired = false;
}

// Uses up one scripted failure per call. After lose_acquisition(0, 2) the next two checked calls
// on device 0 answer kNotAcquired and the third succeeds. Reads and force-feedback commands,
// updates, starts and downloads draw on the same count. The caller must hold lock_. The acquired
// flag is neither read nor changed here.
InputStatus HeadlessInputBackend::lost(Device& d) {
  if (d.lose > 0) {
    --d.lose;
    return InputStatus::kNotAcquired;
  }
  return InputStatus::kOk;
}

InputStatus HeadlessInputBackend::read(int32_t index, void* state, int32_t size) {
  std::lock_guard<std::mutex> hold(lock_);
  if (index < 0 || index >= static_cast<int32_t>(devices_.size())) return InputStatus::kFailed;
  Device& d = devices_[static_cast<size_t>(index)];
  if (lost(d) != InputStatus::kOk) return InputStatus::kNotAcquired;
  // Clearing first leaves zeros in the tail when the caller's buffer is larger than the state
  // copied into it.
  std::memset(state, 0, static_cast<size_t>(size));
  if (d.desc.type == INPUT_TYPE_KEYBOARD) {
    // Keyboards and mice read the shared keys_ and mouse_, not their own state bytes, so two
    // devices of one type report the same input and set_state() on them doesn't show up here.
    std::memcpy(state, keys_, std::min<size_t>(256, static_cast<size_t>(size)));
  } else if (d.desc.type == INPUT_TYPE_MOUSE) {
    std::memcpy(state, &mouse_, std::min<size_t>(sizeof mouse_, static_cast<size_t>(size)));
    // Motion is relative and consumed by reading, while the buttons stay. mouse() clears the same
    // counters, so movement goes to whichever call comes first.
    mouse_.x = mouse_.y = mouse_.z = 0;
  } else {
    std::memcpy(state, d.state.data(), std::min(d.state.size(), static_cast<size_t>(size)));
  }
  return InputStatus::kOk;
}

InputStatus HeadlessInputBackend::set_axis_mode(int32_t index, int32_t mode) {
  std::lock_guard<std::mutex> hold(lock_);
  if (index < 0 || index >= static_cast<int32_t>(devices_.size())) return InputStatus::kFailed;
  Device& d = devices_[static_cast<size_t>(index)];
  // The mode can't change while the device is acquired; unacquire() has to come first.
  if (d.acquired) return InputStatus::kAcquired;
  d.axismode = mode;
  return InputStatus::kOk;
}

int32_t HeadlessInputBackend::granularity(int32_t, int32_t) { return 1; }

// Expands to plain statements, not a block, so the lock and d last until the calling function
// returns. It must open a function that returns InputStatus and has an index parameter. The cast
// to void quiets the unused warning where d isn't needed.
#define HEADLESS_FF_DEVICE(index)                                                    \
  std::lock_guard<std::mutex> hold(lock_);                                           \
  if (index < 0 || index >= static_cast<int32_t>(devices_.size())) return InputStatus::kFailed; \
  Device& d = devices_[static_cast<size_t>(index)]; \
  (void)d

InputStatus HeadlessInputBackend::ff_command(int32_t index, int32_t command) {
  HEADLESS_FF_DEVICE(index);
  // Checked before logging, so a command refused as not acquired leaves no entry in calls().
  if (lost(d) != InputStatus::kOk) return InputStatus::kNotAcquired;
  calls_.push_back(mk("command", index, -1, command));
  return InputStatus::kOk;
}

// Doesn't go through lost(), so it works during a scripted loss and uses none of the pending
// failures; the same holds for ff_gain(), ff_stop() and ff_unload().
InputStatus HeadlessInputBackend::ff_autocentre(int32_t index, bool on) {
  HEADLESS_FF_DEVICE(index);
  d.autocentre = on;
  calls_.push_back(mk("autocentre", index, -1, on ? 1 : 0));
  return InputStatus::kOk;
}

InputStatus HeadlessInputBackend::ff_gain(int32_t index, int32_t gain) {
  HEADLESS_FF_DEVICE(index);
  d.gain = gain;
  calls_.push_back(mk("gain", index, -1, gain));
  return InputStatus::kOk;
}

// Effect numbers come from one counter for all devices: the first effect is 0, and the next is 1
// even on another device. The range check is written out because failure here is -1, not an
// InputStatus. The logged value is the effect's kind.
int32_t HeadlessInputBackend::ff_create(int32_t index, const FFEffect& effect) {
  std::lock_guard<std::mutex> hold(lock_);
  if (index < 0 || index >= static_cast<int32_t>(devices_.size())) return -1;
  // Logs the number before the return statement advances it, so the entry and the caller's result
  // agree.
  Call c = mk("create", index, next_effect_, effect.kind);
  c.values = effect;
  calls_.push_back(c);
  return next_effect_++;
}

// Logs the whole effect along with the change mask, without applying the mask; the effect number
// isn't checked against those handed out.
InputStatus HeadlessInputBackend::ff_update(int32_t index, int32_t effect, const FFEffect& values,
                                            uint32_t changes) {
  HEADLESS_FF_DEVICE(index);
  if (lost(d) != InputStatus::kOk) return InputStatus::kNotAcquired;
  Call c = mk("update", index, effect, 0, changes);
  c.values = values;
  calls_.push_back(c);
  return InputStatus::kOk;
}

InputStatus HeadlessInputBackend::ff_start(int32_t index, int32_t effect) {
  HEADLESS_FF_DEVICE(index);
  if (lost(d) != InputStatus::kOk) return InputStatus::kNotAcquired;
  calls_.push_back(mk("start", index, effect));
  return InputStatus::kOk;
}

InputStatus HeadlessInputBackend::ff_stop(int32_t index, int32_t effect) {
  HEADLESS_FF_DEVICE(index);
  calls_.push_back(mk("stop", index, effect));
  return InputStatus::kOk;
}

InputStatus HeadlessInputBackend::ff_download(int32_t index, int32_t effect) {
  HEADLESS_FF_DEVICE(index);
  if (lost(d) != InputStatus::kOk) return InputStatus::kNotAcquired;
  calls_.push_back(mk("download", index, effect));
  return InputStatus::kOk;
}

InputStatus HeadlessInputBackend::ff_unload(int32_t index, int32_t effect) {
  HEADLESS_FF_DEVICE(index);
  calls_.push_back(mk("unload", index, effect));
  return InputStatus::kOk;
}

// Logs the index as given, without looking the device up.
void HeadlessInputBackend::ff_release(int32_t index, int32_t effect) {
  std::lock_guard<std::mutex> hold(lock_);
  calls_.push_back(mk("release", index, effect));
}

// Reads the key table directly, so it works with no keyboard device added and ignores scripted
// losses.
bool HeadlessInputBackend::keyboard(uint8_t keys[256]) {
  std::lock_guard<std::mutex> hold(lock_);
  std::memcpy(keys, keys_, 256);
  return true;
}

bool HeadlessInputBackend::mouse(InputMouseState* state) {
  std::lock_guard<std::mutex> hold(lock_);
  *state = mouse_;
  // Clears the motion just handed over, which a later read() of a mouse device then won't see; the
  // buttons stay as they are.
  mouse_.x = mouse_.y = mouse_.z = 0;
  return true;
}

bool HeadlessInputBackend::mouse_cooperative(bool exclusive) {
  std::lock_guard<std::mutex> hold(lock_);
  exclusive_ = exclusive;
  return true;
}

int32_t HeadlessInputBackend::mouse_wheel_granularity() {
  std::lock_guard<std::mutex> hold(lock_);
  return wheel_granularity_;
}

int32_t HeadlessInputBackend::joy_count() {
  std::lock_guard<std::mutex> hold(lock_);
  return static_cast<int32_t>(joys_.size());
}

bool HeadlessInputBackend::joy_caps(int32_t id, JoyCaps* caps) {
  std::lock_guard<std::mutex> hold(lock_);
  if (id < 0 || id >= static_cast<int32_t>(joys_.size())) return false;
  *caps = joys_[static_cast<size_t>(id)].caps;
  return true;
}

bool HeadlessInputBackend::joy_read(int32_t id, JoyReading* reading) {
  std::lock_guard<std::mutex> hold(lock_);
  if (id < 0 || id >= static_cast<int32_t>(joys_.size()) || joys_[static_cast<size_t>(id)].fail) return false;
  *reading = joys_[static_cast<size_t>(id)].reading;
  return true;
}

// Empties the device and joystick lists, so indexes a test kept are no longer valid, and effect
// numbers start from 0 again.
void HeadlessInputBackend::reset() {
  std::lock_guard<std::mutex> hold(lock_);
  devices_.clear();
  joys_.clear();
  calls_.clear();
  std::memset(keys_, 0, sizeof keys_);
  mouse_ = InputMouseState{};
  wheel_granularity_ = 1;
  exclusive_ = false;
  start_fails_ = false;
  starts_ = 0;
  next_effect_ = 0;
}

int32_t HeadlessInputBackend::add_device(const InputDeviceDesc& desc) {
  std::lock_guard<std::mutex> hold(lock_);
  Device d;
  d.desc = desc;
  // The state buffer gets the size the library gives for the type, or 80 bytes when it gives 0,
  // and starts zeroed.
  d.state.assign(static_cast<size_t>(INPUT_statesize(desc.type) ? INPUT_statesize(desc.type) : 80), 0);
  devices_.push_back(d);
  // The new device's index stays valid until reset(), since devices are only ever appended.
  return static_cast<int32_t>(devices_.size()) - 1;
}

void HeadlessInputBackend::set_state(int32_t index, const void* state, int32_t size) {
  std::lock_guard<std::mutex> hold(lock_);
  if (index < 0 || index >= static_cast<int32_t>(devices_.size())) return;
  auto& s = devices_[static_cast<size_t>(index)].state;
  // Copies no more than the device holds. A shorter state replaces just the front: 16 bytes given
  // to an 80-byte device leave the other 64 as they were.
  std::memcpy(s.data(), state, std::min(s.size(), static_cast<size_t>(size)));
}

void HeadlessInputBackend::set_joystate(int32_t index, const InputJoyState& state) {
  // set_state() takes the lock, so it must not be held here.
  set_state(index, &state, sizeof state);
}

void HeadlessInputBackend::lose_acquisition(int32_t index, int32_t calls) {
  std::lock_guard<std::mutex> hold(lock_);
  // Replaces the failures still pending instead of adding to them; 0 cancels them.
  if (index >= 0 && index < static_cast<int32_t>(devices_.size())) devices_[static_cast<size_t>(index)].lose = calls;
}

void HeadlessInputBackend::fail_open(int32_t index) {
  std::lock_guard<std::mutex> hold(lock_);
  if (index >= 0 && index < static_cast<int32_t>(devices_.size()))
    devices_[static_cast<size_t>(index)].fail_open = true;
}

void HeadlessInputBackend::set_key(int32_t code, bool down) {
  std::lock_guard<std::mutex> hold(lock_);
  if (code >= 0 && code < 256) keys_[code] = down ? 0x80 : 0;
}

// Motion adds up until it is read, so moves of 3 and 4 arrive as 7, but the buttons are replaced
// by each call. Bit i stands for button i: 5 presses buttons 0 and 2 and releases 1 and 3, and
// leaving the argument out releases all four.
void HeadlessInputBackend::move_mouse(int32_t dx, int32_t dy, int32_t dz, uint8_t buttons) {
  std::lock_guard<std::mutex> hold(lock_);
  mouse_.x += dx;
  mouse_.y += dy;
  mouse_.z += dz;
  for (int i = 0; i < 4; ++i) mouse_.buttons[i] = (buttons >> i) & 1 ? 0x80 : 0;
}

void HeadlessInputBackend::set_wheel_granularity(int32_t g) {
  std::lock_guard<std::mutex> hold(lock_);
  wheel_granularity_ = g;
}

void HeadlessInputBackend::set_start_fails(bool fails) {
  std::lock_guard<std::mutex> hold(lock_);
  start_fails_ = fails;
}

// Joysticks have their own numbering, apart from add_device(), and start with a value-initialized
// reading until set_joy() gives another.
int32_t HeadlessInputBackend::add_joy(const JoyCaps& caps) {
  std::lock_guard<std::mutex> hold(lock_);
  joys_.push_back(Joy{caps, JoyReading{}, false});
  return static_cast<int32_t>(joys_.size()) - 1;
}

void HeadlessInputBackend::set_joy(int32_t id, const JoyReading& reading) {
  std::lock_guard<std::mutex> hold(lock_);
  if (id >= 0 && id < static_cast<int32_t>(joys_.size())) joys_[static_cast<size_t>(id)].reading = reading;
}

std::vector<HeadlessInputBackend::Call> HeadlessInputBackend::calls() {
  std::lock_guard<std::mutex> hold(lock_);
  return calls_;
}

// Lets a test look at one stretch of calls alone; devices and effect numbering carry on unchanged.
void HeadlessInputBackend::clear_calls() {
  std::lock_guard<std::mutex> hold(lock_);
  calls_.clear();
}

HeadlessInputBackend::Device HeadlessInputBackend::device(int32_t index) {
  std::lock_guard<std::mutex> hold(lock_);
  // A bad index gives a default Device, with gain 10000 and not acquired, so a test should know
  // its index is valid before relying on the fields.
  if (index < 0 || index >= static_cast<int32_t>(devices_.size())) return Device{};
  return devices_[static_cast<size_t>(index)];
}

int32_t HeadlessInputBackend::starts() {
  std::lock_guard<std::mutex> hold(lock_);
  return starts_;
}

bool HeadlessInputBackend::mouse_exclusive() {
  std::lock_guard<std::mutex> hold(lock_);
  return exclusive_;
}

// Created on first use, which C++ makes safe across threads, and left allocated so that code
// running at exit can still call it.
HeadlessWindowBackend* HEADLESS_window() {
  static HeadlessWindowBackend* backend = new HeadlessWindowBackend;
  return backend;
}

HeadlessInputBackend* HEADLESS_input() {
  static HeadlessInputBackend* backend = new HeadlessInputBackend;
  return backend;
}
