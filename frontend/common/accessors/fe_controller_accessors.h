// The controller accessors: one input binding per game action
// (FEControllerInputAccessor) and the per-controller dead zones of the
// joystick axes (FEControllerDeadZoneAccessor).  Both are kept in the
// profile's accessor section.  Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "frontend/common/accessors/fe_accessor.h"

class FECharVectAccessor;

// Binding kinds.
constexpr int32_t kFEBindNone = 0, kFEBindAxis = 1, kFEBindButton = 2, kFEBindKey = 3, kFEBindHat = 5;
// The game's binding word keeps a device in 4 bits: joysticks past this one
// cannot be bound.
constexpr int32_t kFEMaxBindDevice = 15;
// Per-controller dead zones; controller numbers from this one have none.
constexpr int32_t kFEMaxControllers = 16;
// Dead-zone positions 0..127.
constexpr int32_t kFEDeadZoneSteps = 128;
// Axis numbers (also the input of an axis binding) 0..7; hats are inputs
// 32..35; buttons 0..31.
constexpr int32_t kFEAxisCount = 8, kFEButtonCount = 32, kFEHatCount = 4, kFEFirstHat = 32;
// The key code the keypad's delete gives (its "." is read as this).
constexpr int32_t kFEKeypadDelete = 0x5300;

// The binding record, also its 24 saved bytes (six 32-bit words).
struct FEBinding {
  int32_t kind = kFEBindNone;
  int32_t device = 0;     // input device; 0 for keys
  int32_t input = 0;      // axis, button, 32 + hat, or a key's scan code
  int32_t direction = 0;  // axis: -1 or +1
  int32_t hat = 0;        // hat direction in eighths of a turn, 0..7
  int32_t keyCode = 0;    // key: its character or extended code
};
// Same kind and: keys the same device, key code and input; hats the same
// device, input, direction and hat direction; others the same device,
// input and direction.
bool FEBinding_Same(const FEBinding& a, const FEBinding& b);
// A binding the game can read: a known kind with its device, input,
// direction and hat in range, a key with a name.
bool FEBinding_IsValid(const FEBinding& b);

// The name of a bindable key: text and arrow icon (-1 none).  False, with
// nothing written, for a key that cannot be bound (digits, '-', F keys...).
bool Controller_KeyName(int32_t keyCode, std::string* text, int32_t* icon);

class FEControllerInputAccessor : public FEAccessor {
 public:
  // Joins the actions the binding rule walks; leaves them when destroyed.
  FEControllerInputAccessor(const char* name, int32_t setupKeyCode);
  ~FEControllerInputAccessor() override;

  // {code, v} (v packs the binding, below), then for the steering right,
  // throttle and brake actions a per-car ramp record (1 when not an axis).
  void WriteSetupRecord(FEDataStreamCursor& cursor) override;
  const char* GetText() override { return "This is a bug."; }
  const char* GetField(const char*) override { return GetText(); }
  void Save(ByteWriter& out) override;
  // Reads the 24 bytes; a record the game could not read (unknown kind,
  // device past 15, input, direction or hat out of range, a key without a
  // name) loads unbound, a warning.
  bool Read(ByteReader& in, std::function<void()>* apply) override;

  const FEBinding& Binding() const { return binding_; }
  // The binding rule: every action holding the same binding loses it, then
  // this one takes it.  An invalid binding is refused (a warning).  The
  // other actions it unbound are kept for Controller_TakeUnbound.
  void BindInput(const FEBinding& binding);
  // Binds a key; the keypad's "." (46 with scan code 83) is its delete.
  // False for a key without a name.  With check set, the same binding again
  // changes nothing.
  bool BindKey(int32_t keyCode, int32_t scanCode, bool check);
  void Unbind() { binding_ = FEBinding{}; }

  // The packed value of the binding (0 unbound, or an axis on a device that
  // is not usable).  Axis: 1 + hi x 2^8 + lo x 2^16 + (input + device x 16) x
  // 2^24 with the dead zone of its pad; button: 2 + input x 2^8 + device x
  // 2^24; key: 3 + scan x 2^8; hat: 5 + hat x 2^8 + device x 2^24.
  uint32_t SetupValue() const;

 private:
  FEBinding binding_;
};

// The set-up control's text of a binding and its icon (-1 none): FE strings
// 219 (pad), 218 (button), 217 (hat) and 208 (key) are formats, each
// checked to take its arguments before use (a built-in format otherwise).
std::string Controller_BindingText(const FEBinding& binding, int32_t* icon);

// The other actions the last binding (BindInput, BindKey) took their
// binding from, now unbound; the list empties.  The set-up control tells
// the player of them.
std::vector<FEControllerInputAccessor*> Controller_TakeUnbound();

class FEControllerDeadZoneAccessor : public FEPositionableAccessor {
 public:
  // The controller shown is "controllers"' index; every controller starts at
  // `initial` (clamped to 0..127).
  FEControllerDeadZoneAccessor(const char* name, FECharVectAccessor* controllers, int32_t initial);

  // Sets the shown value and every controller's to it (clamped).
  void SetAll(int32_t value);
  // A controller's value; a number outside 0..15 has the starting value.
  int32_t GetFor(int32_t controller) const;
  // Follows the chosen controller: a new one below 16 becomes the shown one
  // and its value the index.
  void Refresh() override;
  // Sets the index and keeps it as the shown controller's value.
  void SetIndex(int32_t index) override;
  // Index, then the sixteen values.
  void Save(ByteWriter& out) override;
  // The index through SetIndex, then the values, each clamped to 0..127 (a
  // warning when one was out of range).
  bool Read(ByteReader& in, std::function<void()>* apply) override;
  const char* ItemText(int32_t index) override;

 private:
  FECharVectAccessor* controllers_;
  int32_t initial_;
  int32_t values_[kFEMaxControllers];
  int32_t shown_;
  std::string text_;
};
