// The controller configuration; see fe_controllers.h.
#include "frontend/common/accessors/fe_controllers.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "frontend/common/accessors/fe_accessor_kinds.h"
#include "frontend/common/base/fe_strings.h"
#include "kiln/cmn/error.h"
#include "kiln/cmn/input.h"
#include "kiln/cmn/window.h"
#include "kiln/pc/sdl_keymap.h"

namespace {

using Record = std::array<uint8_t, kFEControllerRecordBytes>;

// Byte offsets in a joystick's snapshot record.
constexpr size_t kAxesAt = 4, kHatsAt = 36, kButtonsAt = 52;
// The slider bits of a capabilities axes word.
constexpr uint32_t kSliderBits = (1u << 6) | (1u << 7);

// The actions in the order they are made, with their setup codes.
struct ActionRow {
  const char* name;
  // Handed to the accessor's constructor as its setup key code, for the bindings and the volumes
  // alike.
  int32_t code;
};
// The default tables below reach these accessors by name, and a name without a match is skipped
// silently. Each action also has a row in kDefaultKeys; one added here without such a row would
// get no keyboard default and would be passed over by Controllers_ResetGoneDevices.
constexpr ActionRow kActions[] = {
    {"Controller.Accel", 338},         {"Controller.Brake", 339},           {"Controller.HandBrake", 340},
    {"Controller.SteerLeft", 336},     {"Controller.SteerRight", 337},      {"Controller.ShiftUp", 361},
    {"Controller.ShiftDown", 362},     {"Controller.Horn", 341},            {"Controller.LookBehind", 513},
    {"Controller.Lights", 372},        {"Controller.ResetCar", 364},        {"Controller.CameraView", 376},
    {"Controller.Pause", 502},         {"Controller.LeftTurnSignal", 369},  {"Controller.RightTurnSignal", 370},
    {"Controller.Hazards", 371},       {"Controller.LookLeft", 514},        {"Controller.LookRight", 515},
    {"Controller.LookForward", 516},
};

constexpr ActionRow kVolumes[] = {
    {"FF.TotalVolume", 137},     {"FF.RoadVolume", 138},     {"FF.EngineVolume", 139},
    {"FF.CollisionVolume", 140}, {"FF.RoadGripVolume", 141},
};
constexpr int32_t kVolumeStart = 50, kVolumeMax = 100;

// Minimum and maximum alternate, so an odd index is a maximum. Controllers_CreateAccessors picks
// the starting value by that parity, so new entries must come in pairs.
const char* const kDeadZones[] = {"XAxis.Min", "XAxis.Max", "YAxis.Min", "YAxis.Max",   "ZAxis.Min",   "ZAxis.Max",
                                  "XRot.Min",  "XRot.Max",  "YRot.Min",  "YRot.Max",    "ZRot.Min",    "ZRot.Max",
                                  "SliderA.Min", "SliderA.Max", "SliderB.Min", "SliderB.Max"};
// Every maximum starts at the last position (asked as 128, which clamps).
constexpr int32_t kDeadZoneMaxStart = 128;

// SDL scancodes (USB usage ids) of the keys the defaults name by place.
constexpr int32_t SdlLetter(char c) { return 4 + (c - 'a'); }
constexpr int32_t kSdlSpace = 44, kSdlRight = 79, kSdlLeft = 80, kSdlDown = 81, kSdlUp = 82;

// An action's default key: the key at that place, and the character it
// carries under the French and German languages (0: the key's own).
struct KeyRow {
  const char* action;
  int32_t sdl;
  char french, german;
};
// Controller.LookLeft sits at the place of 'y', 4 + 24 = 28; under German that key carries 'z', so
// the binding gets the character 'z'. No place is used twice, because binding a key takes it from
// the action that held it.
constexpr KeyRow kDefaultKeys[] = {
    {"Controller.Accel", kSdlUp, 0, 0},
    {"Controller.Brake", kSdlDown, 0, 0},
    {"Controller.HandBrake", kSdlSpace, 0, 0},
    {"Controller.SteerLeft", kSdlLeft, 0, 0},
    {"Controller.SteerRight", kSdlRight, 0, 0},
    {"Controller.Horn", SdlLetter('h'), 0, 0},
    {"Controller.ShiftUp", SdlLetter('a'), 'q', 0},
    {"Controller.ShiftDown", SdlLetter('z'), 'w', 'y'},
    {"Controller.LookBehind", SdlLetter('b'), 0, 0},
    {"Controller.Lights", SdlLetter('l'), 0, 0},
    {"Controller.ResetCar", SdlLetter('r'), 0, 0},
    {"Controller.CameraView", SdlLetter('c'), 0, 0},
    {"Controller.Pause", SdlLetter('p'), 0, 0},
    {"Controller.LeftTurnSignal", SdlLetter('w'), 'z', 0},
    {"Controller.RightTurnSignal", SdlLetter('e'), 0, 0},
    {"Controller.Hazards", SdlLetter('t'), 0, 0},
    {"Controller.LookLeft", SdlLetter('y'), 0, 'z'},
    {"Controller.LookRight", SdlLetter('i'), 0, 0},
    {"Controller.LookForward", SdlLetter('u'), 0, 0},
};
constexpr int32_t kLanguageFrench = 1, kLanguageGerman = 2;

// A joystick's default buttons.
struct ButtonRow {
  int32_t button;
  const char* action;
};
// No button appears twice, since BindInput would take it from the earlier action. A button the
// device lacks is skipped, and its action falls back to the keyboard.
constexpr ButtonRow kDefaultButtons[] = {
    {0, "Controller.HandBrake"}, {3, "Controller.ResetCar"},  {5, "Controller.CameraView"},
    {2, "Controller.LookBehind"}, {7, "Controller.ShiftUp"}, {8, "Controller.ShiftDown"},
};

struct State {
  bool inputStarted = false;
  // One record per device, sized in Controllers_Init and not resized by a snapshot. Code that
  // indexes them must bound the device number by their size as well as by the device count.
  std::vector<Record> current, baseline;
  // Owns the accessors made below. The dead zones hold a plain pointer to the "Controller.AllPads"
  // list in this same vector, so they must be dropped together with it.
  std::vector<std::unique_ptr<FEAccessor>> accessors;
  std::string name;
};

State& S() {
  static State s;
  return s;
}

// Null for a number out of range, and for every number while the input layer is not running, since
// the count is then 0. The device queries below rely on this and answer no.
const InputDeviceInfo* Info(int32_t device) {
  if (device < 0 || device >= Controllers_DeviceCount()) return nullptr;
  return reinterpret_cast<const InputDeviceInfo*>(INPUT_getstate(device, INPUT_STATE_ABOUT));
}

// Copied with memcpy because the record is a plain byte array. Words are four bytes apart: axis 2
// is at 4 + 4 x 2 = 12 and hat 1 at 36 + 4 = 40.
int32_t Word(const Record& r, size_t at) {
  int32_t v;
  std::memcpy(&v, r.data() + at, 4);
  return v;
}

// The device's default key for an action row (false when the key table
// has no such key).
bool DefaultKey(const KeyRow& row, int32_t* keyCode, int32_t* scan) {
  uint32_t code = 0, sc = 0;
  if (!SDLKEY_keycode(row.sdl, &code, &sc)) return false;
  const int32_t language = FEStrings_GetLanguage();
  // Only the character follows the language; the scan code stays that of the place. French
  // Controller.ShiftUp is the 'a' place with the character 'q'.
  if (language == kLanguageFrench && row.french) code = static_cast<uint32_t>(row.french);
  if (language == kLanguageGerman && row.german) code = static_cast<uint32_t>(row.german);
  *keyCode = static_cast<int32_t>(code);
  *scan = static_cast<int32_t>(sc);
  return true;
}

// The key goes through the binding rule, so another action holding the same key loses it. An
// action that is not registered, or a key the table lacks, leaves everything as it was.
void BindDefaultKey(const KeyRow& row) {
  FEControllerInputAccessor* action = Controllers_Action(row.action);
  int32_t code = 0, scan = 0;
  if (action && DefaultKey(row, &code, &scan)) action->BindKey(code, scan, false);
}

}  // namespace

