// The SDL2 input backend.
#include "kiln/pc/sdl_input.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

#include "kiln/cmn/window.h"
#include "kiln/pc/sdl_shared.h"

#ifdef KILN_HAVE_SDL2

// Turns SDL2 joysticks, force feedback and shared keyboard and mouse state into the program's own
// input interface, or, when built without SDL2, offers no backend at all. start() builds the
// device list; later calls find a device in it by index, and joystick and haptic handles are
// opened on demand and kept there until close() or the last stop(). Force feedback calls need an
// open joystick, and effects pass through SDLINPUT_effect, which rewrites the program's units into
// SDL's. Keyboard and mouse data come from the SdlShared state under its own lock, while a
// recursive lock guards the device list.
uint32_t SDLINPUT_hat(uint8_t hat, uint32_t centred) {
  switch (hat) {
    case SDL_HAT_UP: return 0;
    case SDL_HAT_RIGHTUP: return 4500;
    case SDL_HAT_RIGHT: return 9000;
    case SDL_HAT_RIGHTDOWN: return 13500;
    case SDL_HAT_DOWN: return 18000;
    case SDL_HAT_LEFTDOWN: return 22500;
    case SDL_HAT_LEFT: return 27000;
    case SDL_HAT_LEFTUP: return 31500;
    default: return centred;
  }
}

// Returns 0 for a kind with no SDL counterpart; SDLINPUT_effect takes that as its sign to refuse
// the effect.
uint16_t SDLINPUT_effecttype(int32_t kind) {
  switch (kind) {
    case FF_CONSTANT: return SDL_HAPTIC_CONSTANT;
    case FF_RAMP: return SDL_HAPTIC_RAMP;
    case FF_CUSTOM: return SDL_HAPTIC_CUSTOM;
    case FF_SQUARE: return SDL_HAPTIC_SINE;
    case FF_SINE: return SDL_HAPTIC_SINE;
    case FF_TRIANGLE: return SDL_HAPTIC_TRIANGLE;
    case FF_SAWTOOTHUP: return SDL_HAPTIC_SAWTOOTHUP;
    case FF_SAWTOOTHDOWN: return SDL_HAPTIC_SAWTOOTHDOWN;
    case FF_SPRING: case FF_SPRING2: return SDL_HAPTIC_SPRING;
    case FF_DAMPER: return SDL_HAPTIC_DAMPER;
    case FF_INERTIA: return SDL_HAPTIC_INERTIA;
    case FF_FRICTION: return SDL_HAPTIC_FRICTION;
    default: return 0;
  }
}

namespace {

// Our levels run -10000..10000 (gain 0..10000 scales them); SDL's signed
// levels run -32767..32767 and its unsigned ones 0..65535.
int16_t level(int64_t v, int32_t gain) {
  // Works in 64 bits and cuts off fractions at each division: v 5000 with gain 5000 gives 16383,
  // then 8191. A gain of 10000 leaves the level unscaled.
  int64_t s = v * 32767 / 10000 * gain / 10000;
  // The clamp keeps the range symmetric, so -32768 does not come out, and a level beyond 10000
  // saturates instead of wrapping in the cast.
  return static_cast<int16_t>(std::clamp<int64_t>(s, -32767, 32767));
}
// Maps 0..10000 to 0..65535, so 5000 becomes 32767; a negative input becomes 0.
uint16_t ulevel(int64_t v) { return static_cast<uint16_t>(std::clamp<int64_t>(v * 65535 / 10000, 0, 65535)); }
// Microseconds to whole milliseconds: 1500 gives 1, anything under 1000 gives 0, and 70000000
// stops at 65535 instead of wrapping.
uint16_t ms16(int64_t us) { return static_cast<uint16_t>(std::clamp<int64_t>(us / 1000, 0, 65535)); }
// Microseconds to milliseconds for the 32-bit length field. The infinite value is tested first
// because it is a marker, not a time to be divided; other negative durations become 0.
uint32_t length(int32_t duration) {
  return duration == FF_INFINITE ? SDL_HAPTIC_INFINITY : static_cast<uint32_t>(std::max(0, duration) / 1000);
}

// Fills the fields that SDL's effect structs share by name but not by type, which is why it takes
// a pointer to each one.
void fill_common(const FFEffect& e, SDL_HapticDirection* dir, uint32_t* len, uint16_t* button,
                 uint16_t* interval) {
  // A polar direction is a single angle, so just the first element of e.direction is used.
  dir->type = SDL_HAPTIC_POLAR;
  // Passed on unconverted: SDL reads a polar angle in hundredths of a degree.
  dir->dir[0] = e.direction[0];
  *len = length(e.duration);
  *button = static_cast<uint16_t>(e.trigger == FF_NOBUTTON ? 0 : e.trigger - 48 + 1);
  *interval = ms16(e.repeat);
}

// Without an envelope the four fields keep the zeros SDLINPUT_effect put there, which means no
// attack and no fade. The effect's gain is not applied to the envelope levels.
void fill_envelope(const FFEffect& e, uint16_t* al, uint16_t* at, uint16_t* fl, uint16_t* ft) {
  if (!e.has_envelope) return;
  *al = ulevel(e.envelope.attack_level);
  *at = ms16(e.envelope.attack_time);
  *fl = ulevel(e.envelope.fade_level);
  *ft = ms16(e.envelope.fade_time);
}

}  // namespace

