// Setup keys: the numbered settings every race is configured by, the
// symbols a setup value may be written as, and the input-device kinds of
// the binding keys.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int32_t kSetupMaxCode = 598;
constexpr int kSetupKeyCount = 590;

// A code's kind, fixed by its range.
enum class SetupKind : uint8_t {
  Integer,       // 1-269:   code, value
  String,        // 270-313: code, text
  CarString,     // 314-321: code, car, text
  IntList,       // 322-326: code, count, values
  CarIntList,    // 327-333: code, car, count, values
  Binding,       // 334-541: code, binding word
  CarInteger,    // 542-598: code, car, value
};
SetupKind GameSetup_KindOfCode(int32_t code);
// True for per-car strings, per-car lists and per-car integers.
bool GameSetup_RecordHasCarIndex(int32_t code);

// Where a key's value is stored.
enum class SetupVarPlace : uint8_t {
  None,      // the record is applied to nothing
  Block,     // race-wide part of gGameSetup, at offset
  Car,       // each GameSetupCar, at offset within the car record
  External,  // a variable outside the block
  Bindings,  // InputBindings[code]
};

struct SetupVar {
  SetupVarPlace place = SetupVarPlace::None;
  uint32_t offset = 0;   // byte offset (Block, Car)
  uint32_t width = 0;    // field width in bytes (texts, lists: capacity * 4)
  void* external = nullptr;
};

struct SetupKey {
  int32_t code;
  SetupVar var;
  const char* name;
};

// The 590 keys in code order, then a row whose code is 0.
const SetupKey* GameSetup_KeyTable();
// Lookups: by code (null when no key has it), by name ignoring letter case.
const SetupKey* GameSetup_FindKeyByCode(int32_t code);
const SetupKey* GameSetup_FindKeyByName(const char* name);

// Keys whose variables live outside the block, in the modules that own them
// (they survive its clearing and are not stored in replays):
//   DEBUGMODE        Error_SetupMode()      kiln/cmn/debug.h
//   FE               App_FrontendSwitch()   game/common/app/app_main.h
//   LOCKSIM          RaceLoop_LockSim()     game/common/app/race_loop.h
//   REPLAY_FILENAME  Replay_FileName()      game/common/app/replay.h
// and the frontend's PRELOAD and TRACKLOCALEID0..TRACKLAPS0, kept here: the
// set-up layer sits below the frontend, which reads them through
// GameSetup_FrontendVars().
struct SetupFrontendVars {
  int32_t preload = 0;       // PRELOAD
  int32_t trackLocaleId0 = 0, trackDirection0 = 0, trackTraffic0 = 0, trackLaps0 = 0;
};
SetupFrontendVars& GameSetup_FrontendVars();

// One binding word per setup code (entries 334..541 are used).  Not cleared
// with the block.
extern int32_t InputBindings[kSetupMaxCode + 1];

// Resets the block, the bindings and the variables of the keys outside the
// block to their defaults (tests and start-up).  Safe to call any number of times.
void GameSetup_Init();
void GameSetup_Shutdown();

// ---- symbols ----
struct SetupSymbol {
  const char* name;
  int32_t value;
};
constexpr int kSetupSymbolCount = 143;
// 143 rows, then {null, 0}.
const SetupSymbol* GameSetup_SymbolTable();
// The value of the first symbol named so (letter case ignored), or 0.
int32_t GameSetup_SymbolValue(const char* name, size_t length);

// ---- input device kinds ----
enum InputDeviceKind : int32_t {
  kDeviceNull = 0, kDeviceAnalog = 1, kDeviceButton = 2,
  kDeviceKey = 3, kDeviceIntface = 4, kDevicePov = 5,
};
constexpr int kInputDeviceKindCount = 6;

using DeviceReadFn = int32_t (*)(int32_t argument);
using DeviceBindFn = void (*)(int32_t argument);
struct InputDeviceKindRow {
  const char* name;
  DeviceReadFn read;
  DeviceBindFn bind;
};
// Six rows and a null row.  The read and bind operations belong to the game
// controls, which install them (GameSetup_SetDeviceOps).
const InputDeviceKindRow* GameSetup_DeviceKinds();
void GameSetup_SetDeviceOps(int32_t kind, DeviceReadFn read, DeviceBindFn bind);
// The kind index of a name (letter case ignored), 0 (Null) when unknown.
int32_t GameSetup_FindDeviceKind(const char* name);

// ---- model codes ----
constexpr int kModelCodeCount = 52;
// 52 texts of at most 6 characters, then "BAD!".
const char* const* GameSetup_ModelCodes();
// The index of a model code (letter case ignored), or -1.
int32_t GameSetup_FindModelCode(const char* text);
