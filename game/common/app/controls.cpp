// The game controls; see controls.h.
#include "game/common/app/controls.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "game/common/app/app_trace.h"
#include "game/common/app/control_frames.h"
#include "game/common/app/setup_block.h"
#include "game/common/app/setup_keys.h"
#include "kiln/cmn/input.h"
#include "kiln/cmn/window.h"

namespace {
// Turns bound keys, joystick axes, buttons and hats into control frames for two players and a mask
// of interface actions, one set per numbered poll. The bind operations collect the joysticks worth
// reading. Controls_Poll then freezes the keys and devices, lets PollPlayer build the frames, adds
// the interface bits and commits the poll number last. Results sit in atomics, so other threads
// can read them while polling goes on. Controls_Init has to come before binding, because it
// empties both the device list and the binding table.
constexpr int kMaskRing = 32;
constexpr int32_t kPressedAbove = 64;
constexpr int32_t kLongPressPolls = 6;
constexpr int kMaxInUse = 32;

// Indexed by poll number modulo 32, so poll 33 overwrites poll 1. Asking for a poll older than
// that returns a later poll's mask.
std::atomic<uint64_t> gMasks[kMaskRing];
// Each frame is packed into one word so that a reader gets four bytes of the same poll. PollPlayer
// also starts from the previous word, so this is state as well as output.
std::atomic<uint32_t> gSampled[2];
std::atomic<uint32_t> gPadMask{0};
std::atomic<uint32_t> gNavigation{0};
std::atomic<ControlsSource> gSource{nullptr};
std::atomic<ControlsPollHook> gPollHook{nullptr};
// Kept apart from the window's key table. Controls_Poll tests just entry 1 here; the other entries
// show up through Controls_KeyDown.
std::atomic<uint8_t> gForcedKeys[256];

// Keys as the current poll sees them: down now, or pressed and released
// since the poll before.  Written by the polling thread only.
std::atomic<uint8_t> gPollKeys[256];

// Devices: the list in use and the last polled state of each device.
int32_t gDeviceCount = 0;
// Filled from the front, and -1 ends the list. Zero is a valid device number, so
// Controls_ScanDevices must write the -1 marks before the list means anything.
int32_t gInUse[kMaxInUse];
bool gHaveState[INPUT_MAXDEVICES];
InputJoyState gJoy[INPUT_MAXDEVICES];

// Poll state of one player, kept from poll to poll.
struct PlayerPoll {
  uint32_t held[4] = {};  // per block (long press, plain, COMMAND1_, COMMAND2_): bit k down and fired
  // Polls in a row that the long-press input has been down, reset to 0 on release.
  int32_t longCount[kControlActions] = {};
  // Copy of the long-press count for a plain action on the same input. It outlives longCount's
  // reset, so the release can still tell a tap from a long press.
  int32_t plainCount[kControlActions] = {};
};
PlayerPoll gPlayer[2];

// A poll reads the keys of its own snapshot only, so every binding it reads
// sees one state of a key that the window thread changes meanwhile; reads
// outside a poll see the live table too.
thread_local bool tInPoll = false;

bool KeyDown(int32_t scan) {
  scan &= 0xFF;
  if (tInPoll) return gPollKeys[scan].load(std::memory_order_relaxed) != 0;
  return KeyDownTable[scan].load(std::memory_order_relaxed) != 0 ||
         gPollKeys[scan].load(std::memory_order_relaxed) != 0;
}

// Null until a read of the device has succeeded since the last scan. The binding readers turn null
// into 0, so such a device counts as untouched.
const InputJoyState* DeviceState(int32_t device) {
  if (device < 0 || device >= INPUT_MAXDEVICES || !gHaveState[device]) return nullptr;
  return &gJoy[device];
}

// Whether KILN input can poll the device as a joystick.
bool Pollable(int32_t device) {
  if (device < 0 || device >= gDeviceCount || device >= INPUT_MAXDEVICES) return false;
  const auto* info = reinterpret_cast<const InputDeviceInfo*>(INPUT_getstate(device, INPUT_STATE_ABOUT));
  return info && info->type == INPUT_TYPE_JOYSTICK && (info->flags & INPUT_INFO_ATTACHED);
}

// Keeps the order of binding and ignores repeats, so several bindings on one joystick cost one
// read per poll. Once all 32 slots are taken, a further device is dropped without notice.
void AddInUse(int32_t device) {
  if (!Pollable(device)) return;
  for (int32_t& d : gInUse) {
    if (d == device) return;
    if (d < 0) {
      d = device;
      return;
    }
  }
}

void ReadDevices() {
  for (int32_t d : gInUse) {
    if (d < 0) break;
    const auto* rec = reinterpret_cast<const InputStateRecord*>(INPUT_getstate(d, INPUT_STATE_READ));
    // A failed read leaves the last good state in place, so a held axis keeps its value instead of
    // dropping to zero.
    if (!rec || rec->type != INPUT_TYPE_JOYSTICK) continue;
    std::memcpy(&gJoy[d], rec->state, sizeof(InputJoyState));
    gHaveState[d] = true;
  }
}

uint32_t NavigationFromDevices() {
  uint32_t nav = 0;
  for (int32_t d : gInUse) {
    if (d < 0) break;
    const InputJoyState* s = DeviceState(d);
    if (!s) continue;
    if (s->axes[0] < 127) nav |= 4;
    if (s->axes[0] > 381) nav |= 8;
    if (s->axes[1] < 127) nav |= 1;
    if (s->axes[1] > 381) nav |= 2;
    if (s->buttons[0] & 0x80) nav |= 16;
  }
  return nav;
}

int32_t Value(int32_t code) {
  const int32_t w = InputBindings[code];
  return w ? Controls_ReadBinding(w) : 0;
}
// The bound is strict: an axis reading 64 is not pressed and 65 is. Keys, buttons and hats read 0
// or 255, so the threshold matters for axes alone.
bool Pressed(int32_t code) { return InputBindings[code] != 0 && Value(code) > kPressedAbove; }

// One player's frame.  `suppressed` marks the codes a held command key
// takes over this poll; `extra` collects the interface bits of actions 16-18.
void PollPlayer(int32_t p, bool suppressed[kSetupMaxCode + 1], uint64_t* extra) {
  PlayerPoll& st = gPlayer[p];
  const int32_t base = kPlayerBlockCode[p];
  auto at = [base](int32_t offset) { return base + offset; };
  // Starting from the last frame lets steering, throttle or brake keep its value while a held
  // command key takes over its input.
  ControlState f = ControlState::Unpack(gSampled[p].load(std::memory_order_relaxed));
  int32_t code = 0;
  // Slot k stands for action code k + 1. Codes 16 to 18 become interface bits, which leaves the
  // frame's code untouched. Among the others the last call wins, so a plain action replaces a long
  // press taken in the same poll.
  auto take = [&](int32_t k) {
    const int32_t c = k + 1;
    if (c == 16) *extra |= kActionMusic;
    else if (c == 17) *extra |= kActionCycleCamera;
    else if (c == 18) *extra |= kActionToggleHud;
    else code = c;
  };

  int32_t command = 0;
  if (Pressed(at(kBindCommand1))) command = 1;
  // Tested second, so command 2 wins when both command keys are down.
  if (Pressed(at(kBindCommand2))) command = 2;
  const int32_t cmdBlock = command == 2 ? kBindCommand2Actions : kBindCommand1Actions;

  auto isSuppressed = [&](int32_t c) { return command != 0 && suppressed[c]; };
  if (command != 0) {
    for (int32_t k = 0; k < kControlActions; ++k) {
      // While the command is held, all bindings in its block are claimed, whether or not their
      // keys are down. Matching compares whole binding words, and the marks on interface codes
      // also hide those actions from the mask loops in Controls_Poll.
      const int32_t w = InputBindings[at(cmdBlock + k)];
      if (w == 0) continue;
      for (int32_t o = kBindLeft; o < kBindCommand1Actions; ++o)
        if (InputBindings[at(o)] == w) suppressed[at(o)] = true;
      for (int32_t c = kMainExitCode; c < kPadFirstCode + 16; ++c)
        if (InputBindings[c] == w) suppressed[c] = true;
    }
  }

  if (command == 0) {
    f.steering = static_cast<int8_t>((Value(at(kBindRight)) - Value(at(kBindLeft))) / 4);
    f.throttle = static_cast<uint8_t>(std::min(Value(at(kBindGas)) / 2, 126));
    f.brake = static_cast<uint8_t>(std::min(Value(at(kBindBrake)) / 2, 126));
    f.action = static_cast<uint8_t>((Pressed(at(kBindHandbrake)) ? 1 : 0) | (Pressed(at(kBindHorn)) ? 2 : 0));
  } else {
    // Left and right form one axis, so losing either one to the command freezes the steering at
    // its last value.
    if (!isSuppressed(at(kBindLeft)) && !isSuppressed(at(kBindRight)))
      f.steering = static_cast<int8_t>((Value(at(kBindRight)) - Value(at(kBindLeft))) / 2);
    if (!isSuppressed(at(kBindGas))) f.throttle = static_cast<uint8_t>(Value(at(kBindGas)));
    if (!isSuppressed(at(kBindBrake))) f.brake = static_cast<uint8_t>(Value(at(kBindBrake)));
    // A handbrake or horn the command takes over is off.
    uint8_t bits = 0;
    if (!isSuppressed(at(kBindHandbrake)) && Pressed(at(kBindHandbrake))) bits |= 1;
    if (!isSuppressed(at(kBindHorn)) && Pressed(at(kBindHorn))) bits |= 2;
    f.action = bits;
  }

  // Long presses; a plain action on the same input waits for the release.
  uint32_t shadowed = 0;
  for (int32_t k = 0; k < kControlActions; ++k) {
    const int32_t c = at(kBindLongPress + k);
    const int32_t w = InputBindings[c];
    if (w == 0) continue;
    if (!isSuppressed(c) && Pressed(c)) {
      st.longCount[k] += 1;
      // The held bit makes the action fire once per press, on the sixth poll in a row. At 32 polls
      // a second that is about 0.19 s.
      if (st.longCount[k] >= kLongPressPolls && !(st.held[0] & (1u << k))) {
        take(k);
        st.held[0] |= 1u << k;
      }
      // This must run before the plain loop, which relies on the shadow bits to hold back the
      // plain action and on the copied count to judge the release.
      for (int32_t j = 0; j < kControlActions; ++j)
        if (InputBindings[at(kBindPlain + j)] == w) {
          shadowed |= 1u << j;
          st.plainCount[j] = st.longCount[k];
        }
    } else {
      st.held[0] &= ~(1u << k);
      st.longCount[k] = 0;
    }
  }
  for (int32_t k = 0; k < kControlActions; ++k) {
    const int32_t c = at(kBindPlain + k);
    // A suppressed action is skipped whole, so its held bit and count stay as they were until the
    // command key is released.
    if (InputBindings[c] == 0 || isSuppressed(c)) continue;
    const uint32_t bit = 1u << k;
    if (Pressed(c)) {
      if (!(shadowed & bit) && !(st.held[1] & bit)) {
        take(k);
        st.held[1] |= bit;
      }
    } else {
      // A shadowed action fires here on release after 1 to 5 polls. With a press of 3 polls the
      // count is 3, the action fires and the count becomes 0; the next released poll then clears
      // the held bit. After 6 polls the long press has already fired, so nothing happens here.
      if (st.plainCount[k] >= 1 && st.plainCount[k] < kLongPressPolls && !(st.held[1] & bit)) {
        take(k);
        st.held[1] |= bit;
      } else {
        st.held[1] &= ~bit;
      }
      st.plainCount[k] = 0;
    }
  }
  // Command blocks: without a command only their held bits follow the keys.
  for (int32_t b = 0; b < 2; ++b) {
    const int32_t block = b == 0 ? kBindCommand1Actions : kBindCommand2Actions;
    const bool active = command == b + 1;
    for (int32_t k = 0; k < kControlActions; ++k) {
      const int32_t c = at(block + k);
      if (InputBindings[c] == 0) continue;
      const uint32_t bit = 1u << k;
      if (Pressed(c)) {
        if (active && !(st.held[2 + b] & bit)) take(k);
        // Set even when the block is inactive, so a key already down when the command key is
        // pressed does not fire until it is released and pressed again.
        st.held[2 + b] |= bit;
      } else {
        st.held[2 + b] &= ~bit;
      }
    }
  }
  // The code takes bits 3 to 7: handbrake with code 5 gives 1 | 40 = 41. Code 0 means no action,
  // and since actions fire on a change, a code normally lasts one poll.
  f.action = static_cast<uint8_t>((f.action & 3) | (code << 3));
  gSampled[p].store(f.Pack(), std::memory_order_relaxed);
}

void InstallKinds() {
  GameSetup_SetDeviceOps(kDeviceNull, nullptr, nullptr);
  GameSetup_SetDeviceOps(kDeviceAnalog, &Controls_ReadAnalog, &Controls_BindAnalog);
  GameSetup_SetDeviceOps(kDeviceButton, &Controls_ReadButton, &Controls_BindButton);
  GameSetup_SetDeviceOps(kDeviceKey, &Controls_ReadKey, nullptr);
  GameSetup_SetDeviceOps(kDeviceIntface, &Controls_ReadIntface, nullptr);
  GameSetup_SetDeviceOps(kDevicePov, &Controls_ReadPov, &Controls_BindPov);
}

// Leaves gForcedKeys alone, so an exit requested through Controls_SetKey survives a new
// Controls_Init.
void ClearPollState() {
  for (PlayerPoll& p : gPlayer) p = PlayerPoll{};
  for (auto& m : gMasks) m.store(0);
  for (auto& s : gSampled) s.store(0);
  for (auto& k : gPollKeys) k.store(0);
  gPadMask.store(0);
  gNavigation.store(0);
}
}  // namespace