// Builds the SDL effect in *out from scratch; false, with *out all zero, when the kind has no SDL
// type. The effect's own gain is worked into the levels here, apart from the device gain that
// ff_gain sets.
bool SDLINPUT_effect(const FFEffect& e, SDL_HapticEffect* out) {
  // SDL_HapticEffect is a union, so the whole of it is cleared before one member is filled; fields
  // not set below then hold zero.
  std::memset(out, 0, sizeof *out);
  uint16_t type = SDLINPUT_effecttype(e.kind);
  if (!type) return false;
  out->type = type;
  const FFParams& p = e.params;
  switch (e.kind) {
    case FF_CONSTANT: {
      SDL_HapticConstant& c = out->constant;
      c.type = type;
      fill_common(e, &c.direction, &c.length, &c.button, &c.interval);
      c.level = level(p.constant.magnitude, e.gain);
      fill_envelope(e, &c.attack_level, &c.attack_length, &c.fade_level, &c.fade_length);
      return true;
    }
    case FF_RAMP: {
      SDL_HapticRamp& r = out->ramp;
      r.type = type;
      fill_common(e, &r.direction, &r.length, &r.button, &r.interval);
      r.start = level(p.ramp.start, e.gain);
      r.end = level(p.ramp.end, e.gain);
      fill_envelope(e, &r.attack_level, &r.attack_length, &r.fade_level, &r.fade_length);
      return true;
    }
    case FF_CUSTOM: {
      SDL_HapticCustom& c = out->custom;
      c.type = type;
      fill_common(e, &c.direction, &c.length, &c.button, &c.interval);
      // Zero channels become 1 and more than two become 2.
      c.channels = static_cast<uint8_t>(std::clamp<uint32_t>(p.custom.channels, 1, 2));
      c.period = ms16(p.custom.sample_period);
      c.samples = 0;  // sample data stays with the caller; SDL needs 16-bit copies
      c.data = nullptr;
      fill_envelope(e, &c.attack_level, &c.attack_length, &c.fade_level, &c.fade_length);
      return true;
    }
    case FF_SQUARE:
    case FF_SINE:
    case FF_TRIANGLE:
    case FF_SAWTOOTHUP:
    case FF_SAWTOOTHDOWN: {
      SDL_HapticPeriodic& w = out->periodic;
      w.type = type;
      fill_common(e, &w.direction, &w.length, &w.button, &w.interval);
      w.period = ms16(p.periodic.period);
      // The magnitude is capped while still unsigned, so a huge value becomes 10000 before the
      // gain is applied.
      w.magnitude = level(static_cast<int64_t>(std::min<uint32_t>(p.periodic.magnitude, 10000)), e.gain);
      // The fixed 10000 means no scaling: the gain changes the strength of the wave, not the level
      // it swings around.
      w.offset = level(p.periodic.offset, 10000);
      // Whole turns are dropped, since 36000 is a full circle in hundredths of a degree: 45000
      // becomes 9000.
      w.phase = static_cast<uint16_t>(p.periodic.phase % 36000);
      fill_envelope(e, &w.attack_level, &w.attack_length, &w.fade_level, &w.fade_length);
      return true;
    }
    // Spring, damper, inertia and friction kinds arrive here; unknown kinds have already been
    // refused by the type check above.
    default: {  // conditions
      SDL_HapticCondition& c = out->condition;
      c.type = type;
      fill_common(e, &c.direction, &c.length, &c.button, &c.interval);
      // FF_SPRING2 reads two entries of p.condition, the other kinds one; SDL's remaining axes
      // stay zero from the memset.
      int axes = e.kind == FF_SPRING2 ? 2 : 1;
      for (int i = 0; i < axes; ++i) {
        const FFCondition& k = p.condition[i];
        c.right_sat[i] = ulevel(k.positive_saturation);
        c.left_sat[i] = ulevel(k.negative_saturation);
        // Coefficients are signed and take the gain; saturation and dead band are unsigned and do
        // not, and the centre is converted unscaled.
        c.right_coeff[i] = level(k.positive_coefficient, e.gain);
        c.left_coeff[i] = level(k.negative_coefficient, e.gain);
        c.deadband[i] = ulevel(k.dead_band);
        c.center[i] = level(k.offset, 10000);
      }
      return true;
    }
  }
}