// ---- Devices --------------------------------------------------------------------

void Controllers_Init() {
  State& s = S();
  // The in-race options run while the race holds the input layer: only a
  // layer started here is stopped here.  Without one the bindings are keys.
  if (!INPUT_isstarted()) {
    KilnWarningScope survivable;
    s.inputStarted = INPUT_init() != 0;
  }
  // The count is 0 when the layer did not start; both lists are then empty, and the device queries
  // and the capture find nothing.
  const size_t n = static_cast<size_t>(Controllers_DeviceCount());
  s.current.assign(n, Record{});
  s.baseline.assign(n, Record{});
  Controllers_TakeSnapshot();
}

void Controllers_Shutdown() {
  State& s = S();
  s.current.clear();
  s.baseline.clear();
  if (s.inputStarted) INPUT_shutdown();
  // Cleared so that a second Shutdown does not stop a layer it no longer owns.
  s.inputStarted = false;
}

int32_t Controllers_DeviceCount() {
  if (!INPUT_isstarted()) return 0;
  // The clamp keeps a negative or oversized answer out of the loops and the snapshot sizes built
  // on this count.
  return static_cast<int32_t>(std::clamp<intptr_t>(INPUT_getstate(0, INPUT_STATE_COUNT), 0, INPUT_MAXDEVICES));
}

