// The controller configuration over scripted input devices (the input
// layer's headless backend): default bindings, the joystick and key
// capture, the binding rule, the packed setup values, the binding texts,
// devices that went away and the per-controller dead zones.
#include "frontend/common/accessors/fe_controllers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frontend/common/accessors/fe_accessor_kinds.h"
#include "frontend/common/base/fe_datastream.h"
#include "frontend/common/base/fe_strings.h"
#include "kiln/cmn/bytes.h"
#include "kiln/cmn/input.h"
#include "kiln/cmn/input_backend.h"
#include "kiln/cmn/window.h"
#include "kiln/pc/headless.h"
#include "tests/common/error_capture.h"
#include "tests/frontend/common/fe_accessor_fixture.h"
#include "tests/frontend/common/fe_folder.h"
#include "tools/lib/fe_text_writer.h"

namespace {

using testing_support::warning_contains;

int32_t gLanguage = 0;
int32_t Language() { return gLanguage; }

// A joystick with axes X and Y and buttons 0..8.
InputDeviceDesc Pad(uint32_t axes = 3, uint32_t buttons = 0x1FF) {
  InputDeviceDesc d;
  d.type = INPUT_TYPE_JOYSTICK;
  d.axes = axes;
  d.buttons = buttons;
  d.hats = 1;
  d.name = "Pad";
  return d;
}
InputDeviceDesc OfType(int32_t type, const char* name) {
  InputDeviceDesc d;
  d.type = type;
  d.name = name;
  return d;
}

// At rest: axes at 0, hats centred, no button.
InputJoyState Rest() {
  InputJoyState s{};
  for (uint32_t& h : s.hats) h = 0xFFFFFFFFu;
  return s;
}

FEBinding Key(int32_t code, int32_t scan) { return FEBinding{kFEBindKey, 0, scan, 0, 0, code}; }
FEBinding Axis(int32_t device, int32_t axis, int32_t direction) {
  return FEBinding{kFEBindAxis, device, axis, direction, 0, 0};
}
FEBinding Button(int32_t device, int32_t button) { return FEBinding{kFEBindButton, device, button, 0, 0, 0}; }

void ExpectBinding(const FEBinding& got, const FEBinding& want, const std::string& what) {
  EXPECT_EQ(got.kind, want.kind) << what;
  EXPECT_EQ(got.device, want.device) << what;
  EXPECT_EQ(got.input, want.input) << what;
  EXPECT_EQ(got.direction, want.direction) << what;
  EXPECT_EQ(got.hat, want.hat) << what;
  EXPECT_EQ(got.keyCode, want.keyCode) << what;
}

class ControllersTest : public fe_accessor_test::AccessorTest, protected FEFolder {
 protected:
  void SetUp() override {
    MakeFolder();
    AccessorTest::SetUp();
    gLanguage = 0;
    FEStrings_SetLanguageSource(Language);
    INPUT_shutdown();
    INPUT_setbackend(HEADLESS_input());
    HEADLESS_input()->reset();
    for (auto& k : KeyDownTable) k.store(0);
  }
  void TearDown() override {
    Controllers_DestroyAccessors();
    Controllers_Shutdown();
    INPUT_setbackend(nullptr);
    for (auto& k : KeyDownTable) k.store(0);
    FEStrings_Free();
    FEStrings_SetLanguageSource(nullptr);
    AccessorTest::TearDown();
    FreeFolder();
  }
  // The devices, then the frontend's start: input, snapshots, accessors.
  void Start(const std::vector<InputDeviceDesc>& devices) {
    for (const InputDeviceDesc& d : devices) HEADLESS_input()->add_device(d);
    Controllers_Init();
    for (size_t i = 0; i < devices.size(); ++i)
      if (devices[i].type == INPUT_TYPE_JOYSTICK) HEADLESS_input()->set_joystate(int32_t(i), Rest());
    Controllers_CreateAccessors();
  }
  // A string bank of these texts (the same in every language).
  void Texts(const std::vector<std::pair<uint16_t, std::string>>& texts) {
    std::vector<tools::FETextString> strings;
    for (const auto& t : texts) strings.push_back({t.first, std::vector<std::string>(7, t.second)});
    Write("text", "FEStrings.loc", tools::FETextWriter_Bank(strings));
    FEStrings_Free();
    ASSERT_TRUE(FEStrings_Load());
  }
  static FEControllerInputAccessor& Action(const char* name) {
    FEControllerInputAccessor* a = Controllers_Action(name);
    EXPECT_NE(a, nullptr) << name;
    return *a;
  }
  static FEControllerDeadZoneAccessor& Zone(const char* name) {
    return *AccessorRegistry_FindAs<FEControllerDeadZoneAccessor>(name);
  }
};

// The default bindings by device and language, checked against the
// keyboard's scan codes (h 35, p 25, space 57, up 72 ...).
TEST_F(ControllersTest, DefaultBindingsByDeviceAndLanguage) {
  struct Expect {
    const char* action;
    FEBinding binding;
  };
  struct Case {
    const char* what;
    std::vector<InputDeviceDesc> devices;
    int32_t language;
    std::vector<Expect> expect;
  };
  const InputDeviceDesc mouse = OfType(INPUT_TYPE_MOUSE, "Mouse"), keyboard = OfType(INPUT_TYPE_KEYBOARD, "Keys");
  const Case cases[] = {
      {"keyboard and a pad with X, Y and 9 buttons",
       {mouse, keyboard, Pad()},
       0,
       {{"Controller.SteerLeft", Axis(2, 0, -1)},
        {"Controller.SteerRight", Axis(2, 0, 1)},
        {"Controller.Accel", Axis(2, 1, -1)},
        {"Controller.Brake", Axis(2, 1, 1)},
        {"Controller.HandBrake", Button(2, 0)},
        {"Controller.ResetCar", Button(2, 3)},
        {"Controller.CameraView", Button(2, 5)},
        {"Controller.LookBehind", Button(2, 2)},
        {"Controller.ShiftUp", Button(2, 7)},
        {"Controller.ShiftDown", Button(2, 8)},
        {"Controller.Horn", Key('h', 35)},
        {"Controller.Lights", Key('l', 38)},
        {"Controller.Pause", Key('p', 25)}}},
      {"a pad without buttons",
       {keyboard, Pad(3, 0)},
       0,
       {{"Controller.SteerLeft", Axis(1, 0, -1)},
        {"Controller.Accel", Axis(1, 1, -1)},
        {"Controller.HandBrake", Key(' ', 57)},
        {"Controller.ShiftUp", Key('a', 30)},
        {"Controller.LookBehind", Key('b', 48)}}},
      {"German keys",
       {keyboard},
       2,
       {{"Controller.Accel", Key(0x4800, 72)},
        {"Controller.SteerRight", Key(0x4D00, 77)},
        {"Controller.ShiftDown", Key('y', 44)},
        {"Controller.LeftTurnSignal", Key('w', 17)},
        {"Controller.LookLeft", Key('z', 21)},
        {"Controller.ShiftUp", Key('a', 30)}}},
      {"French keys",
       {keyboard},
       1,
       {{"Controller.ShiftUp", Key('q', 30)},
        {"Controller.ShiftDown", Key('w', 44)},
        {"Controller.LeftTurnSignal", Key('z', 17)},
        {"Controller.LookLeft", Key('y', 21)}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    gLanguage = c.language;
    Texts({{207, "Space"}});  // the FE language is read as the strings load
    Start(c.devices);
    for (const Expect& e : c.expect) ExpectBinding(Action(e.action).Binding(), e.binding, e.action);
    Controllers_DestroyAccessors();
    Controllers_Shutdown();
    HEADLESS_input()->reset();
  }
}

// A change since the baseline binds what moved; small moves bind nothing.
TEST_F(ControllersTest, JoystickCaptureFindsWhatMoved) {
  struct Case {
    const char* what;
    void (*change)(InputJoyState& s);
    bool found;
    FEBinding binding;
  };
  const Case cases[] = {
      {"X to -6000", [](InputJoyState& s) { s.axes[0] = -6000; }, true, Axis(1, 0, -1)},
      {"X to 4999", [](InputJoyState& s) { s.axes[0] = 4999; }, false, {}},
      {"Y to 5000", [](InputJoyState& s) { s.axes[1] = 5000; }, true, Axis(1, 1, 1)},
      {"Z, which the pad lacks", [](InputJoyState& s) { s.axes[2] = 30000; }, false, {}},
      {"slider 1 down", [](InputJoyState& s) { s.axes[6] = -20000; }, true, Axis(1, 6, -1)},
      {"hat to 9000", [](InputJoyState& s) { s.hats[0] = 9000; }, true, FEBinding{kFEBindHat, 1, 32, 0, 2, 0}},
      {"button 4", [](InputJoyState& s) { s.buttons[4] = 0x80; }, true, Button(1, 4)},
      {"button 4 and X: the axis wins", [](InputJoyState& s) { s.buttons[4] = 0x80, s.axes[0] = 9000; }, true,
       Axis(1, 0, 1)},
  };
  Start({OfType(INPUT_TYPE_KEYBOARD, "Keys"), Pad(3 | (1u << 6))});
  for (const Case& c : cases) {
    HEADLESS_input()->set_joystate(1, Rest());
    Controllers_SetBaseline();
    InputJoyState s = Rest();
    c.change(s);
    HEADLESS_input()->set_joystate(1, s);
    Controllers_TakeSnapshot();
    const std::optional<FEBinding> got = Controllers_CaptureJoystick();
    ASSERT_EQ(got.has_value(), c.found) << c.what;
    if (c.found) ExpectBinding(*got, c.binding, c.what);
  }
}

// Keys: one held key binds by its scan code; two held are ignored; a key
// already bound moves; the keypad's "." is its delete; keys without a name
// are refused.
TEST_F(ControllersTest, KeyCaptureAndTheBindingRule) {
  Start({OfType(INPUT_TYPE_KEYBOARD, "Keys")});
  FEControllerInputAccessor& horn = Action("Controller.Horn");
  FEControllerInputAccessor& lights = Action("Controller.Lights");

  KeyDownTable[38].store(1);
  KeyDownTable[30].store(1);
  EXPECT_FALSE(Controllers_CaptureKey(horn, 'l'));  // two keys held
  ExpectBinding(horn.Binding(), Key('h', 35), "horn after two keys");
  KeyDownTable[30].store(0);
  EXPECT_TRUE(Controllers_CaptureKey(horn, 'l'));
  ExpectBinding(horn.Binding(), Key('l', 38), "horn");
  ExpectBinding(lights.Binding(), FEBinding{}, "lights lost its key");
  int32_t icon = 7;
  EXPECT_EQ(Controller_BindingText(lights.Binding(), &icon), "");
  KeyDownTable[38].store(0);

  KeyDownTable[83].store(1);
  EXPECT_TRUE(Controllers_CaptureKey(lights, '.'));
  ExpectBinding(lights.Binding(), Key(0x5300, 83), "keypad delete");
  KeyDownTable[83].store(0);

  EXPECT_FALSE(lights.BindKey('1', 2, true));
  EXPECT_FALSE(lights.BindKey(0x3B00, 59, true));  // F1
  ExpectBinding(lights.Binding(), Key(0x5300, 83), "after unnamed keys");
}

TEST_F(ControllersTest, KeyNames) {
  Texts({{207, "Space"}, {206, "Del"}, {201, "Home"}});
  struct Case {
    int32_t code;
    bool named;
    const char* text;
    int32_t icon;
  } cases[] = {{'a', true, "A", -1},        {'Q', true, "Q", -1},       {' ', true, "Space", -1},
               {'[', true, "[", -1},        {228, true, "\xC4", -1},    {0x5300, true, "Del", -1},
               {0x4700, true, "Home", -1},  {0x4800, true, "", 0},      {0x4B00, true, "", 6},
               {'1', false, "", -1},        {'-', false, "", -1},       {0x3B00, false, "", -1}};
  for (const Case& c : cases) {
    std::string text = "unchanged";
    int32_t icon = 99;
    EXPECT_EQ(Controller_KeyName(c.code, &text, &icon), c.named) << c.code;
    if (!c.named) continue;
    EXPECT_EQ(text, c.text) << c.code;
    EXPECT_EQ(icon, c.icon) << c.code;
  }
}

// The packed values the race reads: an axis with its pad's dead zone, and
// the highest device the game's word holds.
TEST_F(ControllersTest, SetupValuesPackTheBinding) {
  std::vector<InputDeviceDesc> devices = {OfType(INPUT_TYPE_MOUSE, "Mouse"), OfType(INPUT_TYPE_KEYBOARD, "Keys")};
  for (int i = 0; i < 15; ++i) devices.push_back(Pad());  // devices 2..16
  Start(devices);
  auto* pads = AccessorRegistry_FindAs<FECharVectAccessor>("Controller.AllPads");
  pads->AddString("pad 0", true);
  pads->SetIndex(0);
  Zone("XAxis.Min").Refresh();
  Zone("XAxis.Min").SetIndex(10);
  Zone("XAxis.Max").SetIndex(120);

  FEControllerInputAccessor& right = Action("Controller.SteerRight");
  right.BindInput(Axis(2, 0, 1));
  EXPECT_EQ(right.SetupValue(), 1u + 248u * (1u << 8) + 138u * (1u << 16) + 32u * (1u << 24));
  // Device 15 is pad 13, whose limits are 0..127: lo 128, hi 1 for -1.
  right.BindInput(Axis(15, 0, -1));
  EXPECT_EQ(right.SetupValue(), 1u + 1u * (1u << 8) + 128u * (1u << 16) + 240u * (1u << 24));
  right.BindInput(Button(15, 31));
  EXPECT_EQ(right.SetupValue(), 2u + 31u * (1u << 8) + 15u * (1u << 24));
  right.BindInput(FEBinding{kFEBindHat, 15, 33, 0, 7, 0});
  EXPECT_EQ(right.SetupValue(), 5u + 7u * (1u << 8) + 15u * (1u << 24));
  // Device 16 does not fit the word: refused, the binding stays.
  right.BindInput(Button(16, 0));
  EXPECT_TRUE(warning_contains("cannot be read by the game"));
  EXPECT_EQ(right.Binding().device, 15);
  // An axis on a device that is not there writes 0.
  right.BindInput(Axis(14, 0, 1));
  HEADLESS_input()->reset();
  Controllers_Shutdown();
  Controllers_Init();
  EXPECT_EQ(right.SetupValue(), 0u);

  // The records: {code, value}, and for the ramp actions {ramp code, car, 1
  // unless an axis}.
  FEControllerInputAccessor& gas = Action("Controller.Accel");
  gas.BindKey('g', 34, false);
  std::vector<uint32_t> block;
  FEDataStreamCursor cursor = FEDataStreamCursor::AtStart(block);
  gas.WriteSetupRecord(cursor);
  Action("Controller.Horn").WriteSetupRecord(cursor);
  cursor.Finish();
  const uint32_t horn = 3u + 35u * (1u << 8);
  EXPECT_EQ(block, (std::vector<uint32_t>{338, 3u + 34u * (1u << 8), 547, 0, 1, 341, horn, 0}));
}

// The set-up control's texts go through FE strings that are formats: one
// that does not take its arguments is replaced by the built-in one.
TEST_F(ControllersTest, BindingTextsCheckTheirFormats) {
  Texts({{208, "<%s>"}, {217, "%s, hat %d"}, {218, "%s / %d"}, {219, "Pad %s%n"}, {209, "X"}});
  Start({OfType(INPUT_TYPE_KEYBOARD, "Keys"), Pad(), Pad()});
  struct Case {
    FEBinding binding;
    const char* text;
    int32_t icon;
  } cases[] = {
      {Key('h', 35), "<H>", -1},
      {Key(0x4B00, 75), "<>", 6},
      {Button(2, 3), "Pad 2 / 4", -1},
      {FEBinding{kFEBindHat, 1, 33, 0, 2, 0}, "Pad 1, hat 2", 2},
      {Axis(1, 0, -1), "Pad 1 X", 6},
      {FEBinding{9, 0, 0, 0, 0, 0}, "", -1},
  };
  for (const Case& c : cases) {
    int32_t icon = 99;
    EXPECT_EQ(Controller_BindingText(c.binding, &icon), c.text);
    EXPECT_EQ(icon, c.icon) << c.text;
  }
  EXPECT_TRUE(warning_contains("FE string 219"));
}

// Saved bindings the game could not read load unbound; good ones load as
// they were saved.
TEST_F(ControllersTest, LoadedBindingsAreCheckedWhole) {
  Start({OfType(INPUT_TYPE_KEYBOARD, "Keys")});
  struct Case {
    const char* what;
    FEBinding saved;
    bool kept;
  } cases[] = {
      {"an axis on device 15", Axis(15, 7, 1), true},
      {"a key", Key(0x4800, 72), true},
      {"kind 4", FEBinding{4, 0, 1, 0, 0, 0}, false},
      {"device 16", Button(16, 1), false},
      {"a negative device", Button(-1, 1), false},
      {"button 32", Button(1, 32), false},
      {"hat input 36", FEBinding{kFEBindHat, 1, 36, 0, 0, 0}, false},
      {"hat direction 8", FEBinding{kFEBindHat, 1, 32, 0, 8, 0}, false},
      {"axis 8", Axis(1, 8, 1), false},
      {"axis direction 0", Axis(1, 0, 0), false},
      {"a key without a name", Key('5', 6), false},
      {"a key with scan 300", Key('h', 300), false},
  };
  FEControllerInputAccessor& a = Action("Controller.Horn");
  for (const Case& c : cases) {
    ByteWriter w;
    for (int32_t v : {c.saved.kind, c.saved.device, c.saved.input, c.saved.direction, c.saved.hat, c.saved.keyCode})
      w.i32(v);
    a.BindKey('h', 35, false);
    ByteReader r(w.buffer().data(), w.size());
    ASSERT_TRUE(a.Load(r)) << c.what;
    ExpectBinding(a.Binding(), c.kept ? c.saved : FEBinding{}, c.what);
  }
  const std::vector<uint8_t> twenty(20, 0);
  ByteReader shortRecord(twenty.data(), twenty.size());
  EXPECT_FALSE(a.Load(shortRecord));
}

// A device that went away sends its own actions back to their keys; the
// others keep theirs.
TEST_F(ControllersTest, AGoneDeviceResetsOnlyItsActions) {
  Start({OfType(INPUT_TYPE_KEYBOARD, "Keys"), Pad()});
  ExpectBinding(Action("Controller.SteerLeft").Binding(), Axis(1, 0, -1), "pad default");
  Action("Controller.Horn").BindInput(Button(9, 1));  // a device the layer does not have
  Action("Controller.Lights").BindInput(FEBinding{kFEBindHat, 9, 32, 0, 4, 0});
  Controllers_ResetGoneDevices();
  ExpectBinding(Action("Controller.Horn").Binding(), Key('h', 35), "horn");
  ExpectBinding(Action("Controller.Lights").Binding(), Key('l', 38), "lights");
  ExpectBinding(Action("Controller.SteerLeft").Binding(), Axis(1, 0, -1), "steering stays on the pad");
  ExpectBinding(Action("Controller.HandBrake").Binding(), Button(1, 0), "hand brake stays on the pad");
}

// The in-race options find the race's input layer running: it stays so.
TEST_F(ControllersTest, OnlyTheLayerStartedHereIsStopped) {
  HEADLESS_input()->add_device(Pad());
  ASSERT_EQ(INPUT_init(), 1);
  Controllers_Init();
  EXPECT_EQ(Controllers_DeviceCount(), 1);
  Controllers_Shutdown();
  EXPECT_EQ(INPUT_isstarted(), 1);
  INPUT_shutdown();
  Controllers_Init();
  Controllers_Shutdown();
  EXPECT_EQ(INPUT_isstarted(), 0);
}

// Dead zones: one value per pad, followed as the chosen pad changes; the
// limits clamp to 0..127 when set and when loaded.
TEST_F(ControllersTest, DeadZonesPerPad) {
  Start({OfType(INPUT_TYPE_KEYBOARD, "Keys"), Pad(), Pad()});
  auto* pads = AccessorRegistry_FindAs<FECharVectAccessor>("Controller.AllPads");
  pads->AddString("pad 0", true);
  pads->AddString("pad 1", true);
  FEControllerDeadZoneAccessor& min = Zone("YAxis.Min");
  FEControllerDeadZoneAccessor& max = Zone("YAxis.Max");
  EXPECT_EQ(min.GetIndex(), 0);
  EXPECT_EQ(max.GetIndex(), 127);  // started at 128

  pads->SetIndex(0);
  min.Refresh();
  min.SetIndex(10);
  pads->SetIndex(1);
  min.Refresh();
  EXPECT_EQ(min.GetIndex(), 0);  // pad 1's own value
  min.SetIndex(20);
  pads->SetIndex(0);
  min.Refresh();
  EXPECT_EQ(min.GetIndex(), 10);
  EXPECT_EQ(min.GetFor(1), 20);
  EXPECT_EQ(min.GetFor(16), 0);    // no pad 16: the starting value
  EXPECT_EQ(max.GetFor(-1), 127);

  max.SetAll(500);
  EXPECT_EQ(max.GetFor(5), 127);
  max.SetAll(-3);
  EXPECT_EQ(max.GetFor(5), 0);

  ByteWriter w;
  w.i32(300);
  for (int32_t v : {-5, 64, 200, 7, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 127}) w.i32(v);
  ByteReader r(w.buffer().data(), w.size());
  ASSERT_TRUE(max.Load(r));
  EXPECT_TRUE(warning_contains("clamped"));
  EXPECT_EQ(max.GetFor(0), 0);
  EXPECT_EQ(max.GetFor(1), 64);
  EXPECT_EQ(max.GetFor(2), 127);
  EXPECT_EQ(max.GetFor(3), 7);
  EXPECT_EQ(max.GetIndex(), 127);
}

}  // namespace