namespace {

// Has the void* signature GRAPH_callonmain takes. The video check is made when the call runs, and
// without video the request has no effect.
void relative_on(void*) {
  if (SDL_WasInit(SDL_INIT_VIDEO)) SDL_SetRelativeMouseMode(SDL_TRUE);
}
void relative_off(void*) {
  if (SDL_WasInit(SDL_INIT_VIDEO)) SDL_SetRelativeMouseMode(SDL_FALSE);
}

// One entry of the device list. joystick_index is SDL's device index, left at -1 for keyboard and
// mouse; the two handles are null until opened and belong to the entry, so close() must release
// them.
struct SdlDevice {
  int32_t type = INPUT_TYPE_JOYSTICK;
  int32_t joystick_index = -1;
  SDL_Joystick* joystick = nullptr;
  SDL_Haptic* haptic = nullptr;
};

class SdlInputBackend : public InputBackend {
 public:
  const char* name() const override { return "sdl"; }

  // Starts are counted: just the first one sets SDL up, and each successful start needs its own
  // stop().
  bool start() override {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    if (starts_++ > 0) return true;
    // The program handles its own signals; SDL's
    // would turn SIGINT and SIGTERM into a quit event that a headless run never
    // reads, and the process would no longer end on them.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_InitSubSystem(SDL_INIT_JOYSTICK) != 0) {
      // Back to zero, so that the next start() tries again and a stop() after the failure does
      // nothing.
      starts_ = 0;
      return false;
    }
    // Missing haptic support does not fail the start; haptic() then returns null and the force
    // feedback commands fail.
    haptic_ = SDL_InitSubSystem(SDL_INIT_HAPTIC) == 0;
    SDL_JoystickEventState(SDL_ENABLE);
    devices_.clear();
    // The order fixes the indexes callers use: 0 is the keyboard, 1 the mouse, and joysticks
    // follow from 2. The list is built here alone, so a joystick plugged in later appears after a
    // full stop and a new start.
    devices_.push_back(SdlDevice{INPUT_TYPE_KEYBOARD});
    devices_.push_back(SdlDevice{INPUT_TYPE_MOUSE});
    for (int i = 0; i < SDL_NumJoysticks(); ++i) devices_.push_back(SdlDevice{INPUT_TYPE_JOYSTICK, i});
    return true;
  }

  // Does the work on the stop that matches the first start; a stop without a start is ignored.
  void stop() override {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    if (starts_ == 0 || --starts_ > 0) return;
    // Handles are closed before their subsystems quit. close() takes lock_ again, which is why the
    // mutex is recursive.
    for (int32_t i = 0; i < static_cast<int32_t>(devices_.size()); ++i) close(i);
    devices_.clear();
    if (haptic_) SDL_QuitSubSystem(SDL_INIT_HAPTIC);
    haptic_ = false;
    SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
  }

  int32_t count() override {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    return static_cast<int32_t>(devices_.size());
  }

  bool describe(int32_t index, InputDeviceDesc* d) override {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    SdlDevice* dev = at(index);
    if (!dev) return false;
    *d = InputDeviceDesc{};
    d->type = dev->type;
    if (dev->type == INPUT_TYPE_KEYBOARD) {
      d->name = d->product = "Keyboard";
      return true;
    }
    if (dev->type == INPUT_TYPE_MOUSE) {
      d->name = d->product = "Mouse";
      // Bit masks, one bit per item: three axes and four buttons.
      d->axes = 0x7;
      d->buttons = 0xF;
      return true;
    }
    SDL_Joystick* j = dev->joystick;
    // SDL can name an unopened joystick by its index, but its axes, buttons, hats and force
    // feedback are known once it is open; until then they keep their defaults.
    const char* n = j ? SDL_JoystickName(j) : SDL_JoystickNameForIndex(dev->joystick_index);
    d->name = d->product = n ? n : "Joystick";
    if (j) {
      d->axes = mask(SDL_JoystickNumAxes(j), 8);
      d->buttons = mask(SDL_JoystickNumButtons(j), 32);
      d->hats = mask(SDL_JoystickNumHats(j), 4);
      d->forcefeedback = haptic_ && SDL_JoystickIsHaptic(j) == SDL_TRUE;
    }
    return true;
  }