// Controls_Poll loads the source once, so a change made during a poll takes effect at the next
// one.
void Controls_SetSource(ControlsSource source) { gSource.store(source); }
void Controls_SetPollHook(ControlsPollHook hook) { gPollHook.store(hook); }

void Controls_Init() {
  APP_TRACE_CALL();
  INPUT_init();
  InstallKinds();
  // Needs INPUT_init first: with input not started the scan counts no devices, and binding would
  // then add none.
  Controls_ScanDevices();
  for (int32_t& b : InputBindings) b = 0;
  ClearPollState();
}

void Controls_Shutdown() {
  APP_TRACE_CALL();
  INPUT_shutdown();
}

// Also empties the in-use list, so joystick bindings must be bound again after a scan before their
// devices are read.
void Controls_ScanDevices() {
  const intptr_t n = INPUT_isstarted() ? INPUT_getstate(0, INPUT_STATE_COUNT) : 0;
  gDeviceCount = static_cast<int32_t>(std::clamp<intptr_t>(n, 0, INPUT_MAXDEVICES));
  for (int32_t& d : gInUse) d = -1;
  for (bool& h : gHaveState) h = false;
}

void Controls_SetFixedBindings() {
  APP_TRACE_CALL();
  auto key = [](int32_t scan) { return kDeviceKey | (scan << 8); };
  auto intface = [](int32_t scan) { return kDeviceIntface | (scan << 8); };
  struct Fixed {
    int32_t code, word;
  };
  // The navigation codes 495 to 499 use the interface kind so that a joystick can work them as
  // well as the keys. Entries of 0 clear their code.
  const Fixed fixed[] = {
      {494, 0},              {495, intface(0xC8)}, {496, intface(0xD0)}, {497, intface(0xCB)},
      {498, intface(0xCD)},  {499, intface(0x1C)}, {502, key(0x01)},     {503, 0},
      {507, key(0x19) | (1 << 26)},                {511, key(0x44)},     {509, key(0x57)},
      {510, key(0x58)},      {524, key(0x4E)},     {508, key(0x3B)},     {506, key(0x3C)},
      {505, key(0x3D)},      {504, key(0x3E)},     {518, key(0x3F)},     {519, key(0x02)},
      {520, key(0x40)},      {521, key(0x41)},     {525, key(0x42)},     {334 + kBindPlain + 16, key(0x43)},
      {522, key(0x0F)},      {523, key(0x4A)},
  };
  for (const Fixed& f : fixed) InputBindings[f.code] = f.word;
}

