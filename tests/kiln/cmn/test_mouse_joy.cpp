// tsan: mouse and joystick states written by the window thread.
// Mouse modes, bounds and wheel; joystick flags, reads and names.
#include <cstring>

#include "tests/kiln/cmn/window_fixture.h"

namespace {

using Mouse = HeadlessTest;

const MouseState* State() { return reinterpret_cast<const MouseState*>(MOUSE_getstate(INPUT_STATE_READ)); }

TEST_F(Mouse, WheelNotchesAreClampedToTheBounds) {
  ASSERT_NE(GRAPH_init(640, 480, 0), nullptr);
  ASSERT_EQ(MOUSE_init(), 1);
  int32_t x0, y0, wmin, x1, y1, wmax;
  MOUSE_getbounds(&x0, &y0, &wmin, &x1, &y1, &wmax);
  EXPECT_EQ(x1, 640);
  EXPECT_EQ(y1, 480);
  EXPECT_EQ(wmax, 100);
  MOUSE_setstate(INPUT_STATE_WHEEL, 95);
  for (int i = 0; i < 10; ++i) Send(KWM_MOUSEWHEEL, static_cast<uintptr_t>(120) << 16, 0);
  EXPECT_EQ(State()->wheel, 100);
  Send(KWM_MOUSEWHEEL, static_cast<uintptr_t>(static_cast<uint16_t>(-360)) << 16, 0);
  EXPECT_EQ(State()->wheel, 97);
  EXPECT_EQ(State()->type, INPUT_TYPE_MOUSE);
  // Without clamping the wheel runs on.
  MOUSE_setstate(INPUT_STATE_CLAMP, 0);
  Send(KWM_MOUSEWHEEL, static_cast<uintptr_t>(1200) << 16, 0);
  EXPECT_EQ(State()->wheel, 107);
}

TEST_F(Mouse, WindowModePositionIsClampedAndMovesTheCursor) {
  ASSERT_NE(GRAPH_init(640, 480, 0), nullptr);
  ASSERT_EQ(MOUSE_init(), 1);
  EXPECT_EQ(MOUSE_setstate(INPUT_STATE_X, 900), 1);
  EXPECT_EQ(MOUSE_setstate(INPUT_STATE_Y, -40), 1);
  ASSERT_EQ(GRAPH_sync(), 1);
  EXPECT_EQ(State()->x, 639);
  EXPECT_EQ(State()->y, 0);
  auto r = win()->record();
  EXPECT_EQ(r.cursor_x, 639);
  EXPECT_EQ(r.cursor_y, 0);
  // New bounds clamp the stored position at once.
  MOUSE_setbounds(0, 0, 0, 320, 200, 10);
  EXPECT_EQ(State()->x, 319);
  int32_t x0, y0, x1, y1;
  MOUSE_windowrect(&x0, &y0, &x1, &y1);
  EXPECT_EQ(x1, 320);
  EXPECT_EQ(MOUSE_setstate(99, 0), 0);
  EXPECT_TRUE(testing_support::error_contains("[MOUSE] - Invalid setstate"));
  EXPECT_EQ(MOUSE_getstate(99), 0);
  EXPECT_TRUE(testing_support::error_contains("[MOUSE] - Invalid getstate"));
}

// A window message handler that reads the mouse (as the race's button
// handlers do) while the game thread reads it too: the window loop holds
// its lock through the handler, and reading the mouse in window mode takes
// that lock, so the two must be taken in one order everywhere.  Taken the
// other way round the two threads wait for each other (ThreadSanitizer
// reports the inversion at once; otherwise the test hangs now and then).
int32_t gHandlerReads = 0;
int32_t ReadInHandler(GraphState*, GraphWindow*, uint32_t, uintptr_t, intptr_t, intptr_t*) {
  if (State()->x >= 0) ++gHandlerReads;
  return 0;
}

TEST_F(Mouse, AHandlerAndTheGameThreadReadTheMouseTogether) {
  ASSERT_NE(GRAPH_init(640, 480, 0), nullptr);
  ASSERT_EQ(MOUSE_init(), 1);
  ASSERT_EQ(GRAPH_setmsghandler(KWM_LBUTTONDOWN, &ReadInHandler), 1);
  gHandlerReads = 0;
  constexpr int32_t kClicks = 300;
  for (int32_t i = 0; i < kClicks; ++i) {
    win()->inject(KWM_LBUTTONDOWN, 1, 0);
    for (int32_t k = 0; k < 20; ++k) EXPECT_GE(State()->x, 0);
  }
  ASSERT_EQ(GRAPH_sync(), 1);
  EXPECT_EQ(gHandlerReads, kClicks);
  GRAPH_setmsghandler(KWM_LBUTTONDOWN, nullptr);
}

TEST_F(Mouse, DeviceModesAccumulateRelativeMotion) {
  ASSERT_EQ(MOUSE_init(), 1);
  MOUSE_setbounds(0, 0, -5, 640, 480, 5);
  ASSERT_EQ(MOUSE_setstate(INPUT_STATE_ACCESSMODE, MOUSE_ACCESS_EXCLUSIVE), 1);
  EXPECT_TRUE(in()->mouse_exclusive());
  EXPECT_EQ(MOUSE_getstate(INPUT_STATE_ACCESSMODE), MOUSE_ACCESS_EXCLUSIVE);
  MOUSE_setstate(INPUT_STATE_X, 100);
  MOUSE_setstate(INPUT_STATE_Y, 100);
  in()->set_wheel_granularity(120);
  in()->move_mouse(30, -20, 240, 0x3);
  const MouseState* s = State();
  EXPECT_EQ(s->x, 130);
  EXPECT_EQ(s->y, 80);
  EXPECT_EQ(s->wheel, 2);
  EXPECT_EQ(s->buttons[0], 0x80);
  EXPECT_EQ(s->buttons[1], 0x80);
  in()->move_mouse(-1000, 1000, 1200, 0);
  s = State();
  EXPECT_EQ(s->x, 0);
  EXPECT_EQ(s->y, 479);
  EXPECT_EQ(s->wheel, 5);
  EXPECT_EQ(s->buttons[0], 0);
  // Absolute axis mode takes the device values as they are.
  MOUSE_setstate(INPUT_STATE_AXISMODE, MOUSE_AXIS_ABSOLUTE);
  in()->move_mouse(7, 8, 0, 0);
  s = State();
  EXPECT_EQ(s->x, 7);
  EXPECT_EQ(s->y, 8);
  ASSERT_EQ(MOUSE_setstate(INPUT_STATE_ACCESSMODE, MOUSE_ACCESS_WINDOW), 1);
  EXPECT_FALSE(in()->mouse_exclusive());
}

TEST_F(Mouse, AccessModeWithoutTheDeviceIsReportedAndKept) {
  in()->set_start_fails(true);
  ASSERT_EQ(MOUSE_init(), 1);
  MOUSE_setstate(INPUT_STATE_ACCESSMODE, MOUSE_ACCESS_EXCLUSIVE);
  EXPECT_TRUE(testing_support::error_contains(
      "MOUSE_setstate(INPUT_STATE_ACCESSMODE) - Cannot change the access mode as Direct Input was not "
      "initialized correctly"));
  EXPECT_EQ(MOUSE_getstate(INPUT_STATE_ACCESSMODE), MOUSE_ACCESS_EXCLUSIVE);
  EXPECT_EQ(MOUSE_getstate(INPUT_STATE_ABOUT), 0);
  EXPECT_TRUE(testing_support::error_contains("MOUSE_getstate(INPUT_STATE_ABOUT) - Error initializing Direct Input"));
}

using Joy = HeadlessTest;

JoyReading At(uint32_t x, uint32_t y, uint32_t buttons = 0) {
  JoyReading r;
  r.x = x, r.y = y, r.buttons = buttons;
  return r;
}

TEST_F(Joy, FlagsFromButtonsAndAxes) {
  in()->add_joy(JoyCaps{"Pad", "", 10, 0x43});
  ASSERT_EQ(JOY_init(), 1);
  ASSERT_EQ(JOY_count(), 1);
  // Button 8 reads as button 5 (their flag is shared); every other button
  // has a flag of its own.
  const uint32_t want[10] = {16, 64, 32, 128, 256, 512, 1024, 256, 0x8000, 0x10000};
  uint32_t seen = 0;
  for (int b = 0; b < 10; ++b) {
    in()->set_joy(0, At(32768, 32768, 1u << b));
    EXPECT_EQ(JOY_getflags(0), want[b]) << "button " << b + 1;
    if (b != 7) {
      EXPECT_EQ(seen & want[b], 0u) << "button " << b + 1 << " shares a flag";
    }
    seen |= want[b];
  }
  struct Case {
    uint32_t x, y, flags;
  } axes[] = {{40960, 32768, 0}, {40961, 32768, 4}, {24576, 32768, 0}, {24575, 32768, 8},
              {32768, 40961, 2}, {32768, 24575, 1}, {32768, 24576, 0}, {0, 65535, 8 | 2}};
  for (const Case& c : axes) {
    in()->set_joy(0, At(c.x, c.y));
    EXPECT_EQ(JOY_getflags(0), c.flags) << c.x << "," << c.y;
  }
  // An id equal to the count reads nothing.
  EXPECT_EQ(JOY_getflags(1), 0u);
  uint32_t x = 0;
  EXPECT_EQ(JOY_readpos(1, nullptr, &x, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  char name[8];
  EXPECT_EQ(JOY_getinfo(1, name, sizeof name, nullptr, nullptr), 0);
}

TEST_F(Joy, ReadsButtonsPositionsAndNames) {
  in()->add_joy(JoyCaps{"Gamepad product", "", 12, 0x3});
  in()->add_joy(JoyCaps{"Wheel product", "Racing Wheel", 4, 0x7});
  ASSERT_EQ(JOY_init(), 1);
  JoyReading a = At(100, 200, 0x3);
  a.z = 300, a.pov = 9000;
  in()->set_joy(0, a);
  in()->set_joy(1, At(60000, 1, 0x2));
  EXPECT_EQ(JOY_readbuttons(), 0x3u | (0x2u << 2) | 0xF00u);
  uint32_t x, y;
  JOY_lastpos(1, &x, &y);
  EXPECT_EQ(x, 60000u);
  EXPECT_EQ(y, 1u);
  uint32_t buttons, z, hat;
  ASSERT_EQ(JOY_readpos(0, &buttons, nullptr, nullptr, &z, nullptr, nullptr, nullptr, &hat), 1);
  EXPECT_EQ(buttons, 3u);
  EXPECT_EQ(z, 300u);
  EXPECT_EQ(hat, 9000u);
  char name[64];
  int32_t count;
  uint32_t axes;
  ASSERT_EQ(JOY_getinfo(0, name, sizeof name, &count, &axes), 1);
  EXPECT_STREQ(name, "Gamepad product");  // no OEM name: the product name
  EXPECT_EQ(count, 12);
  ASSERT_EQ(JOY_getinfo(1, name, sizeof name, &count, &axes), 1);
  EXPECT_STREQ(name, "Racing Wheel");
  char small[5];
  ASSERT_EQ(JOY_getinfo(1, small, sizeof small, nullptr, nullptr), 1);
  EXPECT_STREQ(small, "Raci");
}

}  // namespace
