// The game controls on the headless input backend: binding reads by kind,
// the per-player frames (long presses, command keys, limits), the interface
// mask ring and its edges, gear shifts.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "game/common/app/control_frames.h"
#include "game/common/app/controls.h"
#include "game/common/app/setup_block.h"
#include "game/common/app/setup_keys.h"
#include "game/common/app/setup_stream.h"
#include "kiln/cmn/input.h"
#include "kiln/cmn/input_backend.h"
#include "kiln/cmn/window.h"
#include "kiln/pc/headless.h"

namespace {

int32_t Key(int32_t scan) { return kDeviceKey | (scan << 8); }
int32_t C1(int32_t offset) { return kPlayerBlockCode[0] + offset; }

InputJoyState Centred() {
  InputJoyState s{};
  for (int32_t& a : s.axes) a = 32768;
  for (uint32_t& h : s.hats) h = 0xFFFFFFFFu;
  return s;
}

class ControlsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    GameClock_Stop();
    Controls_SetSource(nullptr);
    INPUT_shutdown();
    INPUT_setbackend(HEADLESS_input());
    HEADLESS_input()->reset();
    InputDeviceDesc keyboard;
    keyboard.type = INPUT_TYPE_KEYBOARD;
    HEADLESS_input()->add_device(keyboard);  // device 0: not a joystick
    InputDeviceDesc joy;
    joy.axes = 0xFF;
    joy.buttons = 0xFFFF;
    joy.hats = 1;
    HEADLESS_input()->add_device(joy);  // device 1
    HEADLESS_input()->set_joystate(1, Centred());
    KEY_cleardowntable();
    gGameSetup.numPlayerRaceCars = 1;
    Controls_Init();
  }
  void TearDown() override {
    KEY_cleardowntable();
    Controls_Shutdown();
    INPUT_setbackend(nullptr);
  }
  // Applies a binding as the set-up does (the kind's bind hook runs).
  static void Bind(int32_t code, int32_t word) {
    const uint32_t rec[2] = {uint32_t(code), uint32_t(word)};
    ASSERT_TRUE(GameSetup_ApplyRecord(rec, 2));
  }
  static void Down(int32_t scan, bool down) { KeyDownTable[scan].store(down ? 1 : 0); }
  static int32_t Poll() {
    Controls_Poll();
    return GameClock_PollCount();
  }
  static int32_t Code() { return Controls_SampledFrame(0).action >> 3; }
};