  bool open(int32_t index) override {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    SdlDevice* dev = at(index);
    if (!dev) return false;
    // Keyboard and mouse have no handle to open, so a valid index is enough.
    if (dev->type != INPUT_TYPE_JOYSTICK) return true;
    if (!dev->joystick) dev->joystick = SDL_JoystickOpen(dev->joystick_index);
    return dev->joystick != nullptr;
  }

  void close(int32_t index) override {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    SdlDevice* dev = at(index);
    if (!dev) return;
    // The haptic device was opened from the joystick, so it has to be closed first. Clearing both
    // handles makes a second close harmless and lets open() start afresh.
    if (dev->haptic) SDL_HapticClose(dev->haptic);
    if (dev->joystick) SDL_JoystickClose(dev->joystick);
    dev->haptic = nullptr;
    dev->joystick = nullptr;
  }

  InputStatus acquire(int32_t index) override { return at(index) ? InputStatus::kOk : InputStatus::kFailed; }
  void unacquire(int32_t) override {}

  // Copies at most size bytes of the state for the device's type: a shorter buffer gets the
  // leading part, a longer one is zero at the end. size must not be negative. An unopened joystick
  // fails, with the buffer already cleared.
  InputStatus read(int32_t index, void* state, int32_t size) override {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    SdlDevice* dev = at(index);
    if (!dev) return InputStatus::kFailed;
    std::memset(state, 0, static_cast<size_t>(size));
    if (dev->type == INPUT_TYPE_KEYBOARD) {
      uint8_t keys[256];
      // Takes the SdlShared lock while lock_ is held; code that takes both must keep this order to
      // avoid a deadlock.
      keyboard(keys);
      std::memcpy(state, keys, std::min<size_t>(256, static_cast<size_t>(size)));
      return InputStatus::kOk;
    }
    if (dev->type == INPUT_TYPE_MOUSE) {
      InputMouseState m;
      // This also resets the movement counts, so two readers of the mouse share the movement
      // between them.
      mouse(&m);
      std::memcpy(state, &m, std::min(sizeof m, static_cast<size_t>(size)));
      return InputStatus::kOk;
    }
    if (!dev->joystick) return InputStatus::kFailed;
    SDL_JoystickUpdate();
    InputJoyState js{};
    SDL_Joystick* j = dev->joystick;
    int axes = std::min(SDL_JoystickNumAxes(j), 8);
    // All eight slots are written; an axis the device lacks reads 32768, not 0.
    for (int i = 0; i < 8; ++i) js.axes[i] = i < axes ? static_cast<int32_t>(SDLINPUT_axis(SDL_JoystickGetAxis(j, i))) : 32768;
    int hats = std::min(SDL_JoystickNumHats(j), 4);
    // A hat the device lacks must read as centred, because 0 would mean pushed up.
    for (int i = 0; i < 4; ++i) js.hats[i] = i < hats ? SDLINPUT_hat(SDL_JoystickGetHat(j, i), 0xFFFFFFFFu) : 0xFFFFFFFFu;
    int buttons = std::min(SDL_JoystickNumButtons(j), 32);
    for (int i = 0; i < buttons; ++i) js.buttons[i] = SDL_JoystickGetButton(j, i) ? 0x80 : 0;
    std::memcpy(state, &js, std::min(sizeof js, static_cast<size_t>(size)));
    return InputStatus::kOk;
  }

  InputStatus set_axis_mode(int32_t index, int32_t) override {
    return at(index) ? InputStatus::kOk : InputStatus::kFailed;
  }
  int32_t granularity(int32_t, int32_t) override { return 1; }

