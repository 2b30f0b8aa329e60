// Controller bindings and dead zones; see fe_controller_accessors.h.
#include "frontend/common/accessors/fe_controller_accessors.h"

#include <array>
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "frontend/common/accessors/fe_accessor_kinds.h"
#include "frontend/common/accessors/fe_controllers.h"
#include "frontend/common/base/fe_datastream.h"
#include "frontend/common/base/fe_number.h"
#include "frontend/common/base/fe_strings.h"
#include "kiln/cmn/bytes.h"
#include "kiln/cmn/error.h"

namespace {

// FE strings of the key names and binding texts.
constexpr int32_t kSpaceString = 207;
constexpr int32_t kKeyFormatString = 208;     // "%s": the key's name
constexpr int32_t kFirstAxisString = 209;     // 209..216: X ... slider 2
constexpr int32_t kHatFormatString = 217;     // "%s %d": pad text, hat number
constexpr int32_t kButtonFormatString = 218;  // "%s %d": pad text, button number
constexpr int32_t kPadFormatString = 219;     // "%d": pad number

// Setup codes of the actions with a per-car ramp record, and its codes.
struct Ramp {
  int32_t action, carCode;
};
constexpr Ramp kRamps[] = {{337, 546}, {338, 547}, {339, 548}};

// The dead-zone accessors' names by axis.
const char* const kAxisZoneNames[kFEAxisCount] = {"XAxis", "YAxis", "ZAxis",   "XRot",
                                                  "YRot",  "ZRot",  "SliderA", "SliderB"};

// Arrow icons of an axis for direction +1 and -1.
constexpr int32_t kAxisIcons[kFEAxisCount][2] = {{2, 6}, {4, 0}, {0, 4}, {2, 6}, {4, 0}, {0, 4}, {2, 6}, {2, 6}};

// The registered actions, in the order they were made (the binding rule
// walks them).
std::vector<FEControllerInputAccessor*>& Actions() {
  // A function-local static, so the list exists as soon as the first accessor registers, whatever
  // the order of construction. It holds plain pointers and owns nothing; the accessor's destructor
  // takes its own entry out.
  static std::vector<FEControllerInputAccessor*> list;
  return list;
}

// The other actions the last binding unbound.
std::vector<FEControllerInputAccessor*>& Unbound() {
  static std::vector<FEControllerInputAccessor*> list;
  return list;
}

// A text through an FE-string format checked to take `kinds`.
template <class... Args>
std::string Formatted(int32_t id, const char* kinds, const char* fallback, Args... args) {
  const char* format = FEStrings_Get(id);
  if (!FEText_PatternFits(format, kinds)) {
    // The text goes to snprintf as its format, so a string whose conversions do not match the
    // arguments would be undefined behaviour. The fallback is not tested, so each caller must pass
    // one that fits its kinds.
    KILN_WARNING("Controller_BindingText - FE string %d \"%.40s\" does not take (%s); using \"%s\"\n", id,
                 format ? format : "", kinds, fallback);
    format = fallback;
  }
  char text[256];
  // snprintf cuts the result at 255 characters and terminates it.
  std::snprintf(text, sizeof text, format, args...);
  return text;
}

std::string PadText(int32_t device) {
  // Pad numbers count from 0 inside and from 1 on screen, so pad 0 reads "Pad 1" with the fallback
  // format.
  return Formatted(kPadFormatString, "d", "Pad %d", Controllers_PadNumberOf(device) + 1);
}

}  // namespace

// Compares just the fields that matter for the kind. A key ignores direction and hat, while the
// two directions of one axis count as different inputs and can serve two actions.
bool FEBinding_Same(const FEBinding& a, const FEBinding& b) {
  if (a.kind != b.kind) return false;
  if (a.kind == kFEBindKey) return a.device == b.device && a.keyCode == b.keyCode && a.input == b.input;
  if (a.kind == kFEBindHat)
    return a.device == b.device && a.input == b.input && a.direction == b.direction && a.hat == b.hat;
  return a.device == b.device && a.input == b.input && a.direction == b.direction;
}