// Player 0's block includes the plain action 17 that Controls_SetFixedBindings binds. Ask before
// that call to learn whether the player has bindings of their own.
bool Controls_PlayerHasBindings(int32_t player) {
  if (player < 0 || player > 1) return false;
  const int32_t first = kPlayerBlockCode[player];
  for (int32_t code = first; code < first + kPlayerBlockCodes; ++code)
    if (InputBindings[code] != 0) return true;
  return false;
}

void Controls_SetDefaultKeyBindings(int32_t player) {
  APP_TRACE_CALL();
  if (player < 0 || player > 1) return;
  // Scan codes as the window's key table holds them (the cursor keys by
  // their scan code without the extended mark); the looks are interface
  // bindings shared by both players.
  struct Default {
    int32_t code, scan;
  };
  const int32_t p = kPlayerBlockCode[player];
  // For player 0, action 2 lands on 334 + 26 - 1 + 2 = 361, which PollPlayer visits as k = 1 and
  // reports as code 2.
  const int32_t plain = p + kBindPlain - 1;  // plain action k is at plain + k
  const Default defaults[] = {
      {p + kBindGas, 0x48},       {p + kBindBrake, 0x50},   {p + kBindLeft, 0x4B},  {p + kBindRight, 0x4D},
      {p + kBindHandbrake, 0x39}, {p + kBindHorn, 0x23},    {plain + 2, 0x1E},      {plain + 3, 0x2C},
      {plain + 5, 0x13},          {plain + 10, 0x11},       {plain + 11, 0x12},     {plain + 12, 0x14},
      {plain + 13, 0x26},         {513, 0x30},            {514, 0x15},
      {515, 0x17},                {516, 0x16},
  };
  for (const Default& d : defaults) InputBindings[d.code] = kDeviceKey | (d.scan << 8);
}

