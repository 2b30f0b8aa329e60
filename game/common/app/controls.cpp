// STAND-IN game controls; see controls.h.
#include "game/common/app/controls.h"

#include <atomic>

#include "game/common/app/app_trace.h"
#include "game/common/app/control_frames.h"
#include "game/common/app/setup_keys.h"

#include "kiln/cmn/window.h"

namespace {
constexpr int kMaskRing = 32;
std::atomic<uint64_t> gMasks[kMaskRing];
std::atomic<uint32_t> gSampled[2];
std::atomic<ControlsSource> gSource{nullptr};
std::atomic<uint8_t> gKeys[256];

uint64_t KeyboardSource(int32_t, ControlState frames[2]) {
  uint64_t mask = 0;
  if (Controls_KeyDown(1)) mask |= kActionExit;    // Escape
  if (Controls_KeyDown(25)) mask |= kActionPause;  // P
  ControlState f{};
  if (Controls_KeyDown(57)) f.action |= 1;         // space: handbrake
  f.steering = int8_t((Controls_KeyDown(77) ? 63 : 0) - (Controls_KeyDown(75) ? 63 : 0));
  f.throttle = Controls_KeyDown(72) ? 126 : 0;
  f.brake = Controls_KeyDown(80) ? 126 : 0;
  frames[0] = f;
  frames[1] = ControlState{};
  return mask;
}
}  // namespace

void Controls_SetSource(ControlsSource source) { gSource.store(source); }

void Controls_Init() {
  AppTrace_Add("Controls_Init");
  for (int32_t& b : InputBindings) b = 0;
}
void Controls_Shutdown() { AppTrace_Add("Controls_Shutdown"); }
void Controls_Start() { AppTrace_Add("Controls_Start"); }
void Controls_SetFixedBindings() { AppTrace_Add("Controls_SetFixedBindings"); }
void Controls_FFStopEffects() {}
void Controls_FFStopAll() { AppTrace_Add("Controls_FFStopAll"); }
void Controls_FFRestart() {}

void Controls_Poll() {
  const int32_t n = GameClock_PollCount() + 1;
  ControlState frames[2] = {};
  ControlsSource src = gSource.load();
  const uint64_t mask = src ? src(n, frames) : KeyboardSource(n, frames);
  gSampled[0].store(frames[0].Pack(), std::memory_order_relaxed);
  gSampled[1].store(frames[1].Pack(), std::memory_order_relaxed);
  gMasks[n % kMaskRing].store(mask, std::memory_order_relaxed);
  GameClock_CommitPoll(n);
}

ControlState Controls_SampledFrame(int32_t player) {
  if (player < 0 || player > 1) return ControlState{};
  return ControlState::Unpack(gSampled[player].load(std::memory_order_relaxed));
}

uint64_t Controls_ActionMask(int32_t poll) {
  if (poll <= 0) return 0;
  return gMasks[poll % kMaskRing].load(std::memory_order_relaxed);
}

bool Controls_TestAction(int32_t poll, uint64_t action, bool edge) {
  if (!(Controls_ActionMask(poll) & action)) return false;
  return !edge || !(Controls_ActionMask(poll - 1) & action);
}

bool Controls_ExitHeld(int32_t poll) { return Controls_TestAction(poll, kActionExit, false); }

void Controls_SetKey(int32_t scancode, bool down) {
  if (scancode >= 0 && scancode < 256) gKeys[scancode].store(down ? 1 : 0);
}
bool Controls_KeyDown(int32_t scancode) {
  if (scancode < 0 || scancode >= 256) return false;
  if (gKeys[scancode].load() != 0) return true;
  return KeyDownTable[scancode].load(std::memory_order_relaxed) != 0;
}