// The gate before a binding is stored, packed or shown: SetupValue and Controller_BindingText
// index their axis tables with b.input and rely on the ranges tested here. An unbound record
// passes whatever its other fields hold.
bool FEBinding_IsValid(const FEBinding& b) {
  const bool pad = b.device >= 0 && b.device <= kFEMaxBindDevice;
  switch (b.kind) {
    case kFEBindNone:
      return true;
    case kFEBindAxis:
      return pad && b.input >= 0 && b.input < kFEAxisCount && (b.direction == 1 || b.direction == -1);
    case kFEBindButton:
      return pad && b.input >= 0 && b.input < kFEButtonCount;
    case kFEBindHat:
      return pad && b.input >= kFEFirstHat && b.input < kFEFirstHat + kFEHatCount && b.hat >= 0 && b.hat < 8;
    case kFEBindKey: {
      std::string name;
      int32_t icon = -1;
      // The key must have a name as well as a scan code of 1 to 255, which fits the single byte
      // SetupValue gives it. The name and icon themselves are dropped.
      return b.device == 0 && b.input > 0 && b.input < 256 && Controller_KeyName(b.keyCode, &name, &icon);
    }
    default:
      return false;
  }
}

// Names a key by text or by arrow icon. Both outputs are written only on success; a code outside
// the cases below, such as the digit '1', returns false and so cannot be bound.
bool Controller_KeyName(int32_t code, std::string* text, int32_t* icon) {
  int32_t arrow = -1;
  std::string name;
  if (code == ' ') {
    name = FEStrings_Get(kSpaceString);
  } else if (code > 0 && code < 128 && std::strchr(",./;=[\\]`", code)) {
    // The code > 0 test matters: strchr also finds the terminating NUL, so code 0 would otherwise
    // pass as a punctuation key.
    name = std::string(1, static_cast<char>(code));
  } else if (code == 196 || code == 228 || code == 214 || code == 246 || code == 197 || code == 229) {
    // Latin-1 A-diaeresis, O-diaeresis and A-ring name their upper-case letter.
    name = std::string(1, static_cast<char>(code >= 224 ? code - 32 : code));
  } else if ((code >= 'a' && code <= 'z') || (code >= 'A' && code <= 'Z')) {
    name = std::string(1, static_cast<char>(code >= 'a' ? code - 32 : code));
  } else {
    struct Special {
      int32_t code, string, icon;
    };
    // Each row gives a string id or an icon. String 0 leaves the name empty and lets the icon
    // stand for the key; icon 0 is a real icon, so -1 means none.
    static constexpr Special kSpecial[] = {
        {0x4700, 201, -1}, {0x4900, 202, -1}, {0x4F00, 204, -1}, {0x5100, 203, -1}, {0x5200, 205, -1},
        {0x5300, 206, -1}, {0x4800, 0, 0},    {0x4D00, 0, 2},    {0x5000, 0, 4},    {0x4B00, 0, 6},
    };
    const Special* s = std::find_if(std::begin(kSpecial), std::end(kSpecial),
                                    [code](const Special& r) { return r.code == code; });
    if (s == std::end(kSpecial)) return false;
    if (s->string) name = FEStrings_Get(s->string);
    arrow = s->icon;
  }
  *text = name;
  *icon = arrow;
  return true;
}

// ---- Bindings -------------------------------------------------------------------

FEControllerInputAccessor::FEControllerInputAccessor(const char* name, int32_t setupKeyCode)
    : FEAccessor(name, setupKeyCode, kFEAccessorLocal, nullptr) {
  Actions().push_back(this);
}