int32_t Controls_ReadBinding(int32_t word) {
  switch (word & 0xFF) {
    case kDeviceAnalog: return Controls_ReadAnalog(word);
    case kDeviceButton: return Controls_ReadButton(word);
    case kDeviceKey: return Controls_ReadKey(word);
    case kDeviceIntface: return Controls_ReadIntface(word);
    case kDevicePov: return Controls_ReadPov(word);
    default: return 0;
  }
}

// The word holds the upper end in bits 8-15, the lower end in 16-23, the axis in 24-26 and the
// device in 28-31. An upper end below the lower one reverses the axis: with lower 32768 and upper
// 0, a reading of 16384 gives 127. Equal ends return 0, which avoids a division by zero.
int32_t Controls_ReadAnalog(int32_t word) {
  const uint32_t w = static_cast<uint32_t>(word);
  const int64_t upper = int64_t((w >> 8) & 0xFF) * 256;
  const int64_t lower = int64_t((w >> 16) & 0xFF) * 256;
  const InputJoyState* s = DeviceState(static_cast<int32_t>(w >> 28));
  if (!s || upper == lower) return 0;
  const int64_t v = s->axes[(w >> 24) & 7];
  return static_cast<int32_t>(std::clamp<int64_t>((v - lower) * 255 / (upper - lower), 0, 255));
}

