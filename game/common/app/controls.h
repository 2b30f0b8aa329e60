// The game controls: the bindings of the keyboard, joysticks, wheels and
// pads turned, once per poll, into one control frame per local player and
// one 32-bit mask of interface actions; gear shifts from the frames; the
// force-feedback effects of the first player's car.
//
// A binding is a 32-bit word: the source kind in the low byte (Null, Analog,
// Button, Key, Intface, Pov; see InputDeviceKind) and its argument in the
// upper 24 bits.  A binding reads 0..255 and counts as pressed above 64.
#pragma once

#include <cstdint>

#include "game/common/app/control_state.h"

// Interface action mask bits: bit n belongs to setup code 494 + n
// (MAINEXIT, I_UP .. I_HUDTRANSPARENCY).
constexpr int32_t kMainExitCode = 494;
constexpr int32_t kInterfaceFirstCode = 495;  // I_UP
constexpr int32_t kInterfaceLastCode = 525;   // I_HUDTRANSPARENCY
constexpr int32_t kPadFirstCode = 526;        // PSX_SELECT .. PSX_SQUARE (16)
constexpr uint64_t Controls_InterfaceBit(int32_t code) { return 1ull << (code - kMainExitCode); }
constexpr uint64_t kActionExit = 1ull << 0;    // MAINEXIT
constexpr uint64_t kActionPause = 1ull << 8;   // I_PAUSE
constexpr uint64_t kActionMusic = 1ull << 18;  // I_MUSIC
constexpr uint64_t kActionCycleCamera = 1ull << 23;
constexpr uint64_t kActionToggleHud = 1ull << 24;

// Per-player binding block: C1_ starts at 334, C2_ at 414 (80 codes each).
constexpr int32_t kPlayerBlockCode[2] = {334, 414};
constexpr int32_t kPlayerBlockCodes = 80;
enum : int32_t {
  kBindCommand1 = 0, kBindCommand2, kBindLeft, kBindRight, kBindGas, kBindBrake, kBindHandbrake,
  kBindHorn, kBindLongPress = 8, kBindPlain = 26, kBindCommand1Actions = 44, kBindCommand2Actions = 62,
};
constexpr int32_t kControlActions = 18;  // action codes 1..18

// A scripted source replaces the bindings (tests, tools): it gives the
// action mask of poll number `poll` and fills the frames of players 0 and 1.
using ControlsSource = uint64_t (*)(int32_t poll, ControlState frames[2]);
void Controls_SetSource(ControlsSource source);  // null: the bindings
// A function called at the start of every poll, before anything is read,
// on the polling thread (tests: keys pressed at fixed polls under LOCKSIM).
using ControlsPollHook = void (*)(int32_t poll);
void Controls_SetPollHook(ControlsPollHook hook);  // null: none

// Starts KILN input, scans the devices, installs the kinds' read and bind
// operations and clears the bindings and every poll state.
void Controls_Init();
void Controls_Shutdown();
void Controls_ScanDevices();
// The interface keys every race has (pause, cameras, HUD, map, ...).
void Controls_SetFixedBindings();
// True when the set-up bound any input of the player's block (0 or 1).
bool Controls_PlayerHasBindings(int32_t player);
// The keyboard bindings a player has before choosing any (the controls
// page's defaults): arrows drive, Space is the handbrake, letters for the
// gears, horn, lights, reset, camera, signals and looks.
void Controls_SetDefaultKeyBindings(int32_t player);

// Reads of one binding word by kind, 0..255 (the kinds' read operations).
int32_t Controls_ReadBinding(int32_t word);
int32_t Controls_ReadAnalog(int32_t word);
int32_t Controls_ReadButton(int32_t word);
int32_t Controls_ReadKey(int32_t word);
int32_t Controls_ReadIntface(int32_t word);
int32_t Controls_ReadPov(int32_t word);
// Bind operations: `argument` is the binding word without its kind byte.
// Each adds the binding's device to the devices in use (at most 32).
void Controls_BindAnalog(int32_t argument);
void Controls_BindButton(int32_t argument);
void Controls_BindPov(int32_t argument);
// The devices in use, in the order they were bound (-1 past the end).
int32_t Controls_DeviceInUse(int32_t slot);
// Joystick navigation bits (up 1, down 2, left 4, right 8, select 16).
uint32_t Controls_NavigationBits();

// One poll (timer thread, or the main thread under LOCKSIM).
void Controls_Poll();
ControlState Controls_SampledFrame(int32_t player);
// The interface action mask of poll `poll` (the ring keeps the last 32).
uint64_t Controls_ActionMask(int32_t poll);
uint32_t Controls_PadMask();
// The action (a mask bit) set in the poll; with edge, set there and clear in
// the poll before.
bool Controls_TestAction(int32_t poll, uint64_t action, bool edge);
bool Controls_ExitHeld(int32_t poll);

// Action codes 2 (SHIFTUP) and 3 (SHIFTDOWN) of a control frame move the
// gear within 0..gearCount-1; any other code keeps it.
int32_t Controls_ShiftGear(int32_t gear, int32_t gearCount, const ControlState& current);

// The program's own keys (interrupts, tests): scan code 1 set here asks the
// race to end (MAINEXIT).  Controls_KeyDown reads them with the window's.
void Controls_SetKey(int32_t scancode, bool down);
bool Controls_KeyDown(int32_t scancode);

// ---- Force feedback ----
void Controls_Start();          // race start-up and after the in-race options
void Controls_FFRestart();      // per restart: actuators on
void Controls_FFRelease();      // race shut-down: actuators off
void Controls_FFStopEffects();  // the four effects stopped
void Controls_FFStopAll();      // the device's stop-all command
struct Car_tObj;
// An impact of `car` at `contact` (world coordinates) with `strength`;
// `kind` 1 is a scrape.
void Controls_FFCollision(Car_tObj* car, const float contact[3], float strength, int32_t kind);
// The force-feedback device (-1 none) and its effect slots (collision,
// road, engine, grip; -1 none).
int32_t Controls_FFDevice();
int32_t Controls_FFEffect(int32_t which);
