// The game controls as the race spine uses them: polling, the action masks
// of the last 32 polls, the sampled frames, the fixed interface bindings and
// the force-feedback calls.
//
// STAND-IN: the game controls (devices, bindings, force feedback) are built
// later.  This narrow version takes each poll from an input source: by
// default the keyboard table of the window (Escape = the exit action, P =
// pause, arrows = steering, throttle and brake, space = handbrake); tests
// install a scripted source.
#pragma once

#include <cstdint>

#include "game/common/app/control_state.h"

// Action mask bits of one poll.
constexpr uint64_t kActionExit = 1ull << 0;   // MAINEXIT
constexpr uint64_t kActionPause = 1ull << 8;  // the pause action
constexpr int32_t kInterfaceFirstCode = 495;  // I_UP
constexpr int32_t kInterfaceLastCode = 525;   // I_HUDTRANSPARENCY
// The mask bit of an interface action (setup codes 495..525).
constexpr uint64_t Controls_InterfaceBit(int32_t code) {
  return 1ull << (16 + (code - kInterfaceFirstCode));
}

// Gives the action mask of poll number `poll` and fills the sampled frames
// of players 0 and 1.
using ControlsSource = uint64_t (*)(int32_t poll, ControlState frames[2]);
void Controls_SetSource(ControlsSource source);  // null: the keyboard

void Controls_Init();       // input devices up, every InputBindings entry cleared
void Controls_Shutdown();
void Controls_Start();      // race start-up
void Controls_SetFixedBindings();
void Controls_FFStopEffects();
void Controls_FFStopAll();
void Controls_FFRestart();

// One poll (timer thread, or the main thread under LOCKSIM).
void Controls_Poll();
ControlState Controls_SampledFrame(int32_t player);
uint64_t Controls_ActionMask(int32_t poll);
// The action (a mask bit) held in the poll; with edge, held there and not in
// the poll before.
bool Controls_TestAction(int32_t poll, uint64_t action, bool edge);
bool Controls_ExitHeld(int32_t poll);

// The window's key table (set-1 scan codes), written by the window pump.
void Controls_SetKey(int32_t scancode, bool down);
bool Controls_KeyDown(int32_t scancode);