TEST_F(ControlsTest, BindingReadsByKind) {
  Bind(C1(kBindGas), kDeviceAnalog | (0x10 << 8) | (0x80 << 16) | (0 << 24) | (1 << 28));  // X, reversed
  InputJoyState s = Centred();
  s.buttons[5] = 0x80;
  HEADLESS_input()->set_joystate(1, s);
  Poll();  // the device's state is read by the poll
  const int32_t reversedX = kDeviceAnalog | (0x10 << 8) | (0x80 << 16) | (0 << 24) | (1 << 28);
  const int32_t analogY = kDeviceAnalog | (0xFF << 8) | (0x00 << 16) | (1 << 24) | (1 << 28);
  struct Row {
    int32_t x, y;
    uint32_t hat;
    int32_t word, want;
  };
  const Row rows[] = {
      {0x0F00, 0, 0, reversedX, 255},                              // past the lower end of a reversed range
      {0x9000, 0, 0, reversedX, 0},                                // past its upper end
      {0x4800, 0, 0, reversedX, 127},                              // halfway
      {0, 0x8000, 0, analogY, 128},                                // another axis, forward range
      {0, 0x8000, 0, kDeviceAnalog | (0x40 << 8) | (0x40 << 16) | (1 << 28), 0},  // equal bounds
      {0, 0, 0, kDeviceButton | (5 << 8) | (1 << 24), 255},
      {0, 0, 0, kDeviceButton | (6 << 8) | (1 << 24), 0},
      {0, 0, 0, kDeviceButton | (5 << 8) | (0 << 24), 0},          // not a joystick
      {0, 0, 31500, kDevicePov | (0 << 8) | (1 << 24), 255},       // north window starts at 31500
      {0, 0, 31499, kDevicePov | (0 << 8) | (1 << 24), 0},
      {0, 0, 36000, kDevicePov | (0 << 8) | (1 << 24), 255},
      {0, 0, 0, kDevicePov | (0 << 8) | (1 << 24), 255},
      {0, 0, 4500, kDevicePov | (0 << 8) | (1 << 24), 255},
      {0, 0, 4501, kDevicePov | (0 << 8) | (1 << 24), 0},
      {0, 0, 0xFFFFFFFF, kDevicePov | (0 << 8) | (1 << 24), 0},    // centred
      {0, 0, 2000, kDevicePov | (7 << 8) | (1 << 24), 0},          // north-west: 27000..36000
      {0, 0, 35000, kDevicePov | (7 << 8) | (1 << 24), 255},
      {0, 0, 13000, kDevicePov | (2 << 8) | (1 << 24), 255},       // east: 4500..13500
      {0, 0, 0, kDeviceNull, 0},
      {0, 0, 0, 77, 0},                                            // no such kind
  };
  for (const Row& r : rows) {
    s.axes[0] = r.x;
    s.axes[1] = r.y;
    s.hats[0] = r.hat;
    HEADLESS_input()->set_joystate(1, s);
    Poll();
    EXPECT_EQ(Controls_ReadBinding(r.word), r.want) << std::hex << r.word << " x " << r.x << " hat " << std::dec << r.hat;
  }
  // Keys: the key reader ignores bits above the scan code.
  Down(0x19, true);
  EXPECT_EQ(Controls_ReadBinding(Key(0x19) | (1 << 26)), 255);
  EXPECT_EQ(Controls_ReadBinding(kDeviceIntface | (0x19 << 8)), 255);
  Down(0x19, false);
  EXPECT_EQ(Controls_ReadBinding(Key(0x19)), 0);
}

TEST_F(ControlsTest, DevicesInUseAreJoysticksListedOnce) {
  Bind(C1(kBindLeft), kDeviceButton | (1 << 8) | (1 << 24));
  Bind(C1(kBindRight), kDevicePov | (2 << 8) | (1 << 24));
  Bind(C1(kBindGas), kDeviceButton | (1 << 8) | (0 << 24));   // the keyboard: not polled
  Bind(C1(kBindBrake), kDeviceButton | (1 << 8) | (9 << 24));  // no such device
  EXPECT_EQ(Controls_DeviceInUse(0), 1);
  EXPECT_EQ(Controls_DeviceInUse(1), -1);
  Controls_ScanDevices();
  EXPECT_EQ(Controls_DeviceInUse(0), -1);
}

TEST_F(ControlsTest, NavigationBitsFromJoysticksWhilePaused) {
  Bind(C1(kBindLeft), kDeviceButton | (1 << 8) | (1 << 24));
  InputJoyState s = Centred();
  s.axes[0] = 0;
  s.axes[1] = 65535;
  s.buttons[0] = 0x80;
  HEADLESS_input()->set_joystate(1, s);
  ControlFrames_Release();  // a running race
  Poll();
  EXPECT_EQ(Controls_NavigationBits(), 0u);
  ControlFrames_Stop();  // paused
  Poll();
  EXPECT_EQ(Controls_NavigationBits(), 4u | 2u | 16u);
  Controls_SetFixedBindings();
  Poll();
  EXPECT_TRUE(Controls_ActionMask(GameClock_PollCount()) & Controls_InterfaceBit(496));  // I_DOWN
  Down(0x0F, true);  // Tab held: no navigation
  Poll();
  EXPECT_EQ(Controls_NavigationBits(), 0u);
  Down(0x0F, false);
}

