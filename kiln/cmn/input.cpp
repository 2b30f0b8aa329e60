// Input devices and force-feedback effect slots.
#include "kiln/cmn/input.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "kiln/cmn/error.h"
#include "kiln/cmn/input_backend.h"
#include "kiln/cmn/window.h"

namespace {

// Keeps a table of opened input devices and a table of force-feedback effects, and forwards every
// operation to one pluggable backend. INPUT_init fills the device table; callers then use table
// indexes, which are translated to backend indexes. Reads, property changes and effect calls go
// through two retry helpers that switch a device between acquired and unacquired when the backend
// refuses. Effects need INPUT_ffacquire on their device first, then INPUT_ffcreate, which hands
// out a slot for the later calls. The tables are plain globals without a lock; only the backend
// pointer is atomic.
struct Device {
  int32_t backend_index = -1;
  int32_t flags = 0;  // bit 0: acquired for force feedback
  int32_t type = 0;
  int32_t axismode = INPUT_AXIS_ABSOLUTE;
  int32_t gain = 10000;
  InputDeviceDesc desc;
  InputStateRecord state{};
};

// An entry is free while device is -1. The handle belongs to the backend, and effect is the local
// copy that INPUT_ffmodify compares new values against.
struct Slot {
  int32_t device = -1;
  int32_t handle = -1;
  // Follows the start and stop calls made here; the device is not asked, so a finite effect that
  // runs out leaves it at 1.
  int32_t playing = 0;
  bool downloaded = false;
  FFEffect effect;
};

std::atomic<InputBackend*> g_backend{nullptr};
// Kept apart from g_backend so that INPUT_setbackend during a session does not redirect calls for
// devices opened by the old backend; the new one takes effect at the next INPUT_init.
InputBackend* g_active = nullptr;  // the backend INPUT_init started
bool g_started = false;
bool g_atexit = false;
Device g_devices[INPUT_MAXDEVICES];
int32_t g_count = 0;
Slot g_slots[INPUT_MAXEFFECTS];
InputDeviceInfo g_info;

bool valid(int32_t device) { return g_started && device >= 0 && device < g_count; }
bool ffvalid(int32_t device) { return valid(device) && (g_devices[device].flags & 1); }
// A slot is usable only while its device still holds force feedback, so INPUT_ffrelease disables a
// device's slots without emptying them.
bool slotvalid(int32_t slot) {
  return slot >= 0 && slot < INPUT_MAXEFFECTS && g_slots[slot].device >= 0 && ffvalid(g_slots[slot].device);
}

// Runs a device call; when the device was not acquired it is acquired and
// the call made once more.
template <class F>
bool with_acquire(int32_t device, F call) {
  // The call can run twice, so it must be repeatable. The result of acquire is not looked at: if
  // it fails, the second call's status decides.
  InputStatus s = call();
  if (s == InputStatus::kNotAcquired) {
    g_active->acquire(g_devices[device].backend_index);
    s = call();
  }
  return s == InputStatus::kOk;
}

// Property changes: when refused because the device is acquired, it is
// unacquired and the change made once more.
template <class F>
bool with_unacquire(int32_t device, F call) {
  // The device is left unacquired afterwards; the next operation that goes through with_acquire
  // takes it again if the backend asks for that.
  InputStatus s = call();
  if (s == InputStatus::kAcquired) {
    g_active->unacquire(g_devices[device].backend_index);
    s = call();
  }
  return s == InputStatus::kOk;
}

void free_slot(Slot& s) {
  // Must run before the entry is reset, since the handle and device index are needed to release
  // the backend's effect. A free slot has handle -1 and is merely reset.
  if (s.handle >= 0 && s.device >= 0) g_active->ff_release(g_devices[s.device].backend_index, s.handle);
  s = Slot{};
}

void free_slots_of(int32_t device) {
  for (Slot& s : g_slots)
    if (s.device == device) free_slot(s);
}

void copy_text(char* out, size_t size, const std::string& text) {
  // Size must be at least 1, as size - 1 would wrap at 0. A 260-byte field takes at most 259
  // characters plus the terminator.
  size_t n = std::min(size - 1, text.size());
  std::memcpy(out, text.data(), n);
  out[n] = 0;
}

}  // namespace