void Controllers_TakeSnapshot() {
  std::vector<Record>& current = S().current;
  // A device that turns up after Controllers_Init has no record, so it is left out of the
  // snapshots until Init runs again.
  const int32_t n = std::min<int32_t>(Controllers_DeviceCount(), static_cast<int32_t>(current.size()));
  for (int32_t d = 0; d < n; ++d) {
    const auto* rec = reinterpret_cast<const InputStateRecord*>(INPUT_getstate(d, INPUT_STATE_READ));
    Record& out = current[static_cast<size_t>(d)];
    // The copy needs InputStateRecord to fit into the 260 bytes of a Record. A device that gives
    // no state is zeroed so that its old reading does not linger.
    if (rec)
      std::memcpy(out.data(), rec, sizeof(InputStateRecord));
    else
      out.fill(0);
  }
}

void Controllers_SetBaseline() {
  // Both lists are equal afterwards, so the capture finds nothing until a later
  // Controllers_TakeSnapshot brings in a change.
  Controllers_TakeSnapshot();
  S().baseline = S().current;
}

const char* Controllers_DeviceName(int32_t device) {
  const InputDeviceInfo* info = Info(device);
  // strnlen stops at the end of the array in case a name fills it without a terminator. The text
  // lives in the shared state, so the returned pointer is good only until the next call.
  S().name = info ? std::string(info->name, strnlen(info->name, sizeof info->name)) : std::string();
  return S().name.c_str();
}

bool Controllers_IsUsable(int32_t device) {
  const InputDeviceInfo* info = Info(device);
  return info && (info->flags & INPUT_INFO_ATTACHED);
}

bool Controllers_IsUsablePad(int32_t device) {
  const InputDeviceInfo* info = Info(device);
  return info && info->type == INPUT_TYPE_JOYSTICK && (info->flags & INPUT_INFO_ATTACHED);
}

bool Controllers_IsUsableMouse(int32_t device) {
  const InputDeviceInfo* info = Info(device);
  return info && info->type == INPUT_TYPE_MOUSE && (info->flags & INPUT_INFO_ATTACHED);
}

bool Controllers_HasAxis(int32_t device, int32_t axis) {
  const InputDeviceInfo* info = Info(device);
  // The range is tested before the shift, which is undefined for a negative count.
  return info && axis >= 0 && axis < kFEAxisCount && (info->axes >> axis & 1u);
}

bool Controllers_HasButton(int32_t device, int32_t button) {
  const InputDeviceInfo* info = Info(device);
  return info && button >= 0 && button < kFEButtonCount && (info->buttons >> button & 1u);
}

int32_t Controllers_PadNumberOf(int32_t device) {
  // With a pad, a mouse and a pad as devices 0 to 2, device 2 is pad number 1. The result 0 means
  // either the first pad or no usable pad at all.
  if (!Controllers_IsUsablePad(device)) return 0;
  int32_t n = 0;
  for (int32_t d = 0; d < device; ++d) n += Controllers_IsUsablePad(d) ? 1 : 0;
  return n;
}

int32_t Controllers_DeviceOfPad(int32_t n) {
  // seen advances only at a usable pad, because && skips the increment otherwise. With a pad, a
  // mouse and a pad, n = 1 gives device 2.
  for (int32_t d = 0, seen = 0; d < Controllers_DeviceCount(); ++d)
    if (Controllers_IsUsablePad(d) && seen++ == n) return d;
  return 0;
}

int32_t Controllers_DeviceOfController(int32_t n) {
  // Everything but an attached mouse counts, so a detached joystick keeps its number. With a mouse
  // at 0 and joysticks at 1 and 2, n = 1 gives device 2.
  for (int32_t d = 0, seen = 0; d < Controllers_DeviceCount(); ++d)
    if (!Controllers_IsUsableMouse(d) && seen++ == n) return d;
  return 0;
}

bool Controllers_AnyPad() {
  for (int32_t d = 0; d < Controllers_DeviceCount(); ++d)
    if (Controllers_IsUsablePad(d)) return true;
  return false;
}