  InputStatus ff_command(int32_t index, int32_t command) override {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    SDL_Haptic* h = haptic(index);
    if (!h) return InputStatus::kFailed;
    int r = 0;
    switch (command) {
      case FF_CMD_RESET:
      case FF_CMD_STOPALL: r = SDL_HapticStopAll(h); break;
      case FF_CMD_PAUSE:
      // A device that cannot pause reports success and nothing is done; the same goes for
      // continuing below.
      case FF_CMD_ACTUATORSOFF: r = (SDL_HapticQuery(h) & SDL_HAPTIC_PAUSE) ? SDL_HapticPause(h) : 0; break;
      case FF_CMD_CONTINUE:
      case FF_CMD_ACTUATORSON: r = (SDL_HapticQuery(h) & SDL_HAPTIC_PAUSE) ? SDL_HapticUnpause(h) : 0; break;
      default: return InputStatus::kFailed;
    }
    return r == 0 ? InputStatus::kOk : InputStatus::kFailed;
  }

  InputStatus ff_autocentre(int32_t index, bool on) override {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    SDL_Haptic* h = haptic(index);
    // Unlike the pause commands, a missing capability is a failure here, and likewise in ff_gain.
    if (!h || !(SDL_HapticQuery(h) & SDL_HAPTIC_AUTOCENTER)) return InputStatus::kFailed;
    return SDL_HapticSetAutocenter(h, on ? 100 : 0) == 0 ? InputStatus::kOk : InputStatus::kFailed;
  }

  InputStatus ff_gain(int32_t index, int32_t gain) override {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    SDL_Haptic* h = haptic(index);
    if (!h || !(SDL_HapticQuery(h) & SDL_HAPTIC_GAIN)) return InputStatus::kFailed;
    // SDL's gain is a percentage: 10000 becomes 100, 7550 becomes 75, and values outside the range
    // are clamped.
    return SDL_HapticSetGain(h, std::clamp(gain / 100, 0, 100)) == 0 ? InputStatus::kOk : InputStatus::kFailed;
  }

  // Returns SDL's effect id, which the other effect calls expect back, or -1 when there is no
  // haptic device, the kind is unknown or SDL refuses the effect.
  int32_t ff_create(int32_t index, const FFEffect& effect) override {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    SDL_Haptic* h = haptic(index);
    SDL_HapticEffect e;
    if (!h || !SDLINPUT_effect(effect, &e)) return -1;
    return SDL_HapticNewEffect(h, &e);
  }

  // The last argument is ignored and the whole effect is rebuilt, so values must be complete, not
  // just the changed fields.
  InputStatus ff_update(int32_t index, int32_t effect, const FFEffect& values, uint32_t) override {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    SDL_Haptic* h = haptic(index);
    SDL_HapticEffect e;
    if (!h || !SDLINPUT_effect(values, &e)) return InputStatus::kFailed;
    return SDL_HapticUpdateEffect(h, effect, &e) == 0 ? InputStatus::kOk : InputStatus::kFailed;
  }

  InputStatus ff_start(int32_t index, int32_t effect) override {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    SDL_Haptic* h = haptic(index);
    // Plays the effect once; its length comes from the effect itself.
    return h && SDL_HapticRunEffect(h, effect, 1) == 0 ? InputStatus::kOk : InputStatus::kFailed;
  }

  InputStatus ff_stop(int32_t index, int32_t effect) override {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    SDL_Haptic* h = haptic(index);
    return h && SDL_HapticStopEffect(h, effect) == 0 ? InputStatus::kOk : InputStatus::kFailed;
  }

  // SDL keeps every created effect on the device: nothing to load or unload.
  InputStatus ff_download(int32_t index, int32_t) override {
    return at(index) ? InputStatus::kOk : InputStatus::kFailed;
  }
  InputStatus ff_unload(int32_t index, int32_t) override {
    return at(index) ? InputStatus::kOk : InputStatus::kFailed;
  }

  void ff_release(int32_t index, int32_t effect) override {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    if (SDL_Haptic* h = haptic(index)) SDL_HapticDestroyEffect(h, effect);
  }

  // Uses the SdlShared lock and not lock_, so it also works without a started device list.
  bool keyboard(uint8_t keys[256]) override {
    SdlShared& s = SDL_shared();
    std::lock_guard<std::mutex> hold(s.lock);
    std::memcpy(keys, s.keys, 256);
    return true;
  }

  bool mouse(InputMouseState* state) override {
    SdlShared& s = SDL_shared();
    std::lock_guard<std::mutex> hold(s.lock);
    *state = s.mouse;
    // Movement adds up between reads and is handed out once; the buttons stay as they are.
    s.mouse.x = s.mouse.y = s.mouse.z = 0;
    return true;
  }

  bool mouse_cooperative(bool exclusive) override {
    // Relative mode is a video call: it is made on the main thread.
    exclusive_ = exclusive;
    GRAPH_callonmain(exclusive ? &relative_on : &relative_off, nullptr);
    return true;
  }