// Leaves both lists, so that a later BindInput or Controller_TakeUnbound does not meet a dead
// pointer. A list already handed out by Controller_TakeUnbound is not updated.
FEControllerInputAccessor::~FEControllerInputAccessor() {
  std::vector<FEControllerInputAccessor*>& a = Actions();
  a.erase(std::remove(a.begin(), a.end(), this), a.end());
  std::vector<FEControllerInputAccessor*>& u = Unbound();
  u.erase(std::remove(u.begin(), u.end(), this), u.end());
}

// Gives this action the input and takes it from whichever others hold it, so that one input drives
// one action. An invalid binding changes nothing, not even the list of unbound actions.
void FEControllerInputAccessor::BindInput(const FEBinding& binding) {
  if (!FEBinding_IsValid(binding)) {
    KILN_WARNING("FEControllerInputAccessor - %s: binding of kind %d, device %d, input %d cannot be read by the game\n",
                 GetName(), binding.kind, binding.device, binding.input);
    return;
  }
  // The list describes the latest binding alone; entries nobody took from an earlier one are
  // dropped here.
  Unbound().clear();
  for (FEControllerInputAccessor* a : Actions())
    if (FEBinding_Same(a->binding_, binding)) {
      a->Unbind();
      // This action may already hold the same input. It gets it back after the loop, so it is not
      // reported as having lost it.
      if (a != this) Unbound().push_back(a);
    }
  binding_ = binding;
}

// Swapping empties the shared list, so a second call without a new binding in between returns
// nothing.
std::vector<FEControllerInputAccessor*> Controller_TakeUnbound() {
  std::vector<FEControllerInputAccessor*> out;
  out.swap(Unbound());
  return out;
}

// Returns false when the key has no name. With check set, pressing the key already bound returns
// true without going through BindInput, so the list of unbound actions stays as it was.
bool FEControllerInputAccessor::BindKey(int32_t keyCode, int32_t scanCode, bool check) {
  // The keypad key yields the same character as the main full stop; scan code 83 tells them apart,
  // and the key gets its own code before the name lookup and the comparison.
  if (keyCode == '.' && scanCode == 83) keyCode = kFEKeypadDelete;
  std::string name;
  int32_t icon = -1;
  if (!Controller_KeyName(keyCode, &name, &icon)) return false;
  FEBinding b;
  b.kind = kFEBindKey;
  b.input = scanCode;
  b.keyCode = keyCode;
  if (check && FEBinding_Same(b, binding_)) return true;
  BindInput(b);
  return true;
}

// Packs the binding into one word with the kind in the lowest byte; 0 stands for no usable
// binding. Button input 4 on device 1 gives 0x01000402, and a key with scan code 57 gives 0x3903.
uint32_t FEControllerInputAccessor::SetupValue() const {
  const FEBinding& b = binding_;
  if (!FEBinding_IsValid(b)) return 0;
  const uint32_t device = static_cast<uint32_t>(b.device);
  const uint32_t input = static_cast<uint32_t>(b.input);
  switch (b.kind) {
    case kFEBindAxis: {
      // An axis on an unusable pad is sent as 0, but the binding itself is kept, so it works again
      // once the pad is usable.
      if (!Controllers_IsUsable(b.device)) return 0;
      const int32_t pad = Controllers_PadNumberOf(b.device);
      // Axis positions run 1 to 255 around a centre of 128. Without dead zones the range is the
      // whole half: 128 to 255 for direction +1, 128 down to 1 for -1.
      int32_t hi = b.direction * 127 + 128, lo = 128;
      const std::string zone = kAxisZoneNames[b.input];
      auto* minimum = AccessorRegistry_FindAs<FEControllerDeadZoneAccessor>((zone + ".Min").c_str());
      auto* maximum = AccessorRegistry_FindAs<FEControllerDeadZoneAccessor>((zone + ".Max").c_str());
      // Both limits must be registered, or the full half stays. Limits 10 and 120 give lo 138 and
      // hi 248 for direction +1, and lo 118 and hi 8 for -1, so hi can be the smaller number.
      if (minimum && maximum) {
        lo = std::max(0, minimum->GetFor(pad) * b.direction + 128);
        hi = std::min(255, maximum->GetFor(pad) * b.direction + 128);
      }
      // Device 1, axis 2, direction +1 without dead zones packs to 0x1280FF01: the top byte is 2 +
      // 16, then lo, hi and the kind. The limits are looked up by pad number, but the word carries
      // the device.
      return 1u + (static_cast<uint32_t>(hi) << 8) + (static_cast<uint32_t>(lo) << 16) + ((input + device * 16u) << 24);
    }
    case kFEBindButton:
      return 2u + (input << 8) + (device << 24);
    case kFEBindKey:
      return 3u + (input << 8);
    case kFEBindHat:
      return 5u + (static_cast<uint32_t>(b.hat) << 8) + (device << 24);
    default:
      return 0;
  }
}

