// Input devices and force feedback.
//
// Every attached input device (keyboard, mouse, joysticks, wheels) is
// enumerated once by INPUT_init and addressed by index.  A device's state is
// polled on request; force-feedback effects live in a table of 32 slots.
// Devices come from an input backend (kiln/cmn/input_backend.h): SDL2's
// joysticks and haptics, or the headless backend of the tests.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int32_t INPUT_MAXDEVICES = 32;
constexpr int32_t INPUT_MAXEFFECTS = 32;

// Device types.
enum : int32_t { INPUT_TYPE_MOUSE = 2, INPUT_TYPE_KEYBOARD = 3, INPUT_TYPE_JOYSTICK = 4 };

// State numbers of the get/set calls.
enum : int32_t {
  INPUT_STATE_COUNT = 1,
  INPUT_STATE_ABOUT = 2,
  INPUT_STATE_X = 3,
  INPUT_STATE_Y = 4,
  INPUT_STATE_WHEEL = 5,
  INPUT_STATE_READ = 6,
  INPUT_STATE_ACCESSMODE = 7,
  INPUT_STATE_AXISMODE = 8,
  INPUT_STATE_CLAMP = 9,
  INPUT_STATE_KEYQUEUE = 0,
  INPUT_STATE_KEYREADER = 10,
};

// Axis modes of INPUT_getstate/INPUT_setstate (8).
enum : int32_t { INPUT_AXIS_ABSOLUTE = 2, INPUT_AXIS_RELATIVE = 3 };

// The device information record.  Its layout is fixed: the frontend copies
// it and reads the name at byte 20.
struct InputDeviceInfo {
  int32_t type;      // 2 mouse, 3 keyboard, 4 joystick
  uint32_t flags;    // bit 0 attached, bit 1 force feedback
  uint32_t axes;     // bit n: axis n (X, Y, Z, Rx, Ry, Rz, slider 0, slider 1)
  uint32_t buttons;  // bit n: button n (up to 32)
  uint32_t hats;     // bit n: hat n (up to 4)
  char name[260];    // instance name
  char product[260]; // product name
};
static_assert(offsetof(InputDeviceInfo, name) == 20);
static_assert(offsetof(InputDeviceInfo, product) == 280);
static_assert(sizeof(InputDeviceInfo) == 540);
constexpr uint32_t INPUT_INFO_ATTACHED = 1;
constexpr uint32_t INPUT_INFO_FORCEFEEDBACK = 2;

// Polled states by device type.
struct InputMouseState {  // 16 bytes
  int32_t x, y, z;        // motion (relative mode) or position
  uint8_t buttons[4];     // 0x80 while pressed
};
struct InputJoyState {    // 80 bytes
  int32_t axes[8];        // 0..65535, centre 32768
  uint32_t hats[4];       // hundredths of a degree, 0xFFFFFFFF centred
  uint8_t buttons[32];    // 0x80 while pressed
};
static_assert(sizeof(InputMouseState) == 16);
static_assert(sizeof(InputJoyState) == 80);

// What INPUT_getstate (6) returns: the type then the state, 260 bytes.
struct InputStateRecord {
  int32_t type;
  uint8_t state[256];
};
static_assert(sizeof(InputStateRecord) == 260);
constexpr int32_t INPUT_statesize(int32_t type) {
  return type == INPUT_TYPE_MOUSE ? 16 : type == INPUT_TYPE_KEYBOARD ? 256 : type == INPUT_TYPE_JOYSTICK ? 80 : 0;
}

// ---- Force feedback ----------------------------------------------------------

// Effect kinds.
enum : int32_t {
  FF_CONSTANT = 0, FF_RAMP, FF_CUSTOM, FF_SQUARE, FF_SINE, FF_TRIANGLE, FF_SAWTOOTHUP,
  FF_SAWTOOTHDOWN, FF_SPRING, FF_SPRING2, FF_DAMPER, FF_INERTIA, FF_FRICTION, FF_KINDS
};
// Size of each kind's type-specific parameters.
int32_t INPUT_ffparamsize(int32_t kind);

struct FFConstant { int32_t magnitude; };
struct FFRamp { int32_t start, end; };
struct FFCustom { uint32_t channels, sample_period, samples; const int32_t* data; };
struct FFPeriodic { uint32_t magnitude; int32_t offset; uint32_t phase; uint32_t period; };
struct FFCondition {
  int32_t offset, positive_coefficient, negative_coefficient;
  uint32_t positive_saturation, negative_saturation;
  int32_t dead_band;
};
union FFParams {
  FFConstant constant;
  FFRamp ramp;
  FFCustom custom;
  FFPeriodic periodic;
  FFCondition condition[2];  // the two-axis spring uses both
  uint8_t raw[48];
};
static_assert(sizeof(FFParams) == 48);

