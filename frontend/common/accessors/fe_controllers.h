// The controller configuration: the input devices as the frontend sees
// them (capabilities, and two snapshots of their polled states that the
// binding capture compares), the controller accessors ("Controller.*"
// bindings, "FF.*" force-feedback volumes, the device lists and the
// "XAxis.Min" ... "SliderB.Max" dead zones) and the default bindings.
//
// Devices come from the KILN input layer (INPUT_getstate); tests install
// its headless backend with scripted devices.  Keys are named by their
// place on the keyboard through the SDL key table the window uses
// (SDLKEY_keycode), so a default key binding carries the scan code the game
// controls read.  Main thread only.
#pragma once

#include <cstdint>
#include <optional>

#include "frontend/common/accessors/fe_controller_accessors.h"

// Bytes of one snapshot record: type, then the polled state from byte 4.
constexpr int32_t kFEControllerRecordBytes = 260;
// Axis readings that differ from the baseline by this much are a move.
constexpr int32_t kFEAxisCaptureThreshold = 5000;
// Hundredths of a degree per hat direction.
constexpr int32_t kFEHatStep = 4500;

// Frontend start: starts the input layer (unless it runs already, as in the
// in-race options) and takes a snapshot of every device.  Shutdown drops the
// snapshots and stops the input layer when Init started it.
void Controllers_Init();
void Controllers_Shutdown();
void Controllers_TakeSnapshot();
// A snapshot that becomes the baseline the capture compares against.
void Controllers_SetBaseline();

int32_t Controllers_DeviceCount();
// The device's name ("" for a device that is not there).
const char* Controllers_DeviceName(int32_t device);
bool Controllers_IsUsable(int32_t device);
bool Controllers_IsUsablePad(int32_t device);
bool Controllers_IsUsableMouse(int32_t device);
bool Controllers_HasAxis(int32_t device, int32_t axis);
bool Controllers_HasButton(int32_t device, int32_t button);
// How many usable joysticks come before the device (0 when it is not one).
int32_t Controllers_PadNumberOf(int32_t device);
// The device of the n-th usable joystick, of the n-th device that is not a
// usable mouse; 0 when there is none.
int32_t Controllers_DeviceOfPad(int32_t n);
int32_t Controllers_DeviceOfController(int32_t n);
bool Controllers_AnyPad();
// A usable joystick's input from the current snapshot: codes 0..31 buttons,
// 32..35 hats, 36..43 axes (false when the device lacks the axis).  True
// without a value for other devices and codes.
bool Controllers_ReadInput(int32_t device, int32_t code, int32_t* value);

// The binding a joystick change since the baseline gives: over the usable
// joysticks in order (those the game can bind, devices 0..15), the first
// with a change; within it the last of: a button that changed, a hat that
// changed (its direction = value / 4500), a present axis that moved 5000
// or more (direction by the sign of the move).
std::optional<FEBinding> Controllers_CaptureJoystick();
// The key capture of a set-up control: with more than one key held in the
// window's key table nothing happens (false); else the one key held (0
// when none) is the scan code, and the key is bound with check set.  True
// when the capture is over (the key had a name).
bool Controllers_CaptureKey(FEControllerInputAccessor& action, int32_t keyCode);
// The actions bound to a device that is no longer usable go back to their
// keyboard keys; the other actions keep theirs.  The set-up controls call
// it each frame.
void Controllers_ResetGoneDevices();

// The default bindings for device d: a usable joystick's axes and buttons,
// and the keyboard keys (by the FE language: 1 French, 2 German) for every
// action left.
void Controller_SetDefaults(int32_t device);

// The accessors, made after the accessor registry (in the documented
// order, then the defaults) and dropped before it goes.
void Controllers_CreateAccessors();
void Controllers_DestroyAccessors();
// The action of that accessor name, or null.
FEControllerInputAccessor* Controllers_Action(const char* name);