int32_t INPUT_ffparamsize(int32_t kind) {
  // Indexed by effect kind, so the order must match the enum. FFCustom uses sizeof because it
  // holds a pointer, and FF_SPRING2 takes 48 bytes for its two 24-byte conditions.
  static const int32_t kSizes[FF_KINDS] = {4, 8, static_cast<int32_t>(sizeof(FFCustom)), 16, 16, 16, 16, 16,
                                           24, 48, 24, 24, 24};
  return (kind >= 0 && kind < FF_KINDS) ? kSizes[kind] : 0;
}

InputBackend* INPUT_setbackend(InputBackend* backend) { return g_backend.exchange(backend); }

// Picks the default backend on first use. If another thread installs one in between, the exchange
// fails, writes that pointer into none, and it is returned instead, so callers agree on one
// backend.
InputBackend* INPUT_backend() {
  InputBackend* b = g_backend.load();
  if (!b) {
    b = INPUT_defaultbackend();
    InputBackend* none = nullptr;
    if (!g_backend.compare_exchange_strong(none, b)) b = none;
  }
  return b;
}

int32_t INPUT_isstarted() { return g_started ? 1 : 0; }

int32_t INPUT_init() {
  if (g_started) return 1;
  g_count = 0;
  for (Device& d : g_devices) d = Device{};
  for (Slot& s : g_slots) s = Slot{};
  g_active = INPUT_backend();
  // On failure g_started stays false, so a later INPUT_init can try again.
  if (!g_active || !g_active->start()) {
    g_active = nullptr;
    KILN_ERROR("INPUT_init - Error initializing\n");
    return 0;
  }
  int32_t n = g_active->count();
  for (int32_t i = 0; i < n && g_count < INPUT_MAXDEVICES; ++i) {
    InputDeviceDesc desc;
    // Devices that cannot be described or opened are skipped without leaving a gap: if backend
    // device 1 of 0, 1, 2 fails to open, table index 1 gets backend_index 2.
    if (!g_active->describe(i, &desc) || !g_active->open(i)) continue;
    Device& d = g_devices[g_count++];
    d.backend_index = i;
    d.type = desc.type;
    d.desc = desc;
    d.state.type = desc.type;
  }
  g_started = true;
  // The exit handler is registered once per process, even when input is shut down and started
  // again.
  if (!g_atexit) {
    g_atexit = true;
    SYS_atexit(&INPUT_shutdown);
  }
  return 1;
}

void INPUT_shutdown() {
  if (!g_started) return;
  // Effects are released while their devices are still open; then each device is reset, unacquired
  // and closed, and the backend is stopped last.
  for (Slot& s : g_slots) free_slot(s);
  for (int32_t i = 0; i < g_count; ++i) {
    Device& d = g_devices[i];
    if (d.flags & 1) {
      g_active->ff_command(d.backend_index, FF_CMD_RESET);
      d.flags &= ~1;
    }
    g_active->unacquire(d.backend_index);
    g_active->close(d.backend_index);
  }
  g_active->stop();
  g_active = nullptr;
  g_count = 0;
  g_started = false;
}

// Every query, even the device count, needs a valid device index; 0 is returned otherwise.
// Returned pointers refer to static storage and must not be freed.
intptr_t INPUT_getstate(int32_t device, int32_t what) {
  if (!valid(device)) return 0;
  Device& d = g_devices[device];
  switch (what) {
    case INPUT_STATE_COUNT:
      return g_count;
    case INPUT_STATE_ABOUT: {
      InputDeviceDesc desc;
      if (!g_active->describe(d.backend_index, &desc)) return 0;
      // One record is shared by all devices, so the next successful query overwrites it. Clearing
      // it first leaves zeros behind the copied names.
      std::memset(&g_info, 0, sizeof g_info);
      g_info.type = desc.type;
      g_info.flags = INPUT_INFO_ATTACHED | (desc.forcefeedback ? INPUT_INFO_FORCEFEEDBACK : 0);
      g_info.axes = desc.axes & 0xFF;
      g_info.buttons = desc.buttons;
      g_info.hats = desc.hats & 0xF;
      copy_text(g_info.name, sizeof g_info.name, desc.name);
      copy_text(g_info.product, sizeof g_info.product, desc.product);
      return reinterpret_cast<intptr_t>(&g_info);
    }
    case INPUT_STATE_READ: {
      int32_t size = INPUT_statesize(d.type);
      if (size == 0) {
        KILN_ERROR("[INPUT] _getstate, Internal error in devicetype\n");
        return 0;
      }
      d.state.type = d.type;
      if (!with_acquire(device, [&] { return g_active->read(d.backend_index, d.state.state, size); }))
        return 0;
      // Points into the device's own record, which the next read of the same device overwrites.
      return reinterpret_cast<intptr_t>(&d.state);
    }
    case INPUT_STATE_AXISMODE:
      return d.axismode;
    default:
      KILN_ERROR("[INPUT] - Invalid getstate (%d)\n", what);
      return 0;
  }
}