  int32_t mouse_wheel_granularity() override { return 1; }

  int32_t joy_count() override {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    int32_t n = 0;
    for (const SdlDevice& d : devices_)
      if (d.type == INPUT_TYPE_JOYSTICK) ++n;
    return n;
  }

  // Needs no earlier open(), because joy() opens the joystick. buttons is a count here, while
  // describe() gives a mask.
  bool joy_caps(int32_t id, JoyCaps* caps) override {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    SdlDevice* d = joy(id);
    if (!d || !d->joystick) return false;
    *caps = JoyCaps{};
    const char* n = SDL_JoystickName(d->joystick);
    caps->product = n ? n : "Joystick";
    caps->buttons = SDL_JoystickNumButtons(d->joystick);
    // The low six bits stand for axes and 0x40 for a hat: four axes and a hat give 0x4F.
    caps->axes = mask(SDL_JoystickNumAxes(d->joystick), 6) | (SDL_JoystickNumHats(d->joystick) > 0 ? 0x40u : 0u);
    return true;
  }

  bool joy_read(int32_t id, JoyReading* r) override {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    SdlDevice* d = joy(id);
    if (!d || !d->joystick) return false;
    SDL_JoystickUpdate();
    SDL_Joystick* j = d->joystick;
    int axes = SDL_JoystickNumAxes(j);
    // Lets the loop fill the six separate fields in SDL's axis order.
    uint32_t* out[6] = {&r->x, &r->y, &r->z, &r->r, &r->u, &r->v};
    for (int i = 0; i < 6; ++i) *out[i] = i < axes ? SDLINPUT_axis(SDL_JoystickGetAxis(j, i)) : 32768;
    r->buttons = 0;
    int buttons = std::min(SDL_JoystickNumButtons(j), 32);
    for (int i = 0; i < buttons; ++i)
      if (SDL_JoystickGetButton(j, i)) r->buttons |= 1u << i;
    // Just the first hat is reported, with 65535 for centred or absent, where read() uses
    // 0xFFFFFFFF.
    r->pov = SDL_JoystickNumHats(j) > 0 ? SDLINPUT_hat(SDL_JoystickGetHat(j, 0), 65535) : 65535;
    return true;
  }

 private:
  // Sets the lowest n bits: 5 gives 0x1F. A negative count, SDL's error result, gives 0, and 32 is
  // handled apart because shifting a 32-bit value by 32 is undefined.
  static uint32_t mask(int n, int most) {
    n = std::clamp(n, 0, most);
    return n >= 32 ? 0xFFFFFFFFu : (1u << n) - 1;
  }
  // The pointer goes stale when start() or stop() changes the list, so it should not be kept past
  // the lock.
  SdlDevice* at(int32_t index) {
    return index >= 0 && index < static_cast<int32_t>(devices_.size()) ? &devices_[static_cast<size_t>(index)] : nullptr;
  }
  // Ids count joysticks alone, so id 0 is device index 2. The entry is returned even when opening
  // fails, so callers must check its joystick handle.
  SdlDevice* joy(int32_t id) {
    int32_t n = 0;
    for (SdlDevice& d : devices_)
      if (d.type == INPUT_TYPE_JOYSTICK && n++ == id) {
        if (!d.joystick) d.joystick = SDL_JoystickOpen(d.joystick_index);
        return &d;
      }
    return nullptr;
  }
  // Opens the haptic side on first use, and tries again on the next call if that failed. Null
  // unless the joystick was opened before.
  SDL_Haptic* haptic(int32_t index) {
    SdlDevice* d = at(index);
    if (!d || !d->joystick || !haptic_) return nullptr;
    if (!d->haptic) d->haptic = SDL_HapticOpenFromJoystick(d->joystick);
    return d->haptic;
  }

  // Guards the device list, its handles and the start count.
  std::recursive_mutex lock_;
  std::vector<SdlDevice> devices_;
  int32_t starts_ = 0;
  // Whether the haptic subsystem came up in start(), and so whether stop() has to quit it.
  bool haptic_ = false;
  bool exclusive_ = false;
};

}  // namespace

// One backend for the whole run, made on the first call and not deleted, so its destructor does
// not run at exit.
InputBackend* SDL_inputbackend() {
  static SdlInputBackend* backend = new SdlInputBackend;
  return backend;
}

#else

// Null makes INPUT_defaultbackend fall back to the headless backend.
InputBackend* SDL_inputbackend() { return nullptr; }

#endif