void FEControllerInputAccessor::WriteSetupRecord(FEDataStreamCursor& cursor) {
  if (!HasSetupKey()) return;
  FEDataStream_WriteInt(cursor, GetSetupKeyCode(), static_cast<int32_t>(SetupValue()));
  // An action listed in kRamps also writes a per-car record, 0 for an axis and 1 for anything
  // else, unbound included. Action 337 on a button with local car 2 writes 1 under code 546. A
  // negative car index skips it.
  const int32_t car = FEComms_GetLocalCarIndex();
  for (const Ramp& r : kRamps)
    if (r.action == GetSetupKeyCode() && car >= 0)
      FEDataStream_WriteCarInt(cursor, r.carCode, car, binding_.kind == kFEBindAxis ? 0 : 1);
}

void FEControllerInputAccessor::Save(ByteWriter& out) {
  // Read takes the six words in this same order, so a change here must be made there too and
  // alters the saved layout.
  for (int32_t w : {binding_.kind, binding_.device, binding_.input, binding_.direction, binding_.hat, binding_.keyCode})
    out.i32(w);
}

// Checks the data now and changes the accessor only when apply runs, which must happen while the
// accessor is alive. Short data fails; a complete but invalid binding is replaced by an empty one
// and still returns true.
bool FEControllerInputAccessor::Read(ByteReader& in, std::function<void()>* apply) {
  FEBinding b;
  b.kind = in.i32();
  b.device = in.i32();
  b.input = in.i32();
  b.direction = in.i32();
  b.hat = in.i32();
  b.keyCode = in.i32();
  if (!in.ok()) return false;
  if (!FEBinding_IsValid(b)) {
    KILN_WARNING("FEControllerInputAccessor - %s: a saved binding of kind %d, device %d, input %d is not one the game "
                 "reads; the action is unbound\n",
                 GetName(), b.kind, b.device, b.input);
    b = FEBinding{};
  }
  *apply = [this, b] { binding_ = b; };
  return true;
}

std::string Controller_BindingText(const FEBinding& b, int32_t* icon) {
  *icon = -1;
  if (!FEBinding_IsValid(b)) return "";
  switch (b.kind) {
    case kFEBindAxis: {
      *icon = kAxisIcons[b.input][b.direction > 0 ? 0 : 1];
      // The axis names have consecutive string ids, so input 0 takes 209 and input 7 takes 216.
      return PadText(b.device) + " " + FEStrings_Get(kFirstAxisString + b.input);
    }
    case kFEBindButton:
      return Formatted(kButtonFormatString, "sd", "%s Button %d", PadText(b.device).c_str(), b.input + 1);
    case kFEBindHat:
      *icon = b.hat;
      return Formatted(kHatFormatString, "sd", "%s Hat %d", PadText(b.device).c_str(), b.input - 31);
    case kFEBindKey: {
      std::string name;
      // An arrow key comes back with an empty name, so its text holds no key name and the icon
      // identifies it.
      Controller_KeyName(b.keyCode, &name, icon);
      return Formatted(kKeyFormatString, "s", "%s", name.c_str());
    }
    default:
      return "";
  }
}

// ---- Dead zones ---------------------------------------------------------------------

