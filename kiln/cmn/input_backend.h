// The input backend: the narrow interface between the input modules
// (INPUT_, KEY_, MOUSE_, JOY_) and the system's devices.  The polling,
// retry, slot and clamping rules are the modules' own; a backend only
// enumerates, reads and forwards.
#pragma once

#include <cstdint>
#include <string>

#include "kiln/cmn/input.h"

// Result of a device call.  kNotAcquired asks the caller to acquire the
// device and try once more; kAcquired (for property changes) to unacquire
// it and try once more.
enum class InputStatus { kOk, kFailed, kNotAcquired, kAcquired };

struct InputDeviceDesc {
  int32_t type = INPUT_TYPE_JOYSTICK;
  bool forcefeedback = false;
  uint32_t axes = 0, buttons = 0, hats = 0;
  std::string name, product;
};

// One multimedia-style joystick reading: axes 0..65535, buttons as bits,
// the hat in hundredths of a degree (65535 centred).
struct JoyReading {
  uint32_t buttons = 0;
  uint32_t x = 32768, y = 32768, z = 32768, r = 32768, u = 32768, v = 32768;
  uint32_t pov = 65535;
};
struct JoyCaps {
  std::string product;
  std::string oemname;   // empty when the system has none
  int32_t buttons = 0;
  uint32_t axes = 0;     // bit 0 X .. bit 5 V, bit 6 hat
};

class InputBackend {
 public:
  virtual ~InputBackend() = default;
  virtual const char* name() const = 0;

  // Start and stop.  start() false: the system's input is not there.
  virtual bool start() = 0;
  virtual void stop() = 0;

  // Enumeration: devices the system reports, in order.
  virtual int32_t count() = 0;
  virtual bool describe(int32_t index, InputDeviceDesc* desc) = 0;
  // Opens the device with the data format of its type and the cooperative
  // level (exclusive for joysticks); false when it cannot be used.
  virtual bool open(int32_t index) = 0;
  virtual void close(int32_t index) = 0;
  virtual InputStatus acquire(int32_t index) = 0;
  virtual void unacquire(int32_t index) = 0;
  // Polls the device and reads its state (16, 256 or 80 bytes by type).
  virtual InputStatus read(int32_t index, void* state, int32_t size) = 0;
  virtual InputStatus set_axis_mode(int32_t index, int32_t mode) = 0;
  virtual int32_t granularity(int32_t index, int32_t offset) = 0;

  // Force feedback.  Effects are handles the backend gives out (>= 0).
  virtual InputStatus ff_command(int32_t index, int32_t command) = 0;
  virtual InputStatus ff_autocentre(int32_t index, bool on) = 0;
  virtual InputStatus ff_gain(int32_t index, int32_t gain) = 0;
  virtual int32_t ff_create(int32_t index, const FFEffect& effect) = 0;
  virtual InputStatus ff_update(int32_t index, int32_t effect, const FFEffect& values, uint32_t changes) = 0;
  virtual InputStatus ff_start(int32_t index, int32_t effect) = 0;
  virtual InputStatus ff_stop(int32_t index, int32_t effect) = 0;
  virtual InputStatus ff_download(int32_t index, int32_t effect) = 0;
  virtual InputStatus ff_unload(int32_t index, int32_t effect) = 0;
  virtual void ff_release(int32_t index, int32_t effect) = 0;

  // The system keyboard: 256 bytes by keyboard code (scan code, +128 for
  // extended keys), non-zero while down.  False when it cannot be read.
  virtual bool keyboard(uint8_t keys[256]) = 0;
  // The system mouse: motion since the last read and the buttons.
  virtual bool mouse(InputMouseState* state) = 0;
  // Exclusive: the pointer is captured (relative mode).
  virtual bool mouse_cooperative(bool exclusive) = 0;
  virtual int32_t mouse_wheel_granularity() = 0;

  // Multimedia-style joysticks.
  virtual int32_t joy_count() = 0;
  virtual bool joy_caps(int32_t id, JoyCaps* caps) = 0;
  virtual bool joy_read(int32_t id, JoyReading* reading) = 0;
};

// Installs the backend the next INPUT_init, KEY_init, MOUSE_init and
// JOY_init use (null: the default).  Returns the previous one.
InputBackend* INPUT_setbackend(InputBackend* backend);
// The installed backend, choosing the default on first use.
InputBackend* INPUT_backend();
// SDL2 when built with it and its joystick layer starts, else headless.
InputBackend* INPUT_defaultbackend();