int32_t INPUT_setstate(int32_t device, int32_t what, int32_t value) {
  if (!valid(device)) return 0;
  if (what != INPUT_STATE_AXISMODE) {
    KILN_ERROR("[INPUT] - Invalid setstate (%d)\n", what);
    return 0;
  }
  Device& d = g_devices[device];
  // Any value other than INPUT_AXIS_ABSOLUTE selects relative mode.
  int32_t mode = value == INPUT_AXIS_ABSOLUTE ? INPUT_AXIS_ABSOLUTE : INPUT_AXIS_RELATIVE;
  g_active->unacquire(d.backend_index);
  if (!with_unacquire(device, [&] { return g_active->set_axis_mode(d.backend_index, mode); })) return 0;
  // Stored only after the backend accepted the mode, so INPUT_getstate reports the one in force.
  d.axismode = mode;
  return 1;
}

// ---- Force feedback --------------------------------------------------------------

int32_t INPUT_ffacquire(int32_t device) {
  if (!valid(device)) return 0;
  Device& d = g_devices[device];
  // Acquiring twice succeeds at once and keeps the existing effects.
  if (d.flags & 1) return 1;
  InputDeviceDesc desc;
  if (!g_active->describe(d.backend_index, &desc) || !desc.forcefeedback) return 0;
  // Slots left over from before an INPUT_ffrelease are released here, before the reset, so none
  // carries an old handle into the new session.
  free_slots_of(device);
  if (!with_acquire(device, [&] { return g_active->ff_command(d.backend_index, FF_CMD_RESET); })) return 0;
  d.flags |= 1;
  return 1;
}

void INPUT_ffrelease(int32_t device) {
  if (!ffvalid(device)) return;
  Device& d = g_devices[device];
  with_acquire(device, [&] { return g_active->ff_command(d.backend_index, FF_CMD_RESET); });
  // The flag is cleared whether or not the reset succeeded. The device's slots stay occupied until
  // the next INPUT_ffacquire or the shutdown.
  d.flags &= ~1;
}

int32_t INPUT_ffcommand(int32_t device, int32_t command) {
  if (!ffvalid(device)) return 0;
  Device& d = g_devices[device];
  return with_acquire(device, [&] { return g_active->ff_command(d.backend_index, command); }) ? 1 : 0;
}

void INPUT_ffstopall(int32_t device) {
  if (!ffvalid(device)) return;
  INPUT_ffcommand(device, FF_CMD_STOPALL);
  for (Slot& s : g_slots)
    if (s.device == device) s.playing = 0;
}
void INPUT_ffpause(int32_t device) { INPUT_ffcommand(device, FF_CMD_PAUSE); }
void INPUT_ffcontinue(int32_t device) { INPUT_ffcommand(device, FF_CMD_CONTINUE); }
void INPUT_ffactuatorson(int32_t device) { INPUT_ffcommand(device, FF_CMD_ACTUATORSON); }
void INPUT_ffactuatorsoff(int32_t device) { INPUT_ffcommand(device, FF_CMD_ACTUATORSOFF); }

void INPUT_ffautocentre(int32_t device, int32_t on) {
  if (!ffvalid(device)) return;
  Device& d = g_devices[device];
  with_unacquire(device, [&] { return g_active->ff_autocentre(d.backend_index, on != 0); });
}

