// tsan: input device states written by the window thread and read by the game's.
// Input devices: enumeration, states, the information record and the
// force-feedback slots, over the headless backend.
#include <cstring>
#include <string>
#include <vector>

#include "tests/kiln/cmn/window_fixture.h"

namespace {

// The axis mask has six bits set and the button mask twelve. The information record test expects
// both values back unchanged, so a change here must be made there too.
InputDeviceDesc Stick(const char* name, bool ff) {
  InputDeviceDesc d;
  d.type = INPUT_TYPE_JOYSTICK;
  d.forcefeedback = ff;
  d.axes = 0x3F;
  d.buttons = 0xFFF;
  d.hats = 1;
  d.name = name;
  d.product = std::string(name) + " product";
  return d;
}

// Tests that need the usual four devices call Devices() themselves; the others add their own
// before INPUT_init. Device indexes are plain numbers in the tests and follow the order of the
// add_device calls: 0 keyboard, 1 mouse, 2 plain stick, 3 wheel.
class Input : public HeadlessTest {
 protected:
  // Keyboard, mouse, a plain stick and a wheel with force feedback.
  void Devices() {
    InputDeviceDesc kb;
    kb.type = INPUT_TYPE_KEYBOARD;
    kb.name = kb.product = "Keyboard";
    in()->add_device(kb);
    InputDeviceDesc mouse;
    mouse.type = INPUT_TYPE_MOUSE;
    in()->add_device(mouse);
    in()->add_device(Stick("Stick", false));
    in()->add_device(Stick("Wheel", true));
    // The devices are added before this call because it enumerates them. A failed ASSERT in a
    // helper returns from the helper alone, so the calling test would still run on.
    ASSERT_EQ(INPUT_init(), 1);
  }
  // Lists the names of the backend calls in the order they were recorded. The record builds up
  // until clear_calls(), so tests clear it just before the step they measure.
  std::vector<std::string> Ops() {
    std::vector<std::string> ops;
    for (const auto& c : in()->calls()) ops.push_back(c.op);
    return ops;
  }
  // Position of the wheel in Devices(); it must move if a device is added ahead of it.
  static constexpr int kWheel = 3;
};

TEST_F(Input, EnumerationKeepsAtMost32OpenDevices) {
  // Forty devices leave 39 that open, still more than the limit, so the count of 32 comes from the
  // cap and not from running out of devices.
  for (int i = 0; i < 40; ++i) in()->add_device(Stick(("pad" + std::to_string(i)).c_str(), false));
  // Skipping pad1 closes the gap in the numbering: pad0 stays index 0 and pad2 becomes index 1,
  // which the name check below relies on.
  in()->fail_open(1);  // a device that cannot be opened is not counted
  ASSERT_EQ(INPUT_init(), 1);
  EXPECT_EQ(INPUT_getstate(0, INPUT_STATE_COUNT), 32);
  // INPUT_getstate returns an integer that carries a pointer for the record states, hence the
  // cast; 0 then reads as a null pointer.
  auto* info = reinterpret_cast<const InputDeviceInfo*>(INPUT_getstate(1, INPUT_STATE_ABOUT));
  ASSERT_NE(info, nullptr);
  EXPECT_STREQ(info->name, "pad2");
  // Index equal to the count: 0, without a message.
  EXPECT_EQ(INPUT_getstate(32, INPUT_STATE_COUNT), 0);
  EXPECT_EQ(INPUT_getstate(32, INPUT_STATE_READ), 0);
  EXPECT_EQ(INPUT_getstate(-1, INPUT_STATE_ABOUT), 0);
  EXPECT_TRUE(testing_support::errors().empty());
  EXPECT_EQ(INPUT_init(), 1);  // once until shut down
  INPUT_shutdown();
  EXPECT_EQ(INPUT_getstate(0, INPUT_STATE_COUNT), 0);
}

TEST_F(Input, StartFailureIsReported) {
  in()->set_start_fails(true);
  EXPECT_EQ(INPUT_init(), 0);
  EXPECT_TRUE(testing_support::error_contains("INPUT_init - Error initializing"));
}

TEST_F(Input, InformationRecordHasTheNameAtByte20) {
  Devices();
  auto* info = reinterpret_cast<const InputDeviceInfo*>(INPUT_getstate(kWheel, INPUT_STATE_ABOUT));
  ASSERT_NE(info, nullptr);
  // Works on raw bytes so that the layout itself is tested: four 32-bit values at offsets 0, 4, 8
  // and 12, and the name at 20. Reordering the structure's members would fail here even if
  // everything still compiled.
  unsigned char copy[260];
  std::memcpy(copy, info, sizeof copy);  // what the frontend copies
  int32_t type, flags, axes, buttons;
  std::memcpy(&type, copy + 0, 4);
  std::memcpy(&flags, copy + 4, 4);
  std::memcpy(&axes, copy + 8, 4);
  std::memcpy(&buttons, copy + 12, 4);
  EXPECT_EQ(type, INPUT_TYPE_JOYSTICK);
  EXPECT_EQ(flags, 3);  // attached, force feedback
  EXPECT_EQ(axes, 0x3F);
  EXPECT_EQ(buttons, 0xFFF);
  EXPECT_STREQ(reinterpret_cast<const char*>(copy + 20), "Wheel");
  EXPECT_STREQ(info->product, "Wheel product");
}

TEST_F(Input, PolledStatesByType) {
  Devices();
  // Zeroed first, then given distinct values at the first and last places used, so that a shifted
  // or shortened copy of the state shows up.
  InputJoyState js{};
  js.axes[0] = 0, js.axes[1] = 65535, js.axes[6] = 1234;
  js.hats[0] = 9000;
  js.buttons[0] = 0x80, js.buttons[31] = 0x80;
  in()->set_joystate(2, js);
  in()->set_key(57, true);
  in()->move_mouse(5, -3, 120, 1);
  auto* stick = reinterpret_cast<const InputStateRecord*>(INPUT_getstate(2, INPUT_STATE_READ));
  ASSERT_NE(stick, nullptr);
  EXPECT_EQ(stick->type, INPUT_TYPE_JOYSTICK);
  InputJoyState got;
  // The record holds the state as plain bytes, so it is copied into a typed structure instead of
  // being read through a cast pointer.
  std::memcpy(&got, stick->state, sizeof got);
  EXPECT_EQ(got.axes[1], 65535);
  EXPECT_EQ(got.axes[6], 1234);
  EXPECT_EQ(got.hats[0], 9000u);
  EXPECT_EQ(got.buttons[31], 0x80);
  auto* kb = reinterpret_cast<const InputStateRecord*>(INPUT_getstate(0, INPUT_STATE_READ));
  ASSERT_NE(kb, nullptr);
  EXPECT_EQ(kb->type, INPUT_TYPE_KEYBOARD);
  EXPECT_NE(kb->state[57], 0);
  auto* m = reinterpret_cast<const InputStateRecord*>(INPUT_getstate(1, INPUT_STATE_READ));
  ASSERT_NE(m, nullptr);
  InputMouseState ms;
  std::memcpy(&ms, m->state, sizeof ms);
  EXPECT_EQ(ms.x, 5);
  EXPECT_EQ(ms.y, -3);
  EXPECT_EQ(ms.z, 120);
  EXPECT_EQ(ms.buttons[0], 0x80);
  // A read that finds the device unacquired acquires it and reads again.
  in()->lose_acquisition(2, 1);
  // Cleared after the loss is set up, so the list holds just what the read causes. Reads
  // themselves are not recorded, which is why a lone "acquire" is expected.
  in()->clear_calls();
  EXPECT_NE(INPUT_getstate(2, INPUT_STATE_READ), 0);
  EXPECT_EQ(Ops(), (std::vector<std::string>{"acquire"}));
  EXPECT_EQ(INPUT_getstate(2, 5), 0);
  EXPECT_TRUE(testing_support::error_contains("[INPUT] - Invalid getstate (5)"));
}

TEST_F(Input, AxisMode) {
  Devices();
  EXPECT_EQ(INPUT_getstate(2, INPUT_STATE_AXISMODE), INPUT_AXIS_ABSOLUTE);
  EXPECT_EQ(INPUT_setstate(2, INPUT_STATE_AXISMODE, 7), 1);  // anything but 2 is relative
  EXPECT_EQ(INPUT_getstate(2, INPUT_STATE_AXISMODE), INPUT_AXIS_RELATIVE);
  // The mode must reach the backend's device as well as the value that INPUT_getstate reports.
  EXPECT_EQ(in()->device(2).axismode, INPUT_AXIS_RELATIVE);
  EXPECT_EQ(INPUT_setstate(2, 3, 0), 0);
  EXPECT_TRUE(testing_support::error_contains("[INPUT] - Invalid setstate (3)"));
}

// Describes an endless effect at full gain on one axis. Gain is in percent here and is stored
// times 100, so 100 becomes 10000. The kind is passed on unchecked, which lets tests hand in
// invalid ones.
FFDescription Periodic(int32_t kind) {
  FFDescription d;
  d.kind = kind;
  d.params.periodic = FFPeriodic{10000, 0, 0, 29412};
  d.duration = -1;
  d.gain = 100;
  d.axes = 1;
  return d;
}

TEST_F(Input, ForceFeedbackNeedsAnAcquiredDevice) {
  Devices();
  FFDescription d = Periodic(FF_SINE);
  EXPECT_EQ(INPUT_ffcreate(kWheel, &d), -1);  // not acquired yet
  EXPECT_EQ(INPUT_ffacquire(2), 0);           // no force feedback
  ASSERT_EQ(INPUT_ffacquire(kWheel), 1);
  EXPECT_EQ(INPUT_deviceflags(kWheel) & 1, 1);
  // Acquiring a device that is already held succeeds again.
  EXPECT_EQ(INPUT_ffacquire(kWheel), 1);
  int32_t slot = INPUT_ffcreate(kWheel, &d);
  ASSERT_GE(slot, 0);
  // Acquiring again after a release frees the device's slots.
  INPUT_ffrelease(kWheel);
  EXPECT_EQ(INPUT_deviceflags(kWheel) & 1, 0);
  // The slot number outlives the release, but starting it fails until the device is held again,
  // and by then the slot has been freed: its device reads -1.
  EXPECT_EQ(INPUT_ffstart(slot), 0);  // device no longer acquired
  ASSERT_EQ(INPUT_ffacquire(kWheel), 1);
  EXPECT_EQ(INPUT_ffslotdevice(slot), -1);
}

TEST_F(Input, EffectSlotsAndKinds) {
  Devices();
  ASSERT_EQ(INPUT_ffacquire(kWheel), 1);
  for (int32_t bad : {-1, -100, 13, 99}) {
    FFDescription d = Periodic(bad);
    // Cleared for each kind, otherwise the message left by the first bad kind would satisfy the
    // checks for the rest.
    testing_support::clear_errors();
    EXPECT_EQ(INPUT_ffcreate(kWheel, &d), -1) << bad;
    EXPECT_TRUE(testing_support::error_contains("INPUT_ffcreate - invalid effect kind")) << bad;
  }
  in()->clear_calls();
  for (int i = 0; i < 32; ++i) {
    // Slots are handed out in order from 0, so during the first round slot number and effect kind
    // are equal. The lookup of FF_SPRING2 by slot further down depends on this.
    FFDescription d = Periodic(i % FF_KINDS);
    ASSERT_EQ(INPUT_ffcreate(kWheel, &d), i);
  }
  FFDescription extra = Periodic(FF_SINE);
  EXPECT_EQ(INPUT_ffcreate(kWheel, &extra), -1);  // all 32 slots used
  // Each created effect is unloaded until it is first started.
  std::vector<std::string> ops = Ops();
  // 32 effects at two calls each. The refused 33rd create came before the list was taken, so this
  // also shows that it sent nothing to the backend.
  ASSERT_EQ(ops.size(), 64u);
  EXPECT_EQ(ops[0], "create");
  EXPECT_EQ(ops[1], "unload");
  // The two-axis spring points at 9000; axes choices; trigger button offset.
  const FFEffect* spring = INPUT_ffsloteffect(FF_SPRING2);
  ASSERT_NE(spring, nullptr);
  EXPECT_EQ(spring->direction[0], 9000);
  EXPECT_EQ(spring->param_size, 48);
  FFDescription dir = Periodic(FF_CONSTANT);
  dir.axes = 3;
  dir.direction = 45;
  dir.trigger = 2;
  dir.gain = 150;
  // All 32 slots are still taken at this point; releasing and acquiring again frees them, without
  // which the next create would return -1.
  INPUT_ffrelease(kWheel);
  ASSERT_EQ(INPUT_ffacquire(kWheel), 1);
  int32_t s = INPUT_ffcreate(kWheel, &dir);
  const FFEffect* e = INPUT_ffsloteffect(s);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->axis_count, 2);
  // Directions are stored in hundredths of a degree, so 45 becomes 4500. The gain of 150 percent
  // would be 15000 and is cut to 10000.
  EXPECT_EQ(e->direction[0], 4500);
  EXPECT_EQ(e->trigger, 48 + 2);
  EXPECT_EQ(e->gain, 10000);
  EXPECT_EQ(e->sample_period, 2000u);
}