bool Controllers_ReadInput(int32_t device, int32_t code, int32_t* value) {
  const std::vector<Record>& current = S().current;
  // *value is left untouched here, so a caller must set it beforehand.
  if (!Controllers_IsUsablePad(device) || device >= static_cast<int32_t>(current.size())) return true;
  const Record& r = current[static_cast<size_t>(device)];
  if (code >= 0 && code < kFEButtonCount) {
    *value = r[kButtonsAt + static_cast<size_t>(code)];
  } else if (code >= kFEFirstHat && code < kFEFirstHat + kFEHatCount) {
    *value = Word(r, kHatsAt + 4 * static_cast<size_t>(code - kFEFirstHat));
  } else if (code >= kFEFirstHat + kFEHatCount && code < kFEFirstHat + kFEHatCount + kFEAxisCount) {
    // Code 38 is axis 38 - 32 - 4 = 2.
    const int32_t axis = code - kFEFirstHat - kFEHatCount;
    if (!Controllers_HasAxis(device, axis)) return false;
    *value = Word(r, kAxesAt + 4 * static_cast<size_t>(axis));
  }
  return true;
}

// ---- Capture ----------------------------------------------------------------------

std::optional<FEBinding> Controllers_CaptureJoystick() {
  const State& s = S();
  // The + 1 turns the highest bindable device, 15, into a count of 16.
  const int32_t n = std::min<int32_t>({Controllers_DeviceCount(), static_cast<int32_t>(s.current.size()),
                                       static_cast<int32_t>(s.baseline.size()), kFEMaxBindDevice + 1});
  for (int32_t d = 0; d < n; ++d) {
    if (!Controllers_IsUsablePad(d)) continue;
    const Record& now = s.current[static_cast<size_t>(d)];
    const Record& was = s.baseline[static_cast<size_t>(d)];
    // Later finds overwrite earlier ones, so on one device an axis beats a hat and a hat beats a
    // button, and the highest number wins within a kind. Releasing a button that was down in the
    // baseline counts as a change too.
    std::optional<FEBinding> found;
    for (int32_t b = 0; b < kFEButtonCount; ++b)
      if (now[kButtonsAt + size_t(b)] != was[kButtonsAt + size_t(b)]) found = FEBinding{kFEBindButton, d, b, 0, 0, 0};
    for (int32_t h = 0; h < kFEHatCount; ++h) {
      // A reading of 9000 is direction 9000 / 4500 = 2; 36000 would give 8 and is dropped.
      const int32_t v = Word(now, kHatsAt + 4 * size_t(h));
      // A centred hat reads -1 (all bits set); it gives no direction.
      if (v != Word(was, kHatsAt + 4 * size_t(h)) && v >= 0 && v / kFEHatStep < 8)
        found = FEBinding{kFEBindHat, d, kFEFirstHat + h, 0, v / kFEHatStep, 0};
    }
    const InputDeviceInfo* info = Info(d);
    const uint32_t axes = info ? info->axes : 0;
    for (int32_t a = 0; a < kFEAxisCount; ++a) {
      // Either slider bit makes both axis 6 and axis 7 count as present; the move test below then
      // decides which one is taken.
      const bool present = a < 6 ? (axes >> a & 1u) : (axes & kSliderBits) != 0;
      if (!present) continue;
      // Held in 64 bits so that the difference of two 32-bit readings cannot overflow.
      const int64_t v = Word(now, kAxesAt + 4 * size_t(a)), base = Word(was, kAxesAt + 4 * size_t(a));
      // From a baseline of 32767, a reading of 27767 is a move of exactly 5000 and gives direction
      // -1.
      if (v - base >= kFEAxisCaptureThreshold || base - v >= kFEAxisCaptureThreshold)
        found = FEBinding{kFEBindAxis, d, a, v >= base + kFEAxisCaptureThreshold ? 1 : -1, 0, 0};
    }
    if (found) return found;
  }
  return std::nullopt;
}

bool Controllers_CaptureKey(FEControllerInputAccessor& action, int32_t keyCode) {
  int32_t held = 0, scan = 0;
  for (int32_t k = 0; k < 256; ++k)
    if (KEY_downtable()[k].load(std::memory_order_relaxed)) ++held, scan = k;
  if (held > 1) return false;
  return action.BindKey(keyCode, scan, true);
}