int32_t Controls_ReadButton(int32_t word) {
  const uint32_t w = static_cast<uint32_t>(word);
  const InputJoyState* s = DeviceState(static_cast<int32_t>(w >> 24));
  return s && (s->buttons[(w >> 8) & 31] & 0x80) ? 255 : 0;
}

int32_t Controls_ReadKey(int32_t word) {
  return KeyDown(static_cast<int32_t>((static_cast<uint32_t>(word) >> 8) & 0xFF)) ? 255 : 0;
}

int32_t Controls_ReadIntface(int32_t word) {
  const int32_t scan = static_cast<int32_t>((static_cast<uint32_t>(word) >> 8) & 0xFF);
  const uint32_t nav = gNavigation.load(std::memory_order_relaxed);
  uint32_t bit = 0;
  switch (scan) {
    case 0: bit = 32; break;
    case 200: bit = 1; break;
    case 208: bit = 2; break;
    case 203: bit = 4; break;
    case 205: bit = 8; break;
    case 28: bit = 16; break;
    default: break;
  }
  if (bit && (nav & bit)) return 255;
  return scan != 0 && KeyDown(scan) ? 255 : 0;
}

// Hat angles are in hundredths of a degree, and the difference is wrapped to -18000..17999 so that
// directions meet across north. Hat 35500 against centre 0 becomes -500 and counts as pressed. The
// 45 degree tolerance includes its ends, so a hat at 4500 presses both the 0 and the 9000 binding.
int32_t Controls_ReadPov(int32_t word) {
  const uint32_t w = static_cast<uint32_t>(word);
  const InputJoyState* s = DeviceState(static_cast<int32_t>(w >> 24));
  if (!s) return 0;
  const uint32_t hat = s->hats[0];
  if (hat > 36000) return 0;  // centred
  const int32_t centre = static_cast<int32_t>((w >> 8) & 7) * 4500;
  int32_t diff = (static_cast<int32_t>(hat) - centre) % 36000;
  if (diff < -18000) diff += 36000;
  if (diff >= 18000) diff -= 36000;
  return diff >= -4500 && diff <= 4500 ? 255 : 0;
}