TEST_F(Input, ModifyClampsAndStartsByMode) {
  Devices();
  ASSERT_EQ(INPUT_ffacquire(kWheel), 1);
  FFDescription d = Periodic(FF_SINE);
  // A finite length, so that the endless-effect rule does not come into play until the test sets
  // -1 itself.
  d.duration = 100000;
  int32_t slot = INPUT_ffcreate(kWheel, &d);
  ASSERT_GE(slot, 0);
  in()->clear_calls();
  int32_t longer = 2000000;
  // A null pointer leaves that value as it is. Mode 0 sends the change without starting the
  // effect, so a single "update" is expected.
  EXPECT_EQ(INPUT_ffmodify(slot, 0, nullptr, &longer, nullptr, nullptr, nullptr, nullptr), 1);
  EXPECT_EQ(INPUT_ffsloteffect(slot)->duration, FF_MAXDURATION);
  auto calls = in()->calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].op, "update");
  EXPECT_EQ(calls[0].changes, FF_CHANGE_DURATION);
  EXPECT_EQ(calls[0].values.duration, FF_MAXDURATION);
  // Nothing changed: nothing sent; mode 1 still starts, mode 2 does not.
  in()->clear_calls();
  // 2000000 is clamped before it is compared, so it equals the stored maximum and counts as no
  // change. The result tells whether a value changed, not whether the effect was started: the mode
  // 1 call below returns 0 and still starts it.
  EXPECT_EQ(INPUT_ffmodify(slot, 2, nullptr, &longer, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_TRUE(Ops().empty());
  EXPECT_EQ(INPUT_ffmodify(slot, 1, nullptr, &longer, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(Ops(), (std::vector<std::string>{"start"}));
  EXPECT_EQ(INPUT_ffslotplaying(slot), 1);
  // An infinite effect that plays is not started again; mode 3 downloads.
  int32_t infinite = -1, gain = 37, direction = 90;
  FFEnvelope env{1000, 2000, 3000, 4000};
  in()->clear_calls();
  EXPECT_EQ(INPUT_ffmodify(slot, 1, nullptr, &infinite, &gain, nullptr, &direction, &env), 1);
  const FFEffect* e = INPUT_ffsloteffect(slot);
  EXPECT_EQ(e->duration, FF_INFINITE);
  EXPECT_EQ(e->gain, 3700);
  EXPECT_EQ(e->direction[0], 9000);
  EXPECT_TRUE(e->has_envelope);
  EXPECT_EQ(in()->calls()[0].changes, FF_CHANGE_DURATION | FF_CHANGE_GAIN | FF_CHANGE_DIRECTION | FF_CHANGE_ENVELOPE);
  EXPECT_EQ(Ops(), (std::vector<std::string>{"update"}));  // now infinite, and playing
  // Stopped first because a playing endless effect is not started again; only then can mode 2 be
  // seen to start after a change.
  INPUT_ffstop(slot);
  in()->clear_calls();
  int32_t gain2 = 50;
  EXPECT_EQ(INPUT_ffmodify(slot, 2, nullptr, nullptr, &gain2, nullptr, nullptr, nullptr), 1);
  EXPECT_EQ(Ops(), (std::vector<std::string>{"update", "start"}));  // stopped: started again
  in()->clear_calls();
  // Mode 3 downloads even with nothing to change, and the result is still 0.
  EXPECT_EQ(INPUT_ffmodify(slot, 3, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(Ops(), (std::vector<std::string>{"download"}));
  // Stop-all clears every slot's playing flag.
  INPUT_ffstopall(kWheel);
  EXPECT_EQ(INPUT_ffslotplaying(slot), 0);
}

TEST_F(Input, GainIsClampedAndEffectsReloaded) {
  Devices();
  ASSERT_EQ(INPUT_ffacquire(kWheel), 1);
  FFDescription d = Periodic(FF_SINE);
  ASSERT_GE(INPUT_ffcreate(kWheel, &d), 0);
  struct Case {
    int32_t percent, gain;
  } cases[] = {{150, 10000}, {-5, 0}, {37, 3700}, {100, 10000}, {0, 0}};
  for (const Case& c : cases) {
    // Percent times 100, held to 0..10000: 37 gives 3700, 150 gives 15000 and is cut to 10000, -5
    // gives -500 and is raised to 0. The effect is unloaded before the gain is set and downloaded
    // after it.
    in()->clear_calls();
    INPUT_ffgain(kWheel, c.percent);
    EXPECT_EQ(INPUT_ffdevicegain(kWheel), c.gain) << c.percent;
    EXPECT_EQ(in()->device(kWheel).gain, c.gain) << c.percent;
    EXPECT_EQ(Ops(), (std::vector<std::string>{"unload", "gain", "download"})) << c.percent;
  }
}

TEST_F(Input, StartRetriesOnceAfterLostAcquisition) {
  Devices();
  ASSERT_EQ(INPUT_ffacquire(kWheel), 1);
  FFDescription d = Periodic(FF_CONSTANT);
  int32_t slot = INPUT_ffcreate(kWheel, &d);
  in()->clear_calls();
  // The device is lost for one attempt: the first start fails, the device is acquired and the
  // second start works. The failed attempt leaves no entry in the list.
  in()->lose_acquisition(kWheel, 1);
  EXPECT_EQ(INPUT_ffstart(slot), 1);
  EXPECT_EQ(Ops(), (std::vector<std::string>{"acquire", "start"}));
  // Lost twice: the one retry fails and the flag stays clear.
  INPUT_ffstop(slot);
  in()->clear_calls();
  // Five losses outlast the single retry, so the start gives up.
  in()->lose_acquisition(kWheel, 5);
  EXPECT_EQ(INPUT_ffstart(slot), 0);
  EXPECT_EQ(INPUT_ffslotplaying(slot), 0);
  EXPECT_EQ(INPUT_ffstart(99), 0);
  EXPECT_EQ(INPUT_ffstart(-1), 0);
}

TEST_F(Input, DeviceCommands) {
  Devices();
  INPUT_ffpause(kWheel);  // not acquired: ignored
  EXPECT_TRUE(Ops().empty());
  ASSERT_EQ(INPUT_ffacquire(kWheel), 1);
  // Drops the calls made by acquiring, so that the values gathered below belong to the five
  // commands alone.
  in()->clear_calls();
  INPUT_ffpause(kWheel);
  INPUT_ffcontinue(kWheel);
  INPUT_ffactuatorsoff(kWheel);
  INPUT_ffactuatorson(kWheel);
  INPUT_ffautocentre(kWheel, 0);
  std::vector<int32_t> values;
  for (const auto& c : in()->calls()) values.push_back(c.value);
  EXPECT_EQ(values, (std::vector<int32_t>{FF_CMD_PAUSE, FF_CMD_CONTINUE, FF_CMD_ACTUATORSOFF,
                                          FF_CMD_ACTUATORSON, 0}));
  EXPECT_FALSE(in()->device(kWheel).autocentre);
}

}  // namespace