void Controllers_ResetGoneDevices() {
  for (const KeyRow& row : kDefaultKeys) {
    FEControllerInputAccessor* action = Controllers_Action(row.action);
    if (!action) continue;
    const FEBinding& b = action->Binding();
    // Key bindings and empty ones are left alone, so an unbound action stays unbound. The kind is
    // tested before BindDefaultKey runs, because b refers to the binding that call replaces.
    const bool onDevice = b.kind == kFEBindAxis || b.kind == kFEBindButton || b.kind == kFEBindHat;
    if (onDevice && !Controllers_IsUsable(b.device)) BindDefaultKey(row);
  }
}

// ---- Defaults and accessors ----------------------------------------------------------

void Controller_SetDefaults(int32_t device) {
  // Names bound to the device during this call. The keyboard pass skips them, since a key would
  // replace the binding just made.
  std::vector<const char*> set;
  auto bind = [&set](const char* name, const FEBinding& b) {
    if (FEControllerInputAccessor* a = Controllers_Action(name)) {
      a->BindInput(b);
      set.push_back(name);
    }
  };
  if (Controllers_IsUsablePad(device) && device <= kFEMaxBindDevice) {
    if (Controllers_HasAxis(device, 0)) {
      bind("Controller.SteerLeft", FEBinding{kFEBindAxis, device, 0, -1, 0, 0});
      bind("Controller.SteerRight", FEBinding{kFEBindAxis, device, 0, 1, 0, 0});
    }
    if (Controllers_HasAxis(device, 1)) {
      bind("Controller.Accel", FEBinding{kFEBindAxis, device, 1, -1, 0, 0});
      bind("Controller.Brake", FEBinding{kFEBindAxis, device, 1, 1, 0, 0});
    }
    for (const ButtonRow& r : kDefaultButtons)
      if (Controllers_HasButton(device, r.button)) bind(r.action, FEBinding{kFEBindButton, device, r.button, 0, 0, 0});
  }
  // A stick without axis 1 leaves Controller.Accel and Controller.Brake to the up and down keys
  // here. When the device is no usable joystick, every row gets its key.
  for (const KeyRow& row : kDefaultKeys) {
    // Compared as text, since equal literals in two tables need not share an address.
    const bool taken = std::any_of(set.begin(), set.end(), [&row](const char* n) { return !std::strcmp(n, row.action); });
    if (!taken) BindDefaultKey(row);
  }
}

FEControllerInputAccessor* Controllers_Action(const char* name) {
  return AccessorRegistry_FindAs<FEControllerInputAccessor>(name);
}

void Controllers_CreateAccessors() {
  State& s = S();
  // The old set goes first, so that the new accessors do not meet others of the same name.
  s.accessors.clear();
  for (const ActionRow& a : kActions) s.accessors.push_back(std::make_unique<FEControllerInputAccessor>(a.name, a.code));
  for (const ActionRow& v : kVolumes)
    s.accessors.push_back(
        std::make_unique<FEIntAccessor>(v.name, v.code, kVolumeStart, 0, kVolumeMax, kFEAccessorLocal, nullptr));
  auto all = std::make_unique<FECharVectAccessor>("Controller.AllControllers", 0, true, false, 0, nullptr, nullptr);
  auto pads = std::make_unique<FECharVectAccessor>("Controller.AllPads", 0, true, false, 0, nullptr, nullptr);
  // Taken before the unique_ptrs are moved. The objects themselves stay put, so these pointers
  // hold as long as the vector keeps them.
  FECharVectAccessor* allControllers = all.get();
  FECharVectAccessor* allPads = pads.get();
  s.accessors.push_back(std::move(all));
  s.accessors.push_back(std::move(pads));
  for (size_t i = 0; i < std::size(kDeadZones); ++i) {
    const int32_t start = i % 2 == 1 ? kDeadZoneMaxStart : 0;
    auto zone = std::make_unique<FEControllerDeadZoneAccessor>(kDeadZones[i], allPads, start);
    zone->SetAll(start);
    s.accessors.push_back(std::move(zone));
  }
  int32_t controllers = 0;
  // Counts the same devices as Controllers_DeviceOfController, so a total above one guarantees
  // that its number 1 exists.
  for (int32_t d = 0; d < Controllers_DeviceCount(); ++d) controllers += Controllers_IsUsableMouse(d) ? 0 : 1;
  // The defaults come after all the accessors are made, because they are bound through
  // Controllers_Action, which looks each action up by name.
  if (controllers > 1) {
    Controller_SetDefaults(Controllers_DeviceOfController(1));
    allControllers->SetIndex(1);
  } else {
    Controller_SetDefaults(0);
  }
}

void Controllers_DestroyAccessors() { S().accessors.clear(); }