// The argument has lost the kind byte, so the device sits 8 bits lower than in the read functions:
// bit 20 here, bit 28 in Controls_ReadAnalog.
void Controls_BindAnalog(int32_t argument) { AddInUse(static_cast<int32_t>((uint32_t(argument) >> 20) & 0xF)); }
void Controls_BindButton(int32_t argument) { AddInUse(static_cast<int32_t>((uint32_t(argument) >> 16) & 0xFF)); }
void Controls_BindPov(int32_t argument) { AddInUse(static_cast<int32_t>((uint32_t(argument) >> 16) & 0xFF)); }

int32_t Controls_DeviceInUse(int32_t slot) { return slot >= 0 && slot < kMaxInUse ? gInUse[slot] : -1; }
uint32_t Controls_NavigationBits() { return gNavigation.load(); }

void Controls_Poll() {
  const int32_t n = GameClock_PollCount() + 1;
  if (ControlsPollHook hook = gPollHook.load()) hook(n);
  ControlsSource src = gSource.load();
  if (src) {
    // Zeroed first, so a player the source does not fill gets a neutral frame. This path reads no
    // keys or devices and leaves the pad mask and navigation bits at their last values.
    ControlState frames[2] = {};
    uint64_t mask = src(n, frames);
    // The exit key an interrupt or the window's close forces ends a race
    // whatever drives its controls.
    if (gForcedKeys[1].load()) mask |= kActionExit;
    gSampled[0].store(frames[0].Pack(), std::memory_order_relaxed);
    gSampled[1].store(frames[1].Pack(), std::memory_order_relaxed);
    gMasks[n % kMaskRing].store(mask, std::memory_order_relaxed);
    GameClock_CommitPoll(n);
    return;
  }

  // Keys: down now, or down at some moment since the last poll.
  for (int32_t s = 0; s < 256; ++s) {
    const bool pressed = KEY_takepress(s);
    const bool down = KeyDownTable[s].load(std::memory_order_relaxed) != 0;
    gPollKeys[s].store(pressed || down ? 1 : 0, std::memory_order_relaxed);
  }
  // The destructor drops the flag however the function is left. The flag is per thread, so KeyDown
  // on another thread still sees the live table during a poll.
  struct PollScope {
    PollScope() { tInPoll = true; }
    ~PollScope() { tInPoll = false; }
  } pollScope;
  ReadDevices();
  // A paused race stops its control frames.
  const bool paused = ControlFrames_Stopped();
  // Computed after the device read and before any binding is read, because interface bindings test
  // these bits in this same poll. Outside a pause they are 0, so steering with a stick does not
  // move through menus.
  gNavigation.store(paused && !KeyDown(0x0F) ? NavigationFromDevices() : 0);

  // Static storage keeps its contents, so it must be cleared on each poll. Both players and the
  // two mask loops share it.
  static bool suppressed[kSetupMaxCode + 1];
  std::fill(std::begin(suppressed), std::end(suppressed), false);
  uint64_t mask = 0;
  PollPlayer(0, suppressed, &mask);
  if (std::atomic_ref<int32_t>(gGameSetup.numPlayerRaceCars).load(std::memory_order_relaxed) != 1)
    PollPlayer(1, suppressed, &mask);
  else
    gSampled[1].store(0, std::memory_order_relaxed);

  // Runs after both players so that their suppression marks are complete. Bit 17 is code 511, and
  // the bits add to those PollPlayer set for actions 16 to 18.
  for (int32_t b = 0; b < 32; ++b) {
    const int32_t c = kMainExitCode + b;
    if (!suppressed[c] && Pressed(c)) mask |= 1ull << b;
  }
  if (gForcedKeys[1].load()) mask |= kActionExit;
  uint32_t pad = 0;
  for (int32_t b = 0; b < 16; ++b) {
    const int32_t c = kPadFirstCode + b;
    if (!suppressed[c] && Pressed(c)) pad |= 1u << b;
  }
  gPadMask.store(pad, std::memory_order_relaxed);
  gMasks[n % kMaskRing].store(mask, std::memory_order_relaxed);
  GameClock_CommitPoll(n);
}