void INPUT_ffgain(int32_t device, int32_t percent) {
  if (!ffvalid(device)) return;
  Device& d = g_devices[device];
  // Percent becomes hundredths of a percent, held to 0..10000: 75 gives 7500, 130 gives 10000 and
  // -5 gives 0.
  int32_t gain = percent > 100 ? 10000 : percent < 0 ? 0 : percent * 100;
  // The effects are taken off the device before the gain changes and downloaded again below, even
  // when the new gain was refused.
  for (Slot& s : g_slots)
    if (s.device == device && s.handle >= 0) g_active->ff_unload(d.backend_index, s.handle);
  if (with_unacquire(device, [&] { return g_active->ff_gain(d.backend_index, gain); })) d.gain = gain;
  for (Slot& s : g_slots)
    if (s.device == device && s.handle >= 0)
      with_acquire(device, [&] { return g_active->ff_download(d.backend_index, s.handle); });
}

int32_t INPUT_ffcreate(int32_t device, const FFDescription* desc) {
  if (!ffvalid(device) || !desc) return -1;
  if (desc->kind < 0 || desc->kind >= FF_KINDS) {
    KILN_ERROR("INPUT_ffcreate - invalid effect kind %d\n", desc->kind);
    return -1;
  }
  int32_t slot = -1;
  for (int32_t i = 0; i < INPUT_MAXEFFECTS; ++i)
    if (g_slots[i].device < 0) {
      slot = i;
      break;
    }
  if (slot < 0) return -1;
  Device& d = g_devices[device];
  FFEffect e;
  e.kind = desc->kind;
  e.param_size = INPUT_ffparamsize(desc->kind);
  // Copies the whole union. For FF_CUSTOM that includes only the pointer to the samples, so the
  // caller's array is not duplicated.
  std::memcpy(e.params.raw, desc->params.raw, sizeof e.params.raw);
  e.duration = desc->duration;
  e.gain = std::clamp(desc->gain, 0, 100) * 100;
  if (desc->axes == 1) {
    e.axis_count = 1, e.axes[0] = 0;
  } else if (desc->axes == 2) {
    e.axis_count = 1, e.axes[0] = 4;
  } else {
    e.axis_count = 2, e.axes[0] = 0, e.axes[1] = 4;
  }
  // Buttons start at object offset 48: button 3 becomes 51, and 31 or above becomes 79. A negative
  // trigger means none.
  e.trigger = desc->trigger < 0 ? FF_NOBUTTON : 48 + std::min(desc->trigger, 31);
  e.repeat = desc->repeat;
  e.direction[0] = desc->kind == FF_SPRING2 ? 9000 : desc->direction * 100;
  e.direction[1] = 0;
  int32_t handle = g_active->ff_create(d.backend_index, e);
  // The slot is filled in only after the backend has created the effect, so a failure here leaves
  // it free.
  if (handle < 0) return -1;
  Slot& s = g_slots[slot];
  s.device = device;
  s.handle = handle;
  s.playing = 0;
  s.effect = e;
  // A new effect starts out unloaded; INPUT_ffdownload puts it on the device.
  g_active->ff_unload(d.backend_index, handle);
  return slot;
}