TEST_F(ControlsTest, LongPressVersusTapOnASharedKey) {
  Bind(C1(kBindLongPress + 11), Key(0x1F));  // LONGPRESS_SIREN
  Bind(C1(kBindPlain + 9), Key(0x1F));       // SIGNALLEFT
  // A tap of three polls: SIGNALLEFT (10) on release, once.
  std::vector<int32_t> codes;
  Down(0x1F, true);
  for (int i = 0; i < 3; ++i) codes.push_back((Poll(), Code()));
  Down(0x1F, false);
  for (int i = 0; i < 2; ++i) codes.push_back((Poll(), Code()));
  EXPECT_EQ(codes, (std::vector<int32_t>{0, 0, 0, 10, 0}));
  // Held: SIREN (12) on the sixth poll, nothing more while held or on release.
  codes.clear();
  Down(0x1F, true);
  for (int i = 0; i < 8; ++i) codes.push_back((Poll(), Code()));
  Down(0x1F, false);
  for (int i = 0; i < 2; ++i) codes.push_back((Poll(), Code()));
  EXPECT_EQ(codes, (std::vector<int32_t>{0, 0, 0, 0, 0, 12, 0, 0, 0, 0}));
  // A plain action alone fires once on the press.
  Bind(C1(kBindPlain + 1), Key(0x2A));  // SHIFTUP
  codes.clear();
  Down(0x2A, true);
  for (int i = 0; i < 3; ++i) codes.push_back((Poll(), Code()));
  Down(0x2A, false);
  codes.push_back((Poll(), Code()));
  EXPECT_EQ(codes, (std::vector<int32_t>{2, 0, 0, 0}));
}

TEST_F(ControlsTest, CommandKeyTakesOverSharedBindings) {
  Bind(C1(kBindCommand1), Key(0x1D));
  Bind(C1(kBindHorn), Key(0x23));
  Bind(C1(kBindCommand1Actions + 12), Key(0x23));  // COMMAND1_LIGHTSON
  Bind(C1(kBindPlain + 12), Key(0x26));            // LIGHTSON on its own key
  // Without the command key the shared key is the horn.
  Down(0x23, true);
  Poll();
  EXPECT_EQ(Controls_SampledFrame(0).action, 2);
  Down(0x23, false);
  Poll();
  // With it: no horn, LIGHTSON (13) once.
  Down(0x1D, true);
  Poll();
  Down(0x23, true);
  std::vector<uint8_t> bytes;
  for (int i = 0; i < 3; ++i) bytes.push_back((Poll(), Controls_SampledFrame(0).action));
  EXPECT_EQ(bytes, (std::vector<uint8_t>{13 << 3, 0, 0}));
  // A command action already down before the command key does not fire.
  Down(0x1D, false);
  Poll();
  EXPECT_EQ(Controls_SampledFrame(0).action, 2);  // the horn again
  Down(0x1D, true);
  Poll();
  EXPECT_EQ(Controls_SampledFrame(0).action, 0);
  Down(0x1D, false);
  Down(0x23, false);
  Poll();
  // An interface binding equal to a command action is suppressed with the command.
  Bind(518, Key(0x23));  // I_TOGGLEHUD
  Down(0x23, true);
  EXPECT_TRUE(Controls_ActionMask(Poll()) & Controls_InterfaceBit(518));
  Down(0x1D, true);
  EXPECT_FALSE(Controls_ActionMask(Poll()) & Controls_InterfaceBit(518));
}

TEST_F(ControlsTest, ThrottleAndBrakeLimitsWithAndWithoutCommand) {
  Bind(C1(kBindGas), Key(0x48));
  Bind(C1(kBindBrake), Key(0x50));
  Bind(C1(kBindRight), Key(0x4D));
  Bind(C1(kBindCommand2), Key(0x38));
  Down(0x48, true);
  Down(0x50, true);
  Down(0x4D, true);
  Poll();
  EXPECT_EQ(Controls_SampledFrame(0), (ControlState{0, 63, 126, 126}));
  Down(0x38, true);
  Poll();
  EXPECT_EQ(Controls_SampledFrame(0), (ControlState{0, 127, 255, 255}));
}