ControlState Controls_SampledFrame(int32_t player) {
  if (player < 0 || player > 1) return ControlState{};
  return ControlState::Unpack(gSampled[player].load(std::memory_order_relaxed));
}

uint64_t Controls_ActionMask(int32_t poll) {
  // Gives poll 0 an empty mask, so an action already set in poll 1 counts as an edge, and keeps
  // the ring index from going negative.
  if (poll <= 0) return 0;
  return gMasks[poll % kMaskRing].load(std::memory_order_relaxed);
}

uint32_t Controls_PadMask() { return gPadMask.load(std::memory_order_relaxed); }

bool Controls_TestAction(int32_t poll, uint64_t action, bool edge) {
  if (!(Controls_ActionMask(poll) & action)) return false;
  // The edge test needs the previous poll to be in the ring too. With poll 40 the newest, the ring
  // holds 9 to 40, so edges can be tested from poll 10 on.
  return !edge || !(Controls_ActionMask(poll - 1) & action);
}

bool Controls_ExitHeld(int32_t poll) { return Controls_TestAction(poll, kActionExit, false); }

// An action byte of 16 is code 2: with five gears, gear 3 becomes 4 and gear 4 stays.
int32_t Controls_ShiftGear(int32_t gear, int32_t gearCount, const ControlState& current) {
  const int32_t code = current.action >> 3;
  if (code == 2 && gear < gearCount - 1) return gear + 1;
  if (code == 3 && gear > 0) return gear - 1;
  return gear;
}

// The key stays down until a call with down false, and scan codes outside 0..255 are ignored.
void Controls_SetKey(int32_t scancode, bool down) {
  if (scancode >= 0 && scancode < 256) gForcedKeys[scancode].store(down ? 1 : 0);
}

bool Controls_KeyDown(int32_t scancode) {
  if (scancode < 0 || scancode >= 256) return false;
  return gForcedKeys[scancode].load() != 0 || KeyDownTable[scancode].load(std::memory_order_relaxed) != 0;
}