FEControllerDeadZoneAccessor::FEControllerDeadZoneAccessor(const char* name, FECharVectAccessor* controllers,
                                                           int32_t initial)
    : FEPositionableAccessor(name, 0, kFEDeadZoneSteps, kFEAccessorLocal, false, nullptr, nullptr),
      controllers_(controllers),
      initial_(std::clamp(initial, 0, kFEDeadZoneSteps - 1)),
      shown_(controllers ? controllers->GetIndex() : 0) {
  std::fill(std::begin(values_), std::end(values_), initial_);
  // The base setter is enough here, since values_ has just been filled with the same number.
  FEPositionableAccessor::SetIndex(initial_);
}

void FEControllerDeadZoneAccessor::SetAll(int32_t value) {
  SetIndex(value);
  // Filled from GetIndex() rather than value, so every controller gets what the setter actually
  // stored.
  std::fill(std::begin(values_), std::end(values_), GetIndex());
}

int32_t FEControllerDeadZoneAccessor::GetFor(int32_t controller) const {
  return controller >= 0 && controller < kFEMaxControllers ? values_[controller] : initial_;
}

// Keeps the one visible slider in step with the chosen controller. A new choice loads that
// controller's value; otherwise the slider's position is written back, which catches changes that
// did not pass through SetIndex.
void FEControllerDeadZoneAccessor::Refresh() {
  const int32_t chosen = controllers_ ? controllers_->GetIndex() : 0;
  if (chosen != shown_ && chosen >= 0 && chosen < kFEMaxControllers) {
    // Must precede SetIndex, which writes to values_[shown_]. Going from controller 0 at 20 to
    // controller 1 at 35, the other order would overwrite the 20 with 35.
    shown_ = chosen;
    SetIndex(values_[chosen]);
  } else if (shown_ >= 0 && shown_ < kFEMaxControllers) {
    values_[shown_] = GetIndex();
  }
}

void FEControllerDeadZoneAccessor::SetIndex(int32_t index) {
  FEPositionableAccessor::SetIndex(index);
  if (shown_ >= 0 && shown_ < kFEMaxControllers) values_[shown_] = GetIndex();
}

// One word for the slider, then one per controller; changing kFEMaxControllers changes the layout
// that Read expects.
void FEControllerDeadZoneAccessor::Save(ByteWriter& out) {
  out.i32(StoredIndex());
  for (int32_t v : values_) out.i32(v);
}

bool FEControllerDeadZoneAccessor::Read(ByteReader& in, std::function<void()>* apply) {
  const int32_t index = in.i32();
  int32_t loaded[kFEMaxControllers];
  for (int32_t& v : loaded) v = in.i32();
  if (!in.ok()) return false;
  bool clamped = index < 0 || index >= kFEDeadZoneSteps;
  for (int32_t i = 0; i < kFEMaxControllers; ++i) {
    clamped |= loaded[i] < 0 || loaded[i] >= kFEDeadZoneSteps;
    loaded[i] = std::clamp(loaded[i], 0, kFEDeadZoneSteps - 1);
  }
  if (clamped) KILN_WARNING("FEControllerDeadZoneAccessor - %s: saved limits outside 0..127 are clamped\n", GetName());
  std::array<int32_t, kFEMaxControllers> values;
  std::copy(std::begin(loaded), std::end(loaded), values.begin());
  *apply = [this, index, values] {
    // SetIndex also writes the shown controller's entry, so the saved values are copied after it;
    // the other way round, the slider's index would replace that controller's saved limit.
    SetIndex(index);
    std::copy(values.begin(), values.end(), std::begin(values_));
  };
  return true;
}

const char* FEControllerDeadZoneAccessor::ItemText(int32_t index) {
  if (index < 0 || index >= kFEDeadZoneSteps) return nullptr;
  // The text lives in a member, so the returned pointer holds only until the next call on this
  // accessor.
  text_ = std::to_string(index);
  return text_.c_str();
}