struct FFEnvelope { uint32_t attack_level, attack_time, fade_level, fade_time; };

// What INPUT_ffcreate is given.
struct FFDescription {
  int32_t kind = 0;
  FFParams params{};
  int32_t duration = -1;    // microseconds, -1 infinite
  int32_t gain = 100;       // percent
  int32_t axes = 3;         // 1 X, 2 Y, otherwise X and Y
  int32_t trigger = -1;     // -1 none, else button n
  uint32_t repeat = 0;      // trigger repeat interval
  int32_t direction = 0;    // degrees
};

// The effect as it is sent to a device.
constexpr int32_t FF_INFINITE = -1;
constexpr int32_t FF_MAXDURATION = 1500000;
constexpr int32_t FF_NOBUTTON = -1;
struct FFEffect {
  int32_t kind = 0;
  int32_t duration = FF_INFINITE;
  uint32_t sample_period = 2000;
  int32_t gain = 10000;          // 0..10000
  int32_t trigger = FF_NOBUTTON; // button offset (48 + n), or none
  uint32_t repeat = 0;
  int32_t axis_count = 1;
  int32_t axes[2] = {0, 4};      // object offsets: 0 X, 4 Y
  int32_t direction[2] = {0, 0}; // degrees x 100
  bool has_envelope = false;
  FFEnvelope envelope{};
  FFParams params{};
  int32_t param_size = 0;
};
// Change flags of INPUT_ffmodify's updates.
enum : uint32_t {
  FF_CHANGE_DURATION = 0x1, FF_CHANGE_GAIN = 0x4, FF_CHANGE_TRIGGER = 0x8, FF_CHANGE_DIRECTION = 0x40,
  FF_CHANGE_PARAMS = 0x200, FF_CHANGE_ENVELOPE = 0x80,
};
// Device commands.
enum : int32_t {
  FF_CMD_RESET = 1, FF_CMD_STOPALL = 2, FF_CMD_PAUSE = 4, FF_CMD_CONTINUE = 8,
  FF_CMD_ACTUATORSON = 16, FF_CMD_ACTUATORSOFF = 32,
};

// ---- Interface -----------------------------------------------------------------

int32_t INPUT_init();
void INPUT_shutdown();
int32_t INPUT_isstarted();
// 1: device count; 2: InputDeviceInfo*; 6: InputStateRecord*; 8: axis mode.
intptr_t INPUT_getstate(int32_t device, int32_t what);
int32_t INPUT_setstate(int32_t device, int32_t what, int32_t value);

int32_t INPUT_ffacquire(int32_t device);
void INPUT_ffrelease(int32_t device);
int32_t INPUT_ffcommand(int32_t device, int32_t command);
void INPUT_ffstopall(int32_t device);
void INPUT_ffpause(int32_t device);
void INPUT_ffcontinue(int32_t device);
void INPUT_ffactuatorson(int32_t device);
void INPUT_ffactuatorsoff(int32_t device);
void INPUT_ffautocentre(int32_t device, int32_t on);
void INPUT_ffgain(int32_t device, int32_t percent);
int32_t INPUT_ffcreate(int32_t device, const FFDescription* description);
int32_t INPUT_ffmodify(int32_t slot, int32_t mode, const FFParams* params, const int32_t* duration,
                       const int32_t* gain, const int32_t* trigger, const int32_t* direction,
                       const FFEnvelope* envelope);
int32_t INPUT_ffstart(int32_t slot);
int32_t INPUT_ffstop(int32_t slot);
int32_t INPUT_ffdownload(int32_t slot);
int32_t INPUT_ffunload(int32_t slot);

// Slot inspection (diagnostics and tests): the device of a slot (-1 free),
// its effect, its playing flag.
int32_t INPUT_ffslotdevice(int32_t slot);
const FFEffect* INPUT_ffsloteffect(int32_t slot);
int32_t INPUT_ffslotplaying(int32_t slot);
// The device's flags word (bit 0: acquired for force feedback).
int32_t INPUT_deviceflags(int32_t device);
// The device's gain as last set (0..10000).
int32_t INPUT_ffdevicegain(int32_t device);