// Null arguments leave their property alone. Each given value is converted first and then compared
// with the stored effect, so only real differences set a change flag. Returns 1 only when an
// update was sent and accepted; 0 also means nothing differed, and the outcome of a start or
// download is not reported.
int32_t INPUT_ffmodify(int32_t slot, int32_t mode, const FFParams* params, const int32_t* duration,
                       const int32_t* gain, const int32_t* trigger, const int32_t* direction,
                       const FFEnvelope* envelope) {
  if (!slotvalid(slot)) return 0;
  Slot& s = g_slots[slot];
  Device& d = g_devices[s.device];
  FFEffect& e = s.effect;
  uint32_t changes = 0;
  if (params && std::memcmp(params->raw, e.params.raw, static_cast<size_t>(e.param_size)) != 0) {
    std::memcpy(e.params.raw, params->raw, static_cast<size_t>(e.param_size));
    changes |= FF_CHANGE_PARAMS;
  }
  if (duration) {
    // FF_INFINITE passes unclamped; otherwise 2000000 becomes 1500000 and -5 becomes 0.
    int32_t v = *duration == FF_INFINITE ? FF_INFINITE : std::clamp(*duration, 0, FF_MAXDURATION);
    if (v != e.duration) e.duration = v, changes |= FF_CHANGE_DURATION;
  }
  if (gain) {
    int32_t v = std::clamp(*gain, 0, 100) * 100;
    if (v != e.gain) e.gain = v, changes |= FF_CHANGE_GAIN;
  }
  if (trigger) {
    int32_t v = *trigger < 0 ? FF_NOBUTTON : 48 + std::min(*trigger, 31);
    if (v != e.trigger) e.trigger = v, changes |= FF_CHANGE_TRIGGER;
  }
  if (direction) {
    int32_t v = *direction * 100;
    if (v != e.direction[0]) e.direction[0] = v, changes |= FF_CHANGE_DIRECTION;
  }
  // The first envelope always counts as a change, even if it is all zeros like the default.
  if (envelope && (!e.has_envelope || std::memcmp(envelope, &e.envelope, sizeof e.envelope) != 0)) {
    e.envelope = *envelope;
    e.has_envelope = true;
    changes |= FF_CHANGE_ENVELOPE;
  }
  // Uses the duration just stored. An endless effect already marked as playing is not started
  // again.
  bool infinite_playing = e.duration == FF_INFINITE && s.playing;
  int32_t sent = 0;
  if (changes) {
    sent = with_acquire(s.device, [&] { return g_active->ff_update(d.backend_index, s.handle, e, changes); }) ? 1 : 0;
    // With changes, modes 1 and 2 both start the effect; without any, only mode 1 does. Mode 3
    // downloads in either case.
    if ((mode == 1 || mode == 2) && !infinite_playing) INPUT_ffstart(slot);
    if (mode == 3) INPUT_ffdownload(slot);
  } else {
    if (mode == 1 && !infinite_playing) INPUT_ffstart(slot);
    if (mode == 3) INPUT_ffdownload(slot);
  }
  return sent;
}

int32_t INPUT_ffstart(int32_t slot) {
  if (!slotvalid(slot)) return 0;
  Slot& s = g_slots[slot];
  Device& d = g_devices[s.device];
  if (!with_acquire(s.device, [&] { return g_active->ff_start(d.backend_index, s.handle); })) return 0;
  // Set only after the backend accepted the start.
  s.playing = 1;
  return 1;
}

int32_t INPUT_ffstop(int32_t slot) {
  if (!slotvalid(slot)) return 0;
  Slot& s = g_slots[slot];
  Device& d = g_devices[s.device];
  g_active->ff_stop(d.backend_index, s.handle);
  s.playing = 0;
  return 1;
}

int32_t INPUT_ffdownload(int32_t slot) {
  if (!slotvalid(slot)) return 0;
  Slot& s = g_slots[slot];
  Device& d = g_devices[s.device];
  return with_acquire(s.device, [&] { return g_active->ff_download(d.backend_index, s.handle); }) ? 1 : 0;
}

int32_t INPUT_ffunload(int32_t slot) {
  if (!slotvalid(slot)) return 0;
  Slot& s = g_slots[slot];
  return g_active->ff_unload(g_devices[s.device].backend_index, s.handle) == InputStatus::kOk ? 1 : 0;
}

// The slot queries check only the slot itself, not force-feedback ownership, so they still answer
// for slots of a device given up by INPUT_ffrelease.
int32_t INPUT_ffslotdevice(int32_t slot) {
  return (slot >= 0 && slot < INPUT_MAXEFFECTS) ? g_slots[slot].device : -1;
}
const FFEffect* INPUT_ffsloteffect(int32_t slot) {
  return (slot >= 0 && slot < INPUT_MAXEFFECTS && g_slots[slot].device >= 0) ? &g_slots[slot].effect : nullptr;
}
int32_t INPUT_ffslotplaying(int32_t slot) {
  return (slot >= 0 && slot < INPUT_MAXEFFECTS) ? g_slots[slot].playing : 0;
}
int32_t INPUT_deviceflags(int32_t device) { return valid(device) ? g_devices[device].flags : 0; }
// Starts at 10000 for every opened device, with or without force feedback. An invalid index gives
// 0, the same as a gain set to 0.
int32_t INPUT_ffdevicegain(int32_t device) { return valid(device) ? g_devices[device].gain : 0; }