TEST_F(ControlsTest, InterfaceActionsOfThePlayerBlockGoToTheMask) {
  Bind(C1(kBindPlain + 15), Key(0x32));  // SWITCHMUSIC
  Bind(C1(kBindPlain + 17), Key(0x33));  // TOGGLEHUD
  Bind(C1(kBindPlain + 4), Key(0x33));   // RESET on the same key
  Down(0x32, true);
  int32_t n = Poll();
  EXPECT_EQ(Code(), 0);
  EXPECT_EQ(Controls_ActionMask(n), kActionMusic);
  Down(0x32, false);
  Down(0x33, true);
  n = Poll();
  EXPECT_EQ(Code(), 5);  // the frame keeps the code that is not an interface action
  EXPECT_EQ(Controls_ActionMask(n), kActionToggleHud);
}

TEST_F(ControlsTest, SecondPlayerOnlyWithTwoPlayerCars) {
  Bind(kPlayerBlockCode[1] + kBindGas, Key(0x11));
  Down(0x11, true);
  Poll();
  EXPECT_EQ(Controls_SampledFrame(1).throttle, 0);
  gGameSetup.numPlayerRaceCars = 2;
  Poll();
  EXPECT_EQ(Controls_SampledFrame(1).throttle, 126);
  EXPECT_EQ(Controls_SampledFrame(0).throttle, 0);
}

TEST_F(ControlsTest, EveryPressIsSeenAcrossThePollRing) {
  Controls_SetFixedBindings();
  // A tap between two polls, as the window records it: down and up again.
  KeyPressTable[0x3F].store(1);  // F5: I_TOGGLEHUD
  const int32_t tap = Poll();
  const int32_t after = Poll();
  EXPECT_TRUE(Controls_TestAction(tap, Controls_InterfaceBit(518), true));
  EXPECT_FALSE(Controls_TestAction(after, Controls_InterfaceBit(518), false));
  // A held key is one press: an edge in its first poll only.
  Down(0x01, true);  // Esc: I_PAUSE
  const int32_t first = Poll();
  const int32_t second = Poll();
  Down(0x01, false);
  EXPECT_TRUE(Controls_TestAction(first, kActionPause, true));
  EXPECT_FALSE(Controls_TestAction(second, kActionPause, true));
  EXPECT_TRUE(Controls_TestAction(second, kActionPause, false));
  // The ring keeps 32 polls: a reader behind by up to 31 still sees them.
  for (int i = 0; i < 29; ++i) Poll();
  EXPECT_TRUE(Controls_TestAction(first, kActionPause, true));
  Poll();
  Poll();
  EXPECT_FALSE(Controls_TestAction(first, kActionPause, false));  // overwritten by poll first + 32
  // MAINEXIT is unbound; the program's own Escape asks for it.
  EXPECT_FALSE(Controls_ExitHeld(Poll()));
  Controls_SetKey(1, true);
  EXPECT_TRUE(Controls_ExitHeld(Poll()));
  Controls_SetKey(1, false);
  // A scripted source's race gets it too (an interrupt forces it).
  Controls_SetSource([](int32_t, ControlState frames[2]) -> uint64_t {
    frames[0] = frames[1] = ControlState{};
    return 0;
  });
  EXPECT_FALSE(Controls_ExitHeld(Poll()));
  Controls_SetKey(1, true);
  EXPECT_TRUE(Controls_ExitHeld(Poll()));
  Controls_SetKey(1, false);
  EXPECT_FALSE(Controls_ExitHeld(Poll()));
  Controls_SetSource(nullptr);
}

TEST(ControlsGear, ShiftGearTable) {
  struct Row {
    int32_t gear, count, code, want;
  };
  const Row rows[] = {{2, 6, 2, 3}, {5, 6, 2, 5}, {2, 6, 3, 1}, {0, 6, 3, 0}, {2, 6, 0, 2}, {2, 6, 5, 2}};
  for (const Row& r : rows) {
    const ControlState s{uint8_t(r.code << 3 | 1), 0, 0, 0};
    EXPECT_EQ(Controls_ShiftGear(r.gear, r.count, s), r.want) << r.gear << " code " << r.code;
  }
}

}  // namespace
